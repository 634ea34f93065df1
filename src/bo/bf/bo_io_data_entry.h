// BoIODataEntry: one I/O address that an instance uses on its device (a logical address range,
// a single bit, an array or a drive telegram area), as the generated I/O list fills it and the
// host receives it through IMC_InternalBO (makeOutParam).
//
// Value class; no locks.
#pragma once

#include <map>

#include "base/str/string.h"
#include "hostif/internal_bo.h"
#include "platform/types.h"

class BoIODataEntry {
 public:
  // The data type of an entry whose type is not set.
  static constexpr LONG kTypeUnset = 30;
  // The bit field of an entry that addresses no bit.
  static constexpr BYTE kNoBit = 255;
  // Flag bit of a drive telegram area.
  static constexpr DWORD kFlagTelegramArea = 0x2;

  BoIODataEntry() = default;

  // Inserts the pair; a name already present keeps its value.
  void addException(const String& name, LONG value) { m_exceptions.emplace(name, value); }
  void clearExceptions() { m_exceptions.clear(); }

  // Fills the host's record (zeroed first): S_OK; E_POINTER for a null record; E_OUTOFMEMORY
  // when a text or the exception array cannot be allocated, then the record holds only zeros
  // and nothing stays allocated.
  HRESULT makeOutParam(ESIOData* record) const;

  String m_name;
  LONG m_id = -1;
  WORD m_firstAddress = 0;
  WORD m_lastAddress = 0;
  LONG m_dataType = kTypeUnset;
  WORD m_arrayCount = 0;
  BYTE m_bit = kNoBit;
  bool m_input = false;
  bool m_array = false;
  DWORD m_addressType = 5;
  DWORD m_mode1 = 3;
  DWORD m_mode2 = 3;
  DWORD m_flags = 0;
  std::map<String, LONG> m_exceptions;
};
