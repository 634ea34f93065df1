// Offline values: writes with the limit and enumeration checks, events, dependent arrays and
// the side access; reads of single variables and lists; the system-variable services.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/safearray.h"
#include "sy_engine_fixtures.h"
#include "test_support/variants.h"

namespace {

using sytest::EngineFixture;
using sytest::MemVarCont;
using sytest::TableBuilder;
using sytest::constant;
using test_support::i4;
using test_support::r4;
using test_support::variantArray;

// The system variables of an instance in table 1, addresses 0 to 4, values in a container:
//   setpoint REAL [0, 3], state DINT, opmode : mode_t, size DINT (sizes the array at 4),
//   absent DINT (no value in the container), and an element of the dependent array at 4.
class SyOffline : public ::testing::Test, public EngineFixture {
 protected:
  SyOffline() : varCont(1, 0, 100) {
    sys.enumeration("mode_t", {"off", "heat", "cool"}, StSymbTable::kEnumDINT);
    sys.sysVar("setpoint", ST_REAL).sysVar("state", ST_DINT);
    sys.sysVar("opmode", static_cast<LONG>(sys.typeOf("mode_t").value()));
    sys.sysVar("size", ST_DINT).sysVar("absent", ST_DINT).sysVar("element", ST_DINT);
    const StTypeID modeType = sys.typeOf("mode_t");
    sysTable = sytest::systemVariables(sys);
    sysTable->initZeroAddressContext();
    varCont.values[0] = constant("1.5", ST_REAL);
    varCont.values[1] = constant("7", ST_DINT);
    varCont.values[2] = constant("0", ST_DINT);
    varCont.values[3] = constant("2", ST_DINT);
    varCont.values[5] = constant("9", ST_DINT);
    varCont.minimum[0] = constant("0", ST_REAL);
    varCont.maximum[0] = constant("3", ST_REAL);
    varCont.types = {{0, StTypeID{ST_REAL}}, {1, StTypeID{ST_DINT}}, {2, modeType},
                     {3, StTypeID{ST_DINT}}, {4, StTypeID{ST_DINT}}, {5, StTypeID{ST_DINT}}};
    varCont.dependents[3] = {5};
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
  }
  std::vector<OperandEntryAuto> operands(std::initializer_list<const char*> names) {
    std::vector<const char*> list(names);
    std::vector<OperandEntryAuto> out;
    EXPECT_EQ(engine.makeOperandList(static_cast<DWORD>(list.size()), list.data(), out), 0u);
    return out;
  }
  DWORD write(const char* name, const VARIANT& value) {
    DWORD result = 0;
    EXPECT_EQ(engine.setActValOffline(operands({name}), value, false, result), S_OK);
    return result;
  }
  double stored(LONG address) {
    double v = 0;
    varCont.values[address]->getDoubleValue(v);
    return v;
  }

  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  MemVarCont varCont;
};

TEST_F(SyOffline, ATypeRefusesEveryWrite) {
  DWORD result = 0;
  EXPECT_EQ(engine.setActValOffline(operands({"setpoint"}), r4(1).v, false, result), S_OK);
  EXPECT_EQ(result, kSyRetNoOperand);
  EXPECT_EQ(stored(0), 1.5);
}

TEST_F(SyOffline, LimitsAndEnumerations) {
  owner.instance();
  owner.sysvarNames[0] = "setpoint";
  struct Case {
    const char* name;
    const char* variable;
    OwnedVariant value;
    DWORD code;
  };
  const std::array<Case, 6> cases{{
      {"within the limits", "setpoint", r4(2), 0},
      {"above the maximum", "setpoint", r4(5), kSyRetValueRange},
      {"below the minimum", "setpoint", r4(-1), kSyRetValueRange},
      {"not finite", "setpoint", r4(std::numeric_limits<float>::infinity()), kSyRetValueRange},
      {"an element of the enumeration", "opmode", i4(2), 0},
      {"no element of the enumeration", "opmode", i4(7), kSyShortValueRange},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write(c.variable, c.value.v), c.code);
  }
  EXPECT_EQ(stored(0), 2.0);  // refused values left the last accepted one
  EXPECT_EQ(stored(2), 2.0);
}

TEST_F(SyOffline, EventsOnlyForChangedValuesButAlwaysTheWriteEvent) {
  sytest::RecordingInstance& instance = owner.instance();
  ASSERT_EQ(write("state", i4(8).v), 0u);
  EXPECT_EQ(instance.events, (std::vector<LONG>{33, 26, 37}));
  // The offline jobs were told of the variable.
  EXPECT_EQ(instance.jobs.changed, (std::vector<DWORD>{1}));
  instance.events.clear();
  ASSERT_EQ(write("state", i4(8).v), 0u);
  EXPECT_EQ(instance.events, (std::vector<LONG>{37}));
}

TEST_F(SyOffline, ElementDescriptionsOfAStructure) {
  SyAddrDescr variable;
  variable.valClass = 10;
  variable.word1 = 8;
  variable.address = 0x100;
  variable.word5 = 0;
  variable.objNumber = 7;
  const SyAddrDescr element = SymbolAccessImpl::makeElementAddrRecord(variable, 4, ST_DINT);
  EXPECT_EQ(element.address, 0x104u);
  EXPECT_EQ(element.valClass, static_cast<DWORD>(stdTypeToValClass(ST_DINT)));
  EXPECT_EQ(element.word1, 8u);
  EXPECT_EQ(element.objNumber, 7);
  variable.word5 = 6;  // a form that is not copied
  const SyAddrDescr empty = SymbolAccessImpl::makeElementAddrRecord(variable, 4, ST_DINT);
  EXPECT_EQ(empty.valClass, SyAddrDescr::kNoValClass);
  EXPECT_EQ(empty.word5, SyAddrDescr::kNoKind);
  // A structure of two elements: the variable, then each element.
  OperandEntryAuto origin;
  ASSERT_EQ(find("origin", origin), 0u);
  std::vector<StConstantValPtr> values;
  std::vector<OperandEntryAuto> list;
  list.push_back(origin);
  ASSERT_TRUE(engine.makeCValList(list, values));
  ASSERT_EQ(values.size(), 1u);
  std::list<SyAddrDescr> out;
  variable.word5 = 0;
  engine.getSubTISAddrList(variable, *values[0], out);
  EXPECT_EQ(out.size(), 3u);
}

TEST_F(SyOffline, ADependentArrayIsReportedAsRemoved) {
  sytest::RecordingInstance& instance = owner.instance();
  ASSERT_EQ(write("size", i4(4).v), 0u);
  EXPECT_EQ(instance.jobs.removed, (std::vector<DWORD>{5}));
  instance.jobs.removed.clear();
  ASSERT_EQ(write("state", i4(1).v), 0u);
  EXPECT_TRUE(instance.jobs.removed.empty());
}

// Without online addresses the array is still the one reported, not the variable at 0.
TEST_F(SyOffline, ADependentArrayWithoutOnlineAddressKeepsItsAddress) {
  sytest::RecordingInstance& instance = owner.instance();
  TableBuilder plain;
  plain.sysVar("a", ST_DINT).sysVar("b", ST_DINT).sysVar("size", ST_DINT).sysVar("gap", ST_DINT).sysVar("arr", ST_DINT);
  const StSymbEntryID toID = plain.id("TO");
  auto table = plain.release();
  const StSyBaseSymbEntry* to = table->findEntry(toID);
  ASSERT_NE(to, nullptr);
  table->setGlobalEntry(to->getMembVRange(), to->getMembNRange());
  owner.cont.insertStab(1, table.get(), true, false, &varCont);
  varCont.dependents.clear();
  varCont.dependents[2] = {4};
  varCont.values[4] = constant("1", ST_DINT);
  ASSERT_EQ(write("size", i4(5).v), 0u);
  EXPECT_EQ(instance.jobs.removed, (std::vector<DWORD>{4}));
}

TEST_F(SyOffline, AVariableOutsideTheConfiguration) {
  owner.instance();
  EXPECT_EQ(write("absent", i4(1).v), kSyShortNotInConfig);
  StConstantValPtr value;
  EXPECT_EQ(engine.getActValOfflineSingle(4, 1, value), kSyRetFailed);
  EXPECT_EQ(value, nullptr);
}

TEST_F(SyOffline, ListWritesPairElementsWithOperands) {
  sytest::RecordingInstance& instance = owner.instance();
  const std::vector<OperandEntryAuto> list = operands({"setpoint", "state", "size"});
  OwnedVariant three = variantArray({r4(0.5), i4(11), i4(3)});
  DWORD result = 0;
  EXPECT_EQ(engine.setActValOffline(list, three.v, true, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(stored(0), 0.5);
  EXPECT_EQ(stored(1), 11.0);
  EXPECT_EQ(instance.events.back(), 37);
  // A scalar with the list flag, and more elements than operands, are refused before any write.
  EXPECT_EQ(engine.setActValOffline(list, i4(1).v, true, result), S_OK);
  EXPECT_EQ(result, kSyRetWrongFormat);
  OwnedVariant four = variantArray({r4(1), i4(12), i4(3), i4(99)});
  EXPECT_EQ(engine.setActValOffline(list, four.v, true, result), S_OK);
  EXPECT_EQ(result, kSyRetWrongFormat);
  EXPECT_EQ(stored(1), 11.0);
  // Two operands without the list flag.
  EXPECT_EQ(engine.setActValOffline(operands({"setpoint", "state"}), i4(1).v, false, result), S_OK);
  EXPECT_EQ(result, kSyRetWrongFormat);
}

TEST_F(SyOffline, TheThirdSideAccessGetsTheLeafAddress) {
  owner.instance();
  owner.writeHook3Wanted = true;
  ASSERT_EQ(write("state", i4(3).v), 0u);
  EXPECT_EQ(owner.hook3Addresses, (std::vector<DWORD>{1}));
}

TEST_F(SyOffline, ReadsOfListsAndSingles) {
  const SyAddrStabList two{{0, 1}, {1, 1}};
  VARIANT out;
  DWORD result = 0;
  ASSERT_EQ(engine.getActValOffline(two, out, true, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(out.vt, VT_ARRAY | VT_VARIANT);
  LONG upper = -1;
  SafeArrayGetUBound(out.parray, 1, &upper);
  EXPECT_EQ(upper, 1);
  VariantClear(&out);
  EXPECT_EQ(engine.getActValOffline(two, out, false, result), S_OK);
  EXPECT_EQ(result, kSyRetWrongFormat);
  EXPECT_EQ(out.vt, VT_EMPTY);
  ASSERT_EQ(engine.getActValOffline({{1, 1}}, out, false, result), S_OK);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 7);
}

// A stored value read by a handle the host holds, and by its name, with the result word; the
// value as a double (VT_EMPTY: NaN).
struct HeldRead {
  HRESULT hr = E_FAIL;
  DWORD result = 0xDEAD;
  VARTYPE vt = VT_ILLEGAL;
  double value = 0;
};

HeldRead heldReadOf(HRESULT hr, DWORD result, VARIANT& out) {
  HeldRead read{hr, result, out.vt, std::nan("")};
  VARIANT number;
  VariantInit(&number);
  if (out.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&number, &out, 0, VT_R8))) read.value = number.dblVal;
  VariantClear(&number);
  VariantClear(&out);
  return read;
}

class SyHeldHandles : public SyOffline {
 protected:
  SyHeldHandles() { owner.instance(); }
  ~SyHeldHandles() override { VariantClear(&handle); }

  void hold(const char* name) {
    VariantClear(&handle);
    sytest::HandleList list;
    ASSERT_EQ(engine.getHdlByName(1, &name, &list.count, &list.array, &list.result), S_OK);
    ASSERT_EQ(list.result, 0u);
    ASSERT_EQ(VariantCopy(&handle, &list.array[0]), S_OK);
  }
  // The stored value by the held handle, or by `name` when one is given.
  HeldRead read(const char* name = nullptr) {
    VARIANT out;
    VariantInit(&out);
    DWORD result = 0xDEAD;
    constexpr DWORD kStored = SymbolAccessImpl::kOptionOffline;
    const HRESULT hr = name == nullptr
                           ? engine.getinternalActValByHdl(1, &handle, kStored, out, true, false, result, nullptr)
                           : engine.getinternalActValByName(1, &name, kStored, out, true, false, result, nullptr);
    return heldReadOf(hr, result, out);
  }
  HeldRead byHandle() { return read(); }
  HeldRead byName(const char* name) { return read(name); }
  void expectSame(const HeldRead& read, const HeldRead& expected) {
    EXPECT_EQ(read.hr, expected.hr);
    EXPECT_EQ(read.result, expected.result);
    EXPECT_EQ(read.vt, expected.vt);
    if (!std::isnan(expected.value)) {
      EXPECT_EQ(read.value, expected.value);
    }
  }

  VARIANT handle{};
};

// The first read decodes the handle, the later ones take the address it was decoded to.
TEST_F(SyHeldHandles, AHeldHandleReadsWhatTheReadByNameReads) {
  for (const char* name : {"setpoint", "state", "opmode", "size", "absent", "element"}) {
    SCOPED_TRACE(name);
    hold(name);
    const HeldRead expected = byName(name);
    expectSame(byHandle(), expected);
    expectSame(byHandle(), expected);
  }
  EXPECT_EQ(byName("state").value, 7);
  EXPECT_NE(byName("absent").result, 0u);
}

TEST_F(SyHeldHandles, AHeldHandleReadsTheValueAfterAWriteOrALoad) {
  hold("state");
  ASSERT_EQ(byHandle().value, 7);
  ASSERT_EQ(write("state", i4(3).v), 0u);
  EXPECT_EQ(byHandle().value, 3);
  varCont.values[1] = constant("11", ST_DINT);  // loaded anew
  EXPECT_EQ(byHandle().value, 11);
}

// The container now gives the address another type: its value of the old type is no longer
// read, and a value of the new type is.
TEST_F(SyHeldHandles, AHeldHandleFollowsTheTypeTheContainerGivesItsAddress) {
  hold("state");
  ASSERT_EQ(byHandle().result, 0u);
  ASSERT_EQ(byHandle().result, 0u);  // by the kept address
  varCont.types[1] = StTypeID{ST_REAL};
  expectSame(byHandle(), byName("state"));
  EXPECT_NE(byHandle().result, 0u);
  varCont.values[1] = constant("2.5", ST_REAL);
  const HeldRead retyped = byHandle();
  EXPECT_EQ(retyped.result, 0u);
  EXPECT_EQ(retyped.vt, VT_R4);
  EXPECT_EQ(retyped.value, 2.5);
}

// A container that numbers its type changes: the type it gave is kept while the number stays,
// for that address only, and asked again once the number moved.
TEST_F(SyHeldHandles, AKeptTypeIsAskedAgainWhenTheContainersTypesMove) {
  varCont.typeGeneration = 1;
  hold("state");
  ASSERT_EQ(byHandle().result, 0u);
  ASSERT_EQ(byHandle().result, 0u);  // by the kept address and type
  varCont.types.erase(1);
  varCont.typeGeneration = 2;
  const HeldRead untyped = byHandle();
  expectSame(untyped, byName("state"));
  EXPECT_NE(untyped.result, 0u) << "the container gives the address no type any more";
}

TEST_F(SyHeldHandles, AKeptTypeIsOnlyThatOfItsAddress) {
  varCont.typeGeneration = 1;
  varCont.types.erase(5);
  hold("state");
  ASSERT_EQ(byHandle().result, 0u);
  ASSERT_EQ(byHandle().result, 0u);  // by the kept address: the type kept for it
  hold("element");  // a DINT value as at the address before, but no type
  ASSERT_NE(byHandle().result, 0u);  // decoded and kept on the general way
  const HeldRead element = byHandle();
  expectSame(element, byName("element"));
  EXPECT_NE(element.result, 0u);
}

TEST_F(SyHeldHandles, AHeldHandleOfARenewedTableIsRefused) {
  hold("state");
  ASSERT_EQ(byHandle().result, 0u);
  sysTable->setSessionNumber(static_cast<USHORT>(sysTable->getSessionNumber() + 1));
  EXPECT_EQ(byHandle().result, kSyRetWrongSession);
}

// A handle read again while nothing moved takes the way it found before to its container (a
// container that numbers its type changes); every change that a lookup would see leaves that
// way, and the value itself is read each time.
enum class KeptWayChange { kWrite, kLoad, kOtherTable, kTableInError, kSlotInvalid, kTableRenewed, kTypesMoved };
constexpr DWORD kKeptWayAnyFailure = 0xFFFFFFFF;
struct KeptWayCase {
  const char* what;
  KeptWayChange change;
  DWORD result;  // 0: the value is read; kKeptWayAnyFailure: refused with some code
  double value;
};
const KeptWayCase kKeptWayCases[] = {
    {"a write", KeptWayChange::kWrite, 0, 3},
    {"a value loaded anew", KeptWayChange::kLoad, 0, 11},
    {"another table bound", KeptWayChange::kOtherTable, 0, 7},
    {"the table read in place with an error", KeptWayChange::kTableInError, kKeptWayAnyFailure, 0},
    {"the slot made invalid", KeptWayChange::kSlotInvalid, kKeptWayAnyFailure, 0},
    {"the table renewed", KeptWayChange::kTableRenewed, kSyRetWrongSession, 0},
    {"the container's types moved", KeptWayChange::kTypesMoved, kKeptWayAnyFailure, 0},
};

class SyKeptWay : public SyHeldHandles, public ::testing::WithParamInterface<KeptWayCase> {
 protected:
  void apply(KeptWayChange change) {
    switch (change) {
      case KeptWayChange::kWrite: ASSERT_EQ(write("state", i4(3).v), 0u); break;
      case KeptWayChange::kLoad: varCont.values[1] = constant("11", ST_DINT); break;
      case KeptWayChange::kOtherTable: owner.cont.insertStab(3, other.get(), true); break;
      case KeptWayChange::kTableInError: sysTable->setStatus(StSymbTable::STATUS_READ_ERROR); break;
      case KeptWayChange::kSlotInvalid: owner.cont.invalidate(1); break;
      case KeptWayChange::kTableRenewed:
        sysTable->setSessionNumber(static_cast<USHORT>(sysTable->getSessionNumber() + 1));
        break;
      case KeptWayChange::kTypesMoved:
        varCont.types.erase(1);
        varCont.typeGeneration = 2;
        break;
    }
  }

  std::unique_ptr<sytest::TestSymbTable> other = sytest::standardTable().release();
};

TEST_P(SyKeptWay, AKeptWayFollowsEveryChangeALookupWouldSee) {
  const KeptWayCase& c = GetParam();
  varCont.typeGeneration = 1;
  hold("state");
  ASSERT_EQ(byHandle().value, 7);
  ASSERT_EQ(byHandle().value, 7);  // by the kept way
  apply(c.change);
  const HeldRead read = byHandle();
  if (c.result == kKeptWayAnyFailure) {
    EXPECT_NE(read.result, 0u);
  } else {
    EXPECT_EQ(read.result, c.result);
  }
  if (c.result == 0) {
    EXPECT_EQ(read.value, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, SyKeptWay, ::testing::ValuesIn(kKeptWayCases),
                         [](const ::testing::TestParamInfo<KeptWayCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

TEST_F(SyOffline, SystemVariableAddressesAndHandles) {
  DWORD address = 0;
  LONG index = -1;
  ASSERT_EQ(engine.getSysVarAddrByName("State", address, index, false), 0u);
  EXPECT_EQ(address, 1u);
  EXPECT_EQ(index, 1);
  OperandEntryAuto count;
  ASSERT_EQ(find("count", count), 0u);
  EXPECT_EQ(engine.getSymbolAddr(count, address), kSyRetNoSysVar);
  EXPECT_EQ(address, 0x7FFFFFFFu);
  EXPECT_EQ(engine.getSysVarAddrByName("nosuch", address, index, false), kSyRetNameNotFound);
  OperandEntryAuto byAddress;
  ASSERT_EQ(engine.getSysVarHdlByAddr(1, byAddress), 0u);
  EXPECT_EQ(byAddress.getStabNo(), 1);
  EXPECT_EQ(engine.getSysVarHdlByAddr(500, byAddress), kSyRetFailed);
}

TEST_F(SyOffline, ContainerValuesAndChangeNotices) {
  std::vector<OwnedVariant> values;
  EXPECT_EQ(engine.getVarContValues({0, 4, 1}, values), kSyShortIncomplete);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].get().vt, VT_R4);
  EXPECT_EQ(values[1].get().vt, VT_EMPTY);
  EXPECT_EQ(values[2].get().lVal, 7);
  OperandEntryAuto state, absent;
  ASSERT_EQ(find("state", state), 0u);
  ASSERT_EQ(find("absent", absent), 0u);
  EXPECT_TRUE(engine.hasVarContEntries(state));
  EXPECT_FALSE(engine.hasVarContEntries(absent));
  EXPECT_TRUE(engine.existVarContEntry(1));
  EXPECT_FALSE(engine.existVarContEntry(4));
  // An address outside every container stops the notices there.
  EXPECT_EQ(engine.notifyValueChange({1, 500, 0}), kSyRetNoOperand);
}

}  // namespace

namespace {

// A container that also answers attribute queries, description records and bit fields.
class AttributeVarCont : public sytest::MemVarCont {
 public:
  using MemVarCont::MemVarCont;
  LONG findVarAddrByAttr(const DWORD (&filters)[7], std::list<LONG>& addresses, DWORD control) override {
    lastControl = control;
    lastFirstFilter = filters[0];
    addresses.insert(addresses.end(), {1, 4});
    return 2;
  }
  bool getVarDscRecord(LONG adr, DWORD (&words)[4]) override {
    if (adr != 1) return false;
    words[0] = 11;
    words[1] = 12;
    words[2] = 13;
    words[3] = 14;
    return true;
  }
  StConstantValPtr getAllOnesVal(LONG adr) override { return adr == 1 ? constant("255", ST_DINT) : nullptr; }
  DWORD lastControl = 0;
  DWORD lastFirstFilter = 0;
};

class SySysVarServices : public SyOffline {
 protected:
  SySysVarServices() : attributes(1, 0, 100) {
    for (auto& [address, value] : varCont.values) attributes.values[address] = value->clone();
    attributes.texts[1] = "state text";
    // The same table again binds nothing new: the slot is emptied first.
    owner.cont.removeStab(1);
    owner.cont.insertStab(1, sysTable.get(), true, false, &attributes);
  }
  AttributeVarCont attributes;
};

TEST_F(SySysVarServices, AttributesRecordsAndBitFields) {
  DWORD record[4] = {};
  ASSERT_EQ(engine.getAttributesByAddr(1, record), 0u);
  EXPECT_EQ(record[3], 14u);
  EXPECT_EQ(engine.getAttributesByAddr(2, record), kSyShortNotFound);
  EXPECT_EQ(engine.getAttributesByAddr(500, record), kSyRetNoOperand);
  DWORD bits = 0;
  ASSERT_EQ(engine.getAttributesByAddr(1, bits), 0u);
  EXPECT_EQ(bits, 255u);
  EXPECT_EQ(engine.getAttributesByAddr(2, bits), kSyRetNameNotFound);
}

TEST_F(SySysVarServices, AddressListsByAttributeKeepOnlyValuesWhenAsked) {
  const DWORD filters[8] = {0x5, 0, 0, 0, 0, 0, 0, 0x80};
  std::list<LONG> all, withValue;
  EXPECT_EQ(engine.getVarContAddrList(filters, false, all), 0u);
  EXPECT_EQ(all, (std::list<LONG>{1, 4}));
  EXPECT_EQ(attributes.lastControl, 0x80u);
  EXPECT_EQ(attributes.lastFirstFilter, 0x5u);
  EXPECT_EQ(engine.getVarContAddrList(filters, true, withValue), 0u);
  EXPECT_EQ(withValue, (std::list<LONG>{1}));  // 4 holds no value
}

TEST_F(SySysVarServices, TextsAndHandlesOfSystemVariables) {
  String text;
  EXPECT_TRUE(engine.getSysVarText("state", text));
  EXPECT_STREQ(text.chars(), "state text");
  EXPECT_FALSE(engine.getSysVarText("setpoint", text));
  VARIANT handle;
  VariantInit(&handle);
  ASSERT_EQ(engine.getSysVarHdlByAddr(1, handle), 0u);
  LONG index = -1;
  DWORD address = 0;
  EXPECT_EQ(engine.getSymbolAddrByHdl(handle, index, address), 0u);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(address, 1u);
  VariantClear(&handle);
  EXPECT_EQ(engine.getSysVarHdlByAddr(500, handle), kSyRetNoOperand);
  EXPECT_EQ(handle.vt, VT_EMPTY);
}

}  // namespace
