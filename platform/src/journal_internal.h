// Private to the platform: the rollback journal of a save into a file itself (place_internal.h),
// and the recovery that puts an unfinished save's old content back before the file is used.
//
// Before the first byte of the file is written, its old content goes into a journal: beside
// the file (".~jnl." and the file's name) where its folder takes a new file, else in the user's
// own recovery folder ($XDG_STATE_HOME, else ~/.local/state, then qvx/journals: owner-only,
// below folders no other user can rename entries in), named by the file's device and inode.
// The journal is owner-only, made exclusively, its room reserved (and that of the file's new
// size), the old content followed by a trailer (magic, the file's identity with its birth time,
// size and times, a checksum of the content, a checksum of the trailer), synced with its folder
// before the file is touched, and removed, its folder synced, only once the file is written,
// synced and closed. The live save holds an exclusive flock on it and the save mark on the file
// (file_locks_internal.h): a journal present that no save holds is hot.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "unique_fd_internal.h"

namespace platform_detail {

class Journal {
 public:
  Journal() = default;
  ~Journal();  // unlocks; the journal stays unless removed
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Makes the journal of the file at `target` open (for writing) as `file`, judged as `st`,
  // reserving its room and `newSize` bytes of the file first: 0, or the errno value with the
  // file untouched and no journal left.
  [[nodiscard]] int make(const std::string& target, int file, const struct stat& st, off_t newSize);
  // The journal's descriptor: its content is the old file's from offset 0.
  int descriptor() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Puts the old content back into the file at `target` (still the file `st`), through a fresh
  // open, synced and closed (each checked): 0 or the errno value.
  [[nodiscard]] int putBack(const std::string& target, const struct stat& st) const;
  // Removes the journal while its name still names it, then syncs its folder: 0 or the errno
  // value of that sync (the new content stays; a crash may bring the journal back).
  [[nodiscard]] int remove();

 private:
  int open(const std::string& folder, const std::string& leaf, int file);
  void drop();

  UniqueFd fd_;
  UniqueFd folder_;
  std::string leaf_;
  std::string path_;
  struct stat own_ {};
  std::uint64_t size_ = 0;
  struct timespec times_[2] = {};
};

// Before the file at `path` is read or written: a hot journal of it puts its old content back.
// 0 when none is found, the old content is back, or the journal found is another file's (left);
// EACCES when it cannot be put back (no write access to the file, a journal this user may not
// read or trust); EBUSY while a save holds it beyond a short bound; EUCLEAN when it went back
// only in part (the file damaged, the journal kept) or the journal is damaged. Each finding
// leaves a note (file_notes_internal.h) naming the file and the journal.
[[nodiscard]] int recoverFile(const char* path);

// The same for a saver that holds the save mark of the file at `target`, open as `held`, the
// file `st`.
[[nodiscard]] int recoverHeld(const std::string& target, int held, const struct stat& st);

// Copies the first `size` bytes of `in` (all of it: UINT64_MAX) to the same offsets of `out`,
// block by block, telling each block to the test's watch as `step` with `name`
// (files_faults.h); with `onlyChanged` a block `out` already holds is not written again (a
// put-back needs room only for what the save changed). `copied` and `sum`, when given, get the
// bytes read and their checksum. 0 or the errno value.
[[nodiscard]] int copyBlocks(int in, int out, std::uint64_t size, const char* step, const std::string& name,
                             bool onlyChanged, std::uint64_t* copied, std::uint64_t* sum);

// Whether `leaf` is named as a journal: no save's leftover, whatever else its name looks like.
[[nodiscard]] bool isJournalName(const char* leaf);

}  // namespace platform_detail
