// StStoreMark: the mark byte of every persistent object of the symbol table (type nodes,
// constants, entries). Bit 0 keeps the object on a filtered write and doubles as the export
// mark; the other bits belong to the owners of the object.
#pragma once

#include "platform/types.h"

class StStoreMark {
 public:
  static constexpr BYTE kKeepBit = 0x01;

  BYTE getMark() const { return m_mark; }
  void setMark(BYTE mark) { m_mark = mark; }
  bool isMarked() const { return (m_mark & kKeepBit) != 0; }
  void mark() { m_mark = static_cast<BYTE>(m_mark | kKeepBit); }
  void unmark() { m_mark = static_cast<BYTE>(m_mark & ~kKeepBit); }

 private:
  BYTE m_mark = 0;
};
