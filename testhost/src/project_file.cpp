// The simulated project's stored data and its project file: the objects' storages live in one
// compound file in memory; save writes them with each object's record into a compound file on
// disk, load reads such a file back.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/crt.h"
#include "platform/files.h"
#include "testhost/object_context.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace testhost {

namespace {

// A project file has the streams "project" (tag, version, object count) and "links" at its root,
// plus one storage per object named obj0000, obj0001 and so on. Each of those holds a stream
// "object" with the record and a storage "data" with a copy of the object's stored data. Both save
// and load find these by the constants below, so changing one makes files already saved
// unreadable.
constexpr char kProjectStream[] = "project";
constexpr char kObjectStream[] = "object";
constexpr char kDataStorage[] = "data";
constexpr char kLinksStream[] = "links";
constexpr char kProjectTag[] = "QVX test project";
// Load accepts this number alone. The records carry no field tags, so any change to the order or
// width of a field needs a new number, and files with the old one are then refused.
constexpr DWORD kFormatVersion = 1;
// The start of the name of the new file a save writes beside the project file.
constexpr char kBesidePrefix[] = ".~host.";
// Larger streams are no record of ours; reading them whole would only waste memory.
constexpr ULONG kMaxRecordBytes = 1u << 20;

// Compound files demand exclusive sharing for streams and storages inside another storage, so both
// modes carry it, the reading one too.
constexpr DWORD kOpenExclusive = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Widens char by char without decoding, which is exact for the ASCII stream and storage names used
// here.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Four digits are a minimum, not a limit: 7 gives "obj0007" and 12345 gives "obj12345". Even the
// largest index stays within the 31 characters a compound file allows for a name.
std::string slotName(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "obj%04zu", index);
  return name;
}

// Little-endian record fields.
class RecordWriter {
 public:
  // Shifting makes the bytes independent of the host's byte order: 0x01020304 is stored as 04 03
  // 02 01.
  void u32(DWORD v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void u16(WORD v) {
    m_bytes.push_back(static_cast<char>(v & 0xFF));
    m_bytes.push_back(static_cast<char>(v >> 8));
  }
  // The first three parts are integers and go little-endian, while Data4 is already a byte array
  // and is copied as it stands; together 16 bytes.
  void guid(const GUID& g) {
    u32(g.Data1);
    u16(g.Data2);
    u16(g.Data3);
    m_bytes.append(reinterpret_cast<const char*>(g.Data4), sizeof g.Data4);
  }
  // The length is in bytes and no terminator follows, so "abc" takes 7 bytes: 03 00 00 00 61 62
  // 63.
  void text(const std::string& s) {
    u32(static_cast<DWORD>(s.size()));
    m_bytes += s;
  }
  void time(const FILETIME& t) {
    u32(t.dwLowDateTime);
    u32(t.dwHighDateTime);
  }
  // The count is in UTF-16 units, not bytes: two units take 4 + 4 = 8 bytes.
  void wideText(const std::u16string& s) {
    u32(static_cast<DWORD>(s.size()));
    for (const char16_t c : s) u16(c);
  }
  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

// Reads what RecordWriter wrote; after the first short read every field reads as 0 and ok()
// is false.
class RecordReader {
 public:
  // Keeps a reference, not a copy, so the string must outlive the reader and stay unchanged while
  // it is read.
  explicit RecordReader(const std::string& bytes) : m_bytes(bytes) {}
  bool ok() const { return m_ok; }
  // Callers need this beside ok(): a record with bytes left over after its last field has passed
  // every read and is still refused.
  bool atEnd() const { return m_pos == m_bytes.size(); }
  DWORD u32() {
    const unsigned char* p = take(4);
    // The top byte is cast before its shift because as an int a value of 0x80 or more would be
    // shifted into the sign bit.
    return p ? static_cast<DWORD>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24)) : 0;
  }
  WORD u16() {
    const unsigned char* p = take(2);
    return p ? static_cast<WORD>(p[0] | (p[1] << 8)) : 0;
  }
  GUID guid() {
    GUID g{};
    g.Data1 = u32();
    g.Data2 = u16();
    g.Data3 = u16();
    if (const unsigned char* p = take(sizeof g.Data4)) std::memcpy(g.Data4, p, sizeof g.Data4);
    return g;
  }
  std::string text() {
    const DWORD n = u32();
    // The stored length is checked against the bytes left before the string is built, so an absurd
    // length fails without an allocation. A length of 0 is valid even at the end of the record and
    // gives an empty string.
    const unsigned char* p = take(n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
  }
  FILETIME time() {
    FILETIME t{};
    t.dwLowDateTime = u32();
    t.dwHighDateTime = u32();
    return t;
  }
  std::u16string wideText() {
    const DWORD n = u32();
    std::u16string s;
    // Testing ok() in each round stops the loop at the first short read, so a false count costs no
    // more than the bytes that are there.
    for (DWORD i = 0; i < n && ok(); ++i) s.push_back(static_cast<char16_t>(u16()));
    return s;
  }

 private:
  const unsigned char* take(std::size_t n) {
    // The position never passes the size, so the subtraction cannot wrap, whereas m_pos + n could.
    // With 10 bytes, position 8 and n = 4, 4 > 2 fails: the position stays at 8 and every later
    // read fails too.
    if (!m_ok || n > m_bytes.size() - m_pos) {
      m_ok = false;
      return nullptr;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_pos);
    m_pos += n;
    return p;
  }

  const std::string& m_bytes;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

// The order of these calls is the record's format; readObjectRecord must make the matching reads
// in the same order.
std::string objectRecord(const GUID& id, const ProjectObject& o) {
  RecordWriter w;
  w.guid(id);
  w.text(o.name);
  w.u32(static_cast<DWORD>(o.objClass));
  w.guid(o.super);
  w.guid(o.linkedParent);
  w.guid(o.type);
  w.time(o.modified);
  w.u32(o.stateFlags);
  w.u32(o.logicalAddress);
  w.guid(o.instanceIdent);
  w.u32(static_cast<DWORD>(o.versionEntries.size()));
  for (const VersionEntry& e : o.versionEntries) {
    w.text(e.name);
    w.guid(e.stamp.guid);
    w.u16(e.stamp.major);
    w.u16(e.stamp.minor);
    w.time(e.time);
    w.u32(e.flags);
  }
  return w.bytes();
}

// Fills `id` and `o` as it goes, so after a false return they hold partial data and must be thrown
// away, as load does with its locals.
bool readObjectRecord(const std::string& bytes, GUID& id, ProjectObject& o) {
  RecordReader r(bytes);
  id = r.guid();
  o.name = r.text();
  o.objClass = static_cast<LONG>(r.u32());
  o.super = r.guid();
  o.linkedParent = r.guid();
  o.type = r.guid();
  o.modified = r.time();
  o.stateFlags = r.u32();
  o.logicalAddress = r.u32();
  o.instanceIdent = r.guid();
  const DWORD count = r.u32();
  // Nothing is reserved from the stored count. An entry takes at least 36 bytes (4 + 16 + 2 + 2 +
  // 8 + 4), so the record's size bounds the list whatever the count says.
  for (DWORD i = 0; i < count && r.ok(); ++i) {
    std::string name = r.text();
    QVX_VersionStamp stamp{};
    stamp.guid = r.guid();
    stamp.major = r.u16();
    stamp.minor = r.u16();
    const FILETIME time = r.time();
    const DWORD flags = r.u32();
    o.versionEntries.emplace_back(std::move(name), stamp, time, flags);
  }
  return r.ok() && r.atEnd();
}

// The made links: the next id, their count, then per link its id and fields.
std::string linksRecord(DWORD nextId, const std::map<DWORD, ProjectLink>& links) {
  RecordWriter w;
  w.u32(nextId);
  w.u32(static_cast<DWORD>(links.size()));
  // The map yields ascending ids, so the same links always give the same bytes.
  for (const auto& [id, link] : links) {
    w.u32(id);
    w.guid(link.source);
    w.guid(link.destination);
    w.u32(static_cast<DWORD>(link.sort));
    w.u32(link.type);
    w.u16(link.dataType);
    w.wideText(link.dataText);
  }
  return w.bytes();
}

bool readLinksRecord(const std::string& bytes, DWORD& nextId, std::map<DWORD, ProjectLink>& links) {
  RecordReader r(bytes);
  nextId = r.u32();
  const DWORD count = r.u32();
  for (DWORD i = 0; i < count && r.ok(); ++i) {
    const DWORD id = r.u32();
    ProjectLink link;
    link.source = r.guid();
    link.destination = r.guid();
    link.sort = static_cast<LONG>(r.u32());
    link.type = r.u32();
    link.dataType = r.u16();
    link.dataText = r.wideText();
    // Each id must lie from kFirstMadeLink up to but not including nextId, and occur once. That
    // keeps nextId free for the next link: if it is kFirstMadeLink + 2, just the two ids before it
    // can appear.
    if (id < kFirstMadeLink || id >= nextId || !links.emplace(id, std::move(link)).second) return false;
  }
  return r.ok() && r.atEnd();
}

HRESULT writeStream(IStorage* storage, const char* name, const std::string& bytes) {
  CComPtr<IStream> stream;
  HRESULT hr = storage->CreateStream(wide(name).c_str(), kOpenExclusive | STGM_CREATE, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  // Write can report success for fewer bytes than asked, so the count is compared as well.
  return written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

// Replaces the contents of `bytes`. A missing stream comes back as STG_E_FILENOTFOUND unchanged,
// because load treats it as corruption for some streams and as normal for "links".
HRESULT readStream(IStorage* storage, const char* name, std::string& bytes) {
  CComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(wide(name).c_str(), nullptr, kReadExclusive, 0, &stream);
  if (FAILED(hr)) return hr;
  STATSTG stat{};
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  // The limit is tested before the resize, so the size claimed by the file cannot force a large
  // allocation.
  if (stat.cbSize.QuadPart > kMaxRecordBytes) return STG_E_DOCFILECORRUPT;
  bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
  ULONG read = 0;
  // An empty stream skips the read; `read` stays 0, equals the size, and the result is S_OK.
  hr = bytes.empty() ? S_OK : stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  if (FAILED(hr)) return hr;
  return read == bytes.size() ? S_OK : STG_E_READFAULT;
}

HRESULT createMemoryStorage(CComPtr<IStorage>& root) {
  CComPtr<ILockBytes> bytes;
  // TRUE ties the global memory to the lock bytes, which free it on their last release. The
  // storage keeps its own reference to them, so the local pointer may go at return.
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
  if (FAILED(hr)) return hr;
  return StgCreateDocfileOnILockBytes(bytes, kOpenExclusive | STGM_CREATE, 0, &root);
}

// The whole compound file held by memory lock bytes.
HRESULT bytesOf(ILockBytes* memory, std::vector<char>& bytes) {
  STATSTG stat{};
  HRESULT hr = memory->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  // ReadAt takes a 32-bit count, so a larger file could not be fetched by the single call below.
  if (stat.cbSize.QuadPart > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
  bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
  ULONG read = 0;
  hr = memory->ReadAt(ULARGE_INTEGER{}, bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  if (FAILED(hr)) return hr;
  return read == bytes.size() ? S_OK : STG_E_READFAULT;
}

HRESULT writeFailure(int err) { return err == ENOSPC || err == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT; }

// A new file beside the project file, created for its owner alone and exclusively (no link
// followed) under a name nobody can foresee (PlatformCreateBeside), written through the
// descriptor of its creation and put in place by the platform's one put-in-place. A file not
// put in place goes with the object.
class BesideFile {
 public:
  explicit BesideFile(const std::string& target) {
    // A constructor cannot return the failure, so errno is kept at once, before another call can
    // change it, and putInPlace reports it.
    if (!PlatformCreateBeside(target.c_str(), kBesidePrefix, m_file, m_name)) m_error = errno;
  }
  ~BesideFile() {
    // The handle is still valid here if the file was never handed to ReplaceOpenFileA, for
    // instance after a failed write.
    if (m_file.valid()) (void)DeleteOpenFileA(m_name.c_str(), m_file.get());
  }
  // A copy would delete the same file a second time.
  BesideFile(const BesideFile&) = delete;
  BesideFile& operator=(const BesideFile&) = delete;

  // Writes `bytes` and puts the file in the place of `target`; the platform syncs and closes it,
  // each checked, before the rename, so a failed save leaves the target as it was.
  HRESULT putInPlace(const std::string& target, const std::vector<char>& bytes) {
    if (!m_file.valid()) return m_error == EACCES ? STG_E_ACCESSDENIED : writeFailure(m_error);
    // A short write counts as a failure. Returning here leaves m_file valid, so the destructor
    // removes the partial file.
    if (!bytes.empty() && _write(m_file.get(), bytes.data(), static_cast<unsigned>(bytes.size())) !=
                              static_cast<int>(bytes.size()))
      return writeFailure(errno);
    // The file goes with the call whatever the outcome.
    if (!ReplaceOpenFileA(target.c_str(), m_name.c_str(), m_file)) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
  }

 private:
  std::string m_name;
  UniqueCrtFile m_file;
  int m_error = 0;
};

}  // namespace

CHostProject::~CHostProject() {
  // Callers may still hold references to the service, which knows the project by a plain pointer;
  // clearing it keeps them from reaching a destroyed project.
  if (m_notificationService) m_notificationService->setProject(nullptr);
}

// Made on first request and under the lock, so concurrent callers share one service. If making it
// fails the result is null and the next call tries again.
CComPtr<CHostNotificationService> CHostProject::notificationService() {
  std::lock_guard lock(m_mutex);
  if (!m_notificationService) {
    m_notificationService = make<CHostNotificationService>();
    if (m_notificationService) m_notificationService->setProject(this);
  }
  return m_notificationService;
}

CComPtr<IMC_Context> CHostProject::contextOf(const GUID& id, bool offerNotify) {
  {
    // The lock covers just the lookup, so the id was known at that moment; the object may be gone
    // by the time the context is used.
    std::lock_guard lock(m_mutex);
    if (m_objects.count(id) == 0) return nullptr;
  }
  CComPtr<CIndexedObjectContext> context = make<CIndexedObjectContext>();
  if (!context) return nullptr;
  context->init(this, id, offerNotify);
  return CComPtr<IMC_Context>(context.p);
}

// The caller holds m_mutex. The number of slots serves as the next index, so with three slots the
// new one is "obj0003". This relies on slots not being erased singly, since a smaller count would
// hand out a name still in use.
std::string CHostProject::slotOf(const GUID& id) {
  auto it = m_slots.find(id);
  if (it != m_slots.end()) return it->second;
  std::string name = slotName(m_slots.size());
  m_slots.emplace(id, name);
  return name;
}

// The caller holds m_storageMutex, which guards the creation on first use. The caller receives a
// reference of its own.
HRESULT CHostProject::dataRoot(IStorage** ppRoot) {
  if (!m_dataRoot) {
    const HRESULT hr = createMemoryStorage(m_dataRoot);
    if (FAILED(hr)) return hr;
  }
  return m_dataRoot.CopyTo(ppRoot);
}

CComPtr<IStorage> CHostProject::objectStorage(const GUID& id) {
  // Lock order is m_storageMutex first, then m_mutex, here as in save and load; taking them the
  // other way round could deadlock.
  std::lock_guard storageLock(m_storageMutex);
  std::string slot;
  {
    std::lock_guard lock(m_mutex);
    if (m_objects.count(id) == 0) return nullptr;
    slot = slotOf(id);
  }
  CComPtr<IStorage> root;
  if (FAILED(dataRoot(&root))) return nullptr;
  CComPtr<IStorage> storage;
  const std::u16string name = wide(slot);
  HRESULT hr = root->OpenStorage(name.c_str(), nullptr, kOpenExclusive, nullptr, 0, &storage);
  // Only a missing storage is created. Any other failure, such as the storage still being open
  // from an earlier call, gives null.
  if (hr == STG_E_FILENOTFOUND) hr = root->CreateStorage(name.c_str(), kOpenExclusive, 0, 0, &storage);
  return SUCCEEDED(hr) ? storage : nullptr;
}

HRESULT CHostProject::save(const std::string& path) {
  std::lock_guard storageLock(m_storageMutex);
  std::map<GUID, ProjectObject> objects;
  std::map<GUID, std::string> slots;
  std::string links;
  {
    // The maps are copied under m_mutex and the lock is dropped, so the slow writing below does
    // not block users of the objects. m_storageMutex stays held to keep the stored data still.
    std::lock_guard lock(m_mutex);
    objects = m_objects;
    slots = m_slots;
    links = linksRecord(m_nextLinkId, m_links);
  }
  // The file is made in memory and put in the old one's place whole: a save that fails half way
  // (a full disk) leaves the project file as it was.
  CComPtr<ILockBytes> memory;
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, &memory);
  if (FAILED(hr)) return hr;
  CComPtr<IStorage> file;
  hr = StgCreateDocfileOnILockBytes(memory, kOpenExclusive | STGM_CREATE, 0, &file);
  if (FAILED(hr)) return hr;
  RecordWriter header;
  header.text(kProjectTag);
  header.u32(kFormatVersion);
  header.u32(static_cast<DWORD>(objects.size()));
  hr = writeStream(file, kProjectStream, header.bytes());
  if (FAILED(hr)) return hr;
  hr = writeStream(file, kLinksStream, links);
  if (FAILED(hr)) return hr;

  std::size_t index = 0;
  for (const auto& [id, object] : objects) {
    CComPtr<IStorage> entry;
    // Storages are numbered afresh in map order, so an object kept in memory under obj0005 may be
    // written as obj0002. Its data must therefore be looked up through `slots`, not by this index.
    hr = file->CreateStorage(wide(slotName(index++)).c_str(), kOpenExclusive, 0, 0, &entry);
    if (FAILED(hr)) return hr;
    hr = writeStream(entry, kObjectStream, objectRecord(id, object));
    if (FAILED(hr)) return hr;
    CComPtr<IStorage> data;
    // Created even if there is nothing to copy, because load refuses an object without it.
    hr = entry->CreateStorage(wide(kDataStorage).c_str(), kOpenExclusive, 0, 0, &data);
    if (FAILED(hr)) return hr;
    auto slot = slots.find(id);
    if (slot == slots.end() || !m_dataRoot) continue;
    CComPtr<IStorage> stored;
    // The exclusive open fails while someone still holds this object's storage, and the save fails
    // with it.
    hr = m_dataRoot->OpenStorage(wide(slot->second).c_str(), nullptr, kReadExclusive, nullptr, 0, &stored);
    // A slot is recorded before its storage is created, so a name without a storage is possible
    // and means no data.
    if (hr == STG_E_FILENOTFOUND) continue;
    if (FAILED(hr)) return hr;
    hr = stored->CopyTo(0, nullptr, nullptr, data);
    if (FAILED(hr)) return hr;
  }
  // Commit and release come before the bytes are read, so the copy holds the finished compound
  // file.
  hr = file->Commit(STGC_DEFAULT);
  if (FAILED(hr)) return hr;
  file.Release();
  std::vector<char> bytes;
  hr = bytesOf(memory, bytes);
  if (FAILED(hr)) return hr;
  BesideFile beside(path);
  return beside.putInPlace(path, bytes);
}

// Everything is read into locals and a new memory storage, and the members are replaced at the
// very end, so a failed load leaves the project as it was.
HRESULT CHostProject::load(const std::string& path) {
  std::lock_guard storageLock(m_storageMutex);
  CComPtr<IStorage> file;
  HRESULT hr = StgOpenStorage(wide(path).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &file);
  if (FAILED(hr)) return hr;
  std::string headerBytes;
  hr = readStream(file, kProjectStream, headerBytes);
  // Passing on "not found" would suggest that the project file itself is missing, while here it
  // was opened and lacks a required part.
  if (FAILED(hr)) return hr == STG_E_FILENOTFOUND ? STG_E_DOCFILECORRUPT : hr;
  RecordReader header(headerBytes);
  // With a wrong tag the version is not read and `count` takes the wrong bytes, which does no harm
  // as the check below returns before it is used.
  const bool tagged = header.text() == kProjectTag && header.u32() == kFormatVersion;
  const DWORD count = header.u32();
  if (!tagged || !header.ok() || !header.atEnd()) return STG_E_DOCFILECORRUPT;

  CComPtr<IStorage> root;
  hr = createMemoryStorage(root);
  if (FAILED(hr)) return hr;
  std::map<GUID, ProjectObject> objects;
  std::map<GUID, std::string> slots;
  for (DWORD i = 0; i < count; ++i) {
    const std::string slot = slotName(i);
    CComPtr<IStorage> entry;
    hr = file->OpenStorage(wide(slot).c_str(), nullptr, kReadExclusive, nullptr, 0, &entry);
    if (FAILED(hr)) return hr == STG_E_FILENOTFOUND ? STG_E_DOCFILECORRUPT : hr;
    std::string record;
    hr = readStream(entry, kObjectStream, record);
    if (FAILED(hr)) return hr == STG_E_FILENOTFOUND ? STG_E_DOCFILECORRUPT : hr;
    GUID id{};
    ProjectObject object;
    // Two records with one id would otherwise lose the second object silently, as emplace keeps
    // the first.
    if (!readObjectRecord(record, id, object) || objects.count(id) != 0) return STG_E_DOCFILECORRUPT;
    CComPtr<IStorage> data;
    hr = entry->OpenStorage(wide(kDataStorage).c_str(), nullptr, kReadExclusive, nullptr, 0, &data);
    if (FAILED(hr)) return hr == STG_E_FILENOTFOUND ? STG_E_DOCFILECORRUPT : hr;
    CComPtr<IStorage> stored;
    hr = root->CreateStorage(wide(slot).c_str(), kOpenExclusive, 0, 0, &stored);
    if (SUCCEEDED(hr)) hr = data->CopyTo(0, nullptr, nullptr, stored);
    if (FAILED(hr)) return hr;
    objects.emplace(id, std::move(object));
    // The slot names match the storages just made in the new root. After loading three objects,
    // obj0000 to obj0002 are taken and slotOf continues with obj0003.
    slots.emplace(id, slot);
  }
  // A file of a project that never made links has no stream "links".
  DWORD nextLinkId = kFirstMadeLink;
  std::map<DWORD, ProjectLink> links;
  std::string linkBytes;
  hr = readStream(file, kLinksStream, linkBytes);
  if (FAILED(hr) && hr != STG_E_FILENOTFOUND) return hr;
  if (SUCCEEDED(hr) && !readLinksRecord(linkBytes, nextLinkId, links)) return STG_E_DOCFILECORRUPT;
  // Objects, slots, links and data root change under one hold of m_mutex, so nobody who takes it
  // sees new objects with old slots. The two replace calls run with it held.
  std::lock_guard lock(m_mutex);
  replaceObjects(std::move(objects));
  m_slots = std::move(slots);
  replaceLinks(std::move(links));
  m_nextLinkId = nextLinkId;
  m_dataRoot = root;
  return S_OK;
}

}  // namespace testhost
