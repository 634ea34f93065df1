// Result words of the configuration interfaces (component 0x0C) and the small code mappings of
// configuration descriptions and addresses.
#pragma once

#include "co/result_code.h"
#include "platform/types.h"

inline constexpr DWORD CFG_COMPONENT = 0xBE0C0000;
inline constexpr DWORD CFG_RET_OK = 0;
inline constexpr DWORD CFG_RET_BAD_INST_HANDLE = 0xBE0C0005;
inline constexpr DWORD CFG_RET_NO_ONLINE_WRITE = 0xBE0C0006;
inline constexpr DWORD CFG_RET_ACCESS_REFUSED = 0xBE0C000C;
inline constexpr DWORD CFG_RET_NOT_FOUND = 0xBE0C000D;
inline constexpr DWORD CFG_RET_STATE = 0xBE0C000E;
inline constexpr DWORD CFG_RET_PROTECTION = 0xBE0C0010;
inline constexpr DWORD CFG_RET_NOT_ONLINE = 0xBE0C0018;
inline constexpr DWORD CFG_RET_NOT_ONLINE_CONSISTENT = 0xBE0C0019;
inline constexpr DWORD CFG_RET_LIST_ITEM = 0xBE0C001E;
inline constexpr DWORD CFG_RET_INTERNAL = 0xBE0CFFFF;
// The type of a value does not take the caller's VARIANT.
inline constexpr DWORD CFG_RET_TYPE = 0xBE0C0021;

// A container, instance or path code: nonzero codes below 0x10000 get the component.
constexpr DWORD widenCfgCode(DWORD code) { return widenCode(code, CFG_COMPONENT); }

// Bits of the access word.
inline constexpr DWORD CFG_ACC_ONLINE = 0x1;
inline constexpr DWORD CFG_ACC_OFFLINE = 0x2;
inline constexpr DWORD CFG_ACC_AREA_100 = 0x100;
inline constexpr DWORD CFG_ACC_AREA_200 = 0x200;
inline constexpr DWORD CFG_ACC_AREA_400 = 0x400;
inline constexpr DWORD CFG_ACC_AREA_800 = 0x800;
inline constexpr DWORD CFG_ACC_AREAS = 0xFF00;
inline constexpr DWORD CFG_ACC_ASYNC_READ = 0x10000;

// Bits of the direction of checkAccessFlags.
inline constexpr DWORD CFG_DIR_READ = 0x1;
inline constexpr DWORD CFG_DIR_WRITE = 0x2;
inline constexpr DWORD CFG_DIR_HAS_ONLINE = 0x4;

// Kind word of descriptions: 0 variable or constant, 6 user type, 8 anything else.
DWORD cfgEntryKind(LONG stEntryKind);
// Data-type code of descriptions: the elementary codes the device knows, else 30.
DWORD cfgElementaryType(LONG stElementaryCode);
// Access bits of a description.
DWORD cfgAccessBits(bool readable, bool writable);
