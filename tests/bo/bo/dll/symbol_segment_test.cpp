// Memory segments of the instance online, as a host's tool asks for them through the loaded
// component on the device double. The object is a sub-object of the device, downloaded, and the
// host recorded the download, so its tables are online-consistent.
#include <gtest/gtest.h>

#include <vector>

#include "hostif/symbol_access.h"
#include "online_symbol.h"
#include "platform/taskmem.h"
#include "testhost/device.h"

namespace symbol_segment {

using online_symbol::kDirty;
constexpr DWORD kByUnitName = 0;  // flags without the device addressing bit
constexpr size_t kWordStart = 7;
constexpr size_t kWordSize = 8;

class SymbolSegment : public online_symbol::OnlineSymbol<IMC_InternalSymbol> {
 protected:

  static ESSegment segmentOf(DWORD start, DWORD size) {
    ESSegment segment{};
    segment.words[kWordStart] = start;
    segment.words[kWordSize] = size;
    return segment;
  }
  // Only the requests from now on count.
  void forgetRequests() { seen = device->ydbRequestBytes().size(); }

  size_t seen = 0;
};

// The instance's tables address their variables through the object's logical address: none
// offers segment access. By unit name (the standard table) every transfer answers 150 and
// nothing reaches the device; the layout needs no address and finds no variable; the device
// addressing has no table of its own (0xFFFF).
TEST_P(SymbolSegment, TheInstancesTablesOfferNoSegmentAccessAndNothingReachesTheDevice) {
  constexpr DWORD kNoSegmentAccess = 150;
  constexpr DWORD kFailed = 0xFFFF;
  constexpr DWORD kByDevice = 0x20000;
  constexpr DWORD kSize = 2500;
  std::vector<BYTE> data(kSize, 0x5A);
  forgetRequests();
  const struct {
    const char* name;
    DWORD flags;
    DWORD transfer;  // result of a read and a write
    DWORD layout;
  } cases[] = {{"by unit name", kByUnitName, kNoSegmentAccess, 0}, {"by device", kByDevice, kFailed, kFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD ret = kDirty;
    ASSERT_EQ(symbol->writeSegment(c.flags, segmentOf(0x40, kSize), 0, kSize, data.data(), &ret), S_OK);
    EXPECT_EQ(ret, c.transfer);
    DWORD length = kDirty;
    BYTE* back = nullptr;
    ret = kDirty;
    ASSERT_EQ(symbol->readSegment(c.flags, segmentOf(0x40, kSize), &length, &back, &ret), S_OK);
    EXPECT_EQ(ret, c.transfer);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(back, nullptr);
    CoTaskMemFree(back);
    DWORD count = kDirty;
    ESSegmentLayout* layout = nullptr;
    ret = kDirty;
    ASSERT_EQ(symbol->getSegmentLayout(c.flags, segmentOf(0, 0x10000), &count, &layout, &ret), S_OK);
    EXPECT_EQ(ret, c.layout);
    EXPECT_EQ(count, 0u);
    CoTaskMemFree(layout);
  }
  EXPECT_EQ(device->ydbRequestBytes().size(), seen);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolSegment, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace symbol_segment
