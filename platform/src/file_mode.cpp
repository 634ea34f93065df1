// The permission bits of a file put in the place of another.
#include "file_mode_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// What a file put in another's place takes over: never set-id or sticky bits.
constexpr mode_t kPermissionBits = 0777;
// A new file as the umask leaves it; the mask assumed when the umask cannot be read.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kOwnerOnlyMask = 077;
// Where the kernel shows the umask without changing it (umask(2) would, for every thread).
constexpr char kProcessStatus[] = "/proc/self/status";
constexpr char kUmaskField[] = "Umask:";
constexpr mode_t kOwnerOnlyFileMode = 0600;

// The process's umask, read without changing it; owner-only when it cannot be read.
mode_t currentUmask() {
  std::FILE* status = std::fopen(kProcessStatus, "re");
  if (status == nullptr) return kOwnerOnlyMask;
  mode_t mask = kOwnerOnlyMask;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, kUmaskField, sizeof kUmaskField - 1) != 0) continue;
    const char* digits = line + sizeof kUmaskField - 1;
    while (*digits == ' ' || *digits == '\t') ++digits;
    unsigned int value = 0;
    const auto [end, error] = std::from_chars(digits, digits + std::strlen(digits), value, 8);
    if (error == std::errc() && end != digits) mask = static_cast<mode_t>(value) & kPermissionBits;
    break;
  }
  std::fclose(status);
  return mask;
}

}  // namespace

bool platform_detail::isOwnSingleFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

mode_t platform_detail::keptMode(const struct stat& opened) { return opened.st_mode & kPermissionBits; }

int platform_detail::statEntry(const char* path, struct stat& st) {
  const int fd = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

mode_t platform_detail::newFileMode() { return kNewFileMode & ~currentUmask(); }

mode_t platform_detail::modeForReplacing(const struct stat* replaced) {
  return modeForReplacing(replaced, newFileMode());
}

mode_t platform_detail::modeForReplacing(const struct stat* replaced, mode_t otherwise) {
  return replaced != nullptr && isOwnSingleFile(*replaced) ? keptMode(*replaced) : otherwise;
}

int platform_detail::openOwnFile(const char* path, bool create) {
  if (create) {
    // Exclusive, so neither a link nor anything else already under the name is taken.
    const int made = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode);
    if (made >= 0 || errno != EEXIST) return made;
  }
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) errno = EPERM;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && isOwnSingleFile(st)) return fd;
  ::close(fd);
  errno = EPERM;
  return -1;
}
