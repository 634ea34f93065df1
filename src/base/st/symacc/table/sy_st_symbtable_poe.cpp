// SyStSymbTable: the program units of a table with their start lines, the parameters of one
// unit as texts, and the frame look-ups of program-unit values.

#include <cctype>
#include <climits>
#include <list>
#include <string>

#include "base/st/stsymtab/st_typenode.h"
#include "base/st/symacc/table/sy_attribute_bits.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/conv/sy_variant_text.h"
#include "co/trace/trace.h"
#include "platform/com_error.h"
#include "platform/taskmem.h"

namespace {

// The first stack address of a frame: the frame's head takes this many bytes.
constexpr DWORD kStackFrameHead = 16;
// Occupies the segment byte only, so a stack offset can be joined to it with a bitwise or.
constexpr DWORD kStackSegment = 0xFD000000;
constexpr StTypeID kMemAddrType{17};

// Any scope other than export and import is filtered as private.
DWORD scopeFilterBit(LONG scope) {
  switch (scope) {
    case ST_SCOPE_EXPORT: return SyStSymbTable::kPOEFilterExport;
    case ST_SCOPE_IMPORT: return SyStSymbTable::kPOEFilterImport;
    default: return SyStSymbTable::kPOEFilterPrivate;
  }
}

// Kinds that are no program units give 0, which no filter can match.
DWORD kindFilterBit(const StSyBaseSymbEntry& entry) {
  switch (entry.getKind()) {
    case ST_KIND_FUNCTION:
      return entry.getFunctionFlag() ? SyStSymbTable::kPOEFilterFlaggedFunctions : SyStSymbTable::kPOEFilterFunctions;
    case ST_KIND_FUNCBLOCK: return SyStSymbTable::kPOEFilterFunctionBlocks;
    case ST_KIND_PROGRAM: return SyStSymbTable::kPOEFilterPrograms;
    case ST_KIND_TASK: return SyStSymbTable::kPOEFilterTasks;
    default: return 0;
  }
}

bool isParameterAccess(LONG access) {
  return access == ST_ACCESS_READONLY || access == ST_ACCESS_WRITEONLY || access == ST_ACCESS_READWRITE;
}

}  // namespace

// CoTaskMemFree accepts null, so a record that was never filled may be passed too. Resetting the
// record afterwards keeps freed pointers from being used or freed again.
void freePOEInfo(ESPOEInfo& info) {
  CoTaskMemFree(info.sourceName);
  CoTaskMemFree(info.languageName);
  info = ESPOEInfo{};
}

// An entry needs both its kind bit and its scope bit in the filter: one that asks for programs but
// not for private units drops a private program. The record is filled only when the entry is
// taken.
bool SyStSymbTable::selectPOE(const StSyBaseSymbEntry& entry, DWORD filter, POEListEntry& record) const {
  const String* name = entry.getName();
  if (name == nullptr || *name == kAnonymousName) return false;
  const DWORD kindBit = kindFilterBit(entry);
  if ((filter & kindBit) == 0 || (filter & scopeFilterBit(entry.getScope())) == 0) return false;
  record.name = *name;
  setPOEKindBits(entry.getKind(), record.kindBits, entry.getFunctionFlag());
  return true;
}

LONG SyStSymbTable::startLineOf(const String& name, IMC_POEInfo* info) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::listPOEs");
  if (info == nullptr) return 0;
  // Starts out cleared, because it is freed below even when the call failed before filling it.
  ESPOEInfo record{};
  DWORD ret = 0;
  HRESULT hr = E_FAIL;
  try {
    hr = info->getStartLineOfPOE(name.chars(), &record, &ret);
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exeption calling poeInfo.getStartLineOfPOE(poe.strPOEName.chars(), &codeID, &dwRet)");
    // Sends an exception down the same path as a failed call, so the record is still freed.
    hr = E_FAIL;
  }
  LONG line = 0;
  // The call reports in two ways, and the line is used only if both the HRESULT and the return
  // code show success.
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling poeInfo.getStartLineOfPOE(poe.strPOEName.chars(), &codeID, &dwRet) hr = 0x%X (%s), "
            "ret=0x%X",
            static_cast<unsigned>(hr), hr == S_OK ? "S_OK" : "failed", static_cast<unsigned>(ret));
  } else {
    line = record.startLine;
  }
  freePOEInfo(record);
  return line;
}

// Appends to the list and always returns true; a table with errors or a filter without unit bits
// just adds nothing.
bool SyStSymbTable::listPOEs(DWORD filter, POEList& out, IMC_POEInfo* info) {
  if ((filter & kPOEFilterUnits) == 0 || hasError()) return true;
  StRangeID vr;
  StRangeID nr;
  getGlobalEntry(vr, nr);
  StSymbEntryIDVect ids;
  getEntryIDsInRange(ids, vr, nr, false);
  // Functions may sit in a namespace of their own, so its members are added to the global ones. A
  // table without that namespace lists only the global entries.
  const StSymbEntryID functions = getEntryIDByName(kFunctionNamespace, vr, nr);
  StRangeID membVR;
  StRangeID membNR;
  if (functions.isValid() && memberRanges(functions, membVR, membNR)) getEntryIDsInRange(ids, membVR, membNR, false);
  for (StSymbEntryID id : ids) {
    const StSyBaseSymbEntry* entry = entryOf(id);
    POEListEntry record;
    if (entry == nullptr || !selectPOE(*entry, filter, record)) continue;
    // Asked only for units that passed the filter, since each question is a call to the info
    // object.
    record.startLine = startLineOf(record.name, info);
    out.push_back(std::move(record));
  }
  return true;
}

// Tries the sources in order: without a referenced type entry the text comes from the type ID, a
// named entry gives its own name, and an anonymous one is described as an array. Only that last
// step can fail.
bool SyStSymbTable::paramTypeText(const StSyBaseSymbEntry& member, String& text) const {
  const StSyBaseSymbEntry* typeRef = entryOf(member.getTypeRef());
  if (typeRef == nullptr) {
    text = StSymbTable::getTypeName(member.getTypeID());
    return true;
  }
  if (typeRef->getName() != nullptr && *typeRef->getName() != kAnonymousName) {
    text = *typeRef->getName();
    return true;
  }
  return getArrayTypeName(typeRef->getId(), text);
}

// Has three outcomes: true with a text, which is empty when there is no initial value; true with
// skip set, when the value cannot be read and the parameter is to be left out; false, when the
// value cannot be turned into text.
bool SyStSymbTable::paramValueText(const StSyBaseSymbEntry& member, String& text, bool& skip, IUnknown* object,
                                   IUnknown* project) const {
  TraceCtx ctx(__FILE__, "SyStSymbTable::_listPOEParams");
  skip = false;
  text = String();
  if (!hasInitValue(member.getId())) return true;
  VARIANT value;
  VariantInit(&value);
  if (!getInitValueVariant(member.getId(), value, false, 0, object, project)) {
    skip = true;
    return true;
  }
  bool ok = true;
  if (!StSymbTable::isEnumType(member.getTypeID())) {
    ok = printOutVar(value, text);
    if (!ok) traceAt(ctx, TRACE_ERROR, __LINE__, "Error printOutVar");
  } else {
    // Stays as the result when no element of the enumeration equals the value.
    text = kIllegalEnumText;
    std::list<String> names;
    getEnumValueNames(member.getTypeID(), names);
    for (const String& element : names) {
      VARIANT candidate;
      VariantInit(&candidate);
      ok = getEnumValueByName(member.getTypeID(), element.chars(), candidate);
      const bool equal = ok && isEqualVariant(candidate, value);
      // Cleared before either break, so that each candidate is released whichever way the loop
      // ends.
      VariantClear(&candidate);
      if (!ok) break;
      if (equal) {
        std::string upper = element.chars();
        // The cast matters because toupper is undefined for negative char values.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        text = upper.c_str();
        break;
      }
    }
  }
  VariantClear(&value);
  return ok;
}

// Appends to the list. On false, the parameters gathered before the failure are still in it, so
// the caller must not read it as complete.
bool SyStSymbTable::_listPOEParams(const char* name, POEParamList& out, IUnknown* object, IUnknown* project) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::_listPOEParams");
  if (name == nullptr) return false;
  StSymbEntryID unit;
  const std::string text = name;
  // A name without a dot gets a second try below the function namespace. A dotted name already
  // gives its path and is not tried again.
  if (!findPOUEntryIDByName(text, unit) &&
      (text.find('.') != std::string::npos ||
       !findPOUEntryIDByName(std::string(kFunctionNamespace) + "." + text, unit))) {
    return false;
  }
  StRangeID vr;
  StRangeID nr;
  if (!memberRanges(unit, vr, nr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getMemberRanges of %s (0x%08X)", name,
            static_cast<unsigned>(unit.value()));
    return false;
  }
  std::vector<StSyBaseSymbEntry*> members;
  getEntriesInRange(members, vr, nr, false);
  out.reserve(out.size() + members.size());
  try {
    for (const StSyBaseSymbEntry* member : members) {
      if (!isParameterAccess(member->getAccess()) || member->getName() == nullptr) continue;
      POEParamEntry record;
      record.name = *member->getName();
      if (!paramTypeText(*member, record.typeName)) return false;
      // A parameter without a type text is left out, and the listing goes on.
      if (record.typeName.length() == 0) continue;
      bool skip = false;
      if (!paramValueText(*member, record.initValue, skip, object, project)) return false;
      if (skip) continue;
      setParamKindBits(member->getAccess(), record.flags);
      out.push_back(std::move(record));
    }
  } catch (const _com_error&) {
    // An initial value of a type the comparison does not know.
    return false;
  }
  return true;
}

// Leads back from a member range to the unit that owns it by walking all entries, so its cost
// grows with the table.
StSymbEntryID SyStSymbTable::findFrameOwnerByMemberRange(StRangeID vr, StRangeID nr) const {
  if (hasError()) return StSymbEntryID::invalid;
  for (const auto& [id, entry] : entries().entries()) {
    const LONG kind = entry->getKind();
    if (kind != ST_KIND_FUNCTION && kind != ST_KIND_FUNCBLOCK && kind != ST_KIND_PROGRAM) continue;
    const StFrameProperties* props = entry->getFramePropsConst();
    if (props != nullptr && props->membVRange == vr && props->membNRange == nr) return id;
  }
  return StSymbEntryID::invalid;
}

// INT_MAX means the entry has no stack frame of its own. A valid result has the top bit set and is
// negative as a LONG, so the two cannot be confused.
LONG SyStSymbTable::getStackFrameStart(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  if (entry == nullptr || (entry->getKind() != ST_KIND_FUNCBLOCK && entry->getKind() != ST_KIND_PROGRAM)) {
    return INT_MAX;
  }
  // The cast gives null both for a missing node and for a node of another class, so one test
  // covers both.
  const auto* node = dynamic_cast<const StSyFuncTypeNode*>(nodeOf(entry->getTypeID()));
  if (node == nullptr || !node->hasInstance()) return INT_MAX;
  const DWORD alignment = types().getAlignment(kMemAddrType);
  DWORD start = kStackFrameHead;
  // Alignments of 0 and 1 are sorted out before the modulo. With 8 the start stays 16 and the
  // result is 0xFD000010; with 32 it becomes 0xFD000020.
  if (alignment > 1 && kStackFrameHead % alignment != 0) start = static_cast<DWORD>(alignUp(start, alignment));
  return static_cast<LONG>(start | kStackSegment);
}
