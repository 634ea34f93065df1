// The address records a symbol table hands to online services and HMIs:
// StTISAddress (where a value lives for the online access of a device, by kind),
// BubAnyPointer (the 10-byte address record of the device protocol, big-endian) and
// StBubAddrList (the layout of a value as a list of tagged words, so an HMI can split the
// bytes it reads). The records only hold and compare bytes; StSymbTable fills them.
//
// Thread rules: value objects of one thread at a time.
#pragma once

#include <memory>

#include "base/st/stsymtab/st_typeword.h"
#include "platform/types.h"

// Kinds of a TIS address record.
enum StTISKind : LONG {
  ST_TIS_TO_SYSVAR = 0,
  ST_TIS_PROCESS_IMAGE = 1,
  ST_TIS_UNIT_GLOBAL = 2,
  ST_TIS_BLOCK_GLOBAL = 3,
  ST_TIS_TSI_HMI = 4,
  ST_TIS_SYSVAR_NUMBER = 6,
  ST_TIS_NONE = 7,
};

struct StTISAddress {
  static constexpr size_t kExtraSize = 128;
  // A unit name keeps room for its terminating NUL.
  static constexpr size_t kMaxUnitName = kExtraSize - 1;

  DWORD valClass = ST_VC_NONE;
  DWORD typeWord = 0;
  DWORD size = 0;
  LONG address = 0;
  DWORD reserved = 0;
  LONG kind = ST_TIS_NONE;
  BYTE extra[kExtraSize] = {};

  // Kinds 0, 3 and 4: one 32-bit number.
  void setExtraWord(DWORD word);
  DWORD getExtraWord() const;
  // Kind 6: two 16-bit numbers.
  void setExtraPair(USHORT first, USHORT second);
  USHORT getExtraFirst() const;
  USHORT getExtraSecond() const;
  // Kind 2: at most kMaxUnitName characters are kept, always NUL-terminated.
  void setUnitName(const char* name);
  const char* getUnitName() const { return reinterpret_cast<const char*>(extra); }
};

// Equality ignores kind and type word; the extra field counts by the first record's kind.
bool operator==(const StTISAddress& a, const StTISAddress& b);
// The order of map keys: value class, address, reserved, size, then the extra by kind.
bool operator<(const StTISAddress& a, const StTISAddress& b);

// Transport type codes of the 10-byte record and the HMI lists.
enum StTransportType : BYTE {
  ST_TT_NONE = 0,
  ST_TT_BOOL = 1,
  ST_TT_BYTE = 2,
  ST_TT_SINT = 3,
  ST_TT_WORD = 4,
  ST_TT_INT = 5,
  ST_TT_DWORD = 6,
  ST_TT_DINT = 7,
  ST_TT_REAL = 8,
  ST_TT_DATE = 9,
  ST_TT_TOD = 10,
  ST_TT_TIME = 11,
  ST_TT_DT = 14,
  ST_TT_LREAL = 48,
  ST_TT_LWORD = 49,
  ST_TT_LINT = 50,
  ST_TT_STRING = 51,
};

BYTE transportTypeOfValClass(LONG valClass);
// Elementary codes and the STRING word; 0 for anything else.
BYTE transportTypeOfTypeSpec(StTypeSpec word);
// The type word a transport type reads back as (unsigned forms for BYTE, WORD, ...).
StTypeSpec typeSpecOfTransportType(BYTE transport);

class BubAnyPointer {
 public:
  static constexpr size_t kSize = 10;
  enum Syntax : BYTE { SYNTAX_ANY = 0x10, SYNTAX_EXTENDED = 0xA1, SYNTAX_SYSVAR = 0xA2, SYNTAX_TRANSLATED = 0xA3 };
  enum Area : BYTE { AREA_INPUT = 0x81, AREA_OUTPUT = 0x82, AREA_BLOCK = 0x84 };
  enum Selector : LONG { SELECT_INPUT = 0, SELECT_OUTPUT = 1, SELECT_BLOCK = 2 };

  BubAnyPointer() { clear(); }
  void clear();

  // Each builder clears the record first and answers false (record cleared) on a refusal.
  // bitPlusOne: the bit number plus one, 0 for a byte address.
  bool setAnyPointer(LONG valClass, LONG selector, DWORD byteOffset, LONG bitPlusOne, DWORD count, USHORT block);
  bool setTimeAnyPointer(LONG code, DWORD byteOffset, DWORD count, USHORT block);
  bool setExtendedStd(StTypeSpec typeWord, USHORT toNumber, DWORD address, DWORD size);
  bool setSysVarPointer(USHORT toNumber, LONG valClass, USHORT sysVarNumber, DWORD count, USHORT index,
                        bool withIndex);
  bool setTranslatedPointer(USHORT contextWord, LONG valClass, USHORT ownerID, USHORT entryAddress);

  bool getExtendedStd(StTypeSpec& typeWord, USHORT& toNumber, DWORD& address, DWORD& size) const;
  bool getTranslatedPointer(USHORT& contextWord, USHORT& ownerID, USHORT& entryAddress) const;
  USHORT getCount() const { return get16(2); }
  StTypeSpec getTypeSpec() const { return typeSpecOfTransportType(m_bytes[1]); }
  // 0xA2: number * 65536 + index; 0xA1: the address; 0x10: the byte offset (the bit stays
  // apart, getBitNumber); other forms 0.
  DWORD getAddressWord() const;
  // 0x10 records: the bit of the bit address.
  LONG getBitNumber() const;
  BYTE getSyntax() const { return m_bytes[0]; }
  const BYTE* bytes() const { return m_bytes; }
  BYTE* bytes() { return m_bytes; }

 private:
  void put16(size_t at, DWORD value);
  void put24(size_t at, DWORD value);
  void put32(size_t at, DWORD value);
  USHORT get16(size_t at) const;
  DWORD get24(size_t at) const;
  DWORD get32(size_t at) const;

  BYTE m_bytes[kSize];
};

// Tags of the words of an HMI address list (bits 24-31).
enum StBubTag : BYTE { ST_BUB_STD = 0x01, ST_BUB_ARRAY = 0x02, ST_BUB_STRUCT = 0x04 };

class StBubAddrList {
 public:
  StBubAddrList() = default;
  // The words a caller hands back (count words from words; none for a null array).
  StBubAddrList(LONG count, const DWORD* words);
  // Copies take length and words; the fill position starts over.
  StBubAddrList(const StBubAddrList& other);
  StBubAddrList& operator=(const StBubAddrList& other);

  void clear();
  // A zeroed array of `length` words, fill position 0.
  void allocate(LONG length);
  // Append one word; false when the list is full or has no array.
  bool pushStd(StTypeSpec typeWord, BYTE fill);
  bool pushTransport(BYTE transport, BYTE fill);
  bool pushArray(LONG count, BYTE fill);
  bool pushStruct(LONG count, BYTE fill);

  bool isStdValueWord() const { return firstTag() == ST_BUB_STD; }
  bool isArrayValueWord() const { return firstTag() == ST_BUB_ARRAY; }
  bool isStructValueWord() const { return firstTag() == ST_BUB_STRUCT; }
  // Array first word: its count; else 0.
  LONG getFirstCount() const;
  // Elementary first word: its type word; else 0.
  StTypeSpec getFirstTypeSpec() const;

  LONG getLength() const { return m_length; }
  LONG getFill() const { return m_fill; }
  DWORD getWord(LONG index) const { return index >= 0 && index < m_length && m_words ? m_words[index] : 0; }

  static BYTE tagOf(DWORD word) { return static_cast<BYTE>(word >> 24); }
  static BYTE fillOf(DWORD word) { return static_cast<BYTE>(word >> 16); }
  static USHORT lowOf(DWORD word) { return static_cast<USHORT>(word); }

 private:
  bool push(BYTE tag, BYTE fill, DWORD low);
  BYTE firstTag() const { return m_length > 0 && m_words ? tagOf(m_words[0]) : 0; }

  LONG m_length = 0;
  std::unique_ptr<DWORD[]> m_words;
  LONG m_fill = 0;
};
