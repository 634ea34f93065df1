// HMI addresses of SymbolAccessImpl: single addresses by handle and name, the option word's
// filter, and address lists with their ESBubAddress records.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/engine/sy_bub_address.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/taskmem.h"
#include "platform/taskmem_faults.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::HandleList;
using sytest::TableBuilder;

using HmiBytes = std::array<BYTE, BubAnyPointer::kSize>;

// The standard table of EngineFixture (no HMI context until a test sets one) and, at index 1,
// the object's system variables pos DINT, temp REAL in the object's address context: their
// addresses are 0xA1 records of object number 5.
class SyAccessHmi : public ::testing::Test, public EngineFixture {
 protected:
  SyAccessHmi() {
    sys.sysVar("pos", ST_DINT).sysVar("temp", ST_REAL);
    sysTable = sytest::systemVariables(sys);
    owner.cont.insertStab(1, sysTable.get(), true, false, nullptr);
    owner.cont.setLogAddr(CLogAddr(3, 5));
    sysTable->initAddressContext(0x00050001);
  }
  // Exported globals of the HMI context have 0x10 records of block 7.
  void hmiContext() {
    std::unique_ptr<StBubAddressTranslate> none;
    table->setHmiContext(7, none);
    for (const char* name : {"count", "samples"}) table->setEntryScope(builder.id(name), ST_SCOPE_EXPORT);
  }
  HandleList handles(std::vector<const char*> names) {
    HandleList list;
    EXPECT_EQ(engine.getHdlByName(static_cast<DWORD>(names.size()), names.data(), &list.count, &list.array,
                                  &list.result),
              S_OK);
    return list;
  }
  // The address the table itself gives the name's operand, with its words.
  CBubAddress expected(const char* name) {
    OperandEntryAuto entry;
    EXPECT_EQ(find(name, entry), 0u);
    CBubAddress bub;
    EXPECT_TRUE(owner.cont.getStab(entry.getStabNo())->getBubAddress(0, entry.getOperand(), bub.address, &bub.words));
    return bub;
  }

  struct Single {
    ~Single() { CoTaskMemFree(words); }
    HmiBytes address{};
    DWORD count = 0xDEAD;
    DWORD* words = nullptr;
    DWORD result = 0xDEAD;
  };
  Single byName(const char* name, DWORD option = 0, BYTE prefill = 0x55) {
    Single s;
    s.address.fill(prefill);
    EXPECT_EQ(engine.getAddrByName(name, 0, option, s.address.data(), &s.count, &s.words, &s.result), S_OK);
    return s;
  }

  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
};

HmiBytes hmiBytesOf(const BubAnyPointer& p) {
  HmiBytes b;
  std::memcpy(b.data(), p.bytes(), b.size());
  return b;
}

std::vector<DWORD> hmiWordsOf(const StBubAddrList& list) {
  std::vector<DWORD> words;
  for (LONG i = 0; i < list.getLength(); ++i) words.push_back(list.getWord(i));
  return words;
}

TEST(ESBubAddressRecord, FieldsStandInTheHostsOrderAtPointerWidth) {
  EXPECT_EQ(offsetof(ESBubAddress, address), 0u);
  EXPECT_EQ(offsetof(ESBubAddress, wordCount), 12u);
  EXPECT_EQ(offsetof(ESBubAddress, words), 16u);
  EXPECT_EQ(sizeof(ESBubAddress), 24u);
}

// A global of the HMI context (0x10 record of block 7) and an array with its element's word;
// a system variable of the object (0xA1).
TEST_F(SyAccessHmi, AddressAndWordsByNameAndHandle) {
  hmiContext();
  for (const char* name : {"count", "samples", "temp"}) {
    SCOPED_TRACE(name);
    const CBubAddress want = expected(name);
    Single got = byName(name);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.address, hmiBytesOf(want.address));
    ASSERT_EQ(got.count, static_cast<DWORD>(want.words.getLength()));
    EXPECT_EQ(std::vector<DWORD>(got.words, got.words + got.count), hmiWordsOf(want.words));

    HandleList handle = handles({name});
    Single viaHandle;
    ASSERT_EQ(engine.getAddrByHdl(handle.array[0], 0, 0, viaHandle.address.data(), &viaHandle.count,
                                  &viaHandle.words, &viaHandle.result),
              S_OK);
    EXPECT_EQ(viaHandle.result, 0u);
    EXPECT_EQ(viaHandle.address, got.address);
    EXPECT_EQ(viaHandle.count, got.count);
  }
  EXPECT_EQ(expected("samples").address.getSyntax(), 0x10);
  EXPECT_EQ(expected("samples").address.getCount(), 10);
  EXPECT_EQ(hmiWordsOf(expected("samples").words).size(), 2u);  // the array and its element
  EXPECT_EQ(expected("temp").address.getSyntax(), BubAnyPointer::SYNTAX_EXTENDED);
}

// Without the HMI context a global has no address: ten 0xEE bytes and 0xBE04003C, no words.
TEST_F(SyAccessHmi, NoAddressFillsTheBufferWithEE) {
  Single got = byName("count");
  EXPECT_EQ(got.result, kSyRetNoHmiAddress);
  HmiBytes ee;
  ee.fill(0xEE);
  EXPECT_EQ(got.address, ee);
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.words, nullptr);
}

// Option bit 1 keeps only 0xA1 and 0xA2: a 0x10 record is refused and the buffer keeps what it
// held; the object's 0xA1 record passes.
TEST_F(SyAccessHmi, OptionBitOneKeepsOnlyTheExtendedForms) {
  hmiContext();
  const DWORD extendedOnly = SymbolAccessImpl::kHmiOptionExtendedOnly;
  Single refused = byName("count", extendedOnly, 0x55);
  EXPECT_EQ(refused.result, kSyRetNoSysVar);
  HmiBytes untouched;
  untouched.fill(0x55);
  EXPECT_EQ(refused.address, untouched);
  EXPECT_EQ(refused.words, nullptr);
  Single kept = byName("temp", extendedOnly);
  EXPECT_EQ(kept.result, 0u);
  EXPECT_EQ(kept.address[0], BubAnyPointer::SYNTAX_EXTENDED);
}

TEST_F(SyAccessHmi, NamesAndHandlesThatDoNotResolve) {
  Single missing = byName("nosuch");
  EXPECT_EQ(missing.result, kSyRetNameNotFound);
  VARIANT junk;
  VariantInit(&junk);
  junk.vt = VT_I4;
  Single bad;
  ASSERT_EQ(engine.getAddrByHdl(junk, 0, 0, bad.address.data(), &bad.count, &bad.words, &bad.result), S_OK);
  EXPECT_EQ(bad.result, kSyRetWrongType);
  EXPECT_EQ(engine.getAddrByName("count", 0, 0, nullptr, &bad.count, &bad.words, &bad.result), E_POINTER);
}

struct BubList {
  ~BubList() { freeBubAddressList(array, count); }
  DWORD count = 0xDEAD;
  ESBubAddress* array = nullptr;
  DWORD result = 0xDEAD;
};

// Three handles whose second has no address (a global outside the HMI context): three
// records, result 30; the instance readies each table once.
TEST_F(SyAccessHmi, ListWithAFailingAddressKeepsEveryElement) {
  sytest::RecordingInstance& instance = owner.instance();
  HandleList list = handles({"temp", "count", "pos"});
  ASSERT_EQ(list.count, 3u);
  BubList out;
  ASSERT_EQ(engine.getAddrListByHdl(3, list.array, 0, 0, &out.count, &out.array, &out.result), S_OK);
  EXPECT_EQ(out.result, 30u);
  ASSERT_EQ(out.count, 3u);
  const CBubAddress temp = expected("temp");
  EXPECT_EQ(std::memcmp(out.array[0].address, temp.address.bytes(), BubAnyPointer::kSize), 0);
  EXPECT_EQ(out.array[0].wordCount, static_cast<DWORD>(temp.words.getLength()));
  ASSERT_NE(out.array[0].words, nullptr);
  EXPECT_EQ(out.array[0].words[0], temp.words.getWord(0));
  EXPECT_EQ(out.array[1].address[0], 0);  // as the builder left it: cleared
  EXPECT_EQ(out.array[1].words, nullptr);
  EXPECT_EQ(std::memcmp(out.array[2].address, expected("pos").address.bytes(), BubAnyPointer::kSize), 0);
  EXPECT_EQ(instance.addressContexts, (std::vector<LONG>{1, 0}));
}

// A handle that does not decode ends the list with its status; the elements before it stay.
TEST_F(SyAccessHmi, AHandleThatDoesNotDecodeEndsTheList) {
  HandleList list = handles({"temp", "pos"});
  VariantClear(&list.array[1]);
  list.array[1].vt = VT_I4;
  BubList out;
  ASSERT_EQ(engine.getAddrListByHdl(2, list.array, 0, 0, &out.count, &out.array, &out.result), S_OK);
  EXPECT_EQ(out.result, kSyRetWrongType);
  EXPECT_EQ(out.count, 1u);
}

TEST_F(SyAccessHmi, ListOutOfMemory) {
  HandleList list = handles({"temp"});
  BubList out;
  PlatformTaskMemFailAfter(0);
  const HRESULT hr = engine.getAddrListByHdl(1, list.array, 0, 0, &out.count, &out.array, &out.result);
  PlatformTaskMemFailAfter(-1);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(out.array, nullptr);
  EXPECT_EQ(out.count, 0u);
}

}  // namespace
