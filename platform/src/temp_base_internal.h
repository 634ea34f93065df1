// Private to the platform: the base folder of temporary files (temp_base.h) for the sources that
// make temporary names and files themselves.
#pragma once

#include <string>

namespace platform_detail {

// The base chosen from `preferred` as PlatformSafeTempName chooses it: 0 with `base` resolved
// and ending in '/', or EACCES when no folder passes.
[[nodiscard]] int safeTempBase(const char* preferred, std::string& base);

// A unique name in `folder` exactly (with or without its final '/'), as _tempnam makes it
// there: malloc'ed, or null with errno.
char* tempNameIn(std::string folder, const char* prefix);

// Whether `folder`, resolved, and each folder above it belong to the caller or to root and let
// no other user rename entries (the rule of the base folder); `resolved` gets its path.
[[nodiscard]] bool othersCannotRenameBelow(const std::string& folder, std::string& resolved);

}  // namespace platform_detail
