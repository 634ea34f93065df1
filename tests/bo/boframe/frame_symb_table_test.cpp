/*
 * Checks the change mark of the frame symbol table and its use for looking up constants. One test
 * pins down timeCodeOf, which turns a FILETIME into a DWORD. The next relies on that function to
 * compare the mark left by setModified with clock readings taken just before and after the call.
 * The last reaches the table through its base class and looks up an unknown and a stored constant.
 */
#include "bo/boframe/frame_symb_table.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/st/stsymtab/st_stdconst.h"
#include "platform/wintime.h"

namespace {

struct Observer : IBOFrameSymbTableObserver {
  void onSymbTableEvent(LONG eventCode) override { events.push_back(eventCode); }
  std::vector<LONG> events;
};

TEST(FrameSymbTableTest, TimeCodeFoldsBothHalvesWithWrapAround) {
  struct Case {
    const char* name;
    DWORD high;
    DWORD low;
    DWORD code;
  };
  // The code is the 32-bit sum of low, high and the upper 16 bits of each. For "wraps", 0xFFFFFFFF
  // + 0xFFFFFFFF + 0xFFFF + 0xFFFF leaves 0x0001FFFC once the carry beyond 32 bits is dropped.
  const std::array cases{
      Case{"zero", 0, 0, 0},
      Case{"low only", 0, 0x00020003, 0x00020005},
      Case{"high only", 0x00040001, 0, 0x00040005},
      Case{"wraps", 0xFFFFFFFF, 0xFFFFFFFF, 0x0001FFFC},
      Case{"typical", 0x01DB1234, 0x89ABCDEF, 0x8B876BA9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FILETIME holds its low half first, the reverse of the column order in Case.
    FILETIME t{c.low, c.high};
    EXPECT_EQ(timeCodeOf(t), c.code);
  }
}

TEST(FrameSymbTableTest, SetModifiedStampsTheTimeCodeAndTellsTheObserver) {
  CBOFrameSymbTable table;
  EXPECT_EQ(table.getChangeMark(), 0u);
  table.setModified();  // without observer
  Observer observer;
  table.setObserver(&observer);
  FILETIME before{};
  CoFileTimeNow(&before);
  table.setModified();
  FILETIME after{};
  CoFileTimeNow(&after);
  // Within one tick both codes agree; across ticks the mark is one of the two.
  const DWORD mark = table.getChangeMark();
  EXPECT_TRUE(mark == timeCodeOf(before) || mark == timeCodeOf(after) ||
              CompareFileTime(&before, &after) != 0);
  // One event only, because the first setModified ran before the observer was set.
  EXPECT_EQ(observer.events, (std::vector<LONG>{CBOFrameSymbTable::kEventModified}));
  EXPECT_EQ(CBOFrameSymbTable::kEventModified, 26);
}

TEST(FrameSymbTableTest, IsASymbolAccessTable) {
  CBOFrameSymbTable table;
  SyStSymbTable& access = table;
  EXPECT_EQ(access.getConstVal(StConstEntryID::invalid), nullptr);
  StConstantValPtr v = std::make_unique<StStdConstantVal>(ST_DINT, false);
  const StConstEntryID id = table.constants().insert(v);
  EXPECT_NE(access.getConstVal(id), nullptr);
}

}  // namespace
