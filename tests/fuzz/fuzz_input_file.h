// The fuzz input as a file on disk, for targets whose system under test opens files by path:
// one scratch folder per process (removed at exit), and each input written over the same file
// name, so nothing accumulates across inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../platform/scratch.h"

namespace fuzz_input {

inline const scratch::TempDir& scratch() {
  static const scratch::TempDir folder;
  return folder;
}

// Makes the scratch folder the process's TMP, where working copies and temporary files go.
inline bool makeScratchTmp() { return ::setenv("TMP", scratch().str().c_str(), 1) == 0; }

// The number of entries in the scratch folder.
inline size_t scratchEntries() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch().str())) ++n;
  return n;
}

// Writes the input as the scratch file `name` (replacing it) and answers its path.
inline std::string writeInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = scratch().file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace fuzz_input
