// Settings access: CCoSettings reads and writes the host's settings store through the tool
// library "j6toolax.dll"; CCoCorviaSettings does the same with every key placed below the
// framework's own key "SOFTWARE\Vantrel\QVX\4.1\Corvia\". Every subsystem that consults a
// setting calls these (directly or through the cached getters of cached_settings.h).
//
// A setting is addressed by a root kind (rootKindToLocation) and a key whose last part names
// the value. Every operation returns the library's result unchanged: 0 or positive on success,
// negative on failure (kToolLibraryMissing / kToolEntryMissing when the library or the entry
// point is missing). A null key is the empty key. Nothing is cached here: every call reads the
// store.
//
// Thread rules: all operations are static, keep no state and may be called from any thread.
#pragma once

#include <vector>

#include "platform/combstr.h"
#include "platform/types.h"

// The framework's key, below which CCoCorviaSettings places its keys.
inline constexpr const char* kCorviaSettingsKey = "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\";

// Root kinds the framework uses.
inline constexpr int SETTINGS_ROOT_CLASSES = 0;  // location 1
inline constexpr int SETTINGS_ROOT_MACHINE = 1;  // location 2
inline constexpr int SETTINGS_ROOT_USER = 2;     // location 3

// The library location of a root kind: 0->1, 1->2, 2->3, 10->16, 11->17, 12->18, else 0.
int rootKindToLocation(int rootKind);

class CCoSettings {
 public:
  virtual ~CCoSettings() = default;

  // `value` is changed only on success.
  static LONG getValue(int rootKind, const _bstr_t& key, DWORD& value);
  // On success (a result that is not negative) `value` gets the text and 0 is returned.
  static LONG getString(int rootKind, const _bstr_t& key, _bstr_t& value);
  // `value` is changed only on success.
  static LONG getBinary(int rootKind, const _bstr_t& key, std::vector<BYTE>& value);
  static LONG setValue(int rootKind, const _bstr_t& key, DWORD value);
  static LONG setString(int rootKind, const _bstr_t& key, const _bstr_t& value);
  static LONG setBinary(int rootKind, const _bstr_t& key, const std::vector<BYTE>& value);
  // `withSubkeys` is passed on unchanged: zero fails while the key has subkeys.
  static LONG deleteKey(int rootKind, const _bstr_t& key, BOOL withSubkeys);
  static LONG deleteValue(int rootKind, const _bstr_t& key);
  // `names` is emptied first; on success it gets the names in the library's order.
  static LONG enumValues(int rootKind, const _bstr_t& key, std::vector<_bstr_t>& names);
  static LONG enumKeys(int rootKind, const _bstr_t& key, std::vector<_bstr_t>& names);
};

class CCoCorviaSettings {
 public:
  virtual ~CCoCorviaSettings() = default;

  // kCorviaSettingsKey followed by `key`.
  static _bstr_t fullKey(const _bstr_t& key);

  static LONG getValue(int rootKind, const _bstr_t& key, DWORD& value);
  static LONG getString(int rootKind, const _bstr_t& key, _bstr_t& value);
  static LONG getBinary(int rootKind, const _bstr_t& key, std::vector<BYTE>& value);
  static LONG setValue(int rootKind, const _bstr_t& key, DWORD value);
  static LONG setString(int rootKind, const _bstr_t& key, const _bstr_t& value);
  static LONG setBinary(int rootKind, const _bstr_t& key, const std::vector<BYTE>& value);
  static LONG deleteKey(int rootKind, const _bstr_t& key, BOOL withSubkeys);
  static LONG deleteValue(int rootKind, const _bstr_t& key);
  static LONG enumValues(int rootKind, const _bstr_t& key, std::vector<_bstr_t>& names);
  static LONG enumKeys(int rootKind, const _bstr_t& key, std::vector<_bstr_t>& names);
};
