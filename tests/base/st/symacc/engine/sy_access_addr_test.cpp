// Variable addresses of SymbolAccessImpl: TIS records by name and in a scope, names by address
// and symbol ID, the address service, and the (address, table) lists of value reads.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/engine/sy_tis_address.h"
#include "hostif/symbol_access.h"
#include "platform/taskmem_faults.h"
#include "sy_engine_fixtures.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

using sytest::EngineFixture;
using sytest::MemVarCont;
using sytest::TableBuilder;

// The words of a TIS record other than a form-2 text.
struct Tis {
  DWORD form, detail, accessKind, typeNumber, size, address, extra;
  bool operator==(const Tis&) const = default;
};

Tis wordsOf(const ESTisAddress& r) {
  return {r.form, r.form == ST_TIS_UNIT_GLOBAL ? 0u : r.detail.value, r.accessKind, r.typeNumber, r.size, r.address,
          r.extra};
}

void PrintTo(const Tis& t, std::ostream* os) {
  *os << "{form " << t.form << ", detail 0x" << std::hex << t.detail << ", access " << std::dec << t.accessKind
      << ", type " << t.typeNumber << ", size " << t.size << ", address 0x" << std::hex << t.address << ", extra "
      << t.extra << "}";
}

struct AddressList {
  ~AddressList() { syFreeVarAddresses(array, count); }
  DWORD count = 0xDEAD;
  ESVarAddress* array = nullptr;
  DWORD result = 0xDEAD;
};

// The standard table of EngineFixture plus, at index 1, the object's system variables
// pos DINT, temp REAL, stamp DT (addresses 0 to 2) with a container for 0 to 10.
class SyAccessAddr : public ::testing::Test, public EngineFixture {
 protected:
  SyAccessAddr() : varCont(1, 0, 10) {
    sys.sysVar("pos", ST_DINT).sysVar("temp", ST_REAL).sysVar("stamp", ST_DT);
    sysTable = sytest::systemVariables(sys);
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
    // The object's number 5: the table in address context takes it from the container.
    owner.cont.setLogAddr(CLogAddr(3, 5));
  }
  ESTisAddress byName(const char* name, DWORD& result) {
    ESTisAddress record;
    std::memset(&record, 0xAB, sizeof record);
    EXPECT_EQ(engine.getVarAddressByName(name, &record, &result), S_OK);
    return record;
  }

  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  MemVarCont varCont;
};

TEST_F(SyAccessAddr, RecordLayoutKeepsTheHostsFieldOrder) {
  EXPECT_EQ(offsetof(ESTisAddress, form), 0u);
  EXPECT_EQ(offsetof(ESTisAddress, detail), 8u);
  EXPECT_EQ(offsetof(ESTisAddress, accessKind), 16u);
  EXPECT_EQ(offsetof(ESTisAddress, typeNumber), 20u);
  EXPECT_EQ(offsetof(ESTisAddress, size), 24u);
  EXPECT_EQ(offsetof(ESTisAddress, address), 28u);
  EXPECT_EQ(offsetof(ESTisAddress, extra), 32u);
  EXPECT_EQ(offsetof(ESVarAddress, scopeClass), 0u);
  EXPECT_EQ(offsetof(ESVarAddress, scopeName), 8u);
  EXPECT_EQ(offsetof(ESVarAddress, tis), 16u);
}

// The record of each form the tables make, copied from the table's description.
TEST(SyTisAddress, EachFormFillsItsWords) {
  struct Case {
    LONG kind;
    DWORD extraWord;
    Tis expected;
  };
  const Case cases[] = {
      {ST_TIS_TO_SYSVAR, 0x00120005, {0, 0x0005, 2, 8, 4, 0x01000010, 0}},
      {ST_TIS_PROCESS_IMAGE, 0x77, {1, 0, 2, 8, 4, 0x01000010, 0}},
      {ST_TIS_BLOCK_GLOBAL, 9, {3, 9, 2, 8, 4, 0x01000010, 0}},
      {ST_TIS_TSI_HMI, 12, {4, 12, 2, 8, 4, 0x01000010, 0}},
      {5, 0x44, {5, 0x44, 2, 8, 4, 0x01000010, 0x5151}},
      {ST_TIS_NONE, 0x44, {7, 0, 13, 8, 4, INT_MAX, 0}},
  };
  for (const Case& c : cases) {
    StTISAddress descr;
    descr.kind = c.kind;
    descr.valClass = ST_VC_DINT;
    descr.typeWord = fromBasicType(ST_DINT);
    descr.address = 0x01000010;
    descr.reserved = 0x5151;
    descr.setExtraWord(c.extraWord);
    ESTisAddress record;
    ASSERT_TRUE(syFillTisAddress(descr, 4, record));
    EXPECT_EQ(wordsOf(record), c.expected) << "form " << c.kind;
  }
  StTISAddress pair;
  pair.kind = ST_TIS_SYSVAR_NUMBER;
  pair.setExtraPair(0x0ABC, 0x0007);
  ESTisAddress record;
  ASSERT_TRUE(syFillTisAddress(pair, 0, record));
  EXPECT_EQ(record.detail.value, 0x00070ABCu);
}

TEST(SyTisAddress, TheUnitNameOfForm2IsANewTextTheCallerFrees) {
  StTISAddress descr;
  descr.kind = ST_TIS_UNIT_GLOBAL;
  descr.setUnitName("plantunit");
  ESTisAddress record;
  ASSERT_TRUE(syFillTisAddress(descr, 0, record));
  ASSERT_NE(record.detail.name, nullptr);
  EXPECT_STREQ(record.detail.name, "plantunit");
  EXPECT_NE(static_cast<const void*>(record.detail.name), static_cast<const void*>(descr.extra));
  syFreeTisAddress(record);
  EXPECT_EQ(record.detail.name, nullptr);
  PlatformTaskMemFailAfter(0);
  EXPECT_FALSE(syFillTisAddress(descr, 0, record));
  PlatformTaskMemFailAfter(-1);
  EXPECT_EQ(record.detail.name, nullptr);
}

// Through the engine: a system variable in the object's address context (form 0), and in the
// numbered form of a moded table (form 6).
TEST_F(SyAccessAddr, SystemVariablesOfTheObjectAndOfAModedTable) {
  sysTable->initAddressContext(0x00050001);
  DWORD result = 0xDEAD;
  EXPECT_EQ(wordsOf(byName("temp", result)), (Tis{0, 5, ST_VC_REAL, ST_REAL, 4, 1, 0}));
  EXPECT_EQ(result, 0u);
  const BYTE record[5] = {0, 0, 0xBC, 0x0A, 0};
  sysTable->initModeContext(record, 1);
  const ESTisAddress numbered = byName("pos", result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(numbered.form, static_cast<DWORD>(ST_TIS_SYSVAR_NUMBER));
  EXPECT_EQ(numbered.detail.value & 0xFFFF, 0x0ABCu);
}

// In the HMI context: a global of a globals block (form 3), a direct input (form 1).
TEST_F(SyAccessAddr, GlobalsAndDirectAddressesInTheHmiContext) {
  std::unique_ptr<StBubAddressTranslate> none;
  table->setHmiContext(7, none);
  table->setGlobalsBlock(9);
  DWORD result = 0xDEAD;
  const Tis count = wordsOf(byName("count", result));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(count.form, static_cast<DWORD>(ST_TIS_BLOCK_GLOBAL));
  EXPECT_EQ(count.detail, 9u);
  EXPECT_EQ(count.size, 4u);
  EXPECT_EQ(count.typeNumber, static_cast<DWORD>(ST_DINT));
  const Tis input = wordsOf(byName("%iw4", result));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(input.form, static_cast<DWORD>(ST_TIS_PROCESS_IMAGE));
  EXPECT_EQ(input.address, 0xF8000004u);
}

// An address the table cannot complete: form 7 and 0xBE04FFFF; an exported global is still
// described from its entry, with 0xBE04001E; a DT gets access kind 10.
TEST_F(SyAccessAddr, IncompleteAddresses) {
  DWORD result = 0xDEAD;
  const ESTisAddress stamp = byName("stamp", result);
  EXPECT_EQ(result, kSyRetFailed);
  EXPECT_EQ(stamp.form, SymbolAccessImpl::kTisIncomplete);
  EXPECT_EQ(stamp.accessKind, SymbolAccessImpl::kTisAccessDT);
  table->setEntryScope(builder.id("count"), ST_SCOPE_EXPORT);
  const Tis count = wordsOf(byName("count", result));
  EXPECT_EQ(result, kSyRetInvalidSymbol);
  EXPECT_EQ(count, (Tis{7, 0, ST_VC_DINT, ST_DINT, 4, 0u, 0}));
}

TEST_F(SyAccessAddr, APathNoTableHoldsLeavesTheRecordCleared) {
  DWORD result = 0;
  const ESTisAddress record = byName("nosuch.x", result);
  EXPECT_EQ(result, kSyRetNameNotFound);
  EXPECT_EQ(wordsOf(record), (Tis{}));
  EXPECT_EQ(engine.getVarAddressByName("count", nullptr, &result), E_POINTER);
}

// Names of the global scopes: every name the first table resolves is described by it; a name
// no table holds gets class 0 and form 7.
TEST_F(SyAccessAddr, AddressesInTheGlobalScopes) {
  sysTable->initAddressContext(0x00050001);
  const char* names[] = {"temp", "nosuch", "pos"};
  AddressList list;
  ASSERT_EQ(engine.getVarAddressesInScope("", 3, names, &list.count, &list.array, &list.result), S_OK);
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.result, 0u);
  EXPECT_EQ(list.array[0].scopeClass, 1u);
  EXPECT_EQ(wordsOf(list.array[0].tis), (Tis{0, 5, ST_VC_REAL, ST_REAL, 0, 1, 0}));
  EXPECT_EQ(list.array[1].scopeClass, 0u);
  EXPECT_STREQ(list.array[1].scopeName, "");
  EXPECT_EQ(list.array[1].tis.form, SymbolAccessImpl::kTisIncomplete);
  EXPECT_EQ(wordsOf(list.array[2].tis), (Tis{0, 5, ST_VC_DINT, ST_DINT, 0, 0, 0}));
}

// On a connected instance a table that is not consistent with the device gives no address.
TEST_F(SyAccessAddr, AnInconsistentTableGivesNoAddressOnline) {
  sysTable->initAddressContext(0x00050001);
  sytest::RecordingInstance& instance = owner.instance();
  // Any interface stands for the device here: the engine only asks whether there is one.
  CComPtr<testhost::CRecordingWriteCallback> device = testhost::make<testhost::CRecordingWriteCallback>();
  instance.online = static_cast<IJ6OnlineCallback*>(device);
  owner.consistency = 0xBE040050;
  const char* names[] = {"temp"};
  AddressList list;
  ASSERT_EQ(engine.getVarAddressesInScope("", 1, names, &list.count, &list.array, &list.result), S_OK);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.result, 0xBE040050u);
  EXPECT_EQ(list.array[0].tis.form, SymbolAccessImpl::kTisIncomplete);
  instance.online = nullptr;
}

// A failed allocation, of the array or of a scope name, hands nothing out.
TEST_F(SyAccessAddr, AddressListsOutOfMemoryHandNothingOut) {
  const char* names[] = {"temp", "pos"};
  for (int successes : {0, 1, 2}) {
    AddressList list;
    PlatformTaskMemFailAfter(successes);
    EXPECT_EQ(engine.getVarAddressesInScope("", 2, names, &list.count, &list.array, &list.result), E_OUTOFMEMORY)
        << successes;
    PlatformTaskMemFailAfter(-1);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.array, nullptr);
  }
}

TEST_F(SyAccessAddr, SystemVariableNamesByAddress) {
  struct Case {
    DWORD address;
    DWORD result;
    const char* name;
  };
  const Case cases[] = {{1, 0, "temp"}, {2, 0, "stamp"}, {7, kSyRetNameNotFound, nullptr}, {50, kSyRetFailed, nullptr}};
  for (const Case& c : cases) {
    LPSTR name = reinterpret_cast<LPSTR>(1);
    DWORD result = 0xDEAD;
    ASSERT_EQ(engine.getSysvarNameByAddr(c.address, &name, &result), S_OK);
    EXPECT_EQ(result, c.result) << c.address;
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      EXPECT_STREQ(name, c.name);
    }
    CoTaskMemFree(name);
  }
  LPSTR name = nullptr;
  DWORD result = 0;
  PlatformTaskMemFailAfter(0);
  EXPECT_EQ(engine.getSysvarNameByAddr(1, &name, &result), E_OUTOFMEMORY);
  PlatformTaskMemFailAfter(-1);
  EXPECT_EQ(name, nullptr);
}

// The lower table index wins for an ID two tables know.
TEST_F(SyAccessAddr, SymbolNamesByID) {
  const StSymbEntryID id = builder.id("count");
  ASSERT_NE(sysTable->getEntryName(id), nullptr);
  LPSTR name = nullptr;
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.getSymbolNameForSymID(id.value(), &name, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_STREQ(name, "count");
  CoTaskMemFree(name);
  name = nullptr;
  const StSymbEntryID pos = sys.id("pos");
  if (table->getEntryName(pos) == nullptr) {
    ASSERT_EQ(engine.getSymbolNameForSymID(pos.value(), &name, &result), S_OK);
    EXPECT_STREQ(name, "pos");
    CoTaskMemFree(name);
    name = nullptr;
  }
  ASSERT_EQ(engine.getSymbolNameForSymID(0x7FFFFF, &name, &result), S_OK);
  EXPECT_EQ(result, kSyRetNameNotFound);
  EXPECT_EQ(name, nullptr);
}

// 3 for a plain standard table, 4 with an address mode or as addressed table, 0 without one.
TEST_F(SyAccessAddr, AddressServices) {
  EXPECT_EQ(engine.getAddrServices(), SymbolAccessImpl::kAddrServicePlain);
  table->setFlags(1);
  EXPECT_EQ(engine.getAddrServices(), SymbolAccessImpl::kAddrServiceMode);
  table->setFlags(0);
  const BYTE record[5] = {};
  table->initModeContext(record, 2);
  EXPECT_EQ(engine.getAddrServices(), SymbolAccessImpl::kAddrServiceMode);
  owner.cont.removeStab(SyStabCont::kStandardStab);
  EXPECT_EQ(engine.getAddrServices(), 0u);
}

// Pairs by handle and by name; the first failure ends the list and keeps the pairs before it.
TEST_F(SyAccessAddr, AddressPairsOfHandlesAndNames) {
  const char* names[] = {"stamp", "temp"};
  SyAddrStabList pairs{{99, 0}};
  EXPECT_EQ(engine.makeSysVarAddrListByName(pairs, 2, names), 0u);
  EXPECT_EQ(pairs, (SyAddrStabList{{99, 0}, {2, 1}, {1, 1}}));
  OperandEntryAuto temp;
  ASSERT_EQ(find("temp", temp), 0u);
  VARIANT handles[2];
  VariantInit(&handles[0]);
  VariantInit(&handles[1]);
  ASSERT_EQ(SySymbHdl(temp, &owner.cont).od2Variant(handles[0]), 0u);
  pairs.clear();
  EXPECT_NE(engine.makeAddrListByHdl(pairs, 2, handles), 0u);
  EXPECT_EQ(pairs, (SyAddrStabList{{1, 1}}));
  const char* wrong[] = {"temp", "count"};
  pairs.clear();
  EXPECT_EQ(engine.makeSysVarAddrListByName(pairs, 2, wrong), kSyRetNoSysVar);
  EXPECT_EQ(pairs, (SyAddrStabList{{1, 1}}));
  VariantClear(&handles[0]);
}

}  // namespace

namespace {

// The online address description of a system variable in the object's context, and none
// where the table cannot complete the address.
TEST_F(SyAccessAddr, OnlineAddressesFromTheTablesRecord) {
  sysTable->initAddressContext(0x00050001);
  OperandEntryAuto temp;
  ASSERT_EQ(find("temp", temp), 0u);
  SyAddrDescr descr;
  ASSERT_TRUE(engine.getOnlAddress(0, nullptr, temp, descr));
  EXPECT_EQ(descr.word5, static_cast<DWORD>(ST_TIS_TO_SYSVAR));
  EXPECT_EQ(descr.valClass, static_cast<DWORD>(ST_VC_REAL));
  EXPECT_EQ(descr.address, 1u);
  EXPECT_EQ(descr.objNumber, 5u);
  OperandEntryAuto count;
  ASSERT_EQ(find("count", count), 0u);
  SyAddrDescr none;
  EXPECT_FALSE(engine.getOnlAddress(0, nullptr, count, none));
}

// The three translations of a program unit's list; an invalid or missing entry translates
// nothing.
TEST(SyPouAddress, TranslationsOfUnitAndBlockData) {
  struct Case {
    LONG kind;
    DWORD address;
    DWORD reserved;
    SyPouAddrEntry entry;
    bool translated;
    DWORD form, result, extra;
  };
  const Case cases[] = {
      {4, 0xFD000010, 0, {0xF3000000, 0xAB000100, 7, true}, true, 4, 0xF3000110, 7},
      {5, 0xFD000020, 4, {0xFD000020, 0xFC000200, 8, true}, true, 4, 0xFC000204, 8},
      {4, 0xFA000030, 0, {0xFA000000, 0x00000300, 9, true}, true, 3, 0x00000300, 9},
      {4, 0xFA000030, 0, {0xFA000000, 0x00000300, 9, false}, false, 0, 0, 0},
      {4, 0xFD000010, 0, {0xFA000000, 0x00000300, 9, true}, false, 0, 0, 0},
      {4, 0xFC000010, 0, {0xFC000000, 0x00000300, 9, true}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    StTISAddress record;
    record.kind = c.kind;
    record.valClass = ST_VC_DINT;
    record.address = static_cast<LONG>(c.address);
    record.reserved = c.reserved;
    record.size = 4;
    SyAddrDescr out;
    out.valClass = ST_VC_DINT;
    out.word1 = 4;
    const SyPouAddrList list{c.entry};
    ASSERT_EQ(SymbolAccessImpl::translatePouAddress(list, record, out), c.translated) << std::hex << c.address;
    if (!c.translated) continue;
    EXPECT_EQ(out.word5, c.form);
    EXPECT_EQ(out.address, c.result) << std::hex << c.address;
    EXPECT_EQ(out.word4, c.extra);
    EXPECT_EQ(out.word1, 0u) << "the length stays only for a memory segment";
  }
}

}  // namespace

namespace {

// Three operands of one table: their table's consistency is asked once; a constant as the
// third stops the preparation with 0xBE040009 and keeps the entries of the first two.
TEST_F(SyAccessAddr, PrepareAddressesStopsAtAConstant) {
  sysTable->initAddressContext(0x00050001);
  std::vector<OperandEntryAuto> list(2);
  ASSERT_EQ(find("temp", list[0]), 0u);
  ASSERT_EQ(find("pos", list[1]), 0u);
  SyDecodeList decode;
  SyOnlAddrList addresses;
  EXPECT_EQ(engine.prepareAddresses(list, decode, addresses), 0u);
  EXPECT_EQ(owner.consistencyAsked, (std::vector<LONG>{1}));
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(decode.size(), 2u);
  EXPECT_EQ(addresses[1].descr.address, 0u);
  ASSERT_EQ(addresses[1].items.size(), 1u);
  EXPECT_EQ(addresses[1].items.front().getTypeCode(), MCVarVariant::kDInt);

  StASMOperandPtr constant;
  ASSERT_EQ(table->createConstOperand(builder.id("heat"), constant), SyStSymbTable::CREATE_OK);
  list.emplace_back(std::move(constant), SyStabCont::kStandardStab);
  decode.clear();
  addresses.clear();
  EXPECT_EQ(engine.prepareAddresses(list, decode, addresses), kSyRetNotSupported);
  EXPECT_EQ(addresses.size(), 2u);
  EXPECT_EQ(decode.size(), 2u);
}

// A table not consistent with the device stops before anything is prepared.
TEST_F(SyAccessAddr, PrepareAddressesNeedsAConsistentTable) {
  std::vector<OperandEntryAuto> list(1);
  ASSERT_EQ(find("temp", list[0]), 0u);
  owner.consistency = 0x50;
  SyDecodeList decode;
  SyOnlAddrList addresses;
  EXPECT_EQ(engine.prepareAddresses(list, decode, addresses), 0xBE040050u);
  EXPECT_TRUE(addresses.empty());
}

}  // namespace
