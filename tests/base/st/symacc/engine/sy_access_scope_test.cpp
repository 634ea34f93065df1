// Scope queries of SymbolAccessImpl: the scopes of variable names and handles relative to a
// context symbol.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/engine/sy_var_scope_info.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::HandleList;

struct ScopeList {
  ~ScopeList() {
    for (DWORD i = 0; array != nullptr && i < count; ++i) CoTaskMemFree(array[i].scopeName);
    CoTaskMemFree(array);
  }
  DWORD count = 0xDEAD;
  ESVarScopeInfo* array = nullptr;
  DWORD result = 0xDEAD;
};

class SyAccessScope : public ::testing::Test, public EngineFixture {
 protected:
  std::vector<LONG> offsetsOf(const HandleList& list) { return sytest::handleOffsets(list, owner.cont); }
};

// One record per name given, also for a name twice and one no table classifies.
TEST_F(SyAccessScope, ScopeInfoHasOneRecordPerName) {
  const char* names[] = {"COUNT", "nosuch", "count"};
  ScopeList list;
  LONG index = -5;
  EXPECT_EQ(engine.getVarScopeInfoByName("", 3, names, &list.count, &list.array, &list.result, &index), S_OK);
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.array[0].scopeClass, list.array[2].scopeClass);
  EXPECT_EQ(list.array[1].scopeClass, 0u);
  EXPECT_EQ(list.array[1].scopeFlags, 0u);
  EXPECT_STREQ(list.array[1].scopeName, "");
}

TEST_F(SyAccessScope, AVariableIsNoScope) {
  const char* names[] = {"x"};
  ScopeList list;
  EXPECT_EQ(engine.getVarScopeInfoByName("origin", 1, names, &list.count, &list.array, &list.result, nullptr), S_OK);
  EXPECT_EQ(list.result, kSyRetNameNotFound);
  EXPECT_EQ(list.count, 1u);
}

TEST_F(SyAccessScope, HandlesBelowAContext) {
  HandleList global;
  EXPECT_EQ(engine.getHdlInScope(nullptr, 0x10001, &global.count, &global.array, &global.result), S_OK);
  EXPECT_EQ(global.result, 0u);
  EXPECT_EQ(global.count, 7u);  // the standard table's variables

  HandleList members;
  EXPECT_EQ(engine.getHdlInScope("origin", 0xFFFFFFFF, &members.count, &members.array, &members.result), S_OK);
  EXPECT_EQ(members.result, 0u);
  EXPECT_EQ(offsetsOf(members), (std::vector<LONG>{0, 2}));

  HandleList unknown;
  EXPECT_EQ(engine.getHdlInScope("nosuch", 0xFFFFFFFF, &unknown.count, &unknown.array, &unknown.result), S_OK);
  EXPECT_EQ(unknown.result, kSyRetNoContext);
  EXPECT_EQ(unknown.array, nullptr);
}

TEST_F(SyAccessScope, HandlesOfNamesInAContext) {
  const char* names[] = {"y", "nosuch"};
  HandleList list;
  EXPECT_EQ(engine.getHdlByNameInScope("nosuch", 2, names, &list.count, &list.array, &list.result), S_OK);
  EXPECT_EQ(list.result, kSyRetNoContext);
  EXPECT_EQ(list.array, nullptr);
}

// With a scope name the first table whose scope classifies every name ends the search: a later
// table declaring the same scope without the names takes nothing back.
TEST_F(SyAccessScope, TheFirstTableAnsweringInTheScopeWins) {
  struct Case {
    const char* what;
    std::vector<const char*> first;   // variables of the namespace "plant" in table 1; none: no such scope
    std::vector<const char*> second;  // in table 2
    DWORD result;
    LONG index;
  };
  // index: the table that answered; 0 when none did.
  const std::array<Case, 6> cases{{
      {"the first table answers", {"valve", "pump"}, {"valve"}, 0, 1},
      {"a later table lacks the scope", {"valve", "pump"}, {}, 0, 1},
      {"only the second table has the scope", {}, {"valve", "pump"}, 0, 2},
      {"the names split over both tables", {"valve"}, {"pump"}, 0, 2},
      {"neither classifies every name", {"valve"}, {"valve"}, kSyRetNotClassified, 0},
      {"no table has the scope", {}, {}, kSyRetNameNotFound, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFixture fixture;
    sytest::TableBuilder first;
    sytest::TableBuilder second;
    if (!c.first.empty()) first.nameSpace("plant", c.first);
    if (!c.second.empty()) second.nameSpace("plant", c.second);
    auto firstTable = first.release();
    auto secondTable = second.release();
    fixture.bind(1, *firstTable, 1);
    fixture.bind(2, *secondTable, 2);
    const char* names[] = {"valve", "pump"};
    ScopeList list;
    LONG index = -5;
    EXPECT_EQ(fixture.engine.getVarScopeInfoByName("Plant", 2, names, &list.count, &list.array, &list.result, &index),
              S_OK);
    EXPECT_EQ(list.result, c.result);
    EXPECT_EQ(index, c.index);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.array[1].scopeClass != 0, c.result == 0);
  }
}

}  // namespace
