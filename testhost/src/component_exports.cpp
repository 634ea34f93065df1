/*
 * Calls a parameterless export of a component file by loading it, looking the function up by name
 * and calling it. A file that cannot be loaded and an export that is not there give the same
 * fallback value.
 */
#include "testhost/component_exports.h"

#include <memory>
#include <type_traits>

#include "platform/hresult.h"
#include "platform/module.h"

namespace testhost {

namespace {

using LoadedModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)>;

// unique_ptr skips its deleter for a null handle, so a failed load frees nothing.
LoadedModule loadComponent(const char* componentFile) { return LoadedModule(LoadLibraryA(componentFile), &FreeLibrary); }

}  // namespace

HRESULT callComponentExport(const char* componentFile, const char* exportName) {
  const LoadedModule module = loadComponent(componentFile);
  if (module == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module.get(), exportName));
  // The module is released only after fn has returned, so its code stays mapped during the call.
  return fn != nullptr ? fn() : E_FAIL;
}

LONG componentThreadCount(const char* componentFile) {
  constexpr LONG kUnknown = -1;
  const LoadedModule module = loadComponent(componentFile);
  if (module == nullptr) return kUnknown;
  auto fn = reinterpret_cast<LONG (*)()>(GetProcAddress(module.get(), "QvxComponentThreadCount"));
  return fn != nullptr ? fn() : kUnknown;
}

}  // namespace testhost
