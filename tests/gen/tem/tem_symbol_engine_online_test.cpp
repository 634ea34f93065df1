// The engine over the generated controller of version 3.2 against the device double, after the
// controller's object was downloaded and activated: a system variable written online through
// the host's value operations is what the device holds and reads back online; the device's
// refusals reach the caller as the engine's codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/engine/sy_value_operations.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/config_to_stream.h"
#include "tem_engine_fixture.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "test_support/variants.h"

namespace {

using test_support::bitsOf;
using test_support::r8;

constexpr WORD kFirst = 3;
constexpr WORD kObject = 0x1A;
constexpr QVX_VersionStamp kStamp{platform::makeGuid("11223344-5566-7788-99AA-BBCCDDEEFF00"), 3, 4};
constexpr DWORD kOnline = SyValueOperations::kOptionOnline;
// An LREAL system variable of the controller without unit.
constexpr const char* kVariable = "gain";

class TemOnlineEngine : public tem_engine::TemSymbolEngine {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TemSymbolEngine::SetUp();
    device = testhost::make<testhost::CHostDevice>();
    // Online, the table addresses the object's variables by its logical address.
    owner.cont.setLogAddr(CLogAddr(kFirst, kObject));
    table->initAddressContext(kFirst | static_cast<DWORD>(kObject) << 16);
    owner.instance().online = online();
    owner.instance().backEnds = [this](bool driveParameters) {
      return createOnlVarServices(online(), driveParameters);
    };
    download();
  }
  void TearDown() override {
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }

  // The object's header goes to the device, which then starts and activates the object.
  void download() {
    {
      ConfigTOStream stream(online());
      stream.setObjLogAddr(CLogAddr(kFirst, kObject));
      ASSERT_TRUE(stream.setTOSysHeader(YDB_CFG_HEADER, kStamp, {}));
      ASSERT_TRUE(stream.writeVersionStamp(kStamp));
      ASSERT_TRUE(stream.addHeader(7, 1));
    }
    for (DWORD phase : {ConfigTOStream::kActivateStart, ConfigTOStream::kActivateBegin, ConfigTOStream::kActivate}) {
      ConfigTOStream stream(online());
      stream.setObjLogAddr(CLogAddr(kFirst, kObject));
      ASSERT_TRUE(stream.setTOSysHeader(YDB_ACTIVATE, kStamp, {}));
      ASSERT_TRUE(stream.activateConfig(phase, nullptr, nullptr)) << phase;
    }
    ASSERT_EQ(device->activations().size(), 3u);
  }
  DWORD addressOf(const char* name) {
    OperandEntryAuto entry;
    EXPECT_EQ(resolve(name, entry), 0u);
    DWORD address = 0;
    EXPECT_EQ(engine.getSymbolAddr(entry, address), 0u);
    return address;
  }

  CComPtr<testhost::CHostDevice> device;
  SyValueOperations operations{engine, engine};
};

TEST_F(TemOnlineEngine, AVariableWrittenOnlineIsWhatTheDeviceHoldsAndReadsBack) {
  const DWORD address = addressOf(kVariable);
  VARIANT value;
  VariantInit(&value);
  DWORD result = 0xDEAD;
  ASSERT_EQ(operations.getActValByName(kVariable, SyValueOperations::kOptionOffline, &value, &result), S_OK);
  ASSERT_EQ(value.vt, VT_R8) << "an LREAL";
  ASSERT_EQ(operations.setActValByName(kVariable, kOnline, r8(0.75).v, &result), S_OK);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(device->variable({kObject, address}), bitsOf(0.75));
  // The device's own change is what the next online read sees.
  device->setVariable({kObject, address}, bitsOf(-2.5));
  ASSERT_EQ(operations.getActValByName(kVariable, kOnline, &value, &result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(value.vt, VT_R8);
  EXPECT_EQ(value.dblVal, -2.5);
  // The stored value is not touched by either.
  ASSERT_EQ(operations.getActValByName(kVariable, SyValueOperations::kOptionOffline, &value, &result), S_OK);
  EXPECT_NE(value.dblVal, -2.5);
}

// The device's answers for the variable: an element it did not access (access results 0x30,
// 0x47, 0x61) is a variable not delivered on a read and a failed service on a write; a refused
// debug service keeps its code both ways. Nothing is written.
TEST_F(TemOnlineEngine, TheDevicesRefusalsReachTheCallerAsTheEnginesCodes) {
  const DWORD address = addressOf(kVariable);
  struct Case {
    const char* name;
    DWORD accessResult;
    BYTE serviceCode;
    DWORD readResult;
    DWORD writeResult;
  };
  const Case cases[] = {
      {"service failed", 0x30, 0, 0xBE04001E, 0xBE090030},
      {"collection job pending", 0x47, 0, 0xBE04001E, 0xBE090030},
      {"element refused", 0x61, 0, 0xBE04001E, 0xBE090030},
      {"service refused", 0, 12, 0xBE090061, 0xBE090061},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->failVariable({kObject, address}, c.accessResult);
    device->setDebugServiceCode(c.serviceCode);
    VARIANT value;
    VariantInit(&value);
    DWORD result = 0;
    EXPECT_EQ(operations.getActValByName(kVariable, kOnline, &value, &result), S_OK);
    EXPECT_EQ(result, c.readResult);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(operations.setActValByName(kVariable, kOnline, r8(1.5).v, &result), S_OK);
    EXPECT_EQ(result, c.writeResult);
    EXPECT_EQ(device->variable({kObject, address}), 0u);
  }
}

}  // namespace
