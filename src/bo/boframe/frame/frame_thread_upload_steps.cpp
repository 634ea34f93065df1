// The upload steps: each reads one section of the object from the device through the job's
// stream, hands it to the instance through the instance's interfaces (so on the instance's
// thread) and records the device's stamp of the section as the instance's online version.
#include "base/fs/fs_data.h"
#include "base/fs/fs_seman.h"
#include "base/progress/progress_helper.h"
#include "bo/boframe/units_section.h"
#include "bo/boframe/frame/frame_thread.h"
#include "bo/boframe/frame/job_steps.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/instance.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

using namespace job_steps;

// The header step sets the object to its initial state first.
constexpr DWORD kOptionInitialFirst = 0x80000;
// A configuration change to "none" (-1) that the instance answers with 5 is no failure.
constexpr LONG kUploadNoCfg = -1;
constexpr DWORD kUploadCfgUnknown = 5;

// Bit 28 of the type options: read online (1) or from the device's files (0).
DWORD uploadMode(DWORD typeOptions) {
  return (typeOptions & CBOFrameThread::kTypeOptionTypedSysVar) != 0 ? ConfigTOStream::kUploadOnline
                                                                     : ConfigTOStream::kUploadFile;
}

}  // namespace

// Joins the pointers each upload step needs with the step's own condition in ready, usually the
// interfaces it found on the instance. A non-zero return means the step must leave at once with
// that code.
DWORD CBOFrameThread::uploadStepOpening(const char* function, const char* pointerText, IMC_ProcessProgress* entity,
                                        CmMessageHandler* handler, ConfigTOStream* stream, IStorage* storage,
                                        bool ready) {
  return openStep(function, pointerText, entity,
                  entity != nullptr && handler != nullptr && stream != nullptr && storage != nullptr && ready);
}

// Called as the last act of a step, after the instance accepted the data, so a step that fails
// earlier leaves the recorded version as it was. Stamp and container version belong together: if
// either call fails, the step fails although its data is already in the instance.
DWORD CBOFrameThread::setUploadedVersion(DWORD kind, DWORD versionFlags, const CVersionStamp& stamp,
                                         const char* function, const char* failure) {
  CComQIPtr<IMC_InternalObjVersion> versions(m_ifInstance.getInterface());
  DWORD ret = 0;
  // A missing interface becomes an error code here, so the tests below treat it like a failed call
  // and the null pointer is not used.
  HRESULT hr = versions ? versions->setHeaderVersion(ESProtectObject, kind, versionFlags, stamp, &ret) : E_NOINTERFACE;
  // Runs only when the stamp was stored, since the container version is calculated after the
  // section's stamp has changed.
  if (SUCCEEDED(hr) && ret == 0) hr = versions->calculateContainerVersion(ESProtectObject, kind, &ret);
  if (SUCCEEDED(hr) && ret == 0) return 0;
  traceObj(TRACE_ERROR, __LINE__, function, "%s", failure);
  return codeOf(E_FAIL, ret, kFailure);
}

// ---- the frame's steps ----

DWORD CBOFrameThread::internalUploadHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                           ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                           DWORD options) {
  // The device's header is read first and the instance changed afterwards, so a section that
  // cannot be read leaves the object untouched.
  constexpr const char* fn = "CBOFrameThread::internalUploadHeader";
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_Configuration> configuration(ident);
  DWORD result = 0;
  const StepScope stepScope(fn, entity, result);
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, configuration != nullptr);
      result != 0)
    return result;
  LONG current = 0;
  LONG second = 0;
  // The stream keeps the reason of the failure. reportLastError passes it to the handler, while
  // the job gets the general code kSectionNotRead.
  if (!stream->getHeader(current, second, uploadMode(m_dwTypeOptions))) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload header failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  if ((options & kOptionInitialFirst) != 0) {
    CComQIPtr<IMC_TObject> object(ident);
    if (!object) {
      traceObj(TRACE_ERROR, __LINE__, fn, "invalid pointer");
      return result = kFailure;
    }
    DWORD ret = 0;
    // A failed reset is traced and no more; the device's configuration is still set below. A
    // missing interface, in contrast, ends the step.
    if (FAILED(object->setInitial(&ret)) || ret != 0) traceObj(TRACE_ERROR, __LINE__, fn, "cannot set object to initial");
  }
  DWORD ret = 0;
  // Follows the reset, so that the configuration read from the device is the one left in the
  // object.
  const HRESULT hr = configuration->setCfgActConfiguration(static_cast<DWORD>(current), &ret);
  if (FAILED(hr) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "cannot set current configuration from upload to %d", static_cast<int>(current));
    result = codeOf(hr, ret, kFailure);
    // Compares the low 16 bits only. Code 5 with current -1 becomes 0 and the version is still
    // recorded; code 5 with current 2 stays an error and ends the step.
    if ((ret & 0xFFFF) == kUploadCfgUnknown && current == kUploadNoCfg) result = 0;
    if (result != 0) return result;
  }
  return result = setUploadedVersion(kStepHeader, kUploadedData, stamp, fn,
                                     "cannot set version for header after upload");
}

DWORD CBOFrameThread::internalUploadUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                          ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                          DWORD /*options*/) {
  // The tables take a detour: read from the device, written as a Units section into the job's
  // storage, then given to the instance as a stream over that section.
  constexpr const char* fn = "CBOFrameThread::internalUploadUnits";
  CComQIPtr<IMC_InternalUpload> upload(m_ifInstance.getInterface());
  DWORD result = 0;
  const StepScope stepScope(fn, entity, result);
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, upload != nullptr);
      result != 0)
    return result;
  FsSectMan file(storage);
  FsSecCl* section = nullptr;
  // Both tests are needed because section is dereferenced below. The section is opened before the
  // device is asked, so a storage problem costs no transfer.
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
  // The device's records are turned into the types writeUnitsSection takes: a list that keeps the
  // order received, and a map from dimension to its current unit.
  UnitConvList list;
  for (const YdbUnitInfo& u : units) list.push_back(UnitConvEntry{u.key, u.first, u.second});
  CurrentUnitMap current;
  for (const auto& [dimension, unit] : pairs) current[static_cast<LONG>(dimension)] = static_cast<LONG>(unit);
  section->seek(0, kFromStart);
  writeUnitsSection(*section, list, current);
  // Has to come before the stream is taken, so that the instance reads the complete section.
  section->flush();
  CComPtr<IStream> content;
  section->getIStreamPtr(&content.p);
  DWORD ret = 0;
  // Without a stream the call is left out and E_FAIL takes its place, so cleanup and error
  // handling below are the same for both cases.
  const HRESULT hr = content ? upload->processUnitsUploadStream(0, content, 0, &ret) : E_FAIL;
  if (FAILED(hr)) traceObj(TRACE_ERROR, __LINE__, fn, "processUnitsUploadStream failed");
  result = codeOf(hr, ret, kFailure);
  // The stream sits on the section, so it is released before the section is unlocked. Both happen
  // before result is tested, which keeps the failure path from leaving the section locked.
  content.Release();
  section->Unlock();
  if (result != 0) return result;
  return result = setUploadedVersion(kStepUnits, kUploadedData, stamp, fn, "cannot set version for unit after upload");
}

DWORD CBOFrameThread::internalUploadSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                           ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                           DWORD /*options*/) {
  // Two interfaces of the instance are used: download writes the project's values into the
  // section, upload takes the merged content back. Both are required in either mode, although
  // online mode does not call download.
  constexpr const char* fn = "CBOFrameThread::internalUploadSysVar";
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_InternalDownload> download(ident);
  CComQIPtr<IMC_InternalUpload> upload(ident);
  const DWORD mode = uploadMode(m_dwTypeOptions);
  DWORD result = 0;
  const StepScope stepScope(fn, entity, result);
  if (result = uploadStepOpening(fn, "invalid pointer", entity, handler, stream, storage, download && upload);
      result != 0)
    return result;
  FsSectMan file(storage);
  FsSecCl* opened = nullptr;
  // The section must be an FsSecData, because the stream fills that type directly. A failed open
  // and a section of another class both end as null and share one error path.
  auto* section = file.OpenSect("SysVarDefaultWerte", opened, FS_OPEN_CREATE, &FsSecData::create) == 0
                      ? dynamic_cast<FsSecData*>(opened)
                      : nullptr;
  if (section == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "OpenSect failed");
    return result = kFailure;
  }
  // From the device's files the device's values overwrite the project's where it has them.
  if (mode == ConfigTOStream::kUploadFile) {
    // A stream of its own, released before the Unlock below, so that it no longer holds the
    // section when the device's values are written.
    CComPtr<IStream> content;
    section->getIStreamPtr(&content.p);
    DWORD ret = 0;
    const HRESULT hr = content ? download->getSysVarStream(ESProtectObject, content, &ret) : E_FAIL;
    content.Release();
    if (FAILED(hr) || ret != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "getSysVarStream failed");
      return result = codeOf(E_FAIL, ret, kFailure);
    }
    // The instance wrote through the stream, so its return code may not show a storage error.
    // Unlocking and asking the section itself catches an incomplete base before the device's
    // values go on top.
    if (section->Unlock() != 0 || section->getError() != FS_SEC_OK) {
      traceObj(TRACE_ERROR, __LINE__, fn, "StreamError");
      return result = kFailure;
    }
  }
  // In file mode the section already holds the project's values, so this call must come second;
  // the other way round the project's values would overwrite the device's.
  if (!stream->getSVSDataSection(*section, mode, nullptr, nullptr)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "upload SysVars failed");
    stream->reportLastError(handler, nullptr);
    return result = kSectionNotRead;
  }
  // Filling the section moves its position, and the instance has to read from the beginning.
  section->seek(0, kFromStart);
  CComPtr<IStream> content;
  section->getIStreamPtr(&content.p);
  DWORD ret = 0;
  // The mode travels with the data, so the instance knows which way the values were read. The
  // entity goes along as well, letting the instance report progress within this step.
  const HRESULT hr = content ? upload->processSysVarsUploadStream(mode, content, entity, &ret) : E_FAIL;
  if (FAILED(hr)) traceObj(TRACE_ERROR, __LINE__, fn, "processSysVarsUploadStream failed");
  result = codeOf(hr, ret, kFailure);
  content.Release();
  section->Unlock();
  // Reached after stream and section were given back. With an error the stamp is not recorded, so
  // the section does not count as uploaded.
  if (result != 0) return result;
  return result = setUploadedVersion(kStepSysVar, kUploadedData, stamp, fn,
                                     "cannot set version for sys-var after upload");
}

// Touches neither the instance nor its recorded version: the stamp is ignored and the code of
// notSupportedStep is returned. If that is not 0, the sections after this one do not run.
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
