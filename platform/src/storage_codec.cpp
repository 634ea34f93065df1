// The compound-file codec (libgsf reads and writes the format), the in-memory tree, and the
// small helpers shared by the storage sources: names, UTF conversions, errno mapping.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/taskmem.h"
#include "storage_internal.h"

// After our headers: glib defines TRUE and FALSE as macros.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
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

bool nameLess(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = foldChar(a[i]), y = foldChar(b[i]);
    if (x != y) return x < y;
  }
  return false;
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
  for (const auto& c : children)
    if (namesEqual(c->name, childName)) return c.get();
  return nullptr;
}

int Node::indexOf(const Node* child) const {
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i].get() == child) return static_cast<int>(i);
  return -1;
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
  std::vector<std::unique_ptr<Node>> copies;
  copies.reserve(from.children.size());
  for (const auto& c : from.children) copies.push_back(c->clone());
  children = std::move(copies);
}

std::vector<const Node*> Node::sortedChildren() const {
  std::vector<const Node*> out;
  out.reserve(children.size());
  for (const auto& c : children) out.push_back(c.get());
  std::sort(out.begin(), out.end(), [](const Node* a, const Node* b) { return nameLess(a->name, b->name); });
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

void guidToBytes(const GUID& g, guint8 out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<guint8>(g.Data1 >> (8 * i));
  out[4] = static_cast<guint8>(g.Data2);
  out[5] = static_cast<guint8>(g.Data2 >> 8);
  out[6] = static_cast<guint8>(g.Data3);
  out[7] = static_cast<guint8>(g.Data3 >> 8);
  std::memcpy(out + 8, g.Data4, 8);
}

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

// ---- an output of the codec on a file descriptor ----------------------------------------
// Writes with the caller's pwrite at the codec's offset, keeping the errno of the first failed
// write. After a failure later writes are dropped but reported done: the codec loops on a write
// that makes no progress (a full disk would hang the save), and the file is discarded anyway.
// The codec writes its tables in pieces of a few bytes: writes that continue one another
// gather in a buffer and reach the file together; large writes go straight to the file.

constexpr size_t kWriteBehind = 64 * 1024;

struct WriteBehind {
  std::unique_ptr<guint8[]> bytes{new (std::nothrow) guint8[kWriteBehind]};  // never zero-filled
  size_t have = 0;
  gsf_off_t at = 0;  // where bytes[0] belongs in the file
};

struct FdOutput {
  GsfOutput base;
  int fd;
  int err;
  FdWriteFn write;
  WriteBehind* pending;  // made at the first small write
};
struct FdOutputClass {
  GsfOutputClass base;
};

GObjectClass* g_fdOutputParent = nullptr;

// False only for the write that fails first.
bool writeFully(FdOutput* out, const guint8* data, size_t n, gsf_off_t at) {
  if (out->err != 0) return true;
  for (size_t done = 0; done < n;) {
    ssize_t put = out->write(out->fd, reinterpret_cast<const char*>(data) + done, n - done,
                             static_cast<off_t>(at + static_cast<gsf_off_t>(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      out->err = put < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool flushPending(FdOutput* out) {
  WriteBehind* w = out->pending;
  if (w == nullptr || w->have == 0) return true;
  const size_t n = w->have;
  w->have = 0;
  return writeFully(out, w->bytes.get(), n, w->at);
}

gboolean fdOutputWrite(GsfOutput* output, size_t n, const guint8* data) {
  auto* out = reinterpret_cast<FdOutput*>(output);
  const gsf_off_t at = gsf_output_tell(output);
  WriteBehind* w = out->pending;
  if (w != nullptr && w->have > 0 && (at != w->at + static_cast<gsf_off_t>(w->have) || w->have + n > kWriteBehind))
    if (!flushPending(out)) return FALSE;
  if (n >= kWriteBehind) return writeFully(out, data, n, at);
  if (w == nullptr) {
    w = out->pending = new (std::nothrow) WriteBehind();
    if (w == nullptr || w->bytes == nullptr) return writeFully(out, data, n, at);
  }
  if (w->have == 0) w->at = at;
  std::memcpy(w->bytes.get() + w->have, data, n);
  w->have += n;
  return TRUE;
}

gboolean fdOutputSeek(GsfOutput*, gsf_off_t, GSeekType) { return TRUE; }  // writes take the offset
gboolean fdOutputClose(GsfOutput* output) { return flushPending(reinterpret_cast<FdOutput*>(output)); }

void fdOutputFinalize(GObject* object) {
  delete reinterpret_cast<FdOutput*>(object)->pending;
  g_fdOutputParent->finalize(object);
}

void fdOutputClassInit(gpointer klass, gpointer) {
  g_fdOutputParent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  static_cast<GObjectClass*>(klass)->finalize = fdOutputFinalize;
  auto* out = static_cast<GsfOutputClass*>(klass);
  out->Write = fdOutputWrite;
  out->Seek = fdOutputSeek;
  out->Close = fdOutputClose;
}

void fdOutputInit(GTypeInstance* instance, gpointer) {
  auto* out = reinterpret_cast<FdOutput*>(instance);
  out->fd = -1;
  out->err = 0;
  out->write = nullptr;
  out->pending = nullptr;
}

GType fdOutputType() {
  static const GType type = g_type_register_static_simple(GSF_OUTPUT_TYPE, "QvxStorageFdOutput", sizeof(FdOutputClass),
                                                          fdOutputClassInit, sizeof(FdOutput), fdOutputInit, GTypeFlags{});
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
    if (count > 0) node->children.reserve(static_cast<size_t>(count));
    std::unordered_set<std::u16string> names;  // folded, for the case-blind duplicate check
    for (int i = 0; i < count; ++i) {
      const char* raw = gsf_infile_name_by_index(dir, i);
      auto child = std::make_unique<Node>();
      if (raw == nullptr || !toUtf16(raw, &child->name) || child->name.empty() || child->name.size() > 31)
        return STG_E_DOCFILECORRUPT;
      std::u16string folded = child->name;
      for (char16_t& c : folded) c = foldChar(c);
      if (!names.insert(std::move(folded)).second) return STG_E_DOCFILECORRUPT;
      GsfInput* in = gsf_infile_child_by_index(dir, i);
      if (in == nullptr) return STG_E_DOCFILECORRUPT;
      GObjectRef<GsfInput> held(in);
      if (GSF_IS_INFILE(in) && gsf_infile_num_children(GSF_INFILE(in)) >= 0) {
        child->type = STGTY_STORAGE;
        if (HRESULT hr = walk(GSF_INFILE(in), child.get(), depth + 1); FAILED(hr)) return hr;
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
      node->children.push_back(std::move(child));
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

HRESULT writeStream(GsfOutput* out, const Node& c) {
  if (c.size() == 0) return S_OK;
  if (c.data) return gsf_output_write(out, c.data->size(), c.data->data()) ? S_OK : STG_E_WRITEFAULT;
  // Still in the loaded file: through a buffer, piece by piece.
  constexpr size_t kPiece = 1 << 20;
  std::vector<unsigned char> buf;
  try {
    buf.resize(static_cast<size_t>(std::min<ULONGLONG>(c.size(), kPiece)));
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  for (ULONGLONG at = 0; at < c.size();) {
    size_t n = static_cast<size_t>(std::min<ULONGLONG>(c.size() - at, buf.size()));
    if (HRESULT hr = c.read(at, buf.data(), n); FAILED(hr)) return hr;
    if (!gsf_output_write(out, n, buf.data())) return STG_E_WRITEFAULT;
    at += n;
  }
  return S_OK;
}

HRESULT writeChildren(GsfOutfile* dir, const Node& node) {
  for (const Node* c : node.sortedChildren()) {
    std::string name;
    if (!toUtf8(c->name, &name)) return STG_E_INVALIDNAME;
    bool isDir = c->type == STGTY_STORAGE;
    GObjectRef<GsfOutput> out(gsf_outfile_new_child(dir, name.c_str(), isDir));
    if (out.p == nullptr) return STG_E_INSUFFICIENTMEMORY;
    HRESULT hr = S_OK;
    if (isDir) {
      guint8 clsid[16];
      guidToBytes(c->clsid, clsid);
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.p), clsid);
      hr = writeChildren(GSF_OUTFILE(out.p), *c);
    } else {
      hr = writeStream(out.p, *c);
    }
    if (!gsf_output_close(out.p) && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void unrefObject(void* p) { g_object_unref(p); }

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

HRESULT encodeCompoundFile(const Node& root, EncodedFile* out) {
  ensureGsf();
  GObjectRef<GsfOutput> mem(gsf_output_memory_new());
  if (mem.p == nullptr) return STG_E_INSUFFICIENTMEMORY;
  HRESULT hr;
  {
    GObjectRef<GsfOutfile> ole(gsf_outfile_msole_new_full(mem.p, 512, 64));
    if (ole.p == nullptr) return STG_E_INSUFFICIENTMEMORY;
    guint8 clsid[16];
    guidToBytes(root.clsid, clsid);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.p), clsid);
    hr = writeChildren(ole.p, root);
    if (!gsf_output_close(GSF_OUTPUT(ole.p)) && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
  }
  if (FAILED(hr)) return hr;
  out->size = static_cast<size_t>(gsf_output_size(mem.p));
  out->bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem.p));
  if (out->bytes == nullptr) return STG_E_WRITEFAULT;
  out->owner = {mem.p, unrefObject};
  mem.p = nullptr;
  return S_OK;
}

HRESULT encodeCompoundFile(const Node& root, int fd, FdWriteFn write) {
  ensureGsf();
  GObjectRef<GsfOutput> sink(static_cast<GsfOutput*>(g_object_new(fdOutputType(), nullptr)));
  auto* fdOut = reinterpret_cast<FdOutput*>(sink.p);
  fdOut->fd = fd;
  fdOut->write = write;
  HRESULT hr;
  {
    GObjectRef<GsfOutfile> ole(gsf_outfile_msole_new_full(sink.p, 512, 64));
    if (ole.p == nullptr) return STG_E_INSUFFICIENTMEMORY;
    guint8 clsid[16];
    guidToBytes(root.clsid, clsid);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.p), clsid);
    hr = writeChildren(ole.p, root);
    if (!gsf_output_close(GSF_OUTPUT(ole.p)) && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;  // closes the sink too
  }
  flushPending(fdOut);  // in case the codec gave up before closing the sink
  if (fdOut->err != 0) return errnoToStg(fdOut->err, true);
  return hr;
}

}  // namespace platform::storage
