// Movable global memory blocks. A handle points at a Block record of ours; the registry lets
// every call refuse a handle that is not (or no longer) a live block.
#include "platform/hglobal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/hresult.h"

namespace {

struct Block {
  unsigned char* data = nullptr;
  SIZE_T size = 0;
  SIZE_T capacity = 0;
  DWORD locks = 0;
};

std::mutex g_blocksMutex;
std::unordered_set<Block*>& liveBlocks() {
  static auto* blocks = new std::unordered_set<Block*>();  // never destroyed: blocks may outlive statics
  return *blocks;
}

// The block behind a handle, or null (last error set) for an invalid one. REQUIRES: g_blocksMutex.
Block* lookup(HGLOBAL mem) {
  auto* b = static_cast<Block*>(mem);
  if (b == nullptr || liveBlocks().count(b) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return b;
}

// Grows capacity geometrically so that a stream written in small pieces is not copied at every
// write; GlobalSize still reports the exact size asked for.
bool resize(Block* b, SIZE_T bytes, bool zero) {
  if (bytes > b->capacity) {
    SIZE_T cap = b->capacity < 64 ? 64 : b->capacity;
    while (cap < bytes) cap = cap > (SIZE_MAX / 2) ? bytes : cap * 2;
    auto* p = static_cast<unsigned char*>(std::realloc(b->data, cap));
    if (p == nullptr) return false;
    b->data = p;
    b->capacity = cap;
  }
  if (bytes > b->size && zero) std::memset(b->data + b->size, 0, bytes - b->size);
  b->size = bytes;
  return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & GMEM_MOVEABLE) == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto* b = new (std::nothrow) Block();
  if (b == nullptr || !resize(b, bytes, (flags & GMEM_ZEROINIT) != 0)) {
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(g_blocksMutex);
  liveBlocks().insert(b);
  return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  std::lock_guard lock(g_blocksMutex);
  Block* b = lookup(mem);
  if (b == nullptr) return nullptr;
  if (!resize(b, bytes, (flags & GMEM_ZEROINIT) != 0)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return mem;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  Block* b;
  {
    std::lock_guard lock(g_blocksMutex);
    b = lookup(mem);
    if (b == nullptr) return mem;
    liveBlocks().erase(b);
  }
  std::free(b->data);
  delete b;
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL mem) {
  std::lock_guard lock(g_blocksMutex);
  Block* b = lookup(mem);
  if (b == nullptr || b->size == 0) return nullptr;
  ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  std::lock_guard lock(g_blocksMutex);
  Block* b = lookup(mem);
  if (b == nullptr) return FALSE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--b->locks == 0) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
  std::lock_guard lock(g_blocksMutex);
  Block* b = lookup(mem);
  return b == nullptr ? 0 : b->size;
}
