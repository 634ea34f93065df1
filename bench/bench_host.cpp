/*
 * Times creating and first initialising a project's instances. One type object, made on the first
 * run and kept in creatingType(), serves every size, and warmUp pays the first-creation costs
 * before timing starts. Each iteration fills a fresh Project and shuts its instances down outside
 * the timed span.
 */
#include "bench_host.h"

#include <chrono>

#include "bench_instructions.h"

namespace bench_host {

CComPtr<IUnknown>& creatingType() {
  static CComPtr<IUnknown> type;
  return type;
}

namespace {

// The process's first creation loads what every later one finds loaded (libraries, settings,
// message texts); made once, uncounted, so that no size's first iteration carries it.
bool warmUp(IUnknown* type) {
  static bool warmed = false;
  if (warmed) return true;
  Project p;
  p.addObjects(1);
  p.type = type;
  // Stays false after a failure, so the next call tries again.
  warmed = p.createInstances(1) && p.initialise();
  p.release();
  return warmed;
}

}  // namespace

void BM_CreateInstances(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int count = static_cast<int>(state.range(0));
  if (!host().ok()) {
    state.SkipWithError("registering the component");
    return;
  }
  CComPtr<IUnknown>& type = creatingType();
  if (!type && FAILED(type.CoCreateInstance(wide(kProgId).c_str(), nullptr, CLSCTX_INPROC_SERVER))) {
    state.SkipWithError("creating the type object");
    return;
  }
  if (!warmUp(type)) {
    state.SkipWithError("creating the warm-up instance");
    return;
  }
  for (auto _ : state) {
    Project p;
    p.addObjects(count);
    p.type = type;
    const auto start = Clock::now();
    bench_instructions::Part counted(static_cast<std::uint64_t>(count));
    const bool created = p.createInstances(count) && p.initialise();
    counted.end();
    // Used only when the benchmark is registered with UseManualTime. 100 instances in 50 ms are
    // reported as 0.5 ms.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / count);
    // Comes before the check so that instances made ahead of a failure are shut down too.
    p.release();
    if (!created) {
      state.SkipWithError("creating the instances");
      return;
    }
  }
  state.SetLabel("per instance");
}

}  // namespace bench_host
