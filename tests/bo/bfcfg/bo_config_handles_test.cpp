// Handles, bounds, ids, the download stream and the IMC_InternalConfig methods of CBoConfig.
#include <gtest/gtest.h>

#include <vector>

#include "../bf/bf_test_support.h"
#include "bo/bf/bf_variant_convert.h"
#include "bo/bfcfg/bo_config.h"
#include "bo/bfcfg/cfg_codes.h"
#include "config_probe.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "base/fs/fs_boottel.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_online_addr.h"
#include "testhost/project.h"

using bftest::BfTable;
using bftest::TestTypCont;
using cfgtest::CConfigProbe;
using cfgtest::CfgCont;

namespace {

// A configuration in GS_Exclusive over the table with its symbols filled in. No project and no
// sub-instance exist yet; a test that needs one sets it up itself. Arrays the configuration hands
// out belong to the test, which frees them with CoTaskMemFree.
class ConfigHandlesTest : public ::testing::Test {
 protected:
  ConfigHandlesTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    table.fillWithSymbols(types);
    EXPECT_TRUE(cont.init());
    config = testhost::make<CConfigProbe>();
    EXPECT_TRUE(config->setBfInstCont(&cont, 0));
    config->startIn(GS_Exclusive);
  }
  ~ConfigHandlesTest() override {
    // The configuration has to go while COM is still initialised; the smart pointer's own
    // destructor would come after CoUninitialize.
    config.Release();
    CoUninitialize();
  }

  // Returns a zeroed handle for an unknown name and records the failure, since a function with a
  // return value cannot use ASSERT.
  CfgHdl handleOf(const char* name) {
    StASMBfOperandPtr op = cont.getOperandByName(String(name));
    EXPECT_TRUE(op) << name;
    return op ? config->operandToCfgHdl(*op) : CfgHdl{};
  }

  // Declared in order of use: the type container points to the table's holder, cont to both, and
  // the configuration to cont. Destruction runs the other way round.
  BfTable table;
  TestTypCont types{&table.holder};
  CfgCont cont{&table.holder, &types};
  CComPtr<CConfigProbe> config;
};

}  // namespace

// The unknown name does not shorten the list. Its place is marked by isInstance 0, so index 2
// still answers the third name.
TEST_F(ConfigHandlesTest, UnknownNameKeepsAnInvalidPlaceInTheList) {
  const char* names[] = {"x", "nope", "y"};
  DWORD count = 0;
  CfgHdl* hdls = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgHdlByName(3, names, &count, &hdls, &ret), S_OK);
  ASSERT_EQ(count, 3u);
  ASSERT_NE(hdls, nullptr);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  EXPECT_EQ(hdls[0].isInstance, 1u);
  EXPECT_EQ(hdls[0].varSID, table.x.value());
  EXPECT_EQ(hdls[1].isInstance, 0u);
  EXPECT_EQ(hdls[2].varSID, table.y.value());
  CoTaskMemFree(hdls);
}

TEST_F(ConfigHandlesTest, SubHandlesOfAnUnknownNameAreNone) {
  // Starts at 7 so that the 0 afterwards must come from the call. With no handles there is no
  // array either, and nothing to free.
  DWORD count = 7;
  CfgHdl* hdls = nullptr;
  DWORD ret = 0;
  EXPECT_EQ(config->getCfgSubSymbHdlByName("nope", 1, &count, &hdls, &ret), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(hdls, nullptr);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
}

TEST_F(ConfigHandlesTest, SubHandlesOfAStructureFollowTheKindMask) {
  DWORD count = 0;
  CfgHdl* hdls = nullptr;
  DWORD ret = 0;
  // The structure's one member, p, is a variable, so this mask yields exactly one handle.
  ASSERT_EQ(config->getCfgSubSymbHdlByHdl(handleOf("plain"), CBoConfig::kCfgKindVariables, &count, &hdls, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(hdls[0].varSID, table.p.value());
  CoTaskMemFree(hdls);

  // Constants only: the variable member is left out.
  hdls = nullptr;
  // count still holds 1 from the call before, so the 0 below shows that it was written again.
  ASSERT_EQ(config->getCfgSubSymbHdlByHdl(handleOf("plain"), CBoConfig::kCfgKindConstants, &count, &hdls, &ret), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(hdls, nullptr);
}

TEST_F(ConfigHandlesTest, IdByName) {
  DWORD sid = 0;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgIDByName("x", &sid, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(sid, table.x.value());
  // sid still holds the id of x at this point. The failed search overwrites it with 0xFFFFFFFF, so
  // a caller cannot go on with the earlier id by mistake. The code is CFG_RET_NOT_FOUND, where the
  // list methods answer CFG_RET_LIST_ITEM.
  ASSERT_EQ(config->getCfgIDByName("nope", &sid, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  EXPECT_EQ(sid, 0xFFFFFFFFu);
}

TEST_F(ConfigHandlesTest, ArrayBoundsOfAScalarAreRefused) {
  // Markers: a refused call leaves the caller's bounds as they were, so only ret tells whether
  // they may be used.
  LONG lower = -5;
  LONG upper = -5;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgArrayBoundsByHdl(handleOf("x"), &lower, &upper, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE0C0031u);
  EXPECT_EQ(lower, -5);
  ASSERT_EQ(config->getCfgArrayBoundsByName("nope", &lower, &upper, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
}

TEST_F(ConfigHandlesTest, LongDescriptionMasksNeedNoContainer) {
  // This object has neither a container nor a started state; the mask is answered all the same. A
  // null pointer for it is reported in the HRESULT, not in ret.
  CComPtr<CConfigProbe> bare = testhost::make<CConfigProbe>();
  DWORD mask = 0;
  DWORD ret = 5;
  EXPECT_EQ(bare->getAvailableLongDscMasks(&mask, &ret), S_OK);
  EXPECT_EQ(mask, 0x3FFu);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(bare->getAvailableLongDscMasks(nullptr, &ret), E_POINTER);
}

TEST_F(ConfigHandlesTest, StreamWithoutContainerWritesNothing) {
  CComPtr<CConfigProbe> bare = testhost::make<CConfigProbe>();
  // The method has no separate ret: 0 means the stream was written, 0xFFFF that it failed.
  EXPECT_EQ(bare->getCfgStream(nullptr), 0xFFFF);
}

// --- IMC_InternalConfig ---

TEST_F(ConfigHandlesTest, InstanceValuesWithAnInvalidHandleStillModify) {
  DWORD ret = 0;
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(config->setCfgInstanceVal(CfgHdl{}, v, ESProtectObject, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_BAD_INST_HANDLE);
  // The state moves on from GS_Exclusive although the handle was refused: being marked as modified
  // does not depend on the values having been taken.
  EXPECT_EQ(config->getState(), GS_ExclusiveModified);
}

TEST_F(ConfigHandlesTest, InitialConfigurationModifies) {
  // Starts at 7, so the 0 below was written by the call.
  DWORD ret = 7;
  ASSERT_EQ(config->setCfgInitial(ESProtectObject, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(config->getState(), GS_ExclusiveModified);
}

TEST_F(ConfigHandlesTest, InstanceHandleOfAnUnknownBootSetLeavesTheHandle) {
  CfgHdl hdl{};
  // A marker: when nothing is found, the caller's handle keeps its content, so ret has to be
  // looked at before the handle is used.
  hdl.varSID = 77;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgInstanceHdl(0x1234, 0, ESProtectObject, &hdl, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  EXPECT_EQ(hdl.varSID, 77u);
}

// Without a callback there is nobody to tell the result to, so the refusal appears in ret alone
// while the HRESULT stays S_OK.
TEST_F(ConfigHandlesTest, CompleteCheckWithoutCallbackReportsNothing) {
  DWORD ret = 0;
  EXPECT_EQ(config->checkCfgAll(ESProtectObject, nullptr, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
}

TEST_F(ConfigHandlesTest, CompleteCheckReportsRefusalsToTheCallback) {
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  // The protection is checked before the start of the check: ESProtectProject is turned away here,
  // while ESProtectObject below gets further and fails only on the missing part.
  EXPECT_EQ(config->checkCfgAll(ESProtectProject, sink, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_PROTECTION);
  // The test container has no external-check part: the check cannot start.
  EXPECT_EQ(config->checkCfgAll(ESProtectObject, sink, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE13002Au);
  // Each refusal reaches the callback as a finished result with the same code as ret, in the order
  // of the calls. A client waiting for the end therefore hears it even if the check never began.
  EXPECT_EQ(sink->finishedResults(), (std::vector<DWORD>{CFG_RET_PROTECTION, 0xBE13002A}));
}

// --- the type container's address map: download telegrams and instance handles ---

namespace {

// Must differ from the index the sub-instance gets, otherwise the tests could not tell a mapped
// address from an index taken as it stands.
constexpr ULONG kSubTelAddress = 777;

// The type container of the table with one address pair: the sub-instance's index and its
// telegram address, read back through the "boot" section form.
class MappedHandlesTest : public ::testing::Test {
 protected:
  // Builds the address map by way of text: a throwaway container finds the index of "sub", the
  // unmapped type container is saved, the text is given one pair, and the result is loaded into
  // mapped. cont is then set up on mapped.
  MappedHandlesTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    table.fillWithSymbols(plain);
    {
      // The index the sub-instance will get.
      CfgCont probe{&table.holder, &plain};
      EXPECT_TRUE(probe.init());
      // cont repeats the same steps on the same table further down and is expected to give "sub"
      // the same index. Creating another instance before it in only one of the two places could
      // make the map point elsewhere.
      EXPECT_EQ(probe.createInstance("sub"), 0);
      subIndex = probe.getMainInst()->getSubInst(&table.sub)->getBfInstID().getIndex();
    }
    bftest::TextSection out;
    EXPECT_TRUE(plain.saveBfTypCont(out.section()));
    std::string bytes = out.bytes();
    // The last 0 in the saved text is the number of address pairs, as plain has none. This relies
    // on the count being the last number written.
    const size_t count = bytes.rfind('0');
    EXPECT_NE(count, std::string::npos) << bytes;
    bytes.replace(count, 1, "1");
    // With an index of 5, for example, an ending of "0 " becomes "1 5 777 ". The count has to be
    // raised as well, or the pair would not be read.
    bytes += std::to_string(subIndex) + " " + std::to_string(kSubTelAddress) + " ";
    bftest::TextSection in(bytes, 0);
    EXPECT_TRUE(mapped.loadBfTypCont(in.section())) << bytes;
    // Checks the edited text at once, so that a changed save format shows up here and not as a
    // puzzling failure in the tests.
    EXPECT_EQ(mapped.getTelAdr(static_cast<ULONG>(subIndex)), kSubTelAddress) << bytes;
    EXPECT_TRUE(cont.init());
    EXPECT_EQ(cont.createInstance("sub"), 0);
    config = testhost::make<CConfigProbe>();
    EXPECT_TRUE(config->setBfInstCont(&cont, 0));
    config->startIn(GS_Exclusive);
  }
  ~MappedHandlesTest() override {
    // Released before CoUninitialize, as the member would otherwise outlive it.
    config.Release();
    CoUninitialize();
  }

  // plain serves only as the source of the saved text; the instances and the configuration work
  // with mapped. cont comes after both the table and mapped, since it holds pointers to them.
  BfTable table;
  TestTypCont plain{&table.holder};
  TestTypCont mapped{&table.holder};
  CfgCont cont{&table.holder, &mapped};
  CComPtr<CConfigProbe> config;
  LONG subIndex = 0;
};

}  // namespace

TEST_F(MappedHandlesTest, StreamNamesTelegramsByTheirTelegramAddress) {
  CComPtr<IStream> stream;
  ASSERT_EQ(FsStream::create(&stream.p), S_OK);
  ASSERT_EQ(config->getCfgStream(stream), 0);
  LARGE_INTEGER start{};
  // Writing left the position at the end of the stream; without going back to the start the reader
  // would find no telegrams.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  FsSecBootTels tels(stream);
  ASSERT_EQ(tels.read(), 0);
  ASSERT_EQ(tels.telCount(), 1u);
  // 777 is the mapped address. The plain index of the sub-instance here would mean that the map
  // was not used for writing.
  EXPECT_EQ(tels.getNextTel(true)->getInstanceId(), kSubTelAddress);
}

TEST_F(MappedHandlesTest, InstanceHandleByTelegramAddressOrIndex) {
  struct Case {
    DWORD bootSet;
    DWORD address;
    DWORD ret;
  } cases[] = {
      {2, kSubTelAddress, 0},                           // mapped to the sub-instance
      {2, static_cast<DWORD>(subIndex), 0},             // not in the map: taken as the index itself
      {2, 0, CFG_RET_NOT_FOUND},                        // index 0 (the main instance) is no sub-instance
      {3, kSubTelAddress, CFG_RET_NOT_FOUND},           // no such boot set
      {2, 12345, CFG_RET_NOT_FOUND},                    // no instance
  };
  for (const Case& c : cases) {
    // Zeroed in every round, so an isInstance of 1 comes from this call and not from the row
    // before.
    CfgHdl hdl{};
    DWORD ret = 0;
    ASSERT_EQ(config->getCfgInstanceHdl(c.bootSet, c.address, ESProtectObject, &hdl, &ret), S_OK);
    EXPECT_EQ(ret, c.ret) << c.bootSet << "/" << c.address;
    // The handle is valid exactly when ret is 0. In the last row 12345 is not in the map, is tried
    // as an index and meets no instance; in the row before, the address is mapped but the boot set
    // is missing.
    EXPECT_EQ(hdl.isInstance, c.ret == 0 ? 1u : 0u) << c.bootSet << "/" << c.address;
  }
}

// An uploaded telegram goes back through the handle the instance itself gives for its address.
TEST_F(MappedHandlesTest, InstanceHandleTakesTheTelegramsValues) {
  CfgHdl hdl{};
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgInstanceHdl(2, kSubTelAddress, ESProtectObject, &hdl, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  constexpr LONG kUploaded = 4711;
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_I4;
  element.lVal = kUploaded;
  // One element, because the sub-instance has the single value v. The values travel as an array of
  // VARIANTs, matched by position.
  SAFEARRAY* array = SafeArrayCreateVectorEx(VT_VARIANT, 0, 1, nullptr);
  ASSERT_NE(array, nullptr);
  LONG index = 0;
  // The array takes a copy, so element stays the test's own; as a VT_I4 it needs no clearing.
  ASSERT_EQ(SafeArrayPutElement(array, &index, &element), S_OK);
  VARIANT values;
  VariantInit(&values);
  values.vt = VT_ARRAY | VT_VARIANT;
  values.parray = array;
  ASSERT_EQ(config->setCfgInstanceVal(hdl, values, ESProtectObject, &ret), S_OK);
  // values owns the array through parray, so this frees both and no SafeArrayDestroy may follow.
  // Reading v only afterwards also shows that the instance kept the number itself.
  VariantClear(&values);
  EXPECT_EQ(ret, 0u);
  VARIANT read;
  VariantInit(&read);
  // Read directly from the instance in the container, past the configuration, so that the check
  // does not depend on the code under test.
  ASSERT_TRUE(cont.getMainInst()->getSubInst(&table.sub)->getActVal("v", read));
  EXPECT_EQ(read.vt, VT_I4);
  EXPECT_EQ(read.lVal, kUploaded);
}

// --- device addresses ---

TEST_F(ConfigHandlesTest, StructuredVariableHasNoDeviceAddress) {
  // Zeros and a count of 9 are start values the refusal has to replace: the record is filled with
  // 0xEE and the count set to 0. The unknown handle further down is different, as there the zeros
  // stay.
  BYTE address[10] = {};
  DWORD count = 9;
  DWORD* words = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgBubAdrByHdl(handleOf("plain"), 0, 0, address, &count, &words, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE04003Cu);
  for (BYTE b : address) EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(words, nullptr);

  // An unknown handle leaves the address alone.
  BYTE untouched[10] = {};
  ASSERT_EQ(config->getCfgBubAdrByHdl(CfgHdl{}, 0, 0, untouched, &count, &words, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  EXPECT_EQ(untouched[0], 0);
}

TEST_F(ConfigHandlesTest, ScalarDeviceAddressNeedsTheObjectsAddress) {
  BYTE address[10] = {};
  DWORD count = 0;
  DWORD* words = nullptr;
  DWORD ret = 0;
  // Without a project the object's logical address is unknown.
  ASSERT_EQ(config->getCfgBubAdrByName("x", 0, 0, address, &count, &words, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(words, nullptr);
  // Asking for a system variable is refused first.
  ASSERT_EQ(config->getCfgBubAdrByName("x", 0, 2, address, &count, &words, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE040032u);

  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  constexpr GUID kObject = platform::makeGuid("7D21A0C4-3E5B-4A9F-8C61-0B4E2D7F9A13");
  testhost::ProjectObject object;
  object.name = "Heater_1";
  // The object number sits in the upper word: 3 | (9 << 16) = 0x00090003. The 9 comes back below
  // as objNumber and in the expected record.
  object.logicalAddress = 3u | (9u << 16);
  project->setObject(kObject, object);
  // The same GUID the project's object was entered under; the configuration finds its logical
  // address through it.
  config->CObjIdHolder::init(kObject);
  config->setContext(project->contextOf(kObject));
  ASSERT_EQ(config->getCfgBubAdrByName("x", 0, 0, address, &count, &words, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The record carries the device address of the value's online record.
  SyAddrDescr device;
  StASMBfOperandPtr x = cont.getOperandByName(String("x"));
  // The expected device address is fetched over a second path for the same operand, so the test
  // does not have to fix a number that depends on the table's layout.
  ASSERT_TRUE(config->getTISAddress(x.get(), 0, device));
  EXPECT_EQ(device.objNumber, 9);
  BubAnyPointer record;
  record.setExtendedStd(ST_TS_ELEMENTARY | ST_DINT, 9, device.address, 4);
  // Compares the whole 10-byte record, so a wrong type, object number, address or length is
  // noticed alike.
  EXPECT_EQ(std::vector<BYTE>(address, address + 10), std::vector<BYTE>(record.bytes(), record.bytes() + 10));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(StBubAddrList::tagOf(words[0]), ST_BUB_STD);
  CoTaskMemFree(words);
  // config belongs to the fixture and outlives the local project, so the context is taken away
  // before the project goes.
  config->setContext(nullptr);
}

// --- enumerations ---

namespace {

// The table with x of an enumeration type "Colour" { RED = 10, GREEN = 20 }.
class EnumHandlesTest : public ::testing::Test {
 protected:
  // The constants are made first, then the enumeration type from their ids, then the named type
  // Colour. x is changed over before the containers are filled, so that they are built from a
  // table in which x is already a Colour.
  EnumHandlesTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto ids = std::make_unique<StSymbEntryIDList>();
    LONG value = 10;
    for (const char* name : {"RED", "GREEN"}) {
      const StSymbEntryID id = table.make(name, ST_KIND_CONST, table.g, table.g, ST_ADDRESS_UNASSIGNED);
      // The value of an entry is the initial value of its constant: 10 for RED, and 20 for GREEN
      // after the step of 10.
      table.t.findEntry(id)->setInitCID(table.storeDint(value));
      value += 10;
      ids->push_back(id);
    }
    const StTypeID colours = table.t.types().addEnumType(ids, ST_DINT);
    colour = table.make("Colour", ST_KIND_USERTYPE, table.g, table.g, ST_ADDRESS_UNASSIGNED);
    table.t.findEntry(colour)->setTypeID(colours);
    // x needs both: the type id leads to the enumeration, the type reference to the entry that
    // names it.
    table.t.findEntry(table.x)->setTypeID(colours);
    table.t.findEntry(table.x)->setTypeRef(colour);
    table.fillWithSymbols(types);
    EXPECT_TRUE(cont.init());
    config = testhost::make<CConfigProbe>();
    EXPECT_TRUE(config->setBfInstCont(&cont, 0));
    config->startIn(GS_Exclusive);
  }
  ~EnumHandlesTest() override {
    config.Release();
    CoUninitialize();
  }

  BfTable table;
  StSymbEntryID colour;
  TestTypCont types{&table.holder};
  CfgCont cont{&table.holder, &types};
  CComPtr<CConfigProbe> config;
};

// The texts are separate allocations that only the entries point to, so they go before the array.
// The values here are VT_I4 and own nothing that would need clearing.
void freeEntries(CfgEnumEntry* entries, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(entries[i].name);
    CoTaskMemFree(entries[i].comment);
  }
  CoTaskMemFree(entries);
}

}  // namespace

// The entries come in the order in which their ids were put into the type, each with its own
// number.
TEST_F(EnumHandlesTest, EntriesWithValuesInOrder) {
  DWORD count = 0;
  CfgEnumEntry* entries = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgEnumEntryListByName("x", &count, &entries, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(entries[0].name, "RED");
  EXPECT_EQ(entries[0].value.vt, VT_I4);
  EXPECT_EQ(entries[0].value.lVal, 10);
  EXPECT_STREQ(entries[1].name, "GREEN");
  EXPECT_EQ(entries[1].value.lVal, 20);
  EXPECT_STREQ(entries[1].comment, "");  // the type has no comment texts
  freeEntries(entries, count);
}

TEST_F(EnumHandlesTest, NoEnumerationIsRefused) {
  // Starts at 3 to show that the refusal resets it. No array is handed out, so there is nothing to
  // free. A known variable of another type and an unknown name give different codes.
  DWORD count = 3;
  CfgEnumEntry* entries = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgEnumEntryListByName("y", &count, &entries, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE0C0021u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(entries, nullptr);
  ASSERT_EQ(config->getCfgEnumEntryListByName("nope", &count, &entries, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
}

TEST_F(ConfigHandlesTest, GlobalHandlesFollowTheKindMaskWithoutSubFunctions) {
  DWORD count = 0;
  CfgHdl* hdls = nullptr;
  DWORD ret = 0;
  // The global range holds @BfMain (a global variable, no variable kind) and four types, of
  // which SubType is a sub-function without instance at the main level.
  ASSERT_EQ(config->getCfgGlobalSymbHdl(CBoConfig::kCfgKindVariables, &count, &hdls, &ret), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(hdls, nullptr);
  EXPECT_EQ(ret, 0u);

  ASSERT_EQ(config->getCfgGlobalSymbHdl(CBoConfig::kCfgKindUserTypes, &count, &hdls, &ret), S_OK);
  EXPECT_EQ(count, 3u);  // @BfMainType, SubArr, PlainStruct: types are no operands, so invalid places
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  // An array exists although its places are invalid, so it has to be freed; only a count of 0
  // comes with a null pointer.
  CoTaskMemFree(hdls);
}

TEST_F(ConfigHandlesTest, GlobalHandlesNeedTheMainFunction) {
  // init() is not called on this container, so it has no main function. It is declared before the
  // configuration that points to it and is therefore destroyed after it.
  CfgCont empty{&table.holder, &types};
  CComPtr<CConfigProbe> other = testhost::make<CConfigProbe>();
  ASSERT_TRUE(other->setBfInstCont(&empty, 0));
  other->startIn(GS_Exclusive);
  DWORD count = 5;
  CfgHdl* hdls = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(other->getCfgGlobalSymbHdl(CBoConfig::kCfgKindVariables, &count, &hdls, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(hdls, nullptr);
}

TEST_F(ConfigHandlesTest, InstanceValuesGoToTheSubInstanceOfTheHandle) {
  // The fixture creates no sub-instance, and the handle of "sub" has to lead to one that can take
  // the values.
  ASSERT_EQ(cont.createInstance("sub"), 0);
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG index = 0;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 41;
  ASSERT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
  VARIANT in;
  VariantInit(&in);
  in.vt = VT_ARRAY | VT_VARIANT;
  in.parray = array;
  DWORD ret = 5;
  ASSERT_EQ(config->setCfgInstanceVal(handleOf("sub"), in, ESProtectObject, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // Frees the array held in in. value is a separate copy and is used again below.
  VariantClear(&in);
  // The operand of the full path "sub.v" is looked up after the write, so it shows the value now
  // held by the instance.
  StASMBfOperandPtr v = cont.getOperandByName(String("sub.v"));
  ASSERT_TRUE(v);
  VARIANT out;
  VariantInit(&out);
  ASSERT_TRUE(CfgVariantConvert::constVal2Variant(out, v->getActVal()));
  EXPECT_EQ(out.lVal, 41);
  // A plain value is no array.
  ASSERT_EQ(config->setCfgInstanceVal(handleOf("sub"), value, ESProtectObject, &ret), S_OK);
  EXPECT_NE(ret, 0u);
  // Only the upper word of the code is fixed here. The mask drops the lower one: 0xBE0C0031, for
  // example, would become 0xBE0C0000.
  EXPECT_EQ(ret & 0xFFFF0000u, 0xBE0C0000u);
}
