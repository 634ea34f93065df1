// In-memory storage: FsLockBytes (an ILockBytes that carries a compound file built with
// StgCreateDocfileOnILockBytes) and FsStream (an IStream), both on a store of 1,536-byte
// blocks that grows without copying; FsSecClMem, a section stream on a new memory stream; and
// the process's storage mode, read once from the registry value "STORAGE_MODE", which picks
// the memory implementation (3 these objects, 1 global memory, 2 temporary files).
//
// Thread rules: FsLockBytes and FsStream are free-threaded: each operation holds the object's
// own lock for its whole run (CopyTo calls the target while holding it). FsSecClMem is a
// section stream and belongs to one thread at a time. The storage mode is process-wide.
#pragma once

#include <vector>

#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "co/co_lock.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/storage.h"
#include "platform/types.h"

// The storage modes.
enum FsStorageMode : LONG {
  FS_STORAGE_HGLOBAL = 1,   // CreateStreamOnHGlobal / CreateILockBytesOnHGlobal
  FS_STORAGE_TEMPFILE = 2,  // compound files: a temporary file deleted on release
  FS_STORAGE_BLOCKS = 3,    // FsStream / FsLockBytes
};

// The mode for streams (FsSecClMem::CreateStream) and for storages
// (FsFileMan::createMemStorage): read on first use from HKLM "SOFTWARE\Vantrel\QVX\4.1\Corvia"
// "STORAGE_MODE" (bit 0: 2; else bit 1: 3, clear: 1; missing: 3). A failing block object
// switches that use to FS_STORAGE_HGLOBAL for the rest of the process.
FsStorageMode fsStreamStorageMode();
FsStorageMode fsStorageStorageMode();
void fsFallBackStreamMode();
void fsFallBackStorageMode();
// Test hook: forget both decisions, so the next use reads the registry again.
void fsForgetStorageMode();

// A new compound file in memory (or in a temporary file deleted on release) as the storage
// mode says, with one reference for the caller; false when none could be made.
// FsFileMan::createMemStorage.
bool fsCreateMemStorage(IStorage** storage);

// The block store of both memory objects. Byte n lives in block n / 1536 at n % 1536. Bytes
// beyond the logical size are never read; growing the size exposes zeros. Blocks come from
// FsBlockPool.
class FsBlockStore {
 public:
  static constexpr DWORD kBlockSize = 1536;

  FsBlockStore();
  ~FsBlockStore();
  FsBlockStore(const FsBlockStore&) = delete;
  FsBlockStore& operator=(const FsBlockStore&) = delete;

  // Copies up to n bytes from offset, never past the size; *count says how many (0 at or
  // beyond the end).
  [[nodiscard]] HRESULT readAt(DWORD offset, void* target, DWORD n, DWORD* count) const;
  // Grows the store to offset + n when needed (the caller checks for 32-bit overflow).
  [[nodiscard]] HRESULT writeAt(DWORD offset, const void* source, DWORD n, DWORD* count);
  // 0 frees every block; STG_E_MEDIUMFULL when a block cannot be allocated.
  HRESULT setSize(DWORD n);

  DWORD size() const { return m_size; }
  DWORD blockCount() const { return static_cast<DWORD>(m_blocks.size()); }

 private:
  // Sets the size to n; bytes from the old size up to zeroEnd read as zeros.
  HRESULT resize(DWORD n, DWORD zeroEnd);

  std::vector<char*> m_blocks;
  DWORD m_size = 0;
};

class FsLockBytes : public CComObjectRootEx<CComMultiThreadModel>, public ILockBytes {
 public:
  BEGIN_COM_MAP(FsLockBytes)
    COM_INTERFACE_ENTRY(ILockBytes)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT FinalConstruct();
  void FinalRelease();

  STDMETHOD(ReadAt)(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) override;
  STDMETHOD(WriteAt)(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* written) override;
  STDMETHOD(Flush)() override;
  STDMETHOD(SetSize)(ULARGE_INTEGER cb) override;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override;

  // A new object with one reference for the caller.
  [[nodiscard]] static HRESULT create(ILockBytes** out);

 private:
  String m_name{"FsLockBytes"};
  // Its interface pointers pass between apartments directly.
  CComPtr<IUnknown> m_spUnkMarshaler;
  FsBlockStore m_store;
  CCoCriticalSection m_storeLock;
};

class FsStream : public CComObjectRootEx<CComMultiThreadModel>, public IStream {
 public:
  BEGIN_COM_MAP(FsStream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT FinalConstruct();
  void FinalRelease();

  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* read) override;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* written) override;
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  STDMETHOD(SetSize)(ULARGE_INTEGER cb) override;
  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  STDMETHOD(Commit)(DWORD flags) override;
  STDMETHOD(Revert)() override;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override;
  STDMETHOD(Clone)(IStream** clone) override;

  // A new object with one reference for the caller.
  [[nodiscard]] static HRESULT create(IStream** out);

 private:
  String m_name{"FsStream"};
  CComPtr<IUnknown> m_spUnkMarshaler;
  FsBlockStore m_store;
  DWORD m_pos = 0;
  CCoCriticalSection m_storeLock;
};

// A section stream on a new memory stream (writable and empty; without a stream when none
// could be made).
class FsSecClMem : public FsSecCl {
 public:
  FsSecClMem();
  ~FsSecClMem() override = default;

  // A new memory stream as the storage mode says (one reference for the caller).
  // E_POINTER for a null out pointer.
  static HRESULT CreateStream(IStream** stream);
  // CreateStream, traced on failure; *stream is null then.
  static void createMemoryStream(IStream** stream);
};
