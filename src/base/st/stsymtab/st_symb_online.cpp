// The online addresses of StSymbTable: TIS address records, 10-byte address records and the
// HMI address lists of types, and the constant an HMI list describes.
#include <climits>
#include <iterator>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "co/trace/trace.h"

namespace {

// Request flags: bits 8-15 ask for address forms; bit 8 the plain 24-bit address, bit 12
// the flagged offset form; bits 9-15 are for system variables only.
constexpr DWORD kRequestForms = 0xFF00;
constexpr DWORD kRequestPlain = 0x0100;
constexpr DWORD kRequestOffsetForm = 0x1000;
constexpr DWORD kRequestSysVarForms = 0xFE00;
constexpr DWORD kRequestIndex = 0x00FF;
constexpr DWORD kLow24 = 0x00FFFFFF;
constexpr DWORD kOffsetFormFlag = 0x20000000;
constexpr DWORD kSysVarNumberFlag = 0x04000000;
constexpr DWORD kBitAddressFlag = 0x800000;
// Largest allowed value of start address plus data size in getBubAddress; an end of exactly 0xFFFF
// still passes.
constexpr LONG kMaxRecordEnd = 0xFFFF;

bool isPOUKind(LONG kind) { return kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM; }

// Where an operand lives and what its entry is, as both record builders need it.
struct Place {
  const StSyBaseSymbEntry* entry = nullptr;  // null for direct operands
  DWORD address = 0;
  // Taken from isSysVarOperand, which also accepts globals in table modes 2 and 3. So sysVar and
  // global can both be true, and the order of the tests in the record builders decides which form
  // such a variable gets.
  bool sysVar = false;
  bool global = false;
  bool variable = false;
  bool interfaceVar = false;
};

// With a mode bit set, locate accepts only operands whose address is the raw entry sum, and
// getBubAddress describes a TO variable by number and index instead of by its address word.
bool hasAddressMode(const StSymbTable& t) { return (t.getFlags() & StSymbTable::kFlagModeMask) != 0; }

// The exchange runs on a clone, so the caller's operand keeps its own frame IDs whatever the call
// stores.
bool hasFrameIDs(const StASMOperand& operand) {
  StSymbEntryID current;
  StSymbEntryID called;
  StASMOperandPtr copy = operand.clone();
  return copy->exchangeFrameIDs(current, called) && current.isValid() && called.isValid();
}

// Steps common to both records: the operand's entry and address, then the request flags.
bool locate(const StSymbTable& t, DWORD request, const StASMOperand* operand, Place& place) {
  // Constants have no online address, and a table in error answers no request at all.
  if (operand == nullptr || t.hasError() || operand->getConstElem() != nullptr) return false;
  if (operand->getOperandKind() != ST_OPK_DIRECT) {
    const StSyBaseSymbEntry* entry = t.findEntry(operand->getSymID());
    if (entry == nullptr || !entry->hasAddress() || isPOUKind(entry->getKind())) return false;
    const LONG kind = entry->getKind();
    place.entry = entry;
    place.sysVar = t.isSysVarOperand(operand);
    place.global = kind == ST_KIND_GLOBVAR;
    place.variable = kind == ST_KIND_TASKVAR;
    place.interfaceVar = kind == ST_KIND_INTFVAR;
    // In an HMI context an imported global is refused here, before either builder can look for its
    // block or unit.
    if (t.isHmiContext() && place.global && entry->getScope() == ST_SCOPE_IMPORT) return false;
    // The address of an operand with both frame IDs depends on the frame of the call, as
    // getOperandAddress shows, so there is no fixed place to report.
    if (hasFrameIDs(*operand)) return false;
    // These addresses are full 32-bit values without a segment. getBubAddress reads a number from
    // the upper half of the entry address, so cutting the sum to 24 bits would lose it.
    if (place.sysVar || kind == ST_KIND_USERTYPE || (place.global && t.getTableMode() == 2)) {
      place.address = static_cast<DWORD>(operand->getFixOff() + entry->getAddress());
    } else if (hasAddressMode(t)) {
      return false;
    } else {
      // The segment sits in the top byte and the offset in the lower 24 bits: segment 0x05000000,
      // address 0x10 and fixed offset 4 give 0x05000014. The mask keeps a carry or a negative sum
      // out of the segment byte.
      place.address = (entry->getSegment() & 0xFF000000u) |
                      (static_cast<DWORD>(entry->getAddress() + operand->getFixOff()) & kLow24);
    }
  } else {
    if (hasAddressMode(t)) return false;
    place.address = static_cast<DWORD>(operand->getAddress());
  }
  // A request that names forms needs at least one that is plain or enabled in the table flags.
  // 0x0100 passes for any table, 0x1000 only if the flags contain bit 12. A request without form
  // bits is not restricted here.
  const DWORD asked = request & kRequestForms;
  if (asked != 0 && (asked & ((t.getFlags() & kRequestSysVarForms) | kRequestPlain)) == 0) return false;
  // Passing the flag test is not enough for the forms in bits 9-15: a request of 0x1100 on an
  // ordinary global gets through above by its plain bit and is still refused here.
  return (request & kRequestSysVarForms) == 0 || place.sysVar;
}

// The address word as the request flags want it for TO-addressed records.
DWORD requestedForm(DWORD request, DWORD address) {
  // The plain form wins if both bits are set. For address 0x05000010, bit 8 gives 0x00000010 and
  // bit 12 gives 0x20000010; with neither bit the word stays as it is, top byte included.
  if ((request & kRequestPlain) != 0) return address & kLow24;
  if ((request & kRequestOffsetForm) != 0) return (address & kLow24) + kOffsetFormFlag;
  return address;
}

// The unit a variable belongs to, along the unit references.
const StSyBaseSymbEntry* unitOf(const StSymbTable& t, const StSyBaseSymbEntry& variable) {
  // Follows the references until a unit turns up. The step count is bounded by the number of
  // entries, so a circular chain ends too; a chain that breaks off or runs out of steps yields
  // null.
  const StSyBaseSymbEntry* e = t.findEntry(variable.getUnitRef());
  for (size_t steps = t.getEntryCount(); e != nullptr && e->getKind() != ST_KIND_UNIT && steps-- > 0;) {
    e = t.findEntry(e->getUnitRef());
  }
  return e != nullptr && e->getKind() == ST_KIND_UNIT ? e : nullptr;
}

// Rounds up to a power-free alignment (1 for none).
LONG onlineAlignUp(LONG value, LONG alignment) {
  // Uses division, not bit masks, so the alignment need not be a power of two: 5 with alignment 4
  // becomes 8, and 7 with alignment 6 becomes 12. Alignments of 0 and 1 leave the value unchanged.
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

}  // namespace

// Finds the operand through locate, describes its type, then picks the first address kind whose
// conditions hold. The result and valid are separate answers: true with valid false means the
// record has a kind but lacks a part it needs, such as the context word. Early refusals leave
// valid untouched, so callers must read it only after true.
bool StSymbTable::calcTISAddress(DWORD request, const StASMOperand* operand, bool& valid,
                                 StTISAddress& record) const {
  record = StTISAddress();
  Place place;
  if (!locate(*this, request, operand, place)) return false;
  const LONG machMode = operand->getMachMode();
  const StTypeID type = operand->getOperandType();
  // Scalars and addresses are described by value class and type word; the remaining classes are
  // sent as a structure with a byte size, which must not be zero.
  if (machMode < ST_VC_STRUCT || machMode == ST_VC_ADDRESS) {
    record.valClass = static_cast<DWORD>(normalizeValClass(machMode));
    const LONG code = getStdTypeCode(type);
    record.typeWord = code < ST_ANYTYPE ? fromBasicType(static_cast<StTypeSpec>(code)) : m_types->getTypeWord(type);
  } else {
    record.valClass = ST_VC_STRUCT;
    record.size = static_cast<DWORD>(getTypeSize(type, false));
    if (record.size == 0) return false;
  }
  const bool toContext = m_toAddressContext != 0 || m_zeroAddressContext != 0;
  bool recordValid = true;
  // This test must come first. In table mode 2 a global would otherwise fall into the global
  // branch below, which accepts globals in any mode but 0, and would be described by block or unit
  // instead of by TO number.
  if ((toContext && place.sysVar) || (m_tableMode == 2 && place.global)) {
    record.kind = ST_TIS_TO_SYSVAR;
    record.address = static_cast<LONG>(requestedForm(request, place.address));
    // The step through USHORT keeps just the low 16 bits, so a signed number is not extended into
    // the upper half of the word.
    record.setExtraWord(static_cast<DWORD>(static_cast<USHORT>(m_logAddr.getSecond())));
  } else if (m_hmiContext != 0 && place.variable) {
    record.kind = ST_TIS_TSI_HMI;
    record.address = static_cast<LONG>(place.address);
  } else if ((m_hmiContext != 0 || m_tableMode != 0) && place.global) {
    record.address = static_cast<LONG>(place.address);
    // A known globals block identifies the variable by block number; without one the record has to
    // carry the name of the unit.
    if (m_globalsBlock != 0) {
      record.kind = ST_TIS_BLOCK_GLOBAL;
      record.setExtraWord(static_cast<DWORD>(m_globalsBlock));
    } else {
      const StSyBaseSymbEntry* unit = unitOf(*this, *place.entry);
      const String* name = unit != nullptr ? unit->getName() : nullptr;
      // The cast is needed because char may be signed, and then no character would ever compare as
      // 0x80 or above.
      if (name == nullptr || static_cast<unsigned char>(name->chars()[0]) >= 0x80) return false;
      record.kind = ST_TIS_UNIT_GLOBAL;
      record.setUnitName(name->chars());
    }
  } else if (m_zeroAddressContext != 0 && place.interfaceVar) {
    record.kind = ST_TIS_PROCESS_IMAGE;
    record.address = static_cast<LONG>(place.address);
  } else if (m_tableMode != 0 && place.sysVar) {
    record.kind = ST_TIS_SYSVAR_NUMBER;
    // The low 24 bits are kept and the flag marks them as a system variable number: 0x00120003
    // becomes 0x04120003.
    record.address = static_cast<LONG>((place.address & kLow24) + kSysVarNumberFlag);
    record.setExtraPair(m_contextWord, static_cast<USHORT>(operand->getOwnerID().value()));
    recordValid = m_contextWord != 0;
  } else if (place.entry == nullptr) {
    record.address = static_cast<LONG>(place.address);
    // A direct operand has no entry, so its area comes from the top byte of the address word.
    // Areas other than input, output and read-only are refused.
    const BYTE segment = static_cast<BYTE>(place.address >> 24);
    if (segment == ST_DIRECT_SEG_INPUT || segment == ST_DIRECT_SEG_OUTPUT) {
      record.kind = ST_TIS_PROCESS_IMAGE;
    } else if (segment == ST_DIRECT_SEG_READONLY) {
      record.kind = ST_TIS_TSI_HMI;
      record.setExtraWord(static_cast<DWORD>(operand->getBitOffset()));
      recordValid = operand->getBitOffset() != 0;
    } else {
      return false;
    }
  } else {
    // The operand was located but no address kind applies in this context; the return value below
    // turns this into a refusal.
    record.kind = ST_TIS_NONE;
  }
  valid = recordValid;
  return record.kind != ST_TIS_NONE;
}

// The hook is asked only about a record that was built, and can veto it. Without a hook the record
// stands; after a veto the caller gets false and a warning goes to the trace.
bool StSymbTable::getTISAddress(DWORD request, const StASMOperand* operand, bool& valid,
                                StTISAddress& record) const {
  if (!calcTISAddress(request, operand, valid, record)) return false;
  if (m_hook == nullptr || m_hook->checkTISAddress(request, *operand, record)) return true;
  TraceCtx ctx("base/st/stsymtab/stsymtab", "StSymbTable::getTISAddress");
  ctx.setLevelAndLine(TRACE_WARNING, __LINE__);
  traceMsg(ctx, "Address translate hook returns false");
  return false;
}

// With a translator, it alone decides and may change the address. Without one the address stays,
// and the only entries refused are globals whose scope is not export.
bool StSymbTable::translateBubAddress(ULONG& address, const StSyBaseSymbEntry& entry) const {
  if (m_translator != nullptr) return m_translator->translate(address);
  return entry.getKind() != ST_KIND_GLOBVAR || entry.getScope() == ST_SCOPE_EXPORT;
}

// Chooses among the same places as calcTISAddress but writes a pointer record. The record is
// cleared at the start and again after a failed build, so refusals up to that point leave it
// empty. The optional item list comes last, so false can also mean that the list could not
// describe the type.
bool StSymbTable::getBubAddress(DWORD request, const StASMOperand* operand, BubAnyPointer& record,
                                StBubAddrList* list) const {
  record.clear();
  Place place;
  if (!locate(*this, request, operand, place)) return false;
  const StTypeID type = operand->getOperandType();
  const LONG size = getTypeSize(type, false);
  if (size < 1 || size > 0xFFFF) return false;
  const LONG valClass = operand->getMachMode();
  // A string is an array node too, but it travels as one STRING value and must not be split into
  // elements.
  const bool isArrayType = m_types->findTypeNode(type) != nullptr &&
                           m_types->findTypeNode(type)->getKind() == ST_TYPE_ARRAY && !isStringType(type);
  const bool toContext = m_toAddressContext != 0 || m_zeroAddressContext != 0;
  bool built = false;
  if ((toContext && place.sysVar) || (m_tableMode == 2 && place.global)) {
    const USHORT toNumber = static_cast<USHORT>(m_logAddr.getSecond());
    if (hasAddressMode(*this) || m_tableMode == 2) {
      // An array is addressed as a count of its elements.
      const LONG elemClass = isArrayType ? getValClass(getArrayElemType(type)) : valClass;
      // For an array the class of its elements decides, so an array of 64-bit elements is refused
      // like a single 64-bit value.
      if (elemClass == ST_VC_LINT || elemClass == ST_VC_ULINT || elemClass == ST_VC_LREAL) return false;
      const DWORD entryAddress = static_cast<DWORD>(place.entry->getAddress());
      // The upper half of the entry address is the variable's number: 0x00050000 gives 5. In the
      // second flag mode, array elements and strings use the number after it.
      DWORD number = entryAddress >> 16;
      if ((m_flags & kFlagModeSecond) != 0 && (operand->isArray() || isStringType(type))) ++number;
      LONG arrayOffset = 0;
      const StTypeID arrayType = operand->getArrayInfo(arrayOffset);
      LONG index = 0;
      if (operand->isArray() && arrayType.isValid()) {
        // Offsets inside system variables count nodes, not bytes, so the stride is the node count
        // of one element: offset 6 with 2 nodes per element is index 3.
        const LONG stride = static_cast<LONG>(m_types->getNodeCount(getArrayElemType(arrayType)));
        index = stride > 0 ? arrayOffset / stride : 0;
      }
      const DWORD count = isArrayType ? static_cast<DWORD>(getElemCount(type)) : 1;
      built = record.setSysVarPointer(toNumber, elemClass, static_cast<USHORT>(number), count,
                                      static_cast<USHORT>(index), (request & kRequestIndex) != 0);
    } else {
      built = record.setExtendedStd(m_types->getTypeWord(type), toNumber, requestedForm(request, place.address),
                                    static_cast<DWORD>(size));
    }
  } else if (((m_hmiContext != 0 || m_tableMode != 0) && place.global) ||
             (m_zeroAddressContext != 0 && place.interfaceVar)) {
    ULONG address = place.address;
    // The translator must see the address with its segment byte, so the cut to 24 bits comes after
    // this call.
    if (!translateBubAddress(address, *place.entry)) return false;
    if (isStringType(type) && m_stringAddrFirst == 0 && m_stringAddrSecond != 0) return false;
    address &= kLow24;
    const StTypeID elemType = isArrayType ? getArrayElemType(type) : type;
    const LONG code = getStdTypeCode(elemType);
    const LONG count = isArrayType ? getElemCount(type) : 1;
    const LONG elemSize = isArrayType ? getTypeSize(elemType, false) : size;
    // Computed in 64 bits because size times count can exceed a LONG. From address 65520, three
    // 4-byte elements end at 65532 and pass; four end at 65536 and are refused.
    if (static_cast<LONGLONG>(address) + static_cast<LONGLONG>(elemSize) * count > kMaxRecordEnd) return false;
    if (isStringType(type)) {
      // The length passed is one less than the element count of the string type, so 81 elements
      // give 80.
      built = record.setAnyPointer(ST_VC_STRING, BubAnyPointer::SELECT_BLOCK, address, 0,
                                   static_cast<DWORD>(getElemCount(type) - 1), m_contextWord);
    } else if (code == ST_TIME || code == ST_DATE || code == ST_TOD || code == ST_DT) {
      built = record.setTimeAnyPointer(code, address, static_cast<DWORD>(count), m_contextWord);
    } else if (code >= ST_BOOL && code <= ST_LREAL) {
      // The bit argument is the bit number plus one, with 0 for no bit, so BOOL data starts at bit
      // 0. Types outside these branches leave built false and end as a refusal.
      built = record.setAnyPointer(stdTypeToValClass(code), BubAnyPointer::SELECT_BLOCK, address,
                                   code == ST_BOOL ? 1 : 0, static_cast<DWORD>(count), m_contextWord);
    }
  } else if (m_tableMode == 2 && place.sysVar) {
    const DWORD owner = operand->getOwnerID().value();
    const DWORD entryAddress = static_cast<DWORD>(place.entry->getAddress());
    // Both values are narrowed to 16 bits in the next call, so larger ones have to be refused
    // here.
    if (owner > 0xFFFF || entryAddress > 0xFFFF) return false;
    built = record.setTranslatedPointer(m_contextWord, valClass, static_cast<USHORT>(owner),
                                        static_cast<USHORT>(entryAddress));
    if (built && m_hook != nullptr) built = m_hook->translateAddressRecord(record, *operand);
  } else if (place.entry == nullptr) {
    const BYTE segment = static_cast<BYTE>(place.address >> 24);
    if (segment != ST_DIRECT_SEG_INPUT && segment != ST_DIRECT_SEG_OUTPUT) return false;
    const bool bitAddress = (place.address & kBitAddressFlag) != 0;
    // For address word 0x00830005 the flag is set and the bit field holds 3, giving 4 here
    // together with byte offset 5. Without the flag the result is 0.
    const LONG bitPlusOne = bitAddress ? static_cast<LONG>((place.address >> 16) & 0xF) + 1 : 0;
    built = record.setAnyPointer(valClass,
                                 segment == ST_DIRECT_SEG_INPUT ? BubAnyPointer::SELECT_INPUT
                                                                : BubAnyPointer::SELECT_OUTPUT,
                                 place.address & 0xFFFF, bitPlusOne, 1, 0);
  }
  if (!built) {
    record.clear();
    return false;
  }
  return list == nullptr || getBubAddrList(type, list);
}

// Writes one word per node, depth first. With counting set it only adds up words, along the same
// path as the filling pass, so that both agree. The type that follows is passed along because its
// alignment determines the fill bytes after this item.
bool StSymbTable::buildBubItems(StTypeID type, StTypeID next, StBubAddrList& list, LONG& offset, bool counting,
                                LONG& words) const {
  const StSyBaseTypeNode* node = m_types->findTypeNode(type);
  if (node == nullptr || node->getKind() == ST_TYPE_FUNC) return false;
  const LONG size = m_types->getSize(type, false);
  const LONG nextAlignment = next.isValid() ? static_cast<LONG>(m_types->getAlignment(next)) : 1;
  const LONG start = offset;
  // A one-byte item at offset 0 before a type with alignment 4 ends at 4, which leaves a fill of
  // 3.
  const LONG alignedEnd = onlineAlignUp(start + size, nextAlignment);
  const BYTE fill = static_cast<BYTE>((alignedEnd - start - size) & 0xFF);
  ++words;
  offset = alignedEnd;
  switch (node->getKind()) {
    case ST_TYPE_STD:
    case ST_TYPE_SUBRANGE:
    case ST_TYPE_ENUM: {
      const LONG code = node->getKind() == ST_TYPE_STD ? node->getStdCode() : getStdTypeCode(type);
      return counting || list.pushStd(fromBasicType(static_cast<StTypeSpec>(code)), fill);
    }
    case ST_TYPE_ARRAY: {
      if (node->getSpecialCode() == ST_SPECIAL_STRING) return counting || list.pushTransport(ST_TT_STRING, fill);
      if (!counting && !list.pushArray(node->getElemCount(), fill)) return false;
      // offset already stands behind the whole array, so the element starts again from the saved
      // start. It names its own type as the follower, because the next thing after an element is
      // another one.
      LONG inner = start;
      return buildBubItems(node->getElemType(), node->getElemType(), list, inner, counting, words);
    }
    default: {
      const StTypeIDList& members = node->getPost();
      if (!counting && !list.pushStruct(static_cast<LONG>(members.size()), fill)) return false;
      LONG inner = start;
      for (auto it = members.begin(); it != members.end(); ++it) {
        const auto following = std::next(it);
        // The last member is followed by whatever comes after the structure; an invalid type at
        // the outermost level means no fill.
        const StTypeID memberNext = following != members.end() ? *following : next;
        if (!buildBubItems(*it, memberNext, list, inner, counting, words)) return false;
      }
      return true;
    }
  }
}

// Runs buildBubItems twice: once to count the words for the allocation, once to write them. The
// offset must go back to 0 in between, or the second pass would compute its fill bytes from the
// end of the first.
bool StSymbTable::getBubAddrList(StTypeID type, StBubAddrList* list) const {
  if (list == nullptr) return false;
  list->clear();
  if (hasError() || m_types->findTypeNode(type) == nullptr) return false;
  LONG offset = 0;
  LONG words = 0;
  if (!buildBubItems(type, StTypeID::invalid, *list, offset, true, words)) return false;
  list->allocate(words);
  offset = 0;
  words = 0;
  return buildBubItems(type, StTypeID::invalid, *list, offset, false, words);
}

namespace {

// The value of the words from `position` on; advances past them.
StConstantValPtr bubValue(const StBubAddrList& list, LONG& position, int depth) {
  // Bounds the recursion, so that a deeply nested list ends in null instead of exhausting the
  // stack.
  constexpr int kMaxDepth = 64;
  // A header that promises more members than there are words runs into this test, and the null
  // passes up through all enclosing values.
  if (position >= list.getLength() || depth > kMaxDepth) return nullptr;
  const DWORD word = list.getWord(position++);
  const BYTE tag = StBubAddrList::tagOf(word);
  if (tag == ST_BUB_STD) {
    const BYTE transport = static_cast<BYTE>(StBubAddrList::lowOf(word));
    if (transport == ST_TT_STRING) {
      LONG error = 0;
      return std::make_unique<StStringConstantVal>(String(), StTypeID::invalid, 0, error, false);
    }
    const StTypeSpec spec = typeSpecOfTransportType(transport);
    if (spec == 0) return nullptr;
    return std::make_unique<StStdConstantVal>(basicTypeCode(spec), false);
  }
  if (tag != ST_BUB_ARRAY && tag != ST_BUB_STRUCT) return nullptr;
  const LONG count = StBubAddrList::lowOf(word);
  auto elements = std::make_unique<StConstList>();
  if (tag == ST_BUB_ARRAY) {
    // An array's element words stand once for all its elements.
    StConstantValPtr element = bubValue(list, position, depth + 1);
    // The element is read even when the count is 0, so the position moves past its words and the
    // next member is read from the right place.
    if (element == nullptr) return nullptr;
    for (LONG i = 0; i < count; ++i) elements->push_back(element->clone());
  } else {
    // Members follow one another, each with its own words. The words STRUCT 2, ARRAY 3, INT, BOOL
    // give a structure of an array of three INT values and one BOOL.
    for (LONG i = 0; i < count; ++i) {
      StConstantValPtr element = bubValue(list, position, depth + 1);
      if (element == nullptr) return nullptr;
      elements->push_back(std::move(element));
    }
  }
  return std::make_unique<StStructConstantVal>(StTypeID::invalid, std::move(elements), false);
}

}  // namespace

// Reads the first value of the list with everything nested in it. An empty list or a word that
// cannot be read gives false and a null constant.
bool StSymbTable::bubValuesToConstant(const StBubAddrList& list, StConstantValPtr& constant) {
  constant.reset();
  if (list.getLength() <= 0) return false;
  LONG position = 0;
  constant = bubValue(list, position, 0);
  return constant != nullptr;
}
