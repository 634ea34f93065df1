// Test seam of the compound-file saver: lets a test make the next writes to disk fail, to check
// that a failed save keeps the previous file. Not for production use.
#pragma once

// The next `count` write calls of compound-file saves fail with the errno value `err`
// (ENOSPC, EIO, ...). A count of 0 ends the injection. Process-wide.
void PlatformStorageFailNextWrites(int count, int err);
