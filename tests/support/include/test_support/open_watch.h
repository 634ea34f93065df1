// Holds the creation of a file in a folder until the test has looked at it: a fanotify
// permission watch on the folder's entries, served by a thread of its own. The first open of
// each entry whose name starts with the given prefix (the system creating its file beside a
// target) waits until the test's step has run with the entry's path and the mode the file has
// then; every other open goes on at once. So a test can put a link or another file under the name while the
// system writes the file it created, as another user of the folder could, without racing it.
//
// Needs CAP_SYS_ADMIN; without it the watch is not active and the test says it skips.
// The step runs on the watch's thread and must not open anything in the folder (links,
// renames and lstat do not open). Built and destroyed on the test's thread; the destructor
// joins the watch's thread.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <thread>

namespace test_support {

class OpenWatch {
 public:
  using Step = std::function<void(const std::string& path, unsigned mode)>;

  OpenWatch(const std::string& folder, std::string prefix, Step step);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // False when the watch could not be set; why() tells.
  [[nodiscard]] bool active() const { return m_thread.joinable(); }
  const std::string& why() const { return m_why; }

 private:
  void serve();
  // Answers one open: lets it go on after the step ran for a matching entry.
  void answer(int fd);

  std::string m_prefix;
  Step m_step;
  std::set<std::string> m_opened;  // the entries the step ran for; the watch's thread's own
  std::string m_why;
  int m_watch = -1;
  int m_stop[2] = {-1, -1};  // a pipe: a byte written ends serve()
  std::thread m_thread;
};

}  // namespace test_support
