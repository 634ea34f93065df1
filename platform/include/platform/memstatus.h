// The memory status of the machine and of the calling process, as Windows reports it:
// physical memory, the "page file" (the commit limit) and the process's virtual address
// space. Callers: the framework's low-memory check (co_memcheck). Thread-safe.
//
// Where the values come from (Linux has no page file and no per-process commit charge):
// - physical: MemTotal and MemAvailable of /proc/meminfo (available capped at the total);
//   dwMemoryLoad is the used share in whole percent, rounded down;
// - page file: physical memory plus swap (SwapTotal), available: available physical memory
//   plus SwapFree;
// - virtual: the user address space of an x86-64 process below the top guard region,
//   2^47 - 128 KiB, as Windows gives 64-bit processes; available: that total less the
//   process's VmSize (/proc/self/status). ullAvailExtendedVirtual is 0, as on Windows.
#pragma once

#include "platform/types.h"

struct MEMORYSTATUSEX {
  DWORD dwLength;  // sizeof(MEMORYSTATUSEX), set by the caller
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

struct MEMORYSTATUS {
  DWORD dwLength;  // set by GlobalMemoryStatus
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

// FALSE with ERROR_INVALID_PARAMETER for a null pointer or a dwLength other than
// sizeof(MEMORYSTATUSEX) (as Windows); FALSE with ERROR_NOT_SUPPORTED when /proc/meminfo
// cannot be read or lacks MemTotal or MemAvailable (Windows cannot fail here).
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);

// The same values in SIZE_T fields (64 bits wide, so nothing is capped). Sets dwLength; when
// no status can be had, every other field is 0 (Windows has no failure to report).
void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);
