// The check of a zipped data set read from the device, before the host's zip component
// unpacks it: the archive must hold the data set's own XML file and nothing else, in one strict
// layout, and stay within the caps below, by what its records declare and by what the entry
// really inflates to (counted and CRC-checked here, nothing written). A device file is not
// trusted: an archive that unpacks to far more than it is, that carries other names, or that
// one reader reads otherwise than another, would fill the disk or replace the caller's files.
// Not every byte is read: a record's comment and the contents of a time or owner field pass
// unread, and may hold a whole other archive that some reader finds instead. So the zip
// component never gets the device's archive, only a new one written from the entry as checked.
//
// Threads: no state.
#pragma once

#include <string>
#include <vector>

#include "base/str/string.h"
#include "co/trace/trace.h"
#include "platform/types.h"

namespace unitds {

// The largest zipped data set read from the device, and the largest XML file it may unpack to.
// A unit's values as XML take a small fraction of either.
inline constexpr size_t kMaxZippedDataSet = 16u << 20;
inline constexpr ULONGLONG kMaxUnpackedDataSet = 64ull << 20;

// The data set a checked archive holds: the name of its XML file, and an archive of that entry
// alone to unpack it from, written from the bytes the check read: one local header, the data
// as far as it was stored or inflated, one directory record and the end record; name, method,
// CRC and sizes as checked; no comment, no extra field, no flag.
struct CheckedDataSet {
  std::string entry;
  std::vector<BYTE> archive;
};

// True when `archive` is a zip archive of exactly one entry, named as the XML form of
// `datName` (the same "ds" and six digits, ".XML", letters in either case), stored or
// deflated, not encrypted, within both caps, whose data inflates to exactly its declared
// size and CRC; `checked` then holds it. The layout is strict, so that readers agree on the
// entry's records: the end record ends the file (no archive comment); the one directory
// record lies right before it; the entry's local header is at offset 0 and agrees with the
// directory in name, method, flags, CRC and both sizes; its data reaches exactly to the
// directory; and both records carry only extra fields of times and owners (a Unicode Path
// field would rename the entry for the unpacker). False, traced with the reason, otherwise.
[[nodiscard]] bool checkZippedDataSet(TraceCtx& ctx, const std::vector<BYTE>& archive, const String& datName,
                                      CheckedDataSet& checked);

}  // namespace unitds
