// Fuzz target of an instance's whole object data: the input is opened as a compound file in
// memory and loaded, at once and in full, into a new instance of the newest version in its own
// project: the instance's load with section "ParentInfo" and the parent link checked, the
// frame's versions and data parts, the connections and the shared object's part. Object data
// that loads must save again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_accept.h"
#include "fuzz_host.h"

namespace {

using namespace fuzz_host;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Host host;
  require(host.ready());
  const MemoryFile input = openMemoryFile(data, size);
  if (!input.root) return 0;
  {
    const PlacedInstance instance(host.type(), kObject);
    const CComPtr<IMC_PersistObject> persist = instance.persist();
    require(persist != nullptr);
    DWORD ret = 0;
    persist->loadObjectData(input.root, kLsLoadModifies, nullptr, ESProtectProject, &ret);
    if (ret == 0) {
      fuzzAccepted();
      const MemoryFile saved = newMemoryFile();
      require(saved.root != nullptr);
      ret = 1;
      require(persist->saveObjectData(saved.root, 0, nullptr, ESProtectProject, &ret) == S_OK && ret == 0);
    }
  }
  testhost::clearInnerObjectCalls();
  return 0;
}
