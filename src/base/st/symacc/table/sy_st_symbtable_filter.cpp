// SyStSymbTable: listings of sub-symbols under the host's filter word, and names by prefix.
#include <cstring>
#include <string>

#include "base/st/symacc/table/sy_st_symbtable.h"
#include "co/trace/trace.h"

namespace {

// Filter bits.
constexpr DWORD kFVariables = 0x00000001;
constexpr DWORD kFUserTypes = 0x00000002;
constexpr DWORD kFConstants = 0x00000004;
constexpr DWORD kFProgramUnits = 0x00000008;
constexpr DWORD kFEnumTypes = 0x00000020;
constexpr DWORD kFLocalAccess0 = 0x00000080;
constexpr DWORD kFTasks = 0x00000100;
constexpr DWORD kFPrograms = 0x00000200;
constexpr DWORD kFFunctionBlocks = 0x00000400;
// Two bits share this constant, and since hasBits accepts a partial overlap, either one alone
// lists functions.
constexpr DWORD kFFunctions = 0x00001800;
constexpr DWORD kFInterfaceVars = 0x00020000;
constexpr DWORD kFSysVarsElsewhere = 0x00040000;
constexpr DWORD kFDirectVarsElsewhere = 0x00080000;
constexpr DWORD kFFrameMembers = 0x00100000;
constexpr DWORD kFScopeImport = 0x00200000;
constexpr DWORD kFScopeExport = 0x00400000;
constexpr DWORD kFScopePrivate = 0x00800000;
constexpr DWORD kFScopeBits = kFScopeImport | kFScopeExport | kFScopePrivate;
constexpr DWORD kFParameters = 0x01000000;
constexpr DWORD kFTaskVars = 0x04000000;
// Contains kFTaskVars (0x04000000) plus 0x08000000, so a filter asking for task variables also
// opens functions as parents.
constexpr DWORD kFFunctionParents = 0x0C000000;
constexpr DWORD kFHmiAddress = 0x10000000;
constexpr DWORD kFRetain = 0x40000000;
constexpr DWORD kFInstances = kFFrameMembers | kFParameters;
// The sum of 0x08000000, kFParameters (0x01000000) and kFFrameMembers (0x00100000); any one of
// them opens a function block or program as a parent.
constexpr DWORD kFPouParents = 0x09100000;
// Equal in value to kFPouParents but used for another choice: how createMemberOperand builds the
// operands. A change to one constant does not carry over to the other.
constexpr DWORD kFByName = 0x09100000;

// Values compared with getStabNo(). They matter to matchesEntryFilter when perTable is set, and to
// matchesOperandFilter for direct variables in any case.
constexpr LONG kListStandardStab = 0;
constexpr LONG kListSysVarStab = 1;
constexpr LONG kListInterfaceStab = 2;
constexpr LONG kListTaskStab = 3;
constexpr const char* kListTSIPrefix = "TSI#";

// True when at least one of the bits is set; use hasAllBits where a combination is required, as
// for interface variables.
bool hasBits(DWORD filter, DWORD bits) { return (filter & bits) != 0; }
bool hasAllBits(DWORD filter, DWORD bits) { return (filter & bits) == bits; }

bool isFrameEntryKind(LONG kind) { return kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM || kind == ST_KIND_TASK; }

// A parent of an array type; a STRING, an array of special code 30, is none.
bool isArrayParent(const OperandEntry& parent) {
  const StSyBaseTypeNode* node = parent.getTypeNode();
  return parent.getOperand() != nullptr && node != nullptr && node->getKind() == ST_TYPE_ARRAY &&
         node->getSpecialCode() != ST_SPECIAL_STRING;
}

// A parent whose type is a frame: the members of a function, function block or program.
bool isFunctionTypeParent(const OperandEntry& parent) {
  return parent.getOperand() != nullptr && parent.getTypeNode() != nullptr &&
         parent.getTypeNode()->getKind() == ST_TYPE_FUNC;
}

}  // namespace

// Decides whether a parent may be opened at all, before any member is looked at. kFilterAll passes
// even a parent that resolves to no variable entry, because it returns ahead of that check.
bool SyStSymbTable::matchesOperandFilter(OperandEntry& parent, DWORD filter, bool expandTO) {
  if (filter == kFilterAll) return true;
  resolveOperandEntry(parent);
  const StSyBaseSymbEntry* variable = parent.getVarEntry();
  if (variable == nullptr) return false;
  const StSyBaseSymbEntry* symbol = parent.getSymEntry();
  const LONG symbolKind = symbol == nullptr ? ST_KIND_NONE : symbol->getKind();
  bool passes = false;
  switch (variable->getKind()) {
    case ST_KIND_CONST:
      passes = hasBits(filter, kFConstants);
      break;
    case ST_KIND_USERTYPE:
    case ST_KIND_TOTYPE:
    case ST_KIND_DEVICETYPE:
    case ST_KIND_PACKAGETYPE:
      passes = hasBits(filter, kFUserTypes);
      break;
    case ST_KIND_TASKVAR:
    case ST_KIND_SYSVAR:
    case ST_KIND_DEVICE:
      passes = hasBits(filter, kFVariables);
      break;
    case ST_KIND_GLOBVAR:
      // A global variable is opened as a plain variable, or as an instance when its symbol entry
      // is a function block, program or task; the instance bits alone do not open a global of
      // another type.
      passes = hasBits(filter, kFVariables) || (isFrameEntryKind(symbolKind) && hasBits(filter, kFInstances));
      break;
    case ST_KIND_FUNCTION:
      passes = hasBits(filter, kFFunctionParents);
      break;
    case ST_KIND_FUNCBLOCK:
    case ST_KIND_PROGRAM:
      passes = hasBits(filter, kFPouParents) || (hasBits(filter, kFVariables) && variable->getProgramFlag());
      break;
    case ST_KIND_TASK:
      passes = hasBits(filter, kFTasks);
      break;
    case ST_KIND_TOINST:
      // The caller's expandTO flag decides here instead of a filter bit, though the retain test
      // below still applies.
      passes = expandTO;
      break;
    case ST_KIND_INTFVAR:
      passes = hasAllBits(filter, kFVariables | kFInterfaceVars);
      break;
    case ST_KIND_DIRECTVAR:
      passes = hasBits(filter, kFVariables) && getStabNo() == kListSysVarStab;
      break;
    case ST_KIND_NAMESPACE:
      // Returns directly, so a namespace stays open even when the filter asks for retained data,
      // which the test at the end would otherwise apply to it.
      return true;
    default:
      return false;
  }
  // The retain bit narrows the result and never widens it: with 0x40000001 a global variable
  // passes the switch through kFVariables, but is still refused if it is not remanent.
  return passes && !(hasBits(filter, kFRetain) && !variable->getRemanent());
}

// Decides whether one entry is listed under the parent. Scope and task-table rules apply at top
// level only, then the kind picks its filter bits. With perTable false the table number no longer
// restricts anything, which is how the search by name prefix uses it.
bool SyStSymbTable::matchesEntryFilter(OperandEntry& parent, const StSyBaseSymbEntry& entry, DWORD filter,
                                       bool perTable) {
  const LONG stabNo = getStabNo();
  const bool topLevel = parent.getOperand() == nullptr;
  const LONG kind = entry.getKind();
  if (topLevel) {
    DWORD scopes = filter & kFScopeBits;
    // Scope restricts the listing when one or two of the three bits are set. None and all three
    // both mean that any scope is welcome.
    if (scopes != 0 && scopes != kFScopeBits) {
      if ((hasBits(filter, kFTasks) && (stabNo == kListTaskStab || !perTable)) ||
          (hasBits(filter, kFInterfaceVars) && (stabNo == kListInterfaceStab || !perTable))) {
        // Tasks count as exported below, so a filter such as 0x00800100 (tasks, private scope)
        // would list no task unless the export bit were added here. This changes the local copy,
        // not the filter.
        scopes |= kFScopeExport;
      }
      // These kinds are treated as exported whatever scope their entry carries.
      const bool exported = kind == ST_KIND_SYSVAR || kind == ST_KIND_TASK || kind == ST_KIND_DIRECTVAR;
      const LONG scope = exported ? ST_SCOPE_EXPORT : entry.getScope();
      // A scope that is neither export nor import falls under the private bit.
      const DWORD needed = scope == ST_SCOPE_EXPORT ? kFScopeExport
                           : scope == ST_SCOPE_IMPORT ? kFScopeImport
                                                      : kFScopePrivate;
      if (!hasBits(scopes, needed)) return false;
    }
    // The per-table view of the task table shows tasks alone, even if the filter bits would admit
    // other kinds.
    if (perTable && stabNo == kListTaskStab && kind != ST_KIND_TASK) return false;
  }
  const bool functionParent = isFunctionTypeParent(parent);
  switch (kind) {
    case ST_KIND_CONST:
      if (!hasBits(filter, kFConstants)) return false;
      if (!functionParent) return true;
      // Constants inside a frame need the frame-member bit as well. The exact value kFilterAll
      // leaves them out, although it opens the parent.
      return filter != kFilterAll && hasBits(filter, kFFrameMembers);
    case ST_KIND_USERTYPE:
      if (hasBits(filter, kFUserTypes)) return true;
      // With kFEnumTypes but not kFUserTypes, user types are narrowed down to enumerations.
      return hasBits(filter, kFEnumTypes) && isEnumType(entry.getTypeID());
    case ST_KIND_TASKVAR: {
      if (!hasBits(filter, kFTaskVars | kFVariables)) return false;
      if (!functionParent) return true;
      if (filter == kFilterAll) return false;
      const LONG access = entry.getAccess();
      // Inside a frame the access value picks the bit: kFLocalAccess0 takes access 0,
      // kFFrameMembers any other value, kFParameters the range from ST_ACCESS_LOCAL to
      // ST_ACCESS_WRITEONLY. kFTaskVars takes them all regardless of access.
      return (hasBits(filter, kFLocalAccess0) && access == 0) || (hasBits(filter, kFFrameMembers) && access != 0) ||
             (hasBits(filter, kFParameters) && access >= ST_ACCESS_LOCAL && access <= ST_ACCESS_WRITEONLY) ||
             hasBits(filter, kFTaskVars);
    }
    case ST_KIND_GLOBVAR: {
      if (hasBits(filter, kFHmiAddress) && filter != kFilterAll) {
        ULONG address = static_cast<ULONG>(entry.getAddress());
        // Used purely as a test: a variable whose address cannot be translated is left out, and
        // the translated value in the local copy is dropped.
        if (!translateBubAddress(address, entry)) return false;
      }
      if (hasBits(filter, kFVariables)) return true;
      // Without kFVariables a global is still listed if its type entry is a function block,
      // program or task and an instance bit is set.
      const StSyBaseSymbEntry* typeRef = entryOf(entry.getTypeRef());
      return typeRef != nullptr && isFrameEntryKind(typeRef->getKind()) && hasBits(filter, kFInstances);
    }
    case ST_KIND_SYSVAR:
    case ST_KIND_DIRECTVAR: {
      // In per-table listings these variables appear in the standard table under kFVariables and
      // in the system-variable table under their own bit, so the filter controls the two places
      // separately.
      if (hasBits(filter, kFVariables) && (stabNo == kListStandardStab || !perTable)) return true;
      const DWORD elsewhere = kind == ST_KIND_SYSVAR ? kFSysVarsElsewhere : kFDirectVarsElsewhere;
      return hasBits(filter, elsewhere) && (stabNo == kListSysVarStab || !perTable);
    }
    case ST_KIND_FUNCTION:
      return hasBits(filter, kFProgramUnits | kFFunctions);
    case ST_KIND_FUNCBLOCK:
      return hasBits(filter, kFProgramUnits | kFFunctionBlocks);
    case ST_KIND_PROGRAM:
      return hasBits(filter, kFProgramUnits | kFPrograms) || (entry.getProgramFlag() && hasBits(filter, kFVariables));
    case ST_KIND_TASK:
      return hasBits(filter, kFProgramUnits | kFTasks);
    case ST_KIND_TEMPVAR:
      return hasBits(filter, kFTaskVars);
    case ST_KIND_TOTYPE:
    case ST_KIND_DEVICETYPE:
      return hasBits(filter, kFUserTypes);
    case ST_KIND_INTFVAR:
      return hasAllBits(filter, kFVariables | kFInterfaceVars) && (stabNo == kListInterfaceStab || !perTable);
    default:
      return false;
  }
}

namespace {

// The ranges the parent's members are declared in: those of its variable's structured type,
// else of the frame of its type entry (function block, program, task, object), of an
// interface operand's owner, or of a namespace.
bool parentMemberRanges(const SyStSymbTable& table, const OperandEntry& parent, StRangeID& vr, StRangeID& nr,
                        bool& structured) {
  // The operand is dereferenced unchecked, so callers must handle the top level, where it is null,
  // beforehand.
  const StASMOperand& operand = *parent.getOperand();
  structured = false;
  // The variable's own type is tried first and accepted only if both ranges are valid; otherwise
  // the search goes on with the entry the operand refers to.
  if (operand.getSymID().isValid() && table.getMemberRange(operand.getSymID(), vr, nr, structured) && vr.isValid() &&
      nr.isValid()) {
    return true;
  }
  StSymbEntryID id = operand.getID();
  // An interface operand without an entry of its own is replaced by its owner. A namespace
  // overrides either choice, since its ranges hang on its symbol.
  if (!id.isValid() && operand.getOperandKind() == ST_OPK_EXTINTERF) id = operand.getOwnerID();
  if (parent.getVarEntry() != nullptr && parent.getVarEntry()->getKind() == ST_KIND_NAMESPACE) id = operand.getSymID();
  const StSyBaseSymbEntry* entry = table.findEntry(id);
  if (entry == nullptr) return false;
  // A user type that carries a member range supplies both ranges directly; other entries go
  // through getMemberRange.
  if (entry->getKind() == ST_KIND_USERTYPE && entry->getMembNRange().isValid()) {
    vr = entry->getVR();
    nr = entry->getMembNRange();
    structured = table.isStructType(entry->getTypeID());
    return true;
  }
  return table.getMemberRange(id, vr, nr, structured);
}

}  // namespace

// Appends the parent's members to out; an empty parent means the global entries. True with nothing
// added is a normal result, for instance when the filter keeps the parent closed; false means an
// error state, missing member ranges or a failed array listing. start and count affect arrays
// alone.
bool SyStSymbTable::getOperandsInRange(OperandEntry& parent, std::vector<StASMOperandPtr>& out, DWORD filter,
                                       LONG start, LONG count, bool expandTO, bool perTable) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::getOperandsInRange");
  if (hasError()) return false;
  StRangeID vr, nr;
  const bool topLevel = parent.getOperand() == nullptr;
  if (!topLevel) {
    resolveOperandEntry(parent);
    if (!matchesOperandFilter(parent, filter, expandTO)) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "filter: 0x%08X, tab-no: %d, vr/nr: %d/%d, sym-no: -", filter,
              parent.getStabNo(), static_cast<int>(vr.value()), static_cast<int>(nr.value()));
      return true;
    }
    // An array's elements come from its type alone: a system-variable array has no type entry
    // and so no member ranges to ask for.
    if (isArrayParent(parent)) return getArraySubSymbols(parent, out, start, count);
    bool structured = false;
    if (!parentMemberRanges(*this, parent, vr, nr, structured)) return false;
    // Members of a structure that are entries of kind ST_KIND_USERTYPE would otherwise be dropped
    // by matchesEntryFilter when the caller did not ask for types.
    if (structured) filter |= kFUserTypes;
  } else {
    getGlobalEntry(vr, nr);
  }
  StSymbEntryIDVect ids;
  getEntryIDsInRange(ids, vr, nr, false);
  StRangeID taskVR = vr;
  StRangeID taskNR = nr;
  // Tasks may live in a namespace outside the global ranges. Their entries are appended, and the
  // task ranges switch with them so that creation by name searches there; if the namespace yields
  // nothing, the global ranges stay in use.
  if (topLevel && perTable && getStabNo() == kListTaskStab && hasBits(filter, kFTasks)) {
    StRangeID nsVR, nsNR;
    if (getTaskNamespace(nsVR, nsNR)) {
      StSymbEntryIDVect namespaced;
      getEntryIDsInRange(namespaced, nsVR, nsNR, false);
      if (!namespaced.empty()) {
        taskVR = nsVR;
        taskNR = nsNR;
        ids.insert(ids.end(), namespaced.begin(), namespaced.end());
      }
    }
  }
  const bool functionParent = isFunctionTypeParent(parent);
  for (StSymbEntryID id : ids) {
    const StSyBaseSymbEntry* entry = entryOf(id);
    if (entry == nullptr || entry->getName() == nullptr) continue;
    const char* name = entry->getName()->chars();
    // The prefix is searched anywhere in the name, not just at its start, and unnamed entries are
    // skipped because they could not be addressed by name.
    if (std::strstr(name, kListTSIPrefix) != nullptr || std::strcmp(name, kAnonymousName) == 0) continue;
    // Members of a frame whose type has size 0 are not offered.
    if (functionParent && getTypeSize(entry->getTypeID(), false) == 0) continue;
    if (!matchesEntryFilter(parent, *entry, filter, perTable)) continue;
    const bool task = entry->getKind() == ST_KIND_TASK;
    StASMOperandPtr member =
        createMemberOperand(parent, *entry, task ? taskVR : vr, task ? taskNR : nr, hasBits(filter, kFByName));
    // A member for which no operand could be built is skipped without failing the listing, so out
    // may hold fewer operands than entries that passed the filter.
    if (member != nullptr) out.push_back(std::move(member));
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "filter: 0x%08X, tab-no: %d, vr/nr: %d/%d, sym-no: %d", filter,
          parent.getStabNo(), static_cast<int>(vr.value()), static_cast<int>(nr.value()),
          static_cast<int>(out.size()));
  return true;
}

// Builds the operand of one member in a way that depends on the parent: from its entry id, by name
// within vr/nr, or by extending a copy of the parent's operand. Returns null when none of these
// succeeds.
StASMOperandPtr SyStSymbTable::createMemberOperand(OperandEntry& parent, const StSyBaseSymbEntry& member,
                                                   StRangeID vr, StRangeID nr, bool byName) {
  StASMOperandPtr operand;
  StRangeID membVR, membNR;
  const std::string name = member.getName() != nullptr ? member.getName()->chars() : "";
  const bool userType = member.getKind() == ST_KIND_USERTYPE;
  const LONG parentKind = parent.getVarEntry() != nullptr ? parent.getVarEntry()->getKind() : ST_KIND_NONE;
  if (parent.getOperand() == nullptr) {
    if (createUserOperand(member.getId(), operand) != CREATE_OK) operand.reset();
    // Fallback for top-level entries that cannot be built from their id: the name is looked up in
    // the given ranges instead.
    if (operand == nullptr) createOperandByName(name, vr, nr, operand, true, false, membVR, membNR);
  } else if (parentKind == ST_KIND_FUNCTION || parentKind == ST_KIND_FUNCBLOCK) {
    if (userType) {
      createUserOperand(member.getId(), operand);
    } else {
      createOperandByName(name, vr, nr, operand, true, false, membVR, membNR);
    }
  } else if (parentKind == ST_KIND_NAMESPACE || (parentKind == ST_KIND_PROGRAM && byName)) {
    if (userType) {
      // Here the order is reversed from the top level: the name comes first, and the entry id
      // serves when the name gives no operand.
      createUserOperand(member.getId(), operand);
    } else if (createOperandByName(name, vr, nr, operand, true, false, membVR, membNR) != OPERAND_OK ||
               operand == nullptr) {
      createUserOperand(member.getId(), operand);
    }
  } else if (parent.getTypeNode() == nullptr || parent.getTypeNode()->getKind() != ST_TYPE_ENUM) {
    // Extending a clone leaves the parent's operand untouched for the next member. Enumeration
    // parents skip this branch and so end with a null operand.
    operand = parent.getOperand()->clone();
    if (createSubOperand(name, vr, nr, operand, byName, false) != OPERAND_OK) operand.reset();
  }
  // A clone of an array element may still carry the array mark set by getArraySubSymbols, which
  // does not belong to its member.
  if (operand != nullptr) operand->setArray(false, StTypeID::invalid);
  return operand;
}

// Appends operands for a window of elements, counted from 0 whatever the declared lower bound. A
// count of -1 takes the whole array and ignores start; a count of 0 within the array succeeds
// without adding any.
bool SyStSymbTable::getArraySubSymbols(OperandEntry& parent, std::vector<StASMOperandPtr>& out, LONG start,
                                       LONG count) {
  TraceCtx ctx(__FILE__, "SyStSymbTable::getArraySubSymbols");
  const StASMOperand* array = parent.getOperand();
  if (array == nullptr) return false;
  const StTypeID arrayType = array->getOperandType();
  const LONG elements = getElemCount(arrayType);
  LONG lower = 0;
  LONG upper = 0;
  if (!getArrayBounds(arrayType, lower, upper)) return false;
  const LONG first = count == -1 ? 0 : start;
  // Summed in 64 bits, so a large start cannot wrap around and slip past the check below. With 10
  // elements, start 8 and count 3 give end 11, which is refused rather than cut to 10.
  const LONGLONG end = count == -1 ? elements : static_cast<LONGLONG>(start) + count;
  // A window reaching past the array hands out nothing.
  if (first < 0 || count < -1 || end > elements) return false;
  const bool sysVar = isSysVarOperand(array);
  out.reserve(out.size() + static_cast<size_t>(end - first));
  for (LONG position = first; position < end; ++position) {
    StASMOperandPtr element = array->clone();
    // Marked first, so that the element's offset counts into its array position.
    element->setArray(true, arrayType);
    LONG indexOffset = 0;
    StRangeID vr, nr;
    if (makeElementOperand(*element, indexOffset, vr, nr) != OPERAND_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "traceArrayASMUserOperand");
      // Elements built before the failure remain in out, so a caller seeing false must not take
      // out as unchanged.
      return false;
    }
    // Converts the position to a declared index: in an array from 5 to 9, position 2 is index 7.
    element->addOffset(types().getArrayElemOffset(arrayType, lower + position, sysVar));
    out.push_back(std::move(element));
  }
  return true;
}

// Collects at most one entry for each name starting with the fragment; a null or empty fragment
// takes in all names. exact demands the very same pair of ranges, otherwise entries visible from
// them count too.
void SyStSymbTable::getSymbolsByNameFragment(StSymbEntryIDVect& out, StRangeID vr, StRangeID nr, DWORD filter,
                                             bool exact, const char* fragment) {
  if (hasError()) return;
  const std::string prefix = fragment != nullptr ? fragment : "";
  const StSyStringTable::NameMap& names = strings().names();
  auto it = names.begin();
  // Jumps to the first candidate. Together with the break below, this relies on the map's order
  // keeping names with a common prefix next to each other.
  if (!prefix.empty()) it = names.lower_bound(std::make_unique<String>(prefix.c_str()));
  OperandEntry topLevel;
  for (; it != names.end(); ++it) {
    const std::string name = it->first->chars();
    if (name.compare(0, prefix.size(), prefix) != 0) break;
    if (name == kAnonymousName) continue;
    // Limits the walk along entries of the same name to the size of the entry table, so a chain
    // that loops back on itself still ends.
    size_t steps = entries().size();
    for (const StSyBaseSymbEntry* e = entryOf(it->second.id); e != nullptr && steps-- > 0;
         e = entryOf(e->getNextID())) {
      const bool inScope = (!exact && isVisibleFrom(e, vr, nr)) || (e->getVR() == vr && e->getNR() == nr);
      // A filter of 0 switches filtering off here, whereas matchesEntryFilter would reject entries
      // for lack of bits. The empty parent makes the top-level scope rules apply.
      if (!inScope || (filter != 0 && !matchesEntryFilter(topLevel, *e, filter, false))) continue;
      out.push_back(e->getId());
      // The first fitting entry in the chain wins; later ones of the same name are not added.
      break;
    }
  }
}
