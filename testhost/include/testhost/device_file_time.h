// The time the device stand-ins of this process have spent writing and erasing their files:
// the device double's runtime-database files and the runtime-database files written for the
// component. Benchmarks report it apart from the component's own time.
//
// Thread rules: any thread; the total is atomic.
#pragma once

#include <chrono>

namespace testhost {

std::chrono::nanoseconds deviceFileTime();

// Adds the time of its scope to the total.
class DeviceFileTimer {
 public:
  DeviceFileTimer() : m_start(std::chrono::steady_clock::now()) {}
  DeviceFileTimer(const DeviceFileTimer&) = delete;
  DeviceFileTimer& operator=(const DeviceFileTimer&) = delete;
  ~DeviceFileTimer();

 private:
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace testhost
