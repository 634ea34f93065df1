// The download job: the section steps into an in-memory download file, bracketed by the start
// and begin activations, the final activation and the closing message; a copy of the download
// file for the engineer when the setting asks for it.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "base/fs/fs_fileman.h"
#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "bo/boframe/frame/frame_thread.h"
#include "co/settings/co_settings.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/protection.h"
#include "onl/YDBservice/config_to_stream.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/temp_base.h"
#include "platform/wintime.h"

namespace {

constexpr double kStepWeight = 1.0;
// The file of a download or upload: created in memory.
constexpr DWORD kJobFileMode = FS_FILE_CREATE | FS_FILE_MEMORY;
constexpr const char* kKeepSetting = "downloadfile\\keep";
constexpr DWORD kKeepCopy = 1;
constexpr const char* kDumpFile = "Download.dump";
constexpr const char* kNoName = "NoName";
// The activation file that starts, begins and completes an activation.
constexpr BYTE kActivationType = YDB_ACTIVATE;

// Messages after a failed final activation, by the YDB type of the device's reply.
struct ActivationFailure {
  DWORD replyType;
  const char* trace;
  DWORD message;
};
constexpr DWORD kMsgActivateAlarmsFailed = 2020;
constexpr DWORD kMsgActivateSysVarFailed = 2021;
constexpr DWORD kMsgActivateConfigFailed = 2022;
constexpr DWORD kMsgActivateHeaderFailed = 2023;
constexpr DWORD kMsgActivateUnitsFailed = 2024;
constexpr DWORD kMsgActivateYdbFailed = 2025;
constexpr ActivationFailure kActivationFailures[] = {
    {YDB_CFG_HEADER, "activate to-header failed", kMsgActivateHeaderFailed},
    {YDB_UNITS, "activate units failed", kMsgActivateUnitsFailed},
    {YDB_SYSVAR, "activate sysvardefaults failed", kMsgActivateSysVarFailed},
    {YDB_ALMCFG, "activate alarmconfig failed", kMsgActivateAlarmsFailed},
    {YDB_CFGVAR_STRUCT, "activate config failed", kMsgActivateConfigFailed},
    {YDB_ACTIVATE, "activate ydb failed", kMsgActivateYdbFailed},
};

bool keepCopyAsked() {
  DWORD value = 0;
  return CCoCorviaSettings::getValue(SETTINGS_ROOT_MACHINE, _bstr_t(kKeepSetting), value) >= 0 && value == kKeepCopy;
}

// The UTC time of the download as the dump's directory name.
std::string dumpTimeText() {
  SYSTEMTIME t{};
  GetSystemTime(&t);
  // Room for any field values; the time of a clock is 30 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%.2u.%.2u.%.4u %.2uh %.2umin %.2u.%.3usec", unsigned{t.wDay}, unsigned{t.wMonth},
                unsigned{t.wYear}, unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond},
                unsigned{t.wMilliseconds});
  return text;
}

}  // namespace

// ---- the job ----

DWORD CBOFrameThread::internalDownload(CmMessageHandler* handler, IMC_ProcessProgress* callback) {
  constexpr const char* fn = "CBOFrameThread::internalDownload";
  FsFileMan file;
  DWORD doneMask = 0;
  DWORD result = 0;
  CProgressConcManager conc(callback);
  CComPtr<IUnknown> online = m_ifOnline.getInterface();
  CProcessFinishedCaller finish(callback, &result, kComponentPart);
  CFnProgressEntityManager data(conc.getConcentrator(), String("BOFrameDownloadData"), kStepWeight, &result,
                                kComponentPart);
  CFnProgressEntityManager internal(conc.getConcentrator(), String("BOFrameDownloadInternal"), kStepWeight, &result,
                                    kComponentPart);
  RTMMTraceScope scope("0", fn);
  if (callback == nullptr || handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "bad interface");
    return result = kFailure;
  }
  if (!entitiesCreated(fn, {&data, &internal})) return result = kFailure;
  finish.detach();
  std::unique_ptr<ConfigTOStream> stream;
  if (result = openObjectStream(handler, online, fn, stream); result != 0) return result;
  {
    CComPtr<IStorage> storage;
    if (!openJobStorage(fn, handler, callback, file, storage, result)) return result = kFailure;
    if (result == 0 && !canContinue(callback)) result = kCancelled;
    if (result == 0) result = internalDownloadData(handler, data.entity(), storage, doneMask);
    if (result == 0) result = waitForStep(conc.getConcentrator(), data);
  }
  if (result == 0 && file.Unlock() != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "Unlock Storage failed");
    result = kFailure;
  }
  if (result == 0 && keepCopyAsked()) keepDownloadCopy(file);
  file.CloseFile();
  if (result == 0 && !canContinue(callback)) result = kCancelled;
  if (result == 0 && (m_dwJobFlags & kFlagActivate) != 0) result = internalActivate(handler, stream.get(), doneMask);
  if (result == 0 && !canContinue(callback)) result = kCancelled;
  if (result == 0) result = internalPutOutMsg(handler, kPutOutDownloadEnd, doneMask);
  return result;
}

bool CBOFrameThread::openJobStorage(const char* function, CmMessageHandler* handler, IMC_ProcessProgress* callback,
                                    FsFileMan& file, CComPtr<IStorage>& storage, DWORD& result) {
  if (file.openFile("", kJobFileMode) != 0) {
    traceObj(TRACE_ERROR, __LINE__, function, "open file failed");
    putOutResult(handler, kFailure);
    processFinished(callback, CProcessFinishedCaller::widenResult(kFailure, kComponentPart));
    return false;
  }
  if (!file.GetIStoragePtr(&storage.p)) {
    traceObj(TRACE_ERROR, __LINE__, function, "GetIStoragePtr failed");
    result = kFailure;
  }
  return true;
}

DWORD CBOFrameThread::openObjectStream(CmMessageHandler* handler, IUnknown* online, const char* function,
                                       std::unique_ptr<ConfigTOStream>& stream) const {
  if (online == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, function, "not online");
    putOutResult(handler, kNotOnline);
    return kNotOnline;
  }
  stream = std::make_unique<ConfigTOStream>(online);
  // An ended job (the object went offline or shut down) sends nothing more.
  stream->stopSendingWhen(sendStop());
  CLogAddr address;
  return addressStream(handler, *stream, function, address);
}

DWORD CBOFrameThread::addressStream(CmMessageHandler* handler, ConfigTOStream& stream, const char* function,
                                    CLogAddr& address) const {
  if (const DWORD code = getObjLogAddr(address); code != 0) {
    traceObj(TRACE_ERROR, __LINE__, function, "invalid adr");
    putOutResult(handler, code);
    return code;
  }
  if (!stream.setObjLogAddr(address)) {
    traceObj(TRACE_ERROR, __LINE__, function, "error setting to-adr");
    putOutResult(handler, kFailure);
    return kFailure;
  }
  return 0;
}

namespace {

// Copies the download into the dump at `path`, below the directories `time` and `name`; true
// once the dump is on the disk with it. The copy reaches the disk only in the close's commit
// (written, synced and put in place there), so the close decides.
[[nodiscard]] bool copyIntoDump(FsFileMan& download, const std::string& path, const std::string& time,
                                const String& name) {
  FsFileMan dump;
  if (dump.openFile(path.c_str(), FS_FILE_WRITE) != 0 && dump.openFile(path.c_str(), FS_FILE_CREATE) != 0) return false;
  FsSectMan* timeDir = nullptr;
  FsSectMan* objectDir = nullptr;
  const bool copied = dump.OpenDir(time.c_str(), timeDir, FS_OPEN_CREATE) == 0 &&
                      timeDir->OpenDir(name.chars(), objectDir, FS_OPEN_CREATE) == 0 &&
                      download.copyTo(*objectDir) == 0;
  const bool closed = dump.CloseFile() == FS_OK;
  return copied && closed;
}

}  // namespace

// Every kept download reopens the dump by its fixed name, so it lies only in a folder in which
// no other user can rename entries (TMP, else the current folder, when it is one; else the
// system's temporary folder) and only a file of the user's own is written there: another
// user's file or a link planted at the name would get the download or hand it on.
void CBOFrameThread::keepDownloadCopy(FsFileMan& download) const {
  constexpr const char* fn = "CBOFrameThread::internalDownload";
  String name = getTraceName("@");
  if (name.length() == 0) name = String(kNoName);
  const std::string time = dumpTimeText();
  const char* tmp = std::getenv("TMP");
  std::string path;
  if (!PlatformSafeTempFolder(tmp != nullptr && *tmp != '\0' ? tmp : ".", path)) {
    traceObj(TRACE_WARNING, __LINE__, fn, "no folder safe from other users for %s: no copy kept", kDumpFile);
    return;
  }
  path += kDumpFile;
  const bool madeHere = _access(path.c_str(), 0) != 0;
  if (!PlatformEnsureOwnFile(path.c_str())) {
    traceObj(TRACE_WARNING, __LINE__, fn, "cannot take %s as a file of the user's own (%u): no copy kept", path.c_str(),
             static_cast<unsigned>(GetLastError()));
    return;
  }
  if (copyIntoDump(download, path, time, name)) {
    traceObj(TRACE_NOTE, __LINE__, fn, "dump to file %s", path.c_str());
    return;
  }
  traceObj(TRACE_WARNING, __LINE__, fn, "cannot write the copy to %s: no copy kept", path.c_str());
  // A dump made for this copy holds nothing worth keeping; an older one is as it was, as a
  // failed save leaves its file.
  if (madeHere && !DeleteFileA(path.c_str()))
    traceObj(TRACE_WARNING, __LINE__, fn, "cannot remove %s (%u)", path.c_str(), static_cast<unsigned>(GetLastError()));
}

// ---- the steps ----

DWORD CBOFrameThread::internalDownloadData(CmMessageHandler* handler, IMC_ProcessProgress* dataEntity,
                                           IStorage* storage, DWORD& doneMask) {
  constexpr const char* fn = "CBOFrameThread::internalDownloadData";
  const DWORD flags = m_dwJobFlags;
  const DWORD options = m_dwOptions;
  const DWORD typeOptions = m_dwTypeOptions;
  DWORD result = 0;
  CProgressConcManager concManager(dataEntity);
  CProgressConcentrator* conc = concManager.getConcentrator();
  CComPtr<IUnknown> online = m_ifOnline.getInterface();
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_InternalConfig> config(ident);
  CComQIPtr<IMC_InternalSysVar> sysVar(ident);
  CProcessFinishedCaller finish(dataEntity, &result, kComponentPart);
  const auto header = stepEntity(conc, "BOFrameDownloadHeader", kStepWeight, result);
  const auto activation = stepEntity(conc, "BOFrameDownloadActivation", kStepWeight, result);
  const auto units = stepEntity(conc, "BOFrameDownloadUnits", kStepWeight, result);
  const auto sysVarCheck = stepEntity(conc, "BOFrameDownloadSysVarCheck", kStepWeight, result);
  const auto sysVarValues = stepEntity(conc, "BOFrameDownloadSysVar", kStepWeight, result);
  const auto cfgCheck = stepEntity(conc, "BOFrameDownloadCfgCheck", kStepWeight, result);
  const auto cfgValues = stepEntity(conc, "BOFrameDownloadCfgVar", kStepWeight, result);
  const auto cfgStruct = stepEntity(conc, "BOFrameDownloadCfgStruct", kStepWeight, result);
  const auto alarms = stepEntity(conc, "BOFrameDownloadAlmCfg", kStepWeight, result);
  const auto dataInternal = stepEntity(conc, "BOFrameDownloadDataInternal", kStepWeight, result);
  RTMMTraceScope scope("0", fn);
  doneMask = 0;
  CVersionStamp deviceStamp = invalidStamp();
  CVersionStamp startStamp = invalidStamp();
  if (dataEntity == nullptr || handler == nullptr || storage == nullptr ||
      (!config && (flags & kStepConfig) != 0) || (!sysVar && (flags & kStepSysVar) != 0)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid pointer");
    return result = kFailure;
  }
  if (!entitiesCreated(fn, {header.get(), activation.get(), units.get(), sysVarCheck.get(), sysVarValues.get(),
                            cfgCheck.get(), cfgValues.get(), cfgStruct.get(), alarms.get(), dataInternal.get()}))
    return result = kFailure;
  finish.detach();
  std::unique_ptr<ConfigTOStream> objectStream;
  if (result = openObjectStream(handler, online, fn, objectStream); result != 0) return result;
  ConfigTOStream& stream = *objectStream;
  if (!canContinue(dataEntity)) return result = kCancelled;

  HRESULT checkHr = S_OK;
  // Whether the next step runs: its flags, nothing failed, and the caller goes on.
  const auto next = [&](DWORD stepFlags) {
    if ((flags & stepFlags) == 0 || result != 0 || checkHr != S_OK) return false;
    if (canContinue(dataEntity)) return true;
    result = kCancelled;
    return false;
  };
  // A section step: the version check, the step when the section changed, then its entity.
  using Step = std::function<DWORD(IMC_ProcessProgress* entity, bool complement)>;
  const auto section = [&](DWORD kind, bool structurePart, bool complement, CFnProgressEntityManager& entity,
                           const Step& run) {
    bool changed = false;
    bool checkDependencies = false;
    result = internalPrepareStream(handler, &stream, kind, structurePart, deviceStamp, changed, checkDependencies,
                                   complement);
    if (result != 0 || !changed) return;
    result = run(entity.entity(), complement);
    doneMask |= kind;
    if (result == 0) result = waitForStep(conc, entity);
  };
  // A check of the instance: its own result code, or 0xFFFF for a failed call without one.
  using Check = std::function<HRESULT(IMC_ProcessProgress* entity, DWORD* ret)>;
  const auto check = [&](CFnProgressEntityManager& entity, const Check& run) {
    DWORD ret = 0;
    checkHr = run(entity.entity(), &ret);
    result = ret;
    if (checkHr == S_OK && result == 0) result = waitForStep(conc, entity);
    if (FAILED(checkHr) && result == 0) result = kFailure;
  };
  // The caller's accessor, a proxy of the host's apartment like the checks it goes to.
  CComPtr<IMC_PmObjectAccessor> accessor = m_ifObjectAccessor.getInterface();

  if (next(kFlagBracket)) result = activateBracket(handler, stream, ConfigTOStream::kActivateStart, startStamp);
  if (next(kStepActivation))
    section(kStepActivation, false, false, *activation, [&](IMC_ProcessProgress* e, bool) {
      return internalDownloadActivation(handler, e, &stream, options, storage);
    });
  if (next(kStepHeader))
    section(kStepHeader, false, false, *header, [&](IMC_ProcessProgress* e, bool) {
      return internalDownloadHeader(handler, e, &stream, options, storage);
    });
  if (next(kStepUnits))
    section(kStepUnits, false, false, *units, [&](IMC_ProcessProgress* e, bool) {
      return internalDownloadUnits(handler, e, &stream, options, storage);
    });
  if (next(kStepSysVar))
    check(*sysVarCheck, [&](IMC_ProcessProgress* e, DWORD* ret) {
      return sysVar->checkSysVarAll(ESProtectObject, e, 0, ret);
    });
  if (next(kStepSysVar))
    section(kStepSysVar, false, false, *sysVarValues, [&](IMC_ProcessProgress* e, bool) {
      return internalDownloadSysVar(handler, e, &stream, options, storage);
    });
  if (next(kStepConfig)) {
    RTMMTraceScope checkScope("0", "CBOFrameThread::checkCfgAll");
    check(*cfgCheck, [&](IMC_ProcessProgress* e, DWORD* ret) {
      return config->checkCfgAll(ESProtectObject, e, accessor, ret);
    });
  }
  if ((typeOptions & kTypeOptionCfgValues) != 0 && next(kStepConfig))
    section(kStepConfig, false, true, *cfgValues, [&](IMC_ProcessProgress* e, bool complement) {
      return internalDownloadConfig(handler, e, &stream, options, storage, !complement);
    });
  if (next(kStepConfig))
    section(kStepConfig, true, false, *cfgStruct, [&](IMC_ProcessProgress* e, bool) {
      return internalDownloadConfig(handler, e, &stream, options, storage);
    });
  if (next(kStepAlarms))
    section(kStepAlarms, false, false, *alarms, [&](IMC_ProcessProgress* e, bool) {
      return internalDownloadAlmCfg(handler, e, &stream, options, storage);
    });
  if (next(kFlagBracket)) result = activateBracket(handler, stream, ConfigTOStream::kActivateBegin, startStamp);
  return result;
}

// The start (a new stamp) or the begin (the start's stamp) of the device's activation.
DWORD CBOFrameThread::activateBracket(CmMessageHandler* handler, ConfigTOStream& stream, DWORD phase,
                                      CVersionStamp& startStamp) const {
  DWORD result = 0;
  if (phase == ConfigTOStream::kActivateStart) {
    GUID id{};
    if (const HRESULT hr = CoCreateGuid(&id); FAILED(hr)) {
      traceObj(TRACE_ERROR, __LINE__, "CBOFrameThread::internalDownloadData", "CoCreateGuid failed: hr = %X",
               static_cast<unsigned>(hr));
      result = kFailure;
    }
    startStamp = CVersionStamp(id, 0, 0);
  }
  if (result == 0 && stream.setTOSysHeader(kActivationType, startStamp, YdbFileRefList{}) &&
      stream.activateConfig(phase, handler, nullptr))
    return 0;
  traceObj(TRACE_ERROR, __LINE__, "CBOFrameThread::internalDownloadData",
           phase == ConfigTOStream::kActivateStart ? "start to activate failed" : "begin to activate failed");
  return kActivationFailed;
}

DWORD CBOFrameThread::internalActivate(CmMessageHandler* handler, ConfigTOStream* stream, DWORD doneMask) {
  constexpr const char* fn = "CBOFrameThread::internalActivate";
  RTMMTraceScope scope("0", fn);
  if (handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "pMsgHandler is invalid");
    return kFailure;
  }
  DWORD result = 0;
  if (stream == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid pointer");
    result = kFailure;
  }
  GUID id{};
  if (const HRESULT hr = CoCreateGuid(&id); FAILED(hr)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "CoCreateGuid failed: hr = 0x%08X", static_cast<unsigned>(hr));
    return kFailure;
  }
  // An empty download activates nothing.
  if (result != 0 || doneMask == 0) return result;
  if (stream->setTOSysHeader(kActivationType, CVersionStamp(id, 0, 0), YdbFileRefList{}) &&
      stream->activateConfig(ConfigTOStream::kActivate, nullptr, nullptr))
    return 0;
  traceObj(TRACE_ERROR, __LINE__, fn, "activate failed");
  stream->reportLastError(handler, nullptr);
  putOutResult(handler, kStreamRefused);
  const DWORD replyType = stream->lastReply().result;
  for (const ActivationFailure& f : kActivationFailures) {
    if (f.replyType != replyType) continue;
    traceObj(TRACE_ERROR, __LINE__, fn, "%s", f.trace);
    putOutMessage(handler, f.message);
  }
  return kStreamRefused;
}
