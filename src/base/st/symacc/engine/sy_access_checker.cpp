// SymbolAccessImpl: the lookups of the symbol checker, absolute names whose parts may be
// program units, members or enumeration values, the symbols whose names begin with a typed
// fragment, and the global symbols that pass a filter.
#include <algorithm>
#include <string_view>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/str/std_regex.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "co/trace/trace.h"

namespace {

// An absolute name has at most this many parts, split at '\', '.' and '#'.
constexpr size_t kMaxNameParts = 10;

// The token iterator with submatch -1 yields the text between separators, so "A\B.c#d" gives A, B,
// c and d. Parts beyond kMaxNameParts are dropped without an error. A leading separator gives an
// empty first part, a trailing one gives no extra part, and an empty name gives one empty part.
std::vector<std::string> splitAbsoluteName(const std::string& name) {
  static const std::regex separators("[\\\\.#]");
  std::vector<std::string> parts;
  for (std::sregex_token_iterator it(name.begin(), name.end(), separators, -1), end;
       it != end && parts.size() < kMaxNameParts; ++it) {
    parts.push_back(*it);
  }
  return parts;
}

// Below "_direct" the search keeps only this flag, and only operands of the I/O entry.
constexpr DWORD kFragmentDirectFlags = 0x40000;
constexpr char kDirectNamespace[] = "_direct";
constexpr char kDirectIOEntry[] = "i_o";
// Below a variable the flags keep bit 0 for a user operand, else gain bit 1.
constexpr DWORD kFragmentUserOperandFlags = 0x1;
constexpr DWORD kFragmentVariableFlag = 0x2;

// A symbol without a name matches nothing.
bool namesIgnoringCase(const String* name, const char* text) {
  return name != nullptr && compareNoCase(*name, String(text)) == 0;
}

bool isProgramUnit(const OperandEntry& entry) {
  const StSyBaseSymbEntry* symbol = entry.getSymEntry();
  if (symbol == nullptr) return false;
  const LONG kind = symbol->getKind();
  return kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM;
}

}  // namespace

// Turns a table number into a half-open index range: 2 becomes [2, 3), kAllStabs becomes [0,
// getStabCount()). The number itself is not checked, which is why the loops test the result of
// getStab for null.
void SymbolAccessImpl::stabRange(LONG stabNo, LONG& first, LONG& end) {
  first = stabNo == kAllStabs ? 0 : stabNo;
  end = stabNo == kAllStabs ? stabs().getStabCount() : stabNo + 1;
}

// Callers judge success by whether out received an operand; the returned code serves them for
// reporting.
DWORD SymbolAccessImpl::resolveIn(const std::string& name, DWORD flags, StRangeID vr, StRangeID nr, LONG lookupMode,
                                  LONG stabNo, OperandEntryAuto& out) {
  return findMcSymbol(name.c_str(), flags, out, vr, nr, false, lookupMode, stabNo, false);
}

// Succeeds when both ranges are valid. Callers pass scratch ranges and adopt them on true, so a
// part without members leaves the current search scope as it was.
bool SymbolAccessImpl::memberRangeOf(SyStSymbTable& table, const OperandEntry& entry, StRangeID& vr, StRangeID& nr) {
  const StASMOperand* operand = entry.getOperand();
  if (operand == nullptr) return false;
  // A system variable or interface operand is named by the object or device it belongs to.
  const StSymbEntryID id = operand->getID().isValid() ? operand->getID() : operand->getOwnerID();
  return table.getMemberRange(id, vr, nr) && vr.isValid() && nr.isValid();
}

// Tries the tables in order, and within a table the whole name before its parts. A name with a '.'
// that finds a program unit is looked up again in two steps: for "Prog.x", Prog among the globals,
// then x among the members of Prog. The result stays untouched unless something was found, so its
// operand tells success.
DWORD SymbolAccessImpl::findSymbolByAbsoluteName(const char* name, bool& enumValue, OperandEntryAuto& result,
                                                 LONG lookupMode, LONG stabNo) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::findSymbolByAbsoluteName");
  enumValue = false;
  const std::string whole = name != nullptr ? name : "";
  const std::vector<std::string> parts = splitAbsoluteName(whole);
  // The split is at the first '.' alone: "Prog.rec.x" gives the head Prog and the tail rec.x,
  // while '\' and '#' stay inside the halves.
  const size_t dot = whole.find('.');
  // Without a '.', a program unit is the result itself.
  const std::string head = dot == std::string::npos ? std::string() : whole.substr(0, dot);
  const std::string tail = dot == std::string::npos ? std::string() : whole.substr(dot + 1);
  DWORD code = kSyRetNameNotFound;
  LONG first = 0;
  LONG end = 0;
  stabRange(stabNo, first, end);
  for (LONG index = first; index < end; ++index) {
    SyStSymbTable* table = stabs().getStab(index);
    if (table == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(index));
      continue;
    }
    StRangeID vr, nr;
    table->getGlobalEntry(vr, nr);
    OperandEntryAuto found;
    code = resolveIn(whole, kLookupAll, vr, nr, lookupMode, index, found);
    if (found.getOperand() == nullptr) {
      // This call writes straight into result, and it is the one place where enumValue can become
      // true.
      code = resolveParts(parts, *table, index, lookupMode, enumValue, result);
      if (result.getOperand() != nullptr) break;
      continue;
    }
    if (!isProgramUnit(found) || head.empty()) {
      result = found;
      break;
    }
    OperandEntryAuto unit;
    code = resolveIn(head, kLookupAll, vr, nr, lookupMode, index, unit);
    StRangeID mvr, mnr;
    if (unit.getOperand() == nullptr || !memberRangeOf(*table, unit, mvr, mnr)) continue;
    OperandEntryAuto member;
    code = resolveIn(tail, kLookupAll, mvr, mnr, lookupMode, index, member);
    if (member.getOperand() != nullptr) {
      result = member;
      return 0;
    }
  }
  // After several tables this is the code of the last one visited; if no table was usable it is
  // still kSyRetNameNotFound.
  return syWidened(code);
}

// Walks the parts from left to right while vr and nr narrow from the globals to the members of the
// part just found. For "Prog.x", Prog has members and merely sets the ranges; x is then looked up
// within them and becomes the result.
DWORD SymbolAccessImpl::resolveParts(const std::vector<std::string>& parts, SyStSymbTable& table, LONG index,
                                     LONG lookupMode, bool& enumValue, OperandEntryAuto& result) {
  StRangeID vr, nr;
  table.getGlobalEntry(vr, nr);
  DWORD code = kSyRetNameNotFound;
  for (size_t i = 0; i < parts.size(); ++i) {
    OperandEntryAuto part;
    code = resolveIn(parts[i], kLookupAll, vr, nr, lookupMode, index, part);
    bool isEnumValue = false;
    if (part.getOperand() == nullptr) {
      // A name that is no ordinary symbol is tried again as an enumeration value, and such a hit
      // counts when its operand type is an enumeration. If this fails too, the walk ends with the
      // code of this second lookup.
      code = resolveIn(parts[i], kLookupEnumValue, vr, nr, kLookupExact, index, part);
      if (part.getOperand() == nullptr || !table.isEnumType(part.getOperand()->getOperandType())) break;
      isEnumValue = true;
    }
    StRangeID mvr, mnr;
    const bool scoped = memberRangeOf(table, part, mvr, mnr);
    if (scoped) {
      vr = mvr;
      nr = mnr;
      // A part with members is a mere step on the way unless it is the last one; then it is the
      // result itself, as for a name that ends at a structure.
      if (i + 1 < parts.size()) continue;
    }
    result = part;
    // Set together with result, so the flag describes the part that ended up there.
    enumValue = isEnumValue;
  }
  return code;
}

// Lists global symbols when the filter carries kFilterSubSymbols; otherwise nothing is added.
// Entries are appended and the return value looks at the whole list, so pass an empty list if the
// code is to tell whether this call found something.
DWORD SymbolAccessImpl::findSubSymbolsByName(DWORD filter, std::vector<OperandEntryAuto>& list, LONG stabNo) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::findSubSymbolsByName");
  // kFilterAll is ruled out by value, whether or not it contains the kFilterSubSymbols bit.
  const bool listed = filter != SyStSymbTable::kFilterAll && (filter & kFilterSubSymbols) != 0;
  const bool withValuesOnly = (filter & kFilterWithValues) != 0;
  LONG first = 0;
  LONG end = 0;
  stabRange(stabNo, first, end);
  for (LONG index = first; index < end; ++index) {
    SyStSymbTable* table = stabs().getStab(index);
    if (table == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(index));
      continue;
    }
    if (!listed) continue;
    OperandEntry global(nullptr, index);
    std::vector<StASMOperandPtr> operands;
    table->getOperandsInRange(global, operands, filter, 0, -1, true, true);
    for (StASMOperandPtr& operand : operands) {
      OperandEntryAuto entry(std::move(operand), index);
      table->resolveOperandEntry(entry);
      if (withValuesOnly && !hasVarContEntries(entry)) continue;
      list.push_back(entry);
    }
  }
  return list.empty() ? kSyRetNameNotFound : 0;
}

// Translates the parent into what the fragment is searched in: a pair of ranges or a list of
// enumeration values. False means there is nothing to search. The parent must be resolved and have
// an operand, which is dereferenced further down without a test; getSymbolsByNameFragment ensures
// both.
bool SymbolAccessImpl::fragmentScopeOf(const SyStSymbTable& table, const OperandEntry& parent, bool excludeUnits,
                                       bool userOperand, FragmentScope& scope) {
  const StSyBaseSymbEntry* symbol = parent.getSymEntry();
  if (symbol == nullptr) return false;
  scope.exact = excludeUnits;
  switch (symbol->getKind()) {
    case ST_KIND_FUNCTION:
    case ST_KIND_FUNCBLOCK:
    case ST_KIND_PROGRAM:
      if (excludeUnits) return false;
      break;
    case ST_KIND_NAMESPACE:
      scope.exact = true;
      if (namesIgnoringCase(symbol->getName(), kDirectNamespace)) {
        // The mask also removes bits the caller set: 0x40001 becomes 0x40000, and 0x3 becomes 0.
        // The directOnly flag then makes appendFragmentSymbol check the owner of each hit.
        scope.flags &= kFragmentDirectFlags;
        scope.directOnly = true;
      }
      break;
    case ST_KIND_TASKVAR:
    case ST_KIND_GLOBVAR:
    case ST_KIND_SYSVAR: {
      const StSyBaseTypeNode* node = parent.getTypeNode();
      // A variable of an enumeration or array type is refused as a parent; other types go on to
      // the member range of the variable's own entry.
      if (parent.getVarEntry() == nullptr || node == nullptr || node->getKind() == ST_TYPE_ENUM ||
          node->getKind() == ST_TYPE_ARRAY)
        return false;
      scope.functionOnly = node->getKind() == ST_TYPE_FUNC;
      // With flags 0x5, a user operand is searched with 0x1 and any other variable with 0x7.
      scope.flags = userOperand ? scope.flags & kFragmentUserOperandFlags : scope.flags | kFragmentVariableFlag;
      return table.getMemberRange(parent.getVarEntry()->getId(), scope.vr, scope.nr) && scope.vr.isValid() &&
             scope.nr.isValid();
    }
    default:
      break;
  }
  // The enumeration type itself (not a variable of it) has its values below it.
  const StSyBaseTypeNode* node = parent.getTypeNode();
  // The scope then holds a value list and its ranges are not set, so users of the scope must look
  // at enumValues before the ranges.
  if (node != nullptr && node->getKind() == ST_TYPE_ENUM && parent.getOperand()->getID() == parent.getOperand()->getSymID()) {
    scope.enumValues = node->getEnumValues();
    return scope.enumValues != nullptr;
  }
  // Namespaces and permitted program units arrive here together with the kinds of the default
  // case, and offer the ranges of their own symbol entry.
  scope.vr = symbol->getMembVRange();
  scope.nr = symbol->getMembNRange();
  return scope.vr.isValid() && scope.nr.isValid();
}

// A parent with an operand ties the search to the parent's table, and stabNo is ignored; without
// one, the globals of the chosen tables are searched. Code 0 means that some table had matching
// IDs. appendFragmentSymbol can still drop them, so the list may stay empty even then.
DWORD SymbolAccessImpl::getSymbolsByNameFragment(const char* fragment, DWORD flags, const OperandEntry& parent,
                                                 std::vector<OperandEntryAuto>& list, bool excludeUnits, LONG stabNo,
                                                 bool userOperand) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getSymbolsByNameFragment");
  FragmentScope scope;
  scope.flags = flags;
  scope.exact = excludeUnits;
  const bool below = parent.getOperand() != nullptr;
  LONG first = 0;
  LONG end = 0;
  if (below) {
    SyStSymbTable* table = stabs().getStab(parent.getStabNo());
    // Resolving modifies the entry, so it is done on a copy and the caller's parent stays as
    // passed.
    OperandEntry resolved(parent.getOperand(), parent.getStabNo());
    if (table == nullptr) return kSyRetNameNotFound;
    table->resolveOperandEntry(resolved);
    if (!fragmentScopeOf(*table, resolved, excludeUnits, userOperand, scope)) return kSyRetNameNotFound;
    first = parent.getStabNo();
    end = first + 1;
  } else {
    stabRange(stabNo, first, end);
  }
  DWORD code = kSyRetNameNotFound;
  for (LONG index = first; index < end; ++index) {
    SyStSymbTable* table = stabs().getStab(index);
    if (table == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(index));
      continue;
    }
    // Global ranges belong to one table and must be fetched anew on each pass, whereas the ranges
    // found by fragmentScopeOf have to be kept.
    if (!below) table->getGlobalEntry(scope.vr, scope.nr);
    StSymbEntryIDVect ids;
    if (scope.enumValues != nullptr)
      enumValuesByFragment(*table, *scope.enumValues, fragment, ids);
    else
      table->getSymbolsByNameFragment(ids, scope.vr, scope.nr, scope.flags, scope.exact, fragment);
    if (!ids.empty()) code = 0;
    for (StSymbEntryID id : ids) appendFragmentSymbol(*table, index, id, scope, list);
  }
  return code;
}

// Applies the scope conditions that the name search does not cover. An ID for which no operand can
// be made is skipped silently.
void SymbolAccessImpl::appendFragmentSymbol(SyStSymbTable& table, LONG index, StSymbEntryID id,
                                            const FragmentScope& scope, std::vector<OperandEntryAuto>& list) {
  StASMOperandPtr operand;
  table.createOperand(id, operand, false);
  if (operand == nullptr) return;
  if (scope.directOnly) {
    const StSyBaseSymbEntry* reference = table.findEntry(operand->getOwnerID());
    if (reference == nullptr || !namesIgnoringCase(reference->getName(), kDirectIOEntry)) return;
  }
  OperandEntryAuto entry(std::move(operand), index);
  table.resolveOperandEntry(entry);
  // Among the hits under a function-typed variable, one whose symbol entry is not a task variable
  // is left out; one without a symbol entry is kept.
  if (scope.functionOnly && entry.getSymEntry() != nullptr && entry.getSymEntry()->getKind() != ST_KIND_TASKVAR)
    return;
  list.push_back(entry);
}

// The values of an enumeration whose names begin with the fragment, in name order.
void SymbolAccessImpl::enumValuesByFragment(const SyStSymbTable& table, const StSymbEntryIDList& values,
                                            const char* fragment, StSymbEntryIDVect& ids) {
  // A null fragment becomes the empty prefix, which matches all names.
  const std::string_view prefix = fragment != nullptr ? fragment : "";
  std::vector<std::pair<std::string, StSymbEntryID>> named;
  for (StSymbEntryID id : values) {
    const String* name = table.getEntryName(id);
    // The comparison is case-sensitive. substr stops at the end of a short name, so "AB" against
    // the prefix "ABC" is simply unequal.
    if (name != nullptr && std::string_view(name->chars()).substr(0, prefix.size()) == prefix)
      named.emplace_back(name->chars(), id);
  }
  // The order is by character code, so "Zero" comes before "alpha".
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : named) ids.push_back(entry.second);
}
