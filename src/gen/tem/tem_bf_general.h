// The structure classes of the general and controller parameters (27 general parameters,
// 30 controller cycle, 52 DPID parameters, 61 control range: defaults on creation; 41 a
// plausibility block, whose defaults follow its sub-command 20 to 23), and the class
// template that every structure class instantiates: CTemBfInstN<V, N>, by default a class that
// writes the default table TemDefaults<V, N> when it is created.
#pragma once

#include <array>

#include "gen/tem/tem_bf_inst.h"

// The default table of structure class N, written in this order.
template <class V, int N>
struct TemDefaults;

// Structure class N of version V. Unless specialised: writes TemDefaults<V, N> on creation.
template <class V, int N>
class CTemBfInstN : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;
  void onConstruct() override {
    temGuarded(V::kTag, N, "onConstruct", [this] { this->writeDefaults(TemDefaults<V, N>::kRows); });
  }
};

template <class V>
struct TemDefaults<V, 27> {
  static constexpr std::array<TemDefault, 2> kRows{{
      {"setpoint", tem_unit::kTemperature, tem_unit::kCelsius, 60.0},
      {"manualOutputValue", tem_unit::kRatio, tem_unit::kPercent, 0.0},
  }};
};

template <class V>
struct TemDefaults<V, 30> {
  static constexpr std::array<TemDefault, 1> kRows{{
      {"controllerCycleTime", tem_unit::kTime, tem_unit::kSeconds, 1.0},
  }};
};

template <class V>
struct TemDefaults<V, 52> {
  static constexpr std::array<TemDefault, 5> kRows{{
      {"gain", tem_unit::kControllerGain, tem_unit::kPercentPerKelvin, 1.0},
      {"integrationTime", tem_unit::kTime, tem_unit::kSeconds, 86400.0},
      {"derivativeActionTime", tem_unit::kTime, tem_unit::kSeconds, 0.0},
      {"derivativeActionTime2", tem_unit::kTime, tem_unit::kSeconds, 0.0},
      {"integratorResetValue", tem_unit::kRatio, tem_unit::kPercent, 0.0},
  }};
};

template <class V>
struct TemDefaults<V, 61> {
  static constexpr std::array<TemDefault, 2> kRows{{
      {"upperControlRange", tem_unit::kTemperatureDifference, tem_unit::kKelvin, 200.0},
      {"lowerControlRange", tem_unit::kTemperatureDifference, tem_unit::kKelvin, 200.0},
  }};
};

// The plausibility blocks' sub-commands: upper and lower block of the first loop, then of the
// secondary loop.
inline constexpr DWORD kTemUpperPlausibility = 20;
inline constexpr DWORD kTemLowerPlausibility = 21;
inline constexpr DWORD kTemUpperPlausibilitySecondary = 22;
inline constexpr DWORD kTemLowerPlausibilitySecondary = 23;

// A plausibility block (41): no defaults on creation; a new "@subCmd" writes the block's table.
template <class V>
class CTemBfInstN<V, 41> : public CTemHandlerBfInst<V, 41, CTemBfInstN<V, 41>> {
 public:
  using CTemHandlerBfInst<V, 41, CTemBfInstN>::CTemHandlerBfInst;

  void onModify__subCmd() {
    temGuarded(V::kTag, 41, "onModify__subCmd", [this] {
      DWORD subCmd = 0;
      if (!this->readNumber("@subCmd", subCmd)) return;
      if (subCmd == kTemUpperPlausibility || subCmd == kTemUpperPlausibilitySecondary) this->writeDefaults(kUpper);
      if (subCmd == kTemLowerPlausibility || subCmd == kTemLowerPlausibilitySecondary) this->writeDefaults(kLower);
    });
  }

 private:
  friend class CTemHandlerBfInst<V, 41, CTemBfInstN>;
  static constexpr std::array<typename CTemBfInstN::Handlers, 1> kHandlers{{{"@subCmd", &CTemBfInstN::onModify__subCmd}}};
  static constexpr std::array<TemDefault, 5> kUpper{{
      {"minimalTemperatureGradient", tem_unit::kTemperatureGradient, tem_unit::kKelvinPerSecond, 0.01},
      {"upperLimitTemperatureValue", tem_unit::kTemperature, tem_unit::kCelsius, 400.0},
      {"lowerLimitTemperatureValue", tem_unit::kTemperature, tem_unit::kCelsius, 100.0},
      {"lowerLimitOutputValue", tem_unit::kRatio, tem_unit::kPercent, 10.0},
      {"delayTime", tem_unit::kTime, tem_unit::kSeconds, 10.0},
  }};
  static constexpr std::array<TemDefault, 5> kLower{{
      {"minimalTemperatureGradient", tem_unit::kTemperatureGradient, tem_unit::kKelvinPerSecond, 0.05},
      {"upperLimitTemperatureValue", tem_unit::kTemperature, tem_unit::kCelsius, 100.0},
      {"lowerLimitTemperatureValue", tem_unit::kTemperature, tem_unit::kCelsius, 30.0},
      {"lowerLimitOutputValue", tem_unit::kRatio, tem_unit::kPercent, 5.0},
      {"delayTime", tem_unit::kTime, tem_unit::kSeconds, 10.0},
  }};
};
