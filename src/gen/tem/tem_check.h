// The controller's plausibility check and I/O address check of the whole configuration, run
// from the root structure (class 264) with the check run's message handler. Findings are
// messages with the version's numbers (tem_check_report.h); neither check changes a value.
//
// Thread rules: all working values are local to one call; the checks of two instances may run
// at the same time.
#pragma once

#include "gen/tem/tem_check_report.h"

// The 22 steps in their order; steps with a condition are skipped when it does not hold.
void temPlausibilityCheck(const TemCheckVersion& version, CBfBootFktInst& root, CmMessageHandler* handler);
// Whether the device confirms the input's and the PWM outputs' addresses, and whether the two
// PWM outputs of the secondary loop share one address and channel. Nothing in version 3.2.
void temIOAddressCheck(const TemCheckVersion& version, CBfBootFktInst& root, CmMessageHandler* handler);
