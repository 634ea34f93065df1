// Memory streams and lock bytes on a movable global block. Clones of a stream share the block
// (and its lock) but keep their own position.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/storage.h"
#include "platform/taskmem.h"
#include "storage_internal.h"

namespace platform::storage {
namespace {

// The block and the lock that guards its bytes, shared by a stream and its clones.
struct SharedBlock {
  std::mutex mu;
  HGLOBAL h = nullptr;
  bool deleteOnRelease = false;
  // Runs when the last stream, clone or lock-bytes object sharing the block lets go, so a block is
  // freed once however many clones there were. With deleteOnRelease false the handle outlives them
  // and the caller has to free it.
  ~SharedBlock() {
    if (deleteOnRelease) GlobalFree(h);
  }
};

constexpr ULONGLONG kMaxSize = 0xFFFFFFFFull;  // 32-bit sizes, as on the original platform

// REQUIRES: sb.mu. Grows the block to at least `end` bytes (new bytes zero).
HRESULT ensureSize(SharedBlock& sb, ULONGLONG end) {
  if (end > kMaxSize) return STG_E_MEDIUMFULL;
  if (end <= GlobalSize(sb.h)) return S_OK;
  return GlobalReAlloc(sb.h, end, GMEM_MOVEABLE | GMEM_ZEROINIT) ? S_OK : STG_E_MEDIUMFULL;
}

// Checks both arguments before touching `st`. The memset leaves the name pointer null, so a caller
// gets no name even without STATFLAG_NONAME.
HRESULT fillStat(STATSTG* st, DWORD flags, DWORD type, ULONGLONG size) {
  if (st == nullptr) return STG_E_INVALIDPOINTER;
  if (flags & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
  std::memset(st, 0, sizeof(*st));
  st->type = type;
  st->cbSize.QuadPart = size;
  st->grfMode = STGM_READWRITE;  // memory is always writable; times stay 0 as on Windows
  return S_OK;
}

// Wraps the caller's handle, or a new empty block when `h` is null. The handle and the delete flag
// are set only once nothing more can fail, so an early return destroys a SharedBlock that frees
// nothing.
HRESULT makeShared(HGLOBAL h, BOOL deleteOnRelease, std::shared_ptr<SharedBlock>* out) {
  auto sb = std::make_shared<SharedBlock>();
  if (h == nullptr) {
    h = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (h == nullptr) return E_OUTOFMEMORY;
  } else if (SetLastError(ERROR_SUCCESS), GlobalSize(h) == 0 && GetLastError() == ERROR_INVALID_HANDLE) {
    return E_INVALIDARG;
  }
  sb->h = h;
  sb->deleteOnRelease = deleteOnRelease != FALSE;
  *out = std::move(sb);
  return S_OK;
}

}  // namespace

class HGlobalStream final : public UnknownImpl<IStream, ISequentialStream> {
 public:
  explicit HGlobalStream(std::shared_ptr<SharedBlock> sb, ULONGLONG pos = 0) : sb_(std::move(sb)), pos_(pos) {}
  // Needs no lock: `h` is set in makeShared before the block is shared and is not reassigned
  // afterwards.
  HGLOBAL handle() const { return sb_->h; }

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(sb_->mu);
    ULONGLONG size = GlobalSize(sb_->h);
    // The position may lie past the end after a Seek or a shrinking SetSize. Returning here also
    // keeps `size - pos_` below from wrapping. The end of the stream is S_OK with a count of 0,
    // not an error.
    if (pos_ >= size || cb == 0) return S_OK;
    // With 10 bytes in the block, position 8 and cb 5, n is 2: a short read that still returns
    // S_OK, so callers must look at *pcbRead.
    ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - pos_));
    auto* data = static_cast<unsigned char*>(GlobalLock(sb_->h));
    std::memcpy(pv, data + pos_, n);
    GlobalUnlock(sb_->h);
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    std::lock_guard lock(sb_->mu);
    // Writing past the end fills the gap with zeros: in a 10-byte block, 4 bytes written at
    // position 20 need size 24, and bytes 10 to 19 become zero. On failure the position stays
    // where it was and the count is 0.
    if (HRESULT hr = ensureSize(*sb_, pos_ + cb); FAILED(hr)) return hr;
    auto* data = static_cast<unsigned char*>(GlobalLock(sb_->h));
    std::memcpy(data + pos_, pv, cb);
    GlobalUnlock(sb_->h);
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  // Works out the target in signed arithmetic so that `move` can go backwards: from the end of a
  // 100-byte block, -30 gives 70. A target past the end is accepted without growing the block;
  // that is left to a later Write. On failure neither the position nor *newPos changes.
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard lock(sb_->mu);
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(GlobalSize(sb_->h)); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target;
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<ULONGLONG>(target);
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    std::lock_guard lock(sb_->mu);
    // Calls GlobalReAlloc directly because ensureSize cannot shrink. Positions of this stream and
    // its clones are not adjusted, even when they now lie past the end.
    return GlobalReAlloc(sb_->h, size.QuadPart, GMEM_MOVEABLE | GMEM_ZEROINIT) ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                      ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (target == nullptr) return STG_E_INVALIDPOINTER;
    // Piece by piece through a buffer, never holding our lock while the target works: the
    // target may be a clone sharing our block.
    std::vector<unsigned char> buf(64 * 1024);
    ULONGLONG left = cb.QuadPart, readTotal = 0, writtenTotal = 0;
    HRESULT hr = S_OK;
    // Read takes and drops the lock for each piece. A copy of 150000 bytes goes as 65536, 65536
    // and 18928; a `cb` larger than what remains simply ends at the first empty read.
    while (left > 0) {
      ULONG got = 0;
      hr = Read(buf.data(), static_cast<ULONG>(std::min<ULONGLONG>(left, buf.size())), &got);
      if (FAILED(hr) || got == 0) break;
      readTotal += got;
      ULONG put = 0;
      hr = target->Write(buf.data(), got, &put);
      // Counted before the result is checked, so that bytes the target took before failing are
      // still reported.
      writtenTotal += put;
      if (FAILED(hr)) break;
      left -= got;
    }
    if (pcbRead) pcbRead->QuadPart = readTotal;
    if (pcbWritten) pcbWritten->QuadPart = writtenTotal;
    // Turns any other success code from the target into S_OK. The totals above are set on failure
    // too.
    return FAILED(hr) ? hr : S_OK;
  }
  // Writes go straight into the shared block, so there is nothing to commit, and Revert undoes
  // nothing.
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* st, DWORD flags) override {
    std::lock_guard lock(sb_->mu);
    return fillStat(st, flags, STGTY_STREAM, GlobalSize(sb_->h));
  }
  STDMETHODIMP Clone(IStream** ppstm) override {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    // The lock covers reading pos_, where the clone starts; from then on the two positions move
    // independently.
    std::lock_guard lock(sb_->mu);
    *ppstm = new (std::nothrow) HGlobalStream(sb_, pos_);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Private, so the object cannot live on the stack or be deleted directly; Release gets here
  // through the virtual destructor of UnknownImpl.
  ~HGlobalStream() = default;
  std::shared_ptr<SharedBlock> sb_;
  ULONGLONG pos_;  // guarded by sb_->mu
};

// The same block handling as the stream but without a position: each call brings its own offset.
class HGlobalLockBytes final : public UnknownImpl<ILockBytes> {
 public:
  explicit HGlobalLockBytes(std::shared_ptr<SharedBlock> sb) : sb_(std::move(sb)) {}
  HGLOBAL handle() const { return sb_->h; }

  STDMETHODIMP ReadAt(ULARGE_INTEGER off, void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(sb_->mu);
    ULONGLONG size = GlobalSize(sb_->h);
    // Also keeps the subtraction below from wrapping when the offset is past the end.
    if (off.QuadPart >= size || cb == 0) return S_OK;
    ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - off.QuadPart));
    auto* data = static_cast<unsigned char*>(GlobalLock(sb_->h));
    std::memcpy(pv, data + off.QuadPart, n);
    GlobalUnlock(sb_->h);
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }
  STDMETHODIMP WriteAt(ULARGE_INTEGER off, const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    std::lock_guard lock(sb_->mu);
    // Must come before the sum: the offset is any 64-bit value the caller likes, and 2^64 - 4 plus
    // 8 would wrap to 4 and pass ensureSize.
    if (off.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    if (HRESULT hr = ensureSize(*sb_, off.QuadPart + cb); FAILED(hr)) return hr;
    auto* data = static_cast<unsigned char*>(GlobalLock(sb_->h));
    std::memcpy(data + off.QuadPart, pv, cb);
    GlobalUnlock(sb_->h);
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  STDMETHODIMP Flush() override { return S_OK; }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    std::lock_guard lock(sb_->mu);
    return GlobalReAlloc(sb_->h, size.QuadPart, GMEM_MOVEABLE | GMEM_ZEROINIT) ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* st, DWORD flags) override {
    std::lock_guard lock(sb_->mu);
    return fillStat(st, flags, STGTY_LOCKBYTES, GlobalSize(sb_->h));
  }

 private:
  ~HGlobalLockBytes() = default;
  std::shared_ptr<SharedBlock> sb_;
};

}  // namespace platform::storage

using platform::storage::HGlobalLockBytes;
using platform::storage::HGlobalStream;

// On success the caller owns the one reference the new object starts with. A null hGlobal gives a
// stream on a new empty block, whose handle GetHGlobalFromStream returns.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
  if (ppstm == nullptr) return E_INVALIDARG;
  *ppstm = nullptr;
  std::shared_ptr<platform::storage::SharedBlock> sb;
  if (HRESULT hr = platform::storage::makeShared(hGlobal, fDeleteOnRelease, &sb); FAILED(hr)) return hr;
  *ppstm = new (std::nothrow) HGlobalStream(std::move(sb));
  return *ppstm ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes** pplkbyt) {
  if (pplkbyt == nullptr) return E_INVALIDARG;
  *pplkbyt = nullptr;
  std::shared_ptr<platform::storage::SharedBlock> sb;
  if (HRESULT hr = platform::storage::makeShared(hGlobal, fDeleteOnRelease, &sb); FAILED(hr)) return hr;
  *pplkbyt = new (std::nothrow) HGlobalLockBytes(std::move(sb));
  return *pplkbyt ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal) {
  if (phglobal == nullptr) return E_INVALIDARG;
  *phglobal = nullptr;
  // Recognises only streams of this implementation; any other IStream, or null, ends as
  // E_INVALIDARG. The handle handed out is still the stream's own: with delete-on-release it dies
  // with the last stream sharing it.
  auto* s = dynamic_cast<HGlobalStream*>(pstm);
  if (s == nullptr) return E_INVALIDARG;
  *phglobal = s->handle();
  return S_OK;
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* plkbyt, HGLOBAL* phglobal) {
  if (phglobal == nullptr) return E_INVALIDARG;
  *phglobal = nullptr;
  // As for streams, the cast refuses null and foreign ILockBytes objects, and the handle returned
  // carries no ownership.
  auto* l = dynamic_cast<HGlobalLockBytes*>(plkbyt);
  if (l == nullptr) return E_INVALIDARG;
  *phglobal = l->handle();
  return S_OK;
}
