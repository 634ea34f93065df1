// SyAddrDescr: the online address record of one variable, as the symbol access hands it to
// the online back-end with each item (by value). The configuration object fills value class,
// the address word, words 2 and 5 and the object number; the rest belongs to the symbol access.
#pragma once

#include <list>
#include <utility>

#include "platform/types.h"
#include "platform/variant.h"

struct SyAddrDescr {
  static constexpr DWORD kNoValClass = 13;
  static constexpr DWORD kNoKind = 7;

  DWORD valClass = kNoValClass;
  DWORD word1 = 0;
  DWORD word2 = 0;
  DWORD address = 0;
  DWORD word4 = 0;
  DWORD word5 = kNoKind;
  USHORT objNumber = 0;
  BYTE onlineAddr[10] = {};
  // Kind 2: the name of the unit that holds the variable (zero-terminated).
  static constexpr size_t kUnitNameSize = 128;
  char unitName[kUnitNameSize] = {};
};

// Changed values for the system-variable server: an address record and its value.
using SyAddrValueList = std::list<std::pair<SyAddrDescr, VARIANT>>;
