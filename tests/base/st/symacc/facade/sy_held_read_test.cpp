// A handle the host holds, read again and again through the instance facade's IMC_Symbol: the
// facade takes the way the engine kept for it, and every change that the whole read would see
// (a write, a load, the table renewed, in error or unbound, the container's types, the
// connection and the option word) leaves that way, so that the host never reads a stale value.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/facade/sy_ext_access.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/variant.h"
#include "sy_engine_fixtures.h"
#include "sy_fixtures.h"
#include "test_support/variants.h"

namespace {

constexpr DWORD kDirty = 0xDEADBEEF;
constexpr DWORD kAnyMode = 0x0;  // the device while connected, else the stored values
constexpr DWORD kOnline = 0x1;
constexpr DWORD kStored = 0x2;
constexpr DWORD kNotOnline = 0xBE040018;
constexpr double kNoValue = -1;

// An instance facade whose connection a test switches (any object stands for the online
// interface; no back-end answers behind it).
class HeldInstance : public CComObjectRootEx<CComSingleThreadModel>, public SymbolExtAccessBase {
 public:
  BEGIN_COM_MAP(HeldInstance)
    COM_INTERFACE_ENTRY(IMC_SymbolExt)
    COM_INTERFACE_ENTRY2(IMC_Symbol, IMC_SymbolExt)
  END_COM_MAP()

  IUnknown* online = nullptr;

 protected:
  IUnknown* getSymOnlineInterface() override { return online; }
};

// One read's answer: HRESULT, result word and the value as a double (kNoValue when empty).
struct Answer {
  HRESULT hr = E_FAIL;
  DWORD result = kDirty;
  double value = kNoValue;
};

Answer answerOf(HRESULT hr, DWORD result, VARIANT& out) {
  Answer answer{hr, result, kNoValue};
  VARIANT number;
  VariantInit(&number);
  if (out.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&number, &out, 0, VT_R8))) answer.value = number.dblVal;
  VariantClear(&number);
  VariantClear(&out);
  return answer;
}

enum class Change {
  kNone,
  kWrite,
  kLoad,
  kOtherTable,
  kTableInError,
  kSlotInvalid,
  kTableRenewed,
  kTypesMoved,
  kConnected,
};

struct HeldCase {
  const char* what;
  Change change;
  DWORD option;   // of the read after the change
  bool sameAsName;  // the read by name with that option answers the same
  DWORD result;   // kAnyFailure: refused with some code
  double value;
};
constexpr DWORD kAnyFailure = 0xFFFFFFFF;

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.what; }

const HeldCase kHeldCases[] = {
    {"nothing moved", Change::kNone, kStored, true, 0, 7},
    {"nothing moved, any mode unconnected", Change::kNone, kAnyMode, true, 0, 7},
    {"nothing moved, online unconnected", Change::kNone, kOnline, true, kNotOnline, kNoValue},
    {"a write", Change::kWrite, kStored, true, 0, 3},
    {"a value loaded anew", Change::kLoad, kStored, true, 0, 11},
    {"another table bound", Change::kOtherTable, kStored, true, 0, 7},
    {"the table read in place with an error", Change::kTableInError, kStored, false, kAnyFailure, kNoValue},
    {"the slot made invalid", Change::kSlotInvalid, kStored, false, kAnyFailure, kNoValue},
    {"the table renewed", Change::kTableRenewed, kStored, false, kSyRetWrongSession, kNoValue},
    {"the container's types moved", Change::kTypesMoved, kStored, true, kAnyFailure, kNoValue},
    {"connected, any mode reads the device", Change::kConnected, kAnyMode, true, kAnyFailure, kNoValue},
    {"connected, the stored value asked", Change::kConnected, kStored, true, 0, 7},
};

// The instance's system variables in table 1 (setpoint REAL at 0, state DINT at 1, values in a
// container that numbers its type changes) beside the standard table.
class SyHeldRead : public ::testing::TestWithParam<HeldCase> {
 protected:
  SyHeldRead() : standard(sytest::standardTable().release()), varCont(1, 0, 100) {
    sys.sysVar("setpoint", ST_REAL).sysVar("state", ST_DINT);
    sysTable = sytest::systemVariables(sys);
    sysTable->initZeroAddressContext();
    varCont.values[0] = sytest::constant("1.5", ST_REAL);
    varCont.values[1] = sytest::constant("7", ST_DINT);
    varCont.types = {{0, StTypeID{ST_REAL}}, {1, StTypeID{ST_DINT}}};
    varCont.typeGeneration = 1;
    EXPECT_EQ(CComObject<HeldInstance>::CreateInstance(&facade), S_OK);
    keep = facade->GetUnknown();
    symbol = CComQIPtr<IMC_Symbol>(keep);
    EXPECT_TRUE(facade->insertStab(SyStabCont::kStandardStab, standard.get(), true));
    EXPECT_TRUE(facade->insertStab(SyStabCont::kSysVarStab, sysTable.get(), true, false, &varCont));
  }
  ~SyHeldRead() override { VariantClear(&handle); }

  void hold(const char* name) {
    sytest::HandleList list;
    ASSERT_EQ(symbol->getHdlByName(1, &name, &list.count, &list.array, &list.result), S_OK);
    ASSERT_EQ(list.result, 0u);
    ASSERT_EQ(list.count, 1u);
    ASSERT_EQ(VariantCopy(&handle, &list.array[0]), S_OK);
  }
  Answer byHandle(DWORD option) {
    VARIANT out;
    VariantInit(&out);
    DWORD result = kDirty;
    const HRESULT hr = symbol->getActValByHdl(handle, option, &out, &result);
    return answerOf(hr, result, out);
  }
  Answer byName(const char* name, DWORD option) {
    VARIANT out;
    VariantInit(&out);
    DWORD result = kDirty;
    const HRESULT hr = symbol->getActValByName(name, option, &out, &result);
    return answerOf(hr, result, out);
  }
  void apply(Change change) {
    switch (change) {
      case Change::kNone: break;
      case Change::kWrite: {
        DWORD result = kDirty;
        ASSERT_EQ(symbol->setActValByName("state", kStored, test_support::i4(3).v, &result), S_OK);
        ASSERT_EQ(result, 0u);
        break;
      }
      case Change::kLoad: varCont.values[1] = sytest::constant("11", ST_DINT); break;
      case Change::kOtherTable: ASSERT_TRUE(facade->insertStab(3, other.get(), true)); break;
      case Change::kTableInError: sysTable->setStatus(StSymbTable::STATUS_READ_ERROR); break;
      case Change::kSlotInvalid: facade->invalidate(SyStabCont::kSysVarStab); break;
      case Change::kTableRenewed:
        sysTable->setSessionNumber(static_cast<USHORT>(sysTable->getSessionNumber() + 1));
        break;
      case Change::kTypesMoved:
        varCont.types.erase(1);
        varCont.typeGeneration = 2;
        break;
      case Change::kConnected: facade->online = keep; break;
    }
  }

  sytest::TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> standard;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  std::unique_ptr<sytest::TestSymbTable> other = sytest::standardTable().release();
  sytest::MemVarCont varCont;
  CComObject<HeldInstance>* facade = nullptr;
  CComPtr<IUnknown> keep;
  CComPtr<IMC_Symbol> symbol;
  VARIANT handle{};
};

TEST_P(SyHeldRead, AHeldHandleNeverReadsAStaleValue) {
  const HeldCase& c = GetParam();
  SCOPED_TRACE(c.what);
  ASSERT_TRUE(symbol);
  hold("state");
  ASSERT_EQ(byHandle(kStored).value, 7);
  ASSERT_EQ(byHandle(kStored).value, 7);  // by the kept way
  ASSERT_NO_FATAL_FAILURE(apply(c.change));
  const Answer read = byHandle(c.option);
  EXPECT_EQ(read.hr, S_OK);
  if (c.result == kAnyFailure) {
    EXPECT_NE(read.result, 0u);
  } else {
    EXPECT_EQ(read.result, c.result);
  }
  EXPECT_EQ(read.value, c.value);
  if (c.sameAsName) {
    const Answer named = byName("state", c.option);
    EXPECT_EQ(read.hr, named.hr);
    EXPECT_EQ(read.result, named.result);
    EXPECT_EQ(read.value, named.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, SyHeldRead, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// Another handle than the kept one is never read by the kept way.
TEST_F(SyHeldRead, AnotherHandleIsReadByItsOwnWay) {
  ASSERT_TRUE(symbol);
  hold("state");
  ASSERT_EQ(byHandle(kStored).value, 7);
  ASSERT_EQ(byHandle(kStored).value, 7);
  VariantClear(&handle);
  hold("setpoint");
  EXPECT_EQ(byHandle(kStored).value, 1.5);
  EXPECT_EQ(byHandle(kStored).value, 1.5);
}

}  // namespace
