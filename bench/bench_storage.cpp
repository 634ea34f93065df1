// The storage foundation beside its peers, each pair in the same run, with the ratio of the
// medians printed at the end:
// - a memory section (FsSecClMem) taking 8 MiB of binary writes in 64 KiB pieces, beside
//   memcpy of the same pieces (ratio: throughput, ours / memcpy's);
// - saving a compound file of 100 sections of 4 KiB and one stream of 10 MiB through our
//   IStorage with a default (durable) Commit, beside libgsf writing the same file followed by
//   fsync of the file and its folder; loading it (every stream read), beside libgsf reading;
// - unpacking a gzip-compressed AcX file of 4 MiB in place, beside zlib inflating it into one
//   buffer, one write of a temporary file and a rename (ratio: throughput).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/cm/acx_file_system.h"
#include "base/fs/fs_mem.h"
#include "platform/storage.h"

#if __has_include(<gsf/gsf.h>)
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
// Defined only where the libgsf headers are found. Without it the libgsf functions and benchmarks
// are not compiled, their medians never arrive, and printRatios leaves out the two compound file
// rows.
#define QVX_BENCH_GSF 1
#endif

namespace {

constexpr int kSections = 100;
// In the compound file format, streams shorter than 4096 bytes go into the mini stream; a section
// sits exactly at that cutoff and so takes ordinary sectors.
constexpr size_t kSectionSize = 4096;
constexpr size_t kBigSize = 10u << 20;
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Built on the first call and kept for the whole run. The sections read overlapping windows 64
// bytes apart: the last starts at 99 * 64 = 6336 and ends at 10432, well inside the 10 MiB.
const std::vector<unsigned char>& payload() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(kBigSize);
    // 131 is odd, so the product alone would repeat every 256 bytes; the shifted term adds 1 per 4
    // KiB block, so neighbouring blocks differ. Byte 0 is 0, byte 1 is 131 and byte 4096 is 1.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    return b;
  }();
  return bytes;
}

std::string sectionName(int i) { return "section" + std::to_string(i); }
// Widens char by char, which is right for ASCII only; the names and the temporary folder's path
// must keep to that.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string benchPath(const char* tag) {
  // One random number per process keeps runs at the same time off each other's files; the tag
  // keeps the benchmarks of one run apart.
  static const std::string run = std::to_string(std::random_device{}());
  return (std::filesystem::temp_directory_path() / ("bench_storage_" + std::string(tag) + "_" + run + ".stg")).string();
}

bool saveOurs(const std::string& path) {
  IStorage* stg = nullptr;
  if (FAILED(StgCreateDocfile(wide(path).c_str(), kRW | STGM_CREATE, 0, &stg))) return false;
  const auto& data = payload();
  bool ok = true;
  // The first failure ends the loop through `ok`, and the later steps are then skipped by the
  // short circuit, but the storage is still released.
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

// Returns the bytes read, 0 if the file can't be opened. A stream that doesn't open adds nothing,
// so the caller finds any loss by comparing the sum with kFileBytes.
size_t loadOurs(const std::string& path) {
  IStorage* stg = nullptr;
  if (FAILED(StgOpenStorage(wide(path).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg))) return 0;
  // Sized for the largest stream and shared by all reads. It is allocated within the measured
  // time, as in loadGsf, so both sides bear that cost.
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

// 100 * 4096 + 10,485,760 = 10,895,360 bytes of stream content, without the format's own overhead;
// both loaders must reach exactly this sum.
constexpr size_t kFileBytes = kSections * kSectionSize + kBigSize;

void BM_LoadOurs(benchmark::State& state) {
  std::string path = benchPath("ours_load");
  // Written before the loop, so outside the time. A failed save shows up as a wrong sum in the
  // first load.
  saveOurs(path);
  for (auto _ : state)
    if (loadOurs(path) != kFileBytes) state.SkipWithError("load failed");
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond);

#ifdef QVX_BENCH_GSF
bool saveGsf(const std::string& path) {
  GsfOutput* out = gsf_output_stdio_new(path.c_str(), nullptr);
  if (out == nullptr) return false;
  // 512-byte sectors and 64-byte mini sectors, the usual sizes of the format.
  GsfOutfile* ole = gsf_outfile_msole_new_full(out, 512, 64);
  const auto& data = payload();
  for (int i = 0; i < kSections; ++i) {
    GsfOutput* s = gsf_outfile_new_child(ole, sectionName(i).c_str(), FALSE);
    // The same windows of the payload as in saveOurs, so both files carry the same stream
    // contents.
    gsf_output_write(s, kSectionSize, data.data() + i * 64);
    gsf_output_close(s);
    g_object_unref(s);
  }
  GsfOutput* big = gsf_outfile_new_child(ole, "big", FALSE);
  gsf_output_write(big, kBigSize, data.data());
  gsf_output_close(big);
  g_object_unref(big);
  bool ok = gsf_output_close(GSF_OUTPUT(ole));  // closes `out` as well
  g_object_unref(ole);
  g_object_unref(out);
  return ok;
}

// As durable as our default Commit: the file and its folder reach the disk.
bool syncFileAndFolder(const std::string& path) {
  // A read-only descriptor is enough: fsync flushes the file's data, whichever descriptor wrote
  // it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  ::close(fd);
  // Syncing the file doesn't cover its entry in the folder; without this step a new file could be
  // missing after a crash although its data reached the disk.
  int dir = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // fsync stands before `ok`, so the folder is synced even when syncing the file failed, and
  // either failure is returned.
  ok = fsync(dir) == 0 && ok;
  ::close(dir);
  return ok;
}

size_t loadGsf(const std::string& path) {
  GsfInput* in = gsf_input_stdio_new(path.c_str(), nullptr);
  if (in == nullptr) return 0;
  GsfInfile* ole = gsf_infile_msole_new(in, nullptr);
  size_t total = 0;
  std::vector<unsigned char> buf(kBigSize);
  // Goes through the children by index, where loadOurs opens them by name. If the file can't be
  // parsed, `ole` is null, n is 0 and the sum stays 0.
  for (int i = 0, n = ole ? gsf_infile_num_children(ole) : 0; i < n; ++i) {
    GsfInput* s = gsf_infile_child_by_index(ole, i);
    // The read goes straight into `buf`, so no child may exceed kBigSize; that holds for the files
    // saveGsf writes.
    size_t size = static_cast<size_t>(gsf_input_size(s));
    if (gsf_input_read(s, size, buf.data())) total += size;
    g_object_unref(s);
  }
  if (ole) g_object_unref(ole);
  g_object_unref(in);
  return total;
}

// Not in the ratio table: set beside BM_SaveGsfDurable, it shows how much of the time goes to the
// two fsync calls.
void BM_SaveGsfAlone(benchmark::State& state) {
  std::string path = benchPath("gsf");
  for (auto _ : state)
    if (!saveGsf(path)) state.SkipWithError("save failed");
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveGsfAlone)->Unit(benchmark::kMillisecond);

void BM_SaveGsfDurable(benchmark::State& state) {
  std::string path = benchPath("gsf_durable");
  for (auto _ : state)
    if (!saveGsf(path) || !syncFileAndFolder(path)) state.SkipWithError("save failed");
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveGsfDurable)->Unit(benchmark::kMillisecond);

void BM_LoadGsfAlone(benchmark::State& state) {
  std::string path = benchPath("gsf_load");
  // Each loader reads the file its own library wrote, so a difference in layout is part of the
  // comparison.
  saveGsf(path);
  for (auto _ : state)
    if (loadGsf(path) != kFileBytes) state.SkipWithError("load failed");
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadGsfAlone)->Unit(benchmark::kMillisecond);
#endif

// ---- memory section ---------------------------------------------------------------------

constexpr size_t kSectionTotal = 8u << 20;
constexpr size_t kPieceSize = 64u << 10;

void BM_SectionWriteOurs(benchmark::State& state) {
  const auto& data = payload();
  for (auto _ : state) {
    // A fresh section for each iteration, so its growth from empty and its destruction count. The
    // memcpy side copies into a buffer allocated and zeroed once before the loop.
    FsSecClMem s;
    s.setBinary(true);
    for (size_t at = 0; at < kSectionTotal; at += kPieceSize) s.writeBytes(data.data() + at, kPieceSize);
    // Checked once after all 128 pieces, so the check adds next to nothing to the time.
    if (s.getError() != FS_SEC_OK || s.getSize() != kSectionTotal) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSectionTotal));
}
BENCHMARK(BM_SectionWriteOurs)->Unit(benchmark::kMicrosecond);

void BM_SectionWriteMemcpy(benchmark::State& state) {
  const auto& data = payload();
  std::vector<unsigned char> target(kSectionTotal);
  for (auto _ : state) {
    for (size_t at = 0; at < kSectionTotal; at += kPieceSize) std::memcpy(target.data() + at, data.data() + at, kPieceSize);
    // A compiler barrier: memory counts as read here, so the copies aren't dropped as unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSectionTotal));
}
BENCHMARK(BM_SectionWriteMemcpy)->Unit(benchmark::kMicrosecond);

// ---- AcX unpacking ------------------------------------------------------------------------

constexpr size_t kAcxSize = 4u << 20;

// 4 MiB of tag-like records, gzip-compressed as the installations ship them.
const std::string& packedAcx() {
  // Packed on the first call, which both benchmarks make while the timing is paused.
  static const std::string bytes = [] {
    std::string plain;
    plain.reserve(kAcxSize);
    // The seed is fixed and the standard defines this generator's sequence, so the plain text is
    // the same in every run.
    std::mt19937 rng(7);
    while (plain.size() < kAcxSize) {
      plain += "TAG" + std::to_string(rng() % 5000) + "\x01value=" + std::to_string(rng()) + ";";
    }
    // The loop overshoots by part of a record; the cut makes it exactly 4 MiB, the size the
    // throughput is reckoned with.
    plain.resize(kAcxSize);
    std::string packed;
    z_stream z{};
    // Adding 16 to the window bits selects the gzip wrapper instead of zlib's; its trailer is what
    // unpackPeer takes the size from.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound covers the worst case for these settings, so a single deflate call with Z_FINISH
    // can take all the input.
    packed.resize(deflateBound(&z, plain.size()));
    z.next_in = reinterpret_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    // Cuts off the unused rest of the bound; the gzip trailer has to be the last bytes of the
    // file.
    packed.resize(z.total_out);
    deflateEnd(&z);
    return packed;
  }();
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the file is completely written
  // before the caller resumes the timing.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The peer: read once, inflate into a buffer sized from the trailer, write once, rename.
bool unpackPeer(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (packed.size() < 4) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(packed.data() + packed.size() - 4);
  // The trailer's last four bytes hold the plain size, low byte first: 4 MiB is 00 00 40 00, and
  // 0x40 << 16 = 4,194,304. The top byte is widened first, as shifting it as an int could
  // overflow.
  uLong size = t[0] | (t[1] << 8) | (t[2] << 16) | (uLong{t[3]} << 24);
  // Plain new[] leaves the bytes unset, so the peer doesn't pay for zeroing a buffer it is about
  // to fill.
  std::unique_ptr<unsigned char[]> plain(new unsigned char[size]);
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = plain.get();
  z.avail_out = static_cast<uInt>(size);
  // Z_STREAM_END in one call means that all the output fitted and the trailer's checksum and
  // length agreed.
  bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END;
  inflateEnd(&z);
  std::string temp = path + ".tmp";
  // The "x" makes fopen fail if the temporary file already exists, instead of overwriting it.
  std::FILE* out = std::fopen(temp.c_str(), "wbx");
  if (out == nullptr) return false;
  ok = std::fwrite(plain.get(), 1, size, out) == size && ok;
  // Buffered data may be written only on closing, so a full disk can show up here first. The call
  // stands before `ok` so that the file is closed in any case.
  ok = std::fclose(out) == 0 && ok;
  // The temporary file lies in the same folder, so the rename stays within one file system and
  // replaces the packed file in one step.
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

void BM_AcxUnpackOurs(benchmark::State& state) {
  std::string path = benchPath("acx_ours");
  CAcxZFileSystem fs;
  for (auto _ : state) {
    state.PauseTiming();
    // Unpacking replaces the packed file with the plain one, so each iteration needs it written
    // anew, outside the time.
    writeFile(path, packedAcx());
    state.ResumeTiming();
    if (!fs.unpackInPlace(path.c_str())) state.SkipWithError("unpack failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAcxSize));
  std::remove(path.c_str());
}
BENCHMARK(BM_AcxUnpackOurs)->Unit(benchmark::kMicrosecond);

void BM_AcxUnpackZlib(benchmark::State& state) {
  std::string path = benchPath("acx_zlib");
  for (auto _ : state) {
    state.PauseTiming();
    writeFile(path, packedAcx());
    state.ResumeTiming();
    if (!unpackPeer(path)) state.SkipWithError("unpack failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAcxSize));
  std::remove(path.c_str());
}
BENCHMARK(BM_AcxUnpackZlib)->Unit(benchmark::kMicrosecond);

// ---- ratios -------------------------------------------------------------------------------

// Keeps each benchmark's median (or its only run) in seconds for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // A failed benchmark gets no entry, so its row is left out rather than compared with a
      // meaningless time.
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const std::string name = r.run_name.function_name;
      // With repetitions, the first run holds the place until the median overwrites it; other
      // aggregates, such as the mean, are passed over. Times come in the benchmark's own unit, and
      // the multiplier is units per second: 250 us / 1e6 = 0.00025 s.
      if (median || (r.run_type == Run::RT_Iteration && medians_.count(name) == 0))
        medians_[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& medians() const { return medians_; }

 private:
  std::map<std::string, double> medians_;
};

struct Row {
  const char* work;
  const char* ours;
  const char* peer;
  bool throughput;  // ratio of throughputs (peer time / our time), else of times
  // A lower bound for throughput rows, an upper bound for time rows.
  double goal;
};

void printRatios(const std::map<std::string, double>& medians) {
  const Row rows[] = {
      {"FsSecClMem binary writes, 8 MiB in 64 KiB pieces", "BM_SectionWriteOurs", "BM_SectionWriteMemcpy", true, 0.5},
      {"compound file save (durable peer)", "BM_SaveOurs", "BM_SaveGsfDurable", false, 1.0},
      {"compound file load", "BM_LoadOurs", "BM_LoadGsfAlone", false, 1.0},
      {"AcX unpack in place, 4 MiB", "BM_AcxUnpackOurs", "BM_AcxUnpackZlib", true, 0.95},
  };
  std::printf("\n%-50s %12s %12s %8s %s\n", "work (median)", "ours ms", "peer ms", "ratio", "goal");
  for (const Row& r : rows) {
    auto a = medians.find(r.ours), b = medians.find(r.peer);
    // Either side can be absent, after a filter on the command line, an error, or a build without
    // libgsf.
    if (a == medians.end() || b == medians.end()) continue;
    // Ours 0.5 ms beside a peer's 0.4 ms gives a throughput ratio of 0.8, which meets a goal of
    // 0.5; as times, ours 30 ms beside 40 ms gives 0.75, which meets 1.0.
    double ratio = r.throughput ? b->second / a->second : a->second / b->second;
    bool met = r.throughput ? ratio >= r.goal : ratio <= r.goal;
    std::printf("%-50s %12.3f %12.3f %7.2fx %s %.2fx (%s)\n", r.work, a->second * 1e3, b->second * 1e3, ratio,
                r.throughput ? "throughput >=" : "time <=", r.goal, met ? "met" : "NOT met");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // glibc takes single-thread shortcuts (no atomic reference counts, no locks in malloc)
  // until a second thread has existed; the system always runs threads, so measure that way.
  std::thread([] {}).join();
  // Takes the library's own flags out of argv, so whatever is left is unknown and ends the program
  // before anything runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Needs the finished run, as the reporter gathers the medians during it. A missed goal shows
  // only in the table; the exit code stays 0.
  printRatios(reporter.medians());
  benchmark::Shutdown();
  return 0;
}
