/*
 * Judges whether memory is short from a status snapshot delivered by a replaceable source
 * function. isMemoryLow fetches a fresh snapshot on each call, but works out only once whether the
 * address space is large; setMemoryStatusSource swaps the function and drops that cached answer.
 */
#include "co/tools/co_memcheck.h"

#include <atomic>

#include "platform/memstatus.h"

namespace {

constexpr ULONGLONG kUserSpaceLimit = 0x7FFDFFFFull;  // top of a 2 GiB user space
constexpr ULONGLONG kLargeTotal = 0x7FFFFFFFull;

std::atomic<CoMemoryStatusSource> g_source{&systemMemoryStatus};
std::atomic<int> g_largeAddressSpace{-1};  // -1 not yet known

}  // namespace

bool systemMemoryStatus(CoMemoryStatus& status, ULONGLONG& plainTotalVirtual) {
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof ex;
  if (!GlobalMemoryStatusEx(&ex)) return false;
  MEMORYSTATUS plain{};
  GlobalMemoryStatus(&plain);
  status.memoryLoad = ex.dwMemoryLoad;
  status.totalPhys = ex.ullTotalPhys;
  status.availPhys = ex.ullAvailPhys;
  status.totalPageFile = ex.ullTotalPageFile;
  status.availPageFile = ex.ullAvailPageFile;
  status.totalVirtual = ex.ullTotalVirtual;
  status.availVirtual = ex.ullAvailVirtual;
  plainTotalVirtual = plain.dwTotalVirtual;
  return true;
}

void setMemoryStatusSource(CoMemoryStatusSource source) {
  // Null is replaced before storing, so isMemoryLow can call the stored pointer unchecked.
  g_source.store(source ? source : &systemMemoryStatus);
  g_largeAddressSpace.store(-1);
}

bool isMemoryLow(DWORD minFreeBytes, DWORD maxLoadPercent) {
  CoMemoryStatus status;
  ULONGLONG plainTotal = 0;
  if (!g_source.load()(status, plainTotal)) return false;

  int large = g_largeAddressSpace.load(std::memory_order_relaxed);
  if (large < 0) {
    // Large means that the plain status reports at least 0x7FFFFFFF and agrees with the extended
    // total; a plain total capped below the extended one gives 0.
    large = plainTotal >= kLargeTotal && plainTotal == status.totalVirtual ? 1 : 0;
    g_largeAddressSpace.store(large, std::memory_order_relaxed);
  }
  ULONGLONG availVirtual = status.availVirtual;
  // Takes off the part above the limit: a total of 0xBFFDFFFF lies 0x40000000 (1 GiB) beyond it,
  // so 1.5 GiB available counts as 0.5 GiB. The comparison keeps the unsigned subtraction from
  // wrapping.
  if (status.totalVirtual > kUserSpaceLimit && !large) {
    const ULONGLONG beyond = status.totalVirtual - kUserSpaceLimit;
    availVirtual = availVirtual > beyond ? availVirtual - beyond : 0;
  }
  const bool loadHigh = maxLoadPercent == 0 || status.memoryLoad > maxLoadPercent;
  return loadHigh && (availVirtual < minFreeBytes || status.availPageFile < minFreeBytes);
}
