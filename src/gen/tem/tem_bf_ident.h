// The structure classes of the identification part (identification): 176 the identification,
// whose three sub-structures exist in configurations 1 and 2; 163 and 172 the modified and the
// standard tangent method, whose sub-structures follow "availablity" and get their
// sub-commands from the method; 143 a start or end condition, 146 the output value and 155 the
// minimum step size (defaults on creation). A create or remove that fails ends the operation;
// nothing done before is undone.
#pragma once

#include <array>

#include "gen/tem/tem_bf_general.h"

// Values of "availablity": the method's sub-structures exist, or they do not.
inline constexpr DWORD kTemAvailable = 609;
inline constexpr DWORD kTemNotAvailable = 610;
// "@subCmdHS" of the structures below the modified and the standard tangent method.
inline constexpr DWORD kTemModifiedTangent = 10;
inline constexpr DWORD kTemStandardTangent = 11;
// "@subCmdSE" of a start and of an end condition.
inline constexpr DWORD kTemStartCondition = 12;
inline constexpr DWORD kTemEndCondition = 24;

template <class V>
struct TemDefaults<V, 143> {
  static constexpr std::array<TemDefault, 2> kRows{{
      {"permissableTemperatureChange", tem_unit::kTemperatureDifference, tem_unit::kKelvin, 0.2},
      {"waitingTime", tem_unit::kTime, tem_unit::kSeconds, 30.0},
  }};
};

template <class V>
struct TemDefaults<V, 146> {
  static constexpr std::array<TemDefault, 1> kRows{{
      {"outputValue", tem_unit::kRatio, tem_unit::kPercent, 5.0},
  }};
};

template <class V>
struct TemDefaults<V, 155> {
  static constexpr std::array<TemDefault, 1> kRows{{
      {"minimumStepSize", tem_unit::kTemperatureDifference, tem_unit::kKelvin, 60.0},
  }};
};

// The identification (176).
template <class V>
class CTemBfInstN<V, 176> : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;

  void onConstruct() override {
    temGuarded(V::kTag, 176, "onConstruct", [this] {
      if (!withIdentification(this->configuration())) return;
      for (const char* part : kParts) {
        if (!this->create(part)) return;
      }
    });
  }
  void onCfgChanged() override {
    temGuarded(V::kTag, 176, "onCfgChanged", [this] {
      const LONG cfg = this->configuration();
      if (withIdentification(cfg)) {
        for (const char* part : kParts) {
          if (!this->ensure(part)) return;
        }
      } else if (cfg == kTemCfgNoIdentification) {
        for (const char* part : kParts) {
          if (!this->drop(part)) return;
        }
      }
    });
  }

 private:
  static constexpr std::array<const char*, 3> kParts{"actualIdentificationType", "modifiedTangentMethod",
                                                     "standardTangentMethod"};
  static bool withIdentification(LONG cfg) { return cfg == kTemCfgOneLoop || cfg == kTemCfgSecondary; }
};

// One sub-command that a method writes into one of its sub-structures.
struct TemSelectorWrite {
  const char* path;
  DWORD value;
};

// A tangent method (163, 172; Self the class, which lists its sub-structures in kParts and its
// sub-commands in kSelectors): the sub-structures exist while "availablity" is 609, and each
// gets its sub-commands after all of them were made.
template <class V, int N, class Self>
class CTemTangentMethodBfInst : public CTemHandlerBfInst<V, N, Self> {
 public:
  using CTemHandlerBfInst<V, N, Self>::CTemHandlerBfInst;

  void onConstruct() override {
    temGuarded(V::kTag, N, "onConstruct", [this] {
      DWORD availability = 0;
      if (!this->readNumber("availablity", availability) || availability != kTemAvailable) return;
      for (const char* part : Self::kParts) {
        if (!this->create(part)) return;
      }
      writeSelectors();
    });
  }
  void onModify_availablity() {
    temGuarded(V::kTag, N, "onModify_availablity", [this] {
      DWORD availability = 0;
      if (!this->readNumber("availablity", availability)) return;
      if (availability == kTemAvailable) {
        for (const char* part : Self::kParts) {
          if (!this->ensure(part)) return;
        }
        writeSelectors();
      } else if (availability == kTemNotAvailable) {
        for (const char* part : Self::kParts) {
          if (!this->drop(part)) return;
        }
      }
    });
  }

 private:
  void writeSelectors() {
    for (const TemSelectorWrite& write : Self::kSelectors) this->writeSelector(write.path, write.value);
  }
};

// The modified tangent method (163).
template <class V>
class CTemBfInstN<V, 163> : public CTemTangentMethodBfInst<V, 163, CTemBfInstN<V, 163>> {
 public:
  using CTemTangentMethodBfInst<V, 163, CTemBfInstN>::CTemTangentMethodBfInst;

 private:
  friend class CTemHandlerBfInst<V, 163, CTemBfInstN>;
  friend class CTemTangentMethodBfInst<V, 163, CTemBfInstN>;
  static constexpr std::array<const char*, 3> kParts{"transitionMode", "startCondition", "minimumStepSize"};
  static constexpr std::array<TemSelectorWrite, 4> kSelectors{{
      {"transitionMode.@subCmdHS", kTemModifiedTangent},
      {"startCondition.@subCmdHS", kTemModifiedTangent},
      {"startCondition.@subCmdSE", kTemStartCondition},
      {"minimumStepSize.@subCmdHS", kTemModifiedTangent},
  }};
  static constexpr std::array<typename CTemBfInstN::Handlers, 1> kHandlers{{
      {"availablity", &CTemBfInstN::onModify_availablity}}};
};

// The standard tangent method (172).
template <class V>
class CTemBfInstN<V, 172> : public CTemTangentMethodBfInst<V, 172, CTemBfInstN<V, 172>> {
 public:
  using CTemTangentMethodBfInst<V, 172, CTemBfInstN>::CTemTangentMethodBfInst;

 private:
  friend class CTemHandlerBfInst<V, 172, CTemBfInstN>;
  friend class CTemTangentMethodBfInst<V, 172, CTemBfInstN>;
  static constexpr std::array<const char*, 4> kParts{"transitionMode", "startCondition", "endCondition", "outputValue"};
  static constexpr std::array<TemSelectorWrite, 6> kSelectors{{
      {"transitionMode.@subCmdHS", kTemStandardTangent},
      {"startCondition.@subCmdHS", kTemStandardTangent},
      {"endCondition.@subCmdHS", kTemStandardTangent},
      {"startCondition.@subCmdSE", kTemStartCondition},
      {"endCondition.@subCmdSE", kTemEndCondition},
      {"outputValue.@subCmdHS", kTemStandardTangent},
  }};
  static constexpr std::array<typename CTemBfInstN::Handlers, 1> kHandlers{{
      {"availablity", &CTemBfInstN::onModify_availablity}}};
};
