// Steps 11 to 15 of the plausibility check: the controller's type, parameter sets, cycle,
// control range and process mode.
#include "gen/tem/tem_bf_inst.h"
#include "gen/tem/tem_check_steps.h"

namespace {

constexpr DWORD kProcessModeOff = 61;
constexpr DWORD kProcessModeFirst = 621;
constexpr DWORD kProcessModeSecond = 622;
constexpr DWORD kCodeProcessMode = 2211;

// The member texts of one parameter set below the controller prefix.
struct ControllerSet {
  // Each text serves twice: appended to the prefix it is the path to read, and alone it is the
  // parameter named in the message.
  const char* gain;
  const char* integrationMode;
  const char* integrationTime;
  const char* derivativeActionTime;
  const char* derivativeActionTime2;
  const char* integratorResetValue;
  const char* cycleTime;
};

// The initializers are matched to the fields by position, and all are plain texts. Two swapped
// lines would still compile, but a value would then be read from one member and tested against the
// limits of another.
constexpr ControllerSet kPrimary{"DPIDParameter.gain",
                                 "DPIDParameter.integrationMode",
                                 "DPIDParameter.integrationTime",
                                 "DPIDParameter.derivativeActionTime",
                                 "DPIDParameter.derivativeActionTime2",
                                 "DPIDParameter.integratorResetValue",
                                 "cycleParameter.controllerCycleTime"};
// Differs from the primary set only in the two structure names; the member names below them are
// the same, so both sets go through the same checks with the same limits.
constexpr ControllerSet kSecondary{"DPIDParameterSecondary.gain",
                                   "DPIDParameterSecondary.integrationMode",
                                   "DPIDParameterSecondary.integrationTime",
                                   "DPIDParameterSecondary.derivativeActionTime",
                                   "DPIDParameterSecondary.derivativeActionTime2",
                                   "DPIDParameterSecondary.integratorResetValue",
                                   "cycleParameterSecondary.controllerCycleTime"};

// This path is complete as it stands: it lies below the input, not the controller, so it is read
// without the controller prefix.
constexpr const char* kRelationPath = "input.analog.relationControllerCycleToInputCycle";

// Joins prefix and member for a read and builds the matching unreadable message from the same two
// parts, so the path and the finding cannot drift apart.
class SetReader {
 public:
  SetReader(TemCheckRun& run, const std::string& prefix) : m_run(run), m_prefix(prefix) {}
  TemValue inUnit(const char* member, LONG unit) {
    return m_run.inUnit(m_prefix + member, unit, temUnreadableMember(m_prefix, member));
  }
  TemNumber number(const char* member) {
    return m_run.number(m_prefix + member, temUnreadableMember(m_prefix, member));
  }

 private:
  TemCheckRun& m_run;
  // Held by reference, so the string must outlive the reader. The callers pass a prefix that lives
  // for the whole check; a temporary string would be left dangling.
  const std::string& m_prefix;
};

// Reads all six values before the first rule, each in the unit its limits are compared in. The
// same code serves both loops, because only the member texts in the set differ.
void checkDpid(TemCheckRun& run, const TemCheckLimits& l, const std::string& p, const ControllerSet& set) {
  SetReader read(run, p);
  const TemValue gain = read.inUnit(set.gain, tem_unit::kPercentPerKelvin);
  const TemNumber mode = read.number(set.integrationMode);
  const TemValue ti = read.inUnit(set.integrationTime, tem_unit::kSeconds);
  const TemValue td = read.inUnit(set.derivativeActionTime, tem_unit::kSeconds);
  const TemValue td2 = read.inUnit(set.derivativeActionTime2, tem_unit::kSeconds);
  const TemValue reset = read.inUnit(set.integratorResetValue, tem_unit::kPercent);
  // The messages are lambdas because they dereference values and limits that may be empty. Built
  // up front, they would dereference an empty value whenever a read had failed. The reset value is
  // bounded by the lower output bound and full output, which are plain numbers and need no such
  // care.
  TemRuleGroup(run, set.gain)
      .rule(temNotIn(mode, {kTemModeOn, kTemModeOff}),
            [&] {
              return TemCheckMsg{tem_check_msg::kNotAllowed,
                                 TemCheckParams().text(p).text(set.integrationMode).integer(*mode)};
            })
      .rule(temOutside(gain, l.minGain, l.maxGain),
            [&] { return temOutOfRange(p, set.gain, *gain, *l.minGain, *l.maxGain); })
      .rule(temOutside(ti, l.minIntegrationTime, l.maxIntegrationTime),
            [&] { return temOutOfRange(p, set.integrationTime, *ti, *l.minIntegrationTime, *l.maxIntegrationTime); })
      .rule(temOutside(td, l.minDerivativeActionTime, l.maxDerivativeActionTime),
            [&] {
              return temOutOfRange(p, set.derivativeActionTime, *td, *l.minDerivativeActionTime,
                                   *l.maxDerivativeActionTime);
            })
      .rule(temOutside(td2, l.minDerivativeActionTime2, l.maxDerivativeActionTime2),
            [&] {
              return temOutOfRange(p, set.derivativeActionTime2, *td2, *l.minDerivativeActionTime2,
                                   *l.maxDerivativeActionTime2);
            })
      .rule(temOutside(reset, l.lowerOutputBound, kTemFullOutput),
            [&] { return temOutOfRange(p, set.integratorResetValue, *reset, l.lowerOutputBound, kTemFullOutput); });
}

// The cycle time of the set; the relation to the input cycle is read with it.
TemNumber checkCycle(TemCheckRun& run, const TemCheckLimits& l, const std::string& p, const ControllerSet& set) {
  // The temporary reader lives until the end of this statement, which is long enough for the one
  // read.
  const TemValue cycle = SetReader(run, p).inUnit(set.cycleTime, tem_unit::kSeconds);
  const TemNumber relation = run.number(kRelationPath, temUnreadablePath(kRelationPath));
  TemRuleGroup(run, set.cycleTime).rule(temOutside(cycle, l.minControllerCycle, l.maxControllerCycle), [&] {
    return temOutOfRange(p, set.cycleTime, *cycle, *l.minControllerCycle, *l.maxControllerCycle);
  });
  // Handed back untested, so that the caller decides for which loop the rule on it runs.
  return relation;
}

}  // namespace

// Turns the type number into the path prefix for the later controller steps. The prefix is set for
// the two known types only; with an unread or unknown type it stays empty.
TemControllerChoice temCheckControllerType(TemCheckRun& run) {
  const char* path = "controller.controllerType";
  TemControllerChoice choice{run.number(path, temUnreadablePath(path)), {}};
  if (!choice.type) return choice;
  if (*choice.type == kTemControllerAdvanced) {
    choice.prefix = "controller.advanced.";
  } else if (*choice.type == kTemControllerStandard) {
    choice.prefix = "controller.standard.";
  } else {
    // The type keeps its unknown number here, so a caller can still tell this case from an unread
    // type.
    run.report(temUnreadablePath("undefinierter controller.controllerType"));
  }
  return choice;
}

void temCheckControllerSets(TemCheckRun& run, const TemCheckLimits& limits, const TemControllerChoice& controller,
                            bool secondary) {
  const ControllerSet& set = secondary ? kSecondary : kPrimary;
  checkDpid(run, limits, controller.prefix, set);
  const TemNumber relation = checkCycle(run, limits, controller.prefix, set);
  if (secondary) return;  // the relation is tested once
  // Only zero breaks this rule: 0 gives true, 1 gives false. An unread relation gives an empty
  // outcome, not false, so the rule is not counted as passed on a value nobody saw.
  TemRuleGroup(run, kRelationPath).rule(relation ? TemRuleOutcome(*relation == 0) : std::nullopt, [&] {
    return TemCheckMsg{tem_check_msg::kNotAllowed,
                       TemCheckParams().text("input.analog").text("relationControllerCycleToInputCycle").integer(*relation)};
  });
}

// Expects the choice made for the advanced type, since the members read here are looked up below
// its prefix.
void temCheckAdvancedController(TemCheckRun& run, const TemCheckLimits& limits, const TemControllerChoice& controller) {
  const std::string& p = controller.prefix;
  SetReader read(run, p);
  const TemValue upper = read.inUnit("controlRangeParameter.upperControlRange", tem_unit::kKelvin);
  const TemValue lower = read.inUnit("controlRangeParameter.lowerControlRange", tem_unit::kKelvin);
  // The control ranges are widths in kelvin, not temperatures, so they are tested from zero to the
  // temperature span rather than against the lowest and highest temperature. With a span of 400, a
  // range of 450 is out of bounds.
  const TemValue& span = limits.temperatureSpan;
  TemRuleGroup(run, "controlRangeParameter")
      .rule(temOutside(lower, 0.0, span),
            [&] { return temOutOfRange(p, "controlRangeParameter.lowerControlRange", *lower, 0.0, *span); })
      .rule(temOutside(upper, 0.0, span),
            [&] { return temOutOfRange(p, "controlRangeParameter.upperControlRange", *upper, 0.0, *span); });

  const TemNumber mode = read.number("processModeParameter.mode");
  TemRuleGroup(run, "processModeParameter")
      .rule(temNotIn(mode, {kProcessModeOff, kProcessModeFirst, kProcessModeSecond}), [&] {
        // This message carries the fixed rule code, not the mode that was found, unlike the
        // integration mode message above.
        return TemCheckMsg{tem_check_msg::kSectionRule,
                           TemCheckParams().text(p).text("processModeParameter.mode").integer(kCodeProcessMode)};
      });
}
