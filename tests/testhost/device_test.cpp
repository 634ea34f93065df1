// The simulated device's online service: variables, per-item codes, refused addresses, system
// headers, the configuration requests, cyclic and collection jobs and asynchronous writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/scratch.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

using testhost::CHostDevice;
using testhost::DeviceVar;

// Drives one simulated device by direct calls and checks both the answers and the request log the
// device keeps. Tests build items with devItem, pass them to a read or write call, and find the
// results in the same array. Outcomes come at two levels: the HRESULT says whether the call was
// accepted, while `ret` and each item's `result` carry the device's own codes. The log grows
// through a test, so adding or removing a device call can change the expected sizes and indexes.
// The last test exercises the log container alone, without a device.
constexpr BYTE kDevDint = 7;
constexpr BYTE kDevLreal = 48;

// An item for variable `address` of object `to` with a transport type and its size.
J6VarItem devItem(WORD to, DWORD address, BYTE transport = kDevDint, WORD size = 4, BYTE syntax = J6_ADDR_SYNTAX_VAR) {
  J6VarItem item{};
  item.address[0] = syntax;
  item.address[1] = transport;
  item.address[2] = static_cast<BYTE>(size >> 8);
  item.address[3] = static_cast<BYTE>(size);
  item.address[4] = static_cast<BYTE>(to >> 8);
  item.address[5] = static_cast<BYTE>(to);
  // The shifts run 24, 16, 8, 0, so 0x48000004 is laid down as 48 00 00 04.
  for (int k = 0; k < 4; ++k) item.address[6 + k] = static_cast<BYTE>(address >> (24 - 8 * k));
  return item;
}

// Takes the first four value bytes in host order, matching how the tests store a LONG before
// writing. It ignores the item's result code, which has to be checked separately.
LONG devValue(const J6VarItem& item) {
  LONG v = 0;
  std::memcpy(&v, item.value, sizeof(v));
  return v;
}

class TesthostDevice : public ::testing::Test {
 protected:
  TesthostDevice() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~TesthostDevice() override {
    // Released by hand because the member's own destructor runs only after this body, when COM
    // would already be uninitialized for the thread.
    device.Release();
    CoUninitialize();
  }
  CComPtr<CHostDevice> device = testhost::make<CHostDevice>();
};

}  // namespace

TEST_F(TesthostDevice, VariablesAreWrittenReadAndRefusedPerItem) {
  std::vector<J6VarItem> items = {devItem(0x21, 0x48000000), devItem(0x21, 0x48000004)};
  LONG five = 5;
  LONG six = 6;
  std::memcpy(items[0].value, &five, 4);
  std::memcpy(items[1].value, &six, 4);
  // Starts nonzero so that the 0 expected below must have been stored by the call.
  DWORD ret = 1;
  ASSERT_EQ(device->writeVariables(2, items.data(), &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->variable(DeviceVar{0x21, 0x48000004}), 6u);

  // The variable already holds 5, but a code set here makes its read fail. The call as a whole
  // still returns S_OK and the other items are still served.
  device->failVariable(DeviceVar{0x21, 0x48000000}, 0x30);
  std::vector<J6VarItem> reads = {devItem(0x21, 0x48000000), devItem(0x21, 0x48000004), devItem(0x22, 0x48000004)};
  ASSERT_EQ(device->readVariables(3, reads.data(), &ret), S_OK);
  EXPECT_EQ(ret, 0x30u);  // the first failing item's code
  EXPECT_EQ(reads[0].result, 0x30u);
  EXPECT_EQ(devValue(reads[1]), 6);
  EXPECT_EQ(devValue(reads[2]), 0);  // another object's variable: never written

  const auto log = device->requests();
  // Only the two item calls are logged; failVariable and variable leave no entry.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "writeVariables");
  EXPECT_EQ(log[1].method, "readVariables");
  EXPECT_EQ(log[1].vars, (std::vector<DeviceVar>{{0x21, 0x48000000}, {0x21, 0x48000004}, {0x22, 0x48000004}}));
}

TEST_F(TesthostDevice, MalformedAddressesRefuseTheWholeCall) {
  const J6VarItem bad[] = {
      devItem(1, 0, kDevDint, 4, 0x10),  // another syntax
      devItem(1, 0, 99, 4),              // unknown transport type
      devItem(1, 0, kDevLreal, 4),       // size is not the type's
  };
  for (const J6VarItem& b : bad) {
    // The good item comes first on purpose: a device that applied items one by one would store 7
    // before meeting the bad one. The check for 0 after the loop catches that.
    std::vector<J6VarItem> items = {devItem(1, 8), b};
    LONG seven = 7;
    std::memcpy(items[0].value, &seven, 4);
    // A marker value: a refused call must leave `ret` untouched.
    DWORD ret = 0x55;
    EXPECT_EQ(device->writeVariables(2, items.data(), &ret), E_INVALIDARG);
    EXPECT_EQ(device->readVariables(2, items.data(), &ret), E_INVALIDARG);
    EXPECT_EQ(ret, 0x55u);
  }
  EXPECT_EQ(device->variable(DeviceVar{1, 8}), 0u);
  const auto log = device->requests();
  // Three bad items, each sent once as a write and once as a read.
  ASSERT_EQ(log.size(), 6u);
  for (const auto& request : log) {
    EXPECT_TRUE(request.refused) << request.method;
    EXPECT_TRUE(request.vars.empty());
  }
  DWORD ret = 0;
  EXPECT_EQ(device->readVariables(1, nullptr, &ret), E_POINTER);
}

TEST_F(TesthostDevice, HeadersAndConfigurationRequests) {
  const QVX_VersionStamp stamp{platform::makeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), 4, 2};
  device->setSysHeader(0x21, 151, stamp);
  std::vector<BYTE> file;
  ASSERT_TRUE(device->readFile("A:\\RT_DIR\\CFG\\TOCON\\TO00021\\config.ydb", file));
  // Stamp (GUID fields big-endian), no entries, the object number.
  const std::vector<BYTE> expected = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4,
                                      0xC3, 0xD2, 0xE1, 0xF0, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x21};
  // 24 bytes in all: 16 of GUID, 00 04 and 00 02 for the version, 00 00 for the entry count and 00
  // 21 for the object.
  EXPECT_EQ(file, expected);
  EXPECT_FALSE(device->readFile(CHostDevice::objectFilePath(0x21, 200), file));
  DWORD ret = 1;
  EXPECT_EQ(device->requestCfgData(0x21, J6_CFGDATA_ACTIVATE, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  device->setCfgDataResult(0x30);
  EXPECT_EQ(device->requestCfgData(0x21, J6_CFGDATA_CLEAN, &ret), S_OK);
  EXPECT_EQ(ret, 0x30u);
  // An unknown request kind is refused without being logged, so the log below holds just the two
  // accepted requests.
  EXPECT_EQ(device->requestCfgData(0x21, 3, &ret), E_INVALIDARG);
  const auto log = device->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].detail, J6_CFGDATA_ACTIVATE);
  EXPECT_EQ(log[1].detail, J6_CFGDATA_CLEAN);
}

// Dependency entries go into the header as the device writes them: each file's name (the
// configuration values by their path below the runtime folder) and stamp; the device reads
// them back by type.
TEST_F(TesthostDevice, AHeadersDependenciesInTheDevicesFormat) {
  const QVX_VersionStamp stamp{platform::makeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), 4, 2};
  const QVX_VersionStamp header{platform::makeGuid("11111111-2222-3333-4444-555555555555"), 1, 0};
  const QVX_VersionStamp values{platform::makeGuid("66666666-7777-8888-9999-AAAAAAAAAAAA"), 2, 3};
  device->setSysHeader(0x21, 151, stamp, {{147, header}, {200, values}});
  std::vector<BYTE> file;
  ASSERT_TRUE(device->readFile("A:\\RT_DIR\\CFG\\TOCON\\TO00021\\config.ydb", file));
  const std::string bytes(file.begin(), file.end());
  // Each name follows a four-byte length, high byte first: 0x0A is 10 for this name, 0x1C is 28
  // for the path below. The explicit 4 keeps the leading NULs, which would otherwise end the
  // string at once.
  const std::string headerEntry = std::string("\0\0\0\x0A", 4) + "header.ydb";
  const std::string valuesEntry = std::string("\0\0\0\x1C", 4) + "CFG\\TOCON\\TO00021\\cfgval.ydb";
  EXPECT_EQ(bytes.substr(20, 2), std::string("\0\x02", 2));  // two entries after the stamp
  EXPECT_EQ(bytes.substr(22, headerEntry.size()), headerEntry);
  // The first entry takes 4 + 10 bytes of name and 20 of stamp, so the second starts at 22 + 14 +
  // 20 = 56.
  EXPECT_EQ(bytes.substr(22 + headerEntry.size() + 20, valuesEntry.size()), valuesEntry);
  const auto same = [](const QVX_VersionStamp& a, const QVX_VersionStamp& b) {
    return a.guid == b.guid && a.major == b.major && a.minor == b.minor;
  };
  testhost::DeviceSysHeader held;
  ASSERT_TRUE(device->sysHeader(0x21, 151, held));
  EXPECT_TRUE(same(held.stamp, stamp));
  ASSERT_EQ(held.dependencies.size(), 2u);
  EXPECT_EQ(held.dependencies[0].ydbType, 147);
  EXPECT_TRUE(same(held.dependencies[0].stamp, header));
  EXPECT_EQ(held.dependencies[1].ydbType, 200);
  EXPECT_TRUE(same(held.dependencies[1].stamp, values));
  EXPECT_FALSE(device->sysHeader(0x21, 148, held));
}

// The host's listing of an object's folder is the device's own: the files below the folder
// only, each by its name.
TEST_F(TesthostDevice, AnObjectsFolderListsItsFilesByName) {
  scratch::TempDir dir;
  CComPtr<CHostDevice> onDisk = testhost::make<CHostDevice>();
  ASSERT_TRUE(onDisk->init(dir.file("rt")));
  const QVX_VersionStamp stamp{platform::makeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), 1, 0};
  onDisk->setSysHeader(0x21, 151, stamp);
  onDisk->setSysHeader(0x21, 148, stamp);
  onDisk->setSysHeader(0x22, 147, stamp);
  EXPECT_EQ(CHostDevice::objectFolderPath(0x21), "A:\\RT_DIR\\CFG\\TOCON\\TO00021");
  std::vector<std::string> names = onDisk->listFolder(CHostDevice::objectFolderPath(0x21));
  // Sorted first, so the test does not depend on the order of the listing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.ydb", "units.ydb"}));
  EXPECT_TRUE(onDisk->listFolder(CHostDevice::objectFolderPath(0x23)).empty());
}

TEST_F(TesthostDevice, CyclicJobsAndTheirCollectionJobs) {
  DWORD cj = 0;
  BOOL isNew = FALSE;
  DWORD ret = 1;
  ASSERT_EQ(device->openCollectionJob(100, 0, &cj, &isNew, &ret), S_OK);
  EXPECT_TRUE(isNew);
  DWORD again = 0;
  // The same arguments find the job already open instead of making a second one.
  ASSERT_EQ(device->openCollectionJob(100, 0, &again, &isNew, &ret), S_OK);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(again, cj);

  const J6VarItem items[] = {devItem(1, 4)};
  ASSERT_EQ(device->startCyclicRead(11, cj, 100, 0, 1, items, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(device->startCyclicRead(12, cj, 100, 0, 1, items, nullptr, &ret), S_OK);
  // Job number 12 is in use, so it is refused even with a different collection job; the refusal is
  // in `ret`, not the HRESULT.
  EXPECT_EQ(device->startCyclicRead(12, 0, 100, 0, 1, items, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CHostDevice::kJobTaken);
  EXPECT_EQ(device->startCyclicRead(13, 77, 100, 0, 1, items, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CHostDevice::kNoSuchJob);

  DWORD ofJob = 0;
  DWORD remaining = 0;
  ASSERT_EQ(device->stopCyclicRead(11, &ofJob, &remaining, &ret), S_OK);
  EXPECT_EQ(ofJob, cj);
  EXPECT_EQ(remaining, 1u);
  // Ending the collection job also removes its remaining read, job 12, which is why stopping 12
  // afterwards finds nothing.
  ASSERT_EQ(device->endCollectionJob(cj, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_EQ(device->stopCyclicRead(12, &ofJob, &remaining, &ret), S_OK);
  EXPECT_EQ(ret, CHostDevice::kNoSuchJob);
  EXPECT_EQ(device->endCollectionJob(cj, &ret), S_OK);
  EXPECT_EQ(ret, CHostDevice::kNoSuchJob);
}

TEST_F(TesthostDevice, AsynchronousWriteReportsToTheCallback) {
  CComPtr<testhost::CRecordingWriteCallback> callback = testhost::make<testhost::CRecordingWriteCallback>();
  device->failVariable(DeviceVar{1, 8}, 0x31);
  J6VarItem items[] = {devItem(1, 8)};
  DWORD ret = 1;
  ASSERT_EQ(device->writeVariablesAsynch(1, items, static_cast<IJ6OnlineCallback*>(callback.p), 9, 2, 3, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // Nothing waits here: the end must be recorded by the time the write call returns. The item's
  // failure reaches only the callback, while `ret` stays 0 for the accepted request.
  const auto ends = callback->ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].client, 9u);
  EXPECT_EQ(ends[0].position, 2u);
  EXPECT_EQ(ends[0].total, 3u);
  EXPECT_EQ(ends[0].result, 0x31u);
  // A callback that cannot take the end refuses the write.
  CComPtr<CHostDevice> notACallback = testhost::make<CHostDevice>();
  EXPECT_EQ(device->writeVariablesAsynch(1, items, static_cast<IJ6Online*>(notACallback.p), 9, 1, 1, &ret),
            E_NOINTERFACE);
}

namespace {

// A device whose jobs run for long keeps its latest requests, oldest first, within the bound.
TEST(TesthostDeviceRequestLog, KeepsTheLatestRequestsWithinItsBound) {
  testhost::DeviceRequestLog log;
  // Three more than fit, so jobs 0, 1 and 2 drop out and the oldest one kept is 3.
  const size_t sent = testhost::DeviceRequestLog::kKept + 3;
  for (size_t i = 0; i < sent; ++i) log.push_back(testhost::DeviceRequest{"runCycle", {}, static_cast<DWORD>(i), 0, 0});
  // The newest entry must stay writable in place after it is pushed, and the change must show in
  // the copy taken next.
  log.back().detail = 1;
  const std::vector<testhost::DeviceRequest> kept = log.all();
  ASSERT_EQ(kept.size(), testhost::DeviceRequestLog::kKept);
  EXPECT_EQ(kept.front().job, 3u);
  EXPECT_EQ(kept.back().job, static_cast<DWORD>(sent - 1));
  EXPECT_EQ(kept.back().detail, 1u);
  // The first and last entries alone would not reveal a wrong order between them.
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.job < b.job; }));
}

}  // namespace
