// The process's module loader for the tracer tests: the trace library is the recording double
// of tests/co/trace, the constructor/destructor library a double that records its texts, and
// every other library (the tool library above all) is the real one, so settings come from the
// test's registry file. Installed before main, so the trace clients bind to the doubles.
#pragma once

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../trace/fake_trace_library.h"
#include "co/settings/ctordtor_tracer.h"

namespace fake {

struct CtorDtorState {
  std::mutex mu;
  bool library = true;
  bool entry = true;
  std::vector<std::string> texts;
  int loads = 0;
  int frees = 0;

  void reset() {
    std::lock_guard lock(mu);
    library = entry = true;
    texts.clear();
    loads = frees = 0;
  }
  std::vector<std::string> takeTexts() {
    std::lock_guard lock(mu);
    return texts;
  }
};

inline CtorDtorState& ctorDtor() {
  static CtorDtorState s;
  return s;
}

inline HMODULE const kCtorDtorModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x4000});

inline void traceCtorDtor(const char* text) {
  std::lock_guard lock(ctorDtor().mu);
  ctorDtor().texts.emplace_back(text);
}

inline bool isFakeModule(HMODULE m) { return m == kTraceModule || m == kToolModule || m == kDiagModule; }

inline HMODULE settingsLoad(LPCSTR name) {
  if (std::strcmp(name, kCtorDtorLibraryName) == 0) {
    std::lock_guard lock(ctorDtor().mu);
    ++ctorDtor().loads;
    return ctorDtor().library ? kCtorDtorModule : nullptr;
  }
  if (std::strcmp(name, kTraceLibraryName) == 0 || std::strcmp(name, "j6bt03ax.dll") == 0) return load(name);
  return systemModuleLoader().loadLibrary(name);
}
inline LibProc settingsGetProc(HMODULE module, LPCSTR name) {
  if (module == kCtorDtorModule) {
    std::lock_guard lock(ctorDtor().mu);
    return ctorDtor().entry && std::strcmp(name, "tuTraceCTORDTOR") == 0 ? reinterpret_cast<LibProc>(&traceCtorDtor)
                                                                         : nullptr;
  }
  if (isFakeModule(module)) return getProc(module, name);
  return systemModuleLoader().getProcAddress(module, name);
}
inline BOOL settingsFree(HMODULE module) {
  if (module == kCtorDtorModule) {
    std::lock_guard lock(ctorDtor().mu);
    ++ctorDtor().frees;
    return TRUE;
  }
  if (isFakeModule(module)) return freeLib(module);
  return systemModuleLoader().freeLibrary(module);
}
inline HMODULE settingsGetHandle(LPCSTR name) {
  if (std::strcmp(name, kTraceLibraryName) == 0) return getHandle(name);
  return systemModuleLoader().getModuleHandle(name);
}

inline const ModuleLoader g_settingsLoader{settingsLoad, settingsGetProc, settingsFree, settingsGetHandle};

struct InstallSettingsLoader {
  InstallSettingsLoader() { setModuleLoader(&g_settingsLoader); }
};
inline const InstallSettingsLoader g_installSettingsLoader;

}  // namespace fake
