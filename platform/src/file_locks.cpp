// The advisory locks by which the users of one file on disk see each other.
#include "file_locks_internal.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform_detail {
namespace {

// A save into a file writes it whole and syncs it: a few seconds at most for a project of
// tens of MiB. A second saver waits that long, then gives up rather than wait on a stuck one.
constexpr auto kSaveWait = std::chrono::seconds(5);
constexpr auto kSaveRetry = std::chrono::milliseconds(10);

int setMark(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// flock(2) without waiting beyond the bound: the openers hold it for a check and a lock.
bool lockExclusivelyBy(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kSaveRetry);
  }
}

}  // namespace

bool markedByOthers(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

bool opensBesides(int fd) {
  for (const off_t mark : {kAccessReadMark, kAccessWriteMark, kDenyReadMark, kDenyWriteMark})
    if (markedByOthers(fd, mark)) return true;
  return false;
}

int takeSaveMark(int fd, int ownOpen, bool refuseOthers) {
  const auto deadline = std::chrono::steady_clock::now() + kSaveWait;
  for (;;) {
    if (!lockExclusivelyBy(fd, deadline)) return errno == EWOULDBLOCK || errno == EINTR ? EBUSY : errno;
    const bool others = refuseOthers && opensBesides(ownOpen >= 0 ? ownOpen : fd);
    const int err = others ? EBUSY : setMark(fd, kSaveMark);
    (void)::flock(fd, LOCK_UN);
    if (others || err == 0) return err;
    if (err != EAGAIN && err != EACCES) return err;
    if (std::chrono::steady_clock::now() >= deadline) return EBUSY;
    std::this_thread::sleep_for(kSaveRetry);
  }
}

bool waitWhileSaved(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kSaveWait;
  while (markedByOthers(fd, kSaveMark)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kSaveRetry);
  }
  return true;
}

}  // namespace platform_detail
