// Windows file-system calls over POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "file_mode_internal.h"
#include "platform/hresult.h"
#include "unix_time.h"

// Only its address counts: CreateDirectoryA compares the descriptor it is given with it.
static char g_ownerOnlyDescriptor;
const PSECURITY_DESCRIPTOR g_ownerOnlySecurity = &g_ownerOnlyDescriptor;

namespace {

// Folders as the umask leaves them (the inherited security of Windows), or the owner's alone.
constexpr mode_t kInheritedFolderMode = 0777;
constexpr mode_t kOwnerOnlyFolderMode = 0700;

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// A file the platform creates for the caller alone.
constexpr mode_t kOwnerOnlyFileMode = S_IRUSR | S_IWUSR;

bool hasWriteBit(const struct stat& st) { return (st.st_mode & kWriteBits) != 0; }

// ERROR_FILE_NOT_FOUND when the folder of `path` exists, else ERROR_PATH_NOT_FOUND.
DWORD notFoundCode(const char* path) {
  std::string folder(path);
  const auto slash = folder.rfind('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  folder.resize(slash == 0 ? 1 : slash);
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD codeOfErrno(int err, const char* path) {
  switch (err) {
    case ENOENT:
      return notFoundCode(path);
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EIO:
      return ERROR_WRITE_FAULT;
    default:  // EACCES, EPERM, EROFS, EISDIR and the rest
      return ERROR_ACCESS_DENIED;
  }
}

BOOL failWith(DWORD code) {
  SetLastError(code);
  return FALSE;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the open `in` to the open `out`, then gives it `mode` and the source's times.
bool copyContents(int in, int out, const struct stat& src, mode_t mode) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    if (!writeAll(out, buffer, static_cast<std::size_t>(n))) return false;
  }
  const struct timespec times[2] = {src.st_atim, src.st_mtim};
  return ::fchmod(out, mode) == 0 && ::futimens(out, times) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the entry `path` itself (a link is not followed) is the file `own`.
bool names(const char* path, const struct stat& own) {
  struct stat st;
  return ::lstat(path, &st) == 0 && sameFile(st, own);
}

// A plain file of the calling user with no other name: one the caller may write as its own.
bool isOwnSingleFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// The mode of the file that takes the place of `replaced`, as it stands there now (the caller's
// own file's permission bits, else a new file's default mode). Only a plain file is replaced.
DWORD modeForPlaceOf(const char* replaced, mode_t& mode) {
  struct stat old;
  if (::lstat(replaced, &old) == 0) {
    if (!S_ISREG(old.st_mode)) return ERROR_ACCESS_DENIED;
    mode = platform_detail::modeForReplacing(&old);
    return ERROR_SUCCESS;
  }
  if (errno != ENOENT) return codeOfErrno(errno, replaced);
  mode = platform_detail::newFileMode();
  return ERROR_SUCCESS;
}

// Moves the open file `own` (`fd`) from `name` to `replaced` while `name` still names it,
// giving it `mode` just before: a file taken away under another name keeps its owner-only mode.
// ERROR_SUCCESS, or the code to report.
DWORD moveInPlace(int fd, const struct stat& own, const char* name, const char* replaced, mode_t mode) {
  if (!names(name, own)) return ERROR_ACCESS_DENIED;
  if (::fchmod(fd, mode) != 0) return codeOfErrno(errno, name);
  if (::rename(name, replaced) != 0) return codeOfErrno(errno, replaced);
  if (!names(replaced, own)) {
    // Swapped between the check and the rename: what was moved in is not left there.
    ::unlink(replaced);
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// Wildcard match of one name: '*' any run, '?' one character, ASCII letters case-blind.
bool matches(const char* pattern, const char* name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && lower(*pattern) == lower(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// Whether the link `name` in the folder `dir` names a folder, as Windows marks a folder link.
bool linksToFolder(int dir, const char* name) {
  struct stat target;
  return ::fstatat(dir, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
}

bool isLinkToFolder(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && linksToFolder(AT_FDCWD, path);
}

struct FindState {
  DIR* dir;
  std::string pattern;
};

// Live find handles, so that a stale or foreign handle fails instead of being dereferenced.
std::mutex g_findMutex;
std::unordered_set<FindState*> g_finds;

FindState* liveFind(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_findMutex);
  auto* state = static_cast<FindState*>(h);
  return g_finds.count(state) != 0 ? state : nullptr;
}

bool nextMatch(FindState& state, WIN32_FIND_DATAA& data) {
  while (const dirent* entry = ::readdir(state.dir)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (length >= MAX_PATH || !matches(state.pattern.c_str(), entry->d_name)) continue;
    struct stat st;
    // The entry itself, not what a link names: a walk that removes a tree must not enter it.
    if (::fstatat(::dirfd(state.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
    data = {};
    if (S_ISLNK(st.st_mode)) {
      data.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      if (linksToFolder(::dirfd(state.dir), entry->d_name)) data.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (S_ISDIR(st.st_mode)) data.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!hasWriteBit(st)) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (data.dwFileAttributes == 0) data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    data.ftCreationTime = platform_detail::FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data.ftLastAccessTime = platform_detail::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data.ftLastWriteTime = platform_detail::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      const auto size = static_cast<std::uint64_t>(st.st_size);
      data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data.nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(data.cFileName, entry->d_name, length + 1);
    return true;
  }
  return false;
}

}  // namespace

BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists) {
  if (existing == nullptr || newName == nullptr || *existing == '\0' || *newName == '\0') {
    return failWith(ERROR_INVALID_PARAMETER);
  }
  const int in = ::open(existing, O_RDONLY | O_CLOEXEC);
  if (in < 0) return failWith(codeOfErrno(errno, existing));
  struct stat src;
  if (::fstat(in, &src) != 0 || S_ISDIR(src.st_mode)) {
    ::close(in);
    return failWith(ERROR_ACCESS_DENIED);
  }
  struct stat dst;
  // A new file takes the source's permissions; a replaced one keeps its own, as Windows keeps
  // the replaced file's security, and takes only the read-only attribute.
  mode_t mode = src.st_mode & 07777;
  if (::stat(newName, &dst) == 0) {
    mode = hasWriteBit(src) ? dst.st_mode & 07777 : dst.st_mode & 07777 & ~kWriteBits;
    DWORD code = ERROR_SUCCESS;
    if (failIfExists) {
      code = ERROR_FILE_EXISTS;
    } else if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      code = ERROR_SHARING_VIOLATION;  // Windows has the source open without write sharing
    } else if (S_ISDIR(dst.st_mode) || !hasWriteBit(dst)) {
      code = ERROR_ACCESS_DENIED;
    }
    if (code != ERROR_SUCCESS) {
      ::close(in);
      return failWith(code);
    }
  }
  const int out = ::open(newName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
                         (src.st_mode & 0777) | S_IWUSR);
  if (out < 0) {
    const DWORD code = errno == EEXIST ? ERROR_FILE_EXISTS : codeOfErrno(errno, newName);
    ::close(in);
    return failWith(code);
  }
  bool ok = copyContents(in, out, src, mode);
  int err = errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  ::close(in);
  if (!ok) {
    ::unlink(newName);
    return failWith(codeOfErrno(err, newName));
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr || *path == '\0') return failWith(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (::lstat(path, &st) != 0) return failWith(codeOfErrno(errno, path));
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !hasWriteBit(st))) return failWith(ERROR_ACCESS_DENIED);
  if (::unlink(path) != 0) return failWith(codeOfErrno(errno, path));
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES securityAttributes) {
  if (path == nullptr || *path == '\0') return failWith(ERROR_PATH_NOT_FOUND);
  const bool ownerOnly = securityAttributes != nullptr && securityAttributes->lpSecurityDescriptor == g_ownerOnlySecurity;
  if (::mkdir(path, ownerOnly ? kOwnerOnlyFolderMode : kInheritedFolderMode) != 0) return failWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : codeOfErrno(errno, path));
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  if (path == nullptr || *path == '\0') return failWith(ERROR_PATH_NOT_FOUND);
  // A link to a folder is removed itself, as Windows removes a folder's reparse point.
  if (isLinkToFolder(path)) return ::unlink(path) == 0 ? TRUE : failWith(codeOfErrno(errno, path));
  if (::rmdir(path) != 0) {
    const int err = errno;
    if (err == ENOTDIR) {
      struct stat st;
      // A file named by the path (not a missing folder on the way) is Windows' ERROR_DIRECTORY.
      if (::stat(path, &st) == 0) return failWith(ERROR_DIRECTORY);
    }
    return failWith(err == EEXIST ? ERROR_DIR_NOT_EMPTY : codeOfErrno(err, path));
  }
  return TRUE;
}

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude, LPVOID reserved) {
  if (replaced == nullptr || replacement == nullptr || backup != nullptr || flags != 0 || exclude != nullptr ||
      reserved != nullptr)
    return failWith(ERROR_INVALID_PARAMETER);
  struct stat old;
  if (::lstat(replaced, &old) != 0) return failWith(codeOfErrno(errno, replaced));
  if (!S_ISREG(old.st_mode)) return failWith(ERROR_ACCESS_DENIED);
  // The replacement may lie in a folder others write to: whatever was put under its name
  // since it was written (a link, a pipe, another's file, a second name of one of ours) is
  // refused, and the permissions go to the file that was opened, not to a name.
  const int fd = ::open(replacement, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failWith(errno == ELOOP ? ERROR_ACCESS_DENIED : codeOfErrno(errno, replacement));
  struct stat own;
  DWORD code = ERROR_ACCESS_DENIED;
  if (::fstat(fd, &own) == 0 && isOwnSingleFile(own))
    code = moveInPlace(fd, own, replacement, replaced, platform_detail::modeForReplacing(&old));
  ::close(fd);
  return code == ERROR_SUCCESS ? TRUE : failWith(code);
}

BOOL ReplaceOpenFileA(LPCSTR replaced, LPCSTR name, int fd) {
  if (replaced == nullptr || name == nullptr) return failWith(ERROR_INVALID_PARAMETER);
  struct stat own;
  if (::fstat(fd, &own) != 0) return failWith(ERROR_INVALID_HANDLE);
  if (!S_ISREG(own.st_mode) || own.st_nlink != 1) return failWith(ERROR_ACCESS_DENIED);
  mode_t mode = 0;
  DWORD code = modeForPlaceOf(replaced, mode);
  if (code == ERROR_SUCCESS) code = moveInPlace(fd, own, name, replaced, mode);
  return code == ERROR_SUCCESS ? TRUE : failWith(code);
}

BOOL PlatformEnsureOwnFile(LPCSTR path) {
  if (path == nullptr || *path == '\0') return failWith(ERROR_INVALID_PARAMETER);
  // Exclusive, so neither a link nor anything else under the name is taken.
  int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode);
  if (fd >= 0) return ::close(fd) == 0 ? TRUE : failWith(codeOfErrno(errno, path));
  if (errno != EEXIST) return failWith(codeOfErrno(errno, path));
  // The file found is judged by the descriptor that opened it, never by the name looked up again.
  fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failWith(errno == ELOOP ? ERROR_ACCESS_DENIED : codeOfErrno(errno, path));
  struct stat st;
  const bool own = ::fstat(fd, &st) == 0 && isOwnSingleFile(st);
  ::close(fd);
  return own ? TRUE : failWith(ERROR_ACCESS_DENIED);
}

BOOL DeleteOpenFileA(LPCSTR name, int fd) {
  if (name == nullptr) return failWith(ERROR_INVALID_PARAMETER);
  struct stat own;
  if (::fstat(fd, &own) != 0) return failWith(ERROR_INVALID_HANDLE);
  struct stat st;
  if (::lstat(name, &st) != 0) return failWith(codeOfErrno(errno, name));
  if (!sameFile(st, own)) return failWith(ERROR_ACCESS_DENIED);
  if (::unlink(name) != 0) return failWith(codeOfErrno(errno, name));
  return TRUE;
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  std::string path = "/tmp";
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      path = value;
      break;
    }
  }
  if (path[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
      SetLastError(codeOfErrno(errno, "."));
      return 0;
    }
    path = std::string(cwd) + "/" + path;
    std::free(cwd);
  }
  if (path.back() != '/') path.push_back('/');
  const auto needed = static_cast<DWORD>(path.size() + 1);
  if (buffer == nullptr || bufferLength < needed) return needed;
  std::memcpy(buffer, path.c_str(), needed);
  return needed - 1;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string text(pattern);
  const auto slash = text.rfind('/');
  std::string folder = slash == std::string::npos ? "." : text.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (name == "*.*") name = "*";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : codeOfErrno(errno, folder.c_str()));
    return INVALID_HANDLE_VALUE;
  }
  auto* state = new FindState{dir, std::move(name)};
  if (!nextMatch(*state, *data)) {
    ::closedir(dir);
    delete state;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> lock(g_findMutex);
  g_finds.insert(state);
  return state;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
  FindState* state = liveFind(find);
  if (state == nullptr) return failWith(ERROR_INVALID_HANDLE);
  if (data == nullptr) return failWith(ERROR_INVALID_PARAMETER);
  if (!nextMatch(*state, *data)) return failWith(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  FindState* state = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_findMutex);
    auto it = g_finds.find(static_cast<FindState*>(find));
    if (it == g_finds.end()) return failWith(ERROR_INVALID_HANDLE);
    state = *it;
    g_finds.erase(it);
  }
  ::closedir(state->dir);
  delete state;
  return TRUE;
}
