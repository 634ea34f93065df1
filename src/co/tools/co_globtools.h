// The framework's global tools, first half: text forms of object ids, time stamps and
// version stamps; the names of consistency entries (the OA application entry) and the
// prefixes of online entries; conversions between VARIANTs, SAFEARRAYs, streams, BSTRs,
// Strings and files; two string hashes; a reversible scrambler for printable text.
// Free functions any subsystem may call; the host queries and waits are in co_hosttools.h.
//
// Stateless apart from two constants made at load (the OA entry prefix, the lower-case
// table); every function may run on any thread. Decoders trace why they fail at level 4.
// Nothing throws except BSTR and VARIANT operations on exhausted memory.
#pragma once

#include <vector>

#include "base/str/string.h"
#include "co/version_stamp.h"
#include "platform/combstr.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"
#include "platform/variant.h"

// Object identification as the host passes it.
struct ObjIdent {
  LONG kind;  // 0 engineering object id (GUID), 1 PLC object descriptor; others have no text
  union {
    GUID guid;
    Z4OD z4od;
  } id;
};

// One OA application recorded in an object's version entries.
struct OAAppEntry {
  QVX_VersionStamp stamp{};
  String name;
  DWORD id = 0;
  bool pdi = false;
};

// "ONL_OBJ:oa_app_instance", the prefix of every OA application entry.
extern const String g_strOAEntryPrefix;
inline constexpr const char* kOnlineYdbPrefix = "ONL_YDB:";
inline constexpr const char* kOnlineObjPrefix = "ONL_OBJ:";
inline constexpr const char* kOnlineProjectPrefix = "ONL_PRJ:";

// "ESOBJID:{GUID}" (kind 0), "Z4OD:%X:%X:%X:%X:%X:%X" (kind 1), "" otherwise.
String objIdentToText(const ObjIdent& ident);
// The reverse; the prefix must stand at the very start; a descriptor needs all six fields.
bool textToObjIdent(const char* text, ObjIdent& out);
// "%d-%02d-%02d#%02d:%02d:%02d.%d" (no time-zone conversion); "" when the time is invalid.
String fileTimeToText(const FILETIME& time);
// "{GUID} major minor".
String stampToText(const QVX_VersionStamp& stamp);
// The reverse: a "}" after the first character, then both numbers; low 16 bits kept.
bool textToStamp(const char* text, QVX_VersionStamp& out);

// prefix + (ID="<id>",NAME="<name>",PDI="<1|0>").
String encodeOAAppEntry(int id, const String& name, bool pdi);
// The reverse; false (traced) when the entry is malformed or the id is 0.
bool decodeOAConsEntry(const String& entry, unsigned& id, String& name, bool& pdi);
bool isOAAppEntry(const char* entry);
bool isProjectEntry(const char* entry);
bool isNoProjectEntry(const char* entry);
bool isOnlineEntry(const char* entry);

// A BSTR's text in the ANSI code page; "" for null (embedded NULs end the String).
String bstrToAnsi(BSTR text);
// BSTR values in the ANSI code page; other types through VariantChangeTypeEx (LCID 1033);
// "" when that fails.
String variantToString(const VARIANT& value);
// VariantChangeTypeEx in place, LCID 1033, flags 0.
HRESULT changeVariantType(VARIANT& value, VARTYPE type);

// Package type GUIDs from a BSTR or a one-dimensional BSTR array, appended to `out`.
// 0 on success (also for arrays of other dimensions, appending nothing), 29 when the value
// is no BSTR, 0xFFFF on a failure (elements appended before it stay).
DWORD decodeTypeIDList(const VARIANT& value, std::vector<GUID>& out);
// The same for texts.
DWORD decodeInstallClassificationList(const VARIANT& value, std::vector<CComBSTR>& out);

// Writes the whole stream (from offset 0) to a file it replaces: a new file beside it, put in
// its place once complete, synced and closed (FsBesideFile), so a failure leaves the old file
// as it was and nothing is written through a link or a second name at the path.
// STG_E_FILENOTFOUND when the file cannot be made or the path names anything but a plain file,
// STG_E_WRITEFAULT on a short write or a failed sync or close, a failed Read's HRESULT.
HRESULT writeStream2File(IStream* stream, const WCHAR* path);
HRESULT writeStream2File(IStream* stream, const char* path);  // path in the ANSI code page
// The stream's bytes up to the first NUL; "" on any failure.
String convertStream2String(IStream* stream);
// One character per byte, each byte widened as a signed 8-bit value; empty on any failure.
CComBSTR convertStream2BSTR(IStream* stream);
// A memory stream holding the text in the ANSI code page, positioned after it; null on failure.
CComPtr<IStream> convertBSTR2Stream(BSTR text);

// GetLastError as FACILITY_WIN32 HRESULT (low 16 bits, high half 0x8007); E_FAIL for 0.
HRESULT lastErrorAsHResult();

// h = h * 31 + c over the bytes as signed 8-bit values, wrapping; 0 for null.
DWORD hashText(const char* text);
// As hashText over the lower-cased bytes ("C" locale).
DWORD hashTextNoCase(const char* text);

// Reversible scrambling of printable characters (32 to 126) with the framework's fixed key
// tables; other bytes keep their value but are permuted too. Returns the length. Scrambled
// texts read back only with the same tables.
int scrambleString(String& text);
int unscrambleString(String& text);
