// Steps 20 to 22 of the plausibility check: the two tangent methods of the identification and
// the identification type.
#include "gen/tem/tem_check_steps.h"

namespace {

constexpr DWORD kTransitionFirst = 607;
constexpr DWORD kTransitionSecond = 608;
constexpr DWORD kIdentificationNone = 93;
constexpr DWORD kIdentificationModified = 605;
constexpr DWORD kIdentificationStandard = 606;
constexpr double kSmallestStepSize = 30.0;
constexpr double kLargestTemperatureChange = 5.0;

constexpr const char* kModified = "identification.modifiedTangentMethod";
constexpr const char* kStandard = "identification.standardTangentMethod";

TemNumber availability(TemCheckRun& run, const std::string& method) {
  const std::string path = method + ".availablity";
  return run.number(path, temUnreadablePath(path));
}

// An unread value counts as not available here, so the caller skips the method instead of testing
// its members.
bool available(TemCheckRun& run, const std::string& method) {
  const TemNumber value = availability(run, method);
  return value && *value == kTemAvailable;
}

TemNumber transitionMode(TemCheckRun& run, const std::string& method) {
  return run.number(method + ".transitionMode.transitionMode", temUnreadableMember(method, "transitionMode"));
}

// Takes the mode as a plain number, so the caller must dereference it, which is valid only once
// the mode has been read.
TemCheckMsg badTransition(const std::string& method, DWORD mode) {
  return {tem_check_msg::kNotAllowed, TemCheckParams().text(method + ".transitionMode").text("transitionMode").integer(mode)};
}

// The waiting time and allowed temperature change of a start or end condition.
struct Condition {
  // Kept with the values so that one message builder can name either the start or the end
  // condition.
  std::string prefix;
  TemValue change;
  TemValue waiting;
};

// Both values are read without naming a unit, unlike the input and controller values; they are
// compared with the limits as they stand.
Condition readCondition(TemCheckRun& run, const std::string& prefix) {
  Condition c{prefix, {}, {}};
  c.change = run.real(prefix + ".permissableTemperatureChange", temUnreadableMember(prefix, "permissableTemperatureChange"));
  c.waiting = run.real(prefix + ".waitingTime", temUnreadableMember(prefix, "waitingTime"));
  return c;
}

// Dereferences the waiting time and both time limits, so call it only from a rule that had all
// three as operands.
TemCheckMsg waitingMsg(const Condition& c, const TemCheckLimits& l) {
  return temOutOfRange(c.prefix, "waitingTime", *c.waiting, *l.minTime, *l.maxTime);
}

// The bounds are constants, so only the temperature change itself has to be present.
TemCheckMsg changeMsg(const Condition& c) {
  return temOutOfRange(c.prefix, "permissableTemperatureChange", *c.change, 0.0, kLargestTemperatureChange);
}

// Passes the value itself to the rule instead of the result of available(), which would turn an
// unread value into "not available".
void reportNotAvailable(TemCheckRun& run, const char* method) {
  TemRuleGroup(run, method).rule(temNotIn(availability(run, method), {kTemAvailable}), [&] {
    return TemCheckMsg{tem_check_msg::kIdentification,
                       TemCheckParams().text(method).text("availablity").text("not available")};
  });
}

}  // namespace

void temCheckModifiedTangentMethod(TemCheckRun& run, const TemCheckLimits& l) {
  const std::string method = kModified;
  // Leaves before any other read, so the remaining members of a method that is not in use lead to
  // no findings.
  if (!available(run, method)) return;
  const TemNumber mode = transitionMode(run, method);
  const TemValue step =
      run.real(method + ".minimumStepSize.minimumStepSize", temUnreadableMember(method, "minimumStepSize"));
  const Condition start = readCondition(run, method + ".startCondition");
  // Shared by both step-size rules, so either one names 30 and the temperature span as the bounds,
  // whichever limit was broken.
  const auto stepMsg = [&] {
    return temOutOfRange(method + ".minimumStepSize", "minimumStepSize", *step, kSmallestStepSize, *l.temperatureSpan);
  };
  // The step-size message names the span, so its rules need it as an operand too.
  const auto withSpan = [&](TemRuleOutcome fails) { return l.temperatureSpan ? fails : std::nullopt; };
  // The step size is tested twice: against the temperature limits and against the smallest step.
  // With limits of 0 and 400, a step of 20 passes the first rule and fails the second, since 20 is
  // below 30. Without a span both outcomes become empty, even if the comparison itself was
  // decided, because the message could not be built.
  TemRuleGroup(run, kModified)
      .rule(temNotIn(mode, {kTransitionFirst, kTransitionSecond}), [&] { return badTransition(method, *mode); })
      .rule(withSpan(temOutside(step, l.minTemperature, l.maxTemperature)), stepMsg)
      .rule(temOutside(start.waiting, l.minTime, l.maxTime), [&] { return waitingMsg(start, l); })
      .rule(withSpan(step ? TemRuleOutcome(*step < kSmallestStepSize) : std::nullopt), stepMsg)
      .rule(temOutside(start.change, 0.0, kLargestTemperatureChange), [&] { return changeMsg(start); });
}

// Works like the modified method, but tests an end condition as well as the start condition, and
// an output value in place of the step size.
void temCheckStandardTangentMethod(TemCheckRun& run, const TemCheckLimits& l) {
  const std::string method = kStandard;
  if (!available(run, method)) return;
  const TemNumber mode = transitionMode(run, method);
  const Condition start = readCondition(run, method + ".startCondition");
  const Condition end = readCondition(run, method + ".endCondition");
  const TemValue output =
      run.real(method + ".outputValue.outputValue", temUnreadableMember(method + ".", "outputValue"));
  // Start and end share the same limits and differ only in the prefix of their messages. The
  // output value is bounded by a fixed zero, not by the configuration's lower output bound.
  TemRuleGroup(run, kStandard)
      .rule(temNotIn(mode, {kTransitionFirst, kTransitionSecond}), [&] { return badTransition(method, *mode); })
      .rule(temOutside(start.waiting, l.minTime, l.maxTime), [&] { return waitingMsg(start, l); })
      .rule(temOutside(start.change, 0.0, kLargestTemperatureChange), [&] { return changeMsg(start); })
      .rule(temOutside(end.waiting, l.minTime, l.maxTime), [&] { return waitingMsg(end, l); })
      .rule(temOutside(end.change, 0.0, kLargestTemperatureChange), [&] { return changeMsg(end); })
      .rule(temOutside(output, 0.0, kTemFullOutput),
            [&] { return temOutOfRange(method, "outputValue", *output, 0.0, kTemFullOutput); });
}

// Tests that the chosen method is available; the members of that method are the business of the
// two tangent steps.
void temCheckIdentificationType(TemCheckRun& run) {
  const char* path = "identification.actualIdentificationType.identificationType";
  const TemNumber type = run.number(path, temUnreadablePath(path));
  if (!type) {
    // An unread type leaves the rule undecided, so it is traced as one skipped rule rather than
    // passed over in silence.
    run.traceSkipped("identification type", 1);
    return;
  }
  switch (*type) {
    case kIdentificationNone:
      // Without a chosen identification neither method has to be available.
      return;
    case kIdentificationModified:
      reportNotAvailable(run, kModified);
      return;
    case kIdentificationStandard:
      reportNotAvailable(run, kStandard);
      return;
    default:
      // The finding says "invalid" in words and does not contain the number that was read.
      run.report({tem_check_msg::kIdentification,
                  TemCheckParams().text("identification").text("actualIdentificationType").text("invalid")});
  }
}
