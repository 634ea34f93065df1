#include "platform/taskmem.h"

#include <atomic>
#include <cstdlib>

#include "platform/taskmem_faults.h"

namespace {

// Allocations left before one fails; negative: none fails.
thread_local int t_allocsBeforeFailure = -1;

std::atomic<long long> g_allocated{0};
std::atomic<long long> g_freed{0};

bool injectedFailure() {
  if (t_allocsBeforeFailure < 0) return false;
  return t_allocsBeforeFailure-- == 0;
}

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  if (injectedFailure()) return nullptr;
  void* block = std::malloc(cb == 0 ? 1 : cb);
  if (block != nullptr) ++g_allocated;
  return block;
}

// As the COM allocator: a size of 0 frees the block and yields null.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (cb == 0 && pv != nullptr) {
    ++g_freed;
    std::free(pv);
    return nullptr;
  }
  void* block = std::realloc(pv, cb == 0 ? 1 : cb);
  if (block != nullptr && pv == nullptr) ++g_allocated;
  return block;
}

void CoTaskMemFree(LPVOID pv) {
  if (pv != nullptr) ++g_freed;
  std::free(pv);
}

void PlatformTaskMemFailAfter(int successes) { t_allocsBeforeFailure = successes; }

PlatformTaskMemCounts PlatformTaskMemCount() { return {g_allocated.load(), g_freed.load()}; }
