// The number of a symbol or constant ID as the "%i" of a trace shows it.
#pragma once

#include "base/st/stsymtab/st_id.h"

inline int sidNumber(StSymbEntryID sid) { return static_cast<int>(sid.value()); }
inline int sidNumber(StConstEntryID cid) { return static_cast<int>(cid.value()); }
