// Compound files: tree operations on disk and in memory, modes and sharing, transactions,
// failed saves, damaged input, and agreement with libgsf's own tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "platform/storage.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "platform/storage_faults.h"
#include "scratch.h"
#include "storage_test_util.h"
#include "system_temp.h"
#include "test_support/open_watch.h"
#include "test_support/second_user.h"

using namespace storage_test;

namespace {

// buildTree puts this class on "dir" and expectTree compares it after a reload, so a class lost on
// the way to the file or back shows up there. ElementOpeningRules reuses it for a SetClass that
// must be refused.
constexpr GUID kClsid = platform::makeGuid("12345678-9ABC-DEF0-1122-334455667788");

// Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string and
// no error, so a comparison with a non-empty earlier copy fails where a project has vanished.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Truncation replaces the content under the same name and inode. The stream is a temporary that
// closes at the end of the statement, so the bytes are in the file when the function returns and
// may be read back at once.
void putFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A small tree: two streams at the top (one empty), one storage with a stream of 5000 bytes
// (beyond the small-stream cutoff) and a nested storage.
void buildTree(IStorage* root) {
  // ASSERT in a void helper returns from the helper only: the calling test goes on with the
  // failure recorded. The ten bytes here are the size 10 that expectTree looks for.
  ASSERT_EQ(writeStream(root, u"alpha", "0123456789"), S_OK);
  ASSERT_EQ(writeStream(root, u"empty", ""), S_OK);
  Ref<IStorage> dir;
  ASSERT_EQ(root->CreateStorage(u"dir", kRW, 0, 0, dir.out()), S_OK);
  ASSERT_EQ(dir->SetClass(kClsid), S_OK);
  // At 5000 bytes this stream lies in ordinary sectors, while alpha with its 10 bytes goes to the
  // mini stream, so one tree exercises both ways of storing a stream.
  ASSERT_EQ(writeStream(dir.get(), u"inner", std::string(5000, 'x')), S_OK);
  Ref<IStorage> nested;
  ASSERT_EQ(dir->CreateStorage(u"nested", kRW, 0, 0, nested.out()), S_OK);
}

// The counterpart of buildTree: a change to one needs the same change in the other. The expected
// list is in the format's order, shorter names first and then by upper-cased characters, so "dir"
// comes before "alpha" and "empty" although it was made last.
void expectTree(IStorage* root) {
  EXPECT_EQ(list(root), (std::vector<Listed>{{u"dir", STGTY_STORAGE, 0},
                                             {u"alpha", STGTY_STREAM, 10},
                                             {u"empty", STGTY_STREAM, 0}}));
  EXPECT_EQ(readStream(root, u"alpha"), "0123456789");
  Ref<IStorage> dir;
  ASSERT_EQ(root->OpenStorage(u"dir", nullptr, kR, nullptr, 0, dir.out()), S_OK);
  STATSTG st{};
  // STATFLAG_NONAME leaves pwcsName unset, so there is no string to free here, unlike the calls
  // with STATFLAG_DEFAULT further down.
  ASSERT_EQ(dir->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.clsid, kClsid);
  EXPECT_EQ(readStream(dir.get(), u"inner"), std::string(5000, 'x'));
  EXPECT_EQ(list(dir.get()), (std::vector<Listed>{{u"inner", STGTY_STREAM, 5000}, {u"nested", STGTY_STORAGE, 0}}));
}

// googletest builds a new fixture object for each test, so each one starts with its own folder and
// no a.stg in it. Several tests also count on the folder holding nothing else when they list it
// after a save.
class StorageFile : public ::testing::Test {
 protected:
  ScratchDir dir_;
  // Members are initialized in the order they are declared, so dir_ must stay above path_, whose
  // initializer calls it.
  std::u16string path_ = dir_.wfile("a.stg");

  // Leaves a committed tree at path_ with nothing open: the storage is released on return, which
  // ends its exclusive hold and lets the test open the file in a mode of its own. STGM_CREATE
  // replaces a file already there, so loops can call this once per case.
  void makeFile() {
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    buildTree(stg.get());
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  }
};

TEST_F(StorageFile, CreatedTreeReadsBackAfterReopen) {
  makeFile();
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  expectTree(stg.get());
  STATSTG st{};
  // STATFLAG_DEFAULT asks for the name as well. The string is allocated for the caller, who has to
  // give it back with CoTaskMemFree once it has been compared.
  ASSERT_EQ(stg->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), path_);
  EXPECT_EQ(st.type, STGTY_STORAGE);
  // The mode reported is the one this open was made with, not the read-write mode under which
  // makeFile created the file.
  EXPECT_EQ(st.grfMode, kR);
  CoTaskMemFree(st.pwcsName);
}

// There is no Commit in this test. The end of the inner block drops the last reference to the
// storage, and that release alone has to bring the stream into the file before the second open
// looks for it.
TEST_F(StorageFile, DirectModeReachesTheFileOnFinalRelease) {
  {
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"s", "direct"), S_OK);
  }
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  EXPECT_EQ(readStream(stg.get(), u"s"), "direct");
}

// Three opens in a row. The first reverts one set of changes and abandons another, the second sees
// neither and commits delta, the third finds delta in the file. Each storage is released before
// the next open, which would otherwise meet the exclusive one before it.
TEST_F(StorageFile, TransactedRootKeepsTheFileUntilCommit) {
  makeFile();
  {
    Ref<IStorage> stg;
    ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, stg.out()), S_OK);
    ASSERT_EQ(stg->DestroyElement(u"alpha"), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"beta", "b"), S_OK);
    // Revert has to undo both kinds of change: the destroyed alpha returns with its content and
    // the added beta is gone. The storage itself stays usable, as the write of gamma after it
    // shows.
    ASSERT_EQ(stg->Revert(), S_OK);
    EXPECT_EQ(readStream(stg.get(), u"alpha"), "0123456789");
    EXPECT_EQ(readStream(stg.get(), u"beta"), "<error>");
    ASSERT_EQ(writeStream(stg.get(), u"gamma", "g"), S_OK);
    // Released without Commit: gamma is dropped.
  }
  {
    Ref<IStorage> stg;
    ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, stg.out()), S_OK);
    EXPECT_EQ(readStream(stg.get(), u"gamma"), "<error>");
    ASSERT_EQ(writeStream(stg.get(), u"delta", "d"), S_OK);
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  }
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  EXPECT_EQ(readStream(stg.get(), u"delta"), "d");
}

// The root is direct and only the sub-storage is transacted, so what sub holds back is held back
// from its parent, not from the file. Stream s is reverted away, t is committed, and the root must
// then show t.
TEST_F(StorageFile, TransactedSubStoragePublishesOnCommitOnly) {
  Ref<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, root.out()), S_OK);
  Ref<IStorage> sub;
  ASSERT_EQ(root->CreateStorage(u"sub", kRW | STGM_TRANSACTED, 0, 0, sub.out()), S_OK);
  ASSERT_EQ(writeStream(sub.get(), u"s", "1"), S_OK);
  Ref<IStream> open;
  // Opened before the revert and kept open across it, so that a live child exists when its
  // parent's content is thrown away.
  ASSERT_EQ(sub->OpenStream(u"s", nullptr, kR, 0, open.out()), S_OK);
  ASSERT_EQ(sub->Revert(), S_OK);
  char c;
  ULONG got;
  EXPECT_EQ(open->Read(&c, 1, &got), STG_E_REVERTED) << "a revert invalidates open children";
  // Nothing had been committed to sub before the revert, so the state it returns to is the empty
  // storage it was when created.
  EXPECT_TRUE(list(sub.get()).empty());
  ASSERT_EQ(writeStream(sub.get(), u"t", "2"), S_OK);
  ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
  // An element can be open only once at a time, so sub has to be released before the root can open
  // it again. What is read afterwards is the state that sub's commit published to the root.
  sub.reset();
  ASSERT_EQ(root->OpenStorage(u"sub", nullptr, kR, nullptr, 0, sub.out()), S_OK);
  EXPECT_EQ(readStream(sub.get(), u"t"), "2");
}

// Loaded streams are read from the file when used; they stay readable and writable after a
// Commit has put a new file in the old one's place, and their bytes reach the new file.
TEST_F(StorageFile, LoadedStreamsSurviveCommitsAndChanges) {
  std::string big(300000, '\0');
  // The term i * 7 repeats after 256 bytes, so without i >> 9 all 512-byte sectors would be equal
  // and a mixed-up sector would go unseen. With it, sector 1 starts with 512 * 7 + 1 = 3585, which
  // is 1 as a byte, where sector 0 starts with 0. The pattern repeats after 256 sectors.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 9));
  {
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"big", big), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"small", "tiny"), S_OK);
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  }
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, stg.out()), S_OK);
  // The change touches neither big nor small, so the commit has to carry both over from the old
  // file to the new one without their ever having been read through this storage.
  ASSERT_EQ(writeStream(stg.get(), u"other", "x"), S_OK);
  ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 300000 bytes, which
  // EXPECT_EQ would do.
  EXPECT_TRUE(readStream(stg.get(), u"big") == big) << "read from the file the commit replaced";
  {
    Ref<IStream> s;
    ASSERT_EQ(stg->OpenStream(u"big", nullptr, kRW, 0, s.out()), S_OK);
    LARGE_INTEGER at{};
    // Offset 100000 lies in sector 195 of the stream, 160 bytes into it (195 * 512 = 99840). The
    // seven bytes change the middle of one sector, and everything around them must still come from
    // the loaded content.
    at.QuadPart = 100000;
    ASSERT_EQ(s->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG put = 0;
    ASSERT_EQ(s->Write("CHANGED", 7, &put), S_OK);
    // The expected copy takes the same change, so the comparison after the reopen covers the new
    // bytes and the untouched ones on both sides.
    big.replace(100000, 7, "CHANGED");
  }
  ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  // The transacted storage is released before the file is opened again, so the three reads below
  // are answered from the file and not from the storage's memory.
  stg.reset();
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  EXPECT_TRUE(readStream(stg.get(), u"big") == big);
  EXPECT_EQ(readStream(stg.get(), u"small"), "tiny");
  EXPECT_EQ(readStream(stg.get(), u"other"), "x");
}

// Large enough for the allocation table to continue beyond the header's list of its sectors.
TEST_F(StorageFile, LargeFileRoundTrips) {
  // The header lists 109 table sectors of 128 entries each, enough for 109 * 128 = 13952 sectors
  // or about 6.8 MiB. Ten MiB take 20480 sectors for the data alone, so the list must go on in an
  // extension sector.
  std::string big(10u << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 12));
  {
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    // Stream i starts at byte i of the pattern. As 131 is odd, the first hundred bytes all differ,
    // so two streams taken for each other are noticed at their first byte.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(writeStream(stg.get(), u16("s" + std::to_string(i)), big.substr(i, 4096)), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"big", big), S_OK);
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  }
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  EXPECT_TRUE(readStream(stg.get(), u"big") == big);
  // Streams 0, 33, 66 and 99 stand for the hundred: the first, the last and two between.
  for (int i = 0; i < 100; i += 33) EXPECT_TRUE(readStream(stg.get(), u16("s" + std::to_string(i))) == big.substr(i, 4096));
}

// A loaded file is read ahead in windows: reads of any size from any offset, in streams of
// sectors and in the mini stream (many small streams make it span several windows), give the
// stored bytes, and one reader's window does not leak into another's.
TEST_F(StorageFile, LoadedStreamsReadInAnyPiecesFromAnyOffset) {
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 9));
  auto smallName = [](int i) { return u16("m" + std::to_string(i)); };
  // Between 100 and 106 bytes, so each stream takes two mini sectors of 64 bytes and leaves part
  // of the second unused. The 400 streams together make a mini stream of 400 * 128 = 51200 bytes.
  // The offsets of 13 bytes apart give neighbours different content.
  auto smallBytes = [&](int i) { return big.substr(static_cast<size_t>(i) * 13, 100 + i % 7); };
  {
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"big", big), S_OK);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(writeStream(stg.get(), smallName(i), smallBytes(i)), S_OK);
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  }
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  // piece is the number of bytes asked for by each Read, start the offset of the first one.
  // Together they decide where the reads fall against the boundaries of sectors and windows.
  struct Case {
    const char* name;
    ULONG piece;
    LONGLONG start;
  };
  // Pieces of 63 bytes drift against blocks of 64, so the cut moves with each read. Pieces of 512
  // from offset 511 take one byte of a sector and 511 of the next each time. A single piece of
  // 70000 covers the whole amount the loop wants.
  const std::array cases{Case{"bytes", 1, 16380}, Case{"mini blocks", 63, 5}, Case{"sectors", 512, 511},
                         Case{"across windows", 5000, 16000}, Case{"beyond a window", 70000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IStream> s;
    ASSERT_EQ(stg->OpenStream(u"big", nullptr, kR, 0, s.out()), S_OK);
    LARGE_INTEGER at;
    at.QuadPart = c.start;
    ASSERT_EQ(s->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
    std::string got, piece(c.piece, '\0');
    // n starts at 1 only to let the loop begin. It ends at a read of zero bytes, the end of the
    // stream, or once 40000 bytes are collected: 40000 reads for the piece of 1, eight for the
    // piece of 5000, one for the piece of 70000.
    for (ULONG n = 1; n > 0 && got.size() < 40000;) {
      ASSERT_EQ(s->Read(piece.data(), c.piece, &n), S_OK);
      got.append(piece.data(), n);
    }
    // The expected slice takes its length from what was read, since the last piece may overshoot
    // 40000 by a different amount in each case.
    EXPECT_TRUE(got == big.substr(static_cast<size_t>(c.start), got.size())) << "at " << c.start;
  }
  // Walking from the last stream to the first asks for offsets in the mini stream that fall, so a
  // window filled for one stream mostly lies wrong for the streams that follow.
  for (int i = 399; i >= 0; i -= 3) EXPECT_EQ(readStream(stg.get(), smallName(i)), smallBytes(i)) << i;
}

// The calls build on each other: each one meets the names the calls before it left behind, so
// their order matters. The list at the end shows the sum of them.
TEST_F(StorageFile, RenameAndDestroyFollowWindowsRules) {
  makeFile();
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, stg.out()), S_OK);
  EXPECT_EQ(stg->RenameElement(u"alpha", u"ALPHA2"), S_OK);
  EXPECT_EQ(stg->RenameElement(u"alpha", u"x"), STG_E_FILENOTFOUND);
  // The lookup ignores case on both sides: "alpha2" finds the element now named ALPHA2, and "DIR"
  // collides with the existing dir.
  EXPECT_EQ(stg->RenameElement(u"alpha2", u"DIR"), STG_E_ACCESSDENIED) << "the new name exists";
  // The new name matches the element's own old one when case is ignored. The check for a taken
  // name must not count the element itself, and the new spelling must be kept, as the final list
  // shows.
  EXPECT_EQ(stg->RenameElement(u"alpha2", u"Alpha2"), S_OK) << "a change of case only";
  Ref<IStream> open;
  ASSERT_EQ(stg->OpenStream(u"empty", nullptr, kRW, 0, open.out()), S_OK);
  EXPECT_EQ(stg->RenameElement(u"empty", u"e"), STG_E_ACCESSDENIED) << "the element is open";
  // Being open stops a rename but not a destroy. The stream that was open stays a valid object,
  // and its calls report that its element is gone.
  EXPECT_EQ(stg->DestroyElement(u"empty"), S_OK);
  ULONG put;
  EXPECT_EQ(open->Write("x", 1, &put), STG_E_REVERTED);
  EXPECT_EQ(stg->DestroyElement(u"empty"), STG_E_FILENOTFOUND);
  EXPECT_EQ(list(stg.get()), (std::vector<Listed>{{u"dir", STGTY_STORAGE, 0}, {u"Alpha2", STGTY_STREAM, 10}}));
}

// The limit of 31 characters comes from the directory entry, whose name field holds 32 UTF-16
// units including the terminator. The cases run against one storage that already holds two names,
// one in ASCII and one in Latin-1.
TEST(StorageNames, AreCheckedAndComparedWithoutCase) {
  struct Case {
    const char* name;
    std::u16string element;
    HRESULT expected;
  };
  const std::array cases{
      Case{"31 characters", std::u16string(31, u'n'), S_OK},
      Case{"32 characters", std::u16string(32, u'n'), STG_E_INVALIDNAME},
      Case{"empty", u"", STG_E_INVALIDNAME},
      Case{"slash", u"a/b", STG_E_INVALIDNAME},
      Case{"backslash", u"a\\b", STG_E_INVALIDNAME},
      Case{"colon", u"a:b", STG_E_INVALIDNAME},
      Case{"exclamation", u"a!b", STG_E_INVALIDNAME},
      Case{"control character", u"\x05Summary", S_OK},
      Case{"other case of an existing name", u"EXISTING", STG_E_FILEALREADYEXISTS},
      Case{"Latin-1 other case", u"\u00c9t\u00c9", STG_E_FILEALREADYEXISTS},
  };
  Ref<ILockBytes> lkb;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, lkb.out()), S_OK);
  Ref<IStorage> stg;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(lkb.get(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
  ASSERT_EQ(writeStream(stg.get(), u"existing", "e"), S_OK);
  // Stored in lower case so that the upper-case spelling in the table must be recognised as the
  // same name. This needs case rules beyond ASCII: U+00C9 and U+00E9 are one letter.
  ASSERT_EQ(writeStream(stg.get(), u"\u00e9t\u00e9", "e"), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh reference for each case releases the stream it made before the next case runs.
    // Streams made by the cases that succeed stay in the storage, so the names in the table must
    // not clash by accident.
    Ref<IStream> s;
    EXPECT_EQ(stg->CreateStream(c.element.c_str(), kRW, 0, 0, s.out()), c.expected);
  }
  Ref<IStream> s;
  EXPECT_EQ(stg->OpenStream(u"EXISTING", nullptr, kR, 0, s.out()), S_OK);
}

// A table over both entry points: create picks StgCreateDocfile or StgOpenStorage, and some flags
// are valid for only one of them. STGM_CREATE, for example, is needed to replace a file but
// refused when opening one.
TEST(StorageModes, RootFlagsAreChecked) {
  struct Case {
    const char* name;
    DWORD mode;
    bool create;
    HRESULT expected;
  };
  // STGM_WRITE and STGM_READWRITE are the values 1 and 2 of one field, so together they give 3,
  // which is no access mode. Likewise the sharing field knows 0x10 to 0x40, and 0x50 is none of
  // them.
  const std::array cases{
      Case{"read and write bits together", STGM_WRITE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, true, STG_E_INVALIDFLAG},
      Case{"create read-only", STGM_READ | STGM_SHARE_EXCLUSIVE | STGM_CREATE, true, STG_E_INVALIDFLAG},
      Case{"direct writer not exclusive", STGM_READWRITE | STGM_SHARE_DENY_WRITE | STGM_CREATE, true, STG_E_INVALIDFLAG},
      Case{"convert", kRW | STGM_CONVERT, true, STG_E_INVALIDFLAG},
      Case{"invalid share value", STGM_READWRITE | 0x50 | STGM_CREATE, true, STG_E_INVALIDFLAG},
      Case{"transacted writer sharing", STGM_READWRITE | STGM_SHARE_DENY_NONE | STGM_TRANSACTED | STGM_CREATE, true,
           S_OK},
      Case{"open with create", kRW | STGM_CREATE, false, STG_E_INVALIDFLAG},
      Case{"open with delete on release", kRW | STGM_DELETEONRELEASE, false, STG_E_INVALIDFLAG},
      Case{"direct reader denying writes", STGM_READ | STGM_SHARE_DENY_WRITE, false, S_OK},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.wfile("modes.stg");
    // Cases that open need a compound file to be there, so that the result speaks of the flags and
    // not of a missing file. The block's end releases it, or its exclusive mode would refuse the
    // open under test.
    if (!c.create) {
      Ref<IStorage> made;
      ASSERT_EQ(StgCreateDocfile(path.c_str(), kRW | STGM_CREATE, 0, made.out()), S_OK);
    }
    Ref<IStorage> stg;
    HRESULT hr = c.create ? StgCreateDocfile(path.c_str(), c.mode, 0, stg.out())
                          : StgOpenStorage(path.c_str(), nullptr, c.mode, nullptr, 0, stg.out());
    EXPECT_EQ(hr, c.expected);
    // A failed call must leave the caller's pointer null and a successful one must set it,
    // whichever of the two functions was called.
    EXPECT_EQ(stg.get() != nullptr, SUCCEEDED(hr));
  }
}

// Runs on a read-only root. The first part covers calls refused for their flags, for write access
// the root does not have, or for a name of the wrong kind. The rest covers what an element already
// open and a released parent mean for further calls.
TEST_F(StorageFile, ElementOpeningRules) {
  makeFile();
  Ref<IStorage> ro;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, ro.out()), S_OK);
  Ref<IStream> s;
  // Elements below the root must be opened exclusively. Denying only writes is accepted for the
  // root, as the table in RootFlagsAreChecked shows, but not here.
  EXPECT_EQ(ro->OpenStream(u"alpha", nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, 0, s.out()), STG_E_INVALIDFLAG);
  EXPECT_EQ(s.get(), nullptr);
  EXPECT_EQ(ro->OpenStream(u"alpha", nullptr, kRW, 0, s.out()), STG_E_ACCESSDENIED);
  EXPECT_EQ(ro->CreateStream(u"new", kRW, 0, 0, s.out()), STG_E_ACCESSDENIED);
  EXPECT_EQ(ro->DestroyElement(u"alpha"), STG_E_ACCESSDENIED);
  EXPECT_EQ(ro->SetClass(kClsid), STG_E_ACCESSDENIED);
  EXPECT_EQ(ro->OpenStream(u"missing", nullptr, kR, 0, s.out()), STG_E_FILENOTFOUND);
  EXPECT_EQ(ro->OpenStream(u"dir", nullptr, kR, 0, s.out()), STG_E_FILENOTFOUND) << "a storage is no stream";
  ASSERT_EQ(ro->OpenStream(u"alpha", nullptr, kR, 0, s.out()), S_OK);
  Ref<IStream> twice;
  // Reading is refused as well while s is open: an element has one opener at a time, whatever the
  // second one asks for.
  EXPECT_EQ(ro->OpenStream(u"alpha", nullptr, kR, 0, twice.out()), STG_E_ACCESSDENIED);
  ULONG put;
  EXPECT_EQ(s->Write("x", 1, &put), STG_E_ACCESSDENIED);
  Ref<IStorage> sub;
  EXPECT_EQ(ro->OpenStorage(u"dir", nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, sub.out()),
            STG_E_INVALIDFLAG);
  ASSERT_EQ(ro->OpenStorage(u"dir", nullptr, kR, nullptr, 0, sub.out()), S_OK);
  // Releases the root while sub and s are still held. Both stay valid objects to call and release,
  // but their calls answer STG_E_REVERTED from here on.
  ro.reset();
  STATSTG st{};
  EXPECT_EQ(sub->Stat(&st, STATFLAG_NONAME), STG_E_REVERTED) << "the parent was released";
  EXPECT_EQ(s->Seek({}, STREAM_SEEK_SET, nullptr), STG_E_REVERTED);
}

// A FIFO at the name would hold an open for reading until a writer comes: the query and a
// read-only open refuse it at once, as anything else that is not a regular file.
TEST_F(StorageFile, AFifoAtTheNameIsRefusedAtOnce) {
  constexpr auto kGuard = std::chrono::seconds(10);  // far beyond "at once"; ends a blocked open
  makeFile();
  const std::string fifo = dir_.file("fifo.stg");
  // No process has the FIFO open for writing, so a plain blocking open for reading would wait here
  // without end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::u16string path;
    HRESULT (*call)(const std::u16string& path);
    HRESULT expected;
  };
  // The lambdas capture nothing, so they convert to the plain function pointer that Case holds.
  // The path comes in as an argument for the same reason.
  auto query = [](const std::u16string& path) { return StgIsStorageFile(path.c_str()); };
  auto openReadOnly = [](const std::u16string& path) {
    Ref<IStorage> stg;
    return StgOpenStorage(path.c_str(), nullptr, kR, nullptr, 0, stg.out());
  };
  const std::array<Case, 4> cases{{
      {"query, a FIFO", u16(fifo), query, S_FALSE},
      {"read-only open, a FIFO", u16(fifo), openReadOnly, STG_E_ACCESSDENIED},
      {"query, a compound file", path_, query, S_OK},
      {"read-only open, a compound file", path_, openReadOnly, S_OK},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call runs on a thread of its own so that this one can measure how long it takes. The
    // future returned by std::async waits in its destructor, so a call that stays blocked would
    // hang the whole test if it were not let go below.
    auto call = std::async(std::launch::async, [&] { return c.call(c.path); });
    if (call.wait_for(kGuard) != std::future_status::ready) {
      ADD_FAILURE() << "the call still waits after " << kGuard.count() << " s";
      // A reader blocked in open is enough for a non-blocking open for writing to succeed, and
      // that in turn wakes the reader. If no one is waiting at the FIFO the open fails with -1,
      // which the check before close allows for.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open go on
      EXPECT_EQ(call.wait_for(kGuard), std::future_status::ready);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(call.get(), c.expected);
  }
}

TEST_F(StorageFile, CreateAndOpenResultsForFiles) {
  Ref<IStorage> stg;
  // A missing file gives the same code from the open and from the query. Both run before makeFile,
  // while the folder is still empty.
  EXPECT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, stg.out()), STG_E_FILENOTFOUND);
  EXPECT_EQ(StgIsStorageFile(path_.c_str()), STG_E_FILENOTFOUND);
  makeFile();
  EXPECT_EQ(StgIsStorageFile(path_.c_str()), S_OK);
  // Without STGM_CREATE an existing file is refused. The call after it passes the flag and gets an
  // empty storage in place of the tree that makeFile wrote.
  EXPECT_EQ(StgCreateDocfile(path_.c_str(), kRW, 0, stg.out()), STG_E_FILEALREADYEXISTS);
  ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
  EXPECT_TRUE(list(stg.get()).empty()) << "STGM_CREATE starts afresh";
  stg.reset();
  auto text = dir_.file("text.txt");
  // 600 bytes are more than the 512 of a header, so the file is turned down for its content and
  // not for being short. The query answers S_FALSE, while the open gives STG_E_FILEALREADYEXISTS,
  // the code for a file that is no compound file.
  putFile(text, std::string(600, 't'));
  EXPECT_EQ(StgIsStorageFile(u16(text).c_str()), S_FALSE);
  EXPECT_EQ(StgOpenStorage(u16(text).c_str(), nullptr, kR, nullptr, 0, stg.out()), STG_E_FILEALREADYEXISTS);
  // A missing folder is reported like a missing file, not by a code of its own.
  EXPECT_EQ(StgOpenStorage(dir_.wfile("nodir/x.stg").c_str(), nullptr, kR, nullptr, 0, stg.out()),
            STG_E_FILENOTFOUND);
}

TEST(StorageTemp, NamelessFileIsDeletedOnRelease) {
  Ref<IStorage> stg;
  // With a null name the implementation picks the file's name itself, and Stat is how the test
  // learns it.
  ASSERT_EQ(StgCreateDocfile(nullptr, kRW | STGM_CREATE | STGM_DELETEONRELEASE, 0, stg.out()), S_OK);
  ASSERT_EQ(writeStream(stg.get(), u"s", "temp"), S_OK);
  STATSTG st{};
  ASSERT_EQ(stg->Stat(&st, STATFLAG_DEFAULT), S_OK);
  // The name is copied before CoTaskMemFree, as it is needed again after the release to see that
  // the file has gone.
  std::u16string name = st.pwcsName;
  CoTaskMemFree(st.pwcsName);
  std::string path(name.begin(), name.end());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(readStream(stg.get(), u"s"), "temp");
  stg.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Committing renames a new file over the nameless file by its name: it is made only in a
// folder in which no other user can rename entries, TMPDIR when that passes, else the system's
// temporary folder, else not at all.
TEST(StorageTemp, ANamelessFileIsMadeOnlyWhereOthersCannotRenameEntries) {
  ScratchDir dir;
  const std::filesystem::path shared = dir.path() / "shared";
  const std::filesystem::path system = dir.path() / "system";
  std::filesystem::create_directories(shared);
  // perms::all is 0777 without the sticky bit, so other users may rename entries in this folder.
  // It is set explicitly because the umask would have narrowed what create_directories made.
  std::filesystem::permissions(shared, std::filesystem::perms::all);
  std::filesystem::create_directories(system);
  std::filesystem::permissions(system, std::filesystem::perms::owner_all);
  // TMPDIR names the folder open to all in both cases. The two differ only in the system folder
  // the search falls back to: one closed to others, or the same open one again.
  const scratch::EnvVar tmpdir("TMPDIR", shared.c_str());
  struct Case {
    const char* name;
    std::filesystem::path systemFolder;
    HRESULT result;
  };
  const std::array<Case, 2> cases{{{"the system's folder passes", system, S_OK},
                                   {"no folder passes", shared, STG_E_ACCESSDENIED}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const scratch::SystemTempFolder systemTemp(c.systemFolder.string());
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(nullptr, kRW | STGM_CREATE | STGM_DELETEONRELEASE, 0, stg.out()), c.result);
    if (SUCCEEDED(c.result)) {
      ASSERT_EQ(writeStream(stg.get(), u"s", "temp"), S_OK);
      // The commit replaces the nameless file by a new one. The name is asked for only after it,
      // so the check of the folder covers the file a save has put there and not just the first
      // one.
      ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
      STATSTG st{};
      ASSERT_EQ(stg->Stat(&st, STATFLAG_DEFAULT), S_OK);
      const std::u16string name = st.pwcsName;
      CoTaskMemFree(st.pwcsName);
      EXPECT_EQ(std::filesystem::path(std::string(name.begin(), name.end())).parent_path(), system);
    }
    stg.reset();
    // Holds for both cases: neither the refused create nor the one that went to the other folder
    // may leave a file in the folder open to all.
    EXPECT_TRUE(std::filesystem::is_empty(shared));
  }
}

// Two copies from one read-only source. The first, without exclusions, goes to a file that already
// has an alpha and a dir, and the second goes to an empty storage in memory with an exclusion by
// kind and one by name.
TEST_F(StorageFile, CopyToMergesIntoAnotherFileWithExclusions) {
  makeFile();
  Ref<IStorage> src;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, src.out()), S_OK);
  auto other = dir_.wfile("b.stg");
  {
    Ref<IStorage> dst;
    ASSERT_EQ(StgCreateDocfile(other.c_str(), kRW | STGM_CREATE, 0, dst.out()), S_OK);
    ASSERT_EQ(writeStream(dst.get(), u"alpha", "old"), S_OK);
    Ref<IStorage> d;
    ASSERT_EQ(dst->CreateStorage(u"dir", kRW, 0, 0, d.out()), S_OK);
    ASSERT_EQ(writeStream(d.get(), u"keep", "k"), S_OK);
    // An element can be open only once, so dir is released before CopyTo has to go into it to add
    // the source's children beside keep.
    d.reset();
    ASSERT_EQ(src->CopyTo(0, nullptr, nullptr, dst.get()), S_OK);
  }
  Ref<IStorage> dst;
  ASSERT_EQ(StgOpenStorage(other.c_str(), nullptr, kR, nullptr, 0, dst.out()), S_OK);
  EXPECT_EQ(readStream(dst.get(), u"alpha"), "0123456789") << "streams are replaced";
  Ref<IStorage> d;
  ASSERT_EQ(dst->OpenStorage(u"dir", nullptr, kR, nullptr, 0, d.out()), S_OK);
  EXPECT_EQ(readStream(d.get(), u"keep"), "k") << "storages are merged";
  EXPECT_EQ(readStream(d.get(), u"inner"), std::string(5000, 'x'));

  Ref<IStorage> mem;
  Ref<ILockBytes> lkb;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, lkb.out()), S_OK);
  ASSERT_EQ(StgCreateDocfileOnILockBytes(lkb.get(), kRW | STGM_CREATE, 0, mem.out()), S_OK);
  OLECHAR alpha[] = u"alpha";
  // The list of excluded names ends with a null pointer. Its strings are not const, hence the
  // local array in place of a literal.
  OLECHAR* snb[] = {alpha, nullptr};
  // Naming IID_IStorage excludes the sub-storages, which drops dir with all it holds. The name
  // list drops alpha, so of the three top elements only the empty stream is left.
  const IID storages[] = {IID_IStorage};
  ASSERT_EQ(src->CopyTo(1, storages, snb, mem.get()), S_OK);
  EXPECT_EQ(list(mem.get()), (std::vector<Listed>{{u"empty", STGTY_STREAM, 0}}));
}

TEST_F(StorageFile, MoveElementToMovesOrCopies) {
  makeFile();
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, stg.out()), S_OK);
  Ref<IStorage> dir;
  ASSERT_EQ(stg->OpenStorage(u"dir", nullptr, kRW, nullptr, 0, dir.out()), S_OK);
  // The copy leaves alpha in its place, so the move on the next line still finds it. Only the move
  // takes it out of the root.
  EXPECT_EQ(stg->MoveElementTo(u"alpha", dir.get(), u"copied", STGMOVE_COPY), S_OK);
  EXPECT_EQ(stg->MoveElementTo(u"alpha", dir.get(), u"moved", STGMOVE_MOVE), S_OK);
  // "inner" already exists in dir from buildTree. A move does not replace an element, and unlike
  // CopyTo it reports the clash.
  EXPECT_EQ(stg->MoveElementTo(u"empty", dir.get(), u"inner", STGMOVE_MOVE), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(stg->MoveElementTo(u"dir", stg.get(), u"dir2", STGMOVE_MOVE), STG_E_ACCESSDENIED) << "dir is open";
  EXPECT_EQ(readStream(dir.get(), u"copied"), "0123456789");
  EXPECT_EQ(readStream(dir.get(), u"moved"), "0123456789");
  EXPECT_EQ(readStream(stg.get(), u"alpha"), "<error>");
  dir.reset();
  // Source and destination are the same storage here, so the move amounts to a rename that brings
  // the whole subtree along. It succeeds only because dir was released on the line before.
  EXPECT_EQ(stg->MoveElementTo(u"dir", stg.get(), u"dir2", STGMOVE_MOVE), S_OK);
  Ref<IStorage> moved;
  ASSERT_EQ(stg->OpenStorage(u"dir2", nullptr, kR, nullptr, 0, moved.out()), S_OK);
  EXPECT_EQ(readStream(moved.get(), u"inner"), std::string(5000, 'x'));
}

TEST(StorageMemory, LockBytesTreeRoundTripsThroughTheBlock) {
  HGLOBAL h = nullptr;
  {
    Ref<ILockBytes> lkb;
    // FALSE keeps the memory block alive when the ILockBytes is released, so h is still valid
    // after the inner block ends. Ownership passes on later, where the block is wrapped again with
    // TRUE and is freed with that object.
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, FALSE, lkb.out()), S_OK);
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lkb.get(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    buildTree(stg.get());
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(GetHGlobalFromILockBytes(lkb.get(), &h), S_OK);
    EXPECT_EQ(StgIsStorageILockBytes(lkb.get()), S_OK);
  }
  auto* p = static_cast<const unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // The first and the last byte of the eight-byte signature that opens a compound file. They show
  // that the commit wrote a complete file image into the block.
  EXPECT_EQ(p[0], 0xD0);
  EXPECT_EQ(p[7], 0xE1);
  GlobalUnlock(h);
  Ref<ILockBytes> again;
  ASSERT_EQ(CreateILockBytesOnHGlobal(h, TRUE, again.out()), S_OK);
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorageOnILockBytes(again.get(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  expectTree(stg.get());
}

TEST(StorageMemory, StateBitsAndTimesAreKeptWhileOpen) {
  Ref<ILockBytes> lkb;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, lkb.out()), S_OK);
  Ref<IStorage> stg;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(lkb.get(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
  Ref<IStorage> sub;
  ASSERT_EQ(stg->CreateStorage(u"sub", kRW, 0, 0, sub.out()), S_OK);
  // The second argument is the mask of bits to set: 0xF0F0 under 0x00FF sets 0x00F0. The next call
  // adds 0x0F00 under its own mask and must leave the others alone, which gives the 0x0FF0
  // expected below.
  ASSERT_EQ(sub->SetStateBits(0xF0F0, 0x00FF), S_OK);
  ASSERT_EQ(sub->SetStateBits(0x0F00, 0x0F00), S_OK);
  sub.reset();
  const FILETIME t{1234, 5678};
  // The null pointer leaves the access time as it is, and the creation and modification times are
  // set. FILETIME's first field is the low half, so 1234 is the low part and 5678 the high part.
  ASSERT_EQ(stg->SetElementTimes(u"sub", &t, nullptr, &t), S_OK);
  EXPECT_EQ(stg->SetElementTimes(u"none", &t, nullptr, nullptr), STG_E_FILENOTFOUND);
  Ref<IEnumSTATSTG> e;
  ASSERT_EQ(stg->EnumElements(0, nullptr, 0, e.out()), S_OK);
  STATSTG st{};
  ULONG got = 0;
  ASSERT_EQ(e->Next(1, &st, &got), S_OK);
  CoTaskMemFree(st.pwcsName);
  EXPECT_EQ(st.grfStateBits, 0x0FF0u);
  EXPECT_EQ(st.ctime.dwLowDateTime, 1234u);
  EXPECT_EQ(st.mtime.dwHighDateTime, 5678u);
  // The storage holds one element, so the enumerator is at its end after the first Next. S_FALSE
  // with a count of 0 means that nothing more came.
  EXPECT_EQ(e->Next(1, &st, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  Ref<IEnumSTATSTG> clone;
  // A clone takes over the position of its origin. Without the reset it would start at the end and
  // return nothing.
  ASSERT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Clone(clone.out()), S_OK);
  STATSTG two[2]{};
  // Two are asked for and one is there: S_FALSE also covers a partial result, and the count tells
  // how many entries were filled. Only the first one therefore has a name to free.
  ASSERT_EQ(clone->Next(2, two, &got), S_FALSE);
  EXPECT_EQ(got, 1u);
  CoTaskMemFree(two[0].pwcsName);
}

// ---- sharing ---------------------------------------------------------------------------------

struct ShareCase {
  const char* name;
  // The modes of two opens of the same file, made in this order and held at the same time.
  // expected is the result of the second, as the first one must succeed in all cases.
  DWORD first;
  DWORD second;
  HRESULT expected;
};
constexpr DWORD kT = STGM_TRANSACTED;
// The second open succeeds when neither side denies what the other asks for. In the last row the
// first open denies reads and the second only writes and denies nothing, so they get along. In the
// row before it the second open reads and is refused. Both sharing tests run this table.
const std::array kShareCases{
    ShareCase{"readers denying writes", STGM_READ | STGM_SHARE_DENY_WRITE, STGM_READ | STGM_SHARE_DENY_WRITE, S_OK},
    ShareCase{"writer after reader denying writes", STGM_READ | STGM_SHARE_DENY_WRITE, kT | STGM_READWRITE | STGM_SHARE_DENY_NONE,
              STG_E_SHAREVIOLATION},
    ShareCase{"reader after exclusive writer", kRW, STGM_READ | STGM_SHARE_DENY_WRITE, STG_E_SHAREVIOLATION},
    ShareCase{"reader after exclusive reader", kR, kT | STGM_READ | STGM_SHARE_DENY_NONE, STG_E_SHAREVIOLATION},
    ShareCase{"sharing transacted writers", kT | STGM_READWRITE | STGM_SHARE_DENY_NONE,
              kT | STGM_READWRITE | STGM_SHARE_DENY_NONE, S_OK},
    ShareCase{"denying writes to a writer", kT | STGM_READWRITE | STGM_SHARE_DENY_NONE, STGM_READ | STGM_SHARE_DENY_WRITE,
              STG_E_SHAREVIOLATION},
    ShareCase{"reader after a reader denying reads", kT | STGM_READ | STGM_SHARE_DENY_READ,
              kT | STGM_READ | STGM_SHARE_DENY_NONE, STG_E_SHAREVIOLATION},
    ShareCase{"writer beside a reader denying reads", kT | STGM_READ | STGM_SHARE_DENY_READ,
              kT | STGM_WRITE | STGM_SHARE_DENY_NONE, S_OK},
};

TEST_F(StorageFile, SharingModesConflictWithinOneProcess) {
  makeFile();
  for (const auto& c : kShareCases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that both are released before the next case. An open left over
    // from one case would refuse the first open of the next.
    Ref<IStorage> a, b;
    ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, c.first, nullptr, 0, a.out()), S_OK);
    EXPECT_EQ(StgOpenStorage(path_.c_str(), nullptr, c.second, nullptr, 0, b.out()), c.expected);
  }
  Ref<IStorage> a, b;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, a.out()), S_OK);
  a.reset();
  EXPECT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, b.out()), S_OK) << "released opens free the file";
}

TEST_F(StorageFile, SharingModesConflictBetweenProcesses) {
  makeFile();
  for (const auto& c : kShareCases) {
    SCOPED_TRACE(c.name);
    Ref<IStorage> a;
    ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, c.first, nullptr, 0, a.out()), S_OK);
    // The child answers with the low byte of its result's code: 0 for S_OK.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A plain pointer, and _exit below: the child leaves without running destructors or exit
      // handlers, so its copy of the parent's storage is not released there, and the test runner's
      // own work is not done twice.
      IStorage* b = nullptr;
      HRESULT hr = StgOpenStorage(path_.c_str(), nullptr, c.second, nullptr, 0, &b);
      // The comparison is made in the child and only its outcome travels in the exit status: 0 if
      // the result was the one expected, 1 if not.
      _exit(hr == c.expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Tells a child that ended by itself from one killed by a signal, whose exit status would mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process got a different result";
  }
  // A save replaces the file: its locks must come along.
  Ref<IStorage> a;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, a.out()), S_OK);
  ASSERT_EQ(writeStream(a.get(), u"new", "n"), S_OK);
  // The commit leaves a different file at the name, while a is still open and exclusive. The
  // child's read-only open has to be refused at the new file just as it was at the old one.
  ASSERT_EQ(a->Commit(STGC_DEFAULT), S_OK);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    IStorage* b = nullptr;
    _exit(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, &b) == STG_E_SHAREVIOLATION ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A commit writes a new file and renames it over the file the user opened: the new file keeps
// that file's permission bits, read from the descriptor it was opened with, whoever owns it (a
// colleague's group-shared project stays group-shared under any umask of the user), and never
// set-id bits. The user's own project is the control. The saved file keeps the owner and the
// group of the file opened (the saver here, root, may give any).
TEST_F(StorageFile, ACommitKeepsTheBitsOfTheFileOpenedWhoeverOwnsIt) {
  namespace fs = std::filesystem;
  constexpr fs::perms kGroupShared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::group_write | fs::perms::others_read;
  struct Case {
    const char* name;
    bool colleagues;
    fs::perms before;
  };
  const std::array<Case, 3> cases{{
      {"the user's own project (control)", false, kGroupShared},
      {"the user's own project with the set-group-id bit", false, kGroupShared | fs::perms::set_gid},
      {"a colleague's group-shared project", true, kGroupShared},
  }};
  const std::string path(path_.begin(), path_.end());
  std::vector<std::string> unmade;
  // Octal masks. Under 002 the expected 0664 would come out by default as well, while under 022
  // and 077 the new file gets the group's write bit only if the commit sets the bits itself.
  for (const mode_t mask : {002, 022, 077}) {
    const scratch::Umask userUmask(mask);
    for (const Case& c : cases) {
      // Spells the mask as two octal digits after a zero: 022 is 18, and 18 / 8 = 2 with remainder
      // 2 gives "022".
      const std::string row = std::string(c.name) + ", umask 0" + std::to_string(mask / 8) + std::to_string(mask % 8);
      SCOPED_TRACE(row);
      std::filesystem::remove(path);
      makeFile();
      // Set after the file is made, because the umask in force has already narrowed the mode it
      // was created with.
      fs::permissions(path, c.before, fs::perm_options::replace);
      if (c.colleagues && !scratch::giveToAnotherUser(path, c.before)) {
        // Without the right to give files away the row is noted and passed over, so the user's own
        // rows still run and the end of the test can report what did not.
        unmade.push_back(row);
        continue;
      }
      Ref<IStorage> stg;
      ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, stg.out()), S_OK);
      ASSERT_EQ(writeStream(stg.get(), u"alpha", "changed"), S_OK);
      ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
      // One expectation serves all rows: the row that starts with the set-group-id bit must come
      // out without it. The check is made right after the commit, and owner and group are looked
      // at once the storage is released.
      EXPECT_EQ(fs::symlink_status(path).permissions(), kGroupShared);
      stg.reset();
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.colleagues ? scratch::kAnotherUser : ::geteuid()) << "the owner of the file opened";
      EXPECT_EQ(st.st_gid, c.colleagues ? scratch::kAnotherUser : ::getegid()) << "the group of the file opened";
    }
  }
  if (unmade.empty()) return;
  // For root the missing rows are a failure of the setup and must be seen as one. For another user
  // they are a skip that names the first row and counts the rest.
  if (::geteuid() == 0) ADD_FAILURE() << "could not give the file to another user";
  GTEST_SKIP() << "giving a file to another user needs root: " << unmade.front() << " and " << unmade.size() - 1
               << " more not run";
}

// A create over an existing name saves no file the user opened: the file it puts there takes
// the bits only of a plain file of the user's own with one name. A second name of the user's
// file open to all gives the default mode (the user's alone under umask 077), and the other name
// keeps its content and mode; the control, the same file under the one name, passes its bits on.
TEST_F(StorageFile, ACreateOverANamePassesBitsOnlyFromTheUsersOwnFileWithOneName) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  // With this mask a file that takes no bits from an old one ends up as 0600, which is easy to
  // tell from the mode open to all that the old file has.
  const scratch::Umask userUmask(077);
  const std::string path(path_.begin(), path_.end());
  const std::string other = dir_.file("other");
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "a second name of the user's file open to all" : "the user's file alone (control)");
    std::filesystem::remove(path);
    putFile(other, "mine");
    fs::permissions(other, scratch::kOpenToAll, fs::perm_options::replace);
    // Either way path shows the same content and mode before the create. The only difference is
    // whether the file has a second name, "other", that stays outside the create.
    if (linked) {
      fs::create_hard_link(other, path);
    } else {
      fs::rename(other, path);
    }
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"alpha", "new"), S_OK);
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    stg.reset();
    EXPECT_EQ(fs::symlink_status(path).permissions(), linked ? kPrivate : scratch::kOpenToAll);
    if (!linked) continue;
    // The create must take the name away from the old file and not write through it: the file
    // still reachable as "other" keeps its bytes and mode, and its link count has dropped from 2
    // to 1.
    EXPECT_EQ(fileBytes(other), "mine");
    EXPECT_EQ(fs::symlink_status(other).permissions(), scratch::kOpenToAll);
    EXPECT_EQ(fs::hard_link_count(other), 1u);
  }
}

// The commit's new file beside the project (the watch holds its creation) is its owner's alone
// while written: the project's bits open to all come only with the complete data. A second name
// kept of it by whoever may write to the folder, the write failing, shows the file as written.
// A file another user of the folder swaps in at its name is never moved over the project. The
// control, nothing done at the name, saves with the project's bits.
TEST_F(StorageFile, TheCommitsNewFileIsTheOwnersAloneWhileWrittenAndMovedOnlyWhileItIsItsOwn) {
  namespace fs = std::filesystem;
  const scratch::Umask userUmask(077);
  // What the watch's callback does to the new file at the moment it is created: leave it, give it
  // a second name, or move it away and put a foreign file at its name.
  enum class Put { nothing, secondNameKept, swapped };
  struct Case {
    const char* name;
    Put put;
  };
  const std::array<Case, 3> cases{{
      {"nothing done at the name (control)", Put::nothing},
      {"a second name kept, the write failing", Put::secondNameKept},
      {"another file swapped in at the name", Put::swapped},
  }};
  const std::string path(path_.begin(), path_.end());
  ScratchDir elsewhere;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    makeFile();
    fs::permissions(path, scratch::kOpenToAll, fs::perm_options::replace);
    const std::string before = fileBytes(path);
    const std::string held = dir_.file("held");
    // Made outside the watched folder: the watch's step must not open anything in it.
    const std::string theirs = elsewhere.file("theirs");
    putFile(theirs, "theirs");
    // Transacted: the release after a failed commit writes nothing.
    Ref<IStorage> stg;
    ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, stg.out()), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"alpha", "changed"), S_OK);
    // Filled by the callback with the mode each new file had at its creation. Comparing the whole
    // vector with a single 0600 checks the number of files made as well as their mode.
    std::vector<unsigned> modes;
    std::string temp;
    HRESULT committed = E_FAIL;
    {
      test_support::OpenWatch watch(dir_.path().string(), ".~stg.", [&](const std::string& own, unsigned mode) {
        modes.push_back(mode);
        temp = own;
        if (c.put == Put::secondNameKept) fs::create_hard_link(own, held);
        if (c.put != Put::swapped) return;
        fs::rename(own, held);
        fs::rename(theirs, own);
      });
      // The skip ends the test from inside this block. It stands before the fault is armed, so no
      // pending write failure is left behind for another test.
      if (!watch.active()) GTEST_SKIP() << "no watch on the folder (" << watch.why() << "): it needs CAP_SYS_ADMIN";
      // Armed only once the watch is running and the storage loaded and changed, so that the
      // failing write is one of the commit's own.
      if (c.put == Put::secondNameKept) PlatformStorageFailNextWrites(1, EIO);
      committed = stg->Commit(STGC_DEFAULT);
      PlatformStorageFailNextWrites(0, 0);
    }
    stg.reset();
    EXPECT_EQ(modes, std::vector<unsigned>{0600}) << "one new file, its owner's alone when made";
    switch (c.put) {
      case Put::nothing:
        // The swapped and the failed case look at the same project from two sides: here the new
        // file takes its place with the old bits, and in the other two the old bytes must still be
        // there.
        EXPECT_EQ(committed, S_OK);
        EXPECT_EQ(fs::symlink_status(path).permissions(), scratch::kOpenToAll);
        break;
      case Put::secondNameKept:
        EXPECT_EQ(committed, STG_E_WRITEFAULT);
        EXPECT_TRUE(fileBytes(path) == before) << "the old project stays byte for byte";
        EXPECT_EQ(fs::symlink_status(held).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << "the file as written is its owner's alone";
        break;
      case Put::swapped:
        EXPECT_EQ(committed, STG_E_ACCESSDENIED);
        EXPECT_TRUE(fileBytes(path) == before) << "the swapped file is not moved over the project";
        // temp is the name the commit chose for its file, where the foreign file now stands. The
        // commit's clean-up after its failure must leave that name alone, as it no longer leads to
        // a file of its own.
        EXPECT_EQ(fileBytes(temp), "theirs") << "nor deleted";
        break;
    }
    // Clears both names for the next case. fs::remove merely returns false for a name that is not
    // there, as held is in the control.
    fs::remove(held);
    if (!temp.empty()) fs::remove(temp);
  }
}

// ---- failed saves ----------------------------------------------------------------------------

// The file system reports a write error only at the sync of the file a save puts in place (a
// network share, a quota on delayed allocation). A create over an existing project and a commit
// that skips the folder's flush sync the new file all the same before it takes the project's
// place: the failure is reported and the old project stays byte for byte, nothing left beside
// it. The controls have no fault.
TEST_F(StorageFile, ASaveFailingAtSyncKeepsTheOldFile) {
  namespace fs = std::filesystem;
  enum class Save { createOver, commitToCache };
  struct Case {
    const char* name;
    Save save;
    bool fault;
  };
  const std::array<Case, 4> cases{{
      {"a create over the project, an error at the sync", Save::createOver, true},
      {"a create over the project (control)", Save::createOver, false},
      {"a commit merely to the disk cache, an error at the sync", Save::commitToCache, true},
      {"a commit merely to the disk cache (control)", Save::commitToCache, false},
  }};
  const std::string path(path_.begin(), path_.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    makeFile();
    const std::string before = fileBytes(path);
    Ref<IStorage> stg;
    HRESULT saved = E_FAIL;
    if (c.save == Save::createOver) {
      // For the create, the sync at fault happens inside StgCreateDocfile itself, which puts a new
      // empty compound file in place of the project. For the commit, the fault is armed after the
      // changes so that it meets Commit.
      if (c.fault) PlatformStorageFailNextSyncs(1, EIO);
      saved = StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out());
    } else {
      ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, stg.out()), S_OK);
      ASSERT_EQ(writeStream(stg.get(), u"alpha", "changed"), S_OK);
      if (c.fault) PlatformStorageFailNextSyncs(1, EIO);
      saved = stg->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
    }
    // Takes back a fault that was not used up, so that it cannot hit the release below or the
    // setup of the next case.
    PlatformStorageFailNextSyncs(0, 0);
    stg.reset();
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
    // Comparing the full set of names catches a leftover under any name, hidden ones included, and
    // also a project that has gone.
    EXPECT_EQ(names, std::set<std::string>{"a.stg"}) << "no temporary file is left behind";
    if (!c.fault) {
      EXPECT_EQ(saved, S_OK);
      EXPECT_FALSE(fileBytes(path) == before) << "the project is saved";
      continue;
    }
    EXPECT_EQ(saved, STG_E_WRITEFAULT);
    EXPECT_TRUE(fileBytes(path) == before) << "the old project stays byte for byte";
  }
}

// The commit on a failing file system, transacted and direct, one fault at a time: a failed
// write-back at the close (the data kept or lost) or at the sync fails the commit with the old
// project byte for byte, and the next commit saves; a folder that cannot be synced is reported
// with the new project in place; a rename reported failed though done, and a file system
// without rename flags, save. Nothing is left beside the project. The control has no fault.
TEST_F(StorageFile, ACommitOnAFailingFileSystemReportsWhatHappened) {
  namespace fs = std::filesystem;
  struct Fault {
    const char* name;
    // Called with true right before the commit and with false right after it, so that the setup,
    // the retry and the release run without the fault.
    std::function<void(bool on)> arm;
    HRESULT result;
    // Kept apart from result because the two can disagree: when the folder's sync fails the commit
    // reports an error although the new project is already at its name.
    bool saved;
  };
  const std::array<Fault, 7> faults{{
      {"the close fails, the data kept", [](bool on) { PlatformFilesFailNextCloses(on ? 1 : 0, EIO); },
       STG_E_WRITEFAULT, false},
      {"the close fails, the data lost", [](bool on) { PlatformFilesFailNextClosesLosingData(on ? 1 : 0, EIO); },
       STG_E_WRITEFAULT, false},
      {"the sync fails", [](bool on) { PlatformFilesFailNextSyncs(on ? 1 : 0, EIO); }, STG_E_WRITEFAULT, false},
      {"the folder's sync fails", [](bool on) { PlatformFilesFailNextFolderSyncs(on ? 1 : 0, EIO); },
       HRESULT_FROM_WIN32(ERROR_DISK_OPERATION_FAILED), true},
      {"a rename reported failed though done", [](bool on) { PlatformFilesFailNextRenamesDone(on ? 1 : 0, EIO); }, S_OK,
       true},
      {"rename flags refused", [](bool on) { PlatformFilesRefuseRenameFlags(on); }, S_OK, true},
      {"no fault (control)", [](bool) {}, S_OK, true},
  }};
  const std::string path(path_.begin(), path_.end());
  for (const DWORD mode : {kRW | STGM_TRANSACTED, kRW}) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(mode == kRW ? "direct, " : "transacted, ") + fault.name);
      fs::remove(path);
      makeFile();
      const std::string before = fileBytes(path);
      Ref<IStorage> stg;
      ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, mode, nullptr, 0, stg.out()), S_OK);
      ASSERT_EQ(writeStream(stg.get(), u"alpha", "changed"), S_OK);
      fault.arm(true);
      const HRESULT committed = stg->Commit(STGC_DEFAULT);
      fault.arm(false);
      EXPECT_EQ(committed, fault.result);
      const std::string after = fileBytes(path);
      if (fault.saved) {
        EXPECT_FALSE(after == before) << "the new project is in place";
      } else {
        EXPECT_TRUE(after == before) << "the old project stays byte for byte";
        // The retry makes no new change. It succeeds with the right content only if the failed
        // commit kept the changes in the storage, which the read after the reopen confirms.
        EXPECT_EQ(stg->Commit(STGC_DEFAULT), S_OK) << "the next commit, the fault gone";
      }
      stg.reset();
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
      EXPECT_EQ(names, std::set<std::string>{"a.stg"}) << "nothing is left beside the project";
      ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
      // Holds for all faults: the change arrived with the first commit or with the second. The
      // stream "empty" was not touched and has to come through both.
      EXPECT_EQ(readStream(stg.get(), u"alpha"), "changed");
      EXPECT_EQ(readStream(stg.get(), u"empty"), "");
    }
  }
}

// Another user of the folder swaps the commit's new file for one of theirs while it syncs or
// just before the move, transacted and direct: the commit fails, the project stays byte for byte
// and the other user's file is neither moved over it nor deleted. The control swaps nothing.
TEST_F(StorageFile, ASwappedNewFileNeverTakesNorRemovesTheProject) {
  const std::string path(path_.begin(), path_.end());
  for (const DWORD mode : {kRW | STGM_TRANSACTED, kRW}) {
    // The words are compared with the step name the save reports. The last one matches no step, so
    // the callback does nothing and the commit has to succeed.
    for (const char* when : {"sync", "move", "never (control)"}) {
      SCOPED_TRACE(std::string(mode == kRW ? "direct, " : "transacted, ") + "swapped at " + when);
      std::filesystem::remove(path);
      makeFile();
      const std::string before = fileBytes(path);
      Ref<IStorage> stg;
      ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, mode, nullptr, 0, stg.out()), S_OK);
      ASSERT_EQ(writeStream(stg.get(), u"alpha", "changed"), S_OK);
      std::string swapped;
      PlatformFilesWatchSaves([&](const char* step, const char* name) {
        // The check on swapped makes the callback act once, even if the same step is reported
        // again during the commit.
        if (std::string(step) != when || !swapped.empty()) return;
        swapped = name;
        std::filesystem::rename(name, dir_.file("held"));
        putFile(name, "theirs");
      });
      const HRESULT committed = stg->Commit(STGC_DEFAULT);
      // The callback refers to locals of this loop by reference, so it has to be removed before
      // they go out of scope, and before the release that may save once more.
      PlatformFilesWatchSaves(nullptr);
      if (swapped.empty()) {
        EXPECT_EQ(committed, S_OK);
        continue;
      }
      // Judged before the release, at which a direct storage commits again.
      EXPECT_EQ(committed, STG_E_ACCESSDENIED);
      EXPECT_TRUE(fileBytes(path) == before) << "the project stays";
      EXPECT_EQ(fileBytes(swapped), "theirs") << "the other user's file is not removed";
      std::filesystem::remove(swapped);
      std::filesystem::remove(dir_.file("held"));
    }
  }
}

// A commit by a second local user (uid 65534), transacted and direct, keeps who may use the
// project: a group the user is not in, an access list, a folder the user may not write, by a save
// into the file itself; loaded streams read the old content all the same. The control, the
// user's own project in its own folder, gets a new file in place.
TEST_F(StorageFile, ACommitByASecondUserKeepsWhoMayUseTheProject) {
  namespace fs = std::filesystem;
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  constexpr fs::perms kShared =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
  struct Case {
    const char* name;
    bool folderIsTheUsers;
    uid_t owner;
    gid_t group;
    const char* acl;
    // Whether the inode must be the same after the commit: true where the save has to go into the
    // file itself, false where a new file takes its place.
    bool sameFile;
  };
  using test_support::kColleague;
  using test_support::kSecondUser;
  const std::array<Case, 6> cases{{
      {"a group the user is in besides its own", true, kSecondUser, test_support::kSharedGroup, nullptr, false},
      {"a group the user is not in", true, kSecondUser, test_support::kForeignGroup, nullptr, true},
      {"an access list naming a colleague", true, kSecondUser, test_support::kSecondUsersGroup,
       "u::rw-,u:4243:rw-,g::r--,m::rw-,o::---", false},
      {"a folder the user may not write", false, kSecondUser, test_support::kSecondUsersGroup, nullptr, true},
      {"a colleague's project shared through a group", true, kColleague, test_support::kSharedGroup, nullptr, true},
      {"the user's own project in its own folder (control)", true, kSecondUser, test_support::kSecondUsersGroup,
       nullptr, false},
  }};
  // The second user needs to pass through the scratch folder to reach "shared" below it, so
  // reading and entering are opened to all while writing stays with the owner.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const std::string folder = dir_.file("shared");
  const std::string path = folder + "/a.stg";
  for (const DWORD mode : {kRW | STGM_TRANSACTED, kRW}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode == kRW ? "direct, " : "transacted, ") + c.name);
      fs::remove_all(folder);
      fs::create_directory(folder);
      if (c.folderIsTheUsers)
        ASSERT_EQ(::chown(folder.c_str(), test_support::kSecondUser, test_support::kSecondUser), 0);
      {
        Ref<IStorage> stg;
        ASSERT_EQ(StgCreateDocfile(u16(path).c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
        buildTree(stg.get());
        ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
      }
      // The tree is made first and handed over afterwards, so each case differs only in owner,
      // group and list and not in how the file came about.
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
      fs::permissions(path, kShared, fs::perm_options::replace);
      // With an access list the group bits of the mode show the list's mask. The mask here is rw-,
      // the same as the group bits in kShared, so the mode comparison further down holds for this
      // case too.
      if (c.acl != nullptr) ASSERT_TRUE(test_support::setAccessAcl(path, c.acl));
      const std::string aclBefore = test_support::accessAcl(path);
      struct stat before {};
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);
      // The body runs as the second user and reports by a single bool, so false stands for
      // whichever of its steps failed first.
      EXPECT_TRUE(test_support::asSecondUser([&] {
        Ref<IStorage> stg;
        if (StgOpenStorage(u16(path).c_str(), nullptr, mode, nullptr, 0, stg.out()) != S_OK) return false;
        if (writeStream(stg.get(), u"alpha", "changed") != S_OK || stg->Commit(STGC_DEFAULT) != S_OK) return false;
        // Loaded streams still read the content they were loaded from, also after a second commit.
        Ref<IStorage> dir;
        if (stg->OpenStorage(u"dir", nullptr, kR, nullptr, 0, dir.out()) != S_OK) return false;
        // Where the commit wrote into the file itself, the bytes inner was loaded from may have
        // been overwritten. The read must still give the old content, and the second commit below
        // must carry it on.
        if (readStream(dir.get(), u"inner") != std::string(5000, 'x')) return false;
        return writeStream(stg.get(), u"empty", "more") == S_OK && stg->Commit(STGC_DEFAULT) == S_OK;
      }));
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_gid, c.group);
      EXPECT_EQ(fs::symlink_status(path).permissions(), kShared);
      EXPECT_EQ(test_support::accessAcl(path), aclBefore);
      // The inode number tells the two ways of saving apart: writing into the file keeps it, and
      // renaming a new file over the name changes it.
      EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile) << "saved into the file itself, or a new file in place";
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
      EXPECT_EQ(names, std::set<std::string>{"a.stg"}) << "nothing is left beside the project";
      Ref<IStorage> stg;
      ASSERT_EQ(StgOpenStorage(u16(path).c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
      EXPECT_EQ(readStream(stg.get(), u"alpha"), "changed");
      EXPECT_EQ(readStream(stg.get(), u"empty"), "more");
      Ref<IStorage> dir;
      ASSERT_EQ(stg->OpenStorage(u"dir", nullptr, kR, nullptr, 0, dir.out()), S_OK);
      EXPECT_EQ(readStream(dir.get(), u"inner"), std::string(5000, 'x'));
    }
  }
}

// A commit that must write into the file itself (a second local user's project in a folder the
// user may not write) writes only into the file the storage holds: another file put at the
// project's name meanwhile (as whoever may write the folder can) is left byte for byte, and so
// is the file opened, and the commit fails. The control puts nothing there.
TEST_F(StorageFile, ACommitIntoTheFileItselfWritesOnlyTheFileOpened) {
  namespace fs = std::filesystem;
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const std::string path(path_.begin(), path_.end());
  const std::string other = dir_.file("other.stg");
  const std::string held = dir_.file("held.stg");
  for (const bool swap : {true, false}) {
    SCOPED_TRACE(swap ? "another file put at the name" : "nothing put there (control)");
    for (const std::string& name : {path, other, held}) fs::remove(name);
    makeFile();
    // The file to be swapped in is an exact copy, so the one string in before serves to check both
    // files. It also belongs to the same user with the same mode, so only its identity sets it
    // apart.
    fs::copy_file(path, other);
    for (const std::string& name : {path, other}) {
      ASSERT_EQ(::chown(name.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
      fs::permissions(name, scratch::kOpenToAll, fs::perm_options::replace);
    }
    const std::string before = fileBytes(path);
    // Two pipes put the steps in order: through the first the second user's side says that the
    // storage is open and changed, and through the second it is told that the swap is done and it
    // may commit.
    int opened[2];
    int swapped[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(swapped), 0);
    std::future<bool> committed = std::async(std::launch::async, [&] {
      return test_support::asSecondUser([&] {
        Ref<IStorage> stg;
        if (StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, stg.out()) != S_OK) return false;
        if (writeStream(stg.get(), u"alpha", "changed") != S_OK) return false;
        char byte = 0;
        // Sends the signal, then blocks until the answer arrives. The commit therefore starts only
        // after the file at the name has been exchanged.
        if (::write(opened[1], &byte, 1) != 1 || ::read(swapped[0], &byte, 1) != 1) return false;
        const HRESULT hr = stg->Commit(STGC_DEFAULT);
        return hr == (swap ? STG_E_ACCESSDENIED : S_OK);
      });
    });
    pollfd ready{opened[0], POLLIN, 0};
    // Waits ten seconds at most, so a storage that could not be opened ends the test with a
    // failure and not in a read without end.
    ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "the storage is open";
    if (swap) {
      // The opened file goes to held and the copy takes its name. From here on the storage's file
      // and the file at the project's path are two different ones.
      fs::rename(path, held);
      fs::rename(other, path);
    }
    const char byte = 0;
    ASSERT_EQ(::write(swapped[1], &byte, 1), 1);
    ASSERT_EQ(committed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(committed.get());
    for (const int fd : {opened[0], opened[1], swapped[0], swapped[1]}) ::close(fd);
    if (swap) {
      // Neither file may change: path now leads to the copy, held to the file the storage has
      // open. Both must still equal the bytes read before the open.
      EXPECT_TRUE(fileBytes(path) == before) << "the file put at the name is not written";
      EXPECT_TRUE(fileBytes(held) == before) << "nor the file opened, whose name went";
    } else {
      EXPECT_FALSE(fileBytes(path) == before) << "the project is saved into itself";
    }
  }
}

// Another user of the folder puts a file of theirs, open to them and with an access list, at
// the name of the project the user holds: the commit keeps the users of the file opened, and
// gives the project neither to that user nor to their list. The control puts nothing there.
TEST_F(StorageFile, ACommitGivesTheProjectToNoOneWhoPutAFileAtItsName) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  const std::string path(path_.begin(), path_.end());
  const std::string theirs = dir_.file("theirs.stg");
  for (const bool put : {true, false}) {
    SCOPED_TRACE(put ? "another user's file put at the name" : "nothing put there (control)");
    for (const std::string& name : {path, theirs}) fs::remove(name);
    makeFile();
    fs::permissions(path, kPrivate, fs::perm_options::replace);
    const std::string aclBefore = test_support::accessAcl(path);
    Ref<IStorage> stg;
    ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, stg.out()), S_OK);
    // The storage is opened and changed before the other file arrives, so what the storage holds
    // is the user's private file and not the one that takes its name next.
    ASSERT_EQ(writeStream(stg.get(), u"alpha", "changed"), S_OK);
    if (put) {
      fs::copy_file(path, theirs);
      if (!scratch::giveToAnotherUser(theirs, scratch::kOpenToAll)) GTEST_SKIP() << "giving a file to another user needs root";
      ASSERT_TRUE(test_support::setAccessAcl(theirs, "u::rw-,u:4243:rw-,g::rw-,m::rw-,o::rw-"));
      // The rename takes the last name away from the file opened, which lives on only through the
      // storage that holds it.
      fs::rename(theirs, path);
    }
    // The commit succeeds in both cases here, as it may put a new file at the name. Owner, group,
    // bits and list of that file must come from the one the storage opened, not from the one it
    // replaces.
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    stg.reset();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid()) << "the owner of the file opened";
    EXPECT_EQ(st.st_gid, ::getegid()) << "the group of the file opened";
    EXPECT_EQ(fs::symlink_status(path).permissions(), kPrivate);
    EXPECT_EQ(test_support::accessAcl(path), aclBefore);
  }
}

// A commit in a folder whose default ACL names a colleague, both modes: a project with no access
// list beyond its bits takes none from the folder.
TEST_F(StorageFile, ACommitTakesNoAccessListFromTheFoldersDefault) {
  namespace fs = std::filesystem;
  constexpr fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  for (const DWORD mode : {kRW | STGM_TRANSACTED, kRW}) {
    SCOPED_TRACE(mode == kRW ? "direct" : "transacted");
    // Each mode gets a folder of its own, because the default list set on the first would
    // otherwise already be in force when the second project is created.
    const std::string folder = dir_.file(mode == kRW ? "direct" : "transacted");
    fs::create_directory(folder);
    const std::string path = folder + "/a.stg";
    {
      Ref<IStorage> stg;
      ASSERT_EQ(StgCreateDocfile(u16(path).c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
      buildTree(stg.get());
      ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    }
    fs::permissions(path, kMode, fs::perm_options::replace);
    const std::string aclBefore = test_support::accessAcl(path);
    // Set only after the project exists, so the project itself has inherited nothing. Just the
    // files the commit creates in the folder can pick the list up, and the saved project must not
    // show it.
    if (!test_support::setDefaultAcl(folder, "u::rwx,u:4242:rw-,g::r-x,m::rwx,o::---"))
      GTEST_SKIP() << "the file system takes no default ACL";
    {
      Ref<IStorage> stg;
      ASSERT_EQ(StgOpenStorage(u16(path).c_str(), nullptr, mode, nullptr, 0, stg.out()), S_OK);
      ASSERT_EQ(writeStream(stg.get(), u"alpha", "changed"), S_OK);
      ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_EQ(fs::symlink_status(path).permissions(), kMode);
    EXPECT_EQ(test_support::accessAcl(path), aclBefore);
  }
}

TEST_F(StorageFile, FailedSaveKeepsTheOldFile) {
  struct Case {
    const char* name;
    // How many writes in a row fail, counted from the moment of arming. With 1 the later writes
    // work again, and with 1 << 30 the clean-up has to manage while the disk stays full.
    int failingWrites;
    int err;
    HRESULT expected;
  };
  const std::array cases{
      Case{"disk full", 1, ENOSPC, STG_E_MEDIUMFULL},
      Case{"input/output error", 1, EIO, STG_E_WRITEFAULT},
      Case{"quota", 1, EDQUOT, STG_E_MEDIUMFULL},
      Case{"disk stays full", 1 << 30, ENOSPC, STG_E_MEDIUMFULL},  // every later write fails too
  };
  // Made once for all cases. Since each failed save must leave the file as it was, before stays
  // the right comparison throughout, and damage done by one case would show in those after it.
  makeFile();
  const std::string before = fileBytes(std::string(path_.begin(), path_.end()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IStorage> stg;
    // Transacted, so that releasing the storage after the failed commit drops the changes and does
    // not try to save them again without the fault.
    ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, stg.out()), S_OK);
    ASSERT_EQ(writeStream(stg.get(), u"alpha", std::string(100000, 'n')), S_OK);
    PlatformStorageFailNextWrites(c.failingWrites, c.err);
    EXPECT_EQ(stg->Commit(STGC_DEFAULT), c.expected);
    PlatformStorageFailNextWrites(0, 0);
    stg.reset();
    EXPECT_EQ(fileBytes(std::string(path_.begin(), path_.end())), before);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"a.stg"}) << "no temporary file is left behind";
  }
}

// An ILockBytes that runs out of room after `capacity` bytes.
class FullLockBytes final : public ILockBytes {
 public:
  // The bytes are kept by an ordinary memory-backed ILockBytes that frees its block on release.
  // This class adds only the limit and holds the one reference that the destructor gives back.
  explicit FullLockBytes(ULONGLONG capacity) : capacity_(capacity) { CreateILockBytesOnHGlobal(nullptr, TRUE, &inner_); }
  ~FullLockBytes() { inner_->Release(); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_ILockBytes ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // The object lives on the test's stack and is not counted: the fixed answers mean that no
  // Release destroys it. It therefore has to be declared before the storage that uses it, so that
  // it goes last.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP ReadAt(ULARGE_INTEGER o, void* pv, ULONG cb, ULONG* got) override { return inner_->ReadAt(o, pv, cb, got); }
  STDMETHODIMP WriteAt(ULARGE_INTEGER o, const void* pv, ULONG cb, ULONG* put) override {
    // A write that ends exactly at the capacity is accepted. With 8192, 512 bytes at offset 7680
    // still fit, and one byte more fails as a whole without writing a part.
    if (o.QuadPart + cb > capacity_) return STG_E_MEDIUMFULL;
    return inner_->WriteAt(o, pv, cb, put);
  }
  STDMETHODIMP Flush() override { return S_OK; }
  STDMETHODIMP SetSize(ULARGE_INTEGER cb) override {
    // Growing is held to the same limit, so an implementation that sets the size first and one
    // that only writes both run into it.
    return cb.QuadPart > capacity_ ? STG_E_MEDIUMFULL : inner_->SetSize(cb);
  }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* st, DWORD flags) override { return inner_->Stat(st, flags); }

 private:
  ULONGLONG capacity_;
  ILockBytes* inner_ = nullptr;
};

TEST(StorageMemory, FullLockBytesFailsTheCommit) {
  // 8192 bytes are 16 sectors of 512. The first commit with its one-byte stream fits, while the
  // 20000 bytes of the second need 40 sectors for the data alone.
  FullLockBytes full(8192);
  Ref<IStorage> stg;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(&full, kRW | STGM_CREATE | STGM_TRANSACTED, 0, stg.out()), S_OK);
  ASSERT_EQ(writeStream(stg.get(), u"small", "s"), S_OK);
  EXPECT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  ASSERT_EQ(writeStream(stg.get(), u"big", std::string(20000, 'b')), S_OK);
  EXPECT_EQ(stg->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
}

// ---- damaged input ---------------------------------------------------------------------------

std::string validFileBytes() {
  // Gives the image of a sound file made in memory: the usual tree and a stream of 9000 bytes,
  // large enough for ordinary sectors. The damage tests change copies of it.
  Ref<ILockBytes> lkb;
  CreateILockBytesOnHGlobal(nullptr, TRUE, lkb.out());
  {
    Ref<IStorage> stg;
    StgCreateDocfileOnILockBytes(lkb.get(), kRW | STGM_CREATE, 0, stg.out());
    buildTree(stg.get());
    writeStream(stg.get(), u"large", std::string(9000, 'L'));
    stg->Commit(STGC_DEFAULT);
  }
  HGLOBAL h = nullptr;
  GetHGlobalFromILockBytes(lkb.get(), &h);
  // The bytes are copied while the block is locked. lkb owns the block and frees it on return, so
  // no pointer into it may leave the function.
  std::string out(static_cast<const char*>(GlobalLock(h)), GlobalSize(h));
  GlobalUnlock(h);
  return out;
}

HRESULT openBytes(const std::string& bytes, Ref<IStorage>* out) {
  Ref<ILockBytes> lkb;
  CreateILockBytesOnHGlobal(nullptr, TRUE, lkb.out());
  ULONG put = 0;
  // Skipped for an empty string, which leaves an ILockBytes of size zero: the case of the empty
  // file.
  if (!bytes.empty()) lkb->WriteAt({}, bytes.data(), static_cast<ULONG>(bytes.size()), &put);
  return StgOpenStorageOnILockBytes(lkb.get(), nullptr, kR, nullptr, 0, out->out());
}

// The root's directory entry: the first entry of the first directory sector (512-byte sectors).
size_t rootEntryAt(const std::string& file) {
  // Read as unsigned char, since a plain char above 0x7F could turn negative and spoil the number
  // put together from the four bytes.
  const auto* h = reinterpret_cast<const unsigned char*>(file.data());
  const size_t first = h[0x30] | h[0x31] << 8 | h[0x32] << 16 | static_cast<size_t>(h[0x33]) << 24;
  // The header fills the first 512 bytes, so sector n begins at (n + 1) * 512: a directory
  // starting in sector 3 is found at byte 2048.
  return (first + 1) * 512;
}

TEST(StorageDamaged, BadFilesAreRefused) {
  const std::string good = validFileBytes();
  // Makes sure that half of the file still reaches past the 512-byte header, so the truncated case
  // damages the body and not the header.
  ASSERT_GT(good.size(), 2048u);
  // Overwrites as many bytes as it is given, so the file keeps its length and only the field at
  // that offset is wrong. Patches with zero bytes need the string constructor with a length, as a
  // plain literal would end at the first zero.
  auto patched = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT expected;
  };
  // The codes form three steps. Without the signature the file counts as something else, with the
  // signature but an unusable header it is an invalid header, and with a good header but an
  // unusable body it is corrupt.
  const std::array cases{
      Case{"empty", "", STG_E_FILEALREADYEXISTS},
      Case{"text", std::string(2048, 'a'), STG_E_FILEALREADYEXISTS},
      Case{"signature only", good.substr(0, 8), STG_E_INVALIDHEADER},
      Case{"half a header", good.substr(0, 256), STG_E_INVALIDHEADER},
      Case{"header only", good.substr(0, 512), STG_E_INVALIDHEADER},
      Case{"wrong byte order", patched(0x1C, "\xFF\xFE"), STG_E_INVALIDHEADER},
      Case{"unknown version", patched(0x1A, std::string("\x05\x00", 2)), STG_E_INVALIDHEADER},
      Case{"sector count beyond the file", patched(0x2C, "\xFF\xFF\xFF\x7F"), STG_E_INVALIDHEADER},
      Case{"truncated body", good.substr(0, good.size() / 2), STG_E_DOCFILECORRUPT},
      Case{"root entry with a left sibling", patched(rootEntryAt(good) + 0x44, std::string("\x01\x00\x00\x00", 4)),
           STG_E_DOCFILECORRUPT},
      Case{"root entry with a right sibling", patched(rootEntryAt(good) + 0x48, std::string("\x02\x00\x00\x00", 4)),
           STG_E_DOCFILECORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IStorage> stg;
    EXPECT_EQ(openBytes(c.bytes, &stg), c.expected);
    EXPECT_EQ(stg.get(), nullptr);
  }
  // The control: the same bytes without a patch open, so the refusals above come from the damage
  // and not from the image.
  Ref<IStorage> stg;
  EXPECT_EQ(openBytes(good, &stg), S_OK);
}

TEST(StorageDamaged, RootEntrySiblingsAreRefusedOnDiskToo) {
  ScratchDir dir;
  std::string bytes = validFileBytes();
  // 0x48 is the right-sibling link within a directory entry. It is pointed at entry 1, which
  // exists, so the refusal is due to the root having a sibling at all and not to a link that leads
  // nowhere.
  bytes.replace(rootEntryAt(bytes) + 0x48, 4, std::string("\x01\x00\x00\x00", 4));
  putFile(dir.file("bad.stg"), bytes);
  Ref<IStorage> stg;
  EXPECT_EQ(StgOpenStorage(dir.wfile("bad.stg").c_str(), nullptr, kR, nullptr, 0, stg.out()), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(stg.get(), nullptr);
}

TEST(StorageDamaged, RandomDamageNeverCrashes) {
  const std::string good = validFileBytes();
  // The fixed seed gives the same damage in each run, so a failing round can be repeated.
  std::mt19937 rng(20240611);
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    // Between 1 and 16 bytes are overwritten at random places. A place may come up twice, or a
    // byte may get the value it had.
    int flips = 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    Ref<IStorage> stg;
    // Any refusal is a good outcome here, whatever its code. Only files that open are looked at
    // further.
    if (openBytes(bytes, &stg) != S_OK) continue;
    ++opened;
    // Whatever opened reads to the end, or (damage in a stream's sectors shows when they are
    // read) its Read says so: never short data with success.
    for (const auto& e : list(stg.get())) {
      if (e.type != STGTY_STREAM) continue;
      Ref<IStream> s;
      ASSERT_EQ(stg->OpenStream(e.name.c_str(), nullptr, kR, 0, s.out()), S_OK);
      ULONGLONG total = 0;
      HRESULT hr = S_OK;
      char buf[4096];
      // got starts at 1 to enter the loop. The step adds each read to total before the condition
      // is checked again, so the loop ends at a read of zero bytes or at the first failure.
      for (ULONG got = 1; got > 0 && SUCCEEDED(hr); total += got) hr = s->Read(buf, sizeof buf, &got);
      if (SUCCEEDED(hr)) {
        // A stream that reads without an error must give exactly the size its directory entry
        // states.
        EXPECT_EQ(total, e.size);
      } else {
        EXPECT_EQ(hr, STG_E_DOCFILECORRUPT);
      }
    }
  }
  // Keeps the test meaningful: if each damaged file were refused, the reading checks above would
  // not have run at all.
  EXPECT_GT(opened, 0) << "some damage lies in unused bytes";
}

// ---- agreement with libgsf's tools -----------------------------------------------------------

bool haveGsfTool() { return std::system("command -v gsf >/dev/null 2>&1") == 0; }

// Collects what the command prints on its standard output. A command that cannot be started gives
// an empty string, which the caller sees as a missing result. Lines longer than the buffer arrive
// in pieces and are joined again.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST_F(StorageFile, GsfToolListsTheTreeWeWrote) {
  if (!haveGsfTool()) GTEST_SKIP() << "the gsf tool (libgsf-bin) is not installed";
  makeFile();
  std::istringstream lines(run("gsf list '" + dir_.file("a.stg") + "'"));
  std::set<std::string> seen;
  std::string line;
  // Lines are "<d|f> [date time] size path"; the date shows only for elements that have one.
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::vector<std::string> words;
    for (std::string w; f >> w;) words.push_back(w);
    // Taking the size and the path from the end of the line skips a date when there is one: "f 10
    // alpha" and the same line with a date and time after the f both give "f 10 alpha". Names with
    // blanks would not work, and buildTree uses none.
    if (words.size() >= 3 && (words[0] == "d" || words[0] == "f"))
      seen.insert(words[0] + " " + words[words.size() - 2] + " " + words.back());
  }
  // The tool shows a storage without children as an empty file, for its own files too.
  EXPECT_EQ(seen, (std::set<std::string>{"d 0 *root*", "d 0 dir", "f 0 dir/nested", "f 10 alpha", "f 0 empty",
                                         "f 5000 dir/inner"}));
}

TEST_F(StorageFile, ReadsAFileWrittenByGsf) {
  if (!haveGsfTool()) GTEST_SKIP() << "the gsf tool (libgsf-bin) is not installed";
  auto src = dir_.path() / "src";
  std::filesystem::create_directories(src / "sub");
  putFile((src / "text").string(), "hello");
  putFile((src / "sub" / "blob").string(), std::string(7000, 'z'));
  // The tool runs inside the source folder so that the elements are named "text" and "sub" and not
  // by a longer path. Its output is discarded, and the exit status alone tells whether the file
  // was made.
  std::string cmd = "cd '" + src.string() + "' && gsf createole '" + dir_.file("gsf.ole") + "' text sub >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(dir_.wfile("gsf.ole").c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  // The names come in the format's order, "sub" with three letters before "text" with four,
  // although the command line gave them the other way round.
  EXPECT_EQ(list(stg.get()), (std::vector<Listed>{{u"sub", STGTY_STORAGE, 0}, {u"text", STGTY_STREAM, 5}}));
  EXPECT_EQ(readStream(stg.get(), u"text"), "hello");
  Ref<IStorage> sub;
  ASSERT_EQ(stg->OpenStorage(u"sub", nullptr, kR, nullptr, 0, sub.out()), S_OK);
  // 7000 bytes lie above the small-stream cutoff and the 5 bytes of text below it, so both ways of
  // storing a stream are read from a file made by another writer.
  EXPECT_EQ(readStream(sub.get(), u"blob"), std::string(7000, 'z'));
}

}  // namespace
