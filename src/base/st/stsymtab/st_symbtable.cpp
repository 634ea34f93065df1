/*
 * Ties six part tables (names, entries, constants, validity ranges, name ranges, types) into one
 * symbol table and keeps them consistent. An entry is declared in a pair of one validity range and
 * one name range, and entries sharing a name are chained, with the one linked last as the head
 * held in the name record. createEntry, renameEntry and removeEntry keep chain, record and index
 * in step; lookups start at that head and climb the parent ranges when visibility is asked for.
 * While export marking is on, markForExport spreads marks from an entry to what it depends on.
 */
#include "base/st/stsymtab/st_symbtable.h"

#include <algorithm>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_entry_func.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// The view borrows the characters of s, so it must not be used after that String is changed, moved
// from or destroyed.
std::string_view viewOf(const String& s) { return {s.chars(), static_cast<size_t>(s.length())}; }

// An entry without any name gives false here, so callers that dereference the name still need
// their own null test.
bool isAnonymous(const StSyBaseSymbEntry& e) {
  return e.getName() != nullptr && viewOf(*e.getName()) == StSymbTable::kAnonymousName;
}

bool isInterfaceAccess(LONG access) {
  return access == ST_ACCESS_READONLY || access == ST_ACCESS_WRITEONLY || access == ST_ACCESS_READWRITE;
}

// Relies on the ST_KIND_ constants from function to program being consecutive; these are the kinds
// whose members markMembers and getPOUInterface collect.
bool isTablePOUKind(LONG kind) { return kind >= ST_KIND_FUNCTION && kind <= ST_KIND_PROGRAM; }

// Whether an entry of kind k takes part in a search for kind (0: any but technology-object types).
bool competesFor(LONG k, LONG kind) {
  // For a kind other than 0 and ST_KIND_TOTYPE every entry competes, even one of the wrong kind.
  // The nearest declaration is thus found first, and hiddenByKind then decides whether it blocks
  // the search.
  return kind == 0 ? k != ST_KIND_TOTYPE : (kind != ST_KIND_TOTYPE || k == ST_KIND_TOTYPE);
}

// An inner declaration of another kind hides the outer ones of the kind asked.
bool hiddenByKind(LONG found, LONG kind) { return kind != 0 && kind != ST_KIND_TOTYPE && found != kind; }

// Entries without frame properties count as having no flags set.
DWORD frameFlags(const StSyBaseSymbEntry& e) {
  const StFrameProperties* frame = e.getFramePropsConst();
  return frame ? frame->flags : 0;
}

}  // namespace

StSymbTable::StSymbTable(StRangeID globalVR, StRangeID globalNR)
    : StSymbTable(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, globalVR, globalNR) {}

// Each part that is passed as null is replaced by an empty one, so a caller can supply just the
// parts it has. The global range IDs seed only those range tables that are created here.
StSymbTable::StSymbTable(std::unique_ptr<StSyStringTable> strings, std::unique_ptr<StSyEntryTable> entries,
                         std::unique_ptr<StSyConstValTable> constants,
                         std::unique_ptr<StSyRangeTable> validityRanges, std::unique_ptr<StSyRangeTable> nameRanges,
                         std::unique_ptr<StSyTypeTable> types, StRangeID globalVR, StRangeID globalNR)
    : m_strings(strings ? std::move(strings) : std::make_unique<StSyStringTable>()),
      m_entries(entries ? std::move(entries) : std::make_unique<StSyEntryTable>()),
      m_constants(constants ? std::move(constants) : std::make_unique<StSyConstValTable>()),
      m_validityRanges(validityRanges ? std::move(validityRanges)
                                      : std::make_unique<StSyRangeTable>(globalVR.value())),
      m_nameRanges(nameRanges ? std::move(nameRanges) : std::make_unique<StSyRangeTable>(globalNR.value())),
      m_types(types ? std::move(types) : std::make_unique<StSyTypeTable>()),
      m_globalVR(globalVR),
      m_globalNR(globalNR) {
  m_status = partsExist() ? STATUS_OK : STATUS_NO_PART;
}

StSymbTable::~StSymbTable() {
  // Entries point at the name keys: they go first.
  m_entries.reset();
  // Keys are owned by the name table, which is why no entry may outlive it.
  m_strings.reset();
}

bool StSymbTable::partsExist() const {
  return m_strings && m_entries && m_constants && m_validityRanges && m_nameRanges && m_types;
}

// Brings settings and parts back to their defaults. The global ranges, m_logAddr and m_translator
// are not touched, so a caller that needs other values there must set them again.
void StSymbTable::clear() {
  m_toAddressContext = m_zeroAddressContext = m_hmiContext = 0;
  m_tableMode = 0;
  m_stringAddrFirst = m_stringAddrSecond = 0;
  m_contextWord = 0;
  m_flags = 0;
  m_namesChanged = 0;
  m_filter = FILTER_NONE;
  m_version = VERSION_V016;
  m_exportMarking = 0;
  m_enumBaseType = kEnumDINT;
  m_repeatCount = 0;
  m_spare = 0;
  m_valueElems.clear();
  m_localIDs.clear();
  // Entries are emptied before the names for the same reason as in the destructor.
  if (m_entries) m_entries->clear();
  if (m_strings) m_strings->clear();
  if (m_constants) m_constants->clear();
  if (m_validityRanges) m_validityRanges->clear();
  if (m_nameRanges) m_nameRanges->clear();
  if (m_types) m_types->clear();
  m_status = partsExist() ? STATUS_OK : STATUS_NO_PART;
}

// ---- settings

void StSymbTable::passFilter(bool on) {
  m_strings->setFilterOnWrite(on);
  m_entries->setFilterOnWrite(on);
  m_constants->setFilterOnWrite(on);
  m_validityRanges->setFilterOnWrite(on);
  m_nameRanges->setFilterOnWrite(on);
  m_types->setFilterOnWrite(on);
}

// The options are stored even if a part is missing; only the forwarding needs all parts. The
// result tells whether a filter is active.
bool StSymbTable::setWriteOptions(LONG filter, DWORD version) {
  m_filter = filter;
  m_version = version;
  if (partsExist()) passFilter(filter != FILTER_NONE);
  return filter != FILTER_NONE;
}

void StSymbTable::setExportMarking(bool on) {
  // The table keeps its own copy of the switch because markNew, markForExport and setGlobalEntry
  // test it before they do any marking.
  m_exportMarking = on ? 1 : 0;
  if (!partsExist()) return;
  m_strings->setExportMarking(on);
  m_entries->setExportMarking(on);
  m_constants->setExportMarking(on);
  m_validityRanges->setExportMarking(on);
  m_nameRanges->setExportMarking(on);
  m_types->setExportMarking(on);
}

void StSymbTable::setAddressMode(bool first, bool second) {
  // This assigns rather than adds, so bits set earlier are replaced by 1 or 3. Without first, the
  // value of second has no effect and the earlier bits stay.
  if (first) m_flags = second ? 3 : 1;
  m_flags |= kFlagModeActive;
  if (m_entries) m_entries->useSysVarIDManager();
}

// An unknown code returns false before anything is stored, leaving both the field and the flag
// word as they were.
bool StSymbTable::setEnumBaseType(LONG code) {
  DWORD bits = 0;
  switch (code) {
    case kEnumINT: bits = 1; break;
    case kEnumUINT: bits = 2; break;
    case kEnumDINT: bits = 3; break;
    default: return false;
  }
  m_enumBaseType = code;
  m_flags |= bits << kFlagEnumShift;
  return true;
}

void StSymbTable::setFlags(DWORD bits) {
  // Once an address mode is chosen, or in table mode 2, the request is dropped silently.
  if ((m_flags & kFlagModeMask) != 0 || m_tableMode == 2) return;
  m_flags |= bits;
}

// Without a mode bit the address itself is the number. With one, the number is the high word:
// 0x00050010 gives 5.
StSymbEntryID StSymbTable::getSysVarNumber(DWORD address) const {
  if (hasError() || (m_flags & kFlagActiveMask) == 0) return StSymbEntryID::invalid;
  DWORD number = address;
  if ((m_flags & kFlagModeMask) != 0) {
    number = address >> 16;
    // The second variant counts an address at the end of a block for the next number.
    if ((m_flags & kFlagModeSecond) != 0 && (address & 0xFFFF) == 0xFFFF) ++number;
  }
  // Numbers must fit in 16 bits. In the second variant 0x0005FFFF gives 6, while 0xFFFFFFFF counts
  // up to 0x10000 and is therefore invalid.
  return number > 0xFFFF ? StSymbEntryID::invalid : StSymbEntryID{number};
}

void StSymbTable::setGlobalEntry(StRangeID vr, StRangeID nr) {
  m_globalVR = vr;
  m_globalNR = nr;
  // The new global ranges and their chains have to be exported too, so they are marked at once
  // when marking is already on.
  if (m_exportMarking && partsExist()) {
    m_validityRanges->markChain(vr);
    m_nameRanges->markChain(nr);
  }
}

void StSymbTable::getGlobalEntry(StRangeID& vr, StRangeID& nr) const {
  vr = m_globalVR;
  nr = m_globalNR;
}

// The address contexts exclude one another, so each init method clears the flags of the others.
// The low word goes first into m_logAddr: 0x00031234 is stored as 0x1234 and 3.
void StSymbTable::initAddressContext(DWORD logicalAddress) {
  m_toAddressContext = 1;
  m_zeroAddressContext = m_hmiContext = 0;
  m_tableMode = 0;
  m_logAddr.set(static_cast<LONG>(logicalAddress & 0xFFFF), static_cast<LONG>(logicalAddress >> 16));
}

void StSymbTable::initZeroAddressContext() {
  m_zeroAddressContext = 1;
  m_toAddressContext = m_hmiContext = 0;
  m_tableMode = 0;
  m_logAddr.set(0, 0);
  m_contextWord = 0;
}

// Reads a record of at least five bytes: a signed 16-bit value, an unsigned 16-bit context word
// and one further byte. With a null record the mode is still set, but m_logAddr and m_contextWord
// keep their previous values.
void StSymbTable::initModeContext(const BYTE* record, LONG mode) {
  m_toAddressContext = m_zeroAddressContext = m_hmiContext = 0;
  m_tableMode = mode;
  if (record == nullptr) return;
  // Words are stored low byte first, so the bytes 34 12 (hex) give 0x1234 on any host. The cast to
  // SHORT below turns FF FF into -1.
  const auto word = [record](int at) { return static_cast<USHORT>(record[at] | record[at + 1] << 8); };
  m_logAddr.set(static_cast<SHORT>(word(0)), record[4]);
  m_contextWord = word(2);
}

// Takes ownership of the translator; the caller's pointer is null afterwards.
void StSymbTable::setHmiContext(USHORT block, std::unique_ptr<StBubAddressTranslate>& translator) {
  m_toAddressContext = m_zeroAddressContext = 0;
  m_tableMode = 0;
  m_hmiContext = 1;
  m_contextWord = block;
  m_translator = std::move(translator);
}

void StSymbTable::setContextWord(USHORT word) {
  // In the other contexts the word comes from their own init method, so a change from here is
  // ignored.
  if (m_hmiContext) m_contextWord = word;
}

// ---- names, entries and scopes

StSyBaseSymbEntry* StSymbTable::firstOfName(std::string_view name) const {
  // A hit carries both the record and a cached copy of the head's data, which saves loading the
  // entry.
  const StSyStringTable::Hit* hit = m_strings->lookup(name);
  if (hit == nullptr) return nullptr;
  // Every operation of this table that changes a chain head keeps the cached pointer, in the
  // record and in the index.
  if (hit->head != nullptr) return hit->head;
  // With no cached pointer, the head is fetched by the ID in the record.
  return m_entries->findEntry(hit->record().id);
}

// Adds an entry and links it to its name. An unknown name gets a new key and record; a known one
// gets the entry as new head of its chain. On failure the result is invalid, and entry is null
// unless addEntry itself has set it. A null name stands for the anonymous name and is never
// checked for duplicates.
StSymbEntryID StSymbTable::createEntry(String* name, StRangeID vr, StRangeID nr, LONG kind, StSyBaseSymbEntry*& entry,
                                       StSymbEntryID requested, bool checkDuplicates, bool takeName) {
  entry = nullptr;
  if (hasError()) return StSymbEntryID::invalid;
  const std::string_view text = name ? viewOf(*name) : std::string_view(kAnonymousName);
  const bool check = name != nullptr && checkDuplicates;
  const String* key = nullptr;
  StSymbIDStStore* record = m_strings->findRecord(text, &key);
  if (record == nullptr) {
    auto newKey = std::make_unique<String>();
    // With takeName the caller's string is emptied into the key; otherwise the text is copied and
    // the caller's string stays as it is.
    if (name && takeName) {
      *newKey = std::move(*name);
    } else {
      *newKey = String(std::string(text).c_str());
    }
    // The raw pointer is taken first because insert may take newKey over, while the entry must go
    // on pointing at the same String.
    const String* keyPtr = newKey.get();
    const StSymbEntryID id = m_entries->addEntry(kind, entry, nullptr, keyPtr, vr, nr, requested);
    if (id.isValid() && m_strings->insert(newKey, id, entry) == 0) {
      markNew(*entry);
      return id;
    }
    if (id.isValid()) {
      // The name could not be stored, so the entry is taken out again. It would otherwise point at
      // a key that is about to be destroyed.
      StSymbEntryID gone = id;
      m_entries->removeEntry(gone);
    }
    // If the key is still owned here, the text moves back, so a failed call leaves the caller's
    // name intact.
    if (name && takeName && newKey) *name = std::move(*newKey);
    entry = nullptr;
    return StSymbEntryID::invalid;
  }
  if (check) {
    // walkChain yields false when the lambda stops it, so a duplicate is an entry of the same name
    // in exactly this scope with a matching kind. The same name in another scope, or with a kind
    // that does not match, is allowed.
    const bool duplicate = !walkChain(m_entries->findEntry(record->id), [&](const StSyBaseSymbEntry& e) {
      return !(declaredIn(e, vr, nr) && kindMatches(e.getKind(), kind));
    });
    if (duplicate) return StSymbEntryID::invalid;
  }
  // The old head must be read before addEntry is called, because addEntry is given the record and
  // the old head is needed afterwards, both for linking and for restoring the record.
  StSyBaseSymbEntry* oldHead = m_entries->findEntry(record->id);
  const StSymbEntryID id = m_entries->addEntry(kind, entry, record, key, vr, nr, requested);
  if (!id.isValid() || kind == ST_KIND_TEMPVAR) {
    if (id.isValid()) {
      // Temporaries carry no name; the record stays with the old head.
      record->id = oldHead ? oldHead->getId() : StSymbEntryID::invalid;
      // ID and pointer are restored together, since firstOfName prefers the cached pointer and
      // would otherwise return the temporary.
      record->entry = oldHead;
    }
    m_strings->refreshHead(text);
    return id;
  }
  // The index holds its own copy of the head's ID, kind and ranges, and the quick paths of the
  // lookups answer from it, so it is refreshed after each change of head.
  m_strings->refreshHead(text);
  // The newest entry heads the chain; the older head follows it.
  entry->setPrevID(StSymbEntryID::invalid);
  entry->setNextID(oldHead ? oldHead->getId() : StSymbEntryID::invalid);
  entry->setNextEntry(oldHead);
  if (oldHead) oldHead->setPrevID(id);
  markNew(*entry);
  return id;
}

void StSymbTable::markNew(StSyBaseSymbEntry& entry) {
  if (!m_exportMarking) return;
  // The entry table marked the entry itself; its name and scopes must be kept with it.
  entry.unmark();
  markForExport(&entry, false, false);
}

// Climbs the parents from one range and tells whether target is on the way. With the chain 9, 5, 2
// the target 5 is found, while for target 7 the climb ends at 5, since everything above is lower
// still.
bool StSymbTable::onChain(const StSyRangeTable& table, StRangeID from, StRangeID target) const {
  // Parents have lower IDs than their children; a parent that does not ends the walk.
  for (StRangeID r = from; r.isValid() && !(r < target);) {
    if (r == target) return true;
    const StRangeID parent = table.getParent(r);
    // A parent that is not lower than its child would allow an endless loop, so it counts as the
    // end of the chain.
    if (!(parent < r)) return false;
    r = parent;
  }
  return false;
}

// Both ranges have to match: the entry's validity range must lie on the chain of vr and its name
// range on the chain of nr.
bool StSymbTable::isVisibleFrom(const StSyBaseSymbEntry* entry, StRangeID vr, StRangeID nr) const {
  if (hasError() || entry == nullptr) return false;
  return onChain(*m_validityRanges, vr, entry->getVR()) && onChain(*m_nameRanges, nr, entry->getNR());
}

// Returns 1 or 2 for the entry declared nearer to the given scope, or 0 if neither is met. All
// name ranges are tried for one validity range before the next outer one, so a nearer validity
// range outweighs a nearer name range. If both entries share a scope, first wins.
LONG StSymbTable::compareVisibility(const StSyBaseSymbEntry* first, const StSyBaseSymbEntry* second, StRangeID vr,
                                    StRangeID nr) const {
  if (hasError()) return 0;
  for (StRangeID v = vr; v.isValid();) {
    for (StRangeID n = nr; n.isValid();) {
      if (first && first->getVR() == v && first->getNR() == n) return 1;
      if (second && second->getVR() == v && second->getNR() == n) return 2;
      const StRangeID up = m_nameRanges->getParent(n);
      if (!(up < n)) break;
      n = up;
    }
    const StRangeID up = m_validityRanges->getParent(v);
    if (!(up < v)) break;
    v = up;
  }
  return 0;
}

// Looks only in exactly this scope, without climbing to the parents; findVisibleEntryID does that.
StSymbEntryID StSymbTable::getEntryIDByName(std::string_view name, StRangeID vr, StRangeID nr, LONG kind) const {
  if (hasError()) return StSymbEntryID::invalid;
  const StSyStringTable::Hit* hit = m_strings->lookup(name);
  if (hit == nullptr) return StSymbEntryID::invalid;
  // The head's copy in the index answers most lookups without loading the entry.
  if (hit->head != nullptr && hit->headVR == vr && hit->headNR == nr && kindMatches(hit->headKind, kind))
    return hit->headId;
  StSymbEntryID found;
  // The head did not match, but an older entry further down the chain still may.
  walkChain(firstOfName(name), [&](const StSyBaseSymbEntry& e) {
    if (!declaredIn(e, vr, nr) || !kindMatches(e.getKind(), kind)) return true;
    found = e.getId();
    return false;
  });
  return found;
}

// Finds the declaration that a use of name in this scope refers to. The nearest competing entry is
// chosen first and its kind is checked afterwards, so a nearer variable makes a search for a
// constant fail even if an outer scope has a constant of that name.
StSymbEntryID StSymbTable::findVisibleEntryID(std::string_view name, StRangeID vr, StRangeID nr, LONG kind) const {
  if (hasError()) return StSymbEntryID::invalid;
  const StSyStringTable::Hit* hit = m_strings->lookup(name);
  if (hit == nullptr) return StSymbEntryID::invalid;
  // A head declared in the (valid) scope asked for decides at once, from the index's copy.
  if (hit->head != nullptr && hit->headVR == vr && hit->headNR == nr && vr.isValid() && nr.isValid()) {
    if (!competesFor(hit->headKind, kind) || hiddenByKind(hit->headKind, kind)) return StSymbEntryID::invalid;
    return hit->headId;
  }
  const StSyBaseSymbEntry* best = nullptr;
  // No chain is longer than the number of entries, so this bound ends the loop even if the links
  // form a cycle.
  size_t steps = m_entries->size();
  for (const StSyBaseSymbEntry* e = firstOfName(name); e && steps-- > 0; e = m_entries->findEntry(e->getNextID())) {
    const bool competes = competesFor(e->getKind(), kind);
    const bool declaredHere = declaredIn(*e, vr, nr);
    if (!competes) {
      // An entry that does not compete but sits in the very scope asked for ends the search;
      // farther away it is merely passed over.
      if (declaredHere) return StSymbEntryID::invalid;
      continue;
    }
    // A declaration in the (valid) scope asked for is visible there: no range walk.
    if (declaredHere && vr.isValid() && nr.isValid()) {
      // An earlier hit may come from an outer scope, since the chain is ordered by linking and not
      // by nearness. This one replaces it if it is nearer, and nothing can be nearer than the
      // scope itself.
      if (best == nullptr || compareVisibility(e, best, vr, nr) == 1) best = e;
      break;
    }
    if (!isVisibleFrom(e, vr, nr)) continue;
    if (best == nullptr || compareVisibility(e, best, vr, nr) == 1) best = e;
    if (declaredHere) break;
  }
  if (best == nullptr || hiddenByKind(best->getKind(), kind)) return StSymbEntryID::invalid;
  return best->getId();
}

// Intersects the ID spans of the two ranges: 10 to 40 and 20 to 60 give 20 to 40. Ranges that do
// not overlap give a first above last, which callers see as an empty span.
void StSymbTable::getSIDSpan(StRangeID vr, StRangeID nr, StSymbEntryID& first, StSymbEntryID& last) const {
  first = last = StSymbEntryID::invalid;
  if (hasError()) return;
  const StSyRangeTable::Record* v = m_validityRanges->record(vr);
  const StSyRangeTable::Record* n = m_nameRanges->record(nr);
  if (v == nullptr || n == nullptr) return;
  first = std::max(v->firstSID, n->firstSID);
  last = std::min(v->lastSID, n->lastSID);
}

// The ID span only limits the scan. Nested scopes may have IDs inside it, so each entry is still
// compared with the exact range pair. Results are appended in ascending ID order.
void StSymbTable::getEntriesInRange(std::vector<StSyBaseSymbEntry*>& out, StRangeID vr, StRangeID nr,
                                    bool skipAnonymous) const {
  StSymbEntryID first, last;
  getSIDSpan(vr, nr, first, last);
  if (!first.isValid()) return;
  const auto& map = m_entries->entries();
  for (auto it = map.lower_bound(first); it != map.end() && !(last < it->first); ++it) {
    StSyBaseSymbEntry* e = it->second.get();
    if (!declaredIn(*e, vr, nr) || (skipAnonymous && isAnonymous(*e))) continue;
    out.push_back(e);
  }
}

void StSymbTable::getEntryIDsInRange(StSymbEntryIDVect& ids, StRangeID vr, StRangeID nr, bool skipAnonymous) const {
  std::vector<StSyBaseSymbEntry*> found;
  getEntriesInRange(found, vr, nr, skipAnonymous);
  for (const StSyBaseSymbEntry* e : found) ids.push_back(e->getId());
}

// Members lie in the type's own validity range but in a name range of their own. The result is 1,
// with nothing added, if ids is not empty on entry or the entry is not a struct type with such a
// range.
LONG StSymbTable::getStructMemberIDs(const StSyBaseSymbEntry* userType, StSymbEntryIDVect& ids) const {
  if (hasError() || !ids.empty() || userType == nullptr || userType->getKind() != ST_KIND_USERTYPE) return 1;
  const StSyBaseTypeNode* node = m_types->findTypeNode(userType->getTypeID());
  const StRangeID membNR = userType->getMembNRange();
  // If the member range were the type's own range, the scan would return the type's neighbours
  // instead of its members.
  if (node == nullptr || node->getKind() != ST_TYPE_STRUCT || !membNR.isValid() || membNR == userType->getNR()) {
    return 1;
  }
  getEntryIDsInRange(ids, userType->getVR(), membNR, false);
  return 0;
}

// Checks that the constant suits the entry before storing its ID. Returns 0 on success, 1 in the
// error state, 2 for a missing or unsuitable entry or constant, and 3 for a string that is too
// long.
LONG StSymbTable::setEntryInitConstant(StSyBaseSymbEntry* entry, StConstEntryID cid) {
  if (hasError()) return 1;
  const StConstantVal* value = m_constants->findConstVal(cid);
  if (entry == nullptr || value == nullptr) return 2;
  const LONG kind = entry->getKind();
  if (!((kind >= ST_KIND_CONST && kind <= ST_KIND_SYSVAR) || kind == ST_KIND_INTFVAR)) return 2;
  const StTypeID type = entry->getTypeID();
  const StTypeSpec word = m_types->getTypeWord(type);
  if (value->getClass() == ST_CONST_STRING) {
    // Stays negative as long as no string type is recognised, which rejects the constant below.
    LONG maxLength = -1;
    const StSyBaseTypeNode* node = m_types->findTypeNode(type);
    const bool usintArray = node && node->getKind() == ST_TYPE_ARRAY &&
                            m_types->getTypeWord(node->getElemType()) == (ST_TS_ELEMENTARY | ST_USINT);
    if (type == StTypeID{StSyTypeTable::kStringTypeID}) {
      maxLength = StSyTypeTable::kMaxStringLength;
    } else if (usintArray && (word == ST_TS_STRING || isSpecialType(word))) {
      // STRING[n] is the array [0..n+1] of USINT.
      maxLength = m_types->getElemCount(type) - 2;
    } else if (word == ST_TS_STRING) {
      maxLength = StSyTypeTable::kMaxStringLength;
    }
    if (maxLength < 0) return 2;
    String text;
    BYTE length = 0;
    value->getString(text, length);
    if (text.length() > maxLength) return 3;
  } else if (isBasicType(word)) {
    const bool isEnum = m_types->findTypeNode(type) && m_types->findTypeNode(type)->getKind() == ST_TYPE_ENUM;
    // For an enumeration the standard type is not compared; the type ID, where the constant has
    // one, must still be equal.
    if (!isEnum && value->getStdType() != basicTypeCode(word)) return 2;
    if (value->getTypeID().isValid() && value->getTypeID() != type) return 2;
  } else if (value->getTypeID().isValid() && value->getTypeID() != type) {
    return 2;
  }
  // An entry marked earlier has already had its constants followed, so a shared constant assigned
  // now must be marked here to be exported with it.
  if (value->isShared() && entry->isMarked()) m_constants->markForExport(cid);
  entry->setInitCID(cid);
  return 0;
}

// A kind of 0 selects every entry.
void StSymbTable::getEntryIDsOfKind(StSymbEntryIDVect& ids, LONG kind) const {
  if (hasError()) return;
  for (const auto& [id, e] : m_entries->entries()) {
    if (kind == 0 || e->getKind() == kind) ids.push_back(id);
  }
}

// Both ends are included, and neither ID needs to exist.
void StSymbTable::getEntryIDsBetween(StSymbEntryIDVect& ids, StSymbEntryID first, StSymbEntryID last) const {
  if (hasError()) return;
  const auto& map = m_entries->entries();
  for (auto it = map.lower_bound(first); it != map.end() && !(last < it->first); ++it) ids.push_back(it->first);
}

StRangeID StSymbTable::addValidityRange(StRangeID parent) {
  if (hasError()) return StRangeID::invalid;
  // The new range starts at the next free ID, so entries created from now on can fall into its
  // span.
  return m_validityRanges->addRange(parent, m_entries->peekNextID());
}

StRangeID StSymbTable::addNameRange(StRangeID parent) {
  if (hasError()) return StRangeID::invalid;
  return m_nameRanges->addRange(parent, m_entries->peekNextID());
}

StRangeID StSymbTable::getParentValidityRange(StRangeID vr, bool close) {
  if (hasError()) return StRangeID::invalid;
  // Closing passes the next free ID on as the end of the span. The range's entries are all older,
  // so they stay within reach of getSIDSpan.
  if (close) m_validityRanges->setLast(vr, m_entries->peekNextID());
  return m_validityRanges->getParent(vr);
}

StRangeID StSymbTable::getParentNameRange(StRangeID nr, bool close) {
  if (hasError()) return StRangeID::invalid;
  if (close) m_nameRanges->setLast(nr, m_entries->peekNextID());
  return m_nameRanges->getParent(nr);
}

bool StSymbTable::getEntryRanges(StSymbEntryID id, StRangeID& vr, StRangeID& nr) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  if (e == nullptr) return false;
  vr = e->getVR();
  nr = e->getNR();
  return true;
}

// Searches from the member ranges back to their namespace by scanning the entries in ID order, so
// the lowest matching ID wins.
StSymbEntryID StSymbTable::findNameSpaceEntry(StRangeID membVR, StRangeID membNR) const {
  if (hasError()) return StSymbEntryID::invalid;
  for (const auto& [id, e] : m_entries->entries()) {
    if (e->getKind() == ST_KIND_NAMESPACE && e->getMembVRange() == membVR && e->getMembNRange() == membNR) return id;
  }
  return StSymbEntryID::invalid;
}

StSyBaseSymbEntry* StSymbTable::findEntry(StSymbEntryID id) const {
  return hasError() ? nullptr : m_entries->findEntry(id);
}

LONG StSymbTable::getEntryKind(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  return e ? e->getKind() : ST_KIND_NONE;
}

const String* StSymbTable::getEntryName(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  return e ? e->getName() : nullptr;
}

StSymbEntryID StSymbTable::getNextEntryID() const {
  return hasError() ? StSymbEntryID::invalid : m_entries->peekNextID();
}

// In the error state the table also counts as empty.
bool StSymbTable::isEmpty() const { return hasError() || m_entries->size() == 0; }
size_t StSymbTable::getEntryCount() const { return hasError() ? 0 : m_entries->size(); }

// Takes the entry out of its name chain and leaves it without name or neighbours. The entry itself
// stays in the entry table for removeEntry to delete or renameEntry to link again.
void StSymbTable::unlinkFromName(StSyBaseSymbEntry& entry) {
  StSyBaseSymbEntry* prev = m_entries->findEntry(entry.getPrevID());
  StSyBaseSymbEntry* next = m_entries->findEntry(entry.getNextID());
  // A link that points back to the entry itself counts as no neighbour, so the name is not kept
  // alive with the departing entry as its head.
  if (prev == &entry) prev = nullptr;
  if (next == &entry) next = nullptr;
  if (prev) {
    prev->setNextID(entry.getNextID());
    prev->setNextEntry(next);
  }
  if (next) next->setPrevID(entry.getPrevID());
  const String* key = entry.getName();
  StSymbIDStStore* record = key ? m_strings->findRecord(viewOf(*key)) : nullptr;
  // Only the head is known to the record. If an older entry follows, it becomes the head;
  // otherwise no entry uses the name any more and it is removed with its key.
  if (record && record->id == entry.getId()) {
    if (next) {
      record->id = next->getId();
      record->entry = next;
      m_strings->refreshHead(viewOf(*key));
    } else {
      m_strings->remove(key);
    }
  }
  entry.setPrevID(StSymbEntryID::invalid);
  entry.setNextID(StSymbEntryID::invalid);
  entry.setNextEntry(nullptr);
  entry.setName(nullptr);
}

// The previous head is read first, because record.id is overwritten further down.
void StSymbTable::linkAsHead(StSyBaseSymbEntry& entry, StSymbIDStStore& record, const String* key) {
  StSyBaseSymbEntry* oldHead = m_entries->findEntry(record.id);
  entry.setName(key);
  entry.setPrevID(StSymbEntryID::invalid);
  entry.setNextID(oldHead ? oldHead->getId() : StSymbEntryID::invalid);
  entry.setNextEntry(oldHead);
  if (oldHead) oldHead->setPrevID(entry.getId());
  record.id = entry.getId();
  record.entry = &entry;
  if (key) m_strings->refreshHead(viewOf(*key));
}

void StSymbTable::removeEntry(StSymbEntryID id) {
  StSyBaseSymbEntry* e = findEntry(id);
  if (e == nullptr) return;
  // Must come before the removal, as it needs the entry's links and name to repair the chain.
  unlinkFromName(*e);
  // Unlinked, the entry is alone; its name key belongs to the name table.
  m_entries->removeEntry(id);
  m_valueElems.erase(id);
  m_namesChanged = 1;
}

// Returns true without any change if the entry already has this name, and false if it is missing
// or the name is taken. Unlike createEntry, an entry of any kind in the same scope makes the name
// taken.
bool StSymbTable::renameEntry(StSymbEntryID id, const String* newName) {
  if (hasError() || newName == nullptr) return false;
  StSyBaseSymbEntry* e = m_entries->findEntry(id);
  if (e == nullptr) return false;
  if (e->getName() && *e->getName() == *newName) return true;
  const std::string_view text = viewOf(*newName);
  const bool taken = !walkChain(firstOfName(text), [&](const StSyBaseSymbEntry& other) {
    return !declaredIn(other, e->getVR(), e->getNR());
  });
  if (taken) return false;
  unlinkFromName(*e);
  const String* key = nullptr;
  // The record is looked up only after unlinking, since unlinking can remove records from the name
  // table.
  StSymbIDStStore* record = m_strings->findRecord(text, &key);
  if (record == nullptr) {
    auto newKey = std::make_unique<String>(*newName);
    key = newKey.get();
    m_strings->insert(newKey, id, e);
    record = m_strings->findRecord(text);
  }
  linkAsHead(*e, *record, key);
  m_namesChanged = 1;
  return true;
}

// Widens the spans of both ranges to include id. Outside the span the entry would be missed by
// getEntriesInRange, even with the right ranges stored in it.
void StSymbTable::registerEntryInRanges(StSymbEntryID id) {
  const StSyBaseSymbEntry* e = findEntry(id);
  if (e == nullptr) return;
  m_validityRanges->extendFirst(e->getVR(), id);
  m_validityRanges->extendLast(e->getVR(), id);
  m_nameRanges->extendFirst(e->getNR(), id);
  m_nameRanges->extendLast(e->getNR(), id);
}

void StSymbTable::startValidityRange(StRangeID vr) {
  if (!hasError()) m_validityRanges->extendFirst(vr, m_entries->peekNextID());
}

void StSymbTable::extendValidityRange(StRangeID vr, StSymbEntryID id) {
  if (!hasError()) m_validityRanges->extendLast(vr, id);
}

void StSymbTable::extendNameRange(StRangeID nr, StSymbEntryID id) {
  if (!hasError()) m_nameRanges->extendLast(nr, id);
}

void StSymbTable::markRange(StRangeID range, bool isNameRange) {
  if (hasError()) return;
  (isNameRange ? m_nameRanges : m_validityRanges)->markChain(range);
}

void StSymbTable::markEntry(StSymbEntryID id, bool throughReference) {
  if (hasError()) return;
  markForExport(m_entries->findEntry(id), throughReference, false);
}

// Marks entries and constants that hang on the type itself rather than on the entry using it: the
// owner of a function type, and the values and bounds of an enumeration.
void StSymbTable::markTypeParts(StTypeID type) {
  const StSyBaseTypeNode* node = m_types->findTypeNode(type);
  if (node == nullptr) return;
  if (node->getKind() == ST_TYPE_FUNC) {
    StSymbEntryID owner;
    const_cast<StSyBaseTypeNode*>(node)->ownerEntry(owner);
    // Passing false for throughReference matters here, because a function reached through a
    // reference is not marked.
    markForExport(m_entries->findEntry(owner), false, false);
  }
  if (node->getKind() == ST_TYPE_ENUM) {
    if (const StSymbEntryIDList* values = node->getEnumValues()) {
      for (StSymbEntryID v : *values) markForExport(m_entries->findEntry(v), false, false);
    }
    StConstEntryID low, high;
    node->getBounds(low, high);
    m_constants->markForExport(low);
    m_constants->markForExport(high);
  }
}

// Marks the members of a struct type or of a program unit. A struct's members share its validity
// range, while a unit has a member validity range of its own.
void StSymbTable::markMembers(StSyBaseSymbEntry& entry) {
  const LONG kind = entry.getKind();
  const StSyBaseTypeNode* node = m_types->findTypeNode(entry.getTypeID());
  const bool structType = kind == ST_KIND_USERTYPE && node && node->getKind() == ST_TYPE_STRUCT;
  if (!structType && !isTablePOUKind(kind)) return;
  const StRangeID vr = kind == ST_KIND_USERTYPE ? entry.getVR() : entry.getMembVRange();
  const StRangeID nr = entry.getMembNRange();
  // Without separate member ranges the scan would mark everything declared beside the entry.
  if (!nr.isValid() || (vr == entry.getVR() && nr == entry.getNR())) return;
  // With both conditions met, members outside the interface are passed on as hidden: they are not
  // marked, but what they depend on still is.
  const bool interfaceOnly = m_filter == FILTER_INTERFACES && (frameFlags(entry) & kFrameInterfaceOnly) != 0;
  std::vector<StSyBaseSymbEntry*> members;
  getEntriesInRange(members, vr, nr, false);
  for (StSyBaseSymbEntry* member : members) {
    markForExport(member, false, interfaceOnly && !isInterfaceAccess(member->getAccess()));
  }
}

// Marks an entry and all it needs: name, ranges, initial value, referenced entries, type and
// members. Type references are followed in the loop, the rest by recursion. The recursion shares
// m_markVisited, which the outermost call empties at the end, so leave the loop with break and
// never with return.
void StSymbTable::markForExport(StSyBaseSymbEntry* entry, bool throughReference, bool hidden) {
  if (!m_exportMarking) return;
  ++m_markDepth;
  for (StSyBaseSymbEntry* e = entry; e != nullptr;) {
    // A marked entry had its dependencies followed when it was marked, so the walk can end here;
    // it also ends at entries excluded from export.
    if (e->isMarked() || (frameFlags(*e) & kFrameNoExport) != 0) break;
    // Being referred to does not export a function; it has to be marked directly.
    if (e->getKind() == ST_KIND_FUNCTION && throughReference) break;
    // Hidden members stay unmarked, so a cycle of references would come back to them.
    if (!m_markVisited.insert(e->getId()).second) break;
    if (!hidden) {
      e->mark();
      m_strings->markName(e->getName());
    } else if (e->getAccess() == ST_ACCESS_LOCAL) {
      // Local members left out of the export are remembered by ID.
      m_localIDs.insert(e->getId());
    }
    m_validityRanges->markChain(e->getVR());
    m_nameRanges->markChain(e->getNR());
    m_constants->markForExport(e->getInitCID());
    markForExport(m_entries->findEntry(e->getUnitRef()), true, false);
    markForExport(m_entries->findEntry(e->getTOTypeRef()), true, false);
    markForExport(m_entries->findEntry(e->getBaseTOTypeRef()), true, false);
    if (e->getTypeID().isValid()) m_types->markForExport(e->getTypeID(), true);
    markMembers(*e);
    markTypeParts(e->getTypeID());
    e = m_entries->findEntry(e->getTypeRef());
    throughReference = true;
    // Hiding applies to the member alone; the type it refers to is needed in full.
    hidden = false;
  }
  if (--m_markDepth == 0) m_markVisited.clear();
}

StSymbEntryID StSymbTable::getTypeEntry(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  if (e == nullptr) return StSymbEntryID::invalid;
  const StSymbEntryID ref = e->getTypeRef();
  // A user type without a reference is its own type entry; any other entry without one gives an
  // invalid ID.
  return !ref.isValid() && e->getKind() == ST_KIND_USERTYPE ? id : ref;
}

StSymbEntryID StSymbTable::getBaseTOType(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  return e ? e->getBaseTOTypeRef() : StSymbEntryID::invalid;
}

// The range arguments are written only if the type's entry is found, so callers should initialise
// them. The type ID is returned even when that entry is missing.
StSymbEntryID StSymbTable::getTOTypeOfTO(StSymbEntryID to, StRangeID& membVR, StRangeID& membNR) const {
  const StSyBaseSymbEntry* e = findEntry(to);
  if (e == nullptr || e->getKind() != ST_KIND_TOINST) return StSymbEntryID::invalid;
  const StSymbEntryID type = e->getTypeRef();
  const StSyBaseSymbEntry* t = findEntry(type);
  if (t) {
    membVR = t->getMembVRange();
    membNR = t->getMembNRange();
  }
  return type;
}

StTaskProps StSymbTable::getEntryTaskProps(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  if (e) return e->getTaskProps();
  StTaskProps missing;
  // This value lets the caller tell a missing entry from one with default properties.
  missing.taskRtID = 0xFFFFFFFF;
  return missing;
}

LONG StSymbTable::getEntryAccess(StSymbEntryID id, bool& hasUnitIndex) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  hasUnitIndex = e ? e->hasUnitIndex() : false;
  return e ? e->getAccess() : ST_ACCESS_UNKNOWN;
}

StFrameProperties StSymbTable::getFrameProperties(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  const StFrameProperties* frame = e ? e->getFramePropsConst() : nullptr;
  return frame ? *frame : StFrameProperties{};
}

// Lists the named program units and tasks of the global scope in a form that addGlobalPOUs can
// load into another table.
void StSymbTable::getGlobalPOUs(std::list<StPOURecord>& pous) const {
  if (hasError()) return;
  for (const auto& [id, e] : m_entries->entries()) {
    const LONG kind = e->getKind();
    if (!declaredIn(*e, m_globalVR, m_globalNR) || isAnonymous(*e) || e->getName() == nullptr) continue;
    if (kind < ST_KIND_FUNCTION || kind > ST_KIND_TASK) continue;
    pous.push_back({*e->getName(), kind, e->getScope(), kind == ST_KIND_FUNCTION && e->getFunctionFlag()});
  }
}

// Fills an empty table from such a list; a table with entries is refused with 2. If one creation
// fails the result is 1, and the units added before it remain.
LONG StSymbTable::addGlobalPOUs(const std::list<StPOURecord>& pous) {
  if (hasError()) return 1;
  if (!isEmpty()) return 2;
  for (const StPOURecord& pou : pous) {
    // createEntry takes a String it may move from, so it gets a copy and the list stays unchanged.
    String name = pou.name;
    StSyBaseSymbEntry* e = nullptr;
    if (!createEntry(&name, m_globalVR, m_globalNR, pou.kind, e).isValid()) return 1;
    e->setScope(pou.scope, 0);
    // The cast is valid only for entries created with the function kind, hence the test of
    // pou.kind.
    if (pou.functionFlag && pou.kind == ST_KIND_FUNCTION) static_cast<StSyFuncSymbEntry*>(e)->setFlag();
  }
  return 0;
}

// Lists the interface members of the global unit called name, in ID order. Members with other
// access kinds are left out, and the result is 1 if no such unit exists.
LONG StSymbTable::getPOUInterface(std::string_view name, std::list<StPOUMember>& members) const {
  if (hasError()) return 1;
  const StSyBaseSymbEntry* pou = nullptr;
  walkChain(firstOfName(name), [&](const StSyBaseSymbEntry& e) {
    if (!declaredIn(e, m_globalVR, m_globalNR) || !isTablePOUKind(e.getKind())) return true;
    pou = &e;
    return false;
  });
  if (pou == nullptr) return 1;
  std::vector<StSyBaseSymbEntry*> found;
  getEntriesInRange(found, pou->getMembVRange(), pou->getMembNRange(), true);
  for (const StSyBaseSymbEntry* m : found) {
    if (!isInterfaceAccess(m->getAccess()) || m->getName() == nullptr) continue;
    StPOUMember member{*m->getName(), String(), m->getAccess(), m->getInitCID()};
    const StSyBaseSymbEntry* typeEntry = m_entries->findEntry(m->getTypeRef());
    // The name of the declared type is preferred, then that of a plain value type. If neither
    // applies, typeName stays empty.
    if (typeEntry && typeEntry->getName()) {
      member.typeName = *typeEntry->getName();
    } else if (isValueTypeSpec(m_types->getTypeWord(m->getTypeID()))) {
      member.typeName = String(typeSpecToName(m_types->getTypeWord(m->getTypeID())));
    }
    members.push_back(std::move(member));
  }
  return 0;
}
