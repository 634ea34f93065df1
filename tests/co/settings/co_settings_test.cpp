/*
 * Exercises the registry access of CCoSettings and of CCoCorviaSettings, which puts a fixed key
 * prefix before each name. A root kind selects the part of the store, and the last backslash of a
 * name parts the key from the value, so "A\B\count" is the value count in key A\B. Calls return 0
 * on success and a negative number on failure; what a failed call does to its output depends on
 * the call, and the tests fix that too.
 */
#include "co/settings/co_settings.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hresult.h"
#include "settings_test_env.h"

namespace {

using settings_test::SettingsTest;

// An empty _bstr_t may convert to a null pointer, from which no std::string can be built.
std::string narrowText(const _bstr_t& text) { return static_cast<const char*>(text) ? static_cast<const char*>(text) : ""; }

std::vector<std::string> narrowText(const std::vector<_bstr_t>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(narrowText(t));
  return out;
}

TEST(RootKindToLocation, MapsTheFrameworkRootKinds) {
  struct Case {
    const char* name;
    int rootKind;
    int location;
  };
  // Only two ranges are mapped: 0 to 2 become 1 to 3, and 10 to 12 become 16 to 18. Everything
  // else, negative numbers included, gives 0, the mark for no location.
  const std::array cases{
      Case{"classes", 0, 1},  Case{"machine", 1, 2},    Case{"user", 2, 3},  Case{"machine tools", 10, 16},
      Case{"user tools", 11, 17}, Case{"diagnostics", 12, 18}, Case{"5", 5, 0}, Case{"3", 3, 0},
      Case{"13", 13, 0},      Case{"negative", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rootKindToLocation(c.rootKind), c.location);
  }
}

TEST_F(SettingsTest, EachRootKindReadsItsOwnPartOfTheStore) {
  // The same key and value name stand in all six places with different numbers, so a read from the
  // wrong place shows which one was taken.
  env.writeRegistry(
      "[HKEY_CLASSES_ROOT\\K]\n\"v\"=dword:00000010\n"
      "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=dword:00000011\n"
      "[HKEY_CURRENT_USER\\K]\n\"v\"=dword:00000012\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QVX\\Tools\\K]\n\"v\"=dword:00000013\n"
      "[HKEY_CURRENT_USER\\Software\\QVX\\Tools\\K]\n\"v\"=dword:00000014\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QVX\\Diagnostics\\K]\n\"v\"=dword:00000015\n");
  struct Case {
    const char* name;
    int rootKind;
    DWORD expected;
  };
  const std::array cases{
      Case{"0", 0, 0x10}, Case{"1", 1, 0x11}, Case{"2", 2, 0x12}, Case{"10", 10, 0x13}, Case{"11", 11, 0x14},
      Case{"12", 12, 0x15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD value = 0;
    EXPECT_EQ(CCoSettings::getValue(c.rootKind, "K\\v", value), 0);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(SettingsTest, FailedReadsAreNegativeAndLeaveTheOutputAlone) {
  env.writeRegistry("[HKEY_LOCAL_MACHINE\\K]\n\"dw\"=dword:00000001\n\"sz\"=\"text\"\n");
  struct Case {
    const char* name;
    int rootKind;
    const char* key;
  };
  // A value of another type fails like a missing one; nothing is converted. Root kind 5 fails
  // although K\dw exists under kind 1.
  const std::array cases{
      Case{"missing value", 1, "K\\none"},
      Case{"missing key", 1, "L\\dw"},
      Case{"text read as DWORD", 1, "K\\sz"},
      Case{"root kind without a location", 5, "K\\dw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A number that is not in the store, so any write to the output on failure would show.
    DWORD value = 0xABCD;
    EXPECT_LT(CCoSettings::getValue(c.rootKind, c.key, value), 0);
    EXPECT_EQ(value, 0xABCDu);
  }
  _bstr_t text("keep");
  EXPECT_LT(CCoSettings::getString(1, "K\\dw", text), 0);
  EXPECT_EQ(narrowText(text), "keep");
  std::vector<BYTE> bytes{1, 2};
  EXPECT_LT(CCoSettings::getBinary(1, "K\\sz", bytes), 0);
  EXPECT_EQ(bytes, (std::vector<BYTE>{1, 2}));
}

TEST_F(SettingsTest, ValuesWrittenAreReadBack) {
  // No key is laid down first: setting a value has to create A and B on the way.
  EXPECT_EQ(CCoSettings::setValue(2, "A\\B\\count", 0xFFFFFFFFu), 0);
  // The last character lies outside ASCII, so it must survive the conversion to wide text and
  // back.
  EXPECT_EQ(CCoSettings::setString(2, "A\\B\\name", "caf\xE9"), 0);
  EXPECT_EQ(CCoSettings::setBinary(2, "A\\B\\blob", {0, 7, 255}), 0);
  EXPECT_EQ(CCoSettings::setBinary(2, "A\\B\\empty", {}), 0);

  DWORD value = 0;
  EXPECT_EQ(CCoSettings::getValue(2, "A\\B\\count", value), 0);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  _bstr_t text;
  EXPECT_EQ(CCoSettings::getString(2, "A\\B\\name", text), 0);
  EXPECT_EQ(narrowText(text), "caf\xE9");
  std::vector<BYTE> bytes{9};
  EXPECT_EQ(CCoSettings::getBinary(2, "A\\B\\blob", bytes), 0);
  EXPECT_EQ(bytes, (std::vector<BYTE>{0, 7, 255}));
  // An empty blob is a value, not a missing one: the read succeeds and clears the three bytes left
  // in the vector by the read before.
  EXPECT_EQ(CCoSettings::getBinary(2, "A\\B\\empty", bytes), 0);
  EXPECT_TRUE(bytes.empty());
  // Another root kind is another part of the store.
  EXPECT_LT(CCoSettings::getValue(1, "A\\B\\count", value), 0);
}

TEST_F(SettingsTest, EnumerationsListNamesInTheStoreOrderAndEmptyTheOutputOnFailure) {
  env.writeRegistry(
      "[HKEY_LOCAL_MACHINE\\E]\n\"zeta\"=dword:00000001\n\"alpha\"=\"a\"\n"
      "[HKEY_LOCAL_MACHINE\\E\\sub2]\n[HKEY_LOCAL_MACHINE\\E\\Sub1]\n");
  std::vector<_bstr_t> names{"stale"};
  // Values come in the order they were written, zeta before alpha, while keys come sorted: Sub1
  // before sub2, though written after it. Each call replaces the list, so "stale" and the value
  // names do not survive.
  EXPECT_EQ(CCoSettings::enumValues(1, "E", names), 0);
  EXPECT_EQ(narrowText(names), (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_EQ(CCoSettings::enumKeys(1, "E", names), 0);
  EXPECT_EQ(narrowText(names), (std::vector<std::string>{"Sub1", "sub2"}));

  // Unlike getString and getBinary, which keep the old output on failure, the enumerations empty
  // it.
  names = {"stale"};
  EXPECT_LT(CCoSettings::enumKeys(1, "Missing", names), 0);
  EXPECT_TRUE(names.empty());
  names = {"stale"};
  EXPECT_LT(CCoSettings::enumValues(1, "Missing", names), 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(SettingsTest, DeleteKeyHonoursItsSubkeyFlag) {
  env.writeRegistry("[HKEY_LOCAL_MACHINE\\D\\inner]\n\"v\"=dword:00000001\n[HKEY_LOCAL_MACHINE\\D]\n\"w\"=dword:00000002\n");
  EXPECT_EQ(CCoSettings::deleteValue(1, "D\\w"), 0);
  DWORD value = 0;
  EXPECT_LT(CCoSettings::getValue(1, "D\\w", value), 0);
  // Deleting a value that is already gone is a failure, not a silent success.
  EXPECT_LT(CCoSettings::deleteValue(1, "D\\w"), 0);

  // Without the flag a key that has subkeys is refused as a whole, and the value in D\inner stays
  // readable; with it the subkeys go too.
  EXPECT_LT(CCoSettings::deleteKey(1, "D", FALSE), 0);
  EXPECT_EQ(CCoSettings::getValue(1, "D\\inner\\v", value), 0);
  EXPECT_EQ(CCoSettings::deleteKey(1, "D", TRUE), 0);
  EXPECT_LT(CCoSettings::getValue(1, "D\\inner\\v", value), 0);
}

TEST_F(SettingsTest, CorviaSettingsLiveBelowTheFrameworkKey) {
  env.writeRegistry(std::string(settings_test::kMachineCorvia) + "\"plain\"=dword:00000005\n");
  DWORD value = 0;
  EXPECT_EQ(CCoCorviaSettings::getValue(1, "plain", value), 0);
  EXPECT_EQ(value, 5u);

  EXPECT_EQ(CCoCorviaSettings::setValue(2, "objcache\\count_max", 12), 0);
  // Reading through CCoSettings with the full path proves where the value really went, which a
  // read through the same class could not.
  EXPECT_EQ(CCoSettings::getValue(2, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\objcache\\count_max", value), 0);
  EXPECT_EQ(value, 12u);
  std::vector<_bstr_t> names;
  EXPECT_EQ(CCoCorviaSettings::enumValues(2, "objcache", names), 0);
  EXPECT_EQ(narrowText(names), (std::vector<std::string>{"count_max"}));

  // An empty name gives the bare prefix with its closing backslash, ready for a name to be
  // appended.
  EXPECT_EQ(narrowText(CCoCorviaSettings::fullKey(_bstr_t())), "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\");
  EXPECT_EQ(narrowText(CCoCorviaSettings::fullKey("a\\b")), "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\a\\b");
}

}  // namespace
