// Private to the platform: the advisory locks by which the users of one file on disk see each
// other. Opens of a compound file each hold shared open-file-description locks on marker bytes
// far beyond any data, one per access they have and one per access they deny
// (storage_file.cpp); a save into the file itself holds the save mark exclusively for its whole
// write, and whoever puts a journal back holds it too (journal_internal.h).
#pragma once

#include <sys/types.h>

namespace platform_detail {

inline constexpr off_t kLockBase = off_t{0x7FFFFFFF} << 32;
inline constexpr off_t kAccessReadMark = kLockBase + 0;
inline constexpr off_t kAccessWriteMark = kLockBase + 1;
inline constexpr off_t kDenyReadMark = kLockBase + 2;
inline constexpr off_t kDenyWriteMark = kLockBase + 3;
inline constexpr off_t kSaveMark = kLockBase + 4;

// Whether an open file description other than that of `fd` holds a lock on the byte `at`
// (true also when that cannot be told).
[[nodiscard]] bool markedByOthers(int fd, off_t at);

// Whether an open of the compound file other than the one `fd` belongs to holds the file (any
// of the four marks of an open).
[[nodiscard]] bool opensBesides(int fd);

// Takes the save mark of the file open for writing as `fd`, waiting within a short bound while
// another save or restore holds it, the check of the other opens and the mark taken as one step
// against openers (which check and lock under flock). With `refuseOthers`, refused at once while
// an open of the file other than `ownOpen`'s (or `fd`'s, when -1) holds it. The mark goes with
// `fd`'s close. 0, EBUSY (another open, or a save that outlasts the bound), or the errno value.
[[nodiscard]] int takeSaveMark(int fd, int ownOpen, bool refuseOthers);

// Waits within the same bound while a save holds the save mark of the file open as `fd` (for
// reading will do): whether none holds it by then.
[[nodiscard]] bool waitWhileSaved(int fd);

}  // namespace platform_detail
