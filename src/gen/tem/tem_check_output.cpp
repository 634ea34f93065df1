// Steps 16 to 19 of the plausibility check: the controller's plausibility parameters and the
// PWM outputs.
#include "gen/tem/tem_bf_inst.h"
#include "gen/tem/tem_check_steps.h"

namespace {

// Rule codes handed on as message parameters; they are not message numbers.
constexpr DWORD kCodePlausibilityOrder = 2230;
constexpr DWORD kCodeThresholdOrder = 2220;
// The PWM thresholds: the lower one in 0..20 %, the upper one in 80..100 %.
constexpr double kLowerThresholdMax = 20.0;
constexpr double kUpperThresholdMin = 80.0;

// Reads all six values before testing one, so every unreadable value gets its own message, whereas
// the rule group reports at most its first failure. The prefix must end in a dot, since member
// names are appended directly.
void checkPlausibilitySet(TemCheckRun& run, const TemCheckLimits& l, const std::string& prefix) {
  // Reads from the joined path, but gives the failure message prefix and member as separate texts.
  const auto member = [&](const char* name, LONG unit) {
    return run.inUnit(prefix + name, unit, temUnreadableMember(prefix, name));
  };
  const TemNumber mode = run.number(prefix + "checkMode", temUnreadableMember(prefix, "checkMode"));
  const TemValue gradient = member("minimalTemperatureGradient", tem_unit::kKelvinPerSecond);
  const TemValue upper = member("upperLimitTemperatureValue", tem_unit::kCelsius);
  const TemValue lower = member("lowerLimitTemperatureValue", tem_unit::kCelsius);
  const TemValue output = member("lowerLimitOutputValue", tem_unit::kPercent);
  const TemValue delay = member("delayTime", tem_unit::kSeconds);
  // The message lambdas dereference optionals without a test. That holds because a rule fails only
  // if its operands were read, and the group calls the lambda only on failure. The last rule lets
  // equal limits pass, unlike temNotBelow: lower 80 with upper 80 is accepted, 80.1 with 80 is
  // not.
  TemRuleGroup(run, prefix.c_str())
      .rule(temNotIn(mode, {kTemModeOn, kTemModeOff}),
            [&] {
              return TemCheckMsg{tem_check_msg::kNotAllowed, TemCheckParams().text(prefix).text("checkMode").integer(*mode)};
            })
      .rule(temOutside(gradient, l.minGradient, l.maxGradient),
            [&] { return temOutOfRange(prefix, "minimalTemperatureGradient", *gradient, *l.minGradient, *l.maxGradient); })
      .rule(temOutside(upper, l.minTemperature, l.maxTemperature),
            [&] {
              return temOutOfRange(prefix, "upperLimitTemperatureValue", *upper, *l.minTemperature, *l.maxTemperature);
            })
      .rule(temOutside(lower, l.minTemperature, l.maxTemperature),
            [&] {
              return temOutOfRange(prefix, "lowerLimitTemperatureValue", *lower, *l.minTemperature, *l.maxTemperature);
            })
      .rule(temOutside(output, l.lowerOutputBound, kTemFullOutput),
            [&] { return temOutOfRange(prefix, "lowerLimitOutputValue", *output, l.lowerOutputBound, kTemFullOutput); })
      .rule(temOutside(delay, l.minTime, l.maxTime),
            [&] { return temOutOfRange(prefix, "delayTime", *delay, *l.minTime, *l.maxTime); })
      .rule(lower && upper ? TemRuleOutcome(*lower > *upper) : std::nullopt,
            [&] { return temContradiction(prefix, kCodePlausibilityOrder); });
}

}  // namespace

void temCheckPlausibility(TemCheckRun& run, const TemCheckLimits& limits, const TemControllerChoice& controller,
                          bool secondary) {
  // The trailing dot is part of the name, as checkPlausibilitySet appends members to it.
  const char* lower = secondary ? "lowerPlausibilityParameterSecondary." : "lowerPlausibilityParameter.";
  const char* upper = secondary ? "upperPlausibilityParameterSecondary." : "upperPlausibilityParameter.";
  // Each set runs in its own group, so a finding in the lower set does not keep the upper set from
  // being checked.
  checkPlausibilitySet(run, limits, controller.prefix + lower);
  checkPlausibilitySet(run, limits, controller.prefix + upper);
}

// The output prefix must end in a dot: "output.out." leads to
// "output.out.PWM_.binaryDevice.logicAddress".
void temCheckPwmOutput(TemCheckRun& run, const char* outputPrefix) {
  const std::string pwm = std::string(outputPrefix) + "PWM_.";
  const std::string addressPath = pwm + "binaryDevice.logicAddress";
  temCheckAddressRange(run, addressPath.c_str(), run.number(addressPath, temUnreadablePath(addressPath)));

  const std::string thresholds = pwm + "PWMParameter.";
  const std::string upperPath = thresholds + "upperOperatingThreshold";
  const std::string lowerPath = thresholds + "lowerOperatingThreshold";
  // Read as stored, without unit conversion, so the stored numbers are compared directly with the
  // percent constants.
  const TemValue upper = run.real(upperPath, temUnreadablePath(upperPath));
  const TemValue lower = run.real(lowerPath, temUnreadablePath(lowerPath));
  // Shared by the wide and the narrow rule, so a lower threshold of 150 and one of 30 both name
  // the range 0..20.
  const auto lowerMsg = [&] {
    return temOutOfRange(thresholds, "lowerOperatingThreshold", *lower, 0.0, kLowerThresholdMax);
  };
  const auto upperMsg = [&] {
    return temOutOfRange(thresholds, "upperOperatingThreshold", *upper, kUpperThresholdMin, kTemFullOutput);
  };
  // The order decides which finding appears: first 0..100 for each value, then their order, then
  // the narrow ranges. Lower 90 with upper 85 is reported as a contradiction, not as a lower
  // threshold above 20. Lower 30 with upper 90 gets through the first three rules and fails the
  // fourth.
  TemRuleGroup(run, thresholds.c_str())
      .rule(temOutside(lower, 0.0, kTemFullOutput), lowerMsg)
      .rule(temOutside(upper, 0.0, kTemFullOutput), upperMsg)
      .rule(temNotBelow(lower, upper),
            [&] {
              return TemCheckMsg{tem_check_msg::kSectionRule,
                                 TemCheckParams().text(pwm).text("PWMParameter").integer(kCodeThresholdOrder)};
            })
      .rule(lower ? TemRuleOutcome(*lower > kLowerThresholdMax) : std::nullopt, lowerMsg)
      .rule(upper ? TemRuleOutcome(*upper < kUpperThresholdMin) : std::nullopt, upperMsg);
}
