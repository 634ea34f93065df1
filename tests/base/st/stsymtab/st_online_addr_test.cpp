/*
 * Checks the ten-byte pointer records, the addresses with their ordering, and the word lists used
 * for online access. The pointer tests fill a BubAnyPointer with one setter and compare it byte by
 * byte, then read the values back with the getters. The StTISAddress tests look at the name buffer
 * and at which extra fields count in a comparison. The StBubAddrList tests pack words into a list
 * of fixed length and then copy it.
 */
#include "base/st/stsymtab/st_online_addr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "st_test_util.h"

TEST(BubAnyPointer, AnyPointerRecordsByteByByte) {
  struct Case {
    const char* what;
    LONG valClass;
    LONG selector;
    DWORD byteOffset;
    // 0 stands for no bit, and a larger value is the bit number plus one, so that bit 0 can be
    // told apart from none.
    LONG bitPlusOne;
    DWORD count;
    USHORT block;
    std::vector<int> bytes;
  };
  // The bytes are 0x10, the transport type, the count, the block number, the area and a 24-bit bit
  // address, with the high byte first. The address is the byte offset times 8 plus the bit: byte
  // 10 gives 80, which is 0x50, and byte 4 bit 3 gives 35, which is 0x23. A bit access has
  // transport type 1 whatever the value class is.
  const std::array<Case, 5> cases{{
      {"INT at byte 10 of block 7", ST_VC_INT, BubAnyPointer::SELECT_BLOCK, 10, 0, 1, 7,
       {0x10, 0x05, 0x00, 0x01, 0x00, 0x07, 0x84, 0x00, 0x00, 0x50}},
      {"bit 3 of input byte 4", ST_VC_USINT, BubAnyPointer::SELECT_INPUT, 4, 4, 1, 9,
       {0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x81, 0x00, 0x00, 0x23}},
      {"20 REALs of output at 0x1234", ST_VC_REAL, BubAnyPointer::SELECT_OUTPUT, 0x1234, 0, 20, 0,
       {0x10, 0x08, 0x00, 0x14, 0x00, 0x00, 0x82, 0x00, 0x91, 0xA0}},
      {"LREAL at a large offset of block 0x0102", ST_VC_LREAL, BubAnyPointer::SELECT_BLOCK, 0x12345, 0, 0x0203,
       0x0102, {0x10, 0x30, 0x02, 0x03, 0x01, 0x02, 0x84, 0x09, 0x1A, 0x28}},
      {"STRING of 80 characters", ST_VC_STRING, BubAnyPointer::SELECT_BLOCK, 2, 0, 80, 1,
       {0x10, 0x33, 0x00, 0x50, 0x00, 0x01, 0x84, 0x00, 0x00, 0x10}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BubAnyPointer p;
    ASSERT_TRUE(p.setAnyPointer(c.valClass, c.selector, c.byteOffset, c.bitPlusOne, c.count, c.block));
    EXPECT_EQ(sttest::recordBytes(p), c.bytes);
    EXPECT_EQ(p.getAddressWord(), c.byteOffset);
    EXPECT_EQ(p.getBitNumber(), c.bitPlusOne > 0 ? c.bitPlusOne - 1 : 0);
    EXPECT_EQ(p.getCount(), c.count);
  }
}

TEST(BubAnyPointer, RefusalsLeaveAClearedRecord) {
  BubAnyPointer p;
  // A valid record comes first, so that the zero bytes expected below can only come from the
  // refused call.
  ASSERT_TRUE(p.setAnyPointer(ST_VC_INT, 2, 1, 0, 1, 1));
  EXPECT_FALSE(p.setAnyPointer(ST_VC_STRUCT, 2, 1, 0, 1, 1));  // no transport type
  EXPECT_EQ(sttest::recordBytes(p), std::vector<int>(10, 0));
  EXPECT_FALSE(p.setAnyPointer(ST_VC_INT, 2, 1, 0, 0, 1));    // count 0
  EXPECT_FALSE(p.setAnyPointer(ST_VC_INT, 3, 1, 0, 1, 1));    // no such area
  EXPECT_FALSE(p.setAnyPointer(ST_VC_USINT, 0, 1, 2, 2, 0));  // a bit with count 2
  EXPECT_FALSE(p.setAnyPointer(ST_VC_USINT, 0, 1, 9, 1, 0));  // bit 8
  // 0x200000 times 8 is 0x1000000, which needs a 25th bit.
  EXPECT_FALSE(p.setAnyPointer(ST_VC_INT, 2, 0x200000, 0, 1, 0));  // beyond 24 bits of bit address
  // ST_INT is not one of the time types this setter accepts.
  EXPECT_FALSE(p.setTimeAnyPointer(ST_INT, 0, 1, 0));
  EXPECT_FALSE(p.setSysVarPointer(1, ST_VC_STRING, 1, 1, 0, false));  // transport types 2..8 only
  EXPECT_TRUE(p.setSysVarPointer(1, ST_VC_USINT, 1, 1, 0, false));
  EXPECT_FALSE(p.setSysVarPointer(1, ST_VC_LREAL, 1, 1, 0, false));
  EXPECT_FALSE(p.setTranslatedPointer(1, ST_VC_LREAL, 1, 1));
}

TEST(BubAnyPointer, SelectorOutsideBlocksWritesNoBlockNumber) {
  BubAnyPointer p;
  // The block number passed is 0x0707, but bytes 4 and 5 stay 0 because the output area has no
  // blocks.
  ASSERT_TRUE(p.setAnyPointer(ST_VC_INT, BubAnyPointer::SELECT_OUTPUT, 2, 0, 1, 0x0707));
  EXPECT_EQ(p.bytes()[4], 0);
  EXPECT_EQ(p.bytes()[5], 0);
}

TEST(BubAnyPointer, TimeExtendedSysVarAndTranslatedForms) {
  BubAnyPointer p;
  // Byte 6 becomes bit address 48, which is 0x30, as in the plain form.
  ASSERT_TRUE(p.setTimeAnyPointer(ST_DT, 6, 2, 0x0A0B));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0x10, 0x0E, 0x00, 0x02, 0x0A, 0x0B, 0x84, 0x00, 0x00, 0x30}));
  EXPECT_EQ(p.getTypeSpec(), fromBasicType(ST_DT));

  // The first byte tells the forms apart: 0xA1 here, 0xA2 for system variables and 0xA3 for
  // translated pointers. The last four bytes hold the whole 32-bit address, with no shift to bits.
  ASSERT_TRUE(p.setExtendedStd(fromBasicType(ST_UDINT), 0x0102, 0xFA123456, 4));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0xA1, 0x06, 0x00, 0x04, 0x01, 0x02, 0xFA, 0x12, 0x34, 0x56}));
  StTypeSpec word = 0;
  USHORT to = 0;
  DWORD address = 0;
  DWORD size = 0;
  ASSERT_TRUE(p.getExtendedStd(word, to, address, size));
  EXPECT_EQ(word, fromBasicType(ST_UDINT));
  EXPECT_EQ(to, 0x0102);
  EXPECT_EQ(address, 0xFA123456u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(p.getAddressWord(), 0xFA123456u);

  ASSERT_TRUE(p.setSysVarPointer(3, ST_VC_DINT, 0x0123, 10, 7, true));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0xA2, 0x07, 0x00, 0x0A, 0x00, 0x03, 0x01, 0x23, 0x00, 0x07}));
  // The address word joins the two halves, 0x0123 above and 7 below. With the last argument false,
  // the 7 is left out of the record.
  EXPECT_EQ(p.getAddressWord(), 0x01230007u);
  ASSERT_TRUE(p.setSysVarPointer(3, ST_VC_DINT, 0x0123, 10, 7, false));
  EXPECT_EQ(p.bytes()[9], 0);

  ASSERT_TRUE(p.setTranslatedPointer(0x0506, ST_VC_REAL, 0x0708, 0x090A));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0xA3, 0x08, 0x00, 0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}));
  USHORT context = 0;
  USHORT owner = 0;
  USHORT entry = 0;
  ASSERT_TRUE(p.getTranslatedPointer(context, owner, entry));
  EXPECT_EQ(context, 0x0506);
  EXPECT_EQ(owner, 0x0708);
  EXPECT_EQ(entry, 0x090A);
  // The getters check the form of the record first. On a translated pointer the extended getter
  // refuses, and the address word is 0.
  EXPECT_FALSE(p.getExtendedStd(word, to, address, size));
  EXPECT_EQ(p.getAddressWord(), 0u);
}

// Transport type 0 means that a value class cannot be transported. In the other direction an
// unknown transport type gives type word 0.
TEST(BubAnyPointer, TransportTypesOfValueClassesAndBack) {
  const std::array<std::pair<LONG, int>, 13> classes{{{ST_VC_SINT, 3}, {ST_VC_INT, 5}, {ST_VC_DINT, 7},
                                                       {ST_VC_LINT, 50}, {ST_VC_USINT, 2}, {ST_VC_UINT, 4},
                                                       {ST_VC_UDINT, 6}, {ST_VC_ULINT, 49}, {ST_VC_REAL, 8},
                                                       {ST_VC_LREAL, 48}, {ST_VC_STRING, 51}, {ST_VC_STRUCT, 0},
                                                       {ST_VC_NONE, 0}}};
  for (auto [vc, tt] : classes) EXPECT_EQ(transportTypeOfValClass(vc), tt) << vc;
  EXPECT_EQ(typeSpecOfTransportType(2), fromBasicType(ST_USINT));
  EXPECT_EQ(typeSpecOfTransportType(49), fromBasicType(ST_ULINT));
  EXPECT_EQ(typeSpecOfTransportType(51), ST_TS_STRING);
  EXPECT_EQ(typeSpecOfTransportType(12), 0u);
  EXPECT_EQ(transportTypeOfTypeSpec(fromBasicType(ST_WORD)), 4);
  EXPECT_EQ(transportTypeOfTypeSpec(fromBasicType(ST_TIME)), 11);
  EXPECT_EQ(transportTypeOfTypeSpec(ST_TS_ANYSTRUCT), 0);
}

TEST(StTISAddress, UnitNamesAreCutAt127CharactersAndTerminated) {
  StTISAddress r;
  // The buffer is filled first, so that the terminator must have been written by setUnitName and
  // was not there by chance.
  std::memset(r.extra, 'x', sizeof r.extra);
  const std::string longName(300, 'U');
  r.setUnitName(longName.c_str());
  EXPECT_EQ(std::string(r.getUnitName()), std::string(127, 'U'));
  EXPECT_EQ(r.extra[127], 0);
  r.setUnitName("Main");
  EXPECT_STREQ(r.getUnitName(), "Main");
  EXPECT_EQ(r.extra[5], 0);  // the longer name before leaves nothing behind
}

TEST(StTISAddress, EqualityAndOrderByKind) {
  StTISAddress a;
  a.valClass = ST_VC_INT;
  a.address = 100;
  StTISAddress b = a;
  b.typeWord = 0x1234;  // takes no part
  // b keeps this kind to the end while a goes through the kinds under test. Since a and b still
  // compare equal, the kind itself takes no part. It decides which part of extra is looked at.
  b.kind = ST_TIS_NONE;
  a.kind = ST_TIS_BLOCK_GLOBAL;
  a.setExtraWord(7);
  b.setExtraWord(7);
  EXPECT_TRUE(a == b);
  b.setExtraWord(8);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a < b);

  a.kind = ST_TIS_TO_SYSVAR;  // only the first 16 bits count
  // The low halves are both 5 and just the upper halves differ, so neither address comes before
  // the other.
  a.setExtraWord(0x00010005);
  b.setExtraWord(0x00020005);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);

  a.kind = ST_TIS_UNIT_GLOBAL;
  a.setUnitName("Alpha");
  b.setUnitName("Beta");
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a < b);

  a.kind = ST_TIS_SYSVAR_NUMBER;
  // The first number of the pair leads: 1 comes before 2, although 9 is larger than 0.
  a.setExtraPair(1, 9);
  b.setExtraPair(2, 0);
  EXPECT_TRUE(a < b);
  b.setExtraPair(1, 9);
  EXPECT_TRUE(a == b);

  a.kind = ST_TIS_PROCESS_IMAGE;  // common fields only
  b.setExtraWord(0xFFFF);
  EXPECT_TRUE(a == b);
  // With the extra part left out, the address decides, and 99 comes before 100.
  b.address = 99;
  EXPECT_TRUE(b < a);

  // As map keys of the online services.
  std::map<StTISAddress, int> byAddress;
  byAddress[a] = 1;
  byAddress[b] = 2;
  EXPECT_EQ(byAddress.size(), 2u);
}

TEST(StBubAddrList, PushesWithinTheLengthAndCopiesRestartFilling) {
  StBubAddrList list;
  // Nothing can be pushed before allocate has set a length.
  EXPECT_FALSE(list.pushStd(fromBasicType(ST_INT), 0));  // no array yet
  list.allocate(3);
  EXPECT_TRUE(list.pushArray(5, 2));
  EXPECT_TRUE(list.pushStd(fromBasicType(ST_DINT), 0));
  EXPECT_TRUE(list.pushStruct(2, 1));
  EXPECT_FALSE(list.pushStd(fromBasicType(ST_INT), 0));
  // The top byte gives the kind of word, 1 standard, 2 array and 4 structure. The second argument
  // goes into the byte below it and the first into the low half, so pushArray(5, 2) gives
  // 0x02020005.
  EXPECT_EQ(list.getWord(0), 0x02020005u);
  EXPECT_EQ(list.getWord(1), 0x01000007u);
  EXPECT_EQ(list.getWord(2), 0x04010002u);
  EXPECT_TRUE(list.isArrayValueWord());
  EXPECT_EQ(list.getFirstCount(), 5);
  // The first word is an array word, so it has no basic type to report.
  EXPECT_EQ(list.getFirstTypeSpec(), 0u);

  // A copy takes over the length and the words but not the fill position. Its first push therefore
  // overwrites word 0 and leaves word 2 as it was.
  StBubAddrList copy(list);
  EXPECT_EQ(copy.getLength(), 3);
  EXPECT_EQ(copy.getFill(), 0);
  EXPECT_EQ(copy.getWord(2), 0x04010002u);
  EXPECT_TRUE(copy.pushStd(fromBasicType(ST_REAL), 0));  // fills from the start again
  EXPECT_EQ(copy.getWord(0), 0x01000008u);
  EXPECT_TRUE(copy.isStdValueWord());
  EXPECT_EQ(copy.getFirstTypeSpec(), fromBasicType(ST_REAL));
  list = copy;
  EXPECT_EQ(list.getWord(0), 0x01000008u);
  list.clear();
  EXPECT_EQ(list.getLength(), 0);
  EXPECT_FALSE(list.isStdValueWord());
}
