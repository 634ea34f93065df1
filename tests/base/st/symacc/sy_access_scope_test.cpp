// Scope queries of SymbolAccessImpl: the scopes of variable names and handles relative to a
// context symbol.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/sy_result_codes.h"
#include "base/st/symacc/sy_symb_hdl.h"
#include "base/st/symacc/sy_var_scope_info.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::HandleList;

// Owns what the engine hands out: each record carries its own task-memory string, so the names are
// freed before the array that holds them. The null test matters because count starts at 0xDEAD: if
// a call left both fields alone, the loop would otherwise run through a null array.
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
  // The first and third names differ only in case and must get the same scope class. The unknown
  // name keeps its place as a zeroed record with an empty, non-null string.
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
  // The scope named here is itself a variable. The call still answers S_OK: the failure stands in
  // the result word, beside one record for the one name.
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
  // Compared as an ordered list, so the sequence of the two members counts as well as their
  // offsets.
  EXPECT_EQ(offsetsOf(members), (std::vector<LONG>{0, 2}));

  HandleList unknown;
  EXPECT_EQ(engine.getHdlInScope("nosuch", 0xFFFFFFFF, &unknown.count, &unknown.array, &unknown.result), S_OK);
  EXPECT_EQ(unknown.result, kSyRetNoContext);
  EXPECT_EQ(unknown.array, nullptr);
}

TEST_F(SyAccessScope, HandlesOfNamesInAContext) {
  const char* names[] = {"y", "nosuch"};
  HandleList list;
  // An unknown scope fails the query as a whole: two names go in, yet no handle array comes back.
  EXPECT_EQ(engine.getHdlByNameInScope("nosuch", 2, names, &list.count, &list.array, &list.result), S_OK);
  EXPECT_EQ(list.result, kSyRetNoContext);
  EXPECT_EQ(list.array, nullptr);
}

}  // namespace
