// BoIODataEntry: one I/O address that an instance uses on its device (a logical address range, a
// single bit, an array or a drive telegram area), as the generated I/O list fills it and the host
// receives it through IMC_InternalBO (makeOutParam). Its section form follows the fields'
// declaration order.
//
// Value class; no locks.
#pragma once

#include <map>

#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "hostif/internal_bo.h"
#include "platform/types.h"

class BoIODataEntry {
 public:
  // The data type of an entry whose type is not set.
  static constexpr LONG kTypeUnset = 30;
  // The bit argument and the default bit field of an entry that addresses no bit.
  static constexpr BYTE kNoBit = 255;
  // Bit field of an addressed bit: this flag plus the bit number.
  static constexpr BYTE kBitAddressed = 0x80;
  // Flag bit of a drive telegram area.
  static constexpr DWORD kFlagTelegramArea = 0x2;
  // Data types of elementary accesses (the elementary type codes).
  static constexpr LONG kTypeBit = 1;
  static constexpr LONG kTypeByte = 2;
  static constexpr LONG kTypeWord = 3;
  static constexpr LONG kTypeDWord = 4;
  // Host address type and modes of a new entry.
  static constexpr DWORD kDefaultAddressType = 5;
  static constexpr DWORD kDefaultMode = 3;

  BoIODataEntry() = default;

  // A range of `size` bytes (1, 2 or 4) or, for a bit other than kNoBit, that bit of the byte at
  // firstAddress. addressType is the caller's area type (0, 1, 2, 3, 5, 6), translated with the
  // modes; at the first invalid one the rest keep their previous values (traced).
  void setIOAddress(const String& name, LONG id, WORD firstAddress, BYTE bit, DWORD size, bool input, DWORD addressType,
                    DWORD mode1, DWORD mode2);
  // An array of `count` elements of the external type number `type`.
  void setIOAddressArray(const String& name, LONG id, WORD firstAddress, LONG type, WORD count, bool input,
                         DWORD addressType, DWORD mode1, DWORD mode2);
  // The BYTE array of a drive telegram of the type (its length for the direction), flagged as a
  // telegram area.
  void setTelegramArea(const String& name, LONG id, WORD firstAddress, DWORD telegramType, bool input,
                       DWORD addressType, DWORD mode1, DWORD mode2);

  // Inserts the pair; a name already present keeps its value.
  void addException(const String& name, LONG value) { m_exceptions.emplace(name, value); }
  void clearExceptions() { m_exceptions.clear(); }

  // Fills the host's record (zeroed first): S_OK; E_POINTER for a null record; E_OUTOFMEMORY when a
  // text or the exception array cannot be allocated, then the record holds only zeros and nothing
  // stays allocated.
  HRESULT makeOutParam(ESIOData* record) const;
  // The reverse: takes the fields and exceptions from the record and frees its task-memory parts,
  // leaving it without them (count 0). S_OK; E_POINTER for a null record.
  HRESULT setFromOutParam(ESIOData* record);

  String m_name;
  LONG m_id = -1;
  WORD m_firstAddress = 0;
  WORD m_lastAddress = 0;
  LONG m_dataType = kTypeUnset;
  WORD m_arrayCount = 0;
  BYTE m_bit = kNoBit;
  bool m_input = false;
  bool m_array = false;
  DWORD m_addressType = kDefaultAddressType;
  DWORD m_mode1 = kDefaultMode;
  DWORD m_mode2 = kDefaultMode;
  DWORD m_flags = 0;
  std::map<String, LONG> m_exceptions;

 private:
  void setPlace(const String& name, LONG id, WORD firstAddress);
  void translateAreaAndModes(DWORD addressType, DWORD mode1, DWORD mode2);
};

bool operator==(const BoIODataEntry& a, const BoIODataEntry& b);

// Section forms: the fields in declaration order, each but the exception map followed by a blank;
// the reader stops at the first error of the section.
FsSecCl& operator<<(FsSecCl& s, const BoIODataEntry& entry);
FsSecCl& operator>>(FsSecCl& s, BoIODataEntry& entry);
