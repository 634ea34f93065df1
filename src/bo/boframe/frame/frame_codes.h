// Result codes of the frame's data containers and the frame type, bare (the host sees them
// widened with kFrameCodeBase). They extend the variable containers' codes (BOVarContCode).
#pragma once

#include "bo/boframe/frame_type_var_cont.h"
#include "platform/types.h"

enum BOFrameCode : LONG {
  BOF_OK = 0,
  BOF_NO_SYSVAR_TAB = 5,    // loadTypeData: the type has no system-variable table
  BOF_NO_STORAGE_YET = 5,   // getStorage: the object has no storage yet (tolerated)
  BOF_NOT_SUPPORTED = 9,
  BOF_NO_TYPE = 10,         // no type data part or no description file
  BOF_NULL_POINTER = 12,
  BOF_NO_SUCH_KIND = 13,    // kind missing in a snapshot
  BOF_WRITE_ERROR = 21,     // part not in memory, or a stream error while writing
  BOF_READ_ERROR = 27,
  BOF_OPEN_FAILED = 57,     // a section cannot be opened
  BOF_INTERNAL = 0xFFFF,
};

// The component part of the frame's HRESULT-style result words.
inline constexpr DWORD kFrameCodeBase = 0xBE130000;
// A bare code below 0x10000 widened to the frame's result word; others unchanged.
inline constexpr DWORD frameResult(DWORD code) { return code != 0 && code < 0x10000 ? kFrameCodeBase | code : code; }
