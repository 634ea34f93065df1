// What the job steps of the frame (CBOFrameThread) share with the steps that the instance
// class adds (CBOThread in bo/bo): their opening scope, the short code of a host call, how a
// section hand-over ended, the flags and codes of an uploaded section, and the codes and
// description helpers of the update's value walks. Worker thread only.
#pragma once

#include <list>
#include <optional>

#include "base/fs/fs_defs.h"
#include "base/progress/progress_helper.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "bo/boframe/frame/frame_thread.h"
#include "co/settings/rtmm.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/symbol_access.h"
#include "platform/variant.h"

namespace job_steps {

// ---- the opening every step shares ----

// Declared with the step's result, before the step's tests: the step's entity is told the
// result when the step returns, whichever way; a step given its function (the download and
// upload steps) also traces its scope.
class StepScope {
 public:
  StepScope(IMC_ProcessProgress* entity, const DWORD& result)
      : m_finish(entity, &result, CBOFrameThread::kComponentPart) {}
  StepScope(const char* function, IMC_ProcessProgress* entity, const DWORD& result)
      : m_scope(std::in_place, "0", function), m_finish(entity, &result, CBOFrameThread::kComponentPart) {}

 private:
  std::optional<RTMMTraceScope> m_scope;
  CProcessFinishedCaller m_finish;
};

// ---- download steps ----

inline CBOFrameThread::SendResult sent(bool ok) {
  return ok ? CBOFrameThread::SendResult::kSent : CBOFrameThread::SendResult::kRefused;
}
inline bool readable(const FsSecCl& section) { return section.getError() == FS_SEC_OK; }

// ---- upload steps ----

// Version flags of an uploaded section: version, online, and data.
constexpr DWORD kUploadedData = 0x50000001;
// The device's section could not be read.
constexpr DWORD kSectionNotRead = 64;
// Origin of FsSecCl::seek: the section's start.
constexpr int kFromStart = 0;

// The instance's code of a call, else `failure` for a failed call, else 0.
[[nodiscard]] inline DWORD codeOf(HRESULT hr, const DWORD& ret, DWORD failure) {
  if (ret != 0) return ret;
  return FAILED(hr) ? failure : 0;
}

// ---- the update's value walks ----

// Values read and written by name.
constexpr DWORD kValueByName = 2;
// Codes of an incompatible variable.
constexpr DWORD kTypeIncompatible = 10;
constexpr DWORD kNotInInstance = 13;
constexpr DWORD kUnitOutOfTable = 36;
constexpr DWORD kDimensionMismatch = 37;
// A description call that found no configuration of the number (as good as success).
constexpr DWORD kDescriptionPartial = 30;

// The codes of a variable the walks skip: incompatible, not in the instance, unit outside the
// table or of another dimension.
inline bool skippedVar(DWORD code) {
  return code == kTypeIncompatible || code == kNotInInstance || code == kUnitOutOfTable || code == kDimensionMismatch;
}

inline bool elementary(LONG dscClass) {
  return dscClass == CSySymbolDescr::kClassValue || dscClass == CSySymbolDescr::kClassEnum;
}
inline bool structured(LONG dscClass) {
  return dscClass == CSySymbolDescr::kClassStruct || dscClass == CSySymbolDescr::kClassArray;
}

using Descriptions = std::list<CSySymbolDescr>;

// Defined beside the frame's system-variable walk (frame_thread_update_values.cpp).
// Takes the records over (their texts freed, values moved) and frees the array.
void takeAll(ESSymDsc* records, DWORD count, Descriptions& out);
// The descriptions of the handles: 0 (30 counts as such), the call's code, or 0xFFFF when
// the count differs.
[[nodiscard]] DWORD describe(IMC_SymbolExt& symbols, DWORD count, VARIANT* handles, Descriptions& out);
[[nodiscard]] DWORD describe(IMC_Config& config, DWORD count, const CfgHdl* handles, Descriptions& out);
// The instance's current unit of a physical group; a number that is no physical group (37)
// is taken as the unit itself.
[[nodiscard]] DWORD currentUnit(IMC_PhysDimUnits& units, LONG group, LONG& unit);

// The unit step of a copied value: nothing while source and target are of one physical group;
// otherwise the instance's current units of the target's, then the source's group, handed to
// convert(sourceUnit, targetUnit), whose code is the answer. The system-variable walk converts
// through the instance's unit interface, the configuration walk through the unit table.
template <class Convert>
[[nodiscard]] DWORD convertCopiedUnit(IMC_PhysDimUnits& units, const CSySymbolDescr& from, const CSySymbolDescr& to,
                                      Convert&& convert) {
  if (from.m_ids[0] == to.m_ids[0]) return 0;
  LONG targetUnit = 0;
  LONG sourceUnit = 0;
  if (const DWORD code = currentUnit(units, to.m_ids[0], targetUnit); code != 0) return code;
  if (const DWORD code = currentUnit(units, from.m_ids[0], sourceUnit); code != 0) return code;
  return convert(sourceUnit, targetUnit);
}

}  // namespace job_steps
