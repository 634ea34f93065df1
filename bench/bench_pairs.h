// Side-by-side comparison for the benchmarks: each pair names our benchmark and its peer's,
// both measured in the same run, and a goal for the ratio ours / peer of their median real
// times. After the usual output, one line per pair shows both medians, the ratio and whether
// the goal is met. Without repetitions the single run stands in for the median. Run under
// callgrind (scripts/bench-instructions), a second table gives the same pairs in instructions
// per operation (bench_instructions.h), which a loaded machine does not move.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_instructions.h"

namespace bench_pairs {

struct Pair {
  std::string row;   // what is compared
  std::string ours;  // benchmark names as printed, without the aggregate suffix
  std::string peer;
  double goal;  // the ratio ours / peer must not exceed this
};

// Console output as usual, and the median real time of every benchmark kept by name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    if (!runs.empty()) m_instructions.take(runs.front().run_name.str());
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration;
      if (!median && !(single && !m_isMedian[run.run_name.str()])) continue;
      m_nanos[run.run_name.str()] = run.GetAdjustedRealTime() * nanosPerUnit(run.time_unit);
      m_isMedian[run.run_name.str()] = median;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median real time in nanoseconds of a benchmark by name; negative when it did not run.
  double median(const std::string& name) const {
    auto found = m_nanos.find(name);
    return found == m_nanos.end() ? -1.0 : found->second;
  }

  // Instructions per operation of a benchmark by name, counted under callgrind; negative when
  // not counted.
  double instructions(const std::string& name) const { return m_instructions.perOperation(name); }

  // Prints the comparison table, and under callgrind the table in instructions; pairs with a
  // missing side (filtered out) are skipped.
  void printPairs(const std::vector<Pair>& pairs) const {
    printTimes(pairs);
    if (m_instructions.any()) printInstructions(pairs);
  }

 private:
  void printTimes(const std::vector<Pair>& pairs) const {
    std::printf("\n%-52s %14s %14s %8s %8s  %s\n", "comparison (median real time)", "ours ns", "peer ns", "ratio",
                "goal", "met");
    for (const Pair& p : pairs) {
      auto ours = m_nanos.find(p.ours);
      auto peer = m_nanos.find(p.peer);
      if (ours == m_nanos.end() || peer == m_nanos.end() || peer->second <= 0) continue;
      const double ratio = ours->second / peer->second;
      std::printf("%-52s %14.1f %14.1f %8.2f %8.2f  %s\n", p.row.c_str(), ours->second, peer->second, ratio, p.goal,
                  ratio <= p.goal ? "yes" : "NO");
    }
    std::fflush(stdout);
  }

  void printInstructions(const std::vector<Pair>& pairs) const {
    std::printf("\n%-52s %14s %14s %8s %8s  %s\n", "comparison (instructions per operation)", "ours", "peer", "ratio",
                "goal", "met");
    for (const Pair& p : pairs) {
      const double ours = m_instructions.perOperation(p.ours);
      const double peer = m_instructions.perOperation(p.peer);
      if (ours < 0 || peer <= 0) continue;
      const double ratio = ours / peer;
      std::printf("%-52s %14.0f %14.0f %8.2f %8.2f  %s\n", p.row.c_str(), ours, peer, ratio, p.goal,
                  ratio <= p.goal ? "yes" : "NO");
    }
    std::fflush(stdout);
  }

  static double nanosPerUnit(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1.0;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1.0;
  }

  std::map<std::string, double> m_nanos;
  std::map<std::string, bool> m_isMedian;
  bench_instructions::Figures m_instructions;
};

// The benchmark main: one thread started and joined first (glibc's allocator takes
// single-thread shortcuts until a second thread has existed), then the benchmarks, then the
// comparison table, then what `after` prints from the medians.
inline int runAndCompare(int argc, char** argv, const std::vector<Pair>& pairs,
                         const std::function<void(const MedianReporter&)>& after = nullptr) {
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printPairs(pairs);
  if (after) after(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_pairs
