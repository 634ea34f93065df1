// The upload steps of the instance class: activation, configuration values (their version),
// configuration structure (the device's telegrams applied to the instance) and alarm
// configuration, in the frame's step pattern.
#include <memory>

#include "base/fs/fs_boottel.h"
#include "base/fs/fs_seman.h"
#include "base/fs/fs_telval.h"
#include "base/progress/progress_helper.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_stream.h"
#include "bo/bo/bo_thread.h"
#include "bo/boframe/frame/job_steps.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/activation.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/online.h"
#include "hostif/protection.h"
#include "onl/YDBservice/config_to_stream.h"
#include "platform/safearray.h"

namespace {

using namespace job_steps;

// Version flags of an uploaded configuration structure: version, online, structure.
constexpr DWORD kUploadedStructure = 0x50000002;
// The type's telegram layout could not be read.
constexpr DWORD kLayoutUnreadable = 27;
// The upload asks the instance for its alarm types only.
constexpr DWORD kWithAlarmTypes = 1;
constexpr DWORD kWithoutAlarms = 0;
// setOnlineInterface mode that only drops the instance's cyclic value services.
constexpr DWORD kDropValueServices = 1;

// Rebuilds one alarm type of the instance in the form getAlarmConfig takes. The flat lists of
// possible values come from the global part; the defaults and the lists kept per index come from
// the local part.
YdbAlarmTypeInfo ydbTypeOf(const CBoAlarmType& type) {
  YdbAlarmTypeInfo info;
  // Both parts have a member m_possibleReactions, a flat list in the global one and a map from
  // index to list in the local one, so each is read through its own reference.
  const CBoGlobAlarmType& global = type;
  const CBoLocalAlarmType& local = type;
  info.reactions.assign(global.m_possibleReactions.begin(), global.m_possibleReactions.end());
  info.confirms.assign(global.m_possibleConfirms.begin(), global.m_possibleConfirms.end());
  info.types.assign(global.m_possibleTypes.begin(), global.m_possibleTypes.end());
  info.diagBuffers.assign(global.m_possibleDiagBufferEntries.begin(), global.m_possibleDiagBufferEntries.end());
  info.defaultReactions = YdbAlarmIndexMap(local.m_initReactions.begin(), local.m_initReactions.end());
  info.defaultParams = YdbAlarmIndexMap(local.m_initParams.begin(), local.m_initParams.end());
  // The subscript creates the entry even when the list is empty, so an index without choices stays
  // present in the copy.
  for (const auto& [index, list] : local.m_possibleReactions)
    info.localReactions[index].assign(list.begin(), list.end());
  for (const auto& [index, list] : local.m_possibleParams) info.localParams[index].assign(list.begin(), list.end());
  return info;
}

}  // namespace

// Takes the active flag from the device's machine configuration through the stream, sets it in the
// instance and then records the version. Each failure returns before setUploadedVersion, so a
// version is never recorded for a flag that was not taken over.
DWORD CBOThread::internalUploadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                          ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                          DWORD /*options*/) {
  constexpr const char* fn = "CBOThread::internalUploadActivation";
  CComQIPtr<IMC_Activation> activation(m_ifInstance.getInterface());
  DWORD result = 0;
  // Each exit below leaves the final code in result before stepScope, declared after it, is
  // destroyed. Keep the form "return result = ..." for new exits.
  const StepScope stepScope(fn, entity, result);
  // The last argument is the step's own precondition. CComQIPtr is null when the instance does not
  // offer IMC_Activation, and the step then ends before the device's data is read.
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, activation != nullptr);
      result != 0)
    return result;
  bool active = false;
  if (!stream->getMachineCfg(active, ConfigTOStream::kUploadFile)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload activation failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  DWORD ret = 0;
  // The host call can fail in two ways, by its HRESULT or by a non-zero ret with a successful
  // HRESULT, so both are tested.
  if (const HRESULT hr = activation->setActivation(active ? TRUE : FALSE, &ret); FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "cannot set current activation from upload");
    return result = codeOf(E_FAIL, ret, kFailure);
  }
  return result = setUploadedVersion(kStepActivation, kUploadedData, stamp, fn,
                                     "cannot set version for activation after upload");
}

// Transfers no values itself: after the opening checks it only records the version, under the same
// kStepConfig entry as internalUploadCfgStruct but with the flags kUploadedData.
DWORD CBOThread::internalUploadCfgVar(CmMessageHandler* handler, IMC_ProcessProgress* entity, ConfigTOStream* stream,
                                      IStorage* storage, const CVersionStamp& stamp, DWORD /*options*/) {
  constexpr const char* fn = "CBOThread::internalUploadConfig";
  DWORD result = 0;
  const StepScope stepScope(fn, entity, result);
  if (result = uploadStepOpening(fn, "pointer is invalid", entity, handler, stream, storage, true); result != 0)
    return result;
  return result = setUploadedVersion(kStepConfig, kUploadedData, stamp, fn,
                                     "cannot set version for cfg-var after upload");
}

// Reads the device's telegrams into the section "KonfigDaten", decoded by the layout of the type,
// and applies them one by one to the instance. The order matters: a configuration of another
// structure is reset before the first telegram, and the version is recorded only after the last
// one succeeded.
DWORD CBOThread::internalUploadCfgStruct(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                         ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                         DWORD /*options*/) {
  constexpr const char* fn = "CBOThread::internalUploadConfig";
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_ConfigType> configType(m_ifType.getInterface());
  CComQIPtr<IMC_InternalConfig> config(ident);
  CComQIPtr<IMC_OnlineInit> onlineInit(ident);
  CComPtr<IUnknown> online = m_ifOnline.getInterface();
  DWORD result = 0;
  const StepScope stepScope(fn, entity, result);
  // The online interface is used only at the very end, but it is tested here, so that its absence
  // stops the step before the configuration is touched.
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage,
                                 configType && config && onlineInit && online);
      result != 0)
    return result;
  FsSectMan file(storage);
  FsSecCl* opened = nullptr;
  // The lambda supplies the section object when OpenSect needs one. The cast yields null for a
  // section object of another class, so the test below covers both a failed open and a wrong kind
  // of section.
  auto* telegrams = file.OpenSect("KonfigDaten", opened, FS_OPEN_CREATE, []() -> FsSecCl* {
    return std::make_unique<FsSecBootTels>().release();
  }) == 0 ? dynamic_cast<FsSecBootTels*>(opened) : nullptr;
  if (telegrams == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "OpenSect failed");
    return result = kFailure;
  }
  // Empties a section that may already have content; otherwise the loop below could apply
  // telegrams left from before this upload.
  telegrams->setSize(0);
  CComPtr<IStream> layoutStream;
  DWORD ret = 0;
  // A successful call that delivers no stream counts as a failure too, because the layout is read
  // from that stream next.
  if (const HRESULT hr = configType->getCfgVarAdr(ESProtectObject, &layoutStream.p, &ret);
      FAILED(hr) || ret != 0 || !layoutStream) {
    traceObj(TRACE_ERROR, __LINE__, fn, "getCfgTelStream failed");
    return result = codeOf(E_FAIL, ret, kFailure);
  }
  FsSecBootTels layout(layoutStream);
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
  // Only the guid is compared. With the same guid on both sides the reset is skipped and the
  // telegrams are set over the present values; with a different guid, or no valid known stamp,
  // setCfgInitial runs first. The telegrams are applied in either case.
  if (known == invalidStamp() || !(known.guid == stamp.guid)) {
    if (const HRESULT hr = config->setCfgInitial(ESProtectObject, &ret); FAILED(hr) || ret != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "config init failed");
      result = codeOf(E_FAIL, ret, kFailure);
      putOutResult(handler, result);
      return result;
    }
  }
  // The argument true starts at the first telegram, false moves on, and null ends the loop. It
  // also ends at the first failure: telegrams before it have already been set in the instance, but
  // no version is recorded.
  for (FsBootTel* tel = telegrams->getNextTel(true); result == 0; tel = telegrams->getNextTel(false)) {
    if (tel == nullptr) break;
    result = applyTelegram(*config, *tel);
  }
  if (result != 0) return result;
  if (result = setUploadedVersion(kStepConfig, kUploadedStructure, stamp, fn,
                                  "cannot set version for cfg-var after upload");
      result != 0)
    return result;
  if (const HRESULT hr = onlineInit->setOnlineInterface(ESProtectBuild, online, kDropValueServices, &ret);
      FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "deleteCyclicServices failed");
    result = kFailure;
  }
  return result;
}

// Sets the values of one telegram in the instance with a single call. The array is handed over
// only when every value was converted, so a bad value in the middle leaves this telegram wholly
// unapplied.
DWORD CBOThread::applyTelegram(IMC_InternalConfig& config, FsBootTel& tel) {
  constexpr const char* fn = "CBOThread::internalUploadConfig";
  CfgHdl handle{};
  DWORD ret = 0;
  // The inner cast keeps the low 16 bits and the outer one widens them without a sign: a code of
  // -2 would arrive as 0x0000FFFE, not as 0xFFFFFFFE.
  if (const HRESULT hr = config.getCfgInstanceHdl(static_cast<DWORD>(static_cast<WORD>(tel.getCode())),
                                                  tel.getInstanceId(), ESProtectObject, &handle, &ret);
      FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "getCfgInstanceHdl failed");
    return kFailure;
  }
  VARIANT values;
  VariantInit(&values);
  SAFEARRAY* array = SafeArrayCreateVectorEx(VT_VARIANT, 0, static_cast<ULONG>(tel.valueCount()), nullptr);
  if (array == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error SafeArrayCreateVectorEx");
    return kFailure;
  }
  // From here on values owns the array, and the VariantClear at the end destroys it together with
  // its elements. Do not return between here and there.
  values.vt = VT_ARRAY | VT_VARIANT;
  values.parray = array;
  DWORD result = 0;
  LONG index = 0;
  // index runs along with the values and must stay below valueCount. With a count of 3 the valid
  // indexes are 0 to 2; a fourth value would make SafeArrayGetElement fail and end the loop with
  // kFailure.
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
    // SafeArrayPutElement stores a copy, so the local element is released on each pass, also after
    // a failure.
    VariantClear(&element);
  }
  if (result == 0) {
    if (const HRESULT hr = config.setCfgInstanceVal(handle, values, ESProtectObject, &ret); FAILED(hr) || ret != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "setCfgInstanceVal failed");
      result = codeOf(E_FAIL, ret, kFailure);
    }
  }
  VariantClear(&values);
  return result;
}

// Uses the section "AlmCfg" twice. First the instance writes its alarm types and value list there,
// which are decoded and guide the reading of the device's alarms; then the section is emptied,
// filled with those alarms and given back to the instance.
DWORD CBOThread::internalUploadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity, ConfigTOStream* stream,
                                      IStorage* storage, const CVersionStamp& stamp, DWORD /*options*/) {
  constexpr const char* fn = "CBOThread::internalUploadAlmCfg";
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_InternalDownload> download(ident);
  CComQIPtr<IMC_InternalUpload> upload(ident);
  DWORD result = 0;
  const StepScope stepScope(fn, entity, result);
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
  // Released before the section is unlocked and read directly. It must also be null again for the
  // later getIStreamPtr, since writing through &content.p does not release an old pointer.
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
  for (const auto& [id, type] : data.alarmTypes) types[id] = ydbTypeOf(type);
  // config goes both ways: its count is set above, and its alarms are read from it below.
  if (!stream->getAlarmConfig(config, table, types, ConfigTOStream::kUploadFile)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload alarm config failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  CBoAlarmMap alarms;
  for (const auto& [id, a] : config.alarms)
    alarms[id] = CBoAlarm(a.reaction, a.confirm, a.type, a.diagBuffer,
                          CBoIndexMap(a.localReactions.begin(), a.localReactions.end()),
                          CBoIndexMap(a.localParams.begin(), a.localParams.end()));
  // Removes the types written earlier, so that the instance finds only the alarm block in the
  // stream.
  section->setSize(0);
  writeAlarmBlock(*section, alarms);
  section->flush();
  section->getIStreamPtr(&content.p);
  const HRESULT processed = content ? upload->processAlarmUploadStream(0, content, 0, &ret) : E_FAIL;
  // No return here: the stream must be released and the section unlocked after a failure as well.
  if (FAILED(processed) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "processAlarmUploadStream failed");
    result = kFailure;
  }
  content.Release();
  section->Unlock();
  if (result != 0) return result;
  return result = setUploadedVersion(kStepAlarms, kUploadedData, stamp, fn,
                                     "cannot set version for alarms after upload");
}
