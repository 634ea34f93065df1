// SyStSymbTable: what the table adds to a symbol description: the attribute word, the type
// text with its type word and class, and the text of a program unit.
#include <string>

#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/symacc/table/sy_attribute_bits.h"
#include "base/st/symacc/table/sy_st_symbtable.h"

namespace {

constexpr const char* kTypeDecoration = "@@";
constexpr const char* kAnyObjectText = " OF ANYOBJECT";
constexpr const char* kAnyObjectName = "ANYOBJECT";

// The top byte of an operand's storage address: 0xF8 read-only area, 0xF6 write area.
BYTE segmentByte(LONG address) {
  // The cast to unsigned comes before the shift, so a negative address such as 0xF8000010 gives
  // 0xF8 without sign extension. INT_MAX counts as no address and gives 0 rather than 0x7F.
  return address == INT_MAX ? 0 : static_cast<BYTE>(static_cast<DWORD>(address) >> 24);
}

bool isVariableKind(LONG kind) {
  return kind == ST_KIND_TASKVAR || kind == ST_KIND_GLOBVAR || kind == ST_KIND_SYSVAR || kind == ST_KIND_INTFVAR ||
         kind == ST_KIND_DIRECTVAR;
}

// The words the host shows for an unnamed program unit, by entry kind.
const char* pouKindWord(LONG kind) {
  switch (kind) {
    case ST_KIND_FUNCTION: return "FUNCTION";
    case ST_KIND_FUNCBLOCK: return "FUNCTION_BLOCK";
    case ST_KIND_PROGRAM: return "PROGRAM";
    case ST_KIND_TASK: return "TASK";
    default: return "";
  }
}

bool isPouKindOf(const StSyBaseSymbEntry* entry) {
  // Relies on the order of the kind constants: whatever lies between ST_KIND_FUNCTION and
  // ST_KIND_TASK counts as a program unit. A null entry does not.
  return entry != nullptr && entry->getKind() >= ST_KIND_FUNCTION && entry->getKind() <= ST_KIND_TASK;
}

}  // namespace

// Cuts at the first "@@" and drops everything after it, so "'Foo@@12' = INT" becomes "'Foo'". Text
// without the mark is left unchanged.
void SyStSymbTable::stripTypeDecoration(String& text) {
  const std::string whole(text.chars(), static_cast<size_t>(text.length()));
  const size_t at = whole.find(kTypeDecoration);
  if (at == std::string::npos) return;
  std::string kept = whole.substr(0, at);
  // A quoted name loses its closing apostrophe with the decoration.
  if (!kept.empty() && kept.front() == '\'') kept += '\'';
  text = String(kept.c_str());
}

bool SyStSymbTable::setEntryAttrBits(const StASMOperand* operand, DWORD& word) {
  // The entry bits are cleared before the null test, so old ones do not survive even when the
  // method returns false.
  word &= ~static_cast<DWORD>(SY_ATTR_ENTRY_BITS);
  if (operand == nullptr) return false;
  if (isOperandReadable(operand)) word |= SY_ATTR_READABLE;
  if (isOnlineWritable(operand, false)) word |= SY_ATTR_WRITABLE;
  return true;
}

// Refines the bits that setEntryAttrBits derived from the operand, and so must run after it: the
// input area takes back a writable bit set there.
void SyStSymbTable::variableAttrBits(const OperandEntry& entry, DWORD& word) const {
  const StSyBaseSymbEntry* variable = entry.getVarEntry();
  if (variable == nullptr) return;
  if (isVariableKind(variable->getKind())) word |= SY_ATTR_VARIABLE_KIND | SY_ATTR_READABLE;
  // The area is the variable's: a constant operand's own address may not be assigned yet.
  const BYTE segment = segmentByte(variable->getAddress());
  if (segment == ST_DIRECT_SEG_INPUT) {
    word |= SY_ATTR_READ_ONLY;
    word &= ~static_cast<DWORD>(SY_ATTR_WRITABLE);
  } else if (segment == ST_DIRECT_SEG_OUTPUT) {
    word |= SY_ATTR_WRITABLE | SY_ATTR_WRITE_ONLY;
  }
  // Comes after the area test, so a direct variable ends up writable even in the input area, where
  // the read-only bit stays set beside it.
  if (variable->getKind() == ST_KIND_DIRECTVAR) word |= SY_ATTR_WRITABLE;
}

// Only adds bits. The entry passed in is the one getAttributeWord chose as described, which need
// not be the operand's own symbol.
void SyStSymbTable::tableAttrBits(const StSyBaseSymbEntry& entry, LONG stabNo, DWORD& word) const {
  if (stabNo == kStabSysVars && entry.getKind() == ST_KIND_DIRECTVAR) word |= SY_ATTR_DIRECT_VARIABLE;
  if (stabNo == kStabSysVars && entry.getKind() == ST_KIND_SYSVAR) word |= SY_ATTR_SYSTEM_VARIABLE;
  if (stabNo == kStabStandard && (isAddressContext() || isZeroAddressContext())) {
    word |= SY_ATTR_ADDRESS_CONTEXT;
  } else if (stabNo == kStabInterface) {
    word |= SY_ATTR_INTERFACE_TABLE;
  }
  switch (entry.getScope()) {
    case ST_SCOPE_EXPORT: word |= SY_ATTR_EXPORT; break;
    case ST_SCOPE_IMPORT: word |= SY_ATTR_IMPORT; break;
    case ST_SCOPE_PRIVATE: word |= SY_ATTR_PRIVATE; break;
    default: break;
  }
}

// Builds the word in layers: operand, variable, retain, symbol, then table. Each successful path
// ends in finishAttrWord, which sets SY_ATTR_BUILT; a false return skips that step and can leave a
// partly filled word.
bool SyStSymbTable::getAttributeWord(OperandEntry& entry, DWORD& word) {
  resolveOperandEntry(entry);
  const StASMOperand* operand = entry.getOperand();
  word = 0;
  if (operand == nullptr) return false;
  setEntryAttrBits(operand, word);
  // In a non-zero table mode a system variable takes its bits from its access value, and
  // variableAttrBits is not applied to it.
  if (getTableMode() != 0 && isSysVarOperand(operand)) {
    if (entry.getVarEntry() != nullptr && !setParamKindBits(entry.getVarEntry()->getAccess(), word)) return false;
  } else {
    variableAttrBits(entry, word);
  }
  if (isRetainEntry(operand->getSymID())) word |= SY_ATTR_RETAIN;

  // Finds the entry whose kind and scope supply the table bits. If the operand's symbol has none,
  // a literal tries its constant's symbol; other operands try the resolved symbol entry and then
  // the owner.
  const StSyBaseSymbEntry* described = entryOf(operand->getSymID());
  if (described == nullptr && operand->getStorageClass() == ST_OPS_CONST) {
    // A literal: readable, never writable, described by its constant's entry when it has one.
    word &= ~static_cast<DWORD>(SY_ATTR_WRITABLE);
    word |= SY_ATTR_CONSTANT | SY_ATTR_READABLE;
    const StConstantElem* element = operand->getConstElem();
    described = element != nullptr ? entryOf(element->getSymbolID()) : nullptr;
    // A literal without an entry is complete here; the symbol, program unit and table bits below
    // do not apply to it.
    if (described == nullptr) return finishAttrWord(*operand, word);
  } else if (described == nullptr) {
    described = entry.getSymEntry() != nullptr ? entry.getSymEntry() : entryOf(operand->getOwnerID());
    if (described == nullptr) {
      // Only a direct operand may do without any entry. Its area is read from its own address, and
      // the read-only or write-only bit is added beside readable and writable.
      if (operand->getOperandKind() != ST_OPK_DIRECT) return false;
      const BYTE segment = segmentByte(operand->getAddress());
      word |= SY_ATTR_READABLE | SY_ATTR_WRITABLE | SY_ATTR_DIRECT_VARIABLE;
      if (segment == ST_DIRECT_SEG_INPUT) word |= SY_ATTR_READ_ONLY;
      if (segment == ST_DIRECT_SEG_OUTPUT) word |= SY_ATTR_WRITE_ONLY;
      return finishAttrWord(*operand, word);
    }
  }
  if (const StSyBaseSymbEntry* symbol = entry.getSymEntry(); symbol != nullptr) {
    if (isPouKindOf(symbol)) setPOEKindBits(symbol->getKind(), word, symbol->getFunctionFlag());
    if (!setParamKindBits(symbol->getAccess(), word)) return false;
  }
  if (isPOUWithOtherType(entry)) {
    word |= SY_ATTR_POU_OTHER_TYPE;
  } else {
    word &= ~static_cast<DWORD>(SY_ATTR_POU_OTHER_TYPE);
  }
  tableAttrBits(*described, entry.getStabNo(), word);
  return finishAttrWord(*operand, word);
}

// Has to run last, because it removes access bits that any earlier layer may have set.
bool SyStSymbTable::finishAttrWord(const StASMOperand& operand, DWORD& word) {
  // A reference is neither read nor written through its own description.
  if (operand.getAccessMode() == ST_OPA_REF_ACCESS)
    word &= ~static_cast<DWORD>(SY_ATTR_READABLE | SY_ATTR_WRITABLE);
  word |= SY_ATTR_BUILT;
  return true;
}

// The return value tells whether the question could be answered, and isPOU holds the answer. True
// with isPOU false means the caller must build an ordinary type text. With a null text the method
// only classifies.
bool SyStSymbTable::getPOUTypeText(OperandEntry& entry, bool& isPOU, String* text) const {
  resolveOperandEntry(entry);
  const StASMOperand* operand = entry.getOperand();
  isPOU = false;
  if (hasError() || operand == nullptr) return false;
  const StSyBaseTypeNode* node = entry.getTypeNode();
  // Elementary and string types are settled before the owner is considered; otherwise the unit
  // that owns such an operand could be taken for its type.
  if (node != nullptr && (node->getKind() == ST_TYPE_STD || isStringType(operand->getOperandType()))) return true;
  const StSyBaseSymbEntry* unit =
      entry.getSymEntry() != nullptr ? entry.getSymEntry() : entryOf(operand->getOwnerID());
  isPOU = isPouKindOf(unit);
  // When the entry found does not settle it, a function type still makes the operand a unit. The
  // name may then come only from the symbol entry, so the owner is dropped.
  if (!isPOU && (unit == nullptr || unit->getKind() == ST_KIND_TASKVAR || unit->getKind() == ST_KIND_GLOBVAR)) {
    isPOU = node != nullptr && node->getKind() == ST_TYPE_FUNC;
    unit = entry.getSymEntry();
  }
  if (!isPOU || text == nullptr) return true;
  if (unit != nullptr && unit->getName() != nullptr) *text += String("'") + *unit->getName() + "'";
  // The kind word is used only if the whole text is still empty, so text passed in by the caller
  // suppresses it as well as a name does.
  if (text->length() == 0) *text += pouKindWord(unit != nullptr ? unit->getKind() : ST_KIND_NONE);
  return true;
}

// The decoration is removed after the whole text is built, and also when building failed, so a
// partial text is stripped too.
bool SyStSymbTable::getTypeName(OperandEntry& entry, String& text, DWORD& typeWord, LONG& dscClass, LONG& state) {
  const bool done = appendTypeName(entry, text, typeWord, dscClass, state);
  stripTypeDecoration(text);
  return done;
}

bool SyStSymbTable::appendTypeName(OperandEntry& entry, String& text, DWORD& typeWord, LONG& dscClass,
                                   LONG& state) const {
  resolveOperandEntry(entry);
  const StASMOperand* operand = entry.getOperand();
  if (operand == nullptr) return false;
  // A literal with neither a symbol nor an ID has no declaration to name, so its text is the bare
  // type.
  if (!operand->getSymID().isValid() && !operand->getID().isValid() && operand->getStorageClass() == ST_OPS_CONST)
    return buildTypeText(operand->getOperandType(), text, typeWord, dscClass, state);
  bool isPOU = false;
  if (!getPOUTypeText(entry, isPOU, &text)) return false;
  // For a program unit the text is already complete; the type word, class and state stay as the
  // caller passed them.
  if (isPOU) return true;
  const StSyBaseSymbEntry* variable = entry.getVarEntry();
  if (variable == nullptr) return false;
  if (const StSyBaseSymbEntry* symbol = entry.getSymEntry(); symbol != nullptr) {
    String name;
    if (!declaredTypeName(*symbol, *variable, operand->getOperandType(), name)) return false;
    // The prefix ends in a space, not in "]", so buildTypeText simply appends to it: "'Line' = "
    // grows to "'Line' = INT[0..3]".
    text += String("'") + name + "' = ";
  }
  return buildTypeText(operand->getOperandType(), text, typeWord, dscClass, state);
}

// Prefers the symbol's own name. Without one, and if the operand's type differs from the
// variable's, it takes the name of the referenced type unless that is a function. The name can
// stay empty and the call still succeeds.
bool SyStSymbTable::declaredTypeName(const StSyBaseSymbEntry& symbol, const StSyBaseSymbEntry& variable,
                                     StTypeID operandType, String& name) const {
  if (symbol.getName() != nullptr) {
    name = *symbol.getName();
  } else if (variable.getTypeID() != operandType) {
    const StSyBaseSymbEntry* referenced = entryOf(symbol.getTypeRef());
    const StSyBaseTypeNode* node = referenced != nullptr ? nodeOf(referenced->getTypeID()) : nullptr;
    const bool function = node != nullptr && node->getKind() == ST_TYPE_FUNC;
    if (referenced != nullptr && referenced->getName() != nullptr && !function) name = *referenced->getName();
  }
  if (name != kAnonymousName) return true;
  // An anonymous array type: its declaration text, with the object type it holds.
  if (!getArrayTypeName(symbol.getId(), name)) return false;
  std::string declared(name.chars(), static_cast<size_t>(name.length()));
  const StSyBaseSymbEntry* toType = entryOf(variable.getTOTypeRef());
  // The object type is filled in only if the marker ends the text. In "ARRAY [0..3] OF ANYOBJECT"
  // it is found at 12, and 12 + 13 equals the length 25. The last nine characters are then
  // replaced, giving "ARRAY [0..3] OF tempctrl" for a type of that name.
  const size_t at = declared.rfind(kAnyObjectText);
  if (toType != nullptr && toType->getName() != nullptr && at != std::string::npos &&
      at + std::string(kAnyObjectText).size() == declared.size()) {
    declared.replace(declared.size() - std::string(kAnyObjectName).size(), std::string(kAnyObjectName).size(),
                     toType->getName()->chars());
    name = String(declared.c_str());
  }
  return true;
}
