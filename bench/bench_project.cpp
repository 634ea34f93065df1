// Saving and loading projects of many instances through the loaded component and the
// simulated host, version 3.2. Saving: every instance writes its data into its storage, then
// the project is written to disk; loading: the project file is read back, then every instance
// loads its data. Each benchmark reports the time per instance, so the project of 100
// instances is the peer of the larger ones: the cost per instance should not grow with the
// project (goal: within 1.3x at 8,000). Creating: the type object creates every instance of
// a fresh project; 1,000 beside 100 and 8,000 beside 10 instances, per instance, for the same
// growth goal (and at most 500 us per instance).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_host.h"
#include "bench_pairs.h"

namespace {

using bench_host::BM_CreateInstances;
using bench_host::emptyProjectFile;

constexpr int kTen = 10;
constexpr int kSmall = 100;
constexpr int kMedium = 1000;
constexpr int kLarge = 8000;

using Fixture = bench_host::SavedProject;

Fixture& fixture(int count) {
  return bench_host::fixtureFor<Fixture>(count, [count](Fixture& f) {
    if (!f.saver.create(count)) f.failed = "creating the instances";
    else if (!f.saver.initialise()) f.failed = "initialising the instances";
    else if (!f.saver.persistAll(true)) f.failed = "saving the instances";
    else if (FAILED(f.saver.project->save(f.file))) f.failed = "saving the project";
    else if (FAILED(f.loader.project->load(f.file))) f.failed = "loading the project";
    else if (!f.loader.instantiate(count)) f.failed = "creating the loading instances";
    else if (!f.loader.persistAll(false)) f.failed = "loading the instances";
  });
}

using Clock = std::chrono::steady_clock;

void reportPerInstance(benchmark::State& state, Clock::time_point start, int count) {
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / count);
}

void BM_SaveProject(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fixture* f = &fixture(count);
  if (f->failed != nullptr) {
    state.SkipWithError(f->failed);
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!f->saver.persistAll(true) || FAILED(f->saver.project->save(f->file))) {
      state.SkipWithError("save failed");
      return;
    }
    reportPerInstance(state, start, count);
  }
  state.SetLabel("per instance");
}

void BM_LoadProject(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fixture* f = &fixture(count);
  if (f->failed != nullptr) {
    state.SkipWithError(f->failed);
    return;
  }
  for (auto _ : state) {
    // The project loaded before is closed first, outside the time: letting go of its data
    // belongs to closing a project, not to loading the next one.
    if (FAILED(f->loader.project->load(emptyProjectFile()))) {
      state.SkipWithError("closing the project failed");
      return;
    }
    const auto start = Clock::now();
    if (FAILED(f->loader.project->load(f->file)) || !f->loader.persistAll(false)) {
      state.SkipWithError("load failed");
      return;
    }
    reportPerInstance(state, start, count);
  }
  state.SetLabel("per instance");
}

// Few iterations: one of the largest takes seconds, and the time is per instance anyway.
BENCHMARK(BM_SaveProject)->Arg(kSmall)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveProject)->Arg(kMedium)->Iterations(4)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveProject)->Arg(kLarge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProject)->Arg(kSmall)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProject)->Arg(kMedium)->Iterations(4)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProject)->Arg(kLarge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateInstances)->Arg(kTen)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateInstances)->Arg(kSmall)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateInstances)->Arg(kMedium)->Iterations(4)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateInstances)->Arg(kLarge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::string name(const char* bench, int count) {
  return std::string(bench) + "/" + std::to_string(count) + "/iterations:" +
         std::to_string(count <= kSmall ? 20 : count == kMedium ? 4 : 1) + "/manual_time";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench_pairs::Pair> pairs = {
      {"save per instance: 1,000 vs 100 instances", name("BM_SaveProject", kMedium), name("BM_SaveProject", kSmall), 1.3},
      {"save per instance: 8,000 vs 100 instances", name("BM_SaveProject", kLarge), name("BM_SaveProject", kSmall), 1.3},
      {"load per instance: 1,000 vs 100 instances", name("BM_LoadProject", kMedium), name("BM_LoadProject", kSmall), 1.3},
      {"load per instance: 8,000 vs 100 instances", name("BM_LoadProject", kLarge), name("BM_LoadProject", kSmall), 1.3},
      {"create per instance: 1,000 vs 100 instances", name("BM_CreateInstances", kMedium),
       name("BM_CreateInstances", kSmall), 1.3},
      {"create per instance: 8,000 vs 10 instances", name("BM_CreateInstances", kLarge),
       name("BM_CreateInstances", kTen), 1.3},
  };
  const int result = bench_pairs::runAndCompare(argc, argv, pairs);
  bench_host::releaseFixtures<Fixture>();
  return result;
}
