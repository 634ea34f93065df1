// FsBlockPool: the blocks of the memory stores (fs_mem.h). Blocks come from slabs of many
// blocks, and blocks given back wait in a free list for the next store, so that a section
// written, dropped and written again reuses warm memory instead of asking the heap block by
// block (the heap hands freed memory back to the kernel, and the next section would
// page-fault again). Free slabs beyond a bound go back to the heap.
//
// Thread rules: free-threaded; one lock guards the lists, taken once per take or give.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class FsBlockPool {
 public:
  static constexpr size_t kBlockSize = 1536;
  static constexpr size_t kSlabBlocks = 64;
  // Free blocks of wholly free slabs kept for reuse (12 MiB); more go back to the heap.
  static constexpr size_t kMaxFreeBlocks = 128 * kSlabBlocks;

  // The process's pool.
  static FsBlockPool& instance();

  // Appends n blocks of uninitialised bytes to `out`; false, with `out` unchanged, when the
  // memory is not there.
  bool take(size_t n, std::vector<char*>& out);
  // Gives back n blocks taken from this pool.
  void give(char* const* blocks, size_t n);

  // Blocks waiting in the free list.
  size_t freeBlocks() const;

  struct Slab;  // defined with the pool's code

 private:
  FsBlockPool() = default;
  bool addSlab();
  void unlinkFree(char* block);
  void pushFree(char* block);
  void releaseSlab(Slab* slab);

  mutable std::mutex m_lock;
  char* m_free = nullptr;      // free blocks, most recently given first
  size_t m_freeCount = 0;
  Slab* m_emptySlabs = nullptr;  // slabs with no block handed out
  size_t m_emptySlabCount = 0;
};
