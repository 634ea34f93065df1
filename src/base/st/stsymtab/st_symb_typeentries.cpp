// The entries of StSymbTable that stand for array types, TO types, system variables,
// interface variables and direct variables, and the comparisons of entry types.
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_symbtable.h"

// Creates the symbol entries for types and variables and compares entries by type. The add methods
// share one order: validate what can be refused, call createEntry, stop if its id is invalid,
// register the entry in its ranges, then fill in its fields. Before adding an array type, a caller
// can use findArrayTypeEntry to look for an unnamed one with the same element type, reference and
// bounds that is visible from the given ranges. The comparisons at the end resolve aliases within
// one table, or match names and structure across two.
StSymbEntryID StSymbTable::findArrayTypeEntry(StRangeID vr, StRangeID nr, StTypeID elemType, StSymbEntryID typeRef,
                                              LONG lower, LONG upper, StTypeID& typeID) const {
  if (hasError()) return StSymbEntryID::invalid;
  const StSyBaseSymbEntry* best = nullptr;
  // The callback returns true in every case so that the walk covers the whole chain, since a later
  // entry may be more visible than the best one so far.
  walkChain(firstOfName(kAnonymousName), [&](const StSyBaseSymbEntry& e) {
    if (e.getKind() == ST_KIND_TOTYPE || e.getTypeRef() != typeRef || !isVisibleFrom(&e, vr, nr)) return true;
    const auto* node = dynamic_cast<const StSyArrayTypeNode*>(m_types->findTypeNode(e.getTypeID()));
    if (node == nullptr || node->getSpecialCode() == ST_SPECIAL_STRING || node->getElemType() != elemType ||
        node->getLower() != lower || node->getElemCount() != upper - lower + 1) {
      return true;
    }
    // Only a strictly better entry replaces the current one, so among equally visible entries the
    // first in the chain wins.
    if (best == nullptr || compareVisibility(&e, best, vr, nr) == 1) best = &e;
    return true;
  });
  if (best == nullptr) return StSymbEntryID::invalid;
  typeID = best->getTypeID();
  return best->getId();
}

// The new entry refers to its element type through typeRef. If that entry has an initial value,
// the array gets one too, made of clones of it: five elements give five clones. Without a
// referenced entry or initial value, the array entry is still valid but has no value set here.
StSymbEntryID StSymbTable::addArrayTypeEntry(String* name, StRangeID vr, StRangeID nr, StTypeID elemType,
                                             StSymbEntryID typeRef, LONG lower, LONG upper, StSymbEntryID unitRef,
                                             bool exported) {
  if (hasError() || m_types->findTypeNode(elemType) == nullptr) return StSymbEntryID::invalid;
  const StTypeID arrayType = m_types->addArrayType(elemType, lower, upper);
  if (!arrayType.isValid()) return StSymbEntryID::invalid;
  StSyBaseSymbEntry* entry = nullptr;
  const StSymbEntryID id = createEntry(name, vr, nr, ST_KIND_USERTYPE, entry);
  if (!id.isValid()) return id;
  registerEntryInRanges(id);
  entry->setTypeID(arrayType);
  entry->setUnitRef(unitRef);
  if (exported) entry->setScope(ST_SCOPE_EXPORT, 0);
  entry->setTypeRef(typeRef);
  const StSyBaseSymbEntry* referenced = findEntry(typeRef);
  if (referenced == nullptr) return id;
  entry->setMembNRange(referenced->getMembNRange());
  const StConstantVal* init = m_constants->findConstVal(referenced->getInitCID());
  if (init == nullptr) return id;
  // With repeat counts one element stands for all; the value model keeps no count of its own.
  const LONG copies = getRepeatCountConstants() ? 1 : m_types->getElemCount(arrayType);
  auto elements = std::make_unique<StConstList>();
  for (LONG i = 0; i < copies; ++i) elements->push_back(init->clone());
  StConstantValPtr value = std::make_unique<StStructConstantVal>(arrayType, std::move(elements), true);
  entry->setInitCID(m_constants->insert(value));
  return id;
}

// There is no check before createEntry, so the test of the returned id is what protects the null
// entry pointer.
StSymbEntryID StSymbTable::addTOTypeEntry(String* name, StRangeID vr, StRangeID nr, LONG address, StRangeID membVR,
                                          StRangeID membNR, StSymbEntryID baseTOType, StSymbEntryID unitRef) {
  StSyBaseSymbEntry* entry = nullptr;
  const StSymbEntryID id = createEntry(name, vr, nr, ST_KIND_TOTYPE, entry);
  if (!id.isValid()) return id;
  registerEntryInRanges(id);
  entry->setAddress(address);
  // The ranges for the members of the type, as opposed to vr and nr, in which the type itself is
  // declared.
  entry->getFrameProps()->membVRange = membVR;
  entry->getFrameProps()->membNRange = membNR;
  entry->setBaseTOTypeRef(baseTOType);
  entry->setUnitRef(unitRef);
  return id;
}

// The variable is placed in the member ranges of its TO type, so the caller passes no ranges. The
// owner must therefore exist and be a TO type before anything else happens.
StSymbEntryID StSymbTable::addSysVarEntry(String* name, StSymbEntryID toType, LONG address, LONG access,
                                          StTypeID type, StSymbEntryID typeRef) {
  constexpr DWORD kNumberedFlags = 15;
  const StSyBaseSymbEntry* owner = hasError() ? nullptr : findEntry(toType);
  if (owner == nullptr || owner->getKind() != ST_KIND_TOTYPE) return StSymbEntryID::invalid;
  StRangeID membNR;
  StRangeID membVR;
  StSyEntryTable::getMemberRanges(owner, membNR, membVR);
  StSymbEntryID requested = StSymbEntryID::invalid;
  // Flags of 15 or less leave requested invalid and no number is looked up; from 16 on, a number
  // is derived from the address and passed to createEntry.
  if (m_flags > kNumberedFlags) {
    requested = getSysVarNumber(static_cast<DWORD>(address));
    // An address without a number turns the numbering off for this table.
    if (!requested.isValid()) m_flags &= kFlagModeMask;
  }
  StSyBaseSymbEntry* entry = nullptr;
  const StSymbEntryID id = createEntry(name, membVR, membNR, ST_KIND_SYSVAR, entry, requested);
  if (!id.isValid()) return id;
  registerEntryInRanges(id);
  entry->setAccess(access);
  entry->setAddress(address);
  entry->setTOTypeRef(toType);
  entry->setTypeID(type);
  entry->setTypeRef(typeRef);
  return id;
}

// type and typeRef are stored as given, without the lookup that addArrayTypeEntry makes for its
// element type, so the caller must pass ids that belong to this table.
StSymbEntryID StSymbTable::addInterfaceVarEntry(String* name, StRangeID vr, StRangeID nr, StTypeID type,
                                                StSymbEntryID typeRef, LONG access, LONG address) {
  StSyBaseSymbEntry* entry = nullptr;
  const StSymbEntryID id = createEntry(name, vr, nr, ST_KIND_INTFVAR, entry);
  if (!id.isValid()) return id;
  registerEntryInRanges(id);
  entry->setTypeID(type);
  entry->setTypeRef(typeRef);
  entry->setAccess(access);
  entry->setAddress(address);
  return id;
}

StSymbEntryID StSymbTable::addDirectVarEntry(String* name, StRangeID vr, StRangeID nr, const StASMOperand& direct,
                                             StTypeID type, StSymbEntryID owner, LONG scope) {
  const auto* operand = dynamic_cast<const StASMDirectOperand*>(&direct);
  if (hasError() || operand == nullptr) return StSymbEntryID::invalid;
  const StTypeID directType = direct.getOperandType();
  // The declared type may differ from the operand's type as long as both occupy storage in the
  // same way. Two types of size 4 and alignment 4 fit; sizes 2 and 4 do not. The check precedes
  // createEntry, so a refusal leaves no entry behind.
  if (m_types->getSize(directType, false) != m_types->getSize(type, false) ||
      m_types->getAlignment(directType) != m_types->getAlignment(type)) {
    return StSymbEntryID::invalid;
  }
  StSyBaseSymbEntry* entry = nullptr;
  const StSymbEntryID id = createEntry(name, vr, nr, ST_KIND_DIRECTVAR, entry);
  if (!id.isValid()) return id;
  registerEntryInRanges(id);
  // The address word of the direct operand is the variable's stored address.
  entry->setAddress(static_cast<LONG>(operand->getAddressWord()));
  entry->setTypeID(type);
  entry->setUnitRef(owner);
  entry->setScope(scope, 0);
  return id;
}

// Aliases of a TO type are reduced to that TO type first, so two aliases of the same one are
// equal. Derivation is asked in one direction, from first to second, so swapping the arguments can
// change the answer.
bool StSymbTable::isSameBaseType(StSymbEntryID first, StSymbEntryID second) const {
  if (hasError()) return false;
  const StSymbEntryID a = resolveTypeRef(first);
  const StSymbEntryID b = resolveTypeRef(second);
  return a == b || m_entries->derivesFromTOType(a, b);
}

// Ids have meaning only within their own table, so entries of two tables are matched by kind, by
// the name of the referenced type and by structure. Only task, global and system variables can
// match.
bool StSymbTable::isSameEntryType(StSymbEntryID id, const StSymbTable& other, StSymbEntryID otherId) const {
  if (hasError() || other.hasError()) return false;
  const StSyBaseSymbEntry* a = findEntry(id);
  const StSyBaseSymbEntry* b = other.findEntry(otherId);
  if (a == nullptr || b == nullptr || a->getKind() != b->getKind()) return false;
  const LONG kind = a->getKind();
  if (kind != ST_KIND_TASKVAR && kind != ST_KIND_GLOBVAR && kind != ST_KIND_SYSVAR) return false;
  const StSyBaseSymbEntry* typeA = findEntry(a->getTypeRef());
  const StSyBaseSymbEntry* typeB = other.findEntry(b->getTypeRef());
  const String* nameA = typeA != nullptr ? typeA->getName() : nullptr;
  const String* nameB = typeB != nullptr ? typeB->getName() : nullptr;
  // Both entries need a referenced type with a name; if either lacks one, the answer is false even
  // when the structures agree.
  if (nameA == nullptr || nameB == nullptr || std::string_view(nameA->chars()) != std::string_view(nameB->chars())) {
    return false;
  }
  // An equal name is not enough, as each table may declare a different type under it.
  return m_types->isSameStructure(a->getTypeID(), *other.m_types, b->getTypeID());
}
