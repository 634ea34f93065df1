/*
 * Turns fanotify permission events into calls of the test's step. The constructor sets the watch,
 * then the stop pipe, and starts the thread last, so the thread finds both descriptors ready. That
 * thread polls the two, and the opener stays blocked until its event is answered, which happens
 * after the step returns. One thread answers every event, so an open the step caused in the folder
 * would wait on itself.
 */
#include "test_support/open_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace test_support {

namespace {

constexpr unsigned kModeBits = 07777;

std::string failure(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// The path of an open descriptor, as the process's descriptor table names it.
std::string pathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t length = ::readlink(link, path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

// A failure at any stage leaves the thread unstarted, so active() is false; the destructor closes
// whatever was opened by then.
OpenWatch::OpenWatch(const std::string& folder, std::string prefix, Step step)
    : m_prefix(std::move(prefix)), m_step(std::move(step)) {
  m_watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (m_watch < 0) {
    m_why = failure("fanotify_init");
    return;
  }
  if (::fanotify_mark(m_watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
    m_why = failure("fanotify_mark");
    return;
  }
  if (::pipe2(m_stop, O_CLOEXEC) != 0) {
    m_why = failure("pipe2");
    return;
  }
  m_thread = std::thread([this] { serve(); });
}

OpenWatch::~OpenWatch() {
  if (m_thread.joinable()) {
    const char stop = 0;
    if (::write(m_stop[1], &stop, 1) != 1) std::abort();  // the thread could not be ended
    m_thread.join();
  }
  // Closing the watch lets any open still waiting go on.
  for (const int fd : {m_watch, m_stop[0], m_stop[1]})
    if (fd >= 0) ::close(fd);
}

void OpenWatch::serve() {
  pollfd waits[2] = {{m_watch, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
  alignas(fanotify_event_metadata) char events[4096];
  for (;;) {
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the events: a stop wins over opens still queued, which are left unanswered.
    if (waits[1].revents != 0) return;
    ssize_t length = ::read(m_watch, events, sizeof events);
    if (length < 0) continue;
    for (auto* event = reinterpret_cast<fanotify_event_metadata*>(events); FAN_EVENT_OK(event, length);
         event = FAN_EVENT_NEXT(event, length)) {
      // A negative descriptor comes with a queue overflow event, which has no opener to answer.
      if (event->fd >= 0) answer(event->fd);
    }
  }
}

void OpenWatch::answer(int fd) {
  const std::string path = pathOf(fd);
  struct stat st {};
  // With prefix "ab", "/t/ab1" gives "ab1", which matches at position 0; a second open of that
  // path fails the insert and skips the step.
  const bool created = path.substr(path.rfind('/') + 1).rfind(m_prefix, 0) == 0 && m_opened.insert(path).second;
  if (created && ::fstat(fd, &st) == 0) {
    try {
      m_step(path, st.st_mode & kModeBits);
    } catch (...) {
      std::fputs("OpenWatch: the test's step threw\n", stderr);
      std::abort();
    }
  }
  // The kernel matches the answer to its open by this descriptor number, so it is closed only
  // after the write.
  const fanotify_response allow{fd, FAN_ALLOW};
  if (::write(m_watch, &allow, sizeof allow) != static_cast<ssize_t>(sizeof allow))
    std::abort();  // the opener would wait forever
  ::close(fd);
}

}  // namespace test_support
