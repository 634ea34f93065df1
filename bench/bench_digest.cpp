// MD5 through CCoBufferedHash against libcrypto's EVP MD5 alone: a whole digest of 16 bytes
// (a typical content version), and 1 MiB fed in small pieces (typical configuration values)
// and in large ones. The buffered hasher should cost little over the bare digest for large
// pieces and save per-call overhead for small ones.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "bench_pairs.h"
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

// One digest of 16 bytes from start to GUID, hasher created and dropped each time.
void bufferedHashOf16(benchmark::State& state) {
  const BYTE* bytes = data().data();
  for (auto _ : state) {
    CCoBufferedHash hash;
    hash.addData(bytes, 16);
    GUID guid{};
    if (!hash.getHashAsGUID(&guid)) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(guid);
  }
}

void opensslMd5Of16(benchmark::State& state) {
  const BYTE* bytes = data().data();
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex2(ctx, md5, nullptr);
    EVP_DigestUpdate(ctx, bytes, 16);
    unsigned char out[16];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(md5);
}

}  // namespace

BENCHMARK(bufferedHashOf16)->Name("CCoBufferedHash/digestOf16");
BENCHMARK(opensslMd5Of16)->Name("OpenSSL_MD5/digestOf16");
BENCHMARK(bufferedHash)->Name("CCoBufferedHash/1MiB")->Arg(16)->Arg(65536);
BENCHMARK(opensslMd5)->Name("OpenSSL_MD5/1MiB")->Arg(16)->Arg(65536);

int main(int argc, char** argv) {
  return bench_pairs::runAndCompare(
      argc, argv,
      {{"CCoBufferedHash digest of 16 bytes / OpenSSL EVP MD5", "CCoBufferedHash/digestOf16", "OpenSSL_MD5/digestOf16",
        1.3}});
}
