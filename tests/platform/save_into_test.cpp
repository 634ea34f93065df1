// Saves into the file itself, which the platform makes where a new file cannot keep who may use
// a project (a second local user's project in a folder that user may not write, or in a group
// the user is not in): a save killed at points of its write, cut off by a power loss, on a full
// medium, or failing to put the old content back; two savers; a reader. The journal a killed
// save leaves is put back by a later open in another process; an open that cannot put it back
// is refused; a journal is hostile input. The control of each is the rename save of the user's
// own project in its own folder.
#include <fcntl.h>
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
    case Where::kFolderNotWritable: return "a folder the user may not write";
    case Where::kGroupNotGiven: return "a group the user is not in";
    case Where::kOwnFolder: return "the user's own folder (control)";
  }
  return "";
}

struct Saver {
  const char* name;
  bool compound;
  // Run as the second user: whether the save reports success; `code` gets its result.
  std::function<bool(const std::string& target, const std::string& source, HRESULT& code)> save;
};

HRESULT lastError(BOOL done) { return done ? S_OK : HRESULT_FROM_WIN32(GetLastError()); }

std::array<Saver, 4> savers() {
  return {{
      {"the compound file's commit, transacted", true,
       [](const std::string& target, const std::string&, HRESULT& code) {
         Ref<IStorage> stg;
         code = StgOpenStorage(u16(target).c_str(), nullptr, kRW | STGM_TRANSACTED, nullptr, 0, stg.out());
         if (code == S_OK) code = writeStream(stg.get(), u16(kStream), newContent());
         if (code == S_OK) code = stg->Commit(STGC_DEFAULT);
         return code == S_OK;
       }},
      {"the compound file's commit, direct (at the final release)", true,
       [](const std::string& target, const std::string&, HRESULT& code) {
         Ref<IStorage> stg;
         code = StgOpenStorage(u16(target).c_str(), nullptr, kRW, nullptr, 0, stg.out());
         if (code == S_OK) code = writeStream(stg.get(), u16(kStream), newContent());
         (void)PlatformStorageTakeReleaseSave();
         stg.reset();
         if (code == S_OK) code = PlatformStorageTakeReleaseSave();
         return code == S_OK;
       }},
      {"ReplaceOpenFileA (the export, the unpacking, the settings file, the kept download)", false,
       [](const std::string& target, const std::string&, HRESULT& code) {
         const UniqueCrtFile opened(_open(target.c_str(), _O_RDONLY | _O_BINARY, 0));
         DWORD mode = 0;
         DWORD group = 0;
         UniqueCrtFile file;
         std::string name;
         const std::string bytes = newContent();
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
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) told.text.append(buffer, static_cast<size_t>(got));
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

}  // namespace
}  // namespace save_into_test
