// The compound-file codec (libgsf reads and writes the format), the in-memory tree, and the
// small helpers shared by the storage sources: names, UTF conversions, errno mapping.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/taskmem.h"
#include "storage_internal.h"

// After our headers: glib defines TRUE and FALSE as macros.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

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
    if (foldChar(a[i]) != foldChar(b[i])) return false;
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

std::vector<unsigned char>& Node::mutableData() {
  if (!data)
    data = std::make_shared<std::vector<unsigned char>>();
  else if (data.use_count() > 1)
    data = std::make_shared<std::vector<unsigned char>>(*data);
  return *data;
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
// reserve more than the file could hold.
HRESULT checkHeader(const unsigned char* b, size_t size) {
  if (size < 8 || std::memcmp(b, kSignature, 8) != 0) return STG_E_FILEALREADYEXISTS;
  if (size < 512) return STG_E_INVALIDHEADER;
  WORD major = le16(b + 0x1A), order = le16(b + 0x1C), shift = le16(b + 0x1E), miniShift = le16(b + 0x20);
  if (order != 0xFFFE || miniShift != 6 || le32(b + 0x38) != 4096) return STG_E_INVALIDHEADER;
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
  size_t sector = size_t{1} << shift;
  if (size < sector * 2) return STG_E_INVALIDHEADER;
  size_t sectors = size / sector;
  if (le32(b + 0x2C) > sectors || le32(b + 0x40) > sectors || le32(b + 0x48) > sectors) return STG_E_INVALIDHEADER;
  return S_OK;
}

struct Decoder {
  ULONGLONG budget;  // stream bytes still allowed: together no more than the file's size

  HRESULT walk(GsfInfile* dir, Node* node, int depth) {
    if (depth > kMaxDepth) return STG_E_DOCFILECORRUPT;
    guint8 clsid[16];
    if (GSF_IS_INFILE_MSOLE(dir) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), clsid))
      node->clsid = guidFromBytes(clsid);
    int count = gsf_infile_num_children(dir);
    for (int i = 0; i < count; ++i) {
      const char* raw = gsf_infile_name_by_index(dir, i);
      auto child = std::make_unique<Node>();
      if (raw == nullptr || !toUtf16(raw, &child->name) || child->name.empty() || child->name.size() > 31 ||
          node->find(child->name) != nullptr)
        return STG_E_DOCFILECORRUPT;
      GObjectRef<GsfInput> in(gsf_infile_child_by_index(dir, i));
      if (in.p == nullptr) return STG_E_DOCFILECORRUPT;
      if (GSF_IS_INFILE(in.p) && gsf_infile_num_children(GSF_INFILE(in.p)) >= 0) {
        child->type = STGTY_STORAGE;
        if (HRESULT hr = walk(GSF_INFILE(in.p), child.get(), depth + 1); FAILED(hr)) return hr;
      } else {
        child->type = STGTY_STREAM;
        gsf_off_t size = gsf_input_size(in.p);
        if (size < 0 || static_cast<ULONGLONG>(size) > budget) return STG_E_DOCFILECORRUPT;
        budget -= static_cast<ULONGLONG>(size);
        if (size > 0) {
          auto& bytes = child->mutableData();
          bytes.resize(static_cast<size_t>(size));
          if (gsf_input_read(in.p, bytes.size(), bytes.data()) == nullptr) return STG_E_DOCFILECORRUPT;
        }
      }
      node->children.push_back(std::move(child));
    }
    return S_OK;
  }
};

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
    } else if (c->size() > 0 && !gsf_output_write(out.p, c->size(), c->bytes())) {
      hr = STG_E_WRITEFAULT;
    }
    if (!gsf_output_close(out.p) && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void unrefObject(void* p) { g_object_unref(p); }

}  // namespace

HRESULT decodeCompoundFile(const unsigned char* bytes, size_t size, std::unique_ptr<Node>* root) {
  root->reset();
  if (HRESULT hr = checkHeader(bytes, size); FAILED(hr)) return hr;
  ensureGsf();
  GObjectRef<GsfInput> in(gsf_input_memory_new(bytes, static_cast<gsf_off_t>(size), FALSE));
  if (in.p == nullptr) return STG_E_INSUFFICIENTMEMORY;
  GError* err = nullptr;
  GObjectRef<GsfInfile> ole(gsf_infile_msole_new(in.p, &err));
  if (err != nullptr) g_error_free(err);
  if (ole.p == nullptr) return STG_E_DOCFILECORRUPT;
  auto tree = std::make_unique<Node>();
  tree->name = u"Root Entry";
  Decoder d{size};
  try {
    if (HRESULT hr = d.walk(ole.p, tree.get(), 0); FAILED(hr)) return hr;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  *root = std::move(tree);
  return S_OK;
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

}  // namespace platform::storage
