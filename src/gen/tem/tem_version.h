// The version traits of the generated controller classes: what the four versions (2.1, 3.0,
// 3.1, 3.2) do differently. The structure classes are written once as templates over these
// traits; each version's source (tem_v2_1.cpp ...) instantiates them.
//
// kFillsIOList: the version reports the device addresses its instance uses (getIOList); the
// others answer an empty list.
#pragma once

#include "platform/types.h"

// The plausibility check's own number of the message "identification type invalid or its
// method not available", which only versions from 3.0 on raise.
inline constexpr DWORD kTemCheckIdentificationMsg = 10204;

// The plausibility check's message numbers from version 3.0 on: the check's own number plus
// 444; the check ends with the identification type.
struct TemCheckFrom3_0 {
  static constexpr DWORD kCheckBase = 444;
  static constexpr bool kChecksIdentificationType = true;
  static constexpr DWORD checkMessage(DWORD own) { return own + kCheckBase; }
};

// Version 2.1: base 317, no identification-type check, and without its message the numbers
// above it are one lower (own 10205 reaches the handler as 10204 + 317).
struct TemCheck2_1 {
  static constexpr DWORD kCheckBase = 317;
  static constexpr bool kChecksIdentificationType = false;
  static constexpr DWORD checkMessage(DWORD own) {
    return (own > kTemCheckIdentificationMsg ? own - 1 : own) + kCheckBase;
  }
};

struct TemV2_1 : TemCheck2_1 {
  static constexpr const char* kTag = "v2_1";
  static constexpr WORD kMajor = 2;
  static constexpr WORD kMinor = 1;
  // Default of limits.controller.minControllerCycle, in s.
  static constexpr double kMinControllerCycle = 0.2;
  static constexpr bool kFillsIOList = false;
};

struct TemV3_0 : TemCheckFrom3_0 {
  static constexpr const char* kTag = "v3_0";
  static constexpr WORD kMajor = 3;
  static constexpr WORD kMinor = 0;
  static constexpr double kMinControllerCycle = 0.8;
  static constexpr bool kFillsIOList = false;
};

struct TemV3_1 : TemCheckFrom3_0 {
  static constexpr const char* kTag = "v3_1";
  static constexpr WORD kMajor = 3;
  static constexpr WORD kMinor = 1;
  static constexpr double kMinControllerCycle = 0.2;
  static constexpr bool kFillsIOList = false;
};

struct TemV3_2 : TemCheckFrom3_0 {
  static constexpr const char* kTag = "v3_2";
  static constexpr WORD kMajor = 3;
  static constexpr WORD kMinor = 2;
  static constexpr double kMinControllerCycle = 0.2;
  static constexpr bool kFillsIOList = true;
};
