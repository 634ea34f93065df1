// Windows file-system calls the storage layer and the temporary-folder helpers use: copying,
// deleting, creating and removing folders, the temporary folder, and folder enumeration; and
// the platform's own calls that put in place or delete a file the caller created and holds
// open, and that make sure a fixed name holds a file of the caller's own. All are
// thread-safe; each reports failure through SetLastError with a Win32 code.
//
// Differences from Windows:
// - Paths are Linux paths: backslashes are not translated and names are case-sensitive;
//   callers build their own paths with '/'.
// - The read-only attribute is a file without any write permission bit: DeleteFileA and
//   CopyFileA onto such a file fail with ERROR_ACCESS_DENIED whoever the user is.
// - FindFirstFileA matches only the last path component against its pattern ('*' and '?',
//   case-blind for ASCII letters, "*.*" matching every name as on Windows); there are no
//   short names (cAlternateFileName stays empty) and entries whose names do not fit
//   cFileName are skipped. "." and ".." are listed, as Windows lists them for a non-root
//   folder. A symbolic link is listed as itself, as Windows lists a reparse point:
//   FILE_ATTRIBUTE_REPARSE_POINT, with FILE_ATTRIBUTE_DIRECTORY when it names a folder, size 0;
//   a walk never enters it. A find handle is a pointer of its own, not an entry of the handle table: close it
//   with FindClose, never CloseHandle.
// - GetTempPathA reads TMP, then TEMP, then TMPDIR, else "/tmp"; a relative value is made
//   absolute against the current folder. The result ends with '/'.
#pragma once

#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/sync.h"
#include "platform/types.h"

// Win32 codes only these calls report, besides those of hresult.h.
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_DIRECTORY = 267;
// A file was put in place but its folder could not be synced: the new file stands at the name
// and may not survive a crash.
inline constexpr DWORD ERROR_DISK_OPERATION_FAILED = 1127;
// A save into the file itself failed and its old content could not be put back: the file is
// damaged; its journal keeps the old content, put back by the next open or save of the file
// (PlatformTakeFileNotes names it).
inline constexpr DWORD ERROR_FILE_CORRUPT = 1392;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;

using PSECURITY_DESCRIPTOR = void*;
// The descriptor of a private folder, its owner's alone (on Windows a protected DACL with one
// entry for the owner). Pass it as SECURITY_ATTRIBUTES::lpSecurityDescriptor to
// CreateDirectoryA; it is the only descriptor the platform knows.
extern const PSECURITY_DESCRIPTOR g_ownerOnlySecurity;

// Copies the contents and last-write time of `existing` (a plain file) to `newName`, replacing
// it unless failIfExists (then ERROR_FILE_EXISTS). The copy is written beside `newName`
// (owner-only, exclusively, PlatformCreateBeside) and put in its place by the one put-in-place
// of every saved file (ReplaceOpenFileA), so a failed copy leaves `newName` as it was, only the
// copy's own file is removed, and nothing is written through a link or a second name there; a
// link, a pipe or a folder at `newName` is refused (ERROR_ACCESS_DENIED). A new file takes the
// source's permission bits; in the place of a file it takes that file's bits by the rule of
// every file put in place (ReplaceFileA), and with them its group and access ACL, as Windows
// keeps the replaced file's security, and loses its write bits when the source is read-only.
// Never set-id or sticky bits. On a file system without rename flags (the Linux NFS client) a
// copy that must not replace makes a second name exclusively and removes the first.
BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
// Deletes a file; a folder gives ERROR_ACCESS_DENIED, a missing file ERROR_FILE_NOT_FOUND.
BOOL DeleteFileA(LPCSTR path);
// Creates one folder; ERROR_ALREADY_EXISTS when the name is taken, ERROR_PATH_NOT_FOUND when
// the parent is missing. With g_ownerOnlySecurity as its descriptor the folder is its
// owner's alone (mode 0700); any other security attributes are ignored and the folder gets
// what the umask leaves of 0777, standing for the security Windows lets it inherit.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES securityAttributes);
// Removes an empty folder; ERROR_DIR_NOT_EMPTY otherwise, ERROR_DIRECTORY for a file. A link
// to a folder is removed itself, its target untouched, as Windows removes a folder link.
BOOL RemoveDirectoryA(LPCSTR path);
// Puts `replacement` in the place of `replaced` in one step, once it is synced and closed (each
// checked: a failure leaves `replaced` as it was). The file there takes the replaced file's
// permission bits, group and access ACL, without set-id or sticky bits (Windows keeps the
// replaced file's attributes and security), only when that is a plain file of the caller's own
// with no other name, read through a descriptor of the entry (a link not followed), as
// PlatformEnsureOwnFile judges; otherwise (another user's file, a second name of any file) it
// gets a new file's default mode (0666 less the umask), so whoever put a file at the name
// cannot read the data through the mode it has. `replaced` must exist (else
// ERROR_FILE_NOT_FOUND, nothing moved); a backup name, flags or the reserved arguments are not
// offered (ERROR_INVALID_PARAMETER). `replacement` must be a plain file of the calling user with
// no other name: a link (never followed), a pipe, a folder, another user's file or one with a
// second name is refused with ERROR_ACCESS_DENIED, nothing changed. Put in place as by
// ReplaceOpenFileA. Any plain file of the caller passes: a file the caller created itself goes
// in place with ReplaceOpenFileA, which knows it by its descriptor.
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude, LPVOID reserved);

// The platform's own calls for a file the caller created itself under `name` (_open with
// _O_CREAT | _O_EXCL: owner-only, no link followed) and holds open as `fd`, in a folder others
// may write to. They act on the name only while it still names that very file (device and
// inode, the name's own entry, a link never followed), as Windows acts on a file through the
// handle that created it (SetFileInformationByHandle: FileRenameInfo, FileDispositionInfo).
//
// Puts the file held by `file` in the place of `replaced` in one step, whether or not
// `replaced` exists: the one put-in-place of every saved file. Once its name is checked, the
// file is synced while still its owner's alone, given its group, mode and access ACL through
// the descriptor, synced again and closed, each checked, and only then, its name checked again,
// exchanged with `replaced` (renamed where nothing stands there), so any failure leaves
// `replaced` as it was. The mode is `keptMode` (the bits of the file the caller opened and now
// saves, PlatformKeptMode) with `keptGroup` (its group), or with kModeOfReplaced that of the
// file at `replaced` by ReplaceFileA's rule (none there: the default mode of a new file, 0666
// less the umask; 0600 when the umask cannot be read). The file the caller opened, and a file
// of the caller's own with one name at `replaced`, keep who may use them: their group and their
// access ACL (and user.* extended attributes) go with the bits. Where a new file cannot carry
// that (the caller may not give the group, the ACL or an attribute cannot be copied, or `name`
// cannot be renamed into the folder, which takes no new file, PlatformCreateBeside), the
// content is written into the file at `replaced` itself: held exclusively (a second saver waits
// up to 5 s, then ERROR_SHARING_VIOLATION), refused with ERROR_SHARING_VIOLATION while another
// open of the file (StgOpenStorage) holds it, refused with ERROR_ACCESS_DENIED for a file with a
// second name, its room reserved first (ERROR_DISK_FULL, nothing written), its old content first
// in a synced rollback journal beside the file or in the user's recovery folder, which a failed
// write puts back at once (the call fails with the write's code) and which goes once the new
// content is written, synced and closed, each checked. A put-back that fails too gives
// ERROR_FILE_CORRUPT, the file damaged, its journal kept for the next open or save; a save
// killed or cut off leaves the journal for the next open or save of the file to put back first
// (PlatformTakeFileNotes, docs/platform/text-crt-time.md). `file` is closed in every case; on failure its name
// goes while it still names the file alone. ERROR_ACCESS_DENIED, nothing moved, when `name`
// names anything else (a link, another file put there), when the file has a second name, or
// when `replaced` is not a plain file; a file swapped in under `name` before the exchange is
// exchanged back, so what stands at `replaced` stays and nothing another user put there is
// removed (ERROR_ACCESS_DENIED). A failed sync or close gives its code (EIO: ERROR_WRITE_FAULT).
// A rename reported failed is judged by what then stands at `replaced`. A folder that cannot be
// synced afterwards gives ERROR_DISK_OPERATION_FAILED with the new file in place. A file system
// without rename flags (the Linux NFS client) gets a plain rename, checked after, what it finds
// at `replaced` then left there.
inline constexpr DWORD kModeOfReplaced = 0xFFFFFFFF;
inline constexpr DWORD kNoKeptGroup = 0xFFFFFFFF;
BOOL ReplaceOpenFileA(LPCSTR replaced, LPCSTR name, UniqueCrtFile& file, DWORD keptMode = kModeOfReplaced,
                      DWORD keptGroup = kNoKeptGroup);
// ReplaceOpenFileA, also telling which file holds the saved content at `replaced` once it is
// there (also with ERROR_DISK_OPERATION_FAILED): the new file, or the replaced file itself when
// the save went into it; `placed` is left as it is otherwise.
// With `opened`, the file the caller opened and now saves: keptMode and keptGroup, and a save
// into the file itself, hold only while `replaced` still names that file; another file put there
// meanwhile keeps its users only by ReplaceFileA's rule.
BOOL PlatformReplaceOpenFile(LPCSTR replaced, LPCSTR name, UniqueCrtFile& file, DWORD keptMode, DWORD keptGroup,
                             FileIdentity* placed, const FileIdentity* opened = nullptr);
// Creates the new file of a save of `target`, for ReplaceOpenFileA: owner-only (0600) and
// exclusively, read-write, named `prefix` (".~" letters ".", say ".~fs."), eight hex digits
// that tag the target's name and eight from the system's random source, in the target's
// folder, or in the base folder of temporary files (temp_base.h) when the target's folder takes
// no new file (the user may write the file but not its folder: the save then goes into the file
// itself). `name` gets its path. The file is held as a save's under way until it is in place;
// before it is made, what killed saves of the same target left in its folder goes: new files of
// the caller's own with one name that no save holds.
BOOL PlatformCreateBeside(LPCSTR target, LPCSTR prefix, UniqueCrtFile& file, std::string& name);
// The permission bits (never set-id or sticky bits) and the group of the file open on `fd`,
// whoever owns it: what a file the user opened keeps when it is saved (ReplaceOpenFileA's
// keptMode and keptGroup).
[[nodiscard]] BOOL PlatformKeptMode(int fd, DWORD& mode, DWORD& group);
// What a file put in the place of `path` is judged by, from one look at the entry itself (a
// link there not followed, through a descriptor that opens nothing): true with `id` when a
// plain file stands there. `mode` gets, from that same look, the bits the file put in its place
// takes by ReplaceFileA's rule: those of a plain file of the caller's own with no other name,
// else (anything else, nothing, or an entry that cannot be examined) a new file's default mode.
[[nodiscard]] bool PlatformEntryToReplace(LPCSTR path, FileIdentity& id, DWORD& mode);
// Makes sure `path` names a plain file of the calling user with no other name, reached
// without a link, for a file the system finds again under a fixed name: one there already
// passes as it is; with nothing there one is created, exclusively and its owner's alone
// (0600). FALSE with ERROR_ACCESS_DENIED, the entry left as it is, for anything else: a link
// (never followed), another user's file, a file with a second name, a pipe, a folder. The file
// is judged through the descriptor that opened it. Opened by its name afterwards it is still
// this file only in a folder in which no other user can rename entries (temp_base.h).
BOOL PlatformEnsureOwnFile(LPCSTR path);
// Deletes `name` while it names the file open as `fd`; anything else under the name is left
// alone (ERROR_ACCESS_DENIED), a missing name is ERROR_FILE_NOT_FOUND.
BOOL DeleteOpenFileA(LPCSTR name, int fd);
// The temporary folder. Returns its length without the zero; when the buffer is too small,
// the size needed including the zero (nothing written); 0 on failure.
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // the status-change time here
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// First entry matching `pattern` (folder + "/" + name pattern), or INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND (no match) or ERROR_PATH_NOT_FOUND (no such folder).
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
// Next entry; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// What the calls of this thread that opened or saved a file found and did beyond their result
// since the last take, one line each, oldest first (at most 16 kept): a save into a file that
// did not finish, its old content put back from its journal (the open or save then succeeds),
// or refused (a journal this user cannot put back: the call fails, ERROR_ACCESS_DENIED or
// STG_E_ACCESSDENIED), a file left damaged (ERROR_FILE_CORRUPT, STG_E_DOCFILECORRUPT), a save
// refused because another open holds the file. Each names the file and the journal. Opens
// through the platform (_open, CopyFileA, StgOpenStorage, StgIsStorageFile, the settings file)
// and every save leave them; the caller traces them.
std::vector<std::string> PlatformTakeFileNotes();
