// CBoConfig: the configuration access part of a technology-object instance. It answers the
// host's IMC_Config and IMC_InternalConfig over the instance's boot-function instance container
// and shares the instance's object base chain and job bookkeeping as virtual bases, so a
// configuration call sees and moves the same object state as every other interface.
//
// Every interface method runs in the method frame (comFrame with Gate): null result word -> E_POINTER; result
// word 0; the container must be bound and its configuration-variable parts loaded (else
// E_FAIL); IMC_InternalConfig checks the object token (0xBE0C0010, S_OK); the object state
// must allow the method's action (0xBE0C000E, S_OK); exceptions give E_FAIL. A method that
// goes through another method of the object locks its action around the nested call
// (nestedCall), so the state moves once.
//
// After a change the container's change flags are read: limits changed -> notification 0x37,
// structure changed -> notification 0x11 (in this order); value setters then also drop every
// asynchronous job of the object.
//
// Value paths (bo_config_paths.cpp): the handle of an operand and back, the access-word check,
// offline reading and writing, the online address record and the device form of a value.
//
// Online value paths (bo_config_online.cpp): values on the device through the online back-end
// SymAccess, the test whether the device holds the engineering data's configuration and the
// read lists of a one-time asynchronous read.
//
// Values, single checks and the transaction buffer: bo_config_values.cpp; asynchronous access:
// bo_config_async.cpp; symbol descriptions: bo_config_dsc.cpp.
//
// Threads: the host's apartment serialises the calls; nothing here takes a lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/fs/log_addr.h"
#include "base/st/symacc/table/sy_addr_descr.h"
#include "base/st/symacc/cbjobs/sy_async_service_handler.h"
#include "base/str/wstring.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bfcfg/bf_thread.h"
#include "bo/bfcfg/cfg_codes.h"
#include "co/cbthread/co_cbthread_owner.h"
#include "bo/boframe/glob_state.h"
#include "bo/sharedbo/shared_base_object.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "hostif/config.h"
#include "hostif/protection.h"
#include "onl/IVarService/sym_access.h"

class CSySymbolDescr;

// The device form of one value: value class, eight value bytes, address (16 bytes).
using CfgMCVar = MCVar;
// The operands of a value list in order; null for an entry without operand.
using CfgOperandList = std::vector<const StASMBfOperand*>;

class CBoConfig : public IMC_Config,
                  public IMC_InternalConfig,
                  public virtual CSharedBaseObject,
                  public virtual CSyAsyncServiceHandler {
 public:
  // Notification codes of a configuration change.
  static constexpr DWORD kNotifyLimits = 0x37;
  static constexpr DWORD kNotifyStructure = 0x11;
  // The configuration-variable parts of the instance data that every call needs loaded.
  static constexpr LONG kCfgVarLoadMask = 0xF00FC;
  // The setting (root kind 1) that chooses the way of cyclic online reads; its value also
  // joins the job mode of online list reads.
  static constexpr const char* kCyclicThreadSetting = "Software\\Vantrel\\QVX\\4.1\\J6onlsvr\\Download\\CYCLIC_THREAD";
  // setBfInstCont: the container keeps data and structure stamps apart.
  static constexpr DWORD kSeparateStamps = 0x4;

  CBoConfig();
  ~CBoConfig() override;
  CBoConfig(const CBoConfig&) = delete;
  CBoConfig& operator=(const CBoConfig&) = delete;

  // --- own virtual operations ---
  // The type's version constant; the instance class answers it.
  virtual const DWORD* getVersionConstant() { return nullptr; }
  // An actual value changed: the system-variable server learns the new value.
  virtual void onCfgVarChanged(const StASMBfOperand& op);
  // Passed on to every boot-function instance; nothing without container.
  virtual void onChangeUnit(LONG physGr, LONG unit);
  // The object's logical address on the device: the host's result (0 done; 0xFFFF without the
  // project's object data).
  [[nodiscard]] virtual DWORD getObjLogAddr(CLogAddr& addr);

  // --- value paths ---
  // Binds the container once: false when one is bound or cont is null.
  [[nodiscard]] bool setBfInstCont(CBfBootFktInstCont* cont, DWORD flags);
  // Lets go of the container before it is destroyed; every access then finds none.
  void unbindBfInstCont() { m_pBfInstCont = nullptr; }
  CBfBootFktInstCont* getBfInstCont() const { return m_pBfInstCont; }
  // Completes and checks an access word (direction: CFG_DIR_*); true when accepted.
  [[nodiscard]] static bool checkAccessFlags(DWORD direction, DWORD& access);
  // The instance handle of op (constant IDs from the instance's constant table).
  CfgHdl operandToCfgHdl(const StASMBfOperand& op) const;
  // The operand of an instance handle; null for a type handle or without container.
  StASMBfOperandPtr cfgHdlToOperand(const CfgHdl& hdl) const;
  // The sub-instance an operand of a sub-function symbol names: the symbol's sub-instance in the
  // operand's instance; null when either is missing.
  CBfBootFktInst* subInstanceOf(const StASMBfOperand& op) const;
  [[nodiscard]] HRESULT getActValOffline(const StASMBfOperand* op, VARIANT* pValue, DWORD* pdwRet);
  // The checks both single readers start with (container, VARIANT, operand): true when the
  // read ends with hr and, where set, *pdwRet.
  [[nodiscard]] bool readRefused(TraceCtx& ctx, const StASMBfOperand* op, VARIANT* pValue, DWORD* pdwRet, HRESULT& hr);
  [[nodiscard]] HRESULT setActValOffline(const StASMBfOperand* op, const VARIANT* pValue, DWORD* pdwRet);
  // The online address record of op for an access word; false when op has no value or the
  // logical address cannot be read.
  [[nodiscard]] bool getTISAddress(const StASMBfOperand* op, DWORD access, SyAddrDescr& addr);
  // The device form of value for op's variable: the VARIANT is converted to the variable's own
  // type first; false when it does not fit or the type has no device form.
  [[nodiscard]] bool convertToMCVar(const StASMBfOperand* op, const VARIANT& value, CfgMCVar& out);
  // The VARIANT of a device value read for op's variable (the variable's own VARIANT type).
  [[nodiscard]] static bool convertToVariant(const StASMBfOperand* op, const CfgMCVar& in, VARIANT& out);
  // Clones of the actual values of ops; false (and empty) when one has none.
  [[nodiscard]] static bool makeCValList(const std::vector<const StASMBfOperand*>& ops,
                                         std::vector<StConstantValPtr>& values);

  // --- online value paths (bo_config_online.cpp) ---
  // The actual value of op on the device; with area 0x400 and equal stamps the offline value.
  [[nodiscard]] HRESULT getActValOnline(const StASMBfOperand* op, DWORD access, VARIANT* pValue, DWORD* pdwRet);
  // The values of ops on the device into the array of pValues: with pCallback through the
  // back-end's asynchronous read (cycle, job), else synchronously. backEnd: the caller's, or
  // null for one made for the call.
  [[nodiscard]] HRESULT getActValOnline(const CfgOperandList& ops, DWORD access, VARIANT* pValues, DWORD* pdwRet,
                                        SymAccess* backEnd, IUnknown* pCallback, DWORD cycle, DWORD* pJobID);
  [[nodiscard]] HRESULT setActValOnline(const StASMBfOperand* op, DWORD access, const VARIANT* pValue, DWORD* pdwRet);
  // Writes the elements of the array of pValues to ops in order: with pCallback
  // asynchronously (the device reports each end to it with `client`), else synchronously.
  [[nodiscard]] HRESULT setActValOnline(const CfgOperandList& ops, DWORD access, const VARIANT* pValues, DWORD* pdwRet,
                                        IUnknown* pCallback, DWORD first, DWORD client);
  // Whether the device holds the configuration of the engineering data; stampsEqual: whether
  // also its stamps equal those of the configuration variables.
  virtual bool isOnlConsistent(bool& stampsEqual);
  // The read lists of a one-time read: a clone of each operand's value and its item (address
  // record and device value). 0 or a code of component 0x04.
  [[nodiscard]] DWORD prepareAddresses(const CfgOperandList& ops, std::vector<StConstantValPtr>& values,
                                       SyOnlItemList& items);

  CBfThread& thread() { return *m_thread; }
  // The object's name as messages show it.
  WString messagePrefix();

  // --- IMC_Config ---
  STDMETHOD(activateCfgTransactionBuffer)(IMC_ProcessProgress* pICB, DWORD* pdwRet) override;
  STDMETHOD(clearCfgTransactionBuffer)(IMC_ProcessProgress* pICB, DWORD* pdwRet) override;
  STDMETHOD(checkCfgByHdl)(CfgHdl hdl, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) override;
  STDMETHOD(checkCfgByName)(const char* name, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) override;
  STDMETHOD(getCfgGlobalSymbHdl)(BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getCfgSubSymbHdlByHdl)(CfgHdl hdl, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override;
  STDMETHOD(getCfgSubSymbHdlByName)(const char* name, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl,
                                    DWORD* pdwRet) override;
  STDMETHOD(getCfgHdlByName)(DWORD dwCount, const char** names, DWORD* pdwCount, CfgHdl** ppHdl,
                             DWORD* pdwRet) override;
  STDMETHOD(getAvailableLongDscMasks)(DWORD* pdwMask, DWORD* pdwRet) override;
  STDMETHOD(getCfgDscByHdl)(DWORD dwMask, DWORD dwCount, const CfgHdl* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc,
                            DWORD* pdwRet) override;
  STDMETHOD(getCfgDscByName)(DWORD dwMask, DWORD dwCount, const char** names, DWORD* pdwCount, ESSymDsc** ppDsc,
                             DWORD* pdwRet) override;
  STDMETHOD(getCfgActValByName)(const char* name, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(setCfgActValByName)(const char* name, DWORD dwAccess, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(getCfgActValByNameList)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT* pValues,
                                    DWORD* pdwRet) override;
  STDMETHOD(setCfgActValByNameList)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values,
                                    DWORD* pdwRet) override;
  STDMETHOD(getCfgActValByHdl)(CfgHdl hdl, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(setCfgActValByHdl)(CfgHdl hdl, DWORD dwAccess, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(getCfgActValByHdlList)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT* pValues,
                                   DWORD* pdwRet) override;
  STDMETHOD(setCfgActValByHdlList)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values,
                                   DWORD* pdwRet) override;
  STDMETHOD(writeCfgAsynchByName)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values,
                                  IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) override;
  STDMETHOD(writeCfgAsynchByHdl)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values,
                                 IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) override;
  STDMETHOD(readCfgAsynchByName)(DWORD dwCount, const char** names, DWORD dwAccess, DWORD dwCycle,
                                 IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) override;
  STDMETHOD(readCfgAsynchByHdl)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle,
                                IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) override;
  STDMETHOD(cancelCfgAsynchService)(DWORD dwJobID, DWORD* pdwRet) override;
  STDMETHOD(getCfgArrayBoundsByHdl)(CfgHdl hdl, LONG* pLower, LONG* pUpper, DWORD* pdwRet) override;
  STDMETHOD(getCfgArrayBoundsByName)(const char* name, LONG* pLower, LONG* pUpper, DWORD* pdwRet) override;
  STDMETHOD(getCfgEnumEntryListByHdl)(CfgHdl hdl, DWORD* pdwCount, CfgEnumEntry** ppEntries, DWORD* pdwRet) override;
  STDMETHOD(getCfgEnumEntryListByName)(const char* name, DWORD* pdwCount, CfgEnumEntry** ppEntries,
                                       DWORD* pdwRet) override;
  STDMETHOD(getCfgBubAdrByName)(const char* name, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress, DWORD* pdwCount,
                                DWORD** ppTypeWords, DWORD* pdwRet) override;
  STDMETHOD(getCfgBubAdrByHdl)(CfgHdl hdl, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress, DWORD* pdwCount,
                               DWORD** ppTypeWords, DWORD* pdwRet) override;
  STDMETHOD(getCfgIDByName)(const char* name, DWORD* pdwSID, DWORD* pdwRet) override;

  // --- IMC_InternalConfig ---
  STDMETHOD(setCfgInitial)(DWORD dwProtect, DWORD* pdwRet) override;
  STDMETHOD(getCfgInstanceHdl)(DWORD dwBootSet, DWORD dwTelAddress, DWORD dwProtect, CfgHdl* pHdl,
                               DWORD* pdwRet) override;
  STDMETHOD(setCfgInstanceVal)(CfgHdl hdl, VARIANT values, DWORD dwProtect, DWORD* pdwRet) override;
  STDMETHOD(checkCfgAll)(DWORD dwProtect, IMC_ProcessProgress* pICB, IUnknown* pIExtCheck, DWORD* pdwRet) override;

 protected:
  // The object checks of the method frame (comFrame<Gate>): the container bound and its
  // configuration-variable parts loaded (else E_FAIL); then, with checkAccess, the object token
  // when given (CFG_RET_PROTECTION) and the state for action (CFG_RET_STATE), both with S_OK.
  // Methods that check their access word or their callback first leave checkAccess off; the
  // online writes give their access word as onlineWrite instead (admitOnline).
  struct Gate {
    std::optional<DWORD> token = std::nullopt;  // IMC_InternalConfig: the caller's token
    GlobAction action = GA_Use;
    bool checkAccess = true;
    bool checkContainer = true;
    DWORD* onlineWrite = nullptr;  // the caller's access word of an online write, completed
    std::optional<HRESULT> admit(CBoConfig& config, TraceCtx& ctx, DWORD* result) const;
  };
  // The prelude of an online access in direction (CFG_DIR_READ or CFG_DIR_WRITE): the access
  // word checked as if the object were online, and without the offline bit
  // (CFG_RET_ACCESS_REFUSED); the state for use (CFG_RET_STATE); the use done; the object
  // online (CFG_RET_NOT_ONLINE). A refusal answers S_OK with the code in result; nullopt admits.
  [[nodiscard]] std::optional<HRESULT> admitOnline(TraceCtx& ctx, DWORD direction, DWORD& access, DWORD* result);

  // Runs a nested method of this object with action locked, so its doAction moves nothing.
  template <class Call>
  [[nodiscard]] HRESULT nestedCall(GlobAction action, Call&& call) {
    CStateActionLock<GlobState, GlobAction> lock(*this, action);
    return call();
  }

  // The host's online interface for the threads of online jobs: they decode the device's
  // replies through it.
  CComPtr<IUnknown> getAsyncOnlineInterface() override { return CComPtr<IUnknown>(getOnline()); }

  // Before a change: clears the container's change flags.
  void beginChange();
  // After a change (also a failed one): notifications 0x37 and 0x11 by the change flags. With
  // dropJobs a structure change also removes every asynchronous job; the answer is the widened
  // code of that removal (0 otherwise).
  [[nodiscard]] DWORD endChange(bool dropJobs);

 private:
  [[nodiscard]] bool containerReady(TraceCtx& ctx);

  CBfBootFktInstCont* m_pBfInstCont = nullptr;
  // Shared with the running job's thread: the object's end tells the job to end, never waits.
  CCoCbThreadOwner<CBfThread> m_thread;

  // --- values, single checks, transaction buffer, asynchronous access ---
  // (bo_config_values.cpp, bo_config_async.cpp)
 public:
  // The asynchronous reads: online through the device back-end, offline through a
  // system-variable job of the asynchronous service handler.
  [[nodiscard]] HRESULT readCfgAsynchByHdlOnline(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle,
                                                 IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet);
  [[nodiscard]] HRESULT readCfgAsynchByHdlOffline(DWORD dwCount, const CfgHdl* pHdl, IUnknown* pICallback,
                                                  DWORD* pdwJobID, DWORD* pdwRet);

 private:
  // One entry of a value list: its operand (null when not found) and its trace when missing.
  struct ListSource;
  // What the steps of an online asynchronous read share.
  struct OnlineRead {
    TraceCtx& ctx;
    const CfgOperandList& ops;
    DWORD access;
    DWORD cycle;
    IUnknown* callback;
    DWORD* pJobID;
    DWORD* pdwRet;
    SymAccess& backEnd;
    VARIANT& values;
    DWORD jobMode = 0;
    DWORD endsAtStart = 0;  // ends of all jobs begun before the start's first call to the device
  };
  // A cyclic read: the first values, then the job as a cyclic job of its own (asCyclicJob) or
  // in a collection job of its cycle. The HRESULT of the read (or of the preparation).
  [[nodiscard]] HRESULT startCyclicRead(OnlineRead& read, bool asCyclicJob);
  void startCyclicJob(OnlineRead& read, SyDecodeList decode, CJEntry& record);
  void startOneTimeRead(OnlineRead& read);
  // The read or write direction of checkAccessFlags, with the object's online state.
  DWORD accessDirection(DWORD direction) const;
  // The checks every online value path starts with: VARIANT, online-service interface and
  // consistency. False with the result word set.
  [[nodiscard]] bool onlineReady(TraceCtx& ctx, DWORD* pdwRet, bool& stampsEqual);
  // One item of op for the device: its value (from value, or from op's actual value) and its
  // address record. False with the trace of the failing step.
  [[nodiscard]] bool makeOnlineItem(TraceCtx& ctx, const StASMBfOperand* op, DWORD access, const VARIANT* value,
                                    SyOnlItem& item);
  [[nodiscard]] HRESULT getSingle(StASMBfOperandPtr op, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet);
  // onlineAccess: the access word of the online write, 0 for the caller's.
  [[nodiscard]] HRESULT setSingle(TraceCtx& ctx, const std::function<StASMBfOperandPtr()>& makeOp, DWORD dwAccess,
                                  DWORD onlineAccess, const VARIANT& value, DWORD* pdwRet);
  ListSource nameSource(const char** names);
  ListSource handleSource(const CfgHdl* pHdl);
  [[nodiscard]] HRESULT getList(TraceCtx& ctx, const ListSource& src, DWORD dwCount, DWORD dwAccess, VARIANT* pValues,
                                DWORD* pdwRet);
  [[nodiscard]] HRESULT setList(TraceCtx& ctx, const ListSource& src, DWORD dwCount, DWORD dwAccess,
                                const VARIANT& values, DWORD* pdwRet);
  [[nodiscard]] HRESULT checkSingle(TraceCtx& ctx, StASMBfOperandPtr op, DWORD dwMode, IMC_ErrorDisplay* pIDisplay,
                                    DWORD* pdwRet);
  [[nodiscard]] HRESULT runTransactionJob(const char* fn, bool activate, IMC_ProcessProgress* pICB, DWORD* pdwRet);
  // Handles of names in order; false (result 0xBE0C000D) at the first name not found.
  [[nodiscard]] bool handlesOfNames(TraceCtx& ctx, DWORD dwCount, const char** names, std::vector<CfgHdl>& hdls,
                                    DWORD* pdwRet);

  // --- handles, descriptions, initial configuration and the complete check ---
 public:
  // Writes the configuration telegrams of a download into the section on storage, each named
  // by its telegram address: 0, 0xFFFF, or the container's code.
  WORD getCfgStream(IStream* storage);
  // Kind mask of the handle lists: variables, user types, constants.
  static constexpr BYTE kCfgKindVariables = 0x1;
  static constexpr BYTE kCfgKindUserTypes = 0x2;
  static constexpr BYTE kCfgKindConstants = 0x4;

 private:
  static bool kindInMask(LONG entryKind, BYTE kinds);
  [[nodiscard]] HRESULT handOutHandles(const std::vector<StASMBfOperandPtr>& ops, DWORD* pdwCount, CfgHdl** ppHdl);
  [[nodiscard]] HRESULT fillBubAddress(TraceCtx& ctx, const CBfSymbTable& symbols, const StASMBfOperand& op,
                                       DWORD access, DWORD options, BYTE* pAddress, DWORD* pdwCount,
                                       DWORD** ppTypeWords, DWORD* pdwRet);
  // The comment key of an enumeration: the name of the boot-function type of the handle's
  // instance, "." and the type name (the type name alone for a sub-function); false when a
  // name is missing.
  [[nodiscard]] bool enumCommentKey(const CBfSymbTable& symbols, const CfgHdl& hdl, String& key) const;
  [[nodiscard]] HRESULT fillEnumEntries(const CBfSymbTable& symbols, StTypeID type, const String& key, DWORD* pdwCount,
                                        CfgEnumEntry** ppEntries);
  void runCompleteCheck(TraceCtx& ctx, IMC_ProcessProgress* pICB, IUnknown* pIExtCheck, DWORD* pdwRet);

  // --- descriptions (bo_config_dsc.cpp) ---
  [[nodiscard]] bool describeHandle(TraceCtx& ctx, const CBfSymbTable& symbols, DWORD mask, DWORD index,
                                    const CfgHdl& hdl, CSySymbolDescr& dsc, DWORD* pdwRet);
  [[nodiscard]] bool describeTypeName(const CBfSymbTable& symbols, const StASMBfOperand& op, CSySymbolDescr& dsc) const;
  [[nodiscard]] bool describeComment(TraceCtx& ctx, const CBfSymbTable& symbols, const CfgHdl& hdl,
                                     const StASMBfOperand& op, CSySymbolDescr& dsc) const;
  void describeDataType(const CBfSymbTable& symbols, const CfgHdl& hdl, const StASMBfOperand& op,
                        CSySymbolDescr& dsc) const;
  [[nodiscard]] bool describeValues(TraceCtx& ctx, const CBfSymbTable& symbols, DWORD mask, const StASMBfOperand& op,
                                    CSySymbolDescr& dsc, DWORD* pdwRet);
};
