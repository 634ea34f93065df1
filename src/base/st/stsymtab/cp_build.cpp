// The entry builders of the compiler-side symbol table.
#include "base/st/stsymtab/cp_symbtable.h"

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// addUnit accepts these two classes and refuses other values.
constexpr LONG kUnitClassFirst = 1;
constexpr LONG kUnitClassSecond = 2;
constexpr LONG kUnitAttributeFirst = 255;
// The only type value addResultVar accepts together with resultFlag.
constexpr DWORD kResultFlagType = 1;

}  // namespace

// Passes the requested ID on to create and records the namespace under its pair of member ranges.
// A later namespace with the same pair takes over that map slot, while both entries stay in the
// table.
StSymbEntryID CpSymbTable::addNameSpace(const String& name, StRangeID vr, StRangeID nr, StRangeID membVR,
                                        StRangeID membNR, StTypeID type, LONG address, StSymbEntryID requested) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_NAMESPACE, e, requested);
  // The pattern of the builders here: e starts as null and may be used only once the ID has proved
  // valid.
  if (!id.isValid()) return id;
  e->setMembVRange(membVR);
  e->setMembNRange(membNR);
  e->setTypeID(type);
  e->setAddress(address);
  m_nameSpaces[{membVR, membNR}] = id;
  return id;
}

StSymbEntryID CpSymbTable::addDeviceType(const String& name, StRangeID vr, StRangeID nr, StRangeID membVR,
                                         StRangeID membNR) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_DEVICETYPE, e);
  if (!id.isValid()) return id;
  e->setTypeID(StTypeID{ST_ANYOBJECT});
  initFrame(*e, membVR, membNR);
  return id;
}

StSymbEntryID CpSymbTable::addDevice(const String& name, StRangeID vr, StRangeID nr, StRangeID membVR,
                                     StRangeID membNR) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_DEVICE, e);
  if (!id.isValid()) return id;
  initFrame(*e, membVR, membNR);
  // A device starts without an address, unlike a task, whose address is set to 0 at once.
  e->setAddress(ST_ADDRESS_UNASSIGNED);
  return id;
}

// The instance gets no member ranges of its own: it shares those of its type entry, so both refer
// to the same members. The type must therefore be in the table before its instances.
StSymbEntryID CpSymbTable::addTO(const String& name, StRangeID vr, StRangeID nr, StSymbEntryID typeEntry,
                                 LONG address) {
  // The pointer is read again after create, so existing entries must keep their place in memory
  // when a new one is added.
  const StSyBaseSymbEntry* type = entryOf(typeEntry);
  if (type == nullptr) return StSymbEntryID::invalid;
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_TOINST, e);
  if (!id.isValid()) return id;
  e->setTypeID(StTypeID{ST_ANYOBJECT});
  initFrame(*e, type->getMembVRange(), type->getMembNRange());
  e->setTypeRef(typeEntry);
  e->setAddress(address);
  // While export marking is on, a new instance marks its type entry too, so the type is not left
  // out of the marking.
  if (getExportMarking()) markEntry(typeEntry, false);
  return id;
}

StSymbEntryID CpSymbTable::addUnit(const String& name, StRangeID vr, StRangeID nr, LONG unitClass, StRangeID membVR,
                                   StRangeID membNR) {
  // Tested before create, so a refused class leaves no entry behind.
  if (unitClass != kUnitClassFirst && unitClass != kUnitClassSecond) return StSymbEntryID::invalid;
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_UNIT, e);
  if (!id.isValid()) return id;
  initFrame(*e, membVR, membNR);
  // Class and attribute are kept in the attributes stored per ID, not in the entry itself. Class 1
  // gets attribute 255, class 2 gets 0.
  EntryAttrs& a = attrs(id);
  a.unitClass = unitClass;
  a.unitAttribute = unitClass == kUnitClassFirst ? kUnitAttributeFirst : 0;
  return id;
}

StSymbEntryID CpSymbTable::addPackageType(const String& name, StRangeID vr, StRangeID nr) {
  StSyBaseSymbEntry* e = nullptr;
  // A package type has neither member ranges nor a frame, so the result of create is returned as
  // it is, valid or not.
  return create(&name, vr, nr, ST_KIND_PACKAGETYPE, e);
}

StSymbEntryID CpSymbTable::addTask(const String& name, StRangeID vr, StRangeID nr, StRangeID membVR,
                                   StRangeID membNR) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_TASK, e);
  if (!id.isValid()) return id;
  initFrame(*e, membVR, membNR);
  // Both values start at kFrameHeader instead of 0, so the space of the header counts as taken
  // from the outset.
  e->getFrameProps()->frameSize = kFrameHeader;
  e->getFrameProps()->assignedWord = kFrameHeader;
  e->setAddress(0);
  return id;
}

StSymbEntryID CpSymbTable::addPOU(LONG kind, const String& name, StRangeID vr, StRangeID nr, StRangeID membVR,
                                  StRangeID membNR, StSymbEntryID typeRef, DWORD tag) {
  // Other kinds are refused before anything is created. The three accepted ones are built alike
  // and differ just in the kind stored.
  if (kind != ST_KIND_FUNCTION && kind != ST_KIND_FUNCBLOCK && kind != ST_KIND_PROGRAM) return StSymbEntryID::invalid;
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, kind, e);
  if (!id.isValid()) return id;
  initFrame(*e, membVR, membNR);
  e->getFrameProps()->frameSize = kFrameHeader;
  e->getFrameProps()->assignedWord = kFrameHeader;
  e->setTypeRef(typeRef);
  e->setOwnerWord(tag);
  return id;
}

// Adds the variable that holds a function's result. It carries the function's own name but lies in
// the function's member ranges, so looking up that name among the members finds the result, not
// the function.
StSymbEntryID CpSymbTable::addResultVar(StSymbEntryID function, StTypeID type, StSymbEntryID typeRef,
                                        bool resultFlag) {
  StSyBaseSymbEntry* f = entryOf(function);
  if (f == nullptr || f->getKind() != ST_KIND_FUNCTION) return StSymbEntryID::invalid;
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(f->getName(), f->getMembVRange(), f->getMembNRange(), ST_KIND_TASKVAR, e);
  if (!id.isValid()) return id;
  e->setTypeID(type);
  e->setTypeRef(typeRef);
  e->setAccess(ST_ACCESS_WRITEONLY);
  // A void function gets a result entry as well; the flag tells it apart from a real result.
  if (getStdTypeCode(type) == ST_VOID) attrs(id).flags |= kEntryVoidOrReported;
  if (!resultFlag) return id;
  // resultFlag is allowed for type value 1 alone, and the flag is then set on the function's
  // entry, not on the variable.
  if (type.value() != kResultFlagType) return StSymbEntryID::invalid;
  // The cast relies on the kind test at the top: entries of kind ST_KIND_FUNCTION are
  // StSyFuncSymbEntry objects.
  static_cast<StSyFuncSymbEntry*>(f)->setFlag();
  return id;
}

StSymbEntryID CpSymbTable::addVariable(const String& name, StRangeID vr, StRangeID nr, StTypeID type,
                                       StSymbEntryID typeRef, LONG access, DWORD tag) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_TASKVAR, e);
  if (!id.isValid()) return id;
  e->setTypeID(type);
  e->setTypeRef(typeRef);
  e->setAccess(access);
  e->setOwnerWord(tag);
  // ST_ACCESS_READONLY makes the variable part of the interface; ST_ACCESS_READWRITE does so too
  // and also makes it a reference. With other access values neither is set.
  if (access == ST_ACCESS_READONLY || access == ST_ACCESS_READWRITE) attrs(id).flags |= kEntryInterface;
  if (access == ST_ACCESS_READWRITE) attrs(id).reference = true;
  return id;
}

StSymbEntryID CpSymbTable::addGlobalVar(const String& name, StRangeID vr, StRangeID nr, StTypeID type,
                                        StSymbEntryID typeRef, LONG access, bool retain, DWORD tag) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_GLOBVAR, e);
  if (!id.isValid()) return id;
  e->setTypeID(type);
  e->setTypeRef(typeRef);
  e->setAccess(access);
  e->setRemanent(retain);
  e->setOwnerWord(tag);
  // typeRef may name no entry, so it is looked up before marking; a variable without a type entry
  // is simply left as it is.
  if (getExportMarking() && findEntry(typeRef) != nullptr) markEntry(typeRef, false);
  return id;
}

StSymbEntryID CpSymbTable::addDirectVar(const String& name, StRangeID vr, StRangeID nr, StTypeID type,
                                        StSymbEntryID typeRef, DWORD address, bool readOnly) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_DIRECTVAR, e);
  if (!id.isValid()) return id;
  // Only the low 24 bits of the address survive, and the segment is put above them: 0x12000010
  // contributes 0x000010.
  e->setAddress(static_cast<LONG>(kDirectSegment | (address & 0x00FFFFFFu)));
  e->setTypeID(type);
  e->setTypeRef(typeRef);
  e->setAccess(readOnly ? ST_ACCESS_LOCAL : ST_ACCESS_READONLY);
  return id;
}

StSymbEntryID CpSymbTable::addConstant(const String& name, StRangeID vr, StRangeID nr, StTypeID type,
                                       StSymbEntryID typeRef, StConstEntryID value, DWORD tag) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_CONST, e);
  if (!id.isValid()) return id;
  e->setTypeID(type);
  e->setTypeRef(typeRef);
  // The constant's value is its initial value, given by ID. It is not checked here, so the value
  // belongs in the constant table before this call.
  e->setInitCID(value);
  e->setOwnerWord(tag);
  return id;
}

StSymbEntryID CpSymbTable::addUserType(const String& name, StRangeID vr, StRangeID nr, StTypeID type,
                                       StSymbEntryID typeRef, DWORD tag) {
  if (hasError()) return StSymbEntryID::invalid;
  // A reference to another type entry must agree with the given type, or two entries would
  // describe one type differently. An invalid typeRef means there is no such entry, and the test
  // is skipped.
  if (typeRef.isValid()) {
    const StSyBaseSymbEntry* ref = findEntry(typeRef);
    if (ref == nullptr || ref->getTypeID() != type) return StSymbEntryID::invalid;
  }
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_USERTYPE, e);
  if (!id.isValid()) return id;
  e->setTypeID(type);
  e->setTypeRef(typeRef);
  e->setOwnerWord(tag);
  return id;
}

StSymbEntryID CpSymbTable::addArrayType(const String& name, StRangeID vr, StRangeID nr, StTypeID elemType,
                                        LONG lower, LONG upper, DWORD tag) {
  if (hasError()) return StSymbEntryID::invalid;
  // The type is registered first because the entry needs its ID. The bounds are not tested here; a
  // refusal by the type table shows as an invalid type.
  StTypeID type = types().addArrayType(elemType, lower, upper);
  if (!type.isValid()) return StSymbEntryID::invalid;
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_USERTYPE, e);
  if (!id.isValid()) return id;
  e->setTypeID(type);
  e->setOwnerWord(tag);
  return id;
}

// Opens an enumeration: m_enumEntry and m_enumType are what addEnumerator works on afterwards, so
// only one enumeration can be open at a time. Both are overwritten even if create fails, which
// keeps later enumerators from being added to the previous enumeration.
StSymbEntryID CpSymbTable::beginEnumType(const String& name, StRangeID vr, StRangeID nr) {
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_USERTYPE, e);
  m_enumEntry = id;
  m_enumType = StTypeID::invalid;
  return id;
}

// Adds one named value to the enumeration opened by beginEnumType. The value becomes a constant of
// the base type, the name an entry that points to it, and the entry's ID joins the value list of
// the enumeration's type.
StSymbEntryID CpSymbTable::addEnumerator(const String& name, LONG value) {
  StSyBaseSymbEntry* owner = entryOf(m_enumEntry);
  if (owner == nullptr) return StSymbEntryID::invalid;
  StConstantValPtr c = std::make_unique<StStdConstantVal>(value, false, true);
  // A value that does not convert to the base type is refused here, before the constant table or
  // the symbol table has changed.
  if (c->convertType(getEnumBaseType()) != ST_CONV_OK) return StSymbEntryID::invalid;
  StConstEntryID cid = constants().insert(c);
  if (!cid.isValid()) return StSymbEntryID::invalid;
  StSyBaseSymbEntry* e = nullptr;
  // The enumerator takes the ranges the type's own entry lies in, not member ranges, so its name
  // is visible beside the type name.
  StSymbEntryID id = create(&name, owner->getVR(), owner->getNR(), ST_KIND_CONST, e);
  if (!id.isValid()) return id;
  e->setInitCID(cid);
  const StSyBaseTypeNode* node = types().findTypeNode(m_enumType);
  // The type comes into being with the first enumerator. After beginEnumType, adding A finds no
  // node and creates the type with the list [A]; adding B finds the node and extends the list to
  // [A, B].
  if (node == nullptr) {
    auto values = std::make_unique<StSymbEntryIDList>();
    values->push_back(id);
    m_enumType = types().addEnumType(values, getEnumBaseType());
    if (!m_enumType.isValid()) return StSymbEntryID::invalid;
    // Only now does the enumeration's own entry learn its type.
    owner->setTypeID(m_enumType);
  } else {
    // The node belongs to this table's type table; its value list grows with the enumeration.
    const_cast<StSymbEntryIDList*>(node->getEnumValues())->push_back(id);
  }
  e->setTypeID(m_enumType);
  return id;
}

StSymbEntryID CpSymbTable::addEnumType(const String& name, StRangeID vr, StRangeID nr,
                                       const std::list<String>& enumerators) {
  // An empty list is refused because the type is created by the first enumerator; without one the
  // entry would stay untyped.
  if (enumerators.empty()) return StSymbEntryID::invalid;
  StSymbEntryID id = beginEnumType(name, vr, nr);
  if (!id.isValid()) return id;
  LONG value = 0;
  for (const String& enumerator : enumerators) {
    // Values count up from 0 in list order, so three names get 0, 1 and 2.
    if (!addEnumerator(enumerator, value++).isValid()) return StSymbEntryID::invalid;
  }
  return id;
}

// Builds a structure from member entries that already exist: they are collected, checked and
// placed, then the type is registered with their types in the same order, and last comes the named
// entry with its default value.
StSymbEntryID CpSymbTable::addStructType(const String& name, StRangeID vr, StRangeID nr,
                                         const StSymbEntryIDVect& memberIDs) {
  CpMemberList members;
  // Refusing an empty list also keeps members.front() below valid.
  if (hasError() || memberIDs.empty() || !collectMembers(memberIDs, members)) return StSymbEntryID::invalid;
  if (!checkMembersFit(members)) return StSymbEntryID::invalid;
  // The largest member alignment is needed first, since placing the members depends on it.
  const DWORD alignment = maxAlignment(members, 0);
  const LONG size = placeMembers(members, 0, alignment);
  // Tested before the type is registered, so an oversized structure adds neither type nor entry. A
  // size of exactly kMaxSegmentEnd still passes.
  if (size > kMaxSegmentEnd) return StSymbEntryID::invalid;
  StTypeIDList memberTypes;
  for (const CpMember& m : members) memberTypes.push_back(m.node->getTypeID());
  StTypeID type = types().addStructType(memberTypes, alignment, size);
  if (!type.isValid()) return StSymbEntryID::invalid;
  StSyBaseSymbEntry* e = nullptr;
  StSymbEntryID id = create(&name, vr, nr, ST_KIND_USERTYPE, e);
  if (!id.isValid()) return id;
  e->setTypeID(type);
  // The members' name range makes them the type's members for lookups.
  e->setMembNRange(members.front().entry->getNR());
  e->setInitCID(createStructDefault(type, members));
  return id;
}

// Builds the structure's default from the initial values of its members. If no member has one, the
// result is invalid and the type goes without a default.
StConstEntryID CpSymbTable::createStructDefault(StTypeID type, const CpMemberList& members) {
  bool anyInit = false;
  for (const CpMember& m : members) anyInit = anyInit || m.entry->getInitCID().isValid();
  if (!anyInit) return StConstEntryID::invalid;
  auto elements = std::make_unique<StConstList>();
  for (const CpMember& m : members) {
    const StConstantVal* own = getConstant(m.entry->getInitCID());
    // One initial value is enough to require a complete list. If only the second of three members
    // has one, it is cloned, and the first and third get the constant createConstantOfType makes.
    // Cloning leaves the member's own constant with the table while the structure owns its copy.
    StConstantValPtr element = own != nullptr ? own->clone() : createConstantOfType(m.node->getTypeID());
    // A single member without a constant cancels the whole default, since a gap would shift the
    // elements after it.
    if (element == nullptr) return StConstEntryID::invalid;
    elements->push_back(std::move(element));
  }
  StConstantValPtr value = std::make_unique<StStructConstantVal>(type, std::move(elements), false);
  return constants().insert(value);
}
