// The structure classes of the analog input (input.analog): 99 the input, which creates its
// four parameter blocks; 69 filter, 72 display range and 80 gradient check (defaults on
// creation); 93 the limit check, which creates its inner and outer pair and sets their
// selectors; 90 one limit pair, whose limit values follow its selector and whose dimensions
// follow its limit modes.
#pragma once

#include <array>

#include "gen/tem/tem_bf_general.h"

template <class V>
struct TemDefaults<V, 69> {
  static constexpr std::array<TemDefault, 2> kRows{{
      {"controlTimeConstant", tem_unit::kTime, tem_unit::kSeconds, 0.0},
      {"displayTimeConstant", tem_unit::kTime, tem_unit::kSeconds, 0.0},
  }};
};

template <class V>
struct TemDefaults<V, 72> {
  static constexpr std::array<TemDefault, 2> kRows{{
      {"initMaxDisplayValue", tem_unit::kTemperature, tem_unit::kCelsius, 0.0},
      {"initMinDisplayValue", tem_unit::kTemperature, tem_unit::kCelsius, 0.0},
  }};
};

template <class V>
struct TemDefaults<V, 80> {
  static constexpr std::array<TemDefault, 2> kRows{{
      {"maxPositiveGradient", tem_unit::kTemperatureGradient, tem_unit::kKelvinPerSecond, 0.1},
      {"maxNegativeGradient", tem_unit::kTemperatureGradient, tem_unit::kKelvinPerSecond, 0.1},
  }};
};

// The analog input (99): the four parameter blocks in this order; the first that cannot be
// created ends the creation.
template <class V>
class CTemBfInstN<V, 99> : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;
  void onConstruct() override {
    temGuarded(V::kTag, 99, "onConstruct", [this] {
      for (const char* block : {"filterParameter", "displayValueParameter", "gradientCheckParameter", "limitCheckParameter"}) {
        if (!this->create(block)) return;
      }
    });
  }
};

// The selectors of the two limit pairs.
inline constexpr DWORD kTemInnerLimits = 30;
inline constexpr DWORD kTemOuterLimits = 31;

// The limit check (93): both pairs, then their selectors.
template <class V>
class CTemBfInstN<V, 93> : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;
  void onConstruct() override {
    temGuarded(V::kTag, 93, "onConstruct", [this] {
      if (!this->create("innerLimitCheck") || !this->create("outerLimitCheck")) return;
      this->writeSelector("innerLimitCheck.@subCmdInnerOuter", kTemInnerLimits);
      this->writeSelector("outerLimitCheck.@subCmdInnerOuter", kTemOuterLimits);
    });
  }
};

// The limit mode that makes a limit a temperature difference; every other mode makes it an
// absolute temperature.
inline constexpr DWORD kTemLimitDifference = 115;

// One limit pair (90).
template <class V>
class CTemBfInstN<V, 90> : public CTemHandlerBfInst<V, 90, CTemBfInstN<V, 90>> {
 public:
  using CTemHandlerBfInst<V, 90, CTemBfInstN>::CTemHandlerBfInst;

  void onModify_upperLimitMode() {
    temGuarded(V::kTag, 90, "onModify_upperLimitMode", [this] { switchDimension(kUpper); });
  }
  void onModify_lowerLimitMode() {
    temGuarded(V::kTag, 90, "onModify_lowerLimitMode", [this] { switchDimension(kLower); });
  }
  // The limit values of the pair's role, the upper half first; each half needs its mode.
  void onModify__subCmdInnerOuter() {
    temGuarded(V::kTag, 90, "onModify__subCmdInnerOuter", [this] {
      writeLimit(kUpper);
      writeLimit(kLower);
    });
  }

 private:
  // One limit: its mode and value members and its values in K and in degrees Celsius for the
  // inner and for the outer pair.
  struct Limit {
    const char* mode;
    const char* value;
    double innerDifference;
    double innerTemperature;
    double outerDifference;
    double outerTemperature;
  };
  static constexpr Limit kUpper{"upperLimitMode", "upperLimitValue", 20.0, 300.0, 30.0, 400.0};
  static constexpr Limit kLower{"lowerLimitMode", "lowerLimitValue", 20.0, 20.0, 30.0, 10.0};

  // The mode and the selector; false when either cannot be read.
  bool readMode(const Limit& limit, bool& difference, bool& inner) {
    DWORD mode = 0;
    DWORD selector = 0;
    if (!this->readNumber(limit.mode, mode) || !this->readNumber("@subCmdInnerOuter", selector)) return false;
    difference = mode == kTemLimitDifference;
    inner = selector == kTemInnerLimits;
    return true;
  }
  void switchDimension(const Limit& limit) {
    bool difference = false;
    bool inner = false;
    if (!readMode(limit, difference, inner)) return;
    this->setPhysGr(String(limit.value), difference ? tem_unit::kTemperatureDifference : tem_unit::kTemperature);
  }
  void writeLimit(const Limit& limit) {
    bool difference = false;
    bool inner = false;
    if (!readMode(limit, difference, inner)) return;
    if (difference) {
      this->writeDefault({limit.value, tem_unit::kTemperatureDifference, tem_unit::kKelvin,
                          inner ? limit.innerDifference : limit.outerDifference});
    } else {
      this->writeDefault({limit.value, tem_unit::kTemperature, tem_unit::kCelsius,
                          inner ? limit.innerTemperature : limit.outerTemperature});
    }
  }

  friend class CTemHandlerBfInst<V, 90, CTemBfInstN>;
  static constexpr std::array<typename CTemBfInstN::Handlers, 3> kHandlers{{
      {"upperLimitMode", &CTemBfInstN::onModify_upperLimitMode},
      {"lowerLimitMode", &CTemBfInstN::onModify_lowerLimitMode},
      {"@subCmdInnerOuter", &CTemBfInstN::onModify__subCmdInnerOuter},
  }};
};
