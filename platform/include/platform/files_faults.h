// Test seam of the one put-in-place of every saved file (ReplaceOpenFileA, ReplaceFileA,
// CopyFileA, the compound file's commit): lets a test make the calls of a save fail as a network
// share, a user-space file system or a quota on delayed allocation does, to check that the
// failure is reported and the old file stays as it was. Not for production use. Each call arms
// the next `count` calls of its kind (0 ends the injection); process-wide.
#pragma once

#include <functional>

// The sync (fsync) of a file being saved reports `err` (EIO, ENOSPC, ...) after doing its work.
void PlatformFilesFailNextSyncs(int count, int err);
// The close of such a file reports `err`; the descriptor is closed all the same and the data
// written is kept.
void PlatformFilesFailNextCloses(int count, int err);
// The same, and the data written is lost: the file is left empty, as a share that writes back
// at close and fails leaves it.
void PlatformFilesFailNextClosesLosingData(int count, int err);
// The sync of the folder that a file was put in reports `err`.
void PlatformFilesFailNextFolderSyncs(int count, int err);
// A rename of a save is done and then reported failed with `err`, as a retried rename on a
// network file system is.
void PlatformFilesFailNextRenamesDone(int count, int err);
// While `refuse`, every rename with flags (exchange, no-replace) fails with EINVAL, as on a
// file system that has none (the Linux NFS client).
void PlatformFilesRefuseRenameFlags(bool refuse);
// Calls `step` (null: none) at moments of every save: "judge" just before what stands at the
// target is looked at, "sync" just before the new file's first sync and "move" just before it
// is renamed into place, with the new file's name, so a test can look at it or do what another
// user of the folder could do then. A save into the file itself tells "journal" after each
// block copied into its journal (with the journal's name), "journaled" once the journal is
// synced, before the file's first byte, "write" after each block written into the file,
// "written" once the file is synced and closed, before the journal goes, and "restore" after
// each block put back (with the file's name), so a test can stop a save dead at any of them.
void PlatformFilesWatchSaves(std::function<void(const char* step, const char* name)> step);
