/*
 * Checks how global variables, interface variables and system variables get their addresses in a
 * segment. SegmentTable collects named variables, runs arrangePlanInterfMemory on them through a
 * frame entry it makes on demand, and reads back the addresses and the frame's sizes. The search
 * for a gap, findFreeOffset, is tested alone first; the later tests cover placing retain variables
 * before the others, checking a single address, numbering system variables and describing a
 * segment access. Variables must be added before the first call that needs the frame.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "base/st/symacc/table/sy_segment_place.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "sy_fixtures.h"

namespace {

using sytest::TestSymbTable;

constexpr StRangeID kSegGlobal{0};
constexpr DWORD kSegLimit = 0x1000;

// A table of global variables, all unplaced unless given an address, and the frame entry whose
// properties the arrangement fills (made after the variables: opening its member ranges closes
// the global scope's span of entries).
class SegmentTable {
 public:
  SegmentTable& var(const char* name, LONG code, bool retain, LONG address = ST_ADDRESS_UNASSIGNED) {
    m_ids[name] = m_table.addGlobalVar(name, kSegGlobal, kSegGlobal, StTypeID{static_cast<DWORD>(code)},
                                       StSymbEntryID::invalid, ST_ACCESS_READWRITE, retain, 0);
    // addGlobalVar takes no address, so it is set afterwards. The qualified name picks the
    // function of SyStSymbTable itself, whatever TestSymbTable declares under that name.
    m_table.SyStSymbTable::setEntryAddress(m_ids[name], address);
    return *this;
  }
  LONG address(const char* name) {
    LONG address = 0;
    // at throws for a name that was never added, so a misspelt name fails the test instead of
    // creating an entry.
    m_table.SyStSymbTable::getEntryAddress(m_ids.at(name), address);
    return address;
  }
  StFrameProperties frame() { return m_table.getFrameProperties(frameID()); }
  // The segment runs from 0 to limit. Each call overwrites changed, so a test must look at it
  // before arranging again.
  DWORD arrange(bool reset, DWORD limit = kSegLimit) {
    return m_table.arrangePlanInterfMemory(reset, frameID(), 0, limit, changed);
  }
  TestSymbTable& table() { return m_table; }
  StSymbEntryID frameID() {
    // The first call creates the frame and later ones return the same ID, so repeated arrangements
    // write their sizes to one entry.
    if (!m_frame.isValid()) {
      String name("Frame");
      m_frame = m_table.addTOTypeEntry(&name, kSegGlobal, kSegGlobal, ST_ADDRESS_UNASSIGNED,
                                       m_table.addValidityRange(kSegGlobal), m_table.addNameRange(kSegGlobal),
                                       StSymbEntryID::invalid, StSymbEntryID::invalid);
    }
    return m_frame;
  }
  bool changed = false;

 private:
  TestSymbTable m_table;
  StSymbEntryID m_frame;
  std::map<std::string, StSymbEntryID> m_ids;
};

TEST(FindFreeOffset, FirstAlignedGapThatHoldsTheWholeVariable) {
  // Start offset to size: 0..2, 4..8 and 12..16 are taken, which leaves the gaps 2..4 and 8..12
  // and the space from 16 on.
  const SyOccupancyMap placed{{0, 2}, {4, 4}, {12, 4}};
  struct Case {
    DWORD start, size, alignment, limit, expected;
  };
  // The limit itself is the answer when nothing fits. For size 8 and limit 20 the gap 8..12 is too
  // small, and from 16 the variable would end at 24, so the result is 20.
  const std::vector<Case> cases = {
      {0, 2, 2, 64, 2},            // the gap between 2 and 4
      {0, 4, 4, 64, 8},            // 2..4 is too small; 8..12 fits
      {0, 8, 4, 64, 16},           // after the last variable
      {9, 1, 1, 64, 9},            // inside a gap, start kept
      {5, 1, 1, 64, 8},            // start inside a variable moves to its end
      {0, 8, 4, 20, 20},           // would end past the limit: none
      {64, 1, 1, 64, 64},          // start at the limit
      {0xFFFFFFFF, 1, 4, 0xFFFFFFFF, 0xFFFFFFFF},  // rounding past 32 bits
      {16, 0, 0, 64, 16},          // no alignment counts as 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findFreeOffset(c.start, c.size, c.alignment, c.limit, placed), c.expected)
        << "start " << c.start << " size " << c.size << " alignment " << c.alignment << " limit " << c.limit;
  }
  // With nothing placed only the alignment matters: 3 is rounded up to 4.
  EXPECT_EQ(findFreeOffset(3, 4, 4, 64, {}), 4U);
}

TEST(ArrangePlanInterfMemory, RetainVariablesFirstThenTheOthers) {
  SegmentTable s;
  s.var("small", ST_INT, false).var("first", ST_DINT, true).var("second", ST_DINT, true);
  // The two retain variables fill 0..4 and 4..8, and "small" follows at 8..10 although it was
  // added first. The frame's sizes are rounded up to a multiple of 8, so the end at 10 gives a
  // frame size of 16.
  EXPECT_EQ(s.arrange(true), SyStSymbTable::kArrangeOk);
  EXPECT_EQ(s.address("first"), 0);
  EXPECT_EQ(s.address("second"), 4);
  EXPECT_EQ(s.address("small"), 8);
  EXPECT_EQ(s.frame().retainSize, 8);
  EXPECT_EQ(s.frame().frameSize, 16);
  EXPECT_TRUE(s.changed);
  // A second run finds every variable where it is.
  EXPECT_EQ(s.arrange(false), SyStSymbTable::kArrangeOk);
  EXPECT_FALSE(s.changed);
  EXPECT_EQ(s.address("small"), 8);
}

TEST(ArrangePlanInterfMemory, NonRetainVariableFixedInsideTheRetainPartWarns) {
  SegmentTable s;
  s.var("fixed", ST_INT, false, 0).var("kept", ST_DINT, true);
  // "fixed" keeps 0..2, so "kept" moves to the next multiple of 4 and ends at 8. The retain part
  // 0..8 then contains a variable that is not retained; the arrangement is still carried out, but
  // answers with a warning.
  EXPECT_EQ(s.arrange(false), SyStSymbTable::kArrangeWarning);
  EXPECT_EQ(s.address("fixed"), 0);
  EXPECT_EQ(s.address("kept"), 4);
  EXPECT_EQ(s.frame().retainSize, 8);
}

TEST(ArrangePlanInterfMemory, ResetMovesFixedAddresses) {
  SegmentTable s;
  s.var("moved", ST_DINT, true, 64);
  // Without reset a given address stays. The variable ends at 68, which rounds up to a retain size
  // of 72; after the reset it ends at 4, which rounds up to 8.
  EXPECT_EQ(s.arrange(false), SyStSymbTable::kArrangeOk);
  EXPECT_EQ(s.address("moved"), 64);
  EXPECT_EQ(s.frame().retainSize, 72);
  EXPECT_EQ(s.arrange(true), SyStSymbTable::kArrangeOk);
  EXPECT_EQ(s.address("moved"), 0);
  EXPECT_EQ(s.frame().retainSize, 8);
  EXPECT_TRUE(s.changed);
}

TEST(ArrangePlanInterfMemory, ElementModesStartEachVariableOnItsBlockAndLeaveNoSizes) {
  SegmentTable s;
  s.table().initModeContext(nullptr, 2);
  s.var("a", ST_INT, false).var("b", ST_DINT, true).var("c", ST_BOOL, false);
  // Every variable starts on a multiple of 0x10000 here, so the usual limit of 0x1000 could not
  // hold three of them.
  EXPECT_EQ(s.arrange(true, 0x100000), SyStSymbTable::kArrangeOk);
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_NE(s.address(name), ST_ADDRESS_UNASSIGNED) << name;
    EXPECT_EQ(s.address(name) % 0x10000, 0) << name;
  }
  EXPECT_EQ(s.frame().retainSize, 0);
  EXPECT_EQ(s.frame().frameSize, 0);
}

// A variable whose first byte fits below the limit but whose last does not is refused.
TEST(ArrangePlanInterfMemory, VariableThatWouldOverrunTheSegmentFindsNoSpace) {
  SegmentTable s;
  s.var("first", ST_DINT, true).var("second", ST_DINT, true);
  // "first" takes 0..4 and "second" would need 4..8, past the limit of 6. The variable already
  // placed keeps its address. With a limit of 8 the second one ends exactly at the limit, which is
  // allowed.
  EXPECT_EQ(s.arrange(true, 6), SyStSymbTable::kArrangeNoSpace);
  EXPECT_EQ(s.address("first"), 0);
  EXPECT_EQ(s.address("second"), ST_ADDRESS_UNASSIGNED);
  EXPECT_EQ(s.arrange(true, 8), SyStSymbTable::kArrangeOk);
  EXPECT_EQ(s.address("second"), 4);
}

TEST(ArrangePlanInterfMemory, RefusesAnUnusableFrame) {
  SegmentTable s;
  s.var("v", ST_INT, false);
  // Starts as true to show that a refused call sets it to false.
  bool changed = true;
  EXPECT_EQ(s.table().arrangePlanInterfMemory(false, StSymbEntryID{999}, 0, kSegLimit, changed),
            SyStSymbTable::kArrangeUnusable);
  EXPECT_FALSE(changed);
  // A variable is a valid entry but has no frame properties, which gives a different answer from
  // an unknown ID. In both cases nothing is placed.
  const StSymbEntryID variable = s.table().getEntryIDByName("v", kSegGlobal, kSegGlobal);
  EXPECT_EQ(s.table().arrangePlanInterfMemory(false, variable, 0, kSegLimit, changed),
            SyStSymbTable::kArrangeNoFrameProps);
  EXPECT_EQ(s.address("v"), ST_ADDRESS_UNASSIGNED);
}

TEST(CheckNewAddr, WholeAlignedAndClearOfPlacedGlobals) {
  SegmentTable s;
  s.var("placed", ST_DINT, false, 8);
  const StTypeID dint{ST_DINT};
  struct Case {
    DWORD address, lower, upper, expected;
  };
  // "placed" occupies 8..12. The whole variable must lie within the bounds: 12 is accepted up to
  // 16, but with the upper bound 14 it would end at 16 and is out of range.
  const std::vector<Case> cases = {
      {0, 0, 16, 0},
      {16, 0, 16, SyStSymbTable::kAddrOutOfRange},  // at the upper bound
      {0, 4, 16, SyStSymbTable::kAddrOutOfRange},   // below the lower bound
      {2, 0, 16, SyStSymbTable::kAddrOutOfRange},   // not aligned
      {12, 0, 14, SyStSymbTable::kAddrOutOfRange},  // starts inside, ends past the upper bound
      {8, 0, 16, SyStSymbTable::kAddrOverlaps},
      {4, 0, 16, 0},                                // ends where the placed one starts
      {12, 0, 16, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.table().checkNewAddr(c.address, dint, c.lower, c.upper), c.expected) << "address " << c.address;
  }
  // From 6 the search rounds up to 8, finds it taken and goes on to 12. With the limit 14 the four
  // bytes from 12 no longer fit, and the limit comes back as the sign of failure.
  EXPECT_EQ(s.table().findFreeAddr(dint, 6, 64), 12U);
  EXPECT_EQ(s.table().findFreeAddr(dint, 6, 14), 14U);
}

TEST(ArrangeSegment, RetainDataVariablesFirstInNameOrder) {
  TestSymbTable table;
  auto add = [&](const char* text, LONG code, bool retain) {
    String name(text);
    const StSymbEntryID id = table.addInterfaceVarEntry(&name, kSegGlobal, kSegGlobal, StTypeID{static_cast<DWORD>(code)},
                                                        StSymbEntryID::invalid, ST_ACCESS_READWRITE,
                                                        ST_ADDRESS_UNASSIGNED);
    table.setRetainEntry(id, retain);
    return id;
  };
  // Created in the reverse of name order, so that the result cannot come from the order of
  // creation.
  const StSymbEntryID z = add("z", ST_INT, false);
  const StSymbEntryID b = add("b", ST_DINT, true);
  const StSymbEntryID a = add("a", ST_INT, true);
  EXPECT_EQ(table.getRetainSegmentEnd(), INT_MAX);  // not placed yet
  LONG total = 0;
  LONG retain = 0;
  ASSERT_TRUE(table.arrangeSegment(kSegGlobal, kSegGlobal, total, retain));
  auto at = [&table](StSymbEntryID id) {
    LONG address = 0;
    table.SyStSymbTable::getEntryAddress(id, address);
    return address;
  };
  // a fills 0..2, b is aligned to 4 and ends at 8, which is the retain size, and z takes 8..10.
  // The total stays 10 here; it is not rounded up as the frame sizes of arrangePlanInterfMemory
  // are.
  EXPECT_EQ(at(a), 0);
  EXPECT_EQ(at(b), 4);
  EXPECT_EQ(at(z), 8);
  EXPECT_EQ(retain, 8);
  EXPECT_EQ(total, 10);
  EXPECT_EQ(table.getRetainSegmentEnd(), 8);
}

TEST(NumberFrameSysVars, NumbersTheFramesSystemVariablesInNameOrder) {
  sytest::TableBuilder b;
  b.sysVar("zeta", ST_INT).sysVar("alpha", ST_DINT).array("ignored", ST_INT, 0, 3);
  TestSymbTable& table = b.table();
  ASSERT_TRUE(table.numberFrameSysVars(b.id("TO")));
  LONG alpha = -1;
  LONG zeta = -1;
  table.SyStSymbTable::getEntryAddress(b.id("alpha"), alpha);
  table.SyStSymbTable::getEntryAddress(b.id("zeta"), zeta);
  // The addresses are running numbers, not byte offsets: "zeta" gets 1 although "alpha" before it
  // is a DINT. The array is not counted, so the frame size is 2.
  EXPECT_EQ(alpha, 0);
  EXPECT_EQ(zeta, 1);
  EXPECT_EQ(table.getFrameProperties(b.id("TO")).frameSize, 2);
  EXPECT_NE(table.getFlags() & SyStSymbTable::kFlagSysVarsNumbered, 0U);
  EXPECT_FALSE(table.numberFrameSysVars(b.id("ignored")));
}

TEST(MakeSegmentAddress, SegmentAccessDependsOnTheAddressContext) {
  SyStSymbTable table;
  SyAddrDescr out;
  // A new table has no address context, so the access is refused and the description is marked as
  // having no kind.
  EXPECT_EQ(table.makeSegmentAddress(0x20, 4, out), SyStSymbTable::kNoSegmentAccess);
  EXPECT_EQ(out.word5, SyAddrDescr::kNoKind);
  table.initZeroAddressContext();
  ASSERT_EQ(table.makeSegmentAddress(0x20, 4, out), 0U);
  // The zero address context puts the offset 0x20 on top of 0xF4000000. After the switch to mode 3
  // the same call gives the bare offset.
  EXPECT_EQ(out.address, 0xF4000020U);
  EXPECT_EQ(out.valClass, 10U);
  EXPECT_EQ(out.word1, 4U);
  EXPECT_EQ(out.word5, 1U);
  table.initModeContext(nullptr, 3);
  ASSERT_EQ(table.makeSegmentAddress(0x20, 4, out), 0U);
  EXPECT_EQ(out.address, 0x20U);
}

}  // namespace
