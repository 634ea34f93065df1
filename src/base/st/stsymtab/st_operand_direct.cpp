#include "base/st/stsymtab/st_operand_direct.h"

#include <ios>

namespace {
DWORD buildAddressWord(WORD byteOffset, WORD bitPlusOne, BYTE input) {
  DWORD word = 0;
  // The bit field is one byte wide; a larger argument must not spill into the segment.
  if (bitPlusOne > 0) word |= ((static_cast<DWORD>(bitPlusOne - 1) + ST_DIRECT_BIT_MARK) & 0xFF) << 16;
  word |= byteOffset;
  word |= static_cast<DWORD>(input ? ST_DIRECT_SEG_INPUT : ST_DIRECT_SEG_OUTPUT) << 24;
  return word;
}
}  // namespace

StASMDirectOperand::StASMDirectOperand(StTypeID typeID, LONG machMode, WORD byteOffset,
                                       WORD bitPlusOne, BYTE input)
    : StASMOperand(typeID, machMode), m_address(buildAddressWord(byteOffset, bitPlusOne, input)) {}

StASMOperandPtr StASMDirectOperand::clone() const {
  return std::make_unique<StASMDirectOperand>(*this);
}

LONG StASMDirectOperand::getAddress() const {
  // Unsigned arithmetic: the segment byte makes the word negative as a signed number.
  return static_cast<LONG>(m_address + static_cast<DWORD>(getFixOff()));
}

bool StASMDirectOperand::isReadableArea() const {
  const BYTE seg = getSegment();
  return seg == ST_DIRECT_SEG_OUTPUT || seg == ST_DIRECT_SEG_INPUT || seg == ST_DIRECT_SEG_READONLY;
}

bool StASMDirectOperand::isWritableArea() const {
  const BYTE seg = getSegment();
  return seg == ST_DIRECT_SEG_OUTPUT || seg == ST_DIRECT_SEG_INPUT;
}

std::ostream& StASMDirectOperand::dump(std::ostream& os) const {
  return os << "DirectOperand -> " << std::hex << m_address << std::dec;
}
