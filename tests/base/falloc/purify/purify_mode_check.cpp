// Runs with a registry whose PURIFY_MODE has bit 0 set: every pool request goes to the heap.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <list>

#include "base/falloc/alloc_pool.h"

namespace {

struct Pooled : CAllocPool<> {
  char payload[20];
};

TEST(PurifyModeTest, RegistryBitZeroSwitchesEveryPoolToTheHeap) {
  ASSERT_TRUE(readPurifyMode());
  ASSERT_TRUE(isPoolPassThrough());
  for (std::size_t size : {12, 16, 36, 120}) {
    SCOPED_TRACE(size);
    CAllocPoolImpl* pool = getStaticPool(size);
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(pool->passThrough());
    void* p = pool->alloc(300);  // heap memory of the size asked for
    std::memset(p, 0, 300);
    pool->free(p);
    EXPECT_EQ(pool->blockCount(), 0u);
  }
  Pooled* object = new Pooled;
  delete object;
  std::list<int, alloc_pool::CPoolAllocator<int, 24>> list{1, 2, 3};
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(getStaticPool(24)->blockCount(), 0u);
  EXPECT_EQ(getStaticPool(32)->blockCount(), 0u);
}

}  // namespace
