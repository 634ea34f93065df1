// Runs every file of the seed corpus folders given on the command line through one reader's
// fuzz entry point, so that the corpus is checked by CTest where no fuzzing engine is
// available: replay <reader> <folder>... With QVX_FUZZ_CHECK_SEEDS set, every seed not named
// as meant to be refused must also be accepted by its reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2 || !selectFuzzReader(argv[1])) return 2;
  if (std::getenv(kFuzzCheckSeedsVariable) != nullptr) return checkFuzzSeeds(argv[1], argc - 2, argv + 2);
  int files = 0;
  for (int i = 2; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++files;
    }
  }
  std::printf("replayed %d inputs of %s\n", files, argv[1]);
  return files > 0 ? 0 : 1;
}
