// Windows file-system calls over POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "file_mode_internal.h"
#include "journal_internal.h"
#include "place_internal.h"
#include "platform/files_faults.h"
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
// What a file put in place may be given: never set-id or sticky bits.
constexpr mode_t kPermissionBits = 0777;
// The copy CopyFileA writes beside its destination: a short name, whatever the destination's.
constexpr const char* kCopyTempPrefix = ".~cpy.";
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
    case EUCLEAN:  // a save into the file left it damaged, its journal kept
      return ERROR_FILE_CORRUPT;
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

// Copies the open `in` to the open `out` and gives it the source's times.
bool copyContents(int in, int out, const struct stat& src) {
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
  return ::futimens(out, times) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the entry `path` itself is the file `own` and the file has no other name.
bool namesAlone(const char* path, const struct stat& own) {
  struct stat st;
  return ::lstat(path, &st) == 0 && sameFile(st, own) && st.st_nlink == 1;
}

// The mode of a file the platform puts in the place of `replaced` for a caller that saves no
// file it opened: by the one rule (file_mode_internal.h), read from what stands at the name
// through a descriptor. Only a plain file is replaced.
DWORD modeForPlaceOf(const char* replaced, mode_t& mode) {
  struct stat old;
  const int err = platform_detail::statEntry(replaced, old);
  if (err == ENOENT) {
    mode = platform_detail::newFileMode();
    return ERROR_SUCCESS;
  }
  if (err != 0) return codeOfErrno(err, replaced);
  if (!S_ISREG(old.st_mode)) return ERROR_ACCESS_DENIED;
  mode = platform_detail::modeForReplacing(&old);
  return ERROR_SUCCESS;
}

// The code a put-in-place reports: ERROR_SUCCESS, ERROR_DISK_OPERATION_FAILED when the file is
// in place but its folder could not be synced, else the failure's.
DWORD codeOfPlacing(const platform_detail::PlaceOutcome& outcome, const char* replaced, bool keepExisting) {
  if (outcome.err == 0) return ERROR_SUCCESS;
  if (outcome.placed) return ERROR_DISK_OPERATION_FAILED;
  if (outcome.err == EEXIST && keepExisting) return ERROR_FILE_EXISTS;
  return codeOfErrno(outcome.err, replaced);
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
  // A source a save was writing into when it died is copied only once its old content is back.
  if (const int err = platform_detail::recoverFile(existing); err != 0) return failWith(codeOfErrno(err, existing));
  const int in = ::open(existing, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return failWith(codeOfErrno(errno, existing));
  struct stat src;
  if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
    ::close(in);
    return failWith(ERROR_ACCESS_DENIED);
  }
  // A new file takes the source's permission bits; one put in the place of a file there keeps
  // that file's only by the rule of every file put in place, and takes the read-only attribute.
  mode_t mode = platform_detail::keptMode(src);
  struct stat dst;
  const int there = platform_detail::statEntry(newName, dst);
  DWORD code = there == 0 || there == ENOENT ? ERROR_SUCCESS : codeOfErrno(there, newName);
  if (there == 0) {
    mode = platform_detail::modeForReplacing(&dst);
    if (!hasWriteBit(src)) mode &= ~kWriteBits;
    if (failIfExists) {
      code = ERROR_FILE_EXISTS;
    } else if (sameFile(dst, src)) {
      code = ERROR_SHARING_VIOLATION;  // Windows has the source open without write sharing
    } else if (!S_ISREG(dst.st_mode) || !hasWriteBit(dst)) {
      code = ERROR_ACCESS_DENIED;  // a link there is not written through
    }
  }
  // The copy is written beside the destination, owner-only and exclusively, and put in place
  // complete: neither a link nor a second name at the destination is written through.
  std::string temp;
  const int out = code == ERROR_SUCCESS ? platform_detail::createBeside(newName, kCopyTempPrefix, temp) : -1;
  if (code == ERROR_SUCCESS && out < 0) code = codeOfErrno(errno, newName);
  if (code != ERROR_SUCCESS) {
    ::close(in);
    return failWith(code);
  }
  struct stat own {};
  const bool examined = ::fstat(out, &own) == 0;
  const bool copied = examined && copyContents(in, out, src);
  const int err = errno;
  ::close(in);
  if (!copied) {
    // Whatever another user of the folder put under the temporary name is not ours to delete.
    if (examined && namesAlone(temp.c_str(), own)) ::unlink(temp.c_str());
    ::close(out);
    return failWith(codeOfErrno(err, newName));
  }
  const bool keepExisting = failIfExists != FALSE;
  const auto outcome = platform_detail::placeFile(
      out, {.target = newName, .name = temp.c_str(), .mode = mode, .keepExisting = keepExisting});
  code = codeOfPlacing(outcome, newName, keepExisting);
  return code == ERROR_SUCCESS ? TRUE : failWith(code);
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
  if (const int err = platform_detail::statEntry(replaced, old); err != 0) return failWith(codeOfErrno(err, replaced));
  if (!S_ISREG(old.st_mode)) return failWith(ERROR_ACCESS_DENIED);
  // The replacement may lie in a folder others write to: whatever was put under its name
  // since it was written (a link, a pipe, another's file, a second name of one of ours) is
  // refused, and the permissions go to the file that was opened, not to a name.
  const int fd = ::open(replacement, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failWith(errno == ELOOP ? ERROR_ACCESS_DENIED : codeOfErrno(errno, replacement));
  struct stat own;
  if (::fstat(fd, &own) != 0 || !platform_detail::isOwnSingleFile(own)) {
    ::close(fd);
    return failWith(ERROR_ACCESS_DENIED);
  }
  const auto outcome = platform_detail::placeFile(fd, {.target = replaced,
                                                       .name = replacement,
                                                       .mode = platform_detail::modeForReplacing(&old),
                                                       .removeOnFailure = false});
  const DWORD code = codeOfPlacing(outcome, replaced, false);
  return code == ERROR_SUCCESS ? TRUE : failWith(code);
}

BOOL ReplaceOpenFileA(LPCSTR replaced, LPCSTR name, UniqueCrtFile& file, DWORD keptMode, DWORD keptGroup) {
  return PlatformReplaceOpenFile(replaced, name, file, keptMode, keptGroup, nullptr);
}

BOOL PlatformReplaceOpenFile(LPCSTR replaced, LPCSTR name, UniqueCrtFile& file, DWORD keptMode, DWORD keptGroup,
                             FileIdentity* placed, const FileIdentity* opened) {
  if (replaced == nullptr || name == nullptr) return failWith(ERROR_INVALID_PARAMETER);
  if (!file.valid()) return failWith(ERROR_INVALID_HANDLE);
  const int fd = file.release();
  struct stat own;
  if (::fstat(fd, &own) != 0) {
    ::close(fd);
    return failWith(ERROR_INVALID_HANDLE);
  }
  mode_t mode = static_cast<mode_t>(keptMode) & kPermissionBits;
  DWORD code = S_ISREG(own.st_mode) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  if (code == ERROR_SUCCESS && keptMode == kModeOfReplaced) code = modeForPlaceOf(replaced, mode);
  if (code != ERROR_SUCCESS) {
    if (namesAlone(name, own)) ::unlink(name);
    ::close(fd);
    return failWith(code);
  }
  const bool savesOpened = keptMode != kModeOfReplaced;
  struct stat held {};
  if (opened != nullptr) {
    held.st_dev = static_cast<dev_t>(opened->device);
    held.st_ino = static_cast<ino_t>(opened->number);
  }
  const auto outcome =
      platform_detail::placeFile(fd, {.target = replaced,
                                      .name = name,
                                      .mode = mode,
                                      .group = savesOpened ? static_cast<gid_t>(keptGroup) : platform_detail::kNoGroup,
                                      .savesOpened = savesOpened,
                                      .opened = opened != nullptr ? &held : nullptr});
  if (outcome.placed && placed != nullptr) {
    *placed = {static_cast<std::uint64_t>(outcome.device), static_cast<std::uint64_t>(outcome.number)};
  }
  code = codeOfPlacing(outcome, replaced, false);
  return code == ERROR_SUCCESS ? TRUE : failWith(code);
}

BOOL PlatformCreateBeside(LPCSTR target, LPCSTR prefix, UniqueCrtFile& file, std::string& name) {
  if (target == nullptr || prefix == nullptr || *target == '\0') return failWith(ERROR_INVALID_PARAMETER);
  const int fd = platform_detail::createBeside(target, prefix, name);
  if (fd < 0) return failWith(codeOfErrno(errno, target));
  file.reset(fd);
  return TRUE;
}

BOOL PlatformKeptMode(int fd, DWORD& mode, DWORD& group) {
  struct stat opened;
  if (::fstat(fd, &opened) != 0) return failWith(ERROR_INVALID_HANDLE);
  mode = platform_detail::keptMode(opened);
  group = opened.st_gid;
  return TRUE;
}

bool PlatformEntryToReplace(LPCSTR path, FileIdentity& id, DWORD& mode) {
  struct stat there;
  const bool examined = path != nullptr && platform_detail::statEntry(path, there) == 0;
  mode = examined ? platform_detail::modeForReplacing(&there) : platform_detail::newFileMode();
  if (!examined || !S_ISREG(there.st_mode)) return false;
  id = {static_cast<std::uint64_t>(there.st_dev), static_cast<std::uint64_t>(there.st_ino)};
  return true;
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
  const bool own = ::fstat(fd, &st) == 0 && platform_detail::isOwnSingleFile(st);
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
