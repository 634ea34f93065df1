// Fixtures of the high-priority tests: a multithreaded apartment with the device double, the
// object's context and the host's connection service registered for the process. Objects of
// this apartment reach the accessors' threads directly, so the device sees each write on the
// thread that made it.
#pragma once

#include <gtest/gtest.h>

#include "hostif/high_prio.h"
#include "hostif/protection.h"
#include "platform/com_runtime.h"
#include "platform/thread.h"
#include "testhost/connect_service.h"
#include "testhost/device.h"
#include "testhost/host_context.h"
#include "testhost/objects.h"
#include "test_support/variants.h"

namespace hptest {

// The object on the device whose variable the tests write, and the variable's address.
inline constexpr WORD kObject = 5;
inline constexpr DWORD kVarAddress = 0x10;

struct HighPrioWorld {
  HighPrioWorld() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    context = testhost::make<testhost::CHostContext>();
    connect = std::make_unique<testhost::CHostConnectRegistration>();
  }
  // The accessors' threads end by themselves after their handlers let them go; each test waits
  // for them, so none outlives the objects it uses.
  ~HighPrioWorld() {
    EXPECT_TRUE(PlatformWaitForThreads(10000));
    connect.reset();
    context.Release();
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  IMC_Context* ctx() const { return context; }
  testhost::CHostConnectService& service() { return connect->service(); }

  // The address entry of a REAL system variable of the object, as the engine hands it over.
  static ESVarAddress realVariable() {
    ESVarAddress entry{};
    entry.tis.form = 0;
    entry.tis.detail.value = kObject;
    entry.tis.accessKind = 2;  // REAL
    entry.tis.size = 4;
    entry.tis.address = kVarAddress;
    return entry;
  }
  // A drive parameter's 10-byte address (syntax 0xA2, one value).
  static testhost::DriveAddress driveParam(BYTE number) { return {0xA2, 0x04, 0, 1, 0, kObject, 0, number, 0, 0}; }
  // The value the drive double holds for the address (the caller clears it).
  VARIANT driveValue(const testhost::DriveAddress& address) const {
    VARIANT value;
    VariantInit(&value);
    device->driveValue(address, &value);
    return value;
  }

  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CHostContext> context;
  std::unique_ptr<testhost::CHostConnectRegistration> connect;
};

}  // namespace hptest
