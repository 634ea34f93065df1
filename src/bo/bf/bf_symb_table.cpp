/*
 * Finds symbols by name and range, supplies initial values and type limits, and walks operands
 * through structures and arrays. The walk rests on one numbering: a structure or array takes one
 * node for itself, followed by the nodes of its members or elements. The countOf methods size such
 * a subtree, the trace methods add up sizes to step forward, and contentsOf splits an offset back
 * into a path. Visible lookups and node counts are kept only while a name index exists;
 * buildNameIndex empties both, and changes of types or array bounds drop the counts.
 */
#include "bo/bf/bf_symb_table.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_typenode.h"
#include "base/st/stsymtab/st_typetable.h"
#include "bo/bf/bf_const_val.h"
#include "bo/bf/bf_sid_number.h"
#include "co/trace/trace.h"

namespace {

// The constant table the base takes over; the typed pointer stays with the derived table.
std::unique_ptr<StSyConstValTable> newBfConstants(CBfConstValTable*& typed) {
  auto table = std::make_unique<CBfConstValTable>();
  typed = table.get();
  return table;
}

bool equalIgnoringCase(std::string_view a, const String& b) {
  if (a.size() != static_cast<size_t>(b.length())) return false;
  return std::equal(a.begin(), a.end(), b.chars(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The key of the name index: the name up to a NUL (as a String holds it), ASCII letters lowered
// (as String::downcase lowers them). Written into `buffer` when it fits, the usual case, so a
// lookup allocates nothing; else into `spill`.
constexpr size_t kShortName = 64;
// The result points into buffer or spill, so both must outlive its use. A name of exactly 64
// characters still fits the buffer because no NUL is appended; one of 65 goes to spill.
std::string_view lowerCased(std::string_view name, char (&buffer)[kShortName], std::string& spill) {
  name = name.substr(0, name.find('\0'));
  char* out = buffer;
  if (name.size() > kShortName) {
    spill.resize(name.size());
    out = spill.data();
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {out, name.size()};
}

// The key of a kept visible entry: the name as asked, then both ranges; empty for a name longer
// than the short names (those are looked up each time).
constexpr size_t kVisibleKey = kShortName + 2 * sizeof(DWORD);
// The ranges take a fixed number of bytes at the end, so a name can never be mistaken for part of
// the ranges of another key. Case is kept: "Gain" and "GAIN" get two keys, though the indexed
// search behind them treats them alike.
std::string_view visibleKey(std::string_view name, StRangeID vr, StRangeID nr, char (&buffer)[kVisibleKey]) {
  if (name.size() > kShortName) return {};
  const DWORD ranges[2] = {vr.value(), nr.value()};
  if (!name.empty()) std::memcpy(buffer, name.data(), name.size());
  std::memcpy(buffer + name.size(), ranges, sizeof ranges);
  return {buffer, name.size() + sizeof ranges};
}

}  // namespace

namespace {

// Structures nest at most this deep in a count; deeper (or cyclic) ones count as scalars.
constexpr int kMaxCountDepth = 64;

LONG saturate(long long n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(n); }

bool isVariableKind(LONG kind) {
  switch (kind) {
    case ST_KIND_CONST:
    case ST_KIND_TASKVAR:
    case ST_KIND_GLOBVAR:
    case ST_KIND_SYSVAR:
    case ST_KIND_TEMPVAR:
    case ST_KIND_MAPPEDVAR:
    case ST_KIND_INTFVAR:
    case ST_KIND_DIRECTVAR:
      return true;
    default:
      return false;
  }
}

StConstantVal* elementOf(const StConstantVal* value, LONG index) {
  return value == nullptr ? nullptr : value->getElement(static_cast<int>(index));
}

// Only variables have values in a structure value; constants and types among the members have none.
bool holdsValue(LONG kind) { return kind != ST_KIND_CONST && isVariableKind(kind); }

}  // namespace

CBfSymbTable::CBfSymbTable()
    : StSymbTable(nullptr, nullptr, newBfConstants(m_bfConstants), nullptr, nullptr, nullptr, StRangeID::zero,
                  StRangeID::zero) {}

CBfSymbTable::~CBfSymbTable() = default;

// Both stores must be emptied with the old index: their contents come from searches through it,
// and a kept miss would go on hiding a name added since.
void CBfSymbTable::buildNameIndex() {
  dropNodeCounts();
  m_visible.clear();
  m_nameIndex = std::make_unique<StLowerCaseNames>();
  strings().addLowerCaseNames(*m_nameIndex);
}

void CBfSymbTable::dropNodeCounts() {
  // One sequence for all tables: a table made where a deleted one stood never repeats its numbers.
  static std::atomic<ULONGLONG> s_generations{0};
  m_nodeCounts.clear();
  m_nodeCountsGeneration = ++s_generations;
}

template <class Visit>
bool CBfSymbTable::visitChain(StSymbEntryID first, Visit& visit) const {
  // A damaged chain that loops ends once every entry could have been visited.
  size_t steps = getEntryCount();
  for (const StSyBaseSymbEntry* e = findEntry(first); e != nullptr && steps-- > 0; e = findEntry(e->getNextID())) {
    if (!visit(e)) return false;
  }
  return true;
}

// Calls visit for entries whose name matches without regard to case, until it returns false; that
// ends the whole search, not just one chain. With an index this is one lookup of the lowered name,
// without one a comparison with the names of the string table.
template <class Visit>
void CBfSymbTable::visitEntriesNamed(std::string_view name, Visit visit) const {
  if (hasNameIndex()) {
    char buffer[kShortName];
    std::string spill;
    const auto it = m_nameIndex->names.find(lowerCased(name, buffer, spill));
    if (it == m_nameIndex->names.end()) return;
    for (StSymbEntryID first : it->second)
      if (!visitChain(first, visit)) return;
    return;
  }
  for (const auto& [key, record] : strings().names()) {
    if (equalIgnoringCase(name, *key) && !visitChain(record.id, visit)) return;
  }
}

// Accepts only an entry whose two ranges both equal the ones asked, unlike findVisibleEntry.
// Without an index the scan over the names runs only after getEntryIDByName has failed. When entry
// is given, it is set to null first, so it stays null on a miss.
StSymbEntryID CBfSymbTable::findEntry(std::string_view name, StRangeID vr, StRangeID nr,
                                      const StSyBaseSymbEntry** entry) const {
  if (entry != nullptr) *entry = nullptr;
  if (hasError()) return StSymbEntryID::invalid;
  StSymbEntryID found = hasNameIndex() ? StSymbEntryID::invalid : getEntryIDByName(name, vr, nr);
  if (!found.isValid()) {
    visitEntriesNamed(name, [&](const StSyBaseSymbEntry* e) {
      if (e->getVR() != vr || e->getNR() != nr) return true;
      found = e->getId();
      return false;
    });
  }
  if (entry != nullptr && found.isValid()) *entry = findEntry(found);
  return found;
}

// Picks the best of the entries visible from the given ranges: a candidate replaces the best so
// far when compareVisibility returns 1, and an entry in exactly the asked ranges ends the search.
// With baseOnly the answer of findVisibleEntryID is returned as it is; without an index that
// answer counts only if it lies in the asked ranges.
StSymbEntryID CBfSymbTable::findVisibleEntry(std::string_view name, StRangeID vr, StRangeID nr, bool baseOnly) const {
  if (hasError()) return StSymbEntryID::invalid;
  if (!hasNameIndex() || baseOnly) {
    const StSymbEntryID base = findVisibleEntryID(name, vr, nr);
    if (baseOnly) return base;
    if (isEntryInRange(base, vr, nr)) return base;
  }
  char buffer[kVisibleKey];
  const std::string_view key = hasNameIndex() ? visibleKey(name, vr, nr, buffer) : std::string_view();
  if (!key.empty()) {
    const auto kept = m_visible.find(key);
    if (kept != m_visible.end()) return kept->second;
  }
  const StSyBaseSymbEntry* best = nullptr;
  visitEntriesNamed(name, [&](const StSyBaseSymbEntry* e) {
    if (!isVisibleFrom(e, vr, nr)) return true;
    if (best == nullptr || compareVisibility(e, best, vr, nr) == 1) best = e;
    return e->getVR() != vr || e->getNR() != nr;
  });
  const StSymbEntryID found = best == nullptr ? StSymbEntryID::invalid : best->getId();
  // Misses are kept too, as an invalid ID, so asking again for an unknown name costs no second
  // search.
  if (!key.empty()) m_visible.emplace(key, found);
  return found;
}

StSymbEntryID CBfSymbTable::getTypeEntryID(StSymbEntryID sid) const {
  return entryExists(sid) ? getTypeEntry(sid) : StSymbEntryID::invalid;
}

LONG CBfSymbTable::getEntrySize(StSymbEntryID sid) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  return entry == nullptr ? INT_MAX : types().getSize(entry->getTypeID(), true);
}

LONG CBfSymbTable::getAddress(StSymbEntryID sid) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  if (entry == nullptr) return INT_MAX;
  if (holdsValue(entry->getKind()) || !entry->hasAddress()) return entry->getAddress();
  return entry->getStorageAddress();
}

LONG CBfSymbTable::getSymbAddress(StSymbEntryID sid) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  return entry == nullptr ? BF_NO_ADDRESS : entry->getAddress();
}

bool CBfSymbTable::isEntryInRange(StSymbEntryID sid, StRangeID vr, StRangeID nr) const {
  const StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(sid);
  return entry != nullptr && entry->getVR() == vr && entry->getNR() == nr;
}

StConstEntryID CBfSymbTable::getInitValCID(StSymbEntryID sid) const {
  const StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(sid);
  return entry == nullptr ? StConstEntryID::invalid : entry->getInitCID();
}

LONG CBfSymbTable::setEntryType(StSymbEntryID sid, StTypeID type) {
  StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(sid);
  // Only the predefined elementary types; the invalid TID counts as negative.
  if (entry == nullptr || static_cast<LONG>(type.value()) < 0 || type.value() >= ST_ANYTYPE) return 2;
  entry->setTypeID(type);
  dropNodeCounts();
  return 0;
}

bool CBfSymbTable::setArrayDimension(LONG address, LONG count) {
  dropNodeCounts();
  return SyStSymbTable::setArrayDimension(address, count);
}

// Lays the entries one after another: with start 10 and sizes 4 and 2 they get addresses 10 and
// 14, and 16 is returned as the next free offset. A missing entry or an end at or past INT_MAX
// gives INT_MAX, and the entries handled before it keep their new addresses.
LONG CBfSymbTable::assignOffsets(const std::vector<StSymbEntryID>& sids, LONG start) {
  long long offset = start;
  for (StSymbEntryID sid : sids) {
    StSyBaseSymbEntry* entry = findEntry(sid);
    if (entry == nullptr) return INT_MAX;
    entry->setAddress(static_cast<LONG>(offset));
    offset += types().getSize(entry->getTypeID(), false);
    if (offset >= INT_MAX) return INT_MAX;
  }
  return static_cast<LONG>(offset);
}

StConstEntryID CBfSymbTable::appendConstantVal(StConstantValPtr value) {
  if (hasError() || value == nullptr) return StConstEntryID::invalid;
  return constants().insert(value);
}

// An entry without a valid CID gets a value created from its type, so merely asking can add to the
// constant table.
StConstantVal* CBfSymbTable::getInitVal(StSymbEntryID sid) {
  TraceCtx ctx(__FILE__, "CBfSymbTable::getInitVal");
  StSyBaseSymbEntry* entry = findEntry(sid);
  if (entry == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "entry not found for SID(%i)", sidNumber(sid));
    return nullptr;
  }
  StConstEntryID cid = entry->getInitCID();
  if (!cid.isValid()) {
    const StTypeID type = entry->getTypeID();
    StConstantValPtr value = createConstantOfType(type);
    if (isEnumType(type)) {
      // An enumeration value is appended only if the table has no shared constant for it. The CID
      // is then stored in the entry, so the next call skips the creation.
      cid = value != nullptr ? constants().findShared(*value) : StConstEntryID::invalid;
      if (!cid.isValid()) cid = appendConstantVal(std::move(value));
      if (!cid.isValid()) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "appendConstantVal failed for SID(%i) TID(%i)", sidNumber(sid),
                static_cast<int>(type.value()));
      } else {
        entry->setInitCID(cid);
      }
    } else {
      LONG error = 0;
      cid = value != nullptr ? insertConstant(type, value, error) : StConstEntryID::invalid;
      if (error != 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "insertInitVal failed for SID(%i) TID(%i) - nRet = %i", sidNumber(sid),
                static_cast<int>(type.value()), static_cast<int>(error));
      }
    }
  }
  return constants().findConstVal(cid);
}

StConstantValPtr CBfSymbTable::getMin(StTypeID type) const { return limitOf(type, false); }

StConstantValPtr CBfSymbTable::getMax(StTypeID type) const { return limitOf(type, true); }

namespace {

struct Limits {
  LONG code;
  const char* min;
  const char* max;
};

// Integer limits in decimal; REAL and LREAL are printed below.
constexpr Limits kLimits[] = {
    {ST_BOOL, "0", "1"},
    {ST_BYTE, "0", "255"},
    {ST_USINT, "0", "255"},
    {ST_WORD, "0", "65535"},
    {ST_UINT, "0", "65535"},
    {ST_DWORD, "0", "4294967295"},
    {ST_UDINT, "0", "4294967295"},
    {ST_SINT, "-128", "127"},
    {ST_INT, "-32768", "32767"},
    {ST_DINT, "-2147483648", "2147483647"},
};

constexpr double kRealMax = 3.4028234663852886e38;
constexpr double kLRealMax = 1.7976931348623157e308;

// "%G" keeps six digits, so the limits land slightly inside the types' extremes.
std::string printedG(double value) {
  char text[32];
  // The maxima print as 3.40282E+38 and 1.79769E+308, both rounded down, so reading them back
  // cannot overflow the type. The longest text, with its minus sign, has 13 characters.
  std::snprintf(text, sizeof text, "%G", value);
  return text;
}

bool limitText(LONG code, bool maximum, std::string& text) {
  if (code == ST_REAL || code == ST_LREAL) {
    const double extreme = code == ST_REAL ? kRealMax : kLRealMax;
    text = printedG(maximum ? extreme : -extreme);
    return true;
  }
  // A code without a row has no limits; getMin and getMax then return null without a trace.
  for (const Limits& limits : kLimits) {
    if (limits.code != code) continue;
    text = maximum ? limits.max : limits.min;
    return true;
  }
  return false;
}

}  // namespace

StConstantValPtr CBfSymbTable::limitOf(StTypeID type, bool maximum) const {
  TraceCtx ctx(__FILE__, maximum ? "CBfSymbTable::getMax" : "CBfSymbTable::getMin");
  const StSyBaseTypeNode* node = hasError() ? nullptr : types().findTypeNode(type);
  if (node == nullptr) return nullptr;
  if (node->getKind() == ST_TYPE_STRUCT || node->getKind() == ST_TYPE_ARRAY) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "TID(%i) is no simple type", static_cast<int>(type.value()));
    return nullptr;
  }
  // An enumeration gets the whole DINT range, whatever values it declares.
  const LONG code = node->getKind() == ST_TYPE_ENUM ? static_cast<LONG>(ST_DINT) : getStdTypeCode(type);
  std::string text;
  if (!limitText(code, maximum, text)) return nullptr;
  LONG error = 0;
  auto value = std::make_unique<CBfStdConstantVal>(String(text.c_str()), code, error, 10, false);
  if (error != 0) return nullptr;
  return value;
}


// Leaves ids untouched when userType has no member range. The counts and walks below pass an empty
// vector and, if it comes back empty, go on to the array bounds.
void CBfSymbTable::structMembers(StSymbEntryID userType, StSymbEntryIDVect& ids) const {
  StRangeID vr;
  StRangeID nr;
  if (getMemberRange(userType, vr, nr)) getEntryIDsInRange(ids, vr, nr, false);
}

// A missing entry gives INT_MAX here, while countOfEntry counts it as 1. Without a name index
// nothing is kept and each call counts the subtree again.
LONG CBfSymbTable::countEntryNodes(StSymbEntryID sid) const {
  if (!entryExists(sid)) return INT_MAX;
  const bool keep = hasNameIndex();
  if (keep) {
    const auto kept = m_nodeCounts.find(sid.value());
    if (kept != m_nodeCounts.end()) return kept->second;
  }
  TypePath path;
  const LONG count = countOfEntry(sid, path);
  if (keep) m_nodeCounts.emplace(sid.value(), count);
  return count;
}

// The order of the tests matters: members of the entry's own come first, then the type it refers
// to, and only then the bounds of a plain array. An array [0..2] of scalars gives 1 + 3 = 4 nodes.
LONG CBfSymbTable::countOfEntry(StSymbEntryID sid, TypePath& path) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  if (entry == nullptr) return 1;
  StRangeID vr;
  StRangeID nr;
  if (getMemberRange(sid, vr, nr)) return countOfUserType(sid, path);  // a structure type itself
  const StSymbEntryID typeRef = entry->getTypeRef();
  if (typeRef.isValid()) return countOfUserType(typeRef, path);
  LONG lower = 0;
  LONG upper = 0;
  if (!getArrayBounds(entry->getTypeID(), lower, upper) || upper < lower) return 1;
  return saturate(1LL + upper - lower + 1);
}

LONG CBfSymbTable::countOfUserType(StSymbEntryID userType, TypePath& path) const {
  const StSyBaseSymbEntry* entry = findEntry(userType);
  // A type that contains itself (a damaged table) counts as a scalar where it recurs.
  if (entry == nullptr || path.size() > static_cast<size_t>(kMaxCountDepth) ||
      std::find(path.begin(), path.end(), userType) != path.end()) {
    return 1;
  }
  // path holds only the types now being counted, from the outermost down. The pop takes this one
  // off again, so two members of the same type both count in full and only a type inside itself is
  // cut to 1.
  path.push_back(userType);
  const LONG count = countOfUserTypeOnPath(*entry, userType, path);
  path.pop_back();
  return count;
}

// A structure of a scalar a, an array b[0..2] of scalars and a scalar c counts 1 + 1 + 4 + 1 = 7.
// An array [1..3] of a structure of two scalars counts 1 + 3 * 3 = 10.
LONG CBfSymbTable::countOfUserTypeOnPath(const StSyBaseSymbEntry& entry, StSymbEntryID userType,
                                         TypePath& path) const {
  StSymbEntryIDVect members;
  structMembers(userType, members);
  if (!members.empty()) {
    long long n = 1;
    for (StSymbEntryID member : members) n += countOfEntry(member, path);
    return saturate(n);
  }
  LONG lower = 0;
  LONG upper = 0;
  if (!getArrayBounds(entry.getTypeID(), lower, upper) || upper < lower) return 1;
  const StSymbEntryID element = entry.getTypeRef();
  const long long each = element.isValid() ? countOfUserType(element, path) : 1;
  return saturate(1 + (static_cast<long long>(upper) - lower + 1) * each);
}

StASMBfOperandPtr CBfSymbTable::createSimpleASMBfOperand(std::string_view name, StRangeID vr, StRangeID nr,
                                                         StConstantVal* min, StConstantVal* act,
                                                         StConstantVal* max, const CBfInstID& inst) const {
  TraceCtx ctx(__FILE__, "CBfSymbTable::createSimpleASMBfOperand");
  if (hasError()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Status");
    return nullptr;
  }
  const StSymbEntryID sid = findEntry(name, vr, nr);
  if (!sid.isValid()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Symbol not found");
    return nullptr;
  }
  return createSimpleASMBfOperand(sid, min, act, max, inst);
}

StASMBfOperandPtr CBfSymbTable::createSimpleASMBfOperand(StSymbEntryID sid, StConstantVal* min, StConstantVal* act,
                                                         StConstantVal* max, const CBfInstID& inst) const {
  TraceCtx ctx(__FILE__, "CBfSymbTable::createSimpleASMBfOperand");
  if (hasError()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Status");
    return nullptr;
  }
  const StSyBaseSymbEntry* entry = findEntry(sid);
  if (entry == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Symbol not found");
    return nullptr;
  }
  if (!isVariableKind(entry->getKind())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "unknown entryclass");
    return nullptr;
  }
  // One of the three values is enough to mark the operand as carrying values; the others may stay
  // null, and elementOf passes null on at each step.
  const bool carriesValues = min != nullptr || act != nullptr || max != nullptr;
  auto op = std::make_unique<StASMBfOperand>(sid, inst, min, act, max, carriesValues);
  op->setTypeAndMode(entry->getTypeID(), StASMBfOperand::kMachMode);
  op->setID(sid);
  op->m_typeRef = entry->getTypeRef();
  if (entry->getName() != nullptr) op->m_path = *entry->getName();
  return op;
}

// Two positions advance side by side: step counts nodes, valueIndex only the members with a place
// in the structure's value. With scalar members k (a constant), a and b, member b is at step 3 but
// value index 1. If no member matches, op is reset, so a caller that still needs its operand must
// pass a copy.
bool CBfSymbTable::traceStructASMBfOperand(StASMBfOperandPtr& op, std::string_view member) const {
  if (op == nullptr) return false;
  StSymbEntryIDVect members;
  structMembers(op->m_typeRef, members);
  long long step = 1;  // the structure's own node comes first
  LONG valueIndex = 0;
  for (StSymbEntryID sid : members) {
    const StSyBaseSymbEntry* entry = findEntry(sid);
    if (entry == nullptr || entry->getName() == nullptr) continue;
    const String& name = *entry->getName();
    if (equalIgnoringCase(member, name)) {
      moveToMember(*op, sid, *entry, saturate(step), valueIndex);
      return true;
    }
    step += countEntryNodes(sid);
    if (holdsValue(entry->getKind())) ++valueIndex;
  }
  op.reset();
  return false;
}

// The values go down one level together with the node position, so they keep belonging to the
// entry the operand stands on. m_typeRef must move as well, since the next step finds its members
// or bounds through it.
void CBfSymbTable::moveToMember(StASMBfOperand& op, StSymbEntryID sid, const StSyBaseSymbEntry& entry, LONG step,
                                LONG valueIndex) const {
  op.step(entry.getTypeID(), sid, step);
  op.m_current = sid;
  op.m_typeRef = entry.getTypeRef();
  op.m_min = elementOf(op.m_min, valueIndex);
  op.m_act = elementOf(op.m_act, valueIndex);
  op.m_max = elementOf(op.m_max, valueIndex);
  op.m_path += ".";
  op.m_path += *entry.getName();
}

// The user type named by m_typeRef supplies the array type; without one the operand's own type
// does, as for a plain array of elementary elements.
bool CBfSymbTable::arrayOf(const StASMBfOperand& op, StTypeID& array, LONG& lower, LONG& upper) const {
  const StSyBaseSymbEntry* userType = findEntry(op.m_typeRef);
  array = userType != nullptr ? userType->getTypeID() : op.getTypeID();
  return getArrayBounds(array, lower, upper) && lower <= upper;
}

bool CBfSymbTable::traceElementASMBfOperand(StASMBfOperandPtr& op, LONG index) const {
  if (op == nullptr) return false;
  StTypeID array;
  LONG lower = 0;
  LONG upper = 0;
  if (!arrayOf(*op, array, lower, upper) || index < lower || index > upper) {
    op.reset();  // a failed step leaves no operand half way along the path
    return false;
  }
  const StSyBaseSymbEntry* userType = findEntry(op->m_typeRef);
  const StSymbEntryID elementType = userType != nullptr ? userType->getTypeRef() : StSymbEntryID::invalid;
  const long long k = static_cast<long long>(index) - lower;
  TypePath path;
  const long long each = elementType.isValid() ? countOfUserType(elementType, path) : 1;
  // For an array [1..3] of structures with 3 nodes each, index 2 gives k = 1 and step 1 * 3 + 1 =
  // 4, past the array's own node and the 3 nodes of element 1.
  const LONG step = saturate(k * each + 1);
  op->step(getArrayElemType(array), op->getEntryID(), step);
  op->m_typeRef = elementType;
  op->m_min = elementOf(op->m_min, static_cast<LONG>(k));
  op->m_act = elementOf(op->m_act, static_cast<LONG>(k));
  op->m_max = elementOf(op->m_max, static_cast<LONG>(k));
  op->m_path += "[";
  op->m_path += std::to_string(index).c_str();
  op->m_path += "]";
  return true;
}

// Appends one operand for each member or element directly below op and goes no deeper. Returns 0
// when done, 1 when op is neither structure nor array, and 2 on an error, when list may already
// hold operands added before it. A structure with only hidden members returns 0 and adds nothing.
LONG CBfSymbTable::traceASMBfOperand(const StASMBfOperand& op, StASMBfOperandList& list) const {
  TraceCtx ctx(__FILE__, "CBfSymbTable::traceASMBfOperand");
  if (hasError()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Status");
    return 2;
  }
  StSymbEntryIDVect members;
  structMembers(op.m_typeRef, members);
  for (StSymbEntryID member : members) {
    const String* name = getEntryName(member);
    if (name == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid sid");
      return 2;
    }
    const std::string_view text(name->chars(), static_cast<size_t>(name->length()));
    if (text.find('@') != std::string_view::npos) continue;  // hidden members such as "@subCmd"
    // A step changes the operand it is given and drops it on failure, so each one works on a copy.
    auto copy = std::make_unique<StASMBfOperand>(op);
    if (!traceStructASMBfOperand(copy, text)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error traceStructASMBfOperand");
      return 2;
    }
    list.push_back(std::move(copy));
  }
  if (!members.empty()) return 0;
  StTypeID array;
  LONG lower = 0;
  LONG upper = 0;
  if (!arrayOf(op, array, lower, upper)) return 1;
  // The index is long long so that the loop also ends when upper is the largest LONG.
  for (long long index = lower; index <= upper; ++index) {
    auto copy = std::make_unique<StASMBfOperand>(op);
    if (!traceElementASMBfOperand(copy, static_cast<LONG>(index))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error traceStructASMBfOperand");
      return 2;
    }
    list.push_back(std::move(copy));
  }
  return 0;
}

String CBfSymbTable::getOperandContents(const StASMBfOperand& op, StConstantVal*& initVal) {
  initVal = nullptr;
  StConstantVal* rootVal = entryExists(op.m_root) ? getInitVal(op.m_root) : nullptr;
  return contentsOf(op, rootVal, &initVal);
}

// Turns a node offset back into a path. Take a root s that is a structure of a scalar a, an array
// b[0..2] and a scalar c, at offset 4: the structure's node and a are taken off, which leaves 2
// within b; the array's node is taken off and element 1 remains, giving "s.b[1]".
String CBfSymbTable::contentsOf(const StASMBfOperand& op, StConstantVal* rootVal, StConstantVal** out) const {
  static const String kUnknown("???");
  const StSyBaseSymbEntry* root = findEntry(op.m_root);
  if (root == nullptr || root->getName() == nullptr) return kUnknown;
  String text = *root->getName();
  StConstantVal* value = rootVal;
  StSymbEntryID current = elementHolder(op.m_root);
  LONG remaining = op.getFixOff();
  // Each step takes off at least the node of the structure or array itself, so remaining shrinks
  // and the loop ends.
  while (remaining > 0) {
    StSymbEntryIDVect members;
    structMembers(current, members);
    const bool stepped = members.empty() ? contentsStepArray(current, remaining, text, value)
                                         : contentsStepStruct(current, remaining, text, value);
    if (!stepped) return kUnknown;
  }
  if (out != nullptr) *out = value;
  return text;
}

// Gives the entry whose members or bounds the next step reads. A plain array has neither members
// nor a type reference, so its own entry supplies the bounds.
StSymbEntryID CBfSymbTable::elementHolder(StSymbEntryID sid) const {
  StRangeID vr;
  StRangeID nr;
  if (getMemberRange(sid, vr, nr)) return sid;
  const StSyBaseSymbEntry* entry = findEntry(sid);
  const StSymbEntryID typeRef = entry != nullptr ? entry->getTypeRef() : StSymbEntryID::invalid;
  return typeRef.isValid() ? typeRef : sid;
}

bool CBfSymbTable::contentsStepArray(StSymbEntryID& current, LONG& remaining, String& text,
                                     StConstantVal*& value) const {
  const StSyBaseSymbEntry* entry = findEntry(current);
  LONG lower = 0;
  LONG upper = 0;
  if (entry == nullptr || !getArrayBounds(entry->getTypeID(), lower, upper) || upper < lower) return false;
  const StSymbEntryID element = entry->getTypeRef();
  TypePath path;
  const long long each = element.isValid() ? countOfUserType(element, path) : 1;
  const long long rest = static_cast<long long>(remaining) - 1;  // the array's own node
  // countOfUserType returns at least 1, so the division is defined. n counts from zero, hence the
  // check against upper - lower; lower is added back only for the text.
  const long long n = rest / each;
  if (n > static_cast<long long>(upper) - lower) return false;
  value = elementOf(value, static_cast<LONG>(n));
  text += "[";
  text += std::to_string(n + lower).c_str();
  text += "]";
  remaining = static_cast<LONG>(rest - n * each);
  current = element;
  return true;
}

bool CBfSymbTable::contentsStepStruct(StSymbEntryID& current, LONG& remaining, String& text,
                                      StConstantVal*& value) const {
  StSymbEntryIDVect members;
  structMembers(current, members);
  const long long rest = static_cast<long long>(remaining) - 1;  // the structure's own node
  long long before = 0;
  LONG valueIndex = 0;
  for (StSymbEntryID sid : members) {
    const StSyBaseSymbEntry* entry = findEntry(sid);
    if (entry == nullptr) return false;
    const long long count = countEntryNodes(sid);
    // A member that ends at or before rest is passed over whole. The first one reaching beyond
    // rest contains the wanted node; if none does, the offset lies outside the structure and the
    // step fails.
    if (before + count <= rest) {
      before += count;
      if (holdsValue(entry->getKind())) ++valueIndex;
      continue;
    }
    if (entry->getName() == nullptr) return false;
    text += ".";
    text += *entry->getName();
    value = elementOf(value, valueIndex);
    remaining = static_cast<LONG>(rest - before);
    // A constant member has no element in the structure's value: its own value stands for it.
    if (remaining == 0 && entry->getKind() == ST_KIND_CONST) value = constants().findConstVal(entry->getInitCID());
    current = elementHolder(sid);
    return true;
  }
  return false;
}
