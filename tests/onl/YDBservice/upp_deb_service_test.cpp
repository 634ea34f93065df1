// Debug-service telegrams: the bytes and type codes of requests, and replies read back into
// the object that sent the request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "onl/YDBservice/upp_deb_service.h"
#include "ydb_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

// A test has one container and one stream: fresh(), rewound() and reply() hand out the same stream
// object, and fresh() and reply() replace the container's content. Bytes of a request must
// therefore be compared before the next request is written.
class UppDebServiceTest : public YdbFixture {
 protected:
  // A stream on the fixture's container, emptied.
  Gen_ExStream& fresh() {
    // The length is zero, but the call still gets a valid address. The content is replaced before
    // attach, so the stream starts on the emptied container.
    const BYTE none = 0;
    container->setRawData(0, &none);
    stream.attach(static_cast<IJ6YDB*>(container.p));
    return stream;
  }
  // A stream positioned at the start of the bytes written so far.
  Gen_ExStream& rewound() {
    // There is no attach here: the round trips rely on the flush both bringing the written bytes
    // into the container and putting the position back to the start.
    stream.flush();
    return stream;
  }
  // A stream over reply bytes as the device sent them.
  Gen_ExStream& reply(const Bytes& bytes) {
    container->setRawData(static_cast<DWORD>(bytes.size()), bytes.data());
    stream.attach(static_cast<IJ6YDB*>(container.p));
    return stream;
  }
  // setScalar is given the value 0 along with the type, so a test that needs another value has to
  // assign scalar after this call.
  static void direct(Upp_DebVar& var, DWORD address, LONG typeCode) {
    var.kind = Upp_AddrVariant::kDirect;
    var.wordA = address;
    var.setScalar(typeCode, 0);
  }

  // Starts without a container; one of the helpers above has to attach it before use.
  Gen_ExStream stream{nullptr};
};

TEST_F(UppDebServiceTest, ADefaultReadRequestWritesHeaderTriggerAndAddresses) {
  Upp_DebVarService service(Upp_DebVarService::kRead);
  Upp_DebVar var;
  direct(var, 0x01020304, Upp_DataVariant::kUInt16);
  service.appendVar(var);
  service.write(fresh());
  ASSERT_TRUE(stream.good());
  // The count 0,0,0,1 is followed by address kind 1, the address with its high byte first and the
  // type code 5. There is no value, since a read request only names what it wants.
  EXPECT_EQ(container->bytes(), (Bytes{0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 2, 3, 4, 5}));
  // The container records one type per byte: 5 for the four bytes of each DWORD, here the count
  // and the address, and 0 for single bytes. The 5 that ends the telegram above is a data byte and
  // unrelated.
  EXPECT_EQ(container->typeCodes(), (Bytes{0, 0, 0, 0, 5, 5, 5, 5, 0, 5, 5, 5, 5, 0}));
}

TEST_F(UppDebServiceTest, AWriteRequestCarriesTheValue) {
  Upp_DebVarService service(Upp_DebVarService::kWrite);
  Upp_DebVar var;
  direct(var, 0x10, Upp_DataVariant::kUInt16);
  // Adds two bytes behind the type code, high byte first, as the type is 16 bits wide; the rest
  // has the layout of a read request.
  var.scalar = 0xBEEF;
  service.appendVar(var);
  service.write(fresh());
  EXPECT_EQ(container->bytes(), (Bytes{0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x10, 5, 0xBE, 0xEF}));
}

// Every address kind travels with its own words and comes back equal.
TEST_F(UppDebServiceTest, AddressKindsRoundTrip) {
  struct Case {
    LONG kind;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0x22, 0x00, 0x07}},
      {1, {1, 0x00, 0x07, 0x00, 0x11}},
      {2, {2, 0x00, 0x07, 0x00, 0x11, 0, 0, 0, 3, 'u', 'n', 't'}},
      {3, {3, 0x00, 0x07, 0x00, 0x11, 0, 0, 0, 0x22}},
      {4, {4, 0x00, 0x07, 0x00, 0x11, 0, 0, 0, 0x22}},
      {5, {5, 0, 0, 0, 0x22, 0x00, 0x07, 0x00, 0x11}},
      {7, {7}},
  };
  for (const Case& c : cases) {
    Upp_AddrVariant address;
    address.kind = c.kind;
    // The two halves 0x0007 and 0x0011 are distinct, so the expected bytes show which half goes
    // where. Kind 5 sends wordB ahead of wordA, kinds 3 and 4 behind it.
    address.wordA = 0x00070011;
    address.wordB = 0x22;
    if (c.kind == Upp_AddrVariant::kUnitName) address.name = Gen_ExString("unt");
    // This kind sends only the upper half of wordA, behind wordB. The lower half is cleared
    // because it would not come back, and the comparison below would fail.
    if (c.kind == Upp_AddrVariant::kAreaOffset) address.wordA = 0x00070000;
    address.writeAddress(fresh());
    EXPECT_EQ(container->bytes(), c.bytes) << "kind " << c.kind;
    Upp_AddrVariant back;
    back.readAddress(rewound());
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(back.kind, c.kind);
    // Kind 7 sends nothing but its kind byte, so it has no words to compare.
    if (c.kind <= Upp_AddrVariant::kTwoParts) {
      EXPECT_EQ(back.wordA, address.wordA) << "kind " << c.kind;
      // The direct and the named kind do not send wordB, so it reads back as 0 although the source
      // held 0x22.
      EXPECT_EQ(back.wordB, c.kind == Upp_AddrVariant::kDirect || c.kind == Upp_AddrVariant::kUnitName ? 0u : 0x22u);
    }
    EXPECT_STREQ(back.name.chars(), c.kind == Upp_AddrVariant::kUnitName ? "unt" : "");
  }
}

// A unit name longer than the telegram fails the stream before anything is allocated.
TEST_F(UppDebServiceTest, AUnitNameLongerThanTheTelegramFailsTheStream) {
  Upp_AddrVariant address;
  // The length word claims 0xFFFFFFF0 characters while one byte is left. The kind was read before
  // the failure and stays set.
  address.readAddress(reply({2, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0, 'a'}));
  EXPECT_FALSE(stream.good());
  EXPECT_EQ(address.name.length(), 0u);
  EXPECT_EQ(address.kind, Upp_AddrVariant::kUnitName);
}

// A read reply of code 9 fills the request's elements: one access result and value each.
TEST_F(UppDebServiceTest, AReplyOfCode9FillsTheRequestsElements) {
  Upp_DebVarService service(Upp_DebVarService::kRead);
  Upp_DebVar first;
  direct(first, 1, Upp_DataVariant::kInt16);
  Upp_DebVar second;
  direct(second, 2, Upp_DataVariant::kUInt32);
  service.appendVar(first);
  service.appendVar(second);
  // The reply has neither a count nor type codes: the request's elements say how to split it.
  // Result 0xFF takes the two bytes 0x1234 for the 16-bit element, and result 5 is followed by the
  // four bytes of the 32-bit one.
  service.read(reply({1, 9, 0xFF, 0x12, 0x34, 0x05, 0, 0, 0, 0}));
  ASSERT_TRUE(stream.good());
  EXPECT_EQ(service.listState(), Upp_DebVarService::kListOk);
  ASSERT_EQ(service.vars().count(), 2u);
  const auto* a = static_cast<const Upp_DebVar*>(service.vars().head());
  const auto* b = static_cast<const Upp_DebVar*>(a->next());
  EXPECT_EQ(a->accessResult, Upp_DataVariant::kAccessed);
  EXPECT_EQ(a->scalar, 0x1234u);
  EXPECT_EQ(b->accessResult, 5u);
  EXPECT_EQ(a->wordA, 1u) << "the address stays the request's";
}

// Code 60 carries the changed count and a mask: unselected elements keep their values.
TEST_F(UppDebServiceTest, AReplyOfCode60ReadsOnlyTheMaskedElements) {
  Upp_DebVarService service(Upp_DebVarService::kRead);
  for (DWORD i = 0; i < 3; ++i) {
    Upp_DebVar var;
  direct(var, i, Upp_DataVariant::kUInt8);
    var.scalar = 0x40 + i;
    service.appendVar(var);
  }
  // After the changed count of 1 comes the mask 0x02. Bit 0 stands for the first element, so the
  // second one is selected and takes result 0xFF and value 0x99; the others keep 0x40 and 0x42.
  service.read(reply({1, 60, 0, 0, 0, 1, 0x02, 0xFF, 0x99}));
  ASSERT_TRUE(stream.good());
  EXPECT_EQ(service.vars().changedCount(), 1u);
  std::vector<ULONGLONG> values;
  for (const Gen_ExListElem* e = service.vars().head(); e != nullptr; e = e->next()) {
    values.push_back(static_cast<const Upp_DebVar*>(e)->scalar);
  }
  EXPECT_EQ(values, (std::vector<ULONGLONG>{0x40, 0x99, 0x42}));
}

TEST_F(UppDebServiceTest, AWriteReplyOfCode83CarriesOneResultPerElement) {
  Upp_DebVarService service(Upp_DebVarService::kWrite);
  // No variable was appended to the service, so the two elements are created from the count in the
  // reply.
  service.read(reply({1, 83, 0, 0, 0, 2, 0xFF, 0x20}));
  ASSERT_TRUE(stream.good());
  ASSERT_EQ(service.vars().count(), 2u);
  const auto* a = static_cast<const Upp_DebVar*>(service.vars().head());
  EXPECT_EQ(a->accessResult, 0xFFu);
  EXPECT_EQ(static_cast<const Upp_DebVar*>(a->next())->accessResult, 0x20u);
}

TEST_F(UppDebServiceTest, CountedStringsAreCutToTheirCapacity) {
  Upp_DebVar var(Upp_DebVarList::kReadReply);
  // access result, address kind 1, code 11 capacity 8, then 12 characters.
  Bytes bytes = {0xFF, 1, 0, 0, 0, 4, 11, 8, 12};
  const std::string text = "abcdefghijkl";
  bytes.insert(bytes.end(), text.begin(), text.end());
  var.read(reply(bytes));
  ASSERT_TRUE(stream.good());
  // The reply itself says 0xFF, accessed; reading replaces that by rejected because twelve
  // characters do not fit a capacity of eight.
  EXPECT_EQ(var.accessResult, Upp_DataVariant::kRejected);
  ASSERT_NE(var.buffer(), nullptr);
  // The buffer starts with the capacity and the current length, and the characters follow from
  // index 2.
  EXPECT_EQ(var.buffer()[0], 8);
  EXPECT_EQ(var.buffer()[1], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(var.buffer()) + 2, 8), "abcdefgh");
  EXPECT_EQ(stream.tell(), bytes.size()) << "the whole value is consumed";

  Upp_DebVar wide(Upp_DebVarList::kReadReply);
  wide.read(reply({0xFF, 1, 0, 0, 0, 4, 11, 255, 0x77}));
  EXPECT_EQ(wide.buffer(), nullptr);
  // Eight bytes are the access result, five for the address, the type code and the capacity; the
  // byte 0x77 stays unread.
  EXPECT_EQ(stream.tell(), 8u) << "a capacity above 254 transfers no value";
}

TEST_F(UppDebServiceTest, TheCycleByteTravelsWithReplies15AndRequests66Only) {
  Upp_DebServiceCyc cyc;
  cyc.read(reply({1, 15, 7}));
  EXPECT_EQ(cyc.replyCycleByte, 7);
  EXPECT_EQ(stream.tell(), 3u);
  Upp_DebServiceCyc request;
  request.requestCode(fresh(), 15);
  EXPECT_EQ(container->bytes(), (Bytes{0, 15}));
  request.requestCycle(fresh(), -3);
  // The cycle number goes out as one signed byte: -3 becomes 0xFD.
  EXPECT_EQ(container->bytes(), (Bytes{0, 66, 0xFD}));
}

TEST_F(UppDebServiceTest, LimitRequestsAndReplies) {
  Upp_DebServiceListRes limits;
  limits.request19(fresh(), 0);
  EXPECT_EQ(container->bytes(), (Bytes{0, 19, 0}));
  limits.request17(fresh(), 10);
  EXPECT_EQ(container->bytes(), (Bytes{0, 17, 10}));
  Upp_DebServiceListRes answer;
  answer.read(reply({1, 16, 0, 0, 1, 0}));
  EXPECT_TRUE(answer.isResponse());
  // The value is read high byte first, so the closing bytes 1, 0 give 256. The selector stays at
  // its default, as this reply does not set it.
  EXPECT_EQ(answer.value, 256);
  EXPECT_EQ(answer.selectorA, Upp_DebServiceListRes::kDefaultA);
}

// A trigger of a program location with its instruction ids, block and condition variables
// round-trips; decoded a second time it consumes the rest and stays as it was.
TEST_F(UppDebServiceTest, ALocationTriggerIsDecodedOnce) {
  Upp_DebTrigger trigger;
  trigger.kind = Upp_DebTrigger::kLocation;
  trigger.name = Gen_ExString("prg");
  trigger.p = 1;
  trigger.q = 2;
  Upp_DebInstrId id;
  id.first = 5;
  id.second = 6;
  trigger.instrIds.appendCopy(&id);
  // The flags decide which optional parts are written; the block and the conditions set below
  // travel because their bits are set here.
  trigger.flags = Upp_DebTrigger::kFlagBlock | Upp_DebTrigger::kFlagConditions;
  trigger.block[15] = 0xAA;
  trigger.u = 9;
  Upp_DebVar condition;
  direct(condition, 3, Upp_DataVariant::kInt32);
  trigger.conditions.appendVar(condition);
  trigger.write(fresh());
  // A marker byte behind the trigger: the first read has to stop in front of it, at length - 1,
  // and the second read finds too little and fails the stream.
  stream << static_cast<BYTE>(0x5A);
  const DWORD length = stream.getLength();

  Upp_DebTrigger back;
  back.read(rewound());
  ASSERT_TRUE(stream.good());
  EXPECT_STREQ(back.name.chars(), "prg");
  EXPECT_EQ(back.instrIds.count(), 1u);
  EXPECT_EQ(back.block[15], 0xAA);
  EXPECT_EQ(back.u, 9u);
  EXPECT_EQ(back.conditions.count(), 1u);
  EXPECT_EQ(stream.tell(), length - 1);
  back.read(stream);
  EXPECT_FALSE(stream.good());
  EXPECT_STREQ(back.name.chars(), "prg");
  // A count of 2 here would mean that the repeated read had appended to the list.
  EXPECT_EQ(back.conditions.count(), 1u);
}

// A reply cut short leaves the list state at 4.
TEST_F(UppDebServiceTest, AReplyCutShortMarksTheListState) {
  Upp_DebVarService service(Upp_DebVarService::kRead);
  // The count promises three elements, but the telegram ends within the first one, after two of
  // the four address bytes.
  service.read(reply({1, 11, 0, 0, 0, 3, 0xFF, 1, 0, 0}));
  EXPECT_FALSE(stream.good());
  EXPECT_EQ(service.listState(), Upp_DebVarService::kListStreamFailed);
  Upp_DebVarService quiet(Upp_DebVarService::kRead);
  quiet.setResponse();
  // Setting the code on a service already marked as a response switches the list's mode; no stream
  // is involved.
  quiet.setServiceCode(11);
  EXPECT_EQ(quiet.vars().mode(), Upp_DebVarList::kReadReply);
}

}  // namespace
