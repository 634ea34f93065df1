// Integer addition and multiplication of 20-digit numbers against the compiler's 128-bit
// integers (signed and unsigned) in the same run. Each Integer result gets a fresh digit record,
// as in the symbol table's use; the 128-bit forms are the floor. After the runs the medians are
// printed as ratios Integer / __int128 and Integer / unsigned __int128 (CPU time: the machine
// is shared, and wall time there also counts other processes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/bigint/integer.h"

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

// 20 decimal digits each (about 2^63.4 and 2^63.3); the product still fits both 128-bit forms.
// Additions add two positive values (carry into a fifth digit); multiplications make the
// second factor negative where the type is signed.
constexpr const char* kA = "12345678901234567890";
constexpr const char* kB = "11111111111111111111";
constexpr UInt128 kA128 = static_cast<UInt128>(1234567890ULL) * 10000000000ULL + 1234567890ULL;
constexpr UInt128 kB128 = static_cast<UInt128>(1111111111ULL) * 10000000000ULL + 1111111111ULL;

void integerAdd(benchmark::State& state) {
  const Integer a = Integer::parse(kA, 10);
  const Integer b = Integer::parse(kB, 10);
  for (auto _ : state) {
    Integer c = a + b;
    benchmark::DoNotOptimize(c);
  }
}

void integerMultiply(benchmark::State& state) {
  const Integer a = Integer::parse(kA, 10);
  const Integer b = -Integer::parse(kB, 10);
  for (auto _ : state) {
    Integer c = a * b;
    benchmark::DoNotOptimize(c);
  }
}

template <class T>
void int128Add(benchmark::State& state) {
  T a = static_cast<T>(kA128);
  T b = static_cast<T>(kB128);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    T c = a + b;
    benchmark::DoNotOptimize(c);
  }
}

template <class T>
void int128Multiply(benchmark::State& state) {
  T a = static_cast<T>(kA128);
  T b = static_cast<T>(kB128);
  if constexpr (static_cast<T>(-1) < 0) b = -b;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    T c = a * b;
    benchmark::DoNotOptimize(c);
  }
}

// The console report, then the ratios of the CPU-time medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.aggregate_name == "median") m_medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printRatio("Integer_add", "int128_add");
    printRatio("Integer_add", "uint128_add");
    printRatio("Integer_multiply", "int128_multiply");
    printRatio("Integer_multiply", "uint128_multiply");
  }

 private:
  void printRatio(const std::string& ours, const std::string& peer) const {
    const auto a = m_medians.find(ours);
    const auto b = m_medians.find(peer);
    if (a == m_medians.end() || b == m_medians.end() || b->second <= 0) return;
    std::printf("median CPU %s / %s: %.2f ns / %.2f ns = %.1f\n", ours.c_str(), peer.c_str(), a->second, b->second,
                a->second / b->second);
  }
  std::map<std::string, double> m_medians;
};

}  // namespace

BENCHMARK(integerAdd)->Name("Integer_add")->Repetitions(5);
BENCHMARK(int128Add<Int128>)->Name("int128_add")->Repetitions(5);
BENCHMARK(int128Add<UInt128>)->Name("uint128_add")->Repetitions(5);
BENCHMARK(integerMultiply)->Name("Integer_multiply")->Repetitions(5);
BENCHMARK(int128Multiply<Int128>)->Name("int128_multiply")->Repetitions(5);
BENCHMARK(int128Multiply<UInt128>)->Name("uint128_multiply")->Repetitions(5);

int main(int argc, char** argv) {
  // glibc takes single-thread shortcuts until a second thread has existed.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
