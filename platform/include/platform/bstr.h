// BSTR: the length-prefixed UTF-16 string of OLE Automation. The 32-bit byte count sits
// immediately before the characters, and a zero WCHAR follows them, so a BSTR can be passed
// wherever a zero-terminated LPCOLESTR is expected (embedded zeros aside).
// A null BSTR is a valid, empty string: every function here treats it as length 0.
// Blocks come from the process heap, not from the COM task allocator: free a BSTR only with
// SysFreeString. All functions are safe to call from any thread on distinct strings.
#pragma once

#include "platform/types.h"

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

// A copy of the zero-terminated `psz`; null for a null `psz` or when memory runs out.
BSTR SysAllocString(const OLECHAR* psz);
// `ui` characters copied from `strIn`, or zero-filled when `strIn` is null (Windows leaves
// them uninitialised), then terminated. Null when memory runs out or `ui` is too large.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// `len` bytes copied from `psz` (zero-filled when null); the byte count is kept as given, so
// an odd count survives SysStringByteLen. Two zero bytes follow the data.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replace *pbstr with a new copy of `psz` (which may point into *pbstr), freeing the old
// string. A null `psz` gives an empty, non-null string. TRUE on success; on failure *pbstr
// is left alone.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
// Characters (byte count / 2, rounded down) and bytes; 0 for a null BSTR.
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);
