// The online back-end over the simulated device: the online address it builds, the gathering
// of list reads, device codes, writes and the cancellation states of cyclic jobs.
#include "onl/IVarService/sym_access.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/st/stsymtab/st_typeword.h"
#include "platform/com_object.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

SyOnlItem symItem(DWORD valClass, DWORD address, LONG value = 0) {
  SyOnlItem item;
  item.addr.valClass = valClass;
  item.addr.address = address;
  item.addr.objNumber = 0x21;
  std::memcpy(item.var.value, &value, sizeof(value));
  return item;
}

LONG symValue(const SyOnlItem& item) {
  LONG v = 0;
  std::memcpy(&v, item.var.value, sizeof(v));
  return v;
}

class SymAccessTest : public ::testing::Test {
 protected:
  // The device registers the host's container class in the apartment: COM comes first.
  SymAccessTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
  }
  ~SymAccessTest() override {
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  CComPtr<testhost::CHostDevice> device;
};

}  // namespace

TEST_F(SymAccessTest, OnlineAddressIsTheDevicesVariableRecord) {
  SyOnlItem item = symItem(ST_VC_REAL, 0x48000010);
  SymAccess::fillOnlineAddress(item.addr);
  const BYTE expected[10] = {0xA1, 8, 0, 4, 0, 0x21, 0x48, 0, 0, 0x10};
  EXPECT_EQ(std::memcmp(item.addr.onlineAddr, expected, sizeof(expected)), 0);
  SyOnlItem lreal = symItem(ST_VC_LREAL, 1);
  SymAccess::fillOnlineAddress(lreal.addr);
  EXPECT_EQ(lreal.addr.onlineAddr[1], 48);
  EXPECT_EQ(lreal.addr.onlineAddr[3], 8);
}

TEST_F(SymAccessTest, ListReadGathersTheValuesOfEveryPosition) {
  device->setVariable(testhost::DeviceVar{0x21, 0x40000000}, 10);
  device->setVariable(testhost::DeviceVar{0x21, 0x40000004}, 20);
  SymAccess access(online());
  const size_t before = device->requests().size();
  DWORD ret = 0x55;
  SyOnlItemList first = {symItem(ST_VC_DINT, 0x40000000)};
  ASSERT_EQ(access.getSynchValOnline(first, 1, 2, &ret), S_OK);
  EXPECT_EQ(first.size(), 1u);
  SyOnlItemList second = {symItem(ST_VC_DINT, 0x40000004)};
  ASSERT_EQ(access.getSynchValOnline(second, 2, 2, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(second.size(), 2u);  // the last position hands back every value
  EXPECT_EQ(symValue(second[0]), 10);
  EXPECT_EQ(symValue(second[1]), 20);
  EXPECT_EQ(device->requests().size() - before, 2u);
}

TEST_F(SymAccessTest, DeviceCodesAndRefusals) {
  device->failVariable(testhost::DeviceVar{0x21, 0x48000000}, 0x30);
  SymAccess access(online());
  SyOnlItemList items = {symItem(ST_VC_DINT, 0x48000000, 5)};
  DWORD ret = 0;
  ASSERT_EQ(access.setSynchValOnline(items, 1, 1, &ret), S_OK);
  EXPECT_EQ(ret, 0x30u);
  // A value class without device form gives an address the device refuses.
  SyOnlItemList structured = {symItem(ST_VC_STRUCT, 0x48000000)};
  ret = 0x55;
  EXPECT_EQ(access.getSynchValOnline(structured, 1, 1, &ret), E_INVALIDARG);
  EXPECT_EQ(ret, 0x55u);
  // Without an online service nothing reaches a device.
  SymAccess nothing(nullptr);
  EXPECT_FALSE(nothing.isValid());
  EXPECT_EQ(nothing.getSynchValOnline(items, 1, 1, &ret), E_NOINTERFACE);
}

TEST_F(SymAccessTest, CancelTellsWhatBecomesOfTheCollectionJob) {
  SymAccess access(online());
  DWORD cj = 0;
  DWORD state = 0;
  ASSERT_EQ(access.prepareCJ(100, 0, 1, cj, state), S_OK);
  EXPECT_EQ(state, SymAccess::kStateNewCJ);
  // The collection job is the server's once it is set up; the next read of the cycle joins it.
  IUnknown* const noSink = nullptr;
  DWORD ret = 0x55;
  EXPECT_EQ(access.initCJService(100, 0, 1, cj, noSink, DWORD{0}, &ret), 0u);
  DWORD again = 0;
  ASSERT_EQ(access.prepareCJ(100, 0, 2, again, state), S_OK);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(again, cj);
  // Each read keeps its request at the server, which runs both in the collection job.
  for (DWORD job = 1; job <= 2; ++job) {
    SyOnlItemList items = {symItem(ST_VC_DINT, 0x40000000 + 4 * job)};
    ASSERT_EQ(access.getASynchValOnline(items, 1, 1, 100, 0, &job, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    EXPECT_EQ(access.startService(100, 0, job, cj, noSink, DWORD{0}, &ret), 0u);
  }
  EXPECT_EQ(device->cyclicJobs().at(cj).vars.size(), 2u);

  DWORD error = 0;
  DWORD ofJob = 0;
  CJEntry record{};
  ASSERT_EQ(access.cancelASynch(1, error, ofJob, state, record), S_OK);
  EXPECT_EQ(state, SymAccess::kStateUpdateCJ);
  EXPECT_EQ(record.jobId, cj);
  ASSERT_EQ(access.cancelASynch(2, error, ofJob, state, record), S_OK);
  EXPECT_EQ(state, SymAccess::kStateRemoveCJ);
  EXPECT_TRUE(device->cyclicJobs().empty()) << "the back-end stops the collection job's device job";
  // A job the server no longer knows has no count: it is left alone, nothing to report.
  const size_t calls = device->cjServerCalls().size();
  ASSERT_EQ(access.cancelASynch(2, error, ofJob, state, record), S_OK);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(state, 0u);
  const std::vector<testhost::CJServerCall> after = device->cjServerCalls();
  ASSERT_EQ(after.size(), calls + 1);
  EXPECT_EQ(after.back().method, "getJobProperties");
}
