/*
 * Answers questions about the entries, types and operands of the compiled symbol table, changes
 * single fields of entries and builds operands from them. Methods given an ID look the entry up
 * through the table and turn a missing one into false, an invalid ID, a default or a result code.
 * Methods given an OperandEntry resolve it first, which stores the variable and type pointers in
 * it for later calls. The setters of entry fields do not announce the change themselves: session,
 * version and the owner's event are renewed by setModified.
 */
#include "base/st/symacc/table/sy_st_symbtable.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <new>
#include <string>

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_typenode.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/wintime.h"

namespace {

constexpr LONG kTaskMachMode = ST_VC_NONE;
// Bit 0 of the first byte the translate hook answers marks a read-only variable.
constexpr BYTE kHookReadOnlyBit = 0x01;
constexpr size_t kHookAnswerBytes = 16;
constexpr LONG kOrdinaryTableMode = 0;
// Ends of the address space a variable range may occupy.
constexpr int64_t kAddressLimit = 0x80000000LL;
// A direct address keeps its segment in the top byte and the byte address in the 24 bits below.
constexpr DWORD kByteAddressMask = 0x00FFFFFF;
constexpr DWORD kInputSegment = static_cast<DWORD>(ST_DIRECT_SEG_INPUT) << 24;
constexpr DWORD kOutputSegment = static_cast<DWORD>(ST_DIRECT_SEG_OUTPUT) << 24;

// Relies on the program unit kinds being consecutive from function to task; a kind numbered
// between them would count as a unit too.
bool isPOUKind(LONG kind) { return kind >= ST_KIND_FUNCTION && kind <= ST_KIND_TASK; }

// Narrower than isPOUKind: a task has no user operand, while a user type has one.
bool isUserOperandKind(LONG kind) {
  return kind == ST_KIND_USERTYPE || kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM;
}

std::string lowerCased(std::string_view name) {
  std::string out(name);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 0x7F may have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return out;
}

}  // namespace

// Folds the time so that the low word of the result is the sum of its four 16-bit words, modulo
// 0x10000. High 0x00020001 and low 0x00030004 give 0x0005000A, whose low word is 1 + 2 + 3 + 4 =
// 10. Overflow of the sum just wraps.
DWORD timeCodeOf(const FILETIME& time) {
  const DWORD high = time.dwHighDateTime;
  const DWORD low = time.dwLowDateTime;
  return high + (high >> 16) + (low >> 16) + low;
}

DWORD getTimeCode() {
  FILETIME now{};
  CoFileTimeNow(&now);
  return timeCodeOf(now);
}

// ---- session and owner

void SyStSymbTable::setModified() { markChanged(getTimeCode()); }

// The session keeps the low 16 bits of the time code, so different times can give the same
// session. Both session and version are renewed before the owner is told, so its handler already
// sees the new state.
void SyStSymbTable::markChanged(DWORD timeCode) {
  m_session = static_cast<USHORT>(timeCode & 0xFFFF);
  m_version.renew();
  if (m_owner != nullptr) m_owner->onSymbTableEvent(kEventModified);
}

// ---- resolution

void SyStSymbTable::resolveOperandEntry(OperandEntry& entry) const {
  const StASMOperand* op = entry.getOperand();
  // An entry without an operand stays unresolved and can still be resolved once it has one.
  if (entry.isResolved() || op == nullptr) return;
  // The variable is sought through the operand's symbol, then its owner, then the symbol of its
  // constant element; the first entry found wins.
  const StSyBaseSymbEntry* variable = entryOf(op->getSymID());
  if (variable == nullptr) variable = entryOf(op->getOwnerID());
  if (variable == nullptr && op->getConstElem() != nullptr) variable = entryOf(op->getConstElem()->getSymbolID());
  // Marks the entry resolved even when lookups gave null, so they are not repeated. Pointers
  // stored here are not refreshed by later calls.
  entry.setResolved(entryOf(op->getID()), variable, nodeOf(op->getOperandType()));
}

// A table in error, an invalid ID and an unknown type all answer null, so callers need a single
// test.
const StSyBaseTypeNode* SyStSymbTable::nodeOf(StTypeID type) const {
  return hasError() || !type.isValid() ? nullptr : types().findTypeNode(type);
}

LONG SyStSymbTable::kindOf(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  return entry == nullptr ? ST_KIND_NONE : entry->getKind();
}

// ---- predicates

bool SyStSymbTable::isEnumType(StTypeID type, LONG& code) const {
  const StSyBaseTypeNode* node = nodeOf(type);
  const bool isEnum = node != nullptr && node->getKind() == ST_TYPE_ENUM;
  // code is written in both cases. The base type is that of the whole table, so all its
  // enumerations share it, and ST_ANYTYPE stands for a type that is no enumeration.
  code = isEnum ? getEnumBaseType() : ST_ANYTYPE;
  return isEnum;
}

bool SyStSymbTable::isStructType(StTypeID type) const {
  const StSyBaseTypeNode* node = nodeOf(type);
  return node != nullptr && node->getKind() == ST_TYPE_STRUCT;
}

bool SyStSymbTable::isArrayType(StTypeID type) const {
  const StSyBaseTypeNode* node = nodeOf(type);
  return node != nullptr && node->getKind() == ST_TYPE_ARRAY;
}

// The result says whether the type is known; expandable says whether it can be opened into
// members. A string is stored as an array type but counts as not expandable.
bool SyStSymbTable::isExpandableType(StTypeID type, bool& expandable) const {
  expandable = false;
  const StSyBaseTypeNode* node = nodeOf(type);
  if (node == nullptr) return false;
  expandable = node->getKind() == ST_TYPE_STRUCT ||
               (node->getKind() == ST_TYPE_ARRAY && node->getSpecialCode() != ST_SPECIAL_STRING);
  return true;
}

bool SyStSymbTable::isFuncBlockEntry(StSymbEntryID id) const { return kindOf(id) == ST_KIND_FUNCBLOCK; }

bool SyStSymbTable::isPOUEntry(StSymbEntryID id) const { return isPOUKind(kindOf(id)); }

bool SyStSymbTable::isTOTypeEntry(StSymbEntryID id) const { return kindOf(id) == ST_KIND_TOTYPE; }

bool SyStSymbTable::isTaskOperand(OperandEntry& entry) const {
  resolveOperandEntry(entry);
  if (entry.getOperand() == nullptr) return false;
  if (entry.getVarEntry() != nullptr) return entry.getVarEntry()->getKind() == ST_KIND_TASK;
  const StASMOperand& op = *entry.getOperand();
  return kindOf(op.getOwnerID()) == ST_KIND_TASK && op.getMachMode() == kTaskMachMode;
}

bool SyStSymbTable::isUserTypeOperand(const StASMOperand* operand) const {
  return operand != nullptr && kindOf(operand->getSymID()) == ST_KIND_USERTYPE;
}

bool SyStSymbTable::isGlobalOperand(const StASMOperand* operand) {
  return operand != nullptr && operand->getStorageClass() == ST_OPS_GLOBAL;
}

bool SyStSymbTable::isDirectVarOperand(OperandEntry& entry) const {
  resolveOperandEntry(entry);
  return entry.getVarEntry() != nullptr && entry.getVarEntry()->getKind() == ST_KIND_DIRECTVAR;
}

// False when the operand reaches a part of the variable that has another type, such as one element
// of an array.
bool SyStSymbTable::hasDeclaredType(OperandEntry& entry) const {
  resolveOperandEntry(entry);
  if (hasError() || entry.getOperand() == nullptr || entry.getVarEntry() == nullptr) return false;
  return entry.getVarEntry()->getTypeID() == entry.getOperand()->getOperandType();
}

bool SyStSymbTable::isPOUWithOtherType(OperandEntry& entry) const {
  resolveOperandEntry(entry);
  const StSyBaseSymbEntry* variable = entry.getVarEntry();
  if (variable == nullptr || entry.getOperand() == nullptr) return false;
  const StSyBaseSymbEntry* typeEntry = entryOf(variable->getTypeRef());
  // A variable with a type reference is judged by the entry it refers to; without one, the
  // variable's own entry is taken as the program unit.
  const StSyBaseSymbEntry* pou = typeEntry != nullptr ? typeEntry : variable;
  return isPOUKind(pou->getKind()) && pou->getTypeID() != entry.getOperand()->getOperandType();
}

bool SyStSymbTable::isRetainEntry(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  return entry != nullptr && entry->getRemanent();
}

// ---- accessors and setters

bool SyStSymbTable::getEntryTypeID(StSymbEntryID id, StTypeID& type) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  if (entry == nullptr) return false;
  type = entry->getTypeID();
  return true;
}

// A missing entry and an entry without a type answer alike here; getEntryTypeID tells them apart.
StTypeID SyStSymbTable::getTypeIDOfEntry(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  return entry == nullptr ? StTypeID::invalid : entry->getTypeID();
}

StSymbEntryID SyStSymbTable::getTypeRefID(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  return entry == nullptr ? StSymbEntryID::invalid : entry->getTypeRef();
}

// Searches the whole table and answers the reference of the first entry with this type, even when
// that reference is invalid and a later entry has a valid one.
StSymbEntryID SyStSymbTable::getTypeRefIDByTypeID(StTypeID type) const {
  if (hasError()) return StSymbEntryID::invalid;
  for (const auto& [id, entry] : entries().entries()) {
    if (entry != nullptr && entry->getTypeID() == type) return entry->getTypeRef();
  }
  return StSymbEntryID::invalid;
}

LONG SyStSymbTable::getEntryScope(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  return entry == nullptr ? ST_SCOPE_PRIVATE : entry->getScope();
}

bool SyStSymbTable::setEntryScope(StSymbEntryID id, LONG scope) {
  StSyBaseSymbEntry* entry = mutableEntryOf(id);
  if (entry == nullptr) return false;
  // setScope takes scope and unit index together, so the present index is handed back to keep it.
  entry->setScope(scope, entry->getUnitIndex());
  return true;
}

bool SyStSymbTable::setRetainEntry(StSymbEntryID id, bool on) {
  StSyBaseSymbEntry* entry = mutableEntryOf(id);
  if (entry == nullptr) return false;
  entry->setRemanent(on);
  return true;
}

// address and typeRef stay untouched when the entry is missing; typeRef may be null when the
// caller does not need it.
bool SyStSymbTable::getEntryAddress(StSymbEntryID id, LONG& address, StSymbEntryID* typeRef) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  if (entry == nullptr) return false;
  address = entry->getAddress();
  if (typeRef != nullptr) *typeRef = entry->getTypeRef();
  return true;
}

bool SyStSymbTable::setEntryAddress(StSymbEntryID id, LONG address) {
  StSyBaseSymbEntry* entry = mutableEntryOf(id);
  if (entry == nullptr) return false;
  entry->setAddress(address);
  return true;
}

bool SyStSymbTable::setDirectVarAddress(StSymbEntryID id, DWORD word) {
  StSyBaseSymbEntry* entry = mutableEntryOf(id);
  if (entry == nullptr || entry->getKind() != ST_KIND_DIRECTVAR) return false;
  entry->setAddress(static_cast<LONG>(word));
  return true;
}

bool SyStSymbTable::setEntryAddressFlag(StSymbEntryID id, bool flag) {
  StSyBaseSymbEntry* entry = mutableEntryOf(id);
  if (entry == nullptr) return false;
  const DWORD address = (static_cast<DWORD>(entry->getAddress()) & kAddressFlagKeep) | (flag ? kAddressFlagBit : 0);
  entry->setAddress(static_cast<LONG>(address));
  return true;
}

// Takes the byte address from the operand and replaces its segment: from 0x05000012 the part
// 0x000012 is kept and the input or output segment is put on top. isDirectVarOperand has to run
// first, since it resolves the entry whose variable is used below.
bool SyStSymbTable::setDirectVarSegment(OperandEntry& entry, bool input) {
  if (!isDirectVarOperand(entry)) return false;
  StSyBaseSymbEntry* variable = mutableEntryOf(entry.getVarEntry()->getId());
  if (variable == nullptr) return false;
  const DWORD byteAddress = static_cast<DWORD>(entry.getOperand()->getAddress()) & kByteAddressMask;
  variable->setAddress(static_cast<LONG>(byteAddress | (input ? kInputSegment : kOutputSegment)));
  return true;
}

bool SyStSymbTable::setVarAccess(StSymbEntryID id, LONG access) {
  StSyBaseSymbEntry* entry = mutableEntryOf(id);
  // Access can be set for system and direct variables alone; other kinds are refused unchanged.
  if (entry == nullptr || (entry->getKind() != ST_KIND_SYSVAR && entry->getKind() != ST_KIND_DIRECTVAR)) return false;
  entry->setAccess(access);
  return true;
}

bool SyStSymbTable::getAddressRange(const StASMOperand* operand, LONG& first, LONG& last) const {
  if (operand == nullptr || hasError()) return false;
  first = getOperandAddress(operand);
  // INT_MAX is the mark for an operand without an address.
  if (first == INT_MAX) return false;
  // Both ends are inclusive: first 100 with 5 elements gives last 104. The sum is made in 64 bits
  // so that a range running past the LONG limit is refused instead of wrapping; first has been
  // written by then, last has not.
  const int64_t end = static_cast<int64_t>(first) + getElemCount(operand->getOperandType()) - 1;
  if (end >= kAddressLimit) return false;
  last = static_cast<LONG>(end);
  return true;
}

// An unknown type is refused before the bounds are asked for; the upper bound is fetched along
// with the lower one and dropped.
bool SyStSymbTable::getArrayLowerBound(StTypeID type, LONG& bound) const {
  if (nodeOf(type) == nullptr) return false;
  LONG upper = 0;
  return getArrayBounds(type, bound, upper);
}

// The name still belongs to the unit's entry, so the caller must not free it.
const String* SyStSymbTable::getUnitNameOfOperand(OperandEntry& entry) const {
  resolveOperandEntry(entry);
  if (entry.getVarEntry() == nullptr) return nullptr;
  const StSyBaseSymbEntry* unit = entryOf(entry.getVarEntry()->getUnitRef());
  return unit == nullptr ? nullptr : unit->getName();
}

// Arrays of any sort answer a special word that carries their special code, and elementary types
// answer their own word. Other kinds, such as structures and enumerations, share kUnknownTypeWord
// with missing entries.
StTypeSpec SyStSymbTable::getEntryTypeWord(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  const StSyBaseTypeNode* node = entry == nullptr ? nullptr : nodeOf(entry->getTypeID());
  if (node == nullptr) return kUnknownTypeWord;
  if (node->getKind() == ST_TYPE_ARRAY) return ST_TS_SPECIAL | static_cast<StTypeSpec>(node->getSpecialCode());
  if (node->getKind() == ST_TYPE_STD) return makeElemTypeWord(node->getStdCode());
  return kUnknownTypeWord;
}

StTypeSpec SyStSymbTable::makeElemTypeWord(LONG code) {
  // Codes below 0 or from ST_ANYTYPE up become ST_ANYTYPE, since a negative code would spill over
  // the flag bits when combined below.
  const LONG bounded = code >= 0 && code < ST_ANYTYPE ? code : ST_ANYTYPE;
  return ST_TS_ELEMENTARY | static_cast<StTypeSpec>(bounded);
}

// ---- operand creation

StSymbEntryID SyStSymbTable::findEntryIDByName(std::string_view name, StRangeID vr, StRangeID nr, bool exact) const {
  if (hasError()) return StSymbEntryID::invalid;
  return exact ? getEntryIDByName(name, vr, nr) : findVisibleEntryID(name, vr, nr);
}

// The caller's operand is replaced on success alone: a wrong kind returns before the allocation,
// and a failed allocation throws before the assignment.
LONG SyStSymbTable::makeUserOperand(const StSyBaseSymbEntry& entry, StASMOperandPtr& operand) const {
  if (!isUserOperandKind(entry.getKind())) return CREATE_WRONG_KIND;
  try {
    const StTypeID type = entry.getTypeID();
    operand = std::make_unique<StASMUserOperand>(entry.getId(), type, getValClass(type), 0, ST_OPSCOPE_GLOBAL,
                                                 entry.getUnitRef());
  } catch (const std::bad_alloc&) {
    return CREATE_FAILED;
  }
  operand->setID(entry.getId());
  return CREATE_OK;
}

// vr and nr carry the ranges to search on entry and the member ranges of the found entry on
// success, so they can be passed on to look up a member. On failure they keep their values.
LONG SyStSymbTable::createUserOperandByName(std::string_view name, StRangeID& vr, StRangeID& nr,
                                            StASMOperandPtr& operand, bool exact) const {
  if (hasError()) return CREATE_FAILED;
  const StSyBaseSymbEntry* entry = findEntry(findEntryIDByName(name, vr, nr, exact));
  if (entry == nullptr) return CREATE_NOT_FOUND;
  const LONG result = makeUserOperand(*entry, operand);
  if (result != CREATE_OK) return result;
  vr = entry->getMembVRange();
  nr = entry->getMembNRange();
  return CREATE_OK;
}

LONG SyStSymbTable::createUserOperand(StSymbEntryID id, StASMOperandPtr& operand) const {
  if (hasError()) return CREATE_FAILED;
  const StSyBaseSymbEntry* entry = findEntry(id);
  return entry == nullptr ? CREATE_NOT_FOUND : makeUserOperand(*entry, operand);
}

LONG SyStSymbTable::createConstOperand(StSymbEntryID id, StASMOperandPtr& operand) const {
  operand.reset();
  if (hasError()) return CREATE_FAILED;
  const StSyBaseSymbEntry* entry = findEntry(id);
  if (entry == nullptr) return CREATE_NOT_FOUND;
  try {
    const StTypeID type = entry->getTypeID();
    // The element carries the entry's ID beside the constant's ID, and through it
    // resolveOperandEntry can still find the variable when the symbol and owner lookups give
    // nothing.
    operand = std::make_unique<StASMConstOperand>(std::make_unique<StConstantElem>(entry->getInitCID(), id), type,
                                                  getValClass(type));
    operand->setID(entry->getTypeRef());
  } catch (const std::bad_alloc&) {
    operand.reset();
  }
  return CREATE_OK;
}

// Fills in type, value class and ID of virtual and external interface operands from their entry;
// operands of other kinds, and those whose entry is missing, are left as they are.
void SyStSymbTable::completeOperand(StASMOperand* operand) const {
  if (operand == nullptr) return;
  StSymbEntryID id;
  if (operand->getOperandKind() == ST_OPK_VIRTUAL) {
    id = operand->getSymID();
  } else if (operand->getOperandKind() == ST_OPK_EXTINTERF) {
    id = operand->getSymID().isValid() ? operand->getSymID() : operand->getOwnerID();
  } else {
    return;
  }
  const StSyBaseSymbEntry* entry = entryOf(id);
  if (entry == nullptr) return;
  operand->setTypeAndMode(entry->getTypeID(), getValClass(entry->getTypeID()));
  // The ID points to the entry of the type where there is one, otherwise to the variable itself.
  operand->setID(entry->getTypeRef().isValid() ? entry->getTypeRef() : entry->getId());
}

// ---- members and enumerations

bool SyStSymbTable::getMemberRange(StSymbEntryID id, StRangeID& vr, StRangeID& nr) const {
  const StSyBaseSymbEntry* entry = entryOf(id);
  if (entry == nullptr) return false;
  const StRangeID membNR = entry->getMembNRange();
  // A member range equal to the range the entry itself lies in means that it has no members of its
  // own.
  if (!membNR.isValid() || membNR == entry->getNR()) return false;
  vr = entry->getMembVRange();
  nr = membNR;
  return true;
}

// For a variable of a structure or array type the members are those of its type entry, and
// structured is set to say so. Otherwise the entry's own member ranges are answered.
bool SyStSymbTable::getMemberRange(StSymbEntryID id, StRangeID& vr, StRangeID& nr, bool& structured) const {
  structured = false;
  const StSyBaseSymbEntry* entry = entryOf(id);
  if (entry == nullptr) return false;
  if (entry->getTypeID().isValid()) {
    bool expandable = false;
    // An entry that names a type the table does not know fails here instead of falling back to its
    // own ranges.
    if (!isExpandableType(entry->getTypeID(), expandable)) return false;
    const StSyBaseSymbEntry* typeEntry = expandable ? entryOf(entry->getTypeRef()) : nullptr;
    if (typeEntry != nullptr) {
      vr = typeEntry->getVR();
      nr = typeEntry->getMembNRange();
      structured = true;
      return true;
    }
  }
  // This call takes nr before vr, the reverse of the order used here.
  return StSyEntryTable::getMemberRanges(entry, nr, vr);
}

// Demands two valid ranges on top of a successful lookup, so the member searches below do not run
// on an invalid one.
bool SyStSymbTable::memberRanges(StSymbEntryID id, StRangeID& vr, StRangeID& nr) const {
  bool structured = false;
  return getMemberRange(id, vr, nr, structured) && vr.isValid() && nr.isValid();
}

// Null has two causes, and haveRange separates them: false means the entry has no members to
// search, true means that no member has this name.
const StSyBaseSymbEntry* SyStSymbTable::findMember(StSymbEntryID id, std::string_view name, bool& haveRange) const {
  StRangeID vr, nr;
  haveRange = memberRanges(id, vr, nr);
  if (!haveRange) return nullptr;
  // The name is searched in lower case, so "Speed" and "speed" find the same member.
  return findEntry(getEntryIDByName(lowerCased(name), vr, nr));
}

DWORD SyStSymbTable::getMemberIDByName(StSymbEntryID id, std::string_view name, StSymbEntryID& member) const {
  bool haveRange = false;
  const StSyBaseSymbEntry* entry = findMember(id, name, haveRange);
  if (!haveRange) return kSyRetFailed;
  if (entry == nullptr) return kSyRetNotFound;
  member = entry->getId();
  return 0;
}

DWORD SyStSymbTable::getMemberAddressByName(StSymbEntryID id, std::string_view name, LONG& address) const {
  // Set before the first check, so every failure leaves INT_MAX, the mark for no address.
  address = INT_MAX;
  if (hasError()) return kSyRetNotFound;
  bool haveRange = false;
  const StSyBaseSymbEntry* entry = findMember(id, name, haveRange);
  if (!haveRange) return kSyRetFailed;
  if (entry == nullptr) return kSyRetNotFound;
  address = entry->getAddress();
  return 0;
}

DWORD SyStSymbTable::getMemberNameByOffset(StSymbEntryID id, LONG address, String& name) const {
  name = "";
  StRangeID vr, nr;
  if (!memberRanges(id, vr, nr)) return kSyRetFailed;
  std::vector<StSyBaseSymbEntry*> members;
  getEntriesInRange(members, vr, nr, false);
  for (const StSyBaseSymbEntry* member : members) {
    // The offset has to match a member's start exactly, and the first named match is answered; an
    // offset inside a larger member is not found.
    if (member->getAddress() != address || member->getName() == nullptr) continue;
    name = *member->getName();
    return 0;
  }
  return kSyRetNotFound;
}

DWORD SyStSymbTable::getMemberTypeNameByName(StSymbEntryID id, std::string_view name, String& typeName) const {
  bool haveRange = false;
  const StSyBaseSymbEntry* entry = findMember(id, name, haveRange);
  // The missing range has its own code here, unlike the kSyRetFailed of the other member lookups.
  if (!haveRange) return kNoMemberRange;
  if (entry == nullptr) return kSyRetNotFound;
  typeName = getTypeName(entry->getTypeID(), entry->getTypeRef());
  return 0;
}

StSymbEntryID SyStSymbTable::getEnumEntryByValue(StTypeID type, LONG value) const {
  const StSyBaseTypeNode* node = nodeOf(type);
  const StSymbEntryIDList* values = node == nullptr ? nullptr : node->getEnumValues();
  if (values == nullptr) return StSymbEntryID::invalid;
  for (StSymbEntryID id : *values) {
    LONG elementValue = 0;
    // Elements whose constant gives no integer are passed over. When two elements share a value,
    // the first in the list is answered.
    if (constants().getIntValue(getEntryConstID(id), elementValue) && elementValue == value) return id;
  }
  return StSymbEntryID::invalid;
}

// The value is filled before the name is compared, so after a failed search it holds the number of
// the last element tried. Its former content is overwritten without being freed, so the caller
// must pass a VARIANT that owns nothing.
bool SyStSymbTable::getEnumValueByName(StTypeID type, std::string_view name, VARIANT& value) const {
  const StSyBaseTypeNode* node = nodeOf(type);
  const StSymbEntryIDList* values = node == nullptr ? nullptr : node->getEnumValues();
  if (values == nullptr) return false;
  for (StSymbEntryID id : *values) {
    const StSyBaseSymbEntry* element = findEntry(id);
    if (element == nullptr || element->getName() == nullptr) continue;
    LONG number = 0;
    constants().getIntValue(element->getInitCID(), number);
    if (getEnumBaseType() == kEnumINT) {
      value.vt = VT_I2;
      value.iVal = static_cast<SHORT>(number);
    } else if (getEnumBaseType() == kEnumDINT) {
      value.vt = VT_I4;
      value.lVal = number;
    } else {
      return false;
    }
    // The comparison is exact, letter case included, unlike the search for members.
    if (std::string_view(element->getName()->chars()) == name) return true;
  }
  return false;
}

// ---- online writing

bool SyStSymbTable::isOnlineWritable(const StASMOperand* operand, bool allowReadOnlyTaskVar) {
  // A writable operand is settled in this block. In the system-variable table the hook may still
  // object: an answer starting with 0x01 refuses the write, one starting with 0x02 allows it, and
  // when the hook returns false the operand stays writable.
  if (isOperandWritable(operand)) {
    BYTE answer[kHookAnswerBytes] = {};
    if (getTableMode() == kTableModeSysVar && hookCheckOperand(*operand, answer)) {
      return (answer[0] & kHookReadOnlyBit) == 0;
    }
    return true;
  }
  if (operand == nullptr) return false;
  const LONG kind = operand->getOperandKind();
  // Outside the ordinary table a system variable may be written online even though
  // isOperandWritable refused it.
  if (getTableMode() != kOrdinaryTableMode && kind == ST_OPK_SYSVAR) return true;
  if (kind != ST_OPK_USER && kind != ST_OPK_EXTINTERF) return false;
  const StSyBaseSymbEntry* entry = entryOf(operand->getSymID());
  if (entry == nullptr) return false;
  // The caller can let read-only task variables through; this has to come before the entry's own
  // write test, which could refuse them.
  if (allowReadOnlyTaskVar && entry->getKind() == ST_KIND_TASKVAR && entry->getAccess() == ST_ACCESS_READONLY) {
    return true;
  }
  if (!entry->isWritable()) return false;
  const StSyBaseTypeNode* node = nodeOf(entry->getTypeID());
  // At this point a writable entry passes only when its type is a function type.
  return node != nullptr && node->getKind() == ST_TYPE_FUNC;
}

StConstantVal* SyStSymbTable::getConstVal(StConstEntryID id) const {
  // An invalid ID is an expected case, an entry without an initial value, and is answered before
  // the constant is looked up.
  if (!id.isValid()) return nullptr;
  return getConstant(id);
}
