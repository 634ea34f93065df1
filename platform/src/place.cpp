// The one put-in-place of every file the system saves, and its test seam (files_faults.h).
#include "place_internal.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "file_locks_internal.h"
#include "file_mode_internal.h"
#include "file_notes_internal.h"
#include "journal_internal.h"
#include "platform/crt.h"
#include "platform/files_faults.h"
#include "temp_base_internal.h"
#include "unique_fd_internal.h"

namespace platform_detail {
namespace {

// Faults a test injects into the calls of a save (files_faults.h).
class FaultSeam {
 public:
  void arm(int count, int err) {
    err_.store(err);
    count_.store(count < 0 ? 0 : count);
  }
  // Whether the call just made reports a fault; errno then holds it.
  bool fires() {
    int pending = count_.load();
    while (pending > 0) {
      if (count_.compare_exchange_weak(pending, pending - 1)) {
        errno = err_.load();
        return true;
      }
    }
    return false;
  }

 private:
  std::atomic<int> count_{0};
  std::atomic<int> err_{0};
};

FaultSeam g_syncFaults;
FaultSeam g_closeFaults;
FaultSeam g_lossyCloseFaults;
FaultSeam g_folderSyncFaults;
FaultSeam g_renameDoneFaults;
std::atomic<bool> g_refuseRenameFlags{false};
std::mutex g_watchMutex;
std::function<void(const char*, const char*)> g_watch;  // guarded by g_watchMutex

// The files tried for a creation.
constexpr int kCreateTries = 16;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
// The extended attributes a saved file keeps: its users' own (the system's are the kernel's and
// the ACL's, kept apart).
constexpr char kUserAttributes[] = "user.";

using Fd = UniqueFd;

class Acl {
 public:
  ~Acl() {
    if (acl_ != nullptr) acl_free(acl_);
  }
  Acl() = default;
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  void reset(acl_t acl) {
    if (acl_ != nullptr) acl_free(acl_);
    acl_ = acl;
  }
  acl_t get() const { return acl_; }

 private:
  acl_t acl_ = nullptr;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the entry `path` itself (a link not followed) is the file `own`; with `alone` also
// that the file has no other name.
bool names(const char* path, const struct stat& own, bool alone = false) {
  struct stat st;
  return ::lstat(path, &st) == 0 && sameFile(st, own) && (!alone || st.st_nlink == 1);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFolder(const char* a, const char* b) {
  struct stat x, y;
  return ::stat(folderOf(a).c_str(), &x) == 0 && ::stat(folderOf(b).c_str(), &y) == 0 && sameFile(x, y);
}

// Whether the new file `own` at `name` can be renamed to `target`: it lies beside it, or in
// another folder of the target's file system while the target's folder takes a new entry.
bool renamesTo(const char* name, const char* target, const struct stat& own) {
  if (sameFolder(name, target)) return true;
  const std::string folder = folderOf(target);
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && st.st_dev == own.st_dev &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// rename(2) or renameat2(2) with `flags`, with the test seam's faults: 0 or the errno value.
int renameEntry(const char* from, const char* to, unsigned int flags) {
  if (flags != 0 && g_refuseRenameFlags.load()) return EINVAL;
  const int moved = flags != 0 ? ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags) : ::rename(from, to);
  if (moved != 0) return errno;
  return g_renameDoneFaults.fires() ? errno : 0;
}

// Makes the entries of the target's folder durable: 0 or the errno value.
int syncFolderOf(const char* path) {
  const Fd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  return syncFolder(dir.get());
}

struct Attribute {
  std::string name;
  std::string value;
};

// What stands at the target, judged once from the entry itself (a link not followed).
struct Target {
  bool there = false;
  struct stat st {};
  Acl acl;  // its access ACL where it has more entries than the mode shows
  bool aclUnread = false;
  std::vector<Attribute> attributes;  // its user.* extended attributes
  bool attributesUnread = false;
};

// The user.* extended attributes of the file `self` names: false when they cannot be read.
bool readAttributes(const char* self, std::vector<Attribute>& out) {
  const ssize_t size = ::listxattr(self, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::string names(static_cast<size_t>(size), '\0');
  const ssize_t listed = ::listxattr(self, names.data(), names.size());
  if (listed < 0) return false;
  names.resize(static_cast<size_t>(listed));
  for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    if (std::strncmp(name, kUserAttributes, sizeof kUserAttributes - 1) != 0) continue;
    const ssize_t length = ::getxattr(self, name, nullptr, 0);
    if (length < 0) return false;
    std::string value(static_cast<size_t>(length), '\0');
    const ssize_t got = ::getxattr(self, name, value.data(), value.size());
    if (got < 0) return false;
    value.resize(static_cast<size_t>(got));
    out.push_back({name, std::move(value)});
  }
  return true;
}

int judgeTarget(const char* path, Target& t) {
  const Fd entry(::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (entry.get() < 0) return errno == ENOENT ? 0 : errno;
  if (::fstat(entry.get(), &t.st) != 0) return errno;
  t.there = true;
  if (!S_ISREG(t.st.st_mode)) return 0;
  // Through the descriptor's own entry: the file judged, whatever is put at the name meanwhile.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", entry.get());
  t.acl.reset(acl_get_file(self, ACL_TYPE_ACCESS));
  if (t.acl.get() == nullptr) {
    t.aclUnread = errno != ENOTSUP;
  } else if (acl_equiv_mode(t.acl.get(), nullptr) == 0) {
    t.acl.reset(nullptr);  // nothing beyond the mode: the bits carry it
  }
  t.attributesUnread = !readAttributes(self, t.attributes);
  return 0;
}

// The names of the new files of saves: a short prefix (".~" letters "."), the tag of the target
// (FNV-1a, so a later save of the same target knows them) and a random part, each eight hex
// digits.
constexpr char kSaveFileStart[] = ".~";
constexpr size_t kHexDigits = 8;
constexpr std::uint32_t kFnvBasis = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

std::uint32_t fnv(const std::string& text) {
  std::uint32_t hash = kFnvBasis;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return hash;
}

// Beside the target its name tells the target; in the private folder, where the saves of targets
// in every folder meet, its whole path as given does.
std::uint32_t tagOf(const std::string& target, bool privateFolder) {
  const auto slash = target.rfind('/');
  return fnv(privateFolder || slash == std::string::npos ? target : target.substr(slash + 1));
}

bool isHex(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  return true;
}

// Whether `leaf` is the name of a save's new file of the target tagged `tag`.
bool isSaveFileOf(const char* leaf, std::uint32_t tag) {
  if (std::strncmp(leaf, kSaveFileStart, sizeof kSaveFileStart - 1) != 0) return false;
  const char* at = leaf + sizeof kSaveFileStart - 1;
  while (*at >= 'a' && *at <= 'z') ++at;
  if (at == leaf + sizeof kSaveFileStart - 1 || *at != '.' || std::strlen(++at) != 2 * kHexDigits) return false;
  char own[kHexDigits + 1];
  std::snprintf(own, sizeof own, "%08x", static_cast<unsigned>(tag));
  return std::strncmp(at, own, kHexDigits) == 0 && isHex(at + kHexDigits, kHexDigits);
}

// Removes what saves of the target killed before they were done left in `folder` (the target's,
// or the private folder of a target whose folder takes no new file): new files of the user's own
// with one name, owner-only or already given the target's bits, that no save holds (each holds a
// shared lock on its new file until it is in place).
void removeLeftovers(const std::string& folder, std::uint32_t tag) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    // A journal may be all that is left of a file: never a leftover.
    if (isJournalName(entry->d_name) || !isSaveFileOf(entry->d_name, tag)) continue;
    const Fd fd(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st, now;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !isOwnSingleFile(st)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save under way
    if (::fstatat(::dirfd(dir), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, st))
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Writes the content of `from` into the target open as `into`, with the times `like` had, synced
// and closed (each checked). Only the file's owner may set its times: a saver who may only write
// it (a colleague's file) leaves it those of the write.
int writeInto(int from, int into, const struct stat& like, const char* target) {
  Fd file(into);
  std::uint64_t copied = 0;
  if (const int err = copyBlocks(from, file.get(), UINT64_MAX, "write", target, false, &copied, nullptr); err != 0)
    return err;
  if (::ftruncate(file.get(), static_cast<off_t>(copied)) != 0) return errno;
  const struct timespec times[2] = {like.st_atim, like.st_mtim};
  if (::futimens(file.get(), times) != 0 && errno != EPERM) return errno;
  if (const int err = syncFile(file.get()); err != 0) return err;
  return closeFile(file.release());
}

std::string describe(int err) {
  char buffer[128];
  return strerror_r(err, buffer, sizeof buffer);  // the GNU form: the text
}

// The save into the file itself, for a target whose users a new file cannot keep: held
// exclusively (the save mark) from the journal's making to its removal and refused while
// another open of the file exists; its old content goes into its journal first, from which a
// failed write is put back at once, and an unfinished one by the next open or save.
PlaceOutcome placeInto(Fd& newFile, const struct stat& own, const PlaceRequest& rq, const Target& t) {
  PlaceOutcome out;
  const std::string target = rq.target;
  const auto fail = [&](int err) {
    out.err = err;
    (void)::close(newFile.release());
    if (rq.removeOnFailure && names(rq.name, own, true)) ::unlink(rq.name);
    return out;
  };
  const Fd content(openIfStill(rq.name, O_RDONLY, own));
  struct stat newContent {};
  if (content.get() < 0 || ::fstat(content.get(), &newContent) != 0) return fail(errno);
  // The save mark goes with this descriptor, closed once the journal is gone.
  const Fd held(openIfStill(rq.target, O_RDWR, t.st));
  if (held.get() < 0) return fail(errno);
  if (const int err = takeSaveMark(held.get(), rq.heldOpen, true); err != 0) {
    noteFile(target + ": another open of the file, or another save, holds it: it is not written into");
    return fail(err);
  }
  struct stat now {};
  if (::fstat(held.get(), &now) != 0) return fail(errno);
  if (now.st_nlink != 1) {
    noteFile(target + ": a file with more than one name is never written into: not saved");
    return fail(EACCES);
  }
  if (const int err = recoverHeld(target, held.get(), now); err != 0) return fail(err);
  Journal journal;
  if (const int err = journal.make(target, held.get(), now, newContent.st_size); err != 0) return fail(err);
  const auto untouched = [&](int err) {
    (void)journal.remove();
    return fail(err);
  };
  if (rq.keepOldContent && !rq.keepOldContent(journal.descriptor())) return untouched(errno);
  const int into = openIfStill(rq.target, O_RDWR, now);
  if (into < 0) return untouched(errno);
  if (const int err = writeInto(content.get(), into, newContent, rq.target); err != 0) {
    const int back = journal.putBack(target, now);
    if (back == 0) return untouched(err);
    // Its own outcome: the file is neither the old nor the new, and the journal stays.
    noteFile(target + ": the save failed (" + describe(err) + ") and its old content could not be put back (" +
             describe(back) + "): the file is damaged; its journal " + journal.path() +
             " puts it back at the next open or save");
    return fail(EUCLEAN);
  }
  watchSave("written", rq.target);
  // The new file's name goes: its content now is the target's.
  (void)::close(newFile.release());
  if (names(rq.name, own, true)) ::unlink(rq.name);
  out.placed = true;
  out.inPlace = true;
  out.device = now.st_dev;
  out.number = now.st_ino;
  out.err = journal.remove();
  return out;
}

// A target with no access ACL beyond its bits keeps none: the entries a new file took from its
// folder's default ACL go. 0, or EPERM when they cannot be taken away.
int dropInheritedAcl(int fd, mode_t mode) {
  Acl inherited;
  inherited.reset(acl_get_fd(fd));
  if (inherited.get() == nullptr) return errno == ENOTSUP ? 0 : EPERM;
  if (acl_equiv_mode(inherited.get(), nullptr) == 0) return 0;
  Acl plain;
  plain.reset(acl_from_mode(mode));
  return plain.get() != nullptr && acl_set_fd(fd, plain.get()) == 0 ? 0 : EPERM;
}

// Gives the new file who may use the target: its owner, its group, its bits and its access ACL.
// 0, EPERM when the owner, the group or the ACL cannot be given (for a target that keeps its
// users: the save then goes into the file itself), or the errno value.
int giveAccess(int fd, const struct stat& own, gid_t group, mode_t mode, const Target& t, bool keeps) {
  // A colleague's file the caller opened (still at the name where the caller told which it is)
  // stays theirs: only a saver allowed to give it (root) puts a new one there.
  if (keeps && t.st.st_uid != own.st_uid && ::fchown(fd, t.st.st_uid, static_cast<gid_t>(-1)) != 0) return errno;
  if (group != kNoGroup && group != own.st_gid && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
    // A saver not in the group of the file it opened cannot give it: a file no one keeps the
    // users of keeps the saver's.
    if (errno != EPERM || keeps) return errno;
  }
  if (keeps) {
    // The access list before the bits: the bits alone would give the owning group the mask's
    // access until the list came.
    const int listed =
        t.acl.get() != nullptr ? (acl_set_fd(fd, t.acl.get()) == 0 ? 0 : EPERM) : dropInheritedAcl(fd, mode);
    if (listed != 0) return listed;
    for (const Attribute& a : t.attributes)
      if (::fsetxattr(fd, a.name.c_str(), a.value.data(), a.value.size(), 0) != 0) return EPERM;
  }
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Moves the new file, closed and checked, to the target; what a failed check finds at the
// target is never removed. 0, or the errno value (EACCES: a name was swapped).
int moveIn(const PlaceRequest& rq, const struct stat& own, const Target& t) {
  if (t.there) {
    // An exchange leaves the old file where it can be had until the new one is seen in place.
    int err = renameEntry(rq.name, rq.target, RENAME_EXCHANGE);
    if (err == EINVAL) {  // a file system without rename flags
      err = renameEntry(rq.name, rq.target, 0);
      if (names(rq.target, own)) return 0;
      return err != 0 ? err : EACCES;
    }
    // A rename reported failed may have been done all the same (a retried one on a share).
    if (!names(rq.target, own)) {
      if (err != 0) return err;
      // Another file was swapped in under the new file's name: the old one goes back.
      (void)renameEntry(rq.name, rq.target, RENAME_EXCHANGE);
      return EACCES;
    }
    // What stood at the target now has the new file's name: it goes, as a rename would take it.
    if (!names(rq.name, own)) ::unlink(rq.name);
    return 0;
  }
  if (rq.keepExisting) {
    int err = renameEntry(rq.name, rq.target, RENAME_NOREPLACE);
    if (err == EINVAL) {
      // No rename flags: a second name made exclusively, then the first one removed.
      err = ::link(rq.name, rq.target) == 0 ? 0 : errno;
      if (err == 0 && names(rq.name, own)) ::unlink(rq.name);
    }
    if (names(rq.target, own) && !names(rq.name, own)) return 0;
    return err != 0 ? err : EACCES;
  }
  const int err = renameEntry(rq.name, rq.target, 0);
  if (names(rq.target, own) && !names(rq.name, own)) return 0;
  return err != 0 ? err : EACCES;
}

}  // namespace

int syncFile(int fd) {
  if (::fsync(fd) != 0) return errno;
  return g_syncFaults.fires() ? errno : 0;
}

int syncFolder(int dir) {
  if (::fsync(dir) != 0) return errno;
  return g_folderSyncFaults.fires() ? errno : 0;
}

int openIfStill(const char* path, int access, const struct stat& expected) {
  Fd fd(::open(path, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(st, expected)) {
    errno = EACCES;
    return -1;
  }
  return fd.release();
}

void watchSave(const char* step, const char* name) {
  std::function<void(const char*, const char*)> watch;
  {
    std::lock_guard lock(g_watchMutex);
    watch = g_watch;
  }
  if (watch) watch(step, name);
}

int closeFile(int fd) {
  // A close that loses the data written back (a share writing back at close) leaves nothing.
  if (g_lossyCloseFaults.fires()) {
    const int err = errno;
    (void)::ftruncate(fd, 0);
    ::close(fd);
    return err;
  }
  if (::close(fd) != 0) return errno;  // the descriptor is gone all the same on Linux
  return g_closeFaults.fires() ? errno : 0;
}

PlaceOutcome placeFile(int fd, const PlaceRequest& rq) {
  PlaceOutcome out;
  Fd file(fd);
  struct stat own {};
  if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || !names(rq.name, own, true)) {
    out.err = EACCES;
    return out;
  }
  const auto dropNew = [&] {
    if (rq.removeOnFailure && names(rq.name, own, true)) ::unlink(rq.name);
  };
  // An unfinished save's journal of the target puts its old content back before anything else.
  out.err = recoverFile(rq.target);
  Target t;
  watchSave("judge", rq.name);
  if (out.err == 0) out.err = judgeTarget(rq.target, t);
  if (out.err == 0 && t.there && !S_ISREG(t.st.st_mode)) out.err = EACCES;
  if (out.err == 0 && t.there && rq.keepExisting) out.err = EEXIST;
  // A file put at the target since the caller opened its own is no file the caller chose: it keeps
  // its users only by the rule of any other target.
  const bool opensHeld = rq.opened == nullptr || sameFile(t.st, *rq.opened);
  const bool keeps = t.there && ((rq.savesOpened && opensHeld) || isOwnSingleFile(t.st));
  const bool renames = renamesTo(rq.name, rq.target, own);
  // A folder that takes no new file, or an ACL or attributes that cannot be read to be copied:
  // into the file.
  bool into = keeps && (!renames || t.aclUnread || t.attributesUnread);
  if (out.err == 0 && !renames && !into) out.err = EACCES;  // the folder takes no new file
  if (out.err != 0) {
    (void)::close(file.release());
    dropNew();
    return out;
  }
  if (!into) {
    // Synced while still owner-only: a save killed here leaves nobody else a readable copy.
    const gid_t group = keeps && rq.group == kNoGroup ? t.st.st_gid : rq.group;
    watchSave("sync", rq.name);
    out.err = syncFile(fd);
    if (out.err == 0) out.err = giveAccess(fd, own, group, rq.mode, t, keeps);
    if (out.err == EPERM && keeps) {
      into = true;
      out.err = 0;
    } else if (out.err == 0) {
      out.err = syncFile(fd);
    }
  }
  if (into && out.err == 0 && rq.opened != nullptr && !sameFile(t.st, *rq.opened)) out.err = EACCES;
  if (into && out.err == 0) return placeInto(file, own, rq, t);
  // The new file stays known as a save's under way until it is in place (removeLeftovers).
  const Fd guard(out.err == 0 ? openIfStill(rq.name, O_RDONLY, own) : -1);
  if (guard.get() >= 0) (void)::flock(guard.get(), LOCK_SH);
  if (const int closed = closeFile(file.release()); out.err == 0) out.err = closed;
  // Checked as late as it can be: the name still names the new file alone.
  if (out.err == 0 && !names(rq.name, own, true)) {
    out.err = EACCES;
    return out;
  }
  if (out.err == 0) {
    watchSave("move", rq.name);
    out.err = moveIn(rq, own, t);
  }
  if (out.err != 0) {
    dropNew();
    return out;
  }
  out.placed = true;
  out.device = own.st_dev;
  out.number = own.st_ino;
  out.err = syncFolderOf(rq.target);
  // A replacement from another folder left that one too.
  if (out.err == 0 && !sameFolder(rq.name, rq.target)) out.err = syncFolderOf(rq.name);
  return out;
}

int createBeside(const std::string& target, const char* prefix, std::string& name) {
  std::string folder = folderOf(target) + "/";
  for (bool privateFolder = false;; privateFolder = true) {
    const std::uint32_t tag = tagOf(target, privateFolder);
    removeLeftovers(folder, tag);
    for (int attempt = 0; attempt < kCreateTries; ++attempt) {
      unsigned int random = 0;
      if (const int err = rand_s(&random); err != 0) {
        errno = err;
        return -1;
      }
      char own[64];
      std::snprintf(own, sizeof own, "%s%08x%08x", prefix, static_cast<unsigned>(tag), random);
      std::string candidate = folder + own;
      const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
      if (fd >= 0) {
        // Held until the descriptor goes: no later save takes this file for a leftover.
        (void)::flock(fd, LOCK_SH);
        name = std::move(candidate);
        return fd;
      }
      if (errno != EEXIST) break;
    }
    if (errno == EEXIST) return -1;  // a clash with a random name each time means someone floods the folder
    // A folder the user may not write: the file is made where only the user can rename it, and
    // the save goes into the target itself.
    if (errno != EACCES || privateFolder) return -1;
    if (const int err = safeTempBase(std::getenv("TMPDIR"), folder); err != 0) {
      errno = err;
      return -1;
    }
  }
}

}  // namespace platform_detail

void PlatformFilesFailNextSyncs(int count, int err) { platform_detail::g_syncFaults.arm(count, err); }
void PlatformFilesFailNextCloses(int count, int err) { platform_detail::g_closeFaults.arm(count, err); }
void PlatformFilesFailNextClosesLosingData(int count, int err) { platform_detail::g_lossyCloseFaults.arm(count, err); }
void PlatformFilesFailNextFolderSyncs(int count, int err) { platform_detail::g_folderSyncFaults.arm(count, err); }
void PlatformFilesFailNextRenamesDone(int count, int err) { platform_detail::g_renameDoneFaults.arm(count, err); }
void PlatformFilesRefuseRenameFlags(bool refuse) { platform_detail::g_refuseRenameFlags.store(refuse); }
void PlatformFilesWatchSaves(std::function<void(const char* step, const char* name)> step) {
  std::lock_guard lock(platform_detail::g_watchMutex);
  platform_detail::g_watch = std::move(step);
}
