// The check job: the instance's consistency entries, its connections, its system variables
// and its configuration. Every check runs even after an earlier one failed, so the caller sees
// all findings; the job's result is the first failure. The findings themselves reach the
// caller's display through the checks, which report to the entity handed to them.
#include <memory>

#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "bo/boframe/frame/frame_thread.h"
#include "co/trace/trace.h"
#include "hostif/config.h"
#include "hostif/connect.h"
#include "hostif/instance.h"
#include "hostif/protection.h"

namespace {

constexpr double kCheckWeight = 1.0;

}  // namespace

// ---- the shapes check, build and clean share ----

DWORD CBOFrameThread::runEntry(const EntryNames& names, CmMessageHandler* handler, IMC_ProcessProgress* callback,
                               const DataStep& dataStep, const std::function<DWORD()>& closing) {
  DWORD result = 0;
  CProgressConcManager conc(callback);
  CProcessFinishedCaller finish(callback, &result, kComponentPart);
  CFnProgressEntityManager data(conc.getConcentrator(), String(names.dataName), kCheckWeight, &result,
                                kComponentPart);
  CFnProgressEntityManager internal(conc.getConcentrator(), String(names.internalName), kCheckWeight, &result,
                                    kComponentPart);
  if (callback == nullptr || handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, names.function, "bad interface");
    return result = kFailure;
  }
  if (!entitiesCreated(names.function, {&data, &internal})) return result = kFailure;
  finish.detach();
  if (!canContinue(callback)) return result = kCancelled;
  // The data step's own entities finish its entity once they all have: it is handed over and
  // finished here only when the step failed before that.
  CComPtr<IMC_ProcessProgress> dataEntity = data.take();
  result = dataStep(dataEntity);
  finishStep(conc.getConcentrator(), dataEntity, result);
  if (result == 0 && closing) result = closing();
  return result;
}

void CBOFrameThread::finishStep(CProgressConcentrator* conc, IMC_ProcessProgress* entity, DWORD& result) {
  if (result == 0) {
    result = conc->waitForEntityReady(entity);
  } else if (!conc->entityFinished(entity)) {
    processFinished(entity, CProcessFinishedCaller::widenResult(result, kComponentPart));
  }
}

DWORD CBOFrameThread::runInstanceCall(const InstanceCall& step, CmMessageHandler* handler,
                                      IMC_ProcessProgress* entity) {
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  // Checked before anything is made below the entity, which would report its end a second time.
  if (handler == nullptr || entity == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, step.function, "%s", step.pointerText);
    return result = kFailure;
  }
  CProgressConcManager conc(entity);
  std::unique_ptr<CFnProgressEntityManager> callEntity;
  if (step.callName != nullptr)
    callEntity = std::make_unique<CFnProgressEntityManager>(conc.getConcentrator(), String(step.callName),
                                                            kCheckWeight, &result, kComponentPart);
  CFnProgressEntityManager internal(conc.getConcentrator(), String(step.internalName), kCheckWeight, &result,
                                    kComponentPart);
  if ((callEntity && callEntity->entity() == nullptr) || internal.entity() == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, step.function, "error creating entities");
    return result = kFailure;
  }
  finish.detach();
  if (!step.haveInterface) {
    traceObj(TRACE_ERROR, __LINE__, step.function, "couldn't access interfaces");
    return result = kFailure;
  }
  if (!canContinue(entity)) return result = kCancelled;
  // The callee finishes the entity it is handed.
  CComPtr<IMC_ProcessProgress> handed;
  if (callEntity) handed = callEntity->take();
  const HRESULT hr = step.call(handed, &result);
  if (hr != S_OK || result != 0) {
    if (step.failurePrefixed) {
      traceObj(TRACE_ERROR, __LINE__, step.function, "%s", step.failureText);
    } else {
      TraceCtx ctx(__FILE__, step.function);
      traceAt(ctx, TRACE_ERROR, __LINE__, "%s", step.failureText);
    }
    if (result == 0) result = kFailure;
  }
  return result;
}

// ---- the check job ----

DWORD CBOFrameThread::internalCheck(CmMessageHandler* handler, IMC_ProcessProgress* callback) {
  const EntryNames names{"CBOFrameThread::internalCheck", "BOCheckData", "BOCheckInternal"};
  return runEntry(
      names, handler, callback, [&](IMC_ProcessProgress* data) { return internalCheckData(handler, data); },
      [&]() -> DWORD {
        if (!canContinue(callback)) return kCancelled;
        return internalPutOutMsg(handler, kPutOutCheckEnd, 0);
      });
}

DWORD CBOFrameThread::internalCheckData(CmMessageHandler* handler, IMC_ProcessProgress* dataEntity) {
  constexpr const char* fn = "CBOFrameThread::internalCheckData";
  DWORD result = 0;
  CProcessFinishedCaller finish(dataEntity, &result, kComponentPart);
  if (handler == nullptr || dataEntity == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "bad interface");
    return result = kFailure;
  }
  CComPtr<IMC_PmObjectAccessor> accessor = m_ifObjectAccessor.getInterface();
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComQIPtr<IMC_InternalConnect> connect(ident);
  CComQIPtr<IMC_InternalConsistency> consistency(ident);
  CProgressConcManager concManager(dataEntity);
  CProgressConcentrator* conc = concManager.getConcentrator();
  const auto connections = stepEntity(conc, "BOFrameCheckConnect", kCheckWeight, result);
  const auto dataInternal = stepEntity(conc, "BOFrameCheckDataInternal", kCheckWeight, result);
  const auto entries = stepEntity(conc, "BOFrameCheckConsistency", kCheckWeight, result);
  const auto sysVar = stepEntity(conc, "BOFrameCheckSysVar", kCheckWeight, result);
  const auto config = stepEntity(conc, "BOFrameCheckCfgVar", kCheckWeight, result);
  if (!entitiesCreated(fn, {connections.get(), dataInternal.get(), entries.get(), sysVar.get(), config.get()}))
    return result = kFailure;
  finish.detach();
  if (!accessor || !connect || !consistency) {
    traceObj(TRACE_ERROR, __LINE__, fn, "couldn't access interfaces");
    return result = kFailure;
  }
  if (!canContinue(dataEntity)) return result = kCancelled;

  const auto keepFirst = [&](DWORD code) {
    if (result == 0) result = code;
  };
  // A call into the instance failed only when it left no code of its own; otherwise its
  // entity's finish is the step's code. A failed step's entity is finished at once, so the
  // entities finish in step order and the first failure reaches the caller first.
  const auto instanceStep = [&](CFnProgressEntityManager& entity, HRESULT hr, const DWORD& ret) {
    CComPtr<IMC_ProcessProgress> handed = entity.take();
    DWORD code = hr != S_OK && ret == 0 ? kFailure : 0;
    finishStep(conc, handed, code);
    keepFirst(code);
  };
  // The virtual steps finish the entity they are handed, whatever their end.
  const auto ownStep = [&](CFnProgressEntityManager& entity, DWORD (CBOFrameThread::*step)(CmMessageHandler*,
                                                                                           IMC_ProcessProgress*)) {
    CComPtr<IMC_ProcessProgress> handed = entity.take();
    const DWORD code = (this->*step)(handler, handed);
    keepFirst(code != 0 ? code : conc->waitForEntityReady(handed));
  };
  DWORD ret = 0;
  HRESULT hr = consistency->checkConsistencyEntriesAndCount(ESProtectObject, entries->entity(), &ret);
  instanceStep(*entries, hr, ret);
  ret = 0;
  hr = connect->checkConnections(ESProtectObject, accessor, connections->entity(), &ret);
  instanceStep(*connections, hr, ret);
  ownStep(*sysVar, &CBOFrameThread::internalCheckSysVar);
  ownStep(*config, &CBOFrameThread::internalCheckConfig);
  return result;
}

DWORD CBOFrameThread::internalCheckSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  CComPtr<IMC_PmObjectAccessor> accessor = m_ifObjectAccessor.getInterface();
  CComQIPtr<IMC_InternalSysVar> sysVar(m_ifInstance.getInterface());
  const InstanceCall step{.function = "CBOFrameThread::internalCheckSysVar",
                          .callName = "BOFrameCheckSysVarAll",
                          .internalName = "BOFrameCheckSysVarInternal",
                          .pointerText = "pointer is invalid",
                          .haveInterface = accessor && sysVar,
                          .failureText = "checkSysVarAll failed",
                          .failurePrefixed = true,
                          .call = [&](IMC_ProcessProgress* e, DWORD* ret) {
                            return sysVar->checkSysVarAll(ESProtectObject, e, 0, ret);
                          }};
  return runInstanceCall(step, handler, entity);
}

DWORD CBOFrameThread::internalCheckConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  return answerStep("CBOFrameThread::internalCheckConfig", entity, handler != nullptr && entity != nullptr, 0);
}
