// FsFileMan: a section manager (FsSectMan) on a compound file: created or opened on disk,
// created in memory, or worked on as a temporary working copy that saveFile copies back over
// the file. Memory storages are built as the process's storage mode says (fs_mem.h).
//
// Thread rules: one object is used by one thread at a time; the storage mode is process-wide.
#pragma once

#include <optional>

#include "base/fs/fs_file.h"
#include "base/fs/fs_seman.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "platform/types.h"

// openFile mode bits.
inline constexpr DWORD FS_FILE_WRITE = 0x01;
inline constexpr DWORD FS_FILE_CREATE = 0x04;    // implies write
inline constexpr DWORD FS_FILE_MEMORY = 0x08;    // with create: a storage in memory
inline constexpr DWORD FS_FILE_MAKERLIB = 0x10;  // the maker's storage library (not offered: 1)
inline constexpr DWORD FS_FILE_COPY = 0x20;      // work on a temporary copy

class FsFileMan : public virtual FsSectMan, public FsFile {
 public:
  FsFileMan() = default;
  // CloseFile when a storage is open; the working copy is always deleted.
  ~FsFileMan() override;

  // Creates or opens the compound file (FS_FILE_* bits). An empty path with create names a
  // temporary file as temp_name.h's names are made (TMP, else the current folder, when safe
  // from other users). A file that cannot be opened read-only (held by a
  // writer) is read through a working copy. Results: 0, 1, 3, 4, 7, 8, 11, 13 when a working
  // copy has no temporary folder safe from other users (temp_name.h), or a listing code. A save
  // into the project that did not finish has its old content put back first (traced as a
  // warning); where that cannot be done (the journal named in the warning) the open fails (7).
  [[nodiscard]] LONG openFile(const char* path, DWORD mode);
  // Closes every element and the storage and deletes the working copy. The file itself is
  // written only by saveFile. 1 without storage or when CloseAll fails, or (commit mode) when
  // the commit failed and the release did not save either: the project as it was (or, after a
  // save into the file whose old content could not be put back, damaged with its journal, traced).
  LONG CloseFile() override;
  // Copies the working copy over the file: 0 (also when there is nothing to save), 8 when the
  // file has no name, 9 without storage, 13 when not writable, when the file's name now refers
  // to another file than the one opened or last saved, or when the file was changed by someone
  // else since then (nothing is written then), 14 when the copy failed (the file is then as it
  // was).
  [[nodiscard]] LONG saveFile();
  // Reads the int at the start of section "header" in text mode (-1 when it cannot be read).
  void ReadMagicNumber();

  // A new storage in memory as the process's storage mode says; true when one was made.
  [[nodiscard]] static bool createMemStorage(IStorage** storage);

  // The working copy's absolute path, or null.
  const char* workingCopyName() const { return m_copyPath[0] != '\0' ? m_copyPath : nullptr; }

 private:
  LONG openProject(const char* path, DWORD mode);
  LONG saveProject();
  LONG makeWorkingCopy(const char* path, IStorage** storage, DWORD access);
  // An empty file that only its owner may open, in a new private folder of its own below the
  // temporary folder, for a working copy that m_copyPath then names: FS_OK with its descriptor,
  // FS_REFUSED when no temporary folder is safe from other users, else FS_FAILED.
  [[nodiscard]] LONG createPrivateFile(UniqueCrtFile& file);
  // Deletes the working copy and its folder.
  void forgetWorkingCopy();
  void recordFileTime();
  // The modification time and the identity of the file a save put in place.
  void recordSavedFile(const FileIdentity& saved);
  // FS_OK when the file's name refers to the file opened or last saved, or to none.
  [[nodiscard]] LONG checkSameFile(const char* file) const;

  char m_copyPath[MAX_PATH] = {};
  LONG m_fileTime = 0;  // the file's modification time at open and at each save (seconds)
  // The file a working copy was made of, taken from the descriptor that read it, and after each
  // save the file put in its place; none when the file did not exist.
  std::optional<FileIdentity> m_fileId;
  // The permission bits every save gives the file: those of the file opened, read from the
  // descriptor that read it, whoever owns it; for a file created without a name, its owner's
  // alone; for another file created here, those the rule of any file put in place gives, judged
  // at the create from the entry then under the name (PlatformEntryToReplace).
  DWORD m_keptMode = kModeOfReplaced;
  // The group of the file opened, kept with its bits where the saver may give it.
  DWORD m_keptGroup = kNoKeptGroup;
};
