// Private to the platform: the permission bits of a file the platform puts in the place of
// another (a file put in place, a committed compound file, the settings file).
#pragma once

#include <sys/stat.h>

namespace platform_detail {

// The mode a file taking the place of `replaced` gets: the permission bits of a plain file of
// the caller's own (never set-id or sticky bits), so a file keeps the mode its owner gave it;
// for anything else, another user's file above all, and with none (null) a new file's default
// mode, or `otherwise`. Another user's mode is never passed on: whoever put their file at the
// name would read and write the caller's data through it.
[[nodiscard]] mode_t modeForReplacing(const struct stat* replaced);
[[nodiscard]] mode_t modeForReplacing(const struct stat* replaced, mode_t otherwise);

// A new file's default mode: 0666 less the umask, 0600 when the umask cannot be read.
[[nodiscard]] mode_t newFileMode();

}  // namespace platform_detail
