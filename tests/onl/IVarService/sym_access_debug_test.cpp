// The online back-end over the device runtime's debug services, against the device double:
// list reads and writes sent at the last call, the values the double holds, structures as
// blocks in the device's byte order, and the device's refusals as the back-end's codes; an
// asynchronous write: its telegram at the last call, then the start of the runtime's job.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_typeword.h"
#include "onl/IVarService/sym_access.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr WORD kObject = 0x21;
// Address kinds of the engine's descriptions: the object's area and offset, a direct address.
constexpr DWORD kKindArea = 0;
constexpr DWORD kKindDirect = 1;
constexpr LONG kInt16 = 1;
constexpr LONG kInt32 = 2;
constexpr LONG kUInt16 = 5;
constexpr LONG kReal32 = 8;

SyAddrDescr areaAddr(DWORD address) {
  SyAddrDescr addr;
  addr.word5 = kKindArea;
  addr.word4 = kObject;
  addr.address = address;
  return addr;
}

MCVarVariantList items(std::initializer_list<std::pair<LONG, DWORD>> codesAtOffsets) {
  MCVarVariantList list;
  for (const auto& [code, offset] : codesAtOffsets) list.emplace_back(code, offset);
  return list;
}

MCVarVariantList valueItem(LONG code, ULONGLONG value) {
  MCVarVariantList list = items({{code, 0}});
  list.front().setValueBits(value);
  return list;
}

class SymAccessDebugTest : public ::testing::Test {
 protected:
  // The device registers the host's container classes: it is made inside the apartment.
  SymAccessDebugTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
  }
  ~SymAccessDebugTest() override {
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  DWORD write(SymAccess& access, const SyAddrDescr& addr, const MCVarVariantList& values, DWORD curr = 1,
              DWORD last = 1) {
    DWORD ret = 0xDEAD;
    EXPECT_EQ(access.setSynchValOnline(addr, values, &ret, curr, last, nullptr, nullptr, nullptr, nullptr), S_OK);
    return ret;
  }
  DWORD writeAsynch(SymAccess& access, const SyAddrDescr& addr, const MCVarVariantList& values, DWORD& job,
                    DWORD curr = 1, DWORD last = 1) {
    DWORD ret = 0xDEAD;
    EXPECT_EQ(access.setASynchValOnline(addr, values, kClient, &job, &ret, curr, last), S_OK);
    return ret;
  }
  // The device's requests from the index on, by method.
  std::vector<std::string> methodsSince(size_t from) const {
    std::vector<std::string> out;
    const std::vector<testhost::DeviceRequest> all = device->requests();
    for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].method);
    return out;
  }
  static constexpr DWORD kClient = 0x1234;
  CComPtr<testhost::CHostDevice> device;
};

}  // namespace

// A list of three variables goes as one request at the third call; the last call's list holds
// the values of all three, in order.
TEST_F(SymAccessDebugTest, AListReadIsSentAtTheLastCall) {
  device->setVariable({kObject, 0x10}, 0x12345678);
  device->setVariable({kObject, 0x14}, 0xFFFE);
  const float real = 2.5f;
  DWORD bits = 0;
  std::memcpy(&bits, &real, sizeof bits);
  device->setVariable({kObject, 0x18}, bits);
  SymAccess access(online());
  const size_t before = device->ydbRequestBytes().size();
  DWORD ret = 0xDEAD;
  MCVarVariantList first = items({{kInt32, 0}});
  ASSERT_EQ(access.getSynchValOnline(areaAddr(0x10), first, &ret, 1, 3, nullptr, nullptr), S_OK);
  MCVarVariantList second = items({{kInt16, 0}});
  ASSERT_EQ(access.getSynchValOnline(areaAddr(0x14), second, &ret, 2, 3, nullptr, nullptr), S_OK);
  EXPECT_EQ(device->ydbRequestBytes().size(), before) << "nothing sent before the last call";
  MCVarVariantList third = items({{kReal32, 0}});
  ASSERT_EQ(access.getSynchValOnline(areaAddr(0x18), third, &ret, 3, 3, nullptr, nullptr), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->ydbRequestBytes().size(), before + 1);
  ASSERT_EQ(third.size(), 3u);
  auto it = third.begin();
  VARIANT v;
  VariantInit(&v);
  ASSERT_TRUE(it->valueToCOMVariant(v));
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 0x12345678);
  ASSERT_TRUE((++it)->valueToCOMVariant(v));
  EXPECT_EQ(v.iVal, -2);
  ASSERT_TRUE((++it)->valueToCOMVariant(v));
  EXPECT_EQ(v.fltVal, 2.5f);
  EXPECT_TRUE(it->isGood());
}

// What is written online is what the device holds, and reads back online.
TEST_F(SymAccessDebugTest, AWrittenValueIsHeldByTheDeviceAndReadsBack) {
  {
    SymAccess access(online());
    EXPECT_EQ(write(access, areaAddr(0x20), valueItem(kUInt16, 0xBEEF)), 0u);
  }
  EXPECT_EQ(device->variable({kObject, 0x20}), 0xBEEFu);
  SymAccess access(online());
  DWORD ret = 0xDEAD;
  MCVarVariantList back = items({{kUInt16, 0}});
  ASSERT_EQ(access.getSynchValOnline(areaAddr(0x20), back, &ret, 1, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(back.front().getValueBits(), 0xBEEFu);
}

// A structure {INT at 0, DINT at 4} travels as one 8-byte block in the device's order (the
// double is big-endian), bytes 2 and 3 zero, and reads back into its items.
TEST_F(SymAccessDebugTest, AStructureTravelsAsABlockInTheDevicesOrder) {
  MCVarVariantList value = items({{kInt16, 0}, {kInt32, 4}});
  value.front().setValueBits(0x0102);
  value.back().setValueBits(0x03040506);
  SyAddrDescr addr = areaAddr(0x30);
  {
    SymAccess access(online());
    EXPECT_EQ(write(access, addr, value), 0u);
  }
  EXPECT_EQ(device->block({kObject, 0x30}), (std::vector<BYTE>{0x01, 0x02, 0, 0, 0x03, 0x04, 0x05, 0x06}));
  SymAccess access(online());
  MCVarVariantList back = items({{kInt16, 0}, {kInt32, 4}});
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.getSynchValOnline(addr, back, &ret, 1, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(back.front().getValueBits(), 0x0102u);
  EXPECT_EQ(back.back().getValueBits(), 0x03040506u);
}

// The device's refusals: a variable it does not access (0x30, the others still read), a reply
// code of the whole request (0x30), a refused service (0x61); a value no telegram carries.
TEST_F(SymAccessDebugTest, RefusalsBecomeTheBackEndsCodes) {
  device->setVariable({kObject, 0x44}, 9);
  device->failVariable({kObject, 0x40}, 5);
  SymAccess access(online());
  DWORD ret = 0xDEAD;
  MCVarVariantList first = items({{kInt32, 0}});
  access.getSynchValOnline(areaAddr(0x40), first, &ret, 1, 2, nullptr, nullptr);
  MCVarVariantList second = items({{kInt32, 0}});
  ASSERT_EQ(access.getSynchValOnline(areaAddr(0x44), second, &ret, 2, 2, nullptr, nullptr), S_OK);
  EXPECT_EQ(ret, SymAccess::kRetServiceFailed);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_FALSE(second.front().isGood());
  EXPECT_EQ(second.front().getAccessResult(), 5);
  EXPECT_EQ(second.back().getValueBits(), 9u);
  EXPECT_EQ(write(access, areaAddr(0x40), valueItem(kInt32, 1)), SymAccess::kRetServiceFailed);

  device->failVariable({kObject, 0x40}, 0);
  device->setReplyCode(0x47);
  EXPECT_EQ(write(access, areaAddr(0x40), valueItem(kInt32, 1)), SymAccess::kRetServiceFailed);
  device->setReplyCode(0);
  device->setDebugServiceCode(12);
  EXPECT_EQ(write(access, areaAddr(0x40), valueItem(kInt32, 1)), SymAccess::kRetRefused);
  MCVarVariantList refused = items({{kInt32, 0}});
  ASSERT_EQ(access.getSynchValOnline(areaAddr(0x40), refused, &ret, 1, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(ret, SymAccess::kRetRefused);
  device->setDebugServiceCode(0);
  EXPECT_EQ(device->variable({kObject, 0x40}), 0u) << "nothing refused was written";

  const LONG kInt64 = 3;
  EXPECT_EQ(write(access, areaAddr(0x40), valueItem(kInt64, 1)), SymAccess::kRetCannotCarry);
  SyAddrDescr none = areaAddr(0x40);
  none.word5 = SyAddrDescr::kNoKind;
  EXPECT_EQ(write(access, none, valueItem(kInt32, 1)), SymAccess::kRetCannotCarry);
}

// A request whose preparation failed is discarded by the next first call.
TEST_F(SymAccessDebugTest, ANewFirstCallStartsAfresh) {
  SymAccess access(online());
  SyAddrDescr none = areaAddr(0x50);
  none.word5 = SyAddrDescr::kNoKind;
  EXPECT_EQ(write(access, none, valueItem(kInt32, 1), 1, 2), SymAccess::kRetCannotCarry);
  SyAddrDescr direct = areaAddr(0x50);
  direct.word5 = kKindDirect;
  EXPECT_EQ(write(access, direct, valueItem(kInt32, 7)), 0u);
  EXPECT_EQ(device->variable({0, 0x50}), 7u);
}

// An asynchronous write of two variables sends nothing at the first call (its result 0, so a
// caller goes on to the last); at the last its
// telegram writes both, then an asynchronous start request starts the runtime's job, whose
// number is the job ID. Each write is a job of its own.
TEST_F(SymAccessDebugTest, AnAsynchronousWriteSendsItsTelegramAtTheLastCallThenStartsTheRuntimesJob) {
  SymAccess access(online());
  const size_t before = device->requests().size();
  DWORD job = 0;
  EXPECT_EQ(writeAsynch(access, areaAddr(0x60), valueItem(kInt32, 11), job, 1, 2), 0u);
  EXPECT_EQ(device->requests().size(), before);
  EXPECT_EQ(writeAsynch(access, areaAddr(0x64), valueItem(kUInt16, 0xAB), job, 2, 2), 0u);
  EXPECT_EQ(device->variable({kObject, 0x60}), 11u);
  EXPECT_EQ(device->variable({kObject, 0x64}), 0xABu);
  EXPECT_EQ(methodsSince(before), (std::vector<std::string>{"sendSync", "prepareAsync", "sendAsync"}));
  const std::vector<testhost::DeviceRequest> requests = device->requests();
  EXPECT_EQ(job, requests[before + 1].job);
  EXPECT_NE(job, 0u);

  DWORD next = 0;
  EXPECT_EQ(writeAsynch(access, areaAddr(0x60), valueItem(kInt32, 12), next), 0u);
  EXPECT_NE(next, job);
  EXPECT_EQ(device->variable({kObject, 0x60}), 12u);
}

// What the device refuses or a telegram cannot carry starts no job and leaves the job slot
// alone: a variable not written (0x30), a reply code of the request (0xBE09FFFF), a refused
// service (0x61), a value no telegram carries (nothing sent).
TEST_F(SymAccessDebugTest, ARefusedAsynchronousWriteStartsNoJob) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    LONG code;
    DWORD ret;
  };
  const Case cases[] = {
      {"variable not written", [&] { device->failVariable({kObject, 0x70}, 5); }, kInt32, SymAccess::kRetServiceFailed},
      {"reply code", [&] { device->setReplyCode(0x47); }, kInt32, SymAccess::kRetCannotCarry},
      {"refused service", [&] { device->setDebugServiceCode(12); }, kInt32, SymAccess::kRetRefused},
      {"cannot carry", [] {}, 3, SymAccess::kRetCannotCarry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    SymAccess access(online());
    const size_t before = device->requests().size();
    DWORD job = 0xDEAD;
    EXPECT_EQ(writeAsynch(access, areaAddr(0x70), valueItem(c.code, 1), job), c.ret);
    EXPECT_EQ(job, 0xDEADu);
    for (const std::string& method : methodsSince(before)) EXPECT_NE(method, "prepareAsync");
    EXPECT_EQ(device->variable({kObject, 0x70}), 0u);
    device->failVariable({kObject, 0x70}, 0);
    device->setReplyCode(0);
    device->setDebugServiceCode(0);
  }
}
