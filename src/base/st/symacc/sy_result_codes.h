// Result codes of symbol access (component 0x04): full codes 0xBE04xxxx whose low 16 bits
// have texts in the message library (data/messages). Shared by the table adapter, the
// container of loaded tables and the symbol handles.
#pragma once

#include "platform/types.h"

inline constexpr DWORD kSyRetWrongSession = 0xBE040002;    // a handle of an older session of its table
inline constexpr DWORD kSyRetWrongType = 0xBE04000A;       // a VARIANT or operand type a handle cannot carry
inline constexpr DWORD kSyRetNotFound = 0xBE04000C;        // no such member, operand or handle kind
inline constexpr DWORD kSyRetNotFoundSymbol = 0xBE04000D;  // a name that is not declared
inline constexpr DWORD kSyRetNotCreated = 0xBE040016;      // an object could not be created
inline constexpr DWORD kSyRetWrongChecksum = 0xBE040019;   // the words of a handle do not add up to 0
inline constexpr DWORD kSyRetNotClassified = 0xBE04001E;   // a name that is not found or has no scope class
inline constexpr DWORD kSyRetWrongFormat = 0xBE04001D;     // a handle array without bounds 0 and 7
inline constexpr DWORD kSyRetNoStabOrOperand = 0xBE04002A; // no symbol table or operand for a handle
inline constexpr DWORD kSyRetFailed = 0xBE04FFFF;          // any other failure
// The one bare code: a decoding that produced no operand without saying why.
inline constexpr DWORD kSyRetNoOperand = 0xFFFF;
