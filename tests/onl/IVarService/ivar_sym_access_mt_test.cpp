// The drive back-end on a thread outside the host's apartment: the host's online service is
// free-threaded, so its IVar calls reach the drive service directly on the worker's thread.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../../platform/com_test_threads.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "testhost/device.h"
#include "testhost/objects.h"

// Creates the device double and the back-end on an apartment-threaded host thread, reads one
// variable from a multithreaded worker, then compares the thread id the double recorded with the
// worker's. Creation and release both run on the host thread, with the read between them.
TEST(IVarSymAccessThreads, AWorkerReadsTheHostsDriveServiceOnItsOwnThread) {
  comtest::ComThread host(COINIT_APARTMENTTHREADED);
  comtest::ComThread worker(COINIT_MULTITHREADED);
  SyAddrDescr addr;
  // Bytes 6 and 7 hold the parameter number, high byte first (0, 9 is parameter 9), and bytes 8
  // and 9 its index, 0.
  const BYTE param[10] = {kIVarSyntaxParameter, 0x05, 0, 1, 0, 0, 0, 9, 0, 0};
  std::memcpy(addr.onlineAddr, param, sizeof param);
  testhost::DriveAddress drive;
  std::memcpy(drive.data(), param, sizeof param);
  CComPtr<testhost::CHostDevice> device;
  std::unique_ptr<IVarSymAccess> access;
  host.run([&] {
    device = testhost::make<testhost::CHostDevice>();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = 321;
    device->setDriveValue(drive, value);
    access = std::make_unique<IVarSymAccess>(static_cast<IJ6Online*>(device.p));
  });
  HRESULT hr = E_UNEXPECTED;
  DWORD ret = 0xDEAD;
  MCVarVariantList list;
  list.emplace_back(MCVarVariant::kInt, 0);
  // Variable 1 of 1 is also the last, so this one call sends the batch.
  worker.run([&] { hr = access->getSynchValOnline(addr, list, &ret, 1, 1, nullptr, nullptr); });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(list.front().getValueBits(), 321u);
  const auto calls = device->driveCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].threadId, worker.id());
  host.run([&] {
    // The back-end goes before the device whose interface it was built on.
    access.reset();
    device.Release();
  });
}
