// The value update rules: the system-variable walk over the source's symbol access and the
// configuration walk over its configuration access. Both walk structures and arrays down to
// their elementary members and copy each value by name into the instance, converting type
// and unit; an incompatible variable is skipped (the system variables report it).
#include <list>
#include <string>

#include "base/progress/progress_helper.h"
#include "base/st/symacc/sy_symbol_descr.h"
#include "bo/boframe/inst_var_cont.h"
#include "bo/frame/frame_thread.h"
#include "bo/unitdim/unit_table.h"
#include "co/trace/trace.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/symbol_access.h"
#include "platform/taskmem.h"

namespace {

// Masks of the description and handle calls.
constexpr DWORD kSysVarHandles = 0x2410001;
// Both describe overloads pass this one mask, so system variables and configuration members come
// back described to the same extent.
constexpr DWORD kDscByHandle = 0x219;
constexpr DWORD kOwnSysVarByName = 0x259;
// The walk takes type code and unit group from this description but no value; toMemberType reads
// the member's current value for that.
constexpr DWORD kOwnCfgByName = 0x210;
constexpr BYTE kCfgHandles = 1;
// Values read and written by name.
constexpr DWORD kValueByName = 2;
// Codes of an incompatible variable.
constexpr DWORD kTypeIncompatible = 10;
// Also set by the walks themselves when the instance returns no usable description of the name.
constexpr DWORD kNotInInstance = 13;
constexpr DWORD kUnitOutOfTable = 36;
constexpr DWORD kDimensionMismatch = 37;
constexpr DWORD kSysVarSkipped = 142;
// A description call that found no configuration of the number (as good as success).
constexpr DWORD kDescriptionPartial = 30;
constexpr DWORD kMsgSysVarSkipped = 11001;

// Tells codes that concern one variable from codes that end the walk. A 37 from the unit
// conversion, for example, becomes a message and the walk goes on, while 0xFFFF stops it.
bool skippedSysVar(DWORD code) {
  return code == kTypeIncompatible || code == kNotInInstance || code == kUnitOutOfTable ||
         code == kDimensionMismatch || code == kSysVarSkipped;
}

// Same split for the configuration walk, but without 142: there that code counts as a real failure
// and ends the walk.
bool skippedCfgVar(DWORD code) {
  return code == kTypeIncompatible || code == kNotInInstance || code == kUnitOutOfTable ||
         code == kDimensionMismatch;
}

// These classes are copied as one value. A class that is neither elementary nor structured is
// passed over with 0, so it does not stop the walk.
bool elementary(LONG dscClass) {
  return dscClass == CSySymbolDescr::kClassValue || dscClass == CSySymbolDescr::kClassEnum;
}
bool structured(LONG dscClass) {
  return dscClass == CSySymbolDescr::kClassStruct || dscClass == CSySymbolDescr::kClassArray;
}

using Descriptions = std::list<CSySymbolDescr>;

// Takes the records over (their texts freed, values moved) and frees the array.
void takeAll(ESSymDsc* records, DWORD count, Descriptions& out) {
  // The null test covers a call that reports a count but hands out no array.
  for (DWORD i = 0; records != nullptr && i < count; ++i) out.emplace_back().takeFromDsc(records[i]);
  // Frees the array block only, since the texts inside are dealt with record by record above.
  // CoTaskMemFree accepts null, so a call that failed without allocating needs no test here.
  CoTaskMemFree(records);
}

// Clears and frees a task-memory array of handles.
void freeHandles(VARIANT* handles, DWORD count) {
  // A VARIANT may own a string or an interface reference, which freeing the array alone would
  // leak.
  for (DWORD i = 0; handles != nullptr && i < count; ++i) VariantClear(&handles[i]);
  CoTaskMemFree(handles);
}

// The descriptions of the handles: 0 (30 counts as such), the call's code, or 0xFFFF when
// the count differs.
DWORD describe(IMC_SymbolExt& symbols, DWORD count, VARIANT* handles, Descriptions& out) {
  DWORD described = 0;
  ESSymDsc* records = nullptr;
  DWORD ret = 0;
  const HRESULT hr = symbols.getDscByHdl(kDscByHandle, count, handles, &described, &records, &ret);
  // Runs before the code is looked at, so records that came with a failed call are freed as well.
  takeAll(records, described, out);
  DWORD code = CBOFrameThread::callCode(hr, ret);
  // The count is compared only after a plain 0. Three records for five handles give 0xFFFF with
  // code 0, but pass as success when the call answered 30.
  if (code == 0 && described != count) code = CBOFrameThread::kFailure;
  return code == kDescriptionPartial ? 0 : code;
}

// The same rules for configuration handles. They stay the caller's, who frees them as a plain
// block because a CfgHdl array is not cleared element by element.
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

// The instance's current unit of a physical group; a number that is no physical group (37)
// is taken as the unit itself.
DWORD currentUnit(IMC_PhysDimUnits& units, LONG group, LONG& unit) {
  DWORD ret = 0;
  const DWORD code = CBOFrameThread::callCode(units.getCurrentUnit(group, &unit, &ret), ret);
  // If the instance answers 37 for group 120, unit becomes 120 and the function returns 0. Any
  // other nonzero code goes back to the caller, and unit must not be used then.
  if (code == kDimensionMismatch) unit = group;
  return code == kDimensionMismatch ? 0 : code;
}

// Clears its VARIANT on every way out of a function. Copying is forbidden because two owners would
// free the same payload.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&v); }
  ~ScopedVariant() { VariantClear(&v); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  VARIANT v;
};

// Converts the value to the type of the instance member's current value: the description
// the configuration walk reads holds no value, and the member takes only its own type.
bool toMemberType(IMC_Config& target, const String& name, VARIANT& value) {
  ScopedVariant current;
  DWORD ret = 0;
  // An S_OK with a nonzero ret counts as a failure too. The caller turns false into code 10, which
  // skips the variable.
  if (FAILED(target.getCfgActValByName(name.chars(), kValueByName, &current.v, &ret)) || ret != 0) return false;
  // Converts in place, which VariantChangeType allows. The type of the member's current value
  // decides, so a member holding VT_R8 turns a VT_I4 of 5 into 5.0.
  return SUCCEEDED(VariantChangeType(&value, &value, 0, current.v.vt));
}

}  // namespace

// ---- system variables ----

DWORD CBOFrameThread::internalUpdateSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateSysVar";
  CComQIPtr<IMC_SymbolExt> source(m_ifUpdateSource.getInterface());
  DWORD result = 0;
  // The helper gets the address of result, so each exit below assigns result before it returns. A
  // bare return of a code would leave the helper with the old value.
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (entity == nullptr || handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "pointer is invalid");
    return result = kFailure;
  }
  if (!source) {
    traceObj(TRACE_ERROR, __LINE__, fn, "couldn't get symbolext interface");
    return result = kFailure;
  }
  // Cancelling is asked for once, before the first read; the walk below does not ask again.
  if (!canContinue(entity)) return result = kCancelled;
  DWORD count = 0;
  VARIANT* handles = nullptr;
  DWORD ret = 0;
  if (result = callCode(source->getGlobalSymbHdl(kSysVarHandles, &count, &handles, &ret), ret); result != 0) {
    // The failed call may still have filled the array, so it is freed on this path too.
    freeHandles(handles, count);
    putOutResult(handler, result);
    return result;
  }
  Descriptions descriptions;
  result = describe(*source, count, handles, descriptions);
  // The descriptions are copies of their own by now, so the handles can go whether or not describe
  // succeeded.
  freeHandles(handles, count);
  // Stops at the first code that is not a skip. Values written until then stay in the instance, as
  // nothing here takes them back.
  for (auto it = descriptions.begin(); result == 0 && it != descriptions.end(); ++it)
    result = updateSysVar(it->m_name, 0, *it, handler);
  putOutResult(handler, result);
  return result;
}

// Calls itself for structures and arrays until it meets elementary members. A member's description
// name is used as it stands to address source and instance, whereas the configuration walk has to
// join the path itself.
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
    // A skip code is reported with the variable's name and turned into 0, so the remaining members
    // are still copied. Other codes, 0 included, go up unchanged.
    if (!skippedSysVar(code)) return code;
    putOutMessage(handler, kMsgSysVarSkipped, description.m_name.chars());
    return 0;
  }
  if (!structured(description.m_dscClass)) return 0;
  DWORD count = 0;
  VARIANT* handles = nullptr;
  DWORD ret = 0;
  DWORD code = callCode(source->getSubSymbHdlByName(name.chars(), kSysVarHandles, &count, &handles, &ret), ret);
  Descriptions members;
  if (code == 0) code = describe(*source, count, handles, members);
  // Reached on success and on failure of either call, so the handles are freed once in both cases.
  freeHandles(handles, count);
  DWORD index = 0;
  for (auto it = members.begin(); code == 0 && it != members.end(); ++it, ++index)
    code = updateSysVar(it->m_name, it->m_dscClass == CSySymbolDescr::kClassArray ? index : 0, *it, handler);
  return code;
}

// Looks the name up in the instance and hands both descriptions to copySysVarValue. The source's
// description comes from the walk, the instance's is read here.
DWORD CBOFrameThread::updateSimpleSysVar(const String& name, DWORD member, const CSySymbolDescr& sourceDsc) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateSimpleSysVar";
  CComQIPtr<IMC_SymbolExt> source(m_ifUpdateSource.getInterface());
  CComPtr<IMC_Ident> instance = m_ifInstance.getInterface();
  CComQIPtr<IMC_SymbolExt> target(instance);
  CComQIPtr<IMC_PhysDimUnits> units(instance);
  // A missing interface gives kFailure, which is no skip code, so it ends the whole walk rather
  // than this variable alone.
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
  // Guards the found.front() calls below: exactly one record must have come back, also when the
  // call answered 30.
  if ((code == 0 || code == kDescriptionPartial) && found.size() != 1) code = kFailure;
  // An answer of 30 with one record is decided by the record's name. With a name the variable
  // exists and the code becomes 0; with an empty name it becomes 13, which the walk reports and
  // skips.
  if (code == kDescriptionPartial) code = found.front().m_name.length() != 0 ? 0 : kNotInInstance;
  if (code != 0) return code;
  return copySysVarValue(*source, *target, *units, name, member, sourceDsc, found.front());
}

// Reads, fits the type, fits the unit and only then writes. Each early return therefore leaves the
// instance's value as it was.
DWORD CBOFrameThread::copySysVarValue(IMC_SymbolExt& source, IMC_SymbolExt& target, IMC_PhysDimUnits& units,
                                      const String& name, DWORD member, const CSySymbolDescr& from,
                                      const CSySymbolDescr& to) {
  constexpr const char* fn = "CBOFrameThread::internalUpdateSimpleSysVar";
  ScopedVariant value;
  DWORD ret = 0;
  if (const DWORD code = callCode(source.getActValByName(name.chars(), kValueByName, &value.v, &ret), ret); code != 0)
    return code;
  // The classes must be equal: an enum is refused for a plain value even if the types would
  // convert. With equal classes but different type codes, the value is converted to the type of
  // m_value1, so the instance's description has to carry a value.
  if (from.m_dscClass != to.m_dscClass ||
      (from.m_typeCode != to.m_typeCode && FAILED(VariantChangeType(&value.v, &value.v, 0, to.m_value1.vt)))) {
    traceObj(TRACE_WARNING, __LINE__, fn, "typ incompatible for %s", name.chars());
    return kTypeIncompatible;
  }
  // With equal groups the value goes over unconverted. Otherwise both groups are resolved through
  // the instance's units, the source's included.
  if (from.m_ids[0] != to.m_ids[0]) {
    LONG targetUnit = 0;
    LONG sourceUnit = 0;
    if (const DWORD code = currentUnit(units, to.m_ids[0], targetUnit); code != 0) return code;
    if (const DWORD code = currentUnit(units, from.m_ids[0], sourceUnit); code != 0) return code;
    ScopedVariant converted;
    if (const DWORD code = callCode(
            units.convertValue(value.v, static_cast<LONG>(member), sourceUnit, targetUnit, &converted.v, &ret), ret);
        code != 0)
      return code;
    // Moves the payload: the old value is freed, the struct copied flat, and converted set to
    // empty. Without the last step both destructors would free the same payload.
    VariantClear(&value.v);
    value.v = converted.v;
    VariantInit(&converted.v);
  }
  return callCode(target.setActValByName(name.chars(), kValueByName, value.v, &ret), ret);
}

// ---- configuration variables ----

DWORD CBOThread::internalUpdateConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  constexpr const char* fn = "CBOThread::internalUpdateConfig";
  CComQIPtr<IMC_Config> source(m_ifUpdateSource.getInterface());
  DWORD result = 0;
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (entity == nullptr || handler == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "pointer is invalid");
    return result = kFailure;
  }
  // Unlike in the system-variable walk, a source without configuration access is no failure:
  // result is still 0 and the job ends as done.
  if (!source) {
    traceObj(TRACE_WARNING, __LINE__, fn, "couldn't get config interface");
    return result;
  }
  if (!canContinue(entity)) return result = kCancelled;
  DWORD count = 0;
  CfgHdl* handles = nullptr;
  DWORD ret = 0;
  result = callCode(source->getCfgGlobalSymbHdl(kCfgHandles, &count, &handles, &ret), ret);
  Descriptions descriptions;
  if (result == 0) result = describe(*source, count, handles, descriptions);
  // Also reached when reading the handles failed. The list is then empty and the code nonzero, so
  // the loop is passed over and the code still gets to putOutResult.
  CoTaskMemFree(handles);
  for (auto it = descriptions.begin(); result == 0 && it != descriptions.end(); ++it)
    result = updateCfgVar(it->m_name, *it);
  putOutResult(handler, result);
  return result;
}

// The name is the full path from the top, while the description carries only the member's own
// name.
DWORD CBOThread::updateCfgVar(const String& name, const CSySymbolDescr& description) {
  constexpr const char* fn = "CBOThread::internalUpdateConfig";
  CComQIPtr<IMC_Config> source(m_ifUpdateSource.getInterface());
  if (!source) {
    traceObj(TRACE_WARNING, __LINE__, fn, "couldn't access interfaces");
    return kFailure;
  }
  if (elementary(description.m_dscClass)) {
    const DWORD code = updateSimpleCfgVar(name, description);
    // An incompatible variable is dropped without a message, since this walk has no handler to
    // report it to.
    return skippedCfgVar(code) ? 0 : code;
  }
  if (!structured(description.m_dscClass)) return 0;
  DWORD count = 0;
  CfgHdl* handles = nullptr;
  DWORD ret = 0;
  DWORD code = callCode(source->getCfgSubSymbHdlByName(name.chars(), kCfgHandles, &count, &handles, &ret), ret);
  Descriptions members;
  if (code == 0) code = describe(*source, count, handles, members);
  CoTaskMemFree(handles);
  // Builds the path for each member: "a" with member "b" gives "a.b", and one level deeper
  // "a.b.c".
  for (auto it = members.begin(); code == 0 && it != members.end(); ++it) {
    String full(name);
    full += ".";
    full += it->m_name;
    code = updateCfgVar(full, *it);
    // Elementary members have already turned their skip codes into 0. This catches a nested
    // structure whose handles or descriptions could not be had, such as a 13, so that its siblings
    // are still copied.
    if (skippedCfgVar(code)) code = 0;
  }
  return code;
}

DWORD CBOThread::updateSimpleCfgVar(const String& name, const CSySymbolDescr& sourceDsc) {
  constexpr const char* fn = "CBOThread::internalUpdateSimpleCfgVar";
  CComQIPtr<IMC_Config> source(m_ifUpdateSource.getInterface());
  CComPtr<IMC_Ident> instance = m_ifInstance.getInterface();
  CComQIPtr<IMC_Config> target(instance);
  CComQIPtr<IMC_PhysDimUnits> units(instance);
  // Answers 0 where the system-variable counterpart answers kFailure, so the walk goes on without
  // having copied this value.
  if (!source || !target || !units) {
    traceObj(TRACE_WARNING, __LINE__, fn, "couldn't access interfaces");
    return 0;
  }
  const char* names[] = {name.chars()};
  DWORD described = 0;
  ESSymDsc* records = nullptr;
  DWORD ret = 0;
  const HRESULT hr = target->getCfgDscByName(kOwnCfgByName, 1, names, &described, &records, &ret);
  Descriptions found;
  takeAll(records, described, found);
  DWORD code = callCode(hr, ret);
  // Must come before the test for an empty list, so that an answer of 30 without a record also
  // ends as 13 and is skipped.
  if (code == kDescriptionPartial) code = 0;
  // Without the instance's description nothing can be checked or converted: not found.
  if (code == 0 && found.empty()) code = kNotInInstance;
  if (code != 0) return code;
  return copyCfgValue(*source, *target, *units, name, sourceDsc, found.front());
}

DWORD CBOThread::copyCfgValue(IMC_Config& source, IMC_Config& target, IMC_PhysDimUnits& units, const String& name,
                              const CSySymbolDescr& from, const CSySymbolDescr& to) {
  constexpr const char* fn = "CBOThread::internalUpdateSimpleCfgVar";
  ScopedVariant value;
  DWORD ret = 0;
  if (const DWORD code = callCode(source.getCfgActValByName(name.chars(), kValueByName, &value.v, &ret), ret);
      code != 0)
    return code;
  // A value of another type goes over in the type of the instance's member.
  if (from.m_typeCode != to.m_typeCode && !toMemberType(target, name, value.v)) {
    traceObj(TRACE_WARNING, __LINE__, fn, "typ incompatible for %s", name.chars());
    return kTypeIncompatible;
  }
  if (from.m_ids[0] != to.m_ids[0]) {
    LONG targetUnit = 0;
    LONG sourceUnit = 0;
    if (const DWORD code = currentUnit(units, to.m_ids[0], targetUnit); code != 0) return code;
    if (const DWORD code = currentUnit(units, from.m_ids[0], sourceUnit); code != 0) return code;
    // A unit without a row in the table cannot be compared or converted, so both rows are needed
    // before physDim is read.
    const UnitTableEntry* targetRow = findUnitRow(targetUnit);
    const UnitTableEntry* sourceRow = findUnitRow(sourceUnit);
    if (targetRow == nullptr || sourceRow == nullptr) {
      traceObj(TRACE_WARNING, __LINE__, fn, "unit-idx to big for %s", name.chars());
      return kUnitOutOfTable;
    }
    // Has to be settled before the conversion, from which no code is taken. A length against a
    // temperature, for example, ends here with 37 and the value is skipped.
    if (targetRow->physDim != sourceRow->physDim) {
      traceObj(TRACE_WARNING, __LINE__, fn, "physical dimension mismatch for %s", name.chars());
      return kDimensionMismatch;
    }
    convertUnitVariant(value.v, sourceUnit, targetUnit);
  }
  return callCode(target.setCfgActValByName(name.chars(), kValueByName, value.v, &ret), ret);
}
