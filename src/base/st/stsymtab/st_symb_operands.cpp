// The operand services of StSymbTable: operands for entries, members, elements, TOs and
// direct addresses, their names, read and write checks and storage addresses.
#include <charconv>
#include <climits>
#include <string>

#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_operand_access.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_symbtable.h"

namespace {

// Mark bits an operand leaves on its entry: made into an operand, checked for writing.
constexpr BYTE kMarkOperand = 0x08;
constexpr BYTE kMarkWritten = 0x04;
constexpr const char* kUnresolved = "???";
// Direct addresses: bit 23 marks a bit address, bits 16-19 hold the bit.
constexpr DWORD kOperandBitAddressFlag = 0x800000;
// Digits 8 and 9 are accepted as syntax and then reported as a bit range error, not as a syntax
// error.
constexpr LONG kMaxDirectBit = 7;

// Marks are only ever added here, so an entry keeps those set by earlier operands.
void addMark(StSyBaseSymbEntry& entry, BYTE bits) { entry.setMark(static_cast<BYTE>(entry.getMark() | bits)); }

bool isOperandPOUKind(LONG kind) { return kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM; }

// The frame IDs a parameter operand carries; both invalid for other operands.
void frameIDsOf(const StASMOperand& operand, StSymbEntryID& current, StSymbEntryID& called) {
  // Both outputs are made invalid up front and again if the exchange fails, so a caller can test
  // them without knowing the kind of operand.
  current = called = StSymbEntryID::invalid;
  StASMOperandPtr copy = operand.clone();
  if (!copy->exchangeFrameIDs(current, called)) current = called = StSymbEntryID::invalid;
}

// The integer of a constant operand (a bit number or an index); false for others.
bool constantIndex(const StSymbTable& table, const StASMOperand* operand, LONG& value) {
  // The value may be stored in the element itself or, if not, in the table under the element's
  // constant ID. A null operand, a non-constant or a constant without an integer value gives
  // false.
  const StConstantElem* element = operand != nullptr ? operand->getConstElem() : nullptr;
  if (element == nullptr) return false;
  const StConstantVal* constant = element->getValue();
  if (constant == nullptr) constant = table.getConstant(element->getCID());
  return constant != nullptr && constant->getIntValue(value);
}

// The defaults describe a bit address, which is what a text without a width letter means. A bit of
// -1 stands for no bit, so that bit plus one becomes 0 for bytes, words and double words.
struct DirectText {
  bool input = false;
  LONG typeCode = ST_BOOL;
  LONG byteOffset = 0;
  LONG bit = -1;
};

// The byte-offset limits by width: a word or double word must end within byte 63.
LONG maxDirectOffset(LONG typeCode) {
  // A word at 62 covers bytes 62 and 63, and a double word at 60 covers 60 to 63; bits and bytes
  // may use the last byte itself.
  switch (typeCode) {
    case ST_WORD: return 62;
    case ST_DWORD: return 60;
    default: return 63;
  }
}

// Expects the text without a leading percent sign and returns 0 or an error code. "IW10" is an
// input word at byte 10 and "Q3.5" is bit 5 of output byte 3. "IW63" fails with the offset code
// and "IX3.9" with the bit code.
LONG parseDirectText(std::string_view text, DirectText& out) {
  constexpr LONG kSyntax = 2;
  constexpr LONG kOffsetRange = 3;
  constexpr LONG kBitRange = 4;
  if (text.empty() || (text[0] != 'I' && text[0] != 'Q')) return kSyntax;
  out.input = text[0] == 'I';
  size_t pos = 1;
  bool bitAccess = true;
  if (pos < text.size()) {
    switch (text[pos]) {
      case 'X': ++pos; break;
      case 'B': out.typeCode = ST_BYTE; bitAccess = false; ++pos; break;
      case 'W': out.typeCode = ST_WORD; bitAccess = false; ++pos; break;
      case 'D': out.typeCode = ST_DWORD; bitAccess = false; ++pos; break;
      default: break;
    }
  }
  const size_t digitsStart = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  if (pos == digitsStart) return kSyntax;
  // Any offset of more than five digits is out of range anyway; from_chars would overflow.
  const std::string_view digits = text.substr(digitsStart, pos - digitsStart);
  // Larger than any limit, so a number that is not converted below fails the range test.
  LONG offset = INT_MAX;
  if (digits.size() <= 5) std::from_chars(digits.data(), digits.data() + digits.size(), offset);
  if (bitAccess) {
    // Exactly a point and one digit must remain. The length is compared first, which keeps both
    // index accesses inside the text.
    if (pos + 2 != text.size() || text[pos] != '.' || text[pos + 1] < '0' || text[pos + 1] > '9') return kSyntax;
    out.bit = text[pos + 1] - '0';
  } else if (pos != text.size()) {
    return kSyntax;
  }
  // Ranges are tested only once the syntax is complete, and the offset before the bit, so "I99.9"
  // reports the offset.
  if (offset > maxDirectOffset(out.typeCode)) return kOffsetRange;
  if (out.bit > kMaxDirectBit) return kBitRange;
  out.byteOffset = offset;
  return 0;
}

// Signed and unsigned integers share the letter of their width. Zero means that a type has no
// direct form, which getDirectOperandName turns into an unresolved name.
char widthLetter(LONG code) {
  switch (code) {
    case ST_BOOL: return 'X';
    case ST_BYTE:
    case ST_SINT:
    case ST_USINT: return 'B';
    case ST_WORD:
    case ST_INT:
    case ST_UINT: return 'W';
    case ST_DWORD:
    case ST_DINT:
    case ST_UDINT: return 'D';
    default: return 0;
  }
}

bool isTOTypeEntry(const StSyBaseSymbEntry* entry) { return entry != nullptr && entry->getKind() == ST_KIND_TOTYPE; }

}  // namespace

// Picks the operand class by the kind of entry, then sets type, value class and the reference to
// the type's entry. The operand is reset first and stays null on every failure, so callers can
// rely on it only after OPERAND_OK.
LONG StSymbTable::createOperand(StSymbEntryID id, StASMOperandPtr& operand, bool funcParam) {
  operand.reset();
  if (hasError()) return OPERAND_FAILED;
  StSyBaseSymbEntry* entry = findEntry(id);
  if (entry == nullptr) return OPERAND_MISSING;
  if (m_exportMarking) markEntry(id, false);
  const LONG kind = entry->getKind();
  // Parameter operands exist for task variables alone; other kinds are refused before anything is
  // built.
  if (funcParam && kind != ST_KIND_TASKVAR) return OPERAND_FAILED;
  const StTypeID type = getEntryTypeID(id);
  const LONG valClass = getValClass(type);
  // Kinds whose operand is complete as made: no type or value class follows.
  bool complete = false;
  switch (kind) {
    case ST_KIND_CONST: {
      std::unique_ptr<StConstantElem> element;
      // A stored value is copied, so the operand owns its element independently of the table.
      // Otherwise the element refers to the constant by ID, and an entry with neither has no
      // operand.
      if (const StConstantElem* stored = getEntryValueElement(id); stored != nullptr) {
        element = std::make_unique<StConstantElem>(*stored);
      } else if (entry->getInitCID().isValid()) {
        element = std::make_unique<StConstantElem>(entry->getInitCID(), id);
      } else {
        return OPERAND_MISSING;
      }
      operand = std::make_unique<StASMConstOperand>(std::move(element), entry->getTypeID(),
                                                    getValClass(entry->getTypeID()));
      // getOperandName finds the name of a constant through this ID; an operand without it comes
      // out as unresolved.
      operand->setConstSymID(id);
      break;
    }
    case ST_KIND_USERTYPE:
    case ST_KIND_FUNCTION:
    case ST_KIND_FUNCBLOCK:
    case ST_KIND_PROGRAM:
    case ST_KIND_DEVICE:
    case ST_KIND_UNIT:
    case ST_KIND_NAMESPACE:
      // These entries are no variables, so the operand just refers to the entry and receives no
      // type or value class below.
      operand = std::make_unique<StASMVirtualOperand>(id);
      complete = true;
      break;
    case ST_KIND_TASKVAR:
      if (funcParam) {
        // Flagged task variables get the reference classes, both as parameters and as ordinary
        // operands. getOperandAddress treats ST_OPK_USERREF specially, so the choice also affects
        // addresses.
        if (entry->isFlaggedTaskVar()) {
          operand = std::make_unique<StASMFuncParamRefOperand>(id, type, valClass, 0);
        } else {
          operand = std::make_unique<StASMFuncParamOperand>(id, type, valClass, 0);
        }
      } else if (entry->isFlaggedTaskVar()) {
        operand = std::make_unique<StASMUserRefOperand>(id, type, valClass, 0);
      } else {
        operand = std::make_unique<StASMUserOperand>(id, type, valClass, 0, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid);
      }
      break;
    case ST_KIND_GLOBVAR:
    case ST_KIND_INTFVAR:
      operand = std::make_unique<StASMUserOperand>(id, type, valClass, 0, ST_OPSCOPE_GLOBAL, entry->getUnitRef());
      break;
    case ST_KIND_SYSVAR:
      // The TO type is the owner and the entry is the variable. getOperandName recognizes such an
      // owner and leaves it out of the path.
      operand = std::make_unique<StASMSysVarOperand>(entry->getTOTypeRef());
      operand->setVariable(id, type, valClass, 0);
      break;
    case ST_KIND_TASK:
      operand = std::make_unique<StASMExtInterfOperand>(id);
      break;
    case ST_KIND_TEMPVAR:
      operand = std::make_unique<StASMTempOperand>(id, type, valClass, 0);
      complete = true;
      break;
    case ST_KIND_TOINST:
      // The variable of this operand is left unset on purpose: createSubOperand recognizes a TO
      // operand by its missing symbol ID and then puts the system variable in.
      operand = std::make_unique<StASMSysVarOperand>(id);
      operand->setTypeAndMode(StTypeID{ST_ANYOBJECT}, ST_VC_STRUCT);
      break;
    case ST_KIND_DIRECTVAR:
      operand = std::make_unique<StASMDirectOperand>(id, type, valClass, static_cast<DWORD>(entry->getAddress()));
      complete = true;
      break;
    default:
      return OPERAND_MISSING;
  }
  // Constants and TO instances have been given their type already; setting the entry's type here
  // would replace the ANYOBJECT type of a TO.
  if (!complete && kind != ST_KIND_CONST && kind != ST_KIND_TOINST) operand->setTypeAndMode(type, valClass);
  // Points to the entry that declares the type. getStructMemberOffset and makeElementOperand start
  // from it when a member or an element is selected next.
  operand->setID(entry->getTypeRef());
  addMark(*entry, kMarkOperand);
  return OPERAND_OK;
}

LONG StSymbTable::createOperandByName(std::string_view name, StRangeID vr, StRangeID nr, StASMOperandPtr& operand,
                                      bool exact, bool funcParam, StRangeID& membVR, StRangeID& membNR) {
  operand.reset();
  if (hasError()) return OPERAND_FAILED;
  // An exact search stays within the given ranges, while the other takes what is visible from
  // them.
  const StSymbEntryID id = exact ? getEntryIDByName(name, vr, nr) : findVisibleEntryID(name, vr, nr);
  if (!id.isValid()) return OPERAND_MISSING;
  const LONG result = createOperand(id, operand, funcParam);
  // Note the argument order: getMemberRanges takes NR before VR, the reverse of this method's
  // signature. Both have the same type, so the compiler would not report a swap. The ranges are
  // filled even when the operand itself could not be made.
  StSyEntryTable::getMemberRanges(findEntry(id), membNR, membVR);
  return result;
}

// Computes two positions in one walk: the byte offset and, as the result, the node position
// counted from 1. Members of size 1, 4 and 2 with alignments 1, 4 and 2 lie at bytes 0, 4 and 8. A
// nested type advances the position by all its nodes. 0 means that the member was not found.
LONG StSymbTable::getStructMemberOffset(const StASMOperand& operand, StSymbEntryID member, LONG& byteOffset) const {
  byteOffset = 0;
  const StSyBaseSymbEntry* typeEntry = hasError() ? nullptr : findEntry(operand.getID());
  if (typeEntry == nullptr) return 0;
  StSymbEntryIDVect members;
  getStructMemberIDs(typeEntry, members);
  LONG offset = 0;
  LONG position = 1;
  for (StSymbEntryID id : members) {
    const StTypeID type = getEntryTypeID(id);
    const DWORD alignment = m_types->getAlignment(type);
    if (alignment > 1) offset = (offset + static_cast<LONG>(alignment) - 1) / static_cast<LONG>(alignment) *
                                static_cast<LONG>(alignment);
    // Compared only after the alignment step, so the offset returned is the member's own start and
    // not the end of the one before.
    if (id == member) {
      byteOffset = offset;
      return position;
    }
    offset += m_types->getSize(type, false);
    position += static_cast<LONG>(m_types->getNodeCount(type));
  }
  return 0;
}

// Turns the given operand into its member in place. vr and nr are the ranges to search on entry
// and the member's own ranges on success, ready for the next name in a path. If the member is
// missing or refused, the operand is destroyed and the pointer is null.
LONG StSymbTable::createSubOperand(std::string_view member, StRangeID& vr, StRangeID& nr, StASMOperandPtr& operand,
                                   bool unrestricted, bool marking) {
  if (hasError() || operand == nullptr) return OPERAND_FAILED;
  const LONG opKind = operand->getOperandKind();
  // An external interface operand without a variable still stands for its owner, so the name is
  // looked up in the owner's ranges and not in those passed in. The member then becomes the
  // operand's variable, and the access tests further down do not apply.
  if (opKind == ST_OPK_EXTINTERF && !operand->getSymID().isValid()) {
    const StSyBaseSymbEntry* owner = findEntry(operand->getOwnerID());
    if (owner == nullptr) return OPERAND_FAILED;
    StRangeID ownerNR;
    StRangeID ownerVR;
    StSyEntryTable::getMemberRanges(owner, ownerNR, ownerVR);
    const StSyBaseSymbEntry* m = findEntry(getEntryIDByName(member, ownerVR, ownerNR));
    if (m == nullptr) {
      operand.reset();
      return OPERAND_MISSING;
    }
    const StTypeID type = getEntryTypeID(m->getId());
    operand->setVariable(m->getId(), type, getValClass(type), operand->getFixOff());
    operand->setID(m->getTypeRef());
    StSyEntryTable::getMemberRanges(m, nr, vr);
    return OPERAND_OK;
  }
  const StSyBaseSymbEntry* m = findEntry(getEntryIDByName(member, vr, nr));
  if (m == nullptr) {
    operand.reset();
    return OPERAND_MISSING;
  }
  const StSyBaseTypeNode* node = m_types->findTypeNode(operand->getOperandType());
  const bool userKind = opKind == ST_OPK_USER || opKind == ST_OPK_USERREF;
  // On a user operand of function type only task variables count as members; another entry found
  // in the same range is treated as if the name did not exist.
  if (userKind && node != nullptr && node->getKind() == ST_TYPE_FUNC && m->getKind() != ST_KIND_TASKVAR) {
    operand.reset();
    return OPERAND_MISSING;
  }
  const LONG access = m->getAccess();
  // With unrestricted false, ST_ACCESS_WRITEONLY members pass, ST_ACCESS_READONLY members pass
  // only together with marking, and other access values end as OPERAND_REFUSED.
  if (!unrestricted && access != ST_ACCESS_WRITEONLY && !(access == ST_ACCESS_READONLY && marking)) {
    operand.reset();
    return OPERAND_REFUSED;
  }
  auto* user = dynamic_cast<StASMUserOperand*>(operand.get());
  // The access is noted on user operands only. Without marking, the one case left is a read-write
  // member under unrestricted access.
  if (user != nullptr && (marking || (access == ST_ACCESS_READWRITE && unrestricted))) {
    if (access == ST_ACCESS_READONLY) user->markReadOnlyMember();
    if (access == ST_ACCESS_WRITEONLY) user->markWriteOnlyMember();
    if (access == ST_ACCESS_READWRITE) user->setRefAccess();
  }
  const StTypeID type = getEntryTypeID(m->getId());
  if (opKind == ST_OPK_SYSVAR && !operand->getSymID().isValid()) {
    // A TO operand: its system variable becomes the operand's variable.
    operand->setVariable(m->getId(), type, getValClass(type), operand->getFixOff());
  } else if (node != nullptr && (node->getKind() == ST_TYPE_STRUCT || node->getKind() == ST_TYPE_FUNC)) {
    LONG byteOffset = 0;
    // Must run before setTypeAndMode and setID below: getStructMemberOffset reads the members from
    // the operand's current ID, which still names the structure's type at this point.
    const LONG position = getStructMemberOffset(*operand, m->getId(), byteOffset);
    // Offsets in system variables count nodes, those of other operands count bytes.
    operand->addOffset(opKind == ST_OPK_SYSVAR ? position : byteOffset);
  }
  operand->setTypeAndMode(type, getValClass(type));
  operand->setID(m->getTypeRef());
  StSyEntryTable::getMemberRanges(m, nr, vr);
  return OPERAND_OK;
}

// Changes an array operand into its element type without applying an index: indexOffset returns
// the offset for index 0. Operands that are no variables or no arrays give OPERAND_MISSING and
// stay unchanged.
LONG StSymbTable::makeElementOperand(StASMOperand& operand, LONG& indexOffset, StRangeID& vr, StRangeID& nr) {
  const LONG kind = operand.getOperandKind();
  if (hasError()) return OPERAND_FAILED;
  if (kind != ST_OPK_USER && kind != ST_OPK_SYSVAR && kind != ST_OPK_EXTINTERF && kind != ST_OPK_USERREF) {
    return OPERAND_MISSING;
  }
  const StTypeID arrayType = operand.getOperandType();
  const auto* node = dynamic_cast<const StSyArrayTypeNode*>(m_types->findTypeNode(arrayType));
  if (node == nullptr) return OPERAND_MISSING;
  const bool sysVar = kind == ST_OPK_SYSVAR;
  // In the node count of system variables the first element comes one after its array, just as the
  // first member of a structure has position 1.
  if (sysVar) operand.addOffset(1);
  indexOffset = m_types->getArrayElemOffset(arrayType, 0, sysVar);
  const StTypeID elemType = node->getElemType();
  // The element type's declaring entry: through the array entry's type reference, then
  // along aliases.
  const StSyBaseSymbEntry* e = findEntry(operand.getID());
  // If the entry is itself of the array type, the search has to start one reference further on, at
  // what the array is made of.
  if (e != nullptr && e->getTypeID() == arrayType) e = findEntry(e->getTypeRef());
  // Only user types are followed as aliases, and the step limit ends circular references.
  for (size_t steps = m_entries->size(); e != nullptr && e->getTypeID() != elemType && steps-- > 0;) {
    e = e->getKind() == ST_KIND_USERTYPE ? findEntry(e->getTypeRef()) : nullptr;
  }
  if (e != nullptr && e->getTypeID() != elemType) e = nullptr;
  operand.setTypeAndMode(elemType, getValClass(elemType));
  // Without a declaring entry the ID becomes invalid, so no member can be located through it, and
  // vr and nr keep the caller's values.
  operand.setID(e != nullptr ? e->getId() : StSymbEntryID::invalid);
  if (e != nullptr) StSyEntryTable::getMemberRanges(e, nr, vr);
  return OPERAND_OK;
}

// Builds the same operand as createOperand does for a TO instance, but also returns the member
// ranges and sets no mark on the entry. It requires frame properties; on failure the caller's
// operand is left alone.
bool StSymbTable::createTOOperand(StSymbEntryID to, StRangeID& membVR, StRangeID& membNR, StASMOperandPtr& operand) {
  const StSyBaseSymbEntry* entry = hasError() ? nullptr : findEntry(to);
  if (entry == nullptr || entry->getKind() != ST_KIND_TOINST || entry->getFramePropsConst() == nullptr) return false;
  StSyEntryTable::getMemberRanges(entry, membNR, membVR);
  operand = std::make_unique<StASMSysVarOperand>(to);
  operand->setTypeAndMode(StTypeID{ST_ANYOBJECT}, ST_VC_STRUCT);
  operand->setID(entry->getTypeRef());
  return true;
}

LONG StSymbTable::createDirectOperand(std::string_view text, StASMOperandPtr& operand) {
  operand.reset();
  DirectText parsed;
  const LONG result = parseDirectText(text, parsed);
  // The parser's codes are passed on unchanged, so the caller can tell syntax, offset and bit
  // errors apart.
  if (result != 0) return result;
  const StTypeID type{static_cast<DWORD>(parsed.typeCode)};
  // The bit is passed plus one, with 0 for no bit: "I3.5" gives offset 3, bit argument 6 and input
  // 1, while "IB3" gives 3, 0 and 1.
  operand = std::make_unique<StASMDirectOperand>(type, getValClass(type), static_cast<WORD>(parsed.byteOffset),
                                                 static_cast<WORD>(parsed.bit + 1), parsed.input ? 1 : 0);
  return OPERAND_OK;
}

// A declared symbol takes precedence; otherwise the text is rebuilt from the address word. A BOOL
// input with word 0x00850003 becomes "%IX3.5", and an INT output at byte 10 becomes "%QW10".
String StSymbTable::getDirectOperandName(const StASMOperand* operand) const {
  if (operand == nullptr) return String(kUnresolved);
  const String* symbol = getEntryName(operand->getSymID());
  if (symbol != nullptr) return *symbol;
  const auto* direct = dynamic_cast<const StASMDirectOperand*>(operand);
  if (direct == nullptr) return String(kUnresolved);
  const DWORD word = direct->getAddressWord();
  const BYTE segment = direct->getSegment();
  if (segment == ST_DIRECT_SEG_READONLY) return String("TSI#..");
  if (segment != ST_DIRECT_SEG_INPUT && segment != ST_DIRECT_SEG_OUTPUT) return String(kUnresolved);
  const LONG code = getStdTypeCode(operand->getOperandType());
  const char letter = widthLetter(code);
  const bool bitAddress = (word & kOperandBitAddressFlag) != 0;
  // A BOOL needs its bit number to be written, so one without the bit flag stays unresolved.
  if (letter == 0 || (code == ST_BOOL && !bitAddress)) return String(kUnresolved);
  std::string text = segment == ST_DIRECT_SEG_INPUT ? "%I" : "%Q";
  text += letter;
  text += std::to_string(word & 0xFFFF);
  if (bitAddress) text += "." + std::to_string((word >> 16) & 0xF);
  return String(text.c_str());
}

// Builds the path from left to right: owner or TO reference, POU, variable, then index. Bit and
// string accesses name their base by recursion, giving forms like "x.4" and "s[2]". Parts that
// cannot be determined appear as question marks, so the result is for display and need not resolve
// back.
String StSymbTable::getOperandName(const StASMOperand* operand) const {
  if (operand == nullptr || hasError()) return String(kUnresolved);
  switch (operand->getOperandKind()) {
    case ST_OPK_DIRECT:
      return getDirectOperandName(operand);
    case ST_OPK_BITACCESS: {
      const auto* access = static_cast<const StASMBitAccessOperand*>(operand);
      LONG bit = 0;
      const std::string base = getOperandName(access->getBaseOperand()).chars();
      const std::string number = constantIndex(*this, access->getBitOperand(), bit) ? std::to_string(bit)
                                                                                     : std::string(kUnresolved);
      return String((base + "." + number).c_str());
    }
    case ST_OPK_STRINGACCESS: {
      const auto* access = static_cast<const StASMStringAccessOperand*>(operand);
      LONG index = 0;
      const std::string base = getOperandName(access->getStringOperand()).chars();
      const std::string number = constantIndex(*this, access->getIndexOperand(), index) ? std::to_string(index)
                                                                                        : std::string(kUnresolved);
      return String((base + "[" + number + "]").c_str());
    }
    case ST_OPK_CONST: {
      const String* name = getEntryName(operand->getConstSymID());
      return name != nullptr ? *name : String(kUnresolved);
    }
    default:
      break;
  }
  const StSymbEntryID symID = operand->getSymID();
  const StSyBaseSymbEntry* entry = findEntry(symID);
  // A virtual operand without a symbol carries its own name, since there is no entry to take it
  // from.
  if (operand->getOperandKind() == ST_OPK_VIRTUAL && !symID.isValid()) {
    return static_cast<const StASMVirtualOperand*>(operand)->getName();
  }
  std::string text;
  if (const StASMOperand* toRef = operand->getTORefOperand(); toRef != nullptr) {
    text = std::string(getOperandName(toRef).chars()) + ".";
  } else if (const String* owner = getEntryName(operand->getOwnerID()); owner != nullptr) {
    // An owner without a variable means the operand is the object itself, so its name is the whole
    // result.
    if (!symID.isValid()) return *owner;
    // A system variable declared by a TO type belongs to the object the table describes: a type
    // is no path element, and the name must resolve back in the table's global scope.
    if (!isTOTypeEntry(findEntry(operand->getOwnerID()))) text = std::string(owner->chars()) + ".";
  }
  if (entry == nullptr || entry->getName() == nullptr) return String((text + kUnresolved).c_str());
  // Variables of a POU are named through the POU's frame.
  if (entry->getKind() == ST_KIND_TASKVAR || entry->getKind() == ST_KIND_TEMPVAR) {
    // The POU is found by comparing member ranges with the variable's own ranges. This walks the
    // whole table in the worst case, and the first match supplies the prefix.
    for (const auto& [id, e] : m_entries->entries()) {
      if (!isOperandPOUKind(e->getKind()) || e->getName() == nullptr) continue;
      StRangeID membNR;
      StRangeID membVR;
      StSyEntryTable::getMemberRanges(e.get(), membNR, membVR);
      if (membVR == entry->getVR() && membNR == entry->getNR()) {
        text += std::string(e->getName()->chars()) + ".";
        break;
      }
    }
  }
  text += entry->getName()->chars();
  LONG offset = 0;
  const StTypeID arrayType = operand->getArrayInfo(offset);
  if (operand->isArray() && arrayType.isValid()) {
    LONG lower = 0;
    LONG upper = 0;
    // The byte offset is converted back to an index: in an array from 1 to 10 of 2-byte elements,
    // offset 6 gives 1 + 6 / 2 = 4. A variable index is unknown here, and the stride test prevents
    // a division by zero.
    const LONG stride = getAlignedTypeSize(getArrayElemType(arrayType));
    if (operand->getVarOffset() != nullptr || stride <= 0 || !getArrayBounds(arrayType, lower, upper)) {
      text += std::string("[") + kUnresolved + "]";
    } else {
      text += "[" + std::to_string(lower + offset / stride) + "]";
    }
  }
  return String(text.c_str());
}

// Globals count as system variables in table modes 2 and 3, which carries over to isSysVarOperand
// and the online addresses.
bool StSymbTable::isSysVarEntry(StSymbEntryID id) const {
  const LONG kind = getEntryKind(id);
  return kind == ST_KIND_SYSVAR || (kind == ST_KIND_GLOBVAR && (m_tableMode == 2 || m_tableMode == 3));
}

bool StSymbTable::isSysVarOperand(const StASMOperand* operand) const {
  if (operand == nullptr || hasError()) return false;
  const LONG storage = operand->getStorageClass();
  const bool sysVarClass =
      storage == ST_OPS_SYSVAR || (storage == ST_OPS_GLOBAL && (m_tableMode == 2 || m_tableMode == 3));
  // The storage class of the operand and the kind of its entry must agree; either one alone is not
  // enough.
  return sysVarClass && isSysVarEntry(operand->getSymID());
}

bool StSymbTable::isOperandReadable(const StASMOperand* operand) const {
  if (operand == nullptr || hasError()) return false;
  const StSyBaseSymbEntry* entry = findEntry(operand->getSymID());
  switch (operand->getOperandKind()) {
    case ST_OPK_DIRECT:
      if (entry != nullptr) return entry->isReadable();
      return static_cast<const StASMDirectOperand*>(operand)->isReadableArea();
    case ST_OPK_USER:
    case ST_OPK_SYSVAR:
    case ST_OPK_EXTINTERF:
    case ST_OPK_USERREF:
      if (entry == nullptr) return false;
      // Besides the entry's own right, a program with its flag set is readable, and so is a system
      // variable in any table mode but 0.
      return entry->isReadable() || (entry->getKind() == ST_KIND_PROGRAM && entry->getProgramFlag()) ||
             (isSysVarEntry(entry->getId()) && m_tableMode != 0);
    case ST_OPK_CONST:
    case ST_OPK_TEMP:
      return true;
    case ST_OPK_SYMBOLIC:
      return true;
    case ST_OPK_BITACCESS:
      // Bit and string accesses have no rights of their own and take those of the operand they
      // read from; isOperandWritable handles them the same way.
      return isOperandReadable(static_cast<const StASMBitAccessOperand*>(operand)->getBaseOperand());
    case ST_OPK_STRINGACCESS:
      return isOperandReadable(static_cast<const StASMStringAccessOperand*>(operand)->getStringOperand());
    default:
      return false;
  }
}

// Not a pure query: for variables it marks the entry as checked for writing, which is why the
// method is not const. Call it only where a write is really meant.
bool StSymbTable::isOperandWritable(const StASMOperand* operand) {
  if (operand == nullptr || hasError()) return false;
  StSyBaseSymbEntry* entry = findEntry(operand->getSymID());
  switch (operand->getOperandKind()) {
    case ST_OPK_DIRECT:
      if (entry != nullptr) return entry->isWritable();
      return static_cast<const StASMDirectOperand*>(operand)->isWritableArea();
    case ST_OPK_USER:
    case ST_OPK_SYSVAR:
    case ST_OPK_EXTINTERF:
    case ST_OPK_USERREF: {
      if (entry == nullptr || !entry->isWritable()) return false;
      // Set as soon as the entry itself is writable, before the tests on the member path and the
      // type, so the mark can be present although the answer is false.
      addMark(*entry, kMarkWritten);
      if (operand->getOperandKind() == ST_OPK_USER) {
        return !StASMUserOperand::isReadOnlyMemberPath(static_cast<const StASMUserOperand*>(operand));
      }
      // A value of function type, or an array of such values, cannot be assigned as a whole.
      return !isFunctionTypeThroughArrays(operand->getOperandType());
    }
    case ST_OPK_SYMBOLIC:
      return static_cast<const StASMSymbolicOperand*>(operand)->getWritable() != 0;
    case ST_OPK_TEMP:
      return true;
    case ST_OPK_BITACCESS:
      return isOperandWritable(static_cast<const StASMBitAccessOperand*>(operand)->getBaseOperand());
    case ST_OPK_STRINGACCESS:
      return isOperandWritable(static_cast<const StASMStringAccessOperand*>(operand)->getStringOperand());
    default:
      return false;
  }
}

// INT_MAX stands for no address throughout, so callers must test for it before doing arithmetic.
// Constants, operands without a symbol and variables each get their address in a different way.
LONG StSymbTable::getOperandAddress(const StASMOperand* operand) const {
  if (operand == nullptr || hasError()) return INT_MAX;
  if (operand->getConstElem() != nullptr || operand->getStorageClass() == ST_OPS_CONST) {
    const StConstantElem* element = operand->getConstElem();
    if (element == nullptr) return INT_MAX;
    const LONG address = getConstAddress(element->getCID());
    // The failure value is passed on untouched; adding the offset to it would overflow or hide the
    // failure.
    return address == INT_MAX ? INT_MAX : operand->getFixOff() + address;
  }
  const StSyBaseSymbEntry* entry = findEntry(operand->getSymID());
  // Without a symbol ID the operand holds its own address, as direct operands do. A valid ID that
  // is not in the table is a failure instead.
  if (!operand->getSymID().isValid()) return operand->getAddress();
  if (entry == nullptr) return INT_MAX;
  const LONG kind = entry->getKind();
  // The addresses of these kinds are plain numbers and are returned whole, without a segment in
  // the top byte.
  const bool raw = kind == ST_KIND_USERTYPE || kind == ST_KIND_SYSVAR || kind == ST_KIND_TOINST ||
                   kind == ST_KIND_UNIT || kind == ST_KIND_DIRECTVAR || kind == ST_KIND_NAMESPACE ||
                   (kind == ST_KIND_GLOBVAR && m_tableMode == 2);
  // For a reference the fixed offset is left out, so the result is the place of the entry itself.
  LONG offset = operand->getOperandKind() == ST_OPK_USERREF ? 0 : operand->getFixOff();
  StSymbEntryID current;
  StSymbEntryID called;
  frameIDsOf(*operand, current, called);
  if (current.isValid() && called.isValid()) {
    const StSyBaseSymbEntry* callee = findEntry(called);
    const StSyBaseSymbEntry* frame = findEntry(current);
    // A parameter address makes sense only for a local operand, a called POU with an address and a
    // current frame with known properties.
    if (operand->getStorageClass() != ST_OPS_LOCAL || callee == nullptr || !isOperandPOUKind(callee->getKind()) ||
        frame == nullptr || frame->getFramePropsConst() == nullptr || !callee->hasAddress()) {
      return INT_MAX;
    }
    const LONG alignment = static_cast<LONG>(getFuncTypeAlignment(callee->getTypeID()));
    // Moves the parameter from the called POU's layout behind the current frame, rounded up to the
    // callee's alignment. A frame size of 20, a callee address of 6 and alignment 4 give 14,
    // rounded to 16.
    LONG shift = frame->getFramePropsConst()->frameSize - callee->getAddress();
    if (alignment > 1) shift = (shift + alignment - 1) / alignment * alignment;
    offset += shift;
  }
  if (raw) return entry->getAddress() + offset;
  if (!entry->hasAddress()) return INT_MAX;
  // The mask confines the sum to the lower 24 bits, so a negative or large offset cannot change
  // the segment.
  return static_cast<LONG>((entry->getSegment() & 0xFF000000u) |
                           (static_cast<DWORD>(entry->getAddress() + offset) & 0x00FFFFFFu));
}

LONG StSymbTable::getArrayElemOffset(StTypeID arrayType, LONG index) const {
  return hasError() ? 0 : m_types->getArrayElemOffset(arrayType, index, false);
}

// Without a hook the answer is false, unlike in getTISAddress, where a missing hook counts as
// consent.
bool StSymbTable::hookCheckOperand(const StASMOperand& operand, void* data) const {
  return m_hook != nullptr && m_hook->checkOperand(operand, data);
}
