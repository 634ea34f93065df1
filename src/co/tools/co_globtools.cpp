/*
 * Converts between the framework's values and their text, stream and file forms. Identifiers,
 * version stamps and OA entries have an encoder and a decoder that must agree on one format, so a
 * change to either side needs the other. The variant list decoders share one walker and differ in
 * what they do with each string; the stream converters share one reader. The hashes and the
 * scrambler work on single characters as signed 8-bit values, which keeps results equal whatever
 * the signedness of char. Apart from constant tables and one prefix string there is no shared
 * state.
 */
#include "co/tools/co_globtools.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/fs/fs_beside.h"
#include "co/trace/trace.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/text.h"
#include "platform/wintime.h"

// Starts with kOnlineObjPrefix, so an OA entry also passes isOnlineEntry.
const String g_strOAEntryPrefix = String(kOnlineObjPrefix) + "oa_app_instance";

namespace {

constexpr LCID kLocaleEnglishUS = 1033;
constexpr DWORD kWrongType = 29;
constexpr DWORD kInternalError = 0xFFFF;
constexpr ULONG kFileBlock = 4096;

// A null text has no prefix, so the entry tests below accept null.
bool startsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Whole stream from offset 0 into `bytes`; false on any failure.
bool readWholeStream(TraceCtx& ctx, IStream* stream, std::string& bytes) {
  STATSTG stat{};
  LARGE_INTEGER zero{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Stat/Seek error");
    return false;
  }
  const ULONG size = stat.cbSize.u.LowPart;
  try {
    // An oversized stream ends as false here instead of as an exception in the caller.
    bytes.assign(static_cast<size_t>(size) + 1, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  ULONG read = 0;
  if (FAILED(stream->Read(bytes.data(), size, &read))) return false;
  // Cuts the buffer to what was really read, so a stream that delivers less than its stated size
  // leaves no trailing zeros.
  bytes.resize(read < size ? read : size);
  return true;
}

// Key tables of the scrambler. The byte values must lie in 32..127: the substitution's
// signed remainder then stays non-negative and printable characters stay printable.
constexpr std::array<signed char, 16> kScrambleBytes{71, 38, 113, 52, 89, 34, 120, 61, 47, 102, 83, 36, 95, 124, 58, 77};
constexpr std::array<DWORD, 8> kScrambleSwaps{0x9E3779B9u, 0x7F4A7C15u, 0x2545F491u, 0x6C8E9CF5u,
                                             0xB5297A4Du, 0x68E31DA4u, 0x1B56C4E9u, 0xD1B54A33u};

// Folds ASCII letters only, whatever the locale: 'A' (65) becomes 97, while bytes from 128 up stay
// as they are, so accented letters still differ by case.
constexpr std::array<unsigned char, 256> makeLowerTable() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return table;
}
constexpr std::array<unsigned char, 256> kLowerTable = makeLowerTable();

// These are 95 characters, the modulus of both substitutions in the scrambler; the two numbers
// must change together.
bool isPrintable(char c) { return c >= 32 && c <= 126; }

// The permutation's running sum: the characters as signed 8-bit values.
int characterSum(const String& text) {
  int sum = 0;
  for (int i = 0; i < text.length(); ++i) sum += static_cast<signed char>(text[i]);
  return sum;
}

void swapAt(String& text, int i, int j) {
  char a = text[i];
  char b = text[j];
  if (a != b) {
    text[i] = b;
    text[j] = a;
  }
}

// Unsigned arithmetic makes a negative sum or an overflow wrap in a defined way, identically in
// both directions. n must not be 0, which the callers' loops ensure. With t = 0x9E3779B9
// (2654435769), i = 0, sum = 200 and n = 10 the result is 2654435969 % 10 = 9.
int permuteIndex(DWORD t, int i, int sum, int n) {
  return static_cast<int>((t + static_cast<DWORD>(i) + static_cast<DWORD>(sum)) % static_cast<DWORD>(n));
}

// Passes a single string, or each element of a one-dimensional array, to append. Gives 0 on
// success, 29 when the base type is not a string and 0xFFFF when reading or append fails. Whatever
// append stored before a failure stays with the caller.
template <class Sink>
DWORD decodeBstrList(const char* function, const VARIANT& value, Sink&& append) {
  TraceCtx ctx(__FILE__, function);
  if ((value.vt & VT_TYPEMASK) != VT_BSTR) return kWrongType;
  if (!(value.vt & (VT_ARRAY | VT_VECTOR))) {
    BSTR text = (value.vt & VT_BYREF) ? (value.pbstrVal ? *value.pbstrVal : nullptr) : value.bstrVal;
    return append(ctx, text) ? 0 : kInternalError;
  }
  SAFEARRAY* array = (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
  if (!array) return kInternalError;
  // An array with another number of dimensions counts as holding no entries, not as an error.
  if (SafeArrayGetDim(array) != 1) return 0;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting safearray bounds!");
    return kInternalError;
  }
  // An empty array has its upper bound one below the lower, so the loop does not run and the
  // result is 0.
  for (LONG i = lower; i <= upper; ++i) {
    BSTR text = nullptr;
    if (FAILED(SafeArrayGetElement(array, &i, &text))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error SafeArrayGetElement");
      return kInternalError;
    }
    bool ok = append(ctx, text);
    // SafeArrayGetElement hands out a copy of the string that the caller owns, so append must copy
    // what it wants to keep.
    SysFreeString(text);
    if (!ok) return kInternalError;
  }
  return 0;
}

}  // namespace

String bstrToAnsi(BSTR text) {
  // The stored length is used, not a search for the terminator; SysStringLen gives 0 for null.
  int length = static_cast<int>(SysStringLen(text));
  if (!text || length == 0) return String();
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return String();
  std::string ansi(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), bytes, nullptr, nullptr);
  // Going through c_str() ends the result at the first zero character, even when the BSTR carries
  // more behind it.
  return String(ansi.c_str());
}


String objIdentToText(const ObjIdent& ident) {
  if (ident.kind == 0) return String("ESOBJID:") + guidToString(ident.id.guid);
  if (ident.kind == 1) {
    char text[128];
    const LONG* f = ident.id.z4od.field;
    // Printed as unsigned, so a field of -1 becomes FFFFFFFF and textToObjIdent casts it back to
    // -1. The longest text has 5 + 6 * 8 + 5 = 58 characters.
    std::snprintf(text, sizeof text, "Z4OD:%X:%X:%X:%X:%X:%X", static_cast<unsigned>(f[0]), static_cast<unsigned>(f[1]),
                  static_cast<unsigned>(f[2]), static_cast<unsigned>(f[3]), static_cast<unsigned>(f[4]),
                  static_cast<unsigned>(f[5]));
    return String(text);
  }
  return String();
}

// Reads what objIdentToText writes. out.kind is set before the rest is parsed, so out may be used
// only after true.
bool textToObjIdent(const char* text, ObjIdent& out) {
  if (startsWith(text, "ESOBJID:")) {
    out.kind = 0;
    return stringToGuid(text + 8, out.id.guid);
  }
  if (startsWith(text, "Z4OD:")) {
    out.kind = 1;
    unsigned f[6] = {};
    // All six fields must be there; text behind the sixth is ignored.
    if (std::sscanf(text + 5, "%x:%x:%x:%x:%x:%x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6) return false;
    for (int i = 0; i < 6; ++i) out.id.z4od.field[i] = static_cast<LONG>(f[i]);
    return true;
  }
  return false;
}

String fileTimeToText(const FILETIME& time) {
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&time, &st)) return String();
  char text[100];
  // The time is UTC, as FileTimeToSystemTime gives it. The last number is a plain count of
  // milliseconds, not a decimal fraction: 9:07:02 and 7 ms end in "#09:07:02.7".
  std::snprintf(text, sizeof text, "%d-%02d-%02d#%02d:%02d:%02d.%d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond, st.wMilliseconds);
  return String(text);
}

String stampToText(const QVX_VersionStamp& stamp) {
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, " %d %d", stamp.major, stamp.minor);
  return guidToString(stamp.guid) + numbers;
}

bool textToStamp(const char* text, QVX_VersionStamp& out) {
  if (!text || !*text) return false;
  // The GUID part runs up to and including the closing brace, and the two numbers follow it:
  // "{...} 3 12" gives major 3 and minor 12.
  const char* brace = std::strchr(text + 1, '}');
  if (!brace) return false;
  int major = 0;
  int minor = 0;
  if (std::sscanf(brace + 1, " %d %d", &major, &minor) != 2) return false;
  std::string guidText(text, static_cast<size_t>(brace - text) + 1);
  GUID guid{};
  if (!stringToGuid(guidText.c_str(), guid)) return false;
  // Written only after every part has been parsed, so a false result leaves out untouched.
  out.guid = guid;
  out.major = static_cast<WORD>(major);
  out.minor = static_cast<WORD>(minor);
  return true;
}

// Id 7, name Pump and pdi true give the prefix followed by (ID="7",NAME="Pump",PDI="1"). The name
// goes in unescaped, so it must not contain a double quote: decodeOAConsEntry ends it at the first
// one.
String encodeOAAppEntry(int id, const String& name, bool pdi) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", id);
  String entry = g_strOAEntryPrefix;
  entry += "(ID=\"";
  entry += number;
  entry += "\",NAME=\"";
  entry += name;
  entry += "\",PDI=\"";
  entry += pdi ? "1" : "0";
  entry += "\")";
  return entry;
}

// Looks for the attributes in the order encodeOAAppEntry writes them, each behind the one before.
// id and name may already be overwritten when a later attribute fails, so use them only after
// true.
bool decodeOAConsEntry(const String& entry, unsigned& id, String& name, bool& pdi) {
  TraceCtx ctx(__FILE__, "decodeOAConsEntry");
  const char* text = entry.chars();
  if (!isOAAppEntry(text)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not an OA Consistency entry");
    return false;
  }
  const char* idAttr = std::strstr(text, "ID=\"");
  if (!idAttr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "ID-Attribute not found");
    return false;
  }
  id = static_cast<unsigned>(std::atoi(idAttr + 4));
  // atoi also gives 0 for text that is no number, so 0 cannot be a valid id.
  if (id == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error decoding OA-ID");
    return false;
  }
  const char* nameAttr = std::strstr(idAttr + 4, "NAME=\"");
  if (!nameAttr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Name-Attribute not found");
    return false;
  }
  const char* nameBegin = nameAttr + 6;
  const char* nameEnd = std::strchr(nameBegin, '"');
  if (!nameEnd) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Name boundary not found");
    traceAt(ctx, TRACE_ERROR, __LINE__, "PDI-Attribute not found");
    return false;
  }
  name = String(std::string(nameBegin, nameEnd).c_str());
  const char* pdiAttr = std::strstr(nameEnd, "PDI=\"");
  if (!pdiAttr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "PDI-Attribute not found");
    return false;
  }
  char value = pdiAttr[5];
  if (value != '0' && value != '1') {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Invalid Value for PDI-Attr");
    return false;
  }
  pdi = value == '1';
  return true;
}

bool isOAAppEntry(const char* entry) { return startsWith(entry, g_strOAEntryPrefix.chars()); }
bool isProjectEntry(const char* entry) { return startsWith(entry, kOnlineProjectPrefix); }
bool isNoProjectEntry(const char* entry) { return !isProjectEntry(entry); }
bool isOnlineEntry(const char* entry) {
  return startsWith(entry, kOnlineYdbPrefix) || startsWith(entry, kOnlineObjPrefix) ||
         startsWith(entry, kOnlineProjectPrefix);
}

String variantToString(const VARIANT& value) {
  if (value.vt == VT_BSTR) return bstrToAnsi(value.bstrVal);
  if (value.vt == (VT_BSTR | VT_BYREF)) return bstrToAnsi(value.pbstrVal ? *value.pbstrVal : nullptr);
  VARIANT text;
  VariantInit(&text);
  // The fixed locale keeps the text independent of the user's settings: 1.5 becomes "1.5" even
  // where a comma is the decimal sign. A value that has no text form gives an empty string.
  if (FAILED(VariantChangeTypeEx(&text, &value, kLocaleEnglishUS, 0, VT_BSTR))) return String();
  String result = bstrToAnsi(text.bstrVal);
  VariantClear(&text);
  return result;
}

HRESULT changeVariantType(VARIANT& value, VARTYPE type) {
  return VariantChangeTypeEx(&value, &value, kLocaleEnglishUS, 0, type);
}

DWORD decodeTypeIDList(const VARIANT& value, std::vector<GUID>& out) {
  // Only reserves room: bounds 1 to 3 reserve three more places. Failures are passed over here
  // because decodeBstrList queries the array again and reports them.
  if (value.vt & (VT_ARRAY | VT_VECTOR)) {
    SAFEARRAY* array = (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
    if (array && SafeArrayGetDim(array) == 1) {
      LONG lower = 0;
      LONG upper = -1;
      if (SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) &&
          upper >= lower)
        out.reserve(out.size() + static_cast<size_t>(upper - lower + 1));
    }
  }
  return decodeBstrList("decodeTypeIDList", value, [&](TraceCtx& ctx, BSTR text) {
    GUID guid{};
    if (!stringToGuid(bstrToAnsi(text).chars(), guid)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error decoding package GUID");
      return false;
    }
    out.push_back(guid);
    return true;
  });
}

DWORD decodeInstallClassificationList(const VARIANT& value, std::vector<CComBSTR>& out) {
  return decodeBstrList("decodeInstallClassificationList", value, [&](TraceCtx&, BSTR text) {
    // Built from the stored length, so zeros inside the text survive, unlike in bstrToAnsi. The
    // copy is needed because the walker frees array elements.
    out.emplace_back(CComBSTR(static_cast<int>(SysStringLen(text)), text));
    return true;
  });
}

HRESULT writeStream2File(IStream* stream, const WCHAR* path) {
  TraceCtx ctx(__FILE__, "writeStream2File");
  if (!stream || !path) return E_POINTER;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  std::string file(bytes > 0 ? static_cast<size_t>(bytes) : 1u, '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, path, -1, file.data(), bytes, nullptr, nullptr);
  // The conversion with -1 also wrote the terminating zero, which must not become part of the
  // path.
  file.resize(std::strlen(file.c_str()));
  // Written beside the file and put in its place once complete: a failed write leaves the old
  // file, and nothing is written through a link or a second name at the path.
  FsBesideFile out(file);
  if (!out.valid()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error opening file");
    return STG_E_FILENOTFOUND;
  }
  HRESULT hr = S_OK;
  char block[kFileBlock];
  for (;;) {
    ULONG read = 0;
    hr = stream->Read(block, kFileBlock, &read);
    if (FAILED(hr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error Stream read");
      return hr;
    }
    // Keeps the write inside the block whatever count the stream reports.
    if (read > kFileBlock) read = kFileBlock;
    if (!out.write(block, read)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error writing to File");
      return STG_E_WRITEFAULT;
    }
    // A short block counts as the end of the stream, so one of exactly 4096 bytes takes a second,
    // empty read.
    if (read < kFileBlock) break;
  }
  // A sync or close error is a failed write, not a success; a path that names anything but a
  // plain file is one that cannot be opened.
  if (!out.putInPlace()) {
    // Read before tracing, which may change the last error; the choice of both message and result
    // depends on it.
    const bool refused = GetLastError() == ERROR_ACCESS_DENIED;
    traceAt(ctx, TRACE_ERROR, __LINE__, refused ? "Error opening file" : "Error writing to File");
    return refused ? STG_E_FILENOTFOUND : STG_E_WRITEFAULT;
  }
  // This is the result of the last read, which may be a success code other than S_OK, so test it
  // with SUCCEEDED.
  return hr;
}

// Turns the ANSI path into UTF-16 for the overload above, which also checks the stream for null.
HRESULT writeStream2File(IStream* stream, const char* path) {
  if (!path) return E_POINTER;
  int chars = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  std::u16string wide(chars > 0 ? static_cast<size_t>(chars) : 1u, u'\0');
  if (chars > 0) MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), chars);
  return writeStream2File(stream, wide.c_str());
}

String convertStream2String(IStream* stream) {
  TraceCtx ctx(__FILE__, "convertStream2String");
  if (!stream) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "No Stream Parameter");
    return String();
  }
  std::string bytes;
  if (!readWholeStream(ctx, stream, bytes)) return String();
  // The text ends at the first zero byte, whereas convertStream2BSTR keeps all bytes.
  return String(bytes.c_str());
}

CComBSTR convertStream2BSTR(IStream* stream) {
  TraceCtx ctx(__FILE__, "convertStream2BSTR");
  if (!stream) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "No Stream Member");
    return CComBSTR();
  }
  std::string bytes;
  if (!readWholeStream(ctx, stream, bytes)) return CComBSTR();
  CComBSTR text;
  // Attach hands the new string to the CComBSTR, which then frees it. The terminator is already
  // set by SysAllocStringLen.
  text.Attach(SysAllocStringLen(nullptr, static_cast<UINT>(bytes.size())));
  if (!text && !bytes.empty()) throw std::bad_alloc();
  // Widens each byte by sign extension, with no code page involved: 0x41 becomes 0x0041 and 0xE4
  // becomes 0xFFE4. The low byte of each character is thus the original byte.
  for (size_t i = 0; i < bytes.size(); ++i)
    text.m_str[i] = static_cast<WCHAR>(static_cast<SHORT>(static_cast<signed char>(bytes[i])));
  return text;
}

// TRUE ties the memory to the stream, so the last release frees it. The returned stream stands at
// its end after the write; a reader must seek to 0 first, as readWholeStream does.
CComPtr<IStream> convertBSTR2Stream(BSTR text) {
  TraceCtx ctx(__FILE__, "convertBSTR2Stream");
  CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error creating stream!");
    return nullptr;
  }
  String ansi = bstrToAnsi(text);
  ULONG written = 0;
  const ULONG length = static_cast<ULONG>(ansi.length());
  if (FAILED(stream->Write(ansi.chars(), length, &written)) || written != length) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error writing Data");
    return nullptr;
  }
  return stream;
}

HRESULT lastErrorAsHResult() {
  DWORD error = GetLastError();
  // Without a recorded error the caller still gets a failure code, not success.
  if (error == 0) return E_FAIL;
  // Puts the low 16 bits of the code into the Win32 facility with the failure bit set: error 5
  // becomes 0x80070005.
  return static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

DWORD hashText(const char* text) {
  if (!text) return 0;
  DWORD h = 0;
  // Overflow wraps modulo 2^32. "ab" gives 97 * 31 + 98 = 3105; null and the empty text both give
  // 0.
  for (; *text; ++text) h = h * 31 + static_cast<DWORD>(static_cast<signed char>(*text));
  return h;
}

DWORD hashTextNoCase(const char* text) {
  if (!text) return 0;
  DWORD h = 0;
  for (; *text; ++text) {
    // The cast to unsigned keeps bytes from 128 up from becoming negative indexes. "AB" gives
    // 3105, the hash of "ab" in hashText.
    unsigned char lower = kLowerTable[static_cast<unsigned char>(*text)];
    h = h * 31 + static_cast<DWORD>(static_cast<signed char>(lower));
  }
  return h;
}

// Replaces each printable character by another one depending on its position, then permutes the
// whole text in eight passes. Other characters are moved but not changed. The length stays the
// same and is returned.
int scrambleString(String& text) {
  const int n = text.length();
  for (int i = 0; i < n; ++i) {
    char c = text[i];
    // With table value 71, 'A' (65) gives 71 + 65 - 64 = 72, and 72 + 32 = 104, which is 'h'.
    if (isPrintable(c)) text[i] = static_cast<char>(((kScrambleBytes[i & 15] + c - 64) % 95) + 32);
  }
  // Taken after the substitution: swaps do not alter a sum, so unscrambleString gets the same
  // number from the finished text.
  const int sum = characterSum(text);
  for (DWORD t : kScrambleSwaps)
    for (int i = 0; i < n; ++i) swapAt(text, i, permuteIndex(t, i, sum, n));
  return n;
}

// Undoes scrambleString in exact reverse: the swaps first, with passes and positions running
// backwards, then the substitution. The latter depends on the position, so each character must be
// back in its place before it is reversed.
int unscrambleString(String& text) {
  const int n = text.length();
  const int sum = characterSum(text);
  for (auto t = kScrambleSwaps.rbegin(); t != kScrambleSwaps.rend(); ++t)
    for (int i = n - 1; i >= 0; --i) swapAt(text, i, permuteIndex(*t, i, sum, n));
  for (int i = 0; i < n; ++i) {
    char c = text[i];
    // Adding 190, twice 95, keeps the dividend positive without changing the remainder. For 'h'
    // (104) and 71 it is 223 % 95 = 33, and 33 + 32 = 65 gives 'A' again.
    if (isPrintable(c)) text[i] = static_cast<char>(((c - kScrambleBytes[i & 15] + 190) % 95) + 32);
  }
  return n;
}
