#include "bo/bf/bf_symb_table.h"

#include <algorithm>
#include <string>

#include "base/st/stsymtab/st_entry.h"
#include "co/trace/trace.h"

LONG CBfSymbTable::getSymbAddress(StSymbEntryID sid) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  return entry == nullptr ? BF_NO_ADDRESS : entry->getAddress();
}

bool CBfSymbTable::isInScope(StSymbEntryID sid, StRangeID vr, StRangeID nr) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  return entry != nullptr && entry->getVR() == vr && entry->getNR() == nr;
}

StSymbEntryID CBfSymbTable::findName(std::string_view name, StRangeID vr, StRangeID nr) const {
  return getEntryIDByName(name, vr, nr);
}

StConstEntryID CBfSymbTable::getInitValCID(StSymbEntryID sid) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  return entry == nullptr ? StConstEntryID::invalid : entry->getInitCID();
}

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

}  // namespace

void CBfSymbTable::structMembers(StSymbEntryID userType, StSymbEntryIDVect& ids) const {
  StRangeID vr;
  StRangeID nr;
  if (getMemberRange(userType, vr, nr)) getEntryIDsInRange(ids, vr, nr, false);
}

LONG CBfSymbTable::getSymbElemCount(StSymbEntryID sid) const {
  TypePath path;
  return countOfEntry(sid, path);
}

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
  path.push_back(userType);
  const LONG count = countOfUserTypeOnPath(*entry, userType, path);
  path.pop_back();
  return count;
}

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
  const StSymbEntryID sid = findName(name, vr, nr);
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
  auto op = std::make_unique<StASMBfOperand>();
  op->m_type = entry->getTypeID();
  op->m_entry = sid;
  op->m_bfVar = sid;
  op->m_var = sid;
  op->m_base = sid;
  op->m_typeRef = entry->getTypeRef();
  op->m_instID = inst;
  op->m_min = min;
  op->m_act = act;
  op->m_max = max;
  if (entry->getName() != nullptr) op->m_path = *entry->getName();
  return op;
}

bool CBfSymbTable::traceStructASMBfOperand(StASMBfOperandPtr& op, std::string_view member) const {
  if (op == nullptr) return false;
  StSymbEntryIDVect members;
  structMembers(op->m_typeRef, members);
  for (size_t k = 0; k < members.size(); ++k) {
    const StSyBaseSymbEntry* entry = findEntry(members[k]);
    if (entry == nullptr || entry->getName() == nullptr) continue;
    const String& name = *entry->getName();
    if (std::string_view(name.chars(), static_cast<size_t>(name.length())) != member) continue;
    const LONG step = static_cast<LONG>(static_cast<DWORD>(entry->getAddress()) + 1);
    op->m_type = entry->getTypeID();
    op->m_entry = members[k];
    op->m_var = members[k];
    op->m_typeRef = entry->getTypeRef();
    op->m_fixOff = static_cast<LONG>(static_cast<DWORD>(op->m_fixOff) + static_cast<DWORD>(step));
    op->m_adrOffset = static_cast<LONG>(static_cast<DWORD>(op->m_adrOffset) + static_cast<DWORD>(step));
    op->m_min = elementOf(op->m_min, static_cast<LONG>(k));
    op->m_act = elementOf(op->m_act, static_cast<LONG>(k));
    op->m_max = elementOf(op->m_max, static_cast<LONG>(k));
    op->m_path += ".";
    op->m_path += name;
    return true;
  }
  return false;
}

bool CBfSymbTable::arrayOf(const StASMBfOperand& op, StTypeID& array, LONG& lower, LONG& upper) const {
  const StSyBaseSymbEntry* userType = findEntry(op.m_typeRef);
  array = userType != nullptr ? userType->getTypeID() : op.m_type;
  return getArrayBounds(array, lower, upper) && lower <= upper;
}

bool CBfSymbTable::traceElementASMBfOperand(StASMBfOperandPtr& op, LONG index) const {
  if (op == nullptr) return false;
  StTypeID array;
  LONG lower = 0;
  LONG upper = 0;
  if (!arrayOf(*op, array, lower, upper) || index < lower || index > upper) return false;
  const StSyBaseSymbEntry* userType = findEntry(op->m_typeRef);
  const StSymbEntryID elementType = userType != nullptr ? userType->getTypeRef() : StSymbEntryID::invalid;
  const long long k = static_cast<long long>(index) - lower;
  TypePath path;
  const long long each = elementType.isValid() ? countOfUserType(elementType, path) : 1;
  const LONG step = saturate(k * each + 1);
  op->m_type = getArrayElemType(array);
  op->m_typeRef = elementType;
  op->m_fixOff = static_cast<LONG>(static_cast<DWORD>(op->m_fixOff) + static_cast<DWORD>(step));
  op->m_adrOffset = static_cast<LONG>(static_cast<DWORD>(op->m_adrOffset) + static_cast<DWORD>(step));
  op->m_min = elementOf(op->m_min, static_cast<LONG>(k));
  op->m_act = elementOf(op->m_act, static_cast<LONG>(k));
  op->m_max = elementOf(op->m_max, static_cast<LONG>(k));
  op->m_path += "[";
  op->m_path += std::to_string(index).c_str();
  op->m_path += "]";
  return true;
}

LONG CBfSymbTable::traceASMBfOperand(const StASMBfOperand& op, StASMBfOperandList& list) const {
  StSymbEntryIDVect members;
  structMembers(op.m_typeRef, members);
  for (StSymbEntryID member : members) {
    const String* name = getEntryName(member);
    auto copy = std::make_unique<StASMBfOperand>(op);
    if (name == nullptr ||
        !traceStructASMBfOperand(copy, std::string_view(name->chars(), static_cast<size_t>(name->length())))) {
      copy.reset();
    }
    list.push_back(std::move(copy));
  }
  if (!members.empty()) return 0;
  StTypeID array;
  LONG lower = 0;
  LONG upper = 0;
  if (!arrayOf(op, array, lower, upper)) return 1;
  for (long long index = lower; index <= upper; ++index) {
    auto copy = std::make_unique<StASMBfOperand>(op);
    if (!traceElementASMBfOperand(copy, static_cast<LONG>(index))) copy.reset();
    list.push_back(std::move(copy));
  }
  return 0;
}
