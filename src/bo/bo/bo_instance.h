// CBOInstance: the generic implementation of one engineered technology-object instance, the
// class below the instance COM object. It joins the instance-side frame (CBOFrameInst) with the
// configuration access (CBoConfig), the alarm configuration (CBoAlmConfig) and the unit
// dimensions (BoUnitDimensions) over one shared base object, binds all of them to the instance
// data part (BaseObjectInstance) in initInstance, owns the worker-job object that runs
// downloads, uploads and the online-data export and import, and answers IMC_Activation,
// IMC_InternalBO, IMC_HMIVersionInfo and IMC_OnlineXMLExImport.
//
// Files: life, binding and the version filter here and in bo_instance.cpp; the host
// operations in bo_instance_ops.cpp; the download streams and the uploaded alarm stream in
// bo_instance_streams.cpp; version list and consistency entries in bo_instance_versions.cpp.
//
// The type's version constant (getVersionConstant, null without one) switches parts on: bit 0
// activation (versions 3.1 and 3.2), bit 2 a separate data stamp of the configuration
// variables, bit 0x10000000 an upload without the configuration-variable and alarm contents.
//
// Host operations answer refused tokens 0xBE130010, refused states 0xBE13000E (S_OK), a missing
// data part 0xBE13FFFF; traces use "Obj(%s): " with the object's name. Worker jobs started
// here take the caller's callback over and report their end themselves.
//
// Threads: the host's apartment; jobs use the instance through its pointer. No locks here.
#pragma once

#include "bo/alc/alarm_config.h"
#include "bo/bf/bo_io_data_entry.h"
#include "bo/bfcfg/bo_config.h"
#include "bo/bo/bo_thread.h"
#include "bo/boframe/frame/frame_inst.h"
#include "bo/tobase/base_object_instance.h"
#include "bo/tobase/bo_unit_dimensions.h"
#include "co/cbthread/co_cbthread_owner.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "co/settings/ctordtor_tracer.h"
#include "hostif/activation.h"
#include "hostif/hmi_version_info.h"
#include "hostif/internal_bo.h"
#include "hostif/online_xml.h"
#include "platform/com_object.h"
#include "platform/types.h"

// Bits of the type's version constant.
inline constexpr DWORD kVcActivation = 0x1;
inline constexpr DWORD kVcCfgVarDataStamp = 0x4;
inline constexpr DWORD kVcNoUploadExtras = 0x10000000;

// The answer of the activation operations on a type without activation (not widened).
inline constexpr DWORD kRetNoActivation = 9;
// Stream error of the download streams.
inline constexpr DWORD kRetInstStream = 0xBE130015;

// The rows of the instance class's lookup order: its own interfaces, then the frame instance's
// (with the aggregated extension and OEM inner objects). The instance COM object lists them
// after its own first rows, so an interface added here reaches both maps in the same place.
#define BO_INSTANCE_COM_MAP_ROWS                                          \
  COM_INTERFACE_ENTRY(IMC_Activation)                                     \
  COM_INTERFACE_ENTRY(IMC_Config)                                         \
  COM_INTERFACE_ENTRY(IMC_InternalConfig)                                 \
  COM_INTERFACE_ENTRY(IMC_InternalBO)                                     \
  COM_INTERFACE_ENTRY(IMC_HMIVersionInfo)                                 \
  COM_INTERFACE_ENTRY(IMC_OnlineXMLExImport)                              \
  COM_INTERFACE_ENTRY(IMC_PersistObject)                                  \
  COM_INTERFACE_ENTRY(IMC_TObject)                                        \
  COM_INTERFACE_ENTRY(IMC_OnlineLoadable)                                 \
  COM_INTERFACE_ENTRY(IMC_Configuration)                                  \
  COM_INTERFACE_ENTRY(IMC_PhysDimUnits)                                   \
  COM_INTERFACE_ENTRY(IMC_CheckAndBuild)                                  \
  COM_INTERFACE_ENTRY(IMC_OnlineInit)                                     \
  COM_INTERFACE_ENTRY(IMC_InternalDownload)                               \
  COM_INTERFACE_ENTRY(IMC_InternalUpload)                                 \
  COM_INTERFACE_ENTRY(IMC_InternalUpdate)                                 \
  COM_INTERFACE_ENTRY(IMC_InternalObjVersion)                             \
  COM_INTERFACE_ENTRY(IMC_InternalSysVar)                                 \
  COM_INTERFACE_ENTRY(IMC_Connect)                                        \
  COM_INTERFACE_ENTRY(IMC_InternalConnect)                                \
  COM_INTERFACE_ENTRY(IMC_ConnectorNav)                                   \
  COM_INTERFACE_ENTRY(IMC_SymbolExt)                                      \
  COM_INTERFACE_ENTRY(IMC_OnlineLoadableAE)                               \
  COM_INTERFACE_ENTRY(IMC_ObjectInstance)                                 \
  COM_INTERFACE_ENTRY(IMC_InternalConsistency)                            \
  COM_INTERFACE_ENTRY2(IMC_Symbol, IMC_SymbolExt)                         \
  COM_INTERFACE_ENTRY(IMC_ShadowObjectAccess)                             \
  COM_INTERFACE_ENTRY(IMC_InternalShadow)                                 \
  COM_INTERFACE_ENTRY(IMC_InternalIdent)                                  \
  COM_INTERFACE_ENTRY(IMC_Ident)                                          \
  COM_INTERFACE_ENTRY(IMC_InternalObjectState)                            \
  COM_INTERFACE_ENTRY(IMC_ObjectState)                                    \
  COM_INTERFACE_ENTRY(IMC_InternalSymbol)                                 \
  COM_INTERFACE_ENTRY(IMC_PeSymbol)                                       \
  COM_INTERFACE_ENTRY(IMC_HMISymbol)                                      \
  COM_INTERFACE_ENTRY(IMC_HighPrioProvider)                               \
  COM_INTERFACE_ENTRY(IMC_StoreStream)                                    \
  COM_INTERFACE_ENTRY(IMC_DriveSymbol)                                    \
  COM_INTERFACE_ENTRY(IMC_SymbolCheckerAccessor)                          \
  COM_INTERFACE_ENTRY_AGGREGATE(g_iidsOfExtension[0], m_spIInnerUnkExt.p) \
  COM_INTERFACE_ENTRY_AGGREGATE(g_iidsOfExtension[1], m_spIInnerUnkExt.p) \
  COM_INTERFACE_ENTRY_AGGREGATE(g_iidsOfExtension[2], m_spIInnerUnkExt.p) \
  COM_INTERFACE_ENTRY_AGGREGATE(g_iidsOfOemObject[0], m_spIInnerUnkOEM.p) \
  COM_INTERFACE_ENTRY_AGGREGATE(g_iidsOfOemObject[1], m_spIInnerUnkOEM.p) \
  COM_INTERFACE_ENTRY_AGGREGATE(g_iidsOfOemObject[2], m_spIInnerUnkOEM.p) \
  COM_INTERFACE_ENTRY_AGGREGATE(g_iidsOfOemObject[3], m_spIInnerUnkOEM.p) \
  COM_INTERFACE_ENTRY_AGGREGATE(g_iidsOfOemObject[4], m_spIInnerUnkOEM.p)

class CBOInstance : public CBOFrameInst,
                    public CBoConfig,
                    public CBoAlmConfig,
                    public BoUnitDimensions,
                    public IMC_InternalBO,
                    public IMC_HMIVersionInfo,
                    public IMC_Activation,
                    public IMC_OnlineXMLExImport,
                    public IBOCfgVarOwner {
 public:
  BEGIN_COM_MAP(CBOInstance)
  BO_INSTANCE_COM_MAP_ROWS
  // The instance COM object answers it first, before the rows above.
  COM_INTERFACE_ENTRY(IMC_ObjectOnline)
  END_COM_MAP()
  // The shared object asks for it (pure there), so it is an override here.
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  CBOInstance();
  ~CBOInstance() override;
  CBOInstance(const CBOInstance&) = delete;
  CBOInstance& operator=(const CBOInstance&) = delete;

  // The frame's final construction, then that of the configuration, alarm and unit parts; the
  // shared object is set up by the first. The first failure ends it.
  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- main interface part ----
  const DWORD* getVersionConstant() override { return CBOFrameInst::getVersionConstant(); }
  // Filters what reaches the host: activation changes only with activation, configuration
  // variables as structure changes unless the type keeps their data stamp apart.
  DWORD onChangedVersion(DWORD kind, DWORD versionFlags) override;
  DWORD getVersionList(BOVersionList& list) override;
  // The frame's binding, then the configuration, alarm and unit parts on the data part, which
  // must be a BaseObjectInstance.
  bool initInstance(CBOFrameType* type, const GUID& objectId, std::unique_ptr<CBOFrameBaseInst> data,
                    IMC_Context* context) override;
  CBOThread* getBOThreadPtr() override { return m_thread.get(); }
  // The frame's jobs, then the configuration's activate or clear job.
  void endHostJobs() override;
  // The frame's reaction, then every boot-function instance's.
  void onChangeUnit(LONG physDim, LONG unit) override;
  DWORD recalculateConsistencyEntries() override;
  DWORD checkConsistencyEntries() override;
  DWORD getConsistencyEntryCount() override;
  DWORD createConsistencyEntries() override;

  // The worker-job object through the virtual accessor (a derived class may supply its own).
  CBOThread* getBOThread() { return getBOThreadPtr(); }
  // The data part; null when missing or of another class.
  BaseObjectInstance* getBOFrameBaseInst() const {
    return dynamic_cast<BaseObjectInstance*>(CBOFrameInst::getBOFrameBaseInst());
  }
  DWORD getObjLogAddr(CLogAddr& address) override { return CBOFrameInst::getObjLogAddr(address); }
  // The data part's change of a configuration value goes to the configuration part.
  void onCfgVarChanged(const StASMBfOperand& op) override { CBoConfig::onCfgVarChanged(op); }

  // ---- IMC_OnlineLoadable ----
  STDMETHOD(download)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2, DWORD* pdwRet) override;
  STDMETHOD(upload)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2, DWORD* pdwRet) override;
  // ---- IMC_Activation ----
  STDMETHOD(setActivation)(BOOL bActivate, DWORD* pdwRet) override;
  STDMETHOD(getActivation)(BOOL* pbActivate, DWORD* pdwRet) override;
  // ---- IMC_PhysDimUnits, the instance's slots ----
  STDMETHOD(getUnitStrings)(DWORD dwCount, LONG* plIdx, DWORD* pdwCount, BSTR** ppTexts, DWORD* pdwRet) override;
  STDMETHOD(getPossibleUnits)(LONG lPhysDim, DWORD* pdwCount, LONG** ppUnits, DWORD* pdwRet) override;
  STDMETHOD(getPossiblePhysDimensions)(DWORD* pdwCount, LONG** ppDims, DWORD* pdwRet) override;
  STDMETHOD(getConversionFactor)(LONG lFrom, LONG lTo, double* pdFactor, double* pdOffset, DWORD* pdwRet) override;
  // ---- IMC_OnlineXMLExImport ----
  STDMETHOD(importOnlineData)(const char* pszFile, DWORD dwArg1, DWORD dwArg2, IMC_ProcessProgress* pICB,
                              DWORD* pdwRet) override;
  STDMETHOD(exportOnlineData)(const char* pszFile, DWORD dwArg1, DWORD dwArg2, IMC_ProcessProgress* pICB,
                              DWORD* pdwRet) override;
  // ---- IMC_HMIVersionInfo ----
  STDMETHOD(getHMIVersionInfo)(DWORD* pdwCount, ESHMIVersionInfo** ppInfo, DWORD* pdwRet) override;
  // ---- IMC_InternalBO ----
  STDMETHOD(getUsedIOdata)(DWORD dwProtect, DWORD* pdwCount, ESIOData** ppData, DWORD* pdwRet) override;
  // ---- IMC_InternalDownload, the instance's slots ----
  // The activation flag as one flag ("1" or "0").
  STDMETHOD(getActivationStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override;
  // The boot telegrams of the configuration.
  STDMETHOD(getCfgStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override;
  // The alarm transfer section: alarms and alarm types as asked, the type's value list always.
  STDMETHOD(getAlarmStream)(DWORD dwProtect, IStream* pStream, DWORD dwWithTypes, DWORD dwWithAlarms,
                            DWORD* pdwRet) override;
  // ---- IMC_InternalUpload, the instance's slot ----
  STDMETHOD(processAlarmUploadStream)(DWORD dwUnused1, IStream* pStream, DWORD dwUnused2, DWORD* pdwRet) override;
  // ---- IMC_InternalShadow ----
  STDMETHOD(loadESDataContents)(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                DWORD* pdwRet) override;
  STDMETHOD(saveESDataContents)(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                DWORD* pdwRet) override;

 protected:
  // Fills the host's record of one I/O entry (the entry's makeOutParam).
  virtual HRESULT makeIORecord(const BoIODataEntry& entry, ESIOData* record) { return entry.makeOutParam(record); }
  // The configuration, alarm and unit parts let go of the data part (the shut-down frees it).
  void unbindDataPart() override;


 protected:
  // ---- the symbol facades' hooks: the object's state, online interface, version entries, events
  bool canDoSymAction(DWORD action) override { return canDo(static_cast<GlobAction>(action)); }
  void doSymAction(DWORD action) override { doAction(static_cast<GlobAction>(action)); }
  DWORD getSymObjectState() override { return static_cast<DWORD>(getState()); }
  IUnknown* getSymOnlineInterface() override { return getOnline(); }
  // The configuration's jobs and the symbols' share the handler: both reach the same device.
  CComPtr<IUnknown> getAsyncOnlineInterface() override { return CComPtr<IUnknown>(getOnline()); }
  std::unique_ptr<OnlVarServices> createSymOnlVarServices(bool driveParameters) override {
    return createOnlVarServices(getOnline(), driveParameters);
  }
  // "ONL_YDB:" and the runtime paths of the configuration header and of the units.
  bool getOnlVersionEntryNames(String& header, String& units) override;
  void raiseSymEvent(LONG event) override { notify(static_cast<DWORD>(event)); }

 private:
  // One consistency kind of the instance: kind and version flags.
  struct ConsKind {
    DWORD kind;
    DWORD flags;
  };
  // The kinds present for the version constant, in the order of the check (createOrder: of
  // creation, the HMI version before the alarm configuration).
  std::vector<ConsKind> consistencyKinds(bool createOrder);
  DWORD versionConstantBits() {
    const DWORD* constant = getVersionConstant();
    return constant != nullptr ? *constant : 0;
  }
  // The token (ESProtectObject) and state (GA_Use) checks of the download streams: true when
  // the operation ends with ret set.
  bool streamRefused(const char* fn, DWORD token, DWORD& ret);
  // What tells the download's and the upload's start apart: the token and object checks (0
  // or the code), the job's start on the job object (a, b and the version constant given),
  // whether a refusal is also put out as a message, and whether the call is a use of the
  // object (the state action GA_Use at the end).
  struct JobStart {
    const char* function;
    DWORD (CBOInstance::*refusal)(const char* fn, DWORD token);
    DWORD (CBOInstance::*start)(CBOThread& thread, IMC_ProcessProgress* callback, DWORD a, DWORD b, DWORD constant);
    bool putsOutRefusal;
    bool usesObject;
  };
  // download and upload: callback check, the job's refusal, readyForJob, the job's start; a
  // code is reported to the callback as finished.
  HRESULT startJob(const JobStart& job, DWORD token, IMC_ProcessProgress* callback, DWORD a, DWORD b, DWORD* pdwRet);
  DWORD downloadRefusal(const char* fn, DWORD token);
  DWORD uploadRefusal(const char* fn, DWORD token);
  DWORD startDownload(CBOThread& thread, IMC_ProcessProgress* callback, DWORD a, DWORD b, DWORD constant);
  DWORD startUpload(CBOThread& thread, IMC_ProcessProgress* callback, DWORD a, DWORD b, DWORD constant);
  // The common checks before download and upload hand a job over (while ret is 0): online,
  // a job object, all instance data loaded. The job object, or null with ret set.
  CBOThread* readyForJob(const char* fn, BaseObjectInstance* base, DWORD& ret);
  // The job starters of export and import after the argument check.
  HRESULT onlineDataJob(const char* fn, bool import, const char* pszFile, DWORD a, DWORD b,
                        IMC_ProcessProgress* callback, DWORD* pdwRet);
  // The records of the entries as a CoTaskMem array; on failure everything is freed again.
  HRESULT handOutIORecords(const char* fn, const std::list<BoIODataEntry>& entries, DWORD* pdwCount,
                           ESIOData** ppData, DWORD* pdwRet);

  // Shared with the running job's thread: the instance's end tells the job to end, never waits.
  CCoCbThreadOwner<CBOThread> m_thread{this};
  CCoCtorDtorTracer m_tracer{"CBOInstance"};
};
