// The configuration update rule of the instance class: walks the source's configuration
// access down structures and arrays to their elementary members and copies each value by name
// into the instance, converting type and unit; an incompatible variable is skipped silently.
#include "base/progress/progress_helper.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "bo/bo/bo_thread.h"
#include "bo/boframe/frame/job_steps.h"
#include "bo/boframe/inst_var_cont.h"
#include "bo/unitdim/unit_table.h"
#include "co/trace/trace.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "platform/taskmem.h"

namespace {

using namespace job_steps;

// Masks of the handle and description calls: below the top, variables; the top level's
// structures are the sub-function instances, user-type entries of the configuration's table.
constexpr DWORD kOwnCfgByName = 0x210;
constexpr BYTE kCfgHandles = 1;
constexpr BYTE kCfgTopHandles = 3;

// Converts the value to the type of the instance member's current value: the description
// the configuration walk reads holds no value, and the member takes only its own type.
bool toMemberType(IMC_Config& target, const String& name, VARIANT& value) {
  OwnedVariant current;
  DWORD ret = 0;
  if (FAILED(target.getCfgActValByName(name.chars(), kValueByName, &current.v, &ret)) || ret != 0) return false;
  return SUCCEEDED(VariantChangeType(&value, &value, 0, current.v.vt));
}

}  // namespace

DWORD CBOThread::internalUpdateConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  constexpr const char* fn = "CBOThread::internalUpdateConfig";
  CComQIPtr<IMC_Config> source(m_ifUpdateSource.getInterface());
  DWORD result = 0;
  const StepScope stepScope(entity, result);
  static constexpr UpdateOpening opening{fn, "couldn't get config interface", TRACE_WARNING, 0, false};
  if (!openUpdateStep(opening, handler, entity, source != nullptr, result)) return result;
  DWORD count = 0;
  CfgHdl* handles = nullptr;
  DWORD ret = 0;
  result = callCode(source->getCfgGlobalSymbHdl(kCfgTopHandles, &count, &handles, &ret), ret);
  // 30: the list holds types without a configuration value; their descriptions are no
  // variables and the walk passes them over.
  if (result == kDescriptionPartial) result = 0;
  Descriptions descriptions;
  if (result == 0) result = describe(*source, count, handles, descriptions);
  CoTaskMemFree(handles);
  for (auto it = descriptions.begin(); result == 0 && it != descriptions.end(); ++it)
    result = updateCfgVar(it->m_name, *it);
  putOutResult(handler, result);
  return result;
}

DWORD CBOThread::updateCfgVar(const String& name, const CSySymbolDescr& description) {
  constexpr const char* fn = "CBOThread::internalUpdateConfig";
  CComQIPtr<IMC_Config> source(m_ifUpdateSource.getInterface());
  if (!source) {
    traceObj(TRACE_WARNING, __LINE__, fn, "couldn't access interfaces");
    return kFailure;
  }
  if (elementary(description.m_dscClass)) {
    const DWORD code = updateSimpleCfgVar(name, description);
    return skippedVar(code) ? 0 : code;
  }
  if (!structured(description.m_dscClass)) return 0;
  DWORD count = 0;
  CfgHdl* handles = nullptr;
  DWORD ret = 0;
  DWORD code = callCode(source->getCfgSubSymbHdlByName(name.chars(), kCfgHandles, &count, &handles, &ret), ret);
  Descriptions members;
  if (code == 0) code = describe(*source, count, handles, members);
  CoTaskMemFree(handles);
  for (auto it = members.begin(); code == 0 && it != members.end(); ++it) {
    String full(name);
    full += ".";
    full += it->m_name;
    code = updateCfgVar(full, *it);
    if (skippedVar(code)) code = 0;
  }
  return code;
}

DWORD CBOThread::updateSimpleCfgVar(const String& name, const CSySymbolDescr& sourceDsc) {
  constexpr const char* fn = "CBOThread::internalUpdateSimpleCfgVar";
  CComQIPtr<IMC_Config> source(m_ifUpdateSource.getInterface());
  CComPtr<IMC_Ident> instance = m_ifInstance.getInterface();
  CComQIPtr<IMC_Config> target(instance);
  CComQIPtr<IMC_PhysDimUnits> units(instance);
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
  if (code == kDescriptionPartial) code = 0;
  // Without the instance's description nothing can be checked or converted: not found.
  if (code == 0 && found.empty()) code = kNotInInstance;
  if (code != 0) return code;
  return copyCfgValue(*source, *target, *units, name, sourceDsc, found.front());
}

DWORD CBOThread::copyCfgValue(IMC_Config& source, IMC_Config& target, IMC_PhysDimUnits& units, const String& name,
                              const CSySymbolDescr& from, const CSySymbolDescr& to) {
  constexpr const char* fn = "CBOThread::internalUpdateSimpleCfgVar";
  OwnedVariant value;
  DWORD ret = 0;
  if (const DWORD code = callCode(source.getCfgActValByName(name.chars(), kValueByName, &value.v, &ret), ret);
      code != 0)
    return code;
  // A value of another type goes over in the type of the instance's member.
  if (from.m_typeCode != to.m_typeCode && !toMemberType(target, name, value.v)) {
    traceObj(TRACE_WARNING, __LINE__, fn, "typ incompatible for %s", name.chars());
    return kTypeIncompatible;
  }
  const DWORD code = convertCopiedUnit(units, from, to, [&](LONG sourceUnit, LONG targetUnit) -> DWORD {
    const UnitTableEntry* targetRow = findUnitRow(targetUnit);
    const UnitTableEntry* sourceRow = findUnitRow(sourceUnit);
    if (targetRow == nullptr || sourceRow == nullptr) {
      traceObj(TRACE_WARNING, __LINE__, fn, "unit-idx to big for %s", name.chars());
      return kUnitOutOfTable;
    }
    if (targetRow->physDim != sourceRow->physDim) {
      traceObj(TRACE_WARNING, __LINE__, fn, "physical dimension mismatch for %s", name.chars());
      return kDimensionMismatch;
    }
    convertUnitVariant(value.v, sourceUnit, targetUnit);
    return 0;
  });
  if (code != 0) return code;
  return callCode(target.setCfgActValByName(name.chars(), kValueByName, value.v, &ret), ret);
}
