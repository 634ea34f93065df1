// The readers of the one fuzz binary, and how one is chosen.
#pragma once

#include <cstddef>
#include <cstdint>

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

struct FuzzReader {
  const char* name;
  FuzzEntry entry;
};

// The environment variable that names the reader to fuzz.
inline constexpr const char* kFuzzTargetVariable = "QVX_FUZZ_TARGET";

// Every reader: a table the build generates, one row per tests/fuzz/fuzz_<reader>.cpp.
extern const FuzzReader kFuzzReaders[];
extern const size_t kFuzzReaderCount;

// The reader's entry, or null for an unknown name.
FuzzEntry findFuzzEntry(const char* reader);
// Chooses the reader that LLVMFuzzerTestOneInput runs; false (and the list on stderr) when unknown.
bool selectFuzzReader(const char* reader);
