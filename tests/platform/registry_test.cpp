#include "platform/registry.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/files_faults.h"
#include "scratch.h"

// <fcntl.h> defines LOCK_WRITE (a flag of its own) as a macro, and the test files built with
// this one may use the storage header's name.
#undef LOCK_WRITE

extern char** environ;

namespace {

constexpr LONG OK = static_cast<LONG>(ERROR_SUCCESS);
LONG rc(DWORD code) { return static_cast<LONG>(code); }

// ---- a child process: this test binary re-run with QVX_REGISTRY_CHILD set ----
// "write <prefix> <count>": sets DWORD values <prefix>0.. under HKLM\SOFTWARE\QvxTest.
// "expect <name> <value>": exits 0 only when that value reads back as the DWORD given.

int runChild(const std::string& action) {
  char verb[16] = {};
  char name[64] = {};
  unsigned long number = 0;
  if (std::sscanf(action.c_str(), "%15s %63s %lu", verb, name, &number) != 3) return 2;
  HKEY key = nullptr;
  if (std::strcmp(verb, "write") == 0) {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != OK)
      return 3;
    for (DWORD i = 0; i < number; ++i) {
      const std::string value = name + std::to_string(i);
      if (RegSetValueExA(key, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != OK) return 4;
    }
    RegCloseKey(key);
    return 0;
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest", 0, KEY_READ, &key) != OK) return 5;
  DWORD value = 0, size = 4;
  const LONG r = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == OK && value == number ? 0 : 6;
}

// Runs before main when this binary is a child, so no test runs in it.
[[maybe_unused]] const bool g_isChild = [] {
  if (const char* action = std::getenv("QVX_REGISTRY_CHILD")) std::exit(runChild(action));
  return false;
}();

pid_t spawnChild(const std::string& registryFile, const std::string& action) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QVX_REGISTRY_", 13) != 0) env.emplace_back(*e);
  env.push_back("QVX_REGISTRY_FILE=" + registryFile);
  env.push_back("QVX_REGISTRY_CHILD=" + action);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

int waitChild(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Bound of a test's wait for a change that must end on its own well before.
constexpr auto kWatchdog = std::chrono::seconds(30);

// Another user of the machine (a child process that has become scratch::kAnotherUser) makes a
// lock file at `path`, open to all, and holds its lock until release() or the end of the
// object. Needs root.
class AnotherUsersLock {
 public:
  explicit AnotherUsersLock(const std::string& path) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    m_child = ::fork();
    if (m_child == 0) {
      // Only calls safe after fork in a process with threads.
      ::close(ready[0]);
      ::close(hold[1]);
      if (::setresgid(scratch::kAnotherUser, scratch::kAnotherUser, scratch::kAnotherUser) != 0 ||
          ::setresuid(scratch::kAnotherUser, scratch::kAnotherUser, scratch::kAnotherUser) != 0)
        ::_exit(1);
      ::umask(0);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
      char ignored;
      while (::read(hold[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    m_hold = hold[1];
    char byte = 0;
    pollfd wait{ready[0], POLLIN, 0};
    m_held = m_child > 0 && ::poll(&wait, 1, kReadyMs) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~AnotherUsersLock() { release(); }
  AnotherUsersLock(const AnotherUsersLock&) = delete;
  AnotherUsersLock& operator=(const AnotherUsersLock&) = delete;

  bool held() const { return m_held; }
  // Ends the child, and with it the lock.
  void release() {
    if (m_hold >= 0) ::close(m_hold);
    m_hold = -1;
    if (m_child > 0) ::waitpid(m_child, nullptr, 0);
    m_child = -1;
  }

 private:
  static constexpr int kReadyMs = 10000;
  pid_t m_child = -1;
  int m_hold = -1;
  bool m_held = false;
};

// ---- fixture: every test gets its own settings file ----

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.file("registry.reg");
    PlatformSetRegistryFile(file_.c_str());
  }
  void TearDown() override { PlatformSetRegistryFile(nullptr); }

  // Forgets the cache so that the next call reads the file.
  void reread() { PlatformSetRegistryFile(file_.c_str()); }

  HKEY create(HKEY root, const char* path) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), OK) << path;
    return k;
  }

  static std::vector<BYTE> query(HKEY k, const char* name, DWORD* type = nullptr) {
    DWORD size = 0;
    if (RegQueryValueExA(k, name, nullptr, type, nullptr, &size) != OK) return {0xEE};
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExA(k, name, nullptr, type, data.data(), &size), OK);
    return data;
  }

  scratch::TempDir dir_;
  std::string file_;
};

std::vector<BYTE> bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

TEST_F(RegistryTest, EveryValueKindSurvivesTheFile) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    const char* line;  // how the value appears in the file
  };
  const std::array<Case, 9> cases{{
      {"Count", REG_DWORD, {0x2A, 0, 0, 0x80}, "\"Count\"=dword:8000002a"},
      {"Path", REG_SZ, bytes(std::string("C:\\dir\\\"q\"") + '\0'), "\"Path\"=\"C:\\\\dir\\\\\\\"q\\\"\""},
      {"", REG_SZ, bytes(std::string("default") + '\0'), "@=\"default\""},
      {"Umlaut", REG_SZ, bytes(std::string("Gr\xF6\xDF" "e \x80") + '\0'), "\"Umlaut\"=\"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC\""},
      {"Lines", REG_SZ, bytes(std::string("a\nb") + '\0'), "\"Lines\"=hex(1):61,0a,62,00"},
      {"Expand", REG_EXPAND_SZ, bytes(std::string("%HOME%") + '\0'), "\"Expand\"=hex(2):25,48,4f,4d,45,25,00"},
      {"Multi", REG_MULTI_SZ, bytes(std::string("a\0b\0\0", 5)), "\"Multi\"=hex(7):61,00,62,00,00"},
      {"Short", REG_DWORD, {1, 2}, "\"Short\"=hex(4):01,02"},
      {"Empty", REG_BINARY, {}, "\"Empty\"=hex:"},
  }};
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest\\Kinds");
  for (const auto& c : cases)
    ASSERT_EQ(RegSetValueExA(k, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), OK) << c.name;
  std::vector<BYTE> blob(100);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(RegSetValueExA(k, "Blob", 0, REG_BINARY, blob.data(), 100), OK);
  RegCloseKey(k);

  const std::string text = scratch::readFile(file_);
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\QvxTest\\Kinds]\n"), std::string::npos);
  EXPECT_NE(text.find(",\\\n  "), std::string::npos) << "long binary values continue on further lines";

  reread();
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest\\Kinds", 0, KEY_READ, &k), OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
    DWORD type = 0;
    EXPECT_EQ(query(k, c.name, &type), c.data);
    EXPECT_EQ(type, c.type);
  }
  EXPECT_EQ(query(k, "Blob"), blob);
  RegCloseKey(k);
}

TEST_F(RegistryTest, HandWrittenFileWithContinuationsAndClassesRoot) {
  scratch::writeFile(file_,
                     "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                     "\r\n"
                     "; a comment\r\n"
                     "[HKEY_CLASSES_ROOT\\CLSID\\{1}]\r\n"
                     "@=\"Class\"\r\n"
                     "[HKEY_CURRENT_USER\\Software\\QvxTest]\r\n"
                     "\"Data\" = hex:01,02,\\\r\n"
                     "   03,04\r\n"
                     "\"Flag\"=dword:1\r\n");
  reread();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\CLASSES\\clsid\\{1}", 0, KEY_READ, &k), OK)
      << "HKEY_CLASSES_ROOT is HKLM\\SOFTWARE\\Classes";
  EXPECT_EQ(query(k, nullptr), bytes(std::string("Class") + '\0'));
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\qvxtest", 0, KEY_READ, &k), OK);
  EXPECT_EQ(query(k, "data"), (std::vector<BYTE>{1, 2, 3, 4}));
  EXPECT_EQ(query(k, "FLAG"), (std::vector<BYTE>{1, 0, 0, 0}));
  RegCloseKey(k);
}

TEST_F(RegistryTest, QueryFollowsTheSizeProtocol) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\QvxTest");
  const char text[] = "twelve chars";
  ASSERT_EQ(RegSetValueExA(k, "T", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), OK);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "T", nullptr, &type, nullptr, &size), OK);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(type, REG_SZ);
  char small[4] = {};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(k, "T", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), rc(ERROR_MORE_DATA));
  EXPECT_EQ(size, sizeof text);
  char buf[32] = {};
  EXPECT_EQ(RegQueryValueExA(k, "T", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
            rc(ERROR_INVALID_PARAMETER));
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExA(k, "T", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), OK);
  EXPECT_STREQ(buf, text);
  EXPECT_EQ(RegQueryValueExA(k, "Missing", nullptr, nullptr, nullptr, &size), rc(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
}

TEST_F(RegistryTest, NamesCompareCaseInsensitivelyAndKeepTheirFirstSpelling) {
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\MixedCase\\Sub");
  DWORD one = 1, two = 2;
  ASSERT_EQ(RegSetValueExA(k, "Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), OK);
  RegCloseKey(k);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\MIXEDCASE\\sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, &disposition),
            OK);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(RegSetValueExA(k, "VALUE", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), OK);
  EXPECT_EQ(query(k, "value"), (std::vector<BYTE>{2, 0, 0, 0}));
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            OK);
  EXPECT_EQ(values, 1u) << "a differently cased name replaces the value";
  RegCloseKey(k);
  const std::string text = scratch::readFile(file_);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\MixedCase\\Sub]\n\"Value\"=dword:00000002"), std::string::npos)
      << text;
}

TEST_F(RegistryTest, EnumerationOrderAndBufferSizes) {
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Enum");
  for (const char* sub : {"beta", "Alpha", "gamma"}) RegCloseKey(create(k, sub));
  for (const char* name : {"z", "a", "m"}) ASSERT_EQ(RegSetValueExA(k, name, 0, REG_BINARY, nullptr, 0), OK);

  std::vector<std::string> keys, values;
  char name[16];
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    const LONG r = RegEnumKeyExA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r == rc(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(r, OK);
    EXPECT_EQ(len, std::strlen(name));
    keys.push_back(name);
  }
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    const LONG r = RegEnumValueA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r == rc(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(r, OK);
    values.push_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"})) << "subkeys in name order";
  EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"})) << "values in creation order";
  DWORD len = 5;  // "Alpha" needs 6 with its zero
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr), rc(ERROR_MORE_DATA));
  DWORD subkeys = 0, maxKey = 0;
  EXPECT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, &maxKey, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            OK);
  EXPECT_EQ(subkeys, 3u);
  EXPECT_EQ(maxKey, 5u);
  RegCloseKey(k);
}

TEST_F(RegistryTest, DeleteRulesFollowWindows) {
  HKEY parent = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Parent");
  HKEY child = create(parent, "Child");
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Parent"), rc(ERROR_ACCESS_DENIED))
      << "a key with subkeys is not deleted";
  EXPECT_EQ(RegDeleteKeyA(parent, "Missing"), rc(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteKeyA(parent, "CHILD"), OK);
  EXPECT_EQ(RegSetValueExA(child, "x", 0, REG_BINARY, nullptr, 0), rc(ERROR_KEY_DELETED));
  RegCloseKey(child);
  EXPECT_EQ(RegDeleteValueA(parent, "nothing"), rc(ERROR_FILE_NOT_FOUND));

  RegCloseKey(create(parent, "A\\B\\C"));
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del"), OK);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del", 0, KEY_READ, &k), rc(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(scratch::readFile(file_).find("Del"), std::string::npos);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, HandlesCarryTheirAccessRights) {
  RegCloseKey(create(HKEY_CURRENT_USER, "Software\\Rights"));
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_READ, &readOnly), OK);
  const DWORD v = 1;
  EXPECT_EQ(RegSetValueExA(readOnly, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            rc(ERROR_ACCESS_DENIED));
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExA(readOnly, "New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            rc(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegCloseKey(readOnly), OK);
  EXPECT_EQ(RegCloseKey(readOnly), rc(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(&sub), "v", nullptr, nullptr, nullptr, nullptr),
            rc(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryAndTheFirstWriteCreatesIt) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &k), rc(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(PlatformRegistryProblem().empty());
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0, KEY_WRITE, nullptr, &k, &disposition),
            OK);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  EXPECT_NE(scratch::readFile(file_).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]"), std::string::npos);
  EXPECT_EQ(PlatformRegistryFile(), file_);
}

// A change puts a new settings file in the old one's place: it keeps the permission bits of the
// user's own file, and a new file is the user's alone; in the place of a file another user put
// at the name it is the user's with the default mode of a new file, not open to all as theirs was.
TEST_F(RegistryTest, AChangeKeepsTheModeOfTheUsersOwnFileOnly) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kGroupReads = kPrivate | fs::perms::group_read;
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  enum class There { none, own, theirs };
  struct Case {
    const char* name;
    There there;
    fs::perms before;
    LONG result;
    fs::perms after;
  };
  const std::array<Case, 3> cases{{
      {"the user's own file", There::own, kGroupReads, OK, kGroupReads},
      {"no file yet", There::none, kPrivate, OK, kPrivate},
      {"another user's file open to all", There::theirs, scratch::kOpenToAll, OK,
       kPrivate | fs::perms::group_read | fs::perms::others_read},
  }};
  const scratch::Umask umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file_);
    if (c.there != There::none) {
      scratch::writeFile(file_, text);
      fs::permissions(file_, c.before, fs::perm_options::replace);
    }
    if (c.there == There::theirs && !scratch::giveToAnotherUser(file_, c.before)) {
      if (::geteuid() == 0) ADD_FAILURE() << "could not give the file to another user";
      continue;
    }
    reread();
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Changed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              c.result);
    if (k != nullptr) RegCloseKey(k);
    EXPECT_EQ(fs::status(file_).permissions(), c.after);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_NE(scratch::readFile(file_).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Changed]"), std::string::npos);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

// The settings file is read and saved through no link: a link at the name is neither read (its
// settings are not taken) nor saved through, and the file it leads to keeps its content and
// mode. A second name of a file open to all is read, but the change puts a new file of the
// user's with the default mode in its place and the other name keeps its content and mode; the control, the
// user's file open to all under the one name, is read and keeps its mode. The lock file is neither made through
// a link planted at its name nor taken when it is a second name of another file: the change is
// refused and nothing is made or changed where it leads.
TEST_F(RegistryTest, TheSettingsFileIsReadAndSavedThroughNoLink) {
  namespace fs = std::filesystem;
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted]\r\n";
  const std::string other = dir_.file("other.reg");
  enum class At { alone, link, secondName };
  struct Case {
    const char* name;
    At at;
    LONG result;
  };
  const scratch::Umask umask(022);
  const std::array<Case, 3> cases{{
      {"a link to the user's file open to all", At::link, rc(ERROR_ACCESS_DENIED)},
      {"a second name of the user's file open to all", At::secondName, OK},
      {"the user's file open to all alone (control)", At::alone, OK},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file_);
    scratch::writeFile(other, text);
    fs::permissions(other, scratch::kOpenToAll, fs::perm_options::replace);
    if (c.at == At::link) fs::create_symlink(other, file_);
    if (c.at == At::secondName) fs::create_hard_link(other, file_);
    if (c.at == At::alone) fs::rename(other, file_);
    reread();
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Planted", 0, KEY_READ, &k), c.result);
    if (k != nullptr) RegCloseKey(k);
    k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Changed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              c.result);
    if (k != nullptr) RegCloseKey(k);
    constexpr fs::perms kNewFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read;  // the default mode under the umask below
    const fs::perms after = c.at == At::link ? fs::perms::all : c.at == At::secondName ? kNewFile : scratch::kOpenToAll;
    EXPECT_EQ(fs::symlink_status(file_).permissions(), after);
    if (c.at != At::link) {
      EXPECT_NE(scratch::readFile(file_).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Changed]"), std::string::npos);
      if (c.at == At::alone) continue;
    }
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(file_)), c.at == At::link);
    EXPECT_EQ(scratch::readFile(other), text);
    EXPECT_EQ(fs::symlink_status(other).permissions(), scratch::kOpenToAll);
  }

  const std::string lock = file_ + ".lock";
  const std::string where = dir_.file("made");
  const std::string before = scratch::readFile(file_);
  struct LockCase {
    const char* name;
    bool link;
  };
  const std::array<LockCase, 2> locks{{{"a link at the lock's name", true}, {"a second name at the lock's name", false}}};
  for (const LockCase& c : locks) {
    SCOPED_TRACE(c.name);
    fs::remove(lock);
    fs::remove(where);
    if (c.link) {
      fs::create_symlink(where, lock);
    } else {
      scratch::writeFile(where, "kept");
      fs::create_hard_link(where, lock);
    }
    reread();
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Refused", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_ACCESS_DENIED);
    if (k != nullptr) RegCloseKey(k);
    if (c.link) EXPECT_FALSE(fs::exists(fs::symlink_status(where))) << "nothing made where the link leads";
    if (!c.link) EXPECT_EQ(scratch::readFile(where), "kept");
    EXPECT_EQ(scratch::readFile(file_), before);
  }
  fs::remove(lock);
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Refused");  // control: a lock of the user's own
  RegCloseKey(k);
}

// A change waits for another writer's lock only within a short bound, then reports the lock
// taken (ERROR_LOCK_VIOLATION) with the file as it was; once the lock is free it goes through.
// A lock file another user made at the name (and whose lock they hold) is not taken over: the
// change is refused at once, their file left as it is. Each change runs under a watchdog, so a
// change that waits without limit fails the test instead of hanging it.
TEST_F(RegistryTest, TheLockIsTheUsersOwnAndItsWaitIsBounded) {
  const std::string lock = file_ + ".lock";
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest");
  const std::string before = scratch::readFile(file_);
  const DWORD value = 5;
  const auto change = [&] {
    return RegSetValueExA(k, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  };

  {
    SCOPED_TRACE("the user's own lock, held by another writer");
    const int held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto result = std::async(std::launch::async, change);
    const bool ended = result.wait_for(kWatchdog) == std::future_status::ready;
    ::close(held);  // frees a change that waits without limit
    EXPECT_TRUE(ended) << "the change waited for the lock without limit";
    EXPECT_EQ(result.get(), rc(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(scratch::readFile(file_), before);
    EXPECT_EQ(change(), OK) << "a free lock is taken";
  }

  if (::geteuid() != 0) {
    GTEST_SKIP() << "a lock file another user made needs a second user: run as root (CI does)";
  }
  SCOPED_TRACE("a lock file another user made and holds");
  ::unlink(lock.c_str());
  std::filesystem::permissions(dir_.str(), std::filesystem::perms::all, std::filesystem::perm_options::replace);
  AnotherUsersLock theirs(lock);
  ASSERT_TRUE(theirs.held()) << "the other user could not make and lock the file";
  const std::string saved = scratch::readFile(file_);
  auto result = std::async(std::launch::async, change);
  const bool ended = result.wait_for(kWatchdog) == std::future_status::ready;
  theirs.release();  // frees a change that waits without limit
  EXPECT_TRUE(ended) << "the change waited for the other user's lock without limit";
  EXPECT_EQ(result.get(), rc(ERROR_ACCESS_DENIED));
  struct stat st {};
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, scratch::kAnotherUser);
  EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(0666));
  EXPECT_EQ(scratch::readFile(file_), saved);
  RegCloseKey(k);
}

// A save whose sync or close fails leaves the settings file byte for byte and no file of its
// own beside it, and reports the failure; the next save goes through (control).
TEST_F(RegistryTest, AFailedSyncOrCloseKeepsTheOldFile) {
  struct Fault {
    const char* name;
    void (*arm)(int count);
  };
  const std::array<Fault, 3> faults{{
      {"an error at the sync", [](int count) { PlatformFilesFailNextSyncs(count, EIO); }},
      {"an error at the close", [](int count) { PlatformFilesFailNextCloses(count, EIO); }},
      {"an error at the close, the data lost", [](int count) { PlatformFilesFailNextClosesLosingData(count, EIO); }},
  }};
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest");
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const std::string before = scratch::readFile(file_);
    const DWORD value = 9;
    fault.arm(1);
    const LONG result = RegSetValueExA(k, "lost", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    fault.arm(0);
    EXPECT_EQ(result, rc(ERROR_WRITE_FAULT));
    EXPECT_EQ(scratch::readFile(file_), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.str()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
    EXPECT_EQ(query(k, "lost"), (std::vector<BYTE>{0xEE})) << "the value not saved is not read either";
  }
  const DWORD value = 1;
  EXPECT_EQ(RegSetValueExA(k, "kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value), OK);
  reread();
  EXPECT_EQ(query(k, "kept"), (std::vector<BYTE>{1, 0, 0, 0}));
  RegCloseKey(k);
}

// A change whose file went in place but whose folder could not be synced is told so (it may not
// survive a crash), and the value is there and read back; the control saves without a fault.
TEST_F(RegistryTest, AFailedFolderSyncIsReportedWithTheChangeInPlace) {
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest");
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the folder's sync fails" : "no fault (control)");
    const DWORD value = fails ? 7 : 8;
    PlatformFilesFailNextFolderSyncs(fails ? 1 : 0, EIO);
    const LONG result = RegSetValueExA(k, "saved", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    PlatformFilesFailNextFolderSyncs(0, 0);
    EXPECT_EQ(result, fails ? rc(ERROR_DISK_OPERATION_FAILED) : OK);
    EXPECT_NE(scratch::readFile(file_).find(fails ? "dword:00000007" : "dword:00000008"), std::string::npos);
    reread();
    EXPECT_EQ(query(k, "saved"), (std::vector<BYTE>{static_cast<BYTE>(value), 0, 0, 0}));
  }
  RegCloseKey(k);
}

// A change whose rename is reported failed though done (a retried rename on a share), or on a
// file system without rename flags, is saved and told so: the value is in the file and read back,
// and nothing is left beside it. The control saves without a fault.
TEST_F(RegistryTest, AChangeWhoseRenameIsReportedFailedOrTakesNoFlagsIsSaved) {
  struct Fault {
    const char* name;
    void (*arm)(bool on);
  };
  const std::array<Fault, 3> faults{{
      {"a rename reported failed though done", [](bool on) { PlatformFilesFailNextRenamesDone(on ? 1 : 0, EIO); }},
      {"rename flags refused", [](bool on) { PlatformFilesRefuseRenameFlags(on); }},
      {"no fault (control)", [](bool) {}},
  }};
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest");
  DWORD value = 0x20;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ++value;
    fault.arm(true);
    const LONG result = RegSetValueExA(k, "saved", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    fault.arm(false);
    EXPECT_EQ(result, OK);
    char text[32];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(value));
    EXPECT_NE(scratch::readFile(file_).find(text), std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.str()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
    reread();
    EXPECT_EQ(query(k, "saved"), (std::vector<BYTE>{static_cast<BYTE>(value), 0, 0, 0}));
  }
  RegCloseKey(k);
}

// Keys deeper than Windows' 512 levels make a malformed file and cannot be created; a deep key
// the file may hold is written back about as long as it was read, not once per level.
TEST_F(RegistryTest, DeepKeysAreLimitedAndWrittenOnce) {
  const auto chain = [](std::size_t levels) {
    std::string path = "Software";
    for (std::size_t i = 1; i < levels; ++i) path += "\\level_of_a_deep_key_" + std::to_string(i);
    return path;
  };
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const std::string tooDeep = header + "[HKEY_CURRENT_USER\\" + chain(513) + "]\n";
  scratch::writeFile(file_, tooDeep);
  reread();
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "X", 0, KEY_READ, &k), rc(ERROR_BADDB));
  EXPECT_NE(PlatformRegistryProblem().find(":2: key deeper than 512 levels"), std::string::npos);
  EXPECT_EQ(scratch::readFile(file_), tooDeep);

  const std::string deepest = header + "[HKEY_CURRENT_USER\\" + chain(512) + "]\n\"v\"=dword:00000001\n";
  scratch::writeFile(file_, deepest);
  reread();
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, chain(512).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            OK);
  HKEY deeper = nullptr;
  EXPECT_EQ(RegCreateKeyExA(k, "Below", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr), rc(ERROR_BADDB));
  const BYTE two[] = {2, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(k, "w", 0, REG_DWORD, two, 4), OK);
  RegCloseKey(k);
  EXPECT_LT(scratch::readFile(file_).size(), 2 * deepest.size()) << "each level's full name is not written";
  HKEY back = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, chain(512).c_str(), 0, KEY_READ, &back), OK);
  EXPECT_EQ(query(back, "v"), (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(query(back, "w"), (std::vector<BYTE>{2, 0, 0, 0}));
  RegCloseKey(back);
}

TEST_F(RegistryTest, MalformedFileIsReportedAndNeverOverwritten) {
  struct Case {
    const char* name;
    const char* text;
    const char* where;
  };
  const std::array<Case, 10> cases{{
      {"no header", "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", ":1:"},
      {"value before key", "Windows Registry Editor Version 5.00\n\"a\"=dword:1\n", ":2:"},
      {"bad dword", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:12345678Z\n", ":3:"},
      {"long dword", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:123456789\n", ":3:"},
      {"open quote", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"text\n", ":3:"},
      {"bad escape", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"C:\\dir\"\n", ":3:"},
      {"unknown root", "Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\X]\n", ":2:"},
      {"bad hex", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=hex:1,xyz\n", ":3:"},
      {"continuation at end", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=hex:01,\\\n", ":3:"},
      {"invalid UTF-8", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"\xFF\"\n", ":3:"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::writeFile(file_, c.text);
    reread();
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "X", 0, KEY_READ, &k), rc(ERROR_BADDB));
    const std::string problem = PlatformRegistryProblem();
    EXPECT_EQ(problem.rfind(file_ + c.where, 0), 0u) << problem;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Y", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              rc(ERROR_BADDB));
    EXPECT_EQ(scratch::readFile(file_), c.text) << "a malformed file is left as it is";
  }
  // Repairing the file heals the registry without restarting.
  scratch::writeFile(file_, "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n");
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "X", 0, KEY_READ, &k), OK);
  RegCloseKey(k);
  EXPECT_TRUE(PlatformRegistryProblem().empty());
}

TEST_F(RegistryTest, RandomTextNeverCrashesTheReader) {
  std::mt19937 rng(4321);
  const std::string alphabet = "[]\\\"@=:,;()hexdwordHKEY_LOCAL_MACHINE0123456789abcdef \n\r\t";
  for (int round = 0; round < 60; ++round) {
    std::string text = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\R]\n";
    const std::size_t n = rng() % 400;
    for (std::size_t i = 0; i < n; ++i)
      text.push_back(rng() % 8 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()]);
    scratch::writeFile(file_, text);
    reread();
    HKEY k = nullptr;
    const LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, "R", 0, KEY_READ, &k);
    EXPECT_TRUE(r == OK || r == rc(ERROR_BADDB) || r == rc(ERROR_FILE_NOT_FOUND)) << r;
    if (r == OK) {
      char name[64];
      BYTE data[64];
      for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name, size = sizeof data;
        const LONG e = RegEnumValueA(k, i, name, &len, nullptr, nullptr, data, &size);
        if (e != OK && e != rc(ERROR_MORE_DATA)) break;
      }
      RegCloseKey(k);
    }
  }
}

TEST_F(RegistryTest, ValuesWrittenByOneProcessAreReadByAnother) {
  // This process reads first, so it holds the file in its cache when the child replaces it.
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest");
  ASSERT_EQ(waitChild(spawnChild(file_, "write child 3")), 0);
  EXPECT_EQ(query(k, "child2"), (std::vector<BYTE>{2, 0, 0, 0}));

  const DWORD mine = 77;
  ASSERT_EQ(RegSetValueExA(k, "parent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mine), 4), OK);
  EXPECT_EQ(waitChild(spawnChild(file_, "expect parent 77")), 0);
  EXPECT_EQ(waitChild(spawnChild(file_, "expect parent 78")), 6) << "the child really checks the value";
  RegCloseKey(k);
}

TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesBothSurvive) {
  constexpr int kEach = 40;
  const pid_t a = spawnChild(file_, "write a " + std::to_string(kEach));
  const pid_t b = spawnChild(file_, "write b " + std::to_string(kEach));
  ASSERT_EQ(waitChild(a), 0);
  ASSERT_EQ(waitChild(b), 0);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxTest", 0, KEY_READ, &k), OK);
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            OK);
  EXPECT_EQ(values, 2u * kEach);
  const DWORD last = kEach - 1;
  EXPECT_EQ(query(k, ("a" + std::to_string(last)).c_str()), (std::vector<BYTE>{static_cast<BYTE>(last), 0, 0, 0}));
  EXPECT_EQ(query(k, ("b" + std::to_string(last)).c_str()), (std::vector<BYTE>{static_cast<BYTE>(last), 0, 0, 0}));
  RegCloseKey(k);
}

TEST(RegistryLocation, EnvironmentVariableThenXdgThenHome) {
  scratch::TempDir dir;
  {
    scratch::EnvVar file("QVX_REGISTRY_FILE", dir.file("explicit.reg").c_str());
    EXPECT_EQ(PlatformRegistryFile(), dir.file("explicit.reg"));
  }
  scratch::EnvVar noFile("QVX_REGISTRY_FILE", nullptr);
  {
    scratch::EnvVar xdg("XDG_CONFIG_HOME", dir.str().c_str());
    EXPECT_EQ(PlatformRegistryFile(), dir.file("qvx/registry.reg"));
  }
  scratch::EnvVar noXdg("XDG_CONFIG_HOME", nullptr);
  scratch::EnvVar home("HOME", dir.str().c_str());
  EXPECT_EQ(PlatformRegistryFile(), dir.file(".config/qvx/registry.reg"));
  // The default location's directories are made on the first write.
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Q", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), OK);
  RegCloseKey(k);
  EXPECT_NE(scratch::readFile(dir.file(".config/qvx/registry.reg")).find("[HKEY_CURRENT_USER\\Software\\Q]"),
            std::string::npos);
}

// Memory mode: the text is read as a file would be, changes stay in the text, and the fixture's
// file is never created.
TEST_F(RegistryTest, MemoryModeKeepsTheRegistryInItsText) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Q]\n\"Level\"=dword:00000007\n";
  PlatformSetRegistryText(&text);
  EXPECT_EQ(PlatformRegistryFile(), "");
  HKEY k = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Q");
  EXPECT_EQ(query(k, "Level"), (std::vector<BYTE>{7, 0, 0, 0}));
  const BYTE two[] = {2, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(k, "Other", 0, REG_DWORD, two, 4), OK);
  RegCloseKey(k);
  // The key between the root and Q is named by Q's line alone.
  EXPECT_EQ(PlatformRegistryText(), "Windows Registry Editor Version 5.00\n\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Q]\n\"Level\"=dword:00000007\n"
                                    "\"Other\"=dword:00000002\n\n");
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_FALSE(std::filesystem::exists(file_ + ".lock"));

  // Back to the file: the memory's values are gone.
  PlatformSetRegistryFile(file_.c_str());
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Q", 0, KEY_READ, &k), rc(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, MemoryModeReportsAMalformedTextAndKeepsIt) {
  const std::string text = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\S]\nvalue without quotes\n";
  PlatformSetRegistryText(&text);
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            rc(ERROR_BADDB));
  EXPECT_EQ(PlatformRegistryProblem(), "(memory):3: unexpected line");
  EXPECT_EQ(PlatformRegistryText(), "");
  PlatformSetRegistryText(nullptr);
}

}  // namespace
