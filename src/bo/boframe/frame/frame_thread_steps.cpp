// The section steps of the download: the instance writes its section into the download file
// (through its download interface, so on its own thread), the step reads the section back and
// hands the content to the configuration stream, whose new file the version check began.
#include <memory>

#include "base/fs/fs_boottel.h"
#include "base/fs/fs_data.h"
#include "base/fs/fs_seman.h"
#include "base/progress/progress_helper.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_forms.h"
#include "bo/boframe/units_section.h"
#include "bo/boframe/frame/frame_thread.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/instance.h"
#include "hostif/protection.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

// The download asks for the alarms only, without the alarm types.
constexpr DWORD kWithoutAlarmTypes = 0;
constexpr DWORD kWithAlarms = 1;
// The header's second value.
constexpr LONG kHeaderSecond = 1;

HRESULT fetchHeader(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getHeaderStream(ESProtectObject, stream, ret);
}
HRESULT fetchActivation(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getActivationStream(ESProtectObject, stream, ret);
}
HRESULT fetchUnits(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getUnitStream(ESProtectObject, stream, ret);
}
HRESULT fetchSysVar(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getSysVarStream(ESProtectObject, stream, ret);
}
HRESULT fetchConfig(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getCfgStream(ESProtectObject, stream, ret);
}
HRESULT fetchAlarms(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getAlarmStream(ESProtectObject, stream, kWithoutAlarmTypes, kWithAlarms, ret);
}

using SendResult = CBOFrameThread::SendResult;

SendResult sent(bool ok) { return ok ? SendResult::kSent : SendResult::kRefused; }
bool readable(const FsSecCl& section) { return section.getError() == FS_SEC_OK; }

FsSecCl* makeBootTels() { return std::make_unique<FsSecBootTels>().release(); }

// The section's alarms as the stream sends them; false for an id that comes twice or a read
// error. The alarm types the instance also writes are not needed.
bool readAlarmConfig(FsSecCl& section, YdbAlarmConfig& config, YdbAlarmTranslation& values) {
  CBoAlarmMap alarms;
  if (readAlarmBlock(section, alarms) != ALM_READ_OK) return false;
  for (const auto& [id, alarm] : alarms)
    config.alarms[id] = YdbAlarmSetting{alarm.m_reaction, alarm.m_confirm, alarm.m_type, alarm.m_diagBufferEntry,
                                        alarm.m_reactions, alarm.m_params};
  config.count = static_cast<WORD>(config.alarms.size());
  readValueListMap(section, values);
  return readable(section);
}

using SectionClass = CBOFrameThread::SectionClass;

// What makes a new section of the class for OpenSect (the manager owns it).
FsSecFactory factoryOf(SectionClass cls) {
  switch (cls) {
    case SectionClass::kData: return &FsSecData::create;
    case SectionClass::kBootTels: return &makeBootTels;
    default: return {};
  }
}

bool isOfClass(FsSecCl* section, SectionClass cls) {
  const bool data = dynamic_cast<FsSecData*>(section) != nullptr;
  const bool tels = dynamic_cast<FsSecBootTels*>(section) != nullptr;
  switch (cls) {
    case SectionClass::kData: return data;
    case SectionClass::kBootTels: return tels;
    default: return section != nullptr && !data && !tels;
  }
}
}  // namespace

DWORD CBOFrameThread::runSectionStep(const SectionStep& step, CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                     ConfigTOStream* stream, DWORD options, IStorage* storage,
                                     const std::function<SendResult(FsSecCl& section)>& send) {
  FsSectMan file(storage);
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComPtr<IMC_InternalDownload> instance;
  if (ident) ident->QueryInterface(uuidof<IMC_InternalDownload>(), reinterpret_cast<void**>(&instance.p));
  RTMMTraceScope scope("0", step.function);
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (entity == nullptr || handler == nullptr || stream == nullptr || storage == nullptr || !instance) {
    traceObj(TRACE_ERROR, __LINE__, step.function, "invalid pointer");
    result = kFailure;
  } else if (!canContinue(entity)) {
    return result = kCancelled;
  } else if (step.restricted && (options & kOptionRestricted) != 0) {
    result = kRestricted;
  }
  FsSecCl* section = nullptr;
  if (result == 0 && (file.OpenSect(step.section, section, FS_OPEN_CREATE, factoryOf(step.sectionClass)) != 0 ||
                      !isOfClass(section, step.sectionClass))) {
    traceObj(TRACE_ERROR, __LINE__, step.function, "OpenSect failed");
    result = kFailure;
  }
  if (result == 0) {
    CComPtr<IStream> content;
    section->getIStreamPtr(&content.p);
    DWORD ret = 0;
    const HRESULT hr = content ? step.fetch(instance, content, &ret) : E_FAIL;
    content.Release();
    if (FAILED(hr) || ret != 0) {
      traceObj(TRACE_ERROR, __LINE__, step.function, "%s", step.fetchFailure);
      result = ret != 0 ? ret : kFailure;
    } else if (section->Unlock() != 0) {
      traceObj(TRACE_ERROR, __LINE__, step.function, "StreamError");
      result = kFailure;
    } else if (const SendResult how = send(*section); how == SendResult::kReadFailed) {
      traceObj(TRACE_ERROR, __LINE__, step.function, "StreamError");
      result = kFailure;
    } else if (how == SendResult::kRefused) {
      traceObj(TRACE_ERROR, __LINE__, step.function, "%s", step.sendFailure);
      result = kStreamRefused;
      stream->reportLastError(handler, nullptr);
    }
  }
  putOutResult(handler, result);
  return result;
}

DWORD CBOFrameThread::notSupportedStep(IMC_ProcessProgress* entity, CmMessageHandler* handler, ConfigTOStream* stream,
                                       IStorage* storage) {
  DWORD result = kNotSupported;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (entity == nullptr || handler == nullptr || stream == nullptr || storage == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameThread::notSupportedStep", "pointer is invalid");
    return result = kFailure;
  }
  if (!canContinue(entity)) result = kCancelled;
  return result;
}

// ---- the frame's steps ----

DWORD CBOFrameThread::internalDownloadHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD options, IStorage* storage) {
  static const SectionStep step{"CBOFrameThread::internalDownloadHeader", "Header", true, SectionClass::kPlain, &fetchHeader,
                                "getHeaderStream failed", "download to-header failed"};
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    DWORD value = 0;
    section >> value;
    if (!readable(section)) return SendResult::kReadFailed;
    return sent(stream->addHeader(static_cast<LONG>(value), kHeaderSecond));
  });
}

DWORD CBOFrameThread::internalDownloadUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                            ConfigTOStream* stream, DWORD options, IStorage* storage) {
  static const SectionStep step{"CBOFrameThread::internalDownloadUnits", "Units", true, SectionClass::kPlain, &fetchUnits,
                                "getUnitStream failed", "download units failed"};
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    UnitConvList list;
    CurrentUnitMap current;
    readUnitsSection(section, list, current);
    if (!readable(section)) return SendResult::kReadFailed;
    YdbUnitInfoList units;
    for (const UnitConvEntry& e : list) units.push_back(YdbUnitInfo{e.id, e.factor, e.offset});
    YdbUnitPairMap pairs;
    for (const auto& [dimension, unit] : current) pairs[static_cast<DWORD>(dimension)] = static_cast<DWORD>(unit);
    return sent(stream->addUnitTabel(units, pairs));
  });
}

DWORD CBOFrameThread::internalDownloadSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD options, IStorage* storage) {
  static const SectionStep step{"CBOFrameThread::internalDownloadSysVar", "SysVarDefaultWerte", false,
                                SectionClass::kData, &fetchSysVar, "getSysVarStream failed", "download SysVar failed"};
  const DWORD layout = (m_dwTypeOptions & kTypeOptionTypedSysVar) != 0 ? ConfigTOStream::kSvsTyped
                                                                        : ConfigTOStream::kSvsPlain;
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    if (!readable(section)) return SendResult::kReadFailed;
    return sent(stream->addSVSDataSection(static_cast<FsSecData&>(section), layout));
  });
}

DWORD CBOFrameThread::internalDownloadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                 ConfigTOStream* stream, DWORD /*options*/, IStorage* storage) {
  return notSupportedStep(entity, handler, stream, storage);
}

DWORD CBOFrameThread::internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD /*options*/, IStorage* storage,
                                             bool /*complementDiffers*/) {
  return notSupportedStep(entity, handler, stream, storage);
}

DWORD CBOFrameThread::internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD /*options*/, IStorage* storage) {
  return notSupportedStep(entity, handler, stream, storage);
}

DWORD CBOFrameThread::internalDownloadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD /*options*/, IStorage* storage) {
  return notSupportedStep(entity, handler, stream, storage);
}

// ---- the instance class's steps ----

DWORD CBOThread::internalDownloadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                            ConfigTOStream* stream, DWORD options, IStorage* storage) {
  static const SectionStep step{"CBOThread::internalDownloadActivation", "Activation", true, SectionClass::kPlain, &fetchActivation,
                                "getActivationStream failed", "download setMachineCfg failed"};
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    bool active = false;
    section >> active;
    if (!readable(section)) return SendResult::kReadFailed;
    return sent(stream->setMachineCfg(active));
  });
}

DWORD CBOThread::internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                        ConfigTOStream* stream, DWORD options, IStorage* /*storage*/,
                                        bool complementDiffers) {
  constexpr const char* fn = "CBOThread::internalDownloadConfig";
  RTMMTraceScope scope("0", fn);
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (entity == nullptr || handler == nullptr || stream == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "pointer is invalid");
    return result = kFailure;
  }
  if (!canContinue(entity)) return result = kCancelled;
  // A restricted download may renew the values only on the structure the device holds.
  if (complementDiffers && (options & kOptionRestricted) != 0) {
    result = kRestricted;
  } else if (!stream->addConfigStamp()) {
    traceObj(TRACE_ERROR, __LINE__, fn, "download config stamp failed");
    result = kStreamRefused;
  }
  putOutResult(handler, result);
  return result;
}

DWORD CBOThread::internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                        ConfigTOStream* stream, DWORD options, IStorage* storage) {
  static const SectionStep step{"CBOThread::internalDownloadConfig", "KonfigDaten", false, SectionClass::kBootTels,
                                &fetchConfig, "getConfigStream failed", "download Config failed"};
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    auto& telegrams = static_cast<FsSecBootTels&>(section);
    // The instance wrote through its own view of the stream: the list is read anew.
    const LONG rc = telegrams.read();
    if (rc != 0) return SendResult::kReadFailed;
    return sent(stream->addConfig(telegrams));
  });
}

DWORD CBOThread::internalDownloadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                        ConfigTOStream* stream, DWORD options, IStorage* storage) {
  static const SectionStep step{"CBOThread::internalDownloadAlmCfg", "AlmCfg", true, SectionClass::kPlain, &fetchAlarms,
                                "getAlarmStream failed", "download alarm failed"};
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    YdbAlarmConfig config;
    YdbAlarmTranslation values;
    if (!readAlarmConfig(section, config, values)) return SendResult::kReadFailed;
    return sent(stream->addAlarmConfig(config, values));
  });
}
