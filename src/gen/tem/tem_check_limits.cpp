/*
 * Reads the configured limits through tables that pair a path and unit with a destination member,
 * derives two further bounds, and then tests the limits themselves. temReadLimits has to run
 * first, because the three rule groups work only on the struct it fills. The controller and
 * process groups take the general minimum and maximum time as bounds for their own times, so one
 * general limit affects all three groups. A limit that stayed empty makes the rules using it skip
 * instead of fail.
 */
#include "gen/tem/tem_check_limits.h"

#include <limits>

#include "gen/tem/tem_bf_inst.h"

namespace {

// 100 years of 365 days, in s.
constexpr double kLongestTime = 3153600000.0;
// In degrees Celsius, the unit the temperature limits are read in; the range is inclusive, so
// exactly -273.15 passes.
constexpr double kAbsoluteZero = -273.15;
constexpr double kHottest = 10000.0;
// Used as -max..max, so every finite gain passes and only an infinity or a NaN fails the range
// rule.
constexpr double kLargestGain = std::numeric_limits<double>::max();
// The smallest positive normal double, not the most negative one. As a floor it makes an
// integration time of 0 fail even when the general minimum time is 0.
constexpr double kSmallestNormal = std::numeric_limits<double>::min();
// In seconds: a cycle of 0.0005 s fails even if the general minimum time would admit it.
constexpr double kShortestCycle = 0.001;
constexpr double kLargestProcGain = 10000000.0;
constexpr double kSteepestGradient = 100.0;
constexpr double kLowestOutputWithSecondary = -100.0;

// The target is a pointer to member, so one loop can fill differently named fields of whichever
// TemCheckLimits it is given.
struct LimitRead {
  const char* path;
  LONG unit;
  TemValue TemCheckLimits::*target;
};

// Table order is read order, and therefore also the order in which unreadable limits are reported.
constexpr LimitRead kGeneralReads[] = {
    {"limits.general.maxTime", tem_unit::kSeconds, &TemCheckLimits::maxTime},
    {"limits.general.minTime", tem_unit::kSeconds, &TemCheckLimits::minTime},
    {"limits.general.maxTemperature", tem_unit::kCelsius, &TemCheckLimits::maxTemperature},
    {"limits.general.minTemperature", tem_unit::kCelsius, &TemCheckLimits::minTemperature},
};

// Each unit has to match the constants and general limits the value is later compared with; the
// rules compare bare doubles and convert nothing.
constexpr LimitRead kControllerProcessReads[] = {
    {"limits.controller.maxGain", tem_unit::kPercentPerKelvin, &TemCheckLimits::maxGain},
    {"limits.controller.minGain", tem_unit::kPercentPerKelvin, &TemCheckLimits::minGain},
    {"limits.controller.maxIntegrationTime", tem_unit::kSeconds, &TemCheckLimits::maxIntegrationTime},
    {"limits.controller.minIntegrationTime", tem_unit::kSeconds, &TemCheckLimits::minIntegrationTime},
    {"limits.controller.maxDerivativeActionTime", tem_unit::kSeconds, &TemCheckLimits::maxDerivativeActionTime},
    {"limits.controller.minDerivativeActionTime", tem_unit::kSeconds, &TemCheckLimits::minDerivativeActionTime},
    {"limits.controller.maxDerivativeActionTime2", tem_unit::kSeconds, &TemCheckLimits::maxDerivativeActionTime2},
    {"limits.controller.minDerivativeActionTime2", tem_unit::kSeconds, &TemCheckLimits::minDerivativeActionTime2},
    {"limits.controller.maxControllerCycle", tem_unit::kSeconds, &TemCheckLimits::maxControllerCycle},
    {"limits.controller.minControllerCycle", tem_unit::kSeconds, &TemCheckLimits::minControllerCycle},
    {"limits.process.maxProcGain", tem_unit::kKelvinPerPercent, &TemCheckLimits::maxProcGain},
    {"limits.process.minProcGain", tem_unit::kKelvinPerPercent, &TemCheckLimits::minProcGain},
    {"limits.process.maxGradient", tem_unit::kKelvinPerSecond, &TemCheckLimits::maxGradient},
    {"limits.process.minGradient", tem_unit::kKelvinPerSecond, &TemCheckLimits::minGradient},
    {"limits.process.maxDelayTime", tem_unit::kSeconds, &TemCheckLimits::maxDelayTime},
    {"limits.process.minDelayTime", tem_unit::kSeconds, &TemCheckLimits::minDelayTime},
    {"limits.process.maxRiseTime", tem_unit::kSeconds, &TemCheckLimits::maxRiseTime},
    {"limits.process.minRiseTime", tem_unit::kSeconds, &TemCheckLimits::minRiseTime},
};

// N is deduced from the table, so a new row is read without adjusting a count.
template <size_t N>
void readAll(TemCheckRun& run, TemCheckLimits& limits, const LimitRead (&reads)[N]) {
  // The assignment also happens after a failed read: inUnit has then reported the path and returns
  // an empty value.
  for (const LimitRead& read : reads) limits.*read.target = run.inUnit(read.path, read.unit, temUnreadablePath(read.path));
}

// One rule of a limits group: 10200 (section, parameter text, code).
struct LimitRule {
  // Already evaluated when the rule list is built, so the outcomes of later rules exist even if an
  // earlier one ends the group.
  TemRuleOutcome fails;
  const char16_t* parameter;
  DWORD code;
};

// Feeds the rules to one group in list order, and the first failure hides the rest. With maxTime
// -1 and minTime 5, code 2501 is reported, while the contradiction 2500, which also holds, is not.
// The message lambda may capture the rule by reference because the group calls it immediately or
// not at all.
void checkLimitRules(TemCheckRun& run, const char* section, std::initializer_list<LimitRule> rules) {
  TemRuleGroup group(run, section);
  for (const LimitRule& r : rules) {
    group.rule(r.fails, [&] {
      return TemCheckMsg{tem_check_msg::kSectionRule,
                         TemCheckParams().text(section).text(r.parameter).integer(r.code)};
    });
  }
}

// Adds a fixed floor to the configured range; the infinite upper bound makes the second test a
// lower bound only. With lo 0, hi 1000 and floor 0.001, a value of 0.0005 passes the first test
// but fails the second, so the rule fails. If lo is unread, 0.0005 still fails, while 0.5 gives an
// empty outcome and is skipped.
TemRuleOutcome belowOrOutside(TemValue v, TemValue lo, TemValue hi, double floor) {
  return temEither(temOutside(v, lo, hi), temOutside(v, floor, std::numeric_limits<double>::infinity()));
}

}  // namespace

TemCheckLimits temReadLimits(TemCheckRun& run, LONG configuration) {
  TemCheckLimits limits;
  readAll(run, limits, kGeneralReads);
  // Both ends are needed, otherwise the span stays empty. For example, a maximum of 300 and a
  // minimum of -50 give 350.
  if (limits.maxTemperature && limits.minTemperature)
    limits.temperatureSpan = *limits.maxTemperature - *limits.minTemperature;
  // Depends only on the configuration, so unlike the limits this bound is present in every run.
  limits.lowerOutputBound = configuration == kTemCfgSecondary ? kLowestOutputWithSecondary : 0.0;
  readAll(run, limits, kControllerProcessReads);
  return limits;
}

// Both contradictions share code 2500, so the code alone does not tell whether times or
// temperatures clash. Each pair is ranged before it is compared, and a failing time rule keeps the
// temperature rules from being reported.
void temCheckGeneralLimits(TemCheckRun& run, const TemCheckLimits& l) {
  checkLimitRules(run, "Limits.General",
                  {
                      {temOutside(l.maxTime, 0.0, kLongestTime), u"MaxTime", 2501},
                      {temOutside(l.minTime, 0.0, kLongestTime), u"MinTime", 2502},
                      {temNotBelow(l.minTime, l.maxTime), kTemContradiction, 2500},
                      {temOutside(l.maxTemperature, kAbsoluteZero, kHottest), u"MaxTemperature", 2503},
                      {temOutside(l.minTemperature, kAbsoluteZero, kHottest), u"MinTemperature", 2504},
                      {temNotBelow(l.minTemperature, l.maxTemperature), kTemContradiction, 2500},
                  });
}

// Integration times and cycles carry an extra floor; derivative action times do not, so 0 is
// accepted there when the general minimum time is 0. Each minimum must be strictly below its
// maximum, and all five contradictions share code 2510.
void temCheckControllerLimits(TemCheckRun& run, const TemCheckLimits& l) {
  checkLimitRules(
      run, "Limits.Controller",
      {
          {temOutside(l.maxGain, -kLargestGain, kLargestGain), u"MaxGain", 2511},
          {temOutside(l.minGain, -kLargestGain, kLargestGain), u"MinGain", 2512},
          {temNotBelow(l.minGain, l.maxGain), kTemContradiction, 2510},
          {belowOrOutside(l.maxIntegrationTime, l.minTime, l.maxTime, kSmallestNormal), u"MaxIntegrationTime", 2513},
          {belowOrOutside(l.minIntegrationTime, l.minTime, l.maxTime, kSmallestNormal), u"MinIntegrationTime", 2514},
          {temNotBelow(l.minIntegrationTime, l.maxIntegrationTime), kTemContradiction, 2510},
          {temOutside(l.maxDerivativeActionTime, l.minTime, l.maxTime), u"maxDerivativeActionTime", 2515},
          {temOutside(l.minDerivativeActionTime, l.minTime, l.maxTime), u"minDerivativeActionTime", 2516},
          {temNotBelow(l.minDerivativeActionTime, l.maxDerivativeActionTime), kTemContradiction, 2510},
          {temOutside(l.maxDerivativeActionTime2, l.minTime, l.maxTime), u"maxDerivativeActionTime2", 2517},
          {temOutside(l.minDerivativeActionTime2, l.minTime, l.maxTime), u"minDerivativeActionTime2", 2518},
          {temNotBelow(l.minDerivativeActionTime2, l.maxDerivativeActionTime2), kTemContradiction, 2510},
          {belowOrOutside(l.maxControllerCycle, l.minTime, l.maxTime, kShortestCycle), u"maxControllerCycle", 2519},
          {belowOrOutside(l.minControllerCycle, l.minTime, l.maxTime, kShortestCycle), u"minControllerCycle", 2520},
          {temNotBelow(l.minControllerCycle, l.maxControllerCycle), kTemContradiction, 2510},
      });
}

// Gradients may be negative, down to -100 K/s, whereas process gains start at 0. Delay and rise
// times are bounded by the general times, so an unread general time skips their range rules but
// not their minimum/maximum comparisons.
void temCheckProcessLimits(TemCheckRun& run, const TemCheckLimits& l) {
  checkLimitRules(run, "Limits.Process",
                  {
                      {temOutside(l.maxProcGain, 0.0, kLargestProcGain), u"maxProcGain", 2531},
                      {temOutside(l.minProcGain, 0.0, kLargestProcGain), u"minProcGain", 2532},
                      {temNotBelow(l.minProcGain, l.maxProcGain), kTemContradiction, 2530},
                      {temOutside(l.maxGradient, -kSteepestGradient, kSteepestGradient), u"maxGradient", 2533},
                      {temOutside(l.minGradient, -kSteepestGradient, kSteepestGradient), u"minGradient", 2534},
                      {temNotBelow(l.minGradient, l.maxGradient), kTemContradiction, 2530},
                      {temOutside(l.maxDelayTime, l.minTime, l.maxTime), u"maxDelayTime", 2535},
                      {temOutside(l.minDelayTime, l.minTime, l.maxTime), u"minDelayTime", 2536},
                      {temNotBelow(l.minDelayTime, l.maxDelayTime), kTemContradiction, 2530},
                      {temOutside(l.maxRiseTime, l.minTime, l.maxTime), u"maxRiseTime", 2537},
                      {temOutside(l.minRiseTime, l.minTime, l.maxTime), u"minRiseTime", 2538},
                      {temNotBelow(l.minRiseTime, l.maxRiseTime), kTemContradiction, 2530},
                  });
}
