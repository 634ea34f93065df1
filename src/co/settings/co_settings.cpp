/*
 * Turns each settings operation into one call of a tool library entry point. CCoCorviaSettings
 * only extends the key and forwards to CCoSettings, which goes through callTool; that finds the
 * entry, builds the path and passes the remaining arguments on. Texts, arrays and binary data that
 * the library hands back are task memory, which this code copies into its own types and frees,
 * also when copying throws. Results below 0 are failures and reach the caller unchanged.
 */
#include "co/settings/co_settings.h"

#include <utility>

#include "co/settings/tool_library.h"
#include "platform/taskmem.h"

namespace {

// The settings path of a root kind and key; the key text must outlive the path.
j6tl::SettingPath makePath(int rootKind, const _bstr_t& key) {
  const OLECHAR* text = static_cast<const OLECHAR*>(key);
  // The path holds a bare pointer into the key's text, not a copy. A null key becomes an empty
  // text, so the library does not get a null pointer.
  return {static_cast<j6tl::SettingLocationEnum>(rootKindToLocation(rootKind)), j6tl::SettingBaseLocation,
          text ? text : u""};
}

// Calls one entry point of the process's tool library with the settings path, or answers
// that the library or the entry point is missing.
template <class Fn, class... Args>
LONG callTool(Fn ToolEntries::*entry, int rootKind, const _bstr_t& key, Args&&... args) {
  // The member pointer selects one function from the library's table, so a missing library and a
  // missing single entry give different error codes.
  const ToolEntries* tool = toolLibrary().entries();
  if (!tool) return kToolLibraryMissing;
  Fn fn = tool->*entry;
  if (!fn) return kToolEntryMissing;
  const j6tl::SettingPath path = makePath(rootKind, key);
  return fn(&path, std::forward<Args>(args)...);
}

// Takes over a task-memory array of task-memory names.
void takeNames(WCHAR** array, DWORD count, std::vector<_bstr_t>& names) {
  // Without an array there is nothing to copy or free, whatever the count says.
  if (!array) return;
  for (DWORD i = 0; i < count; ++i) {
    try {
      names.emplace_back(array[i] ? array[i] : u"");
    } catch (...) {
      // Names before i are already freed, so this frees the rest and then the array. With 3 names
      // and a throw at i = 1, it frees names 1 and 2.
      for (DWORD j = i; j < count; ++j) CoTaskMemFree(array[j]);
      CoTaskMemFree(array);
      throw;
    }
    CoTaskMemFree(array[i]);
  }
  CoTaskMemFree(array);
}

LONG enumNames(PFN_SettingEnumValues ToolEntries::*entry, int rootKind, const _bstr_t& key,
               std::vector<_bstr_t>& names) {
  // Clearing comes before the call, so after a failure the caller has an empty list rather than
  // old names.
  names.clear();
  WCHAR** array = nullptr;
  DWORD count = 0;
  const LONG rc = callTool(entry, rootKind, key, &array, &count);
  if (rc < 0) return rc;
  takeNames(array, count, names);
  // A positive result is reduced to 0 here, so callers of the two enumerations see 0 or a negative
  // code.
  return 0;
}

}  // namespace

int rootKindToLocation(int rootKind) {
  switch (rootKind) {
    case 0:
      return j6tl::SettingLocationClassesRoot;
    case 1:
      return j6tl::SettingLocationMachine;
    case 2:
      return j6tl::SettingLocationUser;
    case 10:
      return j6tl::SettingLocationMachineTools;
    case 11:
      return j6tl::SettingLocationUserTools;
    case 12:
      return j6tl::SettingLocationDiagnostics;
    default:
      // Root kinds outside the list are not rejected here; they travel on as the invalid location,
      // and the library's answer decides the result.
      return j6tl::SettingLocationInvalid;
  }
}

LONG CCoSettings::getValue(int rootKind, const _bstr_t& key, DWORD& value) {
  // The library writes to a local variable, so that the caller's value stays untouched on failure.
  DWORD read = 0;
  const LONG rc = callTool(&ToolEntries::settingGetValue, rootKind, key, &read);
  if (rc >= 0) value = read;
  return rc;
}

LONG CCoSettings::getString(int rootKind, const _bstr_t& key, _bstr_t& value) {
  WCHAR* text = nullptr;
  const LONG rc = callTool(&ToolEntries::settingGetString, rootKind, key, &text);
  if (rc < 0) {
    // The text may still be null here, which CoTaskMemFree accepts.
    CoTaskMemFree(text);
    return rc;
  }
  // The assignment allocates and can throw; without the handler the library's text would leak.
  try {
    value = text ? text : u"";
  } catch (...) {
    CoTaskMemFree(text);
    throw;
  }
  CoTaskMemFree(text);
  return 0;
}

LONG CCoSettings::getBinary(int rootKind, const _bstr_t& key, std::vector<BYTE>& value) {
  BYTE* data = nullptr;
  DWORD size = 0;
  const LONG rc = callTool(&ToolEntries::settingGetBinary, rootKind, key, &data, &size);
  if (rc >= 0) {
    try {
      // A null pointer gives an empty range whatever size says, so the vector ends up empty.
      value.assign(data, data ? data + size : data);
    } catch (...) {
      CoTaskMemFree(data);
      throw;
    }
  }
  // Reached on success and failure alike, so the buffer is freed once on either path. Unlike
  // getString, the result is then returned as it came, even when positive.
  CoTaskMemFree(data);
  return rc;
}

LONG CCoSettings::setValue(int rootKind, const _bstr_t& key, DWORD value) {
  return callTool(&ToolEntries::settingSetValue, rootKind, key, value);
}

LONG CCoSettings::setString(int rootKind, const _bstr_t& key, const _bstr_t& value) {
  const OLECHAR* text = static_cast<const OLECHAR*>(value);
  // A null string is written as an empty text.
  return callTool(&ToolEntries::settingSetString, rootKind, key, text ? text : u"");
}

LONG CCoSettings::setBinary(int rootKind, const _bstr_t& key, const std::vector<BYTE>& value) {
  static const BYTE none = 0;  // the library wants a pointer even for no bytes
  // An empty vector's data() may be null, so the static byte stands in as the address while the
  // size passed is 0.
  return callTool(&ToolEntries::settingSetBinary, rootKind, key, value.empty() ? &none : value.data(),
                  static_cast<DWORD>(value.size()));
}

LONG CCoSettings::deleteKey(int rootKind, const _bstr_t& key, BOOL withSubkeys) {
  return callTool(&ToolEntries::settingDeleteKey, rootKind, key, withSubkeys);
}

LONG CCoSettings::deleteValue(int rootKind, const _bstr_t& key) {
  return callTool(&ToolEntries::settingDeleteValue, rootKind, key);
}

LONG CCoSettings::enumValues(int rootKind, const _bstr_t& key, std::vector<_bstr_t>& names) {
  return enumNames(&ToolEntries::settingEnumValues, rootKind, key, names);
}

LONG CCoSettings::enumKeys(int rootKind, const _bstr_t& key, std::vector<_bstr_t>& names) {
  return enumNames(&ToolEntries::settingEnumKeys, rootKind, key, names);
}

_bstr_t CCoCorviaSettings::fullKey(const _bstr_t& key) {
  _bstr_t full(kCorviaSettingsKey);
  // The prefix already ends in a backslash, so the key is appended directly and should not begin
  // with one. An empty key gives the prefix alone.
  if (key.length() != 0) full += key;
  return full;
}

LONG CCoCorviaSettings::getValue(int rootKind, const _bstr_t& key, DWORD& value) {
  // The temporary from fullKey lives until the end of this statement, so the pointer that the
  // settings path takes into it stays valid during the library call. The forwarding methods below
  // rely on the same rule.
  return CCoSettings::getValue(rootKind, fullKey(key), value);
}
LONG CCoCorviaSettings::getString(int rootKind, const _bstr_t& key, _bstr_t& value) {
  return CCoSettings::getString(rootKind, fullKey(key), value);
}
LONG CCoCorviaSettings::getBinary(int rootKind, const _bstr_t& key, std::vector<BYTE>& value) {
  return CCoSettings::getBinary(rootKind, fullKey(key), value);
}
LONG CCoCorviaSettings::setValue(int rootKind, const _bstr_t& key, DWORD value) {
  return CCoSettings::setValue(rootKind, fullKey(key), value);
}
LONG CCoCorviaSettings::setString(int rootKind, const _bstr_t& key, const _bstr_t& value) {
  return CCoSettings::setString(rootKind, fullKey(key), value);
}
LONG CCoCorviaSettings::setBinary(int rootKind, const _bstr_t& key, const std::vector<BYTE>& value) {
  return CCoSettings::setBinary(rootKind, fullKey(key), value);
}
LONG CCoCorviaSettings::deleteKey(int rootKind, const _bstr_t& key, BOOL withSubkeys) {
  return CCoSettings::deleteKey(rootKind, fullKey(key), withSubkeys);
}
LONG CCoCorviaSettings::deleteValue(int rootKind, const _bstr_t& key) {
  return CCoSettings::deleteValue(rootKind, fullKey(key));
}
LONG CCoCorviaSettings::enumValues(int rootKind, const _bstr_t& key, std::vector<_bstr_t>& names) {
  return CCoSettings::enumValues(rootKind, fullKey(key), names);
}
LONG CCoCorviaSettings::enumKeys(int rootKind, const _bstr_t& key, std::vector<_bstr_t>& names) {
  return CCoSettings::enumKeys(rootKind, fullKey(key), names);
}
