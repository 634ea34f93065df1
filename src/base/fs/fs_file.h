// FsFile, the base of the framework's files, keeps a file's absolute path and declares its
// closing operation; FsStdFile is the plain file on a standard file stream (the base of the
// retain-data XML writer). FsFileMan (fs_fileman.h) is the compound-file variant.
//
// Paths are Linux paths. Making a path absolute never changes the process's current folder,
// so it is safe while other threads use it.
//
// Thread rules: one object is used by one thread at a time.
#pragma once

#include <fstream>
#include <ios>
#include <streambuf>
#include <string>

#include "platform/types.h"

// Makes `path` absolute into `out` (MAX_PATH characters): 0, or 1 when the path has MAX_PATH
// characters or more, its folder does not exist, or the result does not fit (out is then
// empty, except for the first case, which leaves out unchanged).
// - a path beginning with '/' or containing ':' (a drive prefix) is taken as it is;
// - a path with a '/' is its folder's full name (symbolic links resolved), '/', the file part;
// - a bare name (backslashes are part of the name here) is the current folder, '/', the name.
int fsMakeAbsolutePath(const char* path, char (&out)[MAX_PATH]);

// Fresh names tried before giving up when creating a file exclusively: a clash with a random
// name means someone floods the folder.
inline constexpr int kFsCreateTries = 16;

class FsFile {
 public:
  FsFile() = default;
  virtual ~FsFile() = default;
  FsFile(const FsFile&) = delete;
  FsFile& operator=(const FsFile&) = delete;

  // 0 on success.
  virtual LONG CloseFile() = 0;

  // The absolute path, or null when no file is named.
  const char* fileName() const { return m_path[0] != '\0' ? m_path : nullptr; }
  // Stores the path made absolute (fsMakeAbsolutePath): 0, or 1.
  int setFileName(const char* path);
  // Closes and deletes the file: 1 without a path or when closing fails, else the result of
  // the runtime's remove (0 on success).
  int remove();

 protected:
  void clearFileName() { m_path[0] = '\0'; }

 private:
  char m_path[MAX_PATH] = {};
};

class FsStdFile : public FsFile, public std::fstream {
 public:
  FsStdFile() = default;
  ~FsStdFile() override = default;

  // Opens the file; an empty path with out and trunc names a new temporary file "FS..." (its
  // owner's alone, made exclusively) in TMP (or the current folder) when no other user can
  // rename entries there, else in the system's temporary folder (temp_name.h). 1 when the
  // open fails or no folder is safe, else setFileName's result.
  int openFile(const char* path, std::ios_base::openmode mode);
  // Writes through `buffer` (the caller's, such as that of a file made beside a target; it
  // must outlive the writing) instead of a file the stream opens; `path` names the file.
  // setFileName's result.
  int openBuffer(const char* path, std::streambuf& buffer);
  // Closes the file, or with a caller's buffer flushes it and lets it go; a failure shows in
  // the stream's state.
  LONG CloseFile() override;

 private:
  std::streambuf* m_callersBuffer = nullptr;
};
