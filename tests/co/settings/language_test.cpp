/*
 * Checks which language letter getSelectedLanguage reports for various registry contents and for a
 * loader that finds no library. The cases rewrite the registry file through the fixture's
 * environment and ask again, so one test walks through many stores. The expected fallback is "A"
 * for a value that is absent, empty, or starts with a dot, a backslash or a blank.
 */
#include "co/settings/language.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "co/settings/tool_library.h"
#include "settings_test_env.h"

namespace {

using settings_test::SettingsTest;

TEST_F(SettingsTest, SelectedLanguageComesFromTheToolLibrary) {
  // 100 characters is well past the 63 expected back, so the case shows the cut.
  const std::string longLanguage(100, 'E');
  struct Case {
    const char* name;
    std::string registry;
    std::string expected;
  };
  const std::array cases{
      Case{"language set", "\"LanguageName\"=\"Deutsch\"\n\"Language\"=\"D\"\n", "D"},
      Case{"word as language", "\"Language\"=\"English\"\n", "English"},
      Case{"cut to 63 characters", "\"Language\"=\"" + longLanguage + "\"\n", std::string(63, 'E')},
      Case{"no language", "\"LanguageName\"=\"Deutsch\"\n", "A"},
      Case{"empty language", "\"Language\"=\"\"\n", "A"},
      Case{"digit", "\"Language\"=\"7\"\n", "7"},
      // The letter goes into file names: a separator or a dot is no language.
      Case{"path", "\"Language\"=\"../x\"\n", "A"},
      Case{"separator", "\"Language\"=\"\\\\d\"\n", "A"},
      Case{"blank", "\"Language\"=\" D\"\n", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole file is replaced, so no value survives from the case before.
    env.writeRegistry("[HKEY_CURRENT_USER\\Software\\QVX\\Tools]\n" + c.registry);
    EXPECT_EQ(std::string(getSelectedLanguage().chars()), c.expected);
  }
}

// A loader that finds no library at all.
HMODULE loadNothing(LPCSTR) { return nullptr; }
LibProc noProc(HMODULE, LPCSTR) { return nullptr; }
BOOL freeNothing(HMODULE) { return FALSE; }
// loadNothing fills both the load and the handle slot, so neither way of reaching the library
// succeeds.
const ModuleLoader g_noLibraries{loadNothing, noProc, freeNothing, loadNothing};

TEST_F(SettingsTest, SelectedLanguageIsAWithoutTheToolLibrary) {
  env.writeRegistry("[HKEY_CURRENT_USER\\Software\\QVX\\Tools]\n\"Language\"=\"D\"\n");
  const ToolLibrary absent(&g_noLibraries);
  EXPECT_STREQ(getSelectedLanguage(absent).chars(), "A");
  EXPECT_STREQ(getSelectedLanguage().chars(), "D");  // the same store, with the library
}

}  // namespace
