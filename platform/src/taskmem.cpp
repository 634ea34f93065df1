#include "platform/taskmem.h"

#include <cstdlib>

#include "platform/taskmem_faults.h"

namespace {

// Allocations left before one fails; negative: none fails.
thread_local int t_allocsBeforeFailure = -1;

bool injectedFailure() {
  if (t_allocsBeforeFailure < 0) return false;
  return t_allocsBeforeFailure-- == 0;
}

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  if (injectedFailure()) return nullptr;
  return std::malloc(cb == 0 ? 1 : cb);
}

// As the COM allocator: a size of 0 frees the block and yields null.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (cb == 0 && pv != nullptr) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb == 0 ? 1 : cb);
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

void PlatformTaskMemFailAfter(int successes) { t_allocsBeforeFailure = successes; }
