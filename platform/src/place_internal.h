// Private to the platform: the one put-in-place of every file the system saves (ReplaceFileA,
// ReplaceOpenFileA, CopyFileA, the compound file's commit), and the file-system calls of it
// that the test seam of files_faults.h can make fail.
//
// A new file takes the target's place only once it is complete, synced and closed (each
// checked) and while its own name still names it alone. Who may read or write the target
// (its bits, group and access ACL) never changes: where the new file cannot carry all of that
// (the saver may not give the group, the ACL cannot be copied, or the folder takes no new file),
// the content is written into the target itself, its old content first kept in a private
// owner-only copy from which a failed write is undone. The new file is its owner's alone until
// its data is synced.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace platform_detail {

inline constexpr gid_t kNoGroup = static_cast<gid_t>(-1);

struct PlaceRequest {
  const char* target = nullptr;  // the name the file takes
  const char* name = nullptr;    // the new file's own name, beside the target or in a private folder
  mode_t mode = 0600;            // the bits the file put in place gets
  gid_t group = kNoGroup;        // the group of the file the caller opened, kept with its bits
  // The target is the file the caller opened and saves: who may use it is kept whoever owns
  // it. Otherwise only a plain file of the caller's own with one name keeps its group and ACL.
  bool savesOpened = false;
  // The file the caller opened, where it holds it: a save goes into the file at the target, or
  // keeps its users as those of the file opened (savesOpened), only while that is this very file.
  const struct stat* opened = nullptr;
  bool keepExisting = false;    // a file at the target is not replaced (EEXIST)
  bool removeOnFailure = true;  // the new file is the platform's own, made for the move
  // Told the descriptor of the journal (the old content from offset 0) before a save into the
  // file itself writes it, for readers that still read the old content (a loaded compound
  // file); false (errno set) stops the save, the file untouched.
  std::function<bool(int journal)> keepOldContent;
  // The caller's own open of the target (a compound file's), whose sharing locks are no other
  // open's: a save into the file is refused while any other holds it.
  int heldOpen = -1;
};

struct PlaceOutcome {
  // 0, or the errno value of the failure (EACCES: a name swapped or refused; EBUSY: another
  // open or save holds the file; EUCLEAN: a save into the file failed and its old content could
  // not be put back: the file is damaged, its journal kept for the next open)
  int err = 0;
  bool placed = false;   // the new content is at the target (also when err tells a failed folder sync)
  bool inPlace = false;  // it was written into the file that stood there
  dev_t device = 0;      // the file at the target once placed
  ino_t number = 0;
};

// Puts the file open as `fd` (closed in every case) in the place of `request.target`, after an
// unfinished save's journal of it, if any, is put back. A failure before `placed` leaves the
// target as it was, byte for byte, except EUCLEAN (above); err with `placed` is a failed sync
// of the folder: the new file stays, and may not survive a crash.
[[nodiscard]] PlaceOutcome placeFile(int fd, const PlaceRequest& request);

// Creates the new file for `target`: owner-only and exclusively, under `prefix` and a random
// part nobody can foresee, in the target's folder, or, when that folder takes no new file
// (EACCES), in the private base folder of temporary files (temp_base.h); each folder it tries
// is first rid of what killed saves of the target left there. Read-write; -1 with errno, else
// the descriptor with `name`.
[[nodiscard]] int createBeside(const std::string& target, const char* prefix, std::string& name);

// fsync and close of a file being saved: 0, or the errno value, a fault the test seam injects
// included (the descriptor is closed all the same).
[[nodiscard]] int syncFile(int fd);
[[nodiscard]] int closeFile(int fd);
// fsync of a folder whose entries a save changed: 0, or the errno value, the seam's included.
[[nodiscard]] int syncFolder(int dir);

// Opens `path` itself (a link not followed) while it is the regular file `expected`: -1 with
// errno (EACCES for another file).
[[nodiscard]] int openIfStill(const char* path, int access, const struct stat& expected);

// Tells the test's watch of saves (files_faults.h) that a save reached `step`.
void watchSave(const char* step, const char* name);

}  // namespace platform_detail
