/*
 * Tests how ToolLibrary loads its library and binds entry points, with a loader made of four local
 * functions. They answer from g_state, which says whether the library is present and which entry
 * points it lacks, and which counts loads and frees. The fixture sets g_state back to its defaults
 * before each test.
 */
#include "co/settings/tool_library.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>


namespace {

// A loader whose tool library is either missing or lacks the entry points named in `missing`.
struct LoaderState {
  bool present = true;
  std::set<std::string> missing;
  int loads = 0;
  int frees = 0;
};
LoaderState g_state;

// Only compared, never dereferenced, so any non-null value will do.
HMODULE const kTool = reinterpret_cast<HMODULE>(std::uintptr_t{0x5000});

// The tests only look at which entry points are bound, never call them.
void anyEntry() {}

HMODULE load(LPCSTR name) {
  // Counted before the decision, so failed attempts count too: two misses and one hit make 3.
  ++g_state.loads;
  return g_state.present && std::strcmp(name, kToolLibraryName) == 0 ? kTool : nullptr;
}
LibProc getProc(HMODULE module, LPCSTR name) {
  if (module != kTool || g_state.missing.count(name)) return nullptr;
  return &anyEntry;
}
BOOL freeLib(HMODULE) {
  ++g_state.frees;
  return TRUE;
}
HMODULE getHandle(LPCSTR) { return nullptr; }

const ModuleLoader g_loader{load, getProc, freeLib, getHandle};

class ToolLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_state = LoaderState{}; }
};

TEST_F(ToolLibraryTest, MissingLibraryIsLookedForAgainUntilFound) {
  g_state.present = false;
  {
    ToolLibrary tool(&g_loader);
    EXPECT_EQ(tool.entries(), nullptr);
    EXPECT_EQ(tool.entries(), nullptr);
    EXPECT_EQ(g_state.loads, 2);
    g_state.present = true;
    ASSERT_NE(tool.entries(), nullptr);
    EXPECT_NE(tool.entries()->settingGetValue, nullptr);
    EXPECT_EQ(g_state.loads, 3);  // bound once, then kept
  }
  // The two failed loads gave no handle, so only the third needs a free, which happens when tool
  // leaves its block.
  EXPECT_EQ(g_state.frees, 1);
}

TEST_F(ToolLibraryTest, MissingEntryPointLeavesOnlyThatOneUnbound) {
  g_state.missing = {"SettingGetString", "J6TL_GetSelectedLanguage"};
  ToolLibrary tool(&g_loader);
  const ToolEntries* e = tool.entries();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->settingGetString, nullptr);
  EXPECT_EQ(e->getSelectedLanguage, nullptr);
  EXPECT_NE(e->settingGetValue, nullptr);
  EXPECT_NE(e->environmentPlatform, nullptr);
}

}  // namespace
