// Stand-in of the tool library "j6toolax.dll": the settings functions over the registry and
// the host queries. Locations map to registry keys as makerlibs.h lists; the host queries read
//   HKEY_LOCAL_MACHINE\SOFTWARE\QVX\Tools   "Configuration" (text), "EnvironmentPlatform" (DWORD),
//                                           Devices\{GUID}\<section> "<attribute>" (text)
//   HKEY_CURRENT_USER\Software\QVX\Tools    "Language", "LanguageName" (texts)
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/makerlibs.h"
#include "platform/taskmem.h"
#include "platform/text.h"

using j6tl::SettingPath;

namespace {

constexpr const char* kMachineTools = "SOFTWARE\\QVX\\Tools";
constexpr const char* kUserTools = "Software\\QVX\\Tools";

// Converts in two calls, the first only to learn the size. Because the length is given as -1, the
// count includes the terminating zero: "ab" gives n = 3, and dropping the last character leaves 2.
// A count of 1 (no text) or 0 (failed conversion) gives an empty string, as does a null pointer.
std::string toAnsi(const WCHAR* w) {
  if (!w || !*w) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();
  return s;
}

// Passes an explicit length, so no terminating zero is counted and none has to be removed. A
// failed conversion gives an empty text, which callers cannot tell from an empty input.
std::u16string toWide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string w(static_cast<std::size_t>(std::max(n, 0)), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Lets 0 through and wraps a Win32 error as an HRESULT, so that registry errors and the E_ codes
// share one return value: error 2 becomes 0x80070002.
LONG fromWin32(LONG rc) { return rc == 0 ? 0 : HRESULT_FROM_WIN32(static_cast<DWORD>(rc)); }

// Leaves out the separator when one side is empty, so a location without a prefix or a path
// without key text gives no stray backslash.
std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\\" + b;
}

// The registry key of a path (the whole key text) or of its value (all but the last part).
struct Place {
  HKEY root = nullptr;
  std::string key;
  // Stays empty when the path was resolved as a key, and also when the key text ends in a
  // backslash.
  std::string value;
};

// Turns location, base and key text into a root and a key below it. For SettingLocationUserTools,
// SettingBaseLocation and "View\Font" with forValue set, the key is "Software\QVX\Tools\View" and
// the value "Font"; without forValue the whole text stays in the key. An unlisted location or base
// gives false, which the callers turn into E_INVALIDARG.
bool placeOf(const SettingPath* path, bool forValue, Place& place) {
  if (!path) return false;
  std::string prefix;
  switch (path->location) {
    case j6tl::SettingLocationClassesRoot:
      place.root = HKEY_CLASSES_ROOT;
      break;
    case j6tl::SettingLocationMachine:
      place.root = HKEY_LOCAL_MACHINE;
      break;
    case j6tl::SettingLocationUser:
      place.root = HKEY_CURRENT_USER;
      break;
    case j6tl::SettingLocationMachineTools:
      place.root = HKEY_LOCAL_MACHINE;
      prefix = kMachineTools;
      break;
    case j6tl::SettingLocationUserTools:
      place.root = HKEY_CURRENT_USER;
      prefix = kUserTools;
      break;
    case j6tl::SettingLocationDiagnostics:
      place.root = HKEY_LOCAL_MACHINE;
      prefix = standin::kDiagnosticsKey;
      break;
    default:
      return false;
  }
  // For the diagnostics location this gives the same key as standin::kTraceKey, so trace settings
  // written through these functions are those the trace library reads.
  if (path->base == j6tl::SettingBaseTrace) {
    prefix = join(prefix, "Trace");
  } else if (path->base != j6tl::SettingBaseLocation) {
    return false;
  }
  std::string key = toAnsi(path->key);
  if (forValue) {
    const auto slash = key.rfind('\\');
    // Text without a backslash names a value directly in the location's own key.
    place.value = slash == std::string::npos ? key : key.substr(slash + 1);
    key = slash == std::string::npos ? std::string() : key.substr(0, slash);
  }
  place.key = join(prefix, key);
  return true;
}

// Common read for the typed getters: it hands back the stored type and bytes, and each getter
// checks the type itself.
LONG readRaw(const SettingPath* path, DWORD& type, std::vector<BYTE>& data) {
  Place p;
  if (!placeOf(path, true, p)) return E_INVALIDARG;
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(p.root, p.key.c_str(), 0, KEY_QUERY_VALUE, &k);
  if (rc != 0) return fromWin32(rc);
  DWORD size = 0;
  // With no buffer the call only reports the size. If the value grows before the second call, that
  // call fails and its error is returned, not a cut value.
  rc = RegQueryValueExA(k, p.value.c_str(), nullptr, &type, nullptr, &size);
  if (rc == 0) {
    data.resize(size);
    rc = RegQueryValueExA(k, p.value.c_str(), nullptr, &type, data.data(), &size);
    // Trims to the size really delivered, in case the value shrank between the two calls.
    data.resize(size);
  }
  RegCloseKey(k);
  return fromWin32(rc);
}

LONG writeRaw(const SettingPath* path, DWORD type, const BYTE* data, DWORD size) {
  Place p;
  if (!placeOf(path, true, p)) return E_INVALIDARG;
  HKEY k = nullptr;
  // Creates the key when it is missing and opens it otherwise, so a first write to a new path
  // needs no preparation.
  LONG rc = RegCreateKeyExA(p.root, p.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &k,
                            nullptr);
  if (rc != 0) return fromWin32(rc);
  rc = RegSetValueExA(k, p.value.c_str(), 0, type, data, size);
  RegCloseKey(k);
  return fromWin32(rc);
}

// The copy comes from CoTaskMemAlloc because it is handed to the caller, who releases it with
// CoTaskMemFree. Returns null when memory runs out.
WCHAR* taskText(const std::u16string& w) {
  auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((w.size() + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;
  std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
  return out;
}

// Accepts both text types; an expandable text comes back with its variables unexpanded. The zeros
// at the end are stripped because registry data may be stored with or without a terminator.
LONG readText(const SettingPath* path, std::string& out) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (LONG rc = readRaw(path, type, data); rc != 0) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return DISP_E_TYPEMISMATCH;
  while (!data.empty() && data.back() == 0) data.pop_back();
  out.assign(data.begin(), data.end());
  return 0;
}

// Copies at most cap - 1 characters and the zero.
void copyOut(const std::string& s, char* buf, DWORD cap) {
  // Must precede the subtraction below: cap is unsigned, so cap - 1 would wrap to a huge limit for
  // 0. With cap 5, "English" becomes "Engl" and a zero.
  if (!buf || cap == 0) return;
  const std::size_t n = std::min<std::size_t>(s.size(), cap - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

// Lists subkeys or values of one key. The outputs are cleared before the first step that can fail
// and filled only at the very end, so a failed call leaves null and 0. On success the caller owns
// each text and the array.
LONG enumNames(const SettingPath* path, bool keys, WCHAR*** names, DWORD* count) {
  if (!names || !count) return E_INVALIDARG;
  *names = nullptr;
  *count = 0;
  Place p;
  if (!placeOf(path, false, p)) return E_INVALIDARG;
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(p.root, p.key.c_str(), 0, KEY_READ, &k);
  if (rc != 0) return fromWin32(rc);
  std::vector<std::u16string> found;
  // The registry allows value names of up to 16383 characters, so one buffer serves every name
  // with its zero.
  std::vector<char> buf(16384 + 1);
  for (DWORD i = 0;; ++i) {
    // The length goes in as capacity and comes back as the name's length, so it has to be reset
    // for each name.
    DWORD len = static_cast<DWORD>(buf.size());
    rc = keys ? RegEnumKeyExA(k, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr)
              : RegEnumValueA(k, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0) break;
    found.push_back(toWide(std::string(buf.data(), len)));
  }
  RegCloseKey(k);
  // Running out of items is the normal end of the loop. Another error discards the names found so
  // far, so the caller does not get a partial list.
  if (rc != static_cast<LONG>(ERROR_NO_MORE_ITEMS)) return fromWin32(rc);
  // A key without entries is a success with a null array and count 0.
  if (found.empty()) return 0;
  auto** array = static_cast<WCHAR**>(CoTaskMemAlloc(found.size() * sizeof(WCHAR*)));
  if (!array) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < found.size(); ++i) {
    array[i] = taskText(found[i]);
    if (!array[i]) {
      // Only the first i texts exist at this point; the rest of the array is uninitialised and
      // must not be freed.
      for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(array[j]);
      CoTaskMemFree(array);
      return E_OUTOFMEMORY;
    }
  }
  *names = array;
  *count = static_cast<DWORD>(found.size());
  return 0;
}

}  // namespace

extern "C" {

LONG SettingGetValue(const SettingPath* path, DWORD* value) {
  if (!value) return E_INVALIDARG;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (LONG rc = readRaw(path, type, data); rc != 0) return rc;
  // The size check also guards the four byte reads below. They put the low byte first: 2C 01 00 00
  // gives 300. The caller's value is left alone on failure.
  if (type != REG_DWORD || data.size() != 4) return DISP_E_TYPEMISMATCH;
  *value = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) | (static_cast<DWORD>(data[2]) << 16) |
           (static_cast<DWORD>(data[3]) << 24);
  return 0;
}

LONG SettingGetString(const SettingPath* path, WCHAR** text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  std::string s;
  if (LONG rc = readText(path, s); rc != 0) return rc;
  *text = taskText(toWide(s));
  // An empty setting still gives an allocated, zero-terminated text; null means failure.
  return *text ? 0 : E_OUTOFMEMORY;
}

LONG SettingGetBinary(const SettingPath* path, BYTE** data, DWORD* size) {
  if (!data || !size) return E_INVALIDARG;
  *data = nullptr;
  *size = 0;
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (LONG rc = readRaw(path, type, bytes); rc != 0) return rc;
  if (type != REG_BINARY) return DISP_E_TYPEMISMATCH;
  *data = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
  if (!*data) return E_OUTOFMEMORY;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(*data, bytes.data(), bytes.size());
  *size = static_cast<DWORD>(bytes.size());
  return 0;
}

LONG SettingSetValue(const SettingPath* path, DWORD value) {
  // Stores the low byte first, the order SettingGetValue reassembles, whatever the byte order of
  // the machine.
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return writeRaw(path, REG_DWORD, bytes, 4);
}

LONG SettingSetString(const SettingPath* path, const WCHAR* text) {
  const std::string s = toAnsi(text);
  // The size counts the terminating zero, as REG_SZ data should. A null text is stored as an empty
  // one, a single zero byte.
  return writeRaw(path, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()), static_cast<DWORD>(s.size() + 1));
}

LONG SettingSetBinary(const SettingPath* path, const BYTE* data, DWORD size) {
  // A null pointer is accepted with size 0, which stores an empty binary value.
  if (!data && size) return E_INVALIDARG;
  return writeRaw(path, REG_BINARY, data, size);
}

LONG SettingDeleteKey(const SettingPath* path, BOOL withSubkeys) {
  Place p;
  // An empty key here would mean a registry root itself, so it is refused. Locations with a prefix
  // do not get caught by this: there an empty key text names the prefix key, and deletion applies
  // to that.
  if (!placeOf(path, false, p) || p.key.empty()) return E_INVALIDARG;
  return fromWin32(withSubkeys ? RegDeleteTreeA(p.root, p.key.c_str()) : RegDeleteKeyA(p.root, p.key.c_str()));
}

LONG SettingDeleteValue(const SettingPath* path) {
  Place p;
  if (!placeOf(path, true, p)) return E_INVALIDARG;
  HKEY k = nullptr;
  // Opens and does not create, so deleting below a missing key reports the error and leaves no
  // empty key behind.
  LONG rc = RegOpenKeyExA(p.root, p.key.c_str(), 0, KEY_SET_VALUE, &k);
  if (rc != 0) return fromWin32(rc);
  rc = RegDeleteValueA(k, p.value.c_str());
  RegCloseKey(k);
  return fromWin32(rc);
}

LONG SettingEnumValues(const SettingPath* path, WCHAR*** names, DWORD* count) {
  return enumNames(path, false, names, count);
}

LONG SettingEnumKeys(const SettingPath* path, WCHAR*** names, DWORD* count) {
  return enumNames(path, true, names, count);
}

// Takes the path as plain numbers. They are cast unchecked, and placeOf rejects the ones it does
// not know.
LONG J6TL_SettingGetValue(DWORD location, DWORD base, const WCHAR* key, DWORD* value) {
  const SettingPath path{static_cast<j6tl::SettingLocationEnum>(location), static_cast<j6tl::SettingBaseEnum>(base),
                         key};
  return SettingGetValue(&path, value);
}

// The "Language" text decides: missing or empty, it gives 1 and both buffers are emptied. A
// missing "LanguageName" alone does not make the call fail.
LONG J6TL_GetSelectedLanguage(char* text1, DWORD cap1, char* text2, DWORD cap2) {
  std::string name, language;
  standin::readString(HKEY_CURRENT_USER, kUserTools, "LanguageName", name);
  const bool ok = standin::readString(HKEY_CURRENT_USER, kUserTools, "Language", language) && !language.empty();
  copyOut(ok ? name : std::string(), text1, cap1);
  copyOut(ok ? language : std::string(), text2, cap2);
  return ok ? 0 : 1;
}

// Unlike the language query, an empty "Configuration" counts as found and returns 0.
LONG J6TL_GetConfiguration(char* buffer, DWORD capacity) {
  std::string config;
  const bool ok = standin::readString(HKEY_LOCAL_MACHINE, kMachineTools, "Configuration", config);
  copyOut(ok ? config : std::string(), buffer, capacity);
  return ok ? 0 : 1;
}

BYTE J6TL_EnvironmentPlatform() {
  // Preset because the result of the read is not checked. Only the low byte is returned, so a
  // stored 0x102 gives 2.
  DWORD value = 0;
  standin::readDword(HKEY_LOCAL_MACHINE, kMachineTools, "EnvironmentPlatform", value);
  return static_cast<BYTE>(value);
}

// Returns 1 when the attribute is missing, apart from the HRESULT codes for bad arguments and lack
// of memory. The text comes from malloc, so the caller releases it with free, not with
// CoTaskMemFree as for the settings functions.
LONG J6TL_GetDeviceSectionAttributeByID(GUID deviceType, const char* section, const char* attribute, char** text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  // A backslash in the section would address a key deeper than one level below the device.
  if (!section || !attribute || !*section || std::strchr(section, '\\')) return E_INVALIDARG;
  // The GUID text is 38 characters with its braces, plus the zero, so 40 is enough.
  OLECHAR guidText[40];
  if (StringFromGUID2(deviceType, guidText, 40) == 0) return E_INVALIDARG;
  const std::string key = std::string(kMachineTools) + "\\Devices\\" + toAnsi(guidText) + "\\" + section;
  std::string value;
  if (!standin::readString(HKEY_LOCAL_MACHINE, key.c_str(), attribute, value)) return 1;
  *text = static_cast<char*>(std::malloc(value.size() + 1));
  if (!*text) return E_OUTOFMEMORY;
  std::memcpy(*text, value.c_str(), value.size() + 1);
  return 0;
}

}  // extern "C"
