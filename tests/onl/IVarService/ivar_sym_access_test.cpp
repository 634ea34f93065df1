// The drive back-end against the device double's drive variable service: batches sent as one
// IVar call at the last variable, the values decoded into the runtime value lists and built
// from them, per-variable errors, the fixed telegrams, and the service layer's job calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "onl/IVarService/ivar_sym_access.h"
#include "onl/IVarService/sym_access.h"
#include "testhost/device.h"
#include "testhost/error_display.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"
#include "platform/taskmem.h"
#include "test_support/variants.h"

namespace {

using testhost::DriveAddress;

constexpr BYTE kTypeWord = 0x05;

// A drive parameter's online address (syntax 0xA2, count 1).
SyAddrDescr paramAddr(WORD number, WORD index, BYTE type = kTypeWord) {
  SyAddrDescr addr;
  const BYTE bytes[10] = {kIVarSyntaxParameter, type, 0, 1, 0, 0, static_cast<BYTE>(number >> 8),
                          static_cast<BYTE>(number), static_cast<BYTE>(index >> 8), static_cast<BYTE>(index)};
  std::memcpy(addr.onlineAddr, bytes, sizeof bytes);
  return addr;
}

// A raw-bytes address (syntax 0xA1) of a variable of `size` bytes.
SyAddrDescr tisAddr(WORD address, BYTE size) {
  SyAddrDescr addr;
  const BYTE bytes[10] = {kIVarSyntaxTis, 0x02, 0, size, 0, 0x21, 0, 0, static_cast<BYTE>(address >> 8),
                          static_cast<BYTE>(address)};
  std::memcpy(addr.onlineAddr, bytes, sizeof bytes);
  return addr;
}

DriveAddress driveAddr(const SyAddrDescr& addr) {
  DriveAddress out;
  std::memcpy(out.data(), addr.onlineAddr, out.size());
  return out;
}

using test_support::byteArray;
using test_support::ofBits;

std::vector<BYTE> bytesOf(const VARIANT& v) {
  std::vector<BYTE> out;
  if ((v.vt & VT_ARRAY) == 0) return out;
  LONG upper = -1;
  SafeArrayGetUBound(v.parray, 1, &upper);
  out.resize(static_cast<size_t>(upper + 1) * SafeArrayGetElemsize(v.parray));
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  if (!out.empty()) std::memcpy(out.data(), data, out.size());
  SafeArrayUnaccessData(v.parray);
  return out;
}

std::vector<SHORT> qualitiesOf(const VARIANT& v) {
  std::vector<BYTE> bytes = bytesOf(v);
  std::vector<SHORT> out(bytes.size() / sizeof(SHORT));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

MCVarVariantList oneItem(LONG code, ULONGLONG bits = 0) {
  MCVarVariantList list;
  list.emplace_back(code, 0);
  list.front().setValueBits(bits);
  return list;
}

std::vector<std::string> methods(const std::vector<testhost::DriveCall>& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls) out.push_back(call.method);
  return out;
}

class IVarSymAccessTest : public ::testing::Test {
 protected:
  IVarSymAccessTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
  }
  ~IVarSymAccessTest() override {
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  void setDrive(const SyAddrDescr& addr, VARTYPE vt, ULONGLONG bits) {
    OwnedVariant value;
    value = ofBits(vt, bits);
    device->setDriveValue(driveAddr(addr), value.v);
  }
  // Reads the addresses as one batch; the last call's list, qualities and dwRet.
  DWORD readBatch(IVarSymAccess& access, const std::vector<SyAddrDescr>& addrs, MCVarVariantList& list,
                  VARIANT* qualities = nullptr, VARIANT* values = nullptr) {
    DWORD ret = 0xDEAD;
    for (DWORD i = 0; i < addrs.size(); ++i) {
      const bool last = i + 1 == addrs.size();
      EXPECT_EQ(access.getSynchValOnline(addrs[i], list, &ret, i + 1, static_cast<DWORD>(addrs.size()),
                                         last ? qualities : nullptr, last ? values : nullptr),
                S_OK);
    }
    return ret;
  }
  // Reads the addresses as one batch, variable i with items of codes[i] at offsets 0, 1, ...:
  // in a list per variable (as the engine hands them) or in one list grown over the batch.
  // The list and qualities after the last call, and its dwRet.
  DWORD readItemBatch(IVarSymAccess& access, const std::vector<SyAddrDescr>& addrs,
                      const std::vector<std::vector<LONG>>& codes, bool shared, MCVarVariantList& list,
                      VARIANT& qualities) {
    DWORD ret = 0xDEAD;
    const auto count = static_cast<DWORD>(addrs.size());
    for (DWORD i = 0; i < count; ++i) {
      if (!shared) list.clear();
      DWORD offset = 0;
      for (LONG code : codes[i]) list.emplace_back(code, offset++);
      const bool last = i + 1 == count;
      EXPECT_EQ(access.getSynchValOnline(addrs[i], list, &ret, i + 1, count, last ? &qualities : nullptr, nullptr),
                S_OK);
    }
    return ret;
  }
  DWORD writeOne(IVarSymAccess& access, const SyAddrDescr& addr, const MCVarVariantList& list) {
    DWORD ret = 0xDEAD;
    EXPECT_EQ(access.setSynchValOnline(addr, list, &ret, 1, 1, nullptr, nullptr, nullptr, nullptr), S_OK);
    return ret;
  }
  OwnedVariant stored(const SyAddrDescr& addr) {
    OwnedVariant value;
    device->driveValue(driveAddr(addr), &value.v);
    return value;
  }
  CComPtr<testhost::CHostDevice> device;
};

}  // namespace

// Three variables are one IVar read at the third call; with more than one value each is
// decoded by its VARIANT type into an item of its own, and the qualities and values come out.
TEST_F(IVarSymAccessTest, AReadBatchIsOneIVarCallAtTheLastVariable) {
  const std::vector<SyAddrDescr> addrs = {paramAddr(5, 0), paramAddr(5, 1), paramAddr(7, 0)};
  setDrive(addrs[0], VT_I2, 0xFFFB);
  setDrive(addrs[1], VT_I4, 70000);
  const float real = 2.5f;
  DWORD realBits = 0;
  std::memcpy(&realBits, &real, sizeof realBits);
  setDrive(addrs[2], VT_R4, realBits);
  IVarSymAccess access(online());
  MCVarVariantList list;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.getSynchValOnline(addrs[0], list, &ret, 1, 3, nullptr, nullptr), S_OK);
  ASSERT_EQ(access.getSynchValOnline(addrs[1], list, &ret, 2, 3, nullptr, nullptr), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(device->driveCalls().empty());
  OwnedVariant qualities;
  OwnedVariant values;
  ASSERT_EQ(access.getSynchValOnline(addrs[2], list, &ret, 3, 3, &qualities.v, &values.v), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto calls = device->driveCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "Read");
  EXPECT_EQ(calls[0].addresses, (std::vector<DriveAddress>{driveAddr(addrs[0]), driveAddr(addrs[1]),
                                                            driveAddr(addrs[2])}));
  ASSERT_EQ(list.size(), 3u);
  auto it = list.begin();
  EXPECT_EQ(it->getTypeCode(), MCVarVariant::kInt);
  EXPECT_EQ(it->getValueBits(), 0xFFFBu);
  EXPECT_EQ((++it)->getTypeCode(), MCVarVariant::kDInt);
  EXPECT_EQ(it->getValueBits(), 70000u);
  EXPECT_EQ((++it)->getTypeCode(), MCVarVariant::kReal);
  EXPECT_EQ(it->getValueBits(), realBits);
  for (const auto& item : list) EXPECT_TRUE(item.isGood());
  EXPECT_EQ(qualitiesOf(qualities.v), (std::vector<SHORT>{192, 192, 192}));
  EXPECT_EQ(values.v.vt, VT_ARRAY | VT_VARIANT);
}

// One scalar value keeps the engine's item and its type: a VT_I4 fills a UI2 item with two
// bytes, any other item with four.
TEST_F(IVarSymAccessTest, ASingleScalarFillsTheEnginesItem) {
  struct Case {
    const char* name;
    LONG code;
    ULONGLONG expected;
  };
  const Case cases[] = {{"UI2 takes two bytes", MCVarVariant::kUInt, 0x2345}, {"UDINT takes four", MCVarVariant::kUDInt, 0x12345}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyAddrDescr addr = paramAddr(9, 0);
    setDrive(addr, VT_I4, 0x12345);
    IVarSymAccess access(online());
    MCVarVariantList list = oneItem(c.code);
    EXPECT_EQ(readBatch(access, {addr}, list), 0u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().getTypeCode(), c.code);
    EXPECT_EQ(list.front().getValueBits(), c.expected);
    EXPECT_TRUE(list.front().isGood());
  }
}

// Each VARIANT type of a multi-variable read gives its item type and value; a type the
// back-end cannot take makes the item invalid and the read a failure.
TEST_F(IVarSymAccessTest, MultiVariableValuesAreConvertedByTheirVariantType) {
  struct Case {
    const char* name;
    VARTYPE vt;
    ULONGLONG bits;
    LONG code;
    ULONGLONG value;
    bool good;
  };
  const Case cases[] = {
      {"currency 12.3456 is stored as 12", VT_CY, 123456, MCVarVariant::kUDInt, 12, true},
      {"bool true is the byte 1", VT_BOOL, 0xFFFF, MCVarVariant::kUSInt, 1, true},
      {"I1", VT_I1, 0xFD, MCVarVariant::kSInt, 0xFD, true},
      {"UI2", VT_UI2, 0xBEEF, MCVarVariant::kUInt, 0xBEEF, true},
      {"UI4", VT_UI4, 0xCAFEBABE, MCVarVariant::kUDInt, 0xCAFEBABE, true},
      {"date is refused", VT_DATE, 0x4000000000000000, MCVarVariant::kNone, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SyAddrDescr> addrs = {paramAddr(1, 0), paramAddr(2, 0)};
    setDrive(addrs[0], VT_I2, 1);
    setDrive(addrs[1], c.vt, c.bits);
    IVarSymAccess access(online());
    MCVarVariantList list;
    EXPECT_EQ(readBatch(access, addrs, list), c.good ? 0u : IVarSymAccess::kRetServiceFailed);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().getTypeCode(), c.code);
    EXPECT_EQ(list.back().getValueBits(), c.value);
    EXPECT_EQ(list.back().isGood(), c.good);
  }
}

// A value of more dimensions is no form of the service: an invalid item and a failed read,
// never one index into it.
TEST_F(IVarSymAccessTest, AValueOfTwoDimensionsIsRefused) {
  const std::vector<SyAddrDescr> addrs = {paramAddr(1, 0), paramAddr(2, 0)};
  setDrive(addrs[0], VT_I2, 1);
  OwnedVariant table;
  SAFEARRAYBOUND shape[2] = {{2, 0}, {2, 0}};
  table.v.parray = SafeArrayCreate(VT_VARIANT, 2, shape);
  table.v.vt = VT_ARRAY | VT_VARIANT;
  device->setDriveValue(driveAddr(addrs[1]), table.v);
  for (size_t variables : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE(variables);
    IVarSymAccess access(online());
    MCVarVariantList list;
    const std::vector<SyAddrDescr> read(addrs.end() - static_cast<long>(variables), addrs.end());
    EXPECT_EQ(readBatch(access, read, list), IVarSymAccess::kRetServiceFailed);
    ASSERT_EQ(list.size(), variables);
    EXPECT_FALSE(list.back().isGood());
  }
}

// A variable the drive refuses gets quality 0 and an invalid item; the others are decoded.
TEST_F(IVarSymAccessTest, AFailedVariableDoesNotStopTheRead) {
  const std::vector<SyAddrDescr> addrs = {paramAddr(1, 0), paramAddr(2, 0), paramAddr(3, 0)};
  for (const auto& addr : addrs) setDrive(addr, VT_I2, 7);
  device->failDriveValue(driveAddr(addrs[1]), 0x15);
  IVarSymAccess access(online());
  MCVarVariantList list;
  OwnedVariant qualities;
  EXPECT_EQ(readBatch(access, addrs, list, &qualities.v), IVarSymAccess::kRetServiceFailed);
  ASSERT_EQ(list.size(), 3u);
  std::vector<bool> good;
  for (const auto& item : list) good.push_back(item.isGood());
  EXPECT_EQ(good, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(qualitiesOf(qualities.v), (std::vector<SHORT>{192, 0, 192}));
}

// A variable whose value has more or fewer elements than the items its caller laid out, or
// that the drive refuses, is bad and keeps that many items, all invalid: the variables after
// it find their own values where they laid out their items, in a list per variable and in
// one list grown over the batch.
TEST_F(IVarSymAccessTest, EachVariableKeepsTheItemsLaidOutForIt) {
  const std::vector<SyAddrDescr> addrs = {paramAddr(6, 0), paramAddr(3, 0), paramAddr(4, 0)};
  const std::vector<std::vector<LONG>> codes = {
      {MCVarVariant::kDInt, MCVarVariant::kDInt, MCVarVariant::kDInt}, {MCVarVariant::kDInt}, {MCVarVariant::kDInt}};
  setDrive(addrs[1], VT_I4, 41);
  setDrive(addrs[2], VT_I4, 42);
  constexpr LONG kRefused = 0x15;
  struct Case {
    const char* name;
    std::vector<LONG> elements;  // the drive's answer for the first variable
    LONG code;                   // the drive's code for it
    bool shared;
  };
  const Case cases[] = {{"three of three elements", {1, 2, 3}, 0, false},
                        {"two of three elements", {1, 2}, 0, false},
                        {"two of three elements, one list", {1, 2}, 0, true},
                        {"four of three elements", {1, 2, 3, 4}, 0, false},
                        {"refused, one list", {1, 2, 3}, kRefused, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedVariant answer;
    ASSERT_TRUE(makeVariantVector(answer.v, VT_I4, static_cast<ULONG>(c.elements.size())));
    for (LONG i = 0; i < static_cast<LONG>(c.elements.size()); ++i)
      SafeArrayPutElement(answer.v.parray, &i, const_cast<LONG*>(&c.elements[static_cast<size_t>(i)]));
    device->setDriveValue(driveAddr(addrs[0]), answer.v);
    device->failDriveValue(driveAddr(addrs[0]), c.code);
    const bool fits = c.code == 0 && c.elements.size() == 3;
    IVarSymAccess access(online());
    MCVarVariantList list;
    OwnedVariant qualities;
    EXPECT_EQ(readItemBatch(access, addrs, codes, c.shared, list, qualities.v),
              fits ? 0u : IVarSymAccess::kRetServiceFailed);
    ASSERT_EQ(list.size(), 5u);
    std::vector<bool> good;
    std::vector<ULONGLONG> values;
    for (const MCVarVariant& item : list) {
      good.push_back(item.isGood());
      values.push_back(item.getValueBits());
    }
    EXPECT_EQ(good, (std::vector<bool>{fits, fits, fits, true, true}));
    EXPECT_EQ(values, (fits ? std::vector<ULONGLONG>{1, 2, 3, 41, 42} : std::vector<ULONGLONG>{0, 0, 0, 41, 42}));
    EXPECT_EQ(qualitiesOf(qualities.v), (std::vector<SHORT>{fits ? kQualityGood : kQualityBad, 192, 192}));
  }
}

// A STRING (type byte 0x33) arrives as its length and characters: they go into the first
// item's buffer from byte 1 on, and the item becomes a counted string.
TEST_F(IVarSymAccessTest, AStringReadFillsTheBufferFromByteOne) {
  const SyAddrDescr addr = paramAddr(30, 0, kIVarTypeString);
  OwnedVariant text;
  text = byteArray({3, 'a', 'b', 'c'});
  device->setDriveValue(driveAddr(addr), text.v);
  IVarSymAccess access(online());
  MCVarVariantList list = oneItem(MCVarVariant::kUSInt);
  EXPECT_EQ(readBatch(access, {addr}, list), 0u);
  ASSERT_EQ(list.size(), 1u);
  const MCVarVariant& item = list.front();
  EXPECT_EQ(item.getTypeCode(), MCVarVariant::kString);
  EXPECT_TRUE(item.isGood());
  EXPECT_EQ(item.getBufferSize(), 5u);
  ASSERT_EQ(item.buffer().size(), 6u);
  EXPECT_EQ(std::string(item.buffer().begin() + 1, item.buffer().begin() + 5), std::string("\x03" "abc"));
}

// Several STRINGs read at once: each variable's item is filled from its own value, whether the
// caller hands a list per variable (as the engine does) or grows one list over the batch.
TEST_F(IVarSymAccessTest, EveryStringOfABatchFillsItsOwnItem) {
  const std::vector<SyAddrDescr> addrs = {paramAddr(30, 0, kIVarTypeString), paramAddr(31, 0, kIVarTypeString),
                                          paramAddr(32, 0, kIVarTypeString)};
  const std::vector<std::string> texts = {"\x01" "a", "\x02" "bc", "\x03" "def"};
  for (size_t i = 0; i < addrs.size(); ++i) {
    OwnedVariant text;
    text = byteArray(std::vector<BYTE>(texts[i].begin(), texts[i].end()));
    device->setDriveValue(driveAddr(addrs[i]), text.v);
  }
  const std::vector<std::vector<LONG>> codes(addrs.size(), {MCVarVariant::kUSInt});
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "one list grown over the batch" : "a list per variable");
    IVarSymAccess access(online());
    MCVarVariantList list;
    OwnedVariant qualities;
    EXPECT_EQ(readItemBatch(access, addrs, codes, shared, list, qualities.v), 0u);
    ASSERT_EQ(list.size(), texts.size());
    auto item = list.begin();
    for (size_t i = 0; i < texts.size(); ++i, ++item) {
      SCOPED_TRACE(texts[i]);
      EXPECT_EQ(item->getTypeCode(), MCVarVariant::kString);
      EXPECT_TRUE(item->isGood());
      ASSERT_GE(item->buffer().size(), texts[i].size() + 1);
      EXPECT_EQ(std::string(item->buffer().begin() + 1, item->buffer().begin() + 1 + static_cast<long>(texts[i].size())),
                texts[i]);
    }
    EXPECT_EQ(qualitiesOf(qualities.v), (std::vector<SHORT>{192, 192, 192}));
  }
}

// Raw bytes (syntax 0xA1) come in the drive's order and are reversed into the host's; every
// quality of the batch is the one quality. A byte array shorter than the item's type is
// refused instead of being read past its end.
TEST_F(IVarSymAccessTest, RawBytesAreReversedIntoHostOrder) {
  const std::vector<SyAddrDescr> addrs = {tisAddr(0x10, 4), tisAddr(0x14, 4)};
  OwnedVariant bytes;
  bytes = byteArray({0x12, 0x34, 0x56, 0x78});
  device->setDriveValue(driveAddr(addrs[0]), bytes.v);
  device->setDriveValue(driveAddr(addrs[1]), bytes.v);
  IVarSymAccess access(online());
  MCVarVariantList list = oneItem(MCVarVariant::kDInt);
  OwnedVariant qualities;
  EXPECT_EQ(readBatch(access, addrs, list, &qualities.v), 0u);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().getValueBits(), 0x12345678u);
  EXPECT_TRUE(list.front().isGood());
  EXPECT_EQ(qualitiesOf(qualities.v), (std::vector<SHORT>{192, 192}));

  OwnedVariant shortBytes;
  shortBytes = byteArray({0x12, 0x34});
  device->setDriveValue(driveAddr(addrs[0]), shortBytes.v);
  MCVarVariantList shortList = oneItem(MCVarVariant::kDInt);
  EXPECT_EQ(readBatch(access, addrs, shortList), IVarSymAccess::kRetInternal);
  EXPECT_FALSE(shortList.front().isGood());
}

// A refused raw-bytes variable is bad alone: its item holds 0 and is not good, the batch
// reports the drive's refusal, and the variable after it is still decoded.
TEST_F(IVarSymAccessTest, ARefusedRawBytesVariableIsBadAlone) {
  const std::vector<SyAddrDescr> addrs = {tisAddr(0x10, 4), tisAddr(0x14, 4)};
  device->failDriveValue(driveAddr(addrs[0]), 0x21);
  OwnedVariant bytes;
  bytes = byteArray({0, 0, 0, 7});
  device->setDriveValue(driveAddr(addrs[1]), bytes.v);
  IVarSymAccess access(online());
  MCVarVariantList list = oneItem(MCVarVariant::kDInt, 99);
  OwnedVariant qualities;
  EXPECT_EQ(readBatch(access, addrs, list, &qualities.v), IVarSymAccess::kRetServiceFailed);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list.front().isGood());
  EXPECT_EQ(list.front().getValueBits(), 0u);
  EXPECT_TRUE(list.back().isGood());
  EXPECT_EQ(list.back().getValueBits(), 7u);
  EXPECT_EQ(qualitiesOf(qualities.v), (std::vector<SHORT>{0, 192}));
}

// Every raw-bytes variable of a batch lands in its own items, each item's bytes reversed on
// their own: whether the caller hands a list per variable or grows one list over the batch,
// and for a variable of several items (an array read as one block of bytes).
TEST_F(IVarSymAccessTest, EveryRawBytesVariableFillsItsOwnItems) {
  const std::vector<SyAddrDescr> addrs = {tisAddr(0x10, 4), tisAddr(0x14, 6), tisAddr(0x1A, 1)};
  const std::vector<std::vector<BYTE>> drive = {{0x11, 0x22, 0x33, 0x44}, {0x00, 0x05, 0x00, 0x00, 0x01, 0x02}, {0x7F}};
  for (size_t i = 0; i < addrs.size(); ++i) {
    OwnedVariant bytes;
    bytes = byteArray(drive[i]);
    device->setDriveValue(driveAddr(addrs[i]), bytes.v);
  }
  // The items of each variable: a DINT; an INT and a UDINT; a USINT.
  const std::vector<std::vector<LONG>> codes = {
      {MCVarVariant::kDInt}, {MCVarVariant::kInt, MCVarVariant::kUDInt}, {MCVarVariant::kUSInt}};
  const std::vector<ULONGLONG> expected = {0x11223344u, 5u, 0x0102u, 0x7Fu};
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "one list grown over the batch" : "a list per variable");
    IVarSymAccess access(online());
    MCVarVariantList list;
    OwnedVariant qualities;
    EXPECT_EQ(readItemBatch(access, addrs, codes, shared, list, qualities.v), 0u);
    ASSERT_EQ(list.size(), expected.size());
    auto item = list.begin();
    for (size_t i = 0; i < expected.size(); ++i, ++item) {
      EXPECT_TRUE(item->isGood()) << i;
      EXPECT_EQ(item->getValueBits(), expected[i]) << i;
    }
    EXPECT_EQ(qualitiesOf(qualities.v), (std::vector<SHORT>{192, 192, 192}));
  }
}

// A write batch is one IVar write at the last variable; each variable's value has the form of
// its runtime items.
TEST_F(IVarSymAccessTest, AWriteBatchSendsEachValueInItsForm) {
  MCVarVariantList string;
  string.push_back(MCVarVariant::makeString(0, 8));
  string.front().buffer()[1] = 2;
  string.front().buffer()[2] = 'o';
  string.front().buffer()[3] = 'k';
  MCVarVariantList array = oneItem(MCVarVariant::kInt, 0x0102);
  array.emplace_back(MCVarVariant::kInt, 2);
  array.back().setValueBits(0x0304);
  struct Case {
    const char* name;
    SyAddrDescr addr;
    MCVarVariantList values;
    VARTYPE vt;
    std::vector<BYTE> bytes;  // the array's bytes, or the scalar's first bytes
  };
  const std::vector<Case> cases = {
      {"I2 scalar", paramAddr(1, 0), oneItem(MCVarVariant::kInt, 0xFFFE), VT_I2, {0xFE, 0xFF}},
      {"R8 scalar", paramAddr(2, 0), oneItem(MCVarVariant::kLReal, 0x4004000000000000), VT_R8,
       {0, 0, 0, 0, 0, 0, 0x04, 0x40}},
      {"two items are an array of the first type", paramAddr(3, 0), array, VT_ARRAY | VT_I2, {2, 1, 4, 3}},
      {"a string is its length and characters", paramAddr(4, 0, kIVarTypeString), string, VT_ARRAY | VT_I1,
       {2, 'o', 'k'}},
      {"raw bytes keep memory order", tisAddr(0x20, 4), oneItem(MCVarVariant::kDInt, 0x12345678),
       VT_ARRAY | VT_UI1, {0x78, 0x56, 0x34, 0x12}},
  };
  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  for (DWORD i = 0; i < cases.size(); ++i)
    ASSERT_EQ(access.setSynchValOnline(cases[i].addr, cases[i].values, &ret, i + 1,
                                       static_cast<DWORD>(cases.size()), nullptr, nullptr, nullptr, nullptr),
              S_OK);
  EXPECT_EQ(ret, 0u);
  const auto calls = device->driveCalls();
  ASSERT_EQ(methods(calls), (std::vector<std::string>{"Write"}));
  EXPECT_EQ(calls[0].addresses.size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedVariant value = stored(c.addr);
    EXPECT_EQ(value.v.vt, c.vt);
    if ((c.vt & VT_ARRAY) != 0) {
      EXPECT_EQ(bytesOf(value.v), c.bytes);
    } else {
      std::vector<BYTE> scalar(c.bytes.size());
      std::memcpy(scalar.data(), &value.v.ullVal, scalar.size());
      EXPECT_EQ(scalar, c.bytes);
    }
  }
}

// A value of a refused type goes out empty and the drive's code for it fails the write; the
// codes come back to the caller.
TEST_F(IVarSymAccessTest, AWriteTheDriveRefusesReportsItsCode) {
  const SyAddrDescr good = paramAddr(1, 0);
  const SyAddrDescr refused = paramAddr(2, 0);
  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  OwnedVariant results;
  ASSERT_EQ(access.setSynchValOnline(good, oneItem(MCVarVariant::kInt, 5), &ret, 1, 2, nullptr, nullptr, nullptr,
                                     nullptr),
            S_OK);
  ASSERT_EQ(access.setSynchValOnline(refused, oneItem(MCVarVariant::kLInt, 5), &ret, 2, 2, &results.v, nullptr,
                                     nullptr, nullptr),
            S_OK);
  EXPECT_EQ(ret, IVarSymAccess::kRetServiceFailed);
  std::vector<BYTE> codes = bytesOf(results.v);
  ASSERT_EQ(codes.size(), 8u);
  LONG second = 0;
  std::memcpy(&second, codes.data() + 4, sizeof second);
  EXPECT_EQ(second, testhost::CHostDriveVars::kNoValue);
  EXPECT_EQ(stored(good).v.iVal, 5);
}

// The exclusive write, and the write that asks for drive error texts, use their own IVar
// operations.
TEST_F(IVarSymAccessTest, ExclusiveAndExtendedWritesUseTheirOperations) {
  const SyAddrDescr addr = paramAddr(1, 0);
  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.setSynchValOnlineExcl(addr, oneItem(MCVarVariant::kInt, 1), &ret, 1, 1, nullptr, nullptr,
                                         nullptr, nullptr),
            S_OK);
  EXPECT_EQ(ret, 0u);
  DWORD count = 7;
  LPSTR* texts = reinterpret_cast<LPSTR*>(&count);
  ASSERT_EQ(access.setSynchValOnline(addr, oneItem(MCVarVariant::kInt, 2), &ret, 1, 1, nullptr, &count, &texts,
                                     nullptr),
            S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 1u);
  ASSERT_NE(texts, nullptr);
  EXPECT_STREQ(texts[0], "") << "a written value has an empty text";
  CoTaskMemFree(texts[0]);
  CoTaskMemFree(texts);
  EXPECT_EQ(methods(device->driveCalls()), (std::vector<std::string>{"WriteExclusive", "WriteExtended"}));
}

// A write batch that asks for texts gets one per value: empty for the values written, the drive
// message library's text of the code, with the parameter and its index, for the one refused.
TEST_F(IVarSymAccessTest, AFailedDriveWriteHandsOutTheDrivesText) {
  ::setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);  // the drive message library
  const SyAddrDescr first = paramAddr(1, 0);
  const SyAddrDescr refused = paramAddr(2, 7);
  const SyAddrDescr third = paramAddr(3, 0);
  device->failDriveValue(driveAddr(refused), 3);
  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  DWORD count = 0;
  LPSTR* texts = nullptr;
  ASSERT_EQ(access.setSynchValOnline(first, oneItem(MCVarVariant::kInt, 1), &ret, 1, 3, nullptr, &count, &texts,
                                     nullptr),
            S_OK);
  ASSERT_EQ(access.setSynchValOnline(refused, oneItem(MCVarVariant::kInt, 2), &ret, 2, 3, nullptr, &count, &texts,
                                     nullptr),
            S_OK);
  // One text per variable of the batch, although the last call's value list has one item.
  ASSERT_EQ(access.setSynchValOnline(third, oneItem(MCVarVariant::kInt, 3), &ret, 3, 3, nullptr, &count, &texts,
                                     nullptr),
            S_OK);
  EXPECT_EQ(ret, IVarSymAccess::kRetServiceFailed);
  ASSERT_EQ(count, 3u);
  ASSERT_NE(texts, nullptr);
  EXPECT_STREQ(texts[0], "");
  EXPECT_STREQ(texts[2], "");
  const std::string decoded = texts[1];
  EXPECT_EQ(decoded.find("Parameter P0002[0007]: "), 0u) << decoded;
  EXPECT_GT(decoded.size(), std::string("Parameter P0002[0007]: ").size());
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(texts[i]);
  CoTaskMemFree(texts);
}

// With an error display the refused value's text is shown inside the drive's parameter frame.
TEST_F(IVarSymAccessTest, AFailedDriveWriteIsShownOnTheErrorDisplay) {
  ::setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);
  const SyAddrDescr refused = paramAddr(12, 0);
  device->failDriveValue(driveAddr(refused), 3);
  auto display = testhost::make<testhost::CRecordingErrorDisplay>();
  display->setMsgMode(4, FALSE);
  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.setSynchValOnline(refused, oneItem(MCVarVariant::kInt, 2), &ret, 1, 1, nullptr, nullptr, nullptr,
                                     static_cast<IMC_ErrorDisplay*>(display.p)),
            S_OK);
  EXPECT_EQ(ret, IVarSymAccess::kRetServiceFailed);
  const auto shown = display->messages();
  ASSERT_EQ(shown.size(), 1u);
  const std::u16string text = shown[0].text;
  EXPECT_NE(text.find(u"Parameter P0012[0000]: "), std::u16string::npos) << std::string(text.begin(), text.end());
}

// The process-data block: a setpoint of the wrong type is refused before anything is sent;
// otherwise 32 bytes, big-endian words, through the exclusive write at data block 101.
TEST_F(IVarSymAccessTest, TheProcessDataBlockIsThirtyTwoBigEndianBytes) {
  IVarSymAccess access(online());
  DWORD ret = 0;
  OwnedVariant wrong;
  wrong = ofBits(VT_I4, 1);
  ASSERT_EQ(access.QD7_PZD_DB101(0x047E, wrong.v, 0, &ret), S_OK);
  EXPECT_EQ(ret, IVarSymAccess::kRetSetpointType);
  EXPECT_TRUE(device->driveCalls().empty());

  OwnedVariant setpoint;
  setpoint = ofBits(VT_UI4, 0x40001234);
  ASSERT_EQ(access.QD7_PZD_DB101(0x047E, setpoint.v, 0xABCD, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto calls = device->driveCalls();
  ASSERT_EQ(methods(calls), (std::vector<std::string>{"WriteExclusive"}));
  const DriveAddress block = {0x10, 0x19, 0x00, 0x01, 0x00, 0x65, 0x84, 0x00, 0x00, 0x00};
  EXPECT_EQ(calls[0].addresses, std::vector<DriveAddress>{block});
  OwnedVariant value;
  device->driveValue(block, &value.v);
  std::vector<BYTE> expected(32, 0);
  const BYTE head[] = {0x04, 0x7E, 0x40, 0x00, 0x12, 0x34, 0xAB, 0xCD};
  std::memcpy(expected.data(), head, sizeof head);
  EXPECT_EQ(bytesOf(value.v), expected);
}

// The watchdog word goes big-endian to data block 102 through the plain write; the fixed
// address gets the byte 2.
TEST_F(IVarSymAccessTest, WatchdogAndFixedAddressWrites) {
  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.WriteWatchdog(0x1234, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const DriveAddress watchdog = {0x10, 0x19, 0x00, 0x01, 0x00, 0x66, 0x84, 0x00, 0x00, 0x00};
  OwnedVariant value;
  device->driveValue(watchdog, &value.v);
  EXPECT_EQ(bytesOf(value.v), (std::vector<BYTE>{0x12, 0x34}));

  ASSERT_EQ(access.writeFixedAddress(0, 0), S_OK);
  const DriveAddress fixed = {0x10, 0x60, 0x00, 0x01, 0x00, 0x60, 0x60, 0x00, 0x00, 0x00};
  OwnedVariant fixedValue;
  device->driveValue(fixed, &fixedValue.v);
  EXPECT_EQ(fixedValue.v.vt, VT_UI1);
  EXPECT_EQ(fixedValue.v.bVal, 2);
  EXPECT_EQ(methods(device->driveCalls()), (std::vector<std::string>{"Write", "Write"}));
}

// The largest batch the back-end reports goes as one IVar call; a batch beyond the service's
// limit comes back as the service's refusal, not as success.
TEST_F(IVarSymAccessTest, EightThousandVariablesAreOneCall) {
  EXPECT_EQ(IVarSymAccess::getMaxVarCount(), 8000u);
  IVarSymAccess access(online());
  MCVarVariantList list;
  DWORD ret = 0xDEAD;
  const DWORD max = IVarSymAccess::getMaxVarCount();
  for (DWORD i = 1; i <= max; ++i)
    ASSERT_EQ(access.getSynchValOnline(paramAddr(static_cast<WORD>(i), 0), list, &ret, i, max, nullptr, nullptr),
              S_OK);
  EXPECT_EQ(ret, 0u);
  auto calls = device->driveCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].addresses.size(), max);
  EXPECT_EQ(list.size(), max);

  for (DWORD i = 1; i <= max + 1; ++i) {
    const HRESULT hr =
        access.getSynchValOnline(paramAddr(static_cast<WORD>(i), 1), list, &ret, i, max + 1, nullptr, nullptr);
    if (i <= max) ASSERT_EQ(hr, S_OK);
    else EXPECT_EQ(hr, E_INVALIDARG);
  }
  EXPECT_EQ(ret, 0u);
}

// Without the device's online service the layer is unusable and every call fails.
TEST_F(IVarSymAccessTest, WithoutOnlineServiceEveryCallFails) {
  CComPtr<testhost::CRecordingReadVarCallback> notOnline = testhost::make<testhost::CRecordingReadVarCallback>();
  IVarSymAccess access(static_cast<IReadVarAsyncCallback*>(notOnline.p));
  EXPECT_FALSE(access.isUsable());
  EXPECT_EQ(access.getStatus(), IVarService::kStatusNotOnline);
  MCVarVariantList list;
  DWORD ret = 0xDEAD;
  EXPECT_EQ(access.getSynchValOnline(paramAddr(1, 0), list, &ret, 1, 1, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(access.CancelReadVarCyclic(1), E_FAIL);
  IVarSymAccess bound(online());
  EXPECT_TRUE(bound.isUsable());
  EXPECT_EQ(bound.getStatus(), 0u);
}

// Drive parameter items name their number and index; other addresses do not.
TEST_F(IVarSymAccessTest, GetParameterReadsDriveParameterItems) {
  IVarSymAccess access(online());
  DWORD ret = 0;
  access.setSynchValOnline(tisAddr(0x10, 2), oneItem(MCVarVariant::kInt), &ret, 1, 2, nullptr, nullptr, nullptr,
                           nullptr);
  access.setSynchValOnline(paramAddr(2120, 3), oneItem(MCVarVariant::kInt), &ret, 2, 2, nullptr, nullptr, nullptr,
                           nullptr);
  WORD number = 0;
  WORD index = 0;
  EXPECT_FALSE(access.GetParameter(0, &number, &index));
  ASSERT_TRUE(access.GetParameter(1, &number, &index));
  EXPECT_EQ(number, 2120);
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(access.GetParameter(2, &number, &index));
}

// An asynchronous write batch is one IVar asynchronous write with the callback; its job comes
// back.
TEST_F(IVarSymAccessTest, AnAsynchronousWriteIsOneCallAtTheLastVariable) {
  CComPtr<testhost::CRecordingReadVarCallback> callback = testhost::make<testhost::CRecordingReadVarCallback>();
  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  DWORD job = 0;
  ASSERT_EQ(access.setASynchValOnline(paramAddr(1, 0), oneItem(MCVarVariant::kInt, 3), 0, callback, &job, &ret, 1, 2),
            S_OK);
  EXPECT_TRUE(device->driveCalls().empty());
  ASSERT_EQ(access.setASynchValOnline(paramAddr(2, 0), oneItem(MCVarVariant::kInt, 4), 0, callback, &job, &ret, 2, 2),
            S_OK);
  EXPECT_EQ(ret, 0u);
  const auto calls = device->driveCalls();
  ASSERT_EQ(methods(calls), (std::vector<std::string>{"WriteAsync"}));
  EXPECT_EQ(calls[0].addresses.size(), 2u);
  EXPECT_TRUE(calls[0].hadCallback);
  EXPECT_EQ(job, calls[0].job);
  EXPECT_EQ(stored(paramAddr(2, 0)).v.iVal, 4);
}

// Cyclic jobs through the service layer: creation sends a deadband and an update rate per
// item, a started job delivers to its callback, and a cancellation of a job already gone is
// the service's E_INVALIDARG with dwRet left failed.
TEST_F(IVarSymAccessTest, ReadJobsAreCreatedStartedAndCancelled) {
  IVarSymAccess access(online());
  DWORD ret = 0xDEAD;
  setDrive(paramAddr(3, 0), VT_I2, 42);
  // An address list of one request item, parameter 3 index 0.
  OwnedVariant list;
  SAFEARRAY* items = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  OwnedVariant item;
  item.v.vt = VT_ARRAY | VT_I4;
  item.v.parray = SafeArrayCreateVector(VT_I4, 0, 3);
  const SyAddrDescr addr = paramAddr(3, 0);
  void* data = nullptr;
  SafeArrayAccessData(item.v.parray, &data);
  static_cast<BYTE*>(data)[0] = kIVarItemVarSpec;
  static_cast<BYTE*>(data)[1] = kIVarItemAddrLength;
  std::memcpy(static_cast<BYTE*>(data) + 2, addr.onlineAddr, sizeof addr.onlineAddr);
  SafeArrayUnaccessData(item.v.parray);
  LONG zero = 0;
  SafeArrayPutElement(items, &zero, &item.v);
  list.v.vt = VT_ARRAY | VT_VARIANT;
  list.v.parray = items;
  OwnedVariant indices;
  OwnedVariant service;
  OwnedVariant results;
  DWORD job = 0;
  ASSERT_EQ(access.ReadVarCyclicCreate(list.v, &service.v, indices.v, 250, &job, &results.v), S_OK);
  auto calls = device->driveCalls();
  EXPECT_EQ(calls.back().method, "CreateCyclic");
  EXPECT_EQ(calls.back().updateRate, 250);
  EXPECT_EQ(calls.back().deadbandType, VT_ARRAY | VT_R4);

  CComPtr<testhost::CRecordingReadVarCallback> callback = testhost::make<testhost::CRecordingReadVarCallback>();
  ASSERT_EQ(access.ReadVarCyclicStart(callback, job), S_OK);
  EXPECT_EQ(device->runDriveCycle(), 1u);
  ASSERT_EQ(callback->calls().size(), 1u);
  EXPECT_EQ(callback->calls()[0].handle, job);
  EXPECT_EQ(callback->calls()[0].numbers, std::vector<double>{42});

  EXPECT_EQ(access.cancelParameterRead(job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(access.cancelFixedAddressRead(job, &ret), E_INVALIDARG);
  EXPECT_EQ(ret, IVarSymAccess::kRetInternal);
}

// The arrays of a cyclic read need an address list that is an array.
TEST_F(IVarSymAccessTest, PrepareVariantArrayNeedsAnArray) {
  OwnedVariant target;
  OwnedVariant fill;
  fill = ofBits(VT_I4, 1000);
  OwnedVariant empty;
  EXPECT_EQ(IVarService::prepareVariantArray(empty.v, target.v, VT_I4, fill.v), E_FAIL);
  OwnedVariant scalar;
  scalar = ofBits(VT_I4, 1);
  EXPECT_EQ(IVarService::prepareVariantArray(scalar.v, target.v, VT_I4, fill.v), E_FAIL);
  EXPECT_EQ(target.v.vt, VT_EMPTY);
  OwnedVariant source;
  source = byteArray({1, 2, 3});
  ASSERT_EQ(IVarService::prepareVariantArray(source.v, target.v, VT_I4, fill.v), S_OK);
  std::vector<BYTE> bytes = bytesOf(target.v);
  ASSERT_EQ(bytes.size(), 12u);
  LONG last = 0;
  std::memcpy(&last, bytes.data() + 8, sizeof last);
  EXPECT_EQ(last, 1000);
}

// Slots of the back-ends' interface that a back-end has no work for answer S_OK at once, leave
// the result word alone (the read's resolve without runtime data sets it to 0) and send
// nothing to the device.
TEST_F(IVarSymAccessTest, SlotsWithoutWorkAnswerAtOnce) {
  constexpr DWORD kUntouched = 0xDEAD;
  using Call = HRESULT (*)(OnlVarServices& access, IUnknown* ydb, DWORD* ret);
  struct Case {
    const char* name;
    bool drive;  // the drive back-end, else the debug services' one
    Call call;
    DWORD ret;
  };
  static const CJEntry kEntry{};
  static const VARIANT kEmpty{};
  static constexpr Case kCases[] = {
      {"resolveASynchValOnline with runtime data", true,
       [](OnlVarServices& a, IUnknown* ydb, DWORD* r) {
         MCVarVariantList list;
         return a.resolveASynchValOnline(list, 7, ydb, r);
       },
       kUntouched},
      {"resolveASynchValOnline without runtime data", true,
       [](OnlVarServices& a, IUnknown*, DWORD* r) {
         MCVarVariantList list;
         return a.resolveASynchValOnline(list, 7, nullptr, r);
       },
       0},
      {"extractCJobResponse with runtime data", true,
       [](OnlVarServices& a, IUnknown* ydb, DWORD* r) { return a.extractCJobResponse(7, ydb, kEntry, r); }, kUntouched},
      {"extractCJobResponse without runtime data", true,
       [](OnlVarServices& a, IUnknown*, DWORD* r) { return a.extractCJobResponse(7, nullptr, kEntry, r); }, kUntouched},
      {"DeleteAsynchJob", true, [](OnlVarServices& a, IUnknown*, DWORD* r) { return a.DeleteAsynchJob(7, r); },
       kUntouched},
      {"getNewESJobID", true,
       [](OnlVarServices& a, IUnknown*, DWORD* r) {
         DWORD job = kUntouched;
         const HRESULT hr = a.getNewESJobID(&job, r);
         return job == kUntouched ? hr : E_UNEXPECTED;
       },
       kUntouched},
      {"assignCJob", true,
       [](OnlVarServices& a, IUnknown*, DWORD* r) {
         DWORD cj = kUntouched;
         const HRESULT hr = a.assignCJob(100, 0, 7, &cj, r);
         return cj == kUntouched ? hr : E_UNEXPECTED;
       },
       kUntouched},
      {"initCJService", true,
       [](OnlVarServices& a, IUnknown*, DWORD* r) { return a.initCJService(100, 0, 7, 8, nullptr, nullptr, r); },
       kUntouched},
      {"startService", true,
       [](OnlVarServices& a, IUnknown*, DWORD* r) { return a.startService(100, 0, 7, 8, nullptr, nullptr, r); },
       kUntouched},
      {"extractCJobResponse of merged values, debug services", false,
       [](OnlVarServices& a, IUnknown*, DWORD* r) {
         return a.extractCJobResponse(7, kEmpty, kEmpty, kEmpty, kEntry, r);
       },
       kUntouched},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<OnlVarServices> access;
    if (c.drive)
      access = std::make_unique<IVarSymAccess>(online());
    else
      access = std::make_unique<SymAccess>(online());
    const size_t requestsBefore = device->requests().size();
    DWORD ret = kUntouched;
    // Any object stands for runtime data: a slot without work does not look at it.
    EXPECT_EQ(c.call(*access, online(), &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    EXPECT_TRUE(device->driveCalls().empty());
    EXPECT_EQ(device->requests().size(), requestsBefore);
  }
}
