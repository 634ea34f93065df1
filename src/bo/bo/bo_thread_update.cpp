// The update steps of the instance class: activation and alarm settings, taken over from the
// update source.
#include "base/progress/progress_helper.h"
#include "bo/bo/bo_thread.h"
#include "bo/boframe/frame/job_steps.h"
#include "co/trace/trace.h"
#include "hostif/activation.h"
#include "hostif/alarm_config.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"

using namespace job_steps;

// Copies the activation only if reading it succeeded. "Not supported" from either the read or the
// write becomes 0 before the result is put out, so such a pair does not fail the update.
DWORD CBOThread::internalUpdateActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  constexpr const char* fn = "CBOThread::internalUpdateActivation";
  CComQIPtr<IMC_Activation> source(m_ifUpdateSource.getInterface());
  CComQIPtr<IMC_Activation> target(m_ifInstance.getInterface());
  DWORD result = 0;
  const StepScope stepScope(entity, result);
  static constexpr UpdateOpening opening{fn, "couldn't get activation interface", TRACE_ERROR, 0, false};
  if (!openUpdateStep(opening, handler, entity, source != nullptr && target != nullptr, result)) return result;
  BOOL active = FALSE;
  DWORD ret = 0;
  result = callCode(source->getActivation(&active, &ret), ret);
  if (result == 0) result = callCode(target->setActivation(active, &ret), ret);
  // Versions without activation answer "not supported": nothing to take over.
  if (result == kNotSupported) result = 0;
  putOutResult(handler, result);
  return result;
}

namespace {

// Writes one alarm's settings into the instance; the instance's refusals are not reported.
void takeOverAlarm(IMC_AlarmConfig& target, DWORD id, LONG reaction, LONG type, const ESAlmIndexValue* reactions,
                   DWORD reactionCount, const ESAlmIndexValue* params, DWORD paramCount) {
  // ret is overwritten by each call and never read, and the returned codes are dropped, so one
  // refused setting does not keep the following ones from being tried. With a count of 0 the
  // matching array is not touched and may be null.
  DWORD ret = 0;
  target.setActGlobalReaction(id, reaction, &ret);
  target.setActGlobalType(id, type, &ret);
  for (DWORD i = 0; i < reactionCount; ++i) target.setActLocalReaction(id, reactions[i].index, reactions[i].value, &ret);
  for (DWORD i = 0; i < paramCount; ++i) target.setActLocalParam(id, params[i].index, params[i].value, &ret);
}

}  // namespace

// Takes over the alarm settings one alarm at a time. The first failing read from the source ends
// the loop, but alarms already written stay in the instance; nothing is rolled back. Refusals by
// the instance do not show in the result.
DWORD CBOThread::internalUpdateAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  constexpr const char* fn = "CBOThread::internalUpdateAlmCfg";
  CComQIPtr<IMC_AlarmConfig> source(m_ifUpdateSource.getInterface());
  CComQIPtr<IMC_AlarmConfig> target(m_ifInstance.getInterface());
  DWORD result = 0;
  const StepScope stepScope(entity, result);
  static constexpr UpdateOpening opening{fn, "couldn't get alarm interface", TRACE_ERROR, 0, false};
  if (!openUpdateStep(opening, handler, entity, source != nullptr && target != nullptr, result)) return result;
  DWORD count = 0;
  DWORD* ids = nullptr;
  BSTR* names = nullptr;
  DWORD ret = 0;
  result = callCode(source->getAlarmList(&count, &ids, &names, &ret), ret);
  // If the list call failed, result is already non-zero and the loop is skipped, while the release
  // code below still runs.
  for (DWORD i = 0; i < count && result == 0; ++i) {
    LONG reaction = 0;
    LONG confirm = 0;
    LONG type = 0;
    LONG diag = 0;
    DWORD reactionCount = 0;
    // Both array pointers start as null for each alarm, so the frees at the end of the pass are
    // harmless when a read failed before filling them.
    ESAlmIndexValue* reactions = nullptr;
    DWORD paramCount = 0;
    ESAlmIndexValue* params = nullptr;
    // All four values are read, but only reaction and type are passed on; confirm and diag are not
    // carried over.
    result = callCode(source->getActGlobalReaction(ids[i], &reaction, &confirm, &type, &diag, &ret), ret);
    if (result == 0)
      result = callCode(
          source->getActLocalAlarmValues(ids[i], &reactionCount, &reactions, &paramCount, &params, &ret), ret);
    if (result == 0) takeOverAlarm(*target, ids[i], reaction, type, reactions, reactionCount, params, paramCount);
    CoTaskMemFree(reactions);
    CoTaskMemFree(params);
  }
  // The names are not used, yet they belong to the caller. Each string is freed before the array
  // that holds the pointers, and all count strings are covered even when the loop above stopped
  // early.
  for (DWORD i = 0; names != nullptr && i < count; ++i) SysFreeString(names[i]);
  CoTaskMemFree(names);
  CoTaskMemFree(ids);
  putOutResult(handler, result);
  return result;
}
