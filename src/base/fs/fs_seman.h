// FsSectMan: the section manager of one OLE storage. Streams of the storage are sections
// (FsSecCl, fs_defs.h, or typed sections made by a factory), sub-storages are directories
// (nested FsSectMan). The manager lists the elements at once and opens them on demand; an
// open section or directory is returned again by a second open in the same mode until it is
// closed explicitly or by CloseAll or destruction. Closing a typed section calls its write,
// so a section's model reaches the storage when it is closed. FsFileMan (fs_fileman.h) adds
// the compound file on disk, in memory or as a working copy.
//
// Every operation returns an FsRetCode and never throws. The manager owns the section and
// directory objects it hands out; callers must not delete them (close them instead).
//
// Thread rules: a manager is used by one thread at a time.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>

#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"

// Result codes of every section, directory and file operation.

// OpenSect / OpenDir flags.
inline constexpr DWORD FS_OPEN_WRITE = 0x01;
inline constexpr DWORD FS_OPEN_CREATE = 0x04;
inline constexpr DWORD FS_OPEN_USE_GIVEN = 0x10;  // OpenDir: fill the manager passed in

// Makes a new typed section for OpenSect (the manager owns it afterwards).
using FsSecFactory = std::function<FsSecCl*()>;

class FsSectMan {
 public:
  // An empty manager without storage.
  FsSectMan();
  // Takes a reference on the storage and lists it; writable when the storage was opened
  // read-write. When Stat or the listing fails the storage is released and the manager
  // stays locked (every operation then answers 13).
  explicit FsSectMan(IStorage* storage);
  // Closes everything, commits a writable storage, releases it.
  virtual ~FsSectMan();
  FsSectMan(const FsSectMan&) = delete;
  FsSectMan& operator=(const FsSectMan&) = delete;

  LONG ListAll();

  // flags: FS_OPEN_WRITE, FS_OPEN_CREATE (implies write). A non-empty section's read() runs
  // at once and its result is returned (the section stays open). A section open in the same
  // mode comes back positioned at 0; in the other mode 13.
  LONG OpenSect(const char* name, FsSecCl*& section, DWORD flags, const FsSecFactory& factory = {});
  // Calls the section's write(); a failure is returned and the section stays open. Then the
  // section is destroyed (flushed and committed); 6 when its last flush failed.
  LONG CloseSect(const char* name);
  LONG CloseSect(FsSecCl* section);
  LONG DeleteSect(const char* name);

  // flags as OpenSect, plus FS_OPEN_USE_GIVEN: `dir` is a manager without storage made by
  // the caller; on success this manager owns it, on failure the caller keeps it.
  LONG OpenDir(const char* name, FsSectMan*& dir, DWORD flags);
  LONG CloseDir(const char* name);
  LONG CloseDir(FsSectMan* dir);
  LONG DeleteDir(const char* name);
  LONG DeleteAll();
  LONG CloseAll();

  // Hands out the storage (one new reference) and locks the manager until Unlock; the lists
  // are emptied. False for a null out pointer or when CloseAll fails.
  bool GetIStoragePtr(IStorage** storage);
  LONG Unlock();

  // Size of the named section; 0 when it is not listed.
  DWORD GetSize(const char* name);
  bool isSectEmpty(const char* name) { return GetSize(name) == 0; }
  bool hasElement(const char* name) const;
  // 0 directory, 1 section, 2 none.
  int getElemType(const char* name) const;
  LONG findSectName(const FsSecCl* section, String& name) const;
  LONG getStorageName(String& name) const;
  // Listed names in order; `first` restarts. 1 after the last.
  LONG getNextSectName(String& name, bool first);
  LONG getNextDirName(String& name, bool first);
  [[nodiscard]] LONG rename(const char* oldName, const char* newName);

  // The section (no factory) or null; a missing one is created when this manager is writable
  // and flags has FS_OPEN_WRITE.
  FsSecCl* openSectPtr(const char* name, DWORD flags);
  FsSectMan* openDirPtr(const char* name, DWORD flags);

  // Copies the whole storage into the target's (names must not clash: 2).
  [[nodiscard]] LONG copyTo(FsSectMan& target);
  // Copies the named sections and directories into the target, replacing what it holds
  // under those names.
  [[nodiscard]] LONG copyElemsTo(const std::list<String>& names, FsSectMan* target);
  // A copy of the section's content in the given stream or a new memory stream (positioned
  // at 0, one reference for the caller), or null.
  IStream* getCopyOfSect(const char* name, IStream* target = nullptr);
  // A copy of the directory in the given storage or a new memory storage, or null.
  IStorage* getCopyOfDir(const char* name, IStorage* target = nullptr);

  // The GUID's registry form without braces and hyphens, cut to 30 characters.
  static String makeElementName(const GUID& guid);

  bool isWritable() const { return (m_mode & 1) != 0; }
  bool isLocked() const { return m_locked != 0; }
  LONG getMagicNumber() const { return m_magicNumber; }
  IStorage* storage() const { return m_storage; }

  // Writes the windows of every open section (also in open directories) to their streams.
  void flushOpenSections();

 protected:
  // Replaces the storage (one reference taken) without listing.
  void setStorage(IStorage* storage);
  void releaseStorage();
  // Destroys every open object and empties both lists without writing typed sections.
  void dropAll();

  LONG m_locked = 0;
  std::map<String, std::unique_ptr<FsSectMan>> m_dirs;
  std::map<String, std::unique_ptr<FsSecCl>> m_sects;
  LONG m_magicNumber = -1;
  DWORD m_mode = 0;  // bit 0 writable, 0x20 working copy
  CComPtr<IStorage> m_storage;

 private:
  [[nodiscard]] LONG closeSectEntry(std::map<String, std::unique_ptr<FsSecCl>>::iterator it);
  LONG closeDirEntry(std::map<String, std::unique_ptr<FsSectMan>>::iterator it);
  String m_lastSectName;
  String m_lastDirName;
};
