// Memory status from /proc/meminfo and /proc/self/status.
#include "platform/memstatus.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/hresult.h"

namespace {

// The user address space of an x86-64 process below the top guard region, as Windows
// reports it for 64-bit processes.
constexpr DWORDLONG kTotalVirtual64 = (1ull << 47) - 0x20000ull;

// The "Key:   123 kB" lines of a /proc file, in bytes; lines without a number are left out.
std::map<std::string, DWORDLONG> readKilobyteLines(const char* file) {
  std::map<std::string, DWORDLONG> values;
  // A file that cannot be opened yields no lines, so the result is an empty map and the callers
  // see missing keys.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream value(line.substr(colon + 1));
    DWORDLONG kb = 0;
    // The unit text after the number is ignored and the factor applied regardless: "MemTotal: 2048
    // kB" is stored as 2097152. If a key repeats, emplace keeps the first value.
    if (value >> kb) values.emplace(line.substr(0, colon), kb * 1024);
  }
  return values;
}

// A missing key and a real zero look the same here, so keys that must be present are looked up
// with find instead.
DWORDLONG valueOr0(const std::map<std::string, DWORDLONG>& values, const char* key) {
  auto it = values.find(key);
  return it == values.end() ? 0 : it->second;
}

// Fills every field but dwLength; false when the physical memory is unknown.
bool readStatus(MEMORYSTATUSEX& status) {
  const std::map<std::string, DWORDLONG> mem = readKilobyteLines("/proc/meminfo");
  auto total = mem.find("MemTotal");
  auto available = mem.find("MemAvailable");
  // Nothing has been written to status yet when this fails.
  if (total == mem.end() || available == mem.end()) return false;
  const DWORDLONG memTotal = total->second;
  const DWORDLONG vmSize = valueOr0(readKilobyteLines("/proc/self/status"), "VmSize");
  status.ullTotalPhys = memTotal;
  // Capped at the total so that the unsigned subtraction below cannot wrap.
  status.ullAvailPhys = available->second < memTotal ? available->second : memTotal;
  // Multiplying before dividing keeps the percentage from truncating to 0: 16 GiB in total with 4
  // GiB available gives 12 * 100 / 16 = 75.
  status.dwMemoryLoad = memTotal ? static_cast<DWORD>((memTotal - status.ullAvailPhys) * 100 / memTotal) : 0;
  status.ullTotalPageFile = memTotal + valueOr0(mem, "SwapTotal");
  status.ullAvailPageFile = status.ullAvailPhys + valueOr0(mem, "SwapFree");
  status.ullTotalVirtual = kTotalVirtual64;
  // Without VmSize the whole range counts as available.
  status.ullAvailVirtual = vmSize < kTotalVirtual64 ? kTotalVirtual64 - vmSize : 0;
  status.ullAvailExtendedVirtual = 0;
  return true;
}

}  // namespace

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  // The caller must set dwLength before the call.
  if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Filled locally, so a failed read leaves the caller's buffer as it was.
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!readStatus(status)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  *lpBuffer = status;
  return TRUE;
}

void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
  if (!lpBuffer) return;
  MEMORYSTATUSEX status{};
  *lpBuffer = MEMORYSTATUS{};
  lpBuffer->dwLength = sizeof(MEMORYSTATUS);
  // With no return value to report failure, the caller gets zeros in all fields but dwLength.
  if (!readStatus(status)) return;
  lpBuffer->dwMemoryLoad = status.dwMemoryLoad;
  lpBuffer->dwTotalPhys = static_cast<SIZE_T>(status.ullTotalPhys);
  lpBuffer->dwAvailPhys = static_cast<SIZE_T>(status.ullAvailPhys);
  lpBuffer->dwTotalPageFile = static_cast<SIZE_T>(status.ullTotalPageFile);
  lpBuffer->dwAvailPageFile = static_cast<SIZE_T>(status.ullAvailPageFile);
  lpBuffer->dwTotalVirtual = static_cast<SIZE_T>(status.ullTotalVirtual);
  lpBuffer->dwAvailVirtual = static_cast<SIZE_T>(status.ullAvailVirtual);
}
