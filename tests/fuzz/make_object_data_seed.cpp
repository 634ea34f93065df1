// Writes the object data that a new instance of the newest version saves, after its initial
// data and one configuration value, as a compound file: the seed of the object-data fuzz target.
// Usage: make_object_data_seed <file>
#include <cstdio>
#include <fstream>
#include <string>

#include "hostif/config.h"
#include "hostif/instance.h"
#include "fuzz_host.h"
#include "platform/variant.h"

namespace {

using namespace fuzz_host;

constexpr DWORD kAccessOffline = 0x2;  // the host's access word: the engineering value
constexpr LONG kMode = 602;  // manual operation

bool fail(const char* step) {
  std::fprintf(stderr, "make_object_data_seed: %s failed\n", step);
  return false;
}

// The instance's initial data with the operating mode set, saved into `file`.
bool saveInitial(IUnknown* type, const MemoryFile& file) {
  const PlacedInstance instance(type, kObject);
  const CComPtr<IMC_PersistObject> persist = instance.persist();
  if (!persist) return fail("making the instance");
  DWORD ret = 0;
  CComPtr<IMC_TObject> placed = query<IMC_TObject>(persist);
  if (!placed || placed->setInitial(&ret) != S_OK || ret != 0) return fail("setInitial");
  CComPtr<IMC_InternalConfig> internal = query<IMC_InternalConfig>(persist);
  if (!internal || internal->setCfgInitial(ESProtectObject, &ret) != S_OK || ret != 0) return fail("setCfgInitial");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = kMode;
  CComPtr<IMC_Config> config = query<IMC_Config>(persist);
  if (!config || config->setCfgActValByName("generalParameter.operatingMode", kAccessOffline, value, &ret) != S_OK || ret != 0)
    return fail("setting the value");
  if (persist->saveObjectData(file.root, 0, nullptr, ESProtectProject, &ret) != S_OK || ret != 0)
    return fail("saveObjectData");
  return SUCCEEDED(file.root->Commit(STGC_DEFAULT)) || fail("commit");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_object_data_seed <file>\n");
    return 2;
  }
  const Host host;
  const MemoryFile file = newMemoryFile();
  if (!host.ready()) return fail("making the type"), 1;
  if (!file.root || !saveInitial(host.type(), file)) return 1;
  const std::string content = contentOf(file.bytes);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return out ? 0 : 1;
}
