// SymbolAccessBase: the symbol-access facade of a technology-object instance. It is the type
// facade (sy_type_access.h) with the instance's object state, online connection and jobs: its
// methods test the object-state action before the engine's work and perform it after
// (kActionUse for reads and the address, segment and program-unit services, kActionModify for
// value writes), and the methods a type does not offer go to the engine here. It answers the
// host's IMC_HMISymbol, IMC_HighPrioProvider, IMC_StoreStream, IMC_InternalSymbol and
// IMC_DriveSymbol, and decides whether a table is online-consistent with the device.
//
// The object state, the online interface, the version-entry names and the object's events belong
// to the COM class above (the symbol hooks below); without them every action is allowed and the
// object is offline.
//
// Before an HMI address is built the object's logical address is made the table's address
// context (setAddressAndContext) and the table learns once whether the device takes STRING
// addresses (setStringHmiSupport; the device type's attribute is asked once per facade).
//
// The asynchronous reads by HMI address take their client as the type facade's reads do: a
// cookie of the global interface table (clientOfHandle).
//
// Thread rules: no lock; the apartment of the COM class serialises the calls.
#pragma once

#include <memory>

#include "base/st/symacc/cbjobs/sy_async_service_handler.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "base/st/symacc/facade/sy_ident_link.h"
#include "base/st/symacc/facade/sy_type_access.h"
#include "base/str/string.h"
#include "hostif/ident.h"
#include "hostif/symbol_access.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

class CmMessageHandler;
class SyValueOperations;

// The removal of the object's high-priority symbol accessor. The accessors themselves live a
// layer higher (symhpacc, CHighPrioSymAccHandler), above the online back-end they write
// through; no facade creates one, so here there is never one to remove.
class SyHighPrioRemoval {
 public:
  virtual ~SyHighPrioRemoval() = default;
  // Deletes the accessor: 0, or 0xFFFF on failure.
  virtual DWORD removeHighPrioSymAcc() { return 0; }
};

class SymbolAccessBase : public virtual SymbolTypeAccessBase,
                         public IMC_HMISymbol,
                         public IMC_HighPrioProvider,
                         public IMC_StoreStream,
                         public IMC_InternalSymbol,
                         public IMC_DriveSymbol,
                         public SyHighPrioRemoval,
                         public virtual CSyAsyncServiceHandler {
 public:
  // Answers of isOnlConsistent.
  static constexpr DWORD kNotOnlConsistent = 0x19;
  static constexpr DWORD kOnlSyncBusy = 0xB4;
  static constexpr DWORD kOnlCheckFailed = 0xFFFF;
  // The bare answer of a plain operation whose state is refused.
  static constexpr DWORD kStateRefused = 0x0E;

  SymbolAccessBase();
  ~SymbolAccessBase() override;

  // ---- owner hooks of an instance
  DWORD isOnlConsistent(LONG stabIndex) override;
  SymbolTypeAccessBase* getInstanceAccess() override { return this; }
  bool getRtIDofUserTask(const String& name, DWORD& id) override;
  HRESULT setActValByNameListQHighPrio(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                       VARIANT* pQualities, DWORD* pdwRet) override;

  // ---- plain operations for other parts (no COM frame)
  DWORD getIndepMsgFiles(String& first, String& second);
  DWORD setIndepMsgFiles(String first, String second);
  bool useIVarService(DWORD jobId) { return CSyAsyncServiceHandler::useIVarService(jobId); }
  void setUpDownLoadFlag(bool flag) { m_upDownLoad = flag; }
  DWORD getSymbolAddr(const OperandEntry& entry, DWORD& address);
  DWORD getSysVarAddrByName(const char* name, DWORD& address, LONG& stabNo, bool acceptAny);
  DWORD getSymbolAddrByHdl(const VARIANT& handle, DWORD& address, LONG& stabNo);
  DWORD getSysVarHdlByAddr(DWORD address, VARIANT& handle);
  // The type code of the system variable at the address (30 for a type that is not elementary).
  DWORD getSysVarTypeByAddr(DWORD address, LONG& typeCode);
  DWORD getAttributesByAddr(DWORD address, DWORD (&record)[4]);
  DWORD getAttributesByAddr(DWORD address, DWORD& bitField);
  DWORD getVarContAddrList(const DWORD (&filters)[8], bool withValueOnly, std::list<LONG>& addresses);
  DWORD getVarContValues(const std::list<LONG>& addresses, std::vector<OwnedVariant>& values);
  DWORD notifyValueChange(const std::list<LONG>& addresses);
  bool setValueChangeNotifier(ISySymAccessHook* hook);
  bool existVarContEntry(DWORD address);
  // Makes the object's logical address the address context of the table of the stab number,
  // then setStringHmiSupport: 0 or a code (0xBE04FFFF without project data or table, 0xFFFF
  // when the object's identity or address cannot be had, the host's result).
  DWORD setAddressAndContext(LONG stabNo);
  // Tells the table of the stab number, the first time it is seen, whether the device takes
  // STRING addresses: 0, or 0xBE04FFFF without table.
  DWORD setStringHmiSupport(LONG stabNo);
  HRESULT getSymbolName(const VARIANT& handle, DWORD* typeCode, LPSTR* name, DWORD* result);
  DWORD findMcSymbol(const char* name, LONG stabNo, OperandEntryAuto& entry);
  // Checks the object's symbol values and reports problems through the handler: 0 or a code.
  virtual DWORD checkSymbolValues(CmMessageHandler* handler);

  // ---- IMC_Symbol of an instance: asynchronous reads warn while the object is up- or downloaded
  STDMETHOD(readAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(readAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) override;
  // ---- IMC_HMISymbol ----
  STDMETHOD(getAddrByName)(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) override;
  STDMETHOD(getAddrByHdl)(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) override;
  STDMETHOD(getAddrListByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwSelector, DWORD dwOption, DWORD* pdwCount,
      ESBubAddress** ppList, DWORD* pdwRet) override;
  STDMETHOD(setActValByAddr)(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) override;
  STDMETHOD(setActValByAddrList)(DWORD dwCount, ESBubAddr* pAddr, DWORD dwMode, VARIANT values, DWORD* pdwRet) override;
  STDMETHOD(getActValByAddr)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode, VARIANT* pValue,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByAddrList)(DWORD dwCount, ESBubAddress* pList, DWORD dwMode, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getActValByAddrAsync)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwPeriod, DWORD dwMode,
      DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override;
  STDMETHOD(getActValByAddrListAsync)(DWORD dwCount, ESBubAddress* pList, DWORD dwPeriod, DWORD dwMode,
      DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override;
  // The process-data accessor's set-up, after the HMI methods in the host's view of the facade.
  STDMETHOD(initHighPrioPZDAcc)(DWORD dwCount, LPCSTR* names, IUnknown* pAccessor, DWORD* pdwRet);
  // ---- IMC_HighPrioProvider: only the initialisation does work, the others answer 0xBE040009 ----
  STDMETHOD(getHighPrioSymAcc)(IUnknown** ppAccessor, DWORD* pdwRet) override;
  STDMETHOD(initHighPrioSymAcc)(LPCSTR name, IUnknown* pAccessor, DWORD* pdwRet) override;
  STDMETHOD(releaseHighPrioSymAcc)(DWORD* pdwRet) override;
  STDMETHOD(getHighPrioPZDAcc)(DWORD dwWord1, DWORD dwWord2, IUnknown** ppAccessor, DWORD* pdwRet) override;
  STDMETHOD(getHighPrioPZDAccExt)(DWORD dwWord1, DWORD dwWord2, DWORD dwWord3, IUnknown** ppAccessor,
      DWORD* pdwRet) override;
  STDMETHOD(setHighPrioPZDAccMode)(DWORD dwMode, DWORD* pdwRet) override;
  STDMETHOD(releaseHighPrioPZDAcc)(DWORD* pdwRet) override;
  // ---- IMC_StoreStream: not supported ----
  STDMETHOD(save)(IUnknown* pStream, DWORD dwFlags, DWORD dwReserved, DWORD* pdwRet) override;
  STDMETHOD(load)(IUnknown* pStream, DWORD dwFlags, DWORD dwReserved, DWORD* pdwRet) override;
  // ---- IMC_InternalSymbol ----
  STDMETHOD(getSysvarNameByAddr)(DWORD dwAddr, LPSTR* pszName, DWORD* pdwRet) override;
  STDMETHOD(getVarAddressesInScope)(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
      ESVarAddress** ppList, DWORD* pdwRet) override;
  STDMETHOD(getSegmentLayout)(DWORD dwFlags, ESSegment segment, DWORD* pdwCount, ESSegmentLayout** ppList,
      DWORD* pdwRet) override;
  STDMETHOD(readSegment)(DWORD dwFlags, ESSegment segment, DWORD* pdwLength, BYTE** ppData, DWORD* pdwRet) override;
  STDMETHOD(writeSegment)(DWORD dwFlags, ESSegment segment, DWORD dwStart, DWORD dwSize, BYTE* pData,
      DWORD* pdwRet) override;
  STDMETHOD(setPOEOnlValByHdlList)(DWORD dwTask, DWORD dwTaskData, DWORD dwCount, VARIANT* pHdl, VARIANT values,
      DWORD* pdwRet) override;
  STDMETHOD(getPOEOnlValByHdlList)(DWORD dwTask, DWORD dwTaskData, DWORD dwCount, VARIANT* pHdl, VARIANT* pValues,
      DWORD* pdwRet) override;
  STDMETHOD(getSymbolNameForSymID)(DWORD dwSymId, LPSTR* pszName, DWORD* pdwRet) override;
  STDMETHOD(getVarAddressByName)(LPCSTR name, ESTisAddress* pAddr, DWORD* pdwRet) override;
  // ---- IMC_DriveSymbol ----
  STDMETHOD(getHdlByParam)(DWORD dwCount, ESDriveParam* pParams, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) override;
  STDMETHOD(getDscByParam)(DWORD dwMask, DWORD dwCount, ESDriveParam* pParams, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) override;
  STDMETHOD(getArrayBoundsByParam)(DWORD dwParam, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override;
  STDMETHOD(getGlobalParams)(DWORD dwFlags, DWORD* pdwCount, ESDriveParam** ppParams, DWORD* pdwRet) override;

 protected:
  // ---- symbol hooks of the object (the COM class answers them)
  // The object-state machine: whether the action may be done now, and doing it.
  bool canDoSymAction(DWORD /*action*/) override { return true; }
  void doSymAction(DWORD /*action*/) override {}
  // The global object state (bit 0x2: modified).
  virtual DWORD getSymObjectState() { return 0; }
  // The device's online interface while the object is online; null otherwise.
  virtual IUnknown* getSymOnlineInterface() { return nullptr; }
  // The callback threads of online jobs reach the device through the same interface: the
  // threads of collection jobs hand the merged values out through their back-ends.
  CComPtr<IUnknown> getAsyncOnlineInterface() override { return getSymOnlineInterface(); }
  // An online back-end on that interface for one request (driveParameters: the drive-parameter
  // service's); null when the object cannot make one.
  virtual std::unique_ptr<OnlVarServices> createSymOnlVarServices(bool /*driveParameters*/) { return nullptr; }
  // The names of the object's online version entries of the configuration header and of the
  // units; false when they cannot be made.
  virtual bool getOnlVersionEntryNames(String& /*header*/, String& /*units*/) { return false; }
  // A global event of the engine's offline writes.
  virtual void raiseSymEvent(LONG /*event*/) {}

  bool hasObjectState() const override { return true; }
  DWORD asyncWriteAction() override;
  ISyInstanceAccess* instanceAccess() override;
  SyValueOperations* valueOps() override;

  // Hands the object's context location and identity to the job bookkeeping (configuration
  // and symbol jobs share it); the context is read from there whenever a thread is made.
  void bindAsyncServiceContext();
  // The object's final release, before its destruction starts: its callback threads find its
  // identity no more, and its jobs end as at a shut-down (told once each, nothing left).
  void releaseAsyncServices();

 private:
  class InstanceSide;

  // An asynchronous read while the object is up- or downloaded: a warning, the read goes on.
  void warnOnUpDownLoad(const char* method) const;
  // A method the instance does not support (high-priority accessors, stream persistence): the
  // accessor (when asked for) null, the result 0xBE040009, S_OK.
  HRESULT notSupported(const char* method, IUnknown** ppAccessor, bool needsAccessor, DWORD* pdwRet);
  // The HMI address of one handle after its table's set-up (getAddrByName, getAddrByHdl).
  HRESULT addrOfHandle(const VARIANT& handle, DWORD selector, DWORD option, ESBubAddr* address, DWORD* wordCount,
                       DWORD** words, DWORD* result);
  // The object's IMC_Ident (null when it has none) and its identity through it: false when none.
  CComPtr<IMC_Ident> objectIdent();
  bool objectId(GUID& id);
  // The flag word of the object in the project (PmStateFlags): 0 or kOnlCheckFailed.
  DWORD objectFlags(DWORD& flags);
  // The flags of one version entry: 0 or kOnlCheckFailed; a missing entry counts as consistent.
  DWORD versionEntryFlags(TraceCtx& ctx, const String& name, DWORD& flags);
  DWORD compareVersionEntries(TraceCtx& ctx);
  // A plain operation that tests action 0: 0 when allowed.
  bool stateAllows() { return canDoSymAction(kActionUse); }

  // Whether the device type takes STRING addresses for HMI, asked of the host once.
  enum class BubStrings { NotAsked, Asked, Supported };
  // The device type's attribute: Supported when it says so; any failure keeps the default.
  BubStrings askBubStringSupport(TraceCtx& ctx);
  // The object's logical address from the project: 0 or a code.
  DWORD objectLogAddr(TraceCtx& ctx, CLogAddr& address);

  std::unique_ptr<InstanceSide> m_side;
  // The identity the callback threads hold (see sy_ident_link.h): made at the binding.
  CComPtr<CComObject<SyIdentLink>> m_identLink;
  BubStrings m_bubStrings = BubStrings::NotAsked;
  bool m_upDownLoad = false;
};
