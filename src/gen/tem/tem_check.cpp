/*
 * Runs the plausibility check as one fixed sequence on a single run object. The limits are read
 * first, because the later steps test values against them. The controller type step then returns
 * the choice whose path prefix the controller and plausibility steps reuse. Secondary loop steps
 * and identification steps depend on the configuration number.
 */
#include "gen/tem/tem_check.h"

#include "gen/tem/tem_bf_inst.h"
#include "gen/tem/tem_check_steps.h"

namespace {

bool withIdentification(LONG configuration) {
  return configuration == kTemCfgOneLoop || configuration == kTemCfgSecondary;
}

}  // namespace

void temPlausibilityCheck(const TemCheckVersion& version, CBfBootFktInst& root, CmMessageHandler* handler) {
  TemCheckRun run(version, root, handler);
  const LONG configuration = run.configuration();
  const bool secondary = configuration == kTemCfgSecondary;
  const TemCheckLimits limits = temReadLimits(run, configuration);
  temCheckGeneralLimits(run, limits);
  temCheckControllerLimits(run, limits);
  temCheckProcessLimits(run, limits);

  temCheckGeneralParameters(run, limits);
  temCheckInputFilter(run, limits);
  temCheckInputDisplay(run, limits);
  temCheckInputGradient(run, limits);
  temCheckInputLimits(run, limits);
  temCheckInputAddress(run);
  const TemControllerChoice controller = temCheckControllerType(run);
  temCheckControllerSets(run, limits, controller, false);
  if (controller.type == kTemControllerAdvanced) temCheckAdvancedController(run, limits, controller);
  if (secondary) temCheckControllerSets(run, limits, controller, true);

  temCheckPlausibility(run, limits, controller, false);
  if (secondary) temCheckPlausibility(run, limits, controller, true);
  temCheckPwmOutput(run, "output.out.");
  if (secondary) temCheckPwmOutput(run, "output.outSecondary.");
  // The one-loop and the secondary configuration go on to the tangent methods; for other numbers
  // the check ends here.
  if (!withIdentification(configuration)) return;
  temCheckModifiedTangentMethod(run, limits);
  temCheckStandardTangentMethod(run, limits);
  if (version.checksIdentificationType) temCheckIdentificationType(run);
}
