// The upload steps: each reads one section of the object from the device through the job's
// stream, hands it to the instance through the instance's interfaces (so on the instance's
// thread) and records the device's stamp of the section as the instance's online version.
#include <map>
#include <memory>

#include "base/fs/fs_boottel.h"
#include "base/fs/fs_data.h"
#include "base/fs/fs_seman.h"
#include "base/fs/fs_telval.h"
#include "base/progress/progress_helper.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_stream.h"
#include "bo/boframe/units_section.h"
#include "bo/frame/frame_thread.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/activation.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/online.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "onl/YDBservice/config_to_stream.h"
#include "platform/safearray.h"

namespace {

// Version flags of an uploaded section: version, online, and data or structure.
constexpr DWORD kUploadedData = 0x50000001;
// Recorded by the configuration structure step alone. The configuration value step stamps the same
// kind, kStepConfig, with kUploadedData, so the two parts of the configuration carry separate
// versions.
constexpr DWORD kUploadedStructure = 0x50000002;
// The device's section could not be read.
constexpr DWORD kSectionNotRead = 64;
// The type's telegram layout could not be read.
constexpr DWORD kLayoutUnreadable = 27;
// The header step sets the object to its initial state first.
constexpr DWORD kOptionInitialFirst = 0x80000;
// A configuration change to "none" (-1) that the instance answers with 5 is no failure.
constexpr LONG kUploadNoCfg = -1;
// Compared with the low 16 bits of the instance's answer, so further bits above them do not
// matter.
constexpr DWORD kUploadCfgUnknown = 5;
// The upload asks the instance for its alarm types only.
constexpr DWORD kWithAlarmTypes = 1;
constexpr DWORD kWithoutAlarms = 0;
// Origin of FsSecCl::seek: the section's start.
constexpr int kFromStart = 0;
// setOnlineInterface mode that only drops the instance's cyclic value services.
constexpr DWORD kDropValueServices = 1;

// Bit 28 of the type options: read online (1) or from the device's files (0).
DWORD uploadMode(DWORD typeOptions) {
  // Header, units and system variables follow this choice. The activation and alarm steps pass
  // kUploadFile whatever the type options say.
  return (typeOptions & CBOFrameThread::kTypeOptionTypedSysVar) != 0 ? ConfigTOStream::kUploadOnline
                                                                     : ConfigTOStream::kUploadFile;
}

// The interface's own code wins over the HRESULT: ret 5 gives 5 even with a failed hr, a failed hr
// with ret 0 gives the failure value, and success with ret 0 gives 0. Callers that already know
// the call failed pass E_FAIL, so that they cannot get 0 back.
DWORD codeOf(HRESULT hr, const DWORD& ret, DWORD failure) {
  if (ret != 0) return ret;
  return FAILED(hr) ? failure : 0;
}

// Copies an alarm type of the instance into the form the stream's alarm reader takes. The result
// shares nothing with the source.
YdbAlarmTypeInfo ydbTypeOf(const CBoAlarmType& type) {
  YdbAlarmTypeInfo info;
  // The two references pick the global and the local part of the type, whose lists are copied
  // separately below.
  const CBoGlobAlarmType& global = type;
  const CBoLocalAlarmType& local = type;
  info.reactions.assign(global.m_possibleReactions.begin(), global.m_possibleReactions.end());
  info.confirms.assign(global.m_possibleConfirms.begin(), global.m_possibleConfirms.end());
  info.types.assign(global.m_possibleTypes.begin(), global.m_possibleTypes.end());
  info.diagBuffers.assign(global.m_possibleDiagBufferEntries.begin(), global.m_possibleDiagBufferEntries.end());
  info.defaultReactions = YdbAlarmIndexMap(local.m_initReactions.begin(), local.m_initReactions.end());
  info.defaultParams = YdbAlarmIndexMap(local.m_initParams.begin(), local.m_initParams.end());
  // The subscript creates the entry, so an index with an empty list still appears in the result
  // with an empty list.
  for (const auto& [index, list] : local.m_possibleReactions)
    info.localReactions[index].assign(list.begin(), list.end());
  for (const auto& [index, list] : local.m_possibleParams) info.localParams[index].assign(list.begin(), list.end());
  return info;
}

}  // namespace

// The common start of the steps: 0 means go on, anything else is the step's result. Each step
// passes its own interface test as ready, so a missing interface ends like a null pointer.
DWORD CBOFrameThread::uploadStepOpening(const char* function, const char* pointerText, IMC_ProcessProgress* entity,
                                        CmMessageHandler* handler, ConfigTOStream* stream, IStorage* storage,
                                        bool ready) {
  if (entity == nullptr || handler == nullptr || stream == nullptr || storage == nullptr || !ready) {
    traceObj(TRACE_ERROR, __LINE__, function, "%s", pointerText);
    return kFailure;
  }
  // Asked only after the pointer test, because canContinue works on the caller's callback.
  return canContinue(entity) ? 0 : kCancelled;
}

// The last part of a successful upload. It sets the section's stamp first and then has the
// container version calculated, so the calculation finds the new stamp in place.
DWORD CBOFrameThread::setUploadedVersion(DWORD kind, DWORD versionFlags, const CVersionStamp& stamp,
                                         const char* function, const char* failure) {
  CComQIPtr<IMC_InternalObjVersion> versions(m_ifInstance.getInterface());
  DWORD ret = 0;
  // A missing interface becomes E_NOINTERFACE, which also keeps the next line from calling through
  // the null pointer.
  HRESULT hr = versions ? versions->setHeaderVersion(ESProtectObject, kind, versionFlags, stamp, &ret) : E_NOINTERFACE;
  if (SUCCEEDED(hr) && ret == 0) hr = versions->calculateContainerVersion(ESProtectObject, kind, &ret);
  if (SUCCEEDED(hr) && ret == 0) return 0;
  traceObj(TRACE_ERROR, __LINE__, function, "%s", failure);
  // Something has failed by now, so E_FAIL is passed: a nonzero ret is returned as it is,
  // otherwise kFailure.
  return codeOf(E_FAIL, ret, kFailure);
}

// ---- the frame's steps ----

DWORD CBOFrameThread::internalUploadHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                           ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                           DWORD options) {
  constexpr const char* fn = "CBOFrameThread::internalUploadHeader";
  RTMMTraceScope scope("0", fn);
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_Configuration> configuration(ident);
  DWORD result = 0;
  // Holds the address of result, which is why this and the following steps write "return result =
  // ..." on each exit after it.
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, configuration != nullptr);
      result != 0)
    return result;
  LONG current = 0;
  LONG second = 0;
  // The device is read before the instance is touched. If the header cannot be read, the object
  // keeps its state and the handler gets the stream's error.
  if (!stream->getHeader(current, second, uploadMode(m_dwTypeOptions))) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload header failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  // Comes after the header was read and before its configuration is set; the other way round, the
  // reset would follow the value just uploaded.
  if ((options & kOptionInitialFirst) != 0) {
    CComQIPtr<IMC_TObject> object(ident);
    if (!object) {
      traceObj(TRACE_ERROR, __LINE__, fn, "invalid pointer");
      return result = kFailure;
    }
    DWORD ret = 0;
    // A failed reset is only traced. The step still sets the configuration and decides its result
    // from that.
    if (FAILED(object->setInitial(&ret)) || ret != 0) traceObj(TRACE_ERROR, __LINE__, fn, "cannot set object to initial");
  }
  DWORD ret = 0;
  const HRESULT hr = configuration->setCfgActConfiguration(static_cast<DWORD>(current), &ret);
  if (FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "cannot set current configuration from upload to %d", static_cast<int>(current));
    result = codeOf(hr, ret, kFailure);
    // With current -1 and ret 0x10005 the low word is 5, so the result becomes 0 and the version
    // is still recorded. The same answer for configuration 3 ends the step with 0x10005.
    if ((ret & 0xFFFF) == kUploadCfgUnknown && current == kUploadNoCfg) result = 0;
    if (result != 0) return result;
  }
  return result = setUploadedVersion(kStepHeader, kUploadedData, stamp, fn,
                                     "cannot set version for header after upload");
}

// Reads the device's unit table, writes it into the section "Units" of the job's storage and lets
// the instance load it from there.
DWORD CBOFrameThread::internalUploadUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                          ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                          DWORD /*options*/) {
  constexpr const char* fn = "CBOFrameThread::internalUploadUnits";
  RTMMTraceScope scope("0", fn);
  CComQIPtr<IMC_InternalUpload> upload(m_ifInstance.getInterface());
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, upload != nullptr);
      result != 0)
    return result;
  FsSectMan file(storage);
  FsSecCl* section = nullptr;
  // A null section is tested as well as the return code, since everything below writes through it.
  if (file.OpenSect("Units", section, FS_OPEN_CREATE) != 0 || section == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "OpenSect failed");
    return result = kFailure;
  }
  YdbUnitInfoList units;
  YdbUnitPairMap pairs;
  if (!stream->getUnitTabel(units, pairs, uploadMode(m_dwTypeOptions))) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload Units failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  UnitConvList list;
  for (const YdbUnitInfo& u : units) list.push_back(UnitConvEntry{u.key, u.first, u.second});
  CurrentUnitMap current;
  // Each pair names a physical dimension and the unit in use for it; both become LONG, the form
  // the section writer takes.
  for (const auto& [dimension, unit] : pairs) current[static_cast<LONG>(dimension)] = static_cast<LONG>(unit);
  // The section may have existed before, so writing has to start at its beginning.
  section->seek(0, kFromStart);
  writeUnitsSection(*section, list, current);
  // Must come before the stream is fetched, so that the instance reads what was just written.
  section->flush();
  CComPtr<IStream> content;
  section->getIStreamPtr(&content.p);
  DWORD ret = 0;
  // Without a stream the call is left out and E_FAIL stands in for it. As ret is still 0, the
  // result is then kFailure.
  const HRESULT hr = content ? upload->processUnitsUploadStream(0, content, 0, &ret) : E_FAIL;
  // Only a failed HRESULT is traced. A nonzero ret with a successful call shows up in the result
  // alone.
  if (FAILED(hr)) traceObj(TRACE_ERROR, __LINE__, fn, "processUnitsUploadStream failed");
  result = codeOf(hr, ret, kFailure);
  // The stream reference goes before the section is unlocked. Both happen before the result is
  // looked at, so a failure leaves neither behind.
  content.Release();
  section->Unlock();
  if (result != 0) return result;
  return result = setUploadedVersion(kStepUnits, kUploadedData, stamp, fn, "cannot set version for unit after upload");
}

// Fills the section "SysVarDefaultWerte" from the device and passes it to the instance. In file
// mode the instance's own values are laid down first, in online mode the device's data goes in
// directly.
DWORD CBOFrameThread::internalUploadSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                           ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                           DWORD /*options*/) {
  constexpr const char* fn = "CBOFrameThread::internalUploadSysVar";
  RTMMTraceScope scope("0", fn);
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_InternalDownload> download(ident);
  CComQIPtr<IMC_InternalUpload> upload(ident);
  const DWORD mode = uploadMode(m_dwTypeOptions);
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  // Both interfaces are demanded in either mode, although download is used in file mode only.
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, download && upload);
      result != 0)
    return result;
  FsSectMan file(storage);
  FsSecCl* opened = nullptr;
  // The factory makes the manager create an FsSecData. A section of another class comes out of the
  // cast as null and is treated like a failed open.
  auto* section = file.OpenSect("SysVarDefaultWerte", opened, FS_OPEN_CREATE, &FsSecData::create) == 0
                      ? dynamic_cast<FsSecData*>(opened)
                      : nullptr;
  if (section == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "OpenSect failed");
    return result = kFailure;
  }
  // From the device's files the device's values overwrite the project's where it has them.
  if (mode == ConfigTOStream::kUploadFile) {
    CComPtr<IStream> content;
    section->getIStreamPtr(&content.p);
    DWORD ret = 0;
    const HRESULT hr = content ? download->getSysVarStream(ESProtectObject, content, &ret) : E_FAIL;
    // Released here so that the section can be unlocked and then written by the device's reader
    // below.
    content.Release();
    if (FAILED(hr) || ret != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "getSysVarStream failed");
      return result = codeOf(E_FAIL, ret, kFailure);
    }
    // Both the unlock and the section's error state are tested, since the device's values are laid
    // over this content next.
    if (section->Unlock() != 0 || section->getError() != FS_SEC_OK) {
      traceObj(TRACE_ERROR, __LINE__, fn, "StreamError");
      return result = kFailure;
    }
  }
  // In file mode this works on the project's values written above, so a variable the device does
  // not have keeps the project's value.
  if (!stream->getSVSDataSection(*section, mode, nullptr, nullptr)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload SysVars failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  // The instance reads from the current position, so the section is set back to its start after
  // filling.
  section->seek(0, kFromStart);
  CComPtr<IStream> content;
  section->getIStreamPtr(&content.p);
  DWORD ret = 0;
  // The mode goes along with the stream, and so does the caller's callback.
  const HRESULT hr = content ? upload->processSysVarsUploadStream(mode, content, entity, &ret) : E_FAIL;
  if (FAILED(hr)) traceObj(TRACE_ERROR, __LINE__, fn, "processSysVarsUploadStream failed");
  result = codeOf(hr, ret, kFailure);
  content.Release();
  section->Unlock();
  if (result != 0) return result;
  return result = setUploadedVersion(kStepSysVar, kUploadedData, stamp, fn,
                                     "cannot set version for sys-var after upload");
}

// The frame class has no work for this section and the next three: each ends through
// notSupportedStep and records no version. CBOThread has steps of the same names that do the work.
DWORD CBOFrameThread::internalUploadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                               ConfigTOStream* stream, IStorage* storage,
                                               const CVersionStamp& /*stamp*/, DWORD /*options*/) {
  return notSupportedStep(entity, handler, stream, storage);
}

DWORD CBOFrameThread::internalUploadCfgVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                           ConfigTOStream* stream, IStorage* storage,
                                           const CVersionStamp& /*stamp*/, DWORD /*options*/) {
  return notSupportedStep(entity, handler, stream, storage);
}

DWORD CBOFrameThread::internalUploadCfgStruct(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                              ConfigTOStream* stream, IStorage* storage,
                                              const CVersionStamp& /*stamp*/, DWORD /*options*/) {
  return notSupportedStep(entity, handler, stream, storage);
}

DWORD CBOFrameThread::internalUploadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                           ConfigTOStream* stream, IStorage* storage,
                                           const CVersionStamp& /*stamp*/, DWORD /*options*/) {
  return notSupportedStep(entity, handler, stream, storage);
}

// ---- the instance class's steps ----

DWORD CBOThread::internalUploadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                          ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                          DWORD /*options*/) {
  constexpr const char* fn = "CBOThread::internalUploadActivation";
  RTMMTraceScope scope("0", fn);
  CComQIPtr<IMC_Activation> activation(m_ifInstance.getInterface());
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, activation != nullptr);
      result != 0)
    return result;
  bool active = false;
  // The activation is read from the device's files in every case, independent of the mode the type
  // options choose.
  if (!stream->getMachineCfg(active, ConfigTOStream::kUploadFile)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload activation failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  DWORD ret = 0;
  // A failed HRESULT and a nonzero ret both end the step before the version is recorded, so the
  // stamp stands only for an activation the instance took over.
  if (const HRESULT hr = activation->setActivation(active ? TRUE : FALSE, &ret); FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "cannot set current activation from upload");
    return result = codeOf(E_FAIL, ret, kFailure);
  }
  return result = setUploadedVersion(kStepActivation, kUploadedData, stamp, fn,
                                     "cannot set version for activation after upload");
}

// Transfers nothing itself: it checks its pointers and records the data version. The values are
// handed over in internalUploadCfgStruct, telegram by telegram.
DWORD CBOThread::internalUploadCfgVar(CmMessageHandler* handler, IMC_ProcessProgress* entity, ConfigTOStream* stream,
                                      IStorage* storage, const CVersionStamp& stamp, DWORD /*options*/) {
  constexpr const char* fn = "CBOThread::internalUploadConfig";
  RTMMTraceScope scope("0", fn);
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  // Passes true for ready, as this step needs no interface before setUploadedVersion fetches its
  // own.
  if (result = uploadStepOpening(fn, "pointer is invalid", entity, handler, stream, storage, true); result != 0)
    return result;
  return result = setUploadedVersion(kStepConfig, kUploadedData, stamp, fn,
                                     "cannot set version for cfg-var after upload");
}

// Reads the device's configuration telegrams by the layout the type supplies, resets the
// instance's configuration if the structure is not the known one, applies each telegram and
// records the structure version. Last, the instance drops its cyclic value services.
DWORD CBOThread::internalUploadCfgStruct(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                         ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                         DWORD /*options*/) {
  constexpr const char* fn = "CBOThread::internalUploadConfig";
  RTMMTraceScope scope("0", fn);
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_ConfigType> configType(m_ifType.getInterface());
  CComQIPtr<IMC_InternalConfig> config(ident);
  CComQIPtr<IMC_OnlineInit> onlineInit(ident);
  CComPtr<IUnknown> online = m_ifOnline.getInterface();
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  // All four interfaces are tested up front, including the online one used only at the end, so a
  // missing one cannot stop the step halfway.
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage,
                                 configType && config && onlineInit && online);
      result != 0)
    return result;
  FsSectMan file(storage);
  FsSecCl* opened = nullptr;
  // The factory gives up ownership with release(), so the new section belongs to whoever called
  // it. The cast then refuses a section of another class.
  auto* telegrams = file.OpenSect("KonfigDaten", opened, FS_OPEN_CREATE, []() -> FsSecCl* {
    return std::make_unique<FsSecBootTels>().release();
  }) == 0 ? dynamic_cast<FsSecBootTels*>(opened) : nullptr;
  if (telegrams == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "OpenSect failed");
    return result = kFailure;
  }
  // Empties a section left from before, so that only the device's telegrams are applied below.
  telegrams->setSize(0);
  CComPtr<IStream> layoutStream;
  DWORD ret = 0;
  if (const HRESULT hr = configType->getCfgVarAdr(ESProtectObject, &layoutStream.p, &ret);
      FAILED(hr) || ret != 0 || !layoutStream) {
    traceObj(TRACE_ERROR, __LINE__, fn, "getCfgTelStream failed");
    return result = codeOf(E_FAIL, ret, kFailure);
  }
  FsSecBootTels layout(layoutStream);
  // The layout has to be read before getConfigData, which needs it to take the device's data
  // apart.
  if (layout.read() != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "init stream failed");
    return result = kLayoutUnreadable;
  }
  if (!stream->getConfigData(*telegrams, layout)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload config failed");
    return result = kSectionNotRead;
  }
  // The configuration is kept only when the device holds the structure the project knows.
  const CVersionStamp known = getObjVersionEntry(kStepConfig, true);
  // Only the guid of the two stamps is compared. With no known stamp or another guid, the
  // configuration goes back to its initial state before the telegrams are applied; with the same
  // guid they are laid over the present values.
  if (known == invalidStamp() || !(known.guid == stamp.guid)) {
    if (const HRESULT hr = config->setCfgInitial(ESProtectObject, &ret); FAILED(hr) || ret != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "config init failed");
      result = codeOf(E_FAIL, ret, kFailure);
      putOutResult(handler, result);
      return result;
    }
  }
  // true starts at the first telegram, false goes on to the next, and null ends the list. The
  // first failing telegram ends the loop too; those applied before it remain, and no version is
  // recorded.
  for (FsBootTel* tel = telegrams->getNextTel(true); result == 0; tel = telegrams->getNextTel(false)) {
    if (tel == nullptr) break;
    result = applyTelegram(*config, *tel);
  }
  if (result != 0) return result;
  if (result = setUploadedVersion(kStepConfig, kUploadedStructure, stamp, fn,
                                  "cannot set version for cfg-var after upload");
      result != 0)
    return result;
  // Runs after the version was recorded, so a failure here makes the step end with kFailure while
  // the new stamp stays.
  if (const HRESULT hr = onlineInit->setOnlineInterface(ESProtectBuild, online, kDropValueServices, &ret);
      FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "deleteCyclicServices failed");
    result = kFailure;
  }
  return result;
}

// Finds the instance member by the telegram's code and instance id, packs the telegram's values
// into one array and sets them in a single call.
DWORD CBOThread::applyTelegram(IMC_InternalConfig& config, FsBootTel& tel) {
  constexpr const char* fn = "CBOThread::internalUploadConfig";
  CfgHdl handle{};
  DWORD ret = 0;
  // The cast to WORD comes first so that a negative code is not sign-extended: -32768 becomes
  // 0x8000, not 0xFFFF8000.
  if (const HRESULT hr = config.getCfgInstanceHdl(static_cast<DWORD>(static_cast<WORD>(tel.getCode())),
                                                  tel.getInstanceId(), ESProtectObject, &handle, &ret);
      FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "getCfgInstanceHdl failed");
    return kFailure;
  }
  VARIANT values;
  VariantInit(&values);
  // One VARIANT per value, counted from 0. The new elements start out as VT_EMPTY.
  SAFEARRAY* array = SafeArrayCreateVectorEx(VT_VARIANT, 0, static_cast<ULONG>(tel.valueCount()), nullptr);
  if (array == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error SafeArrayCreateVectorEx");
    return kFailure;
  }
  // From here on values owns the array, so all later paths run to the VariantClear at the end
  // instead of returning early.
  values.vt = VT_ARRAY | VT_VARIANT;
  values.parray = array;
  DWORD result = 0;
  LONG index = 0;
  // The index moves in step with the values. Should the telegram yield more than valueCount()
  // said, SafeArrayGetElement fails on the index out of range and the telegram is refused.
  for (CTelConstVal* value = tel.getNextVal(true); value != nullptr && result == 0;
       value = tel.getNextVal(false), ++index) {
    VARIANT element;
    VariantInit(&element);
    if (FAILED(SafeArrayGetElement(array, &index, &element))) {
      traceObj(TRACE_ERROR, __LINE__, fn, "error SafeArrayGetElement");
      result = kFailure;
    } else if (!telValueToVariant(element, value) || FAILED(SafeArrayPutElement(array, &index, &element))) {
      traceObj(TRACE_ERROR, __LINE__, fn, "error SafeArrayPutElement");
      result = kFailure;
    }
    // SafeArrayPutElement stores a copy, so the local element has to be cleared in each round,
    // also after an error.
    VariantClear(&element);
  }
  // The instance gets the array only if every value was converted, so a telegram is set as a whole
  // or not at all.
  if (result == 0) {
    if (const HRESULT hr = config.setCfgInstanceVal(handle, values, ESProtectObject, &ret); FAILED(hr) || ret != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "setCfgInstanceVal failed");
      result = codeOf(E_FAIL, ret, kFailure);
    }
  }
  // Destroys the array together with its elements, on success and on failure.
  VariantClear(&values);
  return result;
}

// Uses the section "AlmCfg" twice: first the instance writes its alarm types there, which are
// needed to read the device's alarms, then the section is emptied and carries those alarms back to
// the instance.
DWORD CBOThread::internalUploadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity, ConfigTOStream* stream,
                                      IStorage* storage, const CVersionStamp& stamp, DWORD /*options*/) {
  constexpr const char* fn = "CBOThread::internalUploadAlmCfg";
  RTMMTraceScope scope("0", fn);
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_InternalDownload> download(ident);
  CComQIPtr<IMC_InternalUpload> upload(ident);
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, download && upload);
      result != 0)
    return result;
  FsSectMan file(storage);
  FsSecCl* section = nullptr;
  if (file.OpenSect("AlmCfg", section, FS_OPEN_CREATE) != 0 || section == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "OpenSect failed");
    return result = kFailure;
  }
  CComPtr<IStream> content;
  section->getIStreamPtr(&content.p);
  DWORD ret = 0;
  const HRESULT hr =
      content ? download->getAlarmStream(ESProtectObject, content, kWithAlarmTypes, kWithoutAlarms, &ret) : E_FAIL;
  // Has to precede the unlock below, and leaves the pointer empty for its second use further down.
  content.Release();
  if (FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "getAlarmStream failed");
    return result = codeOf(E_FAIL, ret, kFailure);
  }
  CBoAlarmStreamData data;
  if (section->Unlock() != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "StreamError");
    return result = kFailure;
  }
  // The instance has just written the section, so reading has to go back to its start.
  section->seek(0, kFromStart);
  if (const CBoAlmReadResult read = readAlarmStream(*section, data); read != ALM_READ_OK) {
    traceObj(TRACE_ERROR, __LINE__, fn, "StreamError");
    return result = kFailure;
  }
  YdbAlarmConfig config;
  // The instance's stream was asked for the types only (its alarm count reads 0): the device
  // holds one alarm per alarm type, and its local section must count as many.
  config.count = static_cast<WORD>(data.alarmTypes.size());
  YdbAlarmTranslation table(data.valueList.begin(), data.valueList.end());
  YdbAlarmTypes types;
  // The ids are kept as keys, so the reader can match the device's alarms with their types.
  for (const auto& [id, type] : data.alarmTypes) types[id] = ydbTypeOf(type);
  if (!stream->getAlarmConfig(config, table, types, ConfigTOStream::kUploadFile)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload alarm config failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  CBoAlarmMap alarms;
  // Turns each alarm read from the device into the instance's form under the same id, with its
  // local reactions and parameters copied.
  for (const auto& [id, a] : config.alarms)
    alarms[id] = CBoAlarm(a.reaction, a.confirm, a.type, a.diagBuffer,
                          CBoIndexMap(a.localReactions.begin(), a.localReactions.end()),
                          CBoIndexMap(a.localParams.begin(), a.localParams.end()));
  // The section still holds the instance's type stream. Without emptying it, the rest of a longer
  // stream would remain behind the alarm block.
  section->setSize(0);
  writeAlarmBlock(*section, alarms);
  section->flush();
  // Writes into the raw pointer, which is why the earlier stream was released first; its reference
  // would be lost otherwise.
  section->getIStreamPtr(&content.p);
  const HRESULT processed = content ? upload->processAlarmUploadStream(0, content, 0, &ret) : E_FAIL;
  // A nonzero ret is traced here as well, but the step answers kFailure and does not pass that
  // code on.
  if (FAILED(processed) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "processAlarmUploadStream failed");
    result = kFailure;
  }
  content.Release();
  section->Unlock();
  // Tested only after the stream is released and the section unlocked, so both also happen when
  // the instance refused the alarms.
  if (result != 0) return result;
  return result = setUploadedVersion(kStepAlarms, kUploadedData, stamp, fn,
                                     "cannot set version for alarms after upload");
}
