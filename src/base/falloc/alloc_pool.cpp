#include "base/falloc/alloc_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/registry.h"

namespace {

constexpr DWORD kNoSlot = 0xFFFFFFFFu;
// The page the default block size is fitted to.
constexpr DWORD kPageSize = 4096;

std::once_flag g_passThroughOnce;
bool g_passThrough = false;

DWORD& ownerWord(std::byte* element) { return *reinterpret_cast<DWORD*>(element - sizeof(DWORD)); }
DWORD& nextFreeWord(std::byte* element) { return *reinterpret_cast<DWORD*>(element); }

// Scoped lock on a pool's critical section.
class PoolLock {
 public:
  explicit PoolLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
  ~PoolLock() { LeaveCriticalSection(&m_cs); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  CRITICAL_SECTION& m_cs;
};

// Pools with a per-thread cache: slot -> pool. A pool claims a free slot when it is built
// and gives it back when it goes.
constexpr DWORD kMaxCachingPools = PoolThreadCache::kSlots;
std::array<std::atomic<CAllocPoolImpl*>, kMaxCachingPools> g_cachingPools{};
std::atomic<std::uint64_t> g_nextPoolInstance{1};

}  // namespace

void PoolThreadCache::giveBackAll() {
  for (DWORD slot = 0; slot < kSlots; ++slot) {
    Entry& e = entries[slot];
    if (e.count == 0) continue;
    CAllocPoolImpl* pool = g_cachingPools[slot].load(std::memory_order_acquire);
    if (pool && pool->m_instance == e.instance) pool->drain(e.elements, e.count);
    e.count = 0;
  }
}

constinit thread_local PoolThreadCache* t_poolCache = nullptr;
constinit CAllocPoolImpl* falloc_detail::g_poolBySize[15] = {};

namespace {

// The cache lives on the heap and is given back by a thread-exit destructor; the flag, like
// the pointer, is a plain thread-local.
constinit thread_local bool t_poolCacheGone = false;

struct PoolCacheOwner {
  bool armed = false;
  ~PoolCacheOwner() {
    PoolThreadCache* cache = t_poolCache;
    t_poolCache = nullptr;
    t_poolCacheGone = true;  // frees during later thread-exit destructors go to the pools
    if (!cache) return;
    cache->giveBackAll();
    delete cache;
  }
};
thread_local PoolCacheOwner t_poolCacheOwner;

PoolThreadCache* createThreadCache() {
  if (t_poolCacheGone) return nullptr;
  auto* cache = new (std::nothrow) PoolThreadCache{};
  if (!cache) return nullptr;  // this thread then works on the pools directly
  t_poolCacheOwner.armed = true;  // registers the thread-exit destructor
  t_poolCache = cache;
  return cache;
}

inline PoolThreadCache* threadCache() {
  PoolThreadCache* cache = t_poolCache;
  return cache ? cache : createThreadCache();
}

// The entry of `pool` in `cache`, emptied first when it still belongs to a former pool.
PoolThreadCache::Entry& entryOf(PoolThreadCache& cache, DWORD slot, std::uint64_t instance) {
  PoolThreadCache::Entry& e = cache.entries[slot];
  if (e.instance != instance) {
    e.instance = instance;
    e.count = 0;
  }
  return e;
}

}  // namespace

// The 40-byte block header; the slots follow it.
struct CAllocPoolImpl::Block {
  Block* prev;
  Block* next;
  DWORD freeCount;
  DWORD freeHead;  // slot index of the first free element, kNoSlot at the end
  DWORD index;     // this block's entry in the pool's block table
  DWORD reserved[3];
};

bool readPurifyMode() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  BYTE buffer[4] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  bool on = false;
  // Whatever the value's type: the first 4 bytes decide.
  if (RegQueryValueExA(key, "PURIFY_MODE", nullptr, &type, buffer, &size) == ERROR_SUCCESS) {
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof value);
    on = (value & 1u) != 0;
  }
  RegCloseKey(key);
  return on;
}

bool isPoolPassThrough() {
  std::call_once(g_passThroughOnce, [] { g_passThrough = readPurifyMode(); });
  return g_passThrough;
}

CAllocPoolImpl::CAllocPoolImpl(DWORD elementSize, DWORD elementsPerBlock) {
  construct(elementSize, elementsPerBlock, Mode::FromRegistry, Caching::None);
}

CAllocPoolImpl::CAllocPoolImpl(DWORD elementSize, DWORD elementsPerBlock, Mode mode, Caching caching) {
  construct(elementSize, elementsPerBlock, mode, caching);
}

void CAllocPoolImpl::construct(DWORD elementSize, DWORD elementsPerBlock, Mode mode, Caching caching) {
  DWORD size = elementSize < 4 ? 4 : elementSize;
  size = (size + 3u) & ~3u;
  m_elementSize = size;
  m_slotHeader = (size % 8 == 4) ? 4 : 8;
  if (elementsPerBlock == 0) {
    // Fitted to the size asked for; a size of 0 would divide by zero, so the raised one.
    DWORD divisor = elementSize ? elementSize : size;
    elementsPerBlock = (kPageSize - 80) / divisor;
    if (elementsPerBlock == 0) elementsPerBlock = 1;
  }
  m_elementsPerBlock = elementsPerBlock;
  bool fromRegistry = isPoolPassThrough();  // the first pool decides for the process
  m_passThrough = mode == Mode::FromRegistry ? fromRegistry : mode == Mode::PassThrough;
  InitializeCriticalSection(&m_lock);
  if (caching == Caching::PerThread && !m_passThrough) claimCacheSlot();
}

void CAllocPoolImpl::claimCacheSlot() {
  m_instance = g_nextPoolInstance.fetch_add(1, std::memory_order_relaxed);
  for (DWORD slot = 0; slot < kMaxCachingPools; ++slot) {
    CAllocPoolImpl* expected = nullptr;
    if (g_cachingPools[slot].compare_exchange_strong(expected, this, std::memory_order_acq_rel)) {
      m_cacheSlot = slot;
      return;
    }
  }
}

CAllocPoolImpl::~CAllocPoolImpl() {
  if (cachesPerThread()) {
    flushThreadCache();
    g_cachingPools[m_cacheSlot].store(nullptr, std::memory_order_release);
  }
  TraceCtx ctx(__FILE__, "CAllocPoolImpl::~CAllocPoolImpl");
  guardCall(ctx, [this] {
    PoolLock lock(m_lock);
    while (m_freeBlocks) {
      Block* b = m_freeBlocks;
      m_freeBlocks = b->next;
      deleteBlock(b);
    }
    if (m_spare) deleteBlock(m_spare);
    m_spare = nullptr;
  });
  DeleteCriticalSection(&m_lock);
}

std::byte* CAllocPoolImpl::elementAt(Block* block, DWORD slot) const {
  return reinterpret_cast<std::byte*>(block) + kBlockHeaderSize + std::size_t{slot} * slotSize() + m_slotHeader;
}

CAllocPoolImpl::Block* CAllocPoolImpl::newBlock() {
  static_assert(sizeof(Block) == kBlockHeaderSize);
  void* raw = ::operator new(blockBytes(), std::nothrow);
  if (!raw) return nullptr;
  DWORD index;
  try {
    if (!m_freeIndexes.empty()) {
      index = m_freeIndexes.back();
      m_freeIndexes.pop_back();
    } else {
      index = static_cast<DWORD>(m_blockTable.size());
      m_blockTable.push_back(nullptr);
    }
  } catch (...) {
    ::operator delete(raw);
    return nullptr;
  }
  Block* b = static_cast<Block*>(raw);
  b->prev = b->next = nullptr;
  b->freeCount = m_elementsPerBlock;
  b->freeHead = kNoSlot;
  b->index = index;
  // Threaded from the last slot down, so the free list hands out ascending addresses.
  for (DWORD slot = m_elementsPerBlock; slot-- > 0;) {
    std::byte* e = elementAt(b, slot);
    ownerWord(e) = index;
    nextFreeWord(e) = b->freeHead;
    b->freeHead = slot;
  }
  m_blockTable[index] = b;
  return b;
}

void CAllocPoolImpl::deleteBlock(Block* block) {
  m_blockTable[block->index] = nullptr;
  m_freeIndexes.push_back(block->index);  // capacity reserved: never throws, see alloc
  ::operator delete(block);
}

void CAllocPoolImpl::unlink(Block* block) {
  if (block->prev)
    block->prev->next = block->next;
  else
    m_freeBlocks = block->next;
  if (block->next) block->next->prev = block->prev;
  block->prev = block->next = nullptr;
}

void CAllocPoolImpl::pushFront(Block* block) {
  block->prev = nullptr;
  block->next = m_freeBlocks;
  if (m_freeBlocks) m_freeBlocks->prev = block;
  m_freeBlocks = block;
}

CAllocPoolImpl::Block* CAllocPoolImpl::obtainBlock() {
  if (Block* spare = m_spare) {
    m_spare = nullptr;
    return spare;
  }
  Block* b = newBlock();
  // Keeps deleteBlock from allocating: one free-index entry per table entry.
  if (b && m_freeIndexes.capacity() < m_blockTable.size()) {
    try {
      m_freeIndexes.reserve(m_blockTable.size());
    } catch (...) {
      deleteBlock(b);
      b = nullptr;
    }
  }
  if (!b) throw std::bad_alloc();
  return b;
}

std::byte* CAllocPoolImpl::takeLocked() {
  if (!m_freeBlocks) pushFront(obtainBlock());
  Block* b = m_freeBlocks;
  std::byte* e = elementAt(b, b->freeHead);
  b->freeHead = nextFreeWord(e);
  if (--b->freeCount == 0) unlink(b);  // full blocks are found again through owner words
  return e;
}

void CAllocPoolImpl::giveBackLocked(std::byte* e) {
  DWORD index = ownerWord(e);
  assert(index < m_blockTable.size() && m_blockTable[index] && "element of another pool");
  Block* b = m_blockTable[index];
  auto slot = static_cast<DWORD>((e - elementAt(b, 0)) / slotSize());
  nextFreeWord(e) = b->freeHead;
  b->freeHead = slot;
  if (b->freeCount++ == 0) pushFront(b);
  if (b->freeCount == m_elementsPerBlock) {
    unlink(b);
    if (m_spare)
      deleteBlock(b);
    else
      m_spare = b;
  }
}

DWORD CAllocPoolImpl::refill(void** out, DWORD max) {
  std::array<void*, kCacheCapacity> taken;
  DWORD n = 0;
  {
    PoolLock lock(m_lock);
    taken[n++] = takeLocked();  // grows the pool when needed
    while (n < max && m_freeBlocks) taken[n++] = takeLocked();  // no growth for the rest
  }
  // The cache hands out from the top: the first element taken goes last.
  for (DWORD i = 0; i < n; ++i) out[n - 1 - i] = taken[i];
  return n;
}

void CAllocPoolImpl::drain(void** elements, DWORD n) {
  std::array<std::byte*, kCacheCapacity> sorted;
  for (DWORD i = 0; i < n; ++i) sorted[i] = static_cast<std::byte*>(elements[i]);
  // Pushed from the highest address down, each block's free list gets them in ascending order.
  std::sort(sorted.begin(), sorted.begin() + n, std::greater<>());
  PoolLock lock(m_lock);
  for (DWORD i = 0; i < n; ++i) giveBackLocked(sorted[i]);
}

void* CAllocPoolImpl::allocSlow(std::size_t bytes) {
  if (m_passThrough) return ::operator new(bytes);
  if (cachesPerThread()) {
    if (PoolThreadCache* cache = threadCache()) {
      PoolThreadCache::Entry& e = entryOf(*cache, m_cacheSlot, m_instance);
      if (e.count == 0) e.count = refill(e.elements, kCacheBatch);
      return e.elements[--e.count];
    }
  }
  PoolLock lock(m_lock);
  return takeLocked();
}

void CAllocPoolImpl::freeSlow(void* p) {
  if (m_passThrough) {
    ::operator delete(p);
    return;
  }
  if (!p) return;
  if (cachesPerThread()) {
    if (PoolThreadCache* cache = threadCache()) {
      PoolThreadCache::Entry& e = entryOf(*cache, m_cacheSlot, m_instance);
      if (e.count == kCacheCapacity) {
        drain(e.elements, kCacheBatch);  // the oldest half
        std::memmove(e.elements, e.elements + kCacheBatch, (kCacheCapacity - kCacheBatch) * sizeof(void*));
        e.count -= kCacheBatch;
      }
      e.elements[e.count++] = p;
      return;
    }
  }
  PoolLock lock(m_lock);
  giveBackLocked(static_cast<std::byte*>(p));
}

void CAllocPoolImpl::flushThreadCache() {
  if (!cachesPerThread() || !t_poolCache) return;
  PoolThreadCache::Entry& e = entryOf(*t_poolCache, m_cacheSlot, m_instance);
  if (e.count == 0) return;
  drain(e.elements, e.count);
  e.count = 0;
}

std::size_t CAllocPoolImpl::blockCount() {
  flushThreadCache();
  PoolLock lock(m_lock);
  return m_blockTable.size() - m_freeIndexes.size();
}

std::size_t CAllocPoolImpl::freeListLength() {
  flushThreadCache();
  PoolLock lock(m_lock);
  std::size_t n = 0;
  for (Block* b = m_freeBlocks; b; b = b->next) ++n;
  return n;
}

bool CAllocPoolImpl::hasSpare() {
  flushThreadCache();
  PoolLock lock(m_lock);
  return m_spare != nullptr;
}


namespace {

constexpr std::array<DWORD, 18> kStaticSizes{12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120};

// The 18 static pools, created in table order on first use and destroyed in reverse order
// at exit, after every static object that was built later (and so after every user).
class StaticPools {
 public:
  StaticPools() {
    for (std::size_t i = 0; i < kStaticSizes.size(); ++i) {
      try {
        m_pools[i] = new CAllocPoolImpl(kStaticSizes[i], 128, CAllocPoolImpl::Mode::FromRegistry,
                                        CAllocPoolImpl::Caching::PerThread);
      } catch (...) {
        m_pools[i] = nullptr;  // requests for it go to the heap
      }
    }
    for (std::size_t i = 0; i < kStaticSizes.size(); ++i) m_byElementSize[kStaticSizes[i] / 4] = m_pools[i];
    // getPool table: sizes 1-8 and 9-16 both go to the 16-byte pool.
    m_bySize[0] = bySize(16);
    for (std::size_t i = 1; i < m_bySize.size(); ++i) m_bySize[i] = bySize(static_cast<DWORD>(8 * (i + 1)));
    std::copy(m_bySize.begin(), m_bySize.end(), falloc_detail::g_poolBySize);
  }
  ~StaticPools() {
    for (std::size_t i = m_pools.size(); i-- > 0;) {
      delete m_pools[i];
      m_pools[i] = nullptr;
    }
  }
  StaticPools(const StaticPools&) = delete;
  StaticPools& operator=(const StaticPools&) = delete;

  CAllocPoolImpl* bySize(std::size_t elementSize) const {
    if (elementSize % 4 != 0 || elementSize / 4 >= m_byElementSize.size()) return nullptr;
    return m_byElementSize[elementSize / 4];
  }
  CAllocPoolImpl* forObjectSize(std::size_t size) const {
    if (size == 0 || size > 120) return nullptr;
    return m_bySize[(size - 1) / 8];
  }

 private:
  std::array<CAllocPoolImpl*, 18> m_pools{};
  std::array<CAllocPoolImpl*, 15> m_bySize{};
  std::array<CAllocPoolImpl*, 120 / 4 + 1> m_byElementSize{};  // element size / 4 -> pool
};

const StaticPools& staticPools() {
  static const StaticPools pools;
  return pools;
}

}  // namespace

falloc_detail::PoolsInit::PoolsInit() { staticPools(); }

CAllocPoolImpl* getStaticPool(std::size_t elementSize) { return staticPools().bySize(elementSize); }

CAllocPoolImpl* getPoolForSize(std::size_t size) { return staticPools().forObjectSize(size); }
