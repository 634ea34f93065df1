// The rollback journal of a save into a file itself, and the recovery of an unfinished one.
#include "journal_internal.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_locks_internal.h"
#include "file_notes_internal.h"
#include "place_internal.h"
#include "temp_base_internal.h"

namespace platform_detail {
namespace {

constexpr char kBesidePrefix[] = ".~jnl.";
// A name too long to take the prefix gets its hash instead.
constexpr char kHashedPrefix[] = ".~jnl~";
constexpr char kRecoveryBelowState[] = "/qvx/journals";
constexpr char kStateBelowHome[] = "/.local/state";
constexpr mode_t kOwnerOnlyFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerOnlyFolder = S_IRWXU;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;
constexpr size_t kBlock = 64 * 1024;
constexpr std::uint64_t kFnvBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// The trailer, little-endian at these offsets after the old content.
constexpr char kMagic[8] = {'q', 'v', 'x', '-', 'j', 'n', 'l', '1'};
constexpr size_t kAtDevice = 8;
constexpr size_t kAtInode = 16;
constexpr size_t kAtBirthSec = 24;
constexpr size_t kAtBirthNsec = 32;
constexpr size_t kAtHasBirth = 36;
constexpr size_t kAtSize = 40;
constexpr size_t kAtAtimeSec = 48;
constexpr size_t kAtAtimeNsec = 56;
constexpr size_t kAtMtimeSec = 64;
constexpr size_t kAtMtimeNsec = 72;
constexpr size_t kAtContentSum = 80;
constexpr size_t kAtTrailerSum = 88;
constexpr size_t kTrailerSize = 96;

std::uint64_t fnv(std::uint64_t hash, const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
  return hash;
}

void put(unsigned char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
std::uint64_t get(const unsigned char* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

std::string describe(int err) {
  char buffer[128];
  return strerror_r(err, buffer, sizeof buffer);  // the GNU form: the text
}

// Who a journal is of: the file's device and inode, with its birth where the file system keeps
// one (an inode number used again by a later file has another birth).
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool hasBirth = false;
  std::int64_t birthSec = 0;
  std::uint32_t birthNsec = 0;
};

Identity identityOf(int fd, const struct stat& st) {
  Identity id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    id.hasBirth = true;
    id.birthSec = sx.stx_btime.tv_sec;
    id.birthNsec = sx.stx_btime.tv_nsec;
  }
  return id;
}

bool sameIdentity(const Identity& a, const Identity& b) {
  if (a.device != b.device || a.inode != b.inode) return false;
  return !a.hasBirth || !b.hasBirth || (a.birthSec == b.birthSec && a.birthNsec == b.birthNsec);
}

struct timespec timeAt(const unsigned char* sec, const unsigned char* nsec) {
  struct timespec t {};
  t.tv_sec = static_cast<decltype(t.tv_sec)>(get(sec));
  t.tv_nsec = static_cast<decltype(t.tv_nsec)>(get(nsec));
  return t;
}

struct Trailer {
  Identity of;
  std::uint64_t size = 0;
  struct timespec times[2] = {};
  std::uint64_t contentSum = 0;

  std::array<unsigned char, kTrailerSize> encode() const {
    std::array<unsigned char, kTrailerSize> b{};
    std::memcpy(b.data(), kMagic, sizeof kMagic);
    put(&b[kAtDevice], of.device);
    put(&b[kAtInode], of.inode);
    put(&b[kAtBirthSec], static_cast<std::uint64_t>(of.birthSec));
    put(&b[kAtBirthNsec], of.birthNsec | (std::uint64_t{of.hasBirth} << 32));
    put(&b[kAtSize], size);
    put(&b[kAtAtimeSec], static_cast<std::uint64_t>(times[0].tv_sec));
    put(&b[kAtAtimeNsec], static_cast<std::uint64_t>(times[0].tv_nsec));
    put(&b[kAtMtimeSec], static_cast<std::uint64_t>(times[1].tv_sec));
    put(&b[kAtMtimeNsec], static_cast<std::uint64_t>(times[1].tv_nsec));
    put(&b[kAtContentSum], contentSum);
    put(&b[kAtTrailerSum], fnv(kFnvBasis, b.data(), kAtTrailerSum));
    return b;
  }
  // False for bytes that are no whole trailer (a journal cut short while it was made).
  bool decode(const std::array<unsigned char, kTrailerSize>& b) {
    static_assert(kAtHasBirth == kAtBirthNsec + 4, "the birth flag shares the nanoseconds' word");
    if (std::memcmp(b.data(), kMagic, sizeof kMagic) != 0) return false;
    if (get(&b[kAtTrailerSum]) != fnv(kFnvBasis, b.data(), kAtTrailerSum)) return false;
    of.device = get(&b[kAtDevice]);
    of.inode = get(&b[kAtInode]);
    of.birthSec = static_cast<std::int64_t>(get(&b[kAtBirthSec]));
    const std::uint64_t birth = get(&b[kAtBirthNsec]);
    of.birthNsec = static_cast<std::uint32_t>(birth);
    of.hasBirth = (birth >> 32) != 0;
    size = get(&b[kAtSize]);
    times[0] = timeAt(&b[kAtAtimeSec], &b[kAtAtimeNsec]);
    times[1] = timeAt(&b[kAtMtimeSec], &b[kAtMtimeNsec]);
    contentSum = get(&b[kAtContentSum]);
    return true;
  }
};

ssize_t readAt(int fd, unsigned char* into, size_t n, off_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, n, at);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int writeAllAt(int fd, const unsigned char* from, size_t n, off_t at) {
  for (size_t done = 0; done < n;) {
    const ssize_t put = ::pwrite(fd, from + done, n - done, at + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    done += static_cast<size_t>(put);
  }
  return 0;
}

// Reads the first `size` bytes of `in`: `read` and `sum` get how many there were and their
// checksum.
int copySum(int in, std::uint64_t size, std::uint64_t& read, std::uint64_t& sum) {
  std::vector<unsigned char> block(kBlock);
  read = 0;
  sum = kFnvBasis;
  while (read < size) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kBlock, size - read));
    const ssize_t got = readAt(in, block.data(), want, static_cast<off_t>(read));
    if (got < 0) return errno;
    if (got == 0) break;
    sum = fnv(sum, block.data(), static_cast<size_t>(got));
    read += static_cast<std::uint64_t>(got);
  }
  return 0;
}

std::string folderOfPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string besideLeaf(const std::string& target) {
  const std::string leaf = leafOf(target);
  if (leaf.size() + sizeof kBesidePrefix - 1 <= NAME_MAX) return kBesidePrefix + leaf;
  char hash[17];
  const auto bytes = reinterpret_cast<const unsigned char*>(leaf.data());
  std::snprintf(hash, sizeof hash, "%016" PRIx64, fnv(kFnvBasis, bytes, leaf.size()));
  return std::string(kHashedPrefix) + hash;
}

std::string recoveryLeaf(const struct stat& st) {
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "%s%" PRIx64 "-%" PRIx64, kBesidePrefix, static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino));
  return leaf;
}

// The user's recovery folder as named by the environment (nothing checked or made).
bool recoveryFolderName(std::string& folder) {
  std::string state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    state = std::string(home) + kStateBelowHome;
  } else {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
      return false;
    state = std::string(found->pw_dir) + kStateBelowHome;
  }
  folder = state + kRecoveryBelowState;
  return true;
}

// Makes each missing folder of `folder` owner-only, its parent synced so that it survives a
// crash with the journals in it: 0 or the errno value.
int makeFolders(const std::string& folder) {
  for (auto slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), kOwnerOnlyFolder) == 0) {
      const UniqueFd parent(::open(folderOfPath(part).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!parent.valid() || ::fsync(parent.get()) != 0) return errno;
    } else if (errno != EEXIST) {
      return errno;
    }
    if (slash == std::string::npos) return 0;
  }
}

// The user's recovery folder, opened: its own, owner-only, below folders no other user can
// rename entries in (made when `make`). -1 with errno.
int openRecoveryFolder(bool make, std::string& resolved) {
  std::string folder;
  if (!recoveryFolderName(folder)) {
    errno = EACCES;
    return -1;
  }
  if (make)
    if (const int err = makeFolders(folder); err != 0) {
      errno = err;
      return -1;
    }
  if (!othersCannotRenameBelow(folder, resolved)) {
    errno = EACCES;
    return -1;
  }
  UniqueFd dir(::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0) return -1;
  if (st.st_uid != ::geteuid() || (st.st_mode & kOthersBits) != 0) {
    errno = EACCES;
    return -1;
  }
  return dir.release();
}

// A journal on a medium whose content a power loss takes (tmpfs, ramfs) cannot restore a file
// on one that keeps it.
bool outlivesAPowerLoss(int journalFolder, int file) {
  const auto volatileMedium = [](int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && (fs.f_type == static_cast<decltype(fs.f_type)>(TMPFS_MAGIC) ||
                                       fs.f_type == static_cast<decltype(fs.f_type)>(RAMFS_MAGIC));
  };
  return !volatileMedium(journalFolder) || volatileMedium(file);
}

// Room for `bytes` from offset 0 reserved where the file system can (not on every one: then
// nothing is reserved). 0, or the errno value of a medium without the room.
int reserve(int fd, int mode, off_t bytes) {
  if (bytes <= 0 || ::fallocate(fd, mode, 0, bytes) == 0) return 0;
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
}

// The old content back into `into` from the journal `journal`, cut at its size, with its times
// (only the owner may set them), synced and closed (each checked).
int restoreInto(int journal, const Trailer& t, int into, const std::string& target) {
  UniqueFd file(into);
  if (const int err = copyBlocks(journal, file.get(), t.size, "restore", target, true, nullptr, nullptr); err != 0)
    return err;
  if (::ftruncate(file.get(), static_cast<off_t>(t.size)) != 0) return errno;
  if (::futimens(file.get(), t.times) != 0 && errno != EPERM) return errno;
  if (const int err = syncFile(file.get()); err != 0) return err;
  return closeFile(file.release());
}

// Whether the entry `leaf` of the folder `dir` is still the file `own`.
bool entryIs(int dir, const std::string& leaf, const struct stat& own) {
  struct stat st {};
  return ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == own.st_dev &&
         st.st_ino == own.st_ino;
}

// Where the journals of the file at `target` (the file `st`) may lie: its folder and the name
// there, or the recovery folder and the name there.
struct Place {
  std::string folder;
  std::string leaf;
  bool recovery;
};

std::array<Place, 2> placesOf(const std::string& target, const struct stat& st) {
  std::string recovery;
  if (!recoveryFolderName(recovery)) recovery.clear();
  return {{{folderOfPath(target), besideLeaf(target), false}, {recovery, recoveryLeaf(st), true}}};
}

std::string pathIn(const Place& p) { return p.folder + "/" + p.leaf; }

// The groups of the user `uid` as the user database has them (none for an unknown user).
std::vector<gid_t> groupsOf(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  constexpr int kMostGroups = 256;
  std::vector<gid_t> groups(kMostGroups);
  int count = kMostGroups;
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return {found->pw_gid};
  groups.resize(static_cast<size_t>(count));
  return groups;
}

bool grantsWrite(acl_entry_t entry) {
  acl_permset_t perms = nullptr;
  return acl_get_permset(entry, &perms) == 0 && acl_get_perm(perms, ACL_WRITE) == 1;
}

// Whether the user `uid` may write the file at `target` (the file `st`) by its bits, its group
// and its access ACL, as the kernel judges: only such a user's save can have left a journal of
// it. Another's journal beside the file was put there by someone who could not have written the
// file, and is no journal of it.
bool maySaveInto(uid_t uid, const std::string& target, const struct stat& st) {
  if (uid == 0 || uid == st.st_uid || uid == ::geteuid()) return true;
  const std::vector<gid_t> groups = groupsOf(uid);
  const auto inGroup = [&](gid_t g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
  acl_t acl = acl_get_file(target.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr || acl_equiv_mode(acl, nullptr) == 0) {
    if (acl != nullptr) acl_free(acl);
    return (st.st_mode & (inGroup(st.st_gid) ? S_IWGRP : S_IWOTH)) != 0;
  }
  bool mask = true;
  bool named = false;
  bool namedWrites = false;
  bool grouped = false;
  bool groupWrites = false;
  bool otherWrites = false;
  acl_entry_t entry = nullptr;
  for (int at = ACL_FIRST_ENTRY; acl_get_entry(acl, at, &entry) == 1; at = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (acl_get_tag_type(entry, &tag) != 0) continue;
    void* qualifier = tag == ACL_USER || tag == ACL_GROUP ? acl_get_qualifier(entry) : nullptr;
    const id_t id = qualifier != nullptr ? *static_cast<id_t*>(qualifier) : 0;
    if (qualifier != nullptr) acl_free(qualifier);
    const bool matchesUser = tag == ACL_USER && qualifier != nullptr && id == uid;
    const bool matchesGroup =
        (tag == ACL_GROUP_OBJ && inGroup(st.st_gid)) || (tag == ACL_GROUP && qualifier != nullptr && inGroup(id));
    if (tag == ACL_MASK) mask = grantsWrite(entry);
    if (tag == ACL_OTHER) otherWrites = grantsWrite(entry);
    if (matchesUser) {
      named = true;
      namedWrites = grantsWrite(entry);
    }
    if (matchesGroup) {
      grouped = true;
      groupWrites = groupWrites || grantsWrite(entry);
    }
  }
  acl_free(acl);
  if (named) return namedWrites && mask;
  if (grouped) return groupWrites && mask;
  return otherWrites;
}

// What a user who may not write the file at `target` left at `path`, where its journal goes
// (beside it or in the recovery folder), is no journal of it: noted and left.
void noteForeignJournal(const std::string& path, const std::string& target) {
  noteFile(path + " was put where a journal of " + target +
           " goes, by a user who may not write the file: no journal of it, left");
}

// What stands where a journal of the file at `target` (the file `st`) may lie (a look only:
// nothing trusted), or empty; with `byWriters`, only what a user who may write the file made,
// the rest noted and left.
std::string journalAt(const std::array<Place, 2>& places, const std::string& target, const struct stat& st,
                      bool byWriters) {
  for (const Place& p : places) {
    struct stat entry {};
    if (p.folder.empty() || ::lstat(pathIn(p).c_str(), &entry) != 0) continue;
    if (!byWriters || maySaveInto(entry.st_uid, target, st)) return pathIn(p);
    noteForeignJournal(pathIn(p), target);
  }
  return {};
}

// No journal of the file where one may lie: none there (its save finished), or what is there
// was put by a user who may not write the file.
constexpr int kNoJournal = -1;

// Whether a journal without a whole trailer (`journal`, `size` bytes) contradicts the file
// `held` (`fileSize` bytes), which a save then wrote into. A save stopped while it made its
// journal wrote nothing into the file, and its journal holds the file's own bytes where its copy
// reached the medium and zeros (the room reserved) elsewhere; a journal cut after it was made
// holds old content the file no longer has. A block that cannot be read contradicts.
bool contradictsFile(int journal, off_t size, int held, off_t fileSize) {
  std::vector<unsigned char> ours(kBlock);
  std::vector<unsigned char> theirs(kBlock);
  const off_t end = std::min(size, fileSize);
  for (off_t at = 0; at < end;) {
    const auto want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(kBlock), end - at));
    const ssize_t got = readAt(journal, ours.data(), want, at);
    if (got <= 0 || readAt(held, theirs.data(), static_cast<size_t>(got), at) != got) return true;
    for (size_t i = 0; i < static_cast<size_t>(got); ++i)
      if (ours[i] != 0 && ours[i] != theirs[i]) return true;
    at += got;
  }
  return false;
}

// The journal at `p` (in the folder `dir`) of the file at `target` (the file `st`), opened and
// judged, held against a live save: 0 with `journal` and `js`, kNoJournal, or the errno value
// that refuses the file (a note says why).
int openJournal(int dir, const Place& p, const std::string& target, const struct stat& st, UniqueFd& journal,
                struct stat& js) {
  const std::string path = pathIn(p);
  struct stat entry {};
  if (::fstatat(dir, p.leaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return kNoJournal;
  if (!maySaveInto(entry.st_uid, target, st)) {
    noteForeignJournal(path, target);
    return kNoJournal;
  }
  journal.reset(::openat(dir, p.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!journal.valid()) {
    if (errno == ENOENT) return kNoJournal;  // the save it was of finished meanwhile
    noteFile(target + ": a save into the file did not finish and its journal " + path + " cannot be read (" +
             describe(errno) + "): the file is not used until the journal is put back");
    return EACCES;
  }
  // Only a journal as a save makes one is taken: the entry judged above, a plain file with one
  // name and owner-only.
  if (::fstat(journal.get(), &js) != 0 || !S_ISREG(js.st_mode) || js.st_nlink != 1 || js.st_ino != entry.st_ino ||
      js.st_dev != entry.st_dev || (js.st_mode & kOthersBits) != 0) {
    noteFile(target + ": " + path +
             " is no journal this user may put back (not a plain owner-only file with one "
             "name): the file is not used until the journal is put back or removed");
    return EACCES;
  }
  if (::flock(journal.get(), LOCK_EX | LOCK_NB) != 0) {
    noteFile(target + ": a save into the file holds its journal " + path);
    return EBUSY;
  }
  return 0;
}

// The old content in the journal open as `journal` (`js`, at `p` in the folder `dir`) checked and
// put back into the file at `target` (open as `held`, the file `st`), the journal then removed:
// 0, or EUCLEAN (a damaged journal, or a put-back that failed: the journal stays).
int putBackJournal(int dir, const Place& p, const std::string& target, int held, const struct stat& st, int journal,
                   const struct stat& js) {
  const std::string path = pathIn(p);
  Trailer t;
  std::array<unsigned char, kTrailerSize> bytes{};
  const off_t trailerAt = js.st_size - static_cast<off_t>(kTrailerSize);
  const bool whole = trailerAt >= 0 &&
                     readAt(journal, bytes.data(), kTrailerSize, trailerAt) == static_cast<ssize_t>(kTrailerSize) &&
                     t.decode(bytes) && t.size == static_cast<std::uint64_t>(trailerAt);
  if (!whole && contradictsFile(journal, js.st_size, held, st.st_size)) {
    noteFile(target + ": its journal " + path +
             " is damaged (cut short, and the file no longer matches it): nothing was put back, and the file is "
             "not used until the journal is put back or removed");
    return EUCLEAN;
  }
  if (!whole) {
    // Cut short while it was made: its save stopped before it wrote the file.
    if (entryIs(dir, p.leaf, js)) (void)::unlinkat(dir, p.leaf.c_str(), 0);
    noteFile(target + ": removed " + path + ", the journal of a save stopped before it wrote the file");
    return 0;
  }
  if (!sameIdentity(t.of, identityOf(held, st))) {
    noteFile(path + " is the journal of another file than " + target + ": left as it is");
    return 0;
  }
  std::uint64_t sum = 0;
  std::uint64_t read = 0;
  if (copySum(journal, t.size, read, sum) != 0 || read != t.size || sum != t.contentSum) {
    noteFile(target + ": its journal " + path +
             " is damaged: nothing was put back, and the file is not used "
             "until the journal is put back or removed");
    return EUCLEAN;
  }
  const int into = openIfStill(target.c_str(), O_RDWR, st);
  const int err = into < 0 ? errno : restoreInto(journal, t, into, target);
  if (err != 0) {
    noteFile(target + ": a save into the file did not finish, and its old content went back from " + path +
             " only in part (" + describe(err) + "): the file is damaged; the journal stays for the next open");
    return EUCLEAN;
  }
  if (entryIs(dir, p.leaf, js)) (void)::unlinkat(dir, p.leaf.c_str(), 0);
  const int synced = syncFolder(dir);
  noteFile(target + ": a save into the file did not finish; its old content was put back from " + path +
           (synced == 0 ? "" : " (the journal's removal may not survive a crash: " + describe(synced) + ")"));
  return 0;
}

// The journal at `p` judged and, when hot and of this file, put back into the file at `target`
// (open as `held`, the file `st`), whose save mark the caller holds.
int applyJournal(const std::string& target, int held, const struct stat& st, const Place& p) {
  std::string resolved;
  const UniqueFd dir(p.recovery ? openRecoveryFolder(false, resolved)
                                : ::open(p.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    if (p.recovery) return 0;  // no folder of the user's own: nothing in it is trusted
    noteFile(target + ": the folder of its journal " + pathIn(p) + " cannot be opened (" + describe(errno) +
             "): the file is not used until the journal is put back");
    return EACCES;
  }
  UniqueFd journal;
  struct stat js {};
  const int opened = openJournal(dir.get(), p, target, st, journal, js);
  if (opened != 0) return opened == kNoJournal ? 0 : opened;
  return putBackJournal(dir.get(), p, target, held, st, journal.get(), js);
}

}  // namespace

int copyBlocks(int in, int out, std::uint64_t size, const char* step, const std::string& name, bool onlyChanged,
               std::uint64_t* copied, std::uint64_t* sum) {
  std::vector<unsigned char> block(kBlock);
  std::vector<unsigned char> there(onlyChanged ? kBlock : 0);
  std::uint64_t at = 0;
  std::uint64_t hash = kFnvBasis;
  while (at < size) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kBlock, size - at));
    const ssize_t got = readAt(in, block.data(), want, static_cast<off_t>(at));
    if (got < 0) return errno;
    if (got == 0) break;
    const auto n = static_cast<size_t>(got);
    hash = fnv(hash, block.data(), n);
    bool same = false;
    if (onlyChanged) {
      const ssize_t had = readAt(out, there.data(), n, static_cast<off_t>(at));
      same = had == got && std::memcmp(there.data(), block.data(), n) == 0;
    }
    if (!same)
      if (const int err = writeAllAt(out, block.data(), n, static_cast<off_t>(at)); err != 0) return err;
    at += n;
    watchSave(step, name.c_str());
  }
  if (copied != nullptr) *copied = at;
  if (sum != nullptr) *sum = hash;
  return 0;
}

bool isJournalName(const char* leaf) {
  return std::strncmp(leaf, kBesidePrefix, sizeof kBesidePrefix - 1) == 0 ||
         std::strncmp(leaf, kHashedPrefix, sizeof kHashedPrefix - 1) == 0;
}

int recoverHeld(const std::string& target, int held, const struct stat& st) {
  for (const Place& p : placesOf(target, st)) {
    struct stat there {};
    if (p.folder.empty() || ::lstat(pathIn(p).c_str(), &there) != 0) continue;
    if (const int err = applyJournal(target, held, st, p); err != 0) return err;
  }
  return 0;
}

int recoverFile(const char* path) {
  struct stat st {};
  if (path == nullptr || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // A save writes into the file a link leads to, and its journal lies beside that file.
  std::string target = path;
  struct stat entry {};
  if (::lstat(path, &entry) == 0 && S_ISLNK(entry.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) return 0;
    target = resolved;
  }
  if (journalAt(placesOf(target, st), target, st, false).empty()) return 0;
  UniqueFd held(openIfStill(target.c_str(), O_RDWR, st));
  if (!held.valid()) {
    const int err = errno;
    const std::string journal = journalAt(placesOf(target, st), target, st, true);
    if (journal.empty()) return 0;
    // A reader that may not write the file: a live save's journal goes when the save is done.
    const UniqueFd look(openIfStill(target.c_str(), O_RDONLY, st));
    struct stat left {};
    if (look.valid() && waitWhileSaved(look.get()) && ::lstat(journal.c_str(), &left) != 0) return 0;
    noteFile(target +
             ": a save into the file did not finish, and its old content cannot be put back from its "
             "journal " +
             journal + " by this user (" + describe(err) + "): the file is not used until it is");
    return EACCES;
  }
  if (const int err = takeSaveMark(held.get(), -1, false); err != 0) {
    noteFile(target + ": a save into the file is under way");
    return err;
  }
  return recoverHeld(target, held.get(), st);
}

Journal::~Journal() {
  if (fd_.valid()) (void)::flock(fd_.get(), LOCK_UN);
}

int Journal::open(const std::string& folder, const std::string& leaf, int file) {
  folder_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_.valid()) return errno;
  if (!outlivesAPowerLoss(folder_.get(), file)) return EXDEV;
  leaf_ = leaf;
  path_ = folder + "/" + leaf;
  fd_.reset(::openat(folder_.get(), leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile));
  if (!fd_.valid()) return errno;
  // An empty journal left by a failed look is one cut short: the next open removes it.
  if (::fstat(fd_.get(), &own_) != 0) {
    const int err = errno;
    fd_.reset();
    return err;
  }
  // Held while the save lives: a journal nobody holds is an unfinished save's.
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    drop();
    return err;
  }
  return 0;
}

void Journal::drop() {
  if (folder_.valid() && fd_.valid() && entryIs(folder_.get(), leaf_, own_))
    (void)::unlinkat(folder_.get(), leaf_.c_str(), 0);
  fd_.reset();
}

int Journal::make(const std::string& target, int file, const struct stat& st, off_t newSize) {
  int err = open(folderOfPath(target), besideLeaf(target), file);
  if (err == EACCES || err == EPERM || err == EEXIST) {
    // A folder that takes no new file, or another user's file at the journal's name (no journal
    // of the file: the save recovered first): the journal goes into the user's own recovery
    // folder.
    std::string resolved;
    const UniqueFd recovery(openRecoveryFolder(true, resolved));
    err = recovery.valid() ? open(resolved, recoveryLeaf(st), file) : errno;
    if (!recovery.valid())
      noteFile(target + ": its journal goes into the user's recovery folder, which cannot be made or opened (" +
               describe(err) + "): not saved");
  }
  if (err == EEXIST) {
    noteFile(target + ": a journal of another file stands where its journal goes (" + path_ + "): not saved");
    return EBUSY;
  }
  if (err == EXDEV) {
    noteFile(target + ": the recovery folder for its journal is on a medium a power loss empties: not saved");
    return EACCES;
  }
  if (err != 0) return err;
  struct stat now {};
  if (::fstat(file, &now) != 0) err = errno;
  const auto oldSize = static_cast<std::uint64_t>(now.st_size);
  // Room for the journal and for the new content, reserved before the file's first byte.
  if (err == 0) err = reserve(fd_.get(), 0, static_cast<off_t>(oldSize + kTrailerSize));
  if (err == 0) err = reserve(file, FALLOC_FL_KEEP_SIZE, newSize);
  if (err == ENOSPC || err == EDQUOT || err == EFBIG)
    noteFile(target + ": no room for its journal " + path_ + " and its new content: not saved");
  Trailer t;
  t.of = identityOf(file, now);
  t.times[0] = now.st_atim;
  t.times[1] = now.st_mtim;
  if (err == 0) err = copyBlocks(file, fd_.get(), UINT64_MAX, "journal", path_, false, &t.size, &t.contentSum);
  // The content is durable before the trailer that makes the journal whole is written: a whole
  // journal whose content does not match its sum is a damaged one, never a crash's.
  if (err == 0 && ::fsync(fd_.get()) != 0) err = errno;
  const auto trailer = t.encode();
  if (err == 0) err = writeAllAt(fd_.get(), trailer.data(), trailer.size(), static_cast<off_t>(t.size));
  if (err == 0 && ::ftruncate(fd_.get(), static_cast<off_t>(t.size + kTrailerSize)) != 0) err = errno;
  if (err == 0 && ::fsync(fd_.get()) != 0) err = errno;
  if (err == 0 && ::fsync(folder_.get()) != 0) err = errno;
  if (err != 0) {
    drop();
    return err;
  }
  size_ = t.size;
  times_[0] = t.times[0];
  times_[1] = t.times[1];
  watchSave("journaled", target.c_str());
  return 0;
}

int Journal::putBack(const std::string& target, const struct stat& st) const {
  Trailer t;
  t.size = size_;
  t.times[0] = times_[0];
  t.times[1] = times_[1];
  const int into = openIfStill(target.c_str(), O_RDWR, st);
  return into < 0 ? errno : restoreInto(fd_.get(), t, into, target);
}

int Journal::remove() {
  if (!fd_.valid()) return 0;
  if (entryIs(folder_.get(), leaf_, own_)) (void)::unlinkat(folder_.get(), leaf_.c_str(), 0);
  (void)::flock(fd_.get(), LOCK_UN);
  fd_.reset();
  return syncFolder(folder_.get());
}

}  // namespace platform_detail
