// The sections of the controller's plausibility check after the limits, in their order: the
// general parameters and the input (steps 5 to 10), the controller (11 to 15), the plausibility
// parameters and PWM outputs (16 to 19), the identification (20 to 22). temPlausibilityCheck
// (tem_check.h) runs them.
#pragma once

#include <string>

#include "gen/tem/tem_bf_ident.h"
#include "gen/tem/tem_bf_input.h"
#include "gen/tem/tem_bf_output.h"
#include "gen/tem/tem_bf_tree.h"
#include "gen/tem/tem_check_limits.h"

// The controller section's choice: its type and the prefix of its parameter sets
// ("controller.advanced.", "controller.standard.", or empty for another or an unread type).
struct TemControllerChoice {
  TemNumber type;
  std::string prefix;
};

// The upper bound of every output percentage.
inline constexpr double kTemFullOutput = 100.0;

// The two members a 10203 finding names, with the value and its bounds.
TemCheckMsg temOutOfRange(std::string_view prefix, std::string_view member, double value, double lo, double hi);

// 10200 (section, the contradiction text, code).
TemCheckMsg temContradiction(std::string_view section, DWORD code);
// The device address range every logic address must lie in.
inline constexpr DWORD kTemLowestAddress = 64;
inline constexpr DWORD kTemHighestAddress = 1024;
// 10205 (path, address, 64, 1024) for an address outside the range.
void temCheckAddressRange(TemCheckRun& run, const char* path, TemNumber address);

void temCheckGeneralParameters(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckInputFilter(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckInputDisplay(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckInputGradient(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckInputLimits(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckInputAddress(TemCheckRun& run);

TemControllerChoice temCheckControllerType(TemCheckRun& run);
// Steps 12 and 13 on the primary sets; with secondary true step 15 on the secondary ones.
void temCheckControllerSets(TemCheckRun& run, const TemCheckLimits& limits, const TemControllerChoice& controller,
                            bool secondary);
void temCheckAdvancedController(TemCheckRun& run, const TemCheckLimits& limits, const TemControllerChoice& controller);

// Step 16 (secondary false) or 17.
void temCheckPlausibility(TemCheckRun& run, const TemCheckLimits& limits, const TemControllerChoice& controller,
                          bool secondary);
// Step 18 on "output.out." or 19 on "output.outSecondary.".
void temCheckPwmOutput(TemCheckRun& run, const char* outputPrefix);

void temCheckModifiedTangentMethod(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckStandardTangentMethod(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckIdentificationType(TemCheckRun& run);
