// The registry, kept as one settings file per process in the .reg text format.
//
// The file is named by the environment variable QVX_REGISTRY_FILE, else it is
// $XDG_CONFIG_HOME/qvx/registry.reg, else $HOME/.config/qvx/registry.reg (see
// docs/platform/registry-libraries-resources.md for the format). A missing file is an empty
// registry; the first write creates it.
//
// Every call sees the file as it is now: when another process has replaced it since the last
// call, it is read again. The file is used only while it is a plain file of the user's own with
// one name, reached without a link (else ERROR_ACCESS_DENIED): settings someone else put at the
// name are not taken. Writes are made under an exclusive lock on "<file>.lock" (the user's own
// file, waited for within a short bound, else ERROR_LOCK_VIOLATION) against the file as it is
// under that lock, and replace the file atomically (a new file in the same directory put in
// place by ReplaceOpenFileA), so writes of several processes all survive and a failed one
// leaves the file as it was.
//
// All functions are thread-safe. Differences from Windows:
// - HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes (no per-user merge); the roots
//   are HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
// - Names compare case-insensitively in ASCII only. Texts of the A functions are in the ANSI
//   code page (Windows-1252, see text.h); the file holds them as UTF-8.
// - Subkeys enumerate in case-insensitive name order, values in creation order.
// - A malformed file makes opening and writing fail with ERROR_BADDB until it is repaired
//   (PlatformRegistryProblem() says what and where); it is never overwritten. A key deeper
//   than 512 levels (Windows' limit) is malformed; RegCreateKeyExA refuses to make one with
//   ERROR_BADDB, the answer the file would give.
// - The file names a key that holds no values but has subkeys only through its subkeys'
//   lines (reading them makes it again), so the file grows with what it holds, not with the
//   depth of its keys.
// - Security attributes, classes, volatile keys and last-write times are not kept.
#pragma once

#include <string>

#include "platform/hresult.h"
#include "platform/types.h"

// Predefined roots, with the sign-extended values of 64-bit Windows.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000u)));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001u)));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002u)));

using REGSAM = DWORD;

// Value types. Any other type number is kept as bytes, written as hex(<type>):.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights; checked on each handle as Windows does.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted and ignored
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;  // accepted and ignored
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;  // accepted; the key is kept like any other
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All return Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA,
// ERROR_NO_MORE_ITEMS, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER,
// ERROR_KEY_DELETED for a handle whose key was deleted, ERROR_BADDB for a malformed file,
// ERROR_WRITE_FAULT / ERROR_DISK_FULL when the file cannot be written).
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// lpSecurityAttributes must be null or is ignored; lpClass is ignored.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                     const void* lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
LONG RegCloseKey(HKEY hKey);
// Null lpData with non-null lpcbData asks for the size; a too-small buffer gives
// ERROR_MORE_DATA with the needed size. Texts are returned as stored (no expansion).
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys, as on Windows.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// The key and everything below it; a null or empty lpSubKey empties hKey's key instead.
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
// *lpcchName is the buffer size in characters on entry, the name length on success.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                   LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime);
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      LPFILETIME lpftLastWriteTime);

// Test and tool hook: points this copy of the platform at another settings file (nullptr
// returns to the environment variable or default). Open handles stay valid and refer to the
// new file. Shared objects that link their own copy of the platform (the stand-ins) are not
// affected: name the file in QVX_REGISTRY_FILE to reach them too.
void PlatformSetRegistryFile(const char* path);
// Memory mode, for tools and tests that must not touch the disk: this copy of the platform
// keeps its registry in memory, starting from `text` read as the file would be (a malformed
// text answers ERROR_BADDB, its problem named "(memory):<line>: <what>"). Changes stay in
// memory; no file is read, written or locked. nullptr, or PlatformSetRegistryFile, ends it.
void PlatformSetRegistryText(const std::string* text);
// The registry as the writer would put it into its file now; "" while it is malformed.
std::string PlatformRegistryText();
// The settings file in use now ("" when none can be determined, and in memory mode).
std::string PlatformRegistryFile();
// Why the settings file was last found malformed or unreadable, as "<file>:<line>: <what>"
// ("<file>: is not a plain file of the user's own with one name" for one refused unread);
// empty when the last read succeeded.
std::string PlatformRegistryProblem();
