// The symbol checker's lookups: absolute names and the global symbols that pass a filter.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;

class SyAccessChecker : public ::testing::Test, public EngineFixture {};

TEST_F(SyAccessChecker, AbsoluteNames) {
  struct Case {
    const char* name;
    DWORD code;
    const char* found;  // the result's name
    LONG fixOff;
  };
  const std::vector<Case> cases{
      {"count", 0, "count", 0},
      {"origin.y", 0, "origin", 2},
      {"mode#heat", 0, "heat", -1},
      {"nosuch", kSyRetNameNotFound, nullptr, -1},
      {"", kSyRetPathSyntax, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperandEntryAuto result;
    bool enumValue = true;
    EXPECT_EQ(engine.findSymbolByAbsoluteName(c.name, enumValue, result, SymbolAccessImpl::kLookupVisible,
                                              SymbolAccessImpl::kAllStabs),
              c.code);
    EXPECT_FALSE(enumValue);
    if (c.found == nullptr) {
      EXPECT_EQ(result.getOperand(), nullptr);
      continue;
    }
    ASSERT_NE(result.getOperand(), nullptr);
    EXPECT_EQ(nameOf(result), c.found);
    if (c.fixOff >= 0) {
      EXPECT_EQ(result.getOperand()->getFixOff(), c.fixOff);
    }
  }
}

TEST_F(SyAccessChecker, NoTableToSearchIsNotFound) {
  OperandEntryAuto result;
  bool enumValue = false;
  EXPECT_EQ(engine.findSymbolByAbsoluteName("count", enumValue, result, SymbolAccessImpl::kLookupVisible, 7),
            kSyRetNameNotFound);
}

TEST_F(SyAccessChecker, SubSymbolsByFilter) {
  std::vector<OperandEntryAuto> none;
  EXPECT_EQ(engine.findSubSymbolsByName(0xFFFFFFFF, none, SymbolAccessImpl::kAllStabs), kSyRetNameNotFound);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(engine.findSubSymbolsByName(0x1, none, SymbolAccessImpl::kAllStabs), kSyRetNameNotFound);

  std::vector<OperandEntryAuto> variables;
  EXPECT_EQ(engine.findSubSymbolsByName(0x10001, variables, SymbolAccessImpl::kAllStabs), 0u);
  std::vector<std::string> names;
  for (const OperandEntryAuto& entry : variables) names.push_back(nameOf(entry));
  EXPECT_EQ(names, (std::vector<std::string>{"count", "flag", "origin", "samples", "arr", "mode", "label"}));
}

}  // namespace
