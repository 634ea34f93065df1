// CBOFrameInst: the instance-side frame of every technology-object instance. It joins the shared
// object of the instance (identity, object state, shadows, notifications, version entries),
// the connection part, the instance's symbol access and the symbol-checker accessor with the
// instance data part (CBOFrameBaseInst), which it owns from initInstance to shutDown, and
// answers the host's persistence, initialisation, version and consistency interfaces.
//
// Every host operation runs the same frame: arguments, protection token, object state
// (canDo), data part, work, transition (doAction). Refused tokens answer 0xBE130010 and
// refused states 0xBE13000E in ret with S_OK; a missing data part answers 0xBE13FFFF with
// E_FAIL. Traces use "Obj(%s): " with the object's expanded name.
//
// The instance class of a version derives from it and supplies the COM map, the version list,
// the worker-job object and the counting and recalculation of the version entries.
//
// Threads: the host's single-threaded apartment; nothing here locks. Worker jobs reach the
// instance only through its interfaces.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fs/log_addr.h"
#include "base/st/symacc/facade/sy_access_base.h"
#include "bo/cn/con_inst_base.h"
#include "bo/boframe/frame/frame_base_inst.h"
#include "bo/boframe/frame/frame_thread.h"
#include "bo/boframe/frame/frame_type.h"
#include "bo/sharedbo/shared_base_object.h"
#include "co/settings/ctordtor_tracer.h"
#include "co/trace/com_frame.h"
#include "co/version_stamp.h"
#include "hostif/instance.h"
#include "hostif/online.h"
#include "hostif/shadow.h"
#include "platform/com_object.h"
#include "platform/types.h"
#include "sc/symbol_checker_accessor.h"

struct TraceCtx;
class CProcessFinishedCaller;
class CmMessageHandler;

// One version of the instance: kind, version flags and stamp.
struct BOVersionEntry {
  DWORD kind = 0;
  DWORD flags = 0;
  QVX_VersionStamp stamp{};
};
// The instance's version stamps in ascending order of (kind, flags).
using BOVersionList = std::vector<BOVersionEntry>;
// Same length and, in order, the same kinds, flags and stamps.
bool operator==(const BOVersionEntry& lhs, const BOVersionEntry& rhs);

// Result words of the frame instance's host methods.
inline constexpr DWORD kRetInstProtection = 0xBE130010;
inline constexpr DWORD kRetInstState = 0xBE13000E;
inline constexpr DWORD kRetInstInternal = 0xBE13FFFF;
inline constexpr DWORD kRetInvalidVersionType = 0xBE13008A;
inline constexpr DWORD kRetInvalidVersion = 0xBE13008D;
inline constexpr DWORD kRetInstNotSupported = 0xBE130009;
inline constexpr DWORD kRetInvalidConfiguration = 0xBE130005;
inline constexpr DWORD kRetNoConfigurationText = 0xBE13001E;
inline constexpr DWORD kRetNotOnline = 0xBE130018;
// Results of the configuration component for units.
inline constexpr DWORD kRetNoCompatibleIdx = 0xBE0C0023;
inline constexpr DWORD kRetNoPhysDim = 0xBE0C0025;
// The technology-object component of the check, build, clean and update job results.
inline constexpr DWORD kJobComponentPart = 0x060000;
// Bare codes of the version operations.
inline constexpr DWORD kInstInternal = 0xFFFF;
inline constexpr DWORD kInvalidConsEntryCount = 25;

// Notification codes the frame raises.
enum BOFrameNotify : DWORD {
  NOTIFY_LOADED = 13,
  NOTIFY_STRUCTURE = 17,
  NOTIFY_RELOAD_30 = 30,
  NOTIFY_UNIT_31 = 31,
  NOTIFY_SYSVAR_26 = 26,
  NOTIFY_CONFIGURATION_33 = 33,
  NOTIFY_LIMITS = 55,
};

class CBOFrameInst : public CComObjectRootEx<CComSingleThreadModel>,
                     public virtual CSharedBaseObject,
                     public CBoConInstBase,
                     public SymbolExtAccessBase,
                     public CSymbolCheckerAccessor,
                     public IMC_PersistObject,
                     public IMC_TObject,
                     public IMC_Configuration,
                     public IMC_CheckAndBuild,
                     public IMC_OnlineInit,
                     public IMC_ObjectOnline,
                     public IMC_InternalUpdate,
                     public IMC_PhysDimUnits,
                     public IMC_InternalDownload,
                     public IMC_InternalUpload,
                     public IMC_InternalSysVar,
                     public IMC_OnlineLoadable,
                     public IMC_OnlineLoadableAE,
                     public IMC_InternalObjVersion,
                     public IMC_ObjectInstance,
                     public IMC_InternalConsistency,
                     public IBOFrameInstInit,
                     public IBOFrameInstOwner {
 public:
  CBOFrameInst();
  ~CBOFrameInst() override;

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- main interface part ----
  // The entries of the object in the project match its count (one step of the consistency check):
  // 0, 25 or the code of a failing step.
  virtual DWORD checkConsistencyEntriesAndCount();
  // The version constant of the instance's type; null when the type is no frame type.
  virtual const DWORD* getVersionConstant();
  // Called by the data part whenever a version stamp was set or renewed: 0 or a code.
  DWORD onChangedVersion(DWORD kind, DWORD versionFlags) override;
  // Recalculates the stamps of the kinds (a bit set), loading what is not in memory.
  virtual DWORD calculateVersion(DWORD kinds);
  // The instance's current versions: 0 or a code.
  virtual DWORD getVersionList(BOVersionList& list) = 0;
  bool initInstance(CBOFrameType* type, const GUID& objectId, std::unique_ptr<CBOFrameBaseInst> data,
                    IMC_Context* context) override;
  // The worker-job object of the instance, or null.
  virtual CBOFrameThread* getBOThreadPtr() = 0;
  // Going offline or shutting down: the instance's running host jobs are asked to end and
  // return at once; each ends with a failure and reports that end once, and nothing more of it
  // goes to the device (CCoCbThread::askToEnd).
  virtual void endHostJobs();
  // The name of the entry that holds the version (kind, flags); empty when there is none.
  virtual String getConsistencyEntryName(DWORD kind, DWORD versionFlags);
  // Whether the type is a proxy type (its proxy type id is valid).
  virtual bool isProxy();
  virtual void onDynArrayChanged();
  virtual void onConfigurationChanged();
  virtual void onChangeUnit(LONG physDim, LONG unit);
  virtual DWORD recalculateConsistencyEntries() = 0;
  virtual DWORD checkConsistencyEntries() = 0;
  virtual DWORD getConsistencyEntryCount() = 0;

  // ---- overrides of the bases ----
  void onCreateObject() override;
  void onShutDown() override;
  void onReload() override;
  void notify(DWORD code) override;
  void onLinkDeleted() override;
  void onObjLogAddrChanged() override;
  bool reloadSymbolData(LONG index) override;
  DWORD removeConsistencyEntries() override;
  DWORD removeAllAsyncServices() override;
  // Going offline: the instance's reads at the device end as at a shut-down (each client told
  // the end, the device's jobs removed), then the online interface goes. A read would otherwise
  // go on delivering device values to an object that is offline, and its later cancel could no
  // longer reach the device. Its watches of stored values go on: an offline object serves them.
  void dropOnline();
  STDMETHOD(loadESDataContents)(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                DWORD* pdwRet) override;
  STDMETHOD(saveESDataContents)(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                DWORD* pdwRet) override;

  // IBOFrameInstOwner.
  void getObjName(String& name) const override { name = getTraceName(); }
  IMC_Context* getFrameContext() const override { return getIContext(); }
  void onConfigurationChanged(ULONG oldCfg, ULONG newCfg) override;
  void onDynArrayChanged(LONG adr) override;

  // The object's logical address from the project: 0, else a code (0xFFFF without one).
  DWORD getObjLogAddr(CLogAddr& address);
  // The name in every "Obj(%s)" text.
  String getTraceName() const;
  CBOFrameBaseInst* getBOFrameBaseInst() const { return m_pBOFrameBaseInst.get(); }

  // ---- IMC_PersistObject ----
  STDMETHOD(saveObjectData)(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                            DWORD* pdwRet) override;
  STDMETHOD(loadObjectData)(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                            DWORD* pdwRet) override;
  STDMETHOD(unloadObjectData)(DWORD dwMode, DWORD dwProtect, DWORD* pdwRet) override;
  STDMETHOD(shutDown)(DWORD dwProtect) override;
  using CSymbolCheckerAccessor::shutDown;  // the checker's own end, beside the host's shutDown
  // ---- IMC_TObject, IMC_ObjectInstance ----
  STDMETHOD(setInitial)(DWORD* pdwRet) override;
  // ---- IMC_InternalObjVersion ----
  STDMETHOD(setHeaderVersion)(DWORD dwProtect, DWORD dwKind, DWORD dwFlags, QVX_VersionStamp stamp,
                              DWORD* pdwRet) override;
  STDMETHOD(getContainerVersion)(DWORD dwProtect, DWORD dwKind, DWORD dwFlags, QVX_VersionStamp* pStamp,
                                 DWORD* pdwRet) override;
  STDMETHOD(calculateContainerVersion)(DWORD dwProtect, DWORD dwKinds, DWORD* pdwRet) override;
  // ---- IMC_InternalConsistency ----
  STDMETHOD(checkConsistencyEntriesAndCount)(DWORD dwProtect, IUnknown* pDisplay, DWORD* pdwRet) override;
  STDMETHOD(createAndSetConsistencyEntries)(DWORD dwProtect, DWORD* pdwValue, DWORD* pdwRet) override;
  STDMETHOD(removeConsistencyEntries)(DWORD dwProtect, DWORD* pdwRet) override;
  // ---- IMC_Configuration ----
  STDMETHOD(getCfgActConfiguration)(ConfigurationDsc* pDsc, DWORD* pdwRet) override;
  STDMETHOD(setCfgActConfiguration)(DWORD dwCfg, DWORD* pdwRet) override;
  // ---- IMC_CheckAndBuild ----
  STDMETHOD(checkAll)(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) override;
  STDMETHOD(buildAll)(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) override;
  STDMETHOD(getExtraBuildDepsObjNameList)(DWORD dwArg1, DWORD dwArg2, DWORD* pdwCount, LPSTR** ppNames,
                                          DWORD* pdwRet) override;
  STDMETHOD(cleanAll)(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) override;
  STDMETHOD(buildConsistencyEntries)(DWORD dwProtect, DWORD dwRemoveFirst, DWORD* pdwRet) override;
  // ---- IMC_OnlineInit ----
  STDMETHOD(setOnlineInterface)(DWORD dwProtect, IUnknown* pOnline, DWORD dwFlags, DWORD* pdwRet) override;
  STDMETHOD(getOnlineInterface)(DWORD dwProtect, IUnknown** ppOnline, DWORD* pdwRet) override;
  // ---- IMC_ObjectOnline ----
  STDMETHOD(onlineCopy)(DWORD dwArg1, DWORD dwArg2, DWORD dwArg3, IMC_ProcessProgress* pICB, DWORD* pdwRet) override;
  STDMETHOD(uploadContents)(DWORD dwContents, IMC_ProcessProgress* pICB, DWORD* pdwRet) override;
  // ---- IMC_OnlineLoadable (the instance class's) and IMC_OnlineLoadableAE ----
  STDMETHOD(downloadAE)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2,
                        IMC_AsyncExecute** ppExecuter, DWORD* pdwRet) override;
  STDMETHOD(uploadAE)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2,
                      IMC_AsyncExecute** ppExecuter, DWORD* pdwRet) override;
  // ---- IMC_InternalUpdate ----
  STDMETHOD(update)(DWORD dwOption, IMC_ProcessProgress* pICB, DWORD dwProtect, DWORD* pdwRet) override;
  // ---- units ----
  // The dimension's current unit; -1 with 0xBE0C0025 when it is no physical dimension.
  STDMETHOD(getCurrentUnit)(LONG lPhysDim, LONG* plUnit, DWORD* pdwRet) override;
  STDMETHOD(changeUnit)(LONG lPhysDim, LONG lUnit, DWORD* pdwRet) override;
  // Converts the value from unit b into unit c (a is not used).
  STDMETHOD(convertValue)(VARIANT value, LONG lA, LONG lB, LONG lC, VARIANT* pResult, DWORD* pdwRet) override;
  // The unit index compatible with idx (the type's rule), or 0xBE0C0023 when there is none.
  STDMETHOD(getCompatibleIdx)(LONG lIdx, LONG* plCompatible, DWORD* pdwRet) override;
  // ---- download and upload streams ----
  // The current configuration id as one unsigned number (text, radix 10).
  STDMETHOD(getHeaderStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override;
  // The "Units" section for the download.
  STDMETHOD(getUnitStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override;
  // The system variables' default values as a data section for the download.
  STDMETHOD(getSysVarStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override;
  // Applies the units of an uploaded "Units" stream.
  STDMETHOD(processUnitsUploadStream)(DWORD dwUnused1, IStream* pStream, DWORD dwUnused2, DWORD* pdwRet) override;
  // Applies uploaded system-variable values (strict unless mode is 1); problems go to the display.
  STDMETHOD(processSysVarsUploadStream)(DWORD dwMode, IStream* pStream, IUnknown* pDisplay, DWORD* pdwRet) override;
  // ---- IMC_InternalSysVar ----
  STDMETHOD(checkSysVarAll)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwUnused, DWORD* pdwRet) override;

 protected:
  // Which tokens an operation accepts.
  enum class TokenRule {
    None,
    ProjectOnly,
    ObjectOnly,
    BuildOnly,
    ProjectOrBuild,
    ProjectOrObjectOnShadow,
    ProjectOrObjectOnSource
  };

  void traceObj(int level, int line, const char* function, const char* format, ...) const;
  // The ANSI text as UTF-16 (message prefixes).
  static std::u16string wideText(const String& text);
  bool tokenAccepted(DWORD token, TokenRule rule) const;
  // The object checks of the method frame (comFrame<Gate>), in this order: token by rule
  // (kRetInstProtection), state for action (kRetInstState), data part (kRetInstInternal with
  // E_FAIL). Refused token or state answer `refusal`.
  struct Gate {
    DWORD token = 0;
    TokenRule rule = TokenRule::None;
    GlobAction action = GA_Use;
    bool checkState = true;
    bool checkData = true;
    HRESULT refusal = S_OK;
    std::optional<HRESULT> admit(CBOFrameInst& inst, TraceCtx& ctx, DWORD* result) const;
  };
  // The data part's system-variable table (its own, or the type's when it has none of its own).
  SyStSymbTable* sysVarStab() const;
  // Standard symbol table := none, or the data part's system-variable table.
  bool clearStandardStab() { return SymbolExtAccessBase::setStabReference(nullptr, nullptr); }
  bool setSysVarStab();
  // The data-flag word for an ESDataContents bit set.
  static DWORD dataFlagsFromContents(DWORD contents);
  // Called by the shut-down right before the data part is destroyed: the parts that point into
  // it let go, so that a job still running finds no data part rather than freed memory.
  virtual void unbindDataPart() {}

 private:
  // The steps of the host methods after the checks; each answers the bare or full code.
  DWORD saveObjectSteps(IStorage* storage, DWORD mode);
  DWORD loadObjectSteps(IStorage* storage, DWORD mode);
  DWORD loadESSteps(IStorage* storage, DWORD contents, DWORD mode);
  void shutDownSteps();
  // downloadAE and uploadAE.
  HRESULT loadWithExecuter(bool download, DWORD token, IMC_ProcessProgress* callback, DWORD a, DWORD b,
                           IMC_AsyncExecute** executer, DWORD* pdwRet);
  enum class Job { Check, Build, Clean };
  // checkAll, buildAll and cleanAll.
  HRESULT startBuildJob(Job job, IMC_ProcessProgress* callback, DWORD option, DWORD token, DWORD* pdwRet);
  // onlineCopy and uploadContents after the argument checks.
  DWORD onlineJobSteps(const char* function, bool copy, DWORD contents, DWORD a, DWORD b, DWORD c,
                       IMC_ProcessProgress* callback, CProcessFinishedCaller& finished);
  // One message per entry of the upload's report.
  void reportSysVarProblems(CmMessageHandler& handler, const SysVarReport& report);
  DWORD versionConstantValue() {
    const DWORD* constant = getVersionConstant();
    return constant != nullptr ? *constant : 0;
  }
  // The entry name for (kind, flags) or why there is none: 0 with the name, 0 with no entry
  // (none), or 0xFFFF after tracing. The name lives as long as the instance.
  DWORD entryName(const char* function, DWORD kind, DWORD versionFlags, bool offlineSysVarSilent, const char*& name,
                  bool& none);
  // "ONL_YDB:" and the path template of one runtime-database type of the online stamps; empty
  // when the template cannot be built.
  struct OnlineEntryName {
    BYTE type;
    String name;
  };
  static std::vector<OnlineEntryName> buildOnlineEntryNames();
  // Runs steps between two version lists; a difference marks the object modified.
  template <class Steps>
  bool compareVersionsAround(const char* function, Steps steps);

  std::unique_ptr<CBOFrameBaseInst> m_pBOFrameBaseInst;
  // A type's template is fixed (no device, the object's own path mode), and every version
  // change names its entry: built once here rather than per change.
  const std::vector<OnlineEntryName> m_onlineEntryNames = buildOnlineEntryNames();
  CCoCtorDtorTracer m_tracer{"CBOFrameInst"};
};
