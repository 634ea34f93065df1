// Saving and loading a compound file of 100 sections of 4 KiB and one stream of 10 MiB,
// through our IStorage and, beside it, with libgsf alone (the codec underneath), so that the
// cost of the storage layer shows as the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage.h"

#if __has_include(<gsf/gsf.h>)
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#define QVX_BENCH_GSF 1
#endif

namespace {

constexpr int kSections = 100;
constexpr size_t kSectionSize = 4096;
constexpr size_t kBigSize = 10u << 20;
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

const std::vector<unsigned char>& payload() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(kBigSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    return b;
  }();
  return bytes;
}

std::string sectionName(int i) { return "section" + std::to_string(i); }
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string benchPath(const char* tag) {
  static const std::string run = std::to_string(std::random_device{}());
  return (std::filesystem::temp_directory_path() / ("bench_storage_" + std::string(tag) + "_" + run + ".stg")).string();
}

bool saveOurs(const std::string& path) {
  IStorage* stg = nullptr;
  if (FAILED(StgCreateDocfile(wide(path).c_str(), kRW | STGM_CREATE, 0, &stg))) return false;
  const auto& data = payload();
  bool ok = true;
  for (int i = 0; i < kSections && ok; ++i) {
    IStream* s = nullptr;
    ok = SUCCEEDED(stg->CreateStream(wide(sectionName(i)).c_str(), kRW, 0, 0, &s)) &&
         SUCCEEDED(s->Write(data.data() + i * 64, kSectionSize, nullptr));
    if (s) s->Release();
  }
  IStream* big = nullptr;
  ok = ok && SUCCEEDED(stg->CreateStream(u"big", kRW, 0, 0, &big)) &&
       SUCCEEDED(big->Write(data.data(), static_cast<ULONG>(kBigSize), nullptr));
  if (big) big->Release();
  ok = ok && SUCCEEDED(stg->Commit(STGC_DEFAULT));
  stg->Release();
  return ok;
}

size_t loadOurs(const std::string& path) {
  IStorage* stg = nullptr;
  if (FAILED(StgOpenStorage(wide(path).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg))) return 0;
  std::vector<unsigned char> buf(kBigSize);
  size_t total = 0;
  auto readAll = [&](const std::u16string& name) {
    IStream* s = nullptr;
    if (FAILED(stg->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s))) return;
    ULONG got = 0;
    s->Read(buf.data(), static_cast<ULONG>(buf.size()), &got);
    total += got;
    s->Release();
  };
  for (int i = 0; i < kSections; ++i) readAll(wide(sectionName(i)));
  readAll(u"big");
  stg->Release();
  return total;
}

void BM_SaveOurs(benchmark::State& state) {
  std::string path = benchPath("ours");
  for (auto _ : state)
    if (!saveOurs(path)) state.SkipWithError("save failed");
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveOurs)->Unit(benchmark::kMillisecond);

void BM_LoadOurs(benchmark::State& state) {
  std::string path = benchPath("ours_load");
  saveOurs(path);
  for (auto _ : state) benchmark::DoNotOptimize(loadOurs(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond);

#ifdef QVX_BENCH_GSF
bool saveGsf(const std::string& path) {
  GsfOutput* out = gsf_output_stdio_new(path.c_str(), nullptr);
  if (out == nullptr) return false;
  GsfOutfile* ole = gsf_outfile_msole_new_full(out, 512, 64);
  const auto& data = payload();
  for (int i = 0; i < kSections; ++i) {
    GsfOutput* s = gsf_outfile_new_child(ole, sectionName(i).c_str(), FALSE);
    gsf_output_write(s, kSectionSize, data.data() + i * 64);
    gsf_output_close(s);
    g_object_unref(s);
  }
  GsfOutput* big = gsf_outfile_new_child(ole, "big", FALSE);
  gsf_output_write(big, kBigSize, data.data());
  gsf_output_close(big);
  g_object_unref(big);
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  gsf_output_close(out);
  g_object_unref(out);
  return true;
}

size_t loadGsf(const std::string& path) {
  GsfInput* in = gsf_input_stdio_new(path.c_str(), nullptr);
  if (in == nullptr) return 0;
  GsfInfile* ole = gsf_infile_msole_new(in, nullptr);
  size_t total = 0;
  std::vector<unsigned char> buf(kBigSize);
  for (int i = 0, n = ole ? gsf_infile_num_children(ole) : 0; i < n; ++i) {
    GsfInput* s = gsf_infile_child_by_index(ole, i);
    size_t size = static_cast<size_t>(gsf_input_size(s));
    if (gsf_input_read(s, size, buf.data())) total += size;
    g_object_unref(s);
  }
  if (ole) g_object_unref(ole);
  g_object_unref(in);
  return total;
}

void BM_SaveGsfAlone(benchmark::State& state) {
  std::string path = benchPath("gsf");
  for (auto _ : state)
    if (!saveGsf(path)) state.SkipWithError("save failed");
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveGsfAlone)->Unit(benchmark::kMillisecond);

void BM_LoadGsfAlone(benchmark::State& state) {
  std::string path = benchPath("gsf_load");
  saveGsf(path);
  for (auto _ : state) benchmark::DoNotOptimize(loadGsf(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadGsfAlone)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  // glibc takes single-thread shortcuts (no atomic reference counts, no locks in malloc)
  // until a second thread has existed; the system always runs threads, so measure that way.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
