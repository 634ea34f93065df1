// The online copy job: copies kinds of the object's data from one storage location of the
// device to another. Only the project's own object on the device is copied; the frame supports
// no copy step, the instance class the configuration from the download location into the
// device's working memory.
#include <memory>

#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "bo/boframe/frame/frame_thread.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

// Every entity of the job and of its data step is registered with this same weight, so none counts
// for more than another.
constexpr double kCopyWeight = 1.0;
// One location code each; bits 0 and 1 must be clear.
constexpr DWORD kLocationReserved = 0x3;
// Each code is a single bit, so a location that combines two of them can be told from a plain one
// by counting.
constexpr DWORD kLocationCodes[] = {0x100, 0x200, 0x400, 0x800};
// Result of internalOnlineCopy when validCopyLocations turns down the source and target pair.
constexpr DWORD kBadLocations = 12;
// The state flag of an object whose device instance is the project's.
constexpr DWORD kStateOnlineIdentical = 0x400;
constexpr DWORD kNotIdentical = 0x19;
// Put out through the handler by checkCopyIdentity, just before it returns kNotIdentical.
constexpr DWORD kMsgNotIdentical = 9003;

}  // namespace

// Judges each location alone, then the pair. 0x101 fails because bit 0 is set, and 0x300 fails
// because it holds both 0x100 and 0x200, which makes the count 2.
bool CBOFrameThread::validCopyLocations(DWORD source, DWORD target) {
  const auto oneLocation = [](DWORD location) {
    if ((location & kLocationReserved) != 0) return false;
    int codes = 0;
    for (DWORD code : kLocationCodes) codes += (location & code) != 0 ? 1 : 0;
    return codes < 2;
  };
  // The two are compared only within kCopyLocationField, so locations that differ solely in other
  // bits count as the same place and are refused.
  return oneLocation(source) && oneLocation(target) && (source & kCopyLocationField) != (target & kCopyLocationField);
}

// Registers the two entities, checks the locations, then leaves the work to internalCopyData.
// Failure returns assign result first because the finish guard and both entity managers were given
// its address.
DWORD CBOFrameThread::internalOnlineCopy(CmMessageHandler* handler, IMC_ProcessProgress* callback) {
  constexpr const char* fn = "CBOFrameThread::internalOnlineCopy";
  DWORD result = 0;
  CProcessFinishedCaller finish(callback, &result, kComponentPart);
  if (handler == nullptr || callback == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "bad interface");
    return result = kFailure;
  }
  CProgressConcManager concManager(callback);
  CProgressConcentrator* conc = concManager.getConcentrator();
  // From here on handler is known to be non-null, so failures can also be put out to it, which the
  // interface check above cannot do.
  if (conc == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error creating concentrator");
    putOutResult(handler, kFailure);
    return result = kFailure;
  }
  CFnProgressEntityManager internal(conc, String("BOOnlineCopyInternal"), kCopyWeight, &result, kComponentPart);
  CFnProgressEntityManager data(conc, String("BOCopyData"), kCopyWeight, &result, kComponentPart);
  if (!entitiesCreated(fn, {&internal, &data})) {
    putOutResult(handler, kFailure);
    return result = kFailure;
  }
  // Until here the guard reports the end of callback. Once both entities exist below it the guard
  // must let go, or the end would be reported a second time.
  finish.detach();
  if (!validCopyLocations(m_dwCopySource, m_dwCopyTarget)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "bad src or dst param");
    return result = kBadLocations;
  }
  if (!canContinue(internal.entity())) return result = kCancelled;
  // The data step finishes its entity on every path it fails, so it is handed over.
  CComPtr<IMC_ProcessProgress> dataEntity = data.take();
  result = internalCopyData(handler, dataEntity);
  // On success this waits for the data entity and takes its code as the result; after a failure it
  // finishes the entity only if that has not happened yet.
  finishStep(conc, dataEntity, result);
  return result;
}

// Returns 0 only when the object's state flags could be read and contain kStateOnlineIdentical.
// Flags of 0xC00 pass, while 0x800 gives the message and kNotIdentical.
DWORD CBOFrameThread::checkCopyIdentity(CmMessageHandler* handler, const char* function) const {
  CComPtr<IMC_Context> context = const_cast<CCoIfHolderPtr<IMC_Context>&>(m_ifContext).getInterface();
  CComPtr<IMC_PmObjectData> data;
  DWORD flags = 0;
  DWORD ret = 0;
  // Starts as a failure, so a missing context or a refused QueryInterface ends in the same error
  // branch as a failed flag read.
  HRESULT hr = E_NOINTERFACE;
  if (context && SUCCEEDED(context->QueryInterface(uuidof<IMC_PmObjectData>(), reinterpret_cast<void**>(&data.p))))
    hr = data->getFlagsByID(getObjectID(), PmStateFlags, &flags, &ret);
  if (hr != S_OK || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, function, "error reading State Flags QI by IMC_PmObjectData");
    // The call's own code is preferred; kFailure stands in when the call failed without leaving
    // one.
    return ret != 0 ? ret : kFailure;
  }
  if ((flags & kStateOnlineIdentical) == 0) {
    traceObj(TRACE_NOTE, __LINE__, function, "Instance online not identical");
    putOutMessage(handler, kMsgNotIdentical);
    return kNotIdentical;
  }
  return 0;
}

DWORD CBOFrameThread::internalCopyData(CmMessageHandler* handler, IMC_ProcessProgress* dataEntity) {
  constexpr const char* fn = "CBOFrameThread::internalCopyData";
  // Read once, so that registering and running the steps go by the same set of flags.
  const DWORD flags = m_dwJobFlags;
  DWORD result = 0;
  CProcessFinishedCaller finish(dataEntity, &result, kComponentPart);
  if (handler == nullptr || dataEntity == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "bad interface");
    return result = kFailure;
  }
  CComPtr<IUnknown> online = m_ifOnline.getInterface();
  std::unique_ptr<ConfigTOStream> stream;
  // Also covers the offline case: a null online pointer comes back as kNotOnline. This and the
  // identity check run while the finish guard is still attached, so an early return still finishes
  // dataEntity.
  if (result = openObjectStream(handler, online, fn, stream); result != 0) return result;
  if (result = checkCopyIdentity(handler, fn); result != 0) return result;
  CProgressConcManager concManager(dataEntity);
  CProgressConcentrator* conc = concManager.getConcentrator();
  if (conc == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error creating concentrator");
    putOutResult(handler, kFailure);
    return result = kFailure;
  }
  using Step = DWORD (CBOFrameThread::*)(CmMessageHandler*, IMC_ProcessProgress*, ConfigTOStream*);
  // The entity stays null for a step whose flag is not set, and the run loop takes that as the
  // sign to skip it.
  struct CopyStep {
    DWORD flag;
    const char* name;
    Step step;
    std::unique_ptr<CFnProgressEntityManager> entity;
  };
  // Registered in this order, run in the order of kRunOrder.
  CopyStep steps[] = {
      {kStepHeader, "BOCopyHeader", &CBOFrameThread::internalCopyHeader, nullptr},
      {kStepActivation, "BOCopyActivation", &CBOFrameThread::internalCopyActivation, nullptr},
      {kStepUnits, "BOCopyUnits", &CBOFrameThread::internalCopyUnits, nullptr},
      {kStepSysVar, "BOCopySysVar", &CBOFrameThread::internalCopySysVar, nullptr},
      {kStepConfig, "BOCopyConfig", &CBOFrameThread::internalCopyConfig, nullptr},
      {kStepAlarms, "BOCopyAlmCfg", &CBOFrameThread::internalCopyAlmCfg, nullptr},
  };
  CFnProgressEntityManager internal(conc, String("BOCopyDataInternal"), kCopyWeight, &result, kComponentPart);
  bool registered = internal.entity() != nullptr;
  // All selected steps are registered before the first one runs. A failed registration does not
  // stop the loop; it is remembered in registered and handled once below.
  for (CopyStep& s : steps) {
    if ((flags & s.flag) == 0) continue;
    s.entity = std::make_unique<CFnProgressEntityManager>(conc, String(s.name), kCopyWeight, &result, kComponentPart);
    registered = registered && s.entity->entity() != nullptr;
  }
  if (!registered) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error creating entities");
    putOutResult(handler, kFailure);
    return result = kFailure;
  }
  finish.detach();
  if (!canContinue(internal.entity())) return result = kCancelled;
  // The values are indexes into steps, so adding or moving an entry there means adapting this
  // list. With only the header and units flags set, indexes 0 and 2 run, in that order.
  constexpr size_t kRunOrder[] = {1, 0, 2, 3, 4, 5};  // activation first
  for (size_t index : kRunOrder) {
    CopyStep& s = steps[index];
    if (!s.entity) continue;
    // Asked again before each step, so a cancel takes effect between steps and the remaining ones
    // are not started.
    if (!canContinue(internal.entity())) return result = kCancelled;
    CComPtr<IMC_ProcessProgress> entity = s.entity->take();
    // Unlike in the check job, the first failure ends the run. The call through the member pointer
    // reaches a derived class's override if the step is virtual.
    if (result = (this->*s.step)(handler, entity, stream.get()); result != 0) return result;
    // A step that returned 0 can still fail here through the code its entity finished with, and
    // the next step starts only after this wait.
    if (result = conc->waitForEntityReady(entity); result != 0) return result;
  }
  return result;
}

// ---- the steps ----

DWORD CBOFrameThread::runCopyStep(const char* function, CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                  ConfigTOStream* stream, const std::function<DWORD()>& work) {
  // Common frame of the copy steps. The guard is set up before the checks, so the entity is
  // finished with the step's result on each return path.
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  const bool ready = handler != nullptr && entity != nullptr && stream != nullptr;
  if (result = openStep(function, "pointer is invalid", entity, ready); result != 0) return result;
  // An empty work function means the step has no implementation at this level and yields
  // kNotSupported.
  return result = work ? work() : kNotSupported;
}

// Passes no work to runCopyStep, as do the five steps below, so selecting one of them fails the
// copy unless a derived class supplies the step.
DWORD CBOFrameThread::internalCopyHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                         ConfigTOStream* stream) {
  return runCopyStep("CBOFrameThread::internalCopyHeader", handler, entity, stream);
}

DWORD CBOFrameThread::internalCopyActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream) {
  return runCopyStep("CBOFrameThread::internalCopyActivation", handler, entity, stream);
}

DWORD CBOFrameThread::internalCopyUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                        ConfigTOStream* stream) {
  return runCopyStep("CBOFrameThread::internalCopyUnits", handler, entity, stream);
}

DWORD CBOFrameThread::internalCopySysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                         ConfigTOStream* stream) {
  return runCopyStep("CBOFrameThread::internalCopySysVar", handler, entity, stream);
}

// The step the instance class replaces; this base version only checks its arguments and declines.
DWORD CBOFrameThread::internalCopyConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                         ConfigTOStream* stream) {
  return runCopyStep("CBOFrameThread::internalCopyConfig", handler, entity, stream);
}

DWORD CBOFrameThread::internalCopyAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                         ConfigTOStream* stream) {
  return runCopyStep("CBOFrameThread::internalCopyAlmCfg", handler, entity, stream);
}
