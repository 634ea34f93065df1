// The registrar against a scratch registry: what a script registers, ForceRemove and NoRemove,
// replacements, and scripts refused before the registry is touched.
#include "platform/registrar.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "scratch.h"

namespace {

// Covers each construct once: a plain key, NoRemove on the shared CLSID key, ForceRemove on the
// class key, a replacement, and named values as string (s) and number (d).
constexpr char kScript[] = R"(
HKCR
{
  Demo.Thing.1 = s 'Demo Thing'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
  }
  NoRemove CLSID
  {
    ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Demo Thing'
    {
      ProgID = s 'Demo.Thing.1'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
        val Count = d '0x10'
      }
    }
  }
}
)";
// Must match the class key in the script, relative to HKEY_CLASSES_ROOT.
constexpr char kClassKey[] = "CLSID\\{11111111-2222-3333-4444-555555555555}";

// Gives each test its own registry, kept in a file in a scratch folder.
class RegistrarTest : public ::testing::Test {
 protected:
  RegistrarTest() { PlatformSetRegistryFile(dir_.file("registry.reg").c_str()); }
  // Runs before dir_ is destroyed, so the registry lets go of the file while its folder still
  // exists.
  ~RegistrarTest() override { PlatformSetRegistryFile(nullptr); }

  static bool exists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // Reads a string value, or the key's default value when name is null. A missing key, a missing
  // value and a value of another type all give nullopt.
  static std::optional<std::string> text(const std::string& path, const char* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    // Zero-filled, so a short value is terminated whatever the stored length covers.
    char buffer[512] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::string(buffer);
  }

  // A failed ASSERT here ends only this helper; the calling test carries on.
  static void createKey(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  CRegObject registrarWithModule() {
    CRegObject registrar;
    // Stored in lower case while the script says %MODULE%, so the lookup must ignore case.
    registrar.AddReplacement("module", "/opt/demo/libdemo.so");
    return registrar;
  }

  scratch::TempDir dir_;
};

TEST_F(RegistrarTest, RegistersKeysValuesAndReplacements) {
  CRegObject registrar = registrarWithModule();
  ASSERT_EQ(registrar.StringRegister(kScript), S_OK);

  EXPECT_EQ(text("Demo.Thing.1"), "Demo Thing");
  EXPECT_EQ(text("Demo.Thing.1\\CLSID"), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(text(kClassKey), "Demo Thing");
  EXPECT_EQ(text(std::string(kClassKey) + "\\ProgID"), "Demo.Thing.1");
  EXPECT_EQ(text(std::string(kClassKey) + "\\InprocServer32"), "/opt/demo/libdemo.so");
  EXPECT_EQ(text(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Apartment");
  // Count is a REG_DWORD, which text() would turn into nullopt, so it is read by hand.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD count = 0;
  DWORD size = sizeof count;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(count, 0x10u);
}

TEST_F(RegistrarTest, ForceRemoveDeletesTheOldKeyBeforeRegistering) {
  CRegObject registrar = registrarWithModule();
  ASSERT_EQ(registrar.StringRegister(kScript), S_OK);
  // Both extra keys are added after the first registration, one below a ForceRemove key and one
  // below a plain key. The second run must treat them differently.
  createKey(std::string(kClassKey) + "\\Stale");
  createKey("Demo.Thing.1\\Kept");

  ASSERT_EQ(registrar.StringRegister(kScript), S_OK);
  EXPECT_FALSE(exists(std::string(kClassKey) + "\\Stale"));
  EXPECT_TRUE(exists(std::string(kClassKey) + "\\InprocServer32"));
  // Without ForceRemove a key is only opened, so what others put below it stays.
  EXPECT_TRUE(exists("Demo.Thing.1\\Kept"));
}

TEST_F(RegistrarTest, UnregisterRemovesKeysButNotNoRemoveOrForeignOnes) {
  CRegObject registrar = registrarWithModule();
  ASSERT_EQ(registrar.StringRegister(kScript), S_OK);
  // Another class under the shared CLSID key; losing it would break software that this script
  // knows nothing about.
  createKey("CLSID\\{99999999-0000-0000-0000-000000000000}");

  ASSERT_EQ(registrar.StringUnregister(kScript), S_OK);
  EXPECT_FALSE(exists(kClassKey));
  EXPECT_FALSE(exists("Demo.Thing.1"));
  // NoRemove protects the key itself, while the class key below it is still removed.
  EXPECT_TRUE(exists("CLSID"));
  EXPECT_TRUE(exists("CLSID\\{99999999-0000-0000-0000-000000000000}"));
  // Unregistering what is not there is no failure.
  EXPECT_EQ(registrar.StringUnregister(kScript), S_OK);
}

TEST_F(RegistrarTest, UnregisterKeepsAKeyThatOthersAddedTo) {
  CRegObject registrar = registrarWithModule();
  ASSERT_EQ(registrar.StringRegister(kScript), S_OK);
  createKey("Demo.Thing.1\\Foreign");

  ASSERT_EQ(registrar.StringUnregister(kScript), S_OK);
  EXPECT_TRUE(exists("Demo.Thing.1\\Foreign"));
  // The script's own subkey goes even though its parent has to stay for the foreign one.
  EXPECT_FALSE(exists("Demo.Thing.1\\CLSID"));
}

TEST_F(RegistrarTest, MalformedScriptsChangeNothing) {
  struct Case {
    const char* name;
    const char* script;
  };
  // Several of these fail only after A has been read, such as the missing brace at the very end.
  // The whole script must therefore be parsed before the first key is written. The number
  // 0x100000000 is one more than 32 bits can hold.
  const std::array<Case, 12> cases{{
      {"unknown replacement", "HKCR { A = s '%NOPE%' }"},
      {"unclosed replacement", "HKCR { A = s '%MODULE' }"},
      {"missing closing brace", "HKCR { A = s 'x' "},
      {"unclosed quote", "HKCR { A = s 'x }"},
      {"unknown root", "HKXX { A }"},
      {"named value outside a key", "HKCR { val A = s 'x' }"},
      {"unknown value type", "HKCR { A = q 'x' }"},
      {"number out of range", "HKCR { A { val N = d '0x100000000' } }"},
      {"modifier without a name", "HKCR { NoRemove }"},
      {"separator alone as a key name", "HKCR { A { val N = d '1'\\ } }"},
      {"key path with an empty part", "HKCR { 'A\\\\B' }"},
      {"key path ending in a separator", "HKCR { 'A\\' }"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRegObject registrar = registrarWithModule();
    EXPECT_EQ(registrar.StringRegister(c.script), DISP_E_EXCEPTION);
    EXPECT_FALSE(exists("A"));
  }
}

// A script nesting `levels` keys named K below each other.
std::string nestedScript(int levels) {
  // For two levels this gives HKCR { K { K { } } }.
  std::string script = "HKCR {";
  for (int i = 0; i < levels; ++i) script += " K {";
  for (int i = 0; i < levels; ++i) script += " }";
  return script + " }";
}

TEST_F(RegistrarTest, KeysNestAtMost32Deep) {
  CRegObject registrar;
  // One level over the limit must leave no key at all, not the first 32.
  EXPECT_EQ(registrar.StringRegister(nestedScript(33).c_str()), DISP_E_EXCEPTION);
  EXPECT_FALSE(exists("K"));
  ASSERT_EQ(registrar.StringRegister(nestedScript(32).c_str()), S_OK);
  // One K here and 31 more from the loop name the key at depth 32.
  std::string deepest = "K";
  for (int i = 1; i < 32; ++i) deepest += "\\K";
  EXPECT_TRUE(exists(deepest));
  EXPECT_EQ(registrar.StringUnregister(nestedScript(32).c_str()), S_OK);
  EXPECT_FALSE(exists("K"));
}

TEST_F(RegistrarTest, AKeyPathRegistersTwiceAndUnregisters) {
  CRegObject registrar;
  // The name holds a single backslash once C++ has read the literal, so it describes key B below
  // key A.
  const char* script = "HKCR { 'A\\B' = s 'x' { val N = d '16' } }";
  ASSERT_EQ(registrar.StringRegister(script), S_OK);
  // The second run finds the whole path present and must open it instead of failing.
  ASSERT_EQ(registrar.StringRegister(script), S_OK);
  EXPECT_EQ(text("A\\B"), "x");
  EXPECT_EQ(registrar.StringUnregister(script), S_OK);
  EXPECT_FALSE(exists("A\\B"));
}

TEST_F(RegistrarTest, QuotedNamesPercentSignsAndReplacedReplacements) {
  CRegObject registrar;
  // The names differ only in case, so they are one replacement and the later text wins.
  registrar.AddReplacement("WHAT", "first");
  registrar.AddReplacement("what", "second");
  // Inside quotes a doubled quote stands for one quote and a doubled percent sign for one percent
  // sign; %What% is looked up without regard to case.
  ASSERT_EQ(registrar.StringRegister("HKCR { 'Quoted Key' = s 'it''s 100%% %What%' }"), S_OK);
  EXPECT_EQ(text("Quoted Key"), "it's 100% second");
  // No script could refer to a replacement without a name, since a doubled percent sign already
  // means the sign itself.
  EXPECT_EQ(registrar.AddReplacement("", "x"), E_INVALIDARG);
}

}  // namespace
