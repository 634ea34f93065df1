// The compound-file reader (libgsf decodes the format), the in-memory tree, and the small
// helpers shared by the storage sources: names, UTF conversions, errno mapping.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/taskmem.h"
#include "storage_internal.h"

// After our headers: glib defines TRUE and FALSE as macros.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

// ---- names and text ------------------------------------------------------------------------

bool toUtf8(const std::u16string& in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

bool toUtf16(const std::string& in, std::u16string* out) {
  out->clear();
  size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= in.size()) return false;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) {
      auto cb = static_cast<unsigned char>(in[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

char16_t foldChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  return c;
}

bool namesEqual(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && foldChar(a[i]) != foldChar(b[i])) return false;  // folds only where they differ
  return true;
}

std::u16string foldName(const std::u16string& name) {
  std::u16string folded = name;
  for (char16_t& c : folded) c = foldChar(c);
  return folded;
}

LPOLESTR taskString(const std::u16string& s) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(OLECHAR));
  p[s.size()] = 0;
  return p;
}

HRESULT errnoToStg(int err, bool writing) {
  switch (err) {
    case 0: return S_OK;
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case ENAMETOOLONG: return STG_E_PATHNOTFOUND;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EACCES:
    case EPERM:
    case EISDIR: return STG_E_ACCESSDENIED;
    case EROFS: return STG_E_DISKISWRITEPROTECTED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return STG_E_MEDIUMFULL;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return STG_E_LOCKVIOLATION;
    case ETXTBSY:
    case EBUSY: return STG_E_SHAREVIOLATION;
    default: return writing ? STG_E_WRITEFAULT : STG_E_READFAULT;
  }
}

FILETIME fileTimeNow() {
  using namespace std::chrono;
  // 100 ns ticks between 1601-01-01 and 1970-01-01.
  constexpr ULONGLONG kEpochDelta = 116444736000000000ull;
  auto ticks = static_cast<ULONGLONG>(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100);
  ULONGLONG ft = ticks + kEpochDelta;
  return FILETIME{static_cast<DWORD>(ft), static_cast<DWORD>(ft >> 32)};
}

// ---- tree ------------------------------------------------------------------------------------

HRESULT Node::read(ULONGLONG at, void* out, size_t n) const {
  if (n == 0) return S_OK;
  if (data) {
    std::memcpy(out, data->data() + at, n);
    return S_OK;
  }
  return stored && stored->read(at, out, n) ? S_OK : STG_E_DOCFILECORRUPT;
}

HRESULT Node::writableData(std::vector<unsigned char>** out) {
  try {
    if (!data) {
      auto fresh = std::make_shared<std::vector<unsigned char>>();
      if (stored) {
        fresh->resize(static_cast<size_t>(stored->size()));
        if (!stored->read(0, fresh->data(), fresh->size())) return STG_E_DOCFILECORRUPT;
      }
      data = std::move(fresh);
      stored.reset();
    } else if (data.use_count() > 1) {
      data = std::make_shared<std::vector<unsigned char>>(*data);
    }
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  *out = data.get();
  return S_OK;
}

Node* Node::find(const std::u16string& childName) const {
  auto it = children_.find(foldName(childName));
  return it == children_.end() ? nullptr : it->second.get();
}

Node* Node::add(std::unique_ptr<Node> child) {
  auto [it, added] = children_.try_emplace(foldName(child->name));
  if (!added) return nullptr;
  it->second = std::move(child);
  return it->second.get();
}

std::unique_ptr<Node> Node::remove(const Node* child) {
  auto it = children_.find(foldName(child->name));
  if (it == children_.end() || it->second.get() != child) return nullptr;
  std::unique_ptr<Node> out = std::move(it->second);
  children_.erase(it);
  return out;
}

bool Node::rename(Node* child, std::u16string newName) {
  std::u16string key = foldName(newName);
  auto there = children_.find(key);
  if (there != children_.end() && there->second.get() != child) return false;
  auto entry = children_.extract(foldName(child->name));
  if (entry.empty()) return false;
  entry.key() = std::move(key);
  entry.mapped()->name = std::move(newName);
  children_.insert(std::move(entry));
  return true;
}

std::unique_ptr<Node> Node::clone() const {
  auto n = std::make_unique<Node>();
  n->name = name;
  n->assignContent(*this);
  return n;
}

void Node::assignContent(const Node& from) {
  type = from.type;
  clsid = from.clsid;
  stateBits = from.stateBits;
  ctime = from.ctime;
  mtime = from.mtime;
  atime = from.atime;
  data = from.data;
  stored = from.stored;
  std::map<std::u16string, std::unique_ptr<Node>, FoldedOrder> copies;
  for (const auto& [key, c] : from.children_) copies.emplace_hint(copies.end(), key, c->clone());
  children_ = std::move(copies);
}

std::vector<const Node*> Node::sortedChildren() const {
  std::vector<const Node*> out;
  out.reserve(children_.size());
  for (const auto& entry : children_) out.push_back(entry.second.get());
  return out;
}

// ---- codec -----------------------------------------------------------------------------------

namespace {

// Deeper trees than this are refused as damage: no real file nests so deep, and the walk
// recurses once per level.
constexpr int kMaxDepth = 256;

void ensureGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // Damaged files are answered with a result code; the codec's own complaints about them
    // would only clutter the process's error output.
    auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    g_log_set_handler("libgsf:msole", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), quiet, nullptr);
    g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), quiet, nullptr);
  });
}

template <class T>
struct GObjectRef {
  T* p = nullptr;
  explicit GObjectRef(T* q = nullptr) : p(q) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

DWORD le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD le16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

GUID guidFromBytes(const guint8 in[16]) {
  GUID g{};
  g.Data1 = le32(in);
  g.Data2 = le16(in + 4);
  g.Data3 = le16(in + 6);
  std::memcpy(g.Data4, in + 8, 8);
  return g;
}

// Header checks made before the codec sees the bytes, so that no count in the header makes it
// reserve more than the file could hold. `b` holds the first 512 bytes of a file of `size`.
HRESULT checkHeader(const unsigned char* b, size_t have, ULONGLONG size) {
  if (have < 8 || std::memcmp(b, kSignature, 8) != 0) return STG_E_FILEALREADYEXISTS;
  if (have < 512 || size < 512) return STG_E_INVALIDHEADER;
  WORD major = le16(b + 0x1A), order = le16(b + 0x1C), shift = le16(b + 0x1E), miniShift = le16(b + 0x20);
  if (order != 0xFFFE || miniShift != 6 || le32(b + 0x38) != 4096) return STG_E_INVALIDHEADER;
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
  ULONGLONG sector = ULONGLONG{1} << shift;
  if (size < sector * 2) return STG_E_INVALIDHEADER;
  ULONGLONG sectors = size / sector;
  if (le32(b + 0x2C) > sectors || le32(b + 0x40) > sectors || le32(b + 0x48) > sectors) return STG_E_INVALIDHEADER;
  return S_OK;
}

constexpr DWORD kNoStream = 0xFFFFFFFF;

// Where the root's directory entry lies: the first entry of the first directory sector.
ULONGLONG rootEntryOffset(const unsigned char* header) {
  ULONGLONG sector = ULONGLONG{1} << le16(header + 0x1E);
  return (ULONGLONG{le32(header + 0x30)} + 1) * sector;
}

// The root entry has no siblings in a sound file. The codec would still walk siblings it
// names, but with no parent to hang them on, and lose them (a leak per damaged file): such a
// directory is refused here. `entry` holds the root entry's 128 bytes, null when it lies
// outside the file (which the codec refuses by itself).
HRESULT checkRootEntry(const unsigned char* entry) {
  if (entry == nullptr) return S_OK;
  return le32(entry + 0x44) == kNoStream && le32(entry + 0x48) == kNoStream ? S_OK : STG_E_DOCFILECORRUPT;
}

// The source of a loaded tree: the codec's view of it and the bytes or file behind it, shared
// by every stream still reading from there.
struct LoadedFile {
  std::mutex mu;  // the codec's objects are not thread-safe
  std::vector<unsigned char> bytes;
  int fd = -1;
  GObjectRef<GsfInfile> ole;
  ~LoadedFile() {
    if (ole.p) g_object_unref(ole.p);
    ole.p = nullptr;
    if (fd >= 0) ::close(fd);
  }
};

class LoadedStream final : public StoredBytes {
 public:
  LoadedStream(std::shared_ptr<LoadedFile> file, GsfInput* input)
      : file_(std::move(file)), input_(input), size_(static_cast<ULONGLONG>(gsf_input_size(input))) {}
  ULONGLONG size() const override { return size_; }
  bool read(ULONGLONG at, void* out, size_t n) override {
    std::lock_guard lock(file_->mu);
    return !gsf_input_seek(input_.p, static_cast<gsf_off_t>(at), G_SEEK_SET) &&
           gsf_input_read(input_.p, n, static_cast<guint8*>(out)) != nullptr;
  }

 private:
  std::shared_ptr<LoadedFile> file_;  // outlives input_
  GObjectRef<GsfInput> input_;
  ULONGLONG size_;
};

// ---- an input of the codec on a file descriptor -----------------------------------------
// Reads with pread on a descriptor the LoadedFile owns; duplicates (one per stream) share it.
// The codec reads its tables a sector at a time and the mini stream 64 bytes at a time, so
// small reads are served from a window read ahead once; large reads go straight to the target.

constexpr size_t kReadWindow = 16 * 1024;  // per stream that reads in small pieces

struct ReadWindow {
  std::unique_ptr<guint8[]> bytes{new guint8[kReadWindow]};  // never zero-filled: only `have` bytes are read
  size_t have = 0;  // the file's bytes from `at` that the last fill got
  gsf_off_t at = 0;
  std::vector<guint8> scratch;  // large reads without a target buffer
};

struct FdInput {
  GsfInput base;
  int fd;
  ReadWindow* window;  // made at the first read
};
struct FdInputClass {
  GsfInputClass base;
};

GType fdInputType();
GObjectClass* g_fdInputParent = nullptr;

GsfInput* fdInputNew(int fd, gsf_off_t size) {
  auto* in = static_cast<FdInput*>(g_object_new(fdInputType(), nullptr));
  in->fd = fd;
  gsf_input_set_size(&in->base, size);
  return &in->base;
}

GsfInput* fdInputDup(GsfInput* input, GError**) {
  return fdInputNew(reinterpret_cast<FdInput*>(input)->fd, gsf_input_size(input));
}

// n bytes from `at` into `to`; false on an error or a short file.
bool readFully(int fd, guint8* to, size_t n, gsf_off_t at) {
  for (size_t done = 0; done < n;) {
    ssize_t got = ::pread(fd, to + done, n - done, static_cast<off_t>(at + static_cast<gsf_off_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Fills the window from `at` with as much of the file as it holds (the input's size bounds it).
bool fillWindow(FdInput* in, ReadWindow* w, gsf_off_t at) {
  const gsf_off_t left = std::max<gsf_off_t>(gsf_input_size(&in->base) - at, 0);
  const size_t want = static_cast<size_t>(std::min<gsf_off_t>(left, static_cast<gsf_off_t>(kReadWindow)));
  w->have = 0;
  if (!readFully(in->fd, w->bytes.get(), want, at)) return false;
  w->at = at;
  w->have = want;
  return true;
}

const guint8* fdInputRead(GsfInput* input, size_t n, guint8* buffer) {
  auto* in = reinterpret_cast<FdInput*>(input);
  const gsf_off_t at = gsf_input_tell(input);
  try {
    if (in->window == nullptr) in->window = new ReadWindow();
    ReadWindow* w = in->window;
    if (n >= kReadWindow) {
      if (buffer == nullptr) {
        if (w->scratch.size() < n) w->scratch.resize(n);
        buffer = w->scratch.data();
      }
      return readFully(in->fd, buffer, n, at) ? buffer : nullptr;
    }
    const bool inside = at >= w->at && at + static_cast<gsf_off_t>(n) <= w->at + static_cast<gsf_off_t>(w->have);
    if (!inside && (!fillWindow(in, w, at) || w->have < n)) return nullptr;
    const guint8* from = w->bytes.get() + (at - w->at);
    if (buffer == nullptr) return from;
    std::memcpy(buffer, from, n);
    return buffer;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

gboolean fdInputSeek(GsfInput*, gsf_off_t, GSeekType) { return FALSE; }  // reads take the offset

void fdInputFinalize(GObject* object) {
  delete reinterpret_cast<FdInput*>(object)->window;
  g_fdInputParent->finalize(object);
}

void fdInputClassInit(gpointer klass, gpointer) {
  g_fdInputParent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  static_cast<GObjectClass*>(klass)->finalize = fdInputFinalize;
  auto* in = static_cast<GsfInputClass*>(klass);
  in->Dup = fdInputDup;
  in->Read = fdInputRead;
  in->Seek = fdInputSeek;
}

void fdInputInit(GTypeInstance* instance, gpointer) {
  auto* in = reinterpret_cast<FdInput*>(instance);
  in->fd = -1;
  in->window = nullptr;
}

GType fdInputType() {
  static const GType type = g_type_register_static_simple(GSF_INPUT_TYPE, "QvxStorageFdInput", sizeof(FdInputClass),
                                                          fdInputClassInit, sizeof(FdInput), fdInputInit, GTypeFlags{});
  return type;
}

struct Decoder {
  std::shared_ptr<LoadedFile> file;
  ULONGLONG budget;  // stream bytes still allowed: together no more than the file's size

  HRESULT walk(GsfInfile* dir, Node* node, int depth) {
    if (depth > kMaxDepth) return STG_E_DOCFILECORRUPT;
    guint8 clsid[16];
    if (GSF_IS_INFILE_MSOLE(dir) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), clsid))
      node->clsid = guidFromBytes(clsid);
    int count = gsf_infile_num_children(dir);
    for (int i = 0; i < count; ++i) {
      // The codec finds a child by walking its list: one walk per child, the name taken from
      // the child itself.
      GsfInput* in = gsf_infile_child_by_index(dir, i);
      if (in == nullptr) return STG_E_DOCFILECORRUPT;
      GObjectRef<GsfInput> held(in);
      const char* raw = gsf_input_name(in);
      auto made = std::make_unique<Node>();
      if (raw == nullptr || !toUtf16(raw, &made->name) || made->name.empty() || made->name.size() > 31)
        return STG_E_DOCFILECORRUPT;
      Node* child = node->add(std::move(made));
      if (child == nullptr) return STG_E_DOCFILECORRUPT;  // two names equal without regard to case
      if (GSF_IS_INFILE(in) && gsf_infile_num_children(GSF_INFILE(in)) >= 0) {
        child->type = STGTY_STORAGE;
        if (HRESULT hr = walk(GSF_INFILE(in), child, depth + 1); FAILED(hr)) return hr;
      } else {
        child->type = STGTY_STREAM;
        gsf_off_t size = gsf_input_size(in);
        if (size < 0 || static_cast<ULONGLONG>(size) > budget) return STG_E_DOCFILECORRUPT;
        budget -= static_cast<ULONGLONG>(size);
        if (size > 0) {
          child->stored = std::make_shared<LoadedStream>(file, held.p);
          held.p = nullptr;
        }
      }
    }
    return S_OK;
  }
};

HRESULT decodeFrom(std::shared_ptr<LoadedFile> file, GsfInput* input, ULONGLONG size, std::unique_ptr<Node>* root) {
  GObjectRef<GsfInput> in(input);
  if (in.p == nullptr) return STG_E_INSUFFICIENTMEMORY;
  GError* err = nullptr;
  file->ole.p = gsf_infile_msole_new(in.p, &err);
  if (err != nullptr) g_error_free(err);
  if (file->ole.p == nullptr) return STG_E_DOCFILECORRUPT;
  auto tree = std::make_unique<Node>();
  tree->name = u"Root Entry";
  Decoder d{file, size};
  try {
    if (HRESULT hr = d.walk(file->ole.p, tree.get(), 0); FAILED(hr)) return hr;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  *root = std::move(tree);
  return S_OK;
}

}  // namespace

HRESULT decodeCompoundFile(std::vector<unsigned char> bytes, std::unique_ptr<Node>* root) {
  root->reset();
  if (HRESULT hr = checkHeader(bytes.data(), bytes.size(), bytes.size()); FAILED(hr)) return hr;
  ULONGLONG entryAt = rootEntryOffset(bytes.data());
  if (HRESULT hr = checkRootEntry(entryAt + 128 <= bytes.size() ? bytes.data() + entryAt : nullptr); FAILED(hr))
    return hr;
  ensureGsf();
  auto file = std::make_shared<LoadedFile>();
  file->bytes = std::move(bytes);
  GsfInput* in = gsf_input_memory_new(file->bytes.data(), static_cast<gsf_off_t>(file->bytes.size()), FALSE);
  return decodeFrom(file, in, file->bytes.size(), root);
}

HRESULT decodeCompoundFile(int fd, std::unique_ptr<Node>* root) {
  root->reset();
  auto file = std::make_shared<LoadedFile>();
  file->fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return errnoToStg(errno, false);
  // Larger files are no compound files we could address.
  const auto size = static_cast<ULONGLONG>(st.st_size);
  if (size > 0x100000000ull) return STG_E_INSUFFICIENTMEMORY;
  unsigned char header[512];
  ssize_t got = ::pread(fd, header, sizeof header, 0);
  if (got < 0) return errnoToStg(errno, false);
  if (HRESULT hr = checkHeader(header, static_cast<size_t>(got), size); FAILED(hr)) return hr;
  unsigned char entry[128];
  ULONGLONG entryAt = rootEntryOffset(header);
  bool inFile = entryAt + sizeof entry <= size &&
                ::pread(fd, entry, sizeof entry, static_cast<off_t>(entryAt)) == static_cast<ssize_t>(sizeof entry);
  if (HRESULT hr = checkRootEntry(inFile ? entry : nullptr); FAILED(hr)) return hr;
  ensureGsf();
  return decodeFrom(file, fdInputNew(fd, static_cast<gsf_off_t>(size)), size, root);
}

}  // namespace platform::storage
