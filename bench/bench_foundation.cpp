// Pooled allocation of small objects against the heap, on 1 and 4 threads, and String
// construction, append, compare and the regular-expression forms against std::string with
// Boost.Regex. The table at the end gives each ratio to its peer with the goal.
#include <benchmark/benchmark.h>

#include <array>
#include <list>
#include <string>
#include <vector>

#include "base/falloc/alloc_pool.h"
#include "base/str/string_regex.h"
#include "bench_pairs.h"

namespace {

// The row labels in pairs() spell this number out as "x64", so the two must change together.
constexpr int kBatch = 64;

// Objects of N bytes with a vtable, as the framework's pooled classes are.
template <std::size_t N>
struct PooledObject : CAllocPool<> {
  // The vtable pointer takes the first 8 bytes on a 64-bit build, so N = 16 leaves a payload of 8.
  // N must be larger than a pointer, or the array would have no elements.
  char payload[N - sizeof(void*)];
};
template <std::size_t N>
struct HeapObject {
  // The virtual destructor gives this type its vtable pointer, so it matches the pooled object in
  // size and in how it is deleted.
  virtual ~HeapObject() = default;
  char payload[N - sizeof(void*)];
};

// A batch of objects created, then deleted: the pattern of building and dropping a table.
template <class T>
void allocFree(benchmark::State& state) {
  std::array<T*, kBatch> objects{};
  for (auto _ : state) {
    for (auto& p : objects) p = new T;
    // Letting the pointers escape keeps the compiler from removing the new and delete pairs
    // altogether.
    benchmark::DoNotOptimize(objects.data());
    // Deletes in creation order, so the oldest object goes back first rather than the newest.
    for (auto* p : objects) delete p;
  }
  // Only the items rate is per object; the reported time stays that of a whole batch, on both
  // sides of a pair.
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// One object created and deleted at a time: a temporary.
template <class T>
void allocFreePair(benchmark::State& state) {
  for (auto _ : state) {
    T* p = new T;
    benchmark::DoNotOptimize(p);
    delete p;
  }
}

// Setting Threads adds "/threads:1" or "/threads:4" to the printed name, and pairs() looks the
// batch results up with that suffix. The single-pair forms set no thread count, so their names end
// at the size.
#define QVX_ALLOC_BENCH(N)                                                                \
  BENCHMARK(allocFree<PooledObject<N>>)->Name("Pool/" #N)->Threads(1)->Threads(4);        \
  BENCHMARK(allocFree<HeapObject<N>>)->Name("Heap/" #N)->Threads(1)->Threads(4);          \
  BENCHMARK(allocFreePair<PooledObject<N>>)->Name("PoolPair/" #N);                        \
  BENCHMARK(allocFreePair<HeapObject<N>>)->Name("HeapPair/" #N);
QVX_ALLOC_BENCH(16)
QVX_ALLOC_BENCH(32)
QVX_ALLOC_BENCH(64)
QVX_ALLOC_BENCH(120)
#undef QVX_ALLOC_BENCH

const char* const kText31 = "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia";
// Both texts are too long for the in-object buffer of the common std::string implementations, so
// the peer allocates for each of them.
const char* const kText60 = "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\Settings\\Trace\\debug-trace\\1";

template <class S>
void construct31(benchmark::State& state) {
  for (auto _ : state) {
    S s(kText31);
    benchmark::DoNotOptimize(s);
  }
}

template <class S>
void construct60(benchmark::State& state) {
  for (auto _ : state) {
    S s(kText60);
    benchmark::DoNotOptimize(s);
  }
}

// Grows from empty to 1000 characters without reserving, so the cost of each regrowth is part of
// the figure.
template <class S>
void append(benchmark::State& state) {
  for (auto _ : state) {
    S s;
    for (int i = 0; i < 100; ++i) s += "0123456789";
    benchmark::DoNotOptimize(s);
  }
}

// Two overloads let one template call the free compare() for String and the member function for
// std::string.
int compareOf(const String& a, const String& b) { return compare(a, b); }
int compareOf(const std::string& a, const std::string& b) { return a.compare(b); }

template <class S>
void compareTexts(benchmark::State& state) {
  // Both texts have 35 characters and differ only in the last, so neither length nor an early
  // mismatch can settle the comparison.
  S a("configuration\\structure\\member_0001");
  S b("configuration\\structure\\member_0002");
  for (auto _ : state) {
    // Makes the compiler treat a as possibly changed, so it cannot compute the comparison once and
    // reuse it.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(compareOf(a, b));
  }
}

BENCHMARK(construct31<String>)->Name("String/construct/31");
BENCHMARK(construct31<std::string>)->Name("std::string/construct/31");
BENCHMARK(construct60<String>)->Name("String/construct/60");
BENCHMARK(construct60<std::string>)->Name("std::string/construct/60");
BENCHMARK(append<String>)->Name("String/append");
BENCHMARK(append<std::string>)->Name("std::string/append");
BENCHMARK(compareTexts<String>)->Name("String/compare");
BENCHMARK(compareTexts<std::string>)->Name("std::string/compare");

// A member list as configuration texts hold them: 24 names separated by commas and blanks.
const char* const kList =
    "alpha, beta_1,gamma ,  delta, epsilon,zeta, eta_max,theta, iota ,kappa, lambda,mu, "
    "nu, xi_2,omicron, pi, rho ,sigma, tau,upsilon, phi,chi, psi_10, omega";
// Compiled on the first call and then shared by both sides, so pattern compilation does not weigh
// on each iteration.
const boost::regex& nameRegex() {
  static const boost::regex re("[A-Za-z_][A-Za-z0-9_]*");
  return re;
}
const boost::regex& commaRegex() {
  // The blanks around a comma belong to the separator: "gamma ,  delta" gives "gamma" and "delta"
  // without trimming.
  static const boost::regex re("\\s*,\\s*");
  return re;
}
// The list's 23 commas make 24 pieces, so this limit never cuts a split short.
constexpr int kMaxPieces = 32;

void collectString(benchmark::State& state) {
  const String text(kList);
  std::list<String> out;
  for (auto _ : state) {
    // Dropping the previous iteration's strings is timed, here and in the std::string form alike.
    out.clear();
    benchmark::DoNotOptimize(text.collectRegexMatches(out, nameRegex()));
  }
}

void collectStd(benchmark::State& state) {
  const std::string text(kList);
  std::list<std::string> out;
  for (auto _ : state) {
    out.clear();
    int n = 0;
    for (boost::sregex_iterator it(text.begin(), text.end(), nameRegex()), end; it != end; ++it, ++n)
      out.emplace_back((*it)[0].first, (*it)[0].second);
    benchmark::DoNotOptimize(n);
  }
}

void splitString(benchmark::State& state) {
  const String text(kList);
  std::array<String, kMaxPieces> pieces;
  for (auto _ : state) benchmark::DoNotOptimize(splitStringRegex(text, pieces.data(), kMaxPieces, commaRegex()));
}

// The same pieces with std::string: the text between successive separators, then the rest.
void splitStd(benchmark::State& state) {
  const std::string text(kList);
  // Kept across iterations, so assign() can reuse the capacity a piece already has.
  std::array<std::string, kMaxPieces> pieces;
  for (auto _ : state) {
    int i = 0;
    auto pos = text.begin();
    for (boost::sregex_iterator it(text.begin(), text.end(), commaRegex()), end; it != end && i < kMaxPieces; ++it) {
      pieces[static_cast<std::size_t>(i++)].assign(pos, (*it)[0].first);
      pos = (*it)[0].second;
    }
    // After the 23rd separator pos stands at "omega", which becomes piece 24. A text ending in a
    // separator would add no empty last piece.
    if (i < kMaxPieces && pos != text.end()) pieces[static_cast<std::size_t>(i++)].assign(pos, text.end());
    benchmark::DoNotOptimize(i);
  }
}

BENCHMARK(collectString)->Name("String/regexCollect");
BENCHMARK(collectStd)->Name("std::string/regexCollect");
BENCHMARK(splitString)->Name("String/regexSplit");
BENCHMARK(splitStd)->Name("std::string/regexSplit");

std::vector<bench_pairs::Pair> pairs() {
  std::vector<bench_pairs::Pair> rows;
  // These sizes must match the QVX_ALLOC_BENCH lines: a pair whose names are not found is left out
  // of the table without a message.
  for (const char* n : {"16", "32", "64", "120"}) {
    const std::string size(n);
    // A goal of 0.5 asks the pool to take at most half the heap's time; 1.0 below means no slower
    // than the peer.
    rows.push_back({"pool alloc+free x64, 1 thread, " + size + " B / new+delete", "Pool/" + size + "/threads:1",
                    "Heap/" + size + "/threads:1", 0.5});
  }
  for (const char* n : {"16", "32", "64", "120"}) {
    const std::string size(n);
    rows.push_back({"pool alloc+free single pair, " + size + " B / new+delete", "PoolPair/" + size,
                    "HeapPair/" + size, 0.5});
  }
  for (const char* n : {"16", "32", "64", "120"}) {
    const std::string size(n);
    rows.push_back({"pool alloc+free x64, 4 threads, " + size + " B / malloc+free", "Pool/" + size + "/threads:4",
                    "Heap/" + size + "/threads:4", 0.5});
  }
  rows.push_back({"String construct+destroy, 60 chars / std::string", "String/construct/60",
                  "std::string/construct/60", 1.0});
  rows.push_back({"String construct+destroy, 31 chars / std::string", "String/construct/31",
                  "std::string/construct/31", 1.0});
  rows.push_back({"String append 10 chars x100 / std::string", "String/append", "std::string/append", 1.2});
  rows.push_back({"String regex collect / Boost.Regex + std::string", "String/regexCollect",
                  "std::string/regexCollect", 1.1});
  rows.push_back({"String regex split / Boost.Regex + std::string", "String/regexSplit", "std::string/regexSplit",
                  1.1});
  return rows;
}

}  // namespace

int main(int argc, char** argv) { return bench_pairs::runAndCompare(argc, argv, pairs()); }
