// Fuzz target of the registrar's script reader: the input is applied as a registry script to a
// scratch registry. Registering and unregistering must agree on whether the script is well
// formed; a script that registers must register again the same way and then unregister. The
// registry is emptied after every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/registrar.h"
#include "platform/registry.h"

namespace {

// Far beyond any script of ours; keeps each run short.
constexpr std::size_t kMaxText = 2048;

void check(bool ok) {
  if (!ok) std::abort();
}

// A registry file of this process's own, removed at exit.
class ScratchRegistry {
 public:
  ScratchRegistry() {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() / ("qvx-fuzz-registrar-" + std::to_string(rd()) + ".reg");
    PlatformSetRegistryFile(m_path.c_str());
  }
  ~ScratchRegistry() {
    PlatformSetRegistryFile(nullptr);
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    std::filesystem::remove(m_path.string() + ".lock", ignored);
  }

 private:
  std::filesystem::path m_path;
};

void emptyRegistry() {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, nullptr);
  RegDeleteTreeA(HKEY_CURRENT_USER, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchRegistry registry;
  if (size > kMaxText) return 0;
  const std::string script(reinterpret_cast<const char*>(data), size);
  CRegObject registrar;
  registrar.AddReplacement("MODULE", "/opt/qvx/lib/libqvxtempctrl.so");

  const HRESULT registered = registrar.StringRegister(script.c_str());
  if (registered == S_OK) {
    check(registrar.StringRegister(script.c_str()) == S_OK);
    check(registrar.StringUnregister(script.c_str()) == S_OK);
  } else {
    const HRESULT unregistered = registrar.StringUnregister(script.c_str());
    check((registered == DISP_E_EXCEPTION) == (unregistered == DISP_E_EXCEPTION));
  }
  emptyRegistry();
  return 0;
}
