// Compound files on disk: opening with sharing locks, reading whole, and atomic replacement.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "file_locks_internal.h"
#include "file_mode_internal.h"
#include "journal_internal.h"
#include "place_internal.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "platform/storage_faults.h"
#include "storage_internal.h"
#include "temp_base_internal.h"

// After our headers: <fcntl.h> defines LOCK_WRITE (a different flag) as a macro.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {
namespace {

// Marker bytes for the sharing locks, far beyond the largest compound file.
constexpr off_t kAccessRead = platform_detail::kAccessReadMark;
constexpr off_t kAccessWrite = platform_detail::kAccessWriteMark;
constexpr off_t kDenyRead = platform_detail::kDenyReadMark;
constexpr off_t kDenyWrite = platform_detail::kDenyWriteMark;
// An open meeting a save into the file waits for its end this long at most.
constexpr auto kSaveWait = std::chrono::seconds(5);
constexpr auto kSaveRetry = std::chrono::milliseconds(10);

std::atomic<int> g_failWrites{0};
std::atomic<int> g_failErrno{0};
// The new file of a commit, beside the file it replaces.
constexpr const char* kStorageTempPrefix = ".~stg.";

bool hasRead(DWORD mode) { return (mode & 3) != STGM_WRITE; }
bool hasWrite(DWORD mode) { return (mode & 3) != STGM_READ; }
bool deniesRead(DWORD mode) {
  DWORD s = mode & 0x70;
  return s == STGM_SHARE_EXCLUSIVE || s == STGM_SHARE_DENY_READ;
}
bool deniesWrite(DWORD mode) {
  DWORD s = mode & 0x70;
  return s == STGM_SHARE_EXCLUSIVE || s == STGM_SHARE_DENY_WRITE;
}

bool lockedByOthers(int fd, off_t at) { return platform_detail::markedByOthers(fd, at); }

int shareLock(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// pwrite(2) with the test seam's injected faults.
ssize_t writeSome(int fd, const char* p, size_t n, off_t at) {
  int pending = g_failWrites.load();
  while (pending > 0) {
    if (g_failWrites.compare_exchange_weak(pending, pending - 1)) {
      errno = g_failErrno.load();
      return -1;
    }
  }
  return ::pwrite(fd, p, n, at);
}

// Whether the entry `path` itself is the file `own`; with `alone`, also that it has no other name.
bool names(const std::string& path, const struct stat& own, bool alone) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino &&
         (!alone || st.st_nlink == 1);
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

constexpr int kNotRegular = -2;

// The regular file at `path` (links followed), opened for `access`; -1 with errno, or
// kNotRegular for anything else at the name. The open never waits for the other end of a FIFO
// there, and the descriptor blocks as usual afterwards.
int openRegular(const std::string& path, int access) {
  int fd;
  do {
    fd = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    closeQuietly(fd);
    return kNotRegular;
  }
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int err = errno;
    closeQuietly(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

LockedFile::~LockedFile() { closeQuietly(fd_); }

HRESULT LockedFile::takeLocks(int fd, bool checkOthers) {
  if (checkOthers) {
    if (hasRead(mode_) && lockedByOthers(fd, kDenyRead)) return STG_E_SHAREVIOLATION;
    if (hasWrite(mode_) && lockedByOthers(fd, kDenyWrite)) return STG_E_SHAREVIOLATION;
    if (deniesRead(mode_) && lockedByOthers(fd, kAccessRead)) return STG_E_SHAREVIOLATION;
    if (deniesWrite(mode_) && lockedByOthers(fd, kAccessWrite)) return STG_E_SHAREVIOLATION;
  }
  const std::pair<bool, off_t> wanted[] = {{hasRead(mode_), kAccessRead},
                                           {hasWrite(mode_), kAccessWrite},
                                           {deniesRead(mode_), kDenyRead},
                                           {deniesWrite(mode_), kDenyWrite}};
  for (auto [want, at] : wanted)
    if (want)
      if (int err = shareLock(fd, at); err != 0) return err == EAGAIN ? STG_E_SHAREVIOLATION : errnoToStg(err, false);
  return S_OK;
}

HRESULT LockedFile::open(const std::string& path, DWORD mode, bool create, bool failIfThere) {
  mode_ = mode;
  const auto saveDeadline = std::chrono::steady_clock::now() + kSaveWait;
  // The file may be replaced by another saver between our open and our locks: then our locks
  // sit on a file nobody will use again, so we start over on the new one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // An unfinished save into the file: its old content goes back before anything reads it.
    if (!path.empty())
      if (const int err = platform_detail::recoverFile(path.c_str()); err != 0) return errnoToStg(err, false);
    int fd;
    std::string where = path;
    created_ = false;
    if (create && path.empty()) {
      // Committing renames a new file over this one by name: only in a folder where nobody
      // else can rename entries.
      std::string templ;
      if (const int err = platform_detail::safeTempBase(std::getenv("TMPDIR"), templ); err != 0)
        return errnoToStg(err, true);
      templ += "~stg.XXXXXX";
      fd = mkostemp(templ.data(), O_CLOEXEC);
      if (fd < 0) return errnoToStg(errno, true);
      where = templ;
      created_ = true;
    } else if (create) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        created_ = true;
      } else if (errno == EEXIST && !failIfThere) {
        // A create takes over a file at the name, never one a link there leads to: the caller
        // opened nothing through it, and it may be anyone's.
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) return STG_E_ACCESSDENIED;
      }
      if (fd < 0) return errnoToStg(errno, true);
    } else {
      fd = openRegular(path, hasWrite(mode) ? O_RDWR : O_RDONLY);
      if (fd == kNotRegular) return STG_E_ACCESSDENIED;
      if (fd < 0) return errnoToStg(errno, hasWrite(mode));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      closeQuietly(fd);
      return STG_E_ACCESSDENIED;
    }
    char resolved[PATH_MAX];
    if (realpath(where.c_str(), resolved) == nullptr) {
      int err = errno;
      closeQuietly(fd);
      return errnoToStg(err, false);
    }
    // Openers check and lock one at a time (flock is independent of the byte locks), and a
    // save into the file checks the opens and takes its mark under the same flock.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const bool saved = lockedByOthers(fd, platform_detail::kSaveMark);
    HRESULT hr = saved ? STG_E_SHAREVIOLATION : takeLocks(fd, true);
    flock(fd, LOCK_UN);
    if (saved && std::chrono::steady_clock::now() < saveDeadline) {
      // A save into the file is under way: opened once it is done (or put back, if it dies).
      closeQuietly(fd);
      std::this_thread::sleep_for(kSaveRetry);
      --attempt;
      continue;
    }
    if (FAILED(hr)) {
      closeQuietly(fd);
      return hr;
    }
    struct stat now {};
    if (stat(resolved, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      fd_ = fd;
      path_ = resolved;
      placeMode_ = modeToKeep(st, create);
      // The group of a file the caller opened is kept with its bits; none of a file taken over.
      placeGroup_ = !create || created_ ? st.st_gid : kNoGroup;
      savesOpened_ = !create || created_;
      return S_OK;
    }
    closeQuietly(fd);
    if (create && path.empty()) return STG_E_ACCESSDENIED;
  }
  return STG_E_SHAREVIOLATION;
}

mode_t LockedFile::modeToKeep(const struct stat& opened, bool create) const {
  // A file the caller opened keeps its bits whoever owns it; one a create takes over at the name
  // is no file the caller chose: only a file of the caller's own with one name passes them on.
  if (!create || created_) return platform_detail::keptMode(opened);
  return platform_detail::modeForReplacing(&opened);
}

void LockedFile::abandonCreated() {
  if (created_ && !path_.empty()) ::unlink(path_.c_str());
}

int LockedFile::duplicate() const { return fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

HRESULT LockedFile::writeCreated(const Node& root) { return encodeCompoundFile(root, fd_, writeSome); }

HRESULT LockedFile::replace(const Node& root, bool sync) {
  std::string temp;
  const int fd = platform_detail::createBeside(path_, kStorageTempPrefix, temp);
  if (fd < 0) return errnoToStg(errno, true);
  struct stat own {};
  // The storage's file from now on, opened again before the put-in-place closes the one written
  // (checked) and holding the locks throughout. Whatever another user of the folder put under
  // the temporary name is not ours to delete.
  int again = -1;
  auto fail = [&](HRESULT hr) {
    closeQuietly(again);
    closeQuietly(fd);
    if (names(temp, own, true)) ::unlink(temp.c_str());
    return hr;
  };
  if (fstat(fd, &own) != 0) return fail(errnoToStg(errno, true));
  again = ::open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened {};
  if (again < 0 || fstat(again, &opened) != 0 || opened.st_dev != own.st_dev || opened.st_ino != own.st_ino)
    return fail(STG_E_ACCESSDENIED);
  if (HRESULT hr = takeLocks(again, false); FAILED(hr)) return fail(hr);
  if (HRESULT hr = encodeCompoundFile(root, fd, writeSome); FAILED(hr)) return fail(hr);
  // The bits judged through the descriptor at the open (never what stands at the name now) come
  // with the data, and the group of the file opened with them: by the one put-in-place, which
  // syncs and closes the file, each checked, before it takes the old file's place, also for a
  // create: the old file is never replaced by one a crash or a failed write-back may leave empty.
  struct stat held {};
  if (fstat(fd_, &held) != 0) return fail(errnoToStg(errno, true));
  platform_detail::PlaceRequest request{.target = path_.c_str(),
                                        .name = temp.c_str(),
                                        .mode = placeMode_,
                                        .group = placeGroup_,
                                        .savesOpened = savesOpened_,
                                        .opened = &held};
  // Loaded streams read the old content from the file: a save into the file itself hands them
  // its journal, which holds the old content from offset 0 and lives on with them.
  // The descriptor number stays, so a read under way gets the same bytes from either file.
  request.keepOldContent = [this](int journal) {
    const auto loaded = loaded_.lock();
    return !loaded || loaded->descriptor() < 0 || dup3(journal, loaded->descriptor(), O_CLOEXEC) >= 0;
  };
  // Our own open is no other: a save into the file is refused only while another holds it.
  request.heldOpen = fd_;
  const platform_detail::PlaceOutcome outcome = platform_detail::placeFile(fd, request);
  if (!outcome.placed) {
    closeQuietly(again);
    return errnoToStg(outcome.err, true);
  }
  // The loaded streams read a file no save writes into any more: the old one or the journal.
  loaded_.reset();
  if (outcome.inPlace) {
    closeQuietly(again);  // the file opened holds the new content itself
  } else {
    closeQuietly(fd_);
    fd_ = again;
  }
  // A folder that could not be synced: the new file is in place, and the caller is told it may
  // not survive a crash. A commit that skips the folder's flush is not told.
  if (outcome.err != 0 && sync) return HRESULT_FROM_WIN32(ERROR_DISK_OPERATION_FAILED);
  return S_OK;
}

void LockedFile::unlinkFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace platform::storage

void PlatformStorageFailNextWrites(int count, int err) {
  platform::storage::g_failErrno.store(err);
  platform::storage::g_failWrites.store(count < 0 ? 0 : count);
}

// The commit's sync is that of the one put-in-place.
void PlatformStorageFailNextSyncs(int count, int err) { PlatformFilesFailNextSyncs(count, err); }

namespace platform::storage {

HRESULT isCompoundFile(const std::string& path) {
  if (const int err = platform_detail::recoverFile(path.c_str()); err != 0) return errnoToStg(err, false);
  int fd = openRegular(path, O_RDONLY);
  if (fd == kNotRegular) return S_FALSE;
  if (fd < 0) return errnoToStg(errno, false);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return S_FALSE;
  }
  unsigned char head[8];
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (n < 0) return errnoToStg(errno, false);
  return n == sizeof head && st.st_size >= 512 && std::memcmp(head, kSignature, 8) == 0 ? S_OK : S_FALSE;
}

}  // namespace platform::storage
