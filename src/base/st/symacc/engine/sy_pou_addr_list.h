// The address translations of a program unit's online values: where the variables of an
// area, or of one address, lie on the device when the table cannot complete their address
// itself (address forms 4 and 5).
//
// Threads: a list belongs to the request that made it.
#pragma once

#include <vector>

#include "platform/types.h"

struct SyPouAddrEntry {
  DWORD key = 0;      // an area (top byte, low 24 bits 0) or a whole address
  DWORD address = 0;  // the translated address; its top byte gives the form
  DWORD extra = 0;    // the word the address form carries besides the address
  bool valid = false;
};

using SyPouAddrList = std::vector<SyPouAddrEntry>;
