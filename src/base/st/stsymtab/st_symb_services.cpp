// The type and constant services of StSymbTable: type names and codes, enumeration helpers,
// user-type references, and storing, checking and defaulting constants for a type.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_constlayout.h"
#include "base/st/stsymtab/st_operand.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_symbtable.h"

namespace {

// Answers questions about types and constants by combining three stores: type nodes in m_types,
// constants in m_constants, and the symbol entries that findEntry returns. Strings are stored as
// array nodes and enumerations as nodes listing symbol entries, so isStringType and isEnumType
// decide the path before general handling starts. A constant passes through checkConstantForType
// or adaptConstantToType, goes into the constant table, and is known by its CID from then on.
// createConstantOfType works the other way and builds a default value by walking down the type.
// When hasError() is set, queries give a neutral answer such as invalid, 0 or false instead of
// reading the stores.
constexpr LONG kDefaultStringLength = 80;
// The header bytes of a STRING before its characters.
constexpr LONG kStringHeader = 2;
// Lower limit for getFuncTypeAlignment: a function type whose total alignment is 4 answers 8, one
// with 16 keeps 16.
constexpr DWORD kMinFuncAlignment = 8;

// For these codes checkConstantForType accepts only a constant that already has the same standard
// type. It answers INSERT_VALUE for a different one before any literal conversion is tried.
bool needsExactCode(LONG code) {
  return code == ST_TIME || code == ST_DATE || code == ST_TOD || code == ST_DT || code == ST_STRUCT_ALARM_ID ||
         code == ST_STRUCT_TASK_ID;
}

}  // namespace

// The basic or special mark of the word selects the range its code must lie in. Both upper limits
// are exclusive, so ST_ANYTYPE and ST_SPECIAL_ANYSTRUCT themselves answer the invalid value.
LONG StSymbTable::getTypeCode(StTypeSpec word) const {
  const LONG code = static_cast<LONG>(word & ST_TS_CODE_MASK);
  if (isBasicType(word) && code < ST_ANYTYPE) return code;
  if (isSpecialType(word) && code >= ST_SPECIAL_STRING && code < ST_SPECIAL_ANYSTRUCT) return code;
  return static_cast<LONG>(StTypeID::invalid.value());
}

// Folds all user types into one id: anything from kFirstUserTypeID up answers kFirstUserTypeID,
// while lower ids pass through unchanged. The result therefore cannot tell two user types apart.
StTypeID StSymbTable::getElementaryTypeID(StTypeID id) const {
  return id.value() < StSyTypeTable::kFirstUserTypeID ? id : StTypeID{StSyTypeTable::kFirstUserTypeID};
}

// On an error the answer is ST_ANYTYPE, the limit from which checkConstantForType regards a code
// as not basic.
LONG StSymbTable::getStdTypeCode(StTypeID id) const {
  if (hasError()) return ST_ANYTYPE;
  return basicTypeCode(m_types->getTypeWord(id));
}

StValClass StSymbTable::getValClass(StTypeID id) const {
  if (hasError() || !id.isValid() || id == StTypeID{ST_VOID}) return ST_VC_NONE;
  // Strings must be picked out here because their nodes are arrays. A string type with a user id
  // would otherwise reach the end and be classed as ST_VC_STRUCT.
  if (isStringType(id) || id.value() < StSyTypeTable::kFirstUserTypeID) {
    return typeSpecToValClass(m_types->getTypeWord(id));
  }
  // An enumeration has the value class of the base type set for the whole table, so a change of
  // m_enumBaseType changes the class of every enumeration.
  if (isEnumType(id)) return typeSpecToValClass(ST_TS_ELEMENTARY | static_cast<StTypeSpec>(m_enumBaseType));
  return ST_VC_STRUCT;
}

// A true answer also proves that the type has a node. The enumeration helpers rely on this when
// they call findTypeNode(type) and use the result without a null test.
bool StSymbTable::isEnumType(StTypeID id) const {
  if (hasError()) return false;
  const StSyBaseTypeNode* node = m_types->findTypeNode(id);
  return node != nullptr && node->getKind() == ST_TYPE_ENUM;
}

// A string is an array node with a special code, so testing for ST_TYPE_ARRAY alone also catches
// strings. Code that treats the two differently has to look at the special code too.
bool StSymbTable::isStringType(StTypeID id) const {
  if (hasError()) return false;
  const StSyBaseTypeNode* node = m_types->findTypeNode(id);
  return node != nullptr && node->getKind() == ST_TYPE_ARRAY && node->getSpecialCode() == ST_SPECIAL_STRING;
}

// The element count of a string includes its header: 82 elements mean 80 characters. The answer
// for other types is -1, which keeps them distinct from a string of length 0.
LONG StSymbTable::getStringLength(StTypeID id) const {
  return isStringType(id) ? m_types->getElemCount(id) - kStringHeader : -1;
}

StTypeID StSymbTable::getStringTypeOfLength(LONG length) const {
  if (hasError() || m_types == nullptr) return StTypeID::invalid;
  return m_types->getStringType(length);
}

// Elementary types are named from their type word and strings from their length; other types need
// a user type entry that carries the name. An empty result means that no name was found.
String StSymbTable::getTypeName(StTypeID id, StSymbEntryID declaring) const {
  if (hasError() || !id.isValid()) return String();
  if (id.value() < StSyTypeTable::kFirstUserTypeID) return String(typeSpecToName(m_types->getTypeWord(id)));
  if (isStringType(id)) {
    const LONG length = getStringLength(id);
    // The default length is left out of the name: length 80 gives STRING, length 20 gives
    // STRING[20].
    if (length == kDefaultStringLength) return String("STRING");
    char text[32];
    std::snprintf(text, sizeof text, "STRING[%u]", static_cast<unsigned>(length));
    return String(text);
  }
  const StSyBaseSymbEntry* entry = findEntry(declaring);
  // The declaring entry is only a preference, useful when several entries share one type. If it is
  // not a user type entry of exactly this type, the first matching entry in the table supplies the
  // name.
  if (entry == nullptr || entry->getKind() != ST_KIND_USERTYPE || entry->getTypeID() != id) {
    entry = nullptr;
    for (const auto& [eid, e] : m_entries->entries()) {
      if (e->getKind() == ST_KIND_USERTYPE && e->getTypeID() == id) {
        entry = e.get();
        break;
      }
    }
  }
  if (entry == nullptr) return isEnumType(id) ? String("ENUM") : String();
  return entry->getName() != nullptr ? *entry->getName() : String();
}

// Follows the references of user types until a TO type is reached and answers that entry. If the
// chain ends anywhere else, the original id comes back, not the last entry visited.
StSymbEntryID StSymbTable::resolveTypeRef(StSymbEntryID id) const {
  if (hasError()) return id;
  const StSyBaseSymbEntry* current = findEntry(id);
  // Each step visits another entry; a reference cycle longer than one ends with the count.
  size_t steps = m_entries->size();
  while (current != nullptr && current->getKind() == ST_KIND_USERTYPE && steps-- > 0) {
    const StSyBaseTypeNode* node = m_types->findTypeNode(current->getTypeID());
    // An array or structure is a type of its own. The reference of an array entry leads to its
    // element type, so following it would make an array of a TO type look like the TO type itself.
    if (node != nullptr && (node->getKind() == ST_TYPE_ARRAY || node->getKind() == ST_TYPE_STRUCT)) break;
    const StSymbEntryID ref = current->getTypeRef();
    const StSyBaseSymbEntry* next = findEntry(ref);
    if (next == nullptr || next == current) break;
    current = next;
  }
  if (current != nullptr && current->getKind() == ST_KIND_TOTYPE) return current->getId();
  return id;
}

// Builds the text from the bounds and the element's name, for example ARRAY [1..10] OF STRING for
// bounds 1 and 10 over the default string. If the element type has no name the result is false,
// and name is changed only on success.
bool StSymbTable::getArrayTypeName(StSymbEntryID id, String& name) const {
  const StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(id);
  if (entry == nullptr) return false;
  const auto* node = dynamic_cast<const StSyArrayTypeNode*>(m_types->findTypeNode(entry->getTypeID()));
  if (node == nullptr || node->getSpecialCode() == ST_SPECIAL_STRING) return false;
  const String element = getTypeName(node->getElemType());
  if (element.length() == 0) return false;
  const std::string text = "ARRAY [" + std::to_string(node->getLower()) + ".." + std::to_string(node->getUpper()) +
                           "] OF " + element.chars();
  name = String(text.c_str());
  return true;
}

LONG StSymbTable::setEntryType(StSymbEntryID id, StTypeID type, StSymbEntryID typeRef) {
  constexpr LONG kMissing = 2;
  StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(id);
  const StSyBaseSymbEntry* referenced = findEntry(typeRef);
  // All checks come before the first write, so a refused call leaves the entry as it was. An
  // invalid typeRef is allowed and means no reference, but a valid one must lead to an entry.
  if (entry == nullptr || m_types->findTypeNode(type) == nullptr || (typeRef.isValid() && referenced == nullptr)) {
    return kMissing;
  }
  entry->setTypeID(type);
  entry->setTypeRef(typeRef);
  if (referenced == nullptr) return 0;
  const LONG access = entry->getAccess();
  // Entries with read-only or read-write access keep their initial value, and write-only ones do
  // so only for a function type, directly or inside arrays. The others take the CID of the
  // referenced entry, even if that CID is invalid.
  const bool keepsOwnValue = access == ST_ACCESS_READONLY || access == ST_ACCESS_READWRITE ||
                             (access == ST_ACCESS_WRITEONLY && isFunctionTypeThroughArrays(type));
  if (!keepsOwnValue) entry->setInitCID(referenced->getInitCID());
  return 0;
}

LONG StSymbTable::getTypeSize(StTypeID id, bool flat) const { return hasError() ? 0 : m_types->getSize(id, flat); }

LONG StSymbTable::getAlignedTypeSize(StTypeID id) const {
  if (hasError()) return 0;
  const LONG size = m_types->getSize(id, false);
  const auto alignment = static_cast<LONG>(m_types->getAlignment(id));
  // Rounds up to the next multiple of the alignment: size 10 with alignment 4 gives (10 + 3) / 4 *
  // 4 = 12. The test for more than 1 also keeps an alignment of 0 out of the division.
  return alignment > 1 ? (size + alignment - 1) / alignment * alignment : size;
}

// The bounds are written only when the type has an array node; on false both arguments keep the
// values the caller gave them.
bool StSymbTable::getArrayBounds(StTypeID id, LONG& lower, LONG& upper) const {
  const StSyBaseTypeNode* type = hasError() ? nullptr : m_types->findTypeNode(id);
  const StSyArrayTypeNode* node = type != nullptr ? type->asArray() : nullptr;
  if (node == nullptr) return false;
  lower = node->getLower();
  upper = node->getUpper();
  return true;
}

StTypeID StSymbTable::getArrayElemType(StTypeID id) const {
  return hasError() ? StTypeID::invalid : m_types->getElemType(id);
}

bool StSymbTable::isIndexInRange(StTypeID id, LONG index) const {
  return !hasError() && m_types->isIndexInRange(id, index);
}

LONG StSymbTable::getElemCount(StTypeID id) const { return hasError() ? 0 : m_types->getElemCount(id); }

// Peels off array layers until another kind of node appears, so an array of arrays of a function
// type answers true. The step count is limited to the number of nodes, which ends the loop even if
// element types form a cycle.
bool StSymbTable::isFunctionTypeThroughArrays(StTypeID id) const {
  if (hasError()) return false;
  const StSyBaseTypeNode* node = m_types->findTypeNode(id);
  for (size_t steps = m_types->getNodeCountInTable(); node != nullptr && steps-- > 0;) {
    if (node->getKind() == ST_TYPE_FUNC) return true;
    if (node->getKind() != ST_TYPE_ARRAY) return false;
    node = m_types->findTypeNode(node->getElemType());
  }
  return false;
}

// A result of 0 means that the type is not a function type. It cannot be confused with a real
// alignment, which is at least kMinFuncAlignment.
DWORD StSymbTable::getFuncTypeAlignment(StTypeID id) const {
  if (hasError()) return 0;
  const StSyBaseTypeNode* node = m_types->findTypeNode(id);
  if (node == nullptr || node->getKind() != ST_TYPE_FUNC) return 0;
  return std::max(node->getTotalAlignment(), kMinFuncAlignment);
}

// Gives the entry's own type, the same answer StSymbTable::getEntryTypeID gives when no hook is
// set.
StTypeID StSyAddrTranslateHook::getEntryTypeID(const StSyBaseSymbEntry& entry) const { return entry.getTypeID(); }

StTypeID StSymbTable::getEntryTypeID(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(id);
  if (entry == nullptr) return StTypeID::invalid;
  return m_hook != nullptr ? m_hook->getEntryTypeID(*entry) : entry->getTypeID();
}

// Appends to the list without clearing it, so names already there stay in front. Values without a
// name are skipped, which can make the list shorter than the enumeration.
bool StSymbTable::getEnumValueNames(StTypeID type, std::list<String>& names) const {
  if (!isEnumType(type)) return false;
  const StSymbEntryIDList* values = m_types->findTypeNode(type)->getEnumValues();
  if (values == nullptr) return false;
  for (StSymbEntryID id : *values) {
    const String* name = getEntryName(id);
    if (name != nullptr) names.push_back(*name);
  }
  return true;
}

bool StSymbTable::getEnumValueByName(StTypeID type, std::string_view name, LONG& value) const {
  if (!isEnumType(type)) return false;
  const StSymbEntryIDList* values = m_types->findTypeNode(type)->getEnumValues();
  if (values == nullptr) return false;
  for (StSymbEntryID id : *values) {
    const StSyBaseSymbEntry* entry = findEntry(id);
    // The comparison is exact, including upper and lower case. The first entry with the name
    // decides: if its constant has no integer value, the result is false and no later entry is
    // tried.
    if (entry == nullptr || entry->getName() == nullptr || std::string_view(entry->getName()->chars()) != name) {
      continue;
    }
    return m_constants->getIntValue(entry->getInitCID(), value);
  }
  return false;
}

bool StSymbTable::getEnumValueMap(StTypeID type, std::map<LONG, String>& values) const {
  std::list<String> names;
  if (!getEnumValueNames(type, names)) return false;
  for (const String& name : names) {
    LONG value = 0;
    if (!getEnumValueByName(type, name.chars(), value)) return false;
    // A value that is already a key ends the work with false, including one the caller put there.
    // With A=1, B=2, C=1 the map keeps 1 for A and 2 for B, and C causes the failure.
    if (!values.emplace(value, name).second) return false;
  }
  return true;
}

// Gives the answer that a search in the map filled by getEnumValueMap would give, including a map
// left incomplete by a failure. With A=1, B=2, C=1, D=4 the value 2 is found, but 4 is not,
// because the walk ends at C.
bool StSymbTable::hasEnumValue(StTypeID type, LONG value) const {
  if (!isEnumType(type)) return false;
  const StSymbEntryIDList* ids = m_types->findTypeNode(type)->getEnumValues();
  if (ids == nullptr) return false;
  std::vector<LONG> taken;
  taken.reserve(ids->size());
  for (StSymbEntryID id : *ids) {
    const String* name = getEntryName(id);
    if (name == nullptr) continue;
    // A name stands for the first value of that name, as its lookup by name finds it.
    const std::string_view text(name->chars());
    const StSyBaseSymbEntry* named = nullptr;
    for (StSymbEntryID other : *ids) {
      const StSyBaseSymbEntry* entry = findEntry(other);
      if (entry != nullptr && entry->getName() != nullptr && std::string_view(entry->getName()->chars()) == text) {
        named = entry;
        break;
      }
    }
    LONG found = 0;
    if (named == nullptr || !m_constants->getIntValue(named->getInitCID(), found)) return false;
    if (found == value) return true;
    // The map ends at a repeated value: the names after it are not in it.
    if (std::find(taken.begin(), taken.end(), found) != taken.end()) return false;
    taken.push_back(found);
  }
  return false;
}

StConstantVal* StSymbTable::getConstant(StConstEntryID cid) const {
  return hasError() ? nullptr : m_constants->findConstVal(cid);
}

StConstEntryID StSymbTable::getEntryConstID(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(id);
  return entry != nullptr ? entry->getInitCID() : StConstEntryID::invalid;
}

// Besides checking, this converts a value that the element itself owns to the basic type, so a
// caller that stores the element afterwards stores the converted value.
LONG StSymbTable::checkConstantForType(StConstantElem* element, StTypeID type, bool strict) {
  if (hasError() || element == nullptr) return INSERT_FAILED;
  if (element->getCount() != 1 && !getRepeatCountConstants()) return INSERT_FAILED;
  // An enumeration accepts a constant by its symbol, not by its number: a plain number equal to
  // one of the values does not qualify on that ground.
  if (isEnumType(type)) return m_types->isEnumValueOf(type, element->getSymbolID()) ? INSERT_OK : INSERT_TYPE;
  StConstantVal* value = element->getValue();
  // The value is looked for in the element first, then under its CID, then as the initial value of
  // the symbol it names. If none of these yields one, string and basic types still answer
  // INSERT_OK, as there is nothing to compare.
  if (value == nullptr) value = m_constants->findConstVal(element->getCID());
  if (value == nullptr) {
    const StSyBaseSymbEntry* named = findEntry(element->getSymbolID());
    if (named != nullptr) value = m_constants->findConstVal(named->getInitCID());
  }
  if (isStringType(type)) {
    // Only the class of the constant is checked for a string type. Its length plays no part here;
    // adaptConstantToType deals with texts that are longer than the type.
    return value == nullptr || value->getClass() == ST_CONST_STRING ? INSERT_OK : INSERT_VALUE;
  }
  const LONG code = basicTypeCode(m_types->getTypeWord(type));
  if (code >= ST_ANYTYPE) return INSERT_TYPE;
  if (value == nullptr) return INSERT_OK;
  if (value->getClass() != ST_CONST_STD) return INSERT_TYPE;
  if (needsExactCode(code) && value->getStdType() != code) return INSERT_VALUE;
  // A table constant is shared: test a copy; the element's own value takes the conversion.
  StConstantValPtr copy;
  if (value != element->getValue()) {
    copy = value->clone();
    value = copy.get();
  }
  switch (value->convertLiteral(code, strict)) {
    case ST_LIT_OK:
      return INSERT_OK;
    // Loss is reported separately from failure because insertConstantElem and adaptConstantToType
    // both go on with such a value.
    case ST_LIT_LOSS:
      return INSERT_LOSS;
    default:
      return INSERT_VALUE;
  }
}

LONG StSymbTable::insertConstantElem(StConstantElem* element, StTypeID type) {
  if (hasError() || element == nullptr) return INSERT_FAILED;
  const LONG check = checkConstantForType(element, type, false);
  if (check != INSERT_OK && check != INSERT_LOSS) return check;
  // An element without a value of its own refers to a constant or symbol that exists elsewhere, so
  // there is nothing to insert.
  if (element->getValue() == nullptr) return INSERT_OK;
  // The value leaves the element here, and the element receives a CID only after the table has
  // accepted the value. After a failed insertion it therefore holds neither.
  StConstantValPtr value = element->reset(StConstEntryID::invalid, false);
  value->setShared(true);
  // An equal shared constant answers its CID and leaves the new one here to be deleted.
  const StConstEntryID cid = m_constants->insert(value);
  if (!cid.isValid()) return INSERT_FAILED;
  element->reset(cid, true);
  const StSyBaseTypeNode* node = m_types->findTypeNode(type);
  // The bounds are compared by CID, so this test can run only after the insertion. An INSERT_VALUE
  // from here thus comes with an element that already carries its CID.
  if (node != nullptr && node->getKind() == ST_TYPE_SUBRANGE && !isConstantInSubrange(type, cid)) return INSERT_VALUE;
  return check;
}

// Takes ownership at once: the caller's pointer is null afterwards, whether the insertion succeeds
// or not. Returns without an error code of their own report INSERT_VALUE, which is set at the
// start.
StConstEntryID StSymbTable::insertConstant(StTypeID type, StConstantValPtr& constant, LONG& error) {
  StConstantValPtr value = std::move(constant);
  error = INSERT_VALUE;
  if (value == nullptr) return StConstEntryID::invalid;
  if (hasError()) {
    error = INSERT_FAILED;
    return StConstEntryID::invalid;
  }
  if (m_types->findTypeNode(type) == nullptr) return StConstEntryID::invalid;
  const StTypeSpec word = m_types->getTypeWord(type);
  if (isBasicType(word) && basicTypeCode(word) < ST_ANYTYPE) {
    StConstantElem element(std::move(value));
    const LONG result = insertConstantElem(&element, type);
    // Callers see only four outcomes on this path. An INSERT_VALUE from the element, such as a
    // value outside its subrange, is passed on as INSERT_TYPE.
    error = result == INSERT_OK || result == INSERT_LOSS || result == INSERT_FAILED ? result : INSERT_TYPE;
    if (result != INSERT_OK && result != INSERT_LOSS) return StConstEntryID::invalid;
    return element.getSymbolID().isValid() ? StConstEntryID::invalid : element.getCID();
  }
  if (!adaptConstantToType(type, *value)) return StConstEntryID::invalid;
  // A string already got its type in adaptConstantToType, perhaps one longer than the type asked
  // for. Setting type here would undo that.
  if (value->getClass() != ST_CONST_STRING) value->setTypeID(type);
  const StConstEntryID cid = m_constants->insert(value);
  error = cid.isValid() ? INSERT_OK : INSERT_FAILED;
  return cid;
}

// Walks the constant and the type in parallel and sets the type of each string it meets. A failure
// deep inside makes the whole constant unsuitable, although strings visited earlier keep their new
// type.
bool StSymbTable::adaptConstantToType(StTypeID type, StConstantVal& constant) {
  if (hasError()) return false;
  if (constant.getClass() == ST_CONST_STRING) {
    if (!isStringType(type)) return false;
    const LONG length = constant.getStringLength();
    // A longer text keeps its own length: the type of its length says so.
    const StTypeID target = length > getStringLength(type) ? m_types->getStringType(length) : type;
    if (!target.isValid()) return false;
    constant.setTypeID(target);
    return true;
  }
  const StSyBaseTypeNode* node = m_types->findTypeNode(type);
  if (node == nullptr) return false;
  if (constant.getClass() == ST_CONST_STD) {
    // The check converts the value its element owns, so it works on a clone and the constant keeps
    // its standard type.
    StConstantElem element(constant.clone());
    const LONG check = checkConstantForType(&element, type, false);
    return check == INSERT_OK || check == INSERT_LOSS;
  }
  if (constant.getClass() != ST_CONST_STRUCT) return false;
  auto [first, last] = constant.getElementRange();
  if (node->getKind() == ST_TYPE_ARRAY) {
    for (auto it = first; it != last; ++it) {
      if (*it == nullptr || !adaptConstantToType(node->getElemType(), **it)) return false;
    }
    return true;
  }
  const StTypeIDList& members = node->getPost();
  // Fewer values than members are accepted, so two values fit a structure of three members. More
  // are refused here, before the member iterator could run past the end.
  if (static_cast<size_t>(last - first) > members.size()) return false;
  auto member = members.begin();
  for (auto it = first; it != last; ++it, ++member) {
    if (*it == nullptr || !adaptConstantToType(*member, **it)) return false;
  }
  return true;
}

bool StSymbTable::isConstantInSubrange(StTypeID type, StConstEntryID cid) const {
  if (hasError()) return false;
  const StSyBaseTypeNode* node = m_types->findTypeNode(type);
  const StConstantVal* value = m_constants->findConstVal(cid);
  if (node == nullptr || value == nullptr) return false;
  // The constant must already have the basic code of the type; no conversion is attempted. For
  // types other than subranges this is the whole test.
  if (value->getTypeCode() != basicTypeCode(m_types->getTypeWord(type))) return false;
  if (node->getKind() != ST_TYPE_SUBRANGE) return true;
  StConstEntryID low;
  StConstEntryID high;
  node->getBounds(low, high);
  if (m_constants->findConstVal(low) == nullptr || m_constants->findConstVal(high) == nullptr) return false;
  // Both comparisons must hold: with bounds 1 and 10, the value 5 passes both, while 11 passes the
  // first and fails the second.
  return m_constants->compareConst(low, cid) == StSyConstValTable::CMP_NOT_AFTER &&
         m_constants->compareConst(cid, high) == StSyConstValTable::CMP_NOT_AFTER;
}

// Builds the value recursively from the type. If any element or member cannot be created the whole
// result is null, and the parts made so far are freed with their list.
StConstantValPtr StSymbTable::createConstantOfType(StTypeID type) const {
  const StSyBaseTypeNode* node = hasError() ? nullptr : m_types->findTypeNode(type);
  if (node == nullptr) return nullptr;
  switch (node->getKind()) {
    case ST_TYPE_STD:
      return std::make_unique<StStdConstantVal>(node->getStdCode(), false);
    case ST_TYPE_SUBRANGE:
      // The base type alone determines the default; the bounds of the subrange are not consulted.
      return createConstantOfType(node->getBaseType());
    case ST_TYPE_ENUM: {
      const StSymbEntryIDList* values = node->getEnumValues();
      LONG first = 0;
      // The default of an enumeration is its first listed value, which need not be 0: if the list
      // starts with 3, the default is 3. The test for an empty list must come before front().
      if (values == nullptr || values->empty() || !m_constants->getIntValue(getEntryConstID(values->front()), first)) {
        return nullptr;
      }
      auto value = std::make_unique<StStdConstantVal>(first, false, false);
      if (value->convertType(m_enumBaseType) != ST_CONV_OK) return nullptr;
      return value;
    }
    case ST_TYPE_ARRAY: {
      if (node->getSpecialCode() == ST_SPECIAL_STRING) {
        LONG ignored = 0;
        // The size includes the two header bytes, so a node of size 82 yields an empty text with
        // room for 80 characters.
        const LONG length = node->getSize() - kStringHeader;
        return std::make_unique<StStringConstantVal>(String(), type, static_cast<BYTE>(length), ignored, false);
      }
      auto elements = std::make_unique<StConstList>();
      for (LONG i = 0; i < node->getElemCount(); ++i) {
        StConstantValPtr element = createConstantOfType(node->getElemType());
        if (element == nullptr) return nullptr;
        elements->push_back(std::move(element));
      }
      return std::make_unique<StStructConstantVal>(type, std::move(elements), false);
    }
    default: {
      auto elements = std::make_unique<StConstList>();
      for (StTypeID member : node->getPost()) {
        StConstantValPtr element = createConstantOfType(member);
        if (element == nullptr) return nullptr;
        elements->push_back(std::move(element));
      }
      return std::make_unique<StStructConstantVal>(type, std::move(elements), false);
    }
  }
}

// Adds addresses to what createConstantOfType builds: the outer value is set to 0, then
// layoutElements handles the elements.
StConstantValPtr StSymbTable::newConstantOfType(StTypeID type, bool countMode) const {
  StConstantValPtr value = createConstantOfType(type);
  if (value == nullptr) return nullptr;
  value->setAddress(0);
  layoutElements(*value, *m_types, countMode);
  return value;
}

// INT_MAX stands for a missing constant, because 0 is an address that a constant can have.
LONG StSymbTable::getConstAddress(StConstEntryID cid) const {
  const StConstantVal* value = getConstant(cid);
  return value != nullptr ? value->getStorageAddress() : INT_MAX;
}

// An entry has two addresses, and its kind decides which one counts. The listed kinds use
// getAddress, global variables do so only in table mode 2, and the rest answer their storage
// address.
LONG StSymbTable::getEntryAddress(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(id);
  if (entry == nullptr) return INT_MAX;
  switch (entry->getKind()) {
    case ST_KIND_USERTYPE:
    case ST_KIND_SYSVAR:
    case ST_KIND_TOINST:
    case ST_KIND_UNIT:
    case ST_KIND_DIRECTVAR:
    case ST_KIND_NAMESPACE:
      return entry->getAddress();
    case ST_KIND_GLOBVAR:
      if (m_tableMode == 2) return entry->getAddress();
      break;
    default:
      break;
  }
  return entry->getStorageAddress();
}

bool StSymbTable::setEntryValueElement(StSymbEntryID id, const StConstantElem& element) {
  const StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(id);
  if (entry == nullptr) return false;
  // Stores a copy of the element, replacing an earlier one for this id, which ends the life of
  // pointers handed out for it. The entry pointer is kept so that getEntryValueElement can notice
  // when the id leads to a different entry.
  m_valueElems[id] = {entry, std::make_unique<StConstantElem>(element)};
  return true;
}

const StConstantElem* StSymbTable::getEntryValueElement(StSymbEntryID id) const {
  const auto it = m_valueElems.find(id);
  // An element stored for an entry that has gone since belongs to no one.
  if (it == m_valueElems.end() || it->second.first != findEntry(id)) return nullptr;
  return it->second.second.get();
}

// The length of an actual constant takes precedence over that of the type: a three-character text
// in a STRING[80] operand answers 3, and without a constant the answer is 80. On false, length is
// 0.
bool StSymbTable::getOperandStringLength(const StASMOperand* operand, LONG& length) const {
  length = 0;
  if (hasError() || operand == nullptr) return false;
  if (const StConstantElem* element = operand->getValueElem(); element != nullptr) {
    const StConstantVal* value = element->getValue();
    if (value == nullptr) value = m_constants->findConstVal(element->getCID());
    if (value != nullptr && value->getStringLength() >= 0) {
      length = value->getStringLength();
      return true;
    }
  }
  if (!isStringType(operand->getOperandType())) return false;
  length = getStringLength(operand->getOperandType());
  return true;
}
