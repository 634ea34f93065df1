// The update job: takes the settings of another object of the project (the update source)
// over into the instance, step by step: current configuration, activation, units, system
// variables, configuration values, alarm settings. Nothing goes to the device.
#include <memory>

#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "bo/boframe/frame/frame_thread.h"
#include "bo/boframe/frame/job_steps.h"
#include "co/com/co_ifcookie.h"
#include "co/trace/trace.h"
#include "hostif/instance.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"

using namespace job_steps;

namespace {

// The same weight for every progress entity of the update, on both levels.
constexpr double kUpdateWeight = 1.0;
// The header step's code for a configuration the instance does not have: the update stops
// there without an error.
constexpr DWORD kUpdateCfgUnknown = 5;
// The source has no configuration of its current number; its number is still taken.
constexpr DWORD kSourceCfgMissing = 30;
// Takes one text, the name of the configuration.
constexpr DWORD kMsgUnknownConfiguration = 11000;
// Takes two texts, the unit first and its group second; internalUpdateUnits must keep that order.
constexpr DWORD kMsgUnitRefused = 11002;
constexpr const char* kUnitTextUnknown = "???";

// The one text getUnitStrings answers for a number; false when it answers none or several.
bool unitText(IMC_PhysDimUnits& units, LONG number, String& text) {
  DWORD count = 0;
  BSTR* texts = nullptr;
  DWORD ret = 0;
  const HRESULT hr = units.getUnitStrings(1, &number, &count, &texts, &ret);
  const bool one = SUCCEEDED(hr) && ret == 0 && count == 1 && texts != nullptr;
  if (one) text = String(_bstr_t(texts[0]));
  // Runs on failure and on several answers as well, since the caller of getUnitStrings owns the
  // strings and the array. count and texts start at zero and null, so a call that fills nothing
  // frees nothing.
  for (DWORD i = 0; texts != nullptr && i < count; ++i) SysFreeString(texts[i]);
  CoTaskMemFree(texts);
  return one;
}

}  // namespace

// ---- the job ----

DWORD CBOFrameThread::internalUpdate(CmMessageHandler* handler, IMC_ProcessProgress* callback) {
  constexpr const char* fn = "CBOFrameThread::internalUpdate";
  DWORD result = 0;
  CProgressConcManager conc(callback);
  CProcessFinishedCaller finish(callback, &result, kComponentPart);
  CFnProgressEntityManager data(conc.getConcentrator(), String("BOFrameUpdateData"), kUpdateWeight, &result,
                                kComponentPart);
  CFnProgressEntityManager internal(conc.getConcentrator(), String("BOFrameUpdateInternal"), kUpdateWeight, &result,
                                    kComponentPart);
  if (callback == nullptr || handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "bad interface");
    // The code is assigned and not merely returned: finish and the entities read result through
    // their pointer when they are destroyed, and would otherwise find 0 there.
    return result = kFailure;
  }
  if (!entitiesCreated(fn, {&data, &internal})) return result = kFailure;
  // Up to here finish stands for the callback on the early exits. Once both entities exist they
  // take over, so it is detached before the first cancel test.
  finish.detach();
  if (!canContinue(callback)) return result = kCancelled;
  result = internalUpdateData(handler, data.entity());
  // Waits just after a successful data part; on an error or a cancel the method returns that code
  // directly.
  if (result == 0) result = waitForStep(conc.getConcentrator(), data);
  return result;
}

// Creates an entity per step before any step runs, then works through the steps chosen by
// m_dwJobFlags. It stops at the first nonzero code, and what earlier steps already changed in the
// instance stays.
DWORD CBOFrameThread::internalUpdateData(CmMessageHandler* handler, IMC_ProcessProgress* dataEntity) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateData";
  const DWORD flags = m_dwJobFlags;
  DWORD result = 0;
  CProgressConcManager concManager(dataEntity);
  CProgressConcentrator* conc = concManager.getConcentrator();
  CProcessFinishedCaller finish(dataEntity, &result, kComponentPart);
  const auto header = stepEntity(conc, "BOFrameUpdateHeader", kUpdateWeight, result);
  const auto activation = stepEntity(conc, "BOFrameUpdateActivation", kUpdateWeight, result);
  const auto units = stepEntity(conc, "BOFrameUpdateUnits", kUpdateWeight, result);
  const auto sysVar = stepEntity(conc, "BOFrameUpdateSysVar", kUpdateWeight, result);
  const auto cfgVar = stepEntity(conc, "BOFrameUpdateCfgVar", kUpdateWeight, result);
  const auto alarms = stepEntity(conc, "BOFrameUpdateAlmCfg", kUpdateWeight, result);
  const auto dataInternal = stepEntity(conc, "BOFrameUpdateDataInternal", kUpdateWeight, result);
  if (dataEntity == nullptr || handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "bad interface");
    return result = kFailure;
  }
  if (!entitiesCreated(fn, {header.get(), activation.get(), units.get(), sysVar.get(), cfgVar.get(), alarms.get(),
                            dataInternal.get()}))
    return result = kFailure;
  finish.detach();
  if (!canContinue(dataEntity)) return result = kCancelled;
  // The header's "configuration unknown to the instance" ends its entity as a success.
  if (conc == nullptr || !conc->mapRetCodeForEntity(header->entity(), kUpdateCfgUnknown, 0)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "can't map return code");
    return result = kFailure;
  }
  using Step = DWORD (CBOFrameThread::*)(CmMessageHandler*, IMC_ProcessProgress*);
  // The order of the rows is the order of execution. The header must stay first, as an unknown
  // configuration has to end the update before units or other settings are taken over.
  const struct {
    DWORD flag;
    CFnProgressEntityManager* entity;
    Step step;
  } steps[] = {
      {kStepHeader, header.get(), &CBOFrameThread::internalUpdateHeader},
      {kStepActivation, activation.get(), &CBOFrameThread::internalUpdateActivation},
      {kStepUnits, units.get(), &CBOFrameThread::internalUpdateUnits},
      {kStepSysVar, sysVar.get(), &CBOFrameThread::internalUpdateSysVar},
      {kStepConfig, cfgVar.get(), &CBOFrameThread::internalUpdateConfig},
      {kStepAlarms, alarms.get(), &CBOFrameThread::internalUpdateAlmCfg},
  };
  // With kStepHeader and kStepUnits set, for example, the header row runs, activation is passed
  // over, units runs and the last three rows are skipped.
  for (const auto& s : steps) {
    if ((flags & s.flag) == 0) continue;
    // Cancelling is noticed between steps here, not within one.
    if (!canContinue(dataEntity)) return result = kCancelled;
    CComPtr<IMC_ProcessProgress> entity = s.entity->take();
    result = (this->*s.step)(handler, entity);
    // Bound to the header row on purpose: the same 5 from another step is an ordinary error and
    // goes to the caller by the line below.
    if (s.flag == kStepHeader && result == kUpdateCfgUnknown) return result = 0;
    if (result != 0) return result;
  }
  return result;
}

// The counterpart of the download's notSupportedStep, with just the entity and the handler to
// test. The source and the instance are not touched.
DWORD CBOFrameThread::notSupportedUpdateStep(IMC_ProcessProgress* entity, CmMessageHandler* handler) {
  return answerStep("CBOFrameThread::notSupportedUpdateStep", entity, entity != nullptr && handler != nullptr,
                    kNotSupported);
}

// ---- the steps ----

DWORD CBOFrameThread::internalUpdateHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateHeader";
  CComQIPtr<IMC_Configuration> source(m_ifUpdateSource.getInterface());
  CComQIPtr<IMC_Configuration> target(m_ifInstance.getInterface());
  DWORD result = 0;
  const StepScope stepScope(entity, result);
  static constexpr UpdateOpening opening{fn, "couldn't get cfg interface", TRACE_ERROR, 0, false};
  if (!openUpdateStep(opening, handler, entity, source != nullptr && target != nullptr, result)) return result;
  // Zeroed so that text is null if the source fills nothing; the message and the release below
  // both depend on that.
  ConfigurationDsc current{};
  DWORD ret = 0;
  result = callCode(source->getCfgActConfiguration(&current, &ret), ret);
  // An answer of 30 is set to 0 here, so the branch below still runs and offers current.id to the
  // instance.
  if (result == kSourceCfgMissing) result = 0;
  if (result != 0) {
    putOutResult(handler, result);
  } else if (result = callCode(target->setCfgActConfiguration(current.id, &ret), ret); result == kUpdateCfgUnknown) {
    // Names the configuration to the user in place of a bare error code; a missing name becomes an
    // empty text.
    putOutMessage(handler, kMsgUnknownConfiguration, current.text != nullptr ? current.text : "");
  } else {
    putOutResult(handler, result);
  }
  // Both outcomes come through here, and the release must follow the message, which still uses the
  // text.
  CoTaskMemFree(current.text);
  return result;
}

// Copies the current unit of every group the source lists into the instance. A group the instance
// refuses costs a message but not the step: the loop goes on and result stays 0. A failed read
// from the source does end it.
DWORD CBOFrameThread::internalUpdateUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateUnits";
  CComQIPtr<IMC_PhysDimUnits> source(m_ifUpdateSource.getInterface());
  CComQIPtr<IMC_PhysDimUnits> target(m_ifInstance.getInterface());
  DWORD result = 0;
  const StepScope stepScope(entity, result);
  static constexpr UpdateOpening opening{fn, "couldn't get unit interface", TRACE_ERROR, kFailure, true};
  if (!openUpdateStep(opening, handler, entity, source != nullptr && target != nullptr, result)) return result;
  DWORD count = 0;
  LONG* groups = nullptr;
  DWORD ret = 0;
  if (result = callCode(source->getPossiblePhysDimensions(&count, &groups, &ret), ret); result != 0) {
    putOutResult(handler, result);
    return result;
  }
  // The texts of the last refusal stay for the next when a group has none of its own.
  String unitName(kUnitTextUnknown);
  String groupName(kUnitTextUnknown);
  for (DWORD i = 0; i < count && result == 0; ++i) {
    LONG unit = 0;
    if (result = callCode(source->getCurrentUnit(groups[i], &unit, &ret), ret); result != 0) {
      putOutResult(handler, result);
      // Leaves by break and not by return, so that the groups array is still freed below.
      break;
    }
    // Success needs both a good HRESULT and ret 0. The outcome is kept out of result, because a
    // nonzero result would end the loop.
    if (SUCCEEDED(target->changeUnit(groups[i], unit, &ret)) && ret == 0) continue;
    // Both texts are asked of the source, whose numbers these are. While no lookup has succeeded,
    // the message shows the placeholder.
    unitText(*source, groups[i], groupName);
    unitText(*source, unit, unitName);
    putOutMessage(handler, kMsgUnitRefused, unitName.chars(), groupName.chars());
  }
  CoTaskMemFree(groups);
  return result;
}

// Activation, configuration values and alarm settings share one answer here. Since
// internalUpdateData stops at a nonzero code, choosing such a step can keep the later ones from
// running.
DWORD CBOFrameThread::internalUpdateActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  return notSupportedUpdateStep(entity, handler);
}

DWORD CBOFrameThread::internalUpdateConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  return notSupportedUpdateStep(entity, handler);
}

DWORD CBOFrameThread::internalUpdateAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  return notSupportedUpdateStep(entity, handler);
}
