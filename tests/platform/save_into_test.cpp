// Saves into the file itself, which the platform makes where a new file cannot keep who may use
// a project (a second local user's project in a folder that user may not write, or in a group
// the user is not in): a save killed at points of its write, cut off by a power loss, on a full
// medium, or failing to put the old content back; two savers; a reader. The journal a killed
// save leaves is put back by a later open in another process; an open that cannot put it back
// is refused; a journal is hostile input. The control of each is the rename save of the user's
// own project in its own folder.
#include <fcntl.h>
#include <poll.h>
#include <linux/types.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crt.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "platform/hresult.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "scratch.h"
#include "storage_test_util.h"
#include "test_support/second_user.h"

namespace save_into_test {
namespace {

namespace fs = std::filesystem;
using storage_test::kR;
using storage_test::kRW;
using storage_test::readStream;
using storage_test::Ref;
using storage_test::u16;
using storage_test::writeStream;
using test_support::asSecondUser;

// The platform writes, journals and puts back in blocks of this size.
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kOldSize = 16 * kBlock;
// Larger than the old content, so that a put-back also cuts the file.
constexpr size_t kNewSize = kOldSize + kBlock / 2;
constexpr char kJournalStart[] = ".~jnl";
constexpr char kStream[] = "alpha";
constexpr fs::perms kOpenFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kShared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read;

std::string oldContent() { return std::string(kOldSize, 'o'); }
std::string newContent() { return std::string(kNewSize, 'n'); }

// Where the project lies, and so how the second user saves it.
enum class Where {
  kFolderNotWritable,  // into the file, the journal in the user's recovery folder
  kGroupNotGiven,      // into the file, the journal beside it
  kOwnFolder,          // the control: a new file renamed into place
};

const char* nameOf(Where w) {
  switch (w) {
    case Where::kFolderNotWritable:
      return "a folder the user may not write";
    case Where::kGroupNotGiven:
      return "a group the user is not in";
    case Where::kOwnFolder:
      return "the user's own folder (control)";
  }
  return "";
}

struct Saver {
  const char* name;
  bool compound;
  // Run as the second user, saving the content of the file `source`: whether the save reports
  // success; `code` gets its result.
  std::function<bool(const std::string& target, const std::string& source, HRESULT& code)> save;
};

HRESULT lastError(BOOL done) { return done ? S_OK : HRESULT_FROM_WIN32(GetLastError()); }

std::array<Saver, 4> savers() {
  return {{
      {"the compound file's commit, transacted", true,
       [](const std::string& target, const std::string& source, HRESULT& code) {
         Ref<IStorage> stg;
         code = StgOpenStorage(u16(target).c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, stg.out());
         if (code == S_OK) code = writeStream(stg.get(), u16(kStream), scratch::readFile(source));
         if (code == S_OK) code = stg->Commit(STGC_DEFAULT);
         return code == S_OK;
       }},
      {"the compound file's commit, direct (at the final release)", true,
       [](const std::string& target, const std::string& source, HRESULT& code) {
         Ref<IStorage> stg;
         code = StgOpenStorage(u16(target).c_str(), nullptr, kRW, nullptr, 0, stg.out());
         if (code == S_OK) code = writeStream(stg.get(), u16(kStream), scratch::readFile(source));
         (void)PlatformStorageTakeReleaseSave();
         stg.reset();
         if (code == S_OK) code = PlatformStorageTakeReleaseSave();
         return code == S_OK;
       }},
      {"ReplaceOpenFileA (the export, the unpacking, the settings file, the kept download)", false,
       [](const std::string& target, const std::string& source, HRESULT& code) {
         const UniqueCrtFile opened(_open(target.c_str(), _O_RDONLY | _O_BINARY, 0));
         DWORD mode = 0;
         DWORD group = 0;
         UniqueCrtFile file;
         std::string name;
         const std::string bytes = scratch::readFile(source);
         if (!opened.valid() || !PlatformKeptMode(opened.get(), mode, group) ||
             !PlatformCreateBeside(target.c_str(), ".~fs.", file, name) ||
             _write(file.get(), bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size())) {
           code = E_FAIL;
           return false;
         }
         code = lastError(ReplaceOpenFileA(target.c_str(), name.c_str(), file, mode, group));
         return code == S_OK;
       }},
      {"CopyFileA", false,
       [](const std::string& target, const std::string& source, HRESULT& code) {
         code = lastError(CopyFileA(source.c_str(), target.c_str(), FALSE));
         return code == S_OK;
       }},
  }};
}

// What a child process sends back besides its result.
struct Told {
  bool ok = false;
  std::string text;
};

// Runs `step` as the second user; what it puts in its text comes back through a pipe.
Told asSecondUserTelling(const std::function<bool(std::string& text)>& step) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  Told told;
  told.ok = test_support::asSecondUser([&] {
    ::close(ends[0]);
    std::string text;
    const bool ok = step(text);
    const char* at = text.data();
    for (size_t left = text.size(); left > 0;) {
      const ssize_t put = ::write(ends[1], at, left);
      if (put <= 0) break;
      at += put;
      left -= static_cast<size_t>(put);
    }
    return ok;
  });
  ::close(ends[1]);
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    told.text.append(buffer, static_cast<size_t>(got));
  ::close(ends[0]);
  return told;
}

std::string notesText() {
  std::string text;
  for (const std::string& note : PlatformTakeFileNotes()) text += note + "\n";
  return text;
}

class SaveIntoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
    fs::permissions(dir_.path(), kOpenFolder);
  }
  void TearDown() override { PlatformFilesWatchSaves(nullptr); }

  // A fresh project with the old content in a folder of its own, as `where` says, under `base`
  // (the scratch folder unless given); `source` gets a file of the new content the second user
  // may read (CopyFileA's).
  std::string make(Where where, bool compound, const std::string& base = {}) {
    const std::string top = base.empty() ? dir_.path().string() : base;
    const std::string folder = top + "/p" + std::to_string(made_++);
    fs::create_directory(folder);
    fs::permissions(folder, kOpenFolder, fs::perm_options::replace);
    if (where != Where::kFolderNotWritable)
      EXPECT_EQ(::chown(folder.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
    const std::string target = folder + "/project";
    if (compound) {
      Ref<IStorage> stg;
      EXPECT_EQ(StgCreateDocfile(u16(target).c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
      EXPECT_EQ(writeStream(stg.get(), u16(kStream), oldContent()), S_OK);
      EXPECT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    } else {
      scratch::writeFile(target, oldContent());
    }
    const gid_t group = where == Where::kGroupNotGiven ? test_support::kForeignGroup : test_support::kSecondUsersGroup;
    EXPECT_EQ(::chown(target.c_str(), test_support::kSecondUser, group), 0);
    fs::permissions(target, kShared, fs::perm_options::replace);
    source_ = top + "/source" + std::to_string(made_);
    scratch::writeFile(source_, newContent());
    fs::permissions(source_, kShared, fs::perm_options::replace);
    return target;
  }

  // The journals of the project at `target`: beside it, and in the second user's recovery folder.
  static std::vector<std::string> journals(const std::string& target) {
    std::vector<std::string> found;
    const std::string recovery = test_support::secondUsersHome() + "/.local/state/qvx/journals";
    for (const std::string& folder : {fs::path(target).parent_path().string(), recovery}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(kJournalStart, 0) == 0) found.push_back(e.path().string());
    }
    return found;
  }

  // A later open of the project in another process of the second user, reading it whole: the
  // stream of a compound file, the bytes of any other. The text holds the platform's notes.
  // `then` runs in the same process after it.
  static Told openLater(const std::string& target, bool compound, const std::function<bool()>& then = {}) {
    return asSecondUserTelling([&](std::string& text) {
      bool whole = false;
      if (compound) {
        Ref<IStorage> stg;
        whole = StgOpenStorage(u16(target).c_str(), nullptr, kR, nullptr, 0, stg.out()) == S_OK &&
                readStream(stg.get(), u16(kStream)) == oldContent();
      } else {
        const UniqueCrtFile file(_open(target.c_str(), _O_RDONLY | _O_BINARY, 0));
        std::string bytes(kNewSize + 1, '\0');
        const int got = file.valid() ? _read(file.get(), bytes.data(), static_cast<unsigned>(bytes.size())) : -1;
        whole = got == static_cast<int>(kOldSize) && bytes.substr(0, kOldSize) == oldContent();
      }
      text = notesText();
      return whole && (!then || then());
    });
  }

  const std::string& source() const { return source_; }
  storage_test::ScratchDir dir_;

 private:
  int made_ = 0;
  std::string source_;
};

// Stops the process dead (SIGKILL) when the save reaches `step` for the `count`th time.
void killAt(const char* step, int count) {
  static std::atomic<int> seen{0};
  seen = 0;
  const std::string wanted = step;
  PlatformFilesWatchSaves([wanted, count](const char* at, const char*) {
    if (wanted == at && ++seen == count) ::raise(SIGKILL);
  });
}

struct KillPoint {
  const char* name;
  const char* step;
  int count;
  bool journalLeft;  // a journal is left for the next open
  bool torn;         // the file holds neither its old content nor the new
};

constexpr std::array<KillPoint, 5> kKillPoints{{
    {"while the journal is made", "journal", 2, true, false},
    {"once the journal is synced, before the file's first byte", "journaled", 1, true, false},
    {"after the file's first block", "write", 1, true, true},
    {"halfway through the file", "write", 8, true, true},
    {"once the file is written and synced, before the journal goes", "written", 1, true, false},
}};

// A save into the file killed at each point of its write leaves its journal; a later open in
// another process puts the old content back before anything reads the project, says so, and
// leaves no journal; the next save works. The control, the rename save killed before its move,
// leaves the old project and no journal. (Before: the torn project opened without error.)
TEST_F(SaveIntoTest, ASaveKilledMidWriteIsPutBackByTheNextOpen) {
  const std::array<Saver, 4> all = savers();
  for (size_t i = 0; i < all.size(); ++i) {
    const Saver& saver = all[i];
    for (const Where where : {Where::kFolderNotWritable, Where::kGroupNotGiven, Where::kOwnFolder}) {
      // The journal beside the file is the same for every saver: a compound file's commit and a
      // file put in place show it.
      if (where == Where::kGroupNotGiven && i != 0 && i != 2) continue;
      for (const KillPoint& point : kKillPoints) {
        const bool control = where == Where::kOwnFolder;
        // The control's save has no journal: it is killed just before its move, once.
        if (control && &point != &kKillPoints.front()) continue;
        SCOPED_TRACE(std::string(saver.name) + ", " + nameOf(where) + ", killed " +
                     (control ? "just before the move" : point.name));
        const std::string target = make(where, saver.compound);
        const std::string before = scratch::readFile(target);
        EXPECT_FALSE(test_support::asSecondUser([&] {
          if (control) {
            killAt("move", 1);
          } else {
            killAt(point.step, point.count);
          }
          HRESULT code = S_OK;
          return saver.save(target, source(), code);
        })) << "the save is killed";
        const std::string justAfter = scratch::readFile(target);
        if (control || !point.journalLeft) {
          EXPECT_TRUE(journals(target).empty());
        } else {
          EXPECT_EQ(journals(target).size(), 1u) << "the killed save's journal is left";
        }
        if (!control) EXPECT_EQ(justAfter != before, point.torn || &point == &kKillPoints.back()) << "the file written";
        const Told later = openLater(target, saver.compound, [&] {
          HRESULT code = S_OK;
          return scratch::readFile(target) == before && saver.save(target, source(), code);
        });
        EXPECT_TRUE(later.ok) << "the later open reads the old content whole, the project byte for byte, and the "
                                 "next save works: "
                              << later.text;
        if (control) {
          EXPECT_EQ(later.text, "");
        } else if (&point == &kKillPoints.front()) {
          EXPECT_NE(later.text.find("removed"), std::string::npos) << later.text;
        } else {
          EXPECT_NE(later.text.find("put back"), std::string::npos) << later.text;
        }
        EXPECT_TRUE(journals(target).empty()) << "the journal goes once put back, and the next save leaves none";
      }
    }
  }
}

// A later open by a user who cannot put the journal back (who may read the project but not
// write it, or may write it but not read the saver's owner-only journal) is refused with a note
// naming the journal, never served the torn project; the saver's next open puts it back. The
// control: with no journal the same user opens the project.
TEST_F(SaveIntoTest, AnOpenThatCannotPutTheJournalBackIsRefused) {
  struct Row {
    const char* name;
    fs::perms groupBits;
    bool killed;
  };
  const std::array<Row, 3> rows{{
      {"a reader who may not write the project", fs::perms::group_read, true},
      {"a writer who may not read the saver's journal", fs::perms::group_read | fs::perms::group_write, true},
      {"no unfinished save (control)", fs::perms::group_read, false},
  }};
  const Saver saver = savers()[0];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = make(Where::kGroupNotGiven, true);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | row.groupBits, fs::perm_options::replace);
    if (row.killed) {
      EXPECT_FALSE(test_support::asSecondUser([&] {
        killAt("write", 4);
        HRESULT code = S_OK;
        return saver.save(target, source(), code);
      }));
    }
    const std::string before = scratch::readFile(target);
    ASSERT_EQ(journals(target).size(), row.killed ? 1u : 0u);
    const std::string journal = row.killed ? journals(target).front() : "";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The colleague, in the project's group, opens it as the system does.
    const bool opened = test_support::asColleague([&] {
      Ref<IStorage> stg;
      const HRESULT open =
          StgOpenStorage(u16(target).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, stg.out());
      const HRESULT test = StgIsStorageFile(u16(target).c_str());
      const UniqueCrtFile file(_open(target.c_str(), _O_RDONLY | _O_BINARY, 0));
      const int openErr = errno;
      const std::string notes = notesText();
      (void)::write(ends[1], notes.data(), notes.size());
      if (!row.killed) return open == S_OK && test == S_OK && file.valid();
      return open == STG_E_ACCESSDENIED && test == STG_E_ACCESSDENIED && !file.valid() && openErr == EACCES;
    });
    ::close(ends[1]);
    char text[4096] = {};
    (void)::read(ends[0], text, sizeof text - 1);
    ::close(ends[0]);
    EXPECT_TRUE(opened) << "refused while the journal is not put back: " << text;
    if (!row.killed) continue;
    EXPECT_NE(std::string(text).find(journal), std::string::npos) << "the note names the journal: " << text;
    EXPECT_TRUE(scratch::readFile(target) == before) << "the refused open changes nothing";
    EXPECT_EQ(journals(target).size(), 1u) << "the journal stays";
    const Told later = openLater(target, true);
    EXPECT_TRUE(later.ok) << later.text;
    EXPECT_TRUE(journals(target).empty());
  }
}

// A save into the file whose write fails (the platform's seams: its close losing the data, its
// sync failing) puts the old content back; where the put-back fails too, that is its own
// outcome: the project damaged (ERROR_FILE_CORRUPT, STG_E_DOCFILECORRUPT), a note naming the
// journal, which stays and is put back by the next open in another process. The control, the
// rename save on the same faults, keeps the old file. (Before: STG_E_WRITEFAULT and a 0-byte
// project no open could use.)
TEST_F(SaveIntoTest, APutBackThatFailsIsItsOwnOutcome) {
  struct Fault {
    const char* name;
    void (*arm)(int count, int err);
    int count;
    bool damaged;
    bool lost;  // the put-back's bytes lost (a failed sync reports its work done all the same)
  };
  const std::array<Fault, 4> faults{{
      {"the write's and the put-back's closes lose their data", PlatformFilesFailNextClosesLosingData, 2, true, true},
      {"the write's and the put-back's syncs fail", PlatformFilesFailNextSyncs, 2, true, false},
      {"the write's close loses its data, the put-back works", PlatformFilesFailNextClosesLosingData, 1, false, false},
      {"the write's sync fails, the put-back works", PlatformFilesFailNextSyncs, 1, false, false},
  }};
  const std::array<Saver, 4> all = savers();
  for (const Saver& saver : {all[0], all[2]}) {
    for (const Where where : {Where::kFolderNotWritable, Where::kOwnFolder}) {
      for (const Fault& fault : faults) {
        const bool control = where == Where::kOwnFolder;
        SCOPED_TRACE(std::string(saver.name) + ", " + nameOf(where) + ", " + fault.name);
        const std::string target = make(where, saver.compound);
        const std::string before = scratch::readFile(target);
        const Told saved = asSecondUserTelling([&](std::string& text) {
          HRESULT code = S_OK;
          fault.arm(fault.count, EIO);
          const bool ok = saver.save(target, source(), code);
          fault.arm(0, 0);
          text = std::to_string(code) + "\n" + notesText();
          return !ok;
        });
        EXPECT_TRUE(saved.ok) << "the save fails";
        const bool damaged = fault.damaged && !control;
        const HRESULT expected = damaged
                                     ? (saver.compound ? STG_E_DOCFILECORRUPT : HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT))
                                     : (saver.compound ? STG_E_WRITEFAULT : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
        EXPECT_EQ(saved.text.substr(0, saved.text.find('\n')), std::to_string(expected)) << saved.text;
        EXPECT_EQ(journals(target).size(), damaged ? 1u : 0u);
        EXPECT_EQ(scratch::readFile(target) == before, !(damaged && fault.lost)) << "only a lost put-back changes it";
        if (damaged) {
          EXPECT_NE(saved.text.find("damaged"), std::string::npos) << saved.text;
          EXPECT_NE(saved.text.find(journals(target).front()), std::string::npos) << "named: " << saved.text;
        }
        const Told later = openLater(target, saver.compound);
        EXPECT_TRUE(later.ok) << later.text;
        EXPECT_TRUE(scratch::readFile(target) == before);
        EXPECT_TRUE(journals(target).empty());
      }
    }
  }
}

// A tmpfs of the test's own with little room (mount needs root: skipped without it).
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& at, size_t bytes) : at_(at) {
    fs::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// A save into the file on a medium without room for its journal or for the content's growth is
// refused before the file's first byte (the room is reserved first): the medium full, the
// project byte for byte, no journal. A recovery folder on a medium a power loss empties (a
// tmpfs) while the project's is kept is refused too. The control, the rename save with no room
// for its new file, keeps the old file.
TEST_F(SaveIntoTest, AFullMediumRefusesTheSaveBeforeItsFirstByte) {
  struct Row {
    const char* name;
    Where where;
    bool projectOnTmpfs;
    bool journalsOnTmpfs;  // the recovery folder on the tmpfs (XDG_STATE_HOME)
    size_t room;           // the tmpfs's size beyond the project
    size_t growth;         // what the new content adds
    HRESULT file;          // CopyFileA's result, HRESULT_FROM_WIN32 of its last error
    HRESULT storage;
  };
  const HRESULT full = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  const HRESULT denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  const std::array<Row, 4> rows{{
      {"no room for the journal", Where::kFolderNotWritable, true, true, kOldSize / 2, 0, full, STG_E_MEDIUMFULL},
      {"room for the journal, none for the growth", Where::kFolderNotWritable, true, false, kBlock, 4 * kOldSize, full,
       STG_E_MEDIUMFULL},
      {"the recovery folder on a tmpfs, the project on a kept medium", Where::kFolderNotWritable, false, true,
       4 * kOldSize, 0, denied, STG_E_ACCESSDENIED},
      {"the rename save with no room for its new file (control)", Where::kOwnFolder, true, false, kOldSize / 2, 0, full,
       STG_E_MEDIUMFULL},
  }};
  const std::array<Saver, 4> all = savers();
  for (const Row& row : rows) {
    for (const Saver& saver : {all[0], all[3]}) {
      SCOPED_TRACE(std::string(row.name) + ", " + saver.name);
      const std::string mountAt = dir_.file("small");
      // Room for the project (a compound file is a little larger than its stream) and `room`.
      const SmallTmpfs small(mountAt, kOldSize + 2 * kBlock + row.room);
      if (!small.mounted()) GTEST_SKIP() << "a tmpfs of the test's own needs root: " << std::strerror(errno);
      fs::permissions(mountAt, kOpenFolder, fs::perm_options::replace);
      const std::string target = make(row.where, saver.compound, row.projectOnTmpfs ? mountAt : "");
      // CopyFileA's source, and the new content, on the scratch folder's medium.
      const std::string grown = dir_.file("grown");
      scratch::writeFile(grown, newContent() + std::string(row.growth, 'g'));
      fs::permissions(grown, kShared, fs::perm_options::replace);
      std::string state;
      if (row.journalsOnTmpfs) {
        state = (row.projectOnTmpfs ? mountAt : dir_.file("states")) + "/state";
        if (!row.projectOnTmpfs) {
          fs::create_directories(dir_.file("states"));
          fs::permissions(dir_.file("states"), kOpenFolder, fs::perm_options::replace);
        }
      }
      std::optional<SmallTmpfs> volatileState;
      if (row.journalsOnTmpfs && !row.projectOnTmpfs) {
        volatileState.emplace(dir_.file("states"), 4 * kOldSize);
        ASSERT_TRUE(volatileState->mounted());
      }
      if (!state.empty()) {
        fs::create_directories(state);
        ASSERT_EQ(::chown(state.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
        fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace);
      }
      const std::string before = scratch::readFile(target);
      const Told saved = asSecondUserTelling([&](std::string& text) {
        if (!state.empty()) ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        // Refused before a block of the journal or of the file is written: the room is reserved.
        int blocks = 0;
        PlatformFilesWatchSaves([&blocks](const char* step, const char*) {
          if (std::strcmp(step, "journal") == 0 || std::strcmp(step, "write") == 0) ++blocks;
        });
        HRESULT code = S_OK;
        const bool ok = saver.save(target, grown, code);
        text = std::to_string(code) + " after " + std::to_string(blocks) + " blocks\n" + notesText();
        return !ok && code == (saver.compound ? row.storage : row.file) && blocks == 0;
      });
      EXPECT_TRUE(saved.ok) << "refused: " << saved.text;
      EXPECT_TRUE(scratch::readFile(target) == before) << "the project byte for byte";
      EXPECT_TRUE(journals(target).empty());
      if (!state.empty()) {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(state, ec))
          EXPECT_FALSE(e.is_regular_file()) << "no journal in the recovery folder: " << e.path();
      }
    }
  }
}

// A save into the file whose journal must go into the user's recovery folder, which cannot be
// made (the user's state folder lies where the user may not write), is refused before its first
// byte, with a note that says why; the project stays byte for byte.
TEST_F(SaveIntoTest, ASaveWithoutARecoveryFolderIsRefusedWithANote) {
  const std::array<Saver, 4> all = savers();
  for (const Saver& saver : {all[0], all[3]}) {
    SCOPED_TRACE(saver.name);
    const std::string target = make(Where::kFolderNotWritable, saver.compound);
    const std::string before = scratch::readFile(target);
    const Told saved = asSecondUserTelling([&](std::string& text) {
      ::setenv("XDG_STATE_HOME", "/nonexistent/state", 1);
      HRESULT code = S_OK;
      const bool ok = saver.save(target, source(), code);
      text = std::to_string(code) + "\n" + notesText();
      const HRESULT denied = saver.compound ? STG_E_ACCESSDENIED : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
      return !ok && code == denied;
    });
    EXPECT_TRUE(saved.ok) << "refused: " << saved.text;
    EXPECT_NE(saved.text.find("recovery folder"), std::string::npos) << "the note says why: " << saved.text;
    EXPECT_TRUE(scratch::readFile(target) == before) << "the project byte for byte";
    EXPECT_TRUE(journals(target).empty());
  }
}

// Two ends of a pipe, for a child that waits at a point of its save until the test says go.
class Signal {
 public:
  Signal() {
    if (::pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
  }
  ~Signal() {
    for (const int fd : ends_)
      if (fd >= 0) ::close(fd);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void raise() const { (void)::write(ends_[1], "x", 1); }
  // False when no word comes within the bound (the other side died or never got there).
  bool await() const {
    constexpr int kBoundMs = 20'000;
    pollfd in{ends_[0], POLLIN, 0};
    char c = 0;
    return ::poll(&in, 1, kBoundMs) == 1 && ::read(ends_[0], &c, 1) == 1;
  }

 private:
  int ends_[2];
};

// Makes the save wait at `step`'s `count`th time: it tells `reached`, then waits for `go`.
void pauseAt(const char* step, int count, const Signal& reached, const Signal& go) {
  static std::atomic<int> seen{0};
  seen = 0;
  const std::string wanted = step;
  PlatformFilesWatchSaves([wanted, count, &reached, &go](const char* at, const char*) {
    if (wanted != at || ++seen != count) return;
    reached.raise();
    (void)go.await();
  });
}

// An ext4 file system of the test's own in an image file on a loop device, which the test stops
// dead as a power loss stops a disk (the shutdown ioctl, its log not flushed) and mounts again.
// Needs root, mkfs.ext4 and loop devices: else not ready, and why() says why.
class LoopDisk {
 public:
  LoopDisk(const std::string& image, const std::string& at) : image_(image), at_(at) {
    constexpr size_t kImageBytes = 32u << 20;
    fs::create_directories(at_);
    { std::ofstream(image_, std::ios::binary); }
    fs::resize_file(image_, kImageBytes);  // sparse: nothing written but what mkfs writes
    if (std::system(("mkfs.ext4 -q -F " + image_ + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "mkfs.ext4 failed or is missing";
    } else if (!mount()) {
      why_ = "a loop mount failed (it needs root and loop devices)";
    }
  }
  ~LoopDisk() { unmount(); }
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;
  bool ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& folder() const { return at_; }
  // Makes what was written so far durable, as a disk has it before the power goes.
  void settle() const {
    const UniqueCrtFile root(_open(at_.c_str(), _O_RDONLY, 0));
    if (root.valid()) (void)::syncfs(root.get());
  }
  // The power goes: nothing more reaches the disk, and every call on it fails.
  bool cut() const {
    constexpr unsigned kShutdown = _IOR('X', 125, __u32);  // EXT4_IOC_SHUTDOWN
    __u32 noLogFlush = 2;                                  // EXT4_GOING_FLAGS_NOLOGFLUSH
    const UniqueCrtFile root(_open(at_.c_str(), _O_RDONLY, 0));
    return root.valid() && ::ioctl(root.get(), kShutdown, &noLogFlush) == 0;
  }
  // The machine comes back: the file system mounted again, its log replayed.
  bool restart() {
    unmount();
    return mount();
  }

 private:
  bool mount() {
    mounted_ = std::system(("mount -o loop " + image_ + " " + at_ + " >/dev/null 2>&1").c_str()) == 0;
    return mounted_;
  }
  void unmount() {
    if (mounted_) (void)std::system(("umount " + at_ + " >/dev/null 2>&1").c_str());
    mounted_ = false;
  }

  std::string image_;
  std::string at_;
  std::string why_;
  bool mounted_ = false;
};

// The power goes (a loop-mounted ext4 shut down without flushing its log) at points of a save
// into the file, the journal beside the project, or in the user's recovery folder on the same
// disk with TMPDIR on a tmpfs (as /tmp is on several distributions); once the disk is mounted
// again a later open reads the old project whole. (Before: 3 of 10 runs mixed, 4 of 10 with
// TMPDIR on a tmpfs, the old project lost.)
TEST_F(SaveIntoTest, APowerLossMidWriteLeavesAProjectTheNextOpenPutsBack) {
  LoopDisk disk(dir_.file("disk.img"), dir_.file("disk"));
  if (!disk.ready()) GTEST_SKIP() << "no power loss to model: " << disk.why();
  fs::permissions(disk.folder(), kOpenFolder, fs::perm_options::replace);
  const std::string state = disk.folder() + "/state";
  fs::create_directory(state);
  ASSERT_EQ(::chown(state.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
  fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace);
  const std::string tmpAt = dir_.file("tmpfs");
  const SmallTmpfs tmp(tmpAt, 8 * kOldSize);
  ASSERT_TRUE(tmp.mounted());
  fs::permissions(tmpAt, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  const std::array<Saver, 4> all = savers();
  for (const Saver& saver : {all[0], all[2]}) {
    for (const Where where : {Where::kGroupNotGiven, Where::kFolderNotWritable}) {
      for (const KillPoint& point : kKillPoints) {
        SCOPED_TRACE(std::string(saver.name) + ", " + nameOf(where) + ", the power lost " + point.name);
        const std::string target = make(where, saver.compound, disk.folder());
        const std::string before = scratch::readFile(target);
        disk.settle();
        const Signal reached;
        const Signal go;
        const pid_t saving = test_support::startAsSecondUser([&] {
          ::setenv("XDG_STATE_HOME", state.c_str(), 1);
          ::setenv("TMPDIR", tmpAt.c_str(), 1);
          pauseAt(point.step, point.count, reached, go);
          HRESULT code = S_OK;
          (void)saver.save(target, source(), code);
          return true;
        });
        ASSERT_TRUE(reached.await()) << "the save reaches the point";
        EXPECT_TRUE(disk.cut());
        go.raise();
        EXPECT_TRUE(test_support::finishedWell(saving));
        ASSERT_TRUE(disk.restart());
        const Told later = asSecondUserTelling([&](std::string& text) {
          ::setenv("XDG_STATE_HOME", state.c_str(), 1);
          Ref<IStorage> stg;
          const bool whole = saver.compound
                                 ? StgOpenStorage(u16(target).c_str(), nullptr, kR, nullptr, 0, stg.out()) == S_OK &&
                                       readStream(stg.get(), u16(kStream)) == oldContent()
                                 : UniqueCrtFile(_open(target.c_str(), _O_RDONLY, 0)).valid() &&
                                       scratch::readFile(target) == oldContent();
          text = notesText();
          return whole;
        });
        EXPECT_TRUE(later.ok) << "the old project whole: " << later.text;
        EXPECT_TRUE(scratch::readFile(target) == before);
        EXPECT_TRUE(journals(target).empty());
        // The next row has the disk's room: what this one's cut save left goes.
        fs::remove_all(fs::path(target).parent_path());
        fs::remove(source());
        for (const auto& e : fs::directory_iterator(tmpAt)) fs::remove_all(e.path());
      }
    }
  }
}

// Two saves into the file at once: the second waits for the first (which holds the file from its
// journal's making to its removal) and then saves whole, both reported done; the project holds
// the last save's content whole, never a mix. Two compound files' commits while both are open:
// the one that commits first is refused (another open holds the file) and the project kept; once
// it is gone the other commits. The control, two rename saves, each whole. (Before: 9 of 60 runs
// left a mix, both commits answering S_OK.)
TEST_F(SaveIntoTest, TwoSavesAtOnceNeverMix) {
  const std::array<Saver, 4> all = savers();
  for (const Saver& saver : {all[2], all[3]}) {
    for (const Where where : {Where::kFolderNotWritable, Where::kOwnFolder}) {
      SCOPED_TRACE(std::string(saver.name) + ", " + nameOf(where));
      const std::string target = make(where, false);
      const std::string first = dir_.file("first");
      const std::string second = dir_.file("second");
      scratch::writeFile(first, std::string(kNewSize, 'a'));
      scratch::writeFile(second, std::string(kNewSize, 'b'));
      for (const std::string& s : {first, second}) fs::permissions(s, kShared, fs::perm_options::replace);
      const Signal reached;
      const Signal go;
      const bool control = where == Where::kOwnFolder;
      const pid_t one = test_support::startAsSecondUser([&] {
        pauseAt(control ? "move" : "write", 1, reached, go);
        HRESULT code = S_OK;
        return saver.save(target, first, code);
      });
      ASSERT_TRUE(reached.await());
      const pid_t two = test_support::startAsSecondUser([&] {
        HRESULT code = S_OK;
        return saver.save(target, second, code);
      });
      // The second save meets the first in the middle of its write.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      go.raise();
      EXPECT_TRUE(test_support::finishedWell(one));
      EXPECT_TRUE(test_support::finishedWell(two));
      const std::string now = scratch::readFile(target);
      EXPECT_TRUE(now == std::string(kNewSize, control ? 'a' : 'b')) << "one save whole, the last one";
      EXPECT_TRUE(journals(target).empty());
    }
  }
  SCOPED_TRACE("two compound files' commits, each open while the other is");
  const std::string target = make(Where::kFolderNotWritable, true);
  const std::string before = scratch::readFile(target);
  const Signal opened;
  const Signal go;
  constexpr DWORD kShared = STGM_READWRITE | STGM_TRANSACTED | STGM_SHARE_DENY_NONE;
  const pid_t one = test_support::startAsSecondUser([&] {
    Ref<IStorage> stg;
    if (StgOpenStorage(u16(target).c_str(), nullptr, kShared, nullptr, 0, stg.out()) != S_OK) return false;
    if (writeStream(stg.get(), u16(kStream), std::string(kNewSize, 'a')) != S_OK) return false;
    opened.raise();
    (void)go.await();
    return stg->Commit(STGC_DEFAULT) == S_OK;
  });
  ASSERT_TRUE(opened.await());
  const Told two = asSecondUserTelling([&](std::string& text) {
    Ref<IStorage> stg;
    if (StgOpenStorage(u16(target).c_str(), nullptr, kShared, nullptr, 0, stg.out()) != S_OK) return false;
    if (writeStream(stg.get(), u16(kStream), std::string(kNewSize, 'b')) != S_OK) return false;
    const HRESULT committed = stg->Commit(STGC_DEFAULT);
    text = notesText();
    return committed == STG_E_SHAREVIOLATION;
  });
  EXPECT_TRUE(two.ok) << "refused while another open holds the file: " << two.text;
  EXPECT_TRUE(scratch::readFile(target) == before);
  go.raise();
  EXPECT_TRUE(test_support::finishedWell(one)) << "the other commits once it is alone";
  EXPECT_TRUE(asSecondUser([&] {
    Ref<IStorage> stg;
    return StgOpenStorage(u16(target).c_str(), nullptr, kR, nullptr, 0, stg.out()) == S_OK &&
           readStream(stg.get(), u16(kStream)) == std::string(kNewSize, 'a');
  }));
}

// While another process reads the project (open deny-none transacted, or deny-write), a save
// into the file is refused (a sharing violation, a note), the project byte for byte, and the
// reader's second read gives what its first gave; once the reader is gone the save goes through.
// The control, the rename save in the user's own folder, goes through, and the reader keeps
// what it opened. (Before: the reader's second read gave the new content or failed, 9 of 9.)
TEST_F(SaveIntoTest, ASaveIntoTheFileIsRefusedWhileAnotherOpenReadsIt) {
  struct Reader {
    const char* name;
    DWORD mode;
  };
  const std::array<Reader, 2> readers{{
      {"a reader, deny none, transacted", STGM_READ | STGM_TRANSACTED | STGM_SHARE_DENY_NONE},
      {"a reader, deny write", STGM_READ | STGM_SHARE_DENY_WRITE},
  }};
  // The savers of a compound project: a transacted commit sharing the file, and the file put in
  // place and copied with a compound file's new bytes.
  struct ProjectSaver {
    const char* name;
    std::function<HRESULT(const std::string& target, const std::string& source)> save;
  };
  const std::array<ProjectSaver, 3> projectSavers{{
      {"the compound file's commit, deny none",
       [](const std::string& target, const std::string&) {
         Ref<IStorage> stg;
         HRESULT hr = StgOpenStorage(u16(target).c_str(), nullptr,
                                     STGM_READWRITE | STGM_TRANSACTED | STGM_SHARE_DENY_NONE, nullptr, 0, stg.out());
         if (hr == S_OK) hr = writeStream(stg.get(), u16(kStream), newContent());
         return hr == S_OK ? stg->Commit(STGC_DEFAULT) : hr;
       }},
      {"ReplaceOpenFileA",
       [](const std::string& target, const std::string& source) {
         HRESULT code = S_OK;
         (void)savers()[2].save(target, source, code);
         return code;
       }},
      {"CopyFileA",
       [](const std::string& target, const std::string& source) {
         return lastError(CopyFileA(source.c_str(), target.c_str(), FALSE));
       }},
  }};
  for (const ProjectSaver& saver : projectSavers) {
    for (const Reader& reader : readers) {
      for (const Where where : {Where::kFolderNotWritable, Where::kOwnFolder}) {
        const bool control = where == Where::kOwnFolder;
        // A deny-write open leaves no sharing open to a writer: the commit's own open is refused.
        if (&saver == &projectSavers[0] && reader.mode != readers[0].mode) continue;
        SCOPED_TRACE(std::string(saver.name) + ", " + reader.name + ", " + nameOf(where));
        const std::string target = make(where, true);
        // The new content as a compound file, for the savers that put bytes in place.
        const std::string compound = dir_.file("compound");
        {
          Ref<IStorage> stg;
          ASSERT_EQ(StgCreateDocfile(u16(compound).c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
          ASSERT_EQ(writeStream(stg.get(), u16(kStream), newContent()), S_OK);
          ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
        }
        fs::permissions(compound, kShared, fs::perm_options::replace);
        const std::string before = scratch::readFile(target);
        Ref<IStorage> held;
        ASSERT_EQ(StgOpenStorage(u16(target).c_str(), nullptr, reader.mode, nullptr, 0, held.out()), S_OK);
        ASSERT_TRUE(readStream(held.get(), u16(kStream)) == oldContent());
        const Told saved = asSecondUserTelling([&](std::string& text) {
          const HRESULT hr = saver.save(target, compound);
          text = std::to_string(hr) + "\n" + notesText();
          const HRESULT refused =
              &saver == &projectSavers[0] ? STG_E_SHAREVIOLATION : HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
          return hr == (control ? S_OK : refused);
        });
        EXPECT_TRUE(saved.ok) << saved.text;
        if (!control) EXPECT_TRUE(scratch::readFile(target) == before) << "the project byte for byte";
        EXPECT_TRUE(readStream(held.get(), u16(kStream)) == oldContent()) << "the reader reads what it opened";
        held.reset();
        EXPECT_TRUE(journals(target).empty());
        if (control) continue;
        EXPECT_TRUE(asSecondUser([&] { return saver.save(target, compound) == S_OK; })) << "alone, it saves";
      }
    }
  }
}

// A journal is hostile input. At its name: the journal of a user who may not write the project
// is no journal of it (left, the project opened as it is, even by root, who may read it); a
// colleague's whom the project's access list lets write is put back by root and refuses the
// open of a user who cannot read it; a link, a journal with a second name or open to others
// refuse the open (a note), one whose content does not match its checksum too (EUCLEAN), as
// does one cut short after it was made, and one of another file is left, the project opened as
// it is. None of them writes what it holds
// into the project. The control, the journal as the killed save left it, is put back.
TEST_F(SaveIntoTest, AJournalIsPutBackOnlyWhenItIsTheFilesOwn) {
  struct Row {
    const char* name;
    std::function<bool(const std::string& journal, const std::string& other)> spoil;
    int openErr;  // 0: the open succeeds
    bool putBack;
    bool byRoot = false;  // opened by root, who may read any journal
  };
  const auto giveToColleague = [](const std::string& j, const std::string&) {
    return ::chown(j.c_str(), test_support::kColleague, 0) == 0;
  };
  // The project's access list lets the colleague write it too.
  const auto giveToWriter = [](const std::string& j, const std::string&) {
    const std::string project = fs::path(j).parent_path() / "project";
    return ::chown(j.c_str(), test_support::kColleague, 0) == 0 &&
           test_support::setAccessAcl(project, "u::rw-,u:4243:rw-,g::rw-,m::rw-,o::r--");
  };
  const std::array<Row, 10> rows{{
      {"the journal of a user who may not write the project, opened by root", giveToColleague, 0, false, true},
      {"the journal of a colleague who may write the project", giveToWriter, EACCES, false},
      {"the journal of a colleague who may write the project, opened by root", giveToWriter, 0, true, true},
      {"a link at the journal's name",
       [](const std::string& j, const std::string&) {
         return ::rename(j.c_str(), (j + ".real").c_str()) == 0 && ::symlink((j + ".real").c_str(), j.c_str()) == 0;
       },
       EACCES, false},
      {"a journal with a second name",
       [](const std::string& j, const std::string&) { return ::link(j.c_str(), (j + ".2").c_str()) == 0; }, EACCES,
       false},
      {"a journal open to others",
       [](const std::string& j, const std::string&) { return ::chmod(j.c_str(), 0644) == 0; }, EACCES, false},
      {"a journal whose content does not match its checksum",
       [](const std::string& j, const std::string&) {
         const UniqueCrtFile f(_open(j.c_str(), _O_RDWR, 0));
         return f.valid() && ::pwrite(f.get(), "x", 1, 100) == 1;
       },
       EUCLEAN, false},
      {"a journal cut short after it was made",
       [](const std::string& j, const std::string&) {
         std::error_code ec;
         const auto size = fs::file_size(j, ec);
         return !ec && size > 1 && ::truncate(j.c_str(), static_cast<off_t>(size - 1)) == 0;
       },
       EUCLEAN, false},
      {"another file's journal",
       [](const std::string& j, const std::string& other) { return ::rename(other.c_str(), j.c_str()) == 0; }, 0,
       false},
      {"the journal as the killed save left it (control)", [](const std::string&, const std::string&) { return true; },
       0, true},
  }};
  const Saver saver = savers()[2];
  const auto killedSave = [&](const std::string& target) {
    EXPECT_FALSE(test_support::asSecondUser([&] {
      killAt("write", 4);
      HRESULT code = S_OK;
      return saver.save(target, source(), code);
    }));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = make(Where::kGroupNotGiven, false);
    killedSave(target);
    const std::string other = make(Where::kGroupNotGiven, false);
    killedSave(other);
    ASSERT_EQ(journals(target).size(), 1u);
    ASSERT_EQ(journals(other).size(), 1u);
    const std::string journal = journals(target).front();
    ASSERT_TRUE(row.spoil(journal, journals(other).front()));
    const std::string torn = scratch::readFile(target);
    ASSERT_FALSE(torn == oldContent());
    const auto open = [&](std::string& text) {
      const UniqueCrtFile file(_open(target.c_str(), _O_RDONLY | _O_BINARY, 0));
      const int err = file.valid() ? 0 : errno;
      text = notesText();
      return err == row.openErr;
    };
    Told opened;
    if (row.byRoot) {
      opened.ok = open(opened.text);
    } else {
      opened = asSecondUserTelling(open);
    }
    EXPECT_TRUE(opened.ok) << opened.text;
    EXPECT_NE(opened.text.find(journal), std::string::npos) << "the note names the journal: " << opened.text;
    EXPECT_TRUE(scratch::readFile(target) == (row.putBack ? oldContent() : torn)) << "nothing else goes in";
  }
}

// The lesser rows. A rename save keeps the project's user.* extended attributes (a save into the
// file keeps them as it is). A file with a second name is never written into: where a new file
// keeps who may use it, the save puts one at the name saved and the other name keeps the old
// content (the link broken); where it cannot (the folder takes no new file), the save is
// refused, both names old. A replacement in another folder of the project's file system is
// renamed into place, not written into the project.
TEST_F(SaveIntoTest, TheLesserRows) {
  const std::array<Saver, 4> all = savers();
  constexpr char kAttribute[] = "user.qvx.tag";
  for (const Saver& saver : all) {
    for (const Where where : {Where::kOwnFolder, Where::kFolderNotWritable}) {
      SCOPED_TRACE(std::string(saver.name) + ", " + nameOf(where) + ", a user attribute");
      const std::string target = make(where, saver.compound);
      ASSERT_EQ(::setxattr(target.c_str(), kAttribute, "kept", 4, 0), 0);
      EXPECT_TRUE(asSecondUser([&] {
        HRESULT code = S_OK;
        return saver.save(target, source(), code);
      }));
      char value[16] = {};
      EXPECT_EQ(::getxattr(target.c_str(), kAttribute, value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
  }
  for (const Saver& saver : all) {
    for (const Where where : {Where::kOwnFolder, Where::kFolderNotWritable}) {
      SCOPED_TRACE(std::string(saver.name) + ", " + nameOf(where) + ", a second name");
      const std::string target = make(where, saver.compound);
      const std::string before = scratch::readFile(target);
      const std::string secondName = target + ".link";
      ASSERT_EQ(::link(target.c_str(), secondName.c_str()), 0);
      const bool renamed = where == Where::kOwnFolder;
      const Told saved = asSecondUserTelling([&](std::string& text) {
        HRESULT code = S_OK;
        const bool ok = saver.save(target, source(), code);
        text = std::to_string(code) + "\n" + notesText();
        return ok == renamed;
      });
      EXPECT_TRUE(saved.ok) << saved.text;
      EXPECT_TRUE(scratch::readFile(secondName) == before) << "the other name keeps the old content";
      EXPECT_EQ(scratch::readFile(target) == before, !renamed);
      EXPECT_TRUE(journals(target).empty());
    }
  }
  SCOPED_TRACE("ReplaceFileA, a replacement in another folder of the same file system");
  const std::string target = dir_.file("replaced");
  const std::string elsewhere = dir_.file("elsewhere");
  fs::create_directory(elsewhere);
  const std::string replacement = elsewhere + "/replacement";
  scratch::writeFile(target, "old");
  scratch::writeFile(replacement, "new");
  struct stat made {};
  ASSERT_EQ(::stat(replacement.c_str(), &made), 0);
  ASSERT_TRUE(ReplaceFileA(target.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr));
  struct stat now {};
  ASSERT_EQ(::stat(target.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, made.st_ino) << "renamed into place";
  EXPECT_EQ(scratch::readFile(target), "new");
  EXPECT_FALSE(fs::exists(replacement));
}

// The settings file shared through a group the saver is not in: its save goes into the file
// itself. Killed once the file is written (before its journal goes), it leaves the journal; the
// next read of a setting, in another process, puts the old file back and reads the old value.
// The control, the user's own settings file, is saved by a rename and reads the new value.
TEST_F(SaveIntoTest, ASettingsFileSaveKilledIsPutBackByTheNextRead) {
  constexpr DWORD kOld = 1;
  constexpr DWORD kNew = 2;
  const auto setValue = [](const std::string& file, DWORD value) {
    PlatformSetRegistryFile(file.c_str());
    HKEY key = nullptr;
    const bool set = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &key, nullptr) == ERROR_SUCCESS &&
                     RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS;
    if (key != nullptr) RegCloseKey(key);
    return set;
  };
  const auto readValue = [](const std::string& file) {
    PlatformSetRegistryFile(file.c_str());
    HKEY key = nullptr;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest", 0, KEY_READ, &key) != ERROR_SUCCESS) return DWORD{0};
    if (RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
      value = 0;
    RegCloseKey(key);
    return value;
  };
  for (const bool control : {false, true}) {
    SCOPED_TRACE(control ? "the user's own settings file (control)" : "a settings file in a group the user is not in");
    const std::string folder = dir_.file(control ? "own" : "group");
    fs::create_directory(folder);
    fs::permissions(folder, kOpenFolder, fs::perm_options::replace);
    ASSERT_EQ(::chown(folder.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
    const std::string file = folder + "/settings.reg";
    ASSERT_TRUE(asSecondUser([&] { return setValue(file, kOld); }));
    if (!control) {
      ASSERT_EQ(::chown(file.c_str(), test_support::kSecondUser, test_support::kForeignGroup), 0);
      fs::permissions(file, kShared, fs::perm_options::replace);
    }
    EXPECT_FALSE(asSecondUser([&] {
      killAt(control ? "move" : "written", 1);
      return setValue(file, kNew);
    })) << "killed";
    EXPECT_EQ(journals(file).size(), control ? 0u : 1u);
    const Told later = asSecondUserTelling([&](std::string& text) {
      const DWORD value = readValue(file);
      text = std::to_string(value) + "\n" + notesText();
      return value == kOld;
    });
    EXPECT_TRUE(later.ok) << "the old value: " << later.text;
    if (!control) EXPECT_NE(later.text.find("put back"), std::string::npos) << later.text;
    EXPECT_TRUE(journals(file).empty());
  }
}

}  // namespace
}  // namespace save_into_test
