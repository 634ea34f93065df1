// The one fuzz binary's entry: every reader's entry point is compiled under a name of its own
// (qvxFuzz_<reader>), and the reader to run is chosen once, before the first input, by
// QVX_FUZZ_TARGET. One link of the whole system serves every reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_dispatch.h"

namespace {

FuzzEntry g_entry = nullptr;

}  // namespace

FuzzEntry findFuzzEntry(const char* reader) {
  if (reader == nullptr) return nullptr;
  for (size_t i = 0; i < kFuzzReaderCount; ++i) {
    if (std::strcmp(kFuzzReaders[i].name, reader) == 0) return kFuzzReaders[i].entry;
  }
  return nullptr;
}

namespace {

void listFuzzReaders() {
  for (size_t i = 0; i < kFuzzReaderCount; ++i) std::fprintf(stderr, "  %s\n", kFuzzReaders[i].name);
}

}  // namespace

bool selectFuzzReader(const char* reader) {
  g_entry = findFuzzEntry(reader);
  if (g_entry != nullptr) return true;
  std::fprintf(stderr, "unknown fuzz reader \"%s\"; the readers are:\n", reader != nullptr ? reader : "");
  listFuzzReaders();
  return false;
}

// libFuzzer calls this once before any input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (!selectFuzzReader(std::getenv(kFuzzTargetVariable))) std::exit(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return g_entry(data, size); }
