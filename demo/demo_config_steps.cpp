// The steps in which the host shapes an instance's configuration: the tree of each
// configuration, the input type and setpoint in two temperature units, a value outside its
// limits, and the plausibility check's findings mended.
#include <utility>

#include "demo_config_tree.h"
#include "demo_host.h"
#include "demo_print.h"
#include "demo_values.h"
#include "hostif/instance.h"

namespace demo {
namespace {

// The names here are dotted paths into the configuration, in the same form as ConfigTree builds
// them, and the numbers beside them are the choices written to those paths.
constexpr const char* kControllerType = "controller.controllerType";
constexpr LONG kAdvancedController = 770;
constexpr const char* kInputType = "input.inputType";
constexpr LONG kAnalogValueInput = 672;
constexpr LONG kAnalogDeviceInput = 670;
// Written as Celsius and later expected in Fahrenheit: 85.5 * 9 / 5 + 32 = 185.9. Both the write
// and the later read use this one constant, so changing it keeps them in agreement.
constexpr double kSetpointCelsius = 85.5;
// Colder than absolute zero in either unit.
constexpr const char* kMinTemperature = "limits.general.minTemperature";
// Absolute zero is -273.15 in Celsius and -459.67 in Fahrenheit, so -600 lies below it whichever
// unit the instance is using.
constexpr double kBelowAbsoluteZero = -600.0;
// The devices the check asks for: the input's and the pulse output's logic addresses.
constexpr const char* kInputAddress = "input.device.logicAddress";
constexpr const char* kOutputAddress = "output.out.PWM_.binaryDevice.logicAddress";
constexpr ULONG kInputAddressValue = 64;
constexpr ULONG kOutputAddressValue = 72;

std::string shape(const ConfigTree& tree) {
  return std::to_string(tree.structures().size()) + " structures, " + std::to_string(tree.valueCount()) + " values";
}

// One change of the tree's shape: the step, then the structures that appeared and went.
bool reshaped(bool ok, const std::string& what, const std::string& failed, IMC_Config* config, ConfigTree& tree) {
  // A ConfigTree is a snapshot taken when it is built, so the effect of a change shows only in a
  // second walk made after it.
  ConfigTree after(config);
  // A failed step leaves the caller's tree at the last good snapshot.
  if (!step(ok, what, ok ? shape(after) : failed)) return false;
  // newSince works in one direction only, so it is asked both ways: what after has and tree lacks
  // has appeared, and the reverse has gone. Both must run before tree is overwritten.
  note("appear: " + listed(after.newSince(tree)));
  note("go:     " + listed(tree.newSince(after)));
  // The new snapshot becomes the baseline, so the next change is compared with this one and not
  // with the start.
  tree = std::move(after);
  return true;
}

// A missing interface is turned into E_NOINTERFACE, so it is reported through the same path as a
// refused switch. Success needs both S_OK and a zero ret.
bool configure(IMC_Ident* ident, DWORD configuration, IMC_Config* config, ConfigTree& tree) {
  CComQIPtr<IMC_Configuration> configurations(ident);
  DWORD ret = 0;
  const HRESULT hr = configurations ? configurations->setCfgActConfiguration(configuration, &ret) : E_NOINTERFACE;
  return reshaped(hr == S_OK && ret == 0, "switch to configuration " + std::to_string(configuration), answer(hr, ret),
                  config, tree);
}

// The unit serves only as a label in the printed steps, so a failed query gives "?" instead of
// failing the step.
std::string unitOf(IMC_Ident* ident) {
  LONG unit = 0;
  std::string name;
  return temperatureUnit(ident, unit, name) ? name : std::string("?");
}

}  // namespace

// Leaves the instance as it found it when every step succeeds: the controller type is remembered,
// changed and written back, and the configurations go 2, 4 and back to 1. An early return leaves
// the change made so far in place.
bool Host::shapeConfiguration(IMC_Ident* ident) {
  CComQIPtr<IMC_Config> config(ident);
  if (!config) return step(false, "show the configuration tree", "no IMC_Config");
  ConfigTree tree(config);
  if (!step(!tree.structures().empty(), "show the configuration tree of configuration 1", shape(tree))) return false;
  note("top level: " + listed(tree.topLevel(), 8));
  // Must be read before the type is changed below, as it is the only record of the value to
  // restore. readNumber delivers a double, hence the casts back to LONG.
  double standard = 0;
  const bool asked = readNumber(config, kControllerType, standard);
  if (!step(asked, "ask for the controller type", choiceName(config, kControllerType, static_cast<LONG>(standard))))
    return false;
  Written w = writeValue(config, kControllerType, kAdvancedController, VT_I4);
  if (!reshaped(w.ok(), "choose controller type " + choiceName(config, kControllerType, kAdvancedController),
                answer(w.hr, w.ret), config, tree))
    return false;
  // The switches run left to right and stop at the first failure. Each is compared with the one
  // before it: 4 is shown against 2, and the final 1 against 4.
  if (!configure(ident, 2, config, tree) || !configure(ident, 4, config, tree) || !configure(ident, 1, config, tree))
    return false;
  w = writeValue(config, kControllerType, static_cast<LONG>(standard), VT_I4);
  return reshaped(w.ok(), "choose controller type " + choiceName(config, kControllerType, static_cast<LONG>(standard)) + " again",
                  answer(w.hr, w.ret), config, tree);
}

bool Host::setInputAndSetpoint(IMC_Ident* ident) {
  CComQIPtr<IMC_Config> config(ident);
  if (!config) return step(false, "choose the input type", "no IMC_Config");
  ConfigTree tree(config);
  // The order matters: the last choice, 670, stays in effect when the loop ends.
  for (const LONG input : {kAnalogValueInput, kAnalogDeviceInput}) {
    const Written w = writeValue(config, kInputType, input, VT_I4);
    if (!reshaped(w.ok(), std::string("choose ") + kInputType + " " + choiceName(config, kInputType, input),
                  answer(w.hr, w.ret), config, tree))
      return false;
  }
  // The number goes in without conversion, so the instance must be working in Celsius at this
  // point.
  const Written w = writeValue(config, kSetpoint, kSetpointCelsius, VT_R8);
  return step(w.ok(), "set the setpoint to " + number(kSetpointCelsius) + " " + unitOf(ident), failure(w.hr, w.ret));
}

// Expects the setpoint in Fahrenheit, so the unit must have been switched between
// setInputAndSetpoint and this call.
bool Host::readSetpointAgain(IMC_Ident* ident, const char* what) {
  CComQIPtr<IMC_Config> config(ident);
  double value = 0;
  const bool ok = config && readNumber(config, kSetpoint, value);
  const double expected = kSetpointCelsius * 9.0 / 5.0 + 32.0;
  // The comparison allows for rounding in the floating-point conversion. A setpoint still reading
  // 85.5 is far outside the window around 185.9 and fails.
  const bool converted = ok && value > expected - 1e-6 && value < expected + 1e-6;
  return step(converted, what,
              ok ? number(value) + " " + unitOf(ident) : std::string("it answers no number"));
}

// Saves the present limit in minTemperature_ before overwriting it, so it has to run before
// mendFindings. The bad value stays in the configuration until then.
bool Host::enterOutOfLimits(IMC_Ident* ident) {
  CComQIPtr<IMC_Config> config(ident);
  if (!config) return step(false, "enter a value outside its limits", "no IMC_Config");
  const std::string unit = unitOf(ident);
  const bool read = readNumber(config, kMinTemperature, minTemperature_);
  if (!step(read, std::string("read ") + kMinTemperature, number(minTemperature_) + " " + unit)) return false;
  // Values are taken as typed; the plausibility check is what refuses them, in words.
  const Written w = writeValue(config, kMinTemperature, kBelowAbsoluteZero, VT_R8);
  return step(w.ok(), "enter " + number(kBelowAbsoluteZero) + " " + unit + ", below absolute zero", failure(w.hr, w.ret));
}

bool Host::mendFindings(IMC_Ident* ident) {
  CComQIPtr<IMC_Config> config(ident);
  if (!config) return step(false, "mend the findings", "no IMC_Config");
  // The saved number is written back unconverted, so the unit must be the same as when
  // enterOutOfLimits read it.
  Written w = writeValue(config, kMinTemperature, minTemperature_, VT_R8);
  if (!step(w.ok(), std::string("set ") + kMinTemperature + " back", number(minTemperature_) + " " + unitOf(ident))) return false;
  const Written in = writeValue(config, kInputAddress, kInputAddressValue, VT_UI4);
  const Written out = writeValue(config, kOutputAddress, kOutputAddressValue, VT_UI4);
  // Both addresses are written before either result is judged, so a failure message can show the
  // two answers side by side.
  const bool ok = in.ok() && out.ok();
  const std::string detail = std::string(kInputAddress) + " = " + std::to_string(kInputAddressValue) + ", " +
                             kOutputAddress + " = " + std::to_string(kOutputAddressValue);
  return step(ok, "give the devices their logic addresses", ok ? detail : answer(in.hr, in.ret) + ", " + answer(out.hr, out.ret));
}

}  // namespace demo
