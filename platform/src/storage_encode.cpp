// The compound-file writer: lays out a whole tree at once and writes it front to back, in
// exactly the layout libgsf's writer gives (files stay byte for byte what they were), but with
// each storage's children sorted once instead of inserted one by one into a list, so that a
// storage of N children costs O(N log N) rather than O(N^2).
//
// The layout, in 512-byte sectors after the 512-byte header: the streams of 4096 bytes and
// more, each on whole sectors, in directory order; the mini stream (the smaller streams, each on
// whole 64-byte mini sectors, in directory order); the mini allocation table; the directory;
// the allocation table with its own sectors marked, then extension sectors of the allocation
// table's index when the header's 109 slots do not suffice. Directory entries follow the tree
// depth first, each storage's children in our name order; siblings are chained through their
// right links only (all entries black), in libgsf's sorting-key order.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "storage_format.h"
#include "storage_internal.h"

// After our headers: glib defines TRUE and FALSE as macros.
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-utils.h>

namespace platform::storage {

namespace {

using namespace format;

constexpr unsigned kSectorShift = 9;  // files are written as version 3
constexpr ULONGLONG kSector = ULONGLONG{1} << kSectorShift;
constexpr ULONGLONG kMini = ULONGLONG{1} << kMiniShift;
constexpr DWORD kIndexesPerExtension = kSector / kIndexSize - 1;  // the last slot chains on
constexpr unsigned char kBlack = 1;

ULONGLONG sectorsFor(ULONGLONG bytes, ULONGLONG unit) { return (bytes + unit - 1) / unit; }

// One directory entry, in directory order (its index is its entry number).
struct Entry {
  const Node* node;
  unsigned char type;
  std::u16string name;
  DWORD start = kEndOfChain;  // first sector (mini sector for small streams)
  ULONGLONG sectors = 0;      // sectors (mini sectors) it takes
  DWORD child = kNoEntry;
  DWORD next = kNoEntry;
  bool big() const { return type == kTypeStream && node->size() >= kMiniCutoff; }
  bool small() const { return type == kTypeStream && node->size() > 0 && node->size() < kMiniCutoff; }
};

struct SortingKey {
  void operator()(GsfMSOleSortingKey* k) const { gsf_msole_sorting_key_free(k); }
};
using SortingKeyPtr = std::unique_ptr<GsfMSOleSortingKey, SortingKey>;

// Where everything goes, in sectors after the header.
struct Layout {
  std::vector<Entry> entries;
  DWORD miniStart = 0, miniSectors = 0;  // the mini stream's sectors
  ULONGLONG miniBytes = 0;
  DWORD miniTableStart = 0, miniTableSectors = 0;
  DWORD dirStart = 0, dirSectors = 0;
  DWORD tableStart = 0, tableSectors = 0, extensionSectors = 0;
  ULONGLONG chainedSectors = 0;  // the sectors before the table, each chained in it

  HRESULT collect(const Node& dir, DWORD dirIndex) {
    std::vector<const Node*> children = dir.sortedChildren();
    std::vector<DWORD> indexes;
    indexes.reserve(children.size());
    for (const Node* c : children) {
      std::string utf8;
      if (!toUtf8(c->name, &utf8)) return STG_E_INVALIDNAME;
      indexes.push_back(static_cast<DWORD>(entries.size()));
      entries.push_back(Entry{c, c->type == STGTY_STORAGE ? kTypeStorage : kTypeStream, c->name});
      if (c->type == STGTY_STORAGE)
        if (HRESULT hr = collect(*c, indexes.back()); FAILED(hr)) return hr;
    }
    return chainSiblings(dirIndex, children, indexes);
  }

  // The right links of one storage's children, in libgsf's key order (the order its writer
  // kept them in): on equal keys the later entry comes first, as its sorted insertion left it.
  HRESULT chainSiblings(DWORD dirIndex, const std::vector<const Node*>& children, const std::vector<DWORD>& indexes) {
    if (indexes.empty()) return S_OK;
    std::vector<SortingKeyPtr> keys;
    keys.reserve(children.size());
    for (const Node* c : children) {
      std::string utf8;
      toUtf8(c->name, &utf8);
      keys.emplace_back(gsf_msole_sorting_key_new(utf8.c_str()));
      if (!keys.back()) return STG_E_INSUFFICIENTMEMORY;
    }
    std::vector<size_t> order(indexes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const int cmp = gsf_msole_sorting_key_cmp(keys[a].get(), keys[b].get());
      return cmp != 0 ? cmp < 0 : a > b;
    });
    entries[dirIndex].child = indexes[order[0]];
    for (size_t i = 0; i + 1 < order.size(); ++i) entries[indexes[order[i]]].next = indexes[order[i + 1]];
    return S_OK;
  }

  void place() {
    DWORD sector = 0;
    for (Entry& e : entries) {
      if (!e.big()) continue;
      e.start = sector;
      e.sectors = sectorsFor(e.node->size(), kSector);
      sector += static_cast<DWORD>(e.sectors);
    }
    DWORD mini = 0;
    for (Entry& e : entries) {
      if (!e.small()) continue;
      e.start = mini;
      e.sectors = sectorsFor(e.node->size(), kMini);
      mini += static_cast<DWORD>(e.sectors);
    }
    miniBytes = ULONGLONG{mini} << kMiniShift;
    miniStart = sector;
    miniSectors = static_cast<DWORD>(sectorsFor(miniBytes, kSector));
    miniTableStart = miniStart + miniSectors;
    miniTableSectors = static_cast<DWORD>(sectorsFor(ULONGLONG{mini} * kIndexSize, kSector));
    dirStart = miniTableStart + miniTableSectors;
    dirSectors = static_cast<DWORD>(sectorsFor(entries.size() * kEntrySize, kSector));
    tableStart = dirStart + dirSectors;
    chainedSectors = tableStart;
    sizeTable();
  }

  // The table covers every sector, its own and its extensions' among them, which may need
  // more table sectors: repeat until the counts settle.
  void sizeTable() {
    DWORD table = 0, extensions = 0;
    for (;;) {
      const ULONGLONG bytes = kSector + ULONGLONG{tableStart} * kSector + (chainedSectors + table + extensions) * kIndexSize;
      const auto t = static_cast<DWORD>(((bytes - kSector - 1) >> kSectorShift) + 1 - tableStart);
      if (t != table) {
        table = t;
        continue;
      }
      const DWORD x = table > kHeaderIndexSlots ? 1 + (table - kHeaderIndexSlots - 1) / kIndexesPerExtension : 0;
      if (x != extensions) {
        extensions = x;
        continue;
      }
      break;
    }
    tableSectors = table;
    extensionSectors = extensions;
  }

  ULONGLONG fileSize() const { return kSector * (1 + ULONGLONG{tableStart} + tableSectors + extensionSectors); }
};

// Sequential output: small pieces gather in a buffer; the first failure is kept and later
// writes are dropped.
class Writer {
 public:
  virtual ~Writer() = default;
  HRESULT write(const void* bytes, size_t n) {
    if (failed_ != S_OK) return failed_;
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (have_ + n > kBuffer && (failed_ = flush()) != S_OK) return failed_;
    if (n >= kBuffer) {
      failed_ = emit(p, n);
      return failed_;
    }
    std::memcpy(buffer_.get() + have_, p, n);
    have_ += n;
    return S_OK;
  }
  HRESULT zeros(size_t n) {
    static const unsigned char kZeros[kSector] = {};
    for (; n > 0 && failed_ == S_OK; n -= std::min<size_t>(n, kSector)) write(kZeros, std::min<size_t>(n, kSector));
    return failed_;
  }
  HRESULT index(DWORD v) {
    unsigned char b[4];
    put32(b, v);
    return write(b, sizeof b);
  }
  HRESULT finish() {
    if (failed_ == S_OK) failed_ = flush();
    return failed_;
  }
  bool ready() const { return buffer_ != nullptr; }

 protected:
  // Takes n bytes at the current end of the output.
  virtual HRESULT emit(const unsigned char* p, size_t n) = 0;

 private:
  static constexpr size_t kBuffer = 64 * 1024;
  HRESULT flush() {
    const size_t n = have_;
    have_ = 0;
    return n == 0 ? S_OK : emit(buffer_.get(), n);
  }
  std::unique_ptr<unsigned char[]> buffer_{new (std::nothrow) unsigned char[kBuffer]};  // never zero-filled
  size_t have_ = 0;
  HRESULT failed_ = S_OK;
};

class MemoryWriter final : public Writer {
 public:
  explicit MemoryWriter(std::vector<unsigned char>* out) : out_(out) {}

 private:
  HRESULT emit(const unsigned char* p, size_t n) override {
    try {
      out_->insert(out_->end(), p, p + n);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }
  std::vector<unsigned char>* out_;
};

class FdWriter final : public Writer {
 public:
  FdWriter(int fd, FdWriteFn write) : fd_(fd), write_(write) {}

 private:
  HRESULT emit(const unsigned char* p, size_t n) override {
    for (size_t done = 0; done < n;) {
      const ssize_t put = write_(fd_, reinterpret_cast<const char*>(p) + done, n - done, at_);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return errnoToStg(put < 0 ? errno : EIO, true);
      done += static_cast<size_t>(put);
      at_ += put;
    }
    return S_OK;
  }
  int fd_;
  FdWriteFn write_;
  off_t at_ = 0;
};

HRESULT writeHeader(const Layout& l, Writer& w) {
  unsigned char h[kSector];
  std::memset(h, 0xFF, sizeof h);
  std::memset(h, 0, kHeaderIndexAt);
  std::memcpy(h, kSignature, sizeof kSignature);
  put16(h + kMinorVersionAt, 0x3E);
  put16(h + kMajorVersionAt, 3);  // 512-byte sectors
  put16(h + kByteOrderAt, kByteOrderMark);
  put16(h + kSectorShiftAt, kSectorShift);
  put16(h + kMiniShiftAt, kMiniShift);
  put32(h + kTableSectorsAt, l.tableSectors);
  put32(h + kDirectoryStartAt, l.dirStart);
  put32(h + kMiniCutoffAt, static_cast<DWORD>(kMiniCutoff));
  put32(h + kMiniTableStartAt, l.miniTableSectors > 0 ? l.miniTableStart : kEndOfChain);
  put32(h + kMiniTableSectorsAt, l.miniTableSectors);
  put32(h + kExtensionStartAt, l.extensionSectors > 0 ? l.tableStart + l.tableSectors : kEndOfChain);
  put32(h + kExtensionSectorsAt, l.extensionSectors);
  const DWORD inHeader = std::min(l.tableSectors, kHeaderIndexSlots);
  for (DWORD i = 0; i < inHeader; ++i) put32(h + kHeaderIndexAt + kIndexSize * i, l.tableStart + i);
  return w.write(h, sizeof h);
}

// A stream's bytes, then zeros up to its last (mini) sector's end.
HRESULT writeContent(const Entry& e, ULONGLONG unit, Writer& w) {
  const Node& n = *e.node;
  if (n.data) {
    w.write(n.data->data(), n.data->size());
  } else {
    // Still in the loaded file: through a buffer, piece by piece.
    constexpr size_t kPiece = 1 << 20;
    std::vector<unsigned char> buf;
    try {
      buf.resize(static_cast<size_t>(std::min<ULONGLONG>(n.size(), kPiece)));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    for (ULONGLONG at = 0; at < n.size();) {
      const size_t piece = static_cast<size_t>(std::min<ULONGLONG>(n.size() - at, buf.size()));
      if (HRESULT hr = n.read(at, buf.data(), piece); FAILED(hr)) return hr;
      if (HRESULT hr = w.write(buf.data(), piece); FAILED(hr)) return hr;
      at += piece;
    }
  }
  return w.zeros(static_cast<size_t>(e.sectors * unit - n.size()));
}

// Each chain runs through consecutive sectors.
void writeChain(DWORD start, ULONGLONG sectors, Writer& w) {
  for (ULONGLONG i = 1; i < sectors; ++i) w.index(static_cast<DWORD>(start + i));
  if (sectors > 0) w.index(kEndOfChain);
}

void padIndexes(ULONGLONG written, Writer& w) {
  for (ULONGLONG i = written % (kSector / kIndexSize); i != 0 && i < kSector / kIndexSize; ++i) w.index(kFreeSector);
}

void writeEntry(const Layout& l, const Entry& e, Writer& w) {
  unsigned char b[kEntrySize] = {};
  const std::u16string& name = e.type == kTypeRoot ? std::u16string(u"Root Entry") : e.name;
  const size_t chars = std::min<size_t>(name.size(), 31);
  for (size_t i = 0; i < chars; ++i) put16(b + 2 * i, name[i]);
  put16(b + kNameLengthAt, static_cast<unsigned>((chars + 1) * 2));
  b[kTypeAt] = e.type;
  b[kColourAt] = kBlack;
  put32(b + kLeftAt, kNoEntry);
  put32(b + kRightAt, e.next);
  put32(b + kChildAt, e.child);
  if (e.type != kTypeStream) guidToBytes(e.node->clsid, b + kClassIdAt);
  if (e.type == kTypeRoot) {
    put32(b + kStartAt, l.miniBytes > 0 ? l.miniStart : kEndOfChain);
    put32(b + kSizeAt, static_cast<DWORD>(l.miniBytes));
  } else if (e.type == kTypeStorage) {
    put32(b + kStartAt, kEndOfChain);
  } else {
    put32(b + kStartAt, e.start);
    put32(b + kSizeAt, static_cast<DWORD>(e.node->size()));
  }
  w.write(b, sizeof b);
}

// The table's index beyond the header's slots: extension sectors of 127 table sector numbers
// each, chained through their last slot.
void writeExtensions(const Layout& l, Writer& w) {
  DWORD first = l.tableStart, left = l.tableSectors, at = l.tableStart + l.tableSectors;
  DWORD listed = l.extensionSectors > 0 ? kHeaderIndexSlots : left;
  for (DWORD i = 1; i <= l.extensionSectors; ++i) {
    first += listed;
    left -= listed;
    listed = std::min(left, kIndexesPerExtension);
    for (DWORD j = 0; j < listed; ++j) w.index(first + j);
    if (i == l.extensionSectors) {
      for (DWORD j = listed; j < kIndexesPerExtension; ++j) w.index(kFreeSector);
      w.index(kEndOfChain);
    } else {
      w.index(++at);
    }
  }
}

HRESULT writeFile(const Layout& l, Writer& w) {
  if (!w.ready()) return STG_E_INSUFFICIENTMEMORY;
  writeHeader(l, w);
  for (const Entry& e : l.entries)
    if (e.big())
      if (HRESULT hr = writeContent(e, kSector, w); FAILED(hr)) return hr;
  for (const Entry& e : l.entries)
    if (e.small())
      if (HRESULT hr = writeContent(e, kMini, w); FAILED(hr)) return hr;
  w.zeros(static_cast<size_t>(ULONGLONG{l.miniSectors} * kSector - l.miniBytes));
  ULONGLONG miniIndexes = 0;
  for (const Entry& e : l.entries) {
    if (!e.small()) continue;
    writeChain(e.start, e.sectors, w);
    miniIndexes += e.sectors;
  }
  padIndexes(miniIndexes, w);
  for (const Entry& e : l.entries) writeEntry(l, e, w);
  w.zeros(static_cast<size_t>(ULONGLONG{l.dirSectors} * kSector - l.entries.size() * kEntrySize));
  for (const Entry& e : l.entries)
    if (e.big()) writeChain(e.start, e.sectors, w);
  writeChain(l.miniStart, l.miniSectors, w);
  writeChain(l.miniTableStart, l.miniTableSectors, w);
  writeChain(l.dirStart, l.dirSectors, w);
  for (DWORD i = 0; i < l.tableSectors; ++i) w.index(kTableSector);
  for (DWORD i = 0; i < l.extensionSectors; ++i) w.index(kExtensionSector);
  padIndexes(l.chainedSectors + l.tableSectors + l.extensionSectors, w);
  writeExtensions(l, w);
  return w.finish();
}

HRESULT layOut(const Node& root, Layout* l) {
  try {
    l->entries.push_back(Entry{&root, kTypeRoot, root.name});
    if (HRESULT hr = l->collect(root, 0); FAILED(hr)) return hr;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  l->place();
  return S_OK;
}

}  // namespace

HRESULT encodeCompoundFile(const Node& root, EncodedFile* out) {
  Layout l;
  if (HRESULT hr = layOut(root, &l); FAILED(hr)) return hr;
  out->bytes.clear();
  try {
    out->bytes.reserve(static_cast<size_t>(l.fileSize()));
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  MemoryWriter w(&out->bytes);
  return writeFile(l, w);
}

HRESULT encodeCompoundFile(const Node& root, int fd, FdWriteFn write) {
  Layout l;
  if (HRESULT hr = layOut(root, &l); FAILED(hr)) return hr;
  FdWriter w(fd, write);
  return writeFile(l, w);
}

}  // namespace platform::storage
