// The structure classes that keep the input and controller part of the tree in line with its
// selections: 105 input (inputType), 132 controller (controllerType), 114 and 125 the
// standard and advanced controller (the configuration number decides the secondary
// parameter sets), 212 the process mode (mode) and 206 the controlled-system parameters
// (configuration number). A create or remove that fails ends the operation; nothing done
// before is undone.
#pragma once

#include <array>
#include <span>

#include "gen/tem/tem_bf_general.h"

// Values of the selection members.
inline constexpr DWORD kTemInputNone = 93;
// 670 and 671 both call for "analog" and "device"; 672 calls for "analog" alone.
inline constexpr DWORD kTemInputAnalogDevice = 670;
inline constexpr DWORD kTemInputAnalogDeviceExtended = 671;
inline constexpr DWORD kTemInputAnalogValue = 672;
inline constexpr DWORD kTemControllerAdvanced = 770;
inline constexpr DWORD kTemControllerStandard = 771;
inline constexpr DWORD kTemModeOn = 4;
inline constexpr DWORD kTemModeOff = 61;
// "@direction" of an input device; "@subCmd" of a secondary loop's structure.
inline constexpr DWORD kTemDirectionInput = 1;
// Equal in number to kTemCfgSecondary but a different thing: this one is written to "@subCmd", the
// other is compared with the configuration number.
inline constexpr DWORD kTemSecondaryLoop = 2;

// The input (105).
template <class V>
class CTemBfInstN<V, 105> : public CTemHandlerBfInst<V, 105, CTemBfInstN<V, 105>> {
 public:
  using CTemHandlerBfInst<V, 105, CTemBfInstN>::CTemHandlerBfInst;

  // Builds the parts for the inputType found at creation. The handlers are registered only after
  // the base initialisation, so onModify_inputType cannot do this first step. With 93 or an
  // unlisted value nothing is created.
  void onConstruct() override {
    temGuarded(V::kTag, 105, "onConstruct", [this] {
      DWORD type = 0;
      if (!this->readNumber("inputType", type)) return;
      if (withDevice(type)) {
        if (!this->create("analog") || !this->create("device")) return;
        // The path leads through "device", so the device must exist before its direction can be
        // written.
        this->writeSelector("device.@direction", kTemDirectionInput);
      } else if (type == kTemInputAnalogValue) {
        this->create("analog");
      }
    });
  }
  // Brings the existing parts in line with a changed inputType. Parts that are still needed are
  // kept rather than made again, and an unlisted value changes nothing.
  void onModify_inputType() {
    temGuarded(V::kTag, 105, "onModify_inputType", [this] {
      DWORD type = 0;
      if (!this->readNumber("inputType", type)) return;
      if (type == kTemInputNone) {
        // The result is not tested here, so "device" is dropped even when "analog" could not be
        // removed.
        if (this->hasInstance(String("analog"))) this->removeInstance(String("analog"));
        this->drop("device");
      } else if (withDevice(type)) {
        if (!this->hasInstance(String("analog"))) this->createInstance(String("analog"));
        // A device already present ends the step with its direction untouched. From 670 to 671
        // nothing changes; from 672 to 670 "analog" stays, "device" is created and its direction
        // becomes 1.
        if (this->hasInstance(String("device")) || !this->create("device")) return;
        this->writeSelector("device.@direction", kTemDirectionInput);
      } else if (type == kTemInputAnalogValue) {
        if (!this->hasInstance(String("analog"))) this->createInstance(String("analog"));
        this->drop("device");
      }
    });
  }

 private:
  // The base class reads the private kHandlers in its init, hence the friend declaration.
  friend class CTemHandlerBfInst<V, 105, CTemBfInstN>;
  static bool withDevice(DWORD type) { return type == kTemInputAnalogDevice || type == kTemInputAnalogDeviceExtended; }
  static constexpr std::array<typename CTemBfInstN::Handlers, 1> kHandlers{{{"inputType", &CTemBfInstN::onModify_inputType}}};
};

// The controller (132): always created with the standard controller.
template <class V>
class CTemBfInstN<V, 132> : public CTemHandlerBfInst<V, 132, CTemBfInstN<V, 132>> {
 public:
  using CTemHandlerBfInst<V, 132, CTemBfInstN>::CTemHandlerBfInst;

  // Does not read controllerType; "advanced" comes into being only through a later change of that
  // member.
  void onConstruct() override {
    temGuarded(V::kTag, 132, "onConstruct", [this] { this->create("standard"); });
  }
  void onModify_controllerType() {
    temGuarded(V::kTag, 132, "onModify_controllerType", [this] {
      DWORD type = 0;
      if (!this->readNumber("controllerType", type)) return;
      if (type == kTemControllerAdvanced) switchTo("advanced", "standard");
      if (type == kTemControllerStandard) switchTo("standard", "advanced");
    });
  }

 private:
  friend class CTemHandlerBfInst<V, 132, CTemBfInstN>;
  // Removes the old controller before creating the new one, so this step does not put both side by
  // side. If the removal fails, the old one stays and nothing is created; if the creation fails,
  // neither exists. For 770 with "standard" present, "standard" is dropped and "advanced" created.
  void switchTo(const char* wanted, const char* other) {
    if (this->hasInstance(String(wanted)) || !this->drop(other)) return;
    this->create(wanted);
  }
  static constexpr std::array<typename CTemBfInstN::Handlers, 1> kHandlers{{
      {"controllerType", &CTemBfInstN::onModify_controllerType}}};
};

// The standard (114) and the advanced controller (125): their primary parameter sets, and in
// configuration 2 the secondary ones with their sub-commands.
template <class V, int N>
class CTemControllerBfInst : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;

  // Touches only the secondary sets; the primary ones stay as constructed. A configuration number
  // other than 1, 2 or 4 changes nothing.
  void onCfgChanged() override {
    temGuarded(V::kTag, N, "onCfgChanged", [this] {
      const LONG cfg = this->configuration();
      if (cfg == kTemCfgOneLoop || cfg == kTemCfgNoIdentification) {
        // drop also succeeds for a set that does not exist, so a change from 1 to 4 runs through
        // all four names without effect.
        for (const char* set : kSecondarySets) {
          if (!this->drop(set)) return;
        }
      } else if (cfg == kTemCfgSecondary) {
        for (const char* set : kSecondarySets) {
          if (!this->ensure(set)) return;
        }
        // Reached only when all four sets exist; the sub-commands are written again even for sets
        // that were already there.
        writeSecondarySubCommands();
      }
    });
  }

 protected:
  // The shared onConstruct body of both controllers; N makes each trace under its own class
  // number. primarySets must contain the two plausibility sets, because their selectors are
  // written here.
  void construct(std::span<const char* const> primarySets) {
    temGuarded(V::kTag, N, "onConstruct", [this, primarySets] {
      // A primary set that fails skips only the two selectors; in configuration 2 the secondary
      // sets are still tried.
      if (createAll(primarySets)) {
        this->writeSelector("upperPlausibilityParameter.@subCmd", kTemUpperPlausibility);
        this->writeSelector("lowerPlausibilityParameter.@subCmd", kTemLowerPlausibility);
      }
      if (this->configuration() != kTemCfgSecondary || !createAll(kSecondarySets)) return;
      writeSecondarySubCommands();
    });
  }

 private:
  // Creating, ensuring and dropping all run over this list, but the sub-commands are written by
  // name in writeSecondarySubCommands, so a new set needs a look at both places.
  static constexpr std::array<const char*, 4> kSecondarySets{
      "DPIDParameterSecondary", "cycleParameterSecondary", "upperPlausibilityParameterSecondary",
      "lowerPlausibilityParameterSecondary"};

  // Stops at the first failure and leaves the sets made before it in place.
  bool createAll(std::span<const char* const> sets) {
    for (const char* set : sets) {
      if (!this->create(set)) return false;
    }
    return true;
  }
  void writeSecondarySubCommands() {
    // The cycle set gets its sub-command only if this write succeeds; the two plausibility writes
    // below are made either way.
    if (this->writeSelector("DPIDParameterSecondary.@subCmd", kTemSecondaryLoop)) {
      this->writeSelector("cycleParameterSecondary.@subCmd", kTemSecondaryLoop);
    }
    this->writeSelector("upperPlausibilityParameterSecondary.@subCmd", kTemUpperPlausibilitySecondary);
    this->writeSelector("lowerPlausibilityParameterSecondary.@subCmd", kTemLowerPlausibilitySecondary);
  }
};

template <class V>
class CTemBfInstN<V, 114> : public CTemControllerBfInst<V, 114> {
 public:
  using CTemControllerBfInst<V, 114>::CTemControllerBfInst;
  void onConstruct() override {
    static constexpr std::array<const char*, 4> kSets{"DPIDParameter", "cycleParameter", "upperPlausibilityParameter",
                                                      "lowerPlausibilityParameter"};
    this->construct(kSets);
  }
};

template <class V>
class CTemBfInstN<V, 125> : public CTemControllerBfInst<V, 125> {
 public:
  using CTemControllerBfInst<V, 125>::CTemControllerBfInst;
  void onConstruct() override {
    // Holds the standard controller's four sets plus the process mode and control range sets.
    static constexpr std::array<const char*, 6> kSets{"DPIDParameter",         "cycleParameter",
                                                      "processModeParameter",  "controlRangeParameter",
                                                      "upperPlausibilityParameter", "lowerPlausibilityParameter"};
    this->construct(kSets);
  }
};

// The process mode (212): "parameter" exists while mode is 4; a new one has none.
template <class V>
class CTemBfInstN<V, 212> : public CTemHandlerBfInst<V, 212, CTemBfInstN<V, 212>> {
 public:
  using CTemHandlerBfInst<V, 212, CTemBfInstN>::CTemHandlerBfInst;

  // The class has no onConstruct of its own, so "parameter" appears only through a change of mode.
  // Mode 4 keeps an existing one, 61 removes it, and other values leave things as they are.
  void onModify_mode() {
    temGuarded(V::kTag, 212, "onModify_mode", [this] {
      DWORD mode = 0;
      if (!this->readNumber("mode", mode)) return;
      if (mode == kTemModeOn) this->ensure("parameter");
      if (mode == kTemModeOff) this->drop("parameter");
    });
  }

 private:
  friend class CTemHandlerBfInst<V, 212, CTemBfInstN>;
  static constexpr std::array<typename CTemBfInstN::Handlers, 1> kHandlers{{{"mode", &CTemBfInstN::onModify_mode}}};
};

// The controlled-system parameters (206): the secondary set only in configuration 2.
template <class V>
class CTemBfInstN<V, 206> : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;

  void onConstruct() override {
    temGuarded(V::kTag, 206, "onConstruct", [this] {
      const LONG cfg = this->configuration();
      if (cfg == kTemCfgOneLoop || cfg == kTemCfgNoIdentification) {
        this->create("controlledSystemParameter");
      } else if (cfg == kTemCfgSecondary) {
        // The secondary set is tried only after the primary one exists, and its sub-command is
        // written only when both do.
        if (!this->create("controlledSystemParameter") || !this->create("controlledSystemParameterSecondary")) return;
        this->writeSelector("controlledSystemParameterSecondary.@subCmd", kTemSecondaryLoop);
      }
    });
  }
  void onCfgChanged() override {
    temGuarded(V::kTag, 206, "onCfgChanged", [this] {
      const LONG cfg = this->configuration();
      if (cfg == kTemCfgSecondary) {
        if (!this->ensure("controlledSystemParameter") || !this->ensure("controlledSystemParameterSecondary")) return;
        this->writeSelector("controlledSystemParameterSecondary.@subCmd", kTemSecondaryLoop);
      } else if (cfg == kTemCfgOneLoop || cfg == kTemCfgNoIdentification) {
        // The primary set is secured first; if it cannot be created, the secondary one is left in
        // place.
        if (this->ensure("controlledSystemParameter")) this->drop("controlledSystemParameterSecondary");
      }
    });
  }
};
