// The runtime-database requests the device double received, as the tests of the back-end's
// asynchronous starts read them: the request bytes' layout and the requests sent from a point on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"
#include "testhost/device.h"

namespace sytest {

// Request bytes: the section head (id, value word, length), then flag and code; a read request's
// variables follow its trigger and count.
inline constexpr size_t kRequestLengthAt = 4;
inline constexpr size_t kCodeAt = 9;
inline constexpr size_t kCountAt = 16;
inline constexpr size_t kVariablesAt = 20;
inline constexpr BYTE kRegistrationCode = 2;
inline constexpr BYTE kStartOnceCode = 4;
inline constexpr BYTE kStopCode = 6;
inline constexpr BYTE kStartCyclicCode = 9;
// The high byte of the section of the device's job limits, which every new back-end asks.
inline constexpr BYTE kLimitsSectionHigh = 0xC6;

inline DWORD big32At(const std::vector<BYTE>& bytes, size_t at) {
  DWORD value = 0;
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// A request the device received: its bytes and the job its container named.
struct Sent {
  std::string method;
  DWORD job = 0;
  std::vector<BYTE> bytes;
};

// The requests the device received from the `from`th on, with the job each named; the job
// limits' requests are no job's and are left out (the request log and the bytes log hold one
// record each, in the same order).
inline std::vector<Sent> sentSince(const testhost::CHostDevice& device, size_t from) {
  std::vector<Sent> out;
  const std::vector<std::vector<BYTE>> bytes = device.ydbRequestBytes();
  size_t index = 0;
  for (const testhost::DeviceRequest& request : device.requests()) {
    if (request.method != "sendSync" && request.method != "sendAsync" && request.method != "uploadAsync") continue;
    const bool limits = index < bytes.size() && bytes[index].size() > 1 && bytes[index][0] == kLimitsSectionHigh;
    if (index >= from && index < bytes.size() && !limits) out.push_back(Sent{request.method, request.job, bytes[index]});
    ++index;
  }
  return out;
}

}  // namespace sytest
