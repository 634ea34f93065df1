// Result words of the symbol checker. It reports its own failures under component 0x04; only
// its state error uses component 0x0B.
#pragma once

#include "platform/types.h"

inline constexpr DWORD kScComponentPart = 0x40000;
inline constexpr DWORD kScRetNotSupported = 0xBE040009;
inline constexpr DWORD kScRetSyntax = 0xBE04000B;
inline constexpr DWORD kScRetMakeFailed = 0xBE040016;
inline constexpr DWORD kScRetNoContainer = 0xBE04001D;
inline constexpr DWORD kScRetInitFailed = 0xBE04002A;
inline constexpr DWORD kScRetCompiling = 0xBE040051;
inline constexpr DWORD kScRetNotFree = 0xBE040055;
inline constexpr DWORD kScRetInternal = 0xBE04FFFF;
inline constexpr DWORD kScRetState = 0xBE0B000E;
// Bare codes: not supported by this class, no checker or no temporary source, internal error.
inline constexpr DWORD kScNotSupported = 9;
inline constexpr DWORD kScNone = 5;
inline constexpr DWORD kScInternal = 0xFFFF;
// Bare codes of the internal storage: copying sections failed, making the storage failed.
inline constexpr DWORD kScCopyFailed = 0x15;
inline constexpr DWORD kScMakeFailed = 0x16;
// A section digest failed, or the used units could not be read.
inline constexpr DWORD kScDigestFailed = 0x1B;

// The compile context of a temporary source: this caller's name, "|", then the compiler
// options, to which the checker always appends kScOptionNoLink.
inline constexpr const char* kScCompileContext = "SymbolChecker|";
inline constexpr const char* kScOptionNoLink = " -n";
// The option that makes the compiler read the parent's package mapping.
inline constexpr const char* kScOptionImport = "-I";

// Host object classes the checker tells apart.
inline constexpr LONG kPmObjClTObject = 2;
inline constexpr LONG kPmObjClDevice = 3;
inline constexpr LONG kPmObjClProgram = 5;
inline constexpr LONG kPmObjClLib = 8;
// The type class of a processing unit below a device.
inline constexpr LONG kTypeClassProcUnit = 3;
