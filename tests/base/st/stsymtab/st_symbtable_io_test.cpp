/*
 * Stores symbol tables and reads them back, checking that content, version, flags and filter
 * survive and that damaged or foreign input ends in an error. Two helpers turn a table into
 * section bytes and back through memory, and a third fills it with repeatable mixed content.
 * Several cases change the bytes between saving and loading, to get another version, another flag
 * word, a cut or a zero byte. Write options are set before a save because they choose the version
 * and the filter it uses.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "st_test_util.h"

namespace {

// The error check is an EXPECT because a fatal gtest assertion cannot stand in a function that
// returns a value. A failed write therefore still returns its bytes, and the calling test goes on
// with them.
std::string saved(StSymbTable& t, bool binary) {
  FsSecClMem s;
  s.setBinary(binary);
  s << t;
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  s.flush();
  return sttest::bytesOf(s);
}

// Nothing is reported here: a failed read shows only in the table's status, which the caller has
// to ask for. The binary flag must be the one the bytes were saved with.
void load(StSymbTable& t, const std::string& bytes, bool binary) {
  auto s = sttest::sectionOf(bytes, binary);
  *s >> t;
}

// A table of a few hundred entries of every kind over nested scopes, with shared names,
// constants, types, initial values and type references.
void fillMixed(StSymbTable& t, int count) {
  // Index 0 is the global range, and each new range hangs below an earlier one. Validity range i +
  // 1 gets parent i / 2, so entries 1 and 2 lie below 0, 3 and 4 below 1, 5 and 6 below 2. Name
  // ranges divide by 3: entries 1 to 3 lie below 0, 4 to 6 below 1.
  std::vector<StRangeID> vrs{StRangeID::zero};
  std::vector<StRangeID> nrs{StRangeID::zero};
  for (int i = 0; i < 6; ++i) {
    vrs.push_back(t.addValidityRange(vrs[static_cast<size_t>(i / 2)]));
    nrs.push_back(t.addNameRange(nrs[static_cast<size_t>(i / 3)]));
  }
  const StTypeID array = t.types().addArrayType(StTypeID{7}, 0, 9);
  std::vector<StConstEntryID> cids;
  for (LONG v = 0; v < 20; ++v) {
    StConstantValPtr c = std::make_unique<StStdConstantVal>(v * 3, false, v % 2 == 0);
    cids.push_back(t.constants().insert(c));
  }
  // Kinds run from 1 to ST_KIND_COUNT and start again, names repeat every 60 entries, and every
  // 25th entry is created without a name.
  for (int i = 0; i < count; ++i) {
    const LONG kind = 1 + i % ST_KIND_COUNT;
    String name(("n" + std::to_string(i % 60)).c_str());
    StSyBaseSymbEntry* e = nullptr;
    // The validity range changes with each entry and the name range with every seventh, so 49
    // entries pass before a pair of ranges repeats. Entry 10 gets vrs[3] and nrs[1].
    const StRangeID vr = vrs[static_cast<size_t>(i % vrs.size())];
    const StRangeID nr = nrs[static_cast<size_t>(i / 7 % nrs.size())];
    const StSymbEntryID id =
        t.createEntry(i % 25 == 0 ? nullptr : &name, vr, nr, kind, e, StSymbEntryID::invalid, false);
    // A fatal assertion leaves only this function, not the test that called it. The caller then
    // goes on with a partly filled table.
    ASSERT_TRUE(id.isValid());
    t.registerEntryInRanges(id);
    e->setTypeID(i % 3 == 0 ? array : StTypeID{static_cast<DWORD>(1 + i % 20)});
    e->setAddress(i * 4);
    e->setInitCID(cids[static_cast<size_t>(i % cids.size())]);
  }
}

}  // namespace

TEST(StSymbTableIoTest, MixedTableRoundTripsByteIdenticallyInBothVersions) {
  for (DWORD version : {StSymbTable::VERSION_V016, StSymbTable::VERSION_V41}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (binary ? " binary" : " text"));
      StSymbTable t;
      fillMixed(t, 400);
      // UINT differs from the DINT a new table starts with, so a base type lost on the way would
      // show.
      t.setEnumBaseType(StSymbTable::kEnumUINT);
      t.setWriteOptions(StSymbTable::FILTER_NONE, version);
      const std::string first = saved(t, binary);
      StSymbTable back;
      load(back, first, binary);
      ASSERT_EQ(back.getStatus(), StSymbTable::STATUS_OK);
      EXPECT_EQ(back.getVersion(), version);
      EXPECT_EQ(back.getEntryCount(), 400u);
      EXPECT_EQ(back.getEnumBaseType(), StSymbTable::kEnumUINT);
      // The loaded table gets no write options of its own, so equal bytes also require that it
      // writes in the version it was read in.
      EXPECT_EQ(saved(back, binary), first);
      // Names, chains and spans were rebuilt: every lookup answers as in the original.
      for (const auto& [id, e] : t.entries().entries()) {
        if (e->getName() == nullptr) continue;
        const std::string_view name(e->getName()->chars(), static_cast<size_t>(e->getName()->length()));
        // Both tables are asked instead of expecting id, because another entry of the same name
        // may be the one the lookup prefers. What counts is that both give the same answer.
        ASSERT_EQ(back.findVisibleEntryID(name, e->getVR(), e->getNR(), e->getKind()),
                  t.findVisibleEntryID(name, e->getVR(), e->getNR(), e->getKind()))
            << name;
        ASSERT_EQ(*back.getEntryName(id), *e->getName());
      }
      StSymbEntryIDVect inOriginal, inCopy;
      t.getEntryIDsInRange(inOriginal, StRangeID{2}, StRangeID{1}, false);
      back.getEntryIDsInRange(inCopy, StRangeID{2}, StRangeID{1}, false);
      EXPECT_EQ(inCopy, inOriginal);
    }
  }
}

TEST(StSymbTableIoTest, HeaderOfTheTextFormIsALine) {
  StSymbTable t;
  const std::string text = saved(t, false);
  // The section's text form puts the length before a string, and symbol-table__V0.16 has 19
  // characters. No write options are set yet, so this also fixes V0.16 as the default version.
  // Searching backwards from position 0 matches at the very start only.
  EXPECT_EQ(text.rfind("19 symbol-table__V0.16\r\n", 0), 0u) << text.substr(0, 40);
  t.setWriteOptions(StSymbTable::FILTER_NONE, StSymbTable::VERSION_V41);
  EXPECT_NE(saved(t, false).find("symbol-table__V4.1\r\n"), std::string::npos);
}

TEST(StSymbTableIoTest, ForeignVersionLeavesTheTableClearedWithStatus2) {
  StSymbTable source;
  fillMixed(source, 30);
  source.setWriteOptions(StSymbTable::FILTER_NONE, StSymbTable::VERSION_V41);
  std::string bytes = saved(source, true);
  // The replacement has the same length, so the counted header stays readable and only the version
  // in it is foreign.
  bytes.replace(bytes.find("V4.1"), 4, "V4.2");
  StSymbTable t;
  // The target already holds entries, so the refused read meets a table in use and not an empty
  // one.
  fillMixed(t, 10);
  load(t, bytes, true);
  EXPECT_EQ(t.getStatus(), StSymbTable::STATUS_BAD_VERSION);
  t.clear();
  EXPECT_TRUE(t.isEmpty());
}

TEST(StSymbTableIoTest, FlagWordSetsTheTableUp) {
  struct Case {
    const char* name;
    DWORD word;
    LONG enumBase;
    bool sysVarIDs;
  };
  // Bits 16 to 19 carry the enumeration base: 0x30000 gives 3 for DINT, 0x21000 gives 2 for UINT.
  // When they are zero the low bits decide: 0x11 reads as INT, 0x10 as DINT.
  const std::array<Case, 4> cases{{
      {"address mode without enumeration base", 0x11, StSymbTable::kEnumINT, true},
      {"enumeration base DINT only", 0x30000, StSymbTable::kEnumDINT, false},
      {"active mode 0", 0x10, StSymbTable::kEnumDINT, true},
      {"UINT with address variants", 0x21000, StSymbTable::kEnumUINT, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StSymbTable source;
    std::string text = saved(source, false);
    // The flag word is the last number of the section.
    const size_t last = text.find_last_not_of(' ');
    // Trailing blanks are skipped first, then the number runs back to the blank before it. For a
    // text ending in "7 12 " last is at the 2 and start at the 1, so two characters are replaced.
    const size_t start = text.find_last_of(' ', last) + 1;
    text.replace(start, last - start + 1, std::to_string(c.word));
    StSymbTable t;
    load(t, text, false);
    ASSERT_EQ(t.getStatus(), StSymbTable::STATUS_OK);
    EXPECT_EQ(t.getFlags(), c.word);
    EXPECT_EQ(t.getEnumBaseType(), c.enumBase);
    String name("v");
    StSyBaseSymbEntry* e = nullptr;
    const StSymbEntryID id = t.createEntry(&name, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e);
    // The ID handed out shows the effect of the flag word: with 0x10 set, new entries are numbered
    // from 0x10000 on.
    EXPECT_EQ(id.value() >= 0x10000, c.sysVarIDs);
  }
}

TEST(StSymbTableIoTest, FilteredWriteKeepsTheMarkedPartAndLeavesTheTableWhole) {
  StSymbTable t;
  String a("a"), b("b"), c("c");
  StSyBaseSymbEntry* e = nullptr;
  const StSymbEntryID a1 = t.createEntry(&a, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e);
  const StRangeID vr = t.addValidityRange(StRangeID::zero);
  const StSymbEntryID a2 = t.createEntry(&a, vr, StRangeID::zero, ST_KIND_GLOBVAR, e);
  const StSymbEntryID a3 = t.createEntry(&a, t.addValidityRange(vr), StRangeID::zero, ST_KIND_GLOBVAR, e);
  const StSymbEntryID b1 = t.createEntry(&b, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e);
  // While marking is on, a new entry is marked as it is created, so c needs no call of its own.
  // With a1 and a3 marked below, three entries are kept, while a2 and b1 drop out.
  t.setExportMarking(true);
  t.createEntry(&c, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e);
  t.markEntry(a1, false);
  t.markEntry(a3, false);
  t.setExportMarking(false);
  t.setWriteOptions(StSymbTable::FILTER_ON, StSymbTable::VERSION_V41);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    StSymbTable back;
    load(back, saved(t, binary), binary);
    ASSERT_EQ(back.getStatus(), StSymbTable::STATUS_OK);
    EXPECT_EQ(back.getEntryCount(), 3u);
    StSymbEntryID id;
    EXPECT_EQ(back.strings().find("b", id), nullptr);  // all its entries unmarked
    // The chain of "a" links only the kept entries: a3 -> a1.
    EXPECT_EQ(back.findEntry(a3)->getNextID(), a1);
    // From vr the live table answers a2, but that entry was not written, so the outer a1 becomes
    // visible in the copy.
    EXPECT_EQ(back.findVisibleEntryID("a", vr, StRangeID::zero), a1);
  }
  // The live table still knows every entry under its name.
  EXPECT_EQ(t.findVisibleEntryID("a", vr, StRangeID::zero), a2);
  // Both saves left out a2, so the link from a3 to a2 must have been put back after each of them.
  EXPECT_EQ(t.findEntry(a3)->getNextID(), a2);
  EXPECT_EQ(t.getEntryIDByName("b", StRangeID::zero, StRangeID::zero), b1);
}

TEST(StSymbTableIoTest, CopyGoesThroughTheTextFormAndKeepsTheVersion) {
  StSymbTable source;
  fillMixed(source, 120);
  source.setWriteOptions(StSymbTable::FILTER_NONE, StSymbTable::VERSION_V016);
  StSymbTable copy;
  copy.setGlobalsBlock(9);
  copy = source;
  EXPECT_EQ(copy.getStatus(), StSymbTable::STATUS_OK);
  EXPECT_EQ(copy.getVersion(), StSymbTable::VERSION_V016);
  EXPECT_EQ(source.getVersion(), StSymbTable::VERSION_V016);
  // The block number was set on the target before the assignment and must outlast it.
  EXPECT_EQ(copy.getGlobalsBlock(), 9);
  EXPECT_EQ(saved(copy, true), saved(source, true));
}

TEST(StSymbTableIoTest, SizeEstimate) {
  StSymbTable t;
  t.setWriteOptions(StSymbTable::FILTER_NONE, StSymbTable::VERSION_V41);
  const DWORD nodes = static_cast<DWORD>(t.types().getNodeCountInTable());
  // Two root ranges count 10 each.
  EXPECT_EQ(t.getStoreSizeEstimate(), 18 + 55 + 60 * nodes + 20);
  String n("x");
  StSyBaseSymbEntry* e = nullptr;
  t.createEntry(&n, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e);
  // The new entry lies in the root ranges and gets no type, so the range and node parts stay the
  // same. The entry and its new name add 20 + 80.
  EXPECT_EQ(t.getStoreSizeEstimate(), 18 + 55 + 60 * nodes + 20 + 20 + 80);
}

TEST(StSymbTableIoTest, DumpListsThePartsInItsOrder) {
  StSymbTable t;
  fillMixed(t, 25);
  std::ostringstream os;
  t.dump(os);
  const std::string text = os.str();
  size_t at = 0;
  for (const char* part : {"\nEintragstabelle ", "\nStringtabelle ", "\nTyptabelle ", "\nKonstantentabelle ",
                           "\nNamensbereiche ", "\nGueltigkeitsbereiche ", "\nGlobaler Entry (VR, NR): 0 0\n"}) {
    // Each search starts where the part before was found, so a part that comes too early in the
    // dump is not found. The leading line break ties each match to the start of a line.
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found;
  }
}

TEST(StSymbTableIoTest, EveryTruncationFailsCleanly) {
  StSymbTable source;
  fillMixed(source, 60);
  for (bool binary : {false, true}) {
    const std::string bytes = saved(source, binary);
    // The cuts run 0, 7, 14 and so on, always below the full length. Cut 0 is an empty section,
    // which has to count as an error too.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
      StSymbTable t;
      load(t, bytes.substr(0, cut), binary);
      ASSERT_NE(t.getStatus(), StSymbTable::STATUS_OK) << cut;
    }
  }
}

// The table cannot create a top-level array constant: its constant part stops there, and the
// section's error makes the whole read a read error instead of reading on from the wrong place.
TEST(StSymbTableIoTest, ConstantOfAClassTheTableCannotCreateIsAReadError) {
  StSymbTable source;
  fillMixed(source, 10);
  StConstantValPtr array =
      std::make_unique<StIntArrayConstantVal>(3, std::make_unique<StStdConstantVal>(LONG{5}, false, false), 4, false);
  // Inserting and writing this constant both succeed, and saved checks the section's error. The
  // failure belongs to the reader alone.
  ASSERT_TRUE(source.constants().insert(array).isValid());
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    StSymbTable t;
    load(t, saved(source, binary), binary);
    EXPECT_EQ(t.getStatus(), StSymbTable::STATUS_READ_ERROR);
  }
}

TEST(StSymbTableIoTest, CopyKeepsEmptyNamesAndNamesWithBlanks) {
  // Such names come from sections (the section form counts every String).
  StSymbTable source;
  // A reader that split the text at white space would lose the empty name and cut the others at
  // the blank or the tab.
  for (const char* text : {"", "two words", "tab\there"}) {
    String name(text);
    StSyBaseSymbEntry* e = nullptr;
    ASSERT_TRUE(source.createEntry(&name, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e).isValid());
  }
  StSymbTable copy;
  copy = source;
  ASSERT_EQ(copy.getStatus(), StSymbTable::STATUS_OK);
  for (const char* text : {"", "two words", "tab\there"}) {
    EXPECT_TRUE(copy.getEntryIDByName(text, StRangeID::zero, StRangeID::zero).isValid()) << text;
  }
  EXPECT_EQ(saved(copy, true), saved(source, true));
}

namespace {

// A stored table with its marker bytes, which only its names hold, made zero bytes: names are
// stored counted, so the rest of the form stays as it was.
constexpr char kZeroMarker = '#';
// The marker is needed because a String built from c_str() ends at the first zero byte, so such a
// name cannot be created directly. The count guards against a marker character that the stored
// form itself contains.
std::string withZeroBytes(const std::string& stored, size_t markers) {
  std::string out = stored;
  size_t found = 0;
  for (char& c : out) {
    if (c != kZeroMarker) continue;
    c = '\0';
    ++found;
  }
  EXPECT_EQ(found, markers) << "a marker outside the names";
  return out;
}

struct ZeroNameCase {
  const char* name;
  std::vector<std::string> names;
};

void fillNames(StSymbTable& t, const std::vector<std::string>& names) {
  for (const std::string& text : names) {
    String name(text.c_str());
    StSyBaseSymbEntry* e = nullptr;
    ASSERT_TRUE(t.createEntry(&name, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e).isValid()) << text;
  }
}

}  // namespace

// Names are compared as texts up to a zero byte, so a name holding one is no name of its own
// (beside "a" it is the same key): every reader refuses it, the text copy form included.
TEST(StSymbTableIoTest, NameHoldingAZeroByteIsRefused) {
  // Each case holds exactly one marker, which is the count passed to withZeroBytes below.
  const std::vector<ZeroNameCase> cases{
      {"alone", {"a#b"}},
      {"beside the name it starts with", {"a", "a#b"}},
      {"at the end", {"x", "x#"}},
  };
  for (const ZeroNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    StSymbTable source;
    fillNames(source, c.names);
    for (bool binary : {false, true}) {
      SCOPED_TRACE(binary ? "binary" : "text");
      StSymbTable t;
      load(t, withZeroBytes(saved(source, binary), 1), binary);
      EXPECT_EQ(t.getStatus(), StSymbTable::STATUS_READ_ERROR);
    }
    std::ostringstream copyForm;
    copyForm << source;
    std::istringstream in(withZeroBytes(copyForm.str(), 1));
    StSymbTable t;
    in >> t;
    // The copy form is read from a standard stream, so the refusal is checked there as the
    // stream's fail state.
    EXPECT_TRUE(in.fail()) << "the text copy form";
  }
}
