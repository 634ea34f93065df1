// The value operations by name and handle: the targets of writes, the refusal for types, the
// arguments each member passes on, extended errors and values in default units.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/engine/sy_value_operations.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"
#include "test_support/variants.h"

namespace valueopstest {

using sytest::EngineFixture;
using sytest::HandleList;
using sytest::MemVarCont;
using sytest::TableBuilder;
using sytest::constant;
using test_support::elementOf;
using test_support::r4;
using test_support::release;
using test_support::variantArray;

using sytest::Connection;

// The internal writes and reads, recorded; the online write hands out the error texts set.
class InternalValues : public ISyInternalValues {
 public:
  // One call as it arrived. Reads have neither a priority nor error slots and record false for
  // both.
  struct Call {
    DWORD count;
    DWORD option;
    bool listFlag;
    bool qualities;
    bool highPriority;
    bool errorSlots;
  };
  // Records the call before answering, so a write counts as sent to the device even when
  // writeResult holds an error code.
  HRESULT setActValOnline(const std::vector<OperandEntryAuto>& list, DWORD option, const VARIANT& /*value*/,
                          bool /*synchronous*/, bool listFlag, DWORD& result, VARIANT* qualities,
                          const ExtErrors& errors, bool highPriority) override {
    writes.push_back({static_cast<DWORD>(list.size()), option, listFlag, qualities != nullptr, highPriority,
                      errors.count != nullptr && errors.texts != nullptr});
    // Texts are handed out only if the caller gave both slots and the test has set some; otherwise
    // the slots stay untouched.
    if (errors.count != nullptr && errors.texts != nullptr && !errorTexts.empty()) {
      *errors.texts = static_cast<LPSTR*>(CoTaskMemAlloc(errorTexts.size() * sizeof(LPSTR)));
      // Each text is a task memory block of its own, as is the array around them, so the receiver
      // frees every text and then the array.
      for (size_t i = 0; i < errorTexts.size(); ++i) (*errors.texts)[i] = taskMemCopy(errorTexts[i].c_str());
      *errors.count = static_cast<DWORD>(errorTexts.size());
    }
    result = writeResult;
    return S_OK;
  }
  // Reads by name and by handle end in the same record, so a test tells them apart by the order of
  // its calls.
  HRESULT getinternalActValByName(DWORD count, const char* const* /*names*/, DWORD option, VARIANT& values,
                                  bool /*synchronous*/, bool listFlag, DWORD& result, VARIANT* qualities) override {
    return read(count, option, values, listFlag, result, qualities);
  }
  HRESULT getinternalActValByHdl(DWORD count, const VARIANT* /*handles*/, DWORD option, VARIANT& values,
                                 bool /*synchronous*/, bool listFlag, DWORD& result, VARIANT* qualities) override {
    return read(count, option, values, listFlag, result, qualities);
  }

  std::vector<Call> writes;
  std::vector<Call> reads;
  std::vector<std::string> errorTexts;
  DWORD writeResult = 0;
  DWORD readResult = 0;
  // Exact in binary, as is its double 3.0, so converted values can be compared for equality.
  float readValue = 1.5f;

 private:
  HRESULT read(DWORD count, DWORD option, VARIANT& values, bool listFlag, DWORD& result, VARIANT* qualities) {
    reads.push_back({count, option, listFlag, qualities != nullptr, false, false});
    // Overwrites the VARIANT without freeing it, so whoever reads twice into the same one clears
    // it in between. A list read gives an array of one element, whatever the count.
    values = release(listFlag ? variantArray({r4(readValue)}) : r4(readValue));
    result = readResult;
    return S_OK;
  }
};

// System variables in table 1: setpoint REAL at 0 (unit entry 4), state DINT at 1, absent REAL
// at 2 (unit entry 4, no value in the container).
class SyValueOps : public ::testing::Test, public EngineFixture {
 protected:
  enum Target { kOnline, kOffline, kRefused };

  // The container is bound at index 1 together with the table, so offline writes to setpoint end
  // in varCont.values[0], where stored() looks. absent gets a type and a unit but no value, which
  // makes its unit conversion fail.
  SyValueOps() : varCont(1, 0, 100), ops(engine, internal) {
    sys.sysVar("setpoint", ST_REAL).sysVar("state", ST_DINT).sysVar("absent", ST_REAL);
    sysTable = sytest::systemVariables(sys);
    varCont.values[0] = constant("1.5", ST_REAL);
    varCont.values[1] = constant("7", ST_DINT);
    varCont.types = {{0, StTypeID{ST_REAL}}, {1, StTypeID{ST_DINT}}, {2, StTypeID{ST_REAL}}};
    varCont.units = {{0, 4}, {2, 4}};
    varCont.currentUnits = {{4, 41}};
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
  }
  // Disconnecting still leaves an instance behind; a test that needs a bare type must not call
  // this at all.
  void connect(bool on) { owner.instance().online = on ? &connection : nullptr; }
  double stored() {
    double v = 0;
    varCont.values[0]->getDoubleValue(v);
    return v;
  }
  // The caller owns the handle and has to clear it.
  VARIANT handleOf(const char* name) {
    const char* names[] = {name};
    HandleList list;
    EXPECT_EQ(engine.getHdlByName(1, names, &list.count, &list.array, &list.result), S_OK);
    VARIANT handle = list.array[0];
    // The handle has moved to the caller, so the list's slot is emptied to keep the two from
    // freeing the same content.
    VariantInit(&list.array[0]);
    return handle;
  }
  // Where the write went: the device, the stored value (now 2), or nowhere.
  Target targetOf(const std::function<HRESULT(DWORD*)>& write, DWORD& result) {
    internal.writes.clear();
    // Puts back the starting value, as an offline write of an earlier round would otherwise pass
    // for one of this round.
    varCont.values[0] = constant("1.5", ST_REAL);
    EXPECT_EQ(write(&result), S_OK);
    if (!internal.writes.empty()) return kOnline;
    // Works only for writes of 2.0: that value in the container means offline, and an unchanged
    // 1.5 means that nothing was written.
    return stored() == 2.0 ? kOffline : kRefused;
  }

  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  MemVarCont varCont;
  Connection connection;
  InternalValues internal;
  SyValueOperations ops;
};

// The target expected of both families for one mode and connection state.
struct TargetCase {
  DWORD mode;
  bool connected;
  int byName;  // Target
  int byHandle;
};

// Both target tables, for every member of both write families.
TEST_F(SyValueOps, EveryWriteFollowsItsFamilysTargetTable) {
  constexpr int kOn = kOnline;
  constexpr int kOff = kOffline;
  constexpr int kNone = kRefused;
  // The families differ in two rows. Mode 1 without a connection is refused by name but written
  // offline by handle, and mode 3 with a connection goes to the device by name but offline by
  // handle. Mode 0 follows the connection, and mode 2 stays offline in either state.
  const std::array<TargetCase, 8> cases{{
      {0, true, kOn, kOn}, {0, false, kOff, kOff}, {1, true, kOn, kOn}, {1, false, kNone, kOff},
      {2, true, kOff, kOff}, {2, false, kOff, kOff}, {3, true, kOn, kOff}, {3, false, kOff, kOff},
  }};
  const char* names[] = {"setpoint"};
  VARIANT handle = handleOf("setpoint");
  OwnedVariant value = r4(2.0f);
  OwnedVariant values = variantArray({r4(2.0f)});
  VARIANT qualities;
  VariantInit(&qualities);
  // No error texts are set in this test, so the slots stay empty and nothing has to be freed.
  DWORD errorCount = 0;
  LPSTR* errorTexts = nullptr;
  using Write = std::function<HRESULT(DWORD, DWORD*)>;
  const std::vector<std::pair<const char*, Write>> byName{
      {"setActValByName", [&](DWORD m, DWORD* r) { return ops.setActValByName("setpoint", m, value.v, r); }},
      {"setActValByNameList", [&](DWORD m, DWORD* r) { return ops.setActValByNameList(1, names, m, values.v, r); }},
      {"setActValByNameListQ",
       [&](DWORD m, DWORD* r) { return ops.setActValByNameListQ(1, names, m, values.v, &qualities, r, false); }},
      {"setActValByNameListQHighPrio",
       [&](DWORD m, DWORD* r) { return ops.setActValByNameListQHighPrio(1, names, m, values.v, &qualities, r); }},
      {"setActValByNameExtErrors",
       [&](DWORD m, DWORD* r) { return ops.setActValByNameExtErrors("setpoint", m, value.v, nullptr, 0, r); }},
      {"setActValByNameListExtErrors",
       [&](DWORD m, DWORD* r) {
         return ops.setActValByNameListExtErrors(1, names, m, values.v, &errorCount, &errorTexts, 0, r);
       }},
      {"setActValByNameListQExtErrors",
       [&](DWORD m, DWORD* r) {
         return ops.setActValByNameListQExtErrors(1, names, m, values.v, &qualities, &errorCount, &errorTexts, 0, r);
       }},
  };
  const std::vector<std::pair<const char*, Write>> byHandle{
      {"setActValByHdl", [&](DWORD m, DWORD* r) { return ops.setActValByHdl(handle, m, value.v, r); }},
      {"setActValByHdlList", [&](DWORD m, DWORD* r) { return ops.setActValByHdlList(1, &handle, m, values.v, r); }},
      {"setActValByHdlExtErrors",
       [&](DWORD m, DWORD* r) { return ops.setActValByHdlExtErrors(handle, m, value.v, nullptr, 0, r); }},
      {"setActValByHdlListExtErrors",
       [&](DWORD m, DWORD* r) {
         return ops.setActValByHdlListExtErrors(1, &handle, m, values.v, &errorCount, &errorTexts, 0, r);
       }},
  };
  for (const TargetCase& c : cases) {
    connect(c.connected);
    // Pairs of pointers, so that the two lists of functions are not copied for each case.
    for (const auto& [family, expected] : {std::pair{&byName, c.byName}, std::pair{&byHandle, c.byHandle}}) {
      for (const auto& [member, write] : *family) {
        SCOPED_TRACE(std::string(member) + " mode " + std::to_string(c.mode) + (c.connected ? " connected" : ""));
        DWORD result = 0xDEAD;
        // The init capture gives the write a name of its own, because a C++17 lambda cannot
        // capture a structured binding.
        const int target = targetOf([&, &w = write](DWORD* r) { return w(c.mode, r); }, result);
        EXPECT_EQ(target, expected);
        // A refusal shows only in the result word, since targetOf has already required S_OK from
        // the write.
        EXPECT_EQ(result, target == kRefused ? SyValueOperations::kRetNotOnline : 0u);
      }
    }
  }
  VariantClear(&handle);
}

// Without instance every write is refused in the result word, never reported as success.
TEST_F(SyValueOps, ATypeRefusesWritesInTheResult) {
  const char* names[] = {"setpoint"};
  VARIANT handle = handleOf("setpoint");
  OwnedVariant values = variantArray({r4(2.0f)});
  DWORD result = 0;
  // Mode 2 would write offline for both families if there were an instance, so its absence alone
  // causes the refusal.
  EXPECT_EQ(ops.setActValByName("setpoint", 2, r4(2.0f).v, &result), S_OK);
  EXPECT_EQ(result, kSyRetNoOperand);
  // Reset before each call, so that the code left by the previous one cannot satisfy the next
  // check.
  result = 0;
  EXPECT_EQ(ops.setActValByNameList(1, names, 2, values.v, &result), S_OK);
  EXPECT_EQ(result, kSyRetNoOperand);
  result = 0;
  EXPECT_EQ(ops.setActValByHdl(handle, 2, r4(2.0f).v, &result), S_OK);
  EXPECT_EQ(result, kSyRetNoOperand);
  EXPECT_EQ(stored(), 1.5);
  VariantClear(&handle);
}

TEST_F(SyValueOps, ANameNotFoundWritesNothing) {
  connect(true);
  DWORD result = 0;
  EXPECT_EQ(ops.setActValByName("nosuch", 0, r4(2.0f).v, &result), S_OK);
  EXPECT_NE(result, 0u);
  // setpoint can be resolved, but one unknown name in the list keeps the whole list from being
  // written.
  const char* names[] = {"setpoint", "nosuch"};
  OwnedVariant values = variantArray({r4(2.0f)});
  result = 0;
  EXPECT_EQ(ops.setActValByNameList(2, names, 0, values.v, &result), S_OK);
  EXPECT_NE(result, 0u);
  EXPECT_TRUE(internal.writes.empty());
}

TEST_F(SyValueOps, TheMembersPassTheirArgumentsOn) {
  connect(true);
  const char* names[] = {"setpoint"};
  OwnedVariant values = variantArray({r4(2.0f)});
  VARIANT qualities;
  VariantInit(&qualities);
  DWORD result = 0;
  ASSERT_EQ(ops.setActValByName("setpoint", 1, r4(2.0f).v, &result), S_OK);
  // The last argument asks for normal priority; the HighPrio member has no such argument and sets
  // the flag itself.
  ASSERT_EQ(ops.setActValByNameListQ(1, names, 1, values.v, &qualities, &result, false), S_OK);
  ASSERT_EQ(ops.setActValByNameListQHighPrio(1, names, 0x10001, values.v, &qualities, &result), S_OK);
  ASSERT_EQ(internal.writes.size(), 3u);
  EXPECT_FALSE(internal.writes[0].listFlag);
  EXPECT_FALSE(internal.writes[0].qualities);
  EXPECT_TRUE(internal.writes[1].listFlag);
  EXPECT_TRUE(internal.writes[1].qualities);
  EXPECT_FALSE(internal.writes[1].highPriority);
  EXPECT_TRUE(internal.writes[2].highPriority);
  EXPECT_EQ(internal.writes[2].option, 0x10001u);  // the other option bits go through unchanged
  // Offline the qualities are left as they came.
  ASSERT_EQ(ops.setActValByNameListQ(1, names, 2, values.v, &qualities, &result, false), S_OK);
  // The recorder is not reached in mode 2, and the operation itself does not fill the qualities
  // either.
  EXPECT_EQ(qualities.vt, VT_EMPTY);
}

TEST_F(SyValueOps, TheFirstExtendedErrorReachesTheCaller) {
  connect(true);
  // Three texts for one caller's slot: the first is handed over, and the other two must not reach
  // the caller.
  internal.errorTexts = {"first", "second", "third"};
  DWORD result = 0;
  LPSTR text = nullptr;
  ASSERT_EQ(ops.setActValByNameExtErrors("setpoint", 0, r4(2.0f).v, &text, 0, &result), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "first");
  // The text now belongs to the caller and is task memory, hence this way of freeing it.
  CoTaskMemFree(text);
  // Without a place for the text the write still happens and every text is freed.
  VARIANT handle = handleOf("setpoint");
  ASSERT_EQ(ops.setActValByHdlExtErrors(handle, 0, r4(2.0f).v, nullptr, 0, &result), S_OK);
  EXPECT_EQ(internal.writes.size(), 2u);
  // The internal write gets slots even though the caller passed null, so the operation supplies
  // its own and has to free what arrives in them.
  EXPECT_TRUE(internal.writes[1].errorSlots);
  VariantClear(&handle);
}

TEST_F(SyValueOps, DefaultUnitWritesConvertAndWrite) {
  // Creates the instance without a connection; without one the writes would be refused as for a
  // type.
  owner.instance();
  const char* names[] = {"setpoint"};
  OwnedVariant values = variantArray({r4(1.25f)});
  DWORD result = 0xDEAD;
  // Mode 2 keeps the write in the container, where the converted value can be read back: 1.25
  // becomes 2.5.
  ASSERT_EQ(ops.setActValByNameListDefUnit(1, names, 2, values.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(stored(), 2.5);  // converted (doubled) from the default unit
  EXPECT_EQ(elementOf(values.v, 0).v.fltVal, 1.25f);  // the caller's values are untouched

  VARIANT handle = handleOf("setpoint");
  // Another value than before, so the expected 3.0 cannot be left over from the write by name.
  OwnedVariant more = variantArray({r4(1.5f)});
  ASSERT_EQ(ops.setActValByHdlListDefUnit(1, &handle, 2, more.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(stored(), 3.0);
  VariantClear(&handle);
}

TEST_F(SyValueOps, ADefaultUnitWriteWhoseConversionFailsWritesNothing) {
  owner.instance();
  // absent comes first and setpoint could be converted, so the unchanged 1.5 below shows that no
  // part of the list was written.
  const char* names[] = {"absent", "setpoint"};
  OwnedVariant values = variantArray({r4(1.0f)});
  DWORD result = 0;
  ASSERT_EQ(ops.setActValByNameListDefUnit(2, names, 2, values.v, &result), S_OK);
  EXPECT_NE(result, 0u);
  EXPECT_EQ(stored(), 1.5);
}

TEST_F(SyValueOps, ReadsPassSingleOrListAndQualities) {
  const char* names[] = {"setpoint"};
  VARIANT handle = handleOf("setpoint");
  VARIANT value;
  VariantInit(&value);
  VARIANT qualities;
  VariantInit(&qualities);
  DWORD result = 0;
  ASSERT_EQ(ops.getActValByName("setpoint", 3, &value, &result), S_OK);
  VariantClear(&value);
  ASSERT_EQ(ops.getActValByNameList(1, names, 3, &value, &result), S_OK);
  VariantClear(&value);
  ASSERT_EQ(ops.getActValByNameListQ(1, names, 3, &value, &qualities, &result), S_OK);
  VariantClear(&value);
  // A single read gives a plain float, which owns no memory, so the next read may overwrite it
  // without a clear.
  ASSERT_EQ(ops.getActValByHdl(handle, 3, &value, &result), S_OK);
  ASSERT_EQ(ops.getActValByHdlList(1, &handle, 3, &value, &result, nullptr), S_OK);
  VariantClear(&value);
  ASSERT_EQ(internal.reads.size(), 5u);
  // List flag and qualities for each of the five reads, in the order of the calls above. Only the
  // member ending in Q passes qualities on.
  const std::array<std::pair<bool, bool>, 5> expected{{{false, false}, {true, false}, {true, true}, {false, false},
                                                       {true, false}}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(internal.reads[i].listFlag, expected[i].first);
    EXPECT_EQ(internal.reads[i].qualities, expected[i].second);
    // Reads hand the mode through unchanged and leave the choice of the source to the internal
    // read.
    EXPECT_EQ(internal.reads[i].option, 3u);
  }
  VariantClear(&handle);
}

TEST_F(SyValueOps, DefaultUnitReadsConvertOnlyAfterASuccessfulRead) {
  owner.instance();
  const char* names[] = {"setpoint"};
  VARIANT values;
  VariantInit(&values);
  DWORD result = 0xDEAD;
  ASSERT_EQ(ops.getActValByNameListDefUnit(1, names, 2, &values, &result), S_OK);
  EXPECT_EQ(result, 0u);
  // The internal read supplies 1.5 and the conversion to the default unit doubles it.
  EXPECT_EQ(elementOf(values, 0).v.fltVal, 3.0f);
  VariantClear(&values);

  VARIANT handle = handleOf("setpoint");
  ASSERT_EQ(ops.getActValByHdlListDefUnit(1, &handle, 2, &values, &result), S_OK);
  EXPECT_EQ(elementOf(values, 0).v.fltVal, 3.0f);
  VariantClear(&values);

  // The read still returns S_OK and a value, so only the result word can hold back the conversion.
  internal.readResult = 0xBE04001E;
  ASSERT_EQ(ops.getActValByNameListDefUnit(1, names, 2, &values, &result), S_OK);
  EXPECT_EQ(result, 0xBE04001Eu);
  EXPECT_EQ(elementOf(values, 0).v.fltVal, 1.5f);  // as read, not converted
  VariantClear(&values);
  VariantClear(&handle);
}

}  // namespace valueopstest
