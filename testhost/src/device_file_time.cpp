/*
 * Sums the time from each timer's start to its destruction into one process-wide nanosecond total,
 * shared across threads.
 */
#include "testhost/device_file_time.h"

#include <atomic>
#include <cstdint>

namespace testhost {

namespace {

std::atomic<int64_t>& totalNanos() {
  static std::atomic<int64_t> total{0};
  return total;
}

}  // namespace

std::chrono::nanoseconds deviceFileTime() { return std::chrono::nanoseconds(totalNanos().load()); }

DeviceFileTimer::~DeviceFileTimer() {
  // Overlapping timers each add their full span, so the total can exceed elapsed time.
  totalNanos() += std::chrono::nanoseconds(std::chrono::steady_clock::now() - m_start).count();
}

}  // namespace testhost
