// One settings store for the whole test process: the tool library stand-in binds once and
// keeps the registry file it found first, so every test writes the same file (renamed into
// place, so the store sees each new version). The stand-in libraries and the framework's
// message libraries are on the library path.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/module.h"
#include "platform/wintime.h"

namespace cmtest {

// The platform's module records are built on the first library that loads. A trace client
// built earlier, while no library could be found, outlives them and looks a module up from its
// destructor at exit; loading one library at start-up keeps the records alive until then.
inline const bool g_loaderBuilt = [] {
  if (HMODULE m = LoadLibraryA(QVX_STANDIN_LIBRARY_DIR "/libj6toolax.so")) FreeLibrary(m);
  return true;
}();

inline std::filesystem::path processDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("cm_env_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(d);
    return d;
  }();
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup;
  return dir;
}

// Replaces the registry with `body` (.reg sections below the header).
inline void writeRegistry(const std::string& body) {
  static const bool set = [] {
    ::setenv("QVX_REGISTRY_FILE", (processDir() / "registry.reg").c_str(), 1);
    ::setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);
    return true;
  }();
  (void)set;
  const auto tmp = processDir() / "registry.reg.new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\n\n" << body << "\n";
  }
  std::filesystem::rename(tmp, processDir() / "registry.reg");
}

inline std::string languageReg(const char* language) {
  return std::string("[HKEY_CURRENT_USER\\Software\\QVX\\Tools]\n\"Language\"=\"") + language +
         "\"\n\"LanguageName\"=\"" + language + "\"\n";
}

inline constexpr const char* kProductDirReg =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1]\n\"ProductDir\"=\"/opt/qvx\"\n";

}  // namespace cmtest
