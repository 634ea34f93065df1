/*
 * Keeps a process-wide atomic pointer to the table of library functions in use. It starts at the
 * system table and never becomes null, so readers dereference it without a test.
 */
#include "co/trace/module_loader.h"

#include <atomic>

#include "platform/module.h"

namespace {

HMODULE systemLoad(LPCSTR name) { return LoadLibraryA(name); }
LibProc systemGetProc(HMODULE module, LPCSTR name) { return reinterpret_cast<LibProc>(GetProcAddress(module, name)); }
BOOL systemFree(HMODULE module) { return FreeLibrary(module); }
HMODULE systemGetHandle(LPCSTR name) { return GetModuleHandleA(name); }

const ModuleLoader g_systemLoader{systemLoad, systemGetProc, systemFree, systemGetHandle};
std::atomic<const ModuleLoader*> g_currentLoader{&g_systemLoader};

}  // namespace

const ModuleLoader& systemModuleLoader() { return g_systemLoader; }

const ModuleLoader& currentModuleLoader() { return *g_currentLoader.load(std::memory_order_acquire); }

const ModuleLoader* setModuleLoader(const ModuleLoader* loader) {
  // Release here pairs with the acquire load, so a reader that sees the new pointer also sees the
  // fields filled in before the swap.
  return g_currentLoader.exchange(loader ? loader : &g_systemLoader, std::memory_order_acq_rel);
}
