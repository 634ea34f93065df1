/*
 * Builds one entry of each symbol kind, gives it known values and compares its slots, segment,
 * persisted bodies and dump with fixed expectations. populated() supplies the filled entries and
 * kindCases() the expected bodies and dumps; sectionText() and dumpOf() produce the real output.
 * The round trips then read a written body into a default entry from the factory and write it
 * again. The later tests cover rules of single kinds, followed by cut or damaged bodies, where the
 * section must report a particular error and the fields that were not reached must keep their
 * defaults.
 */
#include "base/st/stsymtab/st_entry_kinds.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "st_test_util.h"

namespace {

// Entries take their name as a pointer, and populated() returns the entry to its caller, so the
// string has static storage. A local String would leave the entry with a dangling name by the time
// it is dumped.
const String& entryName() {
  static const String name("Motor");
  return name;
}

// Every kind gets the same treatment: all setters with distinct values (kinds without the
// slot ignore them), the frame first so that the kinds that route the member ranges into it
// show it.
StSymbEntryPtr populated(LONG kind) {
  // The factory result is used without a null check, so the kind must be one the factory knows, 1
  // to 21.
  StSymbEntryPtr e = stCreateSymbEntry(kind);
  e->setId(StSymbEntryID{9});
  e->setPrevID(StSymbEntryID{2});
  e->setNextID(StSymbEntryID{3});
  e->setTypeID(StTypeID{7});
  e->setVR(StRangeID{4});
  e->setNR(StRangeID{5});
  e->setName(&entryName());
  e->setAddress(0x1234);
  // Kinds without a frame return null here and skip the block. The values 21 and 22 have to be in
  // place before setMembNRange and setMembVRange run: a kind that routes those setters into the
  // frame then ends with 14 and 15, while one that ignores them still shows 22 and 21.
  if (StFrameProperties* f = e->getFrameProps()) {
    f->membVRange = StRangeID{21};
    f->membNRange = StRangeID{22};
    f->frameID = StFrameID{23};
    f->startLine = 24;
    f->retainSize = 25;
    f->frameSize = 26;
    f->flags = 0x30;
  }
  e->setInitCID(StConstEntryID{11});
  e->setUnitRef(StSymbEntryID{12});
  e->setScope(ST_SCOPE_IMPORT, 3);
  e->setTypeRef(StSymbEntryID{13});
  e->setMembNRange(StRangeID{14});
  e->setMembVRange(StRangeID{15});
  e->setAccess(ST_ACCESS_READWRITE);
  e->setVarFlag(1);
  e->setSegmentFlag(true);
  e->setRemanent(true);
  e->setTOTypeRef(StSymbEntryID{16});
  e->setSysVarAddress(64);
  e->setFuncIdx(27);
  e->setTaskProps({28, 29, 30});
  e->setBaseTOTypeRef(StSymbEntryID{31});
  // The four words become one GUID in little-endian order. 0x55667788 gives 7788 and then 5566,
  // 0x99AABBCC gives the bytes CC BB AA 99, and 0xDDEEFF00 gives 00 FF EE DD. The leading 99 shows
  // up in no expected value.
  e->setMappingInfo(99, StSymbEntryID{32}, 33, 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
  // setFlag is reached through the function entry's class, so the cast selects the entries derived
  // from it and gives null for the others.
  if (auto* f = dynamic_cast<StSyFuncSymbEntry*>(e.get())) f->setFlag();
  return e;
}

// Address 0x1234 in decimal and the ID 9 form the first line, then come previous 2, next 3, type
// 7, VR 4 and NR 5. Every body starts with these seven values.
const std::string kHead = "4660 9\r\n2 3 7 4 5 ";
// The frame size 26 is written before the retain size 25, while the dump prints them the other way
// round.
const std::string kFrame = "21 22 23 24 26 25 ";     // the frame as set
const std::string kFrameRanged = "15 14 23 24 26 25 ";  // member ranges routed into the frame
const std::string kFrameDump =
    " MembVRange: 21 MembNRange: 22 FrameID: 23 StartLine: 24 Retainsize: 25 Framesize: 26 Flags: 0x30";
const std::string kFrameRangedDump =
    " MembVRange: 15 MembNRange: 14 FrameID: 23 StartLine: 24 Retainsize: 25 Framesize: 26 Flags: 0x30";
// The Const part of the dump is shared by the variable kinds. These strings are built from each
// other at start-up in the order they stand, so kVarDump has to stay below kConstDump.
const std::string kConstDump = "  Unit (SYD(idx)): 12 import  \n               Init (CID): 11  Typverweis (SYD): 13";
const std::string kVarDump = kConstDump + "readwrite  ";
const std::string kFuncDump = "  Unit (SYD(idx)): 12(3)  FuncIdx: 27  import  ";
// This is the text form of the four words passed to setMappingInfo in populated().
const std::string kGuid = "{11223344-7788-5566-CCBB-AA9900FFEEDD}";
// The section writes a blank after a GUID of its own.
const std::string kGuidField = kGuid + "  ";

// One row holds what a populated entry of a kind must produce. The bodies leave out kHead, and
// dumpAdditions is only the part of the dump after the links, since expectedDump() puts the common
// start before it.
struct KindCase {
  LONG kind;
  DWORD segment;
  std::string bodyV0;  // the text body after the head, version 0
  std::string bodyV1;  // version 1 (only kinds 1 and 2 differ)
  std::string dumpAdditions;
};

// The array is sized by ST_KIND_COUNT, so a row too many does not compile. A row too few does
// compile and leaves a zeroed row with kind 0, for which the factory returns null and populated()
// would dereference it. A new kind therefore needs its row here and in OverriddenSlots. As an
// example of a body, kind 4 reads init 11, type 13, access 4, flags word 3, unit 12, scope 1,
// remanent 1 and unit index 3.
const std::array<KindCase, ST_KIND_COUNT>& kindCases() {
  static const std::array<KindCase, ST_KIND_COUNT> cases{{
      {1, 0xFB000000, "11 ", "11 12 1 13 ", kConstDump},
      {2, 0xFFFFFFFF, "11 14 13 ", "11 12 1 14 13 ", kConstDump + "  SubnameRange: 14"},
      {3, 0xFA000000, "11 13 4 3 ", "11 13 4 3 ", kVarDump},
      {4, 0x03000000, "11 13 4 3 12 1 1 3 ", "11 13 4 3 12 1 1 3 ", kVarDump + "  Unit-idx: (3)  remanent "},
      {5, 0, "11 13 4 3 16 ", "11 13 4 3 16 ", kVarDump + "  TOTypverweis (SYD): 16  "},
      {6, 0xFB000000, kFrame + "1 12 3 27 1 ", kFrame + "1 12 3 27 1 ", kFrameDump + kFuncDump},
      {7, 0xFD000000, kFrameRanged + "1 12 3 27 1 11 ", kFrameRanged + "1 12 3 27 1 11 ",
       kFrameRangedDump + kFuncDump + " Init(CID): 11"},
      {8, 0xFD000000, kFrameRanged + "1 12 3 27 1 11 ", kFrameRanged + "1 12 3 27 1 11 ",
       kFrameRangedDump + kFuncDump + " Init(CID): 11"},
      {9, 0xFFFFFFFF, kFrameRanged + "28 29 30  ", kFrameRanged + "28 29 30  ",
       kFrameRangedDump + " TaskRtID: 28 Propertymaske: 29 StackSize: 30"},
      {10, 0xFD000000, "", "", ""},
      {11, 0xFFFFFFFF, kFrame + "31 ", kFrame + "31 ", kFrameDump + "  BaseTOType (SYD): 31  "},
      {12, 0, kFrame + "13 ", kFrame + "13 ", kFrameDump + "  TOType (SYD): 13  "},
      {13, 0xFFFFFFFF, kFrame, kFrame, kFrameDump},
      {14, 0, kFrame + "13 ", kFrame + "13 ", kFrameDump + "  DVType (SYD): 13  "},
      {15, 0xFFFFFFFF, "", "", ""},
      {16, 0xFFFFFFFF, "14 ", "14 ", "  SubnameRange: 14  "},
      {17, 0xFFFFFFFF, kFrame + "1 3 ", kFrame + "1 3 ", kFrameDump + "  UnitIdx: (3) import  "},
      {18, 0xFFFFFFFF, "32 33 " + kGuidField + " ", "32 33 " + kGuidField + " ",
       " Location (SYD): 32 Adresse: 33 InstanceID:  " + kGuid},
      {19, 0xF4000000, "11 13 4 3 1 64 ", "11 13 4 3 1 64 ", kVarDump + " Remanent  SysVarAdr : 64 "},
      {20, 0xFFFFFFFF, "4 ", "4 ", "  Access: readwrite    Scope: import  "},
      {21, 0xFFFFFFFF, "14 15 ", "14 15 ", "  SubNameRange:  14    SubValidRange: 15  "},
  }};
  return cases;
}

// Writes the entry into an empty section and returns the raw bytes. The error check sits in the
// helper, so a failed write is reported under the caller's trace even if the bytes happen to
// match.
std::string sectionText(const StSyBaseSymbEntry& e, LONG version, bool binary) {
  auto s = sttest::sectionOf("", binary);
  e.write(*s, version);
  EXPECT_EQ(s->getError(), FS_SEC_OK);
  return sttest::bytesOf(*s);
}

// Splitting at white space hides the differences that are allowed between the two text forms: \r\n
// against \n after the ID, and the extra blank after a GUID.
std::vector<std::string> tokens(const std::string& text) {
  std::istringstream is(text);
  std::vector<std::string> out;
  for (std::string t; is >> t;) out.push_back(t);
  return out;
}

std::string dumpOf(const StSyBaseSymbEntry& e) {
  std::ostringstream os;
  e.dump(os);
  return os.str();
}

// Address and segment are printed in hex and the IDs in decimal, so the stream is switched back to
// dec after the segment. The entry's own ID 9 appears nowhere in the dump.
std::string expectedDump(const KindCase& c) {
  std::ostringstream os;
  // An entry of this kind prints dashes in place of its name, even though populated() gave it one.
  if (c.kind == ST_KIND_TEMPVAR) {
    os << "-------  ";
  } else {
    os << "Motor  ";
  }
  entryKindName(os, c.kind);
  os << "Typ: 7  NR: 5 VR: 4\n             Adr: 1234 Seg: " << std::hex << c.segment << std::dec
     << "   prev: 2  next: 3" << c.dumpAdditions;
  return os.str();
}

TEST(StSymbEntryKinds, FactoryMakesEachKindAndNothingElse) {
  for (LONG kind = 1; kind <= ST_KIND_COUNT; ++kind) {
    SCOPED_TRACE(kind);
    StSymbEntryPtr e = stCreateSymbEntry(kind);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getKind(), kind);
    EXPECT_EQ(e->clone(StSymbEntryID{1})->getKind(), kind);
  }
  // Both neighbours of the valid range, 0 and 22, and a negative kind must give null rather than
  // some default entry.
  EXPECT_EQ(stCreateSymbEntry(0), nullptr);
  EXPECT_EQ(stCreateSymbEntry(22), nullptr);
  EXPECT_EQ(stCreateSymbEntry(-1), nullptr);
}

TEST(StSymbEntryKinds, SegmentBodiesAndDumps) {
  for (const auto& c : kindCases()) {
    SCOPED_TRACE(c.kind);
    StSymbEntryPtr e = populated(c.kind);
    // Kind 4 shows how a segment can depend on a slot: unit index 3 gives 0x03000000. Kind 3
    // answers 0xFA000000 because its segment flag was set.
    EXPECT_EQ(e->getSegment(), c.segment);
    EXPECT_EQ(sectionText(*e, 0, false), kHead + c.bodyV0);
    EXPECT_EQ(sectionText(*e, 1, false), kHead + c.bodyV1);
    EXPECT_EQ(dumpOf(*e), expectedDump(c));
  }
}

// Read back into a default entry of the kind, in both encodings and both versions: the
// second writing equals the first, and with version 1 every persisted field came back.
TEST(StSymbEntryKinds, BodiesReadBackInBothEncodingsAndVersions) {
  for (const auto& c : kindCases()) {
    for (bool binary : {false, true}) {
      for (LONG version : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " binary " << binary << " version " << version);
        StSymbEntryPtr e = populated(c.kind);
        // Not persisted: the frame's flags, the unit and scope of the Const part of these
        // variable kinds, and the scope of a direct variable outside the I/O areas.
        if (StFrameProperties* f = e->getFrameProps()) f->flags = 0;
        // The dump prints unit and scope for these kinds, but their body does not carry them.
        // Without going back to the defaults, the version 1 dump comparison below would fail on
        // values that were never written.
        if (c.kind == ST_KIND_TASKVAR || c.kind == ST_KIND_SYSVAR || c.kind == ST_KIND_INTFVAR ||
            c.kind == ST_KIND_DIRECTVAR) {
          e->setUnitRef(StSymbEntryID::invalid);
          e->setScope(ST_SCOPE_PRIVATE, 0);
        }
        auto s = sttest::sectionOf("", binary);
        e->write(*s, version);
        std::string first = sttest::bytesOf(*s);
        StSymbEntryPtr back = stCreateSymbEntry(c.kind);
        back->read(*s, version);
        EXPECT_EQ(s->getError(), FS_SEC_OK);
        // A reader that takes fewer fields than the writer put out leaves bytes behind, which the
        // error code alone would not show. Text bodies can end in blanks, so nothing is asserted
        // for them.
        if (binary) {
          EXPECT_EQ(s->remaining(), 0u);
        }
        // The name is not part of the body but is part of the dump, so it has to be set again
        // before the dumps can match.
        back->setName(&entryName());
        EXPECT_EQ(sectionText(*back, version, binary), first);
        // Version 0 leaves out the unit and scope of kinds 1 and 2, and the type of kind 1, so the
        // dump of the entry read back would differ there.
        if (version == 1) {
          EXPECT_EQ(dumpOf(*back), dumpOf(*e));
        }
      }
    }
  }
}

// The text-stream form carries the same fields in the same order as the text section.
TEST(StSymbEntryKinds, TextStreamFormMatchesTheTextSection) {
  for (const auto& c : kindCases()) {
    for (LONG version : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " version " << version);
      StSymbEntryPtr e = populated(c.kind);
      std::ostringstream os;
      e->write(os, version);
      // Only the tokens are compared here, because line ends and blanks differ between the forms.
      // The second writing further down stays within one form and must match character by
      // character.
      EXPECT_EQ(tokens(os.str()), tokens(sectionText(*e, version, false)));

      std::istringstream is(os.str());
      StSymbEntryPtr back = stCreateSymbEntry(c.kind);
      back->read(is, version);
      EXPECT_FALSE(is.fail());
      std::ostringstream again;
      back->write(again, version);
      EXPECT_EQ(again.str(), os.str());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The slots each kind overrides, seen after the same setters on every kind.

struct SlotCase {
  // Expected getter results after populated() has called the same setters on every kind. A kind
  // without a slot answers the base default, such as X for an ID, 2 for the scope or 0 for the
  // unit index, so a value from the setter appears only where the kind really stores it.
  LONG kind;
  DWORD initCID, typeRef, membNR, membVR;
  LONG scope;
  BYTE unitIndex;
  DWORD unitRef;
  LONG access;
  bool readable, writable, hasUnitIndex, functionFlag, programFlag;
};

// The value of an invalid ID, which is also what an unset ID writes to the body as 4294967295.
constexpr DWORD X = 0xFFFFFFFF;

// Some rows answer with a value from another field. For kinds 2 and 16 the member VR is 4, the
// entry's own VR, and for kind 21 the type is its own ID 9 instead of the 13 that was set. Kinds 7
// to 9 show the member ranges 14 and 15, while the other frame kinds keep 22 and 21 from the
// frame.
TEST(StSymbEntryKinds, OverriddenSlots) {
  const std::array<SlotCase, ST_KIND_COUNT> cases{{
      {1, 11, 13, X, X, 1, 0, 12, 0, true, false, false, false, false},
      {2, 11, 13, 14, 4, 1, 0, 12, 0, false, false, false, false, false},
      {3, 11, 13, X, X, 1, 0, 12, 4, true, true, false, false, false},
      {4, 11, 13, X, X, 1, 3, 12, 4, true, true, true, false, false},
      {5, 11, 13, X, X, 1, 0, 12, 4, true, true, true, false, false},
      {6, X, X, 22, 21, 1, 3, 12, 0, false, false, true, true, false},
      {7, 11, X, 14, 15, 1, 3, 12, 0, false, false, true, false, false},
      {8, 11, X, 14, 15, 1, 3, 12, 0, false, false, true, false, true},
      {9, X, X, 14, 15, 2, 0, X, 0, false, false, false, false, false},
      {10, X, X, X, X, 2, 0, X, 1, true, true, false, false, false},
      {11, X, X, 22, 21, 2, 0, 12, 0, false, false, false, false, false},
      {12, X, 13, 22, 21, 2, 0, X, 0, true, false, false, false, false},
      {13, X, X, 22, 21, 2, 0, X, 0, false, false, false, false, false},
      {14, X, 13, 22, 21, 2, 0, X, 0, true, false, false, false, false},
      {15, X, X, X, X, 2, 0, X, 0, false, false, false, false, false},
      {16, X, X, 14, 4, 2, 0, X, 0, false, false, false, false, false},
      {17, X, X, 22, 21, 1, 3, X, 0, false, false, false, false, false},
      {18, X, X, X, X, 2, 0, X, 0, false, false, false, false, false},
      {19, 11, 13, X, X, 0, 0, 12, 4, true, true, false, false, false},
      {20, X, X, X, X, 1, 0, 12, 0, false, false, false, false, false},
      {21, X, 9, 14, 15, 2, 0, 12, 0, false, false, false, false, false},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    StSymbEntryPtr e = populated(c.kind);
    EXPECT_EQ(e->getInitCID().value(), c.initCID);
    EXPECT_EQ(e->getTypeRef().value(), c.typeRef);
    EXPECT_EQ(e->getMembNRange().value(), c.membNR);
    EXPECT_EQ(e->getMembVRange().value(), c.membVR);
    EXPECT_EQ(e->getScope(), c.scope);
    EXPECT_EQ(e->getUnitIndex(), c.unitIndex);
    EXPECT_EQ(e->getUnitRef().value(), c.unitRef);
    EXPECT_EQ(e->getAccess(), c.access);
    EXPECT_EQ(e->isReadable(), c.readable);
    EXPECT_EQ(e->isWritable(), c.writable);
    EXPECT_EQ(e->hasUnitIndex(), c.hasUnitIndex);
    EXPECT_EQ(e->getFunctionFlag(), c.functionFlag);
    EXPECT_EQ(e->getProgramFlag(), c.programFlag);
    // setVarFlag(1) ran on every kind, yet only a task variable may report itself as flagged.
    EXPECT_EQ(e->isFlaggedTaskVar(), c.kind == ST_KIND_TASKVAR);
    EXPECT_EQ(e->getFrameProps() != nullptr, e->getFramePropsConst() != nullptr);
  }
}

TEST(StSymbEntryKinds, KindSpecificValuesOfTheOtherSlots) {
  EXPECT_TRUE(populated(ST_KIND_GLOBVAR)->getRemanent());
  EXPECT_TRUE(populated(ST_KIND_INTFVAR)->getRemanent());
  // The setter ran here as well, but a task variable has no remanent slot and keeps the base
  // answer.
  EXPECT_FALSE(populated(ST_KIND_TASKVAR)->getRemanent());
  EXPECT_EQ(populated(ST_KIND_SYSVAR)->getTOTypeRef(), StSymbEntryID{16});
  EXPECT_EQ(populated(ST_KIND_INTFVAR)->getSysVarAddress(), 64);
  EXPECT_EQ(populated(ST_KIND_FUNCBLOCK)->getFuncIdx(), 27);
  EXPECT_EQ(populated(ST_KIND_TASK)->getTaskProps(), (StTaskProps{28, 29, 30}));
  EXPECT_EQ(populated(ST_KIND_TOTYPE)->getBaseTOTypeRef(), StSymbEntryID{31});
  EXPECT_TRUE(populated(ST_KIND_TASKVAR)->getSegmentFlag());
  // Spelled out field by field, so the word order is checked against the stored value and not only
  // against the printed text.
  const GUID instance{0x11223344, 0x7788, 0x5566, {0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD}};
  EXPECT_EQ(populated(ST_KIND_MAPPEDVAR)->getMappingInfo(), StVarMappingInfo(StSymbEntryID{32}, 33, instance));
}

// ---------------------------------------------------------------------------------------------
// Edge cases of single kinds.

TEST(StSymbEntryKinds, ConstWrittenInVersion0KeepsUnitScopeAndTypeAtTheirDefaults) {
  // In version 0 the body of this kind is only the init ID, so unit, scope and type have no source
  // when it is read back.
  StSymbEntryPtr e = populated(ST_KIND_CONST);
  auto s = sttest::sectionOf("", true);
  e->write(*s, 0);
  // Writing leaves the position behind the body, so the section goes back to its start before the
  // read.
  s->seek(0, 0);
  StSymbEntryPtr back = stCreateSymbEntry(ST_KIND_CONST);
  back->read(*s, 0);
  EXPECT_EQ(s->getError(), FS_SEC_OK);
  EXPECT_EQ(back->getInitCID(), StConstEntryID{11});
  EXPECT_FALSE(back->getUnitRef().isValid());
  EXPECT_EQ(back->getScope(), ST_SCOPE_PRIVATE);
  EXPECT_FALSE(back->getTypeRef().isValid());
}

// The flags word holds the variable flag as 1 and the segment flag as 2. With only the segment
// flag set it is 2, where populated() with both set gives 3.
TEST(StSymbEntryKinds, TaskVarSegmentAndFlagsWordFollowTheSegmentFlag) {
  StSyVarSymbEntry v;
  EXPECT_EQ(v.getSegment(), 0xFD000000u);
  EXPECT_EQ(v.getAccess(), ST_ACCESS_LOCAL);
  v.setSegmentFlag(true);
  EXPECT_EQ(v.getSegment(), 0xFA000000u);
  // 2147483647 is the unassigned address 0x7FFFFFFF. It is followed by the invalid ID, five
  // invalid links and ranges, the invalid init and type IDs, access 1 and flags word 2.
  EXPECT_EQ(sectionText(v, 0, false), "2147483647 4294967295\r\n4294967295 4294967295 4294967295 4294967295 "
                                      "4294967295 4294967295 4294967295 1 2 ");
  StSyVarSymbEntry back;
  // Set beforehand to show that reading replaces the whole flags word: the 2 in the body must
  // clear this flag and not merely add the segment flag.
  back.setVarFlag(1);
  auto s = sttest::sectionOf(sectionText(v, 0, true), true);
  back.read(*s, 0);
  EXPECT_TRUE(back.getSegmentFlag());
  EXPECT_FALSE(back.isFlaggedTaskVar());
}

// The unit index becomes the top byte of the segment, so 3 gives 0x03000000. 0xFF is the largest
// index and must fill that byte without disturbing the others.
TEST(StSymbEntryKinds, GlobVarSegmentIsItsUnitIndex) {
  StSyGlobVarSymbEntry g;
  EXPECT_EQ(g.getSegment(), 0u);
  g.setScope(ST_SCOPE_EXPORT, 3);
  EXPECT_EQ(g.getSegment(), 0x03000000u);
  g.setScope(ST_SCOPE_EXPORT, 0xFF);
  EXPECT_EQ(g.getSegment(), 0xFF000000u);
}

// The top byte of the address decides the meaning of the single body value. For F8 and F6 it is
// the scope, here 1, and the entry is readable and writable whatever its access says. For 00 and
// F7 it is the access, here 2 for read-only, which also rules out writing.
TEST(StSymbEntryKinds, DirectVarPersistsScopeInTheIOAreasAndAccessElsewhere) {
  struct Case {
    const char* name;
    DWORD address;
    std::string body;
    bool readable, writable;
  };
  const std::array<Case, 4> cases{{
      {"input", 0xF8000010, "1 ", true, true},
      {"output", 0xF6000010, "1 ", true, true},
      {"segment 0", 0x00000010, "2 ", true, false},
      {"segment F7", 0xF7000010, "2 ", true, false},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StSyDirectVarSymbEntry d;
    // Addresses are signed, so 0xF8000010 is stored as -134217712 and appears that way in the text
    // head.
    d.setAddress(static_cast<LONG>(c.address));
    d.setScope(ST_SCOPE_IMPORT, 0);
    d.setAccess(ST_ACCESS_READONLY);
    EXPECT_EQ(d.isReadable(), c.readable);
    EXPECT_EQ(d.isWritable(), c.writable);
    // Only the tail is compared, since the head differs with each address.
    std::string text = sectionText(d, 0, false);
    EXPECT_EQ(text.substr(text.size() - c.body.size()), c.body);

    StSyDirectVarSymbEntry back;
    auto s = sttest::sectionOf(text, false);
    // The head brings the address first, so the entry already knows its area when it has to
    // interpret the last value.
    back.read(*s, 0);
    EXPECT_EQ(s->getError(), FS_SEC_OK);
    EXPECT_EQ(sectionText(back, 0, false), text);
  }
}

TEST(StSymbEntryKinds, NameSpaceIsItsOwnType) {
  // No type is set here: getTypeRef answers with the entry's own ID, so the reference follows
  // setId.
  StSyNameSpaceSymbEntry n;
  n.setId(StSymbEntryID{44});
  EXPECT_EQ(n.getTypeRef(), StSymbEntryID{44});
}

TEST(StSymbEntryKinds, NotPersistedUnitReferencesStayBehind) {
  for (LONG kind : {ST_KIND_TOTYPE, ST_KIND_NAMESPACE}) {
    SCOPED_TRACE(kind);
    StSymbEntryPtr e = populated(kind);
    // Shows that the kind does hold a unit reference. Without this, the invalid reference after
    // reading could also mean that the slot does not exist.
    ASSERT_EQ(e->getUnitRef(), StSymbEntryID{12});
    auto s = sttest::sectionOf("", true);
    e->write(*s, 1);
    s->seek(0, 0);
    StSymbEntryPtr back = stCreateSymbEntry(kind);
    back->read(*s, 1);
    EXPECT_FALSE(back->getUnitRef().isValid());
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged bodies: the stream carries the error; what was not reached keeps its default.

TEST(StSymbEntryKinds, EveryCutOfABinaryBodyEndsWithEndOfData) {
  // Takes every proper prefix of the version 1 body, from no bytes up to one byte short. Each
  // field is required, so no prefix may pass as complete, not even one that ends exactly between
  // two fields.
  for (const auto& c : kindCases()) {
    SCOPED_TRACE(c.kind);
    std::string bytes = sectionText(*populated(c.kind), 1, true);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      auto s = sttest::sectionOf(bytes.substr(0, cut), true);
      StSymbEntryPtr e = stCreateSymbEntry(c.kind);
      e->read(*s, 1);
      ASSERT_EQ(s->getError(), FS_SEC_END_OF_DATA) << "cut " << cut;
    }
  }
}

// Each body has one bad field and names the error of the type expected there: 2 is no bool, 300
// does not fit a byte, and rw is no signed number. The ID must still be 9, because the head was
// read before the damage.
TEST(StSymbEntryKinds, DamagedTextFieldsSetTheirErrorAndStopTheReading) {
  struct Case {
    const char* name;
    LONG kind;
    std::string body;
    LONG error;
  };
  const std::array<Case, 6> cases{{
      {"remanent above 1", ST_KIND_GLOBVAR, "11 13 4 3 12 1 2 3 ", FS_SEC_BOOL},
      {"unit index above 255", ST_KIND_UNIT, kFrame + "1 300 ", FS_SEC_UCHAR_RANGE},
      {"letters for the access", ST_KIND_TASKVAR, "11 13 rw 3 ", FS_SEC_NOT_SIGNED},
      {"broken GUID", ST_KIND_MAPPEDVAR, "32 33 {1122} ", FS_SEC_GUID},
      {"letters in the frame", ST_KIND_FUNCBLOCK, "21 22 2x 24 ", FS_SEC_NOT_UNSIGNED},
      {"task ends early", ST_KIND_TASK, kFrame + "28 ", FS_SEC_END_OF_DATA},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = sttest::sectionOf(kHead + c.body, false);
    StSymbEntryPtr e = stCreateSymbEntry(c.kind);
    e->read(*s, 0);
    EXPECT_EQ(s->getError(), c.error);
    EXPECT_EQ(e->getId(), StSymbEntryID{9});
  }

  // The fields after the damage keep their defaults.
  auto s = sttest::sectionOf(kHead + kFrame + "1 12 3 x 1 11 ", false);
  // In this body the x stands where the function index belongs. Scope 1, unit 12 and unit index 3
  // come before it and are taken over; the 1 and the init ID 11 behind it are valid numbers but
  // must not be read.
  StSymbEntryPtr fb = stCreateSymbEntry(ST_KIND_FUNCBLOCK);
  fb->read(*s, 0);
  EXPECT_EQ(s->getError(), FS_SEC_NOT_SIGNED);
  EXPECT_EQ(fb->getUnitRef(), StSymbEntryID{12});
  EXPECT_EQ(fb->getFuncIdx(), -1);
  EXPECT_FALSE(fb->getFunctionFlag());
  EXPECT_FALSE(fb->getInitCID().isValid());
}

TEST(StSymbEntryKinds, DamagedTextStreamFails) {
  // The 7 stands in the remanent field, which takes only 0 or 1. The unit index 3 after it is not
  // reached and stays 0.
  std::istringstream is("4660 9\n2 3 7 4 5 11 13 4 3 12 1 7 3 ");
  StSyGlobVarSymbEntry g;
  g.read(is, 0);
  EXPECT_TRUE(is.fail());
  EXPECT_FALSE(g.getRemanent());
  EXPECT_EQ(g.getUnitIndex(), 0);
}

}  // namespace
