// The compound-file reader: decodes the header, the allocation table with its extension sectors,
// the mini table, the mini stream's place and the directory of a version-3 (512-byte sectors) or
// version-4 (4096-byte sectors) file into the tree in memory. Every step is linear in what the
// file holds, so a storage of N children costs O(N log N) (its map) to open. Stream bytes stay
// in the source and are read when used.
//
// Damage is answered leniently where the file can still be read, as files written by other
// tools have always been read here:
// - the allocation table must be listed by the header and its extension sectors in whole
//   sectors of the file, and hold only sector numbers within the table or marks; a free slot
//   stands for a sector of free entries, and table sectors the index does not reach read as 0;
// - a chain ends at the first number outside its table or at a sector it passed before; the mini
//   table ends at its first unreadable sector or bad number, and reads as 0 beyond;
// - the directory is the entries reached from the root through left, right and child links, each
//   taken at its first visit (the entry, its left side, its right side, then its children); an
//   entry that cannot be read, has no known type, or is a stream larger than the file is left
//   out with what only it reaches; the root is taken as a storage whatever it says;
// - a small stream's chain must cover its size in the mini stream when the file is opened; a
//   large stream's chain is checked when its bytes are read.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "storage_format.h"
#include "storage_internal.h"

namespace platform::storage {

namespace {

using namespace format;

// Deeper trees than this are refused as damage: no real file nests so deep.
constexpr int kMaxDepth = 256;
constexpr size_t kMaxNameChars = 31;
// Entry numbers above this have no 32-bit byte offset in the directory.
constexpr DWORD kMaxEntry = 0xFFFFFFFF / kEntrySize;
// Small reads of an open file go through a window of this many bytes.
constexpr size_t kReadWindow = 64 * 1024;
constexpr ULONGLONG kWholeChain = ~ULONGLONG{0};

// The bytes of a compound file: a copy in memory (lock bytes) or an open file, whose descriptor
// it owns. Shared by the streams still reading from it. Small reads from the file are served
// from a window read ahead once (the tables, the directory and small streams lie together, and
// are read in order), large ones go straight to the target; the window has its own lock.
class Source final : public LoadedBytes {
 public:
  explicit Source(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  Source(int fd, ULONGLONG size) : fd_(fd), size_(size) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int descriptor() const override { return fd_; }

  ULONGLONG size() const { return size_; }
  // The whole content when it is in memory, else null.
  const unsigned char* memory() const { return fd_ < 0 ? bytes_.data() : nullptr; }
  // n bytes from `at`; false when they are not all in the source or the file fails.
  bool read(ULONGLONG at, void* out, size_t n) {
    if (at > size_ || n > size_ - at) return false;
    auto* to = static_cast<unsigned char*>(out);
    if (fd_ < 0) {
      std::copy_n(bytes_.data() + at, n, to);
      return true;
    }
    if (n > kReadWindow / 4) return readFile(at, to, n);
    std::lock_guard lock(windowMutex_);
    if (at < windowAt_ || at + n > windowAt_ + windowHave_) {
      // Aligned, so that a walk backwards (the directory's children come after their siblings)
      // hits as often as one forwards.
      ULONGLONG from = at - at % kReadWindow;
      if (at + n > from + kReadWindow) from = at;
      if (window_.empty()) window_.resize(kReadWindow);
      const auto want = static_cast<size_t>(std::min<ULONGLONG>(kReadWindow, size_ - from));
      windowHave_ = 0;
      if (!readFile(from, window_.data(), want)) return false;
      windowAt_ = from;
      windowHave_ = want;
    }
    std::copy_n(window_.data() + (at - windowAt_), n, to);
    return true;
  }

 private:
  bool readFile(ULONGLONG at, unsigned char* to, size_t n) const {
    for (size_t done = 0; done < n;) {
      const ssize_t got = ::pread(fd_, to + done, n - done, static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

  std::vector<unsigned char> bytes_;
  int fd_ = -1;
  ULONGLONG size_;
  std::mutex windowMutex_;
  std::vector<unsigned char> window_;  // guarded by windowMutex_, as are the two below
  ULONGLONG windowAt_ = 0;
  size_t windowHave_ = 0;
};

// A stream's bytes in the source: where each of its sectors (mini sectors) starts, in order. A
// chain that ended early holds fewer pieces than the size needs; reading there fails.
class ChainedBytes final : public StoredBytes {
 public:
  ChainedBytes(std::shared_ptr<Source> source, unsigned shift, ULONGLONG size, std::vector<ULONGLONG> pieces)
      : source_(std::move(source)), shift_(shift), size_(size), pieces_(std::move(pieces)) {}
  ULONGLONG size() const override { return size_; }
  bool read(ULONGLONG at, void* out, size_t n) override {
    auto* to = static_cast<unsigned char*>(out);
    const ULONGLONG unit = ULONGLONG{1} << shift_;
    while (n > 0) {
      const ULONGLONG i = at >> shift_;
      if (i >= pieces_.size()) return false;
      const ULONGLONG from = pieces_[i] + (at & (unit - 1));
      size_t run = static_cast<size_t>(std::min<ULONGLONG>(n, unit - (at & (unit - 1))));
      // Pieces that follow each other in the source are read at once.
      for (ULONGLONG next = i + 1; run < n && next < pieces_.size() && pieces_[next] == from + run; ++next)
        run += static_cast<size_t>(std::min<ULONGLONG>(n - run, unit));
      if (!source_->read(from, to, run)) return false;
      at += run;
      to += run;
      n -= run;
    }
    return true;
  }

 private:
  std::shared_ptr<Source> source_;
  unsigned shift_;
  ULONGLONG size_;
  std::vector<ULONGLONG> pieces_;
};

// An allocation table as read: `size` entries, of which `held` were read; the rest count as 0.
struct Table {
  std::vector<DWORD> held;
  ULONGLONG size = 0;
  DWORD next(DWORD s) const { return s < held.size() ? held[s] : 0; }
};

// Follows chains through one table, each in time linear in its length: the sectors a chain
// passed are stamped with the chain's number instead of being kept in a set.
class ChainWalker {
 public:
  explicit ChainWalker(const Table& table) : table_(table), stamps_(table.held.size(), 0) {}
  // The chain from `start`, at most `limit` sectors: it ends at the first number outside the
  // table or at a sector it passed before.
  std::vector<DWORD> follow(DWORD start, ULONGLONG limit) {
    if (++stamp_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      stamp_ = 1;
    }
    std::vector<DWORD> chain;
    std::vector<DWORD> unread;  // passed sectors beyond the entries read: each leads to sector 0
    for (DWORD s = start; s < table_.size && chain.size() < limit; s = table_.next(s)) {
      if (s < stamps_.size()) {
        if (stamps_[s] == stamp_) break;
        stamps_[s] = stamp_;
      } else {
        if (std::find(unread.begin(), unread.end(), s) != unread.end()) break;
        unread.push_back(s);
      }
      chain.push_back(s);
    }
    return chain;
  }

 private:
  const Table& table_;
  std::vector<DWORD> stamps_;
  DWORD stamp_ = 0;
};

// Header checks made before anything is reserved, so that no count in the header claims more
// than the file could hold. `b` holds the first 512 bytes (`have` of them) of a file of `size`.
HRESULT checkHeader(const unsigned char* b, size_t have, ULONGLONG size) {
  if (have < sizeof kSignature || std::memcmp(b, kSignature, sizeof kSignature) != 0) return STG_E_FILEALREADYEXISTS;
  if (have < kHeaderSize || size < kHeaderSize) return STG_E_INVALIDHEADER;
  const WORD major = le16(b + kMajorVersionAt), shift = le16(b + kSectorShiftAt);
  if (le16(b + kByteOrderAt) != kByteOrderMark || le16(b + kMiniShiftAt) != kMiniShift || le32(b + kMiniCutoffAt) != kMiniCutoff)
    return STG_E_INVALIDHEADER;
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
  const ULONGLONG sector = ULONGLONG{1} << shift;
  if (size < sector * 2) return STG_E_INVALIDHEADER;
  const ULONGLONG sectors = size / sector;
  if (le32(b + kTableSectorsAt) > sectors || le32(b + kMiniTableSectorsAt) > sectors ||
      le32(b + kExtensionSectorsAt) > sectors)
    return STG_E_INVALIDHEADER;
  return S_OK;
}

// One directory entry still to visit, under the storage it belongs to (none: the root).
struct Visit {
  DWORD entry;
  Node* parent;
  int depth;
};

// The entry's name: UTF-16 up to its terminator within the length the entry gives. A damaged
// entry whose length counts exactly the bytes of a UTF-8 text and its terminator names that
// text. Empty when neither gives a well-formed name.
std::u16string entryName(const unsigned char* e) {
  const WORD length = le16(e + kNameLengthAt);
  if (length == 0 || length > kNameBytes) return {};
  // The length's high byte is 0, so a terminator lies within the entry.
  const auto* end = static_cast<const unsigned char*>(std::memchr(e, 0, kNameLengthAt + 2));
  const auto text = static_cast<size_t>(end - e);
  std::u16string name;
  if (text + 1 == length && toUtf16(std::string(reinterpret_cast<const char*>(e), text), &name)) return name;
  name.clear();
  for (size_t i = 0; i < length; i += 2) {
    const char16_t unit = le16(e + i);
    if (unit == 0) break;
    name.push_back(unit);
  }
  std::string wellFormed;
  return toUtf8(name, &wellFormed) ? name : std::u16string();
}

// Decodes one file into a tree, once per open: the tables first, then the directory.
class Decoder {
 public:
  Decoder(std::shared_ptr<Source> source, const unsigned char* header)
      : source_(std::move(source)),
        header_(header),
        shift_(le16(header + kSectorShiftAt)),
        sector_(ULONGLONG{1} << shift_),
        budget_(source_->size()) {}

  HRESULT decode(std::unique_ptr<Node>* root) {
    try {
      if (HRESULT hr = readTable(); FAILED(hr)) return hr;
      tableChains_ = std::make_unique<ChainWalker>(table_);
      readMiniTable();
      miniChains_ = std::make_unique<ChainWalker>(mini_);
      directory_ = tableChains_->follow(le32(header_ + kDirectoryStartAt), kWholeChain);
      const ULONGLONG entries = (ULONGLONG{directory_.size()} << shift_) / kEntrySize;
      seen_.assign(static_cast<size_t>(std::min<ULONGLONG>(entries, ULONGLONG{kMaxEntry} + 1)), false);
      auto tree = std::make_unique<Node>();
      tree->name = u"Root Entry";
      DWORD firstChild = kNoEntry;
      if (HRESULT hr = readRoot(tree.get(), &firstChild); FAILED(hr)) return hr;
      if (HRESULT hr = readDirectory(tree.get(), firstChild); FAILED(hr)) return hr;
      *root = std::move(tree);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

 private:
  // Where sector s starts: sector 0 follows the header, which fills the first sector.
  ULONGLONG offset(DWORD s) const { return (ULONGLONG{s} + 1) << shift_; }

  // Sector s whole, or null when it is not all in the file. Valid until the next call.
  const unsigned char* sector(DWORD s) {
    const ULONGLONG at = offset(s);
    if (at + sector_ > source_->size()) return nullptr;
    if (const unsigned char* all = source_->memory()) return all + at;
    sectorCopy_.resize(static_cast<size_t>(sector_));
    return source_->read(at, sectorCopy_.data(), sectorCopy_.size()) ? sectorCopy_.data() : nullptr;
  }

  HRESULT readTable() {
    const DWORD count = le32(header_ + kTableSectorsAt);
    // The sectors after the header, a partial last one counted.
    const ULONGLONG after = (source_->size() - kHeaderSize + sector_ - 1) >> shift_;
    if (count >= after || le32(header_ + kMiniTableSectorsAt) >= after) return STG_E_DOCFILECORRUPT;
    const auto perSector = static_cast<DWORD>(sector_ / kIndexSize);
    table_.size = ULONGLONG{count} * perSector;
    table_.held.assign(static_cast<size_t>(table_.size), 0);
    const DWORD inHeader = std::min(count, kHeaderIndexSlots);
    for (DWORD i = 0; i < inHeader; ++i)
      if (!takeTableSector(le32(header_ + kHeaderIndexAt + kIndexSize * i))) return STG_E_DOCFILECORRUPT;
    return readExtensions(count - inHeader, perSector - 1);
  }

  // The index beyond the header's slots: sectors of `perExtension` table sector numbers, each
  // naming the next in its last slot. The last one lists what is left; more or fewer
  // extensions than the table needs are damage.
  HRESULT readExtensions(DWORD left, DWORD perExtension) {
    DWORD extensions = le32(header_ + kExtensionSectorsAt);
    DWORD at = le32(header_ + kExtensionStartAt);
    std::vector<DWORD> slots(perExtension + 1);
    while (extensions-- > 0) {
      const unsigned char* x = sector(at);
      if (x == nullptr) return STG_E_DOCFILECORRUPT;
      for (size_t i = 0; i < slots.size(); ++i) slots[i] = le32(x + kIndexSize * i);
      DWORD listed = perExtension;
      if (extensions == 0) {
        if (perExtension < left) return STG_E_DOCFILECORRUPT;
        listed = left;
      } else {
        if (left < perExtension) return STG_E_DOCFILECORRUPT;
        at = slots[perExtension];
        left -= perExtension;
      }
      for (DWORD i = 0; i < listed; ++i)
        if (!takeTableSector(slots[i])) return STG_E_DOCFILECORRUPT;
    }
    return S_OK;
  }

  // Appends one sector of the table; a free slot stands for a sector of free entries.
  bool takeTableSector(DWORD s) {
    const size_t perSector = static_cast<size_t>(sector_ / kIndexSize);
    if (filled_ + perSector > table_.held.size()) return false;
    DWORD* to = table_.held.data() + filled_;
    filled_ += perSector;
    if (s == kFreeSector) {
      std::fill_n(to, perSector, kFreeSector);
      return true;
    }
    const unsigned char* b = sector(s);
    if (b == nullptr) return false;
    for (size_t i = 0; i < perSector; ++i) {
      to[i] = le32(b + kIndexSize * i);
      if (to[i] >= table_.size && to[i] < kExtensionSector) return false;
    }
    return true;
  }

  // The mini table as far as it can be read; its size is what its chain claims.
  void readMiniTable() {
    const std::vector<DWORD> chain = tableChains_->follow(le32(header_ + kMiniTableStartAt), kWholeChain);
    const size_t perSector = static_cast<size_t>(sector_ / kIndexSize);
    mini_.size = ULONGLONG{chain.size()} * perSector;
    for (DWORD s : chain) {
      const unsigned char* b = sector(s);
      if (b == nullptr) return;
      for (size_t i = 0; i < perSector; ++i) {
        const DWORD v = le32(b + kIndexSize * i);
        mini_.held.push_back(v);
        if (v >= mini_.size && v < kExtensionSector) return;
      }
    }
  }

  // Copies entry `n` into `out`, marking it visited; false when it is out of reach, visited
  // before, or in a sector not all in the file.
  bool readEntry(DWORD n, std::array<unsigned char, kEntrySize>* out) {
    if (n >= seen_.size() || seen_[n]) return false;
    seen_[n] = true;
    const ULONGLONG at = ULONGLONG{n} * kEntrySize;
    const unsigned char* s = sector(directory_[static_cast<size_t>(at >> shift_)]);
    if (s == nullptr) return false;
    std::copy_n(s + (at & (sector_ - 1)), kEntrySize, out->begin());
    return true;
  }

  static bool knownType(unsigned char type) { return type == kTypeStorage || type == kTypeStream || type == kTypeRoot; }

  // The root entry, taken as a storage whatever its type says, and the place of the mini stream.
  HRESULT readRoot(Node* root, DWORD* firstChild) {
    std::array<unsigned char, kEntrySize> e{};
    if (!readEntry(0, &e) || !knownType(e[kTypeAt])) return STG_E_DOCFILECORRUPT;
    // Siblings of the root would belong to no storage.
    if (le32(e.data() + kLeftAt) != kNoEntry || le32(e.data() + kRightAt) != kNoEntry) return STG_E_DOCFILECORRUPT;
    root->clsid = guidFromBytes(e.data() + kClassIdAt);
    miniStream_ = tableChains_->follow(le32(e.data() + kStartAt), kWholeChain);
    miniStreamSize_ = le32(e.data() + kSizeAt);
    *firstChild = le32(e.data() + kChildAt);
    return S_OK;
  }

  // The entries below the root, each at its first visit; entries that cannot be read are left
  // out with what only they reach.
  HRESULT readDirectory(Node* root, DWORD firstChild) {
    std::vector<Visit> pending{{firstChild, root, 1}};
    std::array<unsigned char, kEntrySize> e{};
    while (!pending.empty()) {
      const Visit v = pending.back();
      pending.pop_back();
      if (!readEntry(v.entry, &e) || !knownType(e[kTypeAt])) continue;
      if (e[kTypeAt] == kTypeStream && le32(e.data() + kSizeAt) > source_->size()) continue;
      Node* node = nullptr;
      if (HRESULT hr = addElement(e.data(), v, &node); FAILED(hr)) return hr;
      // Visited in this order: left side, right side, children.
      if (node->type == STGTY_STORAGE) pending.push_back({le32(e.data() + kChildAt), node, v.depth + 1});
      pending.push_back({le32(e.data() + kRightAt), v.parent, v.depth});
      pending.push_back({le32(e.data() + kLeftAt), v.parent, v.depth});
    }
    return S_OK;
  }

  HRESULT addElement(const unsigned char* e, const Visit& v, Node** added) {
    auto made = std::make_unique<Node>();
    made->name = entryName(e);
    if (made->name.empty() || made->name.size() > kMaxNameChars) return STG_E_DOCFILECORRUPT;
    Node* node = v.parent->add(std::move(made));
    if (node == nullptr) return STG_E_DOCFILECORRUPT;  // two names equal without regard to case
    *added = node;
    if (e[kTypeAt] == kTypeStream) return placeStream(e, node);
    if (v.depth > kMaxDepth) return STG_E_DOCFILECORRUPT;
    node->type = STGTY_STORAGE;
    node->clsid = guidFromBytes(e + kClassIdAt);
    return S_OK;
  }

  // A stream's size against what is left of the file, and where its bytes lie.
  HRESULT placeStream(const unsigned char* e, Node* node) {
    node->type = STGTY_STREAM;
    const DWORD size = le32(e + kSizeAt);
    if (size > budget_) return STG_E_DOCFILECORRUPT;
    budget_ -= size;
    if (size == 0) return S_OK;
    const DWORD start = le32(e + kStartAt);
    std::vector<ULONGLONG> pieces;
    if (size >= kMiniCutoff) {
      for (DWORD s : tableChains_->follow(start, (size + sector_ - 1) >> shift_)) pieces.push_back(offset(s));
      node->stored = std::make_shared<ChainedBytes>(source_, shift_, size, std::move(pieces));
      return S_OK;
    }
    const ULONGLONG miniSectors = (size + (ULONGLONG{1} << kMiniShift) - 1) >> kMiniShift;
    if (!placeSmallStream(miniChains_->follow(start, miniSectors), size, &pieces)) return STG_E_DOCFILECORRUPT;
    node->stored = std::make_shared<ChainedBytes>(source_, kMiniShift, size, std::move(pieces));
    return S_OK;
  }

  // Where each mini sector of a small stream lies in the source: its chain must cover the size,
  // each piece within the mini stream's size and chain and within the file.
  bool placeSmallStream(const std::vector<DWORD>& chain, DWORD size, std::vector<ULONGLONG>* pieces) {
    const ULONGLONG unit = ULONGLONG{1} << kMiniShift;
    if (chain.size() * unit < size) return false;
    for (size_t i = 0; i < chain.size(); ++i) {
      const ULONGLONG at = ULONGLONG{chain[i]} << kMiniShift;
      const ULONGLONG n = std::min<ULONGLONG>(size - i * unit, unit);
      const ULONGLONG inStream = at >> shift_;
      if (at + n > miniStreamSize_ || inStream >= miniStream_.size()) return false;
      const ULONGLONG from = offset(miniStream_[static_cast<size_t>(inStream)]) + (at & (sector_ - 1));
      if (from + n > source_->size()) return false;
      pieces->push_back(from);
    }
    return true;
  }

  std::shared_ptr<Source> source_;
  const unsigned char* header_;
  unsigned shift_;
  ULONGLONG sector_;
  ULONGLONG budget_;  // stream bytes still allowed: together no more than the source's size
  Table table_;
  size_t filled_ = 0;  // table entries read so far
  Table mini_;
  std::unique_ptr<ChainWalker> tableChains_;
  std::unique_ptr<ChainWalker> miniChains_;
  std::vector<DWORD> directory_;   // the directory's sectors
  std::vector<bool> seen_;         // the entries visited
  std::vector<DWORD> miniStream_;  // the mini stream's sectors
  DWORD miniStreamSize_ = 0;
  std::vector<unsigned char> sectorCopy_;  // the last sector read from a file
};

}  // namespace

HRESULT decodeCompoundFile(std::vector<unsigned char> bytes, std::unique_ptr<Node>* root) {
  root->reset();
  if (HRESULT hr = checkHeader(bytes.data(), bytes.size(), bytes.size()); FAILED(hr)) return hr;
  std::array<unsigned char, kHeaderSize> header;
  std::copy_n(bytes.begin(), kHeaderSize, header.begin());
  Decoder d(std::make_shared<Source>(std::move(bytes)), header.data());
  return d.decode(root);
}

HRESULT decodeCompoundFile(int fd, std::unique_ptr<Node>* root, std::weak_ptr<LoadedBytes>* loaded) {
  root->reset();
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return errnoToStg(err, false);
  }
  auto source = std::make_shared<Source>(fd, static_cast<ULONGLONG>(st.st_size));
  // Larger files are no compound files we could address.
  if (source->size() > 0x100000000ull) return STG_E_INSUFFICIENTMEMORY;
  std::array<unsigned char, kHeaderSize> header;
  const ssize_t got = ::pread(fd, header.data(), header.size(), 0);
  if (got < 0) return errnoToStg(errno, false);
  if (HRESULT hr = checkHeader(header.data(), static_cast<size_t>(got), source->size()); FAILED(hr)) return hr;
  if (loaded != nullptr) *loaded = source;
  Decoder d(std::move(source), header.data());
  return d.decode(root);
}

}  // namespace platform::storage
