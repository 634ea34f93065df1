// Storage, stream and enumerator objects of compound files, and the Stg* functions.
//
// All objects of one file share a Root: its lock, the committed tree and the backing (a file
// or an ILockBytes). A storage opened in direct mode works on its node in the parent's tree; a
// transacted one on a private copy that Commit copies back and Revert throws away. Open child
// objects are listed in their parent so that destroying or reverting the parent reverts them.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/storage.h"
#include "platform/taskmem.h"
#include "storage_internal.h"

namespace platform::storage {
namespace {

// Write and SetSize refuse a stream that would end past this, so a stream may be exactly
// 0xFFFFFFFF bytes long but not one byte longer.
constexpr ULONGLONG kMaxStreamSize = 0xFFFFFFFFull;  // version-3 files hold 32-bit stream sizes
// PlatformStorageTakeReleaseSave's answer.
thread_local HRESULT g_releaseSave = S_FALSE;
// 1 MiB, the largest piece passed in one call to a stream or to lock bytes. It keeps the counts
// within a ULONG and bounds the copy buffers.
constexpr size_t kCopyChunk = 1 << 20;

// State shared through a shared_ptr by the root storage and the objects opened below it, so the
// lock outlives a root storage that goes before its children. At most one of file and lockBytes is
// set, and save picks the backing by that.
struct Root {
  std::recursive_mutex mu;
  std::unique_ptr<Node> committed;
  std::unique_ptr<LockedFile> file;   // or
  ILockBytes* lockBytes = nullptr;    // one reference, dropped when the root storage goes
  std::u16string name;                // the root's Stat name
  // Raised by edits and commits, and cleared by save once the whole write has succeeded. Commit
  // and the root's destructor test it to skip a write that has nothing new.
  bool dirty = false;                 // the committed tree differs from the backing
  bool deleteOnRelease = false;

  // Writes the committed tree to whichever backing is set. The sync flag matters to a file only;
  // lock bytes are flushed in either case. An early return leaves dirty set, so a later Commit
  // writes the whole tree again.
  HRESULT save(bool sync) {
    if (file) {
      if (HRESULT hr = file->replace(*committed, sync); FAILED(hr)) return hr;
    } else if (lockBytes) {
      EncodedFile enc;
      if (HRESULT hr = encodeCompoundFile(*committed, &enc); FAILED(hr)) return hr;
      // Goes on from what was really written: 2,621,440 bytes go out as two pieces of 1,048,576
      // and one of 524,288, and a short write just moves the next offset by put.
      for (size_t done = 0; done < enc.bytes.size();) {
        ULONG piece = static_cast<ULONG>(std::min(enc.bytes.size() - done, kCopyChunk)), put = 0;
        ULARGE_INTEGER at;
        at.QuadPart = done;
        if (HRESULT hr = lockBytes->WriteAt(at, enc.bytes.data() + done, piece, &put); FAILED(hr)) return hr;
        // A write that succeeds with zero bytes would otherwise keep this loop running forever.
        if (put == 0) return STG_E_WRITEFAULT;
        done += put;
      }
      // The size is set after the bytes are written, so that the tail of a longer previous content
      // is cut off.
      ULARGE_INTEGER size;
      size.QuadPart = enc.bytes.size();
      if (HRESULT hr = lockBytes->SetSize(size); FAILED(hr)) return hr;
      if (HRESULT hr = lockBytes->Flush(); FAILED(hr)) return hr;
    }
    dirty = false;
    return S_OK;
  }
};

// The two low mode bits are one number, not two flags: 0 reads, 1 writes, 2 does both. The value 3
// means nothing and is refused by checkRootMode and checkChildMode.
bool canRead(DWORD mode) { return (mode & 3) != STGM_WRITE; }
bool canWrite(DWORD mode) { return (mode & 3) != STGM_READ; }

// Copies a valid element name to `out`, which stays untouched on failure. Names have 1 to 31
// UTF-16 units, because a directory entry of a compound file has room for 32 with the terminator.
HRESULT checkName(const OLECHAR* name, std::u16string* out) {
  if (name == nullptr) return STG_E_INVALIDNAME;
  // The scan stops after 32 units, so an overlong or unterminated name is not read further. A
  // count of 32 means that no terminator came in time, and the name is refused.
  size_t n = 0;
  while (n < 32 && name[n] != 0) ++n;
  if (n == 0 || n > 31) return STG_E_INVALIDNAME;
  for (size_t i = 0; i < n; ++i)
    if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':' || name[i] == u'!') return STG_E_INVALIDNAME;
  out->assign(name, n);
  return S_OK;
}

// Checks the mode of a root storage before anything is opened. Creating needs write access, while
// STGM_CREATE and STGM_DELETEONRELEASE are refused when opening an existing file.
HRESULT checkRootMode(DWORD mode, bool creating) {
  constexpr DWORD kKnown = 3 | 0x70 | STGM_TRANSACTED | STGM_CREATE | STGM_CONVERT | STGM_PRIORITY | STGM_NOSCRATCH |
                           STGM_NOSNAPSHOT | STGM_DIRECT_SWMR | STGM_DELETEONRELEASE | STGM_SIMPLE;
  DWORD share = mode & 0x70;
  // The sharing modes run from 0x10 to 0x40 in the bits 0x70, so a value such as 0x50 is no mode
  // and fails the comparison.
  if ((mode & ~kKnown) || (mode & 3) == 3 || share > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;
  if (mode & (STGM_CONVERT | STGM_PRIORITY | STGM_SIMPLE | STGM_DIRECT_SWMR)) return STG_E_INVALIDFLAG;
  if (creating && !canWrite(mode)) return STG_E_INVALIDFLAG;
  if (!creating && (mode & (STGM_CREATE | STGM_DELETEONRELEASE))) return STG_E_INVALIDFLAG;
  // Direct mode has no private copy to shield it from other users, so it needs exclusive access,
  // or read access with writers shut out. STGM_READ with STGM_SHARE_DENY_WRITE passes;
  // STGM_READWRITE with the same sharing passes only together with STGM_TRANSACTED.
  if (!(mode & STGM_TRANSACTED) && share != STGM_SHARE_EXCLUSIVE &&
      !(share == STGM_SHARE_DENY_WRITE && !canWrite(mode)))
    return STG_E_INVALIDFLAG;
  return S_OK;
}

// Checks the mode of an element opened inside a storage. Sharing must be exclusive, STGM_CREATE is
// valid only when creating, and the transaction flags only for storages, as streams are direct.
HRESULT checkChildMode(DWORD mode, bool stream, bool creating) {
  DWORD allowed = 3 | 0x70 | (creating ? STGM_CREATE : 0) | (stream ? 0 : STGM_TRANSACTED | STGM_NOSCRATCH | STGM_NOSNAPSHOT);
  if ((mode & ~allowed) || (mode & 3) == 3 || (mode & 0x70) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  if (creating && !canWrite(mode)) return STG_E_INVALIDFLAG;
  return S_OK;
}

// Fills everything except the name and the open mode, which the caller adds. Clearing the
// structure first leaves pwcsName null, and leaves the times and class of a stream zero.
void fillStat(const Node& n, STATSTG* st) {
  std::memset(st, 0, sizeof(*st));
  st->type = n.type;
  st->cbSize.QuadPart = n.size();
  if (n.type == STGTY_STORAGE) {
    st->ctime = n.ctime;
    st->mtime = n.mtime;
    st->atime = n.atime;
    st->clsid = n.clsid;
  }
  st->grfStateBits = n.stateBits;
}

// The name is allocated with the task allocator and passes to the caller, who frees it with
// CoTaskMemFree. With STATFLAG_NONAME the null from fillStat stays.
HRESULT fillName(const std::u16string& name, DWORD flags, STATSTG* st) {
  if (flags & STATFLAG_NONAME) return S_OK;
  st->pwcsName = taskString(name);
  return st->pwcsName ? S_OK : STG_E_INSUFFICIENTMEMORY;
}

class StorageObj;

// The part of a storage or stream object its parent storage sees.
class Element {
 public:
  virtual ~Element() = default;
  // Invalidates the object (and its open children): every later call gives STG_E_REVERTED.
  virtual void markReverted() = 0;
  // The tree owns the node; this is a borrowed pointer. The methods test it under the root lock
  // before they use the tree.
  Node* node_ = nullptr;  // null once reverted
  // Borrowed as well, and cleared when the parent reverts this object, so that the destructor does
  // not call forget on a parent that may be gone.
  StorageObj* parent_ = nullptr;
};

// A storage object works on node_, which is base_ itself in direct mode and the root of working_
// in transacted mode. Methods share one pattern: check the arguments, take the root lock, test for
// a reverted object, then test the access mode.
class StorageObj final : public UnknownImpl<IStorage>, public Element {
 public:
  // A storage on `base` (the root's committed tree, or a node of the parent's tree).
  StorageObj(std::shared_ptr<Root> root, StorageObj* parent, Node* base, DWORD mode);

  STDMETHODIMP CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** ppstm) override;
  STDMETHODIMP OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** ppstm) override;
  STDMETHODIMP CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** ppstg) override;
  STDMETHODIMP OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                           IStorage** ppstg) override;
  STDMETHODIMP CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest) override;
  STDMETHODIMP MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName, DWORD flags) override;
  STDMETHODIMP Commit(DWORD flags) override;
  STDMETHODIMP Revert() override;
  STDMETHODIMP EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** ppenum) override;
  STDMETHODIMP DestroyElement(const OLECHAR* name) override;
  STDMETHODIMP RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override;
  STDMETHODIMP SetElementTimes(const OLECHAR* name, const FILETIME* pctime, const FILETIME* patime,
                               const FILETIME* pmtime) override;
  STDMETHODIMP SetClass(REFCLSID clsid) override;
  STDMETHODIMP SetStateBits(DWORD bits, DWORD mask) override;
  STDMETHODIMP Stat(STATSTG* st, DWORD flags) override;

  void markReverted() override {
    // Children go first, since their nodes may lie in working_, which is freed two steps later.
    revertChildren(nullptr);
    node_ = nullptr;
    working_.reset();
  }
  // The list holds plain pointers without references, so a child must call forget in its
  // destructor. Both calls need the root lock.
  void adopt(Element* child) { children_.push_back(child); }
  void forget(Element* child) { children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end()); }

 private:
  ~StorageObj() override;
  bool isOpen(const Node* n) const {
    return std::any_of(children_.begin(), children_.end(), [n](const Element* e) { return e->node_ == n; });
  }
  // Reverts the open children on `n`, or all of them for null.
  void revertChildren(const Node* n) {
    std::vector<Element*> keep;
    for (Element* e : children_) {
      if (n == nullptr || e->node_ == n) {
        // Cleared before markReverted, and the child leaves the list below, so neither side keeps
        // a pointer to the other.
        e->parent_ = nullptr;
        e->markReverted();
      } else {
        keep.push_back(e);
      }
    }
    children_ = std::move(keep);
  }
  // Called after elements are added, removed or renamed. It needs the lock and a node_ that is not
  // null.
  void touch() {
    node_->mtime = fileTimeNow();
    root_->dirty = true;
  }
  void removeChild(const Node* n) { node_->remove(n); }
  // The common part of CreateStream and CreateStorage. The caller must hold the root lock; the
  // node returned in `made` belongs to the tree.
  HRESULT createElement(const OLECHAR* name, DWORD mode, DWORD type, Node** made);

  std::shared_ptr<Root> root_;
  DWORD mode_;
  bool isRoot_;
  Node* base_;                      // the node this storage commits to
  std::unique_ptr<Node> working_;   // transacted: the private copy node_ points into
  std::vector<Element*> children_;  // open child objects
};

// A stream has no data of its own, only a position over the bytes of its node. Objects made by
// Clone share the node and so see each other's writes, but each has its own position.
class StreamObj final : public UnknownImpl<IStream, ISequentialStream>, public Element {
 public:
  StreamObj(std::shared_ptr<Root> root, StorageObj* parent, Node* node, DWORD mode, ULONGLONG pos = 0)
      : root_(std::move(root)), mode_(mode), pos_(pos) {
    node_ = node;
    parent_ = parent;
    // This changes the parent's list, so a stream must be constructed under the root lock.
    parent->adopt(this);
  }

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(root_->mu);
    if (node_ == nullptr) return STG_E_REVERTED;
    if (!canRead(mode_)) return STG_E_ACCESSDENIED;
    ULONGLONG size = node_->size();
    // Reading at or past the end succeeds with a count of zero. CopyTo relies on this to find the
    // end of the stream.
    if (pos_ >= size) return S_OK;
    ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - pos_));
    if (HRESULT hr = node_->read(pos_, pv, n); FAILED(hr)) return hr;
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }
  // Overwrites what lies inside the stream and appends the rest. The position moves only after
  // everything has succeeded.
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(root_->mu);
    if (node_ == nullptr) return STG_E_REVERTED;
    if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
    // An empty write returns before the gap is filled, so it does not lengthen the stream even
    // when the position is past the end.
    if (cb == 0) return S_OK;
    // The sum cannot wrap: Seek keeps the position within a signed 64-bit number and cb has 32
    // bits.
    if (pos_ + cb > kMaxStreamSize) return STG_E_MEDIUMFULL;
    std::vector<unsigned char>* data = nullptr;
    if (HRESULT hr = node_->writableData(&data); FAILED(hr)) return hr;
    try {
      // Bytes beyond the end are appended, not zero-filled first and overwritten.
      const auto* p = static_cast<const unsigned char*>(pv);
      // A position past the end first fills the gap with zeros. With 10 bytes and position 15, a
      // write of 5 grows the data to 15, finds nothing to overwrite and appends 5, giving 20.
      if (pos_ > data->size()) data->resize(pos_);
      // With 10 bytes, position 8 and cb 5, `inside` is 2: two bytes are overwritten, three are
      // appended, and the size becomes 13.
      size_t inside = static_cast<size_t>(std::min<ULONGLONG>(cb, data->size() - pos_));
      if (inside > 0) std::memcpy(data->data() + pos_, p, inside);
      data->insert(data->end(), p + inside, p + cb);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    pos_ += cb;
    root_->dirty = true;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  // Moving past the end is allowed and does not change the size; a later Write fills the gap. On
  // failure neither the position nor newPos changes.
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard lock(root_->mu);
    if (node_ == nullptr) return STG_E_REVERTED;
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(node_->size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target;
    // Catches both a signed overflow and a target before the start: from the end of a 100-byte
    // stream, a move of -120 gives -20 and is refused. Since no negative target is stored, the
    // casts of pos_ above keep its value.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<ULONGLONG>(target);
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }
  // Growing appends zeros and shrinking cuts the tail. The position stays where it is, so after a
  // cut it may lie past the end, where Read returns nothing and Write fills the gap.
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    std::lock_guard lock(root_->mu);
    if (node_ == nullptr) return STG_E_REVERTED;
    if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
    if (size.QuadPart > kMaxStreamSize) return STG_E_MEDIUMFULL;
    if (size.QuadPart == node_->size()) return S_OK;
    std::vector<unsigned char>* data = nullptr;
    if (HRESULT hr = node_->writableData(&data); FAILED(hr)) return hr;
    try {
      data->resize(size.QuadPart);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    root_->dirty = true;
    return S_OK;
  }
  // Copies from this stream's position, up to cb bytes or the end, so a huge cb means the whole
  // rest. Both positions advance. The totals are reported even when a piece fails, so the caller
  // can tell how far the copy got.
  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                      ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (target == nullptr) return STG_E_INVALIDPOINTER;
    // Piece by piece through a buffer, never holding our lock while the target writes: it
    // may belong to another file whose users lock in the other order.
    std::vector<unsigned char> buf;
    ULONGLONG left = cb.QuadPart, readTotal = 0, writtenTotal = 0;
    HRESULT hr = S_OK;
    while (left > 0) {
      ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(left, kCopyChunk)), got = 0;
      // The first piece is the largest, because `left` only shrinks, so the buffer is sized once.
      if (buf.size() < want) buf.resize(want);
      // Read takes the lock for this one piece and gives it back. Other threads may therefore
      // change the stream or its position between pieces.
      hr = Read(buf.data(), want, &got);
      if (FAILED(hr) || got == 0) break;
      readTotal += got;
      ULONG put = 0;
      hr = target->Write(buf.data(), got, &put);
      writtenTotal += put;
      if (FAILED(hr)) break;
      left -= got;
    }
    if (pcbRead) pcbRead->QuadPart = readTotal;
    if (pcbWritten) pcbWritten->QuadPart = writtenTotal;
    // Turns any success code of the target, such as S_FALSE, into S_OK.
    return FAILED(hr) ? hr : S_OK;
  }
  // Streams of compound files are always direct: their bytes are in the parent's tree.
  STDMETHODIMP Commit(DWORD) override { return alive(); }
  // There is nothing to undo in a direct stream. The call only tells whether the object is still
  // usable.
  STDMETHODIMP Revert() override { return alive(); }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* st, DWORD flags) override {
    if (st == nullptr) return STG_E_INVALIDPOINTER;
    if (flags & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    std::lock_guard lock(root_->mu);
    if (node_ == nullptr) return STG_E_REVERTED;
    fillStat(*node_, st);
    st->grfMode = mode_;
    return fillName(node_->name, flags, st);
  }
  // The copy starts at this stream's position and is entered in the parent's list by its
  // constructor, so it is reverted along with the others. This is why a parent is needed here.
  STDMETHODIMP Clone(IStream** ppstm) override {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    std::lock_guard lock(root_->mu);
    if (node_ == nullptr || parent_ == nullptr) return STG_E_REVERTED;
    *ppstm = new (std::nothrow) StreamObj(root_, parent_, node_, mode_, pos_);
    return *ppstm ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  void markReverted() override { node_ = nullptr; }

 private:
  // Takes the root lock because the parent's list is shared with objects used on other threads.
  ~StreamObj() override {
    std::shared_ptr<Root> keep = root_;
    std::lock_guard lock(keep->mu);
    if (parent_) parent_->forget(this);
  }
  HRESULT alive() {
    std::lock_guard lock(root_->mu);
    return node_ ? S_OK : STG_E_REVERTED;
  }

  std::shared_ptr<Root> root_;
  DWORD mode_;
  ULONGLONG pos_;  // guarded by root_->mu
};

// A snapshot of a storage's elements taken by EnumElements.
class EnumObj final : public UnknownImpl<IEnumSTATSTG> {
 public:
  struct Entry {
    std::u16string name;
    STATSTG st;
  };
  explicit EnumObj(std::shared_ptr<const std::vector<Entry>> entries, size_t at = 0)
      : entries_(std::move(entries)), at_(at) {}

  STDMETHODIMP Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (rgelt == nullptr) return STG_E_INVALIDPOINTER;
    // Without a place for the count, the caller could not tell how many entries were filled, so a
    // null `fetched` is allowed for a single entry only.
    if (fetched == nullptr && celt != 1) return STG_E_INVALIDPARAMETER;
    std::lock_guard lock(mu_);
    ULONG n = 0;
    for (; n < celt && at_ < entries_->size(); ++n, ++at_) {
      const Entry& e = (*entries_)[at_];
      rgelt[n] = e.st;
      rgelt[n].pwcsName = taskString(e.name);
      if (rgelt[n].pwcsName == nullptr) {
        // A failed name undoes the whole call. Starting at 3, if the third name fails then n is 2
        // and at_ is 5: two names are freed, at_ returns to 3, and the reported count stays 0.
        for (ULONG k = 0; k < n; ++k) CoTaskMemFree(rgelt[k].pwcsName);
        at_ -= n;
        return STG_E_INSUFFICIENTMEMORY;
      }
    }
    if (fetched) *fetched = n;
    // S_FALSE means that the list ended before celt entries. Asking for zero entries gives S_OK.
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    std::lock_guard lock(mu_);
    // Clamped so that at_ does not pass the end. With 5 entries and at_ at 3, Skip(4) stops at 5
    // and returns S_FALSE.
    size_t left = entries_->size() - at_;
    at_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    std::lock_guard lock(mu_);
    at_ = 0;
    return S_OK;
  }
  // Shares the entries instead of copying them, which is sound because nobody changes them; only
  // the position is separate.
  STDMETHODIMP Clone(IEnumSTATSTG** ppenum) override {
    if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mu_);
    *ppenum = new (std::nothrow) EnumObj(entries_, at_);
    return *ppenum ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

 private:
  ~EnumObj() = default;
  std::mutex mu_;
  std::shared_ptr<const std::vector<Entry>> entries_;
  size_t at_;
};

// ---- copying through the destination's interface --------------------------------------------

HRESULT writeAll(IStream* s, const Node& src) {
  std::vector<unsigned char> buf;
  for (ULONGLONG done = 0; done < src.size();) {
    ULONG piece = static_cast<ULONG>(std::min<ULONGLONG>(src.size() - done, kCopyChunk)), put = 0;
    const unsigned char* from = nullptr;
    if (src.data) {
      from = src.data->data() + done;
    } else {
      try {
        buf.resize(piece);
      } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
      }
      if (HRESULT hr = src.read(done, buf.data(), piece); FAILED(hr)) return hr;
      from = buf.data();
    }
    if (HRESULT hr = s->Write(from, piece, &put); FAILED(hr)) return hr;
    if (put == 0) return STG_E_WRITEFAULT;
    done += put;
  }
  return S_OK;
}

// The exclusion list ends with a null pointer. An entry that is not a valid element name matches
// nothing and is passed over without an error.
bool excluded(const std::u16string& name, SNB snb) {
  if (snb == nullptr) return false;
  for (OLECHAR** p = snb; *p != nullptr; ++p) {
    std::u16string other;
    if (SUCCEEDED(checkName(*p, &other)) && namesEqual(name, other)) return true;
  }
  return false;
}

// Declared here because it and copyElement call each other, once for each level of nested
// storages.
HRESULT copyStorageInto(const Node& src, IStorage* dest, bool skipStreams, bool skipStorages, SNB snb);

// Copies one element of `src` to `dest` under `name`. `replace` lets an existing element go.
HRESULT copyElement(const Node& c, IStorage* dest, const OLECHAR* name, bool replace) {
  DWORD create = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | (replace ? STGM_CREATE : 0);
  if (c.type == STGTY_STREAM) {
    IStream* s = nullptr;
    if (HRESULT hr = dest->CreateStream(name, create, 0, 0, &s); FAILED(hr)) return hr;
    HRESULT hr = writeAll(s, c);
    s->Release();
    return hr;
  }
  IStorage* d = nullptr;
  // An existing storage is merged into, as Windows does.
  HRESULT hr = replace ? dest->OpenStorage(name, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &d)
                       : STG_E_FILENOTFOUND;
  // Reached when merging was not asked for or the storage could not be opened. With `replace`,
  // STGM_CREATE then lets the new storage take the place of a stream with that name; without it,
  // an element already there makes the call fail.
  if (FAILED(hr)) hr = dest->CreateStorage(name, create, 0, 0, &d);
  if (FAILED(hr)) return hr;
  // The exclusions of CopyTo apply to its top level only, so nothing is left out below it.
  hr = copyStorageInto(c, d, false, false, nullptr);
  if (SUCCEEDED(hr)) hr = d->Commit(STGC_DEFAULT);
  d->Release();
  return hr;
}

// Merges the children of `src` into `dest`: elements that exist only in `dest` stay. It stops at
// the first error and leaves what was copied until then. Class and state bits come last, after all
// children are in.
HRESULT copyStorageInto(const Node& src, IStorage* dest, bool skipStreams, bool skipStorages, SNB snb) {
  for (const Node* c : src.sortedChildren()) {
    if ((c->type == STGTY_STREAM && skipStreams) || (c->type == STGTY_STORAGE && skipStorages) ||
        excluded(c->name, snb))
      continue;
    if (HRESULT hr = copyElement(*c, dest, c->name.c_str(), true); FAILED(hr)) return hr;
  }
  if (HRESULT hr = dest->SetClass(src.clsid); FAILED(hr)) return hr;
  return dest->SetStateBits(src.stateBits, 0xFFFFFFFFu);
}

// ---- StorageObj ------------------------------------------------------------------------------

StorageObj::StorageObj(std::shared_ptr<Root> root, StorageObj* parent, Node* base, DWORD mode)
    : root_(std::move(root)), mode_(mode), isRoot_(parent == nullptr), base_(base) {
  parent_ = parent;
  // The clone makes edits private until Commit. base_ still points into the parent's tree, or to
  // the committed tree for the root.
  if (mode & STGM_TRANSACTED) {
    working_ = base->clone();
    node_ = working_.get();
  } else {
    node_ = base;
  }
  if (parent) parent->adopt(this);
}

// Leaves the parent's list, reverts the open children, and for the root storage also closes the
// backing. Uncommitted changes of a transacted storage vanish with working_.
StorageObj::~StorageObj() {
  std::shared_ptr<Root> keep = root_;
  std::lock_guard lock(keep->mu);
  if (parent_) parent_->forget(this);
  revertChildren(nullptr);
  if (!isRoot_) return;
  // Direct mode: what was written reaches the backing now at the latest.
  if (node_ && !(mode_ & STGM_TRANSACTED) && canWrite(mode_) && keep->dirty && !keep->deleteOnRelease) {
    const HRESULT saved = keep->save(true);
    // Release returns a reference count and cannot report a failed save, so the result is kept for
    // PlatformStorageTakeReleaseSave. Lock bytes leave the stored result as it was.
    if (keep->file) g_releaseSave = saved;
  }
  // Unlinking needs the LockedFile, so it comes before the reset. Children that still hold the
  // Root are reverted by now and do not reach for the backing.
  if (keep->file && keep->deleteOnRelease) keep->file->unlinkFile();
  keep->file.reset();
  if (keep->lockBytes) keep->lockBytes->Release();
  keep->lockBytes = nullptr;
}

// Checks everything that can refuse the call before the old element is removed, so a refused
// creation leaves the tree as it was.
HRESULT StorageObj::createElement(const OLECHAR* name, DWORD mode, DWORD type, Node** made) {
  std::u16string n;
  if (HRESULT hr = checkName(name, &n); FAILED(hr)) return hr;
  if (HRESULT hr = checkChildMode(mode, type == STGTY_STREAM, true); FAILED(hr)) return hr;
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
  if (Node* old = node_->find(n)) {
    // Without STGM_CREATE an existing element of either type blocks the name. With it the old
    // element is dropped, including everything below it if it is a storage.
    if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    if (isOpen(old)) return STG_E_ACCESSDENIED;
    removeChild(old);
  }
  auto child = std::make_unique<Node>();
  child->name = std::move(n);
  child->type = type;
  if (type == STGTY_STORAGE) child->ctime = child->mtime = fileTimeNow();
  *made = node_->add(std::move(child));
  touch();
  return S_OK;
}

STDMETHODIMP StorageObj::CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** ppstm) {
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  std::lock_guard lock(root_->mu);
  Node* made = nullptr;
  if (HRESULT hr = createElement(name, mode, STGTY_STREAM, &made); FAILED(hr)) return hr;
  *ppstm = new StreamObj(root_, this, made, mode);
  return S_OK;
}

STDMETHODIMP StorageObj::OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                                    IStream** ppstm) {
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  if (reserved1 != nullptr || reserved2 != 0) return STG_E_INVALIDPARAMETER;
  std::u16string n;
  if (HRESULT hr = checkName(name, &n); FAILED(hr)) return hr;
  if (HRESULT hr = checkChildMode(mode, true, false); FAILED(hr)) return hr;
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  // A child may not gain write access that its storage lacks.
  if (canWrite(mode) && !canWrite(mode_)) return STG_E_ACCESSDENIED;
  Node* c = node_->find(n);
  // An element of the other type counts as not found, so a storage's name gives STG_E_FILENOTFOUND
  // here.
  if (c == nullptr || c->type != STGTY_STREAM) return STG_E_FILENOTFOUND;
  if (isOpen(c)) return STG_E_ACCESSDENIED;
  *ppstm = new StreamObj(root_, this, c, mode);
  return S_OK;
}

STDMETHODIMP StorageObj::CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** ppstg) {
  if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
  *ppstg = nullptr;
  std::lock_guard lock(root_->mu);
  Node* made = nullptr;
  if (HRESULT hr = createElement(name, mode, STGTY_STORAGE, &made); FAILED(hr)) return hr;
  *ppstg = new StorageObj(root_, this, made, mode);
  return S_OK;
}

STDMETHODIMP StorageObj::OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                     DWORD reserved, IStorage** ppstg) {
  if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
  *ppstg = nullptr;
  // Priority storages and exclusion lists are not supported when opening.
  if (priority != nullptr || exclude != nullptr) return STG_E_INVALIDFUNCTION;
  if (reserved != 0) return STG_E_INVALIDPARAMETER;
  std::u16string n;
  if (HRESULT hr = checkName(name, &n); FAILED(hr)) return hr;
  if (HRESULT hr = checkChildMode(mode, false, false); FAILED(hr)) return hr;
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (canWrite(mode) && !canWrite(mode_)) return STG_E_ACCESSDENIED;
  Node* c = node_->find(n);
  if (c == nullptr || c->type != STGTY_STORAGE) return STG_E_FILENOTFOUND;
  if (isOpen(c)) return STG_E_ACCESSDENIED;
  *ppstg = new StorageObj(root_, this, c, mode);
  return S_OK;
}

// Works from a snapshot taken under the lock and writes to `dest` without holding it, as `dest`
// may belong to another file. The snapshot also keeps a copy into a storage below this one from
// meeting its own output.
STDMETHODIMP StorageObj::CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest) {
  if (dest == nullptr) return STG_E_INVALIDPOINTER;
  if (ciidExclude > 0 && rgiidExclude == nullptr) return STG_E_INVALIDPOINTER;
  bool skipStreams = false, skipStorages = false;
  for (DWORD i = 0; i < ciidExclude; ++i) {
    if (rgiidExclude[i] == IID_IStream) skipStreams = true;
    if (rgiidExclude[i] == IID_IStorage) skipStorages = true;
  }
  std::unique_ptr<Node> snapshot;
  {
    std::lock_guard lock(root_->mu);
    if (node_ == nullptr) return STG_E_REVERTED;
    if (!canRead(mode_)) return STG_E_ACCESSDENIED;
    snapshot = node_->clone();
  }
  return copyStorageInto(*snapshot, dest, skipStreams, skipStorages, snbExclude);
}

// A move is a copy followed by a removal, so a failed copy leaves the source in place. The lock is
// free during the copy, as in CopyTo.
STDMETHODIMP StorageObj::MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName, DWORD flags) {
  if (dest == nullptr) return STG_E_INVALIDPOINTER;
  if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
  std::u16string n, target;
  if (HRESULT hr = checkName(name, &n); FAILED(hr)) return hr;
  if (HRESULT hr = checkName(newName, &target); FAILED(hr)) return hr;
  std::unique_ptr<Node> snapshot;
  {
    std::lock_guard lock(root_->mu);
    if (node_ == nullptr) return STG_E_REVERTED;
    Node* c = node_->find(n);
    if (c == nullptr) return STG_E_FILENOTFOUND;
    if (flags == STGMOVE_MOVE && (!canWrite(mode_) || isOpen(c))) return STG_E_ACCESSDENIED;
    snapshot = c->clone();
  }
  // Passes false for `replace`, so an element already at the target name is not merged into or
  // overwritten.
  if (HRESULT hr = copyElement(*snapshot, dest, target.c_str(), false); FAILED(hr)) return hr;
  if (flags == STGMOVE_COPY) return S_OK;
  std::lock_guard lock(root_->mu);
  // The lock was free during the copy, so the object may have been reverted and the element
  // destroyed meanwhile. Both are looked up again instead of reusing the earlier pointer.
  if (node_ == nullptr) return STG_E_REVERTED;
  // Had another thread destroyed the source during the copy, a copy to the same name in this
  // storage could succeed and be the element found here. The comparison keeps it from being
  // removed.
  if (Node* c = node_->find(n); c != nullptr && !(dest == this && namesEqual(n, target))) {
    revertChildren(c);
    removeChild(c);
    touch();
  }
  return S_OK;
}

// Publishes one level. A nested transacted storage copies its tree into its parent's, and the
// change reaches the backing only when the root storage is saved. For a direct nested storage
// there is nothing to do.
STDMETHODIMP StorageObj::Commit(DWORD flags) {
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!canWrite(mode_)) return S_OK;
  if (working_) {
    // working_ stays in place, so the storage and its open children go on with the same nodes
    // after the commit.
    base_->assignContent(*working_);
    root_->dirty = true;
  }
  if (!isRoot_ || !root_->dirty) return S_OK;
  // Saves durably unless the caller asked to commit to the disk cache only.
  return root_->save((flags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE) == 0);
}

STDMETHODIMP StorageObj::Revert() {
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!working_) return S_OK;
  // The children point into the copy that is replaced next, so they must be detached before it is
  // freed. This storage itself stays usable, on a fresh clone of its last committed state.
  revertChildren(nullptr);
  working_ = base_->clone();
  node_ = working_.get();
  return S_OK;
}

// Copies name and Stat data of the children under the lock, so later changes to the storage do not
// show in the enumerator. Names stay in the entries, and Next allocates a fresh string for each
// one it returns.
STDMETHODIMP StorageObj::EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) {
  if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
  *ppenum = nullptr;
  if (reserved1 != 0 || reserved2 != nullptr || reserved3 != 0) return STG_E_INVALIDPARAMETER;
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!canRead(mode_)) return STG_E_ACCESSDENIED;
  auto entries = std::make_shared<std::vector<EnumObj::Entry>>();
  for (const Node* c : node_->sortedChildren()) {
    EnumObj::Entry e{c->name, {}};
    fillStat(*c, &e.st);
    entries->push_back(std::move(e));
  }
  *ppenum = new EnumObj(std::move(entries));
  return S_OK;
}

STDMETHODIMP StorageObj::DestroyElement(const OLECHAR* name) {
  std::u16string n;
  if (HRESULT hr = checkName(name, &n); FAILED(hr)) return hr;
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
  Node* c = node_->find(n);
  if (c == nullptr) return STG_E_FILENOTFOUND;
  // Comes before the removal, so that the children matched here are not left pointing at a node
  // the tree has dropped.
  revertChildren(c);
  removeChild(c);
  touch();
  return S_OK;
}

STDMETHODIMP StorageObj::RenameElement(const OLECHAR* oldName, const OLECHAR* newName) {
  std::u16string from, to;
  if (HRESULT hr = checkName(oldName, &from); FAILED(hr)) return hr;
  if (HRESULT hr = checkName(newName, &to); FAILED(hr)) return hr;
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
  Node* c = node_->find(from);
  if (c == nullptr) return STG_E_FILENOTFOUND;
  // Another element with the new name blocks the rename. Finding the element itself, as when both
  // names are equal, does not.
  if (Node* other = node_->find(to); other != nullptr && other != c) return STG_E_ACCESSDENIED;
  if (isOpen(c)) return STG_E_ACCESSDENIED;
  node_->rename(c, std::move(to));
  touch();
  return S_OK;
}

STDMETHODIMP StorageObj::SetElementTimes(const OLECHAR* name, const FILETIME* pctime, const FILETIME* patime,
                                         const FILETIME* pmtime) {
  std::u16string n;
  if (name != nullptr)
    if (HRESULT hr = checkName(name, &n); FAILED(hr)) return hr;
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
  // A null name means this storage itself. A null time pointer below leaves that time as it is.
  Node* c = name == nullptr ? node_ : node_->find(n);
  if (c == nullptr) return STG_E_FILENOTFOUND;
  if (pctime) c->ctime = *pctime;
  if (patime) c->atime = *patime;
  if (pmtime) c->mtime = *pmtime;
  return S_OK;
}

STDMETHODIMP StorageObj::SetClass(REFCLSID clsid) {
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
  // Setting the same class again does not mark the tree dirty, which spares a rewrite of the file.
  if (node_->clsid == clsid) return S_OK;
  node_->clsid = clsid;
  root_->dirty = true;
  return S_OK;
}

STDMETHODIMP StorageObj::SetStateBits(DWORD bits, DWORD mask) {
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
  // Only bits in the mask change. Old bits 0x0F with bits 0x30 and mask 0x3C keep 0x03, take 0x30
  // and give 0x33.
  node_->stateBits = (node_->stateBits & ~mask) | (bits & mask);
  return S_OK;
}

STDMETHODIMP StorageObj::Stat(STATSTG* st, DWORD flags) {
  if (st == nullptr) return STG_E_INVALIDPOINTER;
  if (flags & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
  std::lock_guard lock(root_->mu);
  if (node_ == nullptr) return STG_E_REVERTED;
  fillStat(*node_, st);
  st->grfMode = mode_;
  // fillStat has already left pwcsName null, so the caller gets no name here instead of an empty
  // string.
  if (isRoot_ && root_->name.empty()) return S_OK;  // lock bytes without a name
  return fillName(isRoot_ ? root_->name : node_->name, flags, st);
}

// ---- opening ---------------------------------------------------------------------------------

HRESULT pathFrom(const OLECHAR* name, std::string* out) {
  std::u16string w;
  for (const OLECHAR* p = name; *p; ++p) w.push_back(*p);
  if (w.empty() || !toUtf8(w, out)) return STG_E_INVALIDNAME;
  return S_OK;
}

std::unique_ptr<Node> emptyTree() {
  auto n = std::make_unique<Node>();
  // The name that compound files give their root entry. Stat does not show it, since a root
  // storage reports Root::name.
  n->name = u"Root Entry";
  n->ctime = n->mtime = fileTimeNow();
  return n;
}

// The last step of the four opening functions. It expects the committed tree and the backing to be
// in place, because a transacted root clones the tree at once.
HRESULT finish(std::shared_ptr<Root> root, DWORD mode, IStorage** out) {
  root->deleteOnRelease = (mode & STGM_DELETEONRELEASE) != 0;
  *out = new StorageObj(root, nullptr, root->committed.get(), mode);
  return S_OK;
}

// Reads all of the lock bytes into `out`. A read shorter than asked for marks the end.
HRESULT readLockBytes(ILockBytes* lkb, std::vector<unsigned char>* out) {
  // Read piece by piece as the bytes arrive: a size the lock bytes claim is not trusted beyond
  // the first piece, which it only sizes (one more byte shows the end).
  constexpr ULONGLONG kMax = 0x100000000ull;
  STATSTG st{};
  size_t piece = kCopyChunk;
  if (SUCCEEDED(lkb->Stat(&st, STATFLAG_NONAME)))
    piece = static_cast<size_t>(std::clamp<ULONGLONG>(st.cbSize.QuadPart + 1, 4096, kCopyChunk));
  out->clear();
  try {
    for (;;) {
      size_t at = out->size();
      // Stops at 4 GiB, so lock bytes that never return a short read cannot make the buffer grow
      // without limit.
      if (at >= kMax) return STG_E_INSUFFICIENTMEMORY;
      out->resize(at + piece);
      ULONG got = 0;
      ULARGE_INTEGER off;
      off.QuadPart = at;
      HRESULT hr = lkb->ReadAt(off, out->data() + at, static_cast<ULONG>(piece), &got);
      if (FAILED(hr)) return hr;
      out->resize(at + std::min<size_t>(got, piece));
      // With a claimed size of 10,000 the first piece is 10,001 bytes; getting 10,000 proves the
      // end in one call. If the piece comes back full, reading goes on in steps of 1 MiB.
      if (got < piece) return S_OK;
      piece = kCopyChunk;
    }
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

}  // namespace
}  // namespace platform::storage

using namespace platform::storage;

HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (reserved != 0) return STG_E_INVALIDPARAMETER;
  if (HRESULT hr = checkRootMode(grfMode, true); FAILED(hr)) return hr;
  std::string path;
  if (pwcsName != nullptr)
    if (HRESULT hr = pathFrom(pwcsName, &path); FAILED(hr)) return hr;
  auto root = std::make_shared<Root>();
  root->file = std::make_unique<LockedFile>();
  if (HRESULT hr = root->file->open(path, grfMode, true, !(grfMode & STGM_CREATE)); FAILED(hr)) return hr;
  root->committed = emptyTree();
  // The file holds a valid empty compound file from the start, as on Windows; it is made
  // durable by the first Commit, not here.
  HRESULT hr = root->file->created() ? root->file->writeCreated(*root->committed) : root->save(false);
  // The new file could not be given its first content, so the creation is given up before any
  // storage object exists.
  if (FAILED(hr)) {
    root->file->abandonCreated();
    return hr;
  }
  std::string full = root->file->path();
  // A path that cannot be converted does not fail the call; Stat then returns no name.
  if (!toUtf16(full, &root->name)) root->name.clear();
  return finish(std::move(root), grfMode, ppstgOpen);
}

HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (pstgPriority != nullptr || snbExclude != nullptr) return STG_E_INVALIDFUNCTION;
  if (reserved != 0) return STG_E_INVALIDPARAMETER;
  if (pwcsName == nullptr) return STG_E_INVALIDNAME;
  if (HRESULT hr = checkRootMode(grfMode, false); FAILED(hr)) return hr;
  std::string path;
  if (HRESULT hr = pathFrom(pwcsName, &path); FAILED(hr)) return hr;
  auto root = std::make_shared<Root>();
  root->file = std::make_unique<LockedFile>();
  if (HRESULT hr = root->file->open(path, grfMode, false, false); FAILED(hr)) return hr;
  int fd = root->file->duplicate();
  // errno has to be read straight after the failed duplicate, before another call can change it.
  if (fd < 0) return errnoToStg(errno, false);
  if (HRESULT hr = decodeCompoundFile(fd, &root->committed, root->file->loaded()); FAILED(hr)) return hr;
  if (!toUtf16(root->file->path(), &root->name)) root->name.clear();
  return finish(std::move(root), grfMode, ppstgOpen);
}

// Hands out the result of the last save made by a root storage's release on the calling thread,
// and resets it. S_FALSE means there was none since the last call, so a second call in a row gives
// S_FALSE.
HRESULT PlatformStorageTakeReleaseSave() { return std::exchange(g_releaseSave, S_FALSE); }

HRESULT StgIsStorageFile(const OLECHAR* pwcsName) {
  if (pwcsName == nullptr) return STG_E_INVALIDNAME;
  std::string path;
  if (HRESULT hr = pathFrom(pwcsName, &path); FAILED(hr)) return hr;
  return isCompoundFile(path);
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr || plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (reserved != 0) return STG_E_INVALIDPARAMETER;
  if (HRESULT hr = checkRootMode(grfMode, true); FAILED(hr)) return hr;
  // Without STGM_CREATE, lock bytes that already have content are refused. If their size cannot be
  // found out, creation goes ahead.
  if (!(grfMode & STGM_CREATE)) {
    STATSTG st{};
    if (SUCCEEDED(plkbyt->Stat(&st, STATFLAG_NONAME)) && st.cbSize.QuadPart > 0) return STG_E_FILEALREADYEXISTS;
  }
  auto root = std::make_shared<Root>();
  root->committed = emptyTree();
  root->lockBytes = plkbyt;
  plkbyt->AddRef();
  if (HRESULT hr = root->save(true); FAILED(hr)) return hr;
  // The flag is dropped because there is no file to delete, and keeping it would make the root's
  // destructor skip the last save of a direct storage.
  return finish(std::move(root), grfMode & ~STGM_DELETEONRELEASE, ppstgOpen);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                                   DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr || plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (pstgPriority != nullptr || snbExclude != nullptr) return STG_E_INVALIDFUNCTION;
  if (reserved != 0) return STG_E_INVALIDPARAMETER;
  if (HRESULT hr = checkRootMode(grfMode, false); FAILED(hr)) return hr;
  std::vector<unsigned char> bytes;
  // The content is read into memory and decoded from there, so the lock bytes are not needed again
  // until a save.
  if (HRESULT hr = readLockBytes(plkbyt, &bytes); FAILED(hr)) return hr;
  auto root = std::make_shared<Root>();
  if (HRESULT hr = decodeCompoundFile(std::move(bytes), &root->committed); FAILED(hr)) return hr;
  STATSTG st{};
  // The name comes allocated by the lock bytes' Stat, so it is copied and then freed here. If Stat
  // fails or gives no name, the root stays nameless.
  if (SUCCEEDED(plkbyt->Stat(&st, STATFLAG_DEFAULT)) && st.pwcsName != nullptr) {
    root->name = st.pwcsName;
    CoTaskMemFree(st.pwcsName);
  }
  root->lockBytes = plkbyt;
  // The reference is taken after the last step that can fail, so the early returns have nothing to
  // release. The root storage's destructor drops it.
  plkbyt->AddRef();
  return finish(std::move(root), grfMode, ppstgOpen);
}

// Looks at the first eight bytes only, so S_OK does not promise that the rest can be decoded. Lock
// bytes shorter than eight bytes give S_FALSE, not an error.
HRESULT StgIsStorageILockBytes(ILockBytes* plkbyt) {
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  unsigned char head[8];
  ULONG got = 0;
  ULARGE_INTEGER at;
  at.QuadPart = 0;
  if (HRESULT hr = plkbyt->ReadAt(at, head, sizeof head, &got); FAILED(hr)) return hr;
  return got == sizeof head && std::memcmp(head, kSignature, 8) == 0 ? S_OK : S_FALSE;
}
