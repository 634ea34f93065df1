/*
 * Tests a section manager over an in-memory storage: named sections and nested directories are
 * opened, written, closed, copied, renamed and deleted, and the result code of each step is
 * compared. The fixture supplies one writable manager, and its two helpers push text in and read
 * it back through a copy. Most steps depend on the ones before, since open objects stay registered
 * with the manager until they are closed or deleted. A section or directory pointer from an open
 * therefore serves only until that close. Typed sections add their own reading on open and writing
 * on close, which lets the tests force failures there.
 */
#include "base/fs/fs_seman.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>

#include "base/fs/fs_mem.h"
#include "fs_test_util.h"

using fstest::contentOf;

namespace {

// A typed section whose model is one LONG; read/write results are set by the test.
class CountSection : public FsSecCl {
 public:
  // Reads the number first and picks the result afterwards, so a forced error still leaves the
  // value loaded. With readResult at 0 the stream's own error state decides.
  LONG read() override {
    ++reads;
    *this >> value;
    return readResult != 0 ? readResult : getError();
  }
  // A forced error returns before the section is touched: the old content stays, and a later close
  // can try the write again.
  LONG write() override {
    ++writes;
    if (writeResult != 0) return writeResult;
    // Drops the old content first; otherwise a shorter number would leave digits of a longer one
    // behind it, such as 12 written over 4711.
    setSize(0);
    *this << value << fsBlank;
    return getError();
  }
  LONG getKind() override { return 3; }

  LONG value = 0;
  LONG readResult = 0;
  LONG writeResult = 0;
  int reads = 0;
  int writes = 0;
};

class FsSectManTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fsCreateMemStorage(&stg_.p));
    // The manager is built on the same storage that the fixture keeps, so a test can put a second
    // manager on it and compare.
    man_ = std::make_unique<FsSectMan>(stg_);
    ASSERT_TRUE(man_->isWritable());
  }
  // Writes a plain section with the given text.
  void put(FsSectMan& m, const char* name, const char* text) {
    // Create mode fails with FS_EXISTS on a name already present, so this helper is for new names
    // only. Closing at the end brings the text into the storage and leaves nothing open for the
    // test to trip over.
    FsSecCl* s = nullptr;
    ASSERT_EQ(m.OpenSect(name, s, FS_OPEN_CREATE), FS_OK);
    *s << text;
    ASSERT_EQ(m.CloseSect(name), FS_OK);
  }
  std::string get(FsSectMan& m, const char* name) {
    CComPtr<IStream> copy;
    copy.p = m.getCopyOfSect(name);
    return copy ? contentOf(copy) : std::string("<none>");
  }

  // Declared before the manager, so it is destroyed after it and the manager can still close its
  // sections into a live storage.
  CComPtr<IStorage> stg_;
  std::unique_ptr<FsSectMan> man_;
};

}  // namespace

TEST_F(FsSectManTest, SectionsAreCreatedWrittenAndReadBack) {
  put(*man_, "header", "1 ");
  EXPECT_TRUE(man_->hasElement("header"));
  // The type codes seen in these tests are 1 for a section, 2 for a name that does not exist and 0
  // for a directory.
  EXPECT_EQ(man_->getElemType("header"), 1);
  EXPECT_EQ(man_->getElemType("nothing"), 2);
  EXPECT_EQ(man_->GetSize("header"), 2u);  // opened and closed for the size
  EXPECT_EQ(man_->GetSize("nothing"), 0u);
  EXPECT_EQ(get(*man_, "header"), "1 ");

  FsSecCl* s = nullptr;
  EXPECT_EQ(man_->OpenSect("header", s, FS_OPEN_CREATE), FS_EXISTS);
  EXPECT_EQ(man_->OpenSect("missing", s, 0), FS_NOT_FOUND);
  // Neither failed open has put anything into the caller's pointer.
  EXPECT_EQ(s, nullptr);
}

TEST_F(FsSectManTest, SecondOpenInTheSameModeReturnsTheSameSectionAtZero) {
  put(*man_, "data", "0123456789");
  FsSecCl* first = nullptr;
  ASSERT_EQ(man_->OpenSect("data", first, 0), FS_OK);
  // Moves away from the start, so that the position 0 checked below proves the second open
  // rewinds. Both pointers name one object, so the first user's position is lost as well.
  first->seek(5, 0);
  FsSecCl* second = nullptr;
  ASSERT_EQ(man_->OpenSect("data", second, 0), FS_OK);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->position(), 0u);
  // The section is already open for reading; asking for it with another mode is refused rather
  // than upgraded.
  FsSecCl* writer = nullptr;
  EXPECT_EQ(man_->OpenSect("data", writer, FS_OPEN_WRITE), FS_REFUSED);
  String name;
  EXPECT_EQ(man_->findSectName(first, name), FS_OK);
  EXPECT_EQ(name, "data");
  // A section that this manager did not open. Lookup and close by pointer must recognise it as
  // foreign, which is a different result from an unknown name.
  FsSecCl stranger;
  EXPECT_EQ(man_->CloseSect(&stranger), FS_NOT_MINE);
  EXPECT_EQ(man_->findSectName(&stranger, name), FS_NOT_MINE);
  EXPECT_EQ(man_->CloseSect(first), FS_OK);
  EXPECT_EQ(man_->CloseSect("data"), FS_OK);  // listed, not open
  EXPECT_EQ(man_->CloseSect("nothing"), FS_NOT_FOUND);
}

TEST_F(FsSectManTest, TypedSectionsReadOnOpenAndWriteOnClose) {
  CountSection* typed = nullptr;
  // Each open calls the factory for a new object, and the captured pointer follows the latest one.
  // Its counters therefore start at 0 again on every open, and the test leaves deletion to the
  // manager.
  auto factory = [&typed]() {
    typed = new CountSection;
    return typed;
  };
  FsSecCl* s = nullptr;
  ASSERT_EQ(man_->OpenSect("values", s, FS_OPEN_CREATE, factory), FS_OK);
  EXPECT_EQ(typed->reads, 0);  // empty: nothing to read
  typed->value = 4711;
  ASSERT_EQ(man_->CloseSect("values"), FS_OK);

  ASSERT_EQ(man_->OpenSect("values", s, FS_OPEN_WRITE, factory), FS_OK);
  EXPECT_EQ(typed->reads, 1);
  // The new object starts with 0, so 4711 can only have come from the section, where the previous
  // close wrote it.
  EXPECT_EQ(typed->value, 4711);
  EXPECT_EQ(s->getKind(), 3);
  // The error of the typed write comes out of the close unchanged, and the section stays
  // registered so that its data is not lost.
  typed->writeResult = FS_UNKNOWN_VERSION;
  EXPECT_EQ(man_->CloseSect("values"), FS_UNKNOWN_VERSION);
  String name;
  EXPECT_EQ(man_->findSectName(typed, name), FS_OK);  // still open
  typed->writeResult = 0;
  EXPECT_EQ(man_->CloseSect(typed), FS_OK);

  // A failing read is the result of the open; the section is open all the same.
  auto failing = [&typed]() {
    typed = new CountSection;
    typed->readResult = FS_UNKNOWN_VERSION;
    return typed;
  };
  EXPECT_EQ(man_->OpenSect("values", s, 0, failing), FS_UNKNOWN_VERSION);
  EXPECT_EQ(s, typed);
  // A factory that returns null gives FS_FAILED, even though the create itself was allowed.
  EXPECT_EQ(man_->OpenSect("other", s, FS_OPEN_CREATE, [] { return static_cast<FsSecCl*>(nullptr); }), FS_FAILED);
}

TEST_F(FsSectManTest, SectionsThatCannotBeWrittenBlockCloseAndDelete) {
  CountSection* typed = nullptr;
  FsSectMan* dir = nullptr;
  ASSERT_EQ(man_->OpenDir("dir", dir, FS_OPEN_CREATE), FS_OK);
  FsSecCl* s = nullptr;
  // The forced failure is FS_FAILED, while closing and deleting report their own codes. The error
  // travels upwards: the section blocks its directory, and the directory blocks the parent's
  // attempt.
  ASSERT_EQ(dir->OpenSect("stuck", s, FS_OPEN_CREATE, [&typed] {
    typed = new CountSection;
    typed->writeResult = FS_FAILED;
    return typed;
  }), FS_OK);
  EXPECT_EQ(dir->CloseAll(), FS_CLOSE_FAILED);
  EXPECT_EQ(man_->CloseDir("dir"), FS_CLOSE_FAILED);
  // Deleting has to close the open section first, so a write that fails stops the deletion too.
  EXPECT_EQ(dir->DeleteSect("stuck"), FS_CLOSE_FAILED);
  EXPECT_EQ(dir->DeleteAll(), FS_DELETE_FAILED);
  EXPECT_EQ(man_->DeleteDir("dir"), FS_DELETE_FAILED);
  EXPECT_TRUE(man_->hasElement("dir"));
  // Once the write succeeds, the same delete goes through and takes the directory with its open
  // section. Both pointers are stale from here on.
  typed->writeResult = 0;
  EXPECT_EQ(man_->DeleteDir("dir"), FS_OK);
  EXPECT_FALSE(man_->hasElement("dir"));
}

// These calls return the pointer itself instead of a code. With flags 0 a missing name gives null;
// with the write flag it is created, without needing the create flag.
TEST_F(FsSectManTest, OpenSectPtrCreatesOnlyForWriting) {
  EXPECT_EQ(man_->openSectPtr("fresh", 0), nullptr);
  FsSecCl* s = man_->openSectPtr("fresh", FS_OPEN_WRITE);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(man_->hasElement("fresh"));
  EXPECT_EQ(man_->openDirPtr("dir", 0), nullptr);
  EXPECT_NE(man_->openDirPtr("dir", FS_OPEN_WRITE), nullptr);
}

TEST_F(FsSectManTest, DirectoriesNestAndReopen) {
  FsSectMan* dir = nullptr;
  ASSERT_EQ(man_->OpenDir("sub", dir, FS_OPEN_CREATE), FS_OK);
  put(*dir, "inner", "deep");
  FsSectMan* again = nullptr;
  // Create mode counts as open for writing, so the write flag matches and returns the same
  // manager, while reading is refused.
  EXPECT_EQ(man_->OpenDir("sub", again, FS_OPEN_WRITE), FS_OK);
  EXPECT_EQ(again, dir);
  EXPECT_EQ(man_->OpenDir("sub", again, 0), FS_REFUSED);
  FsSectMan given;
  // A manager on the stack is acceptable only because this open is rejected: it is not taken over,
  // which the FS_NOT_MINE below confirms.
  FsSectMan* givenPtr = &given;
  EXPECT_EQ(man_->OpenDir("sub", givenPtr, FS_OPEN_USE_GIVEN), FS_ALREADY_OPEN);
  ASSERT_EQ(man_->CloseDir("sub"), FS_OK);
  EXPECT_EQ(man_->CloseDir(&given), FS_NOT_MINE);

  // A manager made by the caller becomes the directory (and is owned by the parent).
  FsSectMan* mine = new FsSectMan;
  ASSERT_EQ(man_->OpenDir("sub", mine, FS_OPEN_USE_GIVEN), FS_OK);
  EXPECT_TRUE(mine->hasElement("inner"));
  // No write flag was passed along with the given manager, so it is read-only.
  EXPECT_FALSE(mine->isWritable());
  EXPECT_EQ(get(*mine, "inner"), "deep");
  EXPECT_EQ(man_->CloseDir(mine), FS_OK);
  EXPECT_EQ(man_->OpenDir("none", dir, 0), FS_NOT_FOUND);
  EXPECT_EQ(man_->OpenDir("sub", dir, FS_OPEN_CREATE), FS_EXISTS);
}

TEST_F(FsSectManTest, DeleteRenameAndIterate) {
  put(*man_, "b", "2");
  put(*man_, "a", "1");
  put(*man_, "c", "3");
  FsSectMan* dir = nullptr;
  ASSERT_EQ(man_->OpenDir("d", dir, FS_OPEN_CREATE), FS_OK);
  put(*dir, "x", "x");

  std::string order;
  String name;
  // True starts the iteration and false continues it; FS_FAILED marks the end. Names come out
  // sorted, not in the order b, a, c of their creation, and the directory "d" is left out.
  for (LONG r = man_->getNextSectName(name, true); r == FS_OK; r = man_->getNextSectName(name, false)) order += name;
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(man_->getNextDirName(name, true), FS_OK);
  EXPECT_EQ(name, "d");
  EXPECT_EQ(man_->getNextDirName(name, false), FS_FAILED);

  // Renaming to the same name succeeds although that name is taken; only another element's name
  // gives FS_EXISTS.
  EXPECT_EQ(man_->rename("a", "a"), FS_OK);
  EXPECT_EQ(man_->rename("a", "b"), FS_EXISTS);
  EXPECT_EQ(man_->rename("zz", "y"), FS_NOT_FOUND);
  EXPECT_EQ(man_->rename("a", "renamed"), FS_OK);
  EXPECT_FALSE(man_->hasElement("a"));
  EXPECT_EQ(get(*man_, "renamed"), "1");

  EXPECT_EQ(man_->DeleteSect("b"), FS_OK);
  EXPECT_FALSE(man_->hasElement("b"));
  EXPECT_EQ(man_->DeleteSect("b"), FS_NOT_FOUND);
  EXPECT_EQ(man_->DeleteDir("d"), FS_OK);  // open, with content
  EXPECT_FALSE(man_->hasElement("d"));
  EXPECT_EQ(man_->DeleteAll(), FS_OK);
  EXPECT_EQ(man_->getNextSectName(name, true), FS_FAILED);

  // The storage itself agrees.
  FsSectMan fresh(stg_);
  EXPECT_EQ(fresh.getNextSectName(name, true), FS_FAILED);
}

TEST_F(FsSectManTest, HandedOutStorageLocksTheManager) {
  put(*man_, "s", "v");
  FsSecCl* s = nullptr;
  ASSERT_EQ(man_->OpenSect("s", s, FS_OPEN_WRITE), FS_OK);
  CComPtr<IStorage> out;
  ASSERT_TRUE(man_->GetIStoragePtr(&out.p));
  EXPECT_TRUE(man_->isLocked());
  // While the storage is handed out the manager answers as if it had no elements, and it refuses
  // to open or close sections, including the one opened before.
  EXPECT_FALSE(man_->hasElement("s"));
  EXPECT_EQ(man_->OpenSect("s", s, 0), FS_REFUSED);
  EXPECT_EQ(man_->CloseSect("s"), FS_REFUSED);
  CComPtr<IStream> added;
  // Adds a stream behind the manager's back. It is found after unlocking, so the manager must take
  // its list from the storage again.
  out->CreateStream(u"added", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &added.p);
  added.Release();
  EXPECT_EQ(man_->Unlock(), FS_OK);
  EXPECT_TRUE(man_->hasElement("added"));
  EXPECT_FALSE(man_->GetIStoragePtr(nullptr));
}

TEST_F(FsSectManTest, SectionWithHandedOutStreamCannotBeClosed) {
  put(*man_, "s", "v");
  FsSecCl* s = nullptr;
  ASSERT_EQ(man_->OpenSect("s", s, 0), FS_OK);
  CComPtr<IStream> out;
  s->getIStreamPtr(&out.p);
  EXPECT_EQ(man_->CloseSect("s"), FS_REFUSED);
  // Unlocking the section is what counts for the close: the smart pointer above still holds its
  // stream reference.
  s->Unlock();
  EXPECT_EQ(man_->CloseSect("s"), FS_OK);
}

TEST_F(FsSectManTest, ReadOnlyManagerRefusesWrites) {
  // A directory opened for reading is a read-only manager.
  FsSectMan* dir = nullptr;
  ASSERT_EQ(man_->OpenDir("ro", dir, FS_OPEN_CREATE), FS_OK);
  put(*dir, "s", "v");
  ASSERT_EQ(man_->CloseDir("ro"), FS_OK);
  ASSERT_EQ(man_->OpenDir("ro", dir, 0), FS_OK);
  EXPECT_FALSE(dir->isWritable());
  FsSecCl* s = nullptr;
  EXPECT_EQ(dir->OpenSect("s", s, FS_OPEN_WRITE), FS_REFUSED);
  EXPECT_EQ(dir->OpenSect("new", s, FS_OPEN_CREATE), FS_REFUSED);
  EXPECT_EQ(dir->DeleteSect("s"), FS_REFUSED);
  EXPECT_EQ(dir->rename("s", "t"), FS_REFUSED);
  EXPECT_EQ(dir->DeleteAll(), FS_REFUSED);
  // The refusals before leave the section usable, and reading still works.
  EXPECT_EQ(dir->OpenSect("s", s, 0), FS_OK);
}

TEST_F(FsSectManTest, CopyToCopiesEverythingAndKeepsTheTargetsOpenObjects) {
  put(*man_, "one", "1");
  FsSectMan* dir = nullptr;
  ASSERT_EQ(man_->OpenDir("dir", dir, FS_OPEN_CREATE), FS_OK);
  put(*dir, "two", "2");
  FsSecCl* open = nullptr;
  // Left open with its text not yet flushed; the copy must contain this text too.
  ASSERT_EQ(man_->OpenSect("unflushed", open, FS_OPEN_CREATE), FS_OK);
  *open << "window only";

  CComPtr<IStorage> other;
  ASSERT_TRUE(fsCreateMemStorage(&other.p));
  FsSectMan target(other);
  // Stays open in the target during the copy, which must not close it or lose its name.
  FsSecCl* held = nullptr;
  ASSERT_EQ(target.OpenSect("held", held, FS_OPEN_CREATE), FS_OK);
  *held << "mine";
  ASSERT_EQ(man_->copyTo(target), FS_OK);
  EXPECT_TRUE(target.hasElement("one"));
  EXPECT_TRUE(target.hasElement("dir"));
  EXPECT_EQ(get(target, "unflushed"), "window only");
  String name;
  EXPECT_EQ(target.findSectName(held, name), FS_OK);  // still open under its name
  // The names are now present in the target, and this copy does not overwrite them, unlike the
  // copy by name list.
  EXPECT_EQ(man_->copyTo(target), FS_EXISTS);
  FsSectMan* copied = target.openDirPtr("dir", 0);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(get(*copied, "two"), "2");
}

TEST_F(FsSectManTest, CopyElemsToReplacesNamedElements) {
  put(*man_, "keep", "new");
  put(*man_, "skip", "x");
  FsSectMan* dir = nullptr;
  ASSERT_EQ(man_->OpenDir("dir", dir, FS_OPEN_CREATE), FS_OK);
  put(*dir, "inner", "in");
  CComPtr<IStorage> other;
  ASSERT_TRUE(fsCreateMemStorage(&other.p));
  FsSectMan target(other);
  // 14 characters replaced by 3: a copy that only wrote over the start would leave "newand
  // longer"-like remains, which the comparison would catch.
  put(target, "keep", "old and longer");
  FsSectMan* oldDir = nullptr;
  ASSERT_EQ(target.OpenDir("dir", oldDir, FS_OPEN_CREATE), FS_OK);
  put(*oldDir, "stale", "s");
  ASSERT_EQ(target.CloseDir("dir"), FS_OK);

  // A name that the source does not have is skipped and does not spoil the result.
  ASSERT_EQ(man_->copyElemsTo({"keep", "dir", "unknown"}, &target), FS_OK);
  EXPECT_EQ(get(target, "keep"), "new");
  EXPECT_FALSE(target.hasElement("skip"));
  FsSectMan* copied = target.openDirPtr("dir", 0);
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(copied->hasElement("inner"));
  // An existing directory is replaced as a whole, not merged with the new content.
  EXPECT_FALSE(copied->hasElement("stale"));
  EXPECT_EQ(man_->copyElemsTo({"keep"}, nullptr), FS_FAILED);
}

TEST_F(FsSectManTest, CopiesOfSectionsLeaveTheCallersSectionOpen) {
  put(*man_, "s", "content");
  FsSecCl* open = nullptr;
  ASSERT_EQ(man_->OpenSect("s", open, 0), FS_OK);
  CComPtr<IStream> copy;
  copy.p = man_->getCopyOfSect("s");
  ASSERT_TRUE(copy);
  EXPECT_EQ(contentOf(copy), "content");
  String name;
  EXPECT_EQ(man_->findSectName(open, name), FS_OK);
  // Copying a section that is open leaves its error state clean as well as its registration.
  EXPECT_EQ(open->getError(), FS_SEC_OK);
  EXPECT_EQ(man_->getCopyOfSect("missing"), nullptr);

  FsSectMan* dir = nullptr;
  ASSERT_EQ(man_->OpenDir("d", dir, FS_OPEN_CREATE), FS_OK);
  put(*dir, "x", "y");
  ASSERT_EQ(man_->CloseDir("d"), FS_OK);
  CComPtr<IStorage> dirCopy;
  dirCopy.p = man_->getCopyOfDir("d");
  ASSERT_TRUE(dirCopy);
  FsSectMan view(dirCopy);
  EXPECT_TRUE(view.hasElement("x"));
  EXPECT_EQ(man_->getElemType("d"), 0);
}

TEST(FsSectMan, WithoutStorage) {
  FsSectMan m;
  FsSecCl* s = nullptr;
  EXPECT_EQ(m.ListAll(), FS_NO_STORAGE);
  EXPECT_EQ(m.OpenSect("x", s, 0), FS_NO_STORAGE);
  String name;
  EXPECT_EQ(m.getStorageName(name), FS_NO_STORAGE);
  // Unlocking with nothing locked succeeds even without a storage, unlike the calls that need one.
  EXPECT_EQ(m.Unlock(), FS_OK);
}

TEST(FsSectMan, MakeElementName) {
  const GUID g{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  // The name has 30 hex digits: 16 from the first three fields and 14 from seven of the eight last
  // bytes. The final byte EF is dropped, which keeps within the 31 characters allowed for storage
  // element names, but GUIDs differing only there share a name.
  EXPECT_EQ(FsSectMan::makeElementName(g), "123456789ABCDEF00123456789ABCD");
}
