// The structure classes of the limits sub-tree: 241 limits, which creates its three parts,
// and 217 general, 228 controller and 237 process bounds (defaults on creation; the versions
// differ only in the shortest controller cycle).
#pragma once

#include <array>

#include "gen/tem/tem_bf_general.h"

// Supplies the preset bounds for times, temperatures, controller settings and process values as
// compile-time tables, and builds the branch of the tree that holds them. A row pairs a member
// with a dimension row, a unit row and a number that counts only in that unit. The tables are
// plain data, while the parent structure 241 creates its parts by name and writes no value itself.
// One bound is taken from the version class V, which must offer it as a compile-time constant.
template <class V>
struct TemDefaults<V, 217> {
  // maxTime is 36 500 x 86 400 = 3 153 600 000 s, above the signed 32-bit maximum of 2 147 483
  // 647, so the value has to stay a double.
  static constexpr std::array<TemDefault, 4> kRows{{
      {"maxTime", tem_unit::kTime, tem_unit::kSeconds, 3.1536e9},  // 36 500 days
      {"minTime", tem_unit::kTime, tem_unit::kSeconds, 0.0},
      {"maxTemperature", tem_unit::kTemperature, tem_unit::kCelsius, 10000.0},
      {"minTemperature", tem_unit::kTemperature, tem_unit::kCelsius, -273.15},
  }};
};

template <class V>
struct TemDefaults<V, 228> {
  // The size must match the rows: an eleventh row would not compile, and a missing one would leave
  // an entry with a null member name.
  static constexpr std::array<TemDefault, 10> kRows{{
      {"maxGain", tem_unit::kControllerGain, tem_unit::kPercentPerKelvin, 1000.0},
      {"minGain", tem_unit::kControllerGain, tem_unit::kPercentPerKelvin, 0.0},
      {"maxIntegrationTime", tem_unit::kTime, tem_unit::kSeconds, 86400.0},
      {"minIntegrationTime", tem_unit::kTime, tem_unit::kSeconds, 0.001},
      {"maxDerivativeActionTime", tem_unit::kTime, tem_unit::kSeconds, 100.0},
      {"minDerivativeActionTime", tem_unit::kTime, tem_unit::kSeconds, 0.0},
      {"maxDerivativeActionTime2", tem_unit::kTime, tem_unit::kSeconds, 100.0},
      {"minDerivativeActionTime2", tem_unit::kTime, tem_unit::kSeconds, 0.0},
      {"maxControllerCycle", tem_unit::kTime, tem_unit::kSeconds, 600.0},
      {"minControllerCycle", tem_unit::kTime, tem_unit::kSeconds, V::kMinControllerCycle},
  }};
};

template <class V>
struct TemDefaults<V, 237> {
  static constexpr std::array<TemDefault, 8> kRows{{
      {"maxProcGain", tem_unit::kInverseControllerGain, tem_unit::kKelvinPerPercent, 10000.0},
      {"minProcGain", tem_unit::kInverseControllerGain, tem_unit::kKelvinPerPercent, 0.0},
      {"maxGradient", tem_unit::kTemperatureGradient, tem_unit::kKelvinPerSecond, 10.0},
      {"minGradient", tem_unit::kTemperatureGradient, tem_unit::kKelvinPerSecond, 0.0},
      {"maxDelayTime", tem_unit::kTime, tem_unit::kSeconds, 7200.0},
      {"minDelayTime", tem_unit::kTime, tem_unit::kSeconds, 0.0},
      {"maxRiseTime", tem_unit::kTime, tem_unit::kSeconds, 86400.0},
      {"minRiseTime", tem_unit::kTime, tem_unit::kSeconds, 180.0},
  }};
};

// The limits (241): general, controller, process; the first that cannot be created ends it.
template <class V>
class CTemBfInstN<V, 241> : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;
  void onConstruct() override {
    temGuarded(V::kTag, 241, "onConstruct", [this] {
      // The order decides what a failure leaves behind: if "controller" cannot be created,
      // "general" stays and "process" is not tried.
      for (const char* part : {"general", "controller", "process"}) {
        if (!this->create(part)) return;
      }
    });
  }
};
