// The engine's check of the values in the variable containers, and the write-hook forwarders.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/cm/msg_table.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/table/sy_attribute_bits.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::MemVarCont;
using sytest::TableBuilder;

StConstantValPtr checkValue(const char* text, LONG type) {
  LONG error = 0;
  return std::make_unique<StStdConstantVal>(String(text), type, error, 10, false);
}

// An owner whose attribute words carry the given bits.
class FlagOwner : public sytest::EngineOwner {
 public:
  bool getSymbolFlags(OperandEntry& /*entry*/, CSySymbolDescr& dsc) override {
    dsc.m_attributes = attributes;
    return true;
  }
  DWORD attributes = 0;
};

// A container whose variable at address 3 may only take 1 or 2.
class PermittedVarCont : public MemVarCont {
 public:
  using MemVarCont::MemVarCont;
  bool getPermittedValues(LONG adr, std::list<LONG>& values) override {
    if (adr != 3) return false;
    values = {1, 2};
    return true;
  }
};

// Every message reads as its first parameter, so the handler records it.
class ParamTable : public CmMsgTable {
 public:
  WString findMsg(DWORD, int&, int&, DWORD&, WString&) override { return WString(u"%s"); }
  WString getText(DWORD) override { return WString(); }
  bool getEnumText(const CmRtMsgData&, const WString&, unsigned, WString&, WString&) override { return false; }
};

// System variables of the standard table with values: setpoint REAL [0, 3], opmode : mode_t (writable),
// fixed : mode_t (read-only), level DINT (permitted 1, 2), state DINT (max 5).
class SyValueCheck : public ::testing::Test {
 protected:
  SyValueCheck() : varCont(0, 0, 100), engine(owner) {
    sys.enumeration("mode_t", {"off", "heat", "cool"}, StSymbTable::kEnumDINT);
    const LONG mode = static_cast<LONG>(sys.typeOf("mode_t").value());
    sys.sysVar("setpoint", ST_REAL).sysVar("opmode", mode).sysVar("fixed", mode, ST_ACCESS_READONLY);
    sys.sysVar("level", ST_DINT).sysVar("state", ST_DINT);
    table = sys.release();
    const StSyBaseSymbEntry* to = table->findEntry(sys.id("TO"));
    table->setGlobalEntry(to->getMembVRange(), to->getMembNRange());
    table->initZeroAddressContext();
    varCont.values[0] = checkValue("1.5", ST_REAL);
    varCont.minimum[0] = checkValue("0", ST_REAL);
    varCont.maximum[0] = checkValue("3", ST_REAL);
    varCont.values[1] = checkValue("1", ST_DINT);
    varCont.values[2] = checkValue("7", ST_DINT);
    varCont.values[3] = checkValue("2", ST_DINT);
    varCont.values[4] = checkValue("5", ST_DINT);
    varCont.maximum[4] = checkValue("5", ST_DINT);
    owner.cont.insertStab(SyStabCont::kStandardStab, table.get(), true, false, &varCont);
    handler.setMsgTable(&texts);
  }
  // (number, first parameter) of each message.
  std::vector<std::pair<DWORD, std::string>> reported() {
    std::vector<std::pair<DWORD, std::string>> out;
    for (const auto& m : handler.messages) out.emplace_back(m.number, m.params.empty() ? "" : m.params.front());
    return out;
  }

  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> table;
  PermittedVarCont varCont;
  FlagOwner owner;
  SymbolAccessImpl engine;
  ParamTable texts;
  sytest::RecordingMsgHandler handler;
};

TEST_F(SyValueCheck, ValidValuesAndReadOnlyEnumerationsReportNothing) {
  // fixed holds 7, no element of mode_t, but cannot be written.
  EXPECT_EQ(engine.checkSymbolValues(&handler), 0U);
  EXPECT_TRUE(handler.messages.empty());
}

TEST_F(SyValueCheck, EachInvalidValueIsReportedWithItsPath) {
  varCont.values[1] = checkValue("7", ST_DINT);  // opmode: no element 7
  varCont.values[3] = checkValue("3", ST_DINT);  // level: not permitted
  varCont.values[4] = checkValue("6", ST_DINT);  // state: above its maximum
  EXPECT_EQ(engine.checkSymbolValues(&handler), SymbolAccessImpl::kValuesReported);
  using R = std::vector<std::pair<DWORD, std::string>>;
  EXPECT_EQ(reported(), (R{{6110, "state"}, {6132, "level"}, {6132, "opmode"}}));
}

// Bit 24 of the attribute word excuses a value outside its enumeration or permitted values,
// never one outside its limits; the writable bit next to it excuses nothing.
TEST_F(SyValueCheck, AttributeBit24ExcusesListsButNotLimits) {
  using R = std::vector<std::pair<DWORD, std::string>>;
  struct Case {
    const char* name;
    DWORD attributes;
    R expected;
  };
  const Case cases[] = {
      {"bit 24", SY_ATTR_READABLE, R{{6110, "state"}, {6110, "setpoint"}}},
      {"bits 24 and 25", SY_ATTR_READABLE | SY_ATTR_WRITABLE, R{{6110, "state"}, {6110, "setpoint"}}},
      {"bit 25 alone", SY_ATTR_WRITABLE, R{{6110, "state"}, {6110, "setpoint"}, {6132, "level"}, {6132, "opmode"}}},
  };
  varCont.values[1] = checkValue("7", ST_DINT);
  varCont.values[3] = checkValue("3", ST_DINT);
  varCont.values[4] = checkValue("6", ST_DINT);
  varCont.values[0] = checkValue("-1", ST_REAL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.attributes = c.attributes;
    handler.messages.clear();
    EXPECT_EQ(engine.checkSymbolValues(&handler), SymbolAccessImpl::kValuesReported);
    R got = reported();
    R want = c.expected;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// A value and its limits compare by value, whichever of them a shared table holds.
TEST_F(SyValueCheck, ValuesWithinTheirLimitsPassWhateverTheirSharing) {
  struct Case {
    const char* name;
    bool valueShared;
    bool limitsShared;
  };
  for (const Case& c : {Case{"value shared", true, false}, Case{"limits shared", false, true}}) {
    SCOPED_TRACE(c.name);
    varCont.values[4] = checkValue("0", ST_DWORD);
    varCont.values[4]->setShared(c.valueShared);
    varCont.minimum[4] = checkValue("0", ST_DWORD);
    varCont.maximum[4] = checkValue("4294967295", ST_DWORD);
    varCont.minimum[4]->setShared(c.limitsShared);
    varCont.maximum[4]->setShared(c.limitsShared);
    EXPECT_EQ(engine.checkSymbolValues(&handler), 0U);
    EXPECT_TRUE(handler.messages.empty());
  }
}

TEST_F(SyValueCheck, WriteHooksOfATypeAnswerNoneAndNine) {
  sytest::EngineOwner type;
  SymbolAccessImpl typeEngine(type);
  VARIANT value;
  VariantInit(&value);
  EXPECT_FALSE(typeEngine.hasWriteHook1());
  EXPECT_FALSE(typeEngine.hasWriteHook2());
  EXPECT_FALSE(typeEngine.hasWriteHook3());
  EXPECT_EQ(typeEngine.writeHook1("a", value), 9U);
  EXPECT_EQ(typeEngine.writeHook2("a", value), 9U);
  EXPECT_EQ(typeEngine.writeHook3(1, &value), 0U);  // the double's own hook 3
  EXPECT_EQ(type.hook3Addresses, std::vector<DWORD>{1});
}

}  // namespace
