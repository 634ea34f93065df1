/*
 * Runs the queries of SZLHelper against a device whose lists are preset, and checks result,
 * outputs and trace. A table drives the main test: a row installs its list answers in a new
 * device, calls one query through a small adapter and compares the outputs as text. The adapters
 * load the outputs with marker values first, so a row also shows whether a failing query left them
 * alone. Further tests look at the raw read with its header, the order of the station requests,
 * the four-byte word and the numbering of the station bits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "config_fixture.h"
#include "onl/YDBservice/szl_helper.h"
#include "testhost/device.h"
#include "ydb_fixture.h"

namespace {

using config_fixture::Be;
using config_fixture::Bytes;
using config_fixture::tracesAt;
using testhost::SzlList;

// A list with data: records of the given length, their count from the bytes.
SzlList szlList(WORD recordLength, WORD recordCount, Bytes bytes, size_t cutTo = SIZE_MAX) {
  // The leading zero is the return code, so the list counts as answered. The record count is taken
  // as given and not checked against the bytes, which lets a row claim 0xFFFF records over 40
  // bytes of data.
  return SzlList{0, recordLength, recordCount, std::move(bytes), cutTo};
}
// The count is an integer division: twelve bytes at the default length of 2 make six records, 39
// bytes at length 39 make one. The record length must not be zero.
SzlList records(const Bytes& bytes, WORD recordLength = 2) {
  return szlList(recordLength, static_cast<WORD>(bytes.size() / recordLength), bytes);
}
// An answer that consists of a return code alone, without records; a value other than zero makes
// the request fail.
SzlList code(DWORD value) { return SzlList{value, 0, 0, {}, SIZE_MAX}; }

// List id and index together select the answer; the same list may be installed several times under
// different indexes, as the station rows do.
struct ListAnswer {
  WORD listId;
  WORD index;
  SzlList list;
};

// One query against the device's answers: its result, its outputs as text, and the trace it
// leaves ("" for none) at the level.
struct SzlCase {
  const char* what;
  std::vector<ListAnswer> answers;
  // The common signature lets queries with different output types share one table: each adapter
  // turns its outputs into text.
  std::function<WORD(SZLHelper&, std::string&)> query;
  WORD result;
  std::string outs;
  // The level is set before the query runs, and the traces are collected at the same level
  // afterwards.
  int level;
  std::string trace;
};

// "99,99" in a row means that both outputs stayed untouched. The runtime-error row expects "0,1"
// with result 48: the third word reports the error 5, yet the first two words are still delivered.
WORD ram2Rom(SZLHelper& szl, std::string& outs) {
  DWORD state = 99;
  DWORD second = 99;
  const WORD result = szl.getRam2RomState(state, second);
  outs = std::to_string(state) + "," + std::to_string(second);
  return result;
}
WORD restart(SZLHelper& szl, std::string& outs) {
  DWORD state = 99;
  const WORD result = szl.getRestartState(state);
  outs = std::to_string(state);
  return result;
}
// The successful row answers the word 0x012A and expects 42, because only the low byte 0x2A
// reaches the output. std::to_string takes the BYTE as an integer, so digits are printed and not a
// character.
WORD reset(SZLHelper& szl, std::string& outs) {
  BYTE state = 99;
  const WORD result = szl.getResetState(state);
  outs = std::to_string(state);
  return result;
}
// The failing rows expect "0" and not the marker 99: unlike the other queries, this one clears its
// output before it knows the outcome.
WORD drive(SZLHelper& szl, std::string& outs) {
  DWORD value = 99;
  const WORD result = szl.getDrvConfiguration(value);
  outs = std::to_string(value);
  return result;
}
// The flag starts as false, so "true" in a denied row was written by the query: a device that
// denies access to its station lists is reported as busy, with result 0. A refusal with 0x4107
// gives result 24 and leaves false.
WORD station(SZLHelper& szl, std::string& outs) {
  bool busy = false;
  const WORD result = szl.getStationState(busy);
  outs = busy ? "true" : "false";
  return result;
}
// The failing rows expect the GUID of all ones and version 9.9 back, which proves that the stamp
// is written after all checks have passed and not field by field.
WORD deviceType(SZLHelper& szl, std::string& outs) {
  QVX_VersionStamp stamp{platform::makeGuid("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"), 9, 9};
  const WORD result = szl.getRtDeviceType(stamp);
  char text[64];
  std::snprintf(text, sizeof text, "%08X-%04X %u.%u", static_cast<unsigned>(stamp.guid.Data1), stamp.guid.Data2,
                stamp.major, stamp.minor);
  outs = text;
  return result;
}

// The device-type list: 20 bytes of other data, then the stamp as the device keeps it (GUID
// fields big-endian, counters big-endian), then `extra` bytes.
Bytes deviceTypeData(size_t extra = 0) {
  // Makes 20 + 16 + 4 = 40 bytes, the record length the successful row states; the row with 39
  // bytes must fail on its length.
  Be b;
  for (int i = 0; i < 20; ++i) b.u8(0xEE);
  // The first three GUID fields differ in every byte, so a field read in the wrong byte order
  // would show in the text "12345678-9ABC". The eight bytes that follow have no byte order.
  b.u32(0x12345678).u16(0x9ABC).u16(0xDEF0);
  for (int i = 0; i < 8; ++i) b.u8(i);
  // The second counter is 0x0102, which is 258 when read high byte first, hence "3.258" in the
  // row; the wrong order would give 513.
  b.u16(3).u16(0x0102);
  for (size_t i = 0; i < extra; ++i) b.u8(0);
  return b.b;
}

// The station list: one record (index 5, detail switch at byte 4).
SzlList stationList(WORD detail) { return szlList(6, 1, Be().u16(5).u16(0).u16(detail).b); }
// A station's state: bit 0 of byte 2 says the bits are valid.
SzlList stationState(BYTE bits) { return records({0, 0, bits, 0}, 4); }

// The rows ask for index 0 of these lists except for the last two: kDetail is asked with the index
// found in the station record, 5 here, and kState with indexes from 1 upwards.
constexpr WORD kRam = 0x6300;
constexpr WORD kRestart = 0x6301;
constexpr WORD kReset = 0x602C;
constexpr WORD kDrive = 0x6003;
constexpr WORD kType = 0x6001;
constexpr WORD kStations = 0x6004;
constexpr WORD kDetail = 0x6005;
constexpr WORD kState = 0x0294;

// The meaning of a return code depends on the query: 0xD406 gives 6 for ram2Rom, 29 for drive, and
// 0 with a busy flag for station. Likewise 0x4107 gives 29 for ram2Rom but 24 for reset and
// station. A change to a shared mapping therefore has to be checked against the rows of each
// query.
const std::vector<SzlCase>& szlCases() {
  // In the station rows the detail list names bit 2 when the detail switch is 0. State 0x05 has
  // bits 0 and 2 and means busy, 0x01 lacks bit 2, and 0x04 has bit 2 but lacks the valid bit 0,
  // so both give false. With the switch at 1 bit 3 is tested instead: 0x09 has bits 0 and 3 but
  // not bit 2, so "true" shows that the detail list was not followed.
  static const std::vector<SzlCase> cases = {
      {"ram2rom ok", {{kRam, 0, records(Be().u32(0).u32(1).u32(0).b)}}, ram2Rom, 0, "0,1", TRACE_ERROR, ""},
      {"ram2rom runtime error", {{kRam, 0, records(Be().u32(0).u32(1).u32(5).b)}}, ram2Rom, 48, "0,1", TRACE_ERROR,
       "RT-error Ram2Rom 5"},
      {"ram2rom denied", {{kRam, 0, code(0xD406)}}, ram2Rom, 6, "99,99", TRACE_NOTE, "SZL-access denied 0xD406"},
      {"ram2rom refused", {{kRam, 0, code(0x4107)}}, ram2Rom, 29, "99,99", TRACE_ERROR, "error GetSZLData 0x6300"},
      {"ram2rom short", {{kRam, 0, records(Be().u32(0).u32(1).b)}}, ram2Rom, 29, "99,99", TRACE_ERROR,
       "error GetSZLData 0x6300"},
      {"restart ok", {{kRestart, 0, records(Be().u32(7).u32(0).b)}}, restart, 0, "7", TRACE_ERROR, ""},
      {"restart runtime error", {{kRestart, 0, records(Be().u32(7).u32(2).b)}}, restart, 48, "7", TRACE_ERROR,
       "RT-error Restart 2"},
      {"restart denied", {{kRestart, 0, code(0xD406)}}, restart, 6, "99", TRACE_NOTE, "SZL-access denied 0xD406"},
      {"restart too long", {{kRestart, 0, records(Be().u32(7).u32(0).u32(0).b)}}, restart, 29, "99", TRACE_ERROR,
       "error GetSZLData 0x6301"},
      {"reset ok", {{kReset, 0, records(Be().u16(0x012A).u16(0).b)}}, reset, 0, "42", TRACE_ERROR, ""},
      {"reset refused 0x4107", {{kReset, 0, code(0x4107)}}, reset, 24, "99", TRACE_NOTE, "SZL-access denied 0x4107"},
      {"reset refused 0x011E", {{kReset, 0, code(0x011E)}}, reset, 24, "99", TRACE_NOTE, "SZL-access denied 0x011E"},
      {"reset refused 0x410E", {{kReset, 0, code(0x410E)}}, reset, 24, "99", TRACE_NOTE, "SZL-access denied 0x410E"},
      {"reset denied 0xD401", {{kReset, 0, code(0xD401)}}, reset, 6, "99", TRACE_NOTE, "SZL-access denied 0xD401"},
      {"reset denied 0xD406", {{kReset, 0, code(0xD406)}}, reset, 6, "99", TRACE_NOTE, "SZL-access denied 0xD406"},
      {"reset short", {{kReset, 0, records(Be().u16(1).b)}}, reset, 29, "99", TRACE_ERROR, "error GetSZLData 0x602C"},
      {"drive ok", {{kDrive, 0, records(Be().u32(1).u32(0xCAFE).b)}}, drive, 0, std::to_string(0xCAFE), TRACE_ERROR,
       ""},
      {"drive denied", {{kDrive, 0, code(0xD401)}}, drive, 9, "0", TRACE_WARNING, "SZL-access denied 0xD401"},
      {"drive other code", {{kDrive, 0, code(0xD406)}}, drive, 29, "0", TRACE_ERROR, "error GetSZLData 0x6003"},
      {"drive short", {{kDrive, 0, records(Be().u32(1).b)}}, drive, 29, "0", TRACE_ERROR, "error GetSZLData 0x6003"},
      {"device type ok", {{kType, 0, records(deviceTypeData(), 40)}}, deviceType, 0, "12345678-9ABC 3.258",
       TRACE_ERROR, ""},
      {"device type 39 bytes", {{kType, 0, records(Bytes(39, 0), 39)}}, deviceType, 127, "FFFFFFFF-FFFF 9.9",
       TRACE_ERROR, "invalid buffer length"},
      {"device type count 0xFFFF", {{kType, 0, szlList(40, 0xFFFF, deviceTypeData())}}, deviceType, 127,
       "FFFFFFFF-FFFF 9.9", TRACE_ERROR, "invalid block count in szl"},
      {"device type answer cut short", {{kType, 0, szlList(40, 1, deviceTypeData(), 7)}}, deviceType, 127,
       "FFFFFFFF-FFFF 9.9", TRACE_NOTE, "error getSZLData"},
      {"device type denied", {{kType, 0, code(0xD401)}}, deviceType, 127, "FFFFFFFF-FFFF 9.9", TRACE_ERROR,
       "invalid buffer length"},
      {"stations denied", {{kStations, 0, code(0xD406)}}, station, 0, "true", TRACE_NOTE,
       "SZL-access denied 0xD406"},
      {"stations refused", {{kStations, 0, code(0x4107)}}, station, 24, "false", TRACE_NOTE,
       "SZL-access denied 0x4107"},
      {"no station", {{kStations, 0, szlList(6, 0, {})}}, station, 0, "false", TRACE_NOTE, ""},
      {"station bit set",
       {{kStations, 0, stationList(0)}, {kDetail, 5, records({2, 0})}, {kState, 1, stationState(0x05)}},
       station,
       0,
       "true",
       TRACE_NOTE,
       ""},
      {"station bit clear",
       {{kStations, 0, stationList(0)}, {kDetail, 5, records({2, 0})}, {kState, 1, stationState(0x01)}},
       station,
       0,
       "false",
       TRACE_NOTE,
       ""},
      {"detail switch keeps bit 3",
       {{kStations, 0, stationList(1)}, {kDetail, 5, records({2, 0})}, {kState, 1, stationState(0x09)}},
       station,
       0,
       "true",
       TRACE_NOTE,
       ""},
      {"state bits not valid",
       {{kStations, 0, stationList(0)}, {kDetail, 5, records({2, 0})}, {kState, 1, stationState(0x04)}},
       station,
       0,
       "false",
       TRACE_NOTE,
       ""},
      {"station state refused", {{kStations, 0, stationList(0)}, {kState, 1, code(0x011E)}}, station, 24, "false",
       TRACE_NOTE, "SZL-access denied 0x011E"},
      {"station state denied", {{kStations, 0, stationList(0)}, {kState, 1, code(0xD401)}}, station, 0, "true",
       TRACE_NOTE, "SZL-access denied 0xD401"},
      {"station not ready, a later index answers",
       {{kStations, 0, stationList(0)},
        {kDetail, 5, records({2, 0})},
        {kState, 1, code(0xD402)},
        {kState, 2, stationState(0x05)}},
       station,
       0,
       "true",
       TRACE_NOTE,
       ""},
      {"station never ready", {{kStations, 0, stationList(0)}, {kState, 1, code(0xD402)}}, station, 0, "true",
       TRACE_NOTE, "SZL-access denied 0x4107"},
      {"station list too short for its record", {{kStations, 0, szlList(6, 1, {0, 5})}}, station, 29, "false",
       TRACE_ERROR, "error GetSZLData 0x6004"},
  };
  return cases;
}

class SzlHelperTest : public YdbFixture {
 protected:
  SzlHelperTest() {
    device = testhost::make<testhost::CHostDevice>();
    device->init((folder / "device").string());
    fake::state().reset();
  }
  ~SzlHelperTest() override { device.Release(); }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }

  CComPtr<testhost::CHostDevice> device;
};

TEST_F(SzlHelperTest, EachQueryAnswersFromTheDevicesLists) {
  for (const SzlCase& c : szlCases()) {
    // Each row gets its own device, so that lists installed by earlier rows cannot answer. It
    // needs no init here, as the lists are held without files.
    device = testhost::make<testhost::CHostDevice>();
    for (const ListAnswer& a : c.answers) device->setSzlList(a.listId, a.index, a.list);
    // This call sets the level and drops what earlier rows have traced; the one after the query
    // returns what was traced since.
    tracesAt(c.level);
    SZLHelper szl(online());
    std::string outs;
    EXPECT_EQ(c.query(szl, outs), c.result) << c.what;
    EXPECT_EQ(outs, c.outs) << c.what;
    const std::vector<std::string> traces = tracesAt(c.level);
    // An empty expectation demands that nothing was traced at all, while a text is compared with
    // the last trace only.
    if (c.trace.empty())
      EXPECT_TRUE(traces.empty()) << c.what << ": " << (traces.empty() ? "" : traces.front());
    else
      EXPECT_EQ(traces.back(), c.trace) << c.what;
  }
}

TEST_F(SzlHelperTest, ReadSZLGivesTheDataBehindTheHeaderAndTheHeaderInHostOrder) {
  device->setSzlList(0x1234, 7, szlList(3, 2, {1, 2, 3, 4, 5, 6}));
  SZLHelper szl(online());
  Bytes data;
  SzlHeader header;
  EXPECT_EQ(szl.readSZL(0x1234, 7, data, &header), 0);
  EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(header.listId, 0x1234);
  EXPECT_EQ(header.index, 7);
  EXPECT_EQ(header.recordLength, 3);
  EXPECT_EQ(header.recordCount, 2);
  EXPECT_EQ(device->szlRequests(), (std::vector<testhost::SzlRequest>{{0x1234, 7, 1000}}));

  // The header has four words, eight bytes, so an answer cut to seven cannot hold it. The data
  // vector still has the six bytes of the first read and must come back empty.
  device->setSzlList(0x1234, 8, szlList(3, 2, {1, 2, 3}, 7));
  EXPECT_EQ(szl.readSZL(0x1234, 8, data), E_FAIL) << "seven bytes are no header";
  EXPECT_TRUE(data.empty());
  // The device's code is passed on unchanged as an HRESULT. 0x4107 has its top bit clear, so
  // SUCCEEDED would accept it: callers have to compare the result with 0.
  EXPECT_EQ(szl.readSZL(0x1234, 9, data), static_cast<HRESULT>(0x4107)) << "a list the device does not have";
}

TEST_F(SzlHelperTest, TheStationQueryAsksTheListsInItsOrder) {
  // No detail list is installed, and the query has to go on without it. Index 1 answers "not
  // ready", index 2 does not exist, and index 3 answers with the valid bit alone, which means not
  // busy.
  device->setSzlList(kStations, 0, stationList(0));
  device->setSzlList(kState, 1, code(0xD402));
  device->setSzlList(kState, 3, stationState(1));
  SZLHelper szl(online());
  bool busy = true;
  EXPECT_EQ(szl.getStationState(busy), 0);
  EXPECT_FALSE(busy);
  std::vector<std::pair<WORD, WORD>> asked;
  for (const testhost::SzlRequest& r : device->szlRequests()) asked.emplace_back(r.listId, r.index);
  // Index 1 appears twice: once as the first attempt and once as the start of the retry loop,
  // which then counts up to 3.
  EXPECT_EQ(asked, (std::vector<std::pair<WORD, WORD>>{
                       {kStations, 0}, {kDetail, 5}, {kState, 1}, {kState, 1}, {kState, 2}, {kState, 3}}))
      << "the retries stop at the first success of the one station";
}

TEST_F(SzlHelperTest, Szl6502WordNeedsFourBytes) {
  SZLHelper szl(online());
  DWORD value = 0;
  device->setSzlList(0x6502, 0, records(Be().u32(0xA1B2C3D4).b, 4));
  EXPECT_TRUE(szl.getSzl6502Word(value));
  EXPECT_EQ(value, 0xA1B2C3D4u);
  // Two records make eight bytes, and the query refuses them as well: the length has to be exactly
  // four. The last check shows that neither failure changed the value.
  device->setSzlList(0x6502, 0, records(Be().u32(1).u32(2).b, 4));
  EXPECT_FALSE(szl.getSzl6502Word(value));
  device->setSzlList(0x6502, 0, code(0xD401));
  EXPECT_FALSE(szl.getSzl6502Word(value));
  EXPECT_EQ(value, 0xA1B2C3D4u);
}

TEST(SzlStationBit, BitNumbersUpToSevenTestThatBitHigherOnesTheNumberLessSevenFifteenOnAlwaysSet) {
  // The bit of the byte each bit number tests; -1: set whatever the byte.
  const int tested[21] = {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1};
  for (DWORD n = 0; n <= 20; ++n) {
    for (int bit = 0; bit < 8; ++bit) {
      // With a single bit set, a test of the wrong bit gives a different answer for some byte of
      // the loop.
      const auto only = static_cast<BYTE>(1u << bit);
      const bool expected = tested[n] < 0 || tested[n] == bit;
      EXPECT_EQ(SZLHelper::isStationBitSet(only, n), expected) << "bit number " << n << ", byte bit " << bit;
    }
    // The zero byte tells the numbers from 15 on, which count as set without looking at the byte,
    // from those that test a bit.
    EXPECT_EQ(SZLHelper::isStationBitSet(0x00, n), tested[n] < 0) << n;
  }
}

}  // namespace
