/*
 * Keeps the data of a type's variables in tables and answers lookups on them; values, attributes,
 * bit fields and dynamic arrays are keyed by address and configuration. The tables are filled
 * entry by entry through the add methods or by the load methods, then queried, saved or dumped. A
 * limit or default takes two steps: the value table gives the id of a constant, and the constant
 * table, held outside this class, gives the value. Range checks on units depend on the unit size,
 * and bit entries on their bit types, so these must be entered first.
 */
#include "bo/boframe/type_var_cont.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/var_comments.h"
#include "bo/boframe/var_cont_dump.h"
#include "bo/unitdim/unit_table.h"
#include "co/trace/trace.h"
#include "platform/resource.h"

namespace {

// Serves as the highest configuration where a key range must reach the end of an address, and as
// the value that getAllOnesVal sets.
constexpr ULONG kAllBits = 0xFFFFFFFFu;

const UnitTableEntry* row(LONG r) { return findUnitRow(r); }

}  // namespace

// Loads a string resource of any length; a missing module, a missing string and an empty string
// all give an empty result.
String loadResourceText(HINSTANCE module, LONG id) {
  if (module == nullptr) return String();
  std::vector<char> buffer(256);
  int length = LoadStringA(module, static_cast<UINT>(id), buffer.data(), static_cast<int>(buffer.size()));
  // A text that fills the buffer may have been cut: try again with twice the room.
  while (length == static_cast<int>(buffer.size()) - 1) {
    buffer.assign(buffer.size() * 2, '\0');
    length = LoadStringA(module, static_cast<UINT>(id), buffer.data(), static_cast<int>(buffer.size()));
  }
  return length > 0 ? String(buffer.data()) : String();
}

// The unique_ptr of the comments cannot be copied, so the member refers to the caller's own
// pointer. That pointer must outlive this object, and a change to it is seen by the next getText.
CBOTypeVarCont::CBOTypeVarCont(std::unique_ptr<CBOFrameConstValTable>& constTable, const HINSTANCE& resourceModule,
                               const std::unique_ptr<CBoVarComment>& varComment)
    : CBOFrameTypeVarCont(constTable), m_resourceModule(resourceModule), m_pVarComment(varComment) {}

CBOTypeVarCont::~CBOTypeVarCont() = default;

// ---- configurations ----

bool CBOTypeVarCont::isValidConfiguration(ULONG cfg) const {
  // A type that lists no configurations accepts every one; once a single entry exists, only listed
  // ones are valid.
  return cfgEntries().empty() || cfgEntries().count(cfg) != 0;
}

LONG CBOTypeVarCont::describe(LONG textId, String& text) const {
  const String loaded = loadResString(textId);
  // A text that cannot be loaded leaves the caller's string as it was, and the result is still
  // BO_VC_OK. Callers that need to notice this must pass in a known starting text.
  if (!loaded.empty()) text = loaded;
  return BO_VC_OK;
}

LONG CBOTypeVarCont::getConfigurationDsc(ULONG cfg, String& text) const {
  auto it = cfgEntries().find(cfg);
  if (it == cfgEntries().end()) {
    traceType(TRACE_WARNING, __LINE__, "CBOTypeVarCont::getConfigurationDsc", "configuration 0x%08X not found", cfg);
    return BO_VC_NOT_FOUND;
  }
  return describe(it->second, text);
}

LONG CBOTypeVarCont::getConfigurationGroupDsc(ULONG group, String& text) const {
  auto it = cfgGroups().find(group);
  if (it == cfgGroups().end()) {
    traceType(TRACE_WARNING, __LINE__, "CBOTypeVarCont::getConfigurationGroupDsc", "group 0x%08X not found", group);
    return BO_VC_NOT_FOUND;
  }
  return describe(it->second.text, text);
}

// Entries are looked up inside their group, so the same entry number may carry different texts in
// different groups. An unknown group and an unknown entry return the same code and differ only in
// the trace.
LONG CBOTypeVarCont::getConfigurationGroupEntryDsc(ULONG group, ULONG entry, String& text) const {
  static constexpr const char* kFunction = "CBOTypeVarCont::getConfigurationGroupEntryDsc";
  auto it = cfgGroups().find(group);
  if (it == cfgGroups().end()) {
    traceType(TRACE_WARNING, __LINE__, kFunction, "group 0x%08X not found", group);
    return BO_VC_NOT_FOUND;
  }
  auto found = it->second.entries.find(entry);
  if (found == it->second.entries.end()) {
    traceType(TRACE_WARNING, __LINE__, kFunction, "entry 0x%08X not found", entry);
    return BO_VC_NOT_FOUND;
  }
  return describe(found->second, text);
}

// ---- units ----

LONG CBOTypeVarCont::usableUnitSize() const { return std::min(m_unitSize, kUnitTableSize); }

bool CBOTypeVarCont::sameDimensionUnit(LONG physGr, LONG unit) {
  const UnitTableEntry* dim = row(physGr);
  const UnitTableEntry* u = row(unit);
  // A negative index marks a row that stands for a physical dimension, as getPhysDims relies on,
  // so such a row is refused as a unit even when the dimension agrees.
  return dim != nullptr && u != nullptr && dim->physDim == u->physDim && u->index >= 0;
}

LONG CBOTypeVarCont::getDefaultUnit(LONG physGr) const {
  auto it = defaultUnits().find(physGr);
  if (it == defaultUnits().end()) {
    traceType(TRACE_ERROR, __LINE__, "CBOTypeVarCont::getDefaultUnit", "no DefaultUnit found for PhysGr(%i)", physGr);
    return -1;
  }
  return it->second;
}

LONG CBOTypeVarCont::getCompatibleIdx(LONG idx) const {
  // The index is returned unchanged when it lies below both the type's unit size and the size of
  // the built-in table. While the unit size is still 0, every index is refused.
  if (idx >= 0 && idx < usableUnitSize()) return idx;
  traceType(TRACE_ERROR, __LINE__, "CBOTypeVarCont::getCompatibleIdx", "invalid index %i", idx);
  return -1;
}

LONG CBOTypeVarCont::getPossibleUnits(LONG physGr, std::list<LONG>& units) const {
  auto it = usedUnits().find(physGr);
  if (it == usedUnits().end()) {
    traceType(TRACE_ERROR, __LINE__, "CBOTypeVarCont::getPossibleUnits", "PhysGr(%i) is not valid", physGr);
    return BO_VC_BAD_PHYS_DIM;
  }
  // Replaces the caller's list, unlike getPhysDims, which appends to it. On an unknown physGr the
  // list is left alone.
  units = it->second;
  return BO_VC_OK;
}

LONG CBOTypeVarCont::getPhysDims(std::list<LONG>& dims) const {
  for (const auto& [id, r] : resolveTable()) {
    const UnitTableEntry* entry = row(r);
    if (entry != nullptr && entry->index < 0) dims.push_back(r);
  }
  return BO_VC_OK;
}

bool CBOTypeVarCont::matchUnit(LONG physGr, LONG unit) const {
  const LONG n = usableUnitSize();
  // This test has to come first, because the next line uses both rows without a null check.
  if (physGr < 0 || unit < 0 || physGr >= n || unit >= n) return false;
  if (row(physGr)->physDim != row(unit)->physDim) return false;
  // Sharing a dimension is not enough: the unit must also have been entered for this physGr
  // through addPossibleUnit or a load.
  auto it = usedUnits().find(physGr);
  return it != usedUnits().end() && std::find(it->second.begin(), it->second.end(), unit) != it->second.end();
}

bool CBOTypeVarCont::addResolveEntry(LONG id, LONG r) { return mutableResolveTable().emplace(id, r).second; }

bool CBOTypeVarCont::addDefaultUnit(LONG physGr, LONG unit) {
  // The dimension check runs first, so a refused pair inserts nothing. The first default of a
  // physGr stays; a second one returns false.
  return sameDimensionUnit(physGr, unit) && mutableDefaultUnits().emplace(physGr, unit).second;
}

bool CBOTypeVarCont::addPossibleUnit(LONG physGr, LONG unit) {
  if (!sameDimensionUnit(physGr, unit)) return false;
  // Creates the list on the first unit of a physGr. Repeated units are not filtered, and the order
  // of entry is the order getPossibleUnits returns.
  mutableUsedUnits()[physGr].push_back(unit);
  return true;
}

bool CBOTypeVarCont::setUnitSize(LONG n) {
  // Zero means not set yet, so the size can be given once; cleanUnitTables sets it back to zero
  // and allows a new one.
  if (m_unitSize != 0) return false;
  m_unitSize = n;
  return true;
}

// ---- values ----

const VarTypeValue* CBOTypeVarCont::getTypeValue(LONG adr, ULONG cfg) const {
  auto it = findApplicableEntry(typeValues(), adr, cfg);
  // Null means either that no entry applies or that the entry holds no value; callers treat both
  // alike.
  return it == typeValues().end() ? nullptr : it->second.get();
}

StStdConstantVal* CBOTypeVarCont::constValue(StConstEntryID id) const {
  CBOFrameConstValTable* table = constTable();
  StConstantVal* value = table != nullptr ? table->findConstVal(id) : nullptr;
  // The class tag is tested before the downcast, so a constant of another class gives null. The
  // object found belongs to the constant table and must not be deleted by the caller.
  return value != nullptr && value->getClass() == ST_CONST_STD ? static_cast<StStdConstantVal*>(value) : nullptr;
}

StStdConstantVal* CBOTypeVarCont::getMinVal(LONG adr, ULONG cfg) const {
  const VarTypeValue* value = getTypeValue(adr, cfg);
  return value != nullptr ? constValue(value->Min) : nullptr;
}

StStdConstantVal* CBOTypeVarCont::getStdVal(LONG adr, ULONG cfg) const {
  const VarTypeValue* value = getTypeValue(adr, cfg);
  // The default value is held in the field named Act, which the dump prints as Def.
  return value != nullptr ? constValue(value->Act) : nullptr;
}

StStdConstantVal* CBOTypeVarCont::getMaxVal(LONG adr, ULONG cfg) const {
  const VarTypeValue* value = getTypeValue(adr, cfg);
  return value != nullptr ? constValue(value->Max) : nullptr;
}

std::unique_ptr<StStdConstantVal> CBOTypeVarCont::defaultCopy(LONG adr, ULONG cfg, ULONG value) const {
  const StStdConstantVal* def = getStdVal(adr, cfg);
  if (def == nullptr) return nullptr;
  // Works on a copy so that the shared constant keeps its value while the result takes over the
  // other properties of the default. Without a default, or when the copy refuses the number, the
  // caller gets null.
  auto copy = std::make_unique<StStdConstantVal>(*def);
  if (!copy->setUIntValue(value)) return nullptr;
  return copy;
}

std::unique_ptr<StStdConstantVal> CBOTypeVarCont::getZeroVal(LONG adr, ULONG cfg) const {
  return defaultCopy(adr, cfg, 0);
}

std::unique_ptr<StStdConstantVal> CBOTypeVarCont::getAllOnesVal(LONG adr, ULONG cfg) const {
  return defaultCopy(adr, cfg, kAllBits);
}

LONG CBOTypeVarCont::getVarUnit(LONG adr, ULONG cfg) const {
  const VarTypeValue* value = getTypeValue(adr, cfg);
  if (value == nullptr) return -1;
  // A Fix of -1 means no fixed unit. With Fix -1 and Unit 12 the result is 12; with Fix 7 and Unit
  // 12 it is 7.
  return value->Fix != -1 ? value->Fix : value->Unit;
}

LONG CBOTypeVarCont::getUnit(LONG adr, ULONG cfg) const {
  const VarTypeValue* value = getTypeValue(adr, cfg);
  // Ignores Fix, and reports a missing entry as 0 where getVarUnit reports -1.
  return value != nullptr ? value->Unit : 0;
}

bool CBOTypeVarCont::addTypeValue(const VarExtKey& key, std::unique_ptr<VarTypeValue> value) {
  // An existing key keeps its old value; the new one is then destroyed with the parameter.
  return typeValues().try_emplace(key, std::move(value)).second;
}

// ---- attributes ----

VarExt* CBOTypeVarCont::getVarExt(LONG adr, ULONG cfg) const {
  auto it = findApplicableEntry(attribTable(), adr, cfg);
  return it == attribTable().end() ? nullptr : it->second.get();
}

bool CBOTypeVarCont::attrMatches(const VarExt& ext, const AttrQuery& query, DWORD control) const {
  // Folds every result other than BO_VC_OK into false, so checkForAttr cannot tell a failed check
  // from a plain mismatch.
  return checkAttr(ext.A, ext.ATO1, ext.ATO2, ext.G, query, control) == BO_VC_OK;
}

// Appends each matching address once, relying on the table keeping the entries of an address next
// to each other. If address 10 has two applicable entries and only the second matches, 10 is added
// once and counts as 1. If the first has no attributes instead, 10 is passed over without looking
// at the second.
LONG CBOTypeVarCont::findAddrByAttr(const AttrQuery& query, std::list<LONG>& addresses, ULONG cfg,
                                    DWORD control) const {
  LONG appended = 0;
  bool any = false;
  LONG last = 0;
  LONG skipped = 0;
  bool skipping = false;
  for (const auto& [key, ext] : attribTable()) {
    if (!key.appliesTo(cfg)) continue;
    if (skipping && key.adr == skipped) continue;
    skipping = false;
    // This address is already in the list, so its further entries are not checked.
    if (any && key.adr == last) continue;
    if (ext == nullptr) {
      // No attributes: the address is out of the question under every mask.
      skipping = true;
      skipped = key.adr;
      continue;
    }
    const LONG result = checkAttr(ext->A, ext->ATO1, ext->ATO2, ext->G, query, control);
    if (result == BO_VC_OK) {
      addresses.push_back(key.adr);
      any = true;
      last = key.adr;
      ++appended;
    } else if (result != BO_VC_NO_MATCH) {
      addresses.clear();
      break;
    }
  }
  return appended;
}

bool CBOTypeVarCont::checkForAttr(LONG first, LONG last, ULONG cfg, const AttrQuery& query, DWORD control) const {
  // The end lies behind the last configuration of the last address, so that address is included.
  // The loop stops only on reaching this position, so first must not be greater than last.
  const auto end = attribTable().upper_bound(VarExtKey(last, kAllBits));
  bool skipping = false;
  LONG skipped = 0;
  for (auto it = attribTable().lower_bound(VarExtKey(first, cfg)); it != end; ++it) {
    const VarExtKey& key = it->first;
    if (!key.appliesTo(cfg)) continue;
    if (skipping && key.adr == skipped) continue;
    skipping = false;
    // As in findAddrByAttr, an applicable entry without attributes rules out the later entries of
    // its address.
    if (it->second == nullptr) {
      skipping = true;
      skipped = key.adr;
      continue;
    }
    if (attrMatches(*it->second, query, control)) return true;
  }
  return false;
}

bool CBOTypeVarCont::addVarExt(const VarExtKey& key, const VarExt& ext) {
  // The table keeps its own copy of the attributes. A key that is already there stays unchanged
  // and gives false.
  return attribTable().try_emplace(key, std::make_unique<VarExt>(ext)).second;
}

// ---- bit fields ----

bool CBOTypeVarCont::isBitField(LONG adr, ULONG cfg) const {
  return findApplicableEntry(bitFields(), adr, cfg) != bitFields().end();
}

// Collects the bits of one address for a configuration, the first applicable entry of a bit
// winning. Bits already in the caller's list count as known, and the result is the length of the
// whole list, not the number added.
LONG CBOTypeVarCont::getBitEntries(LONG adr, ULONG cfg, std::list<BitEntryText>& entries) const {
  const auto end = bitFields().upper_bound(VarExtKey(adr, kAllBits));
  for (auto it = bitFields().lower_bound(VarExtKey(adr, cfg)); it != end; ++it) {
    if (it->first.adr != adr || !it->first.appliesTo(cfg)) continue;
    const BitEntry& bit = it->second;
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.bit == bit.bit; });
    if (!known) entries.push_back({bit.bit, getBitSetText(bit.type), getBitUnsetText(bit.type), bit.third});
  }
  return static_cast<LONG>(entries.size());
}

bool CBOTypeVarCont::addBitType(LONG type, LONG setText, LONG unsetText) {
  return m_bitTypes.emplace(type, BitType{setText, unsetText}).second;
}

LONG CBOTypeVarCont::getBitSetText(LONG type) const {
  auto it = m_bitTypes.find(type);
  // Returns a resource id, not a text; -1 stands for an unknown bit type.
  return it == m_bitTypes.end() ? -1 : it->second.setText;
}

LONG CBOTypeVarCont::getBitUnsetText(LONG type) const {
  auto it = m_bitTypes.find(type);
  return it == m_bitTypes.end() ? -1 : it->second.unsetText;
}

bool CBOTypeVarCont::addBitEntry(const VarExtKey& key, LONG bit, LONG type, LONG third) {
  // The type must have been entered with addBitType before, otherwise the entry would have no
  // texts to show.
  if (m_bitTypes.count(type) == 0) return false;
  const auto end = bitFields().upper_bound(VarExtKey(key.adr, kAllBits));
  // Starts at configuration 0 to see all entries of the address. If bit 3 already has an entry
  // that applies to the new configuration, another bit 3 is refused, while bit 4 is still
  // accepted.
  for (auto it = bitFields().lower_bound(VarExtKey(key.adr, 0)); it != end; ++it) {
    if (it->first.appliesTo(key.cfg) && it->second.bit == bit) return false;
  }
  mutableBitFields().emplace(key, BitEntry{bit, type, third});
  return true;
}

// ---- dynamic arrays ----

bool CBOTypeVarCont::addDynArray(const VarExtKey& sizeVar, const std::list<LONG>& arrays) {
  // All arrays are checked before the first is inserted, so a refusal leaves the table unchanged.
  // An array may have only one size variable per configuration bit: entered under 0x3, it is
  // refused for 0x2 because they share a bit, but accepted for 0x4.
  for (LONG array : arrays) {
    for (const auto& [key, entered] : dynArrayTable()) {
      if (entered == array && (key.cfg & sizeVar.cfg) != 0) return false;
    }
  }
  for (LONG array : arrays) dynArrayTable().emplace(sizeVar, array);
  return true;
}

// ---- texts ----

bool CBOTypeVarCont::getText(const String& typeName, ULONG cfg, String& text) const {
  if (m_pVarComment == nullptr) {
    traceType(TRACE_ERROR, __LINE__, "CBOTypeVarCont::getText", "m_pVarComment is invalid");
    return false;
  }
  return m_pVarComment->getText(typeName, cfg, text);
}

bool CBOTypeVarCont::getText(LONG adr, ULONG cfg, String& text) const {
  if (m_pVarComment == nullptr) {
    traceType(TRACE_ERROR, __LINE__, "CBOTypeVarCont::getText", "m_pVarComment is invalid");
    return false;
  }
  return m_pVarComment->getText(adr, cfg, text);
}

String CBOTypeVarCont::loadResString(LONG id) const { return loadResourceText(m_resourceModule, id); }

// ---- persistence ----

LONG CBOTypeVarCont::saveUnitTables(FsSecCl& s) const {
  // Writes the unit size as set, without limiting it to the built-in table; the limit is applied
  // when units are queried.
  return writeUnitTables(s, m_unitSize, resolveTable(), usedUnits(), defaultUnits());
}

LONG CBOTypeVarCont::loadUnitTables(FsSecCl& s) {
  // Emptied first so that old entries do not mix with the loaded ones.
  cleanUnitTables();
  return readUnitTables(s, m_unitSize, mutableResolveTable(), mutableUsedUnits(), mutableDefaultUnits());
}

void CBOTypeVarCont::cleanUnitTables() {
  mutableResolveTable().clear();
  mutableUsedUnits().clear();
  mutableDefaultUnits().clear();
  m_unitSize = 0;
}

// The value, dynamic array and attribute tables share writeVarTable and readVarTable, so a change
// to the format there must suit all three.
LONG CBOTypeVarCont::saveValueTable(FsSecCl& s) const { return writeVarTable(s, typeValues()); }
LONG CBOTypeVarCont::loadValueTable(FsSecCl& s) { return readVarTable(s, typeValues()); }
LONG CBOTypeVarCont::saveDynArrayTable(FsSecCl& s) const { return writeVarTable(s, dynArrayTable()); }
LONG CBOTypeVarCont::loadDynArrayTable(FsSecCl& s) { return readVarTable(s, dynArrayTable()); }
LONG CBOTypeVarCont::saveAttribTable(FsSecCl& s) const { return writeVarTable(s, attribTable()); }
LONG CBOTypeVarCont::loadAttribTable(FsSecCl& s) { return readVarTable(s, attribTable()); }
// Types and entries are saved together because an entry refers to its type only by number.
LONG CBOTypeVarCont::saveBitFieldTables(FsSecCl& s) const { return writeBitFieldTables(s, m_bitTypes, bitFields()); }
LONG CBOTypeVarCont::loadBitFieldTables(FsSecCl& s) { return readBitFieldTables(s, m_bitTypes, mutableBitFields()); }

void CBOTypeVarCont::cleanBitFieldTables() {
  m_bitTypes.clear();
  mutableBitFields().clear();
}

// Clearing the unit tables also resets the unit size, so a new type can be entered or loaded into
// the same object.
void CBOTypeVarCont::freeTypeData() {
  cleanCfgTables();
  cleanUnitTables();
  cleanValueTable();
  cleanDynArrayTable();
  cleanAttribTable();
  cleanBitFieldTables();
}

// ---- dump ----

void CBOTypeVarCont::dump(std::ostream& os) const {
  dumpLine(os, "### Typdaten: #########################################");
  dumpLine(os, "=== Defaultconfig: ====================================");
  dumpLine(os, "0x%08X", getDefaultConfiguration());
  dumpLine(os, "=== CVarTypeValueTable: ===============================");
  for (const auto& [key, value] : typeValues()) {
    dumpKey(os, key);
    // Entries may hold no value; a dash keeps their key visible in the output.
    if (value == nullptr) {
      dumpLine(os, "-");
      continue;
    }
    dumpLine(os, "Min(%10i), Def(%10i), Max(%10i), Unit(%5i), Fix(%3i)", static_cast<LONG>(value->Min.value()),
             static_cast<LONG>(value->Act.value()), static_cast<LONG>(value->Max.value()), value->Unit, value->Fix);
  }
  dumpLine(os, "=== SysVarKonstvaltable: ==============================");
  // The cast selects the output operator of the base table; without a constant table the section
  // has only its heading.
  if (constTable() != nullptr) os << static_cast<const StSyConstValTable&>(*constTable()) << '\n';
  dumpLine(os, "=== Attribute: ========================================");
  for (const auto& [key, ext] : attribTable()) {
    dumpKey(os, key);
    if (ext == nullptr) {
      dumpLine(os, "-");
      continue;
    }
    dumpLine(os, "A(0x%8X), ATO1(0x%8X), ATO2(0x%8X), G(0x%4X), TE(0x%2X)", ext->A, ext->ATO1, ext->ATO2,
             static_cast<unsigned>(ext->G), static_cast<unsigned>(ext->TE));
  }
  dumpLine(os, "=== Bits: =============================================");
  for (const auto& [key, bit] : bitFields()) {
    dumpKey(os, key);
    dumpLine(os, "Bit(%2i), Typ(%i)", bit.bit, bit.type);
  }
  dumpLine(os, "=== Bittypen: =========================================");
  for (const auto& [type, texts] : m_bitTypes) {
    // The loaded String is a temporary that lives until the call ends, so its characters stay
    // valid while the line is formatted. For the unset text only the id is printed.
    dumpLine(os, "%10i -> { Set(%i: %s), Unset(%i) }", type, texts.setText, loadResString(texts.setText).chars(),
             texts.unsetText);
  }
}

bool CBOTypeVarCont::dumpToPipe() const {
  dump(std::cerr);
  std::cerr.flush();
  // The flush comes before this test so that a failed write shows in the stream state; an error
  // left on std::cerr earlier also gives false.
  return static_cast<bool>(std::cerr);
}
