// Result codes of symbol access (component 0x04): full codes 0xBE04xxxx whose low 16 bits
// have texts in the message library (data/messages). Shared by the table adapter, the
// container of loaded tables and the symbol handles.
#pragma once

#include "co/result_code.h"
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
// Codes of the symbol-access engine.
inline constexpr DWORD kSyRetAccessRefused = 0xBE040006;   // a member reached by reference without permission
inline constexpr DWORD kSyRetNotSupported = 0xBE040009;    // a request the symbol cannot serve (a constant read online)
inline constexpr DWORD kSyRetNameNotFound = 0xBE04000D;    // no table, symbol, member or task of that name
inline constexpr DWORD kSyRetInvalidSymbol = 0xBE04001E;   // a name of a list that no table holds
inline constexpr DWORD kSyRetNoValidOperand = 0xBE04001F;  // an operand of a storage class that cannot be read
inline constexpr DWORD kSyRetNoEnumeration = 0xBE040021; // an operand whose type is no enumeration
inline constexpr DWORD kSyRetPathSyntax = 0xBE040022;      // a variable path of invalid syntax
inline constexpr DWORD kSyRetBadIndex = 0xBE040023;        // an array index out of bounds or out of range
inline constexpr DWORD kSyRetBadParameter = 0xBE04000C; // an argument the engine cannot use (an unknown client handle)
inline constexpr DWORD kSyRetNoContext = 0xBE04002E;       // a context symbol of a scope query that no table holds
inline constexpr DWORD kSyRetNotArray = 0xBE040031;        // an operand whose type is no array
inline constexpr DWORD kSyRetNoSysVar = 0xBE040032;        // an operand that is no system variable
inline constexpr DWORD kSyRetNoHmiAddress = 0xBE04003C;    // no HMI address can be made for the symbol
inline constexpr DWORD kSyRetTooManyElements = 0xBE040084; // more array elements asked than one request may list
inline constexpr DWORD kSyRetValueRange = 0xBE04008E;      // a value outside the permitted range
// Bare short codes the engine's callers widen.
inline constexpr DWORD kSyShortNotFound = 0x0D;
inline constexpr DWORD kSyShortIncomplete = 0x1E;          // a list or description partly done
inline constexpr DWORD kSyShortNotInConfig = 0x43;         // the variable is not in the current configuration
inline constexpr DWORD kSyShortValueRange = 0x8E;          // a value outside the permitted values
// The short code of an online back-end's result for a failed service or a variable the device
// did not access.
inline constexpr DWORD kSyShortServiceFailed = 0x30;
// The short code of a result (its low 16 bits).
inline constexpr DWORD syShortCode(DWORD code) { return code & 0xFFFF; }
// A bare short code widened by the component rule: 0xBE04 in front of codes below 0x10000.
inline constexpr DWORD syWidened(DWORD code) { return widenCode(code, 0xBE040000); }
