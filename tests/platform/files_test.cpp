#include "platform/files.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/crt.h"
#include "platform/files_faults.h"
#include "platform/hresult.h"
#include "platform/storage.h"
#include "scratch.h"
#include "storage_test_util.h"
#include "test_support/fuse_passthrough.h"
#include "test_support/open_watch.h"
#include "test_support/second_user.h"
#include "test_support/threads.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("files_test_" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string at(const std::string& leaf) const { return (root_ / leaf).string(); }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void makeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  // A file made as the system makes one beside a target: owner-only, exclusively.
  static UniqueCrtFile createOwn(const std::string& path) {
    return UniqueCrtFile(_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
  }
  // A fresh, empty folder for the next row of a table.
  void restart() {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }

  // What another user of a shared folder may put under a name there (where nothing is now);
  // false when it cannot be made here (another user's file takes root).
  struct Plant {
    const char* name;
    std::function<bool(const std::string& victim, const std::string& at)> put;
  };
  static std::array<Plant, 5> plants() {
    constexpr uid_t kOtherUser = 4242;
    return {{
        {"a link to another file",
         [](const std::string& v, const std::string& t) { return ::symlink(v.c_str(), t.c_str()) == 0; }},
        {"a second name of another file",
         [](const std::string& v, const std::string& t) { return ::link(v.c_str(), t.c_str()) == 0; }},
        {"a pipe", [](const std::string&, const std::string& t) { return ::mkfifo(t.c_str(), 0600) == 0; }},
        {"a folder", [](const std::string&, const std::string& t) { return ::mkdir(t.c_str(), 0700) == 0; }},
        {"another user's file",
         [](const std::string&, const std::string& t) {
           write(t, "theirs");
           return ::chown(t.c_str(), kOtherUser, kOtherUser) == 0;
         }},
    }};
  }
  // Rows that could not be made are said, not passed over in silence; as root every row is made.
  static void skipUnmade(const std::vector<std::string>& rows) {
    if (rows.empty()) return;
    if (::geteuid() == 0) {
      ADD_FAILURE() << "could not make " << rows.front();
      return;
    }
    std::string names;
    for (const std::string& row : rows) names += (names.empty() ? "" : ", ") + row;
    GTEST_SKIP() << "not run without root: " << names;
  }

  fs::path root_;
};

// Removes a folder tree with the Windows calls only, as the system's temporary-folder cleanup does.
bool deleteTree(const std::string& folder) {
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA((folder + "/*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "/" + name;
      const bool ok = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? deleteTree(path) : DeleteFileA(path.c_str());
      if (!ok) {
        FindClose(find);
        return false;
      }
    } while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(find);
  }
  return RemoveDirectoryA(folder.c_str()) != FALSE;
}

TEST_F(FilesTest, CopyKeepsContentAndWriteTime) {
  const std::string src = at("src.bin");
  std::string content(200'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write(src, content);
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(src, when);

  ASSERT_TRUE(CopyFileA(src.c_str(), at("dst.bin").c_str(), TRUE));
  EXPECT_EQ(read(at("dst.bin")), content);
  EXPECT_EQ(fs::last_write_time(at("dst.bin")), when);

  // Overwriting replaces a longer file completely.
  write(at("long.bin"), std::string(300'000, 'x'));
  ASSERT_TRUE(CopyFileA(src.c_str(), at("long.bin").c_str(), FALSE));
  EXPECT_EQ(read(at("long.bin")), content);
}

// A destination whose name is near the longest a folder holds (250 characters) is copied to,
// new and over a file there, as a short one is (the control): the copy written beside it has a
// short name of its own, and nothing is left beside it.
TEST_F(FilesTest, CopyToANameNearTheLongestWorks) {
  write(at("src"), "data");
  for (const std::size_t length : {std::size_t{250}, std::size_t{8}}) {
    for (const bool there : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + " characters" + (there ? ", over a file" : ", new"));
      const std::string leaf(length, there ? 'o' : 'n');
      if (there) write(at(leaf), "old");
      SetLastError(ERROR_SUCCESS);
      EXPECT_TRUE(CopyFileA(at("src").c_str(), at(leaf).c_str(), FALSE)) << GetLastError();
      EXPECT_EQ(read(at(leaf)), "data");
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
      EXPECT_EQ(names, (std::set<std::string>{"src", leaf}));
      fs::remove(at(leaf));
    }
  }
}

TEST_F(FilesTest, CopyFailures) {
  write(at("src"), "source");
  write(at("taken"), "old");
  write(at("ro"), "old");
  makeReadOnly(at("ro"));
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    BOOL failIfExists;
    DWORD error;
  };
  const std::array<Case, 6> cases{{
      {"target exists", at("src"), at("taken"), TRUE, ERROR_FILE_EXISTS},
      {"read-only target", at("src"), at("ro"), FALSE, ERROR_ACCESS_DENIED},
      {"missing source", at("nothing"), at("new1"), FALSE, ERROR_FILE_NOT_FOUND},
      {"missing target folder", at("src"), at("no/new2"), FALSE, ERROR_PATH_NOT_FOUND},
      {"onto itself", at("src"), at("src"), FALSE, ERROR_SHARING_VIOLATION},
      {"folder as source", root_.string(), at("new3"), FALSE, ERROR_ACCESS_DENIED},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CopyFileA(c.from.c_str(), c.to.c_str(), c.failIfExists));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(read(at("src")), "source");
  EXPECT_EQ(read(at("taken")), "old");
  EXPECT_EQ(read(at("ro")), "old");
  EXPECT_FALSE(fs::exists(at("new1")));
}

// The replacement takes the replaced file's permission bits; set-id and sticky bits are not
// passed on.
TEST_F(FilesTest, ReplacePutsTheFileInPlaceWithThePermissionsOfTheReplaced) {
  constexpr fs::perms kGroupReads = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  struct Case {
    const char* name;
    fs::perms replaced;
    fs::perms kept;
  };
  const std::array<Case, 4> cases{{
      {"plain bits", kGroupReads, kGroupReads},
      {"set-user-id", kGroupReads | fs::perms::set_uid, kGroupReads},
      {"set-group-id", kGroupReads | fs::perms::set_gid, kGroupReads},
      {"sticky", kGroupReads | fs::perms::sticky_bit, kGroupReads},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    write(at("target"), "old");
    fs::permissions(at("target"), c.replaced, fs::perm_options::replace);
    write(at("temp"), "new");
    fs::permissions(at("temp"), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    ASSERT_TRUE(ReplaceFileA(at("target").c_str(), at("temp").c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(read(at("target")), "new");
    EXPECT_EQ(fs::status(at("target")).permissions(), c.kept);
    EXPECT_FALSE(fs::exists(at("temp")));
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(ReplaceFileA(at("missing").c_str(), at("target").c_str(), nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read(at("target")), "new");
}

// The replacement lies in a folder others may write to: what someone put under its name is
// refused, and a file a link names keeps its content and permissions.
TEST_F(FilesTest, ReplaceRefusesAnythingButTheCallersOwnPlainFile) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kShared = kPrivate | fs::perms::group_read | fs::perms::others_read;
  std::vector<std::string> unmade;
  for (const Plant& c : plants()) {
    SCOPED_TRACE(c.name);
    restart();
    write(at("victim"), "secret");
    fs::permissions(at("victim"), kPrivate, fs::perm_options::replace);
    write(at("target"), "old");
    fs::permissions(at("target"), kShared, fs::perm_options::replace);
    if (!c.put(at("victim"), at("temp"))) {
      unmade.push_back(c.name);
      continue;
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReplaceFileA(at("target").c_str(), at("temp").c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::status(at("victim")).permissions(), kPrivate);
    EXPECT_EQ(read(at("victim")), "secret");
    if (!fs::is_regular_file(fs::symlink_status(at("target")))) {
      ADD_FAILURE() << "the target is no longer the plain file it was";
      continue;  // reading a pipe would wait
    }
    EXPECT_EQ(read(at("target")), "old");
    EXPECT_EQ(fs::status(at("target")).permissions(), kShared);
  }
  skipUnmade(unmade);
}

// A file the caller created itself (owner-only, exclusively) and wrote through its descriptor
// takes the replaced file's place, whether or not there is one: with its permission bits,
// set-id and sticky bits not passed on, or with a new file's default mode.
TEST_F(FilesTest, ReplaceOpenPutsTheCreatedFileInPlaceWithTheOldOrTheDefaultMode) {
  constexpr fs::perms kGroupReads = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  write(at("new"), "x");
  const fs::perms newFile = fs::status(at("new")).permissions();
  struct Case {
    const char* name;
    std::optional<fs::perms> replaced;
    fs::perms kept;
  };
  const std::array<Case, 5> cases{{
      {"no file to replace", std::nullopt, newFile},
      {"plain bits", kGroupReads, kGroupReads},
      {"read-only", fs::perms::owner_read, fs::perms::owner_read},
      {"set-id bits", kGroupReads | fs::perms::set_uid | fs::perms::set_gid, kGroupReads},
      {"sticky", kGroupReads | fs::perms::sticky_bit, kGroupReads},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    if (c.replaced) {
      write(at("target"), "old");
      fs::permissions(at("target"), *c.replaced, fs::perm_options::replace);
    }
    UniqueCrtFile file = createOwn(at("temp"));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(fs::status(at("temp")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(_write(file.get(), "new", 3), 3);
    ASSERT_TRUE(ReplaceOpenFileA(at("target").c_str(), at("temp").c_str(), file));
    EXPECT_EQ(read(at("target")), "new");
    EXPECT_EQ(fs::symlink_status(at("target")).permissions(), c.kept);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("temp"))));
  }
}

// Whatever someone put under the created file's name instead of it, even a plain file of the
// caller's own renamed there, is refused: nothing is moved, the file it names keeps its
// content and permissions, the created file, taken away under another name, stays its owner's
// alone, and the replaced file, if any, stays as it was. So is the created file once it has a
// second name.
TEST_F(FilesTest, ReplaceOpenRefusesANameThatNoLongerNamesTheCreatedFile) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kShared = kPrivate | fs::perms::group_read | fs::perms::others_read;
  std::vector<Plant> cases;
  for (const Plant& plant : plants()) cases.push_back(plant);
  cases.push_back({"the caller's own file renamed there",
                   [](const std::string& v, const std::string& t) { return ::rename(v.c_str(), t.c_str()) == 0; }});
  std::vector<std::string> unmade;
  for (const bool targetExists : {true, false}) {
    for (const Plant& c : cases) {
      const std::string row = std::string(c.name) + (targetExists ? ", a file to replace" : ", no file to replace");
      SCOPED_TRACE(row);
      restart();
      write(at("victim"), "secret");
      fs::permissions(at("victim"), kPrivate, fs::perm_options::replace);
      if (targetExists) {
        write(at("target"), "old");
        fs::permissions(at("target"), kShared, fs::perm_options::replace);
      }
      UniqueCrtFile file = createOwn(at("temp"));
      ASSERT_TRUE(file.valid());
      ASSERT_EQ(_write(file.get(), "new", 3), 3);
      fs::rename(at("temp"), at("moved"));  // still one name: what is at "temp" decides
      if (!c.put(at("victim"), at("temp"))) {
        unmade.push_back(row);
        continue;
      }
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(ReplaceOpenFileA(at("target").c_str(), at("temp").c_str(), file));
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(fs::status(at("moved")).permissions(), kPrivate) << "the created file stays its owner's alone";
      const std::string kept = fs::exists(at("victim")) ? at("victim") : at("temp");
      EXPECT_EQ(fs::status(kept).permissions(), kPrivate);
      EXPECT_EQ(read(kept), "secret");
      if (!targetExists) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(at("target"))));
        continue;
      }
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(at("target"))));
      EXPECT_EQ(read(at("target")), "old");
      EXPECT_EQ(fs::status(at("target")).permissions(), kShared);
    }
  }
  restart();
  UniqueCrtFile file = createOwn(at("temp"));
  ASSERT_TRUE(file.valid());
  fs::create_hard_link(at("temp"), at("second"));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(ReplaceOpenFileA(at("target").c_str(), at("temp").c_str(), file));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::exists(at("temp")));
  EXPECT_FALSE(fs::exists(at("target")));
  skipUnmade(unmade);
}

// Another user who may write to the folder puts a file of theirs at the target's name before
// the file goes in place: the file put there, with the user's umask 077, is the user's alone,
// never open to all as theirs was; a file of the user's own keeps its mode. Both calls that
// put a file in place.
TEST_F(FilesTest, AFilePutInPlaceNeverTakesTheModeOfAnotherUsersFile) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  const scratch::Umask userUmask(077);
  struct Case {
    const char* name;
    bool theirs;
    fs::perms replaced;
    fs::perms kept;
  };
  const std::array<Case, 3> cases{{
      {"another user's file open to all", true, scratch::kOpenToAll, kPrivate},
      {"another user's file readable by all", true, kPrivate | fs::perms::group_read | fs::perms::others_read,
       kPrivate},
      {"the user's own file open to all", false, scratch::kOpenToAll, scratch::kOpenToAll},
  }};
  struct Call {
    const char* name;
    std::function<bool(const std::string& target, const std::string& temp)> put;
  };
  const std::array<Call, 2> calls{{
      {"ReplaceFileA",
       [](const std::string& target, const std::string& temp) {
         write(temp, "new");
         fs::permissions(temp, kPrivate, fs::perm_options::replace);
         return ReplaceFileA(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr) != FALSE;
       }},
      {"ReplaceOpenFileA",
       [](const std::string& target, const std::string& temp) {
         UniqueCrtFile file = createOwn(temp);
         return file.valid() && _write(file.get(), "new", 3) == 3 &&
                ReplaceOpenFileA(target.c_str(), temp.c_str(), file) != FALSE;
       }},
  }};
  std::vector<std::string> unmade;
  for (const Call& call : calls) {
    for (const Case& c : cases) {
      const std::string row = std::string(call.name) + ", " + c.name;
      SCOPED_TRACE(row);
      restart();
      write(at("target"), "theirs");
      fs::permissions(at("target"), c.replaced, fs::perm_options::replace);
      if (c.theirs && !scratch::giveToAnotherUser(at("target"), c.replaced)) {
        unmade.push_back(row);
        continue;
      }
      ASSERT_TRUE(call.put(at("target"), at("temp")));
      EXPECT_EQ(read(at("target")), "new");
      EXPECT_EQ(fs::symlink_status(at("target")).permissions(), c.kept);
      struct stat st {};
      ASSERT_EQ(::lstat(at("target").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, ::geteuid());
    }
  }
  skipUnmade(unmade);
}

// The three calls that put a file in place, each putting "new" at `target` (the copy's source
// "src" lies beside, its own single file 0600).
struct PutCall {
  const char* name;
  std::function<BOOL(const std::string& target, const std::string& temp)> put;
};
std::array<PutCall, 3> putCalls() {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  const auto writePrivate = [](const std::string& path) {
    std::ofstream(path, std::ios::binary) << "new";
    fs::permissions(path, kPrivate, fs::perm_options::replace);
  };
  return {{
      {"ReplaceFileA",
       [writePrivate](const std::string& target, const std::string& temp) {
         writePrivate(temp);
         return ReplaceFileA(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr);
       }},
      {"ReplaceOpenFileA",
       [](const std::string& target, const std::string& temp) {
         UniqueCrtFile file(_open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
         if (!file.valid() || _write(file.get(), "new", 3) != 3) return FALSE;
         return ReplaceOpenFileA(target.c_str(), temp.c_str(), file);
       }},
      {"CopyFileA",
       [writePrivate](const std::string& target, const std::string& temp) {
         writePrivate(temp);
         return CopyFileA(temp.c_str(), target.c_str(), FALSE);
       }},
  }};
}

// A second name of a file of the user's own, open to all, stands at the target: it passes no
// bits on (a hard link may be anyone's way to the file), so under the user's umask 077 the file
// put there is the user's alone, and the other name keeps its content and mode. The control is
// the same file with one name, whose bits pass on.
TEST_F(FilesTest, ASecondNameAtTheTargetPassesNoBitsAndIsNotWrittenThrough) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  const scratch::Umask userUmask(077);
  for (const PutCall& call : putCalls()) {
    for (const bool linked : {true, false}) {
      SCOPED_TRACE(std::string(call.name) + (linked ? ", a second name at the target" : ", the file alone (control)"));
      restart();
      write(at("other"), "mine");
      fs::permissions(at("other"), scratch::kOpenToAll, fs::perm_options::replace);
      if (linked) {
        fs::create_hard_link(at("other"), at("target"));
      } else {
        fs::rename(at("other"), at("target"));
      }
      ASSERT_TRUE(call.put(at("target"), at("temp")));
      EXPECT_EQ(read(at("target")), "new");
      EXPECT_EQ(fs::symlink_status(at("target")).permissions(), linked ? kPrivate : scratch::kOpenToAll);
      if (!linked) continue;
      EXPECT_EQ(read(at("other")), "mine");
      EXPECT_EQ(fs::symlink_status(at("other")).permissions(), scratch::kOpenToAll);
      EXPECT_EQ(fs::hard_link_count(at("other")), 1u);
    }
  }
}

// A copy passes no set-id bits on, and never writes through a link at its destination: the
// link is refused and what it leads to keeps its content and mode.
TEST_F(FilesTest, CopyPassesNoSetIdBitsAndWritesThroughNoLink) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kRunnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  write(at("src"), "source");
  fs::permissions(at("src"), kRunnable | fs::perms::set_uid | fs::perms::set_gid, fs::perm_options::replace);
  ASSERT_TRUE(CopyFileA(at("src").c_str(), at("copy").c_str(), TRUE));
  EXPECT_EQ(fs::symlink_status(at("copy")).permissions(), kRunnable);
  EXPECT_EQ(read(at("copy")), "source");

  write(at("victim"), "secret");
  fs::permissions(at("victim"), kPrivate, fs::perm_options::replace);
  for (const std::string& link : {at("to-victim"), at("dangling")}) {
    SCOPED_TRACE(link);
    fs::create_symlink(link == at("dangling") ? at("nowhere") : at("victim"), link);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CopyFileA(at("src").c_str(), link.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  }
  EXPECT_EQ(read(at("victim")), "secret");
  EXPECT_EQ(fs::status(at("victim")).permissions(), kPrivate);
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("nowhere"))));
}

// The file system reports a write error only at the sync or the close of the new file (as a
// network share or a quota on delayed allocation does): the call fails with the error, the
// replaced file stays byte for byte, nothing is left beside it, and the same call once the
// fault is gone succeeds. The control has no fault.
TEST_F(FilesTest, AFailedSyncOrCloseLeavesTheReplacedFile) {
  struct Fault {
    const char* name;
    std::function<void(int count)> arm;
  };
  const std::array<Fault, 4> faults{{
      {"an error at the sync", [](int count) { PlatformFilesFailNextSyncs(count, EIO); }},
      {"an error at the close", [](int count) { PlatformFilesFailNextCloses(count, EIO); }},
      {"an error at the close, the data lost", [](int count) { PlatformFilesFailNextClosesLosingData(count, EIO); }},
      {"no fault (control)", [](int) {}},
  }};
  for (const PutCall& call : putCalls()) {
    for (const Fault& fault : faults) {
      const bool faulty = std::string(fault.name).rfind("no fault", 0) != 0;
      SCOPED_TRACE(std::string(call.name) + ", " + fault.name);
      restart();
      write(at("target"), "old");
      fault.arm(1);
      SetLastError(ERROR_SUCCESS);
      const BOOL put = call.put(at("target"), at("temp"));
      fault.arm(0);
      EXPECT_EQ(put, faulty ? FALSE : TRUE);
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
      if (!faulty) {
        EXPECT_EQ(read(at("target")), "new");
        continue;
      }
      EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
      EXPECT_EQ(read(at("target")), "old");
      names.erase("temp");  // the caller's own replacement (ReplaceFileA, CopyFileA's source)
      EXPECT_EQ(names, std::set<std::string>{"target"}) << "nothing is left beside the file";
      fs::remove(at("temp"));
      ASSERT_TRUE(call.put(at("target"), at("temp"))) << "the next call, the fault gone";
      EXPECT_EQ(read(at("target")), "new");
    }
  }
}

// The names left in a folder, the caller's own source ("temp", of ReplaceFileA and CopyFileA)
// not counted.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  names.erase("temp");
  return names;
}

// Faults after which the new file is at the target all the same: a folder that cannot be synced
// is reported (the new file stays, and may not survive a crash); a rename reported failed
// though done is seen done; a file system without rename flags (the Linux NFS client) still
// gets the file, also for a copy that must not replace (failIfExists). Over a file and onto a
// new name; the control has no fault.
TEST_F(FilesTest, AFileInPlaceDespiteAFaultIsReportedAsItIs) {
  struct Fault {
    const char* name;
    std::function<void(bool on)> arm;
    BOOL result;
    DWORD code;
  };
  const std::array<Fault, 4> faults{{
      {"the folder's sync fails", [](bool on) { PlatformFilesFailNextFolderSyncs(on ? 1 : 0, EIO); }, FALSE,
       ERROR_DISK_OPERATION_FAILED},
      {"a rename reported failed though done", [](bool on) { PlatformFilesFailNextRenamesDone(on ? 1 : 0, EIO); }, TRUE,
       ERROR_SUCCESS},
      {"rename flags refused", [](bool on) { PlatformFilesRefuseRenameFlags(on); }, TRUE, ERROR_SUCCESS},
      {"no fault (control)", [](bool) {}, TRUE, ERROR_SUCCESS},
  }};
  std::vector<PutCall> calls;
  for (const PutCall& call : putCalls()) calls.push_back(call);
  calls.push_back({"CopyFileA, failIfExists", [](const std::string& target, const std::string& temp) {
                     write(temp, "new");
                     return CopyFileA(temp.c_str(), target.c_str(), TRUE);
                   }});
  for (const PutCall& call : calls) {
    const bool mustBeNew = std::string(call.name) == "CopyFileA, failIfExists";
    for (const bool over : {true, false}) {
      if (over == mustBeNew || (!over && std::string(call.name) == "ReplaceFileA")) continue;
      for (const Fault& fault : faults) {
        SCOPED_TRACE(std::string(call.name) + (over ? ", over a file, " : ", a new name, ") + fault.name);
        restart();
        if (over) write(at("target"), "old");
        fault.arm(true);
        SetLastError(ERROR_SUCCESS);
        const BOOL put = call.put(at("target"), at("temp"));
        const DWORD code = GetLastError();
        fault.arm(false);
        EXPECT_EQ(put, fault.result);
        if (put == FALSE) EXPECT_EQ(code, fault.code);
        EXPECT_EQ(read(at("target")), "new");
        EXPECT_EQ(namesIn(root_), std::set<std::string>{"target"}) << "nothing is left beside the file";
      }
    }
  }
}

// Another user of a folder without the sticky bit swaps the save's own file for one of theirs
// while it syncs, or between the last check of its name and the move: the save fails, the old
// file stays at the name byte for byte, and what the other user put under the save's name is
// neither moved over the file nor deleted. The control swaps nothing.
TEST_F(FilesTest, ASwappedNewFileNeverTakesNorRemovesTheFile) {
  for (const PutCall& call : putCalls()) {
    for (const char* when : {"sync", "move", "never (control)"}) {
      SCOPED_TRACE(std::string(call.name) + ", swapped at " + when);
      restart();
      write(at("target"), "old");
      std::string swapped;
      PlatformFilesWatchSaves([&](const char* step, const char* name) {
        if (std::string(step) != when || !swapped.empty()) return;
        swapped = name;
        fs::rename(name, at("held"));
        write(name, "theirs");
      });
      SetLastError(ERROR_SUCCESS);
      const BOOL put = call.put(at("target"), at("temp"));
      const DWORD code = GetLastError();
      PlatformFilesWatchSaves(nullptr);
      if (swapped.empty()) {
        EXPECT_TRUE(put);
        EXPECT_EQ(read(at("target")), "new");
        continue;
      }
      EXPECT_FALSE(put);
      EXPECT_EQ(code, ERROR_ACCESS_DENIED);
      EXPECT_EQ(read(at("target")), "old") << "the file stays";
      EXPECT_EQ(read(swapped), "theirs") << "the other user's file is not removed";
    }
  }
}

// A save killed while it syncs leaves nobody else a copy: the new file is its owner's alone
// until it is in place, and only then has the bits of the file it replaces.
TEST_F(FilesTest, TheNewFileIsOwnerOnlyUntilInPlace) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kShared = kPrivate | fs::perms::group_read | fs::perms::others_read;
  for (const PutCall& call : putCalls()) {
    SCOPED_TRACE(call.name);
    restart();
    write(at("target"), "old");
    fs::permissions(at("target"), kShared, fs::perm_options::replace);
    std::optional<fs::perms> whileSynced;
    PlatformFilesWatchSaves([&](const char* step, const char* name) {
      if (std::string(step) == "sync") whileSynced = fs::symlink_status(name).permissions();
    });
    const BOOL put = call.put(at("target"), at("temp"));
    PlatformFilesWatchSaves(nullptr);
    ASSERT_TRUE(put);
    ASSERT_TRUE(whileSynced.has_value());
    EXPECT_EQ(*whileSynced, kPrivate);
    EXPECT_EQ(fs::symlink_status(at("target")).permissions(), kShared);
  }
}

// A copy that fails (a full disk) leaves whatever another user put under its temporary name
// meanwhile: only the copy's own file goes.
TEST_F(FilesTest, AFailedCopyRemovesOnlyItsOwnFile) {
  write(at("src"), std::string(64 * 1024, 'x'));
  // Made outside the watched folder: the watch's step must not open anything in it.
  const scratch::TempDir elsewhere;
  for (const bool swap : {true, false}) {
    SCOPED_TRACE(swap ? "another file put at the copy's name" : "nothing done at the name (control)");
    write(elsewhere.file("theirs"), "theirs");
    std::string temp;
    BOOL copied = TRUE;
    {
      test_support::OpenWatch watch(root_.string(), ".~cpy.", [&](const std::string& own, unsigned) {
        temp = own;
        if (!swap) return;
        fs::rename(own, at("held"));
        fs::rename(elsewhere.file("theirs"), own);
      });
      if (!watch.active()) GTEST_SKIP() << "no watch on the folder (" << watch.why() << "): it needs CAP_SYS_ADMIN";
      const scratch::FileSizeLimit full(1024);
      ASSERT_TRUE(full.armed());
      copied = CopyFileA(at("src").c_str(), at("copy").c_str(), FALSE);
    }
    EXPECT_FALSE(copied);
    EXPECT_FALSE(fs::exists(at("copy")));
    ASSERT_FALSE(temp.empty());
    if (swap) {
      EXPECT_EQ(read(temp), "theirs") << "not the copy's to delete";
      fs::remove(temp);
      fs::remove(at("held"));
    } else {
      EXPECT_FALSE(fs::exists(temp));
    }
  }
}

// A save killed while it syncs leaves its new file owner-only, and a later save of the same
// target removes it; what a killed save of another target left stays, and so does the new file
// of a save of the same target still under way. The control leaves nothing.
TEST_F(FilesTest, ALaterSaveRemovesWhatAKilledSaveOfTheTargetLeft) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kShared = kPrivate | fs::perms::group_read | fs::perms::others_read;
  const auto save = [](const std::string& target) {
    UniqueCrtFile file;
    std::string name;
    return PlatformCreateBeside(target.c_str(), ".~fs.", file, name) && _write(file.get(), "new", 3) == 3 &&
           ReplaceOpenFileA(target.c_str(), name.c_str(), file) != FALSE;
  };
  // A save of `target` in a child stopped at its sync: killed there, or held until `release`.
  const auto stoppedSave = [&](const std::string& target, int held[2], int release[2]) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    PlatformFilesWatchSaves([&](const char* step, const char*) {
      if (std::string(step) != "sync") return;
      if (held == nullptr) ::_exit(0);
      char byte = 0;
      (void)!::write(held[1], &byte, 1);
      (void)!::read(release[0], &byte, 1);
    });
    ::_exit(save(target) ? 0 : 1);
  };
  const auto leftovers = [&] {
    std::set<std::string> names = namesIn(root_);
    names.erase("target");
    names.erase("other");
    return names;
  };
  write(at("target"), "old");
  write(at("other"), "old");
  fs::permissions(at("target"), kShared, fs::perm_options::replace);
  int status = 0;
  for (const char* target : {"target", "other"}) {
    const pid_t killed = stoppedSave(at(target), nullptr, nullptr);
    ASSERT_GT(killed, 0);
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  }
  const std::set<std::string> left = leftovers();
  ASSERT_EQ(left.size(), 2u);
  for (const std::string& name : left) {
    EXPECT_EQ(fs::symlink_status(at(name)).permissions(), kPrivate) << "owner-only until in place";
    EXPECT_EQ(read(at(name)), "new");
  }
  int held[2];
  int release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t underWay = stoppedSave(at("target"), held, release);
  ASSERT_GT(underWay, 0);
  pollfd ready{held[0], POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "the save under way reached its sync";
  std::set<std::string> underWayName = leftovers();
  for (const std::string& name : left) underWayName.erase(name);
  ASSERT_EQ(underWayName.size(), 1u);
  ASSERT_TRUE(save(at("target")));
  std::set<std::string> after = leftovers();
  EXPECT_EQ(after.size(), 2u) << "the target's leftover goes; the other target's and the save under way stay";
  EXPECT_EQ(after.count(*underWayName.begin()), 1u);
  const char byte = 0;
  ASSERT_EQ(::write(release[1], &byte, 1), 1);
  ASSERT_EQ(::waitpid(underWay, &status, 0), underWay);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save under way is done";
  for (const int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
  after = leftovers();
  EXPECT_EQ(after.size(), 1u);
  EXPECT_EQ(read(at("target")), "new");
  ASSERT_TRUE(save(at("other")));
  EXPECT_TRUE(leftovers().empty()) << "the other target's save removes what its killed save left";
  EXPECT_EQ(fs::symlink_status(at("target")).permissions(), kShared);
}

// A save killed after its new file got the target's bits, just before the move, leaves a copy
// others may read; the next save of the target removes it like any leftover, not only one still
// owner-only.
TEST_F(FilesTest, ALaterSaveRemovesAKilledSavesFileThatHadTheTargetsBits) {
  constexpr fs::perms kShared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read;
  const auto save = [](const std::string& target) {
    UniqueCrtFile file;
    std::string name;
    return PlatformCreateBeside(target.c_str(), ".~fs.", file, name) && _write(file.get(), "new", 3) == 3 &&
           ReplaceOpenFileA(target.c_str(), name.c_str(), file) != FALSE;
  };
  write(at("target"), "old");
  fs::permissions(at("target"), kShared, fs::perm_options::replace);
  const pid_t killed = ::fork();
  if (killed == 0) {
    PlatformFilesWatchSaves([](const char* step, const char*) {
      if (std::string(step) == "move") ::_exit(0);
    });
    ::_exit(save(at("target")) ? 1 : 2);
  }
  ASSERT_GT(killed, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "killed just before the move";
  std::set<std::string> left = namesIn(root_);
  left.erase("target");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(fs::symlink_status(at(*left.begin())).permissions(), kShared);
  ASSERT_TRUE(save(at("target")));
  EXPECT_EQ(namesIn(root_), std::set<std::string>{"target"}) << "the killed save's file goes";
  EXPECT_EQ(read(at("target")), "new");
}

// Who may use a file, as a second local user (uid 65534) saves it: its group (one the user is
// in besides its own, or one it is not in), its access ACL and a folder the user may not write
// are kept, by a save into the file itself where a new file could not keep them. The control,
// the user's own file in its own folder, keeps today's rename-based save (a new file in place).
struct AccessCase {
  const char* name;
  bool folderIsTheUsers;
  gid_t group;
  fs::perms mode;
  const char* acl;  // null: none beyond the mode
  bool sameFile;    // saved into the file itself
};
const std::array<AccessCase, 5>& accessCases() {
  using test_support::kForeignGroup;
  using test_support::kSecondUsersGroup;
  using test_support::kSharedGroup;
  constexpr fs::perms kRw = fs::perms::owner_read | fs::perms::owner_write;
  static const std::array<AccessCase, 5> cases{{
      {"a group the user is in besides its own", true, kSharedGroup, kRw | fs::perms::group_read, nullptr, false},
      {"a group the user is not in", true, kForeignGroup, kRw | fs::perms::group_read | fs::perms::group_write, nullptr,
       true},
      {"an access list naming a colleague", true, kSecondUsersGroup,
       kRw | fs::perms::group_read | fs::perms::group_write, "u::rw-,u:4243:rw-,g::r--,m::rw-,o::---", false},
      {"a folder the user may not write", false, kSecondUsersGroup,
       kRw | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read, nullptr, true},
      {"the user's own file in its own folder (control)", true, kSecondUsersGroup, kRw | fs::perms::group_read, nullptr,
       false},
  }};
  return cases;
}

TEST_F(FilesTest, ASaveByASecondUserKeepsWhoMayUseTheFile) {
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  const std::array<PutCall, 3> savers{{
      {"ReplaceOpenFileA by the rule of the file there (the export, the unpacking)",
       [](const std::string& target, const std::string&) {
         UniqueCrtFile file;
         std::string name;
         return PlatformCreateBeside(target.c_str(), ".~fs.", file, name) && _write(file.get(), "new", 3) == 3 &&
                        ReplaceOpenFileA(target.c_str(), name.c_str(), file)
                    ? TRUE
                    : FALSE;
       }},
      {"CopyFileA", [](const std::string& target,
                       const std::string& source) { return CopyFileA(source.c_str(), target.c_str(), FALSE); }},
      {"ReplaceOpenFileA, the bits and group of the file opened",
       [](const std::string& target, const std::string&) {
         const UniqueCrtFile opened(_open(target.c_str(), _O_RDONLY | _O_BINARY, 0));
         DWORD mode = 0;
         DWORD group = 0;
         UniqueCrtFile file;
         std::string name;
         if (!opened.valid() || !PlatformKeptMode(opened.get(), mode, group) ||
             !PlatformCreateBeside(target.c_str(), ".~fs.", file, name) || _write(file.get(), "new", 3) != 3)
           return FALSE;
         return ReplaceOpenFileA(target.c_str(), name.c_str(), file, mode, group);
       }},
  }};
  for (const PutCall& saver : savers) {
    for (const AccessCase& c : accessCases()) {
      SCOPED_TRACE(std::string(saver.name) + ", " + c.name);
      restart();
      fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
      const std::string folder = at("shared");
      fs::create_directory(folder);
      if (c.folderIsTheUsers)
        ASSERT_EQ(::chown(folder.c_str(), test_support::kSecondUser, test_support::kSecondUser), 0);
      const std::string target = folder + "/project";
      const std::string source = at("source");
      write(source, "new");
      fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                      fs::perm_options::replace);
      write(target, "old");
      ASSERT_EQ(::chown(target.c_str(), test_support::kSecondUser, c.group), 0);
      fs::permissions(target, c.mode, fs::perm_options::replace);
      if (c.acl != nullptr) ASSERT_TRUE(test_support::setAccessAcl(target, c.acl));
      const std::string aclBefore = test_support::accessAcl(target);
      struct stat before {};
      ASSERT_EQ(::lstat(target.c_str(), &before), 0);
      EXPECT_TRUE(test_support::asSecondUser([&] { return saver.put(target, source) != FALSE; }));
      struct stat after {};
      ASSERT_EQ(::lstat(target.c_str(), &after), 0);
      EXPECT_EQ(read(target), "new");
      EXPECT_EQ(after.st_uid, test_support::kSecondUser);
      EXPECT_EQ(after.st_gid, c.group);
      EXPECT_EQ(fs::symlink_status(target).permissions(), c.mode);
      EXPECT_EQ(test_support::accessAcl(target), aclBefore);
      EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile) << "saved into the file itself, or a new file in place";
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
      EXPECT_EQ(names, std::set<std::string>{"project"}) << "nothing is left beside the file";
    }
  }
}

// A second local user saves a colleague's file shared with them through a group: the file stays
// the colleague's, and the save, which a new file could not give to its owner, goes into the file
// itself, which the user may write but whose times only its owner may set.
TEST_F(FilesTest, ASecondUserSavesAColleaguesFileIntoItself) {
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  constexpr fs::perms kShared =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const std::string folder = at("shared");
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), test_support::kSecondUser, test_support::kSecondUser), 0);
  const std::string target = folder + "/project";
  write(target, "old");
  ASSERT_EQ(::chown(target.c_str(), test_support::kColleague, test_support::kSharedGroup), 0);
  fs::permissions(target, kShared, fs::perm_options::replace);
  struct stat before {};
  ASSERT_EQ(::lstat(target.c_str(), &before), 0);
  EXPECT_TRUE(test_support::asSecondUser([&] {
    const UniqueCrtFile opened(_open(target.c_str(), _O_RDONLY | _O_BINARY, 0));
    DWORD mode = 0;
    DWORD group = 0;
    UniqueCrtFile file;
    std::string name;
    if (!opened.valid() || !PlatformKeptMode(opened.get(), mode, group) ||
        !PlatformCreateBeside(target.c_str(), ".~fs.", file, name) || _write(file.get(), "new", 3) != 3)
      return false;
    return ReplaceOpenFileA(target.c_str(), name.c_str(), file, mode, group) != FALSE;
  }));
  struct stat after {};
  ASSERT_EQ(::lstat(target.c_str(), &after), 0);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(after.st_ino, before.st_ino) << "saved into the file itself";
  EXPECT_EQ(after.st_uid, test_support::kColleague);
  EXPECT_EQ(after.st_gid, test_support::kSharedGroup);
  EXPECT_EQ(fs::symlink_status(target).permissions(), kShared);
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"project"}) << "nothing is left beside the file";
}

// A folder's default ACL names a colleague; a file saved there keeps the access list of the file
// it replaces, none beyond its bits included, and never the one a new file in the folder takes.
TEST_F(FilesTest, AFolderDefaultAclNeverReachesASavedFile) {
  constexpr fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const std::array<const char*, 2> acls{{
      nullptr,
      "u::rw-,u:4243:r--,g::r--,m::r--,o::---",
  }};
  for (const PutCall& saver : putCalls()) {
    for (const char* acl : acls) {
      SCOPED_TRACE(std::string(saver.name) + (acl == nullptr ? ", no access list" : ", an access list of its own"));
      restart();
      const std::string target = at("project");
      write(target, "old");
      fs::permissions(target, kMode, fs::perm_options::replace);
      if (acl != nullptr) ASSERT_TRUE(test_support::setAccessAcl(target, acl));
      const std::string aclBefore = test_support::accessAcl(target);
      if (!test_support::setDefaultAcl(root_.string(), "u::rwx,u:4242:rw-,g::r-x,m::rwx,o::---"))
        GTEST_SKIP() << "the file system takes no default ACL";
      EXPECT_TRUE(saver.put(target, at("temp")));
      EXPECT_EQ(read(target), "new");
      EXPECT_EQ(fs::symlink_status(target).permissions(), kMode);
      EXPECT_EQ(test_support::accessAcl(target), aclBefore);
    }
  }
}

// A save into the file itself (a second local user's project in a folder the user may not
// write) that fails at the sync or the close, the data kept or lost, or halfway through its write
// (the disk full), restores the file byte for byte from its journal, which then goes, as does
// the new file; the next save works. The control has no fault.
TEST_F(FilesTest, AFailedSaveIntoTheFileItselfRestoresIt) {
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  constexpr fs::perms kShared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read;
  // Room for the old content's copy, not for the new content.
  constexpr rlim_t kFullAt = 200 * 1024;
  struct Fault {
    const char* name;
    void (*arm)(int count, int err);
    bool halfway;
  };
  const std::array<Fault, 5> faults{{
      {"the sync fails", PlatformFilesFailNextSyncs, false},
      {"the close fails, the data kept", PlatformFilesFailNextCloses, false},
      {"the close fails, the data lost", PlatformFilesFailNextClosesLosingData, false},
      {"the write fails halfway, the disk full", nullptr, true},
      {"no fault (control)", nullptr, false},
  }};
  const auto privateLeftovers = [] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator("/tmp")) {
      struct stat st {};
      const std::string leaf = e.path().filename().string();
      if (leaf.rfind(".~", 0) == 0 && ::lstat(e.path().c_str(), &st) == 0 && st.st_uid == test_support::kSecondUser)
        names.insert(leaf);
    }
    return names;
  };
  const std::string target = at("project");
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    restart();
    const std::string old(100 * 1024, 'o');
    write(target, old);
    ASSERT_EQ(::chown(target.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
    fs::permissions(target, kShared, fs::perm_options::replace);
    // Times of long ago, to the nanosecond: a read of the journal would renew its access time.
    const struct timespec oldTimes[2] = {{1000000000, 123456789}, {1000000100, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), oldTimes, 0), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    const std::set<std::string> leftBefore = privateLeftovers();
    const bool faulty = fault.arm != nullptr || fault.halfway;
    const std::string content = fault.halfway ? std::string(2 * kFullAt, 'n') : "new";
    const auto save = [&](bool withFault) {
      return test_support::asSecondUser([&] {
        UniqueCrtFile file;
        std::string name;
        const auto size = static_cast<unsigned>(content.size());
        if (!PlatformCreateBeside(target.c_str(), ".~fs.", file, name) ||
            _write(file.get(), content.data(), size) != static_cast<int>(size))
          return false;
        if (withFault && fault.arm != nullptr) fault.arm(1, EIO);
        std::optional<scratch::FileSizeLimit> full;
        if (withFault && fault.halfway) full.emplace(kFullAt);
        const BOOL put = ReplaceOpenFileA(target.c_str(), name.c_str(), file);
        return put != FALSE && GetLastError() != ERROR_WRITE_FAULT;
      });
    };
    EXPECT_EQ(save(true), !faulty);
    struct stat after {};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "saved into the file itself";
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(fs::symlink_status(target).permissions(), kShared);
    EXPECT_TRUE(read(target) == (faulty ? old : content));
    if (faulty) {
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "its times restored too";
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
      EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
    }
    EXPECT_EQ(privateLeftovers(), leftBefore) << "the new file is not left";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(test_support::secondUsersHome() + "/.local/state/qvx/journals", ec))
      ADD_FAILURE() << "the journal is left: " << e.path();
    EXPECT_EQ(namesIn(root_), std::set<std::string>{"project"});
    if (!faulty) continue;
    EXPECT_TRUE(save(false)) << "the next save, the fault gone";
    EXPECT_TRUE(read(target) == content);
  }
}

// A second local user's saves of a project in a folder the user may not write make their new file
// in the private folder of temporary files, to be written into the project itself. One killed
// before it is done leaves that file there owner-only; a later save of the same project removes
// it, and what a killed save of a project of the same name in another folder left stays until
// that project is saved. The control, the save done, leaves nothing.
TEST_F(FilesTest, ALaterSaveRemovesWhatAKilledSaveLeftInThePrivateFolder) {
  if (!test_support::canBecomeSecondUser()) GTEST_SKIP() << "becoming a second local user needs root";
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kOpenFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(root_, kOpenFolder);
  const std::string privateTmp = at("tmp");
  fs::create_directory(privateTmp);
  ASSERT_EQ(::chown(privateTmp.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
  fs::permissions(privateTmp, fs::perms::owner_all, fs::perm_options::replace);
  const scratch::EnvVar tmpdir("TMPDIR", privateTmp.c_str());
  std::map<std::string, std::string> projects;
  for (const char* folder : {"a", "b"}) {
    fs::create_directory(at(folder));
    fs::permissions(at(folder), kOpenFolder, fs::perm_options::replace);
    const std::string target = at(folder) + "/project";
    write(target, "old");
    ASSERT_EQ(::chown(target.c_str(), test_support::kSecondUser, test_support::kSecondUsersGroup), 0);
    projects[folder] = target;
  }
  const auto save = [](const std::string& target, bool killed) {
    return test_support::asSecondUser([&] {
      if (killed) {
        PlatformFilesWatchSaves([](const char* step, const char*) {
          if (std::string(step) == "judge") ::_exit(0);
        });
      }
      UniqueCrtFile file;
      std::string name;
      return PlatformCreateBeside(target.c_str(), ".~fs.", file, name) && _write(file.get(), "new", 3) == 3 &&
             ReplaceOpenFileA(target.c_str(), name.c_str(), file) != FALSE;
    });
  };
  for (const auto& [folder, target] : projects) ASSERT_TRUE(save(target, true)) << "killed at the judge";
  const std::set<std::string> left = namesIn(privateTmp);
  ASSERT_EQ(left.size(), 2u);
  for (const std::string& name : left) {
    EXPECT_EQ(fs::symlink_status(privateTmp + "/" + name).permissions(), kPrivate) << "owner-only";
    EXPECT_EQ(read(privateTmp + "/" + name), "new");
  }
  for (const auto& [folder, target] : projects) EXPECT_EQ(read(target), "old");
  ASSERT_TRUE(save(projects["a"], false));
  EXPECT_EQ(read(projects["a"]), "new");
  const std::set<std::string> after = namesIn(privateTmp);
  EXPECT_EQ(after.size(), 1u) << "the project's leftover goes; that of the other folder's project stays";
  for (const std::string& name : after) EXPECT_EQ(left.count(name), 1u);
  ASSERT_TRUE(save(projects["b"], false));
  EXPECT_EQ(read(projects["b"]), "new");
  EXPECT_TRUE(namesIn(privateTmp).empty());
  for (const char* folder : {"a", "b"}) EXPECT_EQ(namesIn(at(folder)), std::set<std::string>{"project"});
}

// The faults of the tables above on a real failing file system: a FUSE pass-through of the
// test's own fails one call of a save at a time, the sync (or has none: the kernel then reports
// it done), the close (the data kept or lost), a write, the rename (not done, or done and
// reported failed) or the folder's sync. The put-in-place, the copy and the compound file's
// commit, transacted and direct, each over an old file: a save that fails is reported failed with
// the old file byte for byte just after it, and the same save once the fault is gone works; one
// reported done, or whose folder alone could not be synced (reported), has the new content in
// place. Every fault is met; nothing is left beside the file. The control has no fault.
TEST(FilesOnFuse, TheFaultRowsOnAFailingFuseFileSystem) {
  using storage_test::kR;
  using storage_test::kRW;
  using test_support::FuseFault;
  constexpr DWORD kWatchdogMs = 120'000;
  struct Row {
    const char* name;
    std::optional<FuseFault> fault;
    bool inPlace;  // the new file is at the target once the call returns
    HRESULT file;  // the Win32 calls' result, HRESULT_FROM_WIN32 of their last error
    HRESULT storage;
  };
  const HRESULT writeFault = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  const HRESULT folderUnsynced = HRESULT_FROM_WIN32(ERROR_DISK_OPERATION_FAILED);
  const std::array<Row, 9> rows{{
      {"the sync fails", FuseFault::kSyncFails, false, writeFault, STG_E_WRITEFAULT},
      {"the sync is not supported", FuseFault::kSyncUnsupported, true, S_OK, S_OK},
      {"the close fails, the data kept", FuseFault::kCloseFailsKeepingData, false, writeFault, STG_E_WRITEFAULT},
      {"the close fails, the data lost", FuseFault::kCloseFailsLosingData, false, writeFault, STG_E_WRITEFAULT},
      {"a write fails", FuseFault::kWriteFails, false, writeFault, STG_E_WRITEFAULT},
      {"the rename fails", FuseFault::kRenameFails, false, writeFault, STG_E_WRITEFAULT},
      {"the rename is done and reported failed", FuseFault::kRenameDoneReportedFailed, true, S_OK, S_OK},
      {"the folder's sync fails", FuseFault::kFolderSyncFails, true, folderUnsynced, folderUnsynced},
      {"no fault (control)", std::nullopt, true, S_OK, S_OK},
  }};
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto put = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  const auto lastError = [](BOOL done) { return done ? S_OK : HRESULT_FROM_WIN32(GetLastError()); };
  // A save of "new" (a stream "changed") at `target` over its old file: `arm` runs just before
  // the saving call, `judge` just after it with its result, before anything is released (a
  // direct storage commits again at its release).
  struct Saver {
    const char* name;
    bool writes;  // the call writes the new content itself, and so meets a failing write
    bool storage;
    std::function<void(const std::string& target)> make;
    std::function<void(const std::string& target, const std::function<void()>& arm,
                       const std::function<void(HRESULT)>& judge)>
        save;
    std::function<bool(const std::string& target)> holdsNew;
  };
  const auto storageSaver = [](const char* name, DWORD mode) {
    return Saver{
        name,
        true,
        true,
        [](const std::string& target) {
          storage_test::Ref<IStorage> stg;
          ASSERT_EQ(StgCreateDocfile(storage_test::u16(target).c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
          ASSERT_EQ(storage_test::writeStream(stg.get(), u"alpha", "old"), S_OK);
          ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
        },
        [mode](const std::string& target, const std::function<void()>& arm, const std::function<void(HRESULT)>& judge) {
          storage_test::Ref<IStorage> stg;
          ASSERT_EQ(StgOpenStorage(storage_test::u16(target).c_str(), nullptr, mode, nullptr, 0, stg.out()), S_OK);
          ASSERT_EQ(storage_test::writeStream(stg.get(), u"alpha", "changed"), S_OK);
          arm();
          judge(stg->Commit(STGC_DEFAULT));
        },
        [](const std::string& target) {
          storage_test::Ref<IStorage> stg;
          return StgOpenStorage(storage_test::u16(target).c_str(), nullptr, kR, nullptr, 0, stg.out()) == S_OK &&
                 storage_test::readStream(stg.get(), u"alpha") == "changed";
        }};
  };
  const auto holdsNewText = [bytes](const std::string& target) { return bytes(target) == "new"; };
  const auto makeOld = [put](const std::string& target) { put(target, "old"); };
  const std::array<Saver, 4> savers{{
      {"ReplaceOpenFileA", false, false, makeOld,
       [lastError](const std::string& target, const std::function<void()>& arm,
                   const std::function<void(HRESULT)>& judge) {
         const std::string temp = target + ".new";
         UniqueCrtFile file(_open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
         ASSERT_TRUE(file.valid());
         ASSERT_EQ(_write(file.get(), "new", 3), 3);
         arm();
         SetLastError(ERROR_SUCCESS);
         judge(lastError(ReplaceOpenFileA(target.c_str(), temp.c_str(), file)));
       },
       holdsNewText},
      {"CopyFileA", true, false, makeOld,
       [lastError, put](const std::string& target, const std::function<void()>& arm,
                        const std::function<void(HRESULT)>& judge) {
         const std::string source = fs::path(target).parent_path() / "src";
         put(source, "new");
         arm();
         SetLastError(ERROR_SUCCESS);
         judge(lastError(CopyFileA(source.c_str(), target.c_str(), FALSE)));
       },
       holdsNewText},
      storageSaver("the compound file's commit, transacted", kRW | STGM_TRANSACTED),
      storageSaver("the compound file's commit, direct", kRW),
  }};
  const test_support::Watchdog watchdog(kWatchdogMs, "a save on the FUSE pass-through");
  for (const Saver& saver : savers) {
    for (const Row& row : rows) {
      if (row.fault == FuseFault::kWriteFails && !saver.writes) continue;
      SCOPED_TRACE(std::string(saver.name) + ", " + row.name);
      test_support::FusePassthrough fuse;
      if (!fuse.active()) GTEST_SKIP() << "no FUSE pass-through: " << fuse.why();
      const std::string target = fuse.folder() + "/target";
      saver.make(target);
      const std::string before = bytes(target);
      ASSERT_FALSE(before.empty());
      HRESULT saved = E_UNEXPECTED;
      std::string justAfter;
      saver.save(
          target,
          [&] {
            if (row.fault) fuse.failNext(*row.fault, EIO);
          },
          [&](HRESULT hr) {
            fuse.disarm();
            saved = hr;
            justAfter = bytes(target);
          });
      EXPECT_EQ(fuse.faultsDone(), row.fault ? 1 : 0) << "the fault is met";
      EXPECT_EQ(saved, saver.storage ? row.storage : row.file);
      if (!row.inPlace) {
        EXPECT_TRUE(justAfter == before) << "the old file stays byte for byte";
        HRESULT again = E_UNEXPECTED;
        saver.save(
            target, [] {}, [&](HRESULT hr) { again = hr; });
        EXPECT_EQ(again, S_OK) << "the same save, the fault gone";
      }
      EXPECT_TRUE(saver.holdsNew(target)) << "the new content in place, everything closed";
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(fuse.folder())) names.insert(e.path().filename().string());
      names.erase("src");  // the copy's source
      EXPECT_EQ(names, std::set<std::string>{"target"}) << "nothing is left beside the file";
    }
  }
}

// A fixed name the system finds again holds a file of the user's own: one there passes as it
// is; with none a new one is made, exclusively and its owner's alone; whatever else another
// user may have put there is refused and left as it is, and a file a link or a second name
// leads to keeps its content and mode.
TEST_F(FilesTest, EnsureOwnFileTakesOnlyTheUsersOwnPlainFile) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kShared = kPrivate | fs::perms::group_read | fs::perms::others_read;
  ASSERT_TRUE(PlatformEnsureOwnFile(at("fixed").c_str()));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("fixed"))));
  EXPECT_EQ(fs::status(at("fixed")).permissions(), kPrivate) << "its owner's alone under any umask";
  EXPECT_EQ(fs::file_size(at("fixed")), 0u);
  write(at("mine"), "mine");
  fs::permissions(at("mine"), kShared, fs::perm_options::replace);
  ASSERT_TRUE(PlatformEnsureOwnFile(at("mine").c_str()));
  EXPECT_EQ(read(at("mine")), "mine");
  EXPECT_EQ(fs::status(at("mine")).permissions(), kShared);
  fs::create_symlink(at("nowhere"), at("dangling"));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(PlatformEnsureOwnFile(at("dangling").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("nowhere")))) << "nothing made where a link leads";
  std::vector<std::string> unmade;
  for (const Plant& c : plants()) {
    SCOPED_TRACE(c.name);
    restart();
    write(at("victim"), "secret");
    fs::permissions(at("victim"), kPrivate, fs::perm_options::replace);
    if (!c.put(at("victim"), at("fixed"))) {
      unmade.push_back(c.name);
      continue;
    }
    const fs::file_type planted = fs::symlink_status(at("fixed")).type();
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PlatformEnsureOwnFile(at("fixed").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::symlink_status(at("fixed")).type(), planted);
    EXPECT_EQ(read(at("victim")), "secret");
    EXPECT_EQ(fs::status(at("victim")).permissions(), kPrivate);
  }
  skipUnmade(unmade);
}

// A created file is deleted by its name only while the name names it.
TEST_F(FilesTest, DeleteOpenDeletesOnlyTheCreatedFile) {
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    const char* name;
    std::function<void(const std::string& temp, const std::string& victim)> change;
    BOOL result;
    DWORD error;
  };
  const std::array<Case, 4> cases{{
      {"the created file", [](const std::string&, const std::string&) {}, TRUE, ERROR_SUCCESS},
      {"a link put there",
       [](const std::string& t, const std::string& v) {
         fs::remove(t);
         fs::create_symlink(v, t);
       },
       FALSE, ERROR_ACCESS_DENIED},
      {"another file renamed there", [](const std::string& t, const std::string& v) { fs::rename(v, t); }, FALSE,
       ERROR_ACCESS_DENIED},
      {"nothing there", [](const std::string& t, const std::string&) { fs::remove(t); }, FALSE, ERROR_FILE_NOT_FOUND},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    write(at("victim"), "secret");
    fs::permissions(at("victim"), kPrivate, fs::perm_options::replace);
    const UniqueCrtFile file = createOwn(at("temp"));
    ASSERT_TRUE(file.valid());
    c.change(at("temp"), at("victim"));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(DeleteOpenFileA(at("temp").c_str(), file.get()), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.result) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(at("temp"))));
      continue;
    }
    const std::string kept = fs::exists(at("victim")) ? at("victim") : at("temp");
    EXPECT_EQ(read(kept), "secret");
    EXPECT_EQ(fs::status(kept).permissions(), kPrivate);
  }
}

TEST_F(FilesTest, DeleteFileResults) {
  write(at("plain"), "x");
  write(at("ro"), "x");
  makeReadOnly(at("ro"));
  fs::create_directory(at("folder"));
  struct Case {
    const char* name;
    std::string path;
    BOOL result;
    DWORD error;
  };
  const std::array<Case, 5> cases{{
      {"plain file", at("plain"), TRUE, ERROR_SUCCESS},
      {"gone now", at("plain"), FALSE, ERROR_FILE_NOT_FOUND},
      {"missing folder", at("none/x"), FALSE, ERROR_PATH_NOT_FOUND},
      {"folder", at("folder"), FALSE, ERROR_ACCESS_DENIED},
      {"read-only", at("ro"), FALSE, ERROR_ACCESS_DENIED},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(DeleteFileA(c.path.c_str()), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(fs::exists(at("ro")));
  EXPECT_TRUE(fs::exists(at("folder")));
}

TEST_F(FilesTest, CreateAndRemoveFolders) {
  write(at("file"), "x");
  struct Case {
    const char* name;
    bool create;
    std::string path;
    BOOL result;
    DWORD error;
  };
  const std::array<Case, 8> cases{{
      {"create", true, at("d"), TRUE, ERROR_SUCCESS},
      {"create again", true, at("d"), FALSE, ERROR_ALREADY_EXISTS},
      {"create over a file", true, at("file"), FALSE, ERROR_ALREADY_EXISTS},
      {"create without parent", true, at("no/d"), FALSE, ERROR_PATH_NOT_FOUND},
      {"create child", true, at("d/e"), TRUE, ERROR_SUCCESS},
      {"remove non-empty", false, at("d"), FALSE, ERROR_DIR_NOT_EMPTY},
      {"remove a file", false, at("file"), FALSE, ERROR_DIRECTORY},
      {"remove missing", false, at("gone"), FALSE, ERROR_FILE_NOT_FOUND},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(c.create ? CreateDirectoryA(c.path.c_str(), nullptr) : RemoveDirectoryA(c.path.c_str()), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(RemoveDirectoryA(at("d/e").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(at("d").c_str()));
  EXPECT_FALSE(fs::exists(at("d")));
}

TEST_F(FilesTest, FindListsMatchingEntries) {
  write(at("a.txt"), "12345");
  write(at("B.TXT"), "");
  write(at("c.dat"), "");
  write(at("noext"), "");
  fs::create_directory(at("sub"));
  struct Case {
    const char* name;
    const char* pattern;
    std::set<std::string> expected;
  };
  const std::array<Case, 5> cases{{
      {"star", "*", {".", "..", "a.txt", "B.TXT", "c.dat", "noext", "sub"}},
      {"star dot star matches all", "*.*", {".", "..", "a.txt", "B.TXT", "c.dat", "noext", "sub"}},
      {"extension case-blind", "*.TxT", {"a.txt", "B.TXT"}},
      {"question mark", "?.dat", {"c.dat"}},
      {"exact name", "noext", {"noext"}},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(at(c.pattern).c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::set<std::string> seen;
    do {
      seen.insert(data.cFileName);
      const bool isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      EXPECT_EQ(isDir, std::string(data.cFileName) == "sub" || data.cFileName[0] == '.') << data.cFileName;
      if (std::string(data.cFileName) == "a.txt") {
        EXPECT_EQ(data.nFileSizeLow, 5u);
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
      }
    } while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(FilesTest, FindFailures) {
  WIN32_FIND_DATAA data;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FindFirstFileA(at("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA(at("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  const HANDLE find = FindFirstFileA(at("*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(find));
  // A closed handle is refused instead of being used again.
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindNextFileA(find, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, FolderTreeRemovedWithWindowsCalls) {
  fs::create_directories(at("tree/a/b/c"));
  write(at("tree/a/b/c/deep.txt"), "x");
  write(at("tree/a/one"), "x");
  write(at("tree/top"), "x");
  EXPECT_TRUE(deleteTree(at("tree")));
  EXPECT_FALSE(fs::exists(at("tree")));
}

// Sets one environment variable for a test and restores it afterwards.
class EnvVariable {
 public:
  EnvVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(FilesTest, TempPathFollowsTmpAndReportsNeededSize) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* name;
    const char* tmp;
    const char* temp;
    std::string expected;
  };
  const std::array<Case, 4> cases{{
      {"TMP absolute", "/var/x", "/ignored", "/var/x/"},
      {"trailing slash kept single", "/var/x/", nullptr, "/var/x/"},
      {"TEMP when TMP unset", nullptr, "/var/y", "/var/y/"},
      {"relative made absolute", "rel", nullptr, cwd + "/rel/"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVariable tmp("TMP", c.tmp);
    EnvVariable temp("TEMP", c.temp);
    char buffer[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, buffer);
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(std::string(buffer), c.expected);
  }
  EnvVariable tmp("TMP", "/var/x");
  char small[4] = "abc";
  EXPECT_EQ(GetTempPathA(sizeof small, small), 8u);  // "/var/x/" and the zero
  EXPECT_STREQ(small, "abc");
}

}  // namespace
