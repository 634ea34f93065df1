// The symbol table beside a plain hash map, each pair in the same run, with the ratio of the
// medians printed at the end:
// - looking up each of 10,000 names in a table of 10,000 entries (getEntryIDByName in the
//   entries' own scope, and findVisibleEntryID from a nested scope), beside
//   std::unordered_map<std::string, uint32_t>::find over the same names, in the order of
//   entering and in a fixed random order (goal for both: 1.5x, also on a loaded machine);
// - saving the table as a binary section and loading it again (per entry: items/s), beside
//   writing the names and IDs of the hash map into a byte string and parsing them back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "bench_pairs.h"

namespace {

constexpr int kEntries = 10000;

const std::vector<std::string>& names() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kEntries; ++i) v.push_back("Variable_" + std::to_string(i * 7919 % 100003));
    return v;
  }();
  return list;
}

// The positions of the names in a fixed random order: a lookup's memory is not the one
// after the last lookup's, as it is for the names in the order they were entered.
const std::vector<size_t>& shuffled() {
  static const std::vector<size_t> order = [] {
    std::vector<size_t> v(kEntries);
    std::iota(v.begin(), v.end(), size_t{0});
    std::shuffle(v.begin(), v.end(), std::mt19937(79));
    return v;
  }();
  return order;
}

// Entries spread over 10 validity ranges and 10 name ranges below the global ones.
struct Built {
  StSymbTable table;
  std::vector<StRangeID> vrs;
  std::vector<StRangeID> nrs;
};

std::unique_ptr<Built> build() {
  auto b = std::make_unique<Built>();
  b->vrs.push_back(StRangeID::zero);
  b->nrs.push_back(StRangeID::zero);
  for (int i = 0; i < 10; ++i) {
    b->vrs.push_back(b->table.addValidityRange(StRangeID::zero));
    b->nrs.push_back(b->table.addNameRange(StRangeID::zero));
  }
  const auto& list = names();
  for (int i = 0; i < kEntries; ++i) {
    String name(list[static_cast<size_t>(i)].c_str());
    StSyBaseSymbEntry* e = nullptr;
    const LONG kind = i % 5 == 0 ? ST_KIND_CONST : ST_KIND_GLOBVAR;
    const StSymbEntryID id = b->table.createEntry(&name, b->vrs[static_cast<size_t>(i % 11)],
                                                  b->nrs[static_cast<size_t>(i % 11)], kind, e);
    b->table.registerEntryInRanges(id);
    e->setTypeID(StTypeID{8});
  }
  return b;
}

Built& shared() {
  static std::unique_ptr<Built> b = build();
  return *b;
}

const std::unordered_map<std::string, uint32_t>& peerMap() {
  static const std::unordered_map<std::string, uint32_t> map = [] {
    std::unordered_map<std::string, uint32_t> m;
    for (size_t i = 0; i < names().size(); ++i) m.emplace(names()[i], static_cast<uint32_t>(i));
    return m;
  }();
  return map;
}

const std::vector<size_t>& entered() {
  static const std::vector<size_t> order = [] {
    std::vector<size_t> v(kEntries);
    std::iota(v.begin(), v.end(), size_t{0});
    return v;
  }();
  return order;
}

// Every name looked up once per iteration, in the given order, by lookup(position).
template <class Lookup>
void lookUpAll(benchmark::State& state, const std::vector<size_t>& order, Lookup lookup) {
  for (auto _ : state) {
    for (size_t i : order) benchmark::DoNotOptimize(lookup(i));
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void symtabExact(benchmark::State& state, const std::vector<size_t>& order) {
  Built& b = shared();
  const auto& list = names();
  lookUpAll(state, order, [&](size_t i) { return b.table.getEntryIDByName(list[i], b.vrs[i % 11], b.nrs[i % 11]); });
}

void symtabVisible(benchmark::State& state, const std::vector<size_t>& order) {
  Built& b = shared();
  const auto& list = names();
  lookUpAll(state, order, [&](size_t i) { return b.table.findVisibleEntryID(list[i], b.vrs[i % 11], b.nrs[i % 11]); });
}

void peerHash(benchmark::State& state, const std::vector<size_t>& order) {
  const auto& map = peerMap();
  const auto& list = names();
  lookUpAll(state, order, [&](size_t i) { return map.find(list[i]); });
}

void BM_SymtabLookupExact(benchmark::State& state) { symtabExact(state, entered()); }
void BM_SymtabLookupVisible(benchmark::State& state) { symtabVisible(state, entered()); }
void BM_PeerHashLookup(benchmark::State& state) { peerHash(state, entered()); }
void BM_SymtabLookupExactRandom(benchmark::State& state) { symtabExact(state, shuffled()); }
void BM_SymtabLookupVisibleRandom(benchmark::State& state) { symtabVisible(state, shuffled()); }
void BM_PeerHashLookupRandom(benchmark::State& state) { peerHash(state, shuffled()); }

void BM_SymtabBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build());
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_SymtabSaveLoad(benchmark::State& state) {
  Built& b = shared();
  for (auto _ : state) {
    FsSecClMem s;
    s.setBinary(true);
    s << b.table;
    s.seek(0, 0);
    StSymbTable back;
    s >> back;
    if (back.getEntryCount() != static_cast<size_t>(kEntries)) state.SkipWithError("load lost entries");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PeerHashSaveLoad(benchmark::State& state) {
  const auto& map = peerMap();
  for (auto _ : state) {
    std::string bytes;
    for (const auto& [name, id] : map) {
      const uint32_t len = static_cast<uint32_t>(name.size());
      bytes.append(reinterpret_cast<const char*>(&len), 4).append(name).append(reinterpret_cast<const char*>(&id), 4);
    }
    std::unordered_map<std::string, uint32_t> back;
    for (size_t at = 0; at < bytes.size();) {
      uint32_t len = 0, id = 0;
      std::memcpy(&len, bytes.data() + at, 4);
      std::string name(bytes.data() + at + 4, len);
      std::memcpy(&id, bytes.data() + at + 4 + len, 4);
      back.emplace(std::move(name), id);
      at += 8 + len;
    }
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

BENCHMARK(BM_SymtabLookupExact);
BENCHMARK(BM_SymtabLookupVisible);
BENCHMARK(BM_PeerHashLookup);
BENCHMARK(BM_SymtabLookupExactRandom);
BENCHMARK(BM_SymtabLookupVisibleRandom);
BENCHMARK(BM_PeerHashLookupRandom);
BENCHMARK(BM_SymtabBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymtabSaveLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerHashSaveLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return bench_pairs::runAndCompare(
      argc, argv,
      {{"lookup by name, own scope (10,000 names)", "BM_SymtabLookupExact", "BM_PeerHashLookup", 1.5},
       {"lookup by name, visible from scope (10,000 names)", "BM_SymtabLookupVisible", "BM_PeerHashLookup", 1.5},
       {"lookup by name, own scope, random order", "BM_SymtabLookupExactRandom", "BM_PeerHashLookupRandom", 1.5},
       {"lookup by name, visible, random order", "BM_SymtabLookupVisibleRandom", "BM_PeerHashLookupRandom", 1.5},
       {"save + load 10,000 entries (binary section)", "BM_SymtabSaveLoad", "BM_PeerHashSaveLoad", 50.0}});
}
