// The per-version file maps: for each controller version, the relative paths of its
// type-description file (key kTypeDescriptionFile) and of its resource library
// (kResourceLibrary). Read-only after static initialisation, so any thread may read them.
#pragma once

#include <cstdint>
#include <map>

#include "base/str/string.h"

using TOTemFileMap = std::map<std::uint32_t, String>;

inline constexpr std::uint32_t kTypeDescriptionFile = 1;
inline constexpr std::uint32_t kResourceLibrary = 2;

extern const TOTemFileMap mapTOTemFiles_V2_1;
extern const TOTemFileMap mapTOTemFiles_V3_0;
extern const TOTemFileMap mapTOTemFiles_V3_1;
extern const TOTemFileMap mapTOTemFiles_V3_2;
