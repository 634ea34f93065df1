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

// The environment variable that asks for the seed check instead of a fuzz run.
inline constexpr const char* kFuzzCheckSeedsVariable = "QVX_FUZZ_CHECK_SEEDS";
// Whether a seed's file name says it is meant to be refused by its reader: "bad_..." (a
// damaged input) or "regress_..." (an input that once broke the reader).
bool fuzzSeedMeantRefused(const char* fileName);
// Runs every file of the folders through the chosen reader once; a file not meant to be
// refused must be accepted (fuzzAccepted). Prints each failure; the process's exit status.
int checkFuzzSeeds(const char* reader, int folderCount, char** folders);
