// A settings store of the test's own: the tool library stand-in on the library path and a
// registry file in a scratch folder, written whole from .reg text. Cached settings are
// forgotten before and after each test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../platform/scratch.h"
#include "co/settings/cached_settings.h"

namespace settings_test {

class SettingsEnvironment {
 public:
  SettingsEnvironment() {
    writeRegistry("");
    resetCachedSettings();
  }
  ~SettingsEnvironment() { resetCachedSettings(); }
  SettingsEnvironment(const SettingsEnvironment&) = delete;
  SettingsEnvironment& operator=(const SettingsEnvironment&) = delete;

  // Replaces the registry with `body` (.reg sections and values below the header). The file
  // is renamed into place, so the store sees a new file at its next call.
  void writeRegistry(const std::string& body) {
    const std::string tmp = registryFile() + ".new";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << "Windows Registry Editor Version 5.00\n\n" << body << "\n";
    }
    std::filesystem::rename(tmp, registryFile());
  }
  // Replaces the registry with one that selects the language `letter` (the letter names the
  // message libraries).
  void selectLanguage(const char* letter) {
    writeRegistry(std::string("[HKEY_CURRENT_USER\\Software\\QVX\\Tools]\n\"Language\"=\"") + letter +
                  "\"\n\"LanguageName\"=\"" + letter + "\"\n");
  }
  std::string registryFile() const { return m_dir.file("registry.reg"); }

 private:
  scratch::TempDir m_dir;
  scratch::EnvVar m_path{"QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR};
  scratch::EnvVar m_registry{"QVX_REGISTRY_FILE", m_dir.file("registry.reg").c_str()};
};

// The .reg sections of the framework's keys.
inline constexpr const char* kMachineProduct = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1]\n";
inline constexpr const char* kMachineCorvia = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia]\n";
inline constexpr const char* kUserCorvia = "[HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia]\n";

class SettingsTest : public ::testing::Test {
 protected:
  SettingsEnvironment env;
};

}  // namespace settings_test
