// How the trace client and the diagnostics report reach the optional libraries of the host
// (trace library, tool library, diagnostics library): LoadLibraryA and GetProcAddress by
// default. Tests swap in a loader that hands out doubles, so the binding rules (library
// missing, entry point missing, init failing) are exercised without real libraries.
//
// Thread rules: the current loader is read by any thread; swap it only while no other thread
// traces (a test fixture's SetUp/TearDown).
#pragma once

#include "platform/types.h"

using LibProc = void (*)();

struct ModuleLoader {
  HMODULE (*loadLibrary)(LPCSTR name);
  LibProc (*getProcAddress)(HMODULE module, LPCSTR name);
  BOOL (*freeLibrary)(HMODULE module);
  // Null when the library is not loaded in the process.
  HMODULE (*getModuleHandle)(LPCSTR name);
};

// The loader over the platform's LoadLibraryA, GetProcAddress, FreeLibrary, GetModuleHandleA.
const ModuleLoader& systemModuleLoader();

// The loader in use (the system loader unless replaced).
const ModuleLoader& currentModuleLoader();

// Replaces the loader in use; null restores the system loader. Returns the previous one.
// The loader object must outlive its use.
const ModuleLoader* setModuleLoader(const ModuleLoader* loader);

// Typed lookup of an entry point; null when the module or the name is missing.
template <class Fn>
Fn findProc(const ModuleLoader& loader, HMODULE module, LPCSTR name) {
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(loader.getProcAddress(module, name));
}
