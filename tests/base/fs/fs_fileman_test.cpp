#include "base/fs/fs_fileman.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../co/trace/fake_trace_library.h"
#include "../../platform/system_temp.h"
#include "base/fs/fs_beside.h"
#include "base/fs/fs_names.h"
#include "fs_test_util.h"
#include "platform/files_faults.h"
#include "platform/storage_faults.h"
#include "platform/wintime.h"
#include "test_support/fuse_passthrough.h"
#include "test_support/open_watch.h"
#include "test_support/second_user.h"
#include "test_support/threads.h"

namespace fs = std::filesystem;

namespace {

// The file manager's traces reach the trace library's double, where a test reads them.
const fake::InstallAsProcessLoader g_installTraces;

class FsFileManTest : public ::testing::Test {
 protected:
  FsFileManTest() : cwd_(dir_.str()), tmp_("TMP", (dir_.str() + "/work").c_str()) {
    fs::create_directory(dir_.str() + "/work");
  }

  // Creates a compound file with a "header" holding `magic` and a section "s" with `text`.
  void makeFile(const std::string& path, const char* text, LONG magic = 1) {
    FsFileMan f;
    ASSERT_EQ(f.openFile(path.c_str(), FS_FILE_CREATE), FS_OK);
    FsSecCl* s = nullptr;
    ASSERT_EQ(f.OpenSect(g_sect_header, s, FS_OPEN_CREATE), FS_OK);
    *s << magic << fsBlank;
    ASSERT_EQ(f.OpenSect("s", s, FS_OPEN_CREATE), FS_OK);
    *s << text;
    ASSERT_EQ(f.CloseFile(), FS_OK);
  }
  static void setText(FsSectMan& m, const char* text) {
    FsSecCl* s = nullptr;
    ASSERT_EQ(m.OpenSect("s", s, FS_OPEN_WRITE), FS_OK);
    s->setSize(0);
    *s << text;
    ASSERT_EQ(m.CloseSect("s"), FS_OK);
  }
  static std::string text(FsSectMan& m) {
    CComPtr<IStream> copy;
    copy.p = m.getCopyOfSect("s");
    return copy ? fstest::contentOf(copy) : "<none>";
  }
  // The section "s" of the file, read through a fresh manager.
  static std::string fileText(const std::string& path) {
    FsFileMan f;
    if (f.openFile(path.c_str(), 0) != FS_OK) return "<cannot open>";
    return text(f);
  }
  size_t workFiles() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.str() + "/work")) ++n;
    return n;
  }

  scratch::TempDir dir_;
  fstest::CwdGuard cwd_;
  scratch::EnvVar tmp_;
};

}  // namespace

TEST_F(FsFileManTest, CreatedFileOpensWithItsMagicNumberAndAbsolutePath) {
  makeFile("plain.cf", "hello", 3);
  FsFileMan f;
  ASSERT_EQ(f.openFile("plain.cf", 0), FS_OK);
  EXPECT_EQ(f.getMagicNumber(), 3);
  EXPECT_STREQ(f.fileName(), (fs::canonical(dir_.str()).string() + "/plain.cf").c_str());
  EXPECT_EQ(text(f), "hello");
  EXPECT_FALSE(f.isWritable());
  EXPECT_EQ(f.workingCopyName(), nullptr);
  EXPECT_EQ(f.openFile("plain.cf", 0), FS_ALREADY_OPEN);
  EXPECT_EQ(f.CloseFile(), FS_OK);
  EXPECT_EQ(f.CloseFile(), FS_FAILED);
}

TEST_F(FsFileManTest, OpenResults) {
  scratch::writeFile(dir_.file("garbage.cf"), std::string(600, 'g'));
  makeFile("ok.cf", "x");
  struct Case {
    const char* name;
    const char* path;
    DWORD mode;
    LONG result;
  };
  const std::array<Case, 6> cases{{
      {"missing file", "missing.cf", 0, FS_NOT_FOUND},
      {"not a compound file, read", "garbage.cf", 0, FS_OPEN_FAILED},
      {"not a compound file, write", "garbage.cf", FS_FILE_WRITE, FS_OPEN_FAILED},
      {"folder missing on create", "nofolder/new.cf", FS_FILE_CREATE, FS_CREATE_FAILED},
      {"maker's library is not offered", "ok.cf", FS_FILE_MAKERLIB, FS_FAILED},
      {"no path", "", 0, FS_NOT_FOUND},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FsFileMan f;
    EXPECT_EQ(f.openFile(c.path, c.mode), c.result);
    EXPECT_EQ(f.storage(), nullptr);
  }
  EXPECT_EQ(workFiles(), 0u);  // failed working copies are gone
}

// A FIFO at a project's name would hold the open (or the copy's read, while someone holds its
// write end) until a writer comes or goes: it is refused at once, in every mode.
TEST_F(FsFileManTest, AFifoAtTheNameIsRefusedAtOnce) {
  constexpr auto kGuard = std::chrono::seconds(10);  // far beyond "at once"
  makeFile("ok.cf", "x");
  ASSERT_EQ(::mkfifo(dir_.file("fifo.cf").c_str(), 0600), 0);
  const std::string fifo = dir_.file("fifo.cf");
  struct Case {
    const char* name;
    const char* path;
    DWORD mode;
    bool holdWriter;  // someone holds the FIFO's write end open, writing nothing
    LONG result;
  };
  const std::array<Case, 6> cases{{
      {"a FIFO, read", "fifo.cf", 0, false, FS_WRONG_KIND},
      {"a FIFO with a writer, read", "fifo.cf", 0, true, FS_WRONG_KIND},
      {"a FIFO with a writer, working copy", "fifo.cf", FS_FILE_COPY, true, FS_WRONG_KIND},
      {"a FIFO, write", "fifo.cf", FS_FILE_WRITE, false, FS_WRONG_KIND},
      {"a compound file, read", "ok.cf", 0, false, FS_OK},
      {"a compound file, working copy", "ok.cf", FS_FILE_COPY, false, FS_OK},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int writer = -1;
    if (c.holdWriter) {
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // a writer's open needs a reader
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ::close(reader);
      ASSERT_GE(writer, 0);
    }
    FsFileMan f;
    auto open = std::async(std::launch::async, [&] { return f.openFile(c.path, c.mode); });
    if (open.wait_for(kGuard) != std::future_status::ready) {
      ADD_FAILURE() << "the open still waits after " << kGuard.count() << " s";
      if (writer >= 0) ::close(writer);
      writer = -1;
      // Writers come and go until the open ends: each ends a wait for one.
      for (int i = 0; i < 100 && open.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
        const int passing = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (passing >= 0) ::close(passing);
      }
    }
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(open.get(), c.result);
    EXPECT_EQ(f.storage() != nullptr, c.result == FS_OK);
  }
  EXPECT_EQ(workFiles(), 0u);  // no working copy is left
}

TEST_F(FsFileManTest, MemoryFileHasNoNameAndNoMagicNumber) {
  FsFileMan f;
  ASSERT_EQ(f.openFile("ignored.cf", FS_FILE_CREATE | FS_FILE_MEMORY), FS_OK);
  EXPECT_EQ(f.fileName(), nullptr);
  EXPECT_EQ(f.getMagicNumber(), -1);
  FsSecCl* s = nullptr;
  ASSERT_EQ(f.OpenSect("s", s, FS_OPEN_CREATE), FS_OK);
  *s << "in memory";
  ASSERT_EQ(f.CloseSect("s"), FS_OK);
  EXPECT_EQ(text(f), "in memory");
  EXPECT_EQ(f.saveFile(), FS_OK);
  EXPECT_FALSE(fs::exists(dir_.file("ignored.cf")));
}

TEST_F(FsFileManTest, EmptyPathCreatesATemporaryFileHere) {
  scratch::EnvVar noTmp("TMP", nullptr);  // the run time prefers TMP to the current folder
  FsFileMan f;
  ASSERT_EQ(f.openFile("", FS_FILE_CREATE), FS_OK);
  ASSERT_NE(f.fileName(), nullptr);
  fs::path made(f.fileName());
  EXPECT_EQ(made.parent_path(), fs::canonical(dir_.str()));
  EXPECT_EQ(made.filename().string().rfind("Fs", 0), 0u);
  EXPECT_TRUE(fs::exists(made));
}

TEST_F(FsFileManTest, WorkingCopyIsSavedBackOnlyBySaveFile) {
  makeFile("doc.cf", "old");
  {
    FsFileMan f;
    ASSERT_EQ(f.openFile("doc.cf", FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
    ASSERT_NE(f.workingCopyName(), nullptr);
    const fs::path folder = fs::path(f.workingCopyName()).parent_path();
    EXPECT_EQ(folder.parent_path(), fs::canonical(dir_.str() + "/work")) << "a folder of its own in TMP";
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(f.workingCopyName()));
    setText(f, "new");
    EXPECT_EQ(fileText("doc.cf"), "old");  // the file itself is not held and not changed
    EXPECT_EQ(f.saveFile(), FS_OK);
    EXPECT_EQ(fileText("doc.cf"), "new");
    setText(f, "newer");
    EXPECT_EQ(f.saveFile(), FS_OK);  // a second save after our own first one
    EXPECT_EQ(fileText("doc.cf"), "newer");
    std::string copy = f.workingCopyName();
    EXPECT_EQ(f.CloseFile(), FS_OK);
    EXPECT_FALSE(fs::exists(copy));
  }
  EXPECT_EQ(workFiles(), 0u);
}

TEST_F(FsFileManTest, CreatingAsWorkingCopyWritesTheFileOnSave) {
  FsFileMan f;
  ASSERT_EQ(f.openFile("later.cf", FS_FILE_CREATE | FS_FILE_COPY), FS_OK);
  FsSecCl* s = nullptr;
  ASSERT_EQ(f.OpenSect("s", s, FS_OPEN_CREATE), FS_OK);
  *s << "made";
  EXPECT_FALSE(fs::exists(dir_.file("later.cf")));
  EXPECT_EQ(f.saveFile(), FS_OK);  // the open section's window is part of the save
  EXPECT_EQ(fileText("later.cf"), "made");
}

// Creating over a file that is there replaces that file on save: it is the file the caller
// chose, not another put under its name since.
TEST_F(FsFileManTest, CreatingAsWorkingCopyOverAFileReplacesThatFileOnSave) {
  makeFile("older.cf", "older");
  FsFileMan f;
  ASSERT_EQ(f.openFile("older.cf", FS_FILE_CREATE | FS_FILE_COPY), FS_OK);
  FsSecCl* s = nullptr;
  ASSERT_EQ(f.OpenSect("s", s, FS_OPEN_CREATE), FS_OK);
  *s << "made";
  EXPECT_EQ(f.saveFile(), FS_OK);
  EXPECT_EQ(fileText("older.cf"), "made");
}

TEST_F(FsFileManTest, FileHeldByAWriterIsReadThroughAWorkingCopy) {
  makeFile("held.cf", "content");
  FsFileMan writer;
  ASSERT_EQ(writer.openFile("held.cf", FS_FILE_WRITE), FS_OK);
  {
    FsFileMan reader;
    ASSERT_EQ(reader.openFile("held.cf", 0), FS_OK);
    ASSERT_NE(reader.workingCopyName(), nullptr);
    EXPECT_EQ(text(reader), "content");
    EXPECT_EQ(reader.saveFile(), FS_REFUSED);  // read-only
    std::string copy = reader.workingCopyName();
    EXPECT_EQ(reader.CloseFile(), FS_OK);
    EXPECT_FALSE(fs::exists(copy));
  }
  FsFileMan second;
  EXPECT_EQ(second.openFile("held.cf", FS_FILE_WRITE), FS_OPEN_FAILED);
  EXPECT_EQ(workFiles(), 0u);
}

TEST_F(FsFileManTest, SaveRefusesToOverwriteAFileChangedByOthers) {
  makeFile("shared.cf", "base");
  FsFileMan mine;
  ASSERT_EQ(mine.openFile("shared.cf", FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
  setText(mine, "mine");
  {
    FsFileMan theirs;
    ASSERT_EQ(theirs.openFile("shared.cf", FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
    setText(theirs, "theirs");
    ASSERT_EQ(theirs.saveFile(), FS_OK);
  }
  fs::last_write_time(dir_.file("shared.cf"), fs::file_time_type::clock::now() + std::chrono::seconds(100));
  EXPECT_EQ(mine.saveFile(), FS_REFUSED);
  EXPECT_EQ(fileText("shared.cf"), "theirs");
  ASSERT_NE(mine.workingCopyName(), nullptr);
  EXPECT_TRUE(fs::exists(mine.workingCopyName()));  // nothing of ours is lost either
}

TEST_F(FsFileManTest, FailedSaveLeavesTheFile) {
  makeFile("keep.cf", "original");
  FsFileMan f;
  ASSERT_EQ(f.openFile("keep.cf", FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
  setText(f, "changed");
  PlatformStorageFailNextWrites(1, ENOSPC);
  EXPECT_EQ(f.saveFile(), FS_SAVE_COPY_FAILED);
  PlatformStorageFailNextWrites(0, 0);
  EXPECT_EQ(fileText("keep.cf"), "original");

  fs::permissions(dir_.file("keep.cf"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(f.saveFile(), FS_SAVE_COPY_FAILED);  // read-only, as copying over it would be
  EXPECT_EQ(fileText("keep.cf"), "original");
  fs::permissions(dir_.file("keep.cf"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(f.saveFile(), FS_OK);
  EXPECT_EQ(fileText("keep.cf"), "changed");
}

TEST_F(FsFileManTest, SaveWithoutWorkingCopyCommits) {
  makeFile("direct.cf", "before");
  FsFileMan f;
  ASSERT_EQ(f.openFile("direct.cf", FS_FILE_WRITE), FS_OK);
  setText(f, "after");
  EXPECT_EQ(f.saveFile(), FS_OK);
  EXPECT_EQ(scratch::readFile(dir_.file("direct.cf")).find("before"), std::string::npos);
  EXPECT_NE(scratch::readFile(dir_.file("direct.cf")).find("after"), std::string::npos);
}

TEST_F(FsFileManTest, DestructionDeletesTheWorkingCopy) {
  makeFile("gone.cf", "x");
  {
    FsFileMan f;
    ASSERT_EQ(f.openFile("gone.cf", FS_FILE_COPY), FS_OK);
    EXPECT_EQ(workFiles(), 1u);
  }
  EXPECT_EQ(workFiles(), 0u);
  EXPECT_EQ(fileText("gone.cf"), "x");
}

// A working copy in the shared temporary folder is the owner's alone, whatever the project
// file allows; saving it back leaves the project file's own permission bits as they were
// (set-id bits are not passed on), and a file saved for the first time gets the mode of any new
// file in its folder.
TEST_F(FsFileManTest, WorkingCopiesArePrivateAndSavesKeepTheFilesPermissions) {
  constexpr fs::perms kShared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read;
  constexpr fs::perms kGroupAndOthers = fs::perms::group_all | fs::perms::others_all;
  scratch::writeFile(dir_.file("new"), "x");
  const fs::perms newFile = fs::status(dir_.file("new")).permissions();
  struct Case {
    const char* name;
    const char* file;
    DWORD mode;
    std::optional<fs::perms> before;
    fs::perms after;
  };
  const std::array<Case, 3> cases{{
      {"opened", "shared.cf", FS_FILE_WRITE | FS_FILE_COPY, kShared, kShared},
      {"opened, with set-id bits", "setid.cf", FS_FILE_WRITE | FS_FILE_COPY,
       kShared | fs::perms::set_uid | fs::perms::set_gid, kShared},
      {"created", "fresh.cf", FS_FILE_CREATE | FS_FILE_COPY, std::nullopt, newFile},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) {
      makeFile(c.file, "old");
      fs::permissions(dir_.file(c.file), *c.before, fs::perm_options::replace);
    }
    FsFileMan f;
    ASSERT_EQ(f.openFile(c.file, c.mode), FS_OK);
    ASSERT_NE(f.workingCopyName(), nullptr);
    EXPECT_EQ(fs::status(f.workingCopyName()).permissions() & kGroupAndOthers, fs::perms::none);
    EXPECT_EQ(f.saveFile(), FS_OK);
    EXPECT_EQ(f.CloseFile(), FS_OK);
    EXPECT_EQ(fs::status(dir_.file(c.file)).permissions(), c.after);
  }
}

// Another user who may write to the project's folder puts something of the user's under the
// name of the save's file while it is written (the watch holds the file's creation): a link to
// a private file, or the private file itself, renamed there. The save's file is its owner's
// alone while written; the private file keeps its content and permissions, the save fails, and
// the project file stays as it was, or absent.
TEST_F(FsFileManTest, WhatIsPutAtTheSavesFileNameIsNeitherTouchedNorTaken) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  enum class Put { link, renamed };
  struct Case {
    const char* name;
    Put put;
    bool fileExists;
  };
  const std::array<Case, 3> cases{{
      {"a link, the file saved for the first time", Put::link, false},
      {"the private file itself renamed there, the file saved for the first time", Put::renamed, false},
      {"the private file itself renamed there, over the file", Put::renamed, true},
  }};
  fs::create_directory(dir_.file("private"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string file = "doc" + std::to_string(i) + ".cf";
    const std::string victim = dir_.file("private/key" + std::to_string(i));
    scratch::writeFile(victim, "secret");
    fs::permissions(victim, kPrivate, fs::perm_options::replace);
    if (c.fileExists) makeFile(file, "old");
    const std::optional<fs::perms> before =
        c.fileExists ? std::optional(fs::status(dir_.file(file)).permissions()) : std::nullopt;
    FsFileMan f;
    ASSERT_EQ(f.openFile(file.c_str(), c.fileExists ? FS_FILE_WRITE | FS_FILE_COPY : FS_FILE_CREATE | FS_FILE_COPY),
              FS_OK);
    FsSecCl* s = nullptr;
    ASSERT_EQ(f.OpenSect("s", s, c.fileExists ? FS_OPEN_WRITE : FS_OPEN_CREATE), FS_OK);
    *s << "new";
    ASSERT_EQ(f.CloseSect("s"), FS_OK);
    std::vector<std::string> seen;
    std::vector<unsigned> modes;
    LONG saved = FS_OK;
    {
      test_support::OpenWatch watch(dir_.str(), kFsBesidePrefix, [&](const std::string& own, unsigned mode) {
        seen.push_back(own);
        modes.push_back(mode);
        if (c.put == Put::renamed) return fs::rename(victim, own);
        fs::remove(own);
        fs::create_symlink(victim, own);
      });
      if (!watch.active()) GTEST_SKIP() << "no watch on the folder (" << watch.why() << "): it needs CAP_SYS_ADMIN";
      saved = f.saveFile();
    }
    EXPECT_EQ(saved, FS_SAVE_COPY_FAILED);
    EXPECT_EQ(f.CloseFile(), FS_OK);
    ASSERT_EQ(seen.size(), 1u) << "the save writes a file of its own beside the project file";
    EXPECT_EQ(modes, std::vector<unsigned>{0600}) << "the save's file is its owner's alone while written";
    const std::string kept = c.put == Put::link ? victim : seen.front();
    EXPECT_EQ(fs::symlink_status(kept).permissions(), kPrivate);
    EXPECT_EQ(scratch::readFile(kept), "secret");
    if (!c.fileExists) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.file(file))));
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir_.file(file))));
    EXPECT_EQ(fileText(file), "old");
    EXPECT_EQ(fs::status(dir_.file(file)).permissions(), *before);
  }
}

// Another user who may write to the project's folder swaps a file of theirs, open to all, in at
// the project's name while the save writes its file beside it (the watch holds that file's
// creation). With the user's umask 077 the saved project keeps the mode of the project opened,
// the user's alone, never open to all as the swapped file was; a project of the user's own
// readable by all keeps its mode.
TEST_F(FsFileManTest, TheSavedFileNeverTakesTheModeOfAFileSwappedInByAnotherUser) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kReadable = kPrivate | fs::perms::group_read | fs::perms::others_read;
  const scratch::Umask userUmask(077);
  struct Case {
    const char* name;
    bool swapped;
    fs::perms before;
  };
  const std::array<Case, 2> cases{{
      {"another user's file open to all swapped in", true, kPrivate},
      {"the user's own project readable by all", false, kReadable},
  }};
  fs::create_directory(dir_.file("incoming"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string file = "swap" + std::to_string(i) + ".cf";
    makeFile(file, "old");
    fs::permissions(dir_.file(file), c.before, fs::perm_options::replace);
    // Made outside the watched folder: the watch's step must not open anything in it.
    const std::string theirs = dir_.file("incoming/" + file);
    scratch::writeFile(theirs, "theirs");
    if (!scratch::giveToAnotherUser(theirs, scratch::kOpenToAll))
      GTEST_SKIP() << "giving a file to another user needs root";
    FsFileMan f;
    ASSERT_EQ(f.openFile(file.c_str(), FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
    setText(f, "new");
    LONG saved = FS_FAILED;
    {
      test_support::OpenWatch watch(dir_.str(), kFsBesidePrefix, [&](const std::string&, unsigned) {
        if (c.swapped) fs::rename(theirs, dir_.file(file));
      });
      if (!watch.active()) GTEST_SKIP() << "no watch on the folder (" << watch.why() << "): it needs CAP_SYS_ADMIN";
      saved = f.saveFile();
    }
    EXPECT_EQ(saved, FS_OK);
    EXPECT_EQ(f.CloseFile(), FS_OK);
    EXPECT_EQ(fileText(file), "new");
    EXPECT_EQ(fs::symlink_status(dir_.file(file)).permissions(), c.before);
    struct stat st {};
    ASSERT_EQ(::lstat(dir_.file(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

// A file of the user's own, open to all, is renamed in at the name of the user's private project,
// or linked there, while a copy-mode save writes (the watch holds the save's file's creation),
// as another user who may write to the folder can do. The save keeps the bits of the project
// opened, read when it was opened: the project stays the user's alone, or the save is refused.
// The control, a project open to all with nothing put at its name, keeps its mode.
TEST_F(FsFileManTest, TheSavedFileKeepsTheModeOfTheProjectOpenedWhateverIsPutAtItsName) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  enum class Put { nothing, renamed, linked };
  struct Case {
    const char* name;
    Put put;
    fs::perms before;
  };
  const std::array<Case, 3> cases{{
      {"the user's file open to all renamed in", Put::renamed, kPrivate},
      {"the user's file open to all linked in", Put::linked, kPrivate},
      {"nothing put there, a project open to all (control)", Put::nothing, scratch::kOpenToAll},
  }};
  fs::create_directory(dir_.file("mine"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string file = "kept" + std::to_string(i) + ".cf";
    makeFile(file, "old");
    fs::permissions(dir_.file(file), c.before, fs::perm_options::replace);
    // Made outside the watched folder: the watch's step must not open anything in it.
    const std::string open = dir_.file("mine/" + file);
    scratch::writeFile(open, "open to all");
    fs::permissions(open, scratch::kOpenToAll, fs::perm_options::replace);
    FsFileMan f;
    ASSERT_EQ(f.openFile(file.c_str(), FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
    setText(f, "new");
    LONG saved = FS_FAILED;
    {
      test_support::OpenWatch watch(dir_.str(), kFsBesidePrefix, [&](const std::string&, unsigned) {
        std::error_code ec;
        if (c.put == Put::renamed) fs::rename(open, dir_.file(file), ec);
        if (c.put == Put::linked) {
          fs::remove(dir_.file(file), ec);
          fs::create_hard_link(open, dir_.file(file), ec);
        }
      });
      if (!watch.active()) GTEST_SKIP() << "no watch on the folder (" << watch.why() << "): it needs CAP_SYS_ADMIN";
      saved = f.saveFile();
    }
    EXPECT_EQ(f.CloseFile(), FS_OK);
    if (saved != FS_OK) {
      EXPECT_NE(c.put, Put::nothing) << "the control saves";
      continue;
    }
    EXPECT_EQ(fileText(file), "new");
    EXPECT_EQ(fs::symlink_status(dir_.file(file)).permissions(), c.before);
    if (c.put == Put::linked) {
      EXPECT_EQ(scratch::readFile(open), "open to all") << "the other name is untouched";
    }
  }
}

// A copy-mode project made with FS_FILE_CREATE, over the user's private project or new and
// saved twice, while a file of the user's own open to all is renamed in at its name after the
// save's check of the name (the watch holds the save's file's creation). The bits are judged
// once, at the create, from the file then standing there (or a new file's default): the project
// stays the user's alone, or the save is refused. The controls, nothing put there, save.
TEST_F(FsFileManTest, ACreatedProjectsSavesKeepTheBitsJudgedAtTheCreate) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  const scratch::Umask userUmask(077);
  enum class Kind { createOverExisting, createdThenSavedAgain };
  struct Case {
    const char* name;
    Kind kind;
    bool renamedIn;
  };
  const std::array<Case, 4> cases{{
      {"created over the user's private project, the user's file open to all renamed in", Kind::createOverExisting,
       true},
      {"created over the user's private project, nothing put there (control)", Kind::createOverExisting, false},
      {"new project saved twice, the user's file open to all renamed in at the second", Kind::createdThenSavedAgain,
       true},
      {"new project saved twice, nothing put there (control)", Kind::createdThenSavedAgain, false},
  }};
  fs::create_directory(dir_.file("mine"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string file = "made" + std::to_string(i) + ".cf";
    if (c.kind == Kind::createOverExisting) {
      makeFile(file, "old");
      fs::permissions(dir_.file(file), kPrivate, fs::perm_options::replace);
    }
    // Made outside the watched folder: the watch's step must not open anything in it.
    const std::string open = dir_.file("mine/" + file);
    scratch::writeFile(open, "open to all");
    fs::permissions(open, scratch::kOpenToAll, fs::perm_options::replace);
    FsFileMan f;
    ASSERT_EQ(f.openFile(file.c_str(), FS_FILE_CREATE | FS_FILE_COPY), FS_OK);
    FsSecCl* s = nullptr;
    ASSERT_EQ(f.OpenSect("s", s, FS_OPEN_CREATE), FS_OK);
    *s << "new";
    ASSERT_EQ(f.CloseSect("s"), FS_OK);
    if (c.kind == Kind::createdThenSavedAgain) {
      ASSERT_EQ(f.saveFile(), FS_OK);
      EXPECT_EQ(fs::symlink_status(dir_.file(file)).permissions(), kPrivate) << "the first save";
      setText(f, "newer");
    }
    LONG saved = FS_FAILED;
    {
      test_support::OpenWatch watch(dir_.str(), kFsBesidePrefix, [&](const std::string&, unsigned) {
        std::error_code ec;
        if (c.renamedIn) fs::rename(open, dir_.file(file), ec);
      });
      if (!watch.active()) GTEST_SKIP() << "no watch on the folder (" << watch.why() << "): it needs CAP_SYS_ADMIN";
      saved = f.saveFile();
    }
    EXPECT_EQ(f.CloseFile(), FS_OK);
    if (saved != FS_OK) {
      EXPECT_TRUE(c.renamedIn) << "the control saves";
      continue;
    }
    EXPECT_EQ(fs::symlink_status(dir_.file(file)).permissions(), kPrivate);
  }
}

// The files made without a name, the compound file ("Fs...", also in copy mode once saved) and
// the plain stream file ("FS..."), are their owner's alone as every temporary file, under a
// umask that would leave a new file readable by all.
TEST_F(FsFileManTest, FilesMadeWithoutANameAreTheOwnersAlone) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  const scratch::Umask userUmask(002);
  for (const DWORD mode : {DWORD{FS_FILE_CREATE}, DWORD{FS_FILE_CREATE | FS_FILE_COPY}}) {
    SCOPED_TRACE((mode & FS_FILE_COPY) != 0 ? "compound file, copy mode" : "compound file");
    FsFileMan compound;
    ASSERT_EQ(compound.openFile("", mode), FS_OK);
    ASSERT_NE(compound.fileName(), nullptr);
    const std::string made = compound.fileName();
    if ((mode & FS_FILE_COPY) != 0) {
      EXPECT_EQ(compound.saveFile(), FS_OK);
    }
    EXPECT_EQ(fs::symlink_status(made).permissions(), kPrivate);
    EXPECT_EQ(compound.CloseFile(), FS_OK);
    EXPECT_EQ(fs::symlink_status(made).permissions(), kPrivate) << "also once committed";
    fs::remove(made);
  }
  FsStdFile plain;
  ASSERT_EQ(plain.openFile("", std::ios::out | std::ios::trunc), 0);
  plain << "text";
  EXPECT_EQ(fs::symlink_status(plain.fileName()).permissions(), kPrivate);
  EXPECT_EQ(plain.remove(), 0);
}

// A colleague's group-shared project in the team's folder, opened for writing and saved, stays
// group-shared under any umask of the user, through the commit and through the copy-mode save,
// and keeps the team's group (the saver here may give any group); the user's own project is
// the control.
TEST_F(FsFileManTest, AColleaguesProjectSavedStaysGroupShared) {
  constexpr fs::perms kGroupShared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::group_write | fs::perms::others_read;
  std::vector<std::string> unmade;
  int row = 0;
  for (const mode_t mask : {002, 022, 077}) {
    const scratch::Umask userUmask(mask);
    for (const DWORD mode : {DWORD{FS_FILE_WRITE}, DWORD{FS_FILE_WRITE | FS_FILE_COPY}}) {
      for (const bool colleagues : {true, false}) {
        const std::string name = std::string(colleagues ? "a colleague's project" : "the user's own (control)") +
                                 ((mode & FS_FILE_COPY) != 0 ? ", copy-mode save" : ", commit") + ", umask 0" +
                                 std::to_string(mask / 8) + std::to_string(mask % 8);
        SCOPED_TRACE(name);
        const std::string file = "team" + std::to_string(row++) + ".cf";
        makeFile(file, "old");
        fs::permissions(dir_.file(file), kGroupShared, fs::perm_options::replace);
        if (colleagues && !scratch::giveToAnotherUser(dir_.file(file), kGroupShared)) {
          unmade.push_back(name);
          continue;
        }
        FsFileMan f;
        ASSERT_EQ(f.openFile(file.c_str(), mode), FS_OK);
        setText(f, "new");
        EXPECT_EQ(f.saveFile(), FS_OK);
        EXPECT_EQ(f.CloseFile(), FS_OK);
        EXPECT_EQ(fileText(file), "new");
        EXPECT_EQ(fs::symlink_status(dir_.file(file)).permissions(), kGroupShared);
        struct stat st {};
        ASSERT_EQ(::lstat(dir_.file(file).c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, colleagues ? scratch::kAnotherUser : ::getegid()) << "the team's group stays";
      }
    }
  }
  if (unmade.empty()) return;
  if (::geteuid() == 0) ADD_FAILURE() << "could not give the file to another user";
  GTEST_SKIP() << "giving a file to another user needs root: " << unmade.size() << " rows not run";
}

// The file system reports a write error only at the sync or at the close of the save's new file
// (a network share, a user-space file system, a quota on delayed allocation): the save reports
// the failure, the project stays byte for byte, nothing is left beside it, and the next save,
// the fault gone, succeeds. The control has no fault.
TEST_F(FsFileManTest, ASaveFailingAtSyncOrCloseKeepsTheFileAndTheNextSaveWorks) {
  struct Fault {
    const char* name;
    void (*arm)(int count, int err);
  };
  const std::array<Fault, 3> faults{{
      {"an error at the sync", PlatformFilesFailNextSyncs},
      {"an error at the close", PlatformFilesFailNextCloses},
      {"no fault (control)", nullptr},
  }};
  for (size_t i = 0; i < faults.size(); ++i) {
    const Fault& fault = faults[i];
    SCOPED_TRACE(fault.name);
    const std::string file = "io" + std::to_string(i) + ".cf";
    makeFile(file, "old");
    const std::string before = scratch::readFile(dir_.file(file));
    FsFileMan f;
    ASSERT_EQ(f.openFile(file.c_str(), FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
    setText(f, "new");
    if (fault.arm != nullptr) fault.arm(1, EIO);
    const LONG saved = f.saveFile();
    if (fault.arm != nullptr) fault.arm(0, 0);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.str())) {
      const std::string leaf = e.path().filename().string();
      if (leaf.rfind(file, 0) == 0 || leaf.rfind(kFsBesidePrefix, 0) == 0) names.insert(leaf);
    }
    EXPECT_EQ(names, std::set<std::string>{file}) << "nothing is left beside the file";
    if (fault.arm == nullptr) {
      EXPECT_EQ(saved, FS_OK);
      EXPECT_EQ(fileText(file), "new");
      continue;
    }
    EXPECT_EQ(saved, FS_SAVE_COPY_FAILED);
    EXPECT_EQ(scratch::readFile(dir_.file(file)), before) << "the project stays byte for byte";
    EXPECT_EQ(f.saveFile(), FS_OK) << "the next save, the fault gone";
    EXPECT_EQ(f.CloseFile(), FS_OK);
    EXPECT_EQ(fileText(file), "new");
  }
}

// The file manager's saves of a project on a failing file system: how each opens it, and the
// failure it reports. (Named: the suite compiles in unity batches.)
namespace fileman_saves {
enum class Save { copySaveFile, commitSaveFile, commitCloseFile };
struct SaveMode {
  const char* name;
  Save save;
  DWORD open;
  LONG failure;
};
constexpr std::array<SaveMode, 3> kSaveModes{{
    {"copy mode, saveFile", Save::copySaveFile, FS_FILE_WRITE | FS_FILE_COPY, FS_SAVE_COPY_FAILED},
    {"commit mode, saveFile", Save::commitSaveFile, FS_FILE_WRITE, FS_FAILED},
    {"commit mode, CloseFile", Save::commitCloseFile, FS_FILE_WRITE, FS_FAILED},
}};
}  // namespace fileman_saves

// Each save of the file manager on a failing file system, one fault at a time, aimed at the save
// of the project itself (not the working copy's): the copy mode's saveFile, the commit mode's
// saveFile and CloseFile. A failed write-back at the close (the data kept or lost) or at the
// sync is reported with the project byte for byte, and the next save works; a folder that
// cannot be synced is reported with the new project in place; a rename reported failed though
// done, and a file system without rename flags, save. The control has no fault.
TEST_F(FsFileManTest, EachSaveOnAFailingFileSystemReportsWhatHappened) {
  struct Fault {
    const char* name;
    std::function<void(bool on)> arm;
    bool failed;
    bool saved;
  };
  const std::array<Fault, 7> faults{{
      {"the close fails, the data kept", [](bool on) { PlatformFilesFailNextCloses(on ? 1 : 0, EIO); }, true, false},
      {"the close fails, the data lost", [](bool on) { PlatformFilesFailNextClosesLosingData(on ? 1 : 0, EIO); }, true,
       false},
      {"the sync fails", [](bool on) { PlatformFilesFailNextSyncs(on ? 1 : 0, EIO); }, true, false},
      {"the folder's sync fails", [](bool on) { PlatformFilesFailNextFolderSyncs(on ? 1 : 0, EIO); }, true, true},
      {"a rename reported failed though done", [](bool on) { PlatformFilesFailNextRenamesDone(on ? 1 : 0, EIO); },
       false, true},
      {"rename flags refused", [](bool on) { PlatformFilesRefuseRenameFlags(on); }, false, true},
      {"no fault (control)", [](bool) {}, false, true},
  }};
  const std::string beside = dir_.str() + "/.~";
  int row = 0;
  using fileman_saves::Save;
  for (const fileman_saves::SaveMode& mode : fileman_saves::kSaveModes) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(mode.name) + ", " + fault.name);
      const std::string file = "faulty" + std::to_string(row++) + ".cf";
      makeFile(file, "old");
      const std::string before = scratch::readFile(dir_.file(file));
      FsFileMan f;
      ASSERT_EQ(f.openFile(file.c_str(), mode.open), FS_OK);
      setText(f, "new");
      // Armed when the project's own new file is about to be synced.
      PlatformFilesWatchSaves([&](const char* step, const char* name) {
        if (std::string(step) == "sync" && std::string(name).rfind(beside, 0) == 0) fault.arm(true);
      });
      const LONG saved = mode.save == Save::commitCloseFile ? f.CloseFile() : f.saveFile();
      PlatformFilesWatchSaves(nullptr);
      fault.arm(false);
      EXPECT_EQ(saved, fault.failed ? mode.failure : FS_OK);
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(dir_.str())) {
        const std::string leaf = e.path().filename().string();
        if (leaf.rfind(file, 0) == 0 || leaf.rfind(".~", 0) == 0) names.insert(leaf);
      }
      EXPECT_EQ(names, std::set<std::string>{file}) << "nothing is left beside the file";
      if (!fault.saved) {
        EXPECT_EQ(scratch::readFile(dir_.file(file)), before) << "the project stays byte for byte";
        if (mode.save != Save::commitCloseFile) EXPECT_EQ(f.saveFile(), FS_OK) << "the next save, the fault gone";
      }
      if (mode.save != Save::commitCloseFile) EXPECT_EQ(f.CloseFile(), FS_OK);
      EXPECT_EQ(fileText(file), fault.saved || mode.save != Save::commitCloseFile ? "new" : "old");
    }
  }
}

// The same saves on a real failing file system: a FUSE pass-through of the test's own holds the
// project (the working copies stay in TMP, outside it) and fails one kind of call of the save
// until it returns, the sync (or has none: the kernel then reports it done), the close (the data
// kept or lost), a write, the rename (not done, or done and reported failed) or the folder's
// sync. A save that fails is reported failed with the project byte for byte, and the next save
// works; one reported done, or whose folder alone could not be synced (reported), has the new
// project in place. Every fault is met; nothing is left beside the file. The control has no fault.
TEST_F(FsFileManTest, EachSaveOnAFailingFuseFileSystemReportsWhatHappened) {
  using test_support::FuseFault;
  constexpr DWORD kWatchdogMs = 120'000;
  struct Fault {
    const char* name;
    std::optional<FuseFault> fault;
    bool failed;
    bool saved;
  };
  const std::array<Fault, 9> faults{{
      {"the close fails, the data kept", FuseFault::kCloseFailsKeepingData, true, false},
      {"the close fails, the data lost", FuseFault::kCloseFailsLosingData, true, false},
      {"the sync fails", FuseFault::kSyncFails, true, false},
      {"the sync is not supported", FuseFault::kSyncUnsupported, false, true},
      {"a write fails", FuseFault::kWriteFails, true, false},
      {"the rename fails", FuseFault::kRenameFails, true, false},
      {"the rename is done and reported failed", FuseFault::kRenameDoneReportedFailed, false, true},
      {"the folder's sync fails", FuseFault::kFolderSyncFails, true, true},
      {"no fault (control)", std::nullopt, false, true},
  }};
  const test_support::Watchdog watchdog(kWatchdogMs, "a save on the FUSE pass-through");
  using fileman_saves::Save;
  for (const fileman_saves::SaveMode& mode : fileman_saves::kSaveModes) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(mode.name) + ", " + fault.name);
      test_support::FusePassthrough fuse;
      if (!fuse.active()) GTEST_SKIP() << "no FUSE pass-through: " << fuse.why();
      const std::string file = fuse.folder() + "/faulty.cf";
      makeFile(file, "old");
      const std::string before = scratch::readFile(file);
      FsFileMan f;
      ASSERT_EQ(f.openFile(file.c_str(), mode.open), FS_OK);
      setText(f, "new");
      // Until the call returns: the commit mode's CloseFile commits again as it releases the file.
      if (fault.fault) fuse.failEach(*fault.fault, EIO);
      const LONG saved = mode.save == Save::commitCloseFile ? f.CloseFile() : f.saveFile();
      fuse.disarm();
      EXPECT_EQ(fuse.faultsDone() > 0, fault.fault.has_value()) << "the fault is met";
      EXPECT_EQ(saved, fault.failed ? mode.failure : FS_OK);
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(fuse.folder())) names.insert(e.path().filename().string());
      EXPECT_EQ(names, std::set<std::string>{"faulty.cf"}) << "nothing is left beside the file";
      if (!fault.saved) {
        EXPECT_TRUE(scratch::readFile(file) == before) << "the project stays byte for byte";
        if (mode.save != Save::commitCloseFile) EXPECT_EQ(f.saveFile(), FS_OK) << "the next save, the fault gone";
      }
      if (mode.save != Save::commitCloseFile) EXPECT_EQ(f.CloseFile(), FS_OK);
      EXPECT_EQ(fileText(file), fault.saved || mode.save != Save::commitCloseFile ? "new" : "old");
    }
  }
}

// Saves of the file manager by a second local user (uid 65534), in copy and commit mode, keep
// who may use the project: a group the user is in besides its own, a group the user is not in, an
// access list naming a colleague, a folder the user may not write (by a save into the file itself
// where a new file cannot keep them). The control, the user's own project in its own folder, gets
// a new file in place.
TEST_F(FsFileManTest, SavesByASecondUserKeepWhoMayUseTheProject) {
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  constexpr fs::perms kShared =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
  struct Case {
    const char* name;
    bool folderIsTheUsers;
    uid_t owner;
    gid_t group;
    const char* acl;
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
  fs::permissions(dir_.str(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string folder = dir_.str() + "/shared";
  const std::string path = folder + "/project.cf";
  for (const DWORD open : {FS_FILE_WRITE | FS_FILE_COPY, FS_FILE_WRITE}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string((open & FS_FILE_COPY) != 0 ? "copy mode, " : "commit mode, ") + c.name);
      fs::remove_all(folder);
      fs::create_directory(folder);
      if (c.folderIsTheUsers)
        ASSERT_EQ(::chown(folder.c_str(), test_support::kSecondUser, test_support::kSecondUser), 0);
      makeFile(path, "old");
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
      fs::permissions(path, kShared, fs::perm_options::replace);
      if (c.acl != nullptr) ASSERT_TRUE(test_support::setAccessAcl(path, c.acl));
      const std::string aclBefore = test_support::accessAcl(path);
      struct stat before {};
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);
      EXPECT_TRUE(test_support::asSecondUser([&] {
        ::setenv("TMP", "/tmp", 1);  // the working copy where the user may make one
        FsFileMan f;
        if (f.openFile(path.c_str(), open) != FS_OK) return false;
        setText(f, "new");
        return f.saveFile() == FS_OK && f.CloseFile() == FS_OK;
      }));
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(fileText(path), "new");
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_gid, c.group);
      EXPECT_EQ(fs::symlink_status(path).permissions(), kShared);
      EXPECT_EQ(test_support::accessAcl(path), aclBefore);
      EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile) << "saved into the file itself, or a new file in place";
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
      EXPECT_EQ(names, std::set<std::string>{"project.cf"}) << "nothing is left beside the project";
    }
  }
}

// Another user of a shared folder (no sticky bit) puts a file of theirs, open to all, at the
// project's name while a copy-mode save of a second local user's private project is under way
// (after the save checked the name, before the put-in-place looks at the target): the project's
// content goes neither into that file nor to its owner. The control puts nothing there.
TEST_F(FsFileManTest, ACopyModeSaveGivesTheProjectToNoOneWhoPutAFileAtItsName) {
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(dir_.str(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string folder = dir_.str() + "/shared";
  const std::string path = folder + "/project.cf";
  const std::string theirs = folder + "/theirs.cf";
  for (const bool put : {true, false}) {
    SCOPED_TRACE(put ? "another user's file put at the name" : "nothing put there (control)");
    fs::remove_all(folder);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    makeFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
    fs::permissions(path, kPrivate, fs::perm_options::replace);
    makeFile(theirs, "theirs");
    ASSERT_EQ(::chown(theirs.c_str(), test_support::kColleague, test_support::kColleague), 0);
    fs::permissions(theirs, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec,
                    fs::perm_options::replace);
    const std::string theirsBefore = scratch::readFile(theirs);
    EXPECT_TRUE(test_support::asSecondUser([&] {
      ::setenv("TMP", "/tmp", 1);  // the working copy where the user may make one
      FsFileMan f;
      if (f.openFile(path.c_str(), FS_FILE_WRITE | FS_FILE_COPY) != FS_OK) return false;
      setText(f, "new");
      // At the project's own save, not that of the working copy.
      PlatformFilesWatchSaves([&](const char* step, const char* name) {
        if (put && std::string(step) == "judge" && std::string(name).rfind(folder, 0) == 0)
          (void)::rename(theirs.c_str(), path.c_str());
      });
      const LONG saved = f.saveFile();
      PlatformFilesWatchSaves(nullptr);
      return saved == FS_OK && f.CloseFile() == FS_OK;
    }));
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(fileText(path), "new");
    EXPECT_EQ(after.st_uid, test_support::kSecondUser) << "the owner of the project opened";
    EXPECT_EQ(fs::symlink_status(path).permissions(), kPrivate);
    EXPECT_EQ(test_support::accessAcl(path), "u::rw-,g::---,o::---");
  }
}

// A save's file beside the project file has a name nobody can foresee: one taken beforehand
// under a name of process and thread ids, as another user of the folder could take it, neither
// stops the save nor is touched by it.
TEST_F(FsFileManTest, ANameTakenBesideTheFileDoesNotStopTheSave) {
  makeFile("taken.cf", "old");
  const fs::path target = fs::canonical(dir_.file("taken.cf"));
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%08x%08x.save", static_cast<unsigned>(GetCurrentProcessId()),
                static_cast<unsigned>(GetCurrentThreadId()));
  const fs::path planted = target.string() + suffix;
  fs::create_directory(planted);
  scratch::writeFile((planted / "inside").string(), "theirs");
  FsFileMan f;
  ASSERT_EQ(f.openFile("taken.cf", FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
  setText(f, "new");
  EXPECT_EQ(f.saveFile(), FS_OK);
  EXPECT_EQ(f.CloseFile(), FS_OK);
  EXPECT_EQ(fileText("taken.cf"), "new");
  EXPECT_EQ(scratch::readFile((planted / "inside").string()), "theirs");
  size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(dir_.str()))
    if (entry.path().filename().string().rfind("taken.cf", 0) == 0) ++beside;
  EXPECT_EQ(beside, 2u) << "the file and the folder put there; nothing of the save is left";
}

namespace {

constexpr fs::perms kSharedFolder = fs::perms::all;  // writable by all, no sticky bit
constexpr fs::perms kProjectMode =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kSecretMode = fs::perms::owner_read | fs::perms::owner_write;

// TMP is a folder every user may write, without the sticky bit: anyone can rename entries in it.
// The system's temporary folder is one of the test's, its owner's alone.
class SharedTmpTest : public FsFileManTest {
 protected:
  SharedTmpTest()
      : shared_(makeFolder("shared", kSharedFolder)),
        system_(makeFolder("system", fs::perms::owner_all)),
        sharedTmp_("TMP", shared_.c_str()),
        systemTemp_(system_.string()) {}

  fs::path makeFolder(const char* name, fs::perms perms) const {
    const fs::path folder = fs::path(dir_.str()) / name;
    fs::create_directories(folder);
    fs::permissions(folder, perms);
    return folder;
  }
  // A file of the user's with its content and mode, in a folder no other user could reach.
  struct Kept {
    fs::path path;
    std::string bytes;
    fs::perms mode;
  };
  Kept keep(const fs::path& path, fs::perms mode) const {
    fs::permissions(path, mode);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return {path, scratch::readFile(path.string()), mode};
  }
  static void expectUnchanged(const Kept& kept) {
    EXPECT_EQ(fs::symlink_status(kept.path).type(), fs::file_type::regular);
    EXPECT_EQ(scratch::readFile(kept.path.string()), kept.bytes);
    EXPECT_EQ(fs::status(kept.path).permissions(), kept.mode);
  }
  // What a link planted at a name may lead to: a private file and another project of the user's.
  struct LinkCase {
    const char* name;
    const Kept& target;
  };
  struct LinkTargets {
    Kept secret;
    Kept other;
    std::array<LinkCase, 2> cases() const {
      return {{{"a link to a private file", secret}, {"a link to another project", other}}};
    }
  };
  LinkTargets makeLinkTargets() {
    const fs::path mine = makeFolder("mine", fs::perms::owner_all);
    makeFile((mine / "other.cf").string(), "other project");
    scratch::writeFile((mine / "secret.txt").string(), "secret");
    return {keep(mine / "secret.txt", kSecretMode), keep(mine / "other.cf", kProjectMode)};
  }

  fs::path shared_;
  fs::path system_;
  scratch::EnvVar sharedTmp_;
  scratch::SystemTempFolder systemTemp_;
};

// Another user of a shared folder, played in-process: while armed, each entry that appears in
// the folder (made or moved in) is replaced at once by a link to `target`; a folder is renamed
// away first. Its own links are left alone.
class EntryReplacer {
 public:
  EntryReplacer(const fs::path& folder, const fs::path& target)
      : folder_(folder), target_(target), watch_(::inotify_init1(IN_CLOEXEC)), stop_(::eventfd(0, EFD_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    thread_ = std::thread([this] { run(); });
  }
  ~EntryReplacer() {
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    thread_.join();
    ::close(watch_);
    ::close(stop_);
  }
  EntryReplacer(const EntryReplacer&) = delete;
  EntryReplacer& operator=(const EntryReplacer&) = delete;

  void arm(bool armed) { armed_ = armed; }
  int replaced() const { return replaced_; }

 private:
  void run() {
    alignas(inotify_event) char events[16 * 1024];
    pollfd waits[2] = {{watch_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (::poll(waits, 2, -1) > 0 && (waits[1].revents & POLLIN) == 0) {
      const ssize_t n = ::read(watch_, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (armed_ && event->len > 0) replace(folder_ / event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  void replace(const fs::path& entry) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    const int n = ++replaced_;
    if (S_ISDIR(st.st_mode)) ::rename(entry.c_str(), (folder_ / ("moved" + std::to_string(n))).c_str());
    const fs::path link = folder_ / ("link" + std::to_string(n));
    if (::symlink(target_.c_str(), link.c_str()) == 0) ::rename(link.c_str(), entry.c_str());
  }

  fs::path folder_;
  fs::path target_;
  int watch_;
  int stop_;
  std::atomic<bool> armed_{false};
  std::atomic<int> replaced_{0};
  std::thread thread_;
};

}  // namespace

// The folder of each working copy is its own, its owner's alone, below a folder in which no
// other user can rename entries: TMP (or with TMP unset the current folder) when it is one,
// else the system's temporary folder; copy and folder go when the file is closed.
TEST_F(SharedTmpTest, WorkingCopiesAreMadeOnlyBelowAFolderOthersCannotRenameEntriesIn) {
  makeFile("doc.cf", "old");
  const fs::path project = fs::canonical(dir_.file("doc.cf"));
  struct Case {
    const char* name;
    const char* tmp;   // null: TMP unset
    fs::path current;  // the current folder
    fs::path base;     // where the copy's folder goes
  };
  const fs::path work = fs::canonical(dir_.str() + "/work");
  const std::array<Case, 3> cases{{
      {"TMP writable by all", shared_.c_str(), dir_.str(), system_},
      {"TMP unset, the current folder writable by all", nullptr, shared_, system_},
      {"TMP its owner's", work.c_str(), dir_.str(), work},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::EnvVar tmp("TMP", c.tmp);
    fstest::CwdGuard cwd(c.current.string());
    FsFileMan f;
    ASSERT_EQ(f.openFile(project.c_str(), FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
    ASSERT_NE(f.workingCopyName(), nullptr);
    const fs::path folder = fs::path(f.workingCopyName()).parent_path();
    EXPECT_EQ(folder.parent_path(), c.base);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    setText(f, "new");
    EXPECT_EQ(f.saveFile(), FS_OK);
    EXPECT_EQ(f.CloseFile(), FS_OK);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(fileText(project.string()), "new");
  }
  EXPECT_TRUE(fs::is_empty(shared_));
  EXPECT_TRUE(fs::is_empty(system_));
}

// With no such folder at all a working copy is refused, and nothing is left anywhere.
TEST_F(SharedTmpTest, WithoutAFolderOthersCannotRenameEntriesInAWorkingCopyIsRefused) {
  makeFile("doc.cf", "old");
  const fs::perms before = fs::status(dir_.file("doc.cf")).permissions();
  const scratch::SystemTempFolder systemShared(shared_.string());
  struct Case {
    const char* name;
    const char* file;
    DWORD mode;
  };
  const std::array<Case, 3> cases{{{"opened", "doc.cf", FS_FILE_WRITE | FS_FILE_COPY},
                                   {"opened read-only", "doc.cf", FS_FILE_COPY},
                                   {"created", "fresh.cf", FS_FILE_CREATE | FS_FILE_COPY}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FsFileMan f;
    EXPECT_EQ(f.openFile(c.file, c.mode), FS_REFUSED);
    EXPECT_EQ(f.storage(), nullptr);
    EXPECT_EQ(f.workingCopyName(), nullptr);
  }
  EXPECT_TRUE(fs::is_empty(shared_));
  EXPECT_TRUE(fs::is_empty(system_));
  EXPECT_FALSE(fs::exists(dir_.file("fresh.cf")));
  EXPECT_EQ(fileText("doc.cf"), "old");
  EXPECT_EQ(fs::status(dir_.file("doc.cf")).permissions(), before);
}

// Another user replaces each new entry of the shared TMP by a link to one of the user's files,
// while the working copy is opened, or while it is committed and copied back by the save: the
// linked file keeps its content and mode, and the save writes the project and only that.
TEST_F(SharedTmpTest, ALinkPutAtEachNewNameInTmpTouchesNothingItNames) {
  const fs::path mine = makeFolder("mine", fs::perms::owner_all);
  makeFile((mine / "other.cf").string(), "other project");
  scratch::writeFile((mine / "secret.txt").string(), "secret");
  const Kept other = keep(mine / "other.cf", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const Kept secret = keep(mine / "secret.txt", kSecretMode);
  // A large project makes each of the component's steps slow enough for the other user.
  const std::string large(1 << 20, 'x');
  enum class Armed { atOpen, atSave };
  struct Case {
    const char* name;
    Armed armed;
    const Kept& target;
  };
  const std::array<Case, 4> cases{{
      {"at open, to another project", Armed::atOpen, other},
      {"at open, to a private file", Armed::atOpen, secret},
      {"at commit and save, to another project", Armed::atSave, other},
      {"at commit and save, to a private file", Armed::atSave, secret},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeFile("doc.cf", large.c_str());
    fs::permissions(dir_.file("doc.cf"), kProjectMode);
    {
      EntryReplacer otherUser(shared_, c.target.path);
      FsFileMan f;
      otherUser.arm(c.armed == Armed::atOpen);
      ASSERT_EQ(f.openFile("doc.cf", FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
      otherUser.arm(true);
      EXPECT_EQ(text(f), large);
      setText(f, "new");
      EXPECT_EQ(f.saveFile(), FS_OK);
      EXPECT_EQ(f.CloseFile(), FS_OK);
      EXPECT_EQ(otherUser.replaced(), 0) << "nothing of ours appeared in TMP";
    }
    expectUnchanged(other);
    expectUnchanged(secret);
    EXPECT_EQ(fileText("doc.cf"), "new");
    EXPECT_EQ(fs::status(dir_.file("doc.cf")).permissions(), kProjectMode);
  }
}

// The save writes the file that was opened: when the name has come to refer to another file since
// (a link to one of the user's private files, or another file moved there) nothing is written
// and the save is refused; a link the user made before opening is saved through.
TEST_F(SharedTmpTest, TheSaveWritesOnlyTheFileThatWasOpened) {
  const fs::path mine = makeFolder("mine", fs::perms::owner_all);
  const fs::path project = fs::path(dir_.str()) / "doc.cf";
  struct Case {
    const char* name;
    const char* opened;                          // the name opened, in the test's folder
    std::function<void(const fs::path&)> after;  // what becomes of the project after opening
    LONG result;
  };
  const std::array<Case, 3> cases{{
      {"swapped for a link to a private file", "doc.cf",
       [&mine](const fs::path& name) {
         fs::remove(name);
         fs::create_symlink(mine / "secret.txt", name);
       },
       FS_REFUSED},
      {"swapped for another file", "doc.cf",
       [&mine](const fs::path& name) {
         const fs::path incoming = name.string() + ".incoming";
         fs::copy_file(mine / "other.cf", incoming);
         fs::permissions(incoming, kProjectMode);
         fs::rename(incoming, name);
       },
       FS_REFUSED},
      {"a link made before opening", "link.cf", [](const fs::path&) {}, FS_OK},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(mine);
    makeFolder("mine", fs::perms::owner_all);
    makeFile((mine / "other.cf").string(), "other project");
    scratch::writeFile((mine / "secret.txt").string(), "secret");
    const Kept other = keep(mine / "other.cf", kProjectMode);
    const Kept secret = keep(mine / "secret.txt", kSecretMode);
    fs::remove(project);
    makeFile(project.string(), "old");
    fs::remove(dir_.file("link.cf"));
    fs::create_symlink(project, dir_.file("link.cf"));
    FsFileMan f;
    ASSERT_EQ(f.openFile(c.opened, FS_FILE_WRITE | FS_FILE_COPY), FS_OK);
    setText(f, "new");
    c.after(project);
    fs::last_write_time(project, fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(f.saveFile(), c.result);
    expectUnchanged(secret);
    if (c.result == FS_OK) {
      expectUnchanged(other);
      EXPECT_EQ(fileText(project.string()), "new");
      EXPECT_EQ(f.saveFile(), FS_OK) << "the file saved is the one the next save expects";
      EXPECT_TRUE(fs::is_symlink(dir_.file("link.cf")));
    } else {
      EXPECT_EQ(scratch::readFile(project.string()), fs::is_symlink(project) ? secret.bytes : other.bytes);
    }
    EXPECT_EQ(f.CloseFile(), FS_OK);
  }
}

// Creating as a working copy over a name at which another user put a link (in a folder they
// may write) takes nothing through the link as the file to replace: the save writes neither
// the link nor what it names and is refused while the link stands; once the name is free it
// writes a file of its own there.
TEST_F(SharedTmpTest, CreatingAsWorkingCopyOverALinkNeverSavesThroughIt) {
  const LinkTargets targets = makeLinkTargets();
  const Kept& secret = targets.secret;
  const Kept& other = targets.other;
  const fs::path name = shared_ / "new.cf";
  for (const LinkCase& c : targets.cases()) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.target.path, name);
    FsFileMan f;
    ASSERT_EQ(f.openFile(name.c_str(), FS_FILE_CREATE | FS_FILE_COPY), FS_OK);
    FsSecCl* s = nullptr;
    ASSERT_EQ(f.OpenSect("s", s, FS_OPEN_CREATE), FS_OK);
    *s << "new";
    ASSERT_EQ(f.CloseSect("s"), FS_OK);
    EXPECT_EQ(f.saveFile(), FS_REFUSED);
    EXPECT_TRUE(fs::is_symlink(name));
    expectUnchanged(secret);
    expectUnchanged(other);
    fs::remove(name);
    EXPECT_EQ(f.saveFile(), FS_OK);
    EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::regular);
    EXPECT_EQ(fileText(name.string()), "new");
    EXPECT_EQ(f.CloseFile(), FS_OK);
    expectUnchanged(secret);
    expectUnchanged(other);
    fs::remove(name);
  }
}

// A plain create over a link planted at the name is refused and writes nothing through it; once
// the link is gone the create makes its own file there.
TEST_F(SharedTmpTest, CreatingOverALinkNeverWritesThroughIt) {
  const LinkTargets targets = makeLinkTargets();
  const Kept& secret = targets.secret;
  const Kept& other = targets.other;
  const fs::path name = shared_ / "new.cf";
  for (const LinkCase& c : targets.cases()) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.target.path, name);
    FsFileMan f;
    EXPECT_NE(f.openFile(name.c_str(), FS_FILE_CREATE), FS_OK);
    EXPECT_TRUE(fs::is_symlink(name));
    expectUnchanged(secret);
    expectUnchanged(other);
    fs::remove(name);
    ASSERT_EQ(f.openFile(name.c_str(), FS_FILE_CREATE), FS_OK);
    EXPECT_EQ(f.CloseFile(), FS_OK);
    EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::regular);
    fs::remove(name);
  }
}

// The files made without a name, a compound file and a plain stream file, go below a folder in
// which no other user can rename entries: TMP (with TMP unset the current folder) when it is
// one, else the system's temporary folder; with none of them nothing is made.
TEST_F(SharedTmpTest, FilesMadeWithoutANameLieOnlyBelowAFolderOthersCannotRenameEntriesIn) {
  const fs::path work = fs::canonical(dir_.str() + "/work");
  struct Case {
    const char* name;
    const char* tmp;  // null: TMP unset
    fs::path base;    // empty: nothing is made
  };
  const std::array<Case, 4> cases{{
      {"TMP writable by all", shared_.c_str(), system_},
      {"TMP unset, the current folder writable by all", nullptr, system_},
      {"TMP its owner's", work.c_str(), work},
      {"no folder passes", shared_.c_str(), fs::path()},  // last: it moves the system's folder
  }};
  const fstest::CwdGuard inShared(shared_.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::EnvVar tmp("TMP", c.tmp);
    std::optional<scratch::SystemTempFolder> systemShared;
    if (c.base.empty()) systemShared.emplace(shared_.string());
    FsFileMan compound;
    const LONG created = compound.openFile("", FS_FILE_CREATE);
    FsStdFile plain;
    const int opened = plain.openFile("", std::ios::out | std::ios::trunc);
    if (c.base.empty()) {
      EXPECT_EQ(created, FS_CREATE_FAILED);
      EXPECT_EQ(opened, 1);
      continue;
    }
    ASSERT_EQ(created, FS_OK);
    ASSERT_EQ(opened, 0);
    const fs::path compoundFile(compound.fileName());
    const fs::path plainFile(plain.fileName());
    EXPECT_EQ(compoundFile.parent_path(), c.base);
    EXPECT_EQ(compoundFile.filename().string().rfind("Fs", 0), 0u);
    EXPECT_EQ(plainFile.parent_path(), c.base);
    EXPECT_EQ(plainFile.filename().string().rfind("FS", 0), 0u);
    EXPECT_EQ(compound.CloseFile(), FS_OK);
    EXPECT_EQ(plain.remove(), 0);
    fs::remove(compoundFile);
  }
  EXPECT_TRUE(fs::is_empty(shared_));
  EXPECT_TRUE(fs::is_empty(system_));
}

// The commit mode's CloseFile commits, and the direct-mode storage saves again as it is released
// when that commit failed: a fault that strikes the commit alone is reported as the save done
// (the project new, a warning traced), one that strikes the release's save too as a failure with
// the old project. (Before: the first reported failure with the new project in place.)
TEST_F(FsFileManTest, ACommitModeCloseReportsTheSaveItsReleaseMade) {
  struct Row {
    const char* name;
    int failedSaves;  // the saves whose first sync fails
    LONG result;
    const char* left;
  };
  const std::array<Row, 3> rows{{
      {"the commit fails, the release saves", 1, FS_OK, "new"},
      {"the commit and the release's save fail", 2, FS_FAILED, "old"},
      {"no fault (control)", 0, FS_OK, "new"},
  }};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = dir_.file("closed.cf");
    makeFile(file, "old");
    FsFileMan f;
    ASSERT_EQ(f.openFile(file.c_str(), FS_FILE_WRITE), FS_OK);
    setText(f, "new");
    int saves = 0;
    PlatformFilesWatchSaves([&](const char* step, const char*) {
      // Each save syncs its new file twice: the first of each fails.
      if (std::string(step) == "sync" && saves++ < row.failedSaves) PlatformFilesFailNextSyncs(1, EIO);
    });
    const LONG closed = f.CloseFile();
    PlatformFilesWatchSaves(nullptr);
    PlatformFilesFailNextSyncs(0, 0);
    EXPECT_EQ(closed, row.result);
    EXPECT_EQ(fileText(file), row.left);
  }
}

// A save by a second local user of a project in a folder that user may not write goes into the
// project itself, in copy and in commit mode; killed halfway through its write it leaves the
// project torn and its journal. The next openFile, in another process, puts the old project
// back before anything reads it, traces a warning naming the journal, and reads it whole; the
// next save works. The control, the user's own project in its own folder, is saved by a rename
// and left whole. (Before: the torn project opened with no error or warning.)
TEST_F(FsFileManTest, ASaveKilledMidWriteIsPutBackAndTracedByTheNextOpen) {
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  constexpr size_t kSize = 300 * 1024;  // several blocks of the platform's write
  const std::string oldText(kSize, 'o');
  const std::string newText(kSize, 'n');
  fs::permissions(dir_.str(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  for (const DWORD open : {FS_FILE_WRITE | FS_FILE_COPY, FS_FILE_WRITE}) {
    for (const bool control : {false, true}) {
      SCOPED_TRACE(std::string((open & FS_FILE_COPY) != 0 ? "copy mode, " : "commit mode, ") +
                   (control ? "the user's own folder (control)" : "a folder the user may not write"));
      const std::string folder = dir_.str() + "/shared";
      fs::remove_all(folder);
      fs::create_directory(folder);
      if (control) ASSERT_EQ(::chown(folder.c_str(), test_support::kSecondUser, test_support::kSecondUser), 0);
      const std::string path = folder + "/project.cf";
      makeFile(path, oldText.c_str());
      ASSERT_EQ(::chown(path.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
      const std::string before = scratch::readFile(path);
      EXPECT_FALSE(test_support::asSecondUser([&] {
        ::setenv("TMP", "/tmp", 1);  // the working copy where the user may make one
        FsFileMan f;
        if (f.openFile(path.c_str(), open) != FS_OK) return true;  // not killed: the test fails
        setText(f, newText.c_str());
        // The watch is copied for each step: the count lives outside it.
        const auto seen = std::make_shared<int>(0);
        PlatformFilesWatchSaves([control, seen](const char* step, const char*) {
          if (std::string(step) == (control ? "move" : "write") && ++*seen == (control ? 1 : 2)) ::raise(SIGKILL);
        });
        (void)f.saveFile();
        (void)f.CloseFile();
        return true;
      })) << "killed";
      EXPECT_EQ(scratch::readFile(path) == before, control) << "torn by the killed save";
      EXPECT_TRUE(test_support::asSecondUser([&] {
        ::setenv("TMP", "/tmp", 1);
        fake::state().reset();
        FsFileMan f;
        if (f.openFile(path.c_str(), open) != FS_OK || text(f) != oldText) return false;
        bool warned = false;
        for (const fake::TraceRecord& r : fake::state().takeRecords())
          warned = warned || (r.level == TRACE_WARNING && r.message.find("put back") != std::string::npos &&
                              r.message.find(".~jnl") != std::string::npos);
        if (warned == control) return false;  // the control has nothing to put back
        setText(f, newText.c_str());
        return f.saveFile() == FS_OK && f.CloseFile() == FS_OK;
      })) << "the old project opens whole, the put-back traced, and the next save works";
      EXPECT_EQ(fileText(path), newText);
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
      EXPECT_EQ(names, std::set<std::string>{"project.cf"}) << "nothing is left beside the project";
    }
  }
}
