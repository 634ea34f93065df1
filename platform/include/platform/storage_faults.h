// Test seam of the compound-file saver: lets a test make the next writes to disk, or the syncs of
// the file a save puts in place, fail, to check that a failed save keeps the previous file. Not
// for production use.
#pragma once

// The next `count` write calls of compound-file saves fail with the errno value `err`
// (ENOSPC, EIO, ...). A count of 0 ends the injection. Process-wide.
void PlatformStorageFailNextWrites(int count, int err);
// The next `count` syncs (fsync) of the file a save puts in place report the errno value `err`
// after doing their work, as a network share reports a delayed write error. A count of 0 ends
// the injection. Process-wide.
void PlatformStorageFailNextSyncs(int count, int err);
