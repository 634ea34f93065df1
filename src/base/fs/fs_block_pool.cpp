#include "base/fs/fs_block_pool.h"

#include <algorithm>
#include <new>

// A slab is one heap allocation: this header, then kSlabBlocks blocks, each preceded by a
// word naming its slab. A free block holds the links of the free list in its first bytes.
struct FsBlockPool::Slab {
  size_t used = 0;  // blocks handed out
  Slab* prevEmpty = nullptr;
  Slab* nextEmpty = nullptr;
};

namespace {

constexpr size_t kHeader = 16;  // keeps blocks 16-byte aligned
constexpr size_t kStride = kHeader + FsBlockPool::kBlockSize;
constexpr size_t kSlabHead = (sizeof(FsBlockPool::Slab) + 63) / 64 * 64;

struct FreeLinks {
  char* prev;
  char* next;
};

FreeLinks& links(char* block) { return *reinterpret_cast<FreeLinks*>(block); }

}  // namespace

FsBlockPool& FsBlockPool::instance() {
  // Never destroyed: stores of static objects may give blocks back during exit.
  static FsBlockPool* pool = new FsBlockPool();
  return *pool;
}

size_t FsBlockPool::freeBlocks() const {
  std::lock_guard guard(m_lock);
  return m_freeCount;
}

namespace {
FsBlockPool::Slab*& slabOf(char* block) { return *reinterpret_cast<FsBlockPool::Slab**>(block - kHeader); }
char* blockAt(void* slab, size_t i) { return static_cast<char*>(slab) + kSlabHead + i * kStride + kHeader; }
}  // namespace

void FsBlockPool::pushFree(char* block) {
  links(block) = {nullptr, m_free};
  if (m_free != nullptr) links(m_free).prev = block;
  m_free = block;
  ++m_freeCount;
}

void FsBlockPool::unlinkFree(char* block) {
  FreeLinks l = links(block);
  if (l.prev != nullptr) links(l.prev).next = l.next; else m_free = l.next;
  if (l.next != nullptr) links(l.next).prev = l.prev;
  --m_freeCount;
}

bool FsBlockPool::addSlab() {
  static_assert(sizeof(Slab) <= kSlabHead && sizeof(FreeLinks) <= kBlockSize);
  void* mem = ::operator new(kSlabHead + kSlabBlocks * kStride, std::nothrow);
  if (mem == nullptr) return false;
  Slab* slab = new (mem) Slab();
  // Pushed backwards, so that blocks are handed out in address order.
  for (size_t i = kSlabBlocks; i-- > 0;) {
    char* block = blockAt(mem, i);
    slabOf(block) = slab;
    pushFree(block);
  }
  slab->nextEmpty = m_emptySlabs;
  if (m_emptySlabs != nullptr) m_emptySlabs->prevEmpty = slab;
  m_emptySlabs = slab;
  ++m_emptySlabCount;
  return true;
}

void FsBlockPool::releaseSlab(Slab* slab) {
  for (size_t i = 0; i < kSlabBlocks; ++i) unlinkFree(blockAt(slab, i));
  slab->~Slab();
  ::operator delete(static_cast<void*>(slab));
}

bool FsBlockPool::take(size_t n, std::vector<char*>& out) {
  try {
    if (out.capacity() - out.size() < n) out.reserve(std::max(out.size() + n, out.capacity() * 2));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::lock_guard guard(m_lock);
  while (m_freeCount < n)
    if (!addSlab()) return false;
  for (size_t i = 0; i < n; ++i) {
    char* block = m_free;
    unlinkFree(block);
    Slab* slab = slabOf(block);
    if (slab->used++ == 0) {
      if (slab->prevEmpty != nullptr) slab->prevEmpty->nextEmpty = slab->nextEmpty; else m_emptySlabs = slab->nextEmpty;
      if (slab->nextEmpty != nullptr) slab->nextEmpty->prevEmpty = slab->prevEmpty;
      slab->prevEmpty = slab->nextEmpty = nullptr;
      --m_emptySlabCount;
    }
    out.push_back(block);
  }
  return true;
}

void FsBlockPool::give(char* const* blocks, size_t n) {
  if (n == 0) return;
  std::lock_guard guard(m_lock);
  // Pushed backwards, so that the next store takes them in the order this one had them.
  for (size_t i = n; i-- > 0;) {
    char* block = blocks[i];
    Slab* slab = slabOf(block);
    pushFree(block);
    if (--slab->used == 0) {
      slab->prevEmpty = nullptr;
      slab->nextEmpty = m_emptySlabs;
      if (m_emptySlabs != nullptr) m_emptySlabs->prevEmpty = slab;
      m_emptySlabs = slab;
      ++m_emptySlabCount;
    }
  }
  while (m_emptySlabCount * kSlabBlocks > kMaxFreeBlocks) {
    // The oldest empty slab is at the end; the most recent ones stay warm. Walk to it.
    Slab* victim = m_emptySlabs;
    while (victim->nextEmpty != nullptr) victim = victim->nextEmpty;
    if (victim->prevEmpty != nullptr) victim->prevEmpty->nextEmpty = nullptr; else m_emptySlabs = nullptr;
    --m_emptySlabCount;
    releaseSlab(victim);
  }
}
