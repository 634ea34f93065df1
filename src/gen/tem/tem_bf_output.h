// The structure classes of the output part (output): 196 the outputs, "out" always and
// "outSecondary" (sub-command 2) in configuration 2; 193 one output, analog or PWM_ by
// "outputType"; 184 the PWM output and 186 the analog output, which mark their devices as
// outputs; 180 the PWM thresholds (defaults on creation). Each output structure passes a new
// "@subCmd" of its own on to the structures below it, so a sub-command travels down the tree by
// value changes and stops where the value is already equal. A create or remove that fails ends
// the operation; nothing done before is undone.
#pragma once

#include <array>
#include <span>

#include "gen/tem/tem_bf_tree.h"

// Values of "outputType".
inline constexpr DWORD kTemOutputAnalog = 1;
inline constexpr DWORD kTemOutputPWM = 780;
// "@direction" of an output device.
inline constexpr DWORD kTemDirectionOutput = 2;

template <class V>
struct TemDefaults<V, 180> {
  static constexpr std::array<TemDefault, 2> kRows{{
      {"upperOperatingThreshold", tem_unit::kRatio, tem_unit::kPercent, 100.0},
      {"lowerOperatingThreshold", tem_unit::kRatio, tem_unit::kPercent, 0.0},
  }};
};

// A structure class with a handler map that passes its own "@subCmd" on (Self the class).
template <class V, int N, class Self>
class CTemSubCmdBfInst : public CTemHandlerBfInst<V, N, Self> {
 public:
  using CTemHandlerBfInst<V, N, Self>::CTemHandlerBfInst;

 protected:
  // The own sub-command as stored; false when it cannot be read.
  bool readSubCmd(VARIANT& subCmd) {
    VariantInit(&subCmd);
    return this->getActVal(String("@subCmd"), subCmd);
  }
  // The sub-command as read goes to child's "@subCmd"; the result is not checked.
  void passSubCmd(const char* child, const VARIANT& subCmd) { this->setActVal(String(child) + ".@subCmd", subCmd); }
  // The own sub-command to each existing one of children.
  void passSubCmdToExisting(std::span<const char* const> children) {
    VARIANT subCmd;
    if (!readSubCmd(subCmd)) return;
    for (const char* child : children) {
      if (this->hasInstance(String(child))) passSubCmd(child, subCmd);
    }
    VariantClear(&subCmd);
  }
};

// The outputs (196).
template <class V>
class CTemBfInstN<V, 196> : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;

  void onConstruct() override {
    temGuarded(V::kTag, 196, "onConstruct", [this] {
      const LONG cfg = this->configuration();
      if (cfg == kTemCfgOneLoop || cfg == kTemCfgNoIdentification) {
        this->create("out");
      } else if (cfg == kTemCfgSecondary) {
        if (!this->create("out") || !this->create("outSecondary")) return;
        this->writeSelector("outSecondary.@subCmd", kTemSecondaryLoop);
      }
    });
  }
  void onCfgChanged() override {
    temGuarded(V::kTag, 196, "onCfgChanged", [this] {
      const LONG cfg = this->configuration();
      if (cfg == kTemCfgSecondary) {
        if (!this->ensure("out") || !this->ensure("outSecondary")) return;
        this->writeSelector("outSecondary.@subCmd", kTemSecondaryLoop);
      } else if (cfg == kTemCfgOneLoop || cfg == kTemCfgNoIdentification) {
        if (this->drop("outSecondary")) this->ensure("out");
      }
    });
  }
};

// One output (193): "analog" or "PWM_" by outputType; the one made gets the output's
// sub-command when it can be read.
template <class V>
class CTemBfInstN<V, 193> : public CTemSubCmdBfInst<V, 193, CTemBfInstN<V, 193>> {
 public:
  using CTemSubCmdBfInst<V, 193, CTemBfInstN>::CTemSubCmdBfInst;

  void onConstruct() override {
    temGuarded(V::kTag, 193, "onConstruct", [this] {
      DWORD type = 0;
      if (!this->readNumber("outputType", type)) return;
      if (type == kTemOutputAnalog) makeWithSubCmd(kAnalog);
      if (type == kTemOutputPWM) makeWithSubCmd(kPWM);
    });
  }
  void onModify_outputType() {
    temGuarded(V::kTag, 193, "onModify_outputType", [this] {
      DWORD type = 0;
      if (!this->readNumber("outputType", type)) return;
      if (type == kTemOutputPWM) switchTo(kPWM, kAnalog);
      if (type == kTemOutputAnalog) switchTo(kAnalog, kPWM);
    });
  }
  void onModify__subCmd() {
    temGuarded(V::kTag, 193, "onModify__subCmd", [this] { this->passSubCmdToExisting(kBoth); });
  }

 private:
  friend class CTemHandlerBfInst<V, 193, CTemBfInstN>;
  static constexpr const char* kAnalog = "analog";
  static constexpr const char* kPWM = "PWM_";
  static constexpr std::array<const char*, 2> kBoth{kAnalog, kPWM};

  void makeWithSubCmd(const char* part) {
    VARIANT subCmd;
    const bool known = this->readSubCmd(subCmd);
    if (this->create(part) && known) this->passSubCmd(part, subCmd);
    VariantClear(&subCmd);
  }
  void switchTo(const char* wanted, const char* other) {
    if (this->hasInstance(String(wanted)) || !this->drop(other)) return;
    makeWithSubCmd(wanted);
  }

  static constexpr std::array<typename CTemBfInstN::Handlers, 2> kHandlers{{
      {"outputType", &CTemBfInstN::onModify_outputType},
      {"@subCmd", &CTemBfInstN::onModify__subCmd},
  }};
};

// The PWM output (184): its thresholds and its binary device, marked as an output.
template <class V>
class CTemBfInstN<V, 184> : public CTemSubCmdBfInst<V, 184, CTemBfInstN<V, 184>> {
 public:
  using CTemSubCmdBfInst<V, 184, CTemBfInstN>::CTemSubCmdBfInst;

  void onConstruct() override {
    temGuarded(V::kTag, 184, "onConstruct", [this] {
      if (!this->create("PWMParameter") || !this->create("binaryDevice")) return;
      this->writeSelector("binaryDevice.@direction", kTemDirectionOutput);
    });
  }
  void onModify__subCmd() {
    temGuarded(V::kTag, 184, "onModify__subCmd", [this] { this->passSubCmdToExisting(kParts); });
  }

 private:
  friend class CTemHandlerBfInst<V, 184, CTemBfInstN>;
  static constexpr std::array<const char*, 2> kParts{"PWMParameter", "binaryDevice"};
  static constexpr std::array<typename CTemBfInstN::Handlers, 1> kHandlers{{{"@subCmd", &CTemBfInstN::onModify__subCmd}}};
};

// The analog output (186): its device, marked as an output.
template <class V>
class CTemBfInstN<V, 186> : public CTemSubCmdBfInst<V, 186, CTemBfInstN<V, 186>> {
 public:
  using CTemSubCmdBfInst<V, 186, CTemBfInstN>::CTemSubCmdBfInst;

  void onConstruct() override {
    temGuarded(V::kTag, 186, "onConstruct", [this] {
      if (this->create("device")) this->writeSelector("device.@direction", kTemDirectionOutput);
    });
  }
  void onModify__subCmd() {
    temGuarded(V::kTag, 186, "onModify__subCmd", [this] { this->passSubCmdToExisting(kParts); });
  }

 private:
  friend class CTemHandlerBfInst<V, 186, CTemBfInstN>;
  static constexpr std::array<const char*, 1> kParts{"device"};
  static constexpr std::array<typename CTemBfInstN::Handlers, 1> kHandlers{{{"@subCmd", &CTemBfInstN::onModify__subCmd}}};
};
