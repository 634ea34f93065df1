// MD5 of 1 MiB through CCoBufferedHash against libcrypto's MD5 alone, fed in small pieces
// (typical configuration values) and in large ones. The buffered hasher should cost little
// over the bare digest for large pieces and save per-call overhead for small ones.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <thread>
#include <vector>

#include "co/tools/co_crypthash.h"

namespace {

constexpr size_t kTotal = 1 << 20;

const std::vector<BYTE>& data() {
  static const std::vector<BYTE> bytes = [] {
    std::vector<BYTE> b(kTotal);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 131 + 7);
    return b;
  }();
  return bytes;
}

void bufferedHash(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  const std::vector<BYTE>& bytes = data();
  for (auto _ : state) {
    CCoBufferedHash hash;
    for (size_t at = 0; at < kTotal; at += piece) hash.addData(bytes.data() + at, static_cast<DWORD>(piece));
    GUID guid{};
    if (!hash.getHashAsGUID(&guid)) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(guid);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void opensslMd5(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  const std::vector<BYTE>& bytes = data();
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex2(ctx, md5, nullptr);
    for (size_t at = 0; at < kTotal; at += piece) EVP_DigestUpdate(ctx, bytes.data() + at, piece);
    unsigned char out[16];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md5);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

}  // namespace

BENCHMARK(bufferedHash)->Name("CCoBufferedHash")->Arg(16)->Arg(65536)->Repetitions(5);
BENCHMARK(opensslMd5)->Name("OpenSSL_MD5")->Arg(16)->Arg(65536)->Repetitions(5);

int main(int argc, char** argv) {
  // glibc takes single-thread shortcuts until a second thread has existed.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
