// OLE structured storage: the storage, stream, lock-bytes and enumerator interfaces in their
// standard method order, the STGM_/STGC_/STGTY_/... values, and the functions that create and
// open compound files (on disk or on an ILockBytes) and memory streams and lock bytes.
//
// Compound files are read whole into memory when opened and written back whole: on Commit, and
// for a storage opened in direct mode also on its final Release. A file is replaced atomically
// (a temporary file in the same folder, flushed, renamed over the old one), so a failed or
// interrupted save leaves the previous file intact. Files are written as version 3 (512-byte
// sectors); versions 3 and 4 are read.
//
// Threads: every object of one compound file shares one lock, so the elements of a file may be
// used from any thread. Memory streams and lock bytes guard their own state.
//
// Differences from Windows that callers can see (docs/platform/structured-storage.md has all):
// - Class ids are stored for storages; state bits and element times are kept only while the
//   file is open (the codec cannot write them) and read back as 0.
// - Direct mode reaches the file on Commit or final Release, not write by write.
// - Sharing (STGM_SHARE_*) between opens of a file is enforced with advisory byte-range locks
//   among users of this platform, in this process and in others.
// - LockRegion/UnlockRegion are not supported (STG_E_INVALIDFUNCTION), as for compound-file
//   streams on Windows.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/hglobal.h"
#include "platform/hresult.h"
#include "platform/types.h"
#include "platform/unknown.h"

// Access.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
// Sharing.
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
// Transactions and creation.
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;

inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_OVERWRITE = 1;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
inline constexpr DWORD STGC_CONSOLIDATE = 8;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STATFLAG_NOOPEN = 2;

// glibc's <fcntl.h> defines LOCK_WRITE as a macro (an flock flag of its own, 128; g++ defines
// _GNU_SOURCE, which brings it). Left alone, what this header declares would depend on whether
// <fcntl.h> came first: it would read `DWORD 128 = 1` and not compile. So the macro is undone
// here, as LevelDB's env.h undoes windows.h's DeleteFile, and not restored: code that includes
// this header means the lock type, and the flag is one the platform never uses. A file that
// includes <fcntl.h> only after this header has glibc's macro from there on (its include guard
// keeps a second include from bringing it back after this one), so system headers come first.
#ifdef LOCK_WRITE
#undef LOCK_WRITE
#endif
inline constexpr DWORD LOCK_WRITE = 1;
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

inline constexpr DWORD STGMOVE_MOVE = 0;
inline constexpr DWORD STGMOVE_COPY = 1;
inline constexpr DWORD STGMOVE_SHALLOWCOPY = 2;

// Element description. pwcsName is in task memory (CoTaskMemFree) unless STATFLAG_NONAME.
struct STATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

// A null-terminated array of element names.
using SNB = OLECHAR**;

struct DECLSPEC_NOVTABLE ISequentialStream : IUnknown {
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;

 protected:
  ~ISequentialStream() = default;
};
QVX_DECLARE_UUID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");

struct DECLSPEC_NOVTABLE IStream : ISequentialStream {
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
  STDMETHOD(Clone)(IStream** ppstm) PURE;

 protected:
  ~IStream() = default;
};
QVX_DECLARE_UUID(IStream, "0000000C-0000-0000-C000-000000000046");

struct DECLSPEC_NOVTABLE IEnumSTATSTG : IUnknown {
  // S_FALSE when fewer than celt records were left. pceltFetched may be null only for celt 1.
  STDMETHOD(Next)(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumSTATSTG** ppenum) PURE;

 protected:
  ~IEnumSTATSTG() = default;
};
QVX_DECLARE_UUID(IEnumSTATSTG, "0000000D-0000-0000-C000-000000000046");

struct DECLSPEC_NOVTABLE IStorage : IUnknown {
  STDMETHOD(CreateStream)(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                          IStream** ppstm) PURE;
  STDMETHOD(OpenStream)(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                        IStream** ppstm) PURE;
  STDMETHOD(CreateStorage)(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                           IStorage** ppstg) PURE;
  STDMETHOD(OpenStorage)(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                         DWORD reserved, IStorage** ppstg) PURE;
  STDMETHOD(CopyTo)(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) PURE;
  STDMETHOD(MoveElementTo)(const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName,
                           DWORD grfFlags) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) PURE;
  STDMETHOD(DestroyElement)(const OLECHAR* pwcsName) PURE;
  STDMETHOD(RenameElement)(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) PURE;
  STDMETHOD(SetElementTimes)(const OLECHAR* pwcsName, const FILETIME* pctime, const FILETIME* patime,
                             const FILETIME* pmtime) PURE;
  STDMETHOD(SetClass)(REFCLSID clsid) PURE;
  STDMETHOD(SetStateBits)(DWORD grfStateBits, DWORD grfMask) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;

 protected:
  ~IStorage() = default;
};
QVX_DECLARE_UUID(IStorage, "0000000B-0000-0000-C000-000000000046");

struct DECLSPEC_NOVTABLE ILockBytes : IUnknown {
  STDMETHOD(ReadAt)(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(WriteAt)(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
  STDMETHOD(Flush)() PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER cb) PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;

 protected:
  ~ILockBytes() = default;
};
QVX_DECLARE_UUID(ILockBytes, "0000000A-0000-0000-C000-000000000046");

using LPSTORAGE = IStorage*;
using LPSTREAM = IStream*;
using LPLOCKBYTES = ILockBytes*;
using LPENUMSTATSTG = IEnumSTATSTG*;

inline constexpr const IID& IID_ISequentialStream = uuidof<ISequentialStream>();
inline constexpr const IID& IID_IStream = uuidof<IStream>();
inline constexpr const IID& IID_IStorage = uuidof<IStorage>();
inline constexpr const IID& IID_ILockBytes = uuidof<ILockBytes>();
inline constexpr const IID& IID_IEnumSTATSTG = uuidof<IEnumSTATSTG>();

// Compound files on disk. Paths are UTF-16 and used as Linux paths (UTF-8); a relative path is
// taken from the current folder. A null name to StgCreateDocfile makes a uniquely named file in
// $TMPDIR, or /tmp when other users may rename entries there (temp_base.h; STG_E_ACCESSDENIED
// when they may in both); STGM_DELETEONRELEASE removes the file on the final Release.
// Root modes: access READ, WRITE or READWRITE; any STGM_SHARE_* (none given counts as
// DENY_NONE); direct mode allows only SHARE_EXCLUSIVE, or READ with SHARE_DENY_WRITE, as Windows
// does; STGM_TRANSACTED allows any sharing. STGM_CONVERT, STGM_PRIORITY, STGM_SIMPLE and
// STGM_DIRECT_SWMR are refused (STG_E_INVALIDFLAG).
HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen);
// S_OK for a compound file, S_FALSE for another file, STG_E_FILENOTFOUND when it is missing.
HRESULT StgIsStorageFile(const OLECHAR* pwcsName);
// Opening a file on disk, StgOpenStorage and StgIsStorageFile first put back the old content of
// a save into the file that did not finish (its journal, files.h): S_OK as usual, and
// PlatformTakeFileNotes says so; STG_E_ACCESSDENIED when this user cannot put it back (the
// file is not used until it is), STG_E_DOCFILECORRUPT when it went back only in part,
// STG_E_SHAREVIOLATION while a save into the file outlasts a short wait. A save into the file
// itself is refused (STG_E_SHAREVIOLATION, the file as it was) while another open holds it.

// The platform's own: the result of the save that the final Release of a direct-mode root
// storage on a file made on this thread since the last call (S_FALSE: none), cleared by the
// call. A caller whose Commit failed learns from it whether the release saved after all.
HRESULT PlatformStorageTakeReleaseSave();

// Compound files on a caller's ILockBytes. The storage holds a reference on the lock bytes and
// writes the whole file through WriteAt and SetSize when it saves.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                                   DWORD reserved, IStorage** ppstgOpen);
HRESULT StgIsStorageILockBytes(ILockBytes* plkbyt);

// Memory lock bytes and streams on a movable block. A null hGlobal makes a new empty block; the
// object's size starts as the block's size. With fDeleteOnRelease the block is freed with the
// last object using it. Both are thread-safe.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes** pplkbyt);
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);
// The block under an object made by the functions above; E_INVALIDARG for another object.
HRESULT GetHGlobalFromILockBytes(ILockBytes* plkbyt, HGLOBAL* phglobal);
HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal);
