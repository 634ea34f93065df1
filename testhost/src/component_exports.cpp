#include "testhost/component_exports.h"

#include <memory>
#include <type_traits>

#include "platform/hresult.h"
#include "platform/module.h"

namespace testhost {

HRESULT callComponentExport(const char* componentFile, const char* exportName) {
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> module(LoadLibraryA(componentFile),
                                                                                         &FreeLibrary);
  if (module == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module.get(), exportName));
  return fn != nullptr ? fn() : E_FAIL;
}

}  // namespace testhost
