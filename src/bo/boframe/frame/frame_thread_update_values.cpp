// The system-variable update rule: walks the source's symbol access down structures and
// arrays to their elementary members and copies each value by name into the instance,
// converting type and unit; an incompatible variable is reported and skipped. The instance
// class's configuration walk (bo/bo) follows the same rules.
#include <list>
#include <string>

#include "base/progress/progress_helper.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "bo/boframe/inst_var_cont.h"
#include "bo/boframe/frame/frame_thread.h"
#include "bo/boframe/frame/job_steps.h"
#include "co/trace/trace.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/symbol_access.h"
#include "platform/taskmem.h"

namespace {

using namespace job_steps;

// Masks of the description and handle calls.
constexpr DWORD kSysVarHandles = 0x2410001;
constexpr DWORD kDscByHandle = 0x219;
constexpr DWORD kOwnSysVarByName = 0x259;
// Code of an incompatible system variable.
constexpr DWORD kSysVarSkipped = 142;
constexpr DWORD kMsgSysVarSkipped = 11001;

// Adds code 142 to the codes job_steps::skippedVar accepts. updateSysVar turns such a code into a
// message and a 0, so the walk goes on; a code not matched here ends the whole walk.
bool skippedSysVar(DWORD code) {
  return job_steps::skippedVar(code) || code == kSysVarSkipped;
}

// Clears and frees a task-memory array of handles.
void freeHandles(VARIANT* handles, DWORD count) {
  // Each VARIANT has to be cleared before the block is freed, because CoTaskMemFree releases the
  // memory alone and would leak a string or interface held inside. The null test lets callers pass
  // what a failed call left behind.
  for (DWORD i = 0; handles != nullptr && i < count; ++i) VariantClear(&handles[i]);
  CoTaskMemFree(handles);
}

}  // namespace

// ---- the walks' helpers, shared with the instance class's configuration walk ----

namespace job_steps {

// Takes over the array a description call returned: one new entry in out per record, appended
// after what out already holds, then the block is freed. The caller must not touch records
// afterwards. A null array adds nothing, whatever count says.
void takeAll(ESSymDsc* records, DWORD count, Descriptions& out) {
  for (DWORD i = 0; records != nullptr && i < count; ++i) out.emplace_back().takeFromDsc(records[i]);
  CoTaskMemFree(records);
}

// The handles stay the caller's to free. The records are taken over before the code is looked at,
// so the memory of a failed or partial answer is freed as well.
DWORD describe(IMC_SymbolExt& symbols, DWORD count, VARIANT* handles, Descriptions& out) {
  DWORD described = 0;
  ESSymDsc* records = nullptr;
  DWORD ret = 0;
  const HRESULT hr = symbols.getDscByHdl(kDscByHandle, count, handles, &described, &records, &ret);
  takeAll(records, described, out);
  DWORD code = CBOFrameThread::callCode(hr, ret);
  // Asked for 3 and given 2 with code 0, this is a failure; given 2 with kDescriptionPartial, it
  // is a success. After a 0, out can therefore hold fewer entries than count.
  if (code == 0 && described != count) code = CBOFrameThread::kFailure;
  return code == kDescriptionPartial ? 0 : code;
}

// Same rules as the symbol overload, for configuration handles: the records are taken over first,
// a short answer without a code is a failure, and a partial answer counts as 0.
DWORD describe(IMC_Config& config, DWORD count, const CfgHdl* handles, Descriptions& out) {
  DWORD described = 0;
  ESSymDsc* records = nullptr;
  DWORD ret = 0;
  const HRESULT hr = config.getCfgDscByHdl(kDscByHandle, count, handles, &described, &records, &ret);
  takeAll(records, described, out);
  DWORD code = CBOFrameThread::callCode(hr, ret);
  if (code == 0 && described != count) code = CBOFrameThread::kFailure;
  return code == kDescriptionPartial ? 0 : code;
}

// With kDimensionMismatch the group number itself becomes the unit and the call counts as
// successful: group 7 then gives unit 7. Other codes are returned unchanged, and unit must not be
// used after them.
DWORD currentUnit(IMC_PhysDimUnits& units, LONG group, LONG& unit) {
  DWORD ret = 0;
  const DWORD code = CBOFrameThread::callCode(units.getCurrentUnit(group, &unit, &ret), ret);
  if (code == kDimensionMismatch) unit = group;
  return code == kDimensionMismatch ? 0 : code;
}

}  // namespace job_steps

// ---- system variables ----

DWORD CBOFrameThread::internalUpdateSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateSysVar";
  CComQIPtr<IMC_SymbolExt> source(m_ifUpdateSource.getInterface());
  DWORD result = 0;
  const StepScope stepScope(entity, result);
  static constexpr UpdateOpening opening{fn, "couldn't get symbolext interface", TRACE_ERROR, kFailure, false};
  if (!openUpdateStep(opening, handler, entity, source != nullptr, result)) return result;
  DWORD count = 0;
  VARIANT* handles = nullptr;
  DWORD ret = 0;
  // The handles are freed on this path too, since a failed call may still have filled the array.
  if (result = callCode(source->getGlobalSymbHdl(kSysVarHandles, &count, &handles, &ret), ret); result != 0) {
    freeHandles(handles, count);
    putOutResult(handler, result);
    return result;
  }
  Descriptions descriptions;
  result = describe(*source, count, handles, descriptions);
  // Freed before the result of describe is known, as the descriptions no longer need the handles.
  // A failed describe then skips the loop through its condition and still reaches putOutResult.
  freeHandles(handles, count);
  // The first non-zero code stops the loop. Variables copied before it keep their new values,
  // because nothing here takes them back.
  for (auto it = descriptions.begin(); result == 0 && it != descriptions.end(); ++it)
    result = updateSysVar(it->m_name, 0, *it, handler);
  putOutResult(handler, result);
  return result;
}

// Handles one node of the walk: an elementary variable is copied, a structured one is expanded and
// its members go through this same method. The member number matters for unit conversion alone and
// is passed down to convertValue.
DWORD CBOFrameThread::updateSysVar(const String& name, DWORD member, const CSySymbolDescr& description,
                                   CmMessageHandler* handler) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateSysVar";
  CComQIPtr<IMC_SymbolExt> source(m_ifUpdateSource.getInterface());
  if (!source) {
    traceObj(TRACE_WARNING, __LINE__, fn, "couldn't access interfaces");
    return kFailure;
  }
  if (elementary(description.m_dscClass)) {
    const DWORD code = updateSimpleSysVar(name, member, description);
    // A skippable code becomes a message with the variable's name and a 0, so its neighbours are
    // still processed. A different code climbs through every level of the recursion and ends the
    // update.
    if (!skippedSysVar(code)) return code;
    putOutMessage(handler, kMsgSysVarSkipped, description.m_name.chars());
    return 0;
  }
  // A variable that is neither elementary nor structured is passed over as a success, without a
  // message.
  if (!structured(description.m_dscClass)) return 0;
  DWORD count = 0;
  VARIANT* handles = nullptr;
  DWORD ret = 0;
  // Members are found by name, and below each member's m_name is handed on alone, without the
  // parent's name in front. It must therefore be complete enough for the source and the instance
  // to resolve it.
  DWORD code = callCode(source->getSubSymbHdlByName(name.chars(), kSysVarHandles, &count, &handles, &ret), ret);
  Descriptions members;
  if (code == 0) code = describe(*source, count, handles, members);
  // Released before descending, so nested structures do not keep handle arrays alive on each
  // level.
  freeHandles(handles, count);
  DWORD index = 0;
  // The index counts all members, but is passed on for those of class array and replaced by 0 for
  // others. An array entry in third place gets member 2, while a plain one in the same place gets
  // 0.
  for (auto it = members.begin(); code == 0 && it != members.end(); ++it, ++index)
    code = updateSysVar(it->m_name, it->m_dscClass == CSySymbolDescr::kClassArray ? index : 0, *it, handler);
  return code;
}

// Looks up the variable of the same name in the instance and leaves the transfer to
// copySysVarValue. It does not decide what may be skipped: its codes go back to updateSysVar,
// which does.
DWORD CBOFrameThread::updateSimpleSysVar(const String& name, DWORD member, const CSySymbolDescr& sourceDsc) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateSimpleSysVar";
  CComQIPtr<IMC_SymbolExt> source(m_ifUpdateSource.getInterface());
  CComPtr<IMC_Ident> instance = m_ifInstance.getInterface();
  CComQIPtr<IMC_SymbolExt> target(instance);
  CComQIPtr<IMC_PhysDimUnits> units(instance);
  if (!source || !target || !units) {
    traceObj(TRACE_WARNING, __LINE__, fn, "couldn't access interfaces");
    return kFailure;
  }
  LPCSTR names[] = {name.chars()};
  DWORD described = 0;
  ESSymDsc* records = nullptr;
  DWORD ret = 0;
  const HRESULT hr = target->getDscByName(kOwnSysVarByName, 1, names, &described, &records, &ret);
  Descriptions found;
  takeAll(records, described, found);
  DWORD code = callCode(hr, ret);
  // Exactly one description must come back for the one name asked. This also protects the uses of
  // found.front() below, which are reached with code 0 or kDescriptionPartial and so with one
  // entry present.
  if ((code == 0 || code == kDescriptionPartial) && found.size() != 1) code = kFailure;
  // A partial answer is good enough when the entry carries a name; an empty name means the
  // instance does not know the variable.
  if (code == kDescriptionPartial) code = found.front().m_name.length() != 0 ? 0 : kNotInInstance;
  // A variable of another configuration is listed but holds no value in this one: the
  // instance (set to the source's configuration by the header step) does not have it now.
  if (code == 0 && found.front().m_value1.vt == VT_EMPTY) code = kNotInInstance;
  if (code != 0) return code;
  return copySysVarValue(*source, *target, *units, name, member, sourceDsc, found.front());
}

// Reads, adapts type and unit, then writes. The instance is touched by the last call alone, so a
// failure before it leaves the old value in place.
DWORD CBOFrameThread::copySysVarValue(IMC_SymbolExt& source, IMC_SymbolExt& target, IMC_PhysDimUnits& units,
                                      const String& name, DWORD member, const CSySymbolDescr& from,
                                      const CSySymbolDescr& to) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateSimpleSysVar";
  OwnedVariant value;
  DWORD ret = 0;
  if (const DWORD code = callCode(source.getActValByName(name.chars(), kValueByName, &value.v, &ret), ret); code != 0)
    return code;
  // The classes must be equal, while differing type codes are accepted if the value converts to
  // the variant type of the target's m_value1. The value counts, not just the type: 70000 does not
  // fit VT_I2, so VariantChangeType fails and the variable is reported as incompatible.
  if (from.m_dscClass != to.m_dscClass ||
      (from.m_typeCode != to.m_typeCode && FAILED(VariantChangeType(&value.v, &value.v, 0, to.m_value1.vt)))) {
    traceObj(TRACE_WARNING, __LINE__, fn, "typ incompatible for %s", name.chars());
    return kTypeIncompatible;
  }
  // The conversion writes to a second variant, so value.v is still whole if convertValue fails.
  const DWORD code = convertCopiedUnit(units, from, to, [&](LONG sourceUnit, LONG targetUnit) -> DWORD {
    OwnedVariant converted;
    if (const DWORD failed = callCode(
            units.convertValue(value.v, static_cast<LONG>(member), sourceUnit, targetUnit, &converted.v, &ret), ret);
        failed != 0)
      return failed;
    VariantClear(&value.v);
    value.v = converted.v;
    // The line above copied the variant bit by bit, so both now refer to the same content.
    // Resetting converted hands ownership to value; otherwise both destructors would free the same
    // string or array.
    VariantInit(&converted.v);
    return 0;
  });
  if (code != 0) return code;
  return callCode(target.setActValByName(name.chars(), kValueByName, value.v, &ret), ret);
}
