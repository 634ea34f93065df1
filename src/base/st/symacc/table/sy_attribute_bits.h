// The attribute word of a symbol description: kind bits of program units, scope, table and
// access bits, and the online flags. setPOEKindBits and setParamKindBits set the bits of a
// program unit's kind and of an access.
#pragma once

#include "platform/types.h"

enum SyAttributeBits : DWORD {
  SY_ATTR_TASK = 0x1,
  SY_ATTR_PROGRAM = 0x2,
  SY_ATTR_FUNCTION_BLOCK = 0x4,
  SY_ATTR_FUNCTION = 0x8,            // a function whose function flag is clear
  SY_ATTR_FUNCTION_FLAGGED = 0x10,   // a function whose function flag is set
  SY_ATTR_POU_KINDS = 0x1F,
  SY_ATTR_EXPORT = 0x20,
  SY_ATTR_IMPORT = 0x40,
  SY_ATTR_PRIVATE = 0x80,
  SY_ATTR_SYSTEM_VARIABLE = 0x100,
  SY_ATTR_DIRECT_VARIABLE = 0x200,
  SY_ATTR_POU_OTHER_TYPE = 0x400,
  SY_ATTR_ADDRESS_CONTEXT = 0x1000,
  SY_ATTR_INTERFACE_TABLE = 0x2000,
  SY_ATTR_READ_ONLY = 0x4000,
  SY_ATTR_WRITE_ONLY = 0x8000,
  SY_ATTR_READ_WRITE = 0x10000,
  SY_ATTR_TEMP = 0x20000,
  SY_ATTR_VARIABLE_KIND = 0x100000,  // entry kinds 3, 4, 5, 19, 20
  SY_ATTR_CONSTANT = 0x200000,       // a constant operand without an entry of its own
  SY_ATTR_READABLE = 0x1000000,
  SY_ATTR_WRITABLE = 0x2000000,
  SY_ATTR_ENTRY_BITS = 0x0F000000,   // bits 24-27, set by setEntryAttrBits
  SY_ATTR_RETAIN = 0x40000000,
  SY_ATTR_BUILT = 0x80000000,
};

// Entry kinds of program units as setPOEKindBits reads them.
enum SyPouKind : LONG {
  SY_POU_FUNCTION = 6,
  SY_POU_FUNCTION_BLOCK = 7,
  SY_POU_PROGRAM = 8,
  SY_POU_TASK = 9,
};

// Clears bits 0-4, then sets the kind's bit; false (bits cleared) for another kind.
bool setPOEKindBits(LONG kind, DWORD& word, bool functionFlag);
// Clears bit 10, then sets the access's bit (1 0x400, 2 read-only, 3 write-only, 4 read-write,
// 5 temp/local, 0 none); false for any other access.
bool setParamKindBits(LONG access, DWORD& word);
