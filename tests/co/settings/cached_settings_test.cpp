/*
 * Checks the settings getters against registry texts written by each test: folders, switches,
 * limits and host texts, with their fallbacks. Some getters keep their first value, so a test that
 * changes the registry must call resetCachedSettings() before it can see the new one, and several
 * tests leave that call out to prove the caching. Most tests run a table of cases in which one
 * registry text leads to one expected result.
 */
#include "co/settings/cached_settings.h"

#include <array>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "settings_test_env.h"

namespace {

using settings_test::kMachineCorvia;
using settings_test::kMachineProduct;
using settings_test::kUserCorvia;
using settings_test::SettingsTest;

std::string narrow(const WString& text) { return text.ansiChars(); }
// A _bstr_t without text converts to a null pointer, which must not reach the std::string
// constructor; it becomes "".
std::string narrow(const _bstr_t& text) { return static_cast<const char*>(text) ? static_cast<const char*>(text) : ""; }

// Backslashes are doubled once for C++ and once for the registry text, so the value read is D:\P.
const std::string kProductDP = std::string(kMachineProduct) + "\"ProductDir\"=\"D:\\\\P\"\n";

TEST_F(SettingsTest, ConfigAndConvertDirJoinProductAndOwnFolder) {
  struct Case {
    const char* name;
    std::string registry;
    const char* configDir;
    const char* convertDir;
  };
  // The two parts are not equal: without an own folder the product folder remains with its
  // trailing backslash, but without a product folder the result is empty even when the own folder
  // is set.
  const std::array cases{
      Case{"both folders", kProductDP + kMachineCorvia + "\"ConfigDir\"=\"cfg\"\n\"ConvertDir\"=\"cnv\"\n", "D:\\P\\cfg",
           "D:\\P\\cnv"},
      Case{"own folder missing", kProductDP, "D:\\P\\", "D:\\P\\"},
      Case{"product folder missing", std::string(kMachineCorvia) + "\"ConfigDir\"=\"cfg\"\n\"ConvertDir\"=\"cnv\"\n", "",
           ""},
      Case{"folders in the user's store do not count",
           kProductDP + "[HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia]\n\"ConfigDir\"=\"cfg\"\n", "D:\\P\\",
           "D:\\P\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.writeRegistry(c.registry);
    // Without this, every case after the first would get the folders of the first.
    resetCachedSettings();
    EXPECT_EQ(narrow(getConfigDir()), c.configDir);
    EXPECT_EQ(narrow(getConvertDir()), c.convertDir);
  }
}

TEST_F(SettingsTest, ConfigDirIsReadOnceAndCutTo260Characters) {
  // With no ConfigDir the joined path would be 300 characters and a backslash, 301 in all; the cut
  // leaves the first 260.
  const std::string longDir(300, 'x');
  env.writeRegistry(std::string(kMachineProduct) + "\"ProductDir\"=\"" + longDir + "\"\n");
  const WString first = getConfigDir();
  EXPECT_EQ(first.length(), kMaxCachedDirChars);
  EXPECT_EQ(narrow(first), std::string(260, 'x'));

  // The store now says D:\P, yet the long text must come back until the reset below.
  env.writeRegistry(kProductDP);
  EXPECT_EQ(narrow(getConfigDir()), std::string(260, 'x'));  // kept until the module goes
  resetCachedSettings();
  EXPECT_EQ(narrow(getConfigDir()), "D:\\P\\");
}

TEST_F(SettingsTest, MakeConfigDirPathPrependsOnlyToRelativePaths) {
  env.writeRegistry(kProductDP + kMachineCorvia + "\"ConfigDir\"=\"cfg\"\n");
  struct Case {
    const char* name;
    const char* path;
    bool prepend;
    bool result;
    const char* after;
  };
  // A path counts as absolute when it starts with a letter and a colon, a backslash or a slash; it
  // is then refused and left unchanged. The result tells whether the path is relative, not whether
  // it was changed: "x.txt" without prepending still gives true. Prepending also turns backslashes
  // into slashes, so V2.1\a.qrd below D:\P\cfg becomes D:/P/cfg/V2.1/a.qrd.
  const std::array cases{
      Case{"drive letter", "d:x.txt", true, false, "d:x.txt"},
      Case{"leading backslash", "\\share\\x", true, false, "\\share\\x"},
      Case{"platform absolute path", "/srv/x", true, false, "/srv/x"},
      Case{"relative, prepended", "x.txt", true, true, "D:/P/cfg/x.txt"},
      Case{"relative, left as it is", "x.txt", false, true, "x.txt"},
      Case{"letter not at the start", "ab:x", true, true, "D:/P/cfg/ab:x"},
      Case{"relative with Windows separators", "V2.1\\a.qrd", true, true, "D:/P/cfg/V2.1/a.qrd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    String path(c.path);
    EXPECT_EQ(makeConfigDirPath(path, c.prepend), c.result);
    EXPECT_STREQ(path.chars(), c.after);
  }
}

TEST_F(SettingsTest, SwitchesFollowTheirOwnRules) {
  struct Case {
    const char* name;
    std::string registry;
    std::function<DWORD()> get;
    DWORD expected;
  };
  // The wrappers bring getters of different return types to DWORD, so that one table can hold them
  // all.
  const auto keep = [] { return DWORD{isKeepProjectBackupFile()}; };
  const auto memCheck = [] { return DWORD{isMemoryCheckEnabled()}; };
  const auto online = [] { return DWORD{isUseOnlineContext()}; };
  const auto z4od = [] { return DWORD{isUseZ4OD()}; };
  const auto timeout = [] { return getCreateThreadTimeOut(); };
  const std::string user = kUserCorvia;
  const std::string machine = kMachineCorvia;
  // The rules differ on odd values. The backup switch is on unless the user's store holds 0, so 7
  // keeps it on. The memory check goes off only for exactly 1, and online context goes on only for
  // a DWORD of 1. DoNotUseZ4OD is inverted and lies in a subkey, where any non-zero value such as
  // 3 switches the feature off. The time-out is passed on as stored: 0x1388 is 5000.
  const std::array cases{
      Case{"backup file: missing", "", keep, 1},
      Case{"backup file: 0", user + "\"KeepProjectBackupFile\"=dword:00000000\n", keep, 0},
      Case{"backup file: 7", user + "\"KeepProjectBackupFile\"=dword:00000007\n", keep, 1},
      Case{"backup file: 0 in the machine's store", machine + "\"KeepProjectBackupFile\"=dword:00000000\n", keep, 1},
      Case{"memory check: missing", "", memCheck, 1},
      Case{"memory check: disabled by 1", user + "\"DisableMemoryCheck\"=dword:00000001\n", memCheck, 0},
      Case{"memory check: 2 does not disable", user + "\"DisableMemoryCheck\"=dword:00000002\n", memCheck, 1},
      Case{"online context: missing", "", online, 0},
      Case{"online context: 1", user + "\"UseOnlineContext\"=dword:00000001\n", online, 1},
      Case{"online context: 2", user + "\"UseOnlineContext\"=dword:00000002\n", online, 0},
      Case{"online context: text", user + "\"UseOnlineContext\"=\"1\"\n", online, 0},
      Case{"Z4OD: missing", "", z4od, 1},
      Case{"Z4OD: 0", machine + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\useZ4OD]\n\"DoNotUseZ4OD\"=dword:00000000\n", z4od, 1},
      Case{"Z4OD: 3", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\useZ4OD]\n\"DoNotUseZ4OD\"=dword:00000003\n", z4od, 0},
      Case{"thread time-out: missing", "", timeout, 0},
      Case{"thread time-out: set", machine + "\"CreateThreadTimeOut\"=dword:00001388\n", timeout, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.writeRegistry(c.registry);
    resetCachedSettings();
    EXPECT_EQ(c.get(), c.expected);
  }
}

TEST_F(SettingsTest, CachedSwitchesKeepTheirFirstValueUncachedOnesDoNot) {
  env.writeRegistry(std::string(kUserCorvia) + "\"UseOnlineContext\"=dword:00000001\n" + kMachineCorvia +
                    "\"CreateThreadTimeOut\"=dword:00000064\n");
  EXPECT_TRUE(isUseOnlineContext());
  EXPECT_EQ(getCreateThreadTimeOut(), 100u);
  // UseOnlineContext is absent from this text and would read as off, so the TRUE below can only be
  // the cached value. The time-out follows the store without a reset, from 0x64 (100) to 0xC8
  // (200).
  env.writeRegistry(std::string(kMachineCorvia) + "\"CreateThreadTimeOut\"=dword:000000C8\n");
  EXPECT_TRUE(isUseOnlineContext());
  EXPECT_EQ(getCreateThreadTimeOut(), 200u);
}

TEST_F(SettingsTest, ObjectCacheLimitsNeedBothValues) {
  const std::string objcache = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\objcache]\n";
  struct Case {
    const char* name;
    std::string registry;
    bool result;
    DWORD count;
    DWORD seconds;
  };
  // The count is stored before the seconds are read, so a failure can leave the outputs half
  // filled: with only count_max = 0x10 the call returns false, but count is already 16. Callers
  // must not take false to mean that both outputs are untouched.
  const std::array cases{
      Case{"both", objcache + "\"count_max\"=dword:00000010\n\"time_max_seconds\"=dword:0000003c\n", true, 16, 60},
      Case{"seconds missing: count already stored", objcache + "\"count_max\"=dword:00000010\n", false, 16, 7},
      Case{"count missing: nothing stored", objcache + "\"time_max_seconds\"=dword:0000003c\n", false, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.writeRegistry(c.registry);
    // 7 occurs in no registry text, so an output that still holds it was not written. The cases
    // need no reset because the limits are read on each call.
    DWORD count = 7;
    DWORD seconds = 7;
    EXPECT_EQ(getObjCacheLimits(count, seconds), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(seconds, c.seconds);
  }
}

TEST_F(SettingsTest, HostTextsFallBackWhenUnset) {
  // This call caches the fallback as well, which is why the provider written below stays unseen
  // until the reset.
  EXPECT_EQ(narrow(getDataBaseProvider()), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(narrow(getConfigurationName()), "ES");
  EXPECT_EQ(getEnvironmentPlatform(), 0);

  env.writeRegistry(std::string(kMachineProduct) + "\"DataBaseProvider\"=\"Prov.1\"\n" +
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QVX\\Tools]\n\"Configuration\"=\"site-b\"\n"
                    "\"EnvironmentPlatform\"=dword:00000001\n");
  EXPECT_EQ(narrow(getDataBaseProvider()), "Microsoft.Jet.OLEDB.4.0");  // cached
  resetCachedSettings();
  EXPECT_EQ(narrow(getDataBaseProvider()), "Prov.1");
  // The name comes back in upper case, though the store holds "site-b".
  EXPECT_EQ(narrow(getConfigurationName()), "SITE-B");
  EXPECT_EQ(getEnvironmentPlatform(), 1);

  // An empty text counts as unset and gives the fallback, not an empty name.
  env.writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\QVX\\Tools]\n\"Configuration\"=\"\"\n");
  resetCachedSettings();
  EXPECT_EQ(narrow(getConfigurationName()), "ES");
}

}  // namespace
