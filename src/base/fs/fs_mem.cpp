/*
 * Provides streams and storages that live in pooled memory blocks, in global memory or, for
 * storages, in a temporary file. Two process-wide modes, one for streams and one for storages, are
 * read from the registry on first use and drop to global memory when the block form cannot be
 * created. FsBlockStore maps byte offsets to pool blocks; FsLockBytes and FsStream put COM
 * interfaces over it and hold m_storeLock whenever they touch it. FsSecClMem and
 * fsCreateMemStorage choose the form by the current mode.
 */
#include "base/fs/fs_mem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "base/fs/fs_block_pool.h"
#include "base/fs/fs_util.h"
#include "co/trace/trace.h"
#include "platform/registry.h"
#include "platform/taskmem.h"

namespace {

constexpr const char* kMemFileSource = "base/fs/fs_mem";
// Sizes and positions are kept in 32 bits, so no range may end beyond this value.
constexpr ULONGLONG kMax32 = 0xFFFFFFFFull;

// Zero means not decided yet; decide() replaces it on first use.
std::atomic<LONG> g_streamMode{0};
std::atomic<LONG> g_storageMode{0};

// A missing key or value, or one of the wrong type or size, selects blocks. Otherwise bit 0 wins
// over bit 1: 3 gives the temporary file, 2 gives blocks and 0 gives global memory, so a stored 0
// differs from no value at all.
LONG readRegistryMode() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return FS_STORAGE_BLOCKS;
  }
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  LONG rc = RegQueryValueExA(key, "STORAGE_MODE", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return FS_STORAGE_BLOCKS;
  if ((value & 1) != 0) return FS_STORAGE_TEMPFILE;
  return (value & 2) != 0 ? FS_STORAGE_BLOCKS : FS_STORAGE_HGLOBAL;
}

FsStorageMode decide(std::atomic<LONG>& mode) {
  LONG m = mode.load();
  if (m == 0) {
    LONG expected = 0;
    // Stores only if the mode is still zero. When two threads arrive together the first result
    // stays, and a fallback set during the registry read is not overwritten; the reload then picks
    // up whichever value won.
    mode.compare_exchange_strong(expected, readRegistryMode());
    m = mode.load();
  }
  return static_cast<FsStorageMode>(m);
}

// Fills the record for both Stat methods. The name is allocated with CoTaskMemAlloc and belongs to
// the caller, who frees it; STATFLAG_NONAME leaves it null and avoids the allocation.
HRESULT statRecord(STATSTG* stat, DWORD flags, const char16_t* name, DWORD type, DWORD size) {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  std::memset(stat, 0, sizeof *stat);
  if ((flags & STATFLAG_NONAME) == 0) {
    size_t bytes = (std::char_traits<char16_t>::length(name) + 1) * sizeof(OLECHAR);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) return STG_E_INSUFFICIENTMEMORY;
    std::memcpy(copy, name, bytes);
    stat->pwcsName = copy;
  }
  stat->type = type;
  stat->cbSize.QuadPart = size;
  stat->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  return S_OK;
}

}  // namespace

FsStorageMode fsStreamStorageMode() { return decide(g_streamMode); }
FsStorageMode fsStorageStorageMode() { return decide(g_storageMode); }
// A fallback holds for the whole process until fsForgetStorageMode resets the mode and the
// registry is read again.
void fsFallBackStreamMode() { g_streamMode = FS_STORAGE_HGLOBAL; }
void fsFallBackStorageMode() { g_storageMode = FS_STORAGE_HGLOBAL; }
void fsForgetStorageMode() {
  g_streamMode = 0;
  g_storageMode = 0;
}

// ---------------------------------------------------------------------------------------------
// Block store.

static_assert(FsBlockStore::kBlockSize == FsBlockPool::kBlockSize);

FsBlockStore::FsBlockStore() = default;

// Shrinking to zero hands the blocks back to the shared pool, which the pointer vector alone would
// not do.
FsBlockStore::~FsBlockStore() { setSize(0); }

HRESULT FsBlockStore::readAt(DWORD offset, void* target, DWORD n, DWORD* count) const {
  *count = 0;
  // Reading at or past the end is a success with count 0. The test also keeps the subtraction
  // below from wrapping.
  if (offset >= m_size || n == 0) return S_OK;
  n = std::min(n, m_size - offset);
  char* p = static_cast<char*>(target);
  for (DWORD done = 0; done < n;) {
    DWORD at = offset + done;
    DWORD inBlock = at % kBlockSize;
    // A chunk ends at the block boundary because neighbouring blocks need not be adjacent in
    // memory. Reading 30 bytes from 10 before a boundary copies 10, then 20 from the start of the
    // next block.
    DWORD chunk = std::min(n - done, kBlockSize - inBlock);
    std::memcpy(p + done, m_blocks[at / kBlockSize] + inBlock, chunk);
    done += chunk;
  }
  *count = n;
  return S_OK;
}

HRESULT FsBlockStore::writeAt(DWORD offset, const void* source, DWORD n, DWORD* count) {
  *count = 0;
  if (n == 0) return S_OK;
  // Added in 64 bits so the sum cannot wrap: offset 0xFFFFFFF0 plus 0x20 is 0x100000010 and is
  // refused, where 32 bits would give 0x10.
  ULONGLONG end = ULONGLONG{offset} + n;
  if (end > kMax32) return STG_E_MEDIUMFULL;
  if (end > m_size) {
    // Only a gap between the old end and the write reads as zeros; the rest is overwritten.
    HRESULT hr = resize(static_cast<DWORD>(end), std::max(offset, m_size));
    // Nothing has been copied yet and the count is still 0. With size 100, a write of 50 at 150
    // asks for size 200 with zeros up to 150; a write of 100 at 50 asks for size 150 and clears
    // nothing.
    if (FAILED(hr)) return hr;
  }
  const char* p = static_cast<const char*>(source);
  for (DWORD done = 0; done < n;) {
    DWORD at = offset + done;
    DWORD inBlock = at % kBlockSize;
    DWORD chunk = std::min(n - done, kBlockSize - inBlock);
    std::memcpy(m_blocks[at / kBlockSize] + inBlock, p + done, chunk);
    done += chunk;
  }
  *count = n;
  return S_OK;
}

HRESULT FsBlockStore::setSize(DWORD n) { return resize(n, n); }

// Sets the size to n and clears the bytes from the old size up to zeroEnd. Shrinking clears
// nothing, so going from 100 to 40 leaves old bytes in place; growing back to 100 then clears 40
// to 99.
HRESULT FsBlockStore::resize(DWORD n, DWORD zeroEnd) {
  FsBlockPool& pool = FsBlockPool::instance();
  // Rounds up: one byte needs one block, kBlockSize bytes still one, and one byte more needs two.
  size_t needed = (size_t{n} + kBlockSize - 1) / kBlockSize;
  if (needed > m_blocks.size()) {
    // Blocks are taken before the size changes, so a failure leaves m_size as it was.
    if (!pool.take(needed - m_blocks.size(), m_blocks)) return STG_E_MEDIUMFULL;
  } else if (needed < m_blocks.size()) {
    // The tail pointers go back to the pool before the vector drops them; afterwards nothing would
    // refer to those blocks.
    pool.give(m_blocks.data() + needed, m_blocks.size() - needed);
    m_blocks.resize(needed);
    if (needed == 0) m_blocks.shrink_to_fit();
  }
  // Blocks hold stale bytes beyond the old size: what growing exposes reads as zeros.
  for (size_t at = m_size, stop = std::min(zeroEnd, n); at < stop;) {
    size_t inBlock = at % kBlockSize;
    size_t chunk = std::min(stop - at, kBlockSize - inBlock);
    std::memset(m_blocks[at / kBlockSize] + inBlock, 0, chunk);
    at += chunk;
  }
  // Set last, because the clearing loop starts from the old size.
  m_size = n;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// FsLockBytes.

namespace {
// The free-threaded marshaler lets every apartment of the process call the object directly,
// without a proxy, which is why the methods must lock for themselves.
HRESULT aggregateMarshaler(const char* function, IUnknown* outer, CComPtr<IUnknown>& marshaler) {
  if (marshaler) {
    fsTrace(kMemFileSource, function, TRACE_ERROR, __LINE__, "internal error aggregated FreeThreadedMarshaler already exists");
    // Released first because the call below writes to the raw pointer and would otherwise lose the
    // old reference.
    marshaler.Release();
  }
  return CoCreateFreeThreadedMarshaler(outer, &marshaler.p);
}
}  // namespace

HRESULT FsLockBytes::FinalConstruct() {
  return aggregateMarshaler("FsLockBytes::FinalConstruct", GetControllingUnknown(), m_spUnkMarshaler);
}

void FsLockBytes::FinalRelease() {
  {
    CCoSynchronize guard(m_storeLock);
    m_store.setSize(0);
  }
  m_spUnkMarshaler.Release();
}

HRESULT FsLockBytes::create(ILockBytes** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CComObject<FsLockBytes>* p = nullptr;
  // CreateInstance returns an object with no references. The smart pointer below takes the first
  // one and Detach passes it to the caller.
  HRESULT hr = CComObject<FsLockBytes>::CreateInstance(&p);
  if (FAILED(hr)) return hr;
  *out = CComPtr<ILockBytes>(p).Detach();
  return S_OK;
}

HRESULT FsLockBytes::ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) {
  if (read != nullptr) *read = 0;
  if (offset.QuadPart + cb > kMax32) return STG_E_READFAULT;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  CCoSynchronize guard(m_storeLock);
  DWORD got = 0;
  HRESULT hr = m_store.readAt(offset.u.LowPart, pv, cb, &got);
  // A range reaching past the stored size succeeds with a smaller count, so callers must look at
  // the count and not only at the result.
  if (read != nullptr) *read = got;
  return hr;
}

HRESULT FsLockBytes::WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* written) {
  if (written != nullptr) *written = 0;
  if (offset.QuadPart + cb > kMax32) return STG_E_WRITEFAULT;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  CCoSynchronize guard(m_storeLock);
  DWORD put = 0;
  HRESULT hr = m_store.writeAt(offset.u.LowPart, pv, cb, &put);
  if (written != nullptr) *written = put;
  return hr;
}

// The content exists only in memory, so there is nothing to flush.
HRESULT FsLockBytes::Flush() { return S_OK; }

HRESULT FsLockBytes::SetSize(ULARGE_INTEGER cb) {
  if (cb.u.HighPart != 0) return STG_E_MEDIUMFULL;
  CCoSynchronize guard(m_storeLock);
  return m_store.setSize(cb.u.LowPart);
}

// Region locks are not offered, which matches the zeroed lock mask in the Stat record.
HRESULT FsLockBytes::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT FsLockBytes::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT FsLockBytes::Stat(STATSTG* stat, DWORD flags) {
  CCoSynchronize guard(m_storeLock);
  return statRecord(stat, flags, u"FsILockedBytesImpl_Root", STGTY_LOCKBYTES, m_store.size());
}

// ---------------------------------------------------------------------------------------------
// FsStream.

HRESULT FsStream::FinalConstruct() {
  return aggregateMarshaler("FsStream::FinalConstruct", GetControllingUnknown(), m_spUnkMarshaler);
}

void FsStream::FinalRelease() {
  {
    CCoSynchronize guard(m_storeLock);
    m_store.setSize(0);
  }
  m_spUnkMarshaler.Release();
}

HRESULT FsStream::create(IStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CComObject<FsStream>* p = nullptr;
  HRESULT hr = CComObject<FsStream>::CreateInstance(&p);
  if (FAILED(hr)) return hr;
  *out = CComPtr<IStream>(p).Detach();
  return S_OK;
}

HRESULT FsStream::Read(void* pv, ULONG cb, ULONG* read) {
  if (read != nullptr) *read = 0;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  CCoSynchronize guard(m_storeLock);
  // Seek or SetSize can leave the position beyond the end. That reads as end of stream: S_OK with
  // count 0.
  if (m_pos >= m_store.size()) return S_OK;
  DWORD n = std::min<DWORD>(cb, m_store.size() - m_pos);
  DWORD got = 0;
  if (FAILED(m_store.readAt(m_pos, pv, n, &got))) return S_FALSE;
  m_pos += got;
  if (read != nullptr) *read = got;
  return S_OK;
}

HRESULT FsStream::Write(const void* pv, ULONG cb, ULONG* written) {
  if (written != nullptr) *written = 0;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  // An empty write never extends the stream, even when the position lies beyond the end.
  if (cb == 0) return S_OK;
  CCoSynchronize guard(m_storeLock);
  if (ULONGLONG{m_pos} + cb > kMax32) return STG_E_MEDIUMFULL;
  DWORD put = 0;
  // A position beyond the end is allowed; the store fills the gap with zeros. The position moves
  // only after success.
  HRESULT hr = m_store.writeAt(m_pos, pv, cb, &put);
  if (FAILED(hr)) return hr;
  m_pos += put;
  if (written != nullptr) *written = put;
  return S_OK;
}

HRESULT FsStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  CCoSynchronize guard(m_storeLock);
  constexpr LONGLONG kLimit = 0xFFFFFFFFll;
  // Bounding the move first keeps the addition below from overflowing 64 bits.
  if (move.QuadPart < -kLimit || move.QuadPart > kLimit) return STG_E_INVALIDFUNCTION;
  LONGLONG base = 0;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = m_pos; break;
    case STREAM_SEEK_END: base = m_store.size(); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  LONGLONG target = base + move.QuadPart;
  // Only the 32-bit range is checked, not the size. With size 100, -30 from the end gives 70, -101
  // is refused, and 150 from the start is accepted.
  if (target < 0 || target > kLimit) return STG_E_INVALIDFUNCTION;
  m_pos = static_cast<DWORD>(target);
  if (newPosition != nullptr) newPosition->QuadPart = m_pos;
  return S_OK;
}

HRESULT FsStream::SetSize(ULARGE_INTEGER cb) {
  if (cb.u.HighPart != 0) return STG_E_MEDIUMFULL;
  CCoSynchronize guard(m_storeLock);
  // The position is left alone, even when the stream now ends before it.
  return m_store.setSize(cb.u.LowPart);
}

HRESULT FsStream::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
  if (read != nullptr) read->QuadPart = 0;
  if (written != nullptr) written->QuadPart = 0;
  if (target == nullptr) return STG_E_INVALIDPOINTER;
  // A count beyond 32 bits means everything that is left, since the stream cannot be larger.
  DWORD count = cb.u.HighPart != 0 ? 0xFFFFFFFFu : cb.u.LowPart;
  CCoSynchronize guard(m_storeLock);
  if (m_pos >= m_store.size()) return S_OK;
  // With size 100, position 20 and a count of 1000, 80 bytes are copied; a target positioned at 50
  // must then reach 130.
  DWORD bytes = std::min(count, m_store.size() - m_pos);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  // A move of zero from the current position only asks where the target stands.
  if (FAILED(target->Seek(zero, STREAM_SEEK_CUR, &at))) return STG_E_MEDIUMFULL;
  if (at.QuadPart + bytes > kMax32) return STG_E_MEDIUMFULL;
  // Grow the target at once; never shrink it (bytes behind the copied range are kept).
  STATSTG st{};
  ULARGE_INTEGER end{};
  end.QuadPart = at.QuadPart + bytes;
  if (FAILED(target->Stat(&st, STATFLAG_NONAME)) || st.cbSize.QuadPart < end.QuadPart) {
    HRESULT hr = target->SetSize(end);
    if (FAILED(hr)) return hr;
  }
  char piece[FsBlockStore::kBlockSize];
  for (DWORD done = 0; done < bytes;) {
    DWORD at32 = m_pos + done;
    // Each piece stays within one source block, so it fits the buffer.
    DWORD n = std::min(bytes - done, FsBlockStore::kBlockSize - at32 % FsBlockStore::kBlockSize);
    DWORD got = 0;
    if (FAILED(m_store.readAt(at32, piece, n, &got)) || got != n) return E_FAIL;
    ULONG put = 0;
    HRESULT hr = target->Write(piece, n, &put);
    if (FAILED(hr)) return hr;
    if (put != n) return STG_E_MEDIUMFULL;
    done += n;
  }
  // Position and counts change only once the whole range is copied. After an early return they are
  // unmoved and zero, though the target may already hold some pieces.
  m_pos += bytes;
  if (read != nullptr) read->QuadPart = bytes;
  if (written != nullptr) written->QuadPart = bytes;
  return S_OK;
}

// Writes go straight to the store, so there is nothing to commit or to roll back.
HRESULT FsStream::Commit(DWORD) { return S_OK; }
HRESULT FsStream::Revert() { return S_OK; }
HRESULT FsStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT FsStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT FsStream::Stat(STATSTG* stat, DWORD flags) {
  CCoSynchronize guard(m_storeLock);
  return statRecord(stat, flags, u"FsStreamImpl_Root", STGTY_STREAM, m_store.size());
}

HRESULT FsStream::Clone(IStream** clone) {
  if (clone != nullptr) *clone = nullptr;
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------
// FsSecClMem.

namespace {
CComPtr<IStream> newMemoryStream() {
  CComPtr<IStream> s;
  FsSecClMem::createMemoryStream(&s.p);
  return s;
}
}  // namespace

// The temporary smart pointer lives until the base constructor returns, so the base is given a
// live stream, or null when none could be made.
FsSecClMem::FsSecClMem() : FsSecCl(newMemoryStream().p) {}

HRESULT FsSecClMem::CreateStream(IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  // Only the block mode is tested, so the temporary-file mode also gives a global-memory stream.
  if (fsStreamStorageMode() == FS_STORAGE_BLOCKS) {
    if (SUCCEEDED(FsStream::create(stream))) return S_OK;
    fsTrace(kMemFileSource, "FsSecClMem::CreateStream", TRACE_ERROR, __LINE__, "error creating StreamObject");
    // One failure moves all later streams of the process to global memory; this call goes on there
    // too.
    fsFallBackStreamMode();
  }
  return CreateStreamOnHGlobal(nullptr, TRUE, stream);
}

void FsSecClMem::createMemoryStream(IStream** stream) {
  if (stream == nullptr) return;
  HRESULT hr = CreateStream(stream);
  // The result is not passed on; a null stream is the caller's only sign of failure.
  if (FAILED(hr)) {
    fsTrace(kMemFileSource, "FsSecClMem::createMemoryStream", TRACE_ERROR, __LINE__, "error calling CreateStream");
    *stream = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Memory storages.

bool fsCreateMemStorage(IStorage** storage) {
  constexpr const char* kFunction = "FsFileMan::createMemStorage";
  // Most traces of this function carry this source name, so look for them there and not under
  // kMemFileSource.
  constexpr const char* kSeman = "base/fs/fs_seman";
  if (storage == nullptr) return false;
  *storage = nullptr;
  constexpr DWORD kFlags = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
  FsStorageMode mode = fsStorageStorageMode();
  if (mode == FS_STORAGE_BLOCKS) {
    CComPtr<ILockBytes> bytes;
    if (FAILED(FsLockBytes::create(&bytes))) {
      fsTrace(kSeman, kFunction, TRACE_ERROR, __LINE__, "error creating LockedBytesObject");
    } else {
      // The storage keeps its own reference to the byte array, so the local pointer may go out of
      // scope.
      HRESULT hr = StgCreateDocfileOnILockBytes(bytes, kFlags, 0, storage);
      if (SUCCEEDED(hr)) return true;
      *storage = nullptr;
      fsTrace(kSeman, kFunction, TRACE_ERROR, __LINE__, "error StgCreateDocfileOnILockBytes HR: 0x%x",
              static_cast<unsigned>(hr));
    }
    fsFallBackStorageMode();
    // The same call carries on with global memory, so a block failure alone does not fail the
    // caller.
    mode = FS_STORAGE_HGLOBAL;
  }
  if (mode == FS_STORAGE_TEMPFILE) {
    // A null name makes a uniquely named temporary file, deleted on release. There is no further
    // fallback from this mode.
    if (SUCCEEDED(StgCreateDocfile(nullptr, STGM_DELETEONRELEASE | kFlags, 0, storage))) return true;
    *storage = nullptr;
    return false;
  }
  CComPtr<ILockBytes> bytes;
  // TRUE ties the global memory to the byte array: its last release frees both.
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
  if (FAILED(hr)) {
    fsTrace(kSeman, kFunction, TRACE_ERROR, __LINE__, "error CreateILockBytesOnHGlobal HR: 0x%x",
            static_cast<unsigned>(hr));
    return false;
  }
  hr = StgCreateDocfileOnILockBytes(bytes, kFlags, 0, storage);
  if (FAILED(hr)) {
    *storage = nullptr;
    fsTrace(kSeman, kFunction, TRACE_ERROR, __LINE__, "error StgCreateDocfileOnILockBytes HR: 0x%x",
            static_cast<unsigned>(hr));
    return false;
  }
  return true;
}
