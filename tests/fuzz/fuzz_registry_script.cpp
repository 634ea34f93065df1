// Fuzz target of the registrar's script reader: the input is applied as a registry script to a
// scratch registry. Registering and unregistering must agree on whether the script is well
// formed; a script that registers must register again the same way and then unregister. The
// registry is held in memory and starts empty for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "platform/registrar.h"
#include "platform/registry.h"

namespace {

// Far beyond any script of ours; keeps each run short.
constexpr std::size_t kMaxText = 2048;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxText) return 0;
  const std::string empty;
  PlatformSetRegistryText(&empty);
  const std::string script(reinterpret_cast<const char*>(data), size);
  CRegObject registrar;
  registrar.AddReplacement("MODULE", "/opt/qvx/lib/libqvxtempctrl.so");

  const HRESULT registered = registrar.StringRegister(script.c_str());
  if (registered == S_OK) {
    fuzzAccepted();
    check(registrar.StringRegister(script.c_str()) == S_OK);
    check(registrar.StringUnregister(script.c_str()) == S_OK);
  } else {
    const HRESULT unregistered = registrar.StringUnregister(script.c_str());
    check((registered == DISP_E_EXCEPTION) == (unregistered == DISP_E_EXCEPTION));
  }
  return 0;
}
