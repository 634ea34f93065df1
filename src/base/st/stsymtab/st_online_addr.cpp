/*
 * Packs value locations into byte records and tagged words, reads them back and orders them as map
 * keys. Two tables turn value classes and type words into one-byte transport codes, shared by the
 * pointer builders and the word list; a third turns codes back into type words. Each builder of
 * the 10-byte record clears it, checks its arguments and only then writes, and the syntax byte at
 * offset 0 tells the readers how to take the rest. A word list needs its array before words can be
 * pushed.
 */
#include "base/st/stsymtab/st_online_addr.h"

#include <algorithm>
#include <cstring>

namespace {

// 24 bits of bit address: the byte offset times 8 plus the bit.
constexpr DWORD kMaxBitAddress = 0xFFFFFF;
constexpr LONG kBitsPerByte = 8;

// Compares instead of subtracting, since a - b can overflow for operands far apart, such as the
// smallest LONG and 1.
int compareSigned(LONG a, LONG b) { return a < b ? -1 : (a > b ? 1 : 0); }

template <class T>
int compareValues(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// Touches only the first four bytes, in native order; the rest of extra keeps what it held. A pair
// from setExtraPair lies in the same four bytes.
void StTISAddress::setExtraWord(DWORD word) { std::memcpy(extra, &word, sizeof word); }

DWORD StTISAddress::getExtraWord() const {
  DWORD word = 0;
  std::memcpy(&word, extra, sizeof word);
  return word;
}

void StTISAddress::setExtraPair(USHORT first, USHORT second) {
  std::memcpy(extra, &first, sizeof first);
  std::memcpy(extra + sizeof first, &second, sizeof second);
}

USHORT StTISAddress::getExtraFirst() const {
  USHORT v = 0;
  std::memcpy(&v, extra, sizeof v);
  return v;
}

USHORT StTISAddress::getExtraSecond() const {
  USHORT v = 0;
  std::memcpy(&v, extra + sizeof v, sizeof v);
  return v;
}

void StTISAddress::setUnitName(const char* name) {
  // Zeroing the whole field removes the tail of a longer earlier name and supplies the NUL: at
  // most 127 of the 128 bytes are copied, so the last one stays 0. A null name leaves an empty
  // one.
  std::memset(extra, 0, sizeof extra);
  if (name == nullptr) return;
  std::memcpy(extra, name, strnlen(name, kMaxUnitName));
}

bool operator==(const StTISAddress& a, const StTISAddress& b) {
  if (a.valClass != b.valClass || a.address != b.address || a.reserved != b.reserved || a.size != b.size) {
    return false;
  }
  switch (a.kind) {
    case ST_TIS_TO_SYSVAR:
      // The upper half of the word does not count for this kind; operator< reads the same half, so
      // both agree on which keys are equal.
      return a.getExtraFirst() == b.getExtraFirst();
    case ST_TIS_BLOCK_GLOBAL:
    case ST_TIS_TSI_HMI:
    case ST_TIS_SYSVAR_NUMBER:
      // For ST_TIS_SYSVAR_NUMBER the word covers both halves of the pair in one comparison.
      return a.getExtraWord() == b.getExtraWord();
    case ST_TIS_UNIT_GLOBAL:
      return strncmp(a.getUnitName(), b.getUnitName(), StTISAddress::kExtraSize) == 0;
    default:
      return true;
  }
}

bool operator<(const StTISAddress& a, const StTISAddress& b) {
  // The DWORD fields are ordered as signed numbers, so a size of 0xFFFFFFFF sorts before 0.
  int c = compareSigned(static_cast<LONG>(a.valClass), static_cast<LONG>(b.valClass));
  if (c == 0) c = compareSigned(a.address, b.address);
  if (c == 0) c = compareSigned(static_cast<LONG>(a.reserved), static_cast<LONG>(b.reserved));
  if (c == 0) c = compareSigned(static_cast<LONG>(a.size), static_cast<LONG>(b.size));
  if (c != 0) return c < 0;
  switch (a.kind) {
    case ST_TIS_TO_SYSVAR:
      return a.getExtraFirst() < b.getExtraFirst();
    case ST_TIS_UNIT_GLOBAL:
      return strncmp(a.getUnitName(), b.getUnitName(), StTISAddress::kExtraSize) < 0;
    case ST_TIS_BLOCK_GLOBAL:
      // Signed here but unsigned for ST_TIS_TSI_HMI: the extra word 0xFFFFFFFF sorts before 0 in
      // this case and after it in the next.
      return static_cast<LONG>(a.getExtraWord()) < static_cast<LONG>(b.getExtraWord());
    case ST_TIS_TSI_HMI:
      return a.getExtraWord() < b.getExtraWord();
    case ST_TIS_SYSVAR_NUMBER:
      // The halves are compared one by one, because the order of the combined word would depend on
      // the machine's byte order.
      c = compareValues(a.getExtraFirst(), b.getExtraFirst());
      return c != 0 ? c < 0 : a.getExtraSecond() < b.getExtraSecond();
    default:
      return false;
  }
}

// Unsigned classes share the codes of the bit-string types. No class yields BOOL or a date or time
// code, which is why setAnyPointer sets BOOL itself and setTimeAnyPointer takes an elementary code
// instead.
BYTE transportTypeOfValClass(LONG valClass) {
  switch (valClass) {
    case ST_VC_SINT: return ST_TT_SINT;
    case ST_VC_INT: return ST_TT_INT;
    case ST_VC_DINT: return ST_TT_DINT;
    case ST_VC_LINT: return ST_TT_LINT;
    case ST_VC_USINT: return ST_TT_BYTE;
    case ST_VC_UINT: return ST_TT_WORD;
    case ST_VC_UDINT: return ST_TT_DWORD;
    case ST_VC_ULINT: return ST_TT_LWORD;
    case ST_VC_REAL: return ST_TT_REAL;
    case ST_VC_LREAL: return ST_TT_LREAL;
    case ST_VC_STRING: return ST_TT_STRING;
    default: return ST_TT_NONE;
  }
}

BYTE transportTypeOfTypeSpec(StTypeSpec word) {
  // STRING is matched as a whole word, apart from the elementary codes of the switch.
  if (word == ST_TS_STRING) return ST_TT_STRING;
  if (!isBasicType(word)) return ST_TT_NONE;
  switch (basicTypeCode(word)) {
    case ST_BOOL: return ST_TT_BOOL;
    case ST_BYTE:
    case ST_USINT: return ST_TT_BYTE;
    case ST_SINT: return ST_TT_SINT;
    case ST_WORD:
    case ST_UINT: return ST_TT_WORD;
    case ST_INT: return ST_TT_INT;
    case ST_DWORD:
    case ST_UDINT: return ST_TT_DWORD;
    case ST_DINT: return ST_TT_DINT;
    case ST_REAL: return ST_TT_REAL;
    case ST_DATE: return ST_TT_DATE;
    case ST_TOD: return ST_TT_TOD;
    case ST_TIME: return ST_TT_TIME;
    case ST_DT: return ST_TT_DT;
    case ST_LREAL: return ST_TT_LREAL;
    case ST_LWORD:
    case ST_ULINT: return ST_TT_LWORD;
    case ST_LINT: return ST_TT_LINT;
    default: return ST_TT_NONE;
  }
}

// Not a full inverse of transportTypeOfTypeSpec: ST_BYTE and ST_USINT both become ST_TT_BYTE,
// which reads back as ST_USINT.
StTypeSpec typeSpecOfTransportType(BYTE transport) {
  LONG code = -1;
  switch (transport) {
    case ST_TT_BOOL: code = ST_BOOL; break;
    case ST_TT_BYTE: code = ST_USINT; break;
    case ST_TT_SINT: code = ST_SINT; break;
    case ST_TT_WORD: code = ST_UINT; break;
    case ST_TT_INT: code = ST_INT; break;
    case ST_TT_DWORD: code = ST_UDINT; break;
    case ST_TT_DINT: code = ST_DINT; break;
    case ST_TT_REAL: code = ST_REAL; break;
    case ST_TT_DATE: code = ST_DATE; break;
    case ST_TT_TOD: code = ST_TOD; break;
    case ST_TT_TIME: code = ST_TIME; break;
    case ST_TT_DT: code = ST_DT; break;
    case ST_TT_LREAL: code = ST_LREAL; break;
    case ST_TT_LWORD: code = ST_ULINT; break;
    case ST_TT_LINT: code = ST_LINT; break;
    case ST_TT_STRING: return ST_TS_STRING;
    default: return 0;
  }
  return fromBasicType(static_cast<StTypeSpec>(code));
}

void BubAnyPointer::clear() { std::memset(m_bytes, 0, sizeof m_bytes); }

// Stores the low 16 bits, high byte first, and drops the upper ones; put24 and put32 rely on this
// when they pass the whole value on.
void BubAnyPointer::put16(size_t at, DWORD value) {
  m_bytes[at] = static_cast<BYTE>(value >> 8);
  m_bytes[at + 1] = static_cast<BYTE>(value);
}

void BubAnyPointer::put24(size_t at, DWORD value) {
  m_bytes[at] = static_cast<BYTE>(value >> 16);
  put16(at + 1, value);
}

void BubAnyPointer::put32(size_t at, DWORD value) {
  put16(at, value >> 16);
  put16(at + 2, value);
}

USHORT BubAnyPointer::get16(size_t at) const { return static_cast<USHORT>(m_bytes[at] << 8 | m_bytes[at + 1]); }

DWORD BubAnyPointer::get24(size_t at) const { return static_cast<DWORD>(m_bytes[at]) << 16 | get16(at + 1); }

DWORD BubAnyPointer::get32(size_t at) const { return static_cast<DWORD>(get16(at)) << 16 | get16(at + 2); }

bool BubAnyPointer::setAnyPointer(LONG valClass, LONG selector, DWORD byteOffset, LONG bitPlusOne, DWORD count,
                                  USHORT block) {
  clear();
  BYTE transport = transportTypeOfValClass(valClass);
  // The count limit matches its 16-bit field; 0x10000 would be stored as 0.
  if (transport == ST_TT_NONE || bitPlusOne < 0 || bitPlusOne > kBitsPerByte || count == 0 || count > 0xFFFF) {
    return false;
  }
  // A bit address covers exactly one bit, and BOOL replaces the code of the value class, which
  // must still be a known one.
  if (bitPlusOne != 0) {
    if (count != 1) return false;
    transport = ST_TT_BOOL;
  }
  BYTE area = 0;
  switch (selector) {
    case SELECT_INPUT: area = AREA_INPUT; break;
    case SELECT_OUTPUT: area = AREA_OUTPUT; break;
    case SELECT_BLOCK: area = AREA_BLOCK; break;
    default: return false;
  }
  const DWORD bit = bitPlusOne != 0 ? static_cast<DWORD>(bitPlusOne - 1) : 0;
  // Dividing the limit avoids an overflow of byteOffset * 8. The largest offset is 2097151 for any
  // bit: 2097151 * 8 + 7 is exactly 0xFFFFFF.
  if (byteOffset > (kMaxBitAddress - bit) / kBitsPerByte) return false;
  m_bytes[0] = SYNTAX_ANY;
  m_bytes[1] = transport;
  put16(2, count);
  put16(4, selector == SELECT_BLOCK ? block : 0);
  m_bytes[6] = area;
  // Byte 10 with bitPlusOne 4 gives bit 3 and 10 * 8 + 3 = 83; getAddressWord reads 83 / 8 = 10
  // and getBitNumber 83 % 8 = 3.
  put24(7, byteOffset * kBitsPerByte + bit);
  return true;
}

bool BubAnyPointer::setTimeAnyPointer(LONG code, DWORD byteOffset, DWORD count, USHORT block) {
  clear();
  if (code != ST_TIME && code != ST_TOD && code != ST_DT && code != ST_DATE) return false;
  if (count == 0 || count > 0xFFFF || byteOffset > kMaxBitAddress / kBitsPerByte) return false;
  m_bytes[0] = SYNTAX_ANY;
  m_bytes[1] = transportTypeOfTypeSpec(fromBasicType(static_cast<StTypeSpec>(code)));
  put16(2, count);
  put16(4, block);
  m_bytes[6] = AREA_BLOCK;
  put24(7, byteOffset * kBitsPerByte);
  return true;
}

// The size takes the place of the count, so getCount returns it. A type word without a transport
// code is accepted and reads back as 0.
bool BubAnyPointer::setExtendedStd(StTypeSpec typeWord, USHORT toNumber, DWORD address, DWORD size) {
  clear();
  if (size > 0xFFFF) return false;
  m_bytes[0] = SYNTAX_EXTENDED;
  m_bytes[1] = transportTypeOfTypeSpec(typeWord);
  put16(2, size);
  put16(4, toNumber);
  put32(6, address);
  return true;
}

bool BubAnyPointer::setSysVarPointer(USHORT toNumber, LONG valClass, USHORT sysVarNumber, DWORD count, USHORT index,
                                     bool withIndex) {
  clear();
  const BYTE transport = transportTypeOfValClass(valClass);
  // A numeric range test that relies on the order of the codes: it refuses NONE and BOOL below,
  // and LREAL, LWORD, LINT and STRING above.
  if (transport < ST_TT_BYTE || transport > ST_TT_REAL || count > 0xFFFF) return false;
  m_bytes[0] = SYNTAX_SYSVAR;
  m_bytes[1] = transport;
  put16(2, count);
  put16(4, toNumber);
  put16(6, sysVarNumber);
  // Without an index, bytes 8 and 9 keep the zeros from clear.
  if (withIndex) put16(8, index);
  return true;
}

bool BubAnyPointer::setTranslatedPointer(USHORT contextWord, LONG valClass, USHORT ownerID, USHORT entryAddress) {
  clear();
  const BYTE transport = transportTypeOfValClass(valClass);
  // Only the upper end is checked, so a value class without a transport code passes with code 0.
  // Bytes 2 and 3 stay 0, and with them getCount.
  if (transport > ST_TT_REAL) return false;
  m_bytes[0] = SYNTAX_TRANSLATED;
  m_bytes[1] = transport;
  put16(4, contextWord);
  put16(6, ownerID);
  put16(8, entryAddress);
  return true;
}

bool BubAnyPointer::getExtendedStd(StTypeSpec& typeWord, USHORT& toNumber, DWORD& address, DWORD& size) const {
  // On a mismatch the output arguments stay untouched.
  if (m_bytes[0] != SYNTAX_EXTENDED) return false;
  typeWord = getTypeSpec();
  size = get16(2);
  toNumber = get16(4);
  address = get32(6);
  return true;
}

bool BubAnyPointer::getTranslatedPointer(USHORT& contextWord, USHORT& ownerID, USHORT& entryAddress) const {
  if (m_bytes[0] != SYNTAX_TRANSLATED) return false;
  contextWord = get16(4);
  ownerID = get16(6);
  entryAddress = get16(8);
  return true;
}

DWORD BubAnyPointer::getAddressWord() const {
  switch (m_bytes[0]) {
    // The cast comes before the multiplication because a USHORT promotes to int, which 0xFFFF *
    // 65536 would overflow. Number 5 with index 3 gives 327683.
    case SYNTAX_SYSVAR: return static_cast<DWORD>(get16(6)) * 65536 + get16(8);
    case SYNTAX_EXTENDED: return get32(6);
    case SYNTAX_ANY: return get24(7) / kBitsPerByte;
    default: return 0;
  }
}

LONG BubAnyPointer::getBitNumber() const {
  return m_bytes[0] == SYNTAX_ANY ? static_cast<LONG>(get24(7) % kBitsPerByte) : 0;
}

StBubAddrList::StBubAddrList(LONG count, const DWORD* words) {
  allocate(words != nullptr ? count : 0);
  // The fill position stays 0, so a later push overwrites the copied words from the start.
  if (m_words) std::copy_n(words, m_length, m_words.get());
}

StBubAddrList::StBubAddrList(const StBubAddrList& other) { *this = other; }

StBubAddrList& StBubAddrList::operator=(const StBubAddrList& other) {
  // Needed because allocate drops the current array, which would be the source itself.
  if (this == &other) return *this;
  allocate(other.m_words ? other.m_length : 0);
  if (m_words) std::copy_n(other.m_words.get(), m_length, m_words.get());
  return *this;
}

void StBubAddrList::clear() {
  m_words.reset();
  m_length = 0;
  m_fill = 0;
}

void StBubAddrList::allocate(LONG length) {
  clear();
  if (length <= 0) return;
  // The length is set only after the allocation succeeded, so an exception leaves an empty,
  // consistent list. This form of make_unique zeroes the words.
  m_words = std::make_unique<DWORD[]>(static_cast<size_t>(length));
  m_length = length;
}

bool StBubAddrList::push(BYTE tag, BYTE fill, DWORD low) {
  if (!m_words || m_fill >= m_length) return false;
  // Tag 1, fill 2 and low 7 give 0x01020007. The mask keeps low out of the fill byte, and the
  // casts keep the shifts unsigned.
  m_words[m_fill++] = static_cast<DWORD>(tag) << 24 | static_cast<DWORD>(fill) << 16 | (low & 0xFFFF);
  return true;
}

bool StBubAddrList::pushStd(StTypeSpec typeWord, BYTE fill) {
  return push(ST_BUB_STD, fill, transportTypeOfTypeSpec(typeWord));
}

bool StBubAddrList::pushTransport(BYTE transport, BYTE fill) { return push(ST_BUB_STD, fill, transport); }

bool StBubAddrList::pushArray(LONG count, BYTE fill) { return push(ST_BUB_ARRAY, fill, static_cast<DWORD>(count)); }

bool StBubAddrList::pushStruct(LONG count, BYTE fill) { return push(ST_BUB_STRUCT, fill, static_cast<DWORD>(count)); }

// An empty list has first tag 0, which matches no kind, so word 0 is read only when it exists.
LONG StBubAddrList::getFirstCount() const { return isArrayValueWord() ? lowOf(m_words[0]) : 0; }

StTypeSpec StBubAddrList::getFirstTypeSpec() const {
  return isStdValueWord() ? typeSpecOfTransportType(static_cast<BYTE>(lowOf(m_words[0]))) : 0;
}
