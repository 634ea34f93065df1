// The limits of one plausibility-check run: the 22 values of the configuration's "limits"
// structure, the temperature span and the lower output bound derived from them, and the rule
// groups "Limits.General", "Limits.Controller" and "Limits.Process" on the limits themselves.
//
// A limit that cannot be read is reported with its full path and stays empty: the rules that
// compare with it are skipped.
#pragma once

#include "gen/tem/tem_check_run.h"

struct TemCheckLimits {
  TemValue maxTime, minTime, maxTemperature, minTemperature;
  TemValue maxGain, minGain, maxIntegrationTime, minIntegrationTime;
  TemValue maxDerivativeActionTime, minDerivativeActionTime, maxDerivativeActionTime2, minDerivativeActionTime2;
  TemValue maxControllerCycle, minControllerCycle;
  TemValue maxProcGain, minProcGain, maxGradient, minGradient;
  TemValue maxDelayTime, minDelayTime, maxRiseTime, minRiseTime;
  // maxTemperature - minTemperature: the upper bound of relative temperatures.
  TemValue temperatureSpan;
  // The lower bound of every output percentage: -100 with the secondary loop, else 0.
  double lowerOutputBound = 0.0;
};

// Step 1: reads the limits in their order and derives span and output bound.
TemCheckLimits temReadLimits(TemCheckRun& run, LONG configuration);
// Steps 2 to 4.
void temCheckGeneralLimits(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckControllerLimits(TemCheckRun& run, const TemCheckLimits& limits);
void temCheckProcessLimits(TemCheckRun& run, const TemCheckLimits& limits);
