// COM task memory: the allocator for every buffer that crosses an interface and is freed
// by the other side. A request of 0 bytes yields a valid, distinct block.
#pragma once

#include "platform/types.h"

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
