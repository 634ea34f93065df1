/*
 * Runs a test step under another user's identity in a forked child, and sets and reads the POSIX
 * ACLs that such steps meet. The parent must be root, since the child drops from root to the user
 * before it runs the step. What the step finds comes back only as the child's exit status, which
 * finishedWell turns into a bool; memory the step changes stays in the child. The blocking calls
 * wait at once, while a pid from startAsSecondUser is left for the caller to hand to finishedWell.
 */
#include "test_support/second_user.h"

#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace test_support {

namespace {

// Made by root on first use, the second user's alone, removed when the tests end.
std::string& homeFolder() {
  static std::string home;
  return home;
}

void removeHome() {
  std::error_code ec;
  std::filesystem::remove_all(homeFolder(), ec);
}

}  // namespace

bool canBecomeSecondUser() { return ::geteuid() == 0; }

const std::string& secondUsersHome() {
  std::string& home = homeFolder();
  if (home.empty()) {
    char folder[] = "/tmp/qvx-second-home-XXXXXX";
    // The path is stored only after both calls succeed, so after a failure the string stays empty
    // and the next call tries again.
    if (::mkdtemp(folder) != nullptr && ::chown(folder, kSecondUser, kSecondUsersGroup) == 0) {
      home = folder;
      std::atexit(removeHome);
    }
  }
  return home;
}

namespace {

// Starts `step` in a child as `uid` in `groups` (the first its primary one), HOME `home`.
pid_t startAs(uid_t uid, const std::vector<gid_t>& groups, const std::string& home, const std::function<bool()>& step) {
  // The parent gets the pid, or -1 when the fork fails, and finishedWell takes either. The child
  // leaves by _exit, so the removeHome handler it inherits never deletes the parent's folder.
  const pid_t child = ::fork();
  if (child != 0) return child;
  // The user's own home, where its recovery folder of journals lies.
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_STATE_HOME");
  const gid_t primary = groups.front();
  // The groups change while the process is still root; after setresuid it could no longer change
  // them. Setting the real, effective and saved ids together leaves no way back.
  const bool became = ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(primary, primary, primary) == 0 &&
                      ::setresuid(uid, uid, uid) == 0;
  ::umask(022);
  ::_exit(became && step() ? 0 : 1);
}

bool asUser(uid_t uid, const std::vector<gid_t>& groups, const std::string& home, const std::function<bool()>& step) {
  return finishedWell(startAs(uid, groups, home, step));
}

}  // namespace

bool asSecondUser(const std::function<bool()>& step) {
  // Made by root, before the child needs it.
  return asUser(kSecondUser, {kSecondUsersGroup, kSharedGroup}, secondUsersHome(), step);
}

pid_t startAsSecondUser(const std::function<bool()>& step) {
  return startAs(kSecondUser, {kSecondUsersGroup, kSharedGroup}, secondUsersHome(), step);
}

bool finishedWell(pid_t child) {
  if (child < 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // A signal can interrupt the wait before the child has ended, so only other errors give up.
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool asColleague(const std::function<bool()>& step) {
  return asUser(kColleague, {kForeignGroup}, "/nonexistent", step);
}

namespace {
bool setAcl(const std::string& path, acl_type_t type, const std::string& text) {
  acl_t acl = acl_from_text(text.c_str());
  if (acl == nullptr) return false;
  const bool set = acl_set_file(path.c_str(), type, acl) == 0;
  acl_free(acl);
  return set;
}
}  // namespace

bool setAccessAcl(const std::string& path, const std::string& text) { return setAcl(path, ACL_TYPE_ACCESS, text); }

bool setDefaultAcl(const std::string& folder, const std::string& text) {
  return setAcl(folder, ACL_TYPE_DEFAULT, text);
}

std::string accessAcl(const std::string& path) {
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return {};
  // Ids stay numeric and entries are joined by commas, so a file of mode 0644 gives
  // u::rw-,g::r--,o::r--.
  char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
  std::string out = text != nullptr ? text : "";
  if (text != nullptr) acl_free(text);
  acl_free(acl);
  return out;
}

}  // namespace test_support
