// The trace records of the test process, for tests that check what an object traced.
// Before the first test the process finds the maker's stand-ins and gets a scratch settings
// file that sends trace levels 1 to 4 of the trace stand-in to a scratch file; tests read and
// clear that file and may write further settings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace tracelog {

inline std::filesystem::path& folder() {
  static std::filesystem::path path;
  return path;
}

inline std::string traceFile() { return (folder() / "trace.log").string(); }

inline void setDword(const char* key, const char* name, DWORD value) {
  HKEY k = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
}

inline void setString(const char* key, const char* name, const std::string& value) {
  HKEY k = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::random_device rd;
    folder() = std::filesystem::temp_directory_path() / ("qvx-trace-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(folder());
    // The stand-ins read their settings through the environment, the platform through its own.
    const std::string registry = (folder() / "registry.reg").string();
    setenv("QVX_REGISTRY_FILE", registry.c_str(), 1);
    setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);
    PlatformSetRegistryFile(registry.c_str());
    setString("SOFTWARE\\QVX\\Diagnostics\\Trace", "TraceFile", traceFile());
    setDword("SOFTWARE\\QVX\\Diagnostics\\Trace", "ReleasedLevels", 0x1E);
  }
  void TearDown() override {
    PlatformSetRegistryFile(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
  }
};

inline void clear() { std::ofstream(traceFile(), std::ios::trunc); }

inline std::string text() {
  std::ifstream in(traceFile());
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// How many records hold `message` (a whole message or a part of one).
inline int count(const std::string& message) {
  const std::string all = text();
  int n = 0;
  for (size_t at = all.find(message); at != std::string::npos; at = all.find(message, at + 1)) ++n;
  return n;
}

// Registered once per test program, before the first test.
inline ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace tracelog
