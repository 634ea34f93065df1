// Test seam of the calls that put a file in place (ReplaceOpenFileA, ReplaceFileA, CopyFileA):
// lets a test make the sync or the close of the file report an error after doing its work, as
// a network share, a user-space file system or a quota on delayed allocation does, to check that
// the failure is reported and the old file stays as it was. Not for production use.
#pragma once

// The next `count` syncs (fsync) of files put in place report the errno value `err` (EIO,
// ENOSPC, ...). A count of 0 ends the injection. Process-wide.
void PlatformFilesFailNextSyncs(int count, int err);
// The same for the close of such a file; the descriptor is closed all the same.
void PlatformFilesFailNextCloses(int count, int err);
