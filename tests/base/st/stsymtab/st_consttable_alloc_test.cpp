// This file replaces the global operator new and delete by a counting malloc/free pair, so that
// a test can see how many allocations the constant table itself makes. g++ takes the pair for a
// mismatch where it inlines the library's new and delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "base/st/stsymtab/st_consttable.h"
#include "base/st/stsymtab/st_stdconst.h"

namespace {
thread_local size_t t_allocations = 0;
}  // namespace

namespace {
void* countedAlloc(std::size_t size) noexcept {
  ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* countedAllocOrThrow(std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every form, so that no block goes from one allocator to the other.
void* operator new(std::size_t size) { return countedAllocOrThrow(size); }
void* operator new[](std::size_t size) { return countedAllocOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// The allocations of the calling thread while `work` runs.
template <class Work>
size_t allocationsOf(Work&& work) {
  const size_t before = t_allocations;
  work();
  return t_allocations - before;
}

std::vector<StConstantValPtr> dints(size_t count, bool shared) {
  std::vector<StConstantValPtr> values;
  values.reserve(count);
  for (size_t k = 0; k < count; ++k)
    values.push_back(std::make_unique<StStdConstantVal>(static_cast<LONG>(k), false, shared));
  return values;
}

}  // namespace

// Storing a value the caller made costs the table no allocation of its own: a configuration's
// tens of thousands of values must not each cost a heap block. Only the growth of the table's
// slots allocates, a few times in all; shared values also enter the index of equal values.
TEST(StSyConstValTableAllocationTest, StoringValuesAllocatesOnlyForGrowth) {
  constexpr size_t kValues = 4096;
  struct Case {
    const char* name;
    bool shared;
    size_t most;  // allocations for all kValues inserts
  };
  const std::array<Case, 2> cases{{
      {"plain values", false, 32},
      {"shared values", true, kValues + 32},  // one index node each
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StSyConstValTable table;
    std::vector<StConstantValPtr> values = dints(kValues, c.shared);
    const size_t made = allocationsOf([&] {
      for (StConstantValPtr& value : values) ASSERT_TRUE(table.insert(value).isValid());
    });
    EXPECT_LE(made, c.most);
    EXPECT_EQ(table.size(), kValues);
  }
}

// Removing the last values gives their CIDs back; new values stored under them reuse the slots.
TEST(StSyConstValTableAllocationTest, RemovingAndStoringAgainAllocatesNothing) {
  constexpr size_t kValues = 1024;
  StSyConstValTable table;
  std::vector<StConstantValPtr> values = dints(kValues, false);
  for (StConstantValPtr& value : values) ASSERT_TRUE(table.insert(value).isValid());
  std::vector<StConstantValPtr> again = dints(kValues / 2, false);
  const size_t made = allocationsOf([&] {
    for (DWORD id = kValues; id-- > kValues / 2;) ASSERT_EQ(table.remove(StConstEntryID{id}), StSyConstValTable::REMOVED);
    for (StConstantValPtr& value : again) ASSERT_EQ(table.insert(value).value(), kValues / 2 + (&value - again.data()));
  });
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(table.size(), kValues);
}
