/*
 * Checks the type side of the configuration interface: addresses, symbol lists, descriptions and
 * array bounds of a function type's variables, and the stream of initial-value telegrams. A name
 * or type handle is looked up in the type container, and the answer is returned in memory that the
 * caller frees. The fixture's main type has six variables, the last without access. Most lookups
 * here pass the type-configuration token, whereas the stream needs the object token. The two
 * stream content tests build their own small table, because the fixture has variables without
 * initial value.
 */
#include "bo/bfcfg/bo_config_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bf/bf_test_support.h"
#include "base/fs/fs_boottel.h"
#include "bo/bf/bf_boot_fkt_typ.h"
#include "co/com/co_smartptr.h"
#include "hostif/protection.h"
#include "platform/taskmem.h"

using bftest::BfTable;
using bftest::TestTypCont;

namespace {

// The type access as a plain object (the type object supplies IUnknown).
class TypeAccess : public CBoConfigType {
 public:
  using CBoConfigType::CBoConfigType;
  // A COM caller expects the output pointer to be null when the interface is refused.
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constant because the object is a fixture member or a local; a Release must not
  // delete it.
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
};

// types is built over table and access over types, so the declaration order below must stay as it
// is.
class ConfigTypeTest : public ::testing::Test {
 protected:
  ConfigTypeTest() {
    noAccess = table.make("z", ST_KIND_TASKVAR, table.g, table.mainNR, 6);
    table.fillWithSymbols(types);
    // z is known to the type but marked as having no access, which gives the tests a variable that
    // is found and still answers with a code.
    types.getBfTyp(table.mainType)->addSymbol(noAccess, BF_ACCESS_NA);
  }

  struct VarAdr {
    HRESULT hr;
    DWORD address = 0, dataType = 0, kind = 0, typeID = 0, ret = 0;
    std::string typeName;
  };
  VarAdr varAdr(const char* name, DWORD token = ESProtectTypeConfig) {
    VarAdr r{};
    char* typeName = nullptr;
    r.hr = access.getCfgVarAdr(name, token, &r.address, &r.dataType, &r.kind, &r.typeID, &typeName, &r.ret);
    // The type name is optional in the answer. It is copied before the task memory is freed, and
    // CoTaskMemFree accepts null.
    if (typeName != nullptr) r.typeName = typeName;
    CoTaskMemFree(typeName);
    return r;
  }

  std::vector<std::string> symbols(DWORD flags, const char* name, DWORD* ret) {
    DWORD count = 0;
    char** names = nullptr;
    EXPECT_EQ(access.getSymbolsInRange(flags, name, ESProtectTypeConfig, &count, &names, ret), S_OK);
    std::vector<std::string> out;
    // A std::string must not be built from a null pointer, so a missing name becomes a visible
    // marker that fails the comparison.
    for (DWORD i = 0; i < count; ++i) out.emplace_back(names[i] != nullptr ? names[i] : "<null>");
    // The names belong to the caller, and the copies in out stay valid after this.
    freeCoTaskMemStrings(names, count);
    return out;
  }

  BfTable table;
  TestTypCont types{&table.holder};
  TypeAccess access{&types};
  StSymbEntryID noAccess;
};

}  // namespace

TEST_F(ConfigTypeTest, VariableAddressKindsAndCodes) {
  // A scalar gives kind 0 and its elementary type code, with no type name.
  const VarAdr x = varAdr("x");
  EXPECT_EQ(x.hr, S_OK);
  EXPECT_EQ(x.ret, 0u);
  EXPECT_EQ(x.kind, 0u);
  EXPECT_EQ(x.dataType, static_cast<DWORD>(ST_DINT));
  EXPECT_TRUE(x.typeName.empty());

  // A structure member answers kind 2 and the structure's type name.
  const VarAdr plain = varAdr("plain");
  EXPECT_EQ(plain.ret, 0u);
  EXPECT_EQ(plain.kind, 2u);
  EXPECT_EQ(plain.typeName, "PlainStruct");
  // For a structure the type id is the number of the structure's own entry in the symbol table.
  EXPECT_EQ(plain.typeID, table.plainStruct.value());

  // An unknown name and a wrong token both end in the result word. ESProtectType is not enough for
  // this method, which wants ESProtectTypeConfig.
  EXPECT_EQ(varAdr("nothing").ret, CFG_RET_NOT_FOUND);
  EXPECT_EQ(varAdr("x", ESProtectType).ret, CFG_RET_PROTECTION);
  // Access "NA": the code, with the outputs filled all the same.
  const VarAdr z = varAdr("z");
  // The short code 0x36 in its wide form, 0xBE0C0000 plus 0x36.
  EXPECT_EQ(z.ret, 0xBE0C0036u);
  EXPECT_EQ(z.dataType, static_cast<DWORD>(ST_DINT));
}

TEST_F(ConfigTypeTest, FrameChecksPointersAndLoading) {
  DWORD ret = 0;
  DWORD a = 0;
  // One variable serves for four outputs because the call is refused before their values matter.
  // The null type name pointer alone is enough for E_POINTER.
  EXPECT_EQ(access.getCfgVarAdr("x", ESProtectTypeConfig, &a, &a, &a, &a, nullptr, &ret), E_POINTER);
  types.setStatus(1);  // not loaded, and the base container cannot load
  char* typeName = nullptr;
  EXPECT_EQ(access.getCfgVarAdr("x", ESProtectTypeConfig, &a, &a, &a, &a, &typeName, &ret), E_FAIL);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  // A missing type container gives the same E_FAIL as one that cannot be loaded.
  TypeAccess without{nullptr};
  EXPECT_EQ(without.getCfgVarAdr("x", ESProtectTypeConfig, &a, &a, &a, &a, &typeName, &ret), E_FAIL);
}

TEST_F(ConfigTypeTest, SymbolsOfTheMainTypeAndOfAStructure) {
  DWORD ret = 0;
  // An empty name stands for the main type itself, and a null name gives the same six symbols. The
  // order is that of the type's symbols, with z last because it was added last.
  EXPECT_EQ(symbols(CBoConfigType::kListVariables, "", &ret),
            (std::vector<std::string>{"x", "y", "sub", "arr", "plain", "z"}));
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(symbols(CBoConfigType::kListVariables, nullptr, &ret).size(), 6u);
  EXPECT_TRUE(symbols(CBoConfigType::kListConstants, "", &ret).empty());
  // The name of a structure variable lists the structure's members instead.
  EXPECT_EQ(symbols(CBoConfigType::kListVariables, "plain", &ret), (std::vector<std::string>{"p"}));
  EXPECT_TRUE(symbols(CBoConfigType::kListVariables, "nothing", &ret).empty());
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
}

TEST_F(ConfigTypeTest, DescriptionsByHandleAndOfTheScope) {
  StASMBfOperandPtr plain = types.getOperand(String("plain"));
  ASSERT_TRUE(plain);
  const CfgHdl hdl = CBoConfigType::typeHdlOf(*plain);
  // A type handle has neither the instance mark nor an actual-value id, since a type has no actual
  // values.
  EXPECT_EQ(hdl.isInstance, 0u);
  EXPECT_EQ(hdl.actCID, 0u);

  DWORD count = 0;
  CfgDsc* dscs = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(access.getCfgDscByHdl(CBoConfigType::kListVariables, hdl, ESProtectTypeConfig, &count, &dscs, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(dscs[0].name, "p");
  EXPECT_EQ(dscs[0].kind, 0u);
  EXPECT_EQ(dscs[0].hdl.isInstance, 0u);
  // Each description owns two strings of its own, so they are freed before the array that holds
  // their pointers.
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(dscs[i].name);
    CoTaskMemFree(dscs[i].typeName);
  }
  CoTaskMemFree(dscs);

  // An instance handle names no symbol here.
  CfgHdl inst = hdl;
  inst.isInstance = 1;
  EXPECT_EQ(access.getCfgDscByHdl(1, inst, ESProtectTypeConfig, &count, &dscs, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  // The count was 1 after the call before, so 0 shows that a refused call clears it.
  EXPECT_EQ(count, 0u);

  // The form without handle describes the whole main type, in the same order as the symbol list.
  ASSERT_EQ(access.getCfgDsc(CBoConfigType::kListVariables, ESProtectTypeConfig, &count, &dscs, &ret), S_OK);
  std::vector<std::string> names;
  std::vector<DWORD> kinds;
  for (DWORD i = 0; i < count; ++i) {
    names.emplace_back(dscs[i].name);
    kinds.push_back(dscs[i].kind);
    CoTaskMemFree(dscs[i].name);
    CoTaskMemFree(dscs[i].typeName);
  }
  CoTaskMemFree(dscs);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "sub", "arr", "plain", "z"}));
  // The small table gives "arr" no array type (and its user type no members): elementary.
  EXPECT_EQ(kinds, (std::vector<DWORD>{0, 0, 2, 0, 2, 0}));
  EXPECT_EQ(ret, 0u);
}

TEST_F(ConfigTypeTest, ArrayBoundsOfAScalarAreRefusedWithClearedOutputs) {
  StASMBfOperandPtr x = types.getOperand(String("x"));
  ASSERT_TRUE(x);
  LONG lower = 5;
  LONG upper = 5;
  CfgDsc elem;
  // Fills the description with garbage, so that the null name and kind 0 below must come from the
  // method. The bounds start at 5 for the same reason.
  std::memset(static_cast<void*>(&elem), 0xAB, sizeof elem);
  DWORD ret = 0;
  EXPECT_EQ(access.getCfgArrayBoundsByHdl(CBoConfigType::typeHdlOf(*x), ESProtectTypeConfig, &lower, &upper, &elem,
                                          &ret),
            S_OK);
  // The short code 0x31 in its wide form. The HRESULT stays S_OK because the variable was found;
  // it just is no array.
  EXPECT_EQ(ret, 0xBE0C0031u);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 0);
  EXPECT_EQ(elem.name, nullptr);
  EXPECT_EQ(elem.kind, 0u);
}

TEST_F(ConfigTypeTest, ArrayVariableAnswersKindBoundsAndElement) {
  String arrayName("IntArr");
  // An array type of DINT with the bounds 1 to 4, the same numbers that the bounds query must
  // return.
  const StSymbEntryID arrayType = table.t.addArrayTypeEntry(&arrayName, table.g, table.g, StTypeID{ST_DINT},
                                                            StSymbEntryID::invalid, 1, 4, StSymbEntryID::invalid, false);
  ASSERT_TRUE(arrayType.isValid());
  const StSymbEntryID ints = table.make("ints", ST_KIND_TASKVAR, table.g, table.mainNR, 7, arrayType);
  // The variable takes over the type id of the array entry, which leads from the variable to its
  // bounds and element type.
  table.t.findEntry(ints)->setTypeID(table.t.findEntry(arrayType)->getTypeID());
  // Without this the name would not be found, as lookups by name go through the symbols of the
  // main type.
  ASSERT_TRUE(types.getBfTyp(table.mainType)->addSymbol(ints, BF_ACCESS_A));

  const VarAdr adr = varAdr("ints");
  EXPECT_EQ(adr.ret, 0u);
  // Kind 3 marks an array, next to 0 for elementary and 2 for structures, and the type name is
  // that of the array type.
  EXPECT_EQ(adr.kind, 3u);
  EXPECT_EQ(adr.typeName, "IntArr");

  StASMBfOperandPtr op = types.getOperand(String("ints"));
  ASSERT_TRUE(op);
  LONG lower = 0;
  LONG upper = 0;
  CfgDsc elem{};
  DWORD ret = 0;
  ASSERT_EQ(access.getCfgArrayBoundsByHdl(CBoConfigType::typeHdlOf(*op), ESProtectTypeConfig, &lower, &upper, &elem,
                                          &ret),
            S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 4);
  // The element: an elementary DINT described under the variable's name.
  EXPECT_EQ(ret, 0u);
  ASSERT_NE(elem.name, nullptr);
  EXPECT_STREQ(elem.name, "ints");
  EXPECT_EQ(elem.kind, 0u);
  EXPECT_EQ(elem.dataType, static_cast<DWORD>(ST_DINT));
  // The element description owns its strings even though elem itself is a local.
  CoTaskMemFree(elem.name);
  CoTaskMemFree(elem.typeName);
}

// --- the initial-value telegrams as a stream ---

namespace {

// The telegrams of a stream handed out by the stream form.
struct StreamTels {
  // Reads the telegrams on construction and keeps the result, which a test must find to be 0
  // before it uses tels.
  explicit StreamTels(IStream* stream) : tels(stream) { readResult = tels.read(); }
  FsSecBootTels tels;
  LONG readResult;
};

}  // namespace

TEST_F(ConfigTypeTest, InitialValueStreamAsksForTheObjectToken) {
  struct Case {
    const char* name;
    DWORD token;
    HRESULT hr;
    DWORD ret;
    bool stream;
  };
  // The types of the fixture have variables without initial value (y, plain, z): code 21.
  const Case cases[] = {
      {"type-configuration token", ESProtectTypeConfig, S_OK, CFG_RET_PROTECTION, false},
      {"object token", ESProtectObject, S_OK, widenCfgCode(BF_NO_INIT_VALUE), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pointer for each case, because writing through its address would lose a stream held
    // from the case before.
    CComPtr<IStream> stream;
    DWORD ret = 0x55;
    EXPECT_EQ(access.getCfgVarAdr(c.token, &stream.p, &ret), c.hr);
    // The second case yields a stream and a nonzero word together: 21 (0x15) becomes 0xBE0C0015. A
    // code here therefore does not mean that there is no stream.
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(stream != nullptr, c.stream);
  }
  DWORD ret = 0;
  EXPECT_EQ(access.getCfgVarAdr(ESProtectObject, nullptr, &ret), E_POINTER);
  // With the container not loaded, the right token no longer helps: the call fails and leaves the
  // stream empty.
  types.setStatus(1);
  CComPtr<IStream> stream;
  EXPECT_EQ(access.getCfgVarAdr(ESProtectObject, &stream.p, &ret), E_FAIL);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_FALSE(stream);
}

TEST_F(ConfigTypeTest, InitialValueStreamHoldsOneTelegramPerBootSet) {
  // A table of its own, where x is the one symbol given to the main type. x has an initial value,
  // so the result word can be CFG_RET_OK.
  BfTable small;
  TestTypCont smallTypes{&small.holder};
  small.fill(smallTypes);
  CBfBootFktTyp* mainTyp = smallTypes.getBfTyp(small.mainType);
  // The number of the boot set comes back below as the code of the telegram, and one set gives one
  // telegram.
  mainTyp->addBootSet(5);
  mainTyp->addSymbol(small.x, BF_ACCESS_A);
  TypeAccess smallAccess{&smallTypes};
  CComPtr<IStream> stream;
  DWORD ret = 0x55;
  ASSERT_EQ(smallAccess.getCfgVarAdr(ESProtectObject, &stream.p, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_OK);
  ASSERT_TRUE(stream);
  StreamTels read(stream);
  ASSERT_EQ(read.readResult, 0);
  ASSERT_EQ(read.tels.telCount(), 1u);
  FsBootTel* tel = read.tels.getNextTel(true);
  EXPECT_EQ(tel->getInstanceId(), 0x7FFFFFFFu);
  EXPECT_EQ(tel->getCode(), 5);
  LONG value = 0;
  ASSERT_NE(tel->getNextVal(true), nullptr);
  // Passing true starts again at the first value, so this call returns the one just checked for
  // null and does not move on.
  ASSERT_EQ(tel->getNextVal(true)->getLong(value), 0);
  EXPECT_EQ(value, 7);
}

// A symbol whose initial value has no telegram form gives the device no value; the telegram
// still carries the values of the other symbols.
TEST_F(ConfigTypeTest, InitialValueWithoutTelegramFormLeavesOnlyItsOwnValueOut) {
  BfTable small;
  TestTypCont smallTypes{&small.holder};
  small.fill(smallTypes);
  // y gets a WORD type and a WORD initial value. It therefore does not count as lacking an initial
  // value, which would give code 21, yet the value cannot go into a telegram.
  small.t.findEntry(small.y)->setTypeID(StTypeID{ST_WORD});
  StConstantValPtr word = std::make_unique<StStdConstantVal>(ST_WORD, false);
  small.t.findEntry(small.y)->setInitCID(small.t.constants().insert(word));
  CBfBootFktTyp* mainTyp = smallTypes.getBfTyp(small.mainType);
  mainTyp->addBootSet(5);
  // y comes before x, so the test also shows that a value left out does not end the loop over the
  // symbols.
  mainTyp->addSymbol(small.y, BF_ACCESS_A);
  mainTyp->addSymbol(small.x, BF_ACCESS_A);
  TypeAccess smallAccess{&smallTypes};
  CComPtr<IStream> stream;
  DWORD ret = 0x55;
  ASSERT_EQ(smallAccess.getCfgVarAdr(ESProtectObject, &stream.p, &ret), S_OK);
  // Leaving the value out is no error for the caller.
  EXPECT_EQ(ret, CFG_RET_OK);
  ASSERT_TRUE(stream);
  StreamTels read(stream);
  ASSERT_EQ(read.readResult, 0);
  ASSERT_EQ(read.tels.telCount(), 1u);
  FsBootTel* tel = read.tels.getNextTel(true);
  LONG value = 0;
  ASSERT_NE(tel->getNextVal(true), nullptr);
  ASSERT_EQ(tel->getNextVal(true)->getLong(value), 0);
  EXPECT_EQ(value, 7);
  // One value for two symbols: no placeholder is written for y, so x's 7 is the first value.
  EXPECT_EQ(tel->valueCount(), 1u);
}
