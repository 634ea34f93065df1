/*
 * Tests how description files are created, stamped, refused and read back, together with the
 * section storage beneath them. The tests build real compound files in a temporary directory, then
 * reopen them with a second object, so what is compared has been through the disk. One sample
 * header feeds the round trip, while hand-made header texts stand in for foreign and damaged
 * files. The last test works on a storage in memory and needs no file.
 */
#include "base/fs/fs_dsc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/fs_names.h"
#include "base/fs/fs_todsc.h"
#include "base/fs/fs_tostore.h"
#include "fs_test_util.h"

namespace {

// Differs from the description file stamp in the last GUID byte alone (37 against 36), so a
// comparison that stops early would take one for the other.
constexpr GUID kOther{0x183021FF, 0x2E4E, 0x4315, {0xB6, 0x13, 0x7E, 0x3A, 0x69, 0x21, 0x0C, 0x37}};

// Holds edge values: the largest 32-bit number, a 16-bit maximum, an invalid stamp inside the list
// and a line break inside a text. fileStamp stays as constructed, because writeHeader sets it.
FsDscHeader sampleHeader() {
  FsDscHeader h;
  h.stamps = {{kOther, 1, 2}, g_stampInvalid};
  h.stamp1 = {kOther, 3, 4};
  h.number = 0xFFFFFFFFu;
  h.text1 = "type text";
  h.text2 = "line\r\nbreak";
  h.value1 = 2;
  h.value2 = 0xFFFF;
  return h;
}

// gtest builds a new fixture object for each test, so tests can reuse names such as a.dsc. The
// helpers that assert must return void, because a failing ASSERT_ macro returns from the function
// it stands in.
class FsDscFileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.file(name); }

  // A complete description file with the sample header.
  void makeDescription(const std::string& file) {
    FsTODscFile f;
    ASSERT_EQ(f.createNewFile(file.c_str()), FS_OK);
    // A local copy is needed because writeHeader changes the header it is given, putting the file
    // stamp into it.
    FsDscHeader h = sampleHeader();
    ASSERT_EQ(f.writeHeader(&h), FS_OK);
    ASSERT_EQ(f.CloseFile(), FS_OK);
  }

  // A compound file whose "header" holds `text`.
  void makeWithHeader(const std::string& file, const std::string& text) {
    FsFileMan f;
    ASSERT_EQ(f.openFile(file.c_str(), FS_FILE_CREATE), FS_OK);
    FsSecCl* s = nullptr;
    ASSERT_EQ(f.OpenSect(g_sect_header, s, FS_OPEN_CREATE), FS_OK);
    s->writeBytes(text.data(), static_cast<DWORD>(text.size()));
    ASSERT_EQ(f.CloseFile(), FS_OK);
  }

  // The text of a description header with the given file stamp.
  static std::string headerText(const QVX_VersionStamp& stamp) {
    FsSecClMem s;
    FsDscHeader h;
    h.fileStamp = stamp;
    s << h;
    s.flush();
    // Passing &stream.p writes the pointer straight into the CComPtr, which is correct only while
    // it is still empty. The flush comes first so that the text is complete when read.
    CComPtr<IStream> stream;
    s.getIStreamPtr(&stream.p);
    return fstest::contentOf(stream);
  }

  scratch::TempDir dir_;
};

TEST(FsDscHeader, ConstructedStampsAreAllOnes) {
  FsDscHeader h;
  for (const QVX_VersionStamp& s : {h.fileStamp, h.stamp1, h.stamp2, h.stamp3}) {
    // Compares raw bytes, so no field of a stamp can escape the check.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
    for (size_t i = 0; i < sizeof s; ++i) EXPECT_EQ(bytes[i], 0xFF) << "byte " << i;
  }
}

TEST_F(FsDscFileTest, HeaderStartsWithThreeAndCarriesTheFileStamp) {
  const std::string file = path("a.dsc");
  makeDescription(file);
  FsFileMan f;
  ASSERT_EQ(f.openFile(file.c_str(), 0), FS_OK);
  EXPECT_EQ(f.getMagicNumber(), 3);
  CComPtr<IStream> copy;
  // Assigning to p takes over the returned reference without an AddRef; the CComPtr releases it at
  // the end of the scope.
  copy.p = f.getCopyOfSect(g_sect_header);
  ASSERT_NE(copy, nullptr);
  const std::string text = fstest::contentOf(copy);
  EXPECT_EQ(text.substr(0, 3), "3\r\n");
  // The kind line "3\r\n" takes 3 characters; the stamp then takes 44, made of 38 for the braced
  // GUID and 6 for "  0 0 ".
  EXPECT_EQ(text.substr(3, 44), "{183021FF-2E4E-4315-B613-7E3A69210C36}  0 0 ");
  // The list is written as its count, 2, followed by the stamps. The invalid one appears as all F
  // digits with 65535 for both numbers.
  EXPECT_NE(text.find("2 {183021FF-2E4E-4315-B613-7E3A69210C37}  1 2  {FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}  "
                      "65535 65535  \r\n"),
            std::string::npos)
      << text;
}

TEST_F(FsDscFileTest, CreateThenOpenReadsTheHeaderBack) {
  const std::string file = path("a.dsc");
  makeDescription(file);
  FsTODscFile f;
  ASSERT_EQ(f.openExistFile(file.c_str(), 0), FS_OK);
  FsDscHeader read;
  ASSERT_EQ(f.readHeader(&read), FS_OK);
  FsDscHeader expected = sampleHeader();
  expected.fileStamp = g_dscFileStamp;
  EXPECT_TRUE(read == expected);
  // A second open on the same object is refused, even for the same path.
  EXPECT_EQ(f.openExistFile(file.c_str(), 0), FS_ALREADY_OPEN);
  EXPECT_EQ(f.readHeader(nullptr), FS_FAILED);
  EXPECT_EQ(f.writeHeader(nullptr), FS_FAILED);
}

TEST_F(FsDscFileTest, ARewrittenHeaderLeavesNothingOfTheOldOne) {
  FsTODscFile f;
  ASSERT_EQ(f.createNewFile(path("a.dsc").c_str()), FS_OK);
  FsDscHeader h = sampleHeader();
  // The long text makes the first header longer than the second, so a rewrite that failed to cut
  // the section would leave a tail behind.
  h.text1 = std::string(500, 'x').c_str();
  ASSERT_EQ(f.writeHeader(&h), FS_OK);
  FsDscHeader shorter;
  ASSERT_EQ(f.writeHeader(&shorter), FS_OK);
  EXPECT_TRUE(shorter.fileStamp == g_dscFileStamp);
  CComPtr<IStream> copy;
  copy.p = f.getCopyOfSect(g_sect_header);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(fstest::contentOf(copy), headerText(g_dscFileStamp));
}

TEST_F(FsDscFileTest, NewFileHoldsTheDescriptionSectionsInOrder) {
  const std::string file = path("a.dsc");
  makeDescription(file);
  FsTODscFile f;
  ASSERT_EQ(f.openExistFile(file.c_str(), 0), FS_OK);
  // Checks presence in the file; the order is checked on the array itself, at its first and last
  // entries, 0 and 19.
  for (const char* name : FsTODscFile::kSections) EXPECT_TRUE(f.hasElement(name)) << name;
  EXPECT_FALSE(f.hasElement(g_sect_oa));
  EXPECT_EQ(std::string(FsTODscFile::kSections[0]), "header");
  EXPECT_EQ(std::string(FsTODscFile::kSections[19]), "errmsg");

  FsTODscFile withOa;
  ASSERT_EQ(withOa.createNewFileWithOa(path("b.dsc").c_str()), FS_OK);
  EXPECT_TRUE(withOa.hasElement(g_sect_oa));
  EXPECT_TRUE(withOa.hasElement(g_sect_errmsg));
}

TEST_F(FsDscFileTest, CreateOnAnExistingPathLeavesTheFile) {
  const std::string file = path("a.dsc");
  scratch::writeFile(file, "not mine");
  FsTODscFile f;
  EXPECT_EQ(f.createNewFile(file.c_str()), FS_EXISTS);
  EXPECT_EQ(f.storage(), nullptr);
  EXPECT_EQ(scratch::readFile(file), "not mine");
}

TEST_F(FsDscFileTest, OpenRefusesWhatIsNotADescriptionFile) {
  struct Case {
    const char* name;
    std::string header;
    LONG rc;
  };
  const std::array cases{
      Case{"object file", "1\r\n", FS_WRONG_KIND},
      Case{"foreign stamp", headerText({kOther, 0, 0}), FS_WRONG_KIND},
      Case{"our stamp", headerText(g_dscFileStamp), FS_OK},
      Case{"newer major of our stamp", headerText({g_dscFileStamp.guid, 5, 1}), FS_OK},
      Case{"header cut after the stamp", headerText(g_dscFileStamp).substr(0, 50), FS_WRONG_KIND},
      Case{"damaged stamp list", "3\r\n{183021FF-2E4E-4315-B613-7E3A69210C36}  0 0 \r\n999 x", FS_WRONG_KIND},
      Case{"empty header", "", FS_WRONG_KIND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("h.dsc");
    // The cases share one file name, so the file of the previous case has to go first.
    std::remove(file.c_str());
    makeWithHeader(file, c.header);
    FsTODscFile f;
    EXPECT_EQ(f.openExistFile(file.c_str(), 0), c.rc);
    EXPECT_EQ(f.storage() != nullptr, c.rc == FS_OK) << "a refused file is closed again";
  }
}

TEST_F(FsDscFileTest, OpenOfAFileThatIsNoCompoundFile) {
  const std::string file = path("plain.txt");
  scratch::writeFile(file, std::string(600, 'x'));
  FsTODscFile f;
  EXPECT_EQ(f.openExistFile(file.c_str(), 0), FS_OPEN_FAILED);
  // The same object is used again: getting FS_NOT_FOUND rather than FS_ALREADY_OPEN shows that the
  // failed open left it closed.
  EXPECT_EQ(f.openExistFile(path("missing").c_str(), 0), FS_NOT_FOUND);
  EXPECT_EQ(f.storage(), nullptr);
}

TEST_F(FsDscFileTest, UnitInterfaceAndKeySections) {
  const std::string file = path("a.dsc");
  makeDescription(file);
  FsTODscFile f;
  ASSERT_EQ(f.openExistFile(file.c_str(), FS_FILE_WRITE), FS_OK);
  FsSecCl* unitInterf = f.getUnitInterfSect(0);
  ASSERT_NE(unitInterf, nullptr);
  EXPECT_EQ(unitInterf->getKind(), 15);
  EXPECT_FALSE(f.hasElement(g_sect_key));
  // With FS_OPEN_WRITE the absent key section is created, which is why the file was opened for
  // writing.
  FsSecCl* key = f.getKeySect(FS_OPEN_WRITE);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(f.hasElement(g_sect_key));
  *key << "k";
  EXPECT_EQ(f.closeSect(g_sect_key), FS_OK);
  EXPECT_NE(f.getKeySect(0), nullptr) << "an existing key section is opened, not created";
  EXPECT_EQ(f.getSect("missing", 0), nullptr);
}

TEST_F(FsDscFileTest, GsfToolListsTheTwentySections) {
  if (std::system("command -v gsf >/dev/null 2>&1") != 0) GTEST_SKIP() << "the gsf tool (libgsf-bin) is not installed";
  const std::string file = path("a.dsc");
  makeDescription(file);
  // The single quotes keep the path one word for the shell.
  FILE* p = popen(("gsf list '" + file + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  // Lines are "<d|f> [date time] size name".
  std::vector<std::string> streams;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // Date and time may be absent, so the name is taken from the end: "f 120 header" has three
    // words and yields "header". Directory lines start with "d" and are dropped.
    if (w.size() >= 3 && w[0] == "f") streams.push_back(w.back());
  }
  std::vector<std::string> expected(std::begin(FsTODscFile::kSections), std::end(FsTODscFile::kSections));
  // Both lists are sorted because the listing order need not match that of kSections.
  std::sort(expected.begin(), expected.end());
  std::sort(streams.begin(), streams.end());
  EXPECT_EQ(streams, expected) << out;
}

TEST_F(FsDscFileTest, StoreOpensOrCreatesSections) {
  IStorage* raw = nullptr;
  ASSERT_TRUE(FsFileMan::createMemStorage(&raw));
  {
    // The inner scope destroys the store before the storage is read again, and its commit must
    // have happened by then.
    FsTOStore store(raw);
    FsSecCl* s = store.openOrCreateSect("inst", FS_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    *s << "data";
    EXPECT_EQ(store.openOrCreateSect("inst", FS_OPEN_WRITE), s) << "the open section again";
    EXPECT_EQ(store.openOrCreateSect("inst", 0), nullptr) << "open in the other mode";
  }
  FsSectMan again(raw);
  // Gives up the test's own reference; the storage must live on through the one held by again.
  raw->Release();
  // "data" is stored as 4 bytes, without a terminating zero.
  EXPECT_EQ(again.GetSize("inst"), 4u) << "the store committed its storage";
}

}  // namespace
