// Result codes: HRESULT construction and tests, the codes the system returns or tests for,
// the per-thread last-error word, and the system-text lookup (FormatMessageA) over the
// codes defined here. The texts are this platform's own.
#pragma once

#include "platform/types.h"

// Packs a status into one signed 32-bit word whose sign bit alone tells failure from success, so
// these two tests need no table of codes. The helpers below build such a word from severity,
// facility and code, or take it apart again by shifting and masking. Win32 error numbers are a
// separate, unsigned family; HRESULT_FROM_WIN32 carries them over into the signed one. The
// constants can therefore be compared directly with converted errors, while the last-error word
// holds the plain unsigned numbers.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Severity lands in bit 31, the facility from bit 16 up and the code in the low 16 bits. For
// example, (1, 7, 5) gives 0x80070005, which is E_ACCESSDENIED. Only the code is masked, so the
// caller must keep fac below 0x8000 or it runs into the severity bit.
inline constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
  // The casts to DWORD come before the shifts so that moving a 1 into bit 31 is unsigned
  // arithmetic.
  return static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | (code & 0xFFFFu));
}
// Drops severity and facility, so 0x80070005 and 0x80030005 both give 5; equal codes do not mean
// equal results.
inline constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
// The mask keeps 13 bits and so removes the severity bit that the shift brings down: 0x80070005
// becomes 0x8007, then 7.
inline constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFFu; }
inline constexpr DWORD HRESULT_SEVERITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 31) & 1u; }

inline constexpr unsigned SEVERITY_SUCCESS = 0;
inline constexpr unsigned SEVERITY_ERROR = 1;

inline constexpr unsigned FACILITY_NULL = 0;
inline constexpr unsigned FACILITY_RPC = 1;
inline constexpr unsigned FACILITY_DISPATCH = 2;
inline constexpr unsigned FACILITY_STORAGE = 3;
inline constexpr unsigned FACILITY_ITF = 4;
// The facility that HRESULT_FROM_WIN32 stamps on a Win32 error; it shows as 0x8007 in the upper
// half of a failing result.
inline constexpr unsigned FACILITY_WIN32 = 7;
inline constexpr unsigned FACILITY_WINDOWS = 8;
inline constexpr unsigned FACILITY_CONTROL = 10;

// Zero stays S_OK, and a value with bit 31 set passes unchanged, so converting an already
// converted error does no harm. Any other value keeps its low 16 bits and becomes a failure: 2
// gives 0x80070002. A success code such as S_FALSE must not be passed, since 1 would become the
// failure 0x80070001.
inline constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
  // The signed cast is what puts values with bit 31 set on the "less than or equal to zero" side;
  // as a DWORD they would compare as large positive numbers.
  return static_cast<HRESULT>(err) <= 0 ? static_cast<HRESULT>(err)
                                        : static_cast<HRESULT>((err & 0xFFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// Win32 error codes (GetLastError values).
inline constexpr DWORD ERROR_SUCCESS = 0;
// These numbers are positive, so FAILED would call each of them a success. Convert them with
// HRESULT_FROM_WIN32 before returning them as an HRESULT.
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
// This one converts to E_OUTOFMEMORY (14 is 0x0E); ERROR_NOT_ENOUGH_MEMORY converts to 0x80070008,
// which does not compare equal to it.
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;

// Pastes a u suffix onto the argument, which must therefore be a bare literal, and casts it to the
// negative value with the same bits: 0x80004005 becomes -2147467259.
#define QVX_HR(v) static_cast<HRESULT>(v##u)

inline constexpr HRESULT S_OK = 0;
// A success code that is not zero: SUCCEEDED accepts it, but a comparison with S_OK does not.
inline constexpr HRESULT S_FALSE = 1;
// glibc's <arpa/nameser.h> defines NOERROR as a macro (its DNS answer code, also 0), which
// would turn this declaration into a second ns_r_noerror; undone here (see LOCK_WRITE in
// storage.h).
#ifdef NOERROR
#undef NOERROR
#endif
inline constexpr HRESULT NOERROR = 0;

inline constexpr HRESULT E_UNEXPECTED = QVX_HR(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = QVX_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = QVX_HR(0x80004002);
inline constexpr HRESULT E_POINTER = QVX_HR(0x80004003);
// Equals HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE). The other 0x8007 codes in this group match
// converted Win32 errors in the same way, such as E_INVALIDARG for 87 (0x57).
inline constexpr HRESULT E_HANDLE = QVX_HR(0x80070006);
inline constexpr HRESULT E_ABORT = QVX_HR(0x80004004);
inline constexpr HRESULT E_FAIL = QVX_HR(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = QVX_HR(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = QVX_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = QVX_HR(0x80070057);

inline constexpr HRESULT CO_E_NOTINITIALIZED = QVX_HR(0x800401F0);
inline constexpr HRESULT CO_E_ALREADYINITIALIZED = QVX_HR(0x800401F1);
inline constexpr HRESULT CO_E_CLASSSTRING = QVX_HR(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = QVX_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = QVX_HR(0x800401F9);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = QVX_HR(0x800401FD);
// Has facility 0, unlike the CO_E codes above it with facility 4, so the name prefix does not tell
// the facility.
inline constexpr HRESULT CO_E_SERVER_STOPPING = QVX_HR(0x80004026);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = QVX_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = QVX_HR(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = QVX_HR(0x80040154);
inline constexpr HRESULT REGDB_E_IIDNOTREG = QVX_HR(0x80040155);
inline constexpr HRESULT SELFREG_E_CLASS = QVX_HR(0x80040201);

inline constexpr HRESULT RPC_E_CHANGED_MODE = QVX_HR(0x80010106);
inline constexpr HRESULT RPC_E_WRONG_THREAD = QVX_HR(0x8001010E);
inline constexpr HRESULT RPC_E_DISCONNECTED = QVX_HR(0x80010108);
inline constexpr HRESULT RPC_E_CALL_REJECTED = QVX_HR(0x80010001);
inline constexpr HRESULT RPC_E_SERVERCALL_RETRYLATER = QVX_HR(0x8001010A);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = QVX_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = QVX_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = QVX_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = QVX_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = QVX_HR(0x80020006);
inline constexpr HRESULT DISP_E_BADVARTYPE = QVX_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = QVX_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = QVX_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = QVX_HR(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = QVX_HR(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = QVX_HR(0x8002000E);
inline constexpr HRESULT DISP_E_DIVBYZERO = QVX_HR(0x80020012);
// Shares the facility of the DISP_E codes but differs from DISP_E_TYPEMISMATCH, so a test for one
// misses the other.
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = QVX_HR(0x80028CA0);

inline constexpr HRESULT STG_E_INVALIDFUNCTION = QVX_HR(0x80030001);
// The low word equals ERROR_FILE_NOT_FOUND, but the facility is 3, so this does not compare equal
// to HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), which is 0x80070002.
inline constexpr HRESULT STG_E_FILENOTFOUND = QVX_HR(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = QVX_HR(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = QVX_HR(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = QVX_HR(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = QVX_HR(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = QVX_HR(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = QVX_HR(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = QVX_HR(0x80030012);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = QVX_HR(0x80030013);
inline constexpr HRESULT STG_E_SEEKERROR = QVX_HR(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = QVX_HR(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = QVX_HR(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = QVX_HR(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = QVX_HR(0x80030021);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = QVX_HR(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = QVX_HR(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = QVX_HR(0x80030070);
inline constexpr HRESULT STG_E_ABNORMALAPIEXIT = QVX_HR(0x800300FA);
inline constexpr HRESULT STG_E_INVALIDHEADER = QVX_HR(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = QVX_HR(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = QVX_HR(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = QVX_HR(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = QVX_HR(0x800300FF);
inline constexpr HRESULT STG_E_INUSE = QVX_HR(0x80030100);
inline constexpr HRESULT STG_E_NOTCURRENT = QVX_HR(0x80030101);
inline constexpr HRESULT STG_E_REVERTED = QVX_HR(0x80030102);
// The low word 0x103 is 259, the number of ERROR_NO_MORE_ITEMS, so a storage code cannot be read
// as a Win32 error by its low word alone.
inline constexpr HRESULT STG_E_CANTSAVE = QVX_HR(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = QVX_HR(0x80030104);
inline constexpr HRESULT STG_E_OLDDLL = QVX_HR(0x80030105);
inline constexpr HRESULT STG_E_SHAREREQUIRED = QVX_HR(0x80030106);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = QVX_HR(0x80030107);
inline constexpr HRESULT STG_E_EXTANTMARSHALLINGS = QVX_HR(0x80030108);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = QVX_HR(0x80030109);
inline constexpr HRESULT STG_E_INCOMPLETE = QVX_HR(0x80030201);
inline constexpr HRESULT STG_E_TERMINATED = QVX_HR(0x80030202);
// Bit 31 is clear, so SUCCEEDED holds; the literal fits a positive HRESULT and needs no cast.
inline constexpr HRESULT STG_S_CONVERTED = 0x00030200;

#undef QVX_HR

// Last-error word of the calling thread.
DWORD GetLastError();
// Read the word right after the call that failed, since a later call on the same thread may
// overwrite it.
void SetLastError(DWORD err);

// FormatMessageA in the one shape the system uses: FORMAT_MESSAGE_FROM_SYSTEM (optionally
// with IGNORE_INSERTS / ALLOCATE_BUFFER) over the codes above. Returns the number of
// characters written (without the terminating zero), 0 for an unknown code (last error
// ERROR_RESOURCE_NAME_NOT_FOUND) or a too-small buffer (ERROR_INSUFFICIENT_BUFFER).
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is a `char**` and the text is freed with LocalFree.
inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
// The flags start above the low byte, which FORMAT_MESSAGE_MAX_WIDTH_MASK covers, and each has its
// own bit, so they combine with OR: system text, inserts ignored and an allocated buffer make
// 0x1300.
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments);
void* LocalFree(void* mem);

// The system text of a code without a trailing line break, or nullptr when unknown.
const char* PlatformSystemText(DWORD code);
