/*
 * Sets up and tears down a compiler's symbol table and answers questions about its entries.
 * Lookups mostly go through entryOf, which gives null when the table has an error or lacks the ID,
 * so a query turns both cases into its empty answer. Attributes that entries have no field for
 * come from m_attrs, where a missing record reads as zero or false. Namespaces are also indexed by
 * their member ranges, and setMemberRanges has to keep that index in step with the entries. Parts
 * borrowed from a lender are wrapped as owned at construction and must be detached before the base
 * is destroyed.
 */
#include "base/st/stsymtab/cp_symbtable.h"

#include <cstdio>

#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

bool isFrameOwner(const StSyBaseSymbEntry& e) { return e.getFramePropsConst() != nullptr; }

// Wraps a lender's raw pointer because the base constructor takes owning pointers. The ownership
// is only nominal: the destructor has to detach the part again, or it would be deleted twice. A
// null part gives an empty pointer.
template <class T>
std::unique_ptr<T> adopt(T* part) {
  return std::unique_ptr<T>(part);
}

// Sets one bit for each part that is present, so strings and types alone give 0x01 | 0x20 = 0x21.
// The destructor hands this mask to detachParts, so the bits must match what that method expects.
DWORD borrowedBits(const CpBorrowedParts& p) {
  DWORD bits = 0;
  if (p.strings) bits |= 0x01;
  if (p.entries) bits |= 0x02;
  if (p.constants) bits |= 0x04;
  if (p.validityRanges) bits |= 0x08;
  if (p.nameRanges) bits |= 0x10;
  if (p.types) bits |= 0x20;
  return bits;
}

}  // namespace

CpSymbTable::CpSymbTable(StRangeID tempScope, StRangeID globalVR, StRangeID globalNR)
    : StSymbTable(nullptr, nullptr, std::make_unique<CpConstValTable>(0), nullptr, nullptr, nullptr, globalVR,
                  globalNR),
      m_tempScope(tempScope) {
  setUp();
}

CpSymbTable::CpSymbTable(StRangeID tempScope, std::unique_ptr<CpConstValTable> constants, StRangeID globalVR,
                         StRangeID globalNR)
    : StSymbTable(nullptr, nullptr, std::move(constants), nullptr, nullptr, nullptr, globalVR, globalNR),
      m_tempScope(tempScope) {
  setUp();
}

CpSymbTable::CpSymbTable(StRangeID tempScope, const CpBorrowedParts& parts)
    : StSymbTable(adopt(parts.strings), adopt(parts.entries), adopt(parts.constants), adopt(parts.validityRanges),
                  adopt(parts.nameRanges), adopt(parts.types), parts.globalVR, parts.globalNR),
      m_tempScope(tempScope),
      m_borrowed(borrowedBits(parts)) {
  // The pool is created here instead of through setUp, which would also look up the constant
  // table. With m_constTable left null, sharedIntConstant inserts constants without laying them
  // out.
  m_temps = std::make_unique<TempPool>();
}

void CpSymbTable::setUp() {
  m_temps = std::make_unique<TempPool>();
  // The base is asked by its qualified name, so only its own parts are judged before constants()
  // is used. The cast gives null when the base holds another kind of constant table.
  if (!StSymbTable::hasError()) m_constTable = dynamic_cast<CpConstValTable*>(&constants());
}

CpSymbTable::~CpSymbTable() {
  m_temps.reset();
  // Has to happen in this destructor body: the base destructor runs afterwards and would otherwise
  // delete parts that belong to the lender.
  detachParts(m_borrowed);
}

StSymbEntryID CpSymbTable::findNameSpaceEntry(StRangeID membVR, StRangeID membNR) const {
  if (hasError()) return StSymbEntryID::invalid;
  auto it = m_nameSpaces.find({membVR, membNR});
  if (it == m_nameSpaces.end()) return StSymbEntryID::invalid;
  const StSyBaseSymbEntry* e = findEntry(it->second);
  // The index holds just an ID, so the entry is looked up again and its kind checked; an index
  // record whose entry is gone or is no namespace answers invalid.
  return e != nullptr && e->getKind() == ST_KIND_NAMESPACE ? e->getId() : StSymbEntryID::invalid;
}

const CpSymbTable::EntryAttrs* CpSymbTable::findAttrs(StSymbEntryID id) const {
  auto it = m_attrs.find(id);
  return it == m_attrs.end() ? nullptr : &it->second;
}

// Clears the entry pointer first, so a caller sees null when the table has an error. The name is
// copied into a local because createEntry takes a pointer it may write through; a null name is
// passed on as null, not as an empty string.
StSymbEntryID CpSymbTable::create(const String* name, StRangeID vr, StRangeID nr, LONG kind,
                                  StSyBaseSymbEntry*& entry, StSymbEntryID requested) {
  entry = nullptr;
  if (hasError()) return StSymbEntryID::invalid;
  String copy = name != nullptr ? *name : String();
  return createEntry(name != nullptr ? &copy : nullptr, vr, nr, kind, entry, requested);
}

void CpSymbTable::initFrame(StSyBaseSymbEntry& entry, StRangeID membVR, StRangeID membNR) {
  StFrameProperties* frame = entry.getFrameProps();
  if (frame == nullptr) return;
  frame->membVRange = membVR;
  frame->membNRange = membNR;
}

StConstEntryID CpSymbTable::sharedIntConstant(LONG value) {
  if (hasError()) return StConstEntryID::invalid;
  StConstantValPtr c = std::make_unique<StStdConstantVal>(value, false, true);
  StConstEntryID cid = constants().insert(c);
  // The constant needs its place in the constant area as soon as it is inserted, but only a
  // CpConstValTable can give it one.
  if (cid.isValid() && m_constTable != nullptr) m_constTable->layoutConstants({cid}, types());
  return cid;
}

// ---- queries and setters

const String* CpSymbTable::getName(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  return e != nullptr ? e->getName() : nullptr;
}

DWORD CpSymbTable::getTag(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  return e != nullptr ? e->getOwnerWord() : 0;
}

String CpSymbTable::getEntryTypeName(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  if (e == nullptr || e->getName() == nullptr) return String();
  // Only an anonymous array gets a composed name. Bounds 0 and 9 give "ARRAY[0..9] OF " followed
  // by the element type's name; if the bounds cannot be read, the entry's own name is returned.
  const bool anonymous = std::string_view(e->getName()->chars()) == kAnonymousName;
  const StSyBaseTypeNode* node = types().findTypeNode(e->getTypeID());
  if (!anonymous || node == nullptr || node->getKind() != ST_TYPE_ARRAY) return *e->getName();
  LONG lower = 0, upper = 0;
  if (!getArrayBounds(e->getTypeID(), lower, upper)) return *e->getName();
  // Two 32-bit bounds of at most 11 characters each make the prefix 35 characters long, so 64
  // bytes hold it with its terminator.
  char head[64];
  std::snprintf(head, sizeof head, kArrayTypeNameFormat, static_cast<int>(lower), static_cast<int>(upper));
  const String element = getTypeName(node->getElemType());
  return String((std::string(head) + element.chars()).c_str());
}

bool CpSymbTable::getMemberRanges(StSymbEntryID id, StRangeID& membVR, StRangeID& membNR) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  // Namespaces carry member ranges without having frame properties, hence the second test. On
  // false the output arguments keep their values.
  if (e == nullptr || (!isFrameOwner(*e) && e->getKind() != ST_KIND_NAMESPACE)) return false;
  membVR = e->getMembVRange();
  membNR = e->getMembNRange();
  return true;
}

bool CpSymbTable::setMemberRanges(StSymbEntryID id, StRangeID membVR, StRangeID membNR) {
  StSyBaseSymbEntry* e = entryOf(id);
  if (e == nullptr) return false;
  if (e->getKind() == ST_KIND_NAMESPACE) {
    // The old key is read from the entry, so it must be erased before the setters change the
    // ranges; otherwise the index would still find the namespace under its former ranges. If
    // another namespace was indexed under the new ranges, this one takes its place.
    m_nameSpaces.erase({e->getMembVRange(), e->getMembNRange()});
    e->setMembVRange(membVR);
    e->setMembNRange(membNR);
    m_nameSpaces[{membVR, membNR}] = id;
    return true;
  }
  if (!isFrameOwner(*e)) return false;
  initFrame(*e, membVR, membNR);
  return true;
}

bool CpSymbTable::setTaskFrameID(StSymbEntryID task, StFrameID frame) {
  StSyBaseSymbEntry* e = entryOf(task);
  if (e == nullptr || e->getKind() != ST_KIND_TASK) return false;
  e->getFrameProps()->frameID = frame;
  // The flag is what hasFrameID tests, so the ID and the flag have to be set together.
  e->getFrameProps()->flags |= kFrameHasID;
  return true;
}

bool CpSymbTable::hasFrameID(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  if (e == nullptr || (e->getKind() != ST_KIND_TASK && e->getKind() != ST_KIND_UNIT)) return false;
  return (e->getFramePropsConst()->flags & kFrameHasID) != 0;
}

// Replaces the whole record, including the member ranges, the frame ID and the flags, so anything
// set earlier through setMemberRanges or setTaskFrameID is overwritten.
bool CpSymbTable::copyFrameProperties(StSymbEntryID id, const StFrameProperties& props) {
  StSyBaseSymbEntry* e = entryOf(id);
  if (e == nullptr || !isFrameOwner(*e)) return false;
  *e->getFrameProps() = props;
  return true;
}

bool CpSymbTable::getUnitAttributes(StSymbEntryID unit, LONG& unitClass, LONG& attribute) const {
  const StSyBaseSymbEntry* e = entryOf(unit);
  if (e == nullptr || e->getKind() != ST_KIND_UNIT) return false;
  const EntryAttrs* a = findAttrs(unit);
  // A unit without an attribute record is still a valid unit and reports class 0 and attribute 0.
  unitClass = a ? a->unitClass : 0;
  attribute = a ? a->unitAttribute : 0;
  return true;
}

bool CpSymbTable::isParameter(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  return e != nullptr && (e->getAccess() == ST_ACCESS_READONLY || e->getAccess() == ST_ACCESS_READWRITE);
}

bool CpSymbTable::isReference(StSymbEntryID id) const {
  // The entry is checked before its attributes, so a record left in m_attrs for an ID the table no
  // longer holds is not reported.
  const EntryAttrs* a = entryOf(id) != nullptr ? findAttrs(id) : nullptr;
  return a != nullptr && a->reference;
}

bool CpSymbTable::isSecondReference(StSymbEntryID id) const {
  const EntryAttrs* a = entryOf(id) != nullptr ? findAttrs(id) : nullptr;
  return a != nullptr && a->secondReference;
}

void CpSymbTable::setSecondReference(StSymbEntryID id, bool on) {
  // attrs creates a record when there is none, so the entry check also keeps unknown IDs out of
  // the map.
  if (entryOf(id) != nullptr) attrs(id).secondReference = on;
}

bool CpSymbTable::isEntryReadable(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  return e != nullptr && e->isReadable();
}

bool CpSymbTable::isEntryWritable(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  return e != nullptr && e->isWritable();
}

DWORD CpSymbTable::getEntryFlags(StSymbEntryID id) const {
  const EntryAttrs* a = entryOf(id) != nullptr ? findAttrs(id) : nullptr;
  return a != nullptr ? a->flags : 0;
}

StConstEntryID CpSymbTable::sizeOfConstant(StTypeID type, bool padded) {
  if (hasError() || types().findTypeNode(type) == nullptr) return StConstEntryID::invalid;
  LONG size = padded ? types().alignedSize(type, 0, types().getAlignment(type)) : types().getSize(type, false);
  return sharedIntConstant(size);
}

StConstEntryID CpSymbTable::getInitConstID(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = entryOf(id);
  return e != nullptr ? e->getInitCID() : StConstEntryID::invalid;
}

void CpSymbTable::markEntriesForExport(const StSymbEntryIDVect& ids) {
  if (hasError()) return;
  for (StSymbEntryID id : ids) {
    if (findEntry(id) != nullptr) markEntry(id, false);
  }
}

void CpSymbTable::markPOUsForExport(bool onlyUnitAttributeZero) {
  if (hasError()) return;
  for (LONG kind : {ST_KIND_FUNCTION, ST_KIND_FUNCBLOCK}) {
    StSymbEntryIDVect ids;
    getEntryIDsOfKind(ids, kind);
    for (StSymbEntryID id : ids) {
      const StSyBaseSymbEntry* e = findEntry(id);
      if (e == nullptr || (e->getFramePropsConst()->flags & kFrameNoExport) != 0) continue;
      if (onlyUnitAttributeZero) {
        // A missing unit, or one without an attribute record, counts as attribute 0, so its POUs
        // are still marked.
        const StSyBaseSymbEntry* unit = findEntry(e->getUnitRef());
        const EntryAttrs* a = unit != nullptr ? findAttrs(unit->getId()) : nullptr;
        if (a != nullptr && a->unitAttribute != 0) continue;
      }
      markEntry(id, false);
    }
  }
}

void CpSymbTable::hideEntries(const StSymbEntryIDVect& ids) {
  if (hasError()) return;
  for (StSymbEntryID id : ids) {
    StSyBaseSymbEntry* e = findEntry(id);
    if (e == nullptr) continue;
    // Without an access the entry no longer counts as a parameter in isParameter. It is marked and
    // gives up its name, but is not removed from the table here.
    e->setAccess(ST_ACCESS_UNKNOWN);
    e->mark();
    releaseEntryName(id);
  }
}
