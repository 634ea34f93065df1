// The symbol checker's lookups: absolute names, the symbols that begin with a typed fragment
// and the global symbols that pass a filter.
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

// Fragments of a completion, at the top level and below a parent symbol.
TEST_F(SyAccessChecker, SymbolsByNameFragment) {
  sytest::addNamespaceWords(*table);
  struct Case {
    const char* fragment;
    const char* parent;  // "" for the top level
    bool excludeUnits;
    DWORD code;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {"co", "", false, 0, {"cool", "count"}},  // an enumeration's values stand beside their type
      {"fl", "", false, 0, {"flag"}},
      {"TSI#", "", false, 0, {"TSI#speed"}},
      {"_d", "", false, 0, {"_device", "_direct"}},
      {"Co", "", false, kSyRetNameNotFound, {}},  // case-sensitive, as the table keeps its names
      {"nosuch", "", false, kSyRetNameNotFound, {}},
      // Below a symbol the parser asks for what is declared there, not what is visible.
      {"", "origin", true, 0, {"x", "y"}},
      {"y", "origin", true, 0, {"y"}},
      {"z", "origin", true, kSyRetNameNotFound, {}},
      {"", "mode_t", true, 0, {"cool", "heat", "off"}},  // the values of an enumeration type
      {"h", "mode_t", true, 0, {"heat"}},
      {"", "mode", true, kSyRetNameNotFound, {}},  // but not below a variable of it
      {"", "_device", false, 0, {"devvar"}},
      {"dev", "_device", true, 0, {"devvar"}},
      {"", "samples", false, kSyRetNameNotFound, {}},  // no members below an array
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + "/" + c.fragment);
    OperandEntryAuto parent;
    if (*c.parent != 0) {
      ASSERT_EQ(find(c.parent, parent), 0u);
    }
    std::vector<OperandEntryAuto> list;
    EXPECT_EQ(engine.getSymbolsByNameFragment(c.fragment, 0, parent, list, c.excludeUnits, SymbolAccessImpl::kAllStabs,
                                              false),
              c.code);
    std::vector<std::string> names;
    for (const OperandEntryAuto& entry : list) names.push_back(nameOf(entry));
    EXPECT_EQ(names, c.names);
  }
  // All names of the top level, in name order; a table that is not there gives nothing.
  std::vector<OperandEntryAuto> all;
  EXPECT_EQ(engine.getSymbolsByNameFragment("", 0, OperandEntry(), all, false, SymbolAccessImpl::kAllStabs, false), 0u);
  EXPECT_GT(all.size(), 10u);
  std::vector<OperandEntryAuto> none;
  EXPECT_EQ(engine.getSymbolsByNameFragment("", 0, OperandEntry(), none, false, 7, false), kSyRetNameNotFound);
  EXPECT_TRUE(none.empty());
}

}  // namespace
