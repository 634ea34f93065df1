// Private to the platform: the permission bits of a file the platform puts in the place of
// another (a file put in place, a committed compound file, the settings file). One rule:
// - a file the user opened and saves keeps that file's bits, whoever owns it, read from the
//   descriptor it was opened with (keptMode);
// - any other file put in place takes the bits only of a plain file of the user's own with no
//   other name (isOwnSingleFile, as PlatformEnsureOwnFile judges), else a new file's default;
// - set-id and sticky bits are never passed on.
#pragma once

#include <sys/stat.h>

namespace platform_detail {

// A plain file of the calling user with no other name: its mode is the one its owner chose.
// A second name (a hard link) may be anyone's way to the file, and another user's mode would
// let whoever put their file at the name read and write the caller's data.
[[nodiscard]] bool isOwnSingleFile(const struct stat& st);

// The permission bits of a file the user opened, whoever owns it.
[[nodiscard]] mode_t keptMode(const struct stat& opened);

// The mode a new file taking the place of `replaced` gets: its permission bits when it is
// isOwnSingleFile, else (none there: null) `otherwise`, by default a new file's default mode.
[[nodiscard]] mode_t modeForReplacing(const struct stat* replaced);
[[nodiscard]] mode_t modeForReplacing(const struct stat* replaced, mode_t otherwise);

// What stands at `path` itself (a link there is not followed), read through a descriptor that
// opens nothing (O_PATH: no pipe waits, no read permission needed): 0 with `st`, ENOENT when
// nothing is there, else an errno value.
[[nodiscard]] int statEntry(const char* path, struct stat& st);

// A new file's default mode: 0666 less the umask, 0600 when the umask cannot be read.
[[nodiscard]] mode_t newFileMode();

// Opens the file the platform finds again under the fixed name `path` (the settings file, its
// lock file) only when it is isOwnSingleFile, judged through the descriptor that opened it, a
// link at the name never followed and a pipe never waited on: read-only. With `create` and
// nothing there, it is made exclusively and its owner's alone, opened read-write. The
// descriptor, or -1 with errno: EPERM for anything but the user's own file with one name,
// ENOENT when nothing is there (and not `create`), that of the failed open otherwise.
[[nodiscard]] int openOwnFile(const char* path, bool create);

}  // namespace platform_detail
