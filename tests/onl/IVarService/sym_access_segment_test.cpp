// The engine's segment operations through the debug-service back-end, against the device
// double: a segment written in blocks is held by the device block by block and reads back.
#include <gtest/gtest.h>

#include <vector>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_online_segment.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "onl/IVarService/sym_access.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

// A connected instance whose device table (index 2) addresses the data segment.
class ConnectedOwner : public ISymbolAccessOwner, public ISyInstanceAccess {
 public:
  explicit ConnectedOwner(IUnknown* online) : m_online(online) {
    m_table.initZeroAddressContext();
    m_cont.insertStab(SySegmentOperations::kDeviceStab, &m_table, true);
  }
  SyStabCont& getStabCont() override { return m_cont; }
  ISyInstanceAccess* getInstanceAccess() override { return this; }
  void raiseEvent(LONG) override {}
  CSyAsyncServiceHandler* getAsyncServiceHandler() override { return nullptr; }
  IUnknown* getOnlineInterface() override { return m_online; }
  OnlVarServicesPtr createOnlVarServices(bool driveParameters) override {
    return ::createOnlVarServices(m_online, driveParameters);
  }

 private:
  IUnknown* m_online;
  SyStSymbTable m_table;
  SyStabCont m_cont;
};

class SymAccessSegmentTest : public ::testing::Test {
 protected:
  // The device registers the host's container classes: it is made inside the apartment.
  SymAccessSegmentTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
  }
  ~SymAccessSegmentTest() override {
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  CComPtr<testhost::CHostDevice> device;
};

TEST_F(SymAccessSegmentTest, ASegmentWrittenInBlocksReadsBack) {
  ConnectedOwner owner(online());
  SymbolAccessImpl engine(owner);
  SySegmentOperations ops(engine);
  ESSegment segment{};
  segment.words[SySegmentOperations::kWordStart] = 0x20;
  segment.words[SySegmentOperations::kWordSize] = 2500;
  std::vector<BYTE> data(2500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i % 253);

  DWORD result = 0xDEAD;
  ASSERT_EQ(ops.writeSegment(SySegmentOperations::kFlagDevice, segment, 0, 2500, data.data(), &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(device->block({0, 0xF4000020}), std::vector<BYTE>(data.begin(), data.begin() + 1024));
  EXPECT_EQ(device->block({0, 0xF4000820}), std::vector<BYTE>(data.begin() + 2048, data.end()));

  DWORD length = 0;
  BYTE* back = nullptr;
  ASSERT_EQ(ops.readSegment(SySegmentOperations::kFlagDevice, segment, &length, &back, &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(length, 2500u);
  EXPECT_EQ(std::vector<BYTE>(back, back + length), data);
  CoTaskMemFree(back);
}

// A read sizes its buffer from the request's words: a range past the 24-bit offsets of a
// segment address is refused before anything is allocated or read; one that ends at the last
// offset is read.
TEST_F(SymAccessSegmentTest, ARangePastTheSegmentsOffsetsIsRefusedUnread) {
  ConnectedOwner owner(online());
  SymbolAccessImpl engine(owner);
  SySegmentOperations ops(engine);
  struct Case {
    const char* name;
    DWORD start;
    DWORD size;
    bool read;
  };
  const Case cases[] = {
      {"ending at the last offset", 0xFFFFF0, 0x10, true},
      {"crossing the last offset", 0xFFFFF0, 0x20, false},
      {"the largest size", 0, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ESSegment segment{};
    segment.words[SySegmentOperations::kWordStart] = c.start;
    segment.words[SySegmentOperations::kWordSize] = c.size;
    const size_t requests = device->ydbRequestBytes().size();
    DWORD length = 0xDEAD;
    BYTE* data = nullptr;
    DWORD result = 0xDEAD;
    ASSERT_EQ(ops.readSegment(SySegmentOperations::kFlagDevice, segment, &length, &data, &result), S_OK);
    if (c.read) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(length, c.size);
      EXPECT_NE(data, nullptr);
    } else {
      ASSERT_EQ(result, SySegmentOperations::kFailed);
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(device->ydbRequestBytes().size(), requests);
    }
    CoTaskMemFree(data);
  }
}

// No back-end without an online interface; with one, the drive-parameter service's for drive
// tables and the debug services' otherwise.
TEST_F(SymAccessSegmentTest, TheFactoryMakesTheBackEndOfTheService) {
  EXPECT_EQ(createOnlVarServices(nullptr, false), nullptr);
  EXPECT_EQ(createOnlVarServices(nullptr, true), nullptr);
  const OnlVarServicesPtr debug = createOnlVarServices(online(), false);
  ASSERT_NE(debug, nullptr);
  EXPECT_NE(dynamic_cast<SymAccess*>(debug.get()), nullptr);
  EXPECT_EQ(debug->getMaxReadCount(), 0x7FFFFFFFu);
  const OnlVarServicesPtr drive = createOnlVarServices(online(), true);
  ASSERT_NE(drive, nullptr);
  EXPECT_NE(dynamic_cast<IVarSymAccess*>(drive.get()), nullptr);
  EXPECT_EQ(drive->getMaxReadCount(), 8000u);
}

}  // namespace
