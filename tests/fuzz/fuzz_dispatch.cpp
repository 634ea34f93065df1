// The one fuzz binary's entry: every reader's entry point is compiled under a name of its own
// (qvxFuzz_<reader>), and the reader to run is chosen once, before the first input, by
// QVX_FUZZ_TARGET. One link of the whole system serves every reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "fuzz_dispatch.h"

namespace {

FuzzEntry g_entry = nullptr;
bool g_accepted = false;

}  // namespace

void fuzzAccepted() { g_accepted = true; }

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

bool fuzzSeedMeantRefused(const char* fileName) {
  return std::strncmp(fileName, "bad_", 4) == 0 || std::strncmp(fileName, "regress_", 8) == 0;
}

int checkFuzzSeeds(const char* reader, int folderCount, char** folders) {
  int files = 0;
  int refused = 0;
  for (int i = 0; i < folderCount; ++i) {
    if (folders[i][0] == '-') continue;  // an engine's flag
    for (const auto& entry : std::filesystem::directory_iterator(folders[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      g_accepted = false;
      g_entry(bytes.data(), bytes.size());
      ++files;
      const std::string name = entry.path().filename().string();
      if (!g_accepted && !fuzzSeedMeantRefused(name.c_str())) {
        std::fprintf(stderr, "%s: seed %s was refused by its reader\n", reader, entry.path().c_str());
        ++refused;
      }
    }
  }
  std::printf("checked %d seeds of %s, %d refused that should be accepted\n", files, reader, refused);
  return files > 0 && refused == 0 ? 0 : 1;
}

// libFuzzer calls this once before any input. With the seed check asked for, the folders on
// the command line are checked and the process ends with the check's status.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* reader = std::getenv(kFuzzTargetVariable);
  if (!selectFuzzReader(reader)) std::exit(2);
  if (std::getenv(kFuzzCheckSeedsVariable) != nullptr) std::exit(checkFuzzSeeds(reader, *argc - 1, *argv + 1));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return g_entry(data, size); }
