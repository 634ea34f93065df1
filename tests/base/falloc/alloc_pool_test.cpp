/*
 * Checks a pool that hands out fixed-size elements from larger blocks. An element comes from a
 * block with free slots, then from the one wholly free block kept as spare, then from a new heap
 * block; a second wholly free block goes back to the heap. The tests read this from block and list
 * counts, directly and through the per-thread cache, and go on to the static pools, class-specific
 * new and the container allocator.
 */
#include "base/falloc/alloc_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <new>
#include <tuple>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_TEST_UNDER_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define QVX_TEST_UNDER_ASAN 1
#endif

#if defined(QVX_TEST_UNDER_ASAN)
// The exhaustion test asks for an impossible block; the heap must answer null, not abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

using Mode = CAllocPoolImpl::Mode;
using Caching = CAllocPoolImpl::Caching;

TEST(AllocPoolTest, SlotArithmetic) {
  struct Case {
    const char* name;
    DWORD size;
    DWORD perBlock;
    DWORD element;
    DWORD header;
    DWORD slot;
    DWORD expectedPerBlock;
  };
  // The size rises to at least 4 and rounds up to a multiple of 4. The slot header is 8 for
  // elements that are multiples of 8 and 4 otherwise, which makes the slot a multiple of 8: 12 + 4
  // = 16, 16 + 8 = 24. With perBlock 0 the count is 4016 divided by the size after the minimum but
  // before rounding: 4016 / 13 = 308, and for size 0, 4016 / 4 = 1004.
  const std::array<Case, 7> cases{{
      {"12: odd multiple of 4", 12, 128, 12, 4, 16, 128},
      {"16: multiple of 8", 16, 128, 16, 8, 24, 128},
      {"1 rises to 4", 1, 128, 4, 4, 8, 128},
      {"13 rounds to 16", 13, 128, 16, 8, 24, 128},
      {"120", 120, 128, 120, 8, 128, 128},
      {"per block from the page, before rounding", 13, 0, 16, 8, 24, (4096 - 80) / 13},
      {"size 0 with per block 0 does not divide by zero", 0, 0, 4, 4, 8, (4096 - 80) / 4},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAllocPoolImpl pool(c.size, c.perBlock, Mode::Pooled);
    EXPECT_EQ(pool.elementSize(), c.element);
    EXPECT_EQ(pool.slotHeaderSize(), c.header);
    EXPECT_EQ(pool.slotSize(), c.slot);
    EXPECT_EQ(pool.elementsPerBlock(), c.expectedPerBlock);
    // A block is its slots plus 40 bytes, so 128 slots of 16 take 2088.
    EXPECT_EQ(pool.blockBytes(), std::size_t{c.expectedPerBlock} * c.slot + 40);
  }
}

// A pool of n elements per block with everything it handed out; with and without the
// per-thread cache, which must not change what the pool shows.
class SmallPoolTest : public ::testing::TestWithParam<std::tuple<DWORD, Caching>> {
 protected:
  static constexpr DWORD kPerBlock = 128;
  static DWORD size() { return std::get<0>(GetParam()); }
  CAllocPoolImpl pool{size(), kPerBlock, Mode::Pooled, std::get<1>(GetParam())};
  std::vector<void*> taken;

  void take(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) taken.push_back(pool.alloc(size()));
  }
  // Entries stay in taken, so indexes keep their meaning, but a range may be given back only once.
  void giveBack(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) pool.free(taken[i]);
  }
};

TEST_P(SmallPoolTest, FirstBlockHandsOutAscendingSlotsThen129thGrows) {
  take(kPerBlock);
  EXPECT_EQ(pool.blockCount(), 1u);
  EXPECT_EQ(pool.freeListLength(), 0u);  // a full block is in no list
  for (std::size_t i = 1; i < taken.size(); ++i) {
    auto prev = reinterpret_cast<std::uintptr_t>(taken[i - 1]);
    auto cur = reinterpret_cast<std::uintptr_t>(taken[i]);
    ASSERT_EQ(cur - prev, pool.slotSize()) << i;
  }
  for (void* p : taken) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_EQ(a % (pool.elementSize() % 8 == 0 ? 8 : 4), 0u);
  }
  take(1);
  EXPECT_EQ(pool.blockCount(), 2u);
  giveBack(0, taken.size());
}

TEST_P(SmallPoolTest, FirstWhollyFreeBlockIsSpareSecondGoesBackToHeap) {
  take(2 * kPerBlock);
  ASSERT_EQ(pool.blockCount(), 2u);
  giveBack(0, kPerBlock);
  EXPECT_TRUE(pool.hasSpare());
  EXPECT_EQ(pool.blockCount(), 2u);
  giveBack(kPerBlock, 2 * kPerBlock);
  EXPECT_TRUE(pool.hasSpare());
  EXPECT_EQ(pool.blockCount(), 1u);  // the second wholly free block was deleted
  EXPECT_EQ(pool.freeListLength(), 0u);
  // The list is empty: the spare serves before the heap, from its first slot.
  void* p = pool.alloc(size());
  EXPECT_FALSE(pool.hasSpare());
  EXPECT_EQ(pool.blockCount(), 1u);
  // The length counts blocks, not slots: this one block still has 127 free slots.
  EXPECT_EQ(pool.freeListLength(), 1u);
  pool.free(p);
}

TEST_P(SmallPoolTest, FreedElementIsReusedAndNullIsIgnored) {
  take(3);
  pool.free(nullptr);
  pool.free(taken[1]);
  // The reuse makes taken[1] owned again, so the giveBack below frees each element exactly once.
  EXPECT_EQ(pool.alloc(size()), taken[1]);
  giveBack(0, 3);
  EXPECT_TRUE(pool.hasSpare());
}

TEST_P(SmallPoolTest, ElementsKeepTheirBytes) {
  take(300);
  for (std::size_t i = 0; i < taken.size(); ++i) std::memset(taken[i], static_cast<int>(i & 0xFF), size());
  // Freeing every other element puts free slots between live ones; bytes the pool writes into
  // freed slots must not reach the neighbours. The 300 elements fill two blocks and 44 slots of a
  // third.
  for (std::size_t i = 0; i < taken.size(); i += 2) pool.free(taken[i]);
  for (std::size_t i = 1; i < taken.size(); i += 2) {
    auto* b = static_cast<unsigned char*>(taken[i]);
    for (DWORD k = 0; k < size(); ++k) ASSERT_EQ(b[k], i & 0xFF) << i;
  }
  for (std::size_t i = 1; i < taken.size(); i += 2) pool.free(taken[i]);
  EXPECT_EQ(pool.blockCount(), 1u);
}

// Frees that went through the thread's cache reach their block in ascending address order,
// whatever order the caller freed them in: the block hands them out again from the lowest.
TEST(AllocPoolCacheTest, CachedFreesReachTheBlockInAscendingOrder) {
  CAllocPoolImpl pool(24, 128, Mode::Pooled, Caching::PerThread);
  std::vector<void*> taken;
  for (int i = 0; i < 129; ++i) taken.push_back(pool.alloc(24));  // the first block full
  std::vector<void*> freed;
  // Slots 0 and 127 are the ends of the block. Sorted, the order is 0, 3, 4, 5, 17, 18, 33, 60,
  // 90, 127, and the next ten allocations must follow it, taken from this block before the second
  // one.
  for (int i : {17, 3, 90, 4, 60, 5, 127, 0, 33, 18}) freed.push_back(taken[static_cast<std::size_t>(i)]);
  for (void* p : freed) pool.free(p);
  EXPECT_EQ(pool.freeListLength(), 2u);  // gives the cache back: the first block is listed again
  std::sort(freed.begin(), freed.end());
  for (std::size_t i = 0; i < freed.size(); ++i) EXPECT_EQ(pool.alloc(24), freed[i]) << i;
  for (void* p : taken) pool.free(p);
  EXPECT_EQ(pool.blockCount(), 1u);
  EXPECT_TRUE(pool.hasSpare());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallPoolTest,
                         ::testing::Combine(::testing::Values(4u, 12u, 16u, 36u, 120u),
                                            ::testing::Values(Caching::None, Caching::PerThread)));

TEST(AllocPoolTest, ExhaustionThrowsBadAllocAndKeepsThePool) {
  for (Caching caching : {Caching::None, Caching::PerThread}) {
    SCOPED_TRACE(caching == Caching::None ? "direct" : "cached");
    // About 2^32 bytes a slot times 2^31 slots asks for nearly 2^63 bytes.
    CAllocPoolImpl pool(0xFFFFFF00u, 0x7FFFFFFFu, Mode::Pooled, caching);  // no heap can hold a block
    EXPECT_THROW(pool.alloc(16), std::bad_alloc);
    EXPECT_EQ(pool.blockCount(), 0u);
  }
}

TEST(AllocPoolTest, StaticPoolsCachePerThreadOthersOnlyWhenAsked) {
  if (isPoolPassThrough()) GTEST_SKIP() << "PURIFY_MODE is on in this environment";
  EXPECT_TRUE(getStaticPool(16)->cachesPerThread());
  EXPECT_FALSE(CAllocPoolImpl(16, 128, Mode::Pooled).cachesPerThread());
  // Pass-through wins over a requested cache.
  EXPECT_FALSE(CAllocPoolImpl(16, 128, Mode::PassThrough, Caching::PerThread).cachesPerThread());
}

TEST(AllocPoolTest, PassThroughPoolUsesTheHeap) {
  CAllocPoolImpl pool(16, 128, Mode::PassThrough);
  void* a = pool.alloc(200);  // the byte count is honoured: ASan checks the 200 bytes
  std::memset(a, 1, 200);
  EXPECT_EQ(pool.blockCount(), 0u);
  pool.free(a);
  pool.free(nullptr);
}

TEST(AllocPoolTest, GetPoolTable) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t poolSize;  // 0: heap
  };
  // Sizes round up to a multiple of 8, with 16 as the smallest pool and 120 as the largest; 0 and
  // 121 fall outside and get null.
  const std::array<Case, 8> cases{{
      {"0", 0, 0},
      {"1", 1, 16},
      {"8", 8, 16},
      {"16", 16, 16},
      {"17", 17, 24},
      {"33", 33, 40},
      {"120", 120, 120},
      {"121", 121, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAllocPoolImpl* pool = CAllocPool<>::getPool(c.size);
    if (c.poolSize == 0) {
      EXPECT_EQ(pool, nullptr);
    } else {
      ASSERT_NE(pool, nullptr);
      EXPECT_EQ(pool->elementSize(), c.poolSize);
      EXPECT_EQ(pool, getStaticPool(c.poolSize));
    }
  }
  // getStaticPool matches the size exactly: 44 is not raised to 48.
  EXPECT_EQ(getStaticPool(44), nullptr);
  EXPECT_NE(getStaticPool(36), nullptr);  // created, never used by the table
}

struct Pooled : CAllocPool<> {
  char payload[40];
};

TEST(AllocPoolTest, ClassSpecificNewComesFromTheObjectSizePool) {
  if (isPoolPassThrough()) GTEST_SKIP() << "PURIFY_MODE is on in this environment";
  // getPool rounds 41 to 48 bytes up to this pool, so a payload change that moves sizeof(Pooled)
  // out of that range needs another size here.
  CAllocPoolImpl* pool = getStaticPool(48);
  std::size_t before = pool->blockCount();
  std::vector<Pooled*> objects;
  // The objects stay alive together, so no slot is reused among them and the shared pool has to
  // grow.
  for (int i = 0; i < 200; ++i) objects.push_back(new Pooled);
  EXPECT_GT(pool->blockCount(), before);
  for (Pooled* p : objects) delete p;
}

TEST(PoolAllocatorTest, ContainerNodesComeFromTheNamedPool) {
  // This is 24 with 8 byte pointers. It has to equal the node size the list asks for, since the
  // allocator throws on a different one.
  constexpr std::size_t kNode = 2 * sizeof(void*) + 8;  // a list node: two links and the padded int
  std::list<int, alloc_pool::CPoolAllocator<int, kNode>> list;
  for (int i = 0; i < 1000; ++i) list.push_back(i);
  int sum = 0;
  for (int v : list) sum += v;
  EXPECT_EQ(sum, 999 * 1000 / 2);
}

TEST(PoolAllocatorTest, RequestOtherThanNodeSizeThrowsIntZero) {
  alloc_pool::CPoolAllocator<char, 32> alloc;
  try {
    // The count is in chars, so this asks for 64 bytes where the node has 32. What is thrown is a
    // plain int, which a handler for std::exception would not catch.
    alloc.allocate(64);
    FAIL() << "no exception";
  } catch (int e) {
    EXPECT_EQ(e, 0);
  }
  char* p = alloc.allocate(32);
  alloc.deallocate(p, 32);
}

}  // namespace
