// The fuzz input as a file on disk, for targets whose system under test opens files by path:
// one scratch folder per process (removed at exit), and each input written over the same file
// name, so nothing accumulates across inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fuzz_input {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() / ("qvx-fuzz-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string file(const char* name) const { return (m_path / name).string(); }
  // Makes the folder the process's TMP, where working copies and temporary files go.
  bool becomeTmp() const { return ::setenv("TMP", m_path.c_str(), 1) == 0; }
  // The number of entries in the folder.
  size_t count() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_path)) ++n;
    return n;
  }

 private:
  std::filesystem::path m_path;
};

inline const ScratchFolder& scratch() {
  static const ScratchFolder folder;
  return folder;
}

// Writes the input as the scratch file `name` (replacing it) and answers its path.
inline std::string writeInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = scratch().file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace fuzz_input
