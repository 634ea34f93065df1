// Dynamic libraries: LoadLibrary and friends over shared objects and resource files.
//
// A Windows library name maps to files by one rule (PlatformLibraryFileNames): backslashes
// become slashes, a leading ".\" is dropped, the base name is lower-cased and "x.dll" (or "x"
// without extension) becomes the shared object "libx.so" and the resource file "x.strings"
// in the same relative directory. A relative name is looked for in the directory of the
// loading module (the module that calls LoadLibrary), then in each absolute directory of the
// colon-separated environment variable QVX_LIBRARY_PATH, then in the executable's directory;
// in each directory the shared object comes before the resource file. An absolute Linux path
// is used as given (with the same base-name rule). A name with a drive letter, a UNC prefix
// or a ".." component is refused.
//
// A module handle is the load address of the shared object, as on Windows, so the handle of
// the module containing an address (PlatformModuleFromAddress) equals what LoadLibrary gave.
// A resource file alone gives a resource-only module: LoadString works on it, GetProcAddress
// does not. A shared object's string resources are the resource file beside it, if any.
//
// Thread-safe. LoadLibrary calls an exported `DllMain` with DLL_PROCESS_ATTACH when it maps a
// module and FreeLibrary calls it with DLL_PROCESS_DETACH before unmapping it, both under the
// loader lock as on Windows. Differences from Windows: no thread attach/detach notifications
// and no detach at process exit; GetModuleHandleA finds only modules loaded through
// LoadLibrary (and the executable); no system search path is consulted.
#pragma once

#include <string>

#include "platform/hresult.h"
#include "platform/types.h"

// Windows declares INT_PTR (*)(); void (*)() is the type g++ lets callers cast to any other
// function type without -Wcast-function-type, and nothing calls a FARPROC unconverted.
using FARPROC = void (*)();

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// LoadLibraryExA flags. The data-file forms load only the resource file.
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;  // accepted; no effect
inline constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

// Last error when a module's DllMain refuses the attach.
inline constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

// Null with ERROR_MOD_NOT_FOUND when no file is found or the shared object does not load
// (PlatformLastLoadError() then tells why), ERROR_INVALID_PARAMETER for unsupported flags.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL FreeLibrary(HMODULE hLibModule);
// Only exports of the module itself (not of its dependencies); ERROR_PROC_NOT_FOUND otherwise.
// Ordinals are not supported.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Null name: the executable. Does not add a reference.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// Supports FROM_ADDRESS and name lookups, only together with UNCHANGED_REFCOUNT.
BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
// Full path; null hModule is the executable. A too-small buffer gets the truncated path,
// terminated, and the result nSize with ERROR_INSUFFICIENT_BUFFER (as Windows since Vista).
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// The module that contains `address` (code or data of a loaded shared object or of the
// executable), or null. A library uses it with the address of one of its own functions to
// find its own handle and path.
HMODULE PlatformModuleFromAddress(const void* address);
// LoadLibraryExA with the loading module given by an address inside it instead of the
// caller's return address (null: the executable).
HMODULE PlatformLoadLibraryFrom(LPCSTR lpLibFileName, DWORD dwFlags, const void* loadingModuleAddress);
// The library-name rule: the shared-object and resource-file paths a Windows name maps to
// (relative to each search directory, or absolute). False for a refused name.
bool PlatformLibraryFileNames(LPCSTR lpLibFileName, std::string& sharedObject, std::string& resourceFile);
// Why the calling thread's last failed load failed (loader message or "not found"), or "".
std::string PlatformLastLoadError();
