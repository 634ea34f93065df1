// The download steps of the instance class: activation, configuration values (their stamp),
// configuration data and alarm configuration, each in the frame's step pattern.
#include "base/fs/fs_boottel.h"
#include "base/progress/progress_helper.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_forms.h"
#include "bo/bo/bo_thread.h"
#include "bo/boframe/frame/job_steps.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/instance.h"
#include "hostif/protection.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

using namespace job_steps;

// The download asks for the alarms only, without the alarm types.
constexpr DWORD kWithoutAlarmTypes = 0;
constexpr DWORD kWithAlarms = 1;

HRESULT fetchActivation(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getActivationStream(ESProtectObject, stream, ret);
}
HRESULT fetchConfig(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getCfgStream(ESProtectObject, stream, ret);
}
HRESULT fetchAlarms(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getAlarmStream(ESProtectObject, stream, kWithoutAlarmTypes, kWithAlarms, ret);
}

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

}  // namespace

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
  DWORD result = 0;
  const StepScope stepScope(fn, entity, result);
  if (result = openStep(fn, "pointer is invalid", entity, entity != nullptr && handler != nullptr && stream != nullptr);
      result != 0)
    return result;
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
