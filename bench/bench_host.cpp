#include "bench_host.h"

#include <chrono>

#include "bench_instructions.h"

namespace bench_host {

CComPtr<IUnknown>& creatingType() {
  static CComPtr<IUnknown> type;
  return type;
}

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
  for (auto _ : state) {
    Project p;
    p.addObjects(count);
    p.type = type;
    const auto start = Clock::now();
    bench_instructions::Part counted(static_cast<std::uint64_t>(count));
    const bool created = p.createInstances(count) && p.initialise();
    counted.end();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / count);
    p.release();
    if (!created) {
      state.SkipWithError("creating the instances");
      return;
    }
  }
  state.SetLabel("per instance");
}

}  // namespace bench_host
