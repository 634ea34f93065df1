/*
 * Presents the streams and sub-storages of one OLE storage as objects opened on demand. ListAll
 * fills two name maps with null pointers; OpenSect and OpenDir put an object behind an entry, and
 * closing resets the pointer but keeps the name, so a null entry means listed but closed. The maps
 * have to mirror the storage, so creating, deleting and renaming change both. GetIStoragePtr lends
 * out the raw storage with the maps emptied and m_locked set, and Unlock lists again. The
 * directory copies are built on this lending.
 */
#include "base/fs/fs_seman.h"

#include <cstring>
#include <vector>

#include "base/fs/fs_mem.h"
#include "base/fs/fs_util.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

constexpr const char* kSectManSource = "base/fs/fs_seman";
// Compound files require exclusive sharing for child elements, so the creates and OpenStorage
// below pass this flag.
constexpr DWORD kChildMode = STGM_SHARE_EXCLUSIVE;

// COM gives an object one IUnknown pointer for its whole life, so equal IUnknown pointers prove
// one object even when the IStorage pointers differ.
bool sameStorage(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> ia;
  CComPtr<IUnknown> ib;
  return SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ia))) &&
         SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ib))) && ia.p == ib.p;
}

bool seekStart(IStream* s) {
  LARGE_INTEGER zero{};
  return SUCCEEDED(s->Seek(zero, STREAM_SEEK_SET, nullptr));
}

}  // namespace

FsSectMan::FsSectMan() = default;

FsSectMan::FsSectMan(IStorage* storage) {
  if (storage == nullptr) return;
  setStorage(storage);
  STATSTG st{};
  if (FAILED(m_storage->Stat(&st, STATFLAG_NONAME))) {
    fsTrace(kSectManSource, "FsSectMan::FsSectMan", TRACE_ERROR, __LINE__, "error calling Stat");
    releaseStorage();
    // Without a storage Unlock answers FS_NO_STORAGE, so this lock holds until setStorage supplies
    // another one.
    m_locked = 1;
    return;
  }
  // STGM_READWRITE is 2 and STGM_WRITE is 1, so a storage opened write-only does not count as
  // writable.
  if ((st.grfMode & STGM_READWRITE) != 0) m_mode |= 1;
  if (ListAll() != FS_OK) {
    fsTrace(kSectManSource, "FsSectMan::FsSectMan", TRACE_ERROR, __LINE__, "error calling ListAll");
    releaseStorage();
    m_locked = 1;
  }
}

FsSectMan::~FsSectMan() {
  try {
    // Sections and nested managers must be finished before Commit, so that what they write is part
    // of it. Objects whose close failed are still open at dropAll and are destroyed there.
    if (CloseAll() != 0) fsTrace(kSectManSource, "FsSectMan::~FsSectMan", TRACE_ERROR, __LINE__, "error calling CloseAll");
    dropAll();
    if (m_storage != nullptr && isWritable() && FAILED(m_storage->Commit(0))) {
      fsTrace(kSectManSource, "FsSectMan::~FsSectMan", TRACE_ERROR, __LINE__, "error calling Commit");
    }
    releaseStorage();
  } catch (...) {
    // A destructor that lets an exception out ends the process, so it stops here.
    fsTrace(kSectManSource, "FsSectMan::~FsSectMan", TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
}

void FsSectMan::setStorage(IStorage* storage) { m_storage = storage; }

void FsSectMan::releaseStorage() { m_storage.Release(); }

void FsSectMan::dropAll() {
  // Destroying an open nested manager runs its destructor, which closes that manager's own
  // sections; the sections of this manager are just destroyed.
  m_dirs.clear();
  m_sects.clear();
}

LONG FsSectMan::ListAll() {
  if (m_storage == nullptr) return FS_NO_STORAGE;
  // Listing needs both maps empty, because existing entries would look like duplicates below.
  // Callers such as Unlock and copyTo rely on the maps having been emptied first.
  if (!m_dirs.empty() || !m_sects.empty()) return FS_EXISTS;
  CComPtr<IEnumSTATSTG> e;
  if (FAILED(m_storage->EnumElements(0, nullptr, 0, &e)) || e == nullptr) return FS_FAILED;
  LONG rc = FS_OK;
  STATSTG st{};
  while (e->Next(1, &st, nullptr) == S_OK) {
    String name = fsToAnsi(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    if (rc != FS_OK) continue;
    // Names are unique within a storage, but two wide names could become the same key in the
    // conversion. The listing then fails instead of hiding one of the elements.
    if (m_dirs.count(name) != 0 || m_sects.count(name) != 0) {
      rc = FS_FAILED;
    } else if (st.type == STGTY_STORAGE) {
      m_dirs.emplace(name, nullptr);
    } else if (st.type == STGTY_STREAM) {
      m_sects.emplace(name, nullptr);
    } else {
      rc = FS_FAILED;
    }
  }
  // A listing is complete or empty: after a failure no partial entries remain, and ListAll can be
  // called again.
  if (rc != FS_OK) dropAll();
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Sections.

LONG FsSectMan::OpenSect(const char* name, FsSecCl*& section, DWORD flags, const FsSecFactory& factory) {
  section = nullptr;
  bool create = (flags & FS_OPEN_CREATE) != 0;
  bool write = (flags & FS_OPEN_WRITE) != 0 || create;
  if (m_locked != 0 || (write && !isWritable())) return FS_REFUSED;
  if (m_storage == nullptr) return FS_NO_STORAGE;
  if (name == nullptr) return FS_NOT_FOUND;
  String key(name);
  CComPtr<IStream> created;
  if (create) {
    if (hasElement(name)) return FS_EXISTS;
    std::u16string wide = fsToWide(name);
    if (FAILED(m_storage->CreateStream(wide.c_str(), STGM_CREATE | kChildMode | STGM_READWRITE, 0, 0, &created)) ||
        created == nullptr) {
      return FS_CREATE_FAILED;
    }
    // The stream now exists in the storage, so its name is listed at once. If attaching fails
    // below, the entry stays as a closed section.
    m_sects.emplace(key, nullptr);
  } else {
    auto it = m_sects.find(key);
    if (it == m_sects.end()) return FS_NOT_FOUND;
    // An open section is returned as it is: the factory is not called and read() does not run
    // again. A different mode is refused, since switching would need a close first.
    if (it->second) {
      FsSecCl* open = it->second.get();
      if (open->isWritable() != write) return FS_REFUSED;
      open->seek(0, 0);
      section = open;
      return FS_OK;
    }
  }
  std::unique_ptr<FsSecCl> obj(factory ? factory() : new FsSecCl);
  if (!obj) return FS_FAILED;
  DWORD mode = write ? 1 : 0;
  // The new stream is already open with exclusive sharing, so the object takes it over; opening it
  // a second time by name would be refused.
  LONG r = created != nullptr ? obj->attach(created, mode) : obj->open(m_storage, name, mode);
  if (r != FS_OK) return FS_OPEN_FAILED;
  FsSecCl* s = obj.get();
  // The object is stored before read() runs. When read() fails, the caller therefore gets both the
  // error and a valid pointer, and the manager owns the section until it is closed.
  m_sects[key] = std::move(obj);
  section = s;
  // An empty stream has no content to parse, so read() is skipped and a new section starts in its
  // constructed state.
  if (created != nullptr || s->getSize() == 0) return FS_OK;
  return s->read();
}

LONG FsSectMan::closeSectEntry(std::map<String, std::unique_ptr<FsSecCl>>::iterator it) {
  if (!it->second) return FS_OK;
  FsSecCl* s = it->second.get();
  // A locked section is refused before its write() runs, and it stays open.
  if (s->getError() == FS_SEC_LOCKED) return FS_REFUSED;
  LONG r = s->write();
  if (r != FS_OK) return r;
  // A window that cannot be written back is lost data: say so instead of reporting success.
  bool flushed = s->flush();
  // The flush has to follow write(), which may have filled the window. The object goes even when
  // the flush failed, so FS_CLOSE_FAILED cannot be answered by closing again: the next close finds
  // a null entry and reports FS_OK.
  it->second.reset();
  return flushed ? FS_OK : FS_CLOSE_FAILED;
}

LONG FsSectMan::CloseSect(const char* name) {
  if (m_locked != 0) return FS_REFUSED;
  if (name == nullptr) return FS_NOT_FOUND;
  auto it = m_sects.find(String(name));
  if (it == m_sects.end()) return FS_NOT_FOUND;
  return closeSectEntry(it);
}

LONG FsSectMan::CloseSect(FsSecCl* section) {
  if (m_locked != 0) return FS_REFUSED;
  for (auto it = m_sects.begin(); it != m_sects.end(); ++it) {
    // Closed entries hold null, so without the null test a null argument would match the first
    // closed section.
    if (section != nullptr && it->second.get() == section) return closeSectEntry(it);
  }
  return FS_NOT_MINE;
}

LONG FsSectMan::DeleteSect(const char* name) {
  if (!isWritable() || m_locked != 0) return FS_REFUSED;
  if (m_storage == nullptr) return FS_NO_STORAGE;
  if (name == nullptr) return FS_NOT_FOUND;
  auto it = m_sects.find(String(name));
  if (it == m_sects.end()) return FS_NOT_FOUND;
  // An open section is closed first, which still runs its write(); if that fails, nothing is
  // deleted. Closing keeps the map entry, so the iterator stays valid for the erase below.
  if (it->second && closeSectEntry(it) != FS_OK) return FS_CLOSE_FAILED;
  std::u16string wide = fsToWide(name);
  if (FAILED(m_storage->DestroyElement(wide.c_str()))) return FS_DELETE_FAILED;
  m_sects.erase(it);
  return FS_OK;
}

// ---------------------------------------------------------------------------------------------
// Directories.

LONG FsSectMan::OpenDir(const char* name, FsSectMan*& dir, DWORD flags) {
  bool useGiven = (flags & FS_OPEN_USE_GIVEN) != 0;
  bool create = (flags & FS_OPEN_CREATE) != 0;
  bool write = (flags & FS_OPEN_WRITE) != 0 || create;
  // With FS_OPEN_USE_GIVEN dir is an input and must not be cleared. Passing this manager itself is
  // refused below, because it would end up owning itself.
  if (!useGiven) dir = nullptr;
  if (m_locked != 0 || (write && !isWritable())) return FS_REFUSED;
  if (m_storage == nullptr) return FS_NO_STORAGE;
  if (name == nullptr) return FS_NOT_FOUND;
  if (useGiven && (dir == nullptr || dir == this)) return FS_FAILED;
  String key(name);
  std::u16string wide = fsToWide(name);
  CComPtr<IStorage> sub;
  if (create) {
    if (hasElement(name)) return FS_EXISTS;
    if (FAILED(m_storage->CreateStorage(wide.c_str(), STGM_CREATE | kChildMode | STGM_READWRITE, 0, 0, &sub)) ||
        sub == nullptr) {
      return FS_CREATE_FAILED;
    }
    m_dirs.emplace(key, nullptr);
  } else {
    auto it = m_dirs.find(key);
    if (it == m_dirs.end()) return FS_NOT_FOUND;
    if (it->second) {
      // The entry already owns a manager, so the given one cannot take its place.
      if (useGiven) return FS_ALREADY_OPEN;
      if (it->second->isWritable() != write) return FS_REFUSED;
      dir = it->second.get();
      return FS_OK;
    }
    DWORD access = (write ? STGM_READWRITE : STGM_READ) | kChildMode;
    if (FAILED(m_storage->OpenStorage(wide.c_str(), nullptr, access, nullptr, 0, &sub)) || sub == nullptr) {
      return FS_OPEN_FAILED;
    }
  }
  std::unique_ptr<FsSectMan> made;
  FsSectMan* m = dir;
  if (!useGiven) {
    made = std::make_unique<FsSectMan>();
    m = made.get();
  }
  m->setStorage(sub);
  // The given flag is only about the call and is not kept, while creating implies writing: 0x04
  // becomes mode 0x05, and 0x11 becomes 0x01.
  m->m_mode = (flags & ~FS_OPEN_USE_GIVEN) | (write ? 1u : 0u);
  if (m->ListAll() != FS_OK) {
    m->releaseStorage();
    return FS_FAILED;
  }
  // Ownership of a given manager passes only here, after the last step that can fail. Until then
  // an error return leaves it with the caller, with no storage attached.
  m_dirs[key] = useGiven ? std::unique_ptr<FsSectMan>(m) : std::move(made);
  dir = m;
  return FS_OK;
}

LONG FsSectMan::closeDirEntry(std::map<String, std::unique_ptr<FsSectMan>>::iterator it) {
  if (!it->second) return FS_OK;
  // The destructor would close everything too, but could only trace a failure. Closing first lets
  // the error reach the caller and keeps the directory open; the reset then commits a writable
  // sub-storage.
  if (it->second->CloseAll() != FS_OK) return FS_CLOSE_FAILED;
  it->second.reset();
  return FS_OK;
}

LONG FsSectMan::CloseDir(const char* name) {
  if (m_locked != 0) return FS_REFUSED;
  if (m_storage == nullptr) return FS_NO_STORAGE;
  if (name == nullptr) return FS_NOT_FOUND;
  auto it = m_dirs.find(String(name));
  if (it == m_dirs.end()) return FS_NOT_FOUND;
  return closeDirEntry(it);
}

LONG FsSectMan::CloseDir(FsSectMan* dir) {
  if (m_locked != 0) return FS_REFUSED;
  for (auto it = m_dirs.begin(); it != m_dirs.end(); ++it) {
    if (dir != nullptr && it->second.get() == dir) return closeDirEntry(it);
  }
  return FS_NOT_MINE;
}

LONG FsSectMan::DeleteDir(const char* name) {
  if (!isWritable() || m_locked != 0) return FS_REFUSED;
  if (m_storage == nullptr) return FS_NO_STORAGE;
  if (name == nullptr || m_dirs.find(String(name)) == m_dirs.end()) return FS_NOT_FOUND;
  FsSectMan* d = nullptr;
  // The directory is opened for writing so that DeleteAll may empty it, level by level through
  // further DeleteDir calls. One that is already open read-only makes this fail with
  // FS_OPEN_FAILED.
  if (OpenDir(name, d, FS_OPEN_WRITE) != FS_OK) return FS_OPEN_FAILED;
  // The sub-storage must be closed again before DestroyElement removes it from the parent.
  if (d->DeleteAll() != FS_OK || CloseDir(name) != FS_OK) return FS_DELETE_FAILED;
  std::u16string wide = fsToWide(name);
  if (FAILED(m_storage->DestroyElement(wide.c_str()))) return FS_DELETE_FAILED;
  m_dirs.erase(String(name));
  return FS_OK;
}

LONG FsSectMan::DeleteAll() {
  if (!isWritable()) return FS_REFUSED;
  LONG rc = FS_OK;
  // DeleteSect and DeleteDir erase map entries, which would invalidate an iterator over the map,
  // so the names are copied first. A failure does not stop the loop; the remaining elements are
  // still deleted.
  std::vector<String> names;
  for (const auto& e : m_sects) names.push_back(e.first);
  for (const String& n : names) {
    if (DeleteSect(n) != FS_OK && rc == FS_OK) rc = FS_DELETE_FAILED;
  }
  names.clear();
  for (const auto& e : m_dirs) names.push_back(e.first);
  for (const String& n : names) {
    if (DeleteDir(n) != FS_OK && rc == FS_OK) rc = FS_DELETE_FAILED;
  }
  return rc;
}

LONG FsSectMan::CloseAll() {
  LONG rc = FS_OK;
  // Closing resets pointers without erasing entries, so iterating over the maps is fine here. One
  // failure does not keep the others from being closed.
  for (auto it = m_dirs.begin(); it != m_dirs.end(); ++it) {
    if (closeDirEntry(it) != FS_OK) rc = FS_CLOSE_FAILED;
  }
  for (auto it = m_sects.begin(); it != m_sects.end(); ++it) {
    if (closeSectEntry(it) != FS_OK) rc = FS_CLOSE_FAILED;
  }
  return rc;
}

void FsSectMan::flushOpenSections() {
  // This flushes windows only and does not call write(), so changes held just in a typed section's
  // model are not included.
  for (auto& e : m_sects) {
    if (e.second) e.second->flush();
  }
  for (auto& e : m_dirs) {
    if (e.second) e.second->flushOpenSections();
  }
}

bool FsSectMan::GetIStoragePtr(IStorage** storage) {
  if (storage == nullptr) return false;
  *storage = nullptr;
  // Closing everything brings pending content into the storage and ends the exclusive opens on its
  // children. If that fails, nothing is lent and the manager stays unlocked.
  if (m_storage == nullptr || CloseAll() != FS_OK) return false;
  m_storage.CopyTo(storage);
  m_locked = 1;
  // The borrower may add or remove elements, so the old lists are no longer valid. Section and
  // directory pointers handed out earlier are dead from here on.
  dropAll();
  return true;
}

LONG FsSectMan::Unlock() {
  if (m_locked == 0) return FS_OK;
  if (m_storage == nullptr) return FS_NO_STORAGE;
  // The listing picks up what the borrower changed. If it fails, the manager stays locked with
  // empty maps.
  LONG r = ListAll();
  if (r != FS_OK) return r;
  m_locked = 0;
  return FS_OK;
}

// ---------------------------------------------------------------------------------------------
// Queries.

DWORD FsSectMan::GetSize(const char* name) {
  if (name == nullptr) return 0;
  auto it = m_sects.find(String(name));
  if (it == m_sects.end()) return 0;
  if (it->second) return it->second->getSize();
  FsSecCl* s = nullptr;
  // A closed section is opened read-only just to be measured, then closed again. The result 0
  // covers null, unlisted and unopenable names alike.
  if (OpenSect(name, s, 0) != FS_OK || s == nullptr) return 0;
  DWORD size = s->getSize();
  if (CloseSect(name) != FS_OK) {
    fsTrace(kSectManSource, "FsSectMan::GetSize", TRACE_ERROR, __LINE__, "internal error closing section");
  }
  return size;
}

bool FsSectMan::hasElement(const char* name) const {
  if (name == nullptr) return false;
  String key(name);
  return m_dirs.count(key) != 0 || m_sects.count(key) != 0;
}

int FsSectMan::getElemType(const char* name) const {
  if (name == nullptr) return 2;
  String key(name);
  if (m_dirs.count(key) != 0) return 0;
  if (m_sects.count(key) != 0) return 1;
  return 2;
}

LONG FsSectMan::findSectName(const FsSecCl* section, String& name) const {
  for (const auto& e : m_sects) {
    if (section != nullptr && e.second.get() == section) {
      name = e.first;
      return FS_OK;
    }
  }
  return FS_NOT_MINE;
}

LONG FsSectMan::getStorageName(String& name) const {
  if (m_storage == nullptr) return FS_NO_STORAGE;
  STATSTG st{};
  // STATFLAG_DEFAULT makes Stat allocate the name, which the caller has to free; the constructor
  // avoids this with STATFLAG_NONAME.
  if (FAILED(m_storage->Stat(&st, STATFLAG_DEFAULT))) return FS_FAILED;
  name = fsToAnsi(st.pwcsName);
  CoTaskMemFree(st.pwcsName);
  return FS_OK;
}

LONG FsSectMan::getNextSectName(String& name, bool first) {
  // The walk resumes from the last name, not from a stored iterator, so elements may be deleted or
  // renamed between calls. With A and C listed, after A was returned and deleted the next call
  // still gives C.
  auto it = first ? m_sects.begin() : m_sects.upper_bound(m_lastSectName);
  if (it == m_sects.end()) return FS_FAILED;
  name = it->first;
  m_lastSectName = it->first;
  return FS_OK;
}

LONG FsSectMan::getNextDirName(String& name, bool first) {
  // Directories have their own last name, so both walks can run interleaved.
  auto it = first ? m_dirs.begin() : m_dirs.upper_bound(m_lastDirName);
  if (it == m_dirs.end()) return FS_FAILED;
  name = it->first;
  m_lastDirName = it->first;
  return FS_OK;
}

LONG FsSectMan::rename(const char* oldName, const char* newName) {
  if (!isWritable() || m_locked != 0) return FS_REFUSED;
  if (m_storage == nullptr) return FS_NO_STORAGE;
  if (oldName == nullptr || newName == nullptr) return FS_NOT_FOUND;
  if (std::strcmp(oldName, newName) == 0) return FS_OK;
  // Streams and sub-storages share one name space in a storage, so the new name must be free in
  // both maps.
  if (hasElement(newName)) return FS_EXISTS;
  String oldKey(oldName);
  bool isDir = m_dirs.count(oldKey) != 0;
  if (!isDir && m_sects.count(oldKey) == 0) return FS_NOT_FOUND;
  std::u16string oldWide = fsToWide(oldName);
  std::u16string newWide = fsToWide(newName);
  if (FAILED(m_storage->RenameElement(oldWide.c_str(), newWide.c_str()))) return FS_FAILED;
  if (isDir) {
    // Moving the map node changes only the key. An open object keeps its address, and pointers
    // already handed out remain valid.
    auto node = m_dirs.extract(oldKey);
    node.key() = String(newName);
    m_dirs.insert(std::move(node));
  } else {
    auto node = m_sects.extract(oldKey);
    node.key() = String(newName);
    m_sects.insert(std::move(node));
  }
  return FS_OK;
}

FsSecCl* FsSectMan::openSectPtr(const char* name, DWORD flags) {
  FsSecCl* s = nullptr;
  bool missing = name != nullptr && m_sects.find(String(name)) == m_sects.end();
  // The create flag is added only for an unlisted name, since OpenSect answers FS_EXISTS for a
  // listed one. FS_OPEN_WRITE on a missing section thus becomes 0x05.
  if (missing && isWritable() && (flags & FS_OPEN_WRITE) != 0) flags |= FS_OPEN_CREATE;
  return OpenSect(name, s, flags) == FS_OK ? s : nullptr;
}

FsSectMan* FsSectMan::openDirPtr(const char* name, DWORD flags) {
  FsSectMan* d = nullptr;
  // No manager is passed in here: d is null, and OpenDir would refuse it with this flag set.
  flags &= ~FS_OPEN_USE_GIVEN;
  bool missing = name != nullptr && m_dirs.find(String(name)) == m_dirs.end();
  if (missing && isWritable() && (flags & FS_OPEN_WRITE) != 0) flags |= FS_OPEN_CREATE;
  return OpenDir(name, d, flags) == FS_OK ? d : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Copies.

LONG FsSectMan::copyTo(FsSectMan& target) {
  if (!target.isWritable() || target.m_locked != 0) return FS_REFUSED;
  if (m_storage == nullptr || target.m_storage == nullptr) return FS_NO_STORAGE;
  // Clashes are looked for before the copy starts, so FS_EXISTS leaves the target unchanged.
  for (const auto& e : m_sects) {
    if (target.hasElement(e.first)) return FS_EXISTS;
  }
  for (const auto& e : m_dirs) {
    if (target.hasElement(e.first)) return FS_EXISTS;
  }
  // Open sections' windows belong to the copy.
  flushOpenSections();
  // ListAll works only on empty maps, so the target's entries are set aside. The dropAll is needed
  // because a moved-from map is not guaranteed to be empty.
  auto dirs = std::move(target.m_dirs);
  auto sects = std::move(target.m_sects);
  target.dropAll();
  HRESULT hr = m_storage->CopyTo(0, nullptr, nullptr, target.m_storage);
  LONG listed = target.ListAll();
  for (auto& e : dirs) {
    // The new listing holds closed entries only. An open object goes back over its entry so that
    // its callers can go on using it; a closed one returns only if the listing lacks its name, as
    // after a failed listing.
    if (e.second || target.m_dirs.count(e.first) == 0) target.m_dirs[e.first] = std::move(e.second);
  }
  for (auto& e : sects) {
    if (e.second || target.m_sects.count(e.first) == 0) target.m_sects[e.first] = std::move(e.second);
  }
  // The copy's failure is reported only now, when the target's maps have been restored.
  if (FAILED(hr)) return FS_FAILED;
  return listed;
}

LONG FsSectMan::copyElemsTo(const std::list<String>& names, FsSectMan* target) {
  if (target == nullptr) return FS_FAILED;
  if (target == this) return FS_OK;
  // Copying a storage onto itself must stop here, because the directory branch below deletes the
  // target's directory before it reads the source.
  if (m_storage != nullptr && target->m_storage != nullptr && sameStorage(m_storage, target->m_storage)) return FS_OK;
  for (const String& name : names) {
    auto sect = m_sects.find(name);
    if (sect != m_sects.end()) {
      bool wasOpen = static_cast<bool>(sect->second);
      FsSecCl* source = sect->second.get();
      if (!wasOpen) {
        LONG r = OpenSect(name, source, 0);
        if (r != FS_OK) return r;
      }
      auto existing = target->m_sects.find(name);
      bool targetWasOpen = existing != target->m_sects.end() && existing->second;
      FsSecCl* copy = nullptr;
      // An existing target section is opened for writing and overwritten, because creating it
      // would answer FS_EXISTS. If the target already had it open, it stays open after the copy.
      LONG r = target->OpenSect(name, copy, existing != target->m_sects.end() ? FS_OPEN_WRITE : FS_OPEN_CREATE);
      if (r == FS_OK) {
        *copy = *source;
        if (copy->getError() != FS_SEC_OK || source->getError() != FS_SEC_OK) r = FS_FAILED;
        if (!targetWasOpen && target->CloseSect(name) != FS_OK && r == FS_OK) r = FS_CLOSE_FAILED;
      }
      if (!wasOpen) CloseSect(name);
      if (r != FS_OK) return r;
      continue;
    }
    if (m_dirs.count(name) == 0) continue;
    // The result can be ignored: a missing directory is no problem, and one that could not be
    // deleted is still listed, so the create below answers FS_EXISTS.
    target->DeleteDir(name);
    FsSectMan* d = nullptr;
    LONG r = target->OpenDir(name, d, FS_OPEN_CREATE);
    if (r != FS_OK) return r;
    CComPtr<IStorage> stg;
    // The new directory's storage is borrowed so that getCopyOfDir can fill it directly. Unlock
    // then lists the copied elements before the directory is closed.
    if (!d->GetIStoragePtr(&stg)) return FS_FAILED;
    CComPtr<IStorage> got;
    // The returned pointer already carries a reference for the caller, so Attach takes it without
    // adding another.
    got.Attach(getCopyOfDir(name, stg));
    d->Unlock();
    target->CloseDir(name);
    if (got == nullptr) return FS_FAILED;
  }
  return FS_OK;
}

IStream* FsSectMan::getCopyOfSect(const char* name, IStream* target) {
  if (name == nullptr) return nullptr;
  auto it = m_sects.find(String(name));
  if (it == m_sects.end()) return nullptr;
  // A section the caller holds open stays open; only one opened here is closed again.
  bool wasOpen = static_cast<bool>(it->second);
  FsSecCl* s = it->second.get();
  if (!wasOpen && (OpenSect(name, s, 0) != FS_OK || s == nullptr)) return nullptr;
  CComPtr<IStream> source;
  s->getIStreamPtr(&source);
  CComPtr<IStream> out;
  if (source != nullptr) {
    if (target != nullptr) {
      // The assignment adds a reference, so the returned pointer has to be released separately
      // from the caller's own target.
      out = target;
    } else {
      FsSecClMem::createMemoryStream(&out);
    }
    if (out != nullptr) {
      ULARGE_INTEGER size{};
      size.QuadPart = s->getSize();
      ULARGE_INTEGER zero{};
      ULARGE_INTEGER got{};
      ULARGE_INTEGER put{};
      // Setting the size to 0 first discards the target's old content; setting the full size then
      // finds out before copying whether there is room. Both byte counts must equal the size, so a
      // short copy counts as a failure.
      bool ok = seekStart(source) && SUCCEEDED(out->SetSize(zero)) && SUCCEEDED(out->SetSize(size)) &&
                seekStart(out) && SUCCEEDED(source->CopyTo(out, size, &got, &put)) &&
                got.QuadPart == size.QuadPart && put.QuadPart == size.QuadPart && seekStart(out);
      // The result is null, but a given target has by then possibly been emptied or partly filled.
      if (!ok) out.Release();
    }
    source.Release();
    if (s->Unlock() != FS_OK) fsTrace(kSectManSource, "FsSectMan::getCopyOfSect", TRACE_ERROR, __LINE__, "error calling Unlock");
  }
  if (!wasOpen && CloseSect(name) != FS_OK) {
    fsTrace(kSectManSource, "FsSectMan::getCopyOfSect", TRACE_ERROR, __LINE__, "error calling CloseSect");
  }
  return out.Detach();
}

IStorage* FsSectMan::getCopyOfDir(const char* name, IStorage* target) {
  if (name == nullptr) return nullptr;
  auto it = m_dirs.find(String(name));
  if (it == m_dirs.end()) return nullptr;
  bool wasOpen = static_cast<bool>(it->second);
  FsSectMan* d = it->second.get();
  if (!wasOpen && OpenDir(name, d, 0) != FS_OK) return nullptr;
  CComPtr<IStorage> source;
  CComPtr<IStorage> out;
  // Lending closes everything inside the directory, even one the caller holds open. The directory
  // object itself survives, but pointers to its sections and subdirectories do not.
  if (d->GetIStoragePtr(&source)) {
    if (target != nullptr) {
      out = target;
    } else if (!fsCreateMemStorage(&out)) {
      out.Release();
    }
    // CopyTo merges into the target: elements it already holds under other names stay there.
    if (out != nullptr && FAILED(source->CopyTo(0, nullptr, nullptr, out))) out.Release();
    source.Release();
    if (d->Unlock() != FS_OK) fsTrace(kSectManSource, "FsSectMan::getCopyOfDir", TRACE_ERROR, __LINE__, "error calling Unlock");
  }
  if (!wasOpen && CloseDir(name) != FS_OK) {
    fsTrace(kSectManSource, "FsSectMan::getCopyOfDir", TRACE_ERROR, __LINE__, "error calling CloseDir");
  }
  return out.Detach();
}

String FsSectMan::makeElementName(const GUID& guid) {
  OLECHAR wide[40];
  if (StringFromGUID2(guid, wide, 40) == 0) return String();
  char name[40];
  int n = 0;
  // The braced form has 38 characters plus the terminator and fits into 40. Of its 32 hex digits
  // 30 are kept, within the 31-character limit for element names:
  // {00112233-4455-6677-8899-AABBCCDDEEFF} gives 00112233445566778899AABBCCDDEE. GUIDs that differ
  // only in the last byte get the same name.
  for (int i = 0; wide[i] != 0 && n < 30; ++i) {
    if (wide[i] == u'{' || wide[i] == u'}' || wide[i] == u'-') continue;
    name[n++] = static_cast<char>(wide[i]);
  }
  name[n] = '\0';
  return String(name);
}
