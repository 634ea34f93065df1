// The in-memory tree of a compound file, and the small helpers shared by the storage sources:
// names, UTF conversions, errno mapping.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/taskmem.h"
#include "storage_internal.h"

namespace platform::storage {

// ---- names and text ------------------------------------------------------------------------

bool toUtf8(const std::u16string& in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate must be followed at once by a low one; text ending on a high surrogate
      // fails as well. After a failure out still holds what was converted before the bad unit, so
      // callers go by the result.
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The ++i consumes the low half, and the loop's own step then moves past the pair.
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
    // The lead byte's high bits give the number of continuation bytes. A stray continuation byte
    // (0x80 to 0xBF) or a byte from 0xF8 up matches no pattern and yields -1.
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
    // kMin rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    // Encoded surrogates and values past 0x10FFFF fail here too, so what is written is always
    // well-formed UTF-16.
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

// Maps one unit to one unit, which lets namesEqual reject differing lengths first. Only ASCII and
// Latin-1 letters fold; other characters match only themselves.
char16_t foldChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // 0xF7 is the division sign; subtracting 32 would make it equal to the multiplication sign 0xD7.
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

// The caller owns the result and releases it with CoTaskMemFree; null means the allocation failed.
LPOLESTR taskString(const std::u16string& s) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(OLECHAR));
  p[s.size()] = 0;
  return p;
}

// The writing flag matters only for codes without a case of their own, where it picks between a
// write and a read fault.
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
    case EUCLEAN: return STG_E_DOCFILECORRUPT;  // a save into the file left it damaged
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
  // An empty stream may have neither data nor stored, so a zero-length read must succeed before
  // either is looked at.
  if (n == 0) return S_OK;
  if (data) {
    // There is no range check on this path: the caller keeps at + n within the stream's size.
    std::memcpy(out, data->data() + at, n);
    return S_OK;
  }
  return stored && stored->read(at, out, n) ? S_OK : STG_E_DOCFILECORRUPT;
}

// Copy on write: the first call loads the stored bytes into memory, and later calls copy the
// vector only while another node shares it. Ask again after a clone, since a pointer obtained
// earlier would then write into shared bytes.
HRESULT Node::writableData(std::vector<unsigned char>** out) {
  try {
    if (!data) {
      auto fresh = std::make_shared<std::vector<unsigned char>>();
      if (stored) {
        fresh->resize(static_cast<size_t>(stored->size()));
        // The bytes go into a local vector first, so a failed read leaves the node as it was.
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
  // The key is claimed with an empty slot first. If the folded name is taken, nothing changes and
  // the rejected child is destroyed on return.
  auto [it, added] = children_.try_emplace(foldName(child->name));
  if (!added) return nullptr;
  it->second = std::move(child);
  return it->second.get();
}

std::unique_ptr<Node> Node::remove(const Node* child) {
  auto it = children_.find(foldName(child->name));
  // The pointer is compared as well, so a different node under the same folded name is not
  // removed.
  if (it == children_.end() || it->second.get() != child) return nullptr;
  std::unique_ptr<Node> out = std::move(it->second);
  children_.erase(it);
  return out;
}

bool Node::rename(Node* child, std::u16string newName) {
  std::u16string key = foldName(newName);
  auto there = children_.find(key);
  // Only another node blocks the new name, so a change of case alone, such as "abc" to "ABC", goes
  // through.
  if (there != children_.end() && there->second.get() != child) return false;
  // Extracting the map entry keeps the child at its address and lets it be reinserted under the
  // new key without allocating.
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

// Takes over everything but the name. Stream bytes are shared rather than copied, until
// writableData separates them; child nodes are cloned recursively.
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
  // The source map is already in order, so hinting at the end makes each insertion constant time.
  for (const auto& [key, c] : from.children_) copies.emplace_hint(copies.end(), key, c->clone());
  // The old children go only once all copies exist, so from may itself lie below this node.
  children_ = std::move(copies);
}

// The order is that of the map's keys, and the pointers are borrowed: they last only while the
// children stay in the tree.
std::vector<const Node*> Node::sortedChildren() const {
  std::vector<const Node*> out;
  out.reserve(children_.size());
  for (const auto& entry : children_) out.push_back(entry.second.get());
  return out;
}

}  // namespace platform::storage
