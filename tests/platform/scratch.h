// Test helpers: a scratch directory removed at the end of the test, an environment variable
// and the umask set for the scope of a test, whole-file read/write, files given to another
// user, and a disk that fills (a limit on the size of the files the process writes).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace scratch {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("qvx-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Sets (or with nullptr unsets) a variable and restores the old value at scope exit.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Sets the process's umask (a user's own, say 077) and restores the old one at scope exit.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Another user of the machine (nobody), and a mode they may give a file of theirs: read and
// write for everyone.
inline constexpr uid_t kAnotherUser = 65534;
inline constexpr std::filesystem::perms kOpenToAll =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
    std::filesystem::perms::group_write | std::filesystem::perms::others_read | std::filesystem::perms::others_write;

// Gives the file at `path` to another user, with `mode`, as if they had made it there; false
// when that is not allowed (only root may).
inline bool giveToAnotherUser(const std::string& path, std::filesystem::perms mode) {
  std::filesystem::permissions(path, mode, std::filesystem::perm_options::replace);
  return ::chown(path.c_str(), kAnotherUser, kAnotherUser) == 0;
}

// While it lives, files the process writes may grow to `bytes` only, as on a disk that fills: a
// write past it fails (EFBIG) instead of raising SIGXFSZ. Process-wide.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_armed = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
    m_oldAction = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    m_armed = m_armed && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (m_armed) ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldAction);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool armed() const { return m_armed; }

 private:
  rlimit m_old{};
  void (*m_oldAction)(int) = SIG_DFL;
  bool m_armed = false;
};

}  // namespace scratch
