/*
 * Checks the rules for assignment, conversion, common types and widening against tables written as
 * type names. codesOf turns the names into codes, and the table tests then probe pairs of codes,
 * so a pair left out of a row is tested as a refusal. The rules depend on a setting that is read
 * once and cached; the fixture therefore writes the setting first, forgets the cached value next
 * and queries last. The second fixture adds a symbol table and repeats the questions for type IDs,
 * where subranges, enumerations, strings and arrays come in.
 */
#include "base/st/stsymtab/st_typerules.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../co/settings/settings_test_env.h"
#include "base/st/stsymtab/st_symbtable.h"

namespace {

// Every code the rules may see, a few beyond the table included.
constexpr LONG kLastProbedCode = 40;

// The code of an upper-case type name as dumps and tables write it; "-" is "none" (30).
LONG codeOf(const std::string& name) {
  // The dash is handled before the search because it is a notation of these tables; the type it
  // stands for appears under its own name, ANYTYPE, in other rows.
  if (name == "-") return ST_ANYTYPE;
  for (LONG code = 0; code <= ST_POS_DINT; ++code) {
    if (name == typeSpecToName(fromBasicType(static_cast<StTypeSpec>(code)))) return code;
  }
  // An ASSERT macro cannot be used in a function that returns a value, so the failure is recorded
  // and the search ends with -1. A misspelt name thus fails the test even if the comparisons after
  // it happen to pass.
  ADD_FAILURE() << "unknown type name " << name;
  return -1;
}

// The order of the names is kept, which the common type table relies on: position n of a row
// belongs to name n of kCommonNames. An empty text gives an empty list, the way a row says that
// its target accepts no other code.
std::vector<LONG> codesOf(const std::string& names) {
  std::vector<LONG> codes;
  std::istringstream in(names);
  for (std::string name; in >> name;) codes.push_back(codeOf(name));
  return codes;
}

bool listed(const std::vector<LONG>& codes, LONG code) {
  for (LONG c : codes) {
    if (c == code) return true;
  }
  return false;
}

enum class RuleSet { Default, Extended };

// Each test starts with a store of its own and the default rules; setRuleSet writes the
// setting and forgets the cached one.
class TypeRulesTest : public ::testing::Test {
 protected:
  // The cached setting belongs to the process and would otherwise pass from one test to the next,
  // so it is forgotten at both ends. As a member, env exists before this body runs and is still
  // alive in the body of the destructor.
  TypeRulesTest() { resetTypeSystemSetting(); }
  ~TypeRulesTest() override { resetTypeSystemSetting(); }

  // The value goes into the registry text as it is, so the caller supplies its type as well:
  // dword:00000001 for a number, a quoted text for a string. The cache is left alone; after an
  // earlier query the new value counts only once resetTypeSystemSetting has run.
  void writeTypeSystem(const std::string& value) {
    env.writeRegistry("[HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\STCompiler]\n\"TypeSystem\"=" + value +
                      "\n");
  }
  // Default means no setting at all, Extended a TypeSystem of 1. The reset has to follow the
  // write, since a query between the two would cache the old state.
  void setRuleSet(RuleSet set) {
    if (set == RuleSet::Default) {
      env.writeRegistry("");
    } else {
      writeTypeSystem("dword:00000001");
    }
    resetTypeSystemSetting();
    // This query also fills the cache, so the rule set is fixed from here on. A failed ASSERT
    // leaves only this function; the calling test goes on.
    ASSERT_EQ(isStrictTypeSystem(), set == RuleSet::Extended);
  }

  settings_test::SettingsEnvironment env;
};

constexpr std::array kRuleSets{RuleSet::Default, RuleSet::Extended};
const char* ruleSetName(RuleSet set) { return set == RuleSet::Default ? "default rules" : "extended rules"; }

// ---- the setting ----

TEST_F(TypeRulesTest, SettingSelectsTheRuleSet) {
  struct Case {
    const char* name;
    const char* value;  // nullptr: no setting
    bool strict;
  };
  const std::array cases{
      Case{"missing", nullptr, false},
      Case{"0", "dword:00000000", false},
      Case{"1", "dword:00000001", true},
      Case{"any other value", "dword:00000007", true},
      Case{"a text cannot be read", "\"1\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) {
      writeTypeSystem(c.value);
    } else {
      env.writeRegistry("");
    }
    resetTypeSystemSetting();
    EXPECT_EQ(isStrictTypeSystem(), c.strict);
    // INT into WORD is accepted by the extended rules alone, so this shows that the setting
    // reaches the rules and not just the query function.
    EXPECT_EQ(isAssignableCode(ST_WORD, ST_INT), c.strict);
  }
}

TEST_F(TypeRulesTest, SettingInTheMachineStoreDoesNotCount) {
  env.writeRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\STCompiler]\n\"TypeSystem\"=dword:00000001\n");
  // No reset is needed before this query: the constructor has emptied the cache and nothing has
  // filled it since.
  EXPECT_FALSE(isStrictTypeSystem());
}

TEST_F(TypeRulesTest, SettingIsReadOnceAndKept) {
  writeTypeSystem("dword:00000001");
  // This first rule call reads the setting and caches it. Without it the cache would still be
  // empty when the store is cleared below, and the next call would find the default rules.
  EXPECT_EQ(getCommonStdType(ST_DWORD, ST_REAL), ST_REAL);
  env.writeRegistry("");
  EXPECT_EQ(getCommonStdType(ST_DWORD, ST_REAL), ST_REAL);  // kept for the process
  EXPECT_TRUE(isAssignableCode(ST_WORD, ST_INT));
  resetTypeSystemSetting();
  EXPECT_EQ(getCommonStdType(ST_DWORD, ST_REAL), ST_LREAL);
  EXPECT_FALSE(isAssignableCode(ST_WORD, ST_INT));
}

// ---- names ----

TEST_F(TypeRulesTest, StdTypeCodeByLowerCaseName) {
  // The first sixteen names are known; the other six must give ANYTYPE. They show that upper case,
  // a trailing space and the short form tod do not match, and that lword and lint have no entry
  // although codes for them exist.
  const std::array<std::pair<const char*, LONG>, 22> cases{{
      {"bool", ST_BOOL},      {"byte", ST_BYTE},         {"word", ST_WORD},  {"dword", ST_DWORD},
      {"sint", ST_SINT},      {"int", ST_INT},           {"dint", ST_DINT},  {"usint", ST_USINT},
      {"uint", ST_UINT},      {"udint", ST_UDINT},       {"real", ST_REAL},  {"lreal", ST_LREAL},
      {"time_of_day", ST_TOD}, {"date_and_time", ST_DT}, {"time", ST_TIME},  {"date", ST_DATE},
      {"BOOL", ST_ANYTYPE},   {"lword", ST_ANYTYPE},     {"lint", ST_ANYTYPE}, {"tod", ST_ANYTYPE},
      {"time ", ST_ANYTYPE},  {"", ST_ANYTYPE},
  }};
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(getStdTypeCodeByName(String(name)), code);
  }
}

// ---- implicit assignment ----

struct ImplicitRow {
  // One or more names separated by spaces; each of these targets is checked against the same lists
  // of sources.
  const char* targets;
  const char* standard;
  const char* extended;  // nullptr: the same as standard
};

// The INT row reads: by default INT takes SINT, USINT, POS_SINT and POS_INT, and the extended
// rules add BOOL, BYTE, WORD and UINT. A type as its own source is left out of the rows, because
// equal codes follow a rule that the next test covers. Each name missing from a row states a
// refusal, so a new accepted pair has to be entered here.
const std::array kImplicitRows{
    ImplicitRow{"BOOL", "", nullptr},
    ImplicitRow{"BYTE", "BOOL POS_SINT", "BOOL SINT USINT POS_SINT"},
    ImplicitRow{"WORD", "BOOL BYTE POS_SINT POS_INT", "BOOL BYTE INT USINT UINT POS_SINT POS_INT"},
    ImplicitRow{"DWORD", "BOOL BYTE WORD POS_SINT POS_INT POS_DINT",
                "BOOL BYTE WORD DINT USINT UINT UDINT POS_SINT POS_INT POS_DINT"},
    ImplicitRow{"LWORD", "POS_SINT POS_INT", nullptr},
    ImplicitRow{"SINT", "POS_SINT", "BOOL BYTE USINT POS_SINT"},
    ImplicitRow{"INT", "SINT USINT POS_SINT POS_INT", "BOOL BYTE WORD SINT USINT UINT POS_SINT POS_INT"},
    ImplicitRow{"DINT", "SINT INT USINT UINT POS_SINT POS_INT POS_DINT",
                "BOOL BYTE WORD DWORD SINT INT USINT UINT UDINT POS_SINT POS_INT POS_DINT"},
    ImplicitRow{"LINT", "POS_SINT POS_INT", nullptr},
    ImplicitRow{"USINT", "POS_SINT", "BOOL BYTE SINT POS_SINT"},
    ImplicitRow{"UINT", "USINT POS_SINT POS_INT", "BOOL BYTE WORD INT USINT POS_SINT POS_INT"},
    ImplicitRow{"UDINT", "USINT UINT POS_SINT POS_INT POS_DINT",
                "BOOL BYTE WORD DWORD DINT USINT UINT POS_SINT POS_INT POS_DINT"},
    ImplicitRow{"ULINT", "POS_SINT POS_INT", nullptr},
    ImplicitRow{"REAL", "SINT INT USINT UINT POS_SINT POS_INT",
                "BOOL BYTE WORD DWORD SINT INT DINT USINT UINT UDINT POS_SINT POS_INT POS_DINT"},
    ImplicitRow{"LREAL", "SINT INT DINT USINT UINT UDINT REAL POS_SINT POS_INT POS_DINT",
                "BOOL BYTE WORD DWORD SINT INT DINT USINT UINT UDINT REAL POS_SINT POS_INT POS_DINT"},
    ImplicitRow{"TIME DATE TOD DT", "POS_SINT POS_INT", nullptr},
    ImplicitRow{"VOID ANYOBJECT @MEMADR StructAlarmId StructTaskId ANYTYPE ANYINT ANYREAL POS_DINT",
                "POS_SINT POS_INT", nullptr},
    ImplicitRow{"POS_SINT", "POS_INT", nullptr},
    ImplicitRow{"POS_INT", "POS_SINT", nullptr},
};

TEST_F(TypeRulesTest, ImplicitAssignmentEveryRowInBothRuleSets) {
  for (RuleSet set : kRuleSets) {
    setRuleSet(set);
    for (const ImplicitRow& row : kImplicitRows) {
      SCOPED_TRACE(std::string(ruleSetName(set)) + ", target " + row.targets);
      // A null extended column falls back to the standard one, so such a row is still checked
      // under both rule sets.
      const char* sources = set == RuleSet::Extended && row.extended ? row.extended : row.standard;
      const std::vector<LONG> accepted = codesOf(sources);
      for (LONG target : codesOf(row.targets)) {
        // The probe starts at -1 and runs past the last table code, so codes that no type has must
        // be refused as well.
        for (LONG source = -1; source <= kLastProbedCode; ++source) {
          if (source == target) continue;
          EXPECT_EQ(isAssignableCode(target, source), listed(accepted, source))
              << "target " << target << " source " << source;
        }
      }
    }
  }
}

TEST_F(TypeRulesTest, ImplicitAssignmentOfEqualCodesOnlyForValueTypes) {
  // These nineteen types accept themselves. The rest do not, so POS_SINT into POS_SINT is refused
  // although POS_INT into POS_SINT is accepted.
  const std::vector<LONG> valueTypes =
      codesOf("BOOL BYTE WORD DWORD LWORD SINT INT DINT LINT USINT UINT UDINT ULINT REAL LREAL TIME DATE TOD DT");
  for (RuleSet set : kRuleSets) {
    setRuleSet(set);
    for (LONG code = 0; code <= kLastProbedCode; ++code) {
      EXPECT_EQ(isAssignableCode(code, code), listed(valueTypes, code)) << ruleSetName(set) << ", code " << code;
    }
  }
  // The loop ends with the extended rules, so these two lines run under them; the result is the
  // same in both sets.
  EXPECT_FALSE(isAssignableCode(ST_POS_SINT, ST_POS_SINT));
  EXPECT_TRUE(isAssignableCode(ST_INT, ST_INT));
}

// ---- explicit conversion ----

TEST_F(TypeRulesTest, ExplicitConversionEveryRuleInBothRuleSets) {
  struct Case {
    const char* name;
    // The target comes first here, while the case names read from source to target: "BOOL to
    // LWORD" has ST_LWORD in front.
    LONG target;
    LONG source;
    bool standard;
    bool extended;
  };
  // An earlier group takes a pair away from the later ones. BOOL to SINT is refused by the first
  // group, although the extended rules would assign it implicitly. POS_DINT to REAL reaches the
  // fourth group and so changes with the rule set: the REAL row of kImplicitRows lists POS_DINT
  // only in its extended column.
  const std::array cases{
      // 1: BOOL converts only to and from the bit strings.
      Case{"BOOL to BOOL", ST_BOOL, ST_BOOL, true, true},
      Case{"BOOL to LWORD", ST_LWORD, ST_BOOL, true, true},
      Case{"BOOL to SINT", ST_SINT, ST_BOOL, false, false},
      Case{"BOOL to LREAL", ST_LREAL, ST_BOOL, false, false},
      Case{"BOOL to TIME", ST_TIME, ST_BOOL, false, false},
      Case{"BOOL to POS_SINT", ST_POS_SINT, ST_BOOL, false, false},
      Case{"DWORD to BOOL", ST_BOOL, ST_DWORD, true, true},
      Case{"INT to BOOL", ST_BOOL, ST_INT, false, false},
      Case{"POS_SINT to BOOL", ST_BOOL, ST_POS_SINT, false, false},
      // 2: numbers and bit strings among each other.
      Case{"LWORD to LREAL", ST_LREAL, ST_LWORD, true, true},
      Case{"LREAL to BYTE", ST_BYTE, ST_LREAL, true, true},
      Case{"ULINT to SINT", ST_SINT, ST_ULINT, true, true},
      // 3: TIME, DATE_AND_TIME and StructAlarmId.
      Case{"INT to TIME", ST_TIME, ST_INT, true, true},
      Case{"TIME to UDINT", ST_UDINT, ST_TIME, true, true},
      Case{"REAL to TIME", ST_TIME, ST_REAL, true, true},
      Case{"TIME to REAL", ST_REAL, ST_TIME, true, true},
      Case{"DINT to TIME", ST_TIME, ST_DINT, false, false},
      Case{"TIME to LREAL", ST_LREAL, ST_TIME, false, false},
      Case{"DATE_AND_TIME to DATE", ST_DATE, ST_DT, true, true},
      Case{"DATE_AND_TIME to TIME_OF_DAY", ST_TOD, ST_DT, true, true},
      Case{"DATE to DATE_AND_TIME", ST_DT, ST_DATE, false, false},
      Case{"DATE_AND_TIME to TIME", ST_TIME, ST_DT, false, false},
      Case{"StructAlarmId to DINT", ST_DINT, ST_STRUCT_ALARM_ID, true, true},
      Case{"DINT to StructAlarmId", ST_STRUCT_ALARM_ID, ST_DINT, false, false},
      Case{"StructAlarmId to UDINT", ST_UDINT, ST_STRUCT_ALARM_ID, false, false},
      // 4: everything else as implicit assignment, with the rule set in force.
      Case{"POS_DINT to REAL", ST_REAL, ST_POS_DINT, false, true},
      Case{"POS_INT to SINT", ST_SINT, ST_POS_INT, false, false},
      Case{"POS_SINT to TIME", ST_TIME, ST_POS_SINT, true, true},
      Case{"DATE to DATE", ST_DATE, ST_DATE, true, true},
      Case{"POS_SINT to POS_SINT", ST_POS_SINT, ST_POS_SINT, false, false},
      Case{"INT to DATE", ST_DATE, ST_INT, false, false},
  };
  for (RuleSet set : kRuleSets) {
    setRuleSet(set);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ruleSetName(set)) + ", " + c.name);
      EXPECT_EQ(isAssignableStdType(c.target, c.source), set == RuleSet::Extended ? c.extended : c.standard);
    }
  }
}

TEST_F(TypeRulesTest, ExplicitConversionBetweenAllNumbersAndBitStrings) {
  // BYTE to LREAL is walked as one unbroken range of codes, which relies on their numbering. BOOL
  // lies outside it because it converts only to and from bit strings.
  for (LONG target = ST_BYTE; target <= ST_LREAL; ++target) {
    for (LONG source = ST_BYTE; source <= ST_LREAL; ++source) {
      EXPECT_TRUE(isAssignableStdType(target, source)) << target << " from " << source;
    }
  }
}

// ---- common result type ----

// Rows and columns in the order of kCommonNames; "-" is none.
constexpr const char* kCommonNames =
    "BOOL BYTE WORD DWORD LWORD SINT INT DINT LINT USINT UINT UDINT ULINT REAL LREAL TIME DATE TOD DT POS_SINT POS_INT "
    "POS_DINT";
// The row is the first operand, the column the second, and the cells hold the default rules. Row
// SINT, tenth column USINT, gives INT. The table is not symmetric: row BOOL has TIME in the TIME
// column, while row TIME has a dash under BOOL. Adjacent literals without a comma form one row, so
// a lost comma would merge two rows and shift those below.
const std::array<const char*, 22> kCommonRows{
    "BOOL BYTE WORD DWORD LWORD SINT INT DINT LINT USINT UINT UDINT ULINT REAL LREAL TIME DATE TOD DT POS_SINT POS_INT "
    "POS_DINT",
    "BYTE BYTE WORD DWORD LWORD INT INT DINT LINT USINT UINT UDINT ULINT REAL LREAL TIME DATE TOD DT BYTE POS_INT "
    "POS_DINT",
    "WORD WORD WORD DWORD LWORD DINT DINT DINT LINT WORD UINT UDINT ULINT REAL LREAL TIME DATE TOD DT WORD WORD POS_DINT",
    "DWORD DWORD DWORD DWORD DWORD LREAL LREAL LREAL DWORD DWORD DWORD DWORD DWORD LREAL LREAL DWORD DWORD DWORD DWORD "
    "DWORD DWORD DWORD",
    "- - - - LWORD - - - - - - - - - - - - - - - - -",
    "SINT INT DINT LREAL LWORD SINT INT DINT LINT INT DINT LREAL ULINT REAL LREAL TIME DATE TOD DT SINT INT DINT",
    "INT INT DINT LREAL LWORD INT INT DINT LINT INT DINT LREAL ULINT REAL LREAL TIME DATE TOD DT INT INT DINT",
    "DINT DINT DINT LREAL DINT DINT DINT DINT DINT DINT DINT LREAL DINT LREAL LREAL DINT DINT DINT DINT DINT DINT DINT",
    "- - - - - - - - LINT - - - - - - - - - - - - -",
    "USINT BYTE WORD DWORD LWORD INT INT DINT LINT USINT UINT UDINT ULINT REAL LREAL TIME DATE TOD DT USINT POS_INT "
    "POS_DINT",
    "UINT UINT WORD DWORD LWORD DINT DINT DINT LINT UINT UINT UDINT ULINT REAL LREAL TIME DATE TOD DT UINT UINT POS_DINT",
    "UDINT UDINT UDINT UDINT UDINT LREAL LREAL LREAL UDINT UDINT UDINT UDINT UDINT LREAL LREAL UDINT UDINT UDINT UDINT "
    "UDINT UDINT UDINT",
    "- - - - - - - - - - - - ULINT - - - - - - - - -",
    "REAL REAL REAL LREAL REAL REAL REAL LREAL REAL REAL REAL LREAL REAL REAL LREAL REAL REAL REAL REAL REAL REAL LREAL",
    "LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL LREAL "
    "LREAL LREAL LREAL",
    "- - - - - - - - - - - - - - - TIME - - - - - -",
    "- - - - - - - - - - - - - - - - DATE - - - - -",
    "- - - - - - - - - - - - - - - - - TOD - - - -",
    "- - - - - - - - - - - - - - - - - - DT - - -",
    "POS_SINT BYTE WORD DWORD LWORD SINT INT DINT LINT USINT UINT UDINT ULINT REAL LREAL TIME DATE TOD DT POS_SINT "
    "POS_INT POS_DINT",
    "POS_INT POS_INT WORD DWORD LWORD INT INT DINT LINT POS_INT UINT UDINT ULINT REAL LREAL TIME DATE TOD DT POS_INT "
    "POS_INT POS_DINT",
    "POS_DINT POS_DINT POS_DINT DWORD LWORD DINT DINT DINT LINT POS_DINT POS_DINT UDINT ULINT LREAL LREAL TIME DATE TOD "
    "DT POS_DINT POS_DINT POS_DINT",
};

// The cells the extended rules keep in single precision.
bool isExtendedRealCell(LONG first, LONG second) {
  // The order of the operands does not matter for these four pairs. By default they give LREAL;
  // other LREAL cells, such as DWORD with SINT, stay the same under the extended rules.
  const auto pairIs = [&](LONG a, LONG b) { return (first == a && second == b) || (first == b && second == a); };
  return pairIs(ST_DWORD, ST_REAL) || pairIs(ST_DINT, ST_REAL) || pairIs(ST_UDINT, ST_REAL) ||
         pairIs(ST_POS_DINT, ST_REAL);
}

TEST_F(TypeRulesTest, CommonTypeEveryRowInBothRuleSets) {
  const std::vector<LONG> codes = codesOf(kCommonNames);
  ASSERT_EQ(codes.size(), kCommonRows.size());
  for (RuleSet set : kRuleSets) {
    setRuleSet(set);
    for (std::size_t r = 0; r < codes.size(); ++r) {
      SCOPED_TRACE(std::string(ruleSetName(set)) + ", first operand " + typeSpecToName(fromBasicType(codes[r])));
      const std::vector<LONG> expected = codesOf(kCommonRows[r]);
      // A row with too few names would make expected[c] read past the end, so the lengths must
      // agree before the columns are walked.
      ASSERT_EQ(expected.size(), codes.size());
      for (std::size_t c = 0; c < codes.size(); ++c) {
        const LONG want =
            set == RuleSet::Extended && isExtendedRealCell(codes[r], codes[c]) ? LONG{ST_REAL} : expected[c];
        EXPECT_EQ(getCommonStdType(codes[r], codes[c]), want) << "second " << codes[c];
      }
    }
  }
}

TEST_F(TypeRulesTest, CommonTypeOfAsymmetricPairs) {
  struct Case {
    LONG first;
    LONG second;
    // firstSecond is the result for the operands as listed, secondFirst the result after swapping
    // them.
    LONG firstSecond;
    LONG secondFirst;
  };
  // Where the result depends on the order, it does so in different ways. BYTE and USINT give the
  // type of the second operand, DWORD and UDINT that of the first. DINT with LWORD gives DINT, but
  // LWORD with DINT gives nothing, as the LWORD row knows only itself.
  const std::array cases{
      Case{ST_BOOL, ST_TIME, ST_TIME, ST_ANYTYPE},
      Case{ST_SINT, ST_LWORD, ST_LWORD, ST_ANYTYPE},
      Case{ST_DINT, ST_LWORD, ST_DINT, ST_ANYTYPE},
      Case{ST_REAL, ST_LINT, ST_REAL, ST_ANYTYPE},
      Case{ST_DWORD, ST_TIME, ST_DWORD, ST_ANYTYPE},
      Case{ST_UDINT, ST_ULINT, ST_UDINT, ST_ANYTYPE},
      Case{ST_BYTE, ST_USINT, ST_USINT, ST_BYTE},
      Case{ST_WORD, ST_USINT, ST_WORD, ST_WORD},
      Case{ST_WORD, ST_POS_DINT, ST_POS_DINT, ST_POS_DINT},
      Case{ST_DWORD, ST_SINT, ST_LREAL, ST_LREAL},
      Case{ST_DWORD, ST_UDINT, ST_DWORD, ST_UDINT},
      Case{ST_SINT, ST_USINT, ST_INT, ST_INT},
      Case{ST_SINT, ST_UDINT, ST_LREAL, ST_LREAL},
      Case{ST_BYTE, ST_POS_SINT, ST_BYTE, ST_BYTE},
      Case{ST_USINT, ST_POS_INT, ST_POS_INT, ST_POS_INT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(typeSpecToName(fromBasicType(c.first))) + " and " + typeSpecToName(fromBasicType(c.second)));
    EXPECT_EQ(getCommonStdType(c.first, c.second), c.firstSecond);
    EXPECT_EQ(getCommonStdType(c.second, c.first), c.secondFirst);
  }
}

TEST_F(TypeRulesTest, CommonTypeOfCodesOutsideTheTable) {
  // ANYTYPE is missing from this list but present in the loop below, because it is the one outside
  // code that the five absorbing types do not swallow: DINT with VOID stays DINT, DINT with
  // ANYTYPE gives ANYTYPE.
  const std::vector<LONG> absorbed = codesOf("VOID ANYOBJECT @MEMADR StructAlarmId StructTaskId ANYINT ANYREAL");
  const std::vector<LONG> absorbing = codesOf("DWORD DINT UDINT REAL LREAL");
  const std::vector<LONG> tableCodes = codesOf(kCommonNames);
  for (LONG outside : codesOf("VOID ANYOBJECT @MEMADR StructAlarmId StructTaskId ANYTYPE ANYINT ANYREAL")) {
    SCOPED_TRACE(typeSpecToName(fromBasicType(outside)));
    EXPECT_EQ(getCommonStdType(outside, outside), outside);
    EXPECT_EQ(getCommonStdType(ST_BOOL, outside), outside);
    for (LONG first : tableCodes) {
      // BOOL in front yields the second operand whatever it is, as the line above has checked, so
      // it does not follow the rule below.
      if (first == ST_BOOL) continue;
      const bool keepsFirst = listed(absorbing, first) && listed(absorbed, outside);
      EXPECT_EQ(getCommonStdType(first, outside), keepsFirst ? first : LONG{ST_ANYTYPE}) << "first " << first;
      EXPECT_EQ(getCommonStdType(outside, first), ST_ANYTYPE) << "second " << first;
    }
  }
  // Two different outside codes have no common type; only equal ones give themselves.
  EXPECT_EQ(getCommonStdType(ST_ANYOBJECT, ST_ANYINT), ST_ANYTYPE);
}

// ---- bit strings and literals ----

TEST_F(TypeRulesTest, ConvertBitStringTypeBothWays) {
  struct Case {
    LONG code;
    // The result when the second argument is true; the next field is the result for false.
    LONG toBitString;
    LONG fromBitString;
  };
  // The two directions are not inverse to each other. POS_SINT becomes BYTE, but BYTE comes back
  // as USINT, and BOOL stays BOOL one way and turns into POS_SINT the other. A code without a
  // partner gives ANYTYPE on the way to a bit string and stays unchanged on the way back, as SINT,
  // REAL and LWORD show.
  const std::array cases{
      Case{ST_BOOL, ST_BOOL, ST_POS_SINT},      Case{ST_BYTE, ST_BYTE, ST_USINT},
      Case{ST_WORD, ST_WORD, ST_UINT},          Case{ST_DWORD, ST_DWORD, ST_UDINT},
      Case{ST_LWORD, ST_ANYTYPE, ST_LWORD},     Case{ST_USINT, ST_BYTE, ST_USINT},
      Case{ST_POS_SINT, ST_BYTE, ST_POS_SINT},  Case{ST_UINT, ST_WORD, ST_UINT},
      Case{ST_POS_INT, ST_WORD, ST_POS_INT},    Case{ST_UDINT, ST_DWORD, ST_UDINT},
      Case{ST_POS_DINT, ST_DWORD, ST_POS_DINT}, Case{ST_SINT, ST_ANYTYPE, ST_SINT},
      Case{ST_ULINT, ST_ANYTYPE, ST_ULINT},     Case{ST_REAL, ST_ANYTYPE, ST_REAL},
      Case{ST_TIME, ST_ANYTYPE, ST_TIME},       Case{ST_ANYTYPE, ST_ANYTYPE, ST_ANYTYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(typeSpecToName(fromBasicType(c.code)));
    EXPECT_EQ(convertBitStringType(c.code, true), c.toBitString);
    EXPECT_EQ(convertBitStringType(c.code, false), c.fromBitString);
  }
}

TEST_F(TypeRulesTest, LiteralAdaptsToItsContext) {
  struct Case {
    const char* name;
    LONG operand;
    LONG context;
    LONG expected;
  };
  // For an untyped literal the context picks the family and the operand the width: POS_INT beside
  // LINT becomes INT, not LINT, and beside ULINT it becomes UINT. REAL and LREAL count as signed
  // contexts, TIME as an unsigned one. A bit string operand in an integer context first turns into
  // its number type, so BOOL acts like POS_SINT and becomes SINT beside INT, while WORD becomes
  // UINT and keeps it beside DINT.
  const std::array cases{
      Case{"no context", ST_POS_SINT, ST_ANYTYPE, ST_ANYTYPE},
      Case{"typed operand without context", ST_INT, ST_ANYTYPE, ST_ANYTYPE},
      Case{"small literal, bit string", ST_POS_SINT, ST_WORD, ST_BYTE},
      Case{"32-bit literal, BOOL", ST_POS_DINT, ST_BOOL, ST_DWORD},
      Case{"USINT, bit string", ST_USINT, ST_DWORD, ST_BYTE},
      Case{"signed operand, bit string", ST_INT, ST_BYTE, ST_ANYTYPE},
      Case{"small literal, SINT", ST_POS_SINT, ST_SINT, ST_SINT},
      Case{"16-bit literal, LINT", ST_POS_INT, ST_LINT, ST_INT},
      Case{"32-bit literal, REAL", ST_POS_DINT, ST_REAL, ST_DINT},
      Case{"32-bit literal, LREAL", ST_POS_DINT, ST_LREAL, ST_DINT},
      Case{"small literal, USINT", ST_POS_SINT, ST_USINT, ST_USINT},
      Case{"16-bit literal, ULINT", ST_POS_INT, ST_ULINT, ST_UINT},
      Case{"32-bit literal, TIME", ST_POS_DINT, ST_TIME, ST_UDINT},
      Case{"small literal, POS_SINT context", ST_POS_SINT, ST_POS_SINT, ST_USINT},
      Case{"BOOL operand, INT", ST_BOOL, ST_INT, ST_SINT},
      Case{"BOOL operand, UDINT", ST_BOOL, ST_UDINT, ST_USINT},
      Case{"WORD operand, DINT", ST_WORD, ST_DINT, ST_UINT},
      Case{"typed operand stays", ST_REAL, ST_DINT, ST_REAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adaptLiteralType(c.operand, c.context), c.expected);
  }
}

// ---- ranges ----

TEST_F(TypeRulesTest, RangeEdgesOfTheIntegerCodes) {
  struct Case {
    LONG code;
    LONG low;   // lowest value inside
    LONG high;  // highest value inside
  };
  // The value under test is a 32-bit LONG, which caps the wider types: LINT can be probed only
  // within the DINT limits, and UDINT and ULINT only up to INT32_MAX.
  const std::array cases{
      Case{ST_SINT, -128, 127},        Case{ST_INT, -32768, 32767},  Case{ST_DINT, INT32_MIN, INT32_MAX},
      Case{ST_LINT, INT32_MIN, INT32_MAX}, Case{ST_USINT, 0, 255},   Case{ST_UINT, 0, 65535},
      Case{ST_UDINT, 0, INT32_MAX},    Case{ST_ULINT, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(typeSpecToName(fromBasicType(c.code)));
    EXPECT_TRUE(isInStdTypeRange(c.code, c.low));
    EXPECT_TRUE(isInStdTypeRange(c.code, c.high));
    // Stepping past INT32_MIN or INT32_MAX would overflow the LONG itself, so an edge that
    // coincides with one of them has no outer neighbour to test.
    if (c.low != INT32_MIN) {
      EXPECT_FALSE(isInStdTypeRange(c.code, c.low - 1));
    }
    if (c.high != INT32_MAX) {
      EXPECT_FALSE(isInStdTypeRange(c.code, c.high + 1));
    }
  }
  // Codes without an integer range refuse even 0, which every range in the table above contains.
  for (LONG code : codesOf("VOID BOOL BYTE WORD DWORD LWORD REAL LREAL TIME POS_SINT POS_DINT")) {
    EXPECT_FALSE(isInStdTypeRange(code, 0)) << code;
  }
}

TEST_F(TypeRulesTest, RealDwordPairIsExactlyTheTwoPairs) {
  // Walking the full square of codes also shows what is not a pair: REAL with REAL, DWORD with
  // DWORD and DWORD with LREAL.
  for (LONG first = 0; first <= kLastProbedCode; ++first) {
    for (LONG second = 0; second <= kLastProbedCode; ++second) {
      const bool pair = (first == ST_DWORD && second == ST_REAL) || (first == ST_REAL && second == ST_DWORD);
      EXPECT_EQ(isRealDwordPair(first, second), pair) << first << ", " << second;
    }
  }
}

// ---- widening ----

struct WideningRow {
  // There is no extended column as in ImplicitRow, because widening gives the same answers under
  // both rule sets.
  const char* targets;
  const char* sources;
};

// DINT takes WORD and UINT but not DWORD or UDINT, whose upper half it cannot hold. REAL stops at
// the 16-bit types, and the 32-bit ones widen only to LREAL among the floating types. The last row
// takes nothing, not even its own code.
const std::array kWideningRows{
    WideningRow{"BOOL", ""},
    WideningRow{"BYTE", "BOOL POS_SINT"},
    WideningRow{"WORD", "BOOL BYTE USINT POS_SINT POS_INT"},
    WideningRow{"DWORD", "BOOL BYTE WORD USINT UINT POS_SINT POS_INT POS_DINT"},
    WideningRow{"LWORD LINT ULINT", "BOOL POS_SINT POS_INT"},
    WideningRow{"SINT USINT", "BOOL POS_SINT"},
    WideningRow{"INT", "BOOL BYTE SINT USINT POS_SINT POS_INT"},
    WideningRow{"UINT", "BOOL BYTE USINT POS_SINT POS_INT"},
    WideningRow{"DINT", "BOOL BYTE WORD SINT INT USINT UINT POS_SINT POS_INT POS_DINT"},
    WideningRow{"UDINT", "BOOL BYTE WORD USINT UINT POS_SINT POS_INT POS_DINT"},
    WideningRow{"REAL", "BOOL BYTE WORD SINT INT USINT UINT POS_SINT POS_INT"},
    WideningRow{"LREAL", "BOOL BYTE WORD DWORD SINT INT DINT USINT UINT UDINT REAL POS_SINT POS_INT POS_DINT"},
    WideningRow{"VOID ANYOBJECT @MEMADR TIME DATE TOD DT StructAlarmId ANYTYPE ANYINT POS_SINT POS_INT POS_DINT", ""},
};

TEST_F(TypeRulesTest, WideningEveryRowInBothRuleSets) {
  for (RuleSet set : kRuleSets) {
    setRuleSet(set);
    for (const WideningRow& row : kWideningRows) {
      SCOPED_TRACE(std::string(ruleSetName(set)) + ", target " + row.targets);
      const std::vector<LONG> accepted = codesOf(row.sources);
      for (LONG target : codesOf(row.targets)) {
        // Equal codes pass only from BOOL to LREAL. TIME into TIME is refused here, whereas
        // isAssignableCode accepts it.
        const bool ownCode = target >= ST_BOOL && target <= ST_LREAL;
        for (LONG source = -1; source <= kLastProbedCode; ++source) {
          const bool want = source == target ? ownCode : listed(accepted, source);
          EXPECT_EQ(isWideningAssignable(target, source), want) << "target " << target << " source " << source;
        }
      }
    }
  }
}

TEST_F(TypeRulesTest, WideningTakesBoolButNeverASignedSourceIntoAnUnsignedTarget) {
  // Unlike the default assignment rules, widening takes BOOL into integers; it never lets a
  // signed value into an unsigned target, whatever the widths.
  EXPECT_TRUE(isWideningAssignable(ST_INT, ST_BOOL));
  // This contrast holds only under the default rules the constructor leaves in force; the extended
  // INT row lists BOOL too.
  EXPECT_FALSE(isAssignableCode(ST_INT, ST_BOOL));
  for (LONG target : codesOf("USINT UINT UDINT ULINT")) {
    for (LONG source : codesOf("SINT INT DINT LINT")) {
      EXPECT_FALSE(isWideningAssignable(target, source)) << target << " from " << source;
    }
  }
  EXPECT_FALSE(isWideningAssignable(ST_REAL, ST_DINT));
  // A literal code is no widening target, even for a smaller literal, though implicit assignment
  // lets POS_SINT into POS_DINT.
  EXPECT_FALSE(isWideningAssignable(ST_POS_DINT, ST_POS_SINT));
}

}  // namespace

// ---- variants on the type IDs of a symbol table ----

// A table with a subrange of INT, an enumeration, strings of 10, 20 and 254 characters and an
// array, beside the elementary types that every table has.
class TypeIDRulesTest : public TypeRulesTest {
 protected:
  TypeIDRulesTest() {
    // The base is INT; the bounds 1 and 2 are IDs of constants, not limits. The cases below depend
    // on the base type alone.
    sub = table.types().addSubrangeType(StTypeID{ST_INT}, StConstEntryID{1}, StConstEntryID{2});
    auto values = std::make_unique<StSymbEntryIDList>();
    values->push_back(StSymbEntryID{5});
    en = table.types().addEnumType(values, ST_INT);
    s10 = table.types().getStringType(10);
    s20 = table.types().getStringType(20);
    // An array of 22 USINT elements, used to show that an array of small numbers does not pass for
    // a string.
    arr = table.types().addArrayType(StTypeID{ST_USINT}, 0, 21);
  }
  // Elementary types have their code as type ID, so a cast is enough and the table need not be
  // asked.
  static StTypeID id(LONG code) { return StTypeID{static_cast<DWORD>(code)}; }

  StSymbTable table;
  StTypeID sub, en, s10, s20, arr;
  // The string type of 254 characters has a fixed ID, unlike s10 and s20, which come from the
  // table.
  const StTypeID s254{StSyTypeTable::kStringTypeID};
};

TEST_F(TypeIDRulesTest, AssignableAndConvertible) {
  // The constructor cannot use ASSERT, so its results are checked here. An invalid ID would let
  // the refusals below pass for the wrong reason.
  ASSERT_TRUE(sub.isValid() && en.isValid() && s10.isValid() && s20.isValid() && arr.isValid());
  struct Case {
    StTypeID target, source;
    bool assignable, convertible;
  };
  // A subrange stands for its base on either side, an enumeration only as the source. For strings
  // the length decides assignment but not conversion: 20 characters do not fit a string of 10
  // implicitly, yet they can be converted, while 10 into 20 passes both ways.
  const Case cases[] = {
      {id(ST_DINT), id(ST_INT), true, true},
      {id(ST_INT), id(ST_DINT), false, true},
      {id(ST_WORD), id(ST_INT), false, true},     // default rules
      {id(ST_DINT), sub, true, true},             // a subrange is its base type
      {sub, id(ST_SINT), true, true},
      {sub, sub, true, true},
      {id(ST_INT), en, false, true},              // the enumeration converts as the table's base (DINT)
      {id(ST_BOOL), en, false, false},            // DINT does not convert to BOOL
      {en, id(ST_INT), false, false},             // only the source counts as its base type
      {en, en, false, false},
      {s20, s10, true, true},
      {s10, s20, false, true},
      {s10, s10, true, true},
      {s254, s20, true, true},
      {s10, arr, false, false},                   // an array of USINT is no string
      {arr, arr, false, false},
      {s10, id(ST_DINT), false, false},
      {id(ST_DINT), s10, false, false},
      {id(ST_DINT), StTypeID::invalid, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target.value()) + " <- " + std::to_string(c.source.value()));
    EXPECT_EQ(isAssignableType(table, c.target, c.source), c.assignable);
    EXPECT_EQ(isConvertibleType(table, c.target, c.source), c.convertible);
  }
}

TEST_F(TypeIDRulesTest, CommonTypeAndShorterString) {
  struct Case {
    StTypeID first, second, common, shorter;
  };
  // Of two strings the common type is the longer and the last column the shorter. Without two
  // strings, getShorterStringType returns its first argument, even for INT or an array. A subrange
  // enters as its base, so sub with SINT gives INT and not sub. Where the code rules say ANYTYPE,
  // the ID variant gives the invalid ID.
  const Case cases[] = {
      {id(ST_SINT), id(ST_USINT), id(ST_INT), id(ST_SINT)},
      {id(ST_BOOL), id(ST_TIME), id(ST_TIME), id(ST_BOOL)},
      {id(ST_TIME), id(ST_BOOL), StTypeID::invalid, id(ST_TIME)},
      {sub, id(ST_SINT), id(ST_INT), sub},
      {s10, s20, s20, s10},
      {s20, s10, s20, s10},
      {s10, s10, s10, s10},
      {s254, s20, s254, s20},
      {en, en, StTypeID::invalid, en},
      {en, id(ST_INT), StTypeID::invalid, en},
      {s10, id(ST_INT), StTypeID::invalid, s10},
      {arr, s10, StTypeID::invalid, arr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first.value()) + ", " + std::to_string(c.second.value()));
    EXPECT_EQ(getCommonType(table, c.first, c.second), c.common);
    EXPECT_EQ(getShorterStringType(table, c.first, c.second), c.shorter);
  }
}

TEST_F(TypeIDRulesTest, SameSizeAliases) {
  struct Case {
    StTypeID first, second;
    bool alias;
  };
  // The relation runs one way, from a number to the bit string of its width: SINT with BYTE holds,
  // BYTE with SINT does not. It ends at 32 bits, so LINT with LWORD fails. Equal IDs hold for INT
  // but not for strings, enumerations or arrays, and a subrange counts as its base.
  const Case cases[] = {
      {id(ST_SINT), id(ST_BYTE), true},  {id(ST_USINT), id(ST_BYTE), true}, {id(ST_BYTE), id(ST_SINT), false},
      {id(ST_INT), id(ST_WORD), true},   {id(ST_UINT), id(ST_WORD), true},  {id(ST_DINT), id(ST_DWORD), true},
      {id(ST_UDINT), id(ST_DWORD), true}, {id(ST_DINT), id(ST_WORD), false}, {id(ST_INT), id(ST_INT), true},
      {sub, id(ST_WORD), true},          {sub, id(ST_INT), true},           {id(ST_LINT), id(ST_LWORD), false},
      {s10, s10, false},                 {en, en, false},                   {arr, arr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first.value()) + ", " + std::to_string(c.second.value()));
    EXPECT_EQ(isSameSizeAlias(table, c.first, c.second), c.alias);
  }
}

TEST_F(TypeIDRulesTest, ExtendedRulesReachTheIDVariants) {
  // The table was built under the default rules. Switching twice with the same table shows that
  // the ID variants ask for the rule set in force and keep none in the table.
  setRuleSet(RuleSet::Extended);
  EXPECT_TRUE(isAssignableType(table, id(ST_WORD), id(ST_INT)));
  EXPECT_EQ(getCommonType(table, id(ST_DWORD), id(ST_REAL)), id(ST_REAL));
  setRuleSet(RuleSet::Default);
  EXPECT_EQ(getCommonType(table, id(ST_DWORD), id(ST_REAL)), id(ST_LREAL));
}
