// Instruction counts of the benchmarks' timed parts, for figures that hold on a loaded machine:
// run under valgrind's callgrind (scripts/bench-instructions does), each counted part of a
// benchmark is measured alone and its instructions are kept per operation; the comparison
// tables then show them beside the median times. Outside valgrind nothing is counted and a
// part costs a test of one word.
//
// The script starts callgrind with instrumentation off and names the dump file in
// QVX_CALLGRIND_OUT. A part turns instrumentation on and zeroes the counts, and at its end
// dumps them (callgrind writes <file>.<n> for the n-th dump) and turns instrumentation off
// again: what runs outside the parts (building the fixtures) runs without callgrind's cost.
// Every thread's instructions count, so a job's worker threads are in its figure.
//
// Not thread-safe: parts are begun and ended on the benchmark's thread, one at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QVX_BENCH_CALLGRIND 1
#endif
#endif

namespace bench_instructions {

// Instructions and operations counted since the last benchmark was reported.
struct Tally {
  std::uint64_t instructions = 0;
  std::uint64_t operations = 0;
};

inline Tally& pending() {
  static Tally tally;
  return tally;
}

// True when the process runs under callgrind started by the script.
inline bool counting() {
#ifdef QVX_BENCH_CALLGRIND
  static const bool on = RUNNING_ON_VALGRIND != 0 && std::getenv("QVX_CALLGRIND_OUT") != nullptr;
  return on;
#else
  return false;
#endif
}

// The instruction total of the n-th dump; 0 when it cannot be read.
inline std::uint64_t dumpedInstructions(int n) {
  const char* base = std::getenv("QVX_CALLGRIND_OUT");
  if (base == nullptr) return 0;
  std::ifstream in(std::string(base) + "." + std::to_string(n));
  const std::string key = "summary:";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
  return 0;
}

// One counted part: from construction to end() (or destruction), `operations` operations.
class Part {
 public:
  explicit Part(std::uint64_t operations) : m_operations(operations), m_on(counting()) {
#ifdef QVX_BENCH_CALLGRIND
    if (!m_on) return;
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
#endif
  }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  ~Part() { end(); }

  // The operations may be known only at the end (a loop's iterations).
  void setOperations(std::uint64_t operations) { m_operations = operations; }

  void end() {
#ifdef QVX_BENCH_CALLGRIND
    if (!m_on) return;
    m_on = false;
    CALLGRIND_DUMP_STATS_AT("bench part");
    CALLGRIND_STOP_INSTRUMENTATION;
    static int dumps = 0;
    pending().instructions += dumpedInstructions(++dumps);
    pending().operations += m_operations;
#endif
  }

 private:
  std::uint64_t m_operations;
  bool m_on;
};

// The counts by benchmark name, instructions per operation; filled as the runs are reported.
class Figures {
 public:
  // The counts pending since the last report belong to the benchmark just reported.
  void take(const std::string& name) {
    Tally& tally = pending();
    if (tally.operations != 0)
      m_perOperation[name] = static_cast<double>(tally.instructions) / static_cast<double>(tally.operations);
    tally = Tally{};
  }
  // Instructions per operation; negative when the benchmark was not counted.
  double perOperation(const std::string& name) const {
    auto found = m_perOperation.find(name);
    return found == m_perOperation.end() ? -1.0 : found->second;
  }
  bool any() const { return !m_perOperation.empty(); }

 private:
  std::map<std::string, double> m_perOperation;
};

}  // namespace bench_instructions
