// Code-page conversions between 8-bit text and UTF-16.
// The "ANSI code page" (CP_ACP, and CP_THREAD_ACP) is fixed to Windows-1252 on this
// platform, whatever the process locale says, so that files and texts made on the original
// platform read the same. CP_UTF8 and ISO-8859-1 (28591) are supported besides.
#pragma once

#include "platform/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_WINDOWS_1252 = 1252;
inline constexpr UINT CP_ISO_8859_1 = 28591;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// Win32 codes only these conversions report (besides ERROR_INVALID_PARAMETER and
// ERROR_INSUFFICIENT_BUFFER of hresult.h).
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// Windows semantics: a length of -1 means "up to and including the terminating zero";
// an output size of 0 asks for the needed size; a too-small output fails with
// ERROR_INSUFFICIENT_BUFFER and returns 0. Characters that the target code page cannot hold
// become the default character ('?' unless lpDefaultChar is given) and set *lpUsedDefaultChar.
// Differences from Windows:
// - No best-fit mapping: every character without an exact mapping becomes the default
//   character, as if WC_NO_BEST_FIT_CHARS were always given ("\u0100" gives "?", not "A").
//   A surrogate pair becomes one default character.
// - Code pages other than those above (CP_OEMCP included) fail with ERROR_INVALID_PARAMETER.
// - Windows-1252's five unassigned bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D map to U+0081, U+008D,
//   U+008F, U+0090, U+009D and back, as Windows' table does; MB_ERR_INVALID_CHARS never
//   fails for 1252 or ISO-8859-1.
// - CP_UTF8: each maximal invalid subsequence becomes one U+FFFD (and a lone surrogate in
//   UTF-16 becomes EF BF BD); MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS turn those cases
//   into failure with ERROR_NO_UNICODE_TRANSLATION. Flags other than these fail with
//   ERROR_INVALID_FLAGS; default-character arguments fail with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR mb, int cbMultiByte, LPWSTR wide, int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWideChar, LPSTR mb, int cbMultiByte,
                        LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

// The code page CP_ACP stands for (1252).
UINT GetACP();
