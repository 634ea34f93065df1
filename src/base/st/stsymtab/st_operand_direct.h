// StASMDirectOperand: a direct process-image address, either of a direct-variable entry or
// parsed from an address text ("I"/"Q", width "X", "B", "W" or "D", byte offset, bit).
//
// The address word carries the segment in bits 24 to 31 (0xF8 input image, 0xF6 output
// image), for a bit address the bit number with 0x80 added in bits 16 to 23, and the byte
// offset in bits 0 to 15. The separate bit offset stays -1 unless a creator sets it.
//
// Thread rules: as StASMOperand.
#pragma once

#include "base/st/stsymtab/st_operand.h"

// Segment bytes of direct addresses.
inline constexpr BYTE ST_DIRECT_SEG_OUTPUT = 0xF6;
inline constexpr BYTE ST_DIRECT_SEG_INPUT = 0xF8;
inline constexpr BYTE ST_DIRECT_SEG_READONLY = 0xFC;
// Marks a bit address in bits 16 to 23 of the address word.
inline constexpr DWORD ST_DIRECT_BIT_MARK = 0x80;

class StASMDirectOperand : public StASMOperand {
 public:
  StASMDirectOperand(StSymbEntryID symID, StTypeID typeID, LONG machMode, DWORD address)
      : StASMOperand(typeID, machMode), m_address(address), m_symID(symID) {}
  // An address from a text: bitPlusOne is the bit number plus one, 0 for a byte, word or
  // double-word access; input selects the input image, else the output image.
  StASMDirectOperand(StTypeID typeID, LONG machMode, WORD byteOffset, WORD bitPlusOne, BYTE input);
  StASMDirectOperand(const StASMDirectOperand& other) = default;

  LONG getOperandKind() const override { return ST_OPK_DIRECT; }
  StASMOperandPtr clone() const override;
  LONG getStorageClass() const override { return ST_OPS_DIRECT; }
  LONG getAccessMode() const override { return ST_OPA_VALUE; }
  bool isSimpleOperand() const override { return true; }
  bool hasStaticAddress() const override { return true; }
  // The address word plus FixOff (the word's bit pattern as a signed number).
  LONG getAddress() const override;
  void setBitOffset(LONG bitOffset) override { m_bitOffset = bitOffset; }
  LONG getBitOffset() const override { return m_bitOffset; }
  StSymbEntryID getSymID() const override { return m_symID; }
  // The address word in hexadecimal; no base fields.
  std::ostream& dump(std::ostream& os) const override;

  DWORD getAddressWord() const { return m_address; }
  BYTE getSegment() const { return static_cast<BYTE>(m_address >> 24); }
  // Input, output and the read-only area can be read; only input and output written.
  bool isReadableArea() const;
  bool isWritableArea() const;

 private:
  DWORD m_address;
  StSymbEntryID m_symID;
  LONG m_bitOffset = -1;
};
