// Private to the platform: conversion of Unix time stamps to FILETIME.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform_detail {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
// FILETIME of 1970-01-01 00:00:00 UTC.
inline constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;

// Times before 1601 have no FILETIME; they become 0. Times past the largest FILETIME
// (year 30828) become that.
inline FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t minSeconds = -kUnixEpochTicks / kTicksPerSecond;
  constexpr std::int64_t maxSeconds = INT64_MAX / kTicksPerSecond + minSeconds - 1;
  std::int64_t ticks = 0;
  if (seconds > maxSeconds) {
    ticks = INT64_MAX;
  } else if (seconds >= minSeconds) {
    ticks = (seconds - minSeconds) * kTicksPerSecond + nanoseconds / 100;
  }
  const auto u = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

}  // namespace platform_detail
