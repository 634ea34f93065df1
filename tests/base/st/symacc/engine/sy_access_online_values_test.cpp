// The engine's online reads and writes over a recording back-end: what each operand hands to
// the back-end (address, position of total, items), the choice between device and stored
// values, the device's causes as the engine's codes, constants, qualities and the refusal for
// types.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/engine/sy_poe_value_transfer.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/safearray.h"
#include "sy_engine_fixtures.h"
#include "test_support/variants.h"

namespace onlvaluestest {

using sytest::EngineFixture;
using sytest::MemVarCont;
using sytest::TableBuilder;
using sytest::constant;
using test_support::bitsOf;
using test_support::i4;
using test_support::r4;
using test_support::variantArray;

// What the back-ends of a test were asked, and the device they stand for: value bits by
// variable address.
struct BackEndLog {
  struct Call {
    std::string method;
    DWORD address;
    DWORD curr;
    DWORD last;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  std::map<DWORD, ULONGLONG> device;
  std::vector<bool> madeForDrive;
  DWORD readRet = 0;
  DWORD writeRet = 0;
  HRESULT answer = S_OK;
};

// A back-end that keeps the debug services' contract: a read's items are gathered until the
// last call, whose list then holds the items of all variables.
class RecordingBackEnd : public OnlVarServices {
 public:
  explicit RecordingBackEnd(BackEndLog& log) : m_log(log) {}
  HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT*, VARIANT*) override {
    m_log.calls.push_back({"read", addr.address, curr, currLast});
    for (MCVarVariant& item : values) {
      item.setValueBits(m_log.device[addr.address + item.getOffset()]);
      item.setAccessResult(MCVarVariant::kAccessed);
    }
    m_gathered.insert(m_gathered.end(), values.begin(), values.end());
    if (curr == currLast) values = m_gathered;
    *pRet = m_log.readRet;
    return m_log.answer;
  }
  HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT* results, DWORD*, LPSTR**, IUnknown*) override {
    return write("write", addr, values, pRet, curr, currLast, results);
  }
  HRESULT setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                DWORD currLast, VARIANT* results, DWORD*, LPSTR**, IUnknown*) override {
    return write("exclusive write", addr, values, pRet, curr, currLast, results);
  }

 private:
  HRESULT write(const char* method, const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                DWORD currLast, VARIANT* results) {
    m_log.calls.push_back({method, addr.address, curr, currLast});
    for (const MCVarVariant& item : values) m_log.device[addr.address + item.getOffset()] = item.getValueBits();
    if (results != nullptr) {
      results->vt = VT_I2;
      results->iVal = 192;
    }
    *pRet = m_log.writeRet;
    return m_log.answer;
  }
  BackEndLog& m_log;
  MCVarVariantList m_gathered;
};

using sytest::Connection;

// The elements of a VT_ARRAY of VARIANTs or of VT_I2.
std::vector<VARIANT> elements(const VARIANT& array) {
  std::vector<VARIANT> out;
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(array.parray, 1, &lower);
  SafeArrayGetUBound(array.parray, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    VARIANT v;
    VariantInit(&v);
    if ((array.vt & ~VT_ARRAY) == VT_I2) {
      v.vt = VT_I2;
      SafeArrayGetElement(array.parray, &i, &v.iVal);
    } else {
      SafeArrayGetElement(array.parray, &i, &v);
    }
    out.push_back(v);
  }
  return out;
}

// The standard table of EngineFixture plus, at index 1, the object's system variables
// pos DINT (0), temp REAL (1) and stamp DT (2) with a container for 0 to 10, in the object's
// address context (object number 5). The owner is a connected instance whose back-ends
// record into log.
class SyOnlineValues : public ::testing::Test, public EngineFixture {
 protected:
  SyOnlineValues() : varCont(1, 0, 10) {
    sys.sysVar("pos", ST_DINT).sysVar("temp", ST_REAL).sysVar("stamp", ST_DT);
    sysTable = sytest::systemVariables(sys);
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
    owner.cont.setLogAddr(CLogAddr(3, 5));
    sysTable->initAddressContext(0x00050001);
    varCont.values[1] = constant("7.5", ST_REAL);
    varCont.types[1] = StTypeID{ST_REAL};
    instance().online = &connection;
    instance().backEnds = [this](bool drive) {
      log.madeForDrive.push_back(drive);
      return std::make_unique<RecordingBackEnd>(log);
    };
  }
  sytest::RecordingInstance& instance() { return owner.instance(); }
  std::vector<OperandEntryAuto> operands(std::initializer_list<const char*> names) {
    std::vector<OperandEntryAuto> list(names.size());
    size_t i = 0;
    for (const char* name : names) EXPECT_EQ(find(name, list[i++]), 0u) << name;
    return list;
  }
  // A constant operand of the standard table's enumeration value "heat".
  OperandEntryAuto heat() {
    StASMOperandPtr operand;
    EXPECT_EQ(table->createConstOperand(builder.id("heat"), operand), SyStSymbTable::CREATE_OK);
    return OperandEntryAuto(std::move(operand), SyStabCont::kStandardStab);
  }
  HRESULT writeOne(const char* name, const VARIANT& value, DWORD& result, DWORD option = 1) {
    return engine.setActValOnline(operands({name}), option, value, true, false, result, nullptr, {}, false);
  }
  HRESULT readByName(const char* name, DWORD option, VARIANT& value, DWORD& result, VARIANT* quality = nullptr) {
    return engine.getinternalActValByName(1, &name, option, value, true, false, result, quality);
  }

  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  MemVarCont varCont;
  Connection connection;
  BackEndLog log;
};

// A value written online reaches the back-end at the variable's address as the device's item,
// and reads back online with quality 192.
TEST_F(SyOnlineValues, AValueWrittenOnlineReadsBackOnline) {
  DWORD result = 0xDEAD;
  ASSERT_EQ(writeOne("temp", r4(2.5f).v, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(log.device[1], bitsOf(2.5f));
  VARIANT value;
  VARIANT quality;
  VariantInit(&quality);
  ASSERT_EQ(readByName("temp", 1, value, result, &quality), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(value.vt, VT_R4);
  EXPECT_EQ(value.fltVal, 2.5f);
  ASSERT_EQ(quality.vt, VT_I2);
  EXPECT_EQ(quality.iVal, 192);
  EXPECT_EQ(log.calls, (std::vector<BackEndLog::Call>{{"write", 1, 1, 1}, {"read", 1, 1, 1}}));
  EXPECT_EQ(log.madeForDrive, (std::vector<bool>{false, false}));
}

// The internal read goes to the device when connected and the option asks for online or for
// neither; else to the container (7.5), or is refused when only online was asked. By name and by
// a held handle alike, also once the handle's address is kept.
TEST_F(SyOnlineValues, TheOptionAndTheConnectionChooseDeviceOrContainer) {
  log.device[1] = bitsOf(1.25f);
  const char* names[] = {"temp"};
  sytest::HandleList held;
  ASSERT_EQ(engine.getHdlByName(1, names, &held.count, &held.array, &held.result), S_OK);
  ASSERT_EQ(held.result, 0u);
  VARIANT stored;
  DWORD storedResult = 0xDEAD;
  // A read of the stored value keeps the handle's address.
  ASSERT_EQ(engine.getinternalActValByHdl(1, held.array, 2, stored, true, false, storedResult, nullptr), S_OK);
  ASSERT_EQ(storedResult, 0u);
  VariantClear(&stored);
  struct Case {
    const char* name;
    DWORD option;
    bool connected;
    DWORD result;
    float value;
  };
  const Case cases[] = {
      {"neither, connected", 0, true, 0, 1.25f},       {"online, connected", 1, true, 0, 1.25f},
      {"both, connected", 3, true, 0, 1.25f},          {"offline, connected", 2, true, 0, 7.5f},
      {"neither, not connected", 0, false, 0, 7.5f},   {"both, not connected", 3, false, 0, 7.5f},
      {"online, not connected", 1, false, 0xBE040018, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    instance().online = c.connected ? &connection : nullptr;
    for (const char* by : {"name", "handle", "handle again"}) {
      SCOPED_TRACE(by);
      VARIANT value;
      DWORD result = 0xDEAD;
      const HRESULT hr = by == std::string("name")
                             ? readByName("temp", c.option, value, result)
                             : engine.getinternalActValByHdl(1, held.array, c.option, value, true, false, result,
                                                             nullptr);
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(result, c.result);
      if (c.result == 0) {
        ASSERT_EQ(value.vt, VT_R4);
        EXPECT_EQ(value.fltVal, c.value);
      }
      VariantClear(&value);
    }
  }
}

// A write that asks for the stored values only is refused online, though connected.
TEST_F(SyOnlineValues, AWriteForOfflineOnlyIsNotOnline) {
  DWORD result = 0;
  EXPECT_EQ(writeOne("temp", r4(1.0f).v, result, 2), S_OK);
  EXPECT_EQ(result, 0xBE040018u);
  instance().online = nullptr;
  EXPECT_EQ(writeOne("temp", r4(1.0f).v, result, 1), S_OK);
  EXPECT_EQ(result, 0xBE040018u);
  EXPECT_TRUE(log.calls.empty());
}

// The back-end's answers of a read as the engine reports them: a failed service (0x30) is a
// variable not delivered, other codes pass, a failing call without result is a failure.
TEST_F(SyOnlineValues, TheBackEndsReadFailuresAsTheEnginesCodes) {
  struct Case {
    const char* name;
    DWORD ret;
    HRESULT answer;
    DWORD result;
  };
  const Case cases[] = {
      {"service failed", 0xBE090030, S_OK, 0xBE04001E},
      {"service refused", 0xBE090061, S_OK, 0xBE090061},
      {"failing call", 0, E_FAIL, 0xBE04FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.readRet = c.ret;
    log.answer = c.answer;
    VARIANT value;
    DWORD result = 0;
    EXPECT_EQ(readByName("temp", 1, value, result), c.answer);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(value.vt, VT_EMPTY);
  }
}

// A refused write ends the request with the back-end's code.
TEST_F(SyOnlineValues, ARefusedWriteReportsTheBackEndsCode) {
  log.writeRet = 0xBE090061;
  DWORD result = 0;
  EXPECT_EQ(writeOne("temp", r4(1.0f).v, result), S_OK);
  EXPECT_EQ(result, 0xBE090061u);
}

// A list read: one request over the variables (positions 1 and 2 of 2); the values and
// qualities come as arrays in operand order. A constant takes its initial value and does not
// count as a position, so a list ending in one is still sent.
TEST_F(SyOnlineValues, AListReadSendsOneRequestAndReadsConstantsFromTheirInitialValues) {
  log.device[0] = 42;
  log.device[1] = bitsOf(0.5f);
  std::vector<OperandEntryAuto> list = operands({"pos", "temp"});
  list.push_back(heat());
  VARIANT values;
  VARIANT qualities;
  VariantInit(&qualities);
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.getActValOnline(list, 1, values, true, true, nullptr, nullptr, result, 0, nullptr, &qualities),
            S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(log.calls, (std::vector<BackEndLog::Call>{{"read", 0, 1, 2}, {"read", 1, 2, 2}}));
  const std::vector<VARIANT> read = elements(values);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].lVal, 42);
  EXPECT_EQ(read[1].fltVal, 0.5f);
  EXPECT_NE(read[2].vt, VT_EMPTY) << "the constant's initial value";
  std::vector<SHORT> good;
  for (const VARIANT& q : elements(qualities)) good.push_back(q.iVal);
  EXPECT_EQ(good, (std::vector<SHORT>{192, 192, 192}));
  VariantClear(&values);
  VariantClear(&qualities);
}

// Constants are not on the device: an asynchronous read of one fails before the back-end is
// asked; a single read needs exactly one operand.
TEST_F(SyOnlineValues, AnAsynchronousConstantAndAWrongCountAreRefused) {
  std::vector<OperandEntryAuto> list;
  list.push_back(heat());
  VARIANT values;
  DWORD result = 0;
  DWORD job = 0;
  EXPECT_EQ(engine.getActValOnline(list, 1, values, false, true, nullptr, nullptr, result, 100, &job, nullptr), S_OK);
  EXPECT_EQ(result, kSyRetNotSupported);
  std::vector<OperandEntryAuto> two = operands({"pos", "temp"});
  EXPECT_EQ(engine.getActValOnline(two, 1, values, true, false, nullptr, nullptr, result, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(result, kSyRetWrongFormat);
  EXPECT_TRUE(log.calls.empty());
}

// A list write hands operand after operand to the back-end with its position; an operand that
// cannot be written ends the request there.
TEST_F(SyOnlineValues, AListWriteStopsAtAnOperandThatCannotBeWritten) {
  std::vector<OperandEntryAuto> list = operands({"pos", "temp"});
  list.push_back(heat());
  OwnedVariant values = variantArray({i4(9), r4(3.0f), test_support::i2(1)});
  DWORD result = 0;
  EXPECT_EQ(engine.setActValOnline(list, 1, values.v, true, true, result, nullptr, {}, false), S_OK);
  EXPECT_EQ(result, kSyRetAccessRefused);
  EXPECT_EQ(log.calls, (std::vector<BackEndLog::Call>{{"write", 0, 1, 3}, {"write", 1, 2, 3}}));
  // Not a VARIANT array for a list.
  EXPECT_EQ(engine.setActValOnline(list, 1, r4(1.0f).v, true, true, result, nullptr, {}, false), S_OK);
  EXPECT_EQ(result, kSyRetWrongFormat);
}

// A value the operand's type cannot take (a text for a DINT) is refused before the back-end is
// asked.
TEST_F(SyOnlineValues, AnIncompatibleValueIsNotWritten) {
  DWORD result = 0;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"not a number");
  EXPECT_EQ(writeOne("pos", text, result), S_OK);
  EXPECT_EQ(result, 10u) << "the conversion's code";
  VariantClear(&text);
  EXPECT_TRUE(log.calls.empty());
}

// The high-priority write takes the exclusive access; the back-end's qualities reach the
// caller.
TEST_F(SyOnlineValues, AHighPriorityWriteIsExclusive) {
  VARIANT qualities;
  VariantInit(&qualities);
  DWORD result = 0xDEAD;
  EXPECT_EQ(engine.setActValOnline(operands({"temp"}), 1, r4(4.0f).v, true, false, result, &qualities, {}, true),
            S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(log.calls, (std::vector<BackEndLog::Call>{{"exclusive write", 1, 1, 1}}));
  EXPECT_EQ(qualities.vt, VT_I2);
}

// A type has no device: every online access reports the failure in the result (0xFFFF), never
// as a success with result 0.
TEST(SyOnlineValuesOfTypes, ATypeReportsTheFailure) {
  EngineFixture f;
  OperandEntryAuto entry;
  ASSERT_EQ(f.find("count", entry), 0u);
  std::vector<OperandEntryAuto> list(1, entry);
  DWORD result = 0;
  EXPECT_EQ(f.engine.setActValOnline(list, 1, i4(1).v, true, false, result, nullptr, {}, false), S_OK);
  EXPECT_EQ(result, 0xFFFFu);
  VARIANT value;
  result = 0;
  EXPECT_EQ(f.engine.getActValOnline(list, 1, value, true, false, nullptr, nullptr, result, 0, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result, 0xFFFFu);
  const char* name = "count";
  result = 0;
  EXPECT_EQ(f.engine.getinternalActValByName(1, &name, 1, value, true, false, result, nullptr), S_OK);
  EXPECT_EQ(result, 0xFFFFu);
}

// Offline reads give one quality 192 per value read.
TEST_F(SyOnlineValues, OfflineReadsAreGood) {
  const char* names[] = {"temp"};
  VARIANT values;
  VARIANT qualities;
  VariantInit(&qualities);
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.getinternalActValByName(1, names, 2, values, true, true, result, &qualities), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(qualities.vt, VT_ARRAY | VT_I2);
  const std::vector<VARIANT> q = elements(qualities);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].iVal, 192);
  VariantClear(&values);
  VariantClear(&qualities);
}

// An instance that cannot make the back-end the table needs is not online.
TEST_F(SyOnlineValues, WithoutABackEndTheRequestIsNotOnline) {
  instance().backEnds = [this](bool drive) -> std::unique_ptr<OnlVarServices> {
    log.madeForDrive.push_back(drive);
    return nullptr;
  };
  DWORD result = 0;
  EXPECT_EQ(writeOne("temp", r4(1.0f).v, result), S_OK);
  EXPECT_EQ(result, 0xBE040018u);
  EXPECT_EQ(log.madeForDrive, (std::vector<bool>{false}));
}

// The program-unit values' transfer: its write goes to the engine's back-end as a synchronous
// list request; its read takes the caller's synchronous back-end as the engine's.
TEST_F(SyOnlineValues, TheProgramUnitTransferUsesTheEnginesOnlinePaths) {
  class Synchronous : public OnlVarServices {
   public:
    HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                              DWORD currLast, VARIANT*, VARIANT*) override {
      reads.push_back({"read", addr.address, curr, currLast});
      for (MCVarVariant& item : values) {
        item.setValueBits(bitsOf(6.5f));
        item.setAccessResult(MCVarVariant::kAccessed);
      }
      *pRet = 0;
      return S_OK;
    }
    HRESULT setSynchValOnline(const SyAddrDescr&, const MCVarVariantList&, DWORD* pRet, DWORD, DWORD, VARIANT*,
                              DWORD*, LPSTR**, IUnknown*) override {
      *pRet = 0;
      return S_OK;
    }
    HRESULT setSynchValOnlineExcl(const SyAddrDescr&, const MCVarVariantList&, DWORD* pRet, DWORD, DWORD, VARIANT*,
                                  DWORD*, LPSTR**, IUnknown*) override {
      *pRet = 0;
      return S_OK;
    }
    std::vector<BackEndLog::Call> reads;
  } synchronous;
  SyEnginePoeTransfer transfer(engine);
  const SyPouAddrList references;
  OwnedVariant values = variantArray({r4(6.0f)});
  DWORD result = 0xDEAD;
  EXPECT_EQ(transfer.setActValOnline(operands({"temp"}), values.v, references, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(log.calls, (std::vector<BackEndLog::Call>{{"write", 1, 1, 1}}));
  EXPECT_EQ(log.device[1], bitsOf(6.0f));
  VariantClear(&values.v);
  ASSERT_EQ(transfer.getActValOnline(operands({"temp"}), &values.v, &synchronous, references, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(synchronous.reads, (std::vector<BackEndLog::Call>{{"read", 1, 1, 1}}));
  EXPECT_EQ(log.calls.size(), 1u) << "the engine made no back-end of its own";
  const std::vector<VARIANT> read = elements(values.v);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].fltVal, 6.5f);
  VariantClear(&values.v);
}

}  // namespace onlvaluestest
