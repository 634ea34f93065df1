// The protection tokens of the host's object model: 32-bit values that the host passes with
// calls that read or change protected data, and that the system passes back to the host. An
// operation compares a token with the one it requires; marking an object modified only asks
// that the token share a bit with kModifyProtectionMask.
//
// The values are ours (the host's object model is not available to us); they are fixed here
// once and used on both sides. Each token carries one bit of its own below a common tag, so
// the mask admits exactly the tokens whose bits it holds.
#pragma once

#include "platform/types.h"

// The project (opening, closing, caching, access mode).
inline constexpr DWORD ESProtectProject = 0x45530001u;
// The object itself (its data, version entries, extensions).
inline constexpr DWORD ESProtectObject = 0x45530002u;
// The type (type-object cache).
inline constexpr DWORD ESProtectType = 0x45530004u;
// Check, build, clean and online operations.
inline constexpr DWORD ESProtectBuild = 0x45530008u;
// The link service's parent calls (setParent, resetParent).
inline constexpr DWORD ESProtectParent = 0x45530010u;
// Access to a type's configuration (not ESProtectType).
inline constexpr DWORD ESProtectTypeConfig = 0x45530020u;
// A program's compiled storage (IMC_InternalProgram::getSelectiveIntStorage).
inline constexpr DWORD ESProtectProgram = 0x45530040u;

// The tokens that may mark an object modified: the project and the object.
inline constexpr DWORD kModifyProtectionMask = 0x00000003u;

static_assert((ESProtectProject & kModifyProtectionMask) != 0 && (ESProtectObject & kModifyProtectionMask) != 0);
static_assert((ESProtectType & kModifyProtectionMask) == 0 && (ESProtectBuild & kModifyProtectionMask) == 0 &&
              (ESProtectParent & kModifyProtectionMask) == 0 && (ESProtectTypeConfig & kModifyProtectionMask) == 0 &&
              (ESProtectProgram & kModifyProtectionMask) == 0);
