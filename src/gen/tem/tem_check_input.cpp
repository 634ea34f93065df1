// Steps 5 to 10 of the plausibility check: general parameters and the input.
#include <array>

#include "gen/tem/tem_bf_inst.h"
#include "gen/tem/tem_check_steps.h"

namespace {

// Lies outside the range of the other operating modes, so it needs its own exemption in the mode
// rule.
constexpr DWORD kOperatingModeOff = 61;
constexpr DWORD kFirstOperatingMode = 601;
constexpr DWORD kLastOperatingMode = 604;
constexpr DWORD kLimitAbsolute = 1;
constexpr DWORD kLimitNotTested = 61;

constexpr DWORD kCodeOperatingMode = 2120;
constexpr DWORD kCodeSetpoint = 2130;
constexpr DWORD kCodeManualOutput = 2140;
constexpr DWORD kCodeLimitRelation = 2160;

// Names the place and a rule code but no value, so it can be built without dereferencing an
// operand.
TemCheckMsg sectionRule(std::string_view section, std::string_view parameter, DWORD code) {
  return {tem_check_msg::kSectionRule, TemCheckParams().text(section).text(parameter).integer(code)};
}

// Unlike sectionRule, this names the rejected number, so the caller must hold a value that was
// read.
TemCheckMsg notAllowed(std::string_view prefix, std::string_view member, DWORD value) {
  return {tem_check_msg::kNotAllowed, TemCheckParams().text(prefix).text(member).integer(value)};
}

// One limit of the input's limit check: its mode, then its value in the unit its mode asks for.
struct InputLimit {
  // The first three fields are fixed texts; readLimit fills the other two. The value stays empty
  // when the mode could not be read.
  const char* prefix;
  const char* modeMember;
  const char* valueMember;
  TemNumber mode;
  TemValue value;
};

void readLimit(TemCheckRun& run, InputLimit& limit) {
  const std::string prefix = limit.prefix;
  limit.mode = run.number(prefix + limit.modeMember, temUnreadableMember(prefix, limit.modeMember));
  // The mode decides the unit of the value, so without a mode there is no right way to read it.
  if (!limit.mode) return;
  // A difference is a distance in kelvin; each other mode, even one that is not tested or not
  // allowed, has its value read in degrees Celsius.
  const LONG unit = *limit.mode == kTemLimitDifference ? tem_unit::kKelvin : tem_unit::kCelsius;
  limit.value = run.inUnit(prefix + limit.valueMember, unit, temUnreadableMember(prefix, limit.valueMember));
}

// The bounds a limit's value is tested against in its mode; none for a mode that tests nothing.
struct LimitBounds {
  // True means the value breaks its bounds, false means it does not, and empty means an operand
  // was not there. The two bounds matter only with true, when the message prints them.
  TemRuleOutcome fails;
  double lo = 0.0;
  double hi = 0.0;
};

// Picks test and bounds by the limit's mode, so that the rule and its message use the same
// numbers.
LimitBounds valueFails(const InputLimit& limit, const TemCheckLimits& limits) {
  if (!limit.mode) return {std::nullopt};
  switch (*limit.mode) {
    case kLimitAbsolute: {
      const TemRuleOutcome fails = temOutside(limit.value, limits.minTemperature, limits.maxTemperature);
      // Guards the next line: the two limits may be dereferenced only when the comparison was
      // decided.
      if (!fails) return {std::nullopt};
      return {fails, *limits.minTemperature, *limits.maxTemperature};
    }
    case kTemLimitDifference: {
      if (!limit.value || !limits.temperatureSpan) return {std::nullopt};
      // Zero is excluded and the span itself is allowed: with a span of 400, the values 0 and 401
      // fail while 0.5 and 400 pass. Because the condition for a good value is negated, a value
      // that is not a number fails too.
      return {!(*limit.value > 0.0 && *limit.value <= *limits.temperatureSpan), 0.0, *limits.temperatureSpan};
    }
    default:
      return {false};  // not tested, or the mode itself was reported
  }
}

// A relation of the limits: both modes as given and the values compared.
template <class Compare>
TemRuleOutcome relation(const InputLimit& a, const InputLimit& b, DWORD mode, Compare holds) {
  // Despite its name, the comparison passed in describes the forbidden case, so true means a
  // finding. Without both modes it is unknown whether the relation applies, and the outcome stays
  // empty.
  if (!a.mode || !b.mode) return std::nullopt;
  // Limits given in different modes are not compared, since a temperature and a difference have no
  // common scale. The relation then counts as not broken, even if a value is unread.
  if (*a.mode != mode || *b.mode != mode) return false;
  if (!a.value || !b.value) return std::nullopt;
  return holds(*a.value, *b.value);
}

// Folds the relations into one outcome, so that several broken relations share a single rule and
// message. It starts from false, which is also the result for an empty list.
TemRuleOutcome anyRelation(std::initializer_list<TemRuleOutcome> relations) {
  TemRuleOutcome result = false;
  for (TemRuleOutcome r : relations) result = temEither(result, r);
  return result;
}

}  // namespace

// Also used by the controller and identification steps. The value and the bounds must be in the
// same unit, because the message prints them side by side.
TemCheckMsg temOutOfRange(std::string_view prefix, std::string_view member, double value, double lo, double hi) {
  return {tem_check_msg::kOutOfRange, TemCheckParams().text(prefix).text(member).real(value).real(lo).real(hi)};
}

void temCheckGeneralParameters(TemCheckRun& run, const TemCheckLimits& limits) {
  const char* modePath = "generalParameter.operatingMode";
  const TemNumber mode = run.number(modePath, temUnreadablePath(modePath));
  // The range test alone would reject the off mode, so the next line takes that case back. Mode
  // 602 passes, 605 fails, and 61 first fails and is then set to false.
  TemRuleOutcome badMode = temNumberOutside(mode, kFirstOperatingMode, kLastOperatingMode);
  if (mode && *mode == kOperatingModeOff) badMode = false;
  TemRuleGroup(run, "generalParameter.operatingMode").rule(badMode, [] {
    return sectionRule("generalParameter", "operatingMode", kCodeOperatingMode);
  });

  const char* setpointPath = "generalParameter.setpoint";
  const TemValue setpoint = run.inUnit(setpointPath, tem_unit::kCelsius, temUnreadablePath(setpointPath));
  // The setpoint is read in degrees Celsius to match the temperature limits; its message gives an
  // empty section and the rule code.
  TemRuleGroup(run, setpointPath)
      .rule(temOutside(setpoint, limits.minTemperature, limits.maxTemperature),
            [] { return sectionRule("", "setpoint", kCodeSetpoint); });

  const char* manualPath = "generalParameter.manualOutputValue";
  const TemValue manual = run.inUnit(manualPath, tem_unit::kPercent, temUnreadablePath(manualPath));
  // The lower bound comes from the limits and is not a fixed zero, so the permitted manual output
  // follows the configuration.
  TemRuleGroup(run, manualPath).rule(temOutside(manual, limits.lowerOutputBound, kTemFullOutput), [] {
    return sectionRule("", "manualOutputValue", kCodeManualOutput);
  });
}

void temCheckInputFilter(TemCheckRun& run, const TemCheckLimits& limits) {
  const std::string prefix = "input.analog.filterParameter.";
  TemRuleGroup group(run, "input.analog.filterParameter");
  std::array<TemValue, 2> values;
  // The order here ties each name to its slot in the values array; both loops use the same index.
  constexpr std::array<const char*, 2> kMembers{"controlTimeConstant", "displayTimeConstant"};
  for (size_t i = 0; i < kMembers.size(); ++i)
    values[i] = run.inUnit(prefix + kMembers[i], tem_unit::kSeconds, temUnreadableMember(prefix, kMembers[i]));
  for (size_t i = 0; i < kMembers.size(); ++i) {
    // The lambda refers to the loop variable, so it is valid only within this pass and must not be
    // kept for later.
    group.rule(temOutside(values[i], limits.minTime, limits.maxTime),
               [&] { return temOutOfRange(prefix, kMembers[i], *values[i], *limits.minTime, *limits.maxTime); });
  }
}

void temCheckInputDisplay(TemCheckRun& run, const TemCheckLimits& limits) {
  const std::string prefix = "input.analog.displayValueParameter.";
  const TemValue max = run.inUnit(prefix + "initMaxDisplayValue", tem_unit::kCelsius,
                                  temUnreadableMember(prefix, "initMaxDisplayValue"));
  const TemValue min = run.inUnit(prefix + "initMinDisplayValue", tem_unit::kCelsius,
                                  temUnreadableMember(prefix, "initMinDisplayValue"));
  const TemValue& lo = limits.minTemperature;
  const TemValue& hi = limits.maxTemperature;
  // The range messages name the members without the "init" of the paths they were read from. The
  // order rule needs both values and lets equal ones pass: 50 and 50 are accepted, a minimum of
  // 100 with a maximum of 50 is not.
  TemRuleGroup(run, "input.analog.displayValueParameter")
      .rule(temOutside(max, lo, hi), [&] { return temOutOfRange(prefix, "maxDisplayValue", *max, *lo, *hi); })
      .rule(temOutside(min, lo, hi), [&] { return temOutOfRange(prefix, "minDisplayValue", *min, *lo, *hi); })
      .rule(min && max ? TemRuleOutcome(*min > *max) : std::nullopt, [&] {
        return TemCheckMsg{tem_check_msg::kDisplayOrder, TemCheckParams()
                                                             .text(prefix)
                                                             .text("initMinDisplayValue groesser als initMaxDisplayValue")
                                                             .real(*min)
                                                             .real(*max)};
      });
}

// The number of tolerated violations is read, but its value enters no rule; only the read itself
// counts.
void temCheckInputGradient(TemCheckRun& run, const TemCheckLimits& limits) {
  const std::string prefix = "input.analog.gradientCheckParameter.";
  const TemNumber mode = run.number(prefix + "checkMode", temUnreadableMember(prefix, "checkMode"));
  (void)run.number(prefix + "numberOfTolerancedViolations", temUnreadableMember(prefix, "numberOfTolerancedViolations"));
  const TemValue positive = run.inUnit(prefix + "maxPositiveGradient", tem_unit::kKelvinPerSecond,
                                       temUnreadableMember(prefix, "maxPositiveGradient"));
  const TemValue negative = run.inUnit(prefix + "maxNegativeGradient", tem_unit::kKelvinPerSecond,
                                       temUnreadableMember(prefix, "maxNegativeGradient"));
  // Both gradients are held against this one pair of limits, and the negative one is compared as
  // read, with no change of sign.
  const TemValue& lo = limits.minGradient;
  const TemValue& hi = limits.maxGradient;
  TemRuleGroup(run, "input.analog.gradientCheckParameter")
      .rule(temNotIn(mode, {kTemModeOn, kTemModeOff}), [&] { return notAllowed(prefix, "checkMode", *mode); })
      .rule(temOutside(positive, lo, hi),
            [&] { return temOutOfRange(prefix, "maxPositiveGradient", *positive, *lo, *hi); })
      .rule(temOutside(negative, lo, hi),
            [&] { return temOutOfRange(prefix, "maxNegativeGradient", *negative, *lo, *hi); });
}

void temCheckInputLimits(TemCheckRun& run, const TemCheckLimits& limits) {
  constexpr const char* kInner = "input.analog.limitCheckParameter.innerLimitCheck.";
  constexpr const char* kOuter = "input.analog.limitCheckParameter.outerLimitCheck.";
  // The order inner upper, inner lower, outer upper, outer lower is relied on further down, where
  // the four entries are unpacked by position.
  std::array<InputLimit, 4> all{{
      {kInner, "upperLimitMode", "upperLimitValue", {}, {}},
      {kInner, "lowerLimitMode", "lowerLimitValue", {}, {}},
      {kOuter, "upperLimitMode", "upperLimitValue", {}, {}},
      {kOuter, "lowerLimitMode", "lowerLimitValue", {}, {}},
  }};
  // All four are read before the first rule, because the closing relation rule compares limits
  // with each other.
  for (InputLimit& limit : all) readLimit(run, limit);

  TemRuleGroup group(run, "input.analog.limitCheckParameter");
  for (const InputLimit& limit : all) {
    group.rule(temNotIn(limit.mode, {kLimitAbsolute, kLimitNotTested, kTemLimitDifference}),
               [&] { return notAllowed(limit.prefix, limit.modeMember, *limit.mode); });
    // Belongs to this pass of the loop, and the message lambda refers to it, so the lambda must
    // not outlive the pass.
    const LimitBounds bounds = valueFails(limit, limits);
    group.rule(bounds.fails,
               [&] { return temOutOfRange(limit.prefix, limit.valueMember, *limit.value, bounds.lo, bounds.hi); });
  }
  // Names the entries by position; reordering the array without changing this line would compare
  // the wrong limits.
  const auto& [innerUpper, innerLower, outerUpper, outerLower] = all;
  // Equal values are forbidden between a lower and an upper limit, but allowed between an inner
  // and an outer one, which is why the other two comparisons are strict.
  const auto notBelow = [](double a, double b) { return a >= b; };
  const auto above = [](double a, double b) { return a > b; };
  const auto below = [](double a, double b) { return a < b; };
  // The inner band must lie within the outer one. With absolute limits, inner 10 to 90 within
  // outer 0 to 100 is fine, while an inner upper limit of 110 is above 100 and fails. For lower
  // limits the direction depends on the mode: as an absolute temperature the inner one may not be
  // below the outer, as a difference it may not be larger.
  group.rule(anyRelation({
                 relation(innerLower, innerUpper, kLimitAbsolute, notBelow),
                 relation(outerLower, outerUpper, kLimitAbsolute, notBelow),
                 relation(innerUpper, outerUpper, kTemLimitDifference, above),
                 relation(innerLower, outerLower, kTemLimitDifference, above),
                 relation(innerUpper, outerUpper, kLimitAbsolute, above),
                 relation(innerLower, outerLower, kLimitAbsolute, below),
             }),
             [] { return temContradiction("input.analog.limitCheckParameter", kCodeLimitRelation); });
}

void temCheckInputAddress(TemCheckRun& run) {
  const TemNumber type = run.quietNumber("input.inputType");
  // An unread type and a type other than the analog device end in the same message, and the device
  // address is then not read at all.
  if (!type || *type != kTemInputAnalogDevice) {
    run.report(temUnreadableMember("input", "inputType"));
    return;
  }
  const char* path = "input.device.logicAddress";
  // The address may be empty when it arrives at the range check, which takes it as an optional
  // operand.
  temCheckAddressRange(run, path, run.number(path, temUnreadableMember("input.device.", "logicAddress")));
}

// Takes the path only for the group and the message; the caller does the reading, so any address
// that shares these bounds can be tested here.
void temCheckAddressRange(TemCheckRun& run, const char* path, TemNumber address) {
  TemRuleGroup(run, path).rule(temNumberOutside(address, kTemLowestAddress, kTemHighestAddress), [&] {
    return TemCheckMsg{
        tem_check_msg::kAddressRange,
        TemCheckParams().text(path).integer(*address).integer(kTemLowestAddress).integer(kTemHighestAddress)};
  });
}

// Uses the same message number as sectionRule, with a fixed text in the parameter's place, because
// a contradiction concerns several members and not a single one.
TemCheckMsg temContradiction(std::string_view section, DWORD code) {
  return {tem_check_msg::kSectionRule, TemCheckParams().text(section).text(kTemContradiction).integer(code)};
}
