// Pooled small-object allocation: fixed-size block pools (CAllocPoolImpl), the 18 process-wide
// static pools, the class-specific allocator base CAllocPool and the container allocator
// CPoolAllocator. Almost every small object of the framework (String objects and their short
// buffers, symbol-table objects, container nodes) comes from these pools.
//
// Block layout (64-bit form). A block is one heap allocation: a 40-byte header, then
// (elements per block) slots. A slot is the slot header followed by the element:
//
//   slot = [pad 0 or 4][owner: 32-bit block index][element (element size bytes)]
//
// The owner word right before each element is the index of its block in the pool's block
// table (a pointer would not fit the 4-byte header of odd-multiple-of-4 sizes on a 64-bit
// platform). The slot header is 4 bytes when element size mod 8 is 4, else 8, so slots are a
// multiple of 8: elements are 4-byte aligned, and 8-byte aligned when their size is a multiple
// of 8. A free element holds the 32-bit index of the next free slot of its block in its first
// word. Block bytes: elements per block * (slot header + element size) + 40.
//
// Behaviour: alloc and free are constant time (one lock, a pop or push, and a list unlink
// when a block becomes full or wholly free). Elements of a new block are handed out in
// ascending address order. The first block that becomes wholly free is kept as the spare;
// a second one goes back to the heap. Pass-through mode (registry value PURIFY_MODE, bit 0,
// read once per process by the first pool) sends every request to the heap.
//
// Per-thread cache (the static pools have one): each thread keeps up to kCacheCapacity free
// elements of the pool, so most allocs and frees take no lock. An empty cache is refilled
// with up to kCacheBatch elements under one lock, taken in the order alloc would hand them
// out; a full one gives back its kCacheBatch oldest elements under one lock, in descending
// address order, so each block's free list stays ascending. A cached element counts as in
// use for the pool. A thread's cache is given back when the thread ends and before any
// inspection of block counts, so blockCount, freeListLength and hasSpare show the pool as
// if every free had reached it (for the calling thread's frees; other live threads keep
// their caches until they end).
//
// Thread rules: any thread allocates; each pool guards itself with its own critical section
// and no operation holds two pool locks. A caching pool must outlive the threads that used
// it, or those threads' cached elements are forgotten (not reused) when they end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/sync.h"
#include "platform/types.h"

class CAllocPoolImpl {
 public:
  enum class Mode { FromRegistry, Pooled, PassThrough };
  enum class Caching { None, PerThread };

  static constexpr DWORD kCacheBatch = 32;
  static constexpr DWORD kCacheCapacity = 2 * kCacheBatch;

  // Element size raised to at least 4 and then to a multiple of 4; elementsPerBlock 0 means
  // as many as fit a page ((page size - 80) / elementSize).
  CAllocPoolImpl(DWORD elementSize, DWORD elementsPerBlock);
  // As above with the pass-through decision given instead of read (for tests and tools), and
  // optionally with a per-thread cache (a pool without a free cache slot runs without one).
  CAllocPoolImpl(DWORD elementSize, DWORD elementsPerBlock, Mode mode, Caching caching = Caching::None);
  // Takes back the calling thread's cache, then releases the blocks of the free-block list
  // and the spare; blocks wholly in use stay.
  ~CAllocPoolImpl();
  CAllocPoolImpl(const CAllocPoolImpl&) = delete;
  CAllocPoolImpl& operator=(const CAllocPoolImpl&) = delete;

  // One element (uninitialised); `bytes` only matters in pass-through mode.
  // Throws std::bad_alloc when a new block cannot be allocated. The cached case is inline.
  inline void* alloc(std::size_t bytes);
  // Gives an element back; null is ignored.
  inline void free(void* p);
  // Gives the calling thread's cached elements back to the pool.
  void flushThreadCache();
  bool cachesPerThread() const { return m_cacheSlot != kNoCacheSlot; }

  DWORD elementSize() const { return m_elementSize; }
  DWORD elementsPerBlock() const { return m_elementsPerBlock; }
  DWORD slotHeaderSize() const { return m_slotHeader; }
  DWORD slotSize() const { return m_slotHeader + m_elementSize; }
  std::size_t blockBytes() const { return std::size_t{m_elementsPerBlock} * slotSize() + kBlockHeaderSize; }
  bool passThrough() const { return m_passThrough; }

  // Inspection (gives the calling thread's cache back first, then takes the lock): blocks
  // held by the pool (in use, listed or spare), blocks in the free-block list, and whether a
  // spare exists.
  std::size_t blockCount();
  std::size_t freeListLength();
  bool hasSpare();

  static constexpr std::size_t kBlockHeaderSize = 40;

 private:
  struct Block;
  friend struct PoolThreadCache;

  static constexpr DWORD kNoCacheSlot = 0xFFFFFFFFu;

  void* allocSlow(std::size_t bytes);
  void freeSlow(void* p);
  void construct(DWORD elementSize, DWORD elementsPerBlock, Mode mode, Caching caching);
  void claimCacheSlot();
  // Lock held: one element, growing the pool when the list is empty (std::bad_alloc).
  std::byte* takeLocked();
  void giveBackLocked(std::byte* e);
  // Fills `out` with up to `max` elements in hand-out order; returns the count (at least 1).
  DWORD refill(void** out, DWORD max);
  // Gives `n` elements back under one lock, in descending address order.
  void drain(void** elements, DWORD n);
  Block* obtainBlock();
  Block* newBlock();
  void deleteBlock(Block* block);
  void unlink(Block* block);
  void pushFront(Block* block);
  std::byte* elementAt(Block* block, DWORD slot) const;

  DWORD m_elementSize = 0;
  DWORD m_elementsPerBlock = 0;
  DWORD m_slotHeader = 0;
  mutable CRITICAL_SECTION m_lock;
  Block* m_freeBlocks = nullptr;  // blocks with 1..n free elements
  Block* m_spare = nullptr;       // at most one wholly free block, in no list
  bool m_passThrough = false;
  DWORD m_cacheSlot = kNoCacheSlot;  // this pool's entry in every thread's cache table
  std::uint64_t m_instance = 0;      // tells a cache entry of this pool from one of a former pool
  std::vector<Block*> m_blockTable;  // owner index -> block
  std::vector<DWORD> m_freeIndexes;  // table entries of deleted blocks
};

// One thread's cached free elements, one entry per cache slot. An entry whose instance is not
// that of the pool now in its slot belongs to a pool that is gone: its elements are forgotten.
struct PoolThreadCache {
  static constexpr DWORD kSlots = 32;  // pools that can have a cache at one time
  struct Entry {
    std::uint64_t instance;
    DWORD count;
    void* elements[CAllocPoolImpl::kCacheCapacity];  // the top one is handed out next
  };
  Entry entries[kSlots];

  void giveBackAll();
};

// The calling thread's cache; null until its first pool request, and again once the thread
// has given it back at its end. A plain pointer, so reaching it needs no initialisation check.
extern constinit thread_local PoolThreadCache* t_poolCache;

void* CAllocPoolImpl::alloc(std::size_t bytes) {
  if (PoolThreadCache* cache = t_poolCache; cache && cachesPerThread()) {
    PoolThreadCache::Entry& e = cache->entries[m_cacheSlot];
    if (e.instance == m_instance && e.count > 0) return e.elements[--e.count];
  }
  return allocSlow(bytes);
}

void CAllocPoolImpl::free(void* p) {
  if (PoolThreadCache* cache = t_poolCache; cache && p && cachesPerThread()) {
    PoolThreadCache::Entry& e = cache->entries[m_cacheSlot];
    if (e.instance == m_instance && e.count < kCacheCapacity) {
      e.elements[e.count++] = p;
      return;
    }
  }
  freeSlow(p);
}

// Pass-through decision of the process: read from the registry by the first pool.
bool isPoolPassThrough();
// Reads HKEY_LOCAL_MACHINE "SOFTWARE\Vantrel\QVX\4.1\Corvia" "PURIFY_MODE"; bit 0 set means
// pass-through. A missing key or value, or any error, means pooled.
bool readPurifyMode();

// Alloc and free on a pool that may be null (a pool whose creation failed): null goes to the
// heap both ways.
inline void* poolAlloc(CAllocPoolImpl* pool, std::size_t bytes) {
  return pool ? pool->alloc(bytes) : ::operator new(bytes);
}
inline void poolFree(CAllocPoolImpl* pool, void* p) {
  if (pool)
    pool->free(p);
  else
    ::operator delete(p);
}

// The static pool of exactly this element size (12, 16, 20, ..., 36, 40, 48, ..., 120), or
// null when there is none or its creation failed. The 18 pools come into being together on
// the first request, before any object that uses them, and go at process exit after them.
CAllocPoolImpl* getStaticPool(std::size_t elementSize);

namespace falloc_detail {
struct PoolsInit {
  PoolsInit();
};
}  // namespace falloc_detail
// Every translation unit that includes this header makes sure the pools exist before its own
// static objects are built, so they are also destroyed only after them.
static const falloc_detail::PoolsInit s_allocPoolsInit;

// The pool of CAllocPool for an object size: null (heap) for 0 and above 120, else the pool
// of table[(size - 1) / 8] (16, 16, 24, 32, ..., 120).
CAllocPoolImpl* getPoolForSize(std::size_t size);

namespace falloc_detail {
// getPoolForSize's table once the pools exist (all null before): read inline, with the
// function as the fallback that also brings the pools into being.
extern constinit CAllocPoolImpl* g_poolBySize[15];
inline CAllocPoolImpl* poolForSize(std::size_t size) {
  if (size == 0 || size > 120) return nullptr;
  CAllocPoolImpl* pool = g_poolBySize[(size - 1) / 8];
  return pool ? pool : getPoolForSize(size);
}
}  // namespace falloc_detail

// Class-specific allocator base: derive from it to allocate objects of up to 120 bytes from
// the pools. Objects must not need more than 8-byte alignment.
template <int ElementsPerBlock = 128>
class CAllocPool {
 public:
  virtual ~CAllocPool() = default;

  static CAllocPoolImpl* getPool(std::size_t size) { return falloc_detail::poolForSize(size); }

  static void* operator new(std::size_t size) { return poolAlloc(getPool(size), size); }
  // The deleting destructor passes the size of the object's own class.
  static void operator delete(void* p, std::size_t size) { poolFree(getPool(size), p); }
};

namespace alloc_pool {

inline constexpr bool isStaticPoolSize(std::size_t n) {
  return (n >= 12 && n <= 40 && n % 4 == 0) || (n > 40 && n <= 120 && n % 8 == 0);
}

// Standard-container allocator on the static pool of NodeSize: containers ask only for single
// nodes of that size; any other request throws int 0.
template <class T, std::size_t NodeSize, int ElementsPerBlock = 128>
class CPoolAllocator {
  static_assert(isStaticPoolSize(NodeSize), "NodeSize must be the element size of a static pool");

 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = CPoolAllocator<U, NodeSize, ElementsPerBlock>;
  };

  CPoolAllocator() noexcept = default;
  template <class U>
  CPoolAllocator(const CPoolAllocator<U, NodeSize, ElementsPerBlock>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) != NodeSize) throw 0;
    return static_cast<T*>(poolAlloc(getStaticPool(NodeSize), NodeSize));
  }
  void deallocate(T* p, std::size_t) noexcept { poolFree(getStaticPool(NodeSize), p); }

  template <class U>
  bool operator==(const CPoolAllocator<U, NodeSize, ElementsPerBlock>&) const noexcept {
    return true;
  }
};

}  // namespace alloc_pool
