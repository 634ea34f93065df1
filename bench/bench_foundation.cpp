// Pooled allocation of small objects against the heap, on 1 and 4 threads, and String
// construction, append and compare against std::string.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <thread>

#include "base/falloc/alloc_pool.h"
#include "base/str/string.h"

namespace {

constexpr int kBatch = 64;

// Objects of N bytes with a vtable, as the framework's pooled classes are.
template <std::size_t N>
struct PooledObject : CAllocPool<> {
  char payload[N - sizeof(void*)];
};
template <std::size_t N>
struct HeapObject {
  virtual ~HeapObject() = default;
  char payload[N - sizeof(void*)];
};

template <class T>
void allocFree(benchmark::State& state) {
  std::array<T*, kBatch> objects{};
  for (auto _ : state) {
    for (auto& p : objects) p = new T;
    benchmark::DoNotOptimize(objects.data());
    for (auto* p : objects) delete p;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

#define QVX_ALLOC_BENCH(N)                                                    \
  BENCHMARK(allocFree<PooledObject<N>>)->Name("Pool/" #N)->Threads(1)->Threads(4); \
  BENCHMARK(allocFree<HeapObject<N>>)->Name("Heap/" #N)->Threads(1)->Threads(4);
QVX_ALLOC_BENCH(16)
QVX_ALLOC_BENCH(32)
QVX_ALLOC_BENCH(64)
QVX_ALLOC_BENCH(120)
#undef QVX_ALLOC_BENCH

const char* const kText = "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia";

template <class S>
void construct(benchmark::State& state) {
  for (auto _ : state) {
    S s(kText);
    benchmark::DoNotOptimize(s);
  }
}

template <class S>
void append(benchmark::State& state) {
  for (auto _ : state) {
    S s;
    for (int i = 0; i < 100; ++i) s += 'x';
    s += kText;
    benchmark::DoNotOptimize(s);
  }
}

int compareOf(const String& a, const String& b) { return compare(a, b); }
int compareOf(const std::string& a, const std::string& b) { return a.compare(b); }

template <class S>
void compareTexts(benchmark::State& state) {
  S a("configuration\\structure\\member_0001");
  S b("configuration\\structure\\member_0002");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(compareOf(a, b));
  }
}

BENCHMARK(construct<String>)->Name("String/construct");
BENCHMARK(construct<std::string>)->Name("std::string/construct");
BENCHMARK(append<String>)->Name("String/append");
BENCHMARK(append<std::string>)->Name("std::string/append");
BENCHMARK(compareTexts<String>)->Name("String/compare");
BENCHMARK(compareTexts<std::string>)->Name("std::string/compare");

}  // namespace

int main(int argc, char** argv) {
  // glibc's allocator takes single-thread shortcuts until a second thread has existed.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
