// The binding of the host's tool library "j6toolax.dll": its settings functions and host
// queries, looked up by name at run time. CCoSettings, the cached getters and the language
// query call through the process-wide binding (toolLibrary()); tests make their own bindings
// on a ModuleLoader of doubles to show the library missing.
//
// A library that cannot be loaded is looked for again at the next call, so a process that
// reads a setting before its library path is set up (a static initialiser) still finds the
// library later. Once bound, the binding lasts until the binding object goes; the process-wide
// one lasts to the end of the process, so static destructors may still read settings.
//
// Thread rules: entries() may be called from any thread; binding is serialised by a mutex and
// published atomically, after which the entry points are read without a lock.
#pragma once

#include <atomic>
#include <mutex>

#include "co/trace/module_loader.h"
#include "co/trace/trace.h"
#include "platform/hresult.h"
#include "platform/makerlibs.h"

// Every entry point may be null when the library lacks it.
struct ToolEntries {
  PFN_SettingGetValue settingGetValue = nullptr;
  PFN_SettingGetString settingGetString = nullptr;
  PFN_SettingGetBinary settingGetBinary = nullptr;
  PFN_SettingSetValue settingSetValue = nullptr;
  PFN_SettingSetString settingSetString = nullptr;
  PFN_SettingSetBinary settingSetBinary = nullptr;
  PFN_SettingDeleteKey settingDeleteKey = nullptr;
  PFN_SettingDeleteValue settingDeleteValue = nullptr;
  PFN_SettingEnumValues settingEnumValues = nullptr;
  PFN_SettingEnumKeys settingEnumKeys = nullptr;
  PFN_J6TL_GetSelectedLanguage getSelectedLanguage = nullptr;
  PFN_J6TL_GetConfiguration getConfiguration = nullptr;
  PFN_J6TL_EnvironmentPlatform environmentPlatform = nullptr;
};

class ToolLibrary {
 public:
  // Binds through `loader`; null means the loader current at each attempt.
  explicit ToolLibrary(const ModuleLoader* loader = nullptr) : m_loader(loader) {}
  // Frees the library when it was bound.
  ~ToolLibrary();
  ToolLibrary(const ToolLibrary&) = delete;
  ToolLibrary& operator=(const ToolLibrary&) = delete;

  // The entry points, or null while the library cannot be loaded.
  const ToolEntries* entries() const;

 private:
  const ModuleLoader* m_loader;
  mutable std::mutex m_mutex;                       // serialises binding attempts
  mutable std::atomic<const ToolEntries*> m_bound{nullptr};
  mutable ToolEntries m_entries;                    // written once, under m_mutex, before m_bound
  mutable HMODULE m_module = nullptr;
  mutable const ModuleLoader* m_boundBy = nullptr;  // the loader that loaded m_module
};

// The process-wide binding, through the current module loader.
const ToolLibrary& toolLibrary();

// The result of an operation whose library or entry point is missing (negative, as every
// failure of the library).
inline constexpr LONG kToolLibraryMissing = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
inline constexpr LONG kToolEntryMissing = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
