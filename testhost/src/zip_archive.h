// The zip component's work, on libzip: ordinary zip archives (deflated entries) that any zip
// tool lists and unpacks. Results: 0; kZipCannotOpen the archive cannot be made or opened;
// kZipNoSuchFile a file to pack is missing; kZipBadEntry an entry would land outside the
// destination folder or inflates to more than the archive declares; kZipCannotWrite an entry
// cannot be read or written.
//
// No state; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace testhost {

inline constexpr DWORD kZipCannotOpen = 1;
inline constexpr DWORD kZipNoSuchFile = 2;
inline constexpr DWORD kZipBadEntry = 3;
inline constexpr DWORD kZipCannotWrite = 4;

// Packs folder/name for each name into a new archive (an existing one is replaced); entries are
// named as given.
DWORD zipFilesInto(const std::string& archive, const std::string& folder, const std::vector<std::string>& names);
// Unpacks every entry of the archive into the folder. Every entry name is checked before
// anything is written; each file is written under a new name of its own, created exclusively
// beside its place, never past the size the archive's directory declares, and renamed into
// its place once all are complete. A failure removes what the call wrote and the folders it
// made, so the folder is as before.
DWORD unzipFilesInto(const std::string& archive, const std::string& folder);

}  // namespace testhost
