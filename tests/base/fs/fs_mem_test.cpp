/*
 * Exercises the in-memory storage layers from the bottom up: the block store and the pool its
 * blocks return to, then the stream and lock bytes objects, then the choice of implementation from
 * a registry value. Small writes placed around block borders and the 32-bit limit show where sizes
 * and positions are cut or refused. The pool is one shared instance, so blocks freed by one store
 * turn up in later ones, and several tests build on that. The storage mode tests must drop the
 * remembered mode after a registry change before they query it.
 */
#include "base/fs/fs_mem.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/fs/fs_block_pool.h"
#include "fs_test_util.h"
#include "platform/registry.h"
#include "platform/taskmem.h"

using fstest::contentOf;
using fstest::streamWith;

namespace {

ULARGE_INTEGER u64(ULONGLONG v) {
  ULARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}
LARGE_INTEGER i64(LONGLONG v) {
  LARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}

}  // namespace

TEST(FsBlockStore, BlocksFollowTheSize) {
  FsBlockStore store;
  DWORD n = 0;
  char a = 'a';
  // Offset 1535 is the last byte of the first 1536-byte block and 1536 the first of the second, so
  // one more byte adds a block and the size becomes 1537.
  ASSERT_EQ(store.writeAt(1535, &a, 1, &n), S_OK);
  EXPECT_EQ(store.blockCount(), 1u);
  ASSERT_EQ(store.writeAt(1536, &a, 1, &n), S_OK);
  EXPECT_EQ(store.blockCount(), 2u);
  EXPECT_EQ(store.size(), 1537u);
  EXPECT_EQ(store.setSize(0), S_OK);
  EXPECT_EQ(store.blockCount(), 0u);
  EXPECT_EQ(store.size(), 0u);
}

TEST(FsBlockStore, ReadsStopAtTheSize) {
  FsBlockStore store;
  std::string data(3072, 'x');
  // The period 251 does not divide 1536: the second block starts with value 30 where the first
  // starts with 0, so swapped or repeated blocks would be noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  DWORD n = 0;
  ASSERT_EQ(store.writeAt(0, data.data(), 3072, &n), S_OK);
  struct Case {
    const char* name;
    DWORD offset;
    DWORD want;
    DWORD got;
  };
  // In the fourth row only 3072 - 3000 = 72 bytes remain, and a short read still answers S_OK.
  const std::array<Case, 5> cases{{{"ends on a block boundary", 0, 1536, 1536},
                                   {"whole store, ends on the last block's end", 0, 3072, 3072},
                                   {"across the border", 1000, 1000, 1000},
                                   {"past the size is cut", 3000, 500, 72},
                                   {"at the end", 3072, 10, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra byte catches a read that runs past the requested length, and 99 in got shows that
    // readAt stores the count even when it is zero.
    std::vector<char> out(c.want + 1, '#');
    DWORD got = 99;
    EXPECT_EQ(store.readAt(c.offset, out.data(), c.want, &got), S_OK);
    ASSERT_EQ(got, c.got);
    EXPECT_EQ(std::string(out.data(), got), data.substr(c.offset, got));
    EXPECT_EQ(out[got], '#');  // nothing beyond
  }
}

TEST(FsBlockStore, GrowingExposesZerosNotOldBytes) {
  FsBlockStore store;
  std::string data(100, 'z');
  DWORD n = 0;
  ASSERT_EQ(store.writeAt(0, data.data(), 100, &n), S_OK);
  // Both sizes lie within one block, so no block is exchanged and bytes 10 to 49, once 'z', have
  // to be cleared explicitly.
  store.setSize(10);
  store.setSize(50);
  char out[50];
  ASSERT_EQ(store.readAt(0, out, 50, &n), S_OK);
  EXPECT_EQ(std::string(out, 10), std::string(10, 'z'));
  EXPECT_EQ(std::string(out + 10, 40), std::string(40, '\0'));
}

// Blocks come back dirty from the pool: whatever growth exposes must still read as zeros,
// while bytes a write covers are its own.
TEST(FsBlockStore, RecycledBlocksExposeZerosOnlyWhereNothingWasWritten) {
  // 40 blocks are dirtied, while the 20000 bytes used below need 14 (13 * 1536 = 19968 falls
  // short), so the pool can serve the whole store with dirty blocks.
  const std::string dirt(40 * FsBlockStore::kBlockSize, '\xAB');
  struct Case {
    const char* name;
    DWORD writeAt;  // 0xFFFFFFFF: grow by setSize instead
    DWORD size;
  };
  const std::array<Case, 3> cases{{{"setSize", 0xFFFFFFFFu, 20000},
                                   {"write after a gap", 7000, 20000},
                                   {"write from the start", 0, 20000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD n = 0;
    {
      // This store must be destroyed before the next one is made, since its destruction is what
      // returns the dirty blocks.
      FsBlockStore dirty;
      ASSERT_EQ(dirty.writeAt(0, dirt.data(), static_cast<DWORD>(dirt.size()), &n), S_OK);
    }
    FsBlockStore store;
    std::string expected(c.size, '\0');
    if (c.writeAt == 0xFFFFFFFFu) {
      ASSERT_EQ(store.setSize(c.size), S_OK);
    } else {
      // With writeAt 7000 the data is 13000 bytes long; bytes 0 to 6999 are the gap and stay zero
      // in expected.
      std::string data(c.size - c.writeAt, 'w');
      ASSERT_EQ(store.writeAt(c.writeAt, data.data(), static_cast<DWORD>(data.size()), &n), S_OK);
      expected.replace(c.writeAt, data.size(), data);
    }
    std::string out(c.size, '#');
    ASSERT_EQ(store.readAt(0, out.data(), c.size, &n), S_OK);
    ASSERT_EQ(n, c.size);
    EXPECT_EQ(out, expected);
  }
}

TEST(FsBlockPool, FreeBlocksAreReusedAndBounded) {
  FsBlockPool& pool = FsBlockPool::instance();
  DWORD n = 0;
  // Four slabs more than the free limit, so releasing this store has to push the pool over its
  // bound.
  const std::string big((FsBlockPool::kMaxFreeBlocks + 4 * FsBlockPool::kSlabBlocks) * FsBlockStore::kBlockSize, 'b');
  {
    FsBlockStore store;
    ASSERT_EQ(store.writeAt(0, big.data(), static_cast<DWORD>(big.size()), &n), S_OK);
  }
  EXPECT_LE(pool.freeBlocks(), FsBlockPool::kMaxFreeBlocks + FsBlockPool::kSlabBlocks) << "the free list is bounded";
  // Taken after the big store is gone. The exact counts below need at least 100 free blocks and no
  // other user of the shared pool in the meantime.
  const size_t freeBefore = pool.freeBlocks();
  {
    FsBlockStore store;
    ASSERT_EQ(store.setSize(100 * FsBlockStore::kBlockSize), S_OK);
    EXPECT_EQ(pool.freeBlocks(), freeBefore - 100) << "taken from the free list, not the heap";
  }
  EXPECT_EQ(pool.freeBlocks(), freeBefore);
}

TEST(FsStream, ReadWriteSeek) {
  CComPtr<IStream> s;
  ASSERT_EQ(FsStream::create(&s.p), S_OK);
  ULONG n = 0;
  EXPECT_EQ(s->Write("hello", 5, &n), S_OK);
  EXPECT_EQ(n, 5u);
  ULARGE_INTEGER pos{};
  // From position 5 this would lead to -5; a refused seek must leave the position alone.
  EXPECT_EQ(s->Seek(i64(-10), STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(i64(0), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 5u);  // unchanged by the refused seek
  // 9 is none of the three seek origins.
  EXPECT_EQ(s->Seek(i64(0), 9, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(i64(0x100000000ll), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(i64(3), STREAM_SEEK_END, &pos), S_OK);  // beyond the size is allowed
  char buf[8];
  EXPECT_EQ(s->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 0u);
  // The position is 5 + 3 = 8, so this write makes the size 9 and the gap at 5 to 7 reads as
  // zeros.
  EXPECT_EQ(s->Write("!", 1, &n), S_OK);
  EXPECT_EQ(contentOf(s), std::string("hello\0\0\0!", 9));
  EXPECT_EQ(s->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Write(nullptr, 1, &n), STG_E_INVALIDPOINTER);
}

TEST(FsStream, SizesBeyond32BitsAreRefused) {
  CComPtr<IStream> s;
  EXPECT_EQ(FsStream::create(&s.p), S_OK);
  EXPECT_EQ(s->SetSize(u64(0x100000000ull)), STG_E_MEDIUMFULL);
  // The highest 32-bit position is still accepted; it is the two-byte write that would end beyond
  // the limit, and it fails whole with a count of 0.
  ASSERT_EQ(s->Seek(i64(0xFFFFFFFFll), STREAM_SEEK_SET, nullptr), S_OK);
  ULONG n = 0;
  EXPECT_EQ(s->Write("ab", 2, &n), STG_E_MEDIUMFULL);
  EXPECT_EQ(n, 0u);
}

TEST(FsStream, StatCloneAndRegions) {
  CComPtr<IStream> s = streamWith("abc");
  STATSTG st{};
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize.QuadPart, 3u);
  EXPECT_EQ(st.mtime.dwLowDateTime | st.ctime.dwLowDateTime | st.atime.dwLowDateTime, 0u);
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), u"FsStreamImpl_Root");
  // Stat allocates the name with the COM task allocator and the caller owns it; STATFLAG_NONAME
  // above avoids the allocation.
  CoTaskMemFree(st.pwcsName);
  EXPECT_EQ(s->Stat(nullptr, 0), STG_E_INVALIDPOINTER);
  // A deliberately non-null pointer that is never dereferenced, so the check below shows that
  // Clone clears its output even when it fails.
  IStream* clone = reinterpret_cast<IStream*>(&st);
  EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(s->LockRegion(u64(0), u64(1), 0), STG_E_INVALIDFUNCTION);
}

TEST(FsStream, CopyToCopiesFromThePositionAndKeepsTheTargetsTail) {
  std::string source(4000, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
  CComPtr<IStream> s = streamWith(source);
  CComPtr<IStream> t = streamWith(std::string(5000, '-'));
  s->Seek(i64(100), STREAM_SEEK_SET, nullptr);
  t->Seek(i64(10), STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER read{};
  ULARGE_INTEGER written{};
  ASSERT_EQ(s->CopyTo(t, u64(3000), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3000u);
  EXPECT_EQ(written.QuadPart, 3000u);
  // 10 + 3000 + 1990 = 5000: the copy overwrites the middle of the target and does not truncate
  // it.
  std::string expected = std::string(10, '-') + source.substr(100, 3000) + std::string(1990, '-');
  EXPECT_EQ(contentOf(t), expected);
  // A count with a high part means "all": the rest from the position.
  CComPtr<IStream> u = streamWith("");
  s->Seek(i64(3900), STREAM_SEEK_SET, nullptr);
  // From position 3900 of 4000 the remainder is 100 bytes.
  ASSERT_EQ(s->CopyTo(u, u64(0x100000000ull), &read, &written), S_OK);
  EXPECT_EQ(contentOf(u), source.substr(3900));
  EXPECT_EQ(s->CopyTo(nullptr, u64(1), &read, &written), STG_E_INVALIDPOINTER);
}

TEST(FsLockBytes, RangesAndStat) {
  CComPtr<ILockBytes> b;
  ASSERT_EQ(FsLockBytes::create(&b.p), S_OK);
  ULONG n = 0;
  char buf[4];
  // Two bytes from 0xFFFFFFFF would end beyond 32 bits; reading and writing answer with different
  // codes.
  EXPECT_EQ(b->ReadAt(u64(0xFFFFFFFFull), buf, 2, &n), STG_E_READFAULT);
  EXPECT_EQ(b->WriteAt(u64(0xFFFFFFFFull), "ab", 2, &n), STG_E_WRITEFAULT);
  EXPECT_EQ(b->SetSize(u64(0x100000000ull)), STG_E_MEDIUMFULL);
  EXPECT_EQ(b->ReadAt(u64(0), nullptr, 1, &n), STG_E_INVALIDPOINTER);
  // The two bytes lie on either side of offset 1536 and make the size 1537, so the read of four
  // below gets only two.
  ASSERT_EQ(b->WriteAt(u64(1535), "xy", 2, &n), S_OK);
  EXPECT_EQ(b->ReadAt(u64(1535), buf, 4, &n), S_OK);
  EXPECT_EQ(n, 2u);
  STATSTG st{};
  ASSERT_EQ(b->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), u"FsILockedBytesImpl_Root");
  EXPECT_EQ(st.type, STGTY_LOCKBYTES);
  EXPECT_EQ(st.cbSize.QuadPart, 1537u);
  EXPECT_EQ(st.grfMode, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
  CoTaskMemFree(st.pwcsName);
  EXPECT_EQ(b->LockRegion(u64(0), u64(1), 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(b->Flush(), S_OK);
}

TEST(FsLockBytes, CarriesACompoundFile) {
  CComPtr<ILockBytes> b;
  EXPECT_EQ(FsLockBytes::create(&b.p), S_OK);
  {
    // Storage and stream are released at the end of this scope, so the second open can rely on
    // nothing but what reached the lock bytes.
    CComPtr<IStorage> stg;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(b, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &stg.p), S_OK);
    CComPtr<IStream> s;
    ASSERT_EQ(stg->CreateStream(u"data", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &s.p), S_OK);
    std::string payload(20000, 'p');
    ULONG n = 0;
    s->Write(payload.data(), static_cast<ULONG>(payload.size()), &n);
    ASSERT_EQ(stg->Commit(0), S_OK);
  }
  CComPtr<IStorage> again;
  ASSERT_EQ(StgOpenStorageOnILockBytes(b, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &again.p), S_OK);
  CComPtr<IStream> s;
  ASSERT_EQ(again->OpenStream(u"data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s.p), S_OK);
  EXPECT_EQ(contentOf(s), std::string(20000, 'p'));
}

// ---------------------------------------------------------------------------------------------
// Storage mode.

class FsStorageModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Redirects the registry to a scratch file first, then forgets the mode, so that the next
    // query reads from that file.
    PlatformSetRegistryFile(dir_.file("registry.reg").c_str());
    fsForgetStorageMode();
  }
  // Runs before dir_ is destroyed, so the registry file is let go while its directory still
  // exists.
  void TearDown() override {
    fsForgetStorageMode();
    PlatformSetRegistryFile(nullptr);
  }
  // Stores the value, or deletes it for nullopt so that a case does not inherit the previous one,
  // then forgets the remembered mode. A failed ASSERT here leaves only this helper; the calling
  // test goes on.
  void setMode(std::optional<DWORD> value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value) {
      RegSetValueExA(key, "STORAGE_MODE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
    } else {
      RegDeleteValueA(key, "STORAGE_MODE");
    }
    RegCloseKey(key);
    fsForgetStorageMode();
  }
  scratch::TempDir dir_;
};

TEST_F(FsStorageModeTest, RegistryValuePicksTheMemoryImplementation) {
  struct Case {
    const char* name;
    std::optional<DWORD> value;
    FsStorageMode mode;
  };
  // A missing value behaves like 2. The value 3 has bits 0 and 1 set, and bit 0 decides.
  const std::array<Case, 5> cases{{{"missing", std::nullopt, FS_STORAGE_BLOCKS},
                                   {"0: global memory", 0, FS_STORAGE_HGLOBAL},
                                   {"1: temporary file", 1, FS_STORAGE_TEMPFILE},
                                   {"2: blocks", 2, FS_STORAGE_BLOCKS},
                                   {"3: bit 0 wins", 3, FS_STORAGE_TEMPFILE}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMode(c.value);
    EXPECT_EQ(fsStreamStorageMode(), c.mode);
    EXPECT_EQ(fsStorageStorageMode(), c.mode);

    CComPtr<IStream> s;
    ASSERT_EQ(FsSecClMem::CreateStream(&s.p), S_OK);
    HGLOBAL h = nullptr;
    // GetHGlobalFromStream succeeds only for a stream on global memory. Temporary file mode is
    // expected to pass too: there a lone stream still lives in global memory, and only storages
    // get a file.
    EXPECT_EQ(SUCCEEDED(GetHGlobalFromStream(s, &h)), c.mode != FS_STORAGE_BLOCKS);

    CComPtr<IStorage> stg;
    ASSERT_TRUE(fsCreateMemStorage(&stg.p));
    STATSTG st{};
    ASSERT_EQ(stg->Stat(&st, STATFLAG_DEFAULT), S_OK);
    // The name pointer may be null, which std::u16string must not be given.
    std::u16string name = st.pwcsName != nullptr ? std::u16string(st.pwcsName) : u"";
    CoTaskMemFree(st.pwcsName);
    // Only the temporary file has a name; both lock bytes kinds answer none.
    EXPECT_EQ(name.empty(), c.mode != FS_STORAGE_TEMPFILE);
    CComPtr<IStream> inner;
    EXPECT_EQ(stg->CreateStream(u"x", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &inner.p), S_OK);
  }
}

TEST(FsSecClMem, IsAWritableEmptySection) {
  // No attach call is needed: the default constructor already provides the stream.
  FsSecClMem s;
  ASSERT_NE(s.stream(), nullptr);
  EXPECT_TRUE(s.isWritable());
  EXPECT_EQ(s.getSize(), 0u);
  EXPECT_EQ(s.getKind(), 0);
  s << "abc";
  EXPECT_EQ(s.getSize(), 3u);
  EXPECT_EQ(FsSecClMem::CreateStream(nullptr), E_POINTER);
}

TEST(FsMemObjects, AreFreeThreaded) {
  CComPtr<IStream> s;
  ASSERT_EQ(FsStream::create(&s.p), S_OK);
  CComPtr<ILockBytes> b;
  ASSERT_EQ(FsLockBytes::create(&b.p), S_OK);
  EXPECT_TRUE(PlatformIsFreeThreaded(s));
  EXPECT_TRUE(PlatformIsFreeThreaded(b));
  CComPtr<IUnknown> identity;
  // The free-threaded objects must still answer for IUnknown and for ISequentialStream, the base
  // interface of IStream.
  ASSERT_EQ(s->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity.p)), S_OK);
  CComPtr<ISequentialStream> seq;
  EXPECT_EQ(s->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&seq.p)), S_OK);
}
