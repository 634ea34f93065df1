// The version traits of the generated controller classes: what the four versions (2.1, 3.0,
// 3.1, 3.2) do differently. The structure classes are written once as templates over these
// traits; each version's source (tem_v2_1.cpp ...) instantiates them.
//
// kFillsIOList: the version reports the device addresses its instance uses (getIOList); the
// others answer an empty list.
#pragma once

#include "platform/types.h"

struct TemV2_1 {
  static constexpr const char* kTag = "v2_1";
  static constexpr WORD kMajor = 2;
  static constexpr WORD kMinor = 1;
  // Default of limits.controller.minControllerCycle, in s.
  static constexpr double kMinControllerCycle = 0.2;
  static constexpr bool kFillsIOList = false;
};

struct TemV3_0 {
  static constexpr const char* kTag = "v3_0";
  static constexpr WORD kMajor = 3;
  static constexpr WORD kMinor = 0;
  static constexpr double kMinControllerCycle = 0.8;
  static constexpr bool kFillsIOList = false;
};

struct TemV3_1 {
  static constexpr const char* kTag = "v3_1";
  static constexpr WORD kMajor = 3;
  static constexpr WORD kMinor = 1;
  static constexpr double kMinControllerCycle = 0.2;
  static constexpr bool kFillsIOList = false;
};

struct TemV3_2 {
  static constexpr const char* kTag = "v3_2";
  static constexpr WORD kMajor = 3;
  static constexpr WORD kMinor = 2;
  static constexpr double kMinControllerCycle = 0.2;
  static constexpr bool kFillsIOList = true;
};
