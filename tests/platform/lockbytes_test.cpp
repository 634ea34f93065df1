// Lock bytes on global memory, and the movable blocks beneath them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/hglobal.h"
#include "platform/storage.h"
#include "storage_test_util.h"

using namespace storage_test;

namespace {

// Wraps a plain number in the union type that the lock bytes methods take for offsets and sizes.
ULARGE_INTEGER at(ULONGLONG v) {
  ULARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}

TEST(LockBytesOnHGlobal, ReadsAndWritesAtOffsets) {
  Ref<ILockBytes> lkb;
  // A null handle makes the object allocate its own block, and TRUE has it free that block on the
  // last release.
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, lkb.out()), S_OK);
  ULONG n = 0;
  // Writing past the end grows the object: from empty to 1536 bytes here, then to 1537 with the
  // next write.
  ASSERT_EQ(lkb->WriteAt(at(1535), "a", 1, &n), S_OK);
  ASSERT_EQ(lkb->WriteAt(at(1536), "b", 1, &n), S_OK);
  STATSTG st{};
  ASSERT_EQ(lkb->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 1537u);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_LOCKBYTES));
  char buf[4] = {1, 1, 1, 1};
  // Bytes 1534 to 1536 are left, so three of the four requested bytes arrive and the call still
  // succeeds.
  ASSERT_EQ(lkb->ReadAt(at(1534), buf, 4, &n), S_OK);
  EXPECT_EQ(n, 3u) << "a read stops at the end";
  // The explicit length is needed because the expected text begins with a zero byte.
  EXPECT_EQ(std::string(buf, 3), std::string("\0ab", 3)) << "the gap reads as zeros";
  // A read that starts beyond the end is a success with a count of zero, not an error.
  ASSERT_EQ(lkb->ReadAt(at(5000), buf, 4, &n), S_OK);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(lkb->SetSize(at(0)), S_OK);
  ASSERT_EQ(lkb->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 0u);
  EXPECT_EQ(lkb->Flush(), S_OK);
}

TEST(LockBytesOnHGlobal, RefusesWhatItCannotDo) {
  struct Case {
    const char* name;
    HRESULT (*call)(ILockBytes*);
    HRESULT expected;
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in Case.
  const std::array cases{
      Case{"size beyond 32 bits", [](ILockBytes* l) { return l->SetSize(at(0x100000000ull)); }, STG_E_MEDIUMFULL},
      Case{"write beyond 32 bits",
           [](ILockBytes* l) {
             // The start offset still fits in 32 bits, but start plus length is 0x100000001, so
             // the end has to be checked as well.
             ULONG n;
             return l->WriteAt(at(0xFFFFFFFFull), "xy", 2, &n);
           },
           STG_E_MEDIUMFULL},
      Case{"null target", [](ILockBytes* l) { ULONG n; return l->ReadAt(at(0), nullptr, 1, &n); }, STG_E_INVALIDPOINTER},
      Case{"null source", [](ILockBytes* l) { ULONG n; return l->WriteAt(at(0), nullptr, 1, &n); }, STG_E_INVALIDPOINTER},
      Case{"lock region", [](ILockBytes* l) { return l->LockRegion(at(0), at(1), LOCK_EXCLUSIVE); }, STG_E_INVALIDFUNCTION},
      Case{"unlock region", [](ILockBytes* l) { return l->UnlockRegion(at(0), at(1), LOCK_EXCLUSIVE); },
           STG_E_INVALIDFUNCTION},
      Case{"stat without record", [](ILockBytes* l) { return l->Stat(nullptr, STATFLAG_NONAME); }, STG_E_INVALIDPOINTER},
  };
  Ref<ILockBytes> lkb;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, lkb.out()), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(lkb.get()), c.expected);
  }
}

TEST(LockBytesOnHGlobal, SharesTheCallersBlock) {
  // GHND is movable and zero-filled, which makes the untouched byte 0 predictable in the final
  // comparison.
  HGLOBAL h = GlobalAlloc(GHND, 3);
  ASSERT_NE(h, nullptr);
  {
    Ref<ILockBytes> lkb;
    // FALSE leaves the block with the caller, so it outlives the object released at the end of
    // this scope.
    ASSERT_EQ(CreateILockBytesOnHGlobal(h, FALSE, lkb.out()), S_OK);
    STATSTG st{};
    ASSERT_EQ(lkb->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 3u) << "the block's size is the start size";
    ULONG n;
    // Offset 1 plus 3 bytes ends at 4, one past the block, so the block must grow while its handle
    // stays the same.
    ASSERT_EQ(lkb->WriteAt(at(1), "xyz", 3, &n), S_OK);
    HGLOBAL same = nullptr;
    ASSERT_EQ(GetHGlobalFromILockBytes(lkb.get(), &same), S_OK);
    EXPECT_EQ(same, h);
  }
  ASSERT_EQ(GlobalSize(h), 4u);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "\0xyz", 4), 0);
  GlobalUnlock(h);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(h), nullptr);
  Ref<ILockBytes> lkb;
  EXPECT_EQ(CreateILockBytesOnHGlobal(h, FALSE, lkb.out()), E_INVALIDARG) << "a freed block is refused";
}

TEST(LockBytesGlobalMemory, BlocksBehaveAsMovableMemory) {
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 16), nullptr) << "only movable blocks exist";
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[7], 0);
  p[0] = 42;
  // Locks are counted, and this second one brings the count to two.
  EXPECT_NE(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalUnlock(h), TRUE) << "one lock is left";
  // FALSE has two meanings that only the last error separates: the count has just reached zero
  // (ERROR_SUCCESS), or the block was not locked at all (ERROR_NOT_LOCKED).
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  ASSERT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 100000u);
  // Resizing may move the content, so the address from the earlier lock is no longer valid and
  // must be fetched again.
  p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(p[0], 42) << "content is kept";
  EXPECT_EQ(p[99999], 0);
  GlobalUnlock(h);
  // Size zero discards the content but keeps the handle, which still has to be freed.
  ASSERT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalLock(h), nullptr) << "an empty block has no address";
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h) << "a freed handle is invalid";
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
