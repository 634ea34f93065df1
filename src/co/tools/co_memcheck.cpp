#include "co/tools/co_memcheck.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr ULONGLONG kUserSpaceLimit = 0x7FFDFFFFull;  // top of a 2 GiB user space
constexpr ULONGLONG kLargeTotal = 0x7FFFFFFFull;
// The user address space of an x86-64 process below the top guard region, as Windows
// reports it for 64-bit processes.
constexpr ULONGLONG kTotalVirtual64 = (1ull << 47) - 0x20000ull;

std::atomic<CoMemoryStatusSource> g_source{&systemMemoryStatus};
std::atomic<int> g_largeAddressSpace{-1};  // -1 not yet known

// "Key:   123 kB" lines; false when the key is missing.
bool readKilobytes(const char* file, const char* key, ULONGLONG& bytes) {
  std::ifstream in(file);
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::istringstream value(line.substr(prefix.size()));
    ULONGLONG kb = 0;
    if (!(value >> kb)) return false;
    bytes = kb * 1024;
    return true;
  }
  return false;
}

}  // namespace

bool systemMemoryStatus(CoMemoryStatus& status, ULONGLONG& plainTotalVirtual) {
  ULONGLONG memTotal = 0, memAvailable = 0, swapTotal = 0, swapFree = 0, vmSize = 0;
  if (!readKilobytes("/proc/meminfo", "MemTotal", memTotal) ||
      !readKilobytes("/proc/meminfo", "MemAvailable", memAvailable))
    return false;
  readKilobytes("/proc/meminfo", "SwapTotal", swapTotal);
  readKilobytes("/proc/meminfo", "SwapFree", swapFree);
  readKilobytes("/proc/self/status", "VmSize", vmSize);
  status.totalPhys = memTotal;
  status.availPhys = memAvailable < memTotal ? memAvailable : memTotal;
  status.memoryLoad = memTotal ? static_cast<DWORD>((memTotal - status.availPhys) * 100 / memTotal) : 0;
  status.totalPageFile = memTotal + swapTotal;
  status.availPageFile = status.availPhys + swapFree;
  status.totalVirtual = kTotalVirtual64;
  status.availVirtual = vmSize < kTotalVirtual64 ? kTotalVirtual64 - vmSize : 0;
  plainTotalVirtual = kTotalVirtual64;  // a 64-bit process sees the same total in both forms
  return true;
}

void setMemoryStatusSource(CoMemoryStatusSource source) {
  g_source.store(source ? source : &systemMemoryStatus);
  g_largeAddressSpace.store(-1);
}

bool isMemoryLow(DWORD minFreeBytes, DWORD maxLoadPercent) {
  CoMemoryStatus status;
  ULONGLONG plainTotal = 0;
  if (!g_source.load()(status, plainTotal)) return false;

  int large = g_largeAddressSpace.load(std::memory_order_relaxed);
  if (large < 0) {
    large = plainTotal >= kLargeTotal && plainTotal == status.totalVirtual ? 1 : 0;
    g_largeAddressSpace.store(large, std::memory_order_relaxed);
  }
  ULONGLONG availVirtual = status.availVirtual;
  if (status.totalVirtual > kUserSpaceLimit && !large) {
    const ULONGLONG beyond = status.totalVirtual - kUserSpaceLimit;
    availVirtual = availVirtual > beyond ? availVirtual - beyond : 0;
  }
  const bool loadHigh = maxLoadPercent == 0 || status.memoryLoad > maxLoadPercent;
  return loadHigh && (availVirtual < minFreeBytes || status.availPageFile < minFreeBytes);
}
