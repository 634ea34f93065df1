// SymbolTypeAccessBase: the symbol-access facade of a technology-object type. It answers the
// host's IMC_Symbol and IMC_PeSymbol over its engine (SymbolAccessImpl, owned) and the
// container of loaded tables it is (SyStabCont), and holds the owner hooks in which a type and
// an instance differ; the instance facade (sy_inst_access.h) overrides them.
//
// Every COM method runs the project's method frame (comFrame) with the facade's gate: the given
// outputs and the result zeroed, a missing required pointer E_POINTER, then the object state
// (instances only: 0xBE0D000E with S_OK), the engine (missing: 0xBE04FFFF with S_OK), the
// engine's operation and after it the same state action; an exception E_FAIL. On a type, values,
// comments, jobs and scope queries are not offered: the bare result 9 with S_OK.
//
// Thread rules: no lock; the apartment of the COM class serialises the calls.
#pragma once

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>

#include "base/fs/log_addr.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_drive_params.h"
#include "base/st/symacc/facade/sy_symbol_methods.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/st/symacc/table/sy_sym_acc_interface.h"
#include "co/trace/com_frame.h"
#include "hostif/symbol_access.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

struct TraceCtx;
class SyValueOperations;

// Result words of the symbol-access facades.
inline constexpr DWORD kRetSymNotSupported = 0xBE040009;
inline constexpr DWORD kRetSymBase = 0xBE04FFFF;
inline constexpr DWORD kRetSymState = 0xBE0D000E;
// The source name of the facades' traces.
inline constexpr const char* kSymSource = "base/st/symacc/syacbase";
// The bare answer of a type to what only instances offer.
inline constexpr DWORD kSymNotOnType = 9;

class SymbolTypeAccessBase : public IMC_Symbol,
                             public IMC_PeSymbol,
                             public virtual SyStabCont,
                             protected ISyDriveParamAddress {
 public:
  // The logical address of an object without one (both parts -1).
  static constexpr DWORD kNoLogAddr = 0xFFFFFFFF;
  // The description masks a type offers.
  static constexpr DWORD kTypeDscMasks = 0x7F;
  // The object-state actions of the methods: a use, a change.
  static constexpr DWORD kActionUse = 0;
  static constexpr DWORD kActionModify = 5;

  SymbolTypeAccessBase();
  ~SymbolTypeAccessBase() override;
  SymbolTypeAccessBase(const SymbolTypeAccessBase&) = delete;
  SymbolTypeAccessBase& operator=(const SymbolTypeAccessBase&) = delete;

  // Makes the table with its variable container the standard table (index 0); false without
  // engine or when the container refuses it.
  virtual bool setStabReference(SyStSymbTable* table, CSymAccInterface* varCont, bool preserve);
  // The object's logical address as the host packs it (first part low, second high), kept by
  // the container too.
  virtual void setLogicalAddress(DWORD address);
  DWORD getLogicalAddress() const { return m_logAddr; }
  CSymAccInterface* getVarCont() const { return m_varCont; }
  // The operand's access path: the engine's code, 0xFFFF without engine.
  DWORD getOperandName(const OperandEntry& entry, String& name);
  // The engine; null only when it could not be made.
  SymbolAccessImpl* engine() const { return m_pBase.get(); }

  // ---- owner hooks (the engine asks them; the type's answers)
  // 0 when the table of that stab index is consistent with the device, else a short code.
  virtual DWORD isOnlConsistent(LONG /*stabIndex*/) { return 0; }
  // The instance facade behind the engine; null on a type.
  virtual SymbolTypeAccessBase* getInstanceAccess() { return nullptr; }
  virtual DWORD getDscMaskSet() const { return kTypeDscMasks; }
  // Completes a description the engine built: 0, 30 (incomplete) or a code.
  virtual DWORD fillInAttributes(DWORD /*mask*/, OperandEntry& /*entry*/, CSySymbolDescr& /*dsc*/) { return 0; }
  virtual void setObjLogAddr(const CLogAddr& address) { setLogAddr(address); }
  virtual void logAddrNotify() {}
  virtual void logAddrNotifyEx(const CLogAddr* /*address*/) {}
  // The table's attribute word of the operand; a system variable of the standard table that
  // its container holds no value for loses bit 31. False without table or operand.
  virtual bool getSymbolFlags(OperandEntry& entry, DWORD& attributes);
  virtual void onShutDown() {}
  virtual bool getRtIDofUserTask(const String& /*name*/, DWORD& /*id*/) { return false; }
  virtual bool hasWriteHook1() { return false; }
  virtual bool hasWriteHook2() { return false; }
  virtual bool hasWriteHook3() { return false; }
  virtual DWORD writeHook1(const String& /*name*/, const VARIANT& /*value*/) { return kSymNotOnType; }
  virtual DWORD writeHook2(const String& /*name*/, const VARIANT& /*value*/) { return kSymNotOnType; }
  virtual DWORD writeHook3(DWORD /*address*/, const VARIANT& /*value*/) { return kSymNotOnType; }
  // Drive parameter descriptors and variable addresses (number * 0x10000 + index; without
  // index (number - 1) * 0x10000 + 0xFFFF).
  DWORD paramAddrToMemAddr(const ESDriveParam& param) const override;
  ESDriveParam memAddrToParamAddr(DWORD address) const override;
  // setActValByNameListQ with the high-priority flag; a type answers 9.
  virtual HRESULT setActValByNameListQHighPrio(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                               VARIANT* pQualities, DWORD* pdwRet);

  // ---- IMC_Symbol (the list in sy_symbol_methods.h) ----
  SY_IMC_SYMBOL_METHODS(SY_DECLARE_SYMBOL_METHOD)
  // ---- IMC_PeSymbol ----
  STDMETHOD(getTypeHdlByHdl)(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) override;
  STDMETHOD(getTypeNameByHdl)(VARIANT hdl, LPSTR* pszTypeName, DWORD* pdwRet) override;
  STDMETHOD(getBubAddrListByHdl)(SAFEARRAY* psaHdl, DWORD dwWord1, DWORD dwWord2, SAFEARRAY** ppList,
      DWORD* pdwRet) override;
  STDMETHOD(getExtDscByHdl)(VARIANT hdl, DWORD dwFilter, DWORD dwMode, DWORD* pdwDscCount, VARIANT** ppHdl,
      DWORD* pdwHdlCount, ESSymDscExt** ppDsc, DWORD* pdwRet) override;
  STDMETHOD(getAddrServices)(DWORD* pdwKind) override;
  STDMETHOD(getImportedTypes)(DWORD* pdwCount, ESImportedType** ppList, DWORD* pdwRet) override;

  // The gate of the facades' method frame: a method only instances offer answers 9 on a type;
  // then the object-state action (none: not tested), then the engine.
  struct Gate {
    std::optional<DWORD> action;
    bool instanceOnly = false;
    // Inline over a plain answer, as docs/com-plumbing.md advises for a gate on a busy path.
    std::optional<HRESULT> admit(SymbolTypeAccessBase& facade, TraceCtx& ctx, DWORD* result) const {
      if (refuses(facade, ctx, result)) return S_OK;
      return std::nullopt;
    }
    // True when the method is refused, with the reason in the result word.
    bool refuses(SymbolTypeAccessBase& facade, TraceCtx& ctx, DWORD* result) const;
    // The state action follows the engine's work whatever it answered.
    HRESULT end(SymbolTypeAccessBase& facade, HRESULT hr) const {
      if (action.has_value()) facade.doSymAction(*action);
      return hr;
    }
  };

  // The object's context holder, null when it is none. The cross cast searches every base of
  // the whole object, thousands of instructions on an instance, so a holder found is kept; the
  // method frame's memory guard takes it from here.
  const CContextHolder* contextHolder() const;

 protected:
  // The facades' frame: the given outputs and the result zeroed before the pointer test (the
  // memory guard takes the holder contextHolder keeps). Made by assignments, leaving the unused
  // slots untouched (docs/com-plumbing.md, "The frame on busy paths").
  ComFrame<Gate> symFrame(const char* function, DWORD* result, std::initializer_list<ComOut> outputs,
                          const Gate& gate, std::initializer_list<ComIn> inputs = {},
                          const char* source = kSymSource) const {
    ComFrame<Gate> frame;
    frame.function = function;
    frame.result = result;
    frame.gate = gate;
    frame.source = source;
    frame.zero = ComZero::Given;
    frame.takeSlots(outputs, inputs);
    return frame;
  }

  // The object state of the facade's object: a type has none (every action allowed).
  virtual bool canDoSymAction(DWORD /*action*/) { return true; }
  virtual void doSymAction(DWORD /*action*/) {}
  // The state action a method of that action tests: none on a type.
  std::optional<DWORD> stateAction(DWORD action) const {
    return hasObjectState() ? std::optional<DWORD>(action) : std::nullopt;
  }
  // Whether the facade's object has an object state that its methods test (a type has none).
  virtual bool hasObjectState() const { return false; }
  // The host's context of the object (IMC_Context), null when none.
  IUnknown* hostContext() const;
  // The host's decode context for object, alarm and task names.
  virtual IUnknown* getDecodeContext() const { return hostContext(); }
  // The instance's side of the engine; null on a type.
  virtual ISyInstanceAccess* instanceAccess() { return nullptr; }

  // A method that only instances offer: frame steps without engine, result 9.
  HRESULT notOnType(const char* method, DWORD* pdwRet);
  // The gate of a method of that action.
  Gate symGate(DWORD action, bool instanceOnly = false) const { return Gate{stateAction(action), instanceOnly}; }
  // The client callback of an asynchronous read from its 32-bit client handle (a cookie of the
  // global interface table): 0, or kSyRetBadParameter for a handle the table does not hold.
  static DWORD clientOfHandle(DWORD handle, CComPtr<IReadVarAsyncCallback>& client);
  // read(client) for the client of the handle; an unknown handle is the result, S_OK.
  template <class Read>
  static HRESULT readForClient(DWORD handle, DWORD* pdwRet, Read read) {
    CComPtr<IReadVarAsyncCallback> client;
    *pdwRet = clientOfHandle(handle, client);
    return *pdwRet != 0 ? S_OK : read(client.p);
  }
  // The action of an asynchronous write: a use while the object is online, else a change.
  virtual DWORD asyncWriteAction() { return kActionModify; }
  // The value reads and writes of an instance; null on a type.
  virtual SyValueOperations* valueOps() { return nullptr; }
 private:
  class EngineOwner;

  std::unique_ptr<EngineOwner> m_owner;
  std::unique_ptr<SymbolAccessImpl> m_pBase;
  CSymAccInterface* m_varCont = nullptr;
  DWORD m_logAddr = kNoLogAddr;
  mutable std::atomic<const CContextHolder*> m_holder{nullptr};
};
