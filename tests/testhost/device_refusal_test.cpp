// A refusal a test forces on the device double (setReplyCode, refuseNext) reaches the caller in
// the reply format of the service refused, whatever the request's first bytes, and the device
// does nothing of what was asked.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/ydb_container.h"

namespace {

using testhost::CHostDevice;
using Bytes = std::vector<BYTE>;

constexpr WORD kRefusedObject = 0x21;
constexpr WORD kRefusedCode = 0x0B;
// The low word repeats kRefusedObject, so the two must change together.
constexpr DWORD kRefusedRetainAddress = 0x00010021;

// Big-endian request and reply bytes.
struct WireBytes {
  Bytes b;
  // Keeps the low byte only, which lets u16 and u32 pass shifted values without masking.
  WireBytes& u8(DWORD v) {
    b.push_back(static_cast<BYTE>(v));
    return *this;
  }
  WireBytes& u16(DWORD v) { return u8(v >> 8).u8(v); }
  // High half first: 0x00010021 becomes u16(0x0001) and u16(0x00010021), whose upper bits drop out
  // in u8, giving 00 01 00 21.
  WireBytes& u32(DWORD v) { return u16(v >> 16).u16(v); }
  WireBytes& bytes(const Bytes& data) {
    b.insert(b.end(), data.begin(), data.end());
    return *this;
  }
  WireBytes& text(const std::string& s) { return bytes(Bytes(s.begin(), s.end())); }
  // A request section (value word 0) or a reply section (value word 1) around data.
  WireBytes& section(WORD id, const Bytes& data, WORD value = 0) {
    // The length counts the data without the eight bytes of section head: id 0x0200 with four zero
    // bytes gives 02 00, 00 00, 00 00 00 04, then the data.
    return u16(id).u16(value).u32(static_cast<DWORD>(data.size())).bytes(data);
  }
  WireBytes& reply(WORD id, const Bytes& data) { return section(id, data, 1); }
  // The system header of a file whose stamp begins with `lead`: stamp, no entries.
  WireBytes& sysHeader(DWORD lead) { return u32(lead).bytes(Bytes(16, 0x5A)).u16(0); }
};

// Ten bytes with the code in the second word after the service: 147 gives 00 00 00 93, 00 00, 00
// 0B, 00 00.
Bytes refusedHead(DWORD service) { return WireBytes().u32(service).u16(0).u16(kRefusedCode).u16(0).b; }
Bytes refusedObjectNumber() { return WireBytes().u16(kRefusedObject).b; }

// One request and the exact bytes expected back. `service` and `word` go into the container's
// header, not into `request`, and `name` labels failures.
struct RefusalCase {
  const char* name;
  DWORD service;
  WORD word;
  Bytes request;
  Bytes reply;  // the reply sections; none: the reply code alone
};

// The size 13 stands in the return type and in the table, and must follow the number of rows. With
// fewer rows the array is filled up with blank cases whose name is null.
const std::array<RefusalCase, 13>& refusalCases() {
  // Some stamps deliberately start with another request's section id, such as 0xC101 of the debug
  // read, so a device choosing the reply format by the first bytes would fail here.
  static const std::array<RefusalCase, 13> cases{{
      {"inquiry", 17, 1, WireBytes().section(0x0200, WireBytes().u16(0xFF00).u8(147).u16(kRefusedObject).u16(0).b).b,
       WireBytes().reply(0x0200, refusedHead(17)).b},
      {"remote files: each command fails, the copy to permanent memory answers empty", 0, 5,
       WireBytes()
           .section(0x0100, WireBytes().text("wr A:\\RT_DIR\\USER\\x.bin\ndata").b)
           .section(0x0200, WireBytes().text("rtr_m\n").b)
           .b,
       WireBytes().reply(0x0100, WireBytes().text("RFA_ERROR: refused").u8(0).b).reply(0x0200, {}).b},
      {"configuration data", 19, 1,
       WireBytes().section(0xCB00, WireBytes().u32(19).u16(14).u32(2).u16(kRefusedObject).b).b,
       WireBytes().reply(0xCB00, refusedHead(19)).b},
      {"machine list", 19, 1, WireBytes().section(0xCD00, WireBytes().u32(19).u16(16).u32(0).b).b,
       WireBytes().reply(0xCD00, refusedHead(19)).b},
      {"retain data", 19, 1,
       WireBytes()
           .section(0xD100,
                    WireBytes().u32(19).u16(1).u32(17).u8(0).u16(kRefusedObject).u16(1).u32(1).u32(5).u32(1).u8(7).b)
           .b,
       WireBytes().reply(0xD100, refusedHead(19)).b},
      {"start activation, its stamp beginning like a debug read", 152, 1,
       WireBytes().sysHeader(0xC1010000).section(0x0300, refusedObjectNumber()).b,
       WireBytes().reply(0x0100, refusedHead(152)).b},
      {"activation, its stamp beginning like a start activation", 152, 1,
       WireBytes().sysHeader(0x0300FFFF).section(0x0100, refusedObjectNumber()).b,
       WireBytes().reply(0x0100, refusedHead(152)).b},
      {"download file", 147, 1, WireBytes().sysHeader(0x11223344).u16(kRefusedObject).bytes(Bytes(20, 0)).b,
       WireBytes().reply(0x0100, refusedHead(147)).b},
      {"creation data: one reply per destruction", 145, 1,
       WireBytes()
           .sysHeader(0xC6010001)
           .section(0xC100, WireBytes().u32(0).u16(2).u32(4).u16(3).u16(kRefusedObject).b)
           .section(0xC100, WireBytes().u32(0).u16(2).u32(4).u16(3).u16(kRefusedObject + 1).b)
           .b,
       WireBytes().reply(0xC100, refusedHead(145)).reply(0xC100, refusedHead(145)).b},
      {"connection data", 146, 1, WireBytes().sysHeader(0xABCDEF01).section(0xC200, Bytes(12, 1)).b,
       WireBytes().reply(0x0100, refusedHead(146)).b},
      {"request 128", 128, 1, {}, WireBytes().reply(0x0100, refusedHead(128)).b},
      {"debug read", 1, 4, WireBytes().section(0xC101, WireBytes().u8(1).u8(1).u8(0).u32(0).b).b, {}},
      {"unknown service", 99, 1, WireBytes().section(0x0200, Bytes(4, 0)).b,
       WireBytes().reply(0x0100, refusedHead(99)).b},
  }};
  return cases;
}

class DeviceRefusalTest : public ::testing::Test {
 protected:
  DeviceRefusalTest() {
    // COM is initialized before the first object is made.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<CHostDevice>();
    // The device holds the object, its creation and retain data: what it was asked would be done.
    device->setSysHeader(kRefusedObject, 147, QVX_VersionStamp{});
    // Adds the second of the two files the test counts; the first comes from the system header
    // above.
    device->holdObject(3, kRefusedObject, GUID{}, QVX_VersionStamp{}, "Oven");
    // Block 5 holds 9 while the retain request carries 7, so a write that got through would show
    // at the end.
    device->setRetainBlocks(kRefusedRetainAddress, {{5, {9}}});
  }
  ~DeviceRefusalTest() override {
    // Released by hand because members are destroyed only after this body, which would be after
    // CoUninitialize.
    device.Release();
    CoUninitialize();
  }
  // Every file the device holds, by its path.
  std::map<std::string, Bytes> files() const {
    std::map<std::string, Bytes> out;
    // `out[name]` creates the entry even if the read fails, so such a file still counts, with
    // empty bytes.
    for (const std::string& name : device->listFolder("A:\\")) device->readFile("A:\\" + name, out[name]);
    return out;
  }
  // Sends the request; the reply bytes and the container's reply head.
  void send(const RefusalCase& c, Bytes& reply, Bytes& head) {
    // A new container for each request keeps an earlier reply from being compared again. A failed
    // ASSERT leaves only this helper; expectRefused then goes on with an empty head, which fails
    // its comparison.
    CComPtr<testhost::CHostYDBContainer> container = testhost::make<testhost::CHostYDBContainer>();
    DWORD ret = 0;
    ASSERT_EQ(container->initHeader(c.service, c.word, 0, 0, 0, &ret), S_OK);
    // The case without request bytes passes size 0, and data() may then be null.
    ASSERT_EQ(container->setRawData(static_cast<DWORD>(c.request.size()), c.request.data()), S_OK);
    VARIANT route;
    VariantInit(&route);
    // The refusal does not show in the HRESULT: the send succeeds and the code arrives in the
    // reply.
    ASSERT_EQ(device->sendSync(route, static_cast<IJ6YDB*>(container.p)), S_OK);
    reply = container->bytes();
    BYTE* raw = nullptr;
    ASSERT_EQ(container->getReplyHead(&raw), S_OK);
    // The head is copied out before its buffer, owned by the caller, is freed.
    head.assign(raw, raw + YDB_REPLY_HEAD_SIZE);
    CoTaskMemFree(raw);
  }
  void expectRefused(const RefusalCase& c) {
    Bytes reply;
    Bytes head;
    send(c, reply, head);
    EXPECT_EQ(reply, c.reply);
    // The second word of the head tells whether reply sections follow. Service 147 expects 00 93
    // 00 01 00 00 00 0B; the debug read, answered by the code alone, expects 00 01 00 00 00 00 00
    // 0B.
    const WORD replyWord = c.reply.empty() ? 0 : 1;
    EXPECT_EQ(head, WireBytes().u16(c.service).u16(replyWord).u16(0).u16(kRefusedCode).b);
  }

  CComPtr<CHostDevice> device;
};

}  // namespace

TEST_F(DeviceRefusalTest, EveryServiceAnswersAForcedRefusalInItsOwnFormatAndDoesNothing) {
  // Taken before the first request and compared after the last, so a change made by one of the
  // cases stays visible.
  const std::map<std::string, Bytes> held = files();
  // Without this, two empty listings would compare equal and prove nothing.
  ASSERT_EQ(held.size(), 2u) << "the object's header and the creation file";
  for (const RefusalCase& c : refusalCases()) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("every request refused");
      device->setReplyCode(kRefusedCode);
      expectRefused(c);
      // The reply code stays in force until it is cleared; left set, it would hide whether
      // refuseNext works by itself.
      device->setReplyCode(0);
    }
    {
      SCOPED_TRACE("the next request refused");
      // One code for the single request sent next, so that none is left over for the following
      // case.
      device->refuseNext({kRefusedCode});
      expectRefused(c);
    }
  }
  // The replies alone don't show that nothing was done, so files, activations and retain data are
  // each checked against the state before.
  EXPECT_EQ(files(), held);
  EXPECT_TRUE(device->activations().empty());
  EXPECT_EQ(device->retainBlocks(kRefusedRetainAddress), (CHostDevice::RetainBlocks{{5, {9}}}));
}
