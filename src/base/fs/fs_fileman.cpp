#include "base/fs/fs_fileman.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/fs/fs_beside.h"
#include "base/fs/fs_mem.h"
#include "base/fs/fs_names.h"
#include "base/fs/fs_util.h"
#include "co/trace/trace.h"
#include "onl/tempname/temp_name.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/wintime.h"

namespace {
constexpr const char* kFileManSource = "base/fs/fs_seman";
constexpr unsigned kCopyBlock = 64 * 1024;
// The working copy's name in the folder made for it alone.
constexpr const char* kWorkingCopyName = "workcopy";
// The permission bits of a file its owner alone may read and write.
constexpr DWORD kOwnerOnlyBits = _S_IREAD | _S_IWRITE;

// An empty file under the new name `path`, exclusively, that only its owner may open.
bool createOwnerOnly(const char* path) {
  UniqueCrtFile file(_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
  return file.valid() && file.reset() == 0;
}

// Whether the descriptor is open on a regular file: reading anything else (a FIFO) may wait
// for a writer that never comes.
bool isRegularFile(int fd) {
  struct _stat st {};
  return _fstat(fd, &st) == 0 && (st.st_mode & _S_IFREG) != 0;
}

// What the platform found opening or saving the project beyond its result (an unfinished save's
// journal put back or refused, a file left damaged, a save refused for another open), traced
// for the user to see.
void traceFileNotes(const char* function) {
  for (const std::string& note : PlatformTakeFileNotes())
    fsTrace(kFileManSource, function, TRACE_WARNING, __LINE__, "%s", note.c_str());
}

// Copies what `in` holds from its position on into `out`; false when a read or write failed.
bool copyBetween(int in, int out) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const int n = _read(in, block.data(), kCopyBlock);
    if (n == 0) return true;
    if (n < 0 || _write(out, block.data(), static_cast<unsigned>(n)) != n) return false;
  }
}
}  // namespace

FsFileMan::~FsFileMan() {
  if (m_storage != nullptr && CloseFile() != FS_OK) {
    fsTrace(kFileManSource, "FsFileMan::~FsFileMan", TRACE_ERROR, __LINE__, "error calling FsFileMan::CloseFile");
    dropAll();
    releaseStorage();
  }
  forgetWorkingCopy();
}

bool FsFileMan::createMemStorage(IStorage** storage) { return fsCreateMemStorage(storage); }

void FsFileMan::forgetWorkingCopy() {
  if (m_copyPath[0] == '\0') return;
  // The folder was made for the copy alone; neither call follows a link.
  std::string folder(m_copyPath);
  folder.resize(folder.rfind('/'));
  const bool fileGone = DeleteFileA(m_copyPath) != FALSE;
  if (!RemoveDirectoryA(folder.c_str()) || !fileGone) {
    fsTrace(kFileManSource, "FsFileMan::CloseFile", TRACE_ERROR, __LINE__, "error calling DeleteFile");
  }
  m_copyPath[0] = '\0';
}

void FsFileMan::recordFileTime() {
  struct _stat st {};
  m_fileTime = fileName() != nullptr && _stat(fileName(), &st) == 0 ? static_cast<LONG>(st.st_mtime) : 0;
}

void FsFileMan::recordSavedFile(const FileIdentity& saved) {
  recordFileTime();
  m_fileId = saved;
}

// The project's data must not become readable by others while it is open, nor after a crash;
// and the storage opens, commits and the save reads the copy by its name, which only a folder
// that nobody else can enter or rename keeps to this file.
LONG FsFileMan::createPrivateFile(UniqueCrtFile& file) {
  String folder;
  if (!createPrivateTempFolder(folder)) return errno == EACCES ? FS_REFUSED : FS_FAILED;
  const std::string copy = std::string(folder.chars()) + "/" + kWorkingCopyName;
  if (fsMakeAbsolutePath(copy.c_str(), m_copyPath) == 0)
    file.reset(_open(m_copyPath, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
  if (file.valid()) return FS_OK;
  m_copyPath[0] = '\0';
  if (!RemoveDirectoryA(folder.chars())) {
    fsTrace(kFileManSource, "FsFileMan::openFile", TRACE_ERROR, __LINE__, "error calling RemoveDirectory");
  }
  return FS_FAILED;
}

LONG FsFileMan::makeWorkingCopy(const char* path, IStorage** storage, DWORD access) {
  UniqueCrtFile file;
  if (const LONG r = createPrivateFile(file); r != FS_OK) return r;
  // The copy goes through the descriptor of the private file made for it, which keeps its
  // owner-only permissions; the file read is the one a save may replace.
  const UniqueCrtFile source(_open(path, _O_RDONLY | _O_BINARY, 0));
  FileIdentity opened;
  DWORD bits = 0;
  DWORD group = kNoKeptGroup;
  const bool copied = source.valid() && isRegularFile(source.get()) && PlatformFileIdentity(source.get(), opened) &&
                      PlatformKeptMode(source.get(), bits, group) && copyBetween(source.get(), file.get());
  if (file.reset() != 0 || !copied) {
    forgetWorkingCopy();
    return FS_FAILED;
  }
  std::u16string wide = fsToWide(m_copyPath);
  if (FAILED(StgOpenStorage(wide.c_str(), nullptr, access, nullptr, 0, storage))) {
    *storage = nullptr;
    forgetWorkingCopy();
    return FS_OPEN_FAILED;
  }
  m_fileId = opened;
  m_keptMode = bits;
  m_keptGroup = group;
  return FS_OK;
}

LONG FsFileMan::checkSameFile(const char* file) const {
  FileIdentity now;
  if (!PlatformPathIdentity(file, now) || now == m_fileId) return FS_OK;
  // A link or another file put under the name since: saving would overwrite what it names.
  TraceCtx ctx(kFileManSource, "FsFileMan::saveFile");
  ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
  traceMsg(ctx, "file %s is not the file opened or last saved: not saved", file);
  return FS_REFUSED;
}

LONG FsFileMan::openFile(const char* path, DWORD mode) {
  const LONG r = openProject(path, mode);
  traceFileNotes("FsFileMan::openFile");
  return r;
}

LONG FsFileMan::openProject(const char* path, DWORD mode) {
  // The maker's storage library is not offered: the answer is that of a missing library.
  if ((mode & FS_FILE_MAKERLIB) != 0) return FS_FAILED;
  if ((mode & FS_FILE_CREATE) != 0) mode |= FS_FILE_WRITE;
  if (m_storage != nullptr) return FS_ALREADY_OPEN;
  m_fileId.reset();
  m_keptMode = kModeOfReplaced;
  m_keptGroup = kNoKeptGroup;
  m_mode = mode & (FS_FILE_WRITE | FS_FILE_COPY);
  DWORD access = ((mode & FS_FILE_WRITE) != 0 ? STGM_READWRITE : STGM_READ) | STGM_SHARE_EXCLUSIVE;
  std::string filePath = path != nullptr ? path : "";
  CComPtr<IStorage> stg;
  if ((mode & FS_FILE_CREATE) != 0) {
    if ((mode & FS_FILE_MEMORY) != 0) {
      filePath.clear();
      m_mode &= ~FS_FILE_COPY;
      if (!fsCreateMemStorage(&stg)) return FS_CREATE_FAILED;
    } else {
      // Names made here are created only when nothing exists under them yet.
      bool madeName = false;
      if (filePath.empty()) {
        // Only below a folder in which no other user can rename entries, as every temporary file.
        String made;
        if (makeTempNameWithPrefix(made, "Fs").empty()) return FS_CREATE_FAILED;
        filePath = made.chars();
        madeName = true;
      }
      if ((mode & FS_FILE_COPY) != 0) {
        UniqueCrtFile empty;  // closed unwritten: the storage takes it over by name
        if (const LONG r = createPrivateFile(empty); r != FS_OK) return r;
        empty.reset();
        std::u16string wide = fsToWide(m_copyPath);
        // STGM_CREATE takes over the empty private file made for it.
        if (FAILED(StgCreateDocfile(wide.c_str(), access | STGM_CREATE, 0, &stg))) {
          forgetWorkingCopy();
          return FS_CREATE_FAILED;
        }
        // A file already under the name is the one the caller chose to replace on save. A link
        // there is not: the caller opened nothing through it, so the save, finding another file
        // than it expects under the name, writes nothing. The bits every save gives the file are
        // judged once, by the rule of a file put in place, from the same look at the entry that
        // gives its identity: never from whatever stands at the name when a save puts it there.
        if (FileIdentity there; PlatformEntryToReplace(filePath.c_str(), there, m_keptMode)) m_fileId = there;
        // A temporary file is its owner's alone, also once saved.
        if (madeName) m_keptMode = kOwnerOnlyBits;
      } else {
        // A temporary file is owner-only: made so here, exclusively, then taken over by the
        // storage (a create keeps the bits of the user's own file with one name).
        if (madeName && !createOwnerOnly(filePath.c_str())) return FS_CREATE_FAILED;
        std::u16string wide = fsToWide(filePath.c_str());
        if (FAILED(StgCreateDocfile(wide.c_str(), access | STGM_CREATE, 0, &stg))) {
          if (madeName) (void)DeleteFileA(filePath.c_str());
          return FS_CREATE_FAILED;
        }
      }
    }
  } else {
    if (filePath.empty() || _access(filePath.c_str(), 0) != 0) return FS_NOT_FOUND;
    // Only a regular file is a project: anything else (a FIFO) is refused before it is opened.
    if (struct _stat st {}; _stat(filePath.c_str(), &st) != 0 || (st.st_mode & _S_IFREG) == 0) return FS_WRONG_KIND;
    std::u16string wide = fsToWide(filePath.c_str());
    // A file the platform may not open, or an unfinished save into it whose old content cannot
    // be put back (PlatformTakeFileNotes), is no file of another kind.
    if (const HRESULT hr = StgIsStorageFile(wide.c_str()); FAILED(hr))
      return hr == STG_E_ACCESSDENIED || hr == STG_E_DOCFILECORRUPT || hr == STG_E_SHAREVIOLATION ? FS_OPEN_FAILED
                                                                                                  : FS_WRONG_KIND;
    if ((mode & FS_FILE_COPY) != 0) {
      LONG r = makeWorkingCopy(filePath.c_str(), &stg, access);
      if (r != FS_OK) return r;
    } else if (FAILED(StgOpenStorage(wide.c_str(), nullptr, access, nullptr, 0, &stg))) {
      stg.Release();
      if ((mode & FS_FILE_WRITE) != 0) return FS_OPEN_FAILED;
      // Held by a writer: read a copy of it.
      LONG r = makeWorkingCopy(filePath.c_str(), &stg, access);
      if (r != FS_OK) return r;
      m_mode |= FS_FILE_COPY;
    }
  }
  setStorage(stg);
  LONG r = ListAll();
  if (r == FS_OK && !filePath.empty() && setFileName(filePath.c_str()) != 0) r = FS_FAILED;
  if (r != FS_OK) {
    dropAll();
    releaseStorage();
    forgetWorkingCopy();
    m_mode = 0;
    return r;
  }
  ReadMagicNumber();
  if (filePath.empty()) clearFileName();
  if ((m_mode & FS_FILE_COPY) != 0) recordFileTime();
  return FS_OK;
}

LONG FsFileMan::CloseFile() {
  constexpr const char* kFunction = "FsFileMan::CloseFile";
  if (m_storage == nullptr || CloseAll() != FS_OK) return FS_FAILED;
  LONG rc = FS_OK;
  dropAll();
  if (isWritable() && FAILED(m_storage->Commit(0))) {
    fsTrace(kFileManSource, kFunction, TRACE_ERROR, __LINE__, "error calling Commit");
    rc = FS_FAILED;
  }
  (void)PlatformStorageTakeReleaseSave();
  releaseStorage();
  // A direct-mode storage whose commit failed saves again as it is released: a save that went
  // through then is no failure (a failure reported means the old file kept).
  if (rc == FS_FAILED && PlatformStorageTakeReleaseSave() == S_OK) {
    fsTrace(kFileManSource, kFunction, TRACE_WARNING, __LINE__,
            "the commit failed, the save at the release went through");
    rc = FS_OK;
  }
  m_locked = 0;
  forgetWorkingCopy();
  traceFileNotes(kFunction);
  return rc;
}

LONG FsFileMan::saveFile() {
  const LONG r = saveProject();
  traceFileNotes("FsFileMan::saveFile");
  return r;
}

LONG FsFileMan::saveProject() {
  constexpr const char* kFunction = "FsFileMan::saveFile";
  if (!isWritable()) return FS_REFUSED;
  if (m_storage == nullptr) return FS_NO_STORAGE;
  // The platform's direct mode reaches the disk on Commit: without it the copy is stale.
  flushOpenSections();
  if (FAILED(m_storage->Commit(0))) {
    fsTrace(kFileManSource, kFunction, TRACE_ERROR, __LINE__, "error calling Commit");
    return (m_mode & FS_FILE_COPY) != 0 ? FS_SAVE_COPY_FAILED : FS_FAILED;
  }
  if ((m_mode & FS_FILE_COPY) == 0 || m_copyPath[0] == '\0') return FS_OK;
  const char* file = fileName();
  if (file == nullptr) return FS_NOT_FOUND;
  // The name is resolved once: the file checked is the file replaced.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(file, ec);
  if (ec) target = file;
  if (const LONG r = checkSameFile(target.c_str()); r != FS_OK) return r;
  struct _stat st {};
  if (_stat(file, &st) == 0 && st.st_mtime > m_fileTime) {
    // Someone else saved the file since we opened or last saved it: overwriting it would
    // silently lose their changes. The working copy stays for the caller to decide.
    TraceCtx ctx(kFileManSource, kFunction);
    ctx.setLevelAndLine(TRACE_WARNING, __LINE__);
    traceMsg(ctx, "file %s was changed since last open or save op", file);
    return FS_REFUSED;
  }
  // A read-only file is refused as copying over it would be.
  if (_access(file, 0) == 0 && _access(file, 2) != 0) {
    fsTrace(kFileManSource, kFunction, TRACE_ERROR, __LINE__, "error calling CopyFile from %s to %s, %0x", m_copyPath, file,
            static_cast<unsigned>(ERROR_ACCESS_DENIED));
    return FS_SAVE_COPY_FAILED;
  }
  // Copy beside the file, then put it in the file's place: a failed copy leaves the file as it
  // was, and the file keeps its own permission bits (a new one gets the default mode), not
  // those of the private working copy. The copy is written through the descriptor of its
  // creation, and a copy not put in place goes with `copy`.
  FsBesideFile copy(target.string());
  const UniqueCrtFile source(copy.valid() ? _open(m_copyPath, _O_RDONLY | _O_BINARY, 0) : -1);
  // It keeps the bits of the file opened, read when it was opened, never those of whatever
  // stands at the name by now.
  const bool written = source.valid() && copyBetween(source.get(), copy.descriptor());
  const bool put = written && copy.putInPlace(m_keptMode, m_keptGroup, m_fileId ? &*m_fileId : nullptr);
  // The file saved is known from the put-in-place (the new file, or the file itself when the
  // save went into it), never by the name looked up again.
  FileIdentity placed;
  const bool inPlace = written && copy.placedFile(placed);
  if (!put) {
    fsTrace(kFileManSource, kFunction, TRACE_ERROR, __LINE__, "error calling CopyFile from %s to %s, %0x", m_copyPath,
            file, static_cast<unsigned>(GetLastError()));
    // A file in place all the same is the one saved: the next save replaces it, not refuses.
    if (inPlace) recordSavedFile(placed);
    return FS_SAVE_COPY_FAILED;
  }
  recordSavedFile(placed);
  return FS_OK;
}

void FsFileMan::ReadMagicNumber() {
  m_magicNumber = -1;
  FsSecCl* s = nullptr;
  if (OpenSect(g_sect_header, s, 0) != FS_OK || s == nullptr) return;
  s->setBinary(false);
  LONG magic = -1;
  *s >> magic;
  if (s->getError() == FS_SEC_OK) m_magicNumber = magic;
  if (CloseSect(g_sect_header) != FS_OK) {
    fsTrace(kFileManSource, "FsFileMan::ReadMagicNumber", TRACE_ERROR, __LINE__, "internal error closing section");
  }
}
