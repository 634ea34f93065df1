// The upload job: its starters, the job in an in-memory file with the host's sequential access
// paused, and the data pass, which checks the object on the device (address, identification,
// existence, type) and runs the upload steps in their order.
#include <cstring>
#include <memory>

#include "base/fs/fs_fileman.h"
#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "bo/boframe/frame/frame_inst.h"
#include "bo/boframe/frame/frame_thread.h"
#include "bo/boframe/frame/seqacc_helper.h"
#include "co/com/co_smartptr.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "hostif/type_config.h"
#include "onl/YDBservice/config_loader.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

// Used for both entities of the job and for each step entity, so they carry equal weight within
// their concentrator.
constexpr double kUploadWeight = 1.0;
// Notifications around the data pass.
constexpr DWORD kNotifyUploadBegins = 38;
// Sent once the job storage could be opened, even if the upload was then cancelled or failed.
constexpr DWORD kNotifyUploadEnds = 39;
// A selected step runs even when the device's section equals the project's.
constexpr DWORD kOptionForceSteps = 0x40000;
// Bit 0 of the consistency word: the dependencies must stay consistent.
constexpr DWORD kConsistencyDependencies = 0x1;
constexpr DWORD kNotConsistent = 25;
// Results of the object checks.
constexpr DWORD kUploadObjectMissing = 5;
constexpr DWORD kUploadTypeMismatch = 10;
constexpr DWORD kMsgObjectMissing = 4065;
constexpr DWORD kMsgTypeIncompatible = 5059;

// The device's type is the own one or a later major version of it.
bool compatibleType(const QVX_VersionStamp& own, const QVX_VersionStamp& device) {
  // Own major 3 accepts a device with 3 or 4 but not 2, and a different guid is refused whatever
  // the numbers. No other field of the stamp is compared.
  return own.guid == device.guid && own.major <= device.major;
}

}  // namespace

// ---- the job ----

DWORD CBOFrameThread::internalUpload(CmMessageHandler* handler, IMC_ProcessProgress* callback) {
  // Runs the upload in stages that share one result: each stage starts only while it is 0, so the
  // first error is what the caller gets. The pause object is a local, so sequential access stays
  // paused until the method returns, on early exits as well.
  constexpr const char* fn = "CBOFrameThread::internalUpload";
  FsFileMan file;
  DWORD result = 0;
  DWORD outFlags = 0;
  CProgressConcManager conc(callback);
  // Holds the address of result, not a copy, which is why the early returns below assign result
  // before leaving.
  CProcessFinishedCaller finish(callback, &result, kComponentPart);
  CFnProgressEntityManager data(conc.getConcentrator(), String("BOFrameUploadData"), kUploadWeight, &result,
                                kComponentPart);
  CFnProgressEntityManager internal(conc.getConcentrator(), String("BOFrameUploadInternal"), kUploadWeight, &result,
                                    kComponentPart);
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CSeqAccPause pause(ident);
  RTMMTraceScope scope("0", fn);
  if (callback == nullptr || handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "bad interface");
    return result = kFailure;
  }
  if (!entitiesCreated(fn, {&data, &internal})) return result = kFailure;
  // Needed for the checks above, where the entities might not exist yet. From here the two
  // entities, which also watch result, account for the outcome.
  finish.detach();
  {
    // The block limits the life of the storage reference. It has to be released before the file
    // beneath it is unlocked and closed.
    CComPtr<IStorage> storage;
    // Failure comes in two forms. False ends the job at once, before a notification was sent; true
    // with a non-zero result skips the work but still runs through the notifications and the
    // closing of the file.
    if (!openJobStorage(fn, handler, callback, file, storage, result)) return result = kFailure;
    // Cancellation is tested only while result is 0, so it cannot hide an earlier error.
    if (result == 0 && !canContinue(callback)) result = kCancelled;
    // Not tied to result, so that it is matched by the end notification below in each case.
    notify(kNotifyUploadBegins);
    if (result == 0) result = internalUploadData(handler, data.entity(), storage, outFlags);
    if (result == 0) result = waitForStep(conc.getConcentrator(), data);
  }
  // Unlocking is attempted after a successful pass only, and its failure turns the success into
  // kFailure. CloseFile follows either way.
  if (result == 0 && file.Unlock() != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "Unlock Storage failed");
    result = kFailure;
  }
  file.CloseFile();
  // outFlags names the steps that ran. The answer of internalPutOutMsg becomes the job's result,
  // so even a completed data pass can end with a non-zero code here.
  if (result == 0) result = canContinue(callback) ? internalPutOutMsg(handler, kPutOutUploadEnd, outFlags) : kCancelled;
  notify(kNotifyUploadEnds);
  return result;
}

// Returns 0 when the steps may run. Local interfaces, the connection and the address come first,
// then the questions to the device, so a missing precondition ends the check before the object is
// looked up there.
DWORD CBOFrameThread::checkUploadObject(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                        ConfigTOStream& stream) {
  constexpr const char* fn = "CBOFrameThread::internalUploadData";
  CComPtr<IMC_TypeIdent> type = m_ifType.getInterface();
  CComQIPtr<IMC_RtTypeIdent> rtType(type);
  CComPtr<IMC_Context> context = m_ifContext.getInterface();
  CComQIPtr<IMC_InternalPmObjectData> objectData(context);
  CComQIPtr<IMC_ProjectNavigate> navigate(context);
  CComQIPtr<IMC_InstallNavigate> install(context);
  CComPtr<IUnknown> online = m_ifOnline.getInterface();
  if (!rtType || !objectData || !navigate || !install) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid pointer");
    return kFailure;
  }
  // Tested apart from the other interfaces because a missing connection has its own code and is
  // reported to the handler, while a missing interface is just traced.
  if (!online) {
    traceObj(TRACE_ERROR, __LINE__, fn, "not online");
    putOutResult(handler, kNotOnline);
    return kNotOnline;
  }
  CLogAddr address;
  // The one read of the address: a second one could fail unseen and leave the object's
  // address empty, as if it were the device's own.
  if (const DWORD code = addressStream(handler, stream, fn, address); code != 0) return code;
  const GUID objectId = getObjectID();
  GUID identification{};
  DWORD ret = 0;
  if (FAILED(objectData->getInstanceIdentification(objectId, ESProtectObject, &identification, &ret)) || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error on getInstanceIdentification");
    // The code is the low 16 bits of ret: 0x10005 gives 5. When the call itself failed without
    // setting ret, kFailure stands in.
    const DWORD code = ret != 0 ? ret & 0xFFFF : kFailure;
    putOutResult(handler, code);
    return code;
  }
  // Objects of the device's own address (second part 0) always exist there.
  if (address.getSecond() == 0) return canContinue(entity) ? 0 : kCancelled;
  GUID superior{};
  DWORD superRet = 0;
  // A failed call ends the check, but a non-zero superRet does not: it means there is no superior
  // object, which matters for a type mismatch below.
  if (FAILED(navigate->getSuperObject(objectId, &superior, &superRet))) {
    traceObj(TRACE_ERROR, __LINE__, fn, "cannot call getSuperObject");
    return kFailure;
  }
  const bool hasSuperior = superRet == 0;
  ConfigLoader loader(online);
  loader.stopSendingWhen(stream.sendStop());  // as the job's stream
  ConfigLoaderIdentity identity;
  identity.addr = address;
  ConfigLoaderObject found;
  bool exists = false;
  const bool answered = loader.existTO(identity, found, exists);
  QVX_VersionStamp own = invalidStamp();
  if (answered && FAILED(rtType->getRuntimeID(&own))) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error on getRuntimeID");
    putOutResult(handler, kFailure);
    return kFailure;
  }
  // No answer and an answer that the object is absent end alike, with the same message and code.
  // Past this point own and found are both filled.
  if (!answered || !exists) {
    traceObj(TRACE_ERROR, __LINE__, fn, "to doesn't exist");
    putOutMessage(handler, kMsgObjectMissing);
    return kUploadObjectMissing;
  }
  if (!compatibleType(own, found.second)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "to has an invalid type");
    // The lookups up to the message serve its text alone. If one of the names cannot be found, the
    // message is left out and the outcome stays the same.
    GUID deviceType{};
    DWORD idRet = 0;
    CSmartCoTaskMemFree<char> deviceName;
    DWORD nameRet = 0;
    CSmartCoTaskMemFree<char> ownName;
    if (SUCCEEDED(install->getTypeIDByRTID(found.second, &deviceType, &idRet)) && idRet == 0 &&
        SUCCEEDED(install->getTypeNameByID(deviceType, &deviceName, &nameRet)) && nameRet == 0 &&
        SUCCEEDED(type->getName(&ownName)))
      putOutMessage(handler, kMsgTypeIncompatible, ownName.get(), deviceName.get());
    // An object with a superior is not stopped by the mismatch: the message is given and the check
    // goes on to the identification.
    if (!hasSuperior) return kUploadTypeMismatch;
  }
  // The object on the device carries another identification than the project's. The upload goes on
  // if internalPutOutMsg returns 0; its other codes end it.
  if (std::memcmp(&identification, &found.id, sizeof(GUID)) != 0) {
    if (const DWORD code = internalPutOutMsg(handler, kPutOutUploadOther, 0); code != 0) return code;
  }
  return canContinue(entity) ? 0 : kCancelled;
}

// Checks the object, then passes each selected section through one lambda. That lambda and the
// steps share result, the stream and the device stamp, so the sections must run one after another.
DWORD CBOFrameThread::internalUploadData(CmMessageHandler* handler, IMC_ProcessProgress* dataEntity,
                                         IStorage* storage, DWORD& outFlags) {
  constexpr const char* fn = "CBOFrameThread::internalUploadData";
  const DWORD flags = m_dwJobFlags;
  const DWORD options = m_dwOptions;
  const DWORD typeOptions = m_dwTypeOptions;
  const bool dependencies = (m_dwConsistency & kConsistencyDependencies) != 0;
  DWORD result = 0;
  CProgressConcManager concManager(dataEntity);
  CProgressConcentrator* conc = concManager.getConcentrator();
  CProcessFinishedCaller finish(dataEntity, &result, kComponentPart);
  // Entities are created for the unselected steps too, so one failed creation ends the job before
  // the device is asked for anything.
  const auto header = stepEntity(conc, "BOFrameUploadHeader", kUploadWeight, result);
  const auto activation = stepEntity(conc, "BOFrameUploadActivation", kUploadWeight, result);
  const auto units = stepEntity(conc, "BOFrameUploadUnits", kUploadWeight, result);
  const auto sysVar = stepEntity(conc, "BOFrameUploadSysVar", kUploadWeight, result);
  const auto cfgStruct = stepEntity(conc, "BOFrameUploadCfgStruct", kUploadWeight, result);
  const auto cfgVar = stepEntity(conc, "BOFrameUploadCfgVar", kUploadWeight, result);
  const auto alarms = stepEntity(conc, "BOFrameUploadAlmCfg", kUploadWeight, result);
  const auto dataInternal = stepEntity(conc, "BOFrameUploadDataInternal", kUploadWeight, result);
  RTMMTraceScope scope("0", fn);
  // Cleared before the first check, so the caller never sees bits from an earlier value.
  outFlags = 0;
  if (dataEntity == nullptr || handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid pointer");
    return result = kFailure;
  }
  if (!entitiesCreated(fn, {header.get(), activation.get(), units.get(), sysVar.get(), cfgStruct.get(), cfgVar.get(),
                            alarms.get(), dataInternal.get()}))
    return result = kFailure;
  finish.detach();
  CComPtr<IUnknown> online = m_ifOnline.getInterface();
  ConfigTOStream stream(online);
  stream.stopSendingWhen(sendStop());  // an ended job asks the device nothing more
  if (result = checkUploadObject(handler, dataEntity, stream); result != 0) return result;

  // One stamp serves all sections: internalPrepareStream gets it first, then the step records it.
  // Each step must therefore finish before the next section is prepared.
  CVersionStamp deviceStamp = invalidStamp();
  using Step = DWORD (CBOFrameThread::*)(CmMessageHandler*, IMC_ProcessProgress*, ConfigTOStream*, IStorage*,
                                         const CVersionStamp&, DWORD);
  // A selected section step: the version check, the step when the section differs (or is
  // forced), then its entity; a lost dependency consistency ends the job with 25.
  const auto section = [&](DWORD stepFlag, bool selected, DWORD kind, bool structurePart,
                           CFnProgressEntityManager& entity, Step step) {
    // result is captured by reference, so after the first failure the remaining calls below do
    // nothing.
    if (result != 0 || !selected) return;
    if (!canContinue(dataEntity)) {
      result = kCancelled;
      return;
    }
    bool changed = false;
    bool checkDependencies = dependencies;
    bool complement = false;
    result = internalPrepareStream(handler, &stream, kind, structurePart, deviceStamp, changed, checkDependencies,
                                   complement);
    // Tested before result, so a lost consistency replaces even an error code from the
    // preparation. With dependencies true and the flag coming back false, the job ends with 25.
    if (checkDependencies != dependencies) {
      result = kNotConsistent;
      return;
    }
    // Forcing comes after the preparation and the dependency check, so it overrides an unchanged
    // section but neither of those failures.
    if (result == 0 && (options & kOptionForceSteps) != 0) changed = true;
    if (result != 0 || !changed) return;
    result = (this->*step)(handler, entity.entity(), &stream, storage, deviceStamp, options);
    // Set even when the step failed: the bit says that the step was started, not that it
    // succeeded.
    outFlags |= stepFlag;
    if (result == 0) result = waitForStep(conc, entity);
  };
  // The header goes first because its step sets the instance's current configuration, which is
  // then in place when the later sections are handed over.
  section(kStepHeader, (flags & kStepHeader) != 0, kStepHeader, false, *header, &CBOFrameThread::internalUploadHeader);
  section(kStepActivation, (flags & kStepActivation) != 0, kStepActivation, false, *activation,
          &CBOFrameThread::internalUploadActivation);
  section(kStepUnits, (flags & kStepUnits) != 0, kStepUnits, false, *units, &CBOFrameThread::internalUploadUnits);
  section(kStepSysVar, (flags & kStepSysVar) != 0, kStepSysVar, false, *sysVar, &CBOFrameThread::internalUploadSysVar);
  // kStepConfig drives two sections, first the structure and then, if the type option asks for it,
  // the values. Both set the same bit in outFlags, so the end message cannot tell them apart.
  section(kStepConfig, (flags & kStepConfig) != 0, kStepConfig, true, *cfgStruct,
          &CBOFrameThread::internalUploadCfgStruct);
  section(kStepConfig, (flags & kStepConfig) != 0 && (typeOptions & kTypeOptionCfgValues) != 0, kStepConfig, false,
          *cfgVar, &CBOFrameThread::internalUploadCfgVar);
  section(kStepAlarms, (flags & kStepAlarms) != 0, kStepAlarms, false, *alarms,
          &CBOFrameThread::internalUploadAlmCfg);
  return result;
}
