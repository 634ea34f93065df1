// The folder below which the system's temporary and working files go. In a folder that other
// users may write and that lacks the sticky bit nothing is safe by name: another user can
// rename any entry away, a private folder included, and put their own, with links in it, at
// its name. Such files therefore go only below a base folder in which no other user can
// rename entries, as Windows' per-user temporary folder is its user's alone.
//
// A folder passes when it and every folder above it belongs to the caller or to root and
// either lets neither group nor others write or has the sticky bit. The base is the preferred
// folder when it passes, else the system's temporary folder when that passes, else there is
// none.
//
// Thread rules: thread-safe; the test seam is process-wide.
#pragma once

#include <string>

// A unique name for a new file or folder in the base chosen from `preferred` (a relative one
// taken from the current folder; null or empty: the system's temporary folder alone), made as
// _tempnam makes names: prefix, process id and a random number nobody can foresee, nothing
// under it at the moment of the call, nothing created. Unlike _tempnam it never looks at TMP.
// The name is built on the base's resolved path, so no link above it is followed later.
// malloc'ed (free it with free), or null with errno EACCES when no folder passes, else as
// _tempnam.
char* PlatformSafeTempName(const char* preferred, const char* prefix);

// The base chosen from `preferred` as PlatformSafeTempName chooses it, for a file kept there
// under a fixed name: resolved, so no link above it is followed later, and ending in '/'.
// True, or false with errno EACCES when no folder passes.
[[nodiscard]] bool PlatformSafeTempFolder(const char* preferred, std::string& folder);

// Test seam: the system's temporary folder ("/tmp"); null restores it.
void PlatformSetSystemTempFolder(const char* folder);
