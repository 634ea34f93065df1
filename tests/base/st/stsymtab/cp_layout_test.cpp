/*
 * Places structure members, globals, locals and parameters in a symbol table and compares the
 * resulting byte addresses with values worked out by hand; the last tests check the map that
 * separates STRING bytes from plain ones. Placement writes the address into the entry itself, and
 * setting one by hand works only once, so a test first creates the types and variables, then
 * places them, then reads the addresses back. Initial values and access kinds have to be set
 * before placement, because they change the result. Large BYTE arrays serve as filler where a
 * segment or frame limit has to be reached exactly.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// Used as validity and name range wherever a test needs no scope of its own.
const StRangeID kLayoutRange = StRangeID::zero;

// googletest builds a new fixture for every test, so the addresses set in one test cannot disturb
// the next.
class CpLayout : public ::testing::Test {
 protected:
  // The access decides the role in a frame: the default makes a plain local, while
  // ST_ACCESS_READONLY makes an input parameter.
  StSymbEntryID var(const char* name, StRangeID vr, StRangeID nr, StTypeID type, LONG access = ST_ACCESS_LOCAL) {
    return t.addVariable(name, vr, nr, type, StSymbEntryID::invalid, access, 0);
  }
  // The id must belong to this table, since the entry is dereferenced without a check. Whether an
  // entry was placed at all is asked with hasAddress.
  LONG addressOf(StSymbEntryID id) const { return t.findEntry(id)->getAddress(); }

  CpSymbTable t;
};

}  // namespace

// ---- structures and members

TEST_F(CpLayout, StructureMembersAreAlignedAndTheEndRaisedToTheStructureAlignment) {
  StRangeID nr = t.addNameRange(kLayoutRange);
  StSymbEntryID b = var("B", kLayoutRange, nr, StTypeID{ST_BOOL});
  StSymbEntryID d = var("D", kLayoutRange, nr, StTypeID{ST_DINT});
  StSymbEntryID y = var("Y", kLayoutRange, nr, StTypeID{ST_BYTE});
  // Creating the type places the members too. B takes byte 0, D is raised from 1 to 4, Y follows
  // at 8 and ends at 9; the alignment 4 then raises the size to 12.
  StSymbEntryID s = t.addStructType("S", kLayoutRange, kLayoutRange, {b, d, y});
  ASSERT_TRUE(s.isValid());
  EXPECT_EQ(addressOf(b), 0);
  EXPECT_EQ(addressOf(d), 4);
  EXPECT_EQ(addressOf(y), 8);
  StTypeID type = t.findEntry(s)->getTypeID();
  EXPECT_EQ(t.types().getSize(type, false), 12);
  EXPECT_EQ(t.types().getAlignment(type), 4u);
  EXPECT_FALSE(t.findEntry(s)->getInitCID().isValid());  // no member has an initial value
  StSymbEntryIDVect members;
  // The result is 0 although three ids are delivered, so it must not be read as a member count.
  EXPECT_EQ(t.getStructMemberIDs(t.findEntry(s), members), 0);
  EXPECT_EQ(members.size(), 3u);
}

TEST_F(CpLayout, StructureDefaultTakesMemberValuesAndTypeDefaults) {
  StRangeID nr = t.addNameRange(kLayoutRange);
  StSymbEntryID a = var("A", kLayoutRange, nr, StTypeID{ST_INT});
  StSymbEntryID b = var("B", kLayoutRange, nr, StTypeID{ST_DINT});
  // The value is converted to B's type before it goes into the constant table. It has to be
  // attached before addStructType, which composes the structure's default from the members.
  StConstantValPtr five = std::make_unique<StStdConstantVal>(5, false, false);
  ASSERT_EQ(five->convertType(ST_DINT), ST_CONV_OK);
  t.findEntry(b)->setInitCID(t.constants().insert(five));
  StSymbEntryID s = t.addStructType("S", kLayoutRange, kLayoutRange, {a, b});
  // One member with an initial value is enough to give the structure a composite constant. A has
  // none and contributes the INT default 0; starting from -1 proves that this 0 was really
  // delivered.
  const StConstantVal* init = t.getConstant(t.findEntry(s)->getInitCID());
  ASSERT_NE(init, nullptr);
  ASSERT_EQ(init->getClass(), ST_CONST_STRUCT);
  LONG value = -1;
  ASSERT_TRUE(init->getElement(0)->getIntValue(value));
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(init->getElement(1)->getIntValue(value));
  EXPECT_EQ(value, 5);
}

TEST_F(CpLayout, MaxAlignmentWithAndWithoutAFixedAlignment) {
  StSymbEntryID b = var("B", kLayoutRange, kLayoutRange, StTypeID{ST_BOOL});
  StSymbEntryID d = var("D", kLayoutRange, kLayoutRange, StTypeID{ST_DINT});
  CpMemberList members;
  ASSERT_TRUE(t.collectMembers({b, d}, members));
  EXPECT_EQ(CpSymbTable::maxAlignment(members, 0), 4u);
  EXPECT_EQ(CpSymbTable::maxAlignment(members, 8), 8u);
  // A fixed alignment is accepted when it covers the strictest member: 8 replaces the DINT's 4,
  // but 2 is too small for it and gives 0 as the failure result.
  EXPECT_EQ(CpSymbTable::maxAlignment(members, 2), 0u);
  CpMemberList none;
  EXPECT_FALSE(t.collectMembers({StSymbEntryID{999}}, none));
}

TEST_F(CpLayout, PlacedMembersKeepTheirAddressAndDoNotAdvance) {
  StSymbEntryID a = var("A", kLayoutRange, kLayoutRange, StTypeID{ST_INT});
  StSymbEntryID b = var("B", kLayoutRange, kLayoutRange, StTypeID{ST_DINT});
  StSymbEntryID c = var("C", kLayoutRange, kLayoutRange, StTypeID{ST_BYTE});
  // B is placed by hand before the walk, and the refused second call leaves 100 in force.
  ASSERT_TRUE(t.setEntryAddress(b, 100));
  EXPECT_FALSE(t.setEntryAddress(b, 200));  // only once
  CpMemberList members;
  ASSERT_TRUE(t.collectMembers({a, b, c}, members));
  // A at 0 is padded for B's alignment 4, C follows at 4 and the end is raised to 2.
  EXPECT_EQ(t.placeMembers(members, 0, 2), 6);
  EXPECT_EQ(addressOf(a), 0);
  EXPECT_EQ(addressOf(b), 100);
  // B pads the running address but adds none of its 4 bytes, so C gets 4 and not 8. C ends at 5,
  // and the last argument 2 raises that to the returned 6.
  EXPECT_EQ(addressOf(c), 4);
  // Shifting changes addresses that are already set, which setEntryAddress refuses: 100 - 10 gives
  // 90.
  EXPECT_TRUE(CpSymbTable::shiftAddresses(members, -10));
  EXPECT_EQ(addressOf(b), 90);
}

TEST_F(CpLayout, MembersThatPassTheSegmentLimitDoNotFit) {
  // Two halves fill 0xFFFFFE bytes; a WORD after them ends past 0xFFFFFF.
  StSymbEntryID small = t.addArrayType("SMALL", kLayoutRange, kLayoutRange, StTypeID{ST_BYTE}, 0, 0x7FFFFE, 0);
  // The bounds are inclusive, so 0 to 0x7FFFFE is 0x7FFFFF bytes and two of them make 0xFFFFFE.
  // That is even, so the WORD needs no padding and would end at 0x1000000.
  StTypeID half = t.findEntry(small)->getTypeID();
  StSymbEntryID a = var("A", kLayoutRange, kLayoutRange, half);
  StSymbEntryID b = var("B", kLayoutRange, kLayoutRange, half);
  StSymbEntryID c = var("C", kLayoutRange, kLayoutRange, StTypeID{ST_WORD});
  CpMemberList two, three;
  ASSERT_TRUE(t.collectMembers({a, b}, two));
  ASSERT_TRUE(t.collectMembers({a, b, c}, three));
  EXPECT_TRUE(t.checkMembersFit(two));
  EXPECT_FALSE(t.checkMembersFit(three));
}

// ---- globals

TEST_F(CpLayout, GlobalsReportTheFirstEntryPast64KAndFailPastTheSegment) {
  // Two of these cross 64 KiB while one alone does not, which makes the reported entry
  // predictable.
  StSymbEntryID bigType = t.addArrayType("K40", kLayoutRange, kLayoutRange, StTypeID{ST_BYTE}, 0, 0x9FFF, 0);  // 40 KiB
  StTypeID big = t.findEntry(bigType)->getTypeID();
  auto global = [&](const char* name, StTypeID type) {
    return t.addGlobalVar(name, kLayoutRange, kLayoutRange, type, StSymbEntryID::invalid, ST_ACCESS_LOCAL, false, 0);
  };
  StSymbEntryID g1 = global("G1", StTypeID{ST_BOOL});
  StSymbEntryID g2 = global("G2", big);
  StSymbEntryID g3 = global("G3", big);
  // A direct variable brings its own address. It is passed over in the walk and takes no room: G3
  // starts at 0xA001, right where G2 ends.
  StSymbEntryID io = t.addDirectVar("IO", kLayoutRange, kLayoutRange, StTypeID{ST_BYTE}, StSymbEntryID::invalid, 0, false);
  StSymbEntryID g4 = global("G4", StTypeID{ST_DINT});
  LONG running = 0, end = 0;
  StSymbEntryID past, failing;
  ASSERT_TRUE(t.placeGlobals({g1, g2, io, g3, g4}, 0, running, end, past, failing));
  EXPECT_EQ(addressOf(g1), 0);
  EXPECT_EQ(addressOf(g2), 1);
  EXPECT_EQ(addressOf(g3), 1 + 0xA000);
  EXPECT_EQ(addressOf(g4), 0x14004);  // raised to the DINT alignment
  EXPECT_EQ(end, 0x14008);
  // G2 ends at 0xA001, still below 0x10000; G3 ends at 0x14001 and is the first to cross. Crossing
  // is only reported, the walk goes on and G4 is placed as well.
  EXPECT_EQ(past, g3);
  EXPECT_FALSE(failing.isValid());

  // An entry that would end past 0xFFFFFF fails and is reported.
  StSymbEntryID g5 = global("G5", big);
  LONG end2 = 0;
  StSymbEntryID past2, failing2;
  LONG running2 = 0;
  // 0xFFF000 plus 0xA000 gives 0x1009000, beyond the segment. The entry is left without an
  // address.
  EXPECT_FALSE(t.placeGlobals({g5}, 0xFFF000, running2, end2, past2, failing2));
  EXPECT_EQ(failing2, g5);
  EXPECT_FALSE(t.findEntry(g5)->hasAddress());
  // An entry placed already ends the walk.
  EXPECT_FALSE(t.placeGlobals({g1}, 0, running2, end2, past2, failing2));
}

// ---- frames

TEST_F(CpLayout, LocalsGrowTheFrameAndAreListed) {
  StRangeID vr = t.addValidityRange(kLayoutRange), nr = t.addNameRange(kLayoutRange);
  StSymbEntryID fb = t.addPOU(ST_KIND_FUNCBLOCK, "FB", kLayoutRange, kLayoutRange, vr, nr, StSymbEntryID::invalid, 0);
  StSymbEntryID a = var("A", vr, nr, StTypeID{ST_BOOL});
  StSymbEntryID b = var("B", vr, nr, StTypeID{ST_DINT});
  StConstantValPtr init = std::make_unique<StStdConstantVal>(1, false, false);
  StSymbEntryID c = var("C", vr, nr, StTypeID{ST_INT});
  // The initial value must be set before placeLocals, because it keeps C out of assignedWord,
  // checked below.
  t.findEntry(c)->setInitCID(t.constants().insert(init));
  StSymbEntryIDVect listed;
  ASSERT_TRUE(t.placeLocals(fb, listed));
  // Locals start at 16. A ends at 17, B is raised to 20 and ends at 24, C follows there and ends
  // at 26, the frame size.
  EXPECT_EQ(addressOf(a), 16);
  EXPECT_EQ(addressOf(b), 20);
  EXPECT_EQ(addressOf(c), 24);
  LONG retain = -1;
  EXPECT_EQ(t.getFrameSizes(fb, retain), 26);
  EXPECT_EQ(retain, 0);
  // The end of the last local without an initial value.
  EXPECT_EQ(t.findEntry(fb)->getFramePropsConst()->assignedWord, 24);
  EXPECT_EQ(listed, (StSymbEntryIDVect{a, b, c}));
  // An unknown frame yields INT_MAX, so the failure cannot be mistaken for an empty frame.
  EXPECT_EQ(t.getFrameSizes(StSymbEntryID{999}, retain), INT_MAX);
}

TEST_F(CpLayout, FrameLimitStopsPlacingLocals) {
  StRangeID vr = t.addValidityRange(kLayoutRange), nr = t.addNameRange(kLayoutRange);
  StSymbEntryID fb = t.addPOU(ST_KIND_FUNCBLOCK, "FB", kLayoutRange, kLayoutRange, vr, nr, StSymbEntryID::invalid, 0);
  // The bounds 0 to kMaxFrameEnd - 17 give kMaxFrameEnd - 16 bytes, which fill the frame exactly
  // from the first free offset 16.
  StSymbEntryID hugeType = t.addArrayType("HUGE", kLayoutRange, kLayoutRange, StTypeID{ST_BYTE}, 0, CpSymbTable::kMaxFrameEnd - 17, 0);
  StSymbEntryID huge = var("H", vr, nr, t.findEntry(hugeType)->getTypeID());
  StSymbEntryIDVect listed;
  ASSERT_TRUE(t.placeLocals(fb, listed));  // ends exactly at the limit
  EXPECT_EQ(addressOf(huge), 16);
  StSymbEntryID more = var("M", vr, nr, StTypeID{ST_BYTE});
  // M would need one byte past the limit; the call fails and M stays without an address.
  EXPECT_FALSE(t.placeLocals(fb, listed));
  EXPECT_FALSE(t.findEntry(more)->hasAddress());
}

TEST_F(CpLayout, FunctionFrameMovesParametersBelowTheFunctionAddress) {
  StRangeID vr = t.addValidityRange(kLayoutRange), nr = t.addNameRange(kLayoutRange);
  StSymbEntryID f = t.addPOU(ST_KIND_FUNCTION, "F", kLayoutRange, kLayoutRange, vr, nr, StSymbEntryID::invalid, 0);
  StSymbEntryID result = t.addResultVar(f, StTypeID{ST_INT}, StSymbEntryID::invalid, false);
  StSymbEntryID p1 = var("P1", vr, nr, StTypeID{ST_DINT}, ST_ACCESS_READONLY);
  StSymbEntryID p2 = var("P2", vr, nr, StTypeID{ST_BYTE}, ST_ACCESS_READONLY);
  ASSERT_EQ(t.buildFunctionType(f, {p1, p2}, 0), CpSymbTable::BUILD_OK);
  // Result at 0 (2 bytes), P1 from 4, P2 at 8; the end 9 is raised to the frame alignment 4.
  EXPECT_EQ(addressOf(f), -12);
  // The parameters are first laid out upwards from 0 and then moved down by the raised length 12.
  // P1 ends up at -8, P2 at -4, and the result shares the function's own address.
  EXPECT_EQ(addressOf(p1), 4 - 12);
  EXPECT_EQ(addressOf(p2), 8 - 12);
  EXPECT_EQ(addressOf(result), -12);
  const StSyBaseTypeNode* node = t.types().findTypeNode(t.findEntry(f)->getTypeID());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getKind(), ST_TYPE_FUNC);
  // Besides the addresses, a successful build leaves a function type on the entry and this flag on
  // its frame.
  EXPECT_NE(t.findEntry(f)->getFramePropsConst()->flags & CpSymbTable::kFrameLaidOut, 0u);
  EXPECT_EQ(t.buildFunctionType(StSymbEntryID{999}, {}, 0), CpSymbTable::BUILD_ENTRY);
}

TEST_F(CpLayout, FrameConstantsArePlacedInTheConstantArea) {
  StRangeID vr = t.addValidityRange(kLayoutRange), nr = t.addNameRange(kLayoutRange);
  StSymbEntryID fb = t.addPOU(ST_KIND_FUNCBLOCK, "FB", kLayoutRange, kLayoutRange, vr, nr, StSymbEntryID::invalid, 0);
  StSymbEntryID a = var("A", vr, nr, StTypeID{ST_DINT}, ST_ACCESS_READONLY);
  StSymbEntryIDVect placed;
  ASSERT_EQ(t.buildFrame(fb, placed), CpSymbTable::BUILD_OK);
  EXPECT_EQ(addressOf(a), 16);
  StConstEntryID size, second;
  // The size becomes a constant with an address of its own: offset 16 plus the 4 bytes of A gives
  // 20. With false as last argument the second id stays invalid.
  ASSERT_TRUE(t.frameSizeConstants(fb, size, second, false));
  LONG value = 0;
  ASSERT_TRUE(t.constants().getIntValue(size, value));
  EXPECT_EQ(value, 20);
  EXPECT_FALSE(second.isValid());
  EXPECT_TRUE(t.getConstant(size)->hasAddress());
  StConstEntryID offset = t.memberOffsetConstant(fb, a);
  ASSERT_TRUE(t.constants().getIntValue(offset, value));
  EXPECT_EQ(value, 16);
  // Size 20 and offset 16 are the two placed constants, so buildFrame itself has placed none.
  EXPECT_EQ(t.getConstTable()->placedIDs().size(), 2u);
}

// ---- STRING map

TEST_F(CpLayout, StringMapOfAStructure) {
  StRangeID nr = t.addNameRange(kLayoutRange);
  // A STRING takes its maximum length plus 2 bytes.
  StTypeID text = t.types().getStringType(10);  // 12 bytes
  StSymbEntryID d = var("D", kLayoutRange, nr, StTypeID{ST_DINT});
  StSymbEntryID s = var("S", kLayoutRange, nr, text);
  StSymbEntryID b = var("B", kLayoutRange, nr, StTypeID{ST_BYTE});
  StSymbEntryID st = t.addStructType("S1", kLayoutRange, kLayoutRange, {d, s, b});
  StTypeID type = t.findEntry(st)->getTypeID();

  CpStringMap map;
  ASSERT_TRUE(t.buildStringMap(type, map));
  ASSERT_EQ(map.size(), 3u);
  auto it = map.begin();
  EXPECT_EQ(it->kind, CpStringRange::PLAIN);
  EXPECT_EQ(it->start, 0);
  EXPECT_EQ(it->end, 4);
  EXPECT_EQ(it->alignment, 4u);
  ++it;
  EXPECT_EQ(it->kind, CpStringRange::STRING);
  EXPECT_EQ(it->start, 4);
  EXPECT_EQ(it->end, 16);
  ++it;
  EXPECT_EQ(it->kind, CpStringRange::PLAIN);
  EXPECT_EQ(it->start, 16);
  // The last range covers B at 16 and the padding behind it, up to the full structure size. The
  // ranges therefore join without gaps from 0 to the end.
  EXPECT_EQ(it->end, t.types().getSize(type, false));

  EXPECT_FALSE(t.buildStringMap(type, map));  // the list must be empty
}

TEST_F(CpLayout, StringMapOfAnArrayOfStrings) {
  StTypeID text = t.types().getStringType(4);  // 6 bytes
  StTypeID array = t.types().addArrayType(text, 1, 3);
  CpStringMap map;
  ASSERT_TRUE(t.buildStringMap(array, map));
  ASSERT_EQ(map.size(), 1u);
  const CpStringRange& r = map.front();
  EXPECT_EQ(r.kind, CpStringRange::STRING_ARRAY);
  EXPECT_EQ(r.start, 0);
  // Three elements of 6 bytes give 18. The array stays one range, and its sub list describes a
  // single element instead of repeating it three times.
  EXPECT_EQ(r.end, 18);
  EXPECT_EQ(r.elemSize, 6);
  ASSERT_EQ(r.sub.size(), 1u);
  EXPECT_EQ(r.sub.front().kind, CpStringRange::STRING);

  CpStringMap plain;
  ASSERT_TRUE(t.buildStringMap(StTypeID{ST_DINT}, plain));
  // A type without any STRING still gets one PLAIN range over its whole size; an empty map is not
  // the answer for it.
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain.front().kind, CpStringRange::PLAIN);
  EXPECT_EQ(plain.front().end, 4);
  CpStringMap missing;
  EXPECT_FALSE(t.buildStringMap(StTypeID{999}, missing));
}
