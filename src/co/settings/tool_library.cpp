/*
 * Loads the host's tool library on demand and publishes its table of entry points to all threads
 * through one atomic pointer. Callers take the pointer without the lock once it is set; until then
 * they queue on the mutex and the first to get the library fills the table.
 */
#include "co/settings/tool_library.h"

ToolLibrary::~ToolLibrary() {
  // The handle goes back to the loader that issued it, which need not be the current one any more.
  if (m_module && m_boundBy) m_boundBy->freeLibrary(m_module);
}

const ToolEntries* ToolLibrary::entries() const {
  if (const ToolEntries* bound = m_bound.load(std::memory_order_acquire)) return bound;
  std::lock_guard lock(m_mutex);
  // Another thread may have bound the library while this one waited for the mutex; loading again
  // would take a second reference.
  if (const ToolEntries* bound = m_bound.load(std::memory_order_acquire)) return bound;
  const ModuleLoader& loader = m_loader ? *m_loader : currentModuleLoader();
  HMODULE module = loader.loadLibrary(kToolLibraryName);
  // Nothing has been stored yet, so the next call starts afresh.
  if (!module) return nullptr;
  ToolEntries& e = m_entries;
  e.settingGetValue = findProc<PFN_SettingGetValue>(loader, module, "SettingGetValue");
  e.settingGetString = findProc<PFN_SettingGetString>(loader, module, "SettingGetString");
  e.settingGetBinary = findProc<PFN_SettingGetBinary>(loader, module, "SettingGetBinary");
  e.settingSetValue = findProc<PFN_SettingSetValue>(loader, module, "SettingSetValue");
  e.settingSetString = findProc<PFN_SettingSetString>(loader, module, "SettingSetString");
  e.settingSetBinary = findProc<PFN_SettingSetBinary>(loader, module, "SettingSetBinary");
  e.settingDeleteKey = findProc<PFN_SettingDeleteKey>(loader, module, "SettingDeleteKey");
  e.settingDeleteValue = findProc<PFN_SettingDeleteValue>(loader, module, "SettingDeleteValue");
  e.settingEnumValues = findProc<PFN_SettingEnumValues>(loader, module, "SettingEnumValues");
  e.settingEnumKeys = findProc<PFN_SettingEnumKeys>(loader, module, "SettingEnumKeys");
  e.getSelectedLanguage = findProc<PFN_J6TL_GetSelectedLanguage>(loader, module, "J6TL_GetSelectedLanguage");
  e.getConfiguration = findProc<PFN_J6TL_GetConfiguration>(loader, module, "J6TL_GetConfiguration");
  e.environmentPlatform = findProc<PFN_J6TL_EnvironmentPlatform>(loader, module, "J6TL_EnvironmentPlatform");
  m_module = module;
  m_boundBy = &loader;
  // Must come last: a reader that sees the pointer skips the mutex and relies on the table being
  // complete.
  m_bound.store(&m_entries, std::memory_order_release);
  return &m_entries;
}

const ToolLibrary& toolLibrary() {
  // Never destroyed: static destructors of other translation units may still read settings.
  static const ToolLibrary* const library = new ToolLibrary();
  return *library;
}
