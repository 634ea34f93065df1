/*
 * Checks the behaviour that symbol entries share, and the value types they carry or refer to. The
 * printed names of kinds, accesses and scopes come first, then the base entry with its neutral
 * answers, head format, cloning and dump. Frame properties and mapping info are written and read
 * back as text and binary, and the constant element tests follow the ownership of its value
 * through copy, assignment and reset. Most expectations are literal strings, so a changed blank or
 * field order fails here.
 */
#include "base/st/stsymtab/st_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>

#include "base/st/stsymtab/st_const_elem.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_frame_props.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_var_mapping.h"
#include "st_test_util.h"

namespace {

// Runs a printing callable on a fresh stream, so no format flags such as hex carry over from one
// check to the next.
template <class F>
std::string textOf(F&& print) {
  std::ostringstream os;
  print(os);
  return os.str();
}

// ---------------------------------------------------------------------------------------------
// Names.

TEST(StEntryNames, KindNamesArePaddedToElevenAndUnknownKindsPrintNothing) {
  // The fixed width keeps the column after the kind aligned in a dump. DeviceType has ten letters
  // and so gets one blank, Const has five and gets six. Kind 0 has a text although the factory
  // makes no such entry; 22 and -1 lie outside the names and must print nothing.
  struct Case {
    LONG kind;
    const char* text;
  };
  const std::array<Case, 8> cases{{
      {0, "????       "},
      {1, "Const      "},
      {8, "Programm   "},
      {13, "DeviceType "},
      {15, "PackgType  "},
      {21, "NameSpace  "},
      {22, ""},
      {-1, ""},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(textOf([&](std::ostream& os) { entryKindName(os, c.kind); }), c.text);
  }
}

// Access names run from 0 to 5 and scope names from 0 to 2, and the first value past each end
// prints nothing. Access names end in one blank and scope names in two, which the dump strings
// rely on.
TEST(StEntryNames, AccessAndScopeNames) {
  EXPECT_EQ(textOf([](std::ostream& os) { accessName(os, 0); }), "??unkown?? ");
  EXPECT_EQ(textOf([](std::ostream& os) { accessName(os, 5); }), "temp/local ");
  EXPECT_EQ(textOf([](std::ostream& os) { accessName(os, 6); }), "");
  EXPECT_EQ(textOf([](std::ostream& os) { scopeName(os, 0); }), "export  ");
  EXPECT_EQ(textOf([](std::ostream& os) { scopeName(os, 2); }), "privat  ");
  EXPECT_EQ(textOf([](std::ostream& os) { scopeName(os, 3); }), "");
}

// ---------------------------------------------------------------------------------------------
// The base entry: a package type overrides no slot, so it shows the base behaviour.

TEST(StBaseSymbEntry, DefaultSlotsAnswerTheNeutralValues) {
  StSyPackageTypeSymbEntry e;
  EXPECT_FALSE(e.getId().isValid());
  EXPECT_EQ(e.getName(), nullptr);
  EXPECT_FALSE(e.getPrevID().isValid());
  EXPECT_FALSE(e.getNextID().isValid());
  EXPECT_EQ(e.getNextEntry(), nullptr);
  EXPECT_FALSE(e.getTypeID().isValid());
  EXPECT_FALSE(e.getVR().isValid());
  EXPECT_FALSE(e.getNR().isValid());
  EXPECT_EQ(e.getOwnerWord(), 0u);
  EXPECT_EQ(e.getMark(), 0);
  EXPECT_EQ(e.getAddress(), ST_ADDRESS_UNASSIGNED);

  // Setters change nothing.
  e.setInitCID(StConstEntryID{1});
  // Every setter gets a value that differs from the default its getter answers, so a setter that
  // did store something would show below.
  e.setTypeRef(StSymbEntryID{1});
  e.setMembNRange(StRangeID{1});
  e.setMembVRange(StRangeID{1});
  e.setBaseTOTypeRef(StSymbEntryID{1});
  e.setSegmentFlag(true);
  e.setAccess(ST_ACCESS_READWRITE);
  e.setVarFlag(1);
  e.setTaskProps({1, 2, 3});
  e.setRemanent(true);
  e.setScope(ST_SCOPE_EXPORT, 4);
  e.setFuncIdx(5);
  e.setUnitRef(StSymbEntryID{1});
  e.setTOTypeRef(StSymbEntryID{1});
  e.setSysVarAddress(6);
  e.setMappingInfo(0, StSymbEntryID{1}, 2, 3, 4, 5, 6);

  EXPECT_FALSE(e.getInitCID().isValid());
  EXPECT_FALSE(e.getTypeRef().isValid());
  EXPECT_FALSE(e.getMembNRange().isValid());
  EXPECT_FALSE(e.getMembVRange().isValid());
  // A null frame is the normal answer of an entry without one, so callers have to test the pointer
  // before they use it.
  EXPECT_EQ(e.getFrameProps(), nullptr);
  EXPECT_EQ(e.getFramePropsConst(), nullptr);
  EXPECT_FALSE(e.getBaseTOTypeRef().isValid());
  EXPECT_FALSE(e.getSegmentFlag());
  EXPECT_EQ(e.getAccess(), ST_ACCESS_UNKNOWN);
  EXPECT_FALSE(e.isReadable());
  EXPECT_FALSE(e.isWritable());
  EXPECT_FALSE(e.isFlaggedTaskVar());
  // The neutral task properties are not all zero: the first member is the invalid value
  // 0xFFFFFFFF.
  EXPECT_EQ(e.getTaskProps(), (StTaskProps{0xFFFFFFFF, 0, 0}));
  EXPECT_FALSE(e.getRemanent());
  EXPECT_EQ(e.getScope(), ST_SCOPE_PRIVATE);
  EXPECT_EQ(e.getUnitIndex(), 0);
  // -1 means that no function index is set, which leaves 0 usable as a real index.
  EXPECT_EQ(e.getFuncIdx(), -1);
  EXPECT_FALSE(e.getUnitRef().isValid());
  EXPECT_FALSE(e.hasUnitIndex());
  EXPECT_FALSE(e.getFunctionFlag());
  EXPECT_FALSE(e.getProgramFlag());
  EXPECT_FALSE(e.getTOTypeRef().isValid());
  EXPECT_EQ(e.getSysVarAddress(), ST_ADDRESS_UNASSIGNED);
  EXPECT_EQ(e.getMappingInfo(), StVarMappingInfo{});
}

TEST(StBaseSymbEntry, DefaultEntryWritesUnassignedAddressAndFiveInvalidIDsAfterItsOwn) {
  StSyPackageTypeSymbEntry e;
  e.setId(StSymbEntryID{7});
  auto s = sttest::sectionOf("", false);
  e.write(*s, 0);
  // 2147483647 is the unassigned address 0x7FFFFFFF and 7 the ID. The five values of 4294967295
  // are previous, next, type, VR and NR.
  EXPECT_EQ(sttest::bytesOf(*s), "2147483647 7\r\n4294967295 4294967295 4294967295 4294967295 4294967295 ");

  std::ostringstream os;
  e.write(os, 0);
  // The stream form ends the first line with \n, where the section writes \r\n.
  EXPECT_EQ(os.str(), "2147483647 7\n4294967295 4294967295 4294967295 4294967295 4294967295 ");
}

TEST(StBaseSymbEntry, FullConstructorSetsLinksAndRangesOnly) {
  String name("Motor");
  // The two ranges have the same type and VR comes before NR, so the compiler does not notice if
  // they are swapped. The distinct values 4 and 5 do.
  StSyConstSymbEntry e(StSymbEntryID{9}, StSymbEntryID{2}, StSymbEntryID{3}, &name, StRangeID{4}, StRangeID{5});
  EXPECT_EQ(e.getId(), StSymbEntryID{9});
  EXPECT_EQ(e.getPrevID(), StSymbEntryID{2});
  EXPECT_EQ(e.getNextID(), StSymbEntryID{3});
  EXPECT_EQ(e.getName(), &name);
  EXPECT_EQ(e.getVR(), StRangeID{4});
  EXPECT_EQ(e.getNR(), StRangeID{5});
  EXPECT_FALSE(e.getTypeID().isValid());
  EXPECT_EQ(e.getScope(), ST_SCOPE_PRIVATE);
  EXPECT_FALSE(e.getInitCID().isValid());
}

TEST(StBaseSymbEntry, CloneCopiesTheWholeEntryUnderTheNewID) {
  String name("Motor");
  StSyGlobVarSymbEntry e(StSymbEntryID{9}, StSymbEntryID{2}, StSymbEntryID{3}, &name, StRangeID{4}, StRangeID{5});
  e.setAddress(0x20);
  e.mark();
  e.setTypeID(StTypeID{8});
  // The entry points to itself, so the check on the clone can tell a copied pointer from one
  // redirected to the clone: it must still be &e.
  e.setNextEntry(&e);
  e.setScope(ST_SCOPE_EXPORT, 3);
  e.setRemanent(true);
  e.setInitCID(StConstEntryID{11});

  StSymbEntryPtr c = e.clone(StSymbEntryID{40});
  ASSERT_NE(c, nullptr);
  // The clone is made through the base interface but keeps the concrete kind, and with it the
  // slots for unit index, remanent and init that are checked below.
  EXPECT_EQ(c->getKind(), ST_KIND_GLOBVAR);
  EXPECT_EQ(c->getId(), StSymbEntryID{40});
  EXPECT_EQ(c->getAddress(), 0x20);
  EXPECT_TRUE(c->isMarked());
  EXPECT_EQ(c->getNextEntry(), &e);
  EXPECT_EQ(c->getUnitIndex(), 3);
  EXPECT_TRUE(c->getRemanent());
  EXPECT_EQ(c->getInitCID(), StConstEntryID{11});
  // Everything but the ID is the same, so the dumps differ in no other place.
  std::ostringstream a, b;
  // The dump does not print the entry's own ID, so two entries that differ only in it give the
  // same text.
  e.dump(a);
  c->dump(b);
  EXPECT_EQ(a.str(), b.str());
}

// The base answers the member ranges from the frame if there is one, and with invalid ranges if
// not. A function inherits this, and its setter stays the base one that does nothing, so the 22 in
// the frame survives the attempt to set 1.
TEST(StBaseSymbEntry, MemberRangesComeFromTheFrameUnlessAKindOverridesThem) {
  StSyPackageTypeSymbEntry none;
  EXPECT_FALSE(none.getMembNRange().isValid());
  StSyFuncSymbEntry func;
  func.getFrameProps()->membNRange = StRangeID{22};
  func.getFrameProps()->membVRange = StRangeID{21};
  func.setMembNRange(StRangeID{1});  // a function does not take its ranges this way
  EXPECT_EQ(func.getMembNRange(), StRangeID{22});
  EXPECT_EQ(func.getMembVRange(), StRangeID{21});
}

TEST(StBaseSymbEntry, DumpShowsNameKindRangesPlaceAndLinks) {
  String name("Motor");
  StSyPackageTypeSymbEntry e(StSymbEntryID{9}, StSymbEntryID{2}, StSymbEntryID{3}, &name, StRangeID{4}, StRangeID{5});
  e.setTypeID(StTypeID{7});
  // 0x1A is printed as 1a, which shows that the address is in lower-case hex without a prefix. A
  // value below ten would not tell it from decimal.
  e.setAddress(0x1A);
  EXPECT_EQ(textOf([&](std::ostream& os) { e.dump(os); }),
            "Motor  PackgType  Typ: 7  NR: 5 VR: 4\n             Adr: 1a Seg: ffffffff   prev: 2  next: 3");
  StSyPackageTypeSymbEntry anonymous;
  // Without a name the dump starts directly with the kind. Sixteen characters cover the padded
  // kind name of eleven and the five of "Typ: ".
  EXPECT_EQ(textOf([&](std::ostream& os) { anonymous.dump(os); }).substr(0, 16), "PackgType  Typ: ");
}

// A head cut at any byte, or a text field that is not a number, leaves the error in the
// stream and the fields from there on at their defaults.
TEST(StBaseSymbEntry, DamagedHeadSetsTheStreamErrorAndKeepsTheRest) {
  // Writes a complete binary head once and then reads every shorter piece of it.
  StSyPackageTypeSymbEntry good;
  good.setId(StSymbEntryID{7});
  good.setPrevID(StSymbEntryID{1});
  auto w = sttest::sectionOf("", true);
  good.write(*w, 0);
  std::string bytes = sttest::bytesOf(*w);
  // Seven values of four bytes each: address, ID, previous, next, type, VR and NR.
  ASSERT_EQ(bytes.size(), 28u);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto s = sttest::sectionOf(bytes.substr(0, cut), true);
    StSyPackageTypeSymbEntry e;
    e.read(*s, 0);
    EXPECT_EQ(s->getError(), FS_SEC_END_OF_DATA);
    // NR is the last value of the head, so no cut may leave it set, not even one that removes just
    // the final byte.
    EXPECT_FALSE(e.getNR().isValid());
  }

  auto s = sttest::sectionOf("5 7\r\n1 x 4 4 4 ", false);
  StSyPackageTypeSymbEntry e;
  // Address 5, ID 7 and previous 1 are read before the x. The fours behind it are valid numbers
  // but must be ignored, which is why VR stays invalid.
  e.read(*s, 0);
  EXPECT_EQ(s->getError(), FS_SEC_NOT_UNSIGNED);
  EXPECT_EQ(e.getPrevID(), StSymbEntryID{1});
  EXPECT_FALSE(e.getNextID().isValid());
  EXPECT_FALSE(e.getVR().isValid());

  // A sign with no digit after it must fail the stream as well, and the ranges that follow keep
  // their defaults.
  std::istringstream is("5 7\n1 -x 4 4 4 ");
  StSyPackageTypeSymbEntry t;
  t.read(is, 0);
  EXPECT_TRUE(is.fail());
  EXPECT_FALSE(t.getVR().isValid());
}

// ---------------------------------------------------------------------------------------------
// Frame properties.

StFrameProperties sampleFrame() {
  // All values differ, so a mixed-up field is visible. assignedWord and flags are filled although
  // they are not written, because only then does their zero after reading show that they were left
  // out.
  StFrameProperties f;
  f.membVRange = StRangeID{21};
  f.membNRange = StRangeID{22};
  f.frameID = StFrameID{23};
  f.startLine = 24;
  f.retainSize = 25;
  f.frameSize = 26;
  f.assignedWord = 7;
  f.flags = 0x3A;
  return f;
}

TEST(StFrameProperties, DefaultsAndPersistedFieldsWithFramesizeBeforeRetainsize) {
  StFrameProperties d;
  EXPECT_FALSE(d.membVRange.isValid());
  EXPECT_FALSE(d.membNRange.isValid());
  EXPECT_FALSE(d.frameID.isValid());
  // The unset start line is the largest signed 32-bit value and not 0.
  EXPECT_EQ(d.startLine, 0x7FFFFFFF);
  EXPECT_EQ(d.lastWord, 0xFFFFFFFFu);

  StFrameProperties f = sampleFrame();
  auto s = sttest::sectionOf("", false);
  f.writeFrameProps(*s);
  // Frame size 26 stands before retain size 25. The reader has to use the same order, because both
  // are plain numbers and a swap would raise no error.
  EXPECT_EQ(sttest::bytesOf(*s), "21 22 23 24 26 25 ");
  std::ostringstream os;
  f.writeFrameProps(os);
  EXPECT_EQ(os.str(), "21 22 23 24 26 25 ");

  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    auto b = sttest::sectionOf("", binary);
    f.writeFrameProps(*b);
    b->seek(0, 0);
    StFrameProperties back;
    back.readFrameProps(*b);
    EXPECT_EQ(b->getError(), FS_SEC_OK);
    // These two checks catch a reader that swaps the sizes.
    EXPECT_EQ(back.frameSize, 26);
    EXPECT_EQ(back.retainSize, 25);
    EXPECT_EQ(back.membNRange, StRangeID{22});
    // Flags and the further words are the address assignment's, never persisted.
    EXPECT_EQ(back.flags, 0u);
    EXPECT_EQ(back.assignedWord, 0);
  }
}

TEST(StFrameProperties, Dump) {
  // Only the flags are printed in hex, and here the retain size comes before the frame size,
  // unlike in the persisted form.
  EXPECT_EQ(textOf([](std::ostream& os) { sampleFrame().dump(os); }),
            " MembVRange: 21 MembNRange: 22 FrameID: 23 StartLine: 24 Retainsize: 25 Framesize: 26 Flags: 0x3a");
}

// ---------------------------------------------------------------------------------------------
// Mapping info.

const GUID kInstance{0x11223344, 0x7788, 0x5566, {0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD}};

TEST(StVarMappingInfo, PersistentFormsAndDump) {
  StVarMappingInfo d;
  EXPECT_FALSE(d.getLocation().isValid());
  EXPECT_EQ(d.getAddress(), 0);
  EXPECT_EQ(d.getInstanceID(), GUID{});

  // The negative address shows that it is stored and printed with its sign.
  StVarMappingInfo m(StSymbEntryID{32}, -33, kInstance);
  auto s = sttest::sectionOf("", false);
  m.write(*s);
  // The section's GUID carries its own blank.
  EXPECT_EQ(sttest::bytesOf(*s), "32 -33 {11223344-7788-5566-CCBB-AA9900FFEEDD}  ");
  std::ostringstream os;
  m.write(os);
  // The stream form has one blank after the GUID and the section form two, so the two texts are
  // not identical byte for byte.
  EXPECT_EQ(os.str(), "32 -33 {11223344-7788-5566-CCBB-AA9900FFEEDD} ");
  EXPECT_EQ(textOf([&](std::ostream& o) { m.dump(o); }),
            " Location (SYD): 32 Adresse: -33 InstanceID:  {11223344-7788-5566-CCBB-AA9900FFEEDD}");

  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    auto b = sttest::sectionOf("", binary);
    m.write(*b);
    b->seek(0, 0);
    StVarMappingInfo back;
    back.read(*b);
    EXPECT_EQ(b->getError(), FS_SEC_OK);
    EXPECT_EQ(back, m);
  }
  // Reads the stream form written above, which must give back an equal object without setting the
  // fail state.
  std::istringstream is(os.str());
  StVarMappingInfo back;
  back.read(is);
  EXPECT_FALSE(is.fail());
  EXPECT_EQ(back, m);
}

TEST(StVarMappingInfo, BrokenGuidTextFailsTheStream) {
  // The text opens like a GUID but has letters that are no hex digits. The instance ID must keep
  // its zero default and not take over the part that was parsed.
  auto s = sttest::sectionOf("32 -33 {1122-zz} ", false);
  StVarMappingInfo m;
  m.read(*s);
  EXPECT_EQ(s->getError(), FS_SEC_GUID);
  EXPECT_EQ(m.getInstanceID(), GUID{});
}

// ---------------------------------------------------------------------------------------------
// Constant elements.

StConstantValPtr dintEntryConstant(LONG v) { return std::make_unique<StStdConstantVal>(v, false, false); }

// An element can be made from IDs alone, without a value. It then counts 1 and answers 30 as its
// type code, and negate returns 1 because there is nothing to negate. With a value the type code
// comes from that value and negate returns 0.
TEST(StConstantElem, ConstructorsAndNeutralAnswersWithoutValue) {
  StConstantElem byId(StConstEntryID{5}, StSymbEntryID{6});
  EXPECT_EQ(byId.getCID(), StConstEntryID{5});
  EXPECT_EQ(byId.getSymbolID(), StSymbEntryID{6});
  EXPECT_EQ(byId.getValue(), nullptr);
  EXPECT_EQ(byId.getCount(), 1);
  EXPECT_EQ(byId.getTypeCode(), 30);
  EXPECT_EQ(byId.negate(), 1);
  EXPECT_EQ(textOf([&](std::ostream& os) { byId.dump(os); }), " SyID: 6 CID: 5 Count: 1");

  StConstantElem byValue(dintEntryConstant(-4));
  EXPECT_FALSE(byValue.getCID().isValid());
  EXPECT_FALSE(byValue.getSymbolID().isValid());
  EXPECT_EQ(byValue.getTypeCode(), ST_DINT);
  EXPECT_EQ(byValue.negate(), 0);
  LONG v = 0;
  ASSERT_TRUE(byValue.getValue()->getIntValue(v));
  // negate changes the held value in place, so -4 is now 4.
  EXPECT_EQ(v, 4);
}

TEST(StConstantElem, CopiesCloneTheValue) {
  StConstantElem a(dintEntryConstant(7));
  a.setCount(3);
  StConstantElem b(a);
  ASSERT_NE(b.getValue(), nullptr);
  // Each element owns its value, so a copy needs a clone of its own. Sharing the pointer would
  // make two elements delete the same object.
  EXPECT_NE(b.getValue(), a.getValue());
  EXPECT_TRUE(b.getValue()->isEqual(a.getValue()));
  EXPECT_EQ(b.getCount(), 3);

  StConstantElem c(StConstEntryID{5}, StSymbEntryID{6});
  c = a;
  EXPECT_NE(c.getValue(), a.getValue());
  EXPECT_TRUE(c.getValue()->isEqual(a.getValue()));
  // Assignment takes over the IDs as well: the 5 that c was built with gives way to the invalid ID
  // of a.
  EXPECT_FALSE(c.getCID().isValid());
  const StConstantElem& self = c;
  // An assignment that dropped the old value before cloning the source would have nothing left to
  // clone here.
  c = self;  // self-assignment keeps the value
  ASSERT_NE(c.getValue(), nullptr);

  // Assigning an element without value drops the own one.
  c = StConstantElem(StConstEntryID{8}, StSymbEntryID{9});
  EXPECT_EQ(c.getValue(), nullptr);
  EXPECT_EQ(c.getCID(), StConstEntryID{8});
}

TEST(StConstantElem, ResetHandsTheValueOverUnlessItIsDeleted) {
  StConstantElem a(dintEntryConstant(7));
  a.setCount(2);
  // Remembered before the reset to prove that the very same object is handed out and not a clone
  // of it.
  const StConstantVal* held = a.getValue();
  // With false the caller becomes the owner of the value. The element stays usable, now without a
  // value and under the new ID 12.
  StConstantValPtr out = a.reset(StConstEntryID{12}, false);
  EXPECT_EQ(out.get(), held);
  EXPECT_EQ(a.getValue(), nullptr);
  EXPECT_EQ(a.getCID(), StConstEntryID{12});
  EXPECT_FALSE(a.getSymbolID().isValid());

  StConstantElem b(StConstEntryID{5}, StSymbEntryID{6});
  b.clearSymbol();
  EXPECT_FALSE(b.getSymbolID().isValid());
  StConstantElem c(dintEntryConstant(1));
  // With true the value is destroyed and the result is null, so there is nothing for the caller to
  // take over.
  EXPECT_EQ(c.reset(StConstEntryID{3}, true), nullptr);
  EXPECT_EQ(c.getValue(), nullptr);
}

TEST(StConstantElem, DumpShowsTheValueBetweenIDsAndCount) {
  StConstantElem a(dintEntryConstant(7));
  // The expected text is taken from the value's own dump, so this test does not fix the format of
  // values. Both IDs are invalid here and print nothing, unlike the SyID and CID of an element
  // built from IDs.
  std::string valueDump = textOf([&](std::ostream& os) { a.getValue()->dump(os); });
  EXPECT_EQ(textOf([&](std::ostream& os) { a.dump(os); }), valueDump + " Count: 1");
}

}  // namespace
