// MCVarVariant: one typed item of a runtime value list, the form in which a variable's value
// travels to and from the device: each elementary part of a variable is one item at its own
// offset in the variable's value image. The engine builds the lists (CSyValueListHelper); the
// online back-ends fill or send them.
//
// 64-bit layout, the device record's fields in the same order:
//   type code   LONG     the device's data-variant codes (TypeCode)
//   value       8 bytes  a scalar in host byte order from the first byte on; for a byte block
//                        or counted string the first 32 bits are the buffer size
//   offset      DWORD    byte offset of the part in the variable's storage (low 24 bits)
//   access      LONG     the device's access result (255: accessed)
//   good        BOOL     the item holds a value
// The device record keeps the buffer's 32-bit address in the value's second word; a 64-bit
// address does not fit, so the item owns its buffer beside the record (m_buffer).
//
// Thread rules: an item belongs to the list and request that hold it.
#pragma once

#include <list>
#include <vector>

#include "platform/types.h"
#include "platform/variant.h"

class MCVarVariant {
 public:
  enum TypeCode : LONG {
    kSInt = 0, kInt = 1, kDInt = 2, kLInt = 3, kUSInt = 4, kUInt = 5, kUDInt = 6, kULInt = 7,
    kReal = 8, kLReal = 9, kBlock = 10, kString = 11, kTwoWords = 12, kNone = 13,
  };
  static constexpr LONG kAccessed = 255;
  static constexpr DWORD kOffsetMask = 0x00FFFFFF;

  MCVarVariant() = default;
  // An item without value.
  MCVarVariant(LONG typeCode, DWORD offset) : m_typeCode(typeCode), m_offset(offset) {}
  // A counted string of at most maxLength characters: a buffer of maxLength + 3 bytes of which
  // maxLength + 2 count (byte 1 the current length, the characters from byte 2).
  static MCVarVariant makeString(DWORD offset, DWORD maxLength);

  // Sets the VARIANT's type and value (not cleared first); false for a code without one.
  bool valueToCOMVariant(VARIANT& out) const;
  // Takes type code and value from a VARIANT of an item type, and marks the item good; false
  // (the item unchanged) for any other VARIANT type.
  bool valueFromCOMVariant(const VARIANT& in);
  // The VARIANT type of the type code, VT_EMPTY for codes without one.
  VARTYPE getVarType() const;
  // The device's access result; the item is good when it is kAccessed.
  void setAccessResult(LONG result) {
    m_access = result;
    m_good = result == kAccessed ? TRUE : FALSE;
  }

  LONG getTypeCode() const { return m_typeCode; }
  DWORD getOffset() const { return m_offset; }
  LONG getAccessResult() const { return m_access; }
  bool isGood() const { return m_good != FALSE; }
  // The 32-bit value word (integers of up to 32 bits).
  DWORD getUDInt() const;
  // All eight value bytes as one number (a device back-end packs and unpacks them).
  ULONGLONG getValueBits() const;
  void setValueBits(ULONGLONG bits);
  // Buffer of a byte block or counted string, and its size (the value's first word).
  std::vector<BYTE>& buffer() { return m_buffer; }
  const std::vector<BYTE>& buffer() const { return m_buffer; }
  DWORD getBufferSize() const;
  void setBufferSize(DWORD size);
  // Marks a string or block item as holding a value.
  void setGood() { m_good = TRUE; }

 private:
  LONG m_typeCode = kNone;
  BYTE m_value[8] = {};
  DWORD m_offset = 0;
  LONG m_access = 0;
  BOOL m_good = FALSE;
  std::vector<BYTE> m_buffer;
};

// A variable's runtime value list, in offset order.
using MCVarVariantList = std::list<MCVarVariant>;

// Raw bytes: a variable as the drive's raw-bytes addresses (syntax 0xA1) carry it, its items'
// values one after the other, each item's bytes in the drive's order.
// Bytes of an item in raw bytes; 0 for the codes they do not carry (64-bit integers, blocks,
// strings).
ULONG syRawItemSize(LONG typeCode);
// Fills the items [first, last) from raw bytes (a VT_ARRAY of one-byte elements), each item's
// bytes reversed into the host's order, and marks them good. An item the value cannot fill (no
// byte array, too few bytes left, a code without size) is left without value; false then.
bool syDecodeRawBytes(const VARIANT& value, MCVarVariantList::iterator first, MCVarVariantList::iterator last);
