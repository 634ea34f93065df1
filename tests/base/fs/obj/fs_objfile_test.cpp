// The object header in its three formats, the object file on disk, its reset and masks, the
// code-version digest and the HMI translation of the header.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "../fs_sect_test_util.h"
#include "base/fs/fs_names.h"
#include "base/fs/obj/fs_hmitranslate.h"
#include "base/fs/obj/fs_objfile.h"
#include "base/st/stsymtab/st_symbtable.h"

using fstest::OnStream;

namespace {

// The GUIDs differ in every field, so a mixed-up field shows. kG1 has a leading zero byte in its
// first field, which the text form must keep.
constexpr GUID kG1{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
constexpr GUID kG2{0x10203040, 0x5060, 0x7080, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kG3{0xCAFEBABE, 0x0001, 0x0002, {9, 9, 9, 9, 9, 9, 9, 9}};
// The written form ends in a blank after the closing brace, and the header texts built below
// depend on it. The last eight bytes of a GUID print as the fourth and fifth groups, so bytes 1 to
// 8 of kG2 become 0102-030405060708.
const std::string kG1Text = "{00112233-4455-6677-8899-AABBCCDDEEFF} ";
const std::string kG2Text = "{10203040-5060-7080-0102-030405060708} ";
const std::string kNullText = "{00000000-0000-0000-0000-000000000000} ";

// Builds the reference header that the tests write, compare and translate. Text lengths, addresses
// and GUIDs are repeated as literals in the expectations, so a change here must be carried over to
// them.
FsObjHeadInfo sampleHeader() {
  FsObjHeadInfo h;
  h.name = "unit1";
  h.objectId = kG1;
  h.text1 = "first text";
  h.text2 = "";
  h.time1 = {1, 2};
  h.interfaceStamp = kG2;
  // The largest 32-bit value shows whether the second half of a time survives the text form
  // unsigned.
  h.time2 = {3, 0xFFFFFFFF};
  h.codeVersion = kG3;
  h.unitId = kG2;
  h.flags = FS_HEAD_TRANSLATION;
  FsObjHeadRange r;
  r.id = kG1;
  r.number = 2;
  r.kind = 0x20302;
  r.address = 0x100;
  r.altAddress = 0x5000;
  r.size = 0x20;
  h.ranges.push_back(r);
  // r is reused, so the second range keeps the id and the alternative address 0x5000 of the first.
  // Its kind differs, and the translation test expects its own address to be used, so an
  // alternative address alone does not cause a switch.
  r.number = 3;
  r.kind = 0x204;
  r.address = 0x200;
  r.size = 0x10;
  h.ranges.push_back(r);
  h.stamps[0] = kG1;
  h.stamps[1] = kG2;
  // Same GUID as codeVersion: the third stamp mirrors the code version, and the import and digest
  // tests rely on that pairing.
  h.stamps[2] = kG3;
  // Gives 0, -1, -2, -3, -4, so the round trip also covers negative numbers.
  for (int i = 0; i < 5; ++i) h.numbers[i] = -i;
  h.flag1 = 1;
  // Set so that clearHeaderFlags and resetCompiled have something to clear; flag1 stays as the
  // control.
  h.flag3 = 1;
  return h;
}

// The common lines of the older bodies: objectId kG1, texts, times, stamps.
std::string oldCommon() {
  // Texts are stored as a decimal length, a blank and the characters, so "4 text" is a
  // four-character text and "0 " an empty one.
  return kG1Text + "\r\n4 text\r\n0 \r\n1 2\r\n" + kG2Text + "\r\n3 4\r\n" + kG1Text + "\r\n" + kG2Text + "\r\n";
}
// Five numbers followed by three flags: numbers[4] is 5, flag1 is 1 and flag2 is 0.
const std::string kOldTail = "1\r\n2\r\n3\r\n4\r\n5\r\n1\r\n0\r\n1\r\n";

}  // namespace

// Writes the sample through the section and reads it back, checking both the literal bytes and the
// record. The byte checks matter because a reader and a writer that changed together would still
// agree with each other.
TEST(FsSecObjHeadTest, WrittenHeaderReadsBackAsFormat41) {
  OnStream<FsSecObjHead> sec;
  sec->info() = sampleHeader();
  sec->setModified(true);
  ASSERT_EQ(sec->write(), FS_OK);
  std::string bytes = sec.bytes();
  // The version text has 27 characters and the name 5; with the leading "1" and the line ends this
  // makes exactly 44 bytes.
  EXPECT_EQ(bytes.substr(0, 44), "1\r\n27 ObjectFileFormat_Version4.1\r\n5 unit1\r\n");
  // The kind is written in hexadecimal but the address, alternative address and size in decimal:
  // 0x20302 gives 20302, while 0x100, 0x5000 and 0x20 give 256, 20480 and 32.
  EXPECT_NE(bytes.find("2 " + kG1Text + " 20302 256 20480 32 2 0\r\n "), std::string::npos) << bytes;

  FsSecObjHead& back = sec.reopen();
  ASSERT_EQ(back.read(), FS_OK);
  EXPECT_EQ(back.info().format, FS_HEAD_V41);
  EXPECT_TRUE(sameHeader(back.info(), sampleHeader()));
}

TEST(FsSecObjHeadTest, OlderFormatsImportIntoTheRecord) {
  // 3.21: the second pair has a zero GUID, so three ranges come from pairs 1, 3 and 4.
  std::string v321 = "1\r\n29 ObjectFileFormat_Version 3.21\r\n4 old1\r\n" + oldCommon() + kG1Text + "7 " + kNullText +
                     "8 " + kG2Text + "9 " + kG1Text + "10 " + kG2Text + "11 " + kG1Text + kG2Text + kOldTail;
  OnStream<FsSecObjHead> s321(v321);
  ASSERT_EQ(s321->read(), FS_OK);
  const FsObjHeadInfo& h = s321->info();
  EXPECT_EQ(h.format, FS_HEAD_V321);
  EXPECT_EQ(h.name, "old1");
  ASSERT_EQ(h.ranges.size(), 3u);
  auto it = h.ranges.begin();
  EXPECT_EQ(it->number, 7);
  // The kind follows from the position of the pair, not from the text: positions 1 to 4 stand for
  // 770, 776, 260 and 272. With pair 2 dropped, the next range is therefore 260 with number 9.
  EXPECT_EQ(it->kind, 770u);
  EXPECT_EQ((++it)->kind, 260u);
  EXPECT_EQ(it->number, 9);
  EXPECT_TRUE(IsEqualGUID(it->id, kG2));
  EXPECT_EQ((++it)->kind, 272u);
  // The 3.21 text holds a GUID and a number per range but no address, so the import fills in
  // 0x7FFFFFFF.
  EXPECT_EQ(it->address, 0x7FFFFFFFu);
  EXPECT_TRUE(IsEqualGUID(h.stamps[0], kG1));
  EXPECT_TRUE(IsEqualGUID(h.stamps[2], h.codeVersion));
  EXPECT_EQ(h.numbers[4], 5);
  EXPECT_EQ(h.flag1, 1);
  EXPECT_EQ(h.flag2, 0);
  EXPECT_EQ(h.flags, 0u);

  // Format 0.4 has neither range pairs nor separate stamps. The import makes four ranges with
  // fixed numbers and kinds, all carrying the unit's GUID, and derives the first two stamps from
  // unitId and interfaceStamp.
  std::string v04 = "1\r\n28 ObjectFileFormat_Version 0.4\r\n4 old2\r\n" + oldCommon() + kOldTail;
  OnStream<FsSecObjHead> s04(v04);
  ASSERT_EQ(s04->read(), FS_OK);
  const FsObjHeadInfo& o = s04->info();
  EXPECT_EQ(o.format, FS_HEAD_V04);
  ASSERT_EQ(o.ranges.size(), 4u);
  // The order is part of the expectation: number 4 comes before number 3.
  const std::array<std::pair<LONG, ULONG>, 4> expected{{{2, 770}, {4, 776}, {3, 260}, {5, 272}}};
  auto r = o.ranges.begin();
  for (const auto& [number, kind] : expected) {
    EXPECT_EQ(r->number, number);
    EXPECT_EQ(r->kind, kind);
    EXPECT_TRUE(IsEqualGUID(r->id, o.unitId));
    ++r;
  }
  EXPECT_TRUE(IsEqualGUID(o.stamps[0], o.unitId));
  EXPECT_TRUE(IsEqualGUID(o.stamps[1], o.interfaceStamp));

  // The length prefix is correct here, so it is the version text itself that is rejected.
  OnStream<FsSecObjHead> foreign("1\r\n27 ObjectFileFormat_Version9.9\r\n0 \r\n");
  EXPECT_EQ(foreign->read(), FS_UNKNOWN_VERSION);
  EXPECT_TRUE(foreign->isForeignVersion());
  // A known version whose body stops after the object GUID. The read fails although the section's
  // own error stays FS_SEC_OK, so callers must check the result of read() and not just getError().
  OnStream<FsSecObjHead> cut("1\r\n27 ObjectFileFormat_Version4.1\r\n5 unit1\r\n" + kG1Text);
  EXPECT_EQ(cut->read(), FS_FAILED);
  EXPECT_EQ(cut->getError(), FS_SEC_OK);
}

TEST(FsTraceConditionTest, OtherVersionResetsThirdNumber) {
  FsTraceCondition c;
  c.ids[1] = kG1;
  c.numbers[2] = 7;
  OnStream<FsSecCl> sec;
  *sec << c;
  FsTraceCondition back;
  FsSecCl& r = sec.reopen();
  r >> back;
  EXPECT_EQ(back.numbers[2], 7);
  EXPECT_TRUE(IsEqualGUID(back.ids[1], kG1));

  // back still holds 7 from the first read, so the 0x7FFFFFFF expected below must be set by the
  // second read, triggered by the different version text.
  c.version = "TrcCond_V0.9";
  OnStream<FsSecCl> old;
  *old << c;
  old.reopen() >> back;
  EXPECT_EQ(back.numbers[2], 0x7FFFFFFF);
}

TEST(FsHmiTranslateTest, RangesTranslateToAddressOrAlternative) {
  FsObjHeadInfo h = sampleHeader();
  FsHmiTranslate_ObjHead t(h);
  struct Case {
    const char* name;
    ULONG in;
    bool found;
    ULONG out;
  };
  // The first range covers 0x100 up to but not including 0x120, and an address keeps its offset
  // when moved: 0x104 is 4 into the range and gives 0x5000 + 4 = 0x5004. 0x20F is the last address
  // of the second range. On a miss the address must stay unchanged.
  const std::array<Case, 5> cases{{{"alternative target", 0x104, true, 0x5004},
                                   {"end of range is outside", 0x120, false, 0x120},
                                   {"own address", 0x20F, true, 0x20F},
                                   {"below every range", 0x10, false, 0x10},
                                   {"between ranges", 0x180, false, 0x180}}};
  // The cases run on the clone, so they also prove that cloning carries the ranges along.
  const std::unique_ptr<StBubAddressTranslate> copy = t.clone();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ULONG a = c.in;
    EXPECT_EQ(copy->translate(a), c.found);
    EXPECT_EQ(a, c.out);
  }
  h.flags = 0;
  FsHmiTranslate_ObjHead none(h);
  ULONG a = 0xFFFFFFFF;
  EXPECT_FALSE(none.translate(a));
}

// The header's translator is the one a symbol table owns: a copied table keeps translating.
TEST(FsHmiTranslateTest, SymbolTableOwnsTheHeadersTranslator) {
  std::unique_ptr<StBubAddressTranslate> translator =
      std::make_unique<FsHmiTranslate_ObjHead>(sampleHeader());
  StSymbTable table;
  table.setHmiContext(1, translator);
  StSymbTable copy;
  // Assigning to an existing table exercises operator= and not the copy constructor.
  copy = table;
  ASSERT_NE(copy.getAddressTranslator(), nullptr);
  ULONG a = 0x104;
  EXPECT_TRUE(copy.getAddressTranslator()->translate(a));
  EXPECT_EQ(a, 0x5004u);
}

// Gives each test its own directory and the helpers to fill it with object files. The helpers open
// and close their own FsObjFile or section, so a test can reopen the file in the mode it needs. An
// ASSERT that fails in a helper leaves just that helper, and the test goes on.
class FsObjFileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.file(name); }

  // A new object file with header, code, values and a used unit.
  void makeObject(const std::string& file, const std::string& code) {
    FsObjFile f;
    ASSERT_EQ(f.create_new_file(file.c_str()), FS_OK);
    ASSERT_EQ(f.writeObjHeader(sampleHeader()), FS_OK);
    writeSection(f, g_sect_code, code);
    // A 22-character version text, the word count 1 and one word in hexadecimal, which the values
    // section later reads as 0x10000001.
    writeSection(f, g_sect_values, "22 ValueTable_Version 1.0\r\n1\r\n10000001 ");
    FsUnitUseEntry u;
    u.name = "lib";
    u.used = true;
    u.sequence = 1;
    u.implementationVersion = kG3;
    ASSERT_EQ(f.writeUnitUseTable({u}), FS_OK);
    ASSERT_EQ(f.CloseFile(), FS_OK);
  }
  static void writeSection(FsSectMan& m, const char* name, const std::string& bytes) {
    FsSecCl* s = m.openSectPtr(name, FS_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    // Cuts the old content first; otherwise a shorter replacement would leave the tail of the
    // previous bytes behind.
    s->setSize(0);
    s->writeBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_EQ(m.CloseSect(s), FS_OK);
  }
  // Computes the digest afresh from the file instead of returning the stored one. The file is
  // opened without write access and the result goes into a local header, so the file keeps its
  // content. EXPECT is used because ASSERT cannot leave a function that returns a value.
  static GUID codeVersionOf(const std::string& file) {
    FsObjFile f;
    EXPECT_EQ(f.open_exist_file(file.c_str(), 0), FS_OK);
    FsObjHeadInfo h;
    EXPECT_EQ(f.readObjHeader(h), FS_OK);
    EXPECT_TRUE(f.createCodeVersion(h, false));
    return h.codeVersion;
  }

  // GoogleTest builds a new fixture per test, so equal file names do not collide. File objects
  // local to a test body are destroyed before this member.
  scratch::TempDir dir_;
};

TEST_F(FsObjFileTest, CreatedFileReopensWithItsHeader) {
  const std::string file = path("a.obj");
  makeObject(file, "1a\r\ncode bytes");
  FsObjFile f;
  ASSERT_EQ(f.open_exist_file(file.c_str(), FS_FILE_WRITE), FS_OK);
  // The refused second open leaves the first one intact: the header is still read through f below.
  EXPECT_EQ(f.open_exist_file(file.c_str(), 0), FS_ALREADY_OPEN);
  FsObjHeadInfo h;
  ASSERT_EQ(f.readObjHeader(h), FS_OK);
  EXPECT_TRUE(sameHeader(h, sampleHeader()));
  EXPECT_EQ(h.format, FS_HEAD_V41);
  // getElemType gives 1 for an existing section, even an empty one, 0 for the cross-reference
  // directory and 2 for a missing element. makeObject writes just the first of these four, so the
  // others come from create_new_file.
  for (const char* name : {g_sect_unitused, g_sect_progstate, g_sect_func_tree, g_sect_symb}) {
    EXPECT_EQ(f.getElemType(name), 1) << name;
  }
  EXPECT_EQ(f.getElemType(g_sect_cross_refdir), 0);

  ASSERT_EQ(f.clearHeaderFlags(), FS_OK);
  ASSERT_EQ(f.readObjHeader(h), FS_OK);
  EXPECT_EQ(h.flag3, 0);
  EXPECT_EQ(h.flag1, 1);

  std::list<FsUnitUseEntry> units;
  EXPECT_EQ(f.readUnitUseTable(units, FS_UNUSE_USED_IN_SEQUENCE), FS_OK);
  EXPECT_EQ(units.size(), 1u);
  FsUnitUseEntry gap = units.front();
  // Sequence numbers 1 and 3 leave out 2. Writing such a table succeeds; reading it with
  // FS_UNUSE_USED_IN_SEQUENCE reports the gap.
  gap.sequence = 3;
  ASSERT_EQ(f.writeUnitUseTable({units.front(), gap}), FS_OK);
  EXPECT_EQ(f.readUnitUseTable(units, FS_UNUSE_USED_IN_SEQUENCE), FS_WRONG_KIND);
}

TEST_F(FsObjFileTest, ForeignFileIsRefusedAndClosed) {
  const std::string file = path("dsc.obj");
  {
    // The plain file manager can write a header that FsObjFile would not produce. The block closes
    // the file before it is opened again.
    FsFileMan m;
    ASSERT_EQ(m.openFile(file.c_str(), FS_FILE_CREATE), FS_OK);
    FsSecCl* s = nullptr;
    ASSERT_EQ(m.OpenSect(g_sect_header, s, FS_OPEN_CREATE), FS_OK);
    *s << "3\r\n";
    ASSERT_EQ(m.CloseFile(), FS_OK);
  }
  FsObjFile f;
  EXPECT_EQ(f.open_exist_file(file.c_str(), 0), FS_WRONG_KIND);
  // A refused file is not left open, so no CloseFile is needed after the failure.
  EXPECT_EQ(f.storage(), nullptr);
}

TEST_F(FsObjFileTest, ResetEmptiesCompiledContentAndKeepsHeader) {
  const std::string file = path("r.obj");
  makeObject(file, "1a\r\ncode");
  FsObjFile f;
  // Reset needs an open file and write access, and each missing condition has its own result code.
  EXPECT_EQ(f.resetCompiled(), FS_NO_STORAGE);
  ASSERT_EQ(f.open_exist_file(file.c_str(), 0), FS_OK);
  EXPECT_EQ(f.resetCompiled(), FS_REFUSED);
  ASSERT_EQ(f.CloseFile(), FS_OK);
  ASSERT_EQ(f.open_exist_file(file.c_str(), FS_FILE_WRITE), FS_OK);

  writeSection(f, g_sect_data, "x");
  writeSection(f, g_sect_props, "p");
  // Maps a section name to its mask bit, the position in kObjSections; an unknown name gives 0 and
  // so adds nothing to a mask.
  auto bit = [](const char* name) {
    for (size_t i = 0; i < kObjSections.size(); ++i) {
      if (std::string(kObjSections[i]) == name) return 1u << i;
    }
    return 0u;
  };
  ULONG before = f.getNonEmptyMask();
  // Sections that exist but hold no bytes, such as the program state of a new file, do not appear
  // in this mask.
  EXPECT_EQ(before, bit(g_sect_header) | bit(g_sect_code) | bit(g_sect_values) | bit(g_sect_unitused) |
                        bit(g_sect_data) | bit(g_sect_props));

  // A copy by mask takes exactly the named sections.
  FsFileMan copy;
  ASSERT_EQ(copy.openFile(path("copy.obj").c_str(), FS_FILE_CREATE), FS_OK);
  ASSERT_EQ(f.copySectsTo(bit(g_sect_code) | bit(g_sect_header), &copy), FS_OK);
  EXPECT_EQ(copy.getElemType(g_sect_code), 1);
  EXPECT_EQ(copy.getElemType(g_sect_values), 2);

  ASSERT_EQ(f.resetCompiled(), FS_OK);
  // Reset treats elements in three ways: the header and the unit-use table keep content, code
  // stays as an empty section (type 1), and data and the cross-reference directory are removed
  // (type 2).
  EXPECT_EQ(f.getNonEmptyMask(), bit(g_sect_header) | bit(g_sect_unitused));
  EXPECT_EQ(f.getElemType(g_sect_data), 2);
  EXPECT_EQ(f.getElemType(g_sect_cross_refdir), 2);
  EXPECT_EQ(f.getElemType(g_sect_code), 1);
  FsObjHeadInfo h;
  ASSERT_EQ(f.readObjHeader(h), FS_OK);
  EXPECT_EQ(h.flag3, 0);
  // The code is gone, so its version is cleared too, while descriptive fields such as the name
  // survive.
  EXPECT_TRUE(IsEqualGUID(h.codeVersion, GUID_NULL));
  EXPECT_EQ(h.name, "unit1");

  // The data section was already removed by the reset; naming a missing section in the mask is not
  // an error.
  ASSERT_EQ(f.deleteSects(bit(g_sect_unitused) | bit(g_sect_data)), FS_OK);
  EXPECT_EQ(f.getElemType(g_sect_unitused), 2);
}

TEST_F(FsObjFileTest, ResetWithUnreadableHeaderStartsFromDefault) {
  const std::string file = path("bad.obj");
  makeObject(file, "code");
  FsObjFile f;
  ASSERT_EQ(f.open_exist_file(file.c_str(), FS_FILE_WRITE), FS_OK);
  // Cut off after the name, so reading this header fails and the reset has nothing to preserve.
  writeSection(f, g_sect_header, "1\r\n27 ObjectFileFormat_Version4.1\r\n5 unit1\r\n");
  ASSERT_EQ(f.resetCompiled(), FS_OK);
  FsObjHeadInfo h;
  ASSERT_EQ(f.readObjHeader(h), FS_OK);
  EXPECT_EQ(h.name, "");
  // With a readable header the reset keeps the unit-use table; here it is lost along with the old
  // header.
  EXPECT_TRUE(f.isSectEmpty(g_sect_unitused));
}

TEST_F(FsObjFileTest, CodeVersionStableAcrossSaveAndChangesWithCode) {
  const std::string a = path("a.obj");
  const std::string b = path("b.obj");
  makeObject(a, "1a\r\ncode bytes");
  // Differs from the first file in the last code byte alone, so the digest must cover the
  // section's content and not just its size.
  makeObject(b, "1a\r\ncode bytez");
  GUID first = codeVersionOf(a);
  EXPECT_FALSE(IsEqualGUID(first, GUID_NULL));

  {
    FsObjFile f;
    ASSERT_EQ(f.open_exist_file(a.c_str(), FS_FILE_WRITE), FS_OK);
    FsObjHeadInfo h;
    ASSERT_EQ(f.readObjHeader(h), FS_OK);
    ASSERT_TRUE(f.createCodeVersion(h, false));
    // Stores the digest in the very header it is computed from. If codeVersion were hashed, each
    // save would give a new version for unchanged code.
    ASSERT_EQ(f.writeObjHeader(h), FS_OK);
    ASSERT_EQ(f.CloseFile(), FS_OK);
  }
  EXPECT_TRUE(IsEqualGUID(codeVersionOf(a), first)) << "the digest does not hash codeVersion or stamp 3";
  EXPECT_FALSE(IsEqualGUID(codeVersionOf(b), first));

  FsObjFile f;
  ASSERT_EQ(f.open_exist_file(a.c_str(), 0), FS_OK);
  FsObjHeadInfo h;
  ASSERT_EQ(f.readObjHeader(h), FS_OK);
  // With true the outcome is not the digest: codeVersion equals the third stamp and differs from
  // the value computed before.
  ASSERT_TRUE(f.createCodeVersion(h, true));
  EXPECT_TRUE(IsEqualGUID(h.codeVersion, h.stamps[2]));
  EXPECT_FALSE(IsEqualGUID(h.codeVersion, first));
  // A changed range changes the digest.
  FsObjHeadInfo moved = h;
  moved.ranges.front().address += 4;
  ASSERT_TRUE(f.createCodeVersion(moved, false));
  EXPECT_FALSE(IsEqualGUID(moved.codeVersion, first));
  // Without a code section there is no code version.
  ASSERT_EQ(f.CloseFile(), FS_OK);
  ASSERT_EQ(f.open_exist_file(a.c_str(), FS_FILE_WRITE), FS_OK);
  ASSERT_EQ(f.DeleteSect(g_sect_code), FS_OK);
  // A failed call must leave the caller's codeVersion as it was, which the copy makes visible.
  FsObjHeadInfo unchanged = h;
  EXPECT_FALSE(f.createCodeVersion(unchanged, false));
  EXPECT_TRUE(IsEqualGUID(unchanged.codeVersion, h.codeVersion));
}

TEST_F(FsObjFileTest, TraceConditionAndCachedSections) {
  const std::string file = path("t.obj");
  makeObject(file, "code");
  FsObjFile f;
  ASSERT_EQ(f.open_exist_file(file.c_str(), FS_FILE_WRITE), FS_OK);
  FsTraceCondition c;
  c.numbers[0] = 5;
  ASSERT_EQ(f.writeTraceCondition(c), FS_OK);
  FsTraceCondition back;
  ASSERT_EQ(f.readTraceCondition(back), FS_OK);
  EXPECT_EQ(back.numbers[0], 5);

  FsSecProgState* ps = f.getProgStateSect(FS_OPEN_WRITE);
  ASSERT_NE(ps, nullptr);
  // While the section is open, the same object is handed out again. After closeProgStateSect the
  // pointer must be fetched anew, as done below.
  EXPECT_EQ(f.getProgStateSect(FS_OPEN_WRITE), ps);
  ps->addEntry(FsProgStateEntry::forId(3, 1));
  ASSERT_EQ(f.closeProgStateSect(), FS_OK);
  ps = f.getProgStateSect(0);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->getEntryCount(), 1u);
  EXPECT_EQ(f.closeProgStateSect(), FS_OK);

  FsSecCValue* values = f.getValuesSect(0);
  ASSERT_NE(values, nullptr);
  std::vector<ULONG> words;
  ULONG count = 0;
  EXPECT_EQ(values->readAll(words, count), FS_OK);
  EXPECT_EQ(words, std::vector<ULONG>{0x10000001});
  EXPECT_EQ(f.closeValuesSect(), FS_OK);

  FsSecCl* refs = f.getBlockRefsSect(0);
  ASSERT_NE(refs, nullptr);
  *refs << "refs";
  EXPECT_EQ(f.closeBlockRefsSect(), FS_OK);
  // Four bytes for "refs": streaming a C string adds no length prefix.
  EXPECT_EQ(f.GetSize(g_sect_bqk_blockrefs), 4u);
  // kEmptyFirst discards the old content on opening, so closing without a write leaves an empty
  // section.
  ASSERT_NE(f.getBlockRefsSect(FsObjFileBase::kEmptyFirst), nullptr);
  EXPECT_EQ(f.closeBlockRefsSect(), FS_OK);
  EXPECT_TRUE(f.isSectEmpty(g_sect_bqk_blockrefs));
  EXPECT_TRUE(f.deleteBlockRefs());
  // Deleting block references that are already gone still counts as success.
  EXPECT_TRUE(f.deleteBlockRefs());
  EXPECT_EQ(f.getElemType(g_sect_bqk_blockrefs), 2);

  CComPtr<IStorage> dir;
  ASSERT_EQ(f.getCrossRefDir(&dir.p), FS_OK);
  EXPECT_NE(dir, nullptr);
  // Drops the test's own reference before the object closes the directory; the smart pointer would
  // otherwise hold the storage until the test ends.
  dir.Release();
  EXPECT_EQ(f.closeCrossRefDir(), FS_OK);

  // Open elsewhere as a plain section, it is not handed out as a typed one.
  ASSERT_NE(f.openSectPtr(g_sect_progstate, 0), nullptr);
  // The section is already open as a plain FsSecCl, so casting it to the typed class would be
  // wrong. The getter returns null, and the unit-use read reports FS_REFUSED for the same
  // situation.
  EXPECT_EQ(f.getProgStateSect(0), nullptr);
  ASSERT_NE(f.openSectPtr(g_sect_unitused, 0), nullptr);
  std::list<FsUnitUseEntry> units;
  EXPECT_EQ(f.readUnitUseTable(units, 0), FS_REFUSED);
}
