// A second local user for the tests of who may use a saved file: runs a step in a child process
// as uid 65534 with the groups given (fork, setgroups, setresgid, setresuid), which needs root;
// and the access ACL of a file, set and read through the system's ACL library.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

inline constexpr uid_t kSecondUser = 65534;
// The second user's primary group, and one it is in besides.
inline constexpr gid_t kSecondUsersGroup = 65534;
inline constexpr gid_t kSharedGroup = 100;
// A group the second user is not in, and a third user named in access lists.
inline constexpr gid_t kForeignGroup = 4242;
inline constexpr uid_t kColleague = 4243;

// Whether the tests can become the second user (they run as root).
[[nodiscard]] bool canBecomeSecondUser();
// Runs `step` as the second user, in its groups kSecondUsersGroup and kSharedGroup, with umask
// 022 and secondUsersHome() as its HOME: its result, false when the child could not become that
// user or died.
[[nodiscard]] bool asSecondUser(const std::function<bool()>& step);
// The same, the child left to run on its own beside the test: its process id, -1 when it could
// not start. finishedWell waits for it: its result, false when it died.
pid_t startAsSecondUser(const std::function<bool()>& step);
[[nodiscard]] bool finishedWell(pid_t child);
// Runs `step` as the third user kColleague, in kForeignGroup alone, with no home of its own.
[[nodiscard]] bool asColleague(const std::function<bool()>& step);
// The second user's home (its own, owner-only, made on first use and removed when the test
// process ends): the same for every step of one test process.
const std::string& secondUsersHome();

// Sets the access ACL of `path` from its short text form ("u::rw-,u:4243:rw-,g::r--,m::rw-,o::---").
[[nodiscard]] bool setAccessAcl(const std::string& path, const std::string& text);
// Sets the default ACL of `folder`, which the files made in it take.
[[nodiscard]] bool setDefaultAcl(const std::string& folder, const std::string& text);
// The access ACL of `path` in short text form, entries sorted as the library gives them; empty
// when it cannot be read.
std::string accessAcl(const std::string& path);

}  // namespace test_support
