// How the simulated host and device write a file of theirs (a container on a medium, a file
// in the device's folder): the bytes go into a new file beside it, created owner-only and
// exclusively under a name nobody can foresee, and the platform puts that file in the
// target's place once synced and closed, each checked, and only while its name still names
// it (ReplaceOpenFileA). A failed write leaves the target as it was, and nothing is written
// through a link or a second name at the target.
//
// No state; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace testhost {

// True when `bytes` are in the place of `target`; false (the target as it was, nothing left
// beside it) when the file could not be made, written or put in place.
[[nodiscard]] bool putFileInPlace(const std::string& target, const std::vector<BYTE>& bytes);

}  // namespace testhost
