// Values by HMI address from the engine down to the device double's drive variable service:
// the engine's drive back-end is IVarSymAccess over the device's online interface.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "base/st/symacc/engine/sy_bub_address.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "platform/safearray.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "test_support/variants.h"

namespace ivarbubtest {

using testhost::DriveAddress;

// A drive parameter's HMI address (syntax 0xA2, one INT).
DriveAddress paramAddress(BYTE number) {
  // The number fills the eighth of the ten bytes, so the addresses of parameters 3 and 4 differ in
  // that byte alone.
  return {BubAnyPointer::SYNTAX_SYSVAR, ST_TT_INT, 0, 1, 0, 5, 0, number, 0, 0};
}


// The tests drive the inherited engine, whose back-end calls end at device. setDrive and stored go
// to the device directly, so a value is prepared or checked without the engine path under test.
class BubValuesOnTheDrive : public ::testing::Test, public sytest::EngineFixture {
 protected:
  BubValuesOnTheDrive() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    sytest::RecordingInstance& instance = owner.instance();
    instance.online = static_cast<IJ6Online*>(device.p);
    // The flag is ignored: whichever back-end the engine asks for, it gets a new IVarSymAccess
    // over the same online interface.
    instance.backEnds = [online = instance.online](bool) { return std::make_unique<IVarSymAccess>(online); };
  }
  ~BubValuesOnTheDrive() override {
    // Released by hand because members are destroyed only after this body, which would be after
    // CoUninitialize.
    device.Release();
    CoUninitialize();
  }
  void setDrive(const DriveAddress& address, SHORT value) {
    device->setDriveValue(address, test_support::i2(value).v);
  }
  OwnedVariant stored(const DriveAddress& address) {
    OwnedVariant value;
    device->driveValue(address, &value.v);
    return value;
  }

  CComPtr<testhost::CHostDevice> device;
};


// A single write and a list of two reach the drive's values; the list is one IVar call.
TEST_F(BubValuesOnTheDrive, WritesReachTheDrivesValues) {
  const DriveAddress first = paramAddress(3), second = paramAddress(4);
  OwnedVariant value;
  value.v.vt = VT_I2;
  value.v.iVal = 1234;
  // Starts nonzero, so the 0 expected below proves that the call wrote it.
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.setActValByAddr(first.data(), 0, value.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(stored(first).v.vt, VT_I2);
  EXPECT_EQ(stored(first).v.iVal, 1234);

  // The list write takes its addresses packed end to end, here 20 bytes for two, with the count
  // passed separately.
  std::vector<BYTE> addresses(first.begin(), first.end());
  addresses.insert(addresses.end(), second.begin(), second.end());
  OwnedVariant values;
  values.v.vt = VT_ARRAY | VT_VARIANT;
  values.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  for (LONG i = 0; i < 2; ++i) {
    OwnedVariant element;
    element.v.vt = VT_I2;
    // Gives -10 and -11, both different from the 1234 already stored, so a list write that did
    // nothing cannot pass.
    element.v.iVal = static_cast<SHORT>(-10 - i);
    // The array stores its own copy, so element may end with each pass.
    SafeArrayPutElement(values.v.parray, &i, &element.v);
  }
  // The single write above has already reached the drive, so the list is judged by the growth from
  // here: one more call, not two.
  const size_t callsBefore = device->driveCalls().size();
  ASSERT_EQ(engine.setActValByAddListr(2, addresses.data(), 0, values.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(stored(first).v.iVal, -10);
  EXPECT_EQ(stored(second).v.iVal, -11);
  const auto calls = device->driveCalls();
  ASSERT_EQ(calls.size(), callsBefore + 1);
  EXPECT_EQ(calls.back().addresses, (std::vector<DriveAddress>{first, second}));
}

// A list stopped by a value its address refuses still writes the addresses before it, in one
// IVar call, and answers the refusal; the refused address and those after it stay untouched.
TEST_F(BubValuesOnTheDrive, AListStoppedByARefusedValueWritesTheAddressesBeforeIt) {
  const std::vector<DriveAddress> targets = {paramAddress(3), paramAddress(4), paramAddress(5), paramAddress(6)};
  std::vector<BYTE> addresses;
  for (const DriveAddress& target : targets) {
    addresses.insert(addresses.end(), target.begin(), target.end());
    // Every target starts at 1, a value the list does not contain, so a target still at 1 was not
    // written.
    setDrive(target, 1);
  }
  OwnedVariant values;
  values.v.vt = VT_ARRAY | VT_VARIANT;
  values.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 4);
  for (LONG i = 0; i < 4; ++i) {
    OwnedVariant element;
    // The list is 20, 21, a text, 23. The last value is a valid INT, so its target staying at 1
    // shows that the write stopped at the text and did not merely skip it.
    if (i == 2) {
      element.v.vt = VT_BSTR;
      element.v.bstrVal = SysAllocString(u"no number");
    } else {
      element.v.vt = VT_I2;
      element.v.iVal = static_cast<SHORT>(20 + i);
    }
    SafeArrayPutElement(values.v.parray, &i, &element.v);
  }
  const size_t callsBefore = device->driveCalls().size();
  DWORD result = 0;
  // The refusal is reported in result alone; the call itself still returns S_OK.
  ASSERT_EQ(engine.setActValByAddListr(4, addresses.data(), 0, values.v, &result), S_OK);
  EXPECT_NE(result, 0u);
  EXPECT_EQ(stored(targets[0]).v.iVal, 20);
  EXPECT_EQ(stored(targets[1]).v.iVal, 21);
  EXPECT_EQ(stored(targets[2]).v.iVal, 1);
  EXPECT_EQ(stored(targets[3]).v.iVal, 1);
  const auto calls = device->driveCalls();
  ASSERT_EQ(calls.size(), callsBefore + 1);
  EXPECT_EQ(calls.back().addresses, (std::vector<DriveAddress>{targets[0], targets[1]}));
}

// Reads by address and by list answer the drive's values.
TEST_F(BubValuesOnTheDrive, ReadsAnswerTheDrivesValues) {
  const DriveAddress first = paramAddress(3), second = paramAddress(4);
  setDrive(first, 77);
  setDrive(second, -5);
  OwnedVariant value;
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.getActValByAddr(first.data(), 0, nullptr, 0, &value.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(value.v.vt, VT_I2);
  EXPECT_EQ(value.v.iVal, 77);

  // The list read takes one record per address, unlike the packed bytes of the list write; the
  // braces zero whatever the copies below do not fill.
  ESBubAddress records[2]{};
  std::memcpy(records[0].address, first.data(), first.size());
  std::memcpy(records[1].address, second.data(), second.size());
  OwnedVariant values;
  ASSERT_EQ(engine.getActValByAddrList(2, records, 0, &values.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  // Stops the test here on any other type, since parray is read as an array of VARIANTs below.
  ASSERT_EQ(values.v.vt, VT_ARRAY | VT_VARIANT);
  for (LONG i = 0; i < 2; ++i) {
    OwnedVariant element;
    ASSERT_EQ(SafeArrayGetElement(values.v.parray, &i, &element.v), S_OK);
    EXPECT_EQ(element.v.vt, VT_I2);
    // The values must come back in the order of the records: 77 for parameter 3, then -5 for
    // parameter 4.
    EXPECT_EQ(element.v.iVal, i == 0 ? 77 : -5);
  }
}

}  // namespace ivarbubtest
