// The set-up of the configuration-stream tests: a device double on a scratch folder, streams
// prepared with an object's system header, the device's big-endian bytes and the traces.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../../co/trace/fake_trace_library.h"
#include "onl/YDBservice/config_to_stream.h"
#include "platform/storage.h"
#include "testhost/device.h"
#include "ydb_fixture.h"

namespace config_fixture {

using Bytes = std::vector<BYTE>;

inline constexpr WORD kTo = 0x1A;
inline constexpr WORD kFirst = 3;
inline constexpr QVX_VersionStamp kStamp{platform::makeGuid("11223344-5566-7788-99AA-BBCCDDEEFF00"), 3, 4};

// Big-endian bytes as the device stores them.
struct Be {
  Bytes b;
  Be& u8(unsigned v) { return b.push_back(static_cast<BYTE>(v)), *this; }
  Be& u16(unsigned v) { return u8(v >> 8).u8(v); }
  Be& u32(DWORD v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Be& f64(double d) {
    ULONGLONG v = 0;
    std::memcpy(&v, &d, sizeof v);
    return u32(static_cast<DWORD>(v >> 32)).u32(static_cast<DWORD>(v));
  }
  Be& section(WORD id, DWORD length) { return u16(id).u16(0).u32(length); }
  Be& replySection(WORD id, DWORD length) { return u16(id).u16(1).u32(length); }
  Be& replyHead(DWORD service, WORD code) { return u32(service).u16(0).u16(code).u16(0); }
  Be& dataBlock(DWORD value, WORD kind, DWORD length) { return u32(value).u16(kind).u32(length); }
  Be& cfgBlock(WORD kind, DWORD length) { return u16(kind).u16(1).u32(length).u16(kFirst).u16(0).u16(kFirst).u16(kTo).u8(0); }
};
// A configuration block's head before its contents.
inline constexpr DWORD kCfgHead = 17;
inline constexpr DWORD kBlockHead = 10;

inline std::vector<std::string> tracesAt(int level) {
  std::vector<std::string> out;
  for (const fake::TraceRecord& r : fake::state().takeRecords())
    if (r.level == level) out.push_back(r.message);
  fake::state().reset();
  return out;
}

class ConfigDownloadTest : public YdbFixture {
 protected:
  ConfigDownloadTest() {
    device = testhost::make<testhost::CHostDevice>();
    device->init((folder / "device").string());
    fake::state().reset();
  }
  ~ConfigDownloadTest() override { device.Release(); }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }

  // A stream with the object's system header for the type (no dependencies) and its stamp.
  void prepare(ConfigTOStream& stream, BYTE type) {
    stream.setObjLogAddr(CLogAddr(kFirst, kTo));
    ASSERT_TRUE(stream.setTOSysHeader(type, kStamp, {}));
    ASSERT_TRUE(stream.writeVersionStamp(kStamp));
  }
  // The file of the type without the system header, object number and stamp in front.
  Bytes sectionsOf(BYTE type) {
    Bytes file;
    EXPECT_TRUE(device->readFile(testhost::CHostDevice::objectFilePath(kTo, type), file));
    constexpr size_t kHead = 20 + 2 + 2 + 20;
    return file.size() < kHead ? Bytes{} : Bytes(file.begin() + kHead, file.end());
  }

  CComPtr<testhost::CHostDevice> device;
};

// A binary data section on a memory stream holding the records.
struct SvsSection {
  explicit SvsSection(const std::vector<FsSecDataValue>& records) {
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    section.attach(stream, 1);
    section.setBinary(true);
    for (const FsSecDataValue& r : records) {
      if (section.writeValue(r)) ADD_FAILURE() << "the fixture's section refused a record";
    }
    if (!section.flush()) ADD_FAILURE() << "the fixture's section was not written";
  }
  CComPtr<IStream> stream;
  FsSecData section;
};

}  // namespace config_fixture
