// Entry points of the maker's runtime libraries, which the system loads at run time with
// LoadLibraryA and binds with GetProcAddress: the types to cast the results to, and the records
// they exchange. The project builds stand-ins of these libraries (platform/standins); their
// settings are described in docs/platform/registry-libraries-resources.md.
//
// All entry points are plain C functions (exported unmangled) and may be called from any thread.
#pragma once

#include <cstdarg>

#include "platform/guid.h"
#include "platform/types.h"

// ---- trace library "j6wtrcax.dll" ----

// The trace context handed to VTraceMsg2 begins with the message header text, zero-terminated.
inline constexpr int TRACE_CTX_TEXT_CHARS = 512;

// A message that is not released but still noted: texts cut to fit and zero-terminated.
#pragma pack(push, 1)
struct TraceSilentRecord {
  INT level;
  INT line;
  char sourcePath[100];
  char functionName[50];
  char format[100];
};
#pragma pack(pop)
static_assert(sizeof(TraceSilentRecord) == 258);

// (0, 0, &handle, 0): nonzero on success, with the handle filled.
using PFN_traceapi_Init2 = INT (*)(DWORD reserved1, DWORD reserved2, DWORD* handle, DWORD reserved3);
// Nonzero when messages of `level` are wanted.
using PFN_IsTraceReleased2 = INT (*)(DWORD handle, DWORD componentId, DWORD subId, INT level);
// `context` starts with the header text (TRACE_CTX_TEXT_CHARS); format and args form the message.
using PFN_VTraceMsg2 = void (*)(DWORD handle, DWORD componentId, DWORD subId, INT level, const void* context,
                                const char* format, va_list args);
using PFN_TraceMsgSilent = void (*)(const TraceSilentRecord* record);
// Zero on failure (an unknown handle).
using PFN_traceapi_DeInit2 = INT (*)(DWORD* handle);
using PFN_traceapi_ProcessDetach = void (*)();

// ---- tool library "j6toolax.dll" ----

namespace j6tl {

// Where a setting lives. The stand-in maps them to registry keys:
// 1 HKEY_CLASSES_ROOT, 2 HKEY_LOCAL_MACHINE, 3 HKEY_CURRENT_USER,
// 16 HKEY_LOCAL_MACHINE\SOFTWARE\QVX\Tools, 17 HKEY_CURRENT_USER\Software\QVX\Tools,
// 18 HKEY_LOCAL_MACHINE\SOFTWARE\QVX\Diagnostics; 0 and others are invalid.
enum SettingLocationEnum : INT {
  SettingLocationInvalid = 0,
  SettingLocationClassesRoot = 1,
  SettingLocationMachine = 2,
  SettingLocationUser = 3,
  SettingLocationMachineTools = 16,
  SettingLocationUserTools = 17,
  SettingLocationDiagnostics = 18,
};

// Below the location: 0 the location's key itself, 1 its subkey "Trace".
enum SettingBaseEnum : INT {
  SettingBaseLocation = 0,
  SettingBaseTrace = 1,
};

// A setting's address. The key is "folder\...\name": for values the last part names the value
// (an empty last part, "folder\", the default value); for keys the whole text is the key path.
// The key text is not copied: it must outlive the path.
struct SettingPath {
  SettingLocationEnum location;
  SettingBaseEnum base;
  const WCHAR* key;
};

}  // namespace j6tl

// The Setting* functions return 0 on success and a negative HRESULT on failure: the
// HRESULT form of the registry error (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing
// setting), E_INVALIDARG for an invalid location, base or argument, DISP_E_TYPEMISMATCH when
// the stored value has another type. Texts are UTF-16; returned texts and arrays are task
// memory (CoTaskMemFree each name, then the array).
using PFN_SettingGetValue = LONG (*)(const j6tl::SettingPath* path, DWORD* value);
using PFN_SettingGetString = LONG (*)(const j6tl::SettingPath* path, WCHAR** text);
using PFN_SettingGetBinary = LONG (*)(const j6tl::SettingPath* path, BYTE** data, DWORD* size);
using PFN_SettingSetValue = LONG (*)(const j6tl::SettingPath* path, DWORD value);
using PFN_SettingSetString = LONG (*)(const j6tl::SettingPath* path, const WCHAR* text);
using PFN_SettingSetBinary = LONG (*)(const j6tl::SettingPath* path, const BYTE* data, DWORD size);
// withSubkeys zero: fails while the key has subkeys; nonzero: deletes the whole tree.
using PFN_SettingDeleteKey = LONG (*)(const j6tl::SettingPath* path, BOOL withSubkeys);
using PFN_SettingDeleteValue = LONG (*)(const j6tl::SettingPath* path);
// Names in registry order (values in creation order, keys by name).
using PFN_SettingEnumValues = LONG (*)(const j6tl::SettingPath* path, WCHAR*** names, DWORD* count);
using PFN_SettingEnumKeys = LONG (*)(const j6tl::SettingPath* path, WCHAR*** names, DWORD* count);

// SettingGetValue with the path given as its three parts; 0 on success.
using PFN_J6TL_SettingGetValue = LONG (*)(DWORD location, DWORD base, const WCHAR* key, DWORD* value);
// Two texts in buffers of cap1 and cap2 bytes (each at most cap - 1 characters, zero-terminated):
// the language's name and the language itself, whose first letter selects language-dependent
// files. 0 on success; nonzero (and empty texts) when no language is set.
using PFN_J6TL_GetSelectedLanguage = LONG (*)(char* text1, DWORD cap1, char* text2, DWORD cap2);
// The configuration name into a buffer of `capacity` bytes; 0 on success.
using PFN_J6TL_GetConfiguration = LONG (*)(char* buffer, DWORD capacity);
// Nonzero when running inside the host's platform environment.
using PFN_J6TL_EnvironmentPlatform = BYTE (*)();
// An attribute of a device type's section; 0 on success with *text allocated by malloc (the
// caller frees it with free), nonzero with *text null otherwise.
using PFN_J6TL_GetDeviceSectionAttributeByID = LONG (*)(GUID deviceType, const char* section, const char* attribute,
                                                        char** text);

// ---- constructor/destructor tracer "j6bt09ax.dll" ----

using PFN_tuTraceCTORDTOR = void (*)(const char* text);

// ---- diagnostics report "j6bt03ax.dll" ----

// 0 when a report was written, 1 when no report file is configured, negative on failure.
using PFN_Do_DiagnosticsReport = LONG (*)();

// ---- platform context "j6cputax.dll" ----

inline constexpr DWORD J6P_CONTEXT_BYTES = 16;
// Each takes the address of a 16-byte context; negative on failure.
using PFN_J6P_GetPlatformContextOfCurrentThread = HRESULT (*)(void* context);
using PFN_J6P_AttachCurrentThreadToPlatformContext = HRESULT (*)(const void* context);
using PFN_J6P_DetachCurrentThreadFromPlatformContext = HRESULT (*)(const void* context);
// Stand-in only: how many attaches and detaches have succeeded in this process.
using PFN_QvxStandin_PlatformContextCounts = void (*)(LONG* attaches, LONG* detaches);
