// A drive variable written by name with extended errors, from the symbol access's value
// operations down to the device double's drive variable service: the drive refuses the value and
// the caller gets the drive message library's text of the drive's code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "base/st/symacc/engine/sy_value_operations.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace ivarwritetexts {

// The drive's code for a value outside its limits (a text of the drive message library).
constexpr LONG kDriveOutOfLimits = 3;

class DriveWriteTexts : public ::testing::Test {
 protected:
  DriveWriteTexts() : varCont(0, 0, 0xFFFFF), engine(owner), ops(engine, engine) {
    ::setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    // A drive table: its global variables are the drive's parameters (speed is parameter 5).
    sys.elementary("speed", ST_DINT);
    table = sys.release();
    table->SyStSymbTable::setEntryAddress(sys.id("speed"), 0x0004FFFF);
    table->initModeContext(nullptr, SyStSymbTable::kTableModeSysVar);
    owner.cont.insertStab(SyStabCont::kStandardStab, table.get(), true, false, &varCont);
    sytest::RecordingInstance& instance = owner.instance();
    instance.online = static_cast<IJ6Online*>(device.p);
    instance.backEnds = [online = instance.online](bool) { return std::make_unique<IVarSymAccess>(online); };
  }
  ~DriveWriteTexts() override {
    device.Release();
    CoUninitialize();
  }
  HRESULT write(LONG value, LPSTR* text, DWORD* result) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return ops.setActValByNameExtErrors("speed", SyValueOperations::kOptionOnline, v, text, 0, result);
  }

  sytest::TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> table;
  sytest::MemVarCont varCont;
  sytest::EngineOwner owner;
  SymbolAccessImpl engine;
  SyValueOperations ops;
  CComPtr<testhost::CHostDevice> device;
};

TEST_F(DriveWriteTexts, ARefusedDriveWriteHandsBackTheDrivesText) {
  LPSTR text = nullptr;
  DWORD result = 0xDEAD;
  ASSERT_EQ(write(1500, &text, &result), S_OK);
  ASSERT_EQ(result, 0u) << "the drive takes the first value";
  EXPECT_STREQ(text, "");
  CoTaskMemFree(text);
  const auto calls = device->driveCalls();
  ASSERT_FALSE(calls.empty());
  ASSERT_EQ(calls.back().addresses.size(), 1u);

  // The parameter and index the drive request names (address bytes 6-7 and 8-9, big-endian).
  const testhost::DriveAddress address = calls.back().addresses[0];
  char named[32];
  std::snprintf(named, sizeof named, "Parameter P%04u[%04u]: ", static_cast<unsigned>(address[6] << 8 | address[7]),
                static_cast<unsigned>(address[8] << 8 | address[9]));
  ASSERT_EQ(address[0], kIVarSyntaxParameter);

  device->failDriveValue(address, kDriveOutOfLimits);
  text = nullptr;
  ASSERT_EQ(write(99999, &text, &result), S_OK);
  EXPECT_EQ(result, IVarSymAccess::kRetServiceFailed);
  ASSERT_NE(text, nullptr);
  const std::string decoded = text;
  CoTaskMemFree(text);
  EXPECT_EQ(decoded.find(named), 0u) << decoded;
  EXPECT_GT(decoded.size(), std::strlen(named)) << "the code's own text follows";
  EXPECT_EQ(decoded.find("??"), std::string::npos) << decoded;
}

}  // namespace ivarwritetexts
