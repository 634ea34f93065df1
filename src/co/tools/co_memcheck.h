// The virtual-memory check of the global tools (isMemoryLow) and where it gets the memory
// status from: by default the platform's GlobalMemoryStatusEx and GlobalMemoryStatus
// (platform/memstatus.h), replaceable for tests.
//
// Thread rules: isMemoryLow runs on any thread. The large-address-space answer is computed
// once and cached without a lock (every thread computes the same value). Replace the source
// only while no other thread checks memory (test fixtures).
#pragma once

#include "platform/types.h"

// The extended memory status, as GlobalMemoryStatusEx fills it.
struct CoMemoryStatus {
  DWORD memoryLoad = 0;  // percent of physical memory in use
  ULONGLONG totalPhys = 0;
  ULONGLONG availPhys = 0;
  ULONGLONG totalPageFile = 0;
  ULONGLONG availPageFile = 0;
  ULONGLONG totalVirtual = 0;
  ULONGLONG availVirtual = 0;
};

// Fills the extended status and the total virtual memory of the plain status; false when
// no status is available.
using CoMemoryStatusSource = bool (*)(CoMemoryStatus& extended, ULONGLONG& plainTotalVirtual);

// The system's status (the default source): GlobalMemoryStatusEx, and GlobalMemoryStatus
// for the plain total.
bool systemMemoryStatus(CoMemoryStatus& extended, ULONGLONG& plainTotalVirtual);

// Replaces the source (null: the system's) and forgets the cached large-address answer.
void setMemoryStatusSource(CoMemoryStatusSource source);

// True when the load is high (maxLoadPercent 0, or the load above it) and the available
// virtual memory or the available page file is below minFreeBytes. Without a large address
// space, virtual memory above 0x7FFDFFFF does not count as available. False when no status
// can be had.
bool isMemoryLow(DWORD minFreeBytes, DWORD maxLoadPercent);
