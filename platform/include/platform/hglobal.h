// Movable global memory blocks (HGLOBAL): the backing store of memory streams and lock bytes
// (CreateStreamOnHGlobal, CreateILockBytesOnHGlobal in storage.h) and of data handed over in
// such a block.
//
// An HGLOBAL is a handle to a block of our own, never the block's address: the bytes are
// reached only through GlobalLock. Only movable blocks exist: GlobalAlloc without
// GMEM_MOVEABLE fails (ERROR_NOT_SUPPORTED), so no caller can mistake a handle for a pointer.
// Handles are validated against a registry; a stale or foreign handle fails with
// ERROR_INVALID_HANDLE instead of touching memory. The functions are thread-safe with respect
// to the registry; the bytes of one block are not guarded (as on Windows).
#pragma once

#include "platform/types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of `bytes` bytes (0 allowed). Null on failure (last error ERROR_NOT_ENOUGH_MEMORY,
// or ERROR_NOT_SUPPORTED without GMEM_MOVEABLE).
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Resizes the block; content below the smaller size is kept, bytes added are zero with
// GMEM_ZEROINIT. The handle stays the same (returned), or null on failure with the block unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// Null on success; the handle itself on failure (invalid handle). A block still locked is freed too.
HGLOBAL GlobalFree(HGLOBAL mem);
// The block's address, counting one more lock; null for a block of 0 bytes (as Windows answers
// for a discarded block) or an invalid handle.
LPVOID GlobalLock(HGLOBAL mem);
// TRUE while the block stays locked; FALSE when the count reached 0 (last error ERROR_SUCCESS) or
// the block was not locked (ERROR_NOT_LOCKED).
BOOL GlobalUnlock(HGLOBAL mem);
// The block's size in bytes; 0 for an invalid handle (last error ERROR_INVALID_HANDLE).
SIZE_T GlobalSize(HGLOBAL mem);

inline constexpr DWORD ERROR_NOT_LOCKED = 158;
