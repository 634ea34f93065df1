/*
 * Checks how memory segments of a connected instance are read, written and listed. A test
 * describes a segment by start and size and hands it to the segment operations, which pick the
 * standard or the device table by flag and cut a transfer into blocks of at most 1024 bytes. The
 * blocks end in a device memory that records each call and can be told to fail at a given one, so
 * the tests compare addresses, lengths and the number of calls as well as the data. The record
 * grows with each transfer, so a test that runs several cases clears it in between.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/st/symacc/engine/sy_online_segment.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"
#include "sy_online_fixtures.h"

namespace {

using sytest::DeviceMemory;
using sytest::EngineFixture;
using sytest::NamedIdent;
using sytest::TestSymbTable;

constexpr DWORD kSegmentFailed = SySegmentOperations::kFailed;

// The descriptor is zeroed first, so the words other than start and size are 0.
ESSegment segmentOf(DWORD start, DWORD size) {
  ESSegment segment{};
  segment.words[SySegmentOperations::kWordStart] = start;
  segment.words[SySegmentOperations::kWordSize] = size;
  return segment;
}

// A connected instance named "Motor1" whose standard table addresses segments by offset and
// whose device table (index 2) puts the data segment's byte in front.
class SegmentTest : public ::testing::Test, public EngineFixture {
 protected:
  // The same ident serves as the online interface and as the source of the object's name. Tests
  // can therefore take away the connection (online) or make the naming fail (ident.failure)
  // separately.
  SegmentTest() {
    table->initModeContext(nullptr, 3);
    device.initZeroAddressContext();
    bind(SySegmentOperations::kDeviceStab, device, 2);
    owner.instance().online = &ident;
    owner.instance().ident = &ident;
  }
  DeviceMemory& memory() { return owner.instance().device; }
  // The value depends on the offset from the start (3, 10, 17 and so on, modulo 256), so data read
  // from a shifted position does not match.
  void fill(DWORD address, DWORD count) {
    for (DWORD i = 0; i < count; ++i) memory().bytes[address + i] = static_cast<BYTE>(i * 7 + 3);
  }
  // The buffer belongs to the caller and is copied before it is freed. A null buffer gives an
  // empty vector whatever length says, so the 0xDEAD it starts with is not used as a size.
  std::vector<BYTE> read(DWORD flags, DWORD start, DWORD size, DWORD& result, HRESULT& hr) {
    DWORD length = 0xDEAD;
    BYTE* data = nullptr;
    hr = ops.readSegment(flags, segmentOf(start, size), &length, &data, &result);
    std::vector<BYTE> bytes(data, data + (data != nullptr ? length : 0));
    CoTaskMemFree(data);
    return bytes;
  }

  TestSymbTable device;
  NamedIdent ident{"Motor1"};
  SySegmentOperations ops{engine};
};

// 2500 bytes make 1024 + 1024 + 452, and each block starts 0x400 after the one before. Addressed
// by name, a block carries the plain offset and the object's name in lower case, "motor1" for
// "Motor1".
TEST_F(SegmentTest, ReadsBySegmentNameInBlocksOfAtMost1024Bytes) {
  fill(0x100, 2500);
  DWORD result = 0xDEAD;
  HRESULT hr = E_FAIL;
  const std::vector<BYTE> bytes = read(0, 0x100, 2500, result, hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(bytes.size(), 2500u);
  for (DWORD i = 0; i < 2500; ++i) ASSERT_EQ(bytes[i], static_cast<BYTE>(i * 7 + 3)) << i;

  const std::vector<DeviceMemory::Call>& calls = memory().calls;
  const DWORD addresses[] = {0x100, 0x500, 0x900};
  const DWORD lengths[] = {1024, 1024, 452};
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(calls[i].write);
    EXPECT_EQ(calls[i].addr.address, addresses[i]);
    EXPECT_EQ(calls[i].addr.word1, lengths[i]);
    EXPECT_EQ(calls[i].length, lengths[i]);
    EXPECT_EQ(calls[i].addr.valClass, 10u);
    EXPECT_EQ(calls[i].addr.word5, SySegmentOperations::kFormUnit);
    EXPECT_STREQ(calls[i].addr.unitName, "motor1");
    EXPECT_EQ(calls[i].curr, 1u);
    EXPECT_EQ(calls[i].currLast, 1u);
  }
}

// The device table adds its segment byte to the offset, 0xF4000000 + 0x40 = 0xF4000040, and this
// form sends no unit name. Exactly 1024 bytes fit one block, with no empty second call after it.
TEST_F(SegmentTest, DeviceAddressingKeepsTheSegmentByte) {
  fill(0xF4000040, 1024);
  DWORD result = 0xDEAD;
  HRESULT hr = E_FAIL;
  const std::vector<BYTE> bytes = read(SySegmentOperations::kFlagDevice, 0x40, 1024, result, hr);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(bytes.size(), 1024u);
  ASSERT_EQ(memory().calls.size(), 1u);
  EXPECT_EQ(memory().calls[0].addr.address, 0xF4000040u);
  EXPECT_EQ(memory().calls[0].addr.word5, SySegmentOperations::kFormSegment);
  EXPECT_STREQ(memory().calls[0].addr.unitName, "");
}

// The first block has already arrived when the second fails, yet the caller gets neither the
// partial data nor its length. A device code is passed on as it is; a failed HRESULT that comes
// without a code gets kSegmentFailed, so the result is not 0 after a failure.
TEST_F(SegmentTest, AFailedBlockHandsOutNothing) {
  struct Case {
    const char* name;
    DWORD failResult;
    HRESULT failHr;
    DWORD result;
  };
  const Case cases[] = {
      {"device code", 0xBE090030, S_OK, 0xBE090030},
      {"transfer failed without code", 0, E_FAIL, kSegmentFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory().calls.clear();
    memory().failAt = 2;
    memory().failResult = c.failResult;
    memory().failHr = c.failHr;
    DWORD length = 0xDEAD;
    BYTE* data = nullptr;
    DWORD result = 0;
    EXPECT_EQ(ops.readSegment(0, segmentOf(0, 2500), &length, &data, &result), c.failHr);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(memory().calls.size(), 2u);  // no block after the failing one
  }
}

// Each step removes the previous obstacle or sets up the next: first the consistency answer, then
// a table without segment access, then no table at all. None of them may reach the device, which
// the empty call record at the end confirms.
TEST_F(SegmentTest, TheCommonChecksComeFirst) {
  DWORD result = 0;
  HRESULT hr = E_FAIL;
  owner.consistency = 0xBE040033;
  read(0, 0, 16, result, hr);
  EXPECT_EQ(result, 0xBE040033u);
  EXPECT_EQ(owner.consistencyAsked, std::vector<LONG>{SyStabCont::kStandardStab});

  owner.consistency = 0;
  SyStSymbTable plain;  // no segment access in mode 0 without a context
  // The index has to be freed before another table takes it. The container outlives this test's
  // local plain, so plain is taken out again below before it goes out of scope.
  owner.cont.removeStab(SySegmentOperations::kDeviceStab);
  owner.cont.insertStab(SySegmentOperations::kDeviceStab, &plain, true);
  read(SySegmentOperations::kFlagDevice, 0, 16, result, hr);
  EXPECT_EQ(result, SyStSymbTable::kNoSegmentAccess);
  // Four bytes are announced with a null buffer: the table's refusal has to come before the data
  // is looked at.
  EXPECT_EQ(ops.writeSegment(SySegmentOperations::kFlagDevice, segmentOf(0, 16), 0, 4, nullptr, &result), S_OK);
  EXPECT_EQ(result, SyStSymbTable::kNoSegmentAccess);

  owner.cont.removeStab(SySegmentOperations::kDeviceStab);
  read(SySegmentOperations::kFlagDevice, 0, 16, result, hr);
  EXPECT_EQ(result, kSegmentFailed);
  EXPECT_TRUE(memory().calls.empty());
}

// This second fixture is not given the online interface and identity that SegmentTest sets up. The
// calls themselves succeed with S_OK and the failure is in the result; count starts at 1 to show
// that it is reset.
TEST_F(SegmentTest, ATypeHasNoSegments) {
  EngineFixture type;
  SySegmentOperations typeOps(type.engine);
  DWORD result = 0;
  DWORD count = 1;
  ESSegmentLayout* list = nullptr;
  EXPECT_EQ(typeOps.getSegmentLayout(0, segmentOf(0, 16), &count, &list, &result), S_OK);
  EXPECT_EQ(result, kSegmentFailed);
  EXPECT_EQ(count, 0u);
  DWORD length = 1;
  BYTE* data = nullptr;
  EXPECT_EQ(typeOps.readSegment(0, segmentOf(0, 16), &length, &data, &result), S_OK);
  EXPECT_EQ(result, kSegmentFailed);
  const BYTE byte = 1;
  EXPECT_EQ(typeOps.writeSegment(0, segmentOf(0, 16), 0, 1, &byte, &result), S_OK);
  EXPECT_EQ(result, kSegmentFailed);
}

// Without an online interface the instance has no back-end: a failure, never an empty success.
TEST_F(SegmentTest, ADisconnectedInstanceTransfersNothing) {
  // The identity stays set, so the missing online interface alone causes the failure. Here the
  // HRESULT fails too, whereas a type answers S_OK with the same result code.
  owner.instance().online = nullptr;
  DWORD result = 0;
  HRESULT hr = S_OK;
  EXPECT_TRUE(read(0, 0, 16, result, hr).empty());
  EXPECT_EQ(hr, E_NOINTERFACE);
  EXPECT_EQ(result, kSegmentFailed);
  const BYTE bytes[4] = {};
  EXPECT_EQ(ops.writeSegment(0, segmentOf(0, 16), 0, 4, bytes, &result), E_NOINTERFACE);
  EXPECT_EQ(result, kSegmentFailed);
}

// Reading by name needs the object's name for the block address, so the identity's HRESULT is
// returned before the first block is sent.
TEST_F(SegmentTest, AnIdentityThatCannotNameTheObjectEndsTheRead) {
  ident.failure = E_ACCESSDENIED;
  DWORD result = 0;
  HRESULT hr = S_OK;
  read(0, 0, 16, result, hr);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  EXPECT_TRUE(memory().calls.empty());
}

// The write's range check: start and size are the caller's signed words; their sum must not
// wrap past the segment's end.
TEST_F(SegmentTest, WriteRangeChecks) {
  struct Case {
    const char* name;
    LONG start;
    LONG size;
    DWORD result;
    size_t writes;
  };
  // A range may end exactly at the segment's end: 150 + 50 = 200 passes, 150 + 100 = 250 does not.
  // 0x7FFFFF00 + 0x200 is 0x80000100, negative as a signed 32-bit number, so a plain signed sum
  // compared with 200 would let it through. An empty range succeeds without a call.
  const Case cases[] = {
      {"whole segment", 0, 200, 0, 1},
      {"empty range", 100, 0, 0, 0},
      {"ends at the end", 150, 50, 0, 1},
      {"passes the end", 150, 100, kSegmentFailed, 0},
      {"negative start", -1, 10, SySegmentOperations::kNegativeRange, 0},
      {"negative size", 10, -1, SySegmentOperations::kNegativeRange, 0},
      {"sum wraps to a negative", 0x7FFFFF00, 0x200, kSegmentFailed, 0},
      {"largest start", INT_MAX, 1, kSegmentFailed, 0},
      {"largest size", 1, INT_MAX, kSegmentFailed, 0},
  };
  // The buffer holds 200 bytes while some refused cases name sizes up to INT_MAX, so the range
  // must be refused before any data is read.
  const std::vector<BYTE> data(200, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory().calls.clear();
    owner.consistencyAsked.clear();
    DWORD result = 0xDEAD;
    EXPECT_EQ(ops.writeSegment(0, segmentOf(0x40, 200), c.start, c.size, data.data(), &result), S_OK);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(memory().calls.size(), c.writes);
    // Negative words are refused ahead of the consistency check, so the owner is not even asked.
    if (c.result == SySegmentOperations::kNegativeRange) {
      EXPECT_TRUE(owner.consistencyAsked.empty());
    }
  }
}

TEST_F(SegmentTest, WritesInBlocksAndReadsTheSameBytesBack) {
  std::vector<BYTE> data(2500);
  // The pattern repeats every 251 bytes, which does not divide 1024: the second block starts with
  // 1024 % 251 = 20 and not 0, so swapped or repeated blocks show up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i % 251);
  DWORD result = 0xDEAD;
  ASSERT_EQ(ops.writeSegment(SySegmentOperations::kFlagDevice, segmentOf(0x20, 3000), 10,
                             static_cast<LONG>(data.size()), data.data(), &result),
            S_OK);
  EXPECT_EQ(result, 0u);
  // A copy is taken because the read further down adds its own calls to the same record.
  const std::vector<DeviceMemory::Call> writes = memory().calls;
  ASSERT_EQ(writes.size(), 3u);
  // Segment byte, segment start and write offset add up: 0xF4000000 + 0x20 + 10 = 0xF400002A, then
  // 0x400 more for each block.
  const DWORD addresses[] = {0xF400002A, 0xF400042A, 0xF400082A};
  const DWORD lengths[] = {1024, 1024, 452};
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(writes[i].write);
    EXPECT_EQ(writes[i].addr.address, addresses[i]);
    EXPECT_EQ(writes[i].length, lengths[i]);
    EXPECT_EQ(writes[i].addr.word5, SySegmentOperations::kFormSegment);
  }
  HRESULT hr = E_FAIL;
  // The write began 10 bytes into the segment at 0x20, so the read describes a segment that starts
  // at 0x2A.
  const std::vector<BYTE> back = read(SySegmentOperations::kFlagDevice, 0x2A, 2500, result, hr);
  EXPECT_EQ(back, data);
}

// Without the device flag the segment byte is absent: 0x20 + 10 = 0x2A, and the second block
// follows at 0x42A with the remaining 1100 - 1024 = 76 bytes.
TEST_F(SegmentTest, WriteByNameSendsTheSegmentAddressWithItsOffset) {
  const std::vector<BYTE> data(1100, 1);
  DWORD result = 0xDEAD;
  ASSERT_EQ(ops.writeSegment(0, segmentOf(0x20, 3000), 10, 1100, data.data(), &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(memory().calls.size(), 2u);
  EXPECT_EQ(memory().calls[0].addr.address, 0x2Au);
  EXPECT_EQ(memory().calls[1].addr.address, 0x42Au);
  EXPECT_EQ(memory().calls[1].length, 76u);
  EXPECT_EQ(memory().calls[1].addr.word5, SySegmentOperations::kFormUnit);
  EXPECT_STREQ(memory().calls[1].addr.unitName, "motor1");
}

// 2000 bytes would take two blocks; the second is not sent once the first has failed. The device
// code arrives in the result while the HRESULT stays S_OK.
TEST_F(SegmentTest, AFailedWriteBlockStopsTheLoop) {
  memory().failAt = 1;
  memory().failResult = 0xBE090030;
  const std::vector<BYTE> data(2000, 1);
  DWORD result = 0;
  EXPECT_EQ(ops.writeSegment(0, segmentOf(0, 2000), 0, 2000, data.data(), &result), S_OK);
  EXPECT_EQ(result, 0xBE090030u);
  EXPECT_EQ(memory().calls.size(), 1u);
}

// The variables are entered in the reverse order of their addresses, yet the list runs by offset.
// Offsets count from the segment's start: b at 0x20 gives 0 and a at 0x24 gives 4.
TEST_F(SegmentTest, LayoutListsTheVariablesOfTheSegment) {
  String a("a");
  String b("b");
  device.addInterfaceVarEntry(&a, StRangeID{0}, StRangeID{0}, StTypeID{ST_DINT}, StSymbEntryID::invalid,
                              ST_ACCESS_READWRITE, 0x24);
  device.addInterfaceVarEntry(&b, StRangeID{0}, StRangeID{0}, StTypeID{ST_REAL}, StSymbEntryID::invalid,
                              ST_ACCESS_READWRITE, 0x20);
  DWORD count = 0;
  ESSegmentLayout* list = nullptr;
  DWORD result = 0xDEAD;
  ASSERT_EQ(ops.getSegmentLayout(SySegmentOperations::kFlagDevice, segmentOf(0x20, 16), &count, &list, &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(list[0].offset, 0);
  EXPECT_STREQ(list[0].path, "b");
  EXPECT_EQ(list[0].typeNumber, ST_REAL);
  EXPECT_EQ(list[1].offset, 4);
  EXPECT_STREQ(list[1].path, "a");
  EXPECT_EQ(list[1].size, 4);
  // The caller owns the path and the initial value of each entry and releases them before the
  // array that holds them.
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(list[i].path);
    VariantClear(&list[i].initValue);
  }
  CoTaskMemFree(list);
  // The layout comes from the symbol table alone, without a transfer from the device.
  EXPECT_TRUE(memory().calls.empty());
}

}  // namespace
