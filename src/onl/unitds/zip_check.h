// The check of a zipped data set read from the device, before the host's zip component
// unpacks it into the caller's folder: the archive must hold the data set's own XML file and
// nothing else, and stay within the caps below, by what its directory declares and by what
// the entry really inflates to (counted and CRC-checked here, nothing written). A device file
// is not trusted: an archive that unpacks to far more than it is, or that carries other
// names, would fill the disk or replace the caller's files.
//
// Threads: no state.
#pragma once

#include <vector>

#include "base/str/string.h"
#include "co/trace/trace.h"
#include "platform/types.h"

namespace unitds {

// The largest zipped data set read from the device, and the largest XML file it may unpack to.
// A unit's values as XML take a small fraction of either.
inline constexpr size_t kMaxZippedDataSet = 16u << 20;
inline constexpr ULONGLONG kMaxUnpackedDataSet = 64ull << 20;

// True when `archive` is a zip archive of exactly one entry, named as the XML form of
// `datName` (the same "ds" and six digits, ".XML", letters in either case), stored or
// deflated, not encrypted, within both caps, whose data inflates to exactly its declared
// size and CRC. False, traced with the reason, otherwise.
[[nodiscard]] bool isZippedDataSet(TraceCtx& ctx, const std::vector<BYTE>& archive, const String& datName);

}  // namespace unitds
