/*
 * Tests the stream cipher by sending byte patterns through encryptStream and decryptStream and
 * comparing what arrives in the target stream. Most tests go through run(), which builds both
 * streams and returns the result code with the target's bytes. The round trips show that both
 * directions agree with each other, and the key derivation test compares with libcrypto so that an
 * error made in both directions cannot hide. The remaining tests cover refused parameters, failing
 * streams and the size of the reads.
 */
#include "co/tools/co_streamcipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <array>
#include <string>
#include <vector>

#include "tools_test_util.h"

using namespace tools_test;

namespace {

const std::string kKey = "caller's key data";
const BYTE* keyBytes() { return reinterpret_cast<const BYTE*>(kKey.data()); }
// Must stay below kKey: both are set at start-up in the order of their definition. The size leaves
// out the closing zero of the text.
const DWORD kKeyLength = static_cast<DWORD>(kKey.size());

struct CipherCase {
  const char* name;
  ALG_ID cipher;
  WORD keyBits;
  size_t piece;  // the cipher's working piece: 256 x block bits, or 4096 for the stream cipher
  size_t block;  // bytes; 0 for the stream cipher
};

// The block ciphers have blocks of 8 bytes, or 64 bits, and 256 x 64 gives the piece of 16384. A
// key length of 0 asks for no particular length.
const std::array<CipherCase, 5> kCiphers{{
    {"RC4", CALG_RC4, 128, 4096, 0},
    {"RC4-40", CALG_RC4, 40, 4096, 0},
    {"RC2", CALG_RC2, 128, 16384, 8},
    {"DES", CALG_DES, 0, 16384, 8},
    {"3DES", CALG_3DES, 168, 16384, 8},
}};

// The bytes are whatever the target holds after the call, also when it failed.
struct Result {
  HRESULT hr;
  std::vector<BYTE> bytes;
};

Result run(bool encrypt, const std::vector<BYTE>& input, ALG_ID cipher, WORD bits, const std::string& key = kKey) {
  CComPtr<IStream> source = streamOf(input);
  // The 50000 old bytes are more than the longest output in these tests, 32776, so a target that
  // was not cut to size would show up as a wrong length.
  CComPtr<IStream> target = streamOf(patternBytes(50000, 99));  // stale content must go
  const BYTE* k = reinterpret_cast<const BYTE*>(key.data());
  DWORD kl = static_cast<DWORD>(key.size());
  HRESULT hr = encrypt ? CCoStreamCipher::encryptStream(source, target, k, kl, CALG_MD5, cipher, bits)
                       : CCoStreamCipher::decryptStream(source, target, k, kl, CALG_MD5, cipher, bits);
  return {hr, bytesOf(target)};
}

}  // namespace

TEST(CCoStreamCipher, EveryLengthRoundTrips) {
  for (const auto& c : kCiphers) {
    // The lengths sit on both sides of a block and of a piece, where padding and the handling of
    // the last piece can go wrong.
    const std::array<size_t, 8> lengths{0, 1, 7, 8, c.piece - 1, c.piece, 2 * c.piece, 2 * c.piece + 5};
    for (size_t n : lengths) {
      SCOPED_TRACE(std::string(c.name) + " length " + std::to_string(n));
      std::vector<BYTE> plain = patternBytes(n, static_cast<unsigned>(n));
      Result enc = run(true, plain, c.cipher, c.keyBits);
      ASSERT_EQ(enc.hr, S_OK);
      if (c.block) {
        // Always finished: 1 to 8 bytes of padding, also for empty and whole-piece inputs.
        EXPECT_EQ(enc.bytes.size(), (n / c.block + 1) * c.block);
      } else {
        EXPECT_EQ(enc.bytes.size(), n);
      }
      // Shorter inputs are left out because the stream cipher could return the same bytes by
      // chance, and for length 0 it always does.
      if (n >= 8) {
        EXPECT_NE(enc.bytes, plain);
      }
      Result dec = run(false, enc.bytes, c.cipher, c.keyBits);
      ASSERT_EQ(dec.hr, S_OK);
      EXPECT_EQ(dec.bytes, plain);
    }
  }
}

TEST(CCoStreamCipher, TheKeyComesFromTheKeyData) {
  std::vector<BYTE> plain = patternBytes(100);
  Result a = run(true, plain, CALG_RC2, 128);
  Result b = run(true, plain, CALG_RC2, 128, "other key data");
  ASSERT_EQ(a.hr, S_OK);
  ASSERT_EQ(b.hr, S_OK);
  EXPECT_NE(a.bytes, b.bytes);
  // Deterministic: the same key data give the same text (no salt, zero IV).
  EXPECT_EQ(run(true, plain, CALG_RC2, 128).bytes, a.bytes);
  // The wrong key almost surely breaks the padding; it never gives the plain text back.
  Result wrong = run(false, a.bytes, CALG_RC2, 128, "other key data");
  // Success has to be allowed, since a wrongly deciphered last block can end in valid padding by
  // chance, for example in a single byte 1.
  EXPECT_TRUE(wrong.hr != S_OK || wrong.bytes != plain);
}

// RC4 combines the data with a key stream by XOR. Each run starts the same key stream from its
// beginning, so the second pass cancels the first.
TEST(CCoStreamCipher, RC4IsItsOwnInverse) {
  std::vector<BYTE> plain = patternBytes(9000);
  Result once = run(true, plain, CALG_RC4, 128);
  Result twice = run(true, once.bytes, CALG_RC4, 128);
  EXPECT_EQ(twice.bytes, plain);
}

// The key is derived as CryptDeriveKey does: the MD5 value itself when it is long enough,
// else MD5(value ^ 0x36...) || MD5(value ^ 0x5C...). Checked against libcrypto directly.
TEST(CCoStreamCipher, KeyDerivationMatchesCryptDeriveKey) {
  unsigned char md5[16];
  unsigned int len = 0;
  ASSERT_EQ(EVP_Digest(kKey.data(), kKey.size(), md5, &len, EVP_md5(), nullptr), 1);
  std::vector<unsigned char> expanded;
  // Each round fills 64 bytes, XORs the 16 bytes of the MD5 value into the front and hashes the
  // whole block. The two digests together give 32 bytes of key material.
  for (unsigned char fill : {0x36, 0x5C}) {
    unsigned char block[64];
    std::memset(block, fill, sizeof block);
    for (int i = 0; i < 16; ++i) block[i] ^= md5[i];
    unsigned char out[16];
    ASSERT_EQ(EVP_Digest(block, sizeof block, out, &len, EVP_md5(), nullptr), 1);
    expanded.insert(expanded.end(), out, out + 16);
  }
  struct Case {
    const char* name;
    ALG_ID alg;
    const EVP_CIPHER* cipher;
    std::vector<unsigned char> key;
  };
  // The two-key cipher needs 16 bytes, exactly the MD5 value. The three-key cipher needs 24, so
  // the value is expanded and the last 8 of the 32 bytes stay unused.
  const std::array<Case, 2> cases{{{"3DES-112 takes the value", CALG_3DES_112, EVP_des_ede_cbc(), {md5, md5 + 16}},
                                   {"3DES expands it", CALG_3DES, EVP_des_ede3_cbc(), expanded}}};
  std::vector<BYTE> plain = patternBytes(1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result enc = run(true, plain, c.alg, 0);
    ASSERT_EQ(enc.hr, S_OK);
    // The zero IV has to match the one used by the stream cipher, or the first block and all that
    // follow would differ.
    unsigned char iv[8] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, c.cipher, nullptr, c.key.data(), iv), 1);
    // 1000 bytes are 125 whole blocks, so padding adds a full block and the result is exactly 1008
    // bytes.
    std::vector<unsigned char> expected(plain.size() + 8);
    int n1 = 0;
    int n2 = 0;
    EVP_EncryptUpdate(ctx, expected.data(), &n1, plain.data(), static_cast<int>(plain.size()));
    // Writes the padded last block behind the n1 bytes already there; both counts together give
    // the real length.
    EVP_EncryptFinal_ex(ctx, expected.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    expected.resize(static_cast<size_t>(n1 + n2));
    EXPECT_EQ(enc.bytes, expected);
  }
}

TEST(CCoStreamCipher, BadParametersAndCorruptTextFail) {
  struct Case {
    const char* name;
    bool encrypt;
    ALG_ID hash;
    ALG_ID cipher;
    WORD bits;
    const char* trace;
  };
  // The trace tells which step refused: an unknown hash fails before any key exists, while an
  // unknown cipher or an unsuitable key length fails when the key is made.
  const std::array<Case, 4> cases{{
      {"unknown hash", true, 0x1111, CALG_RC4, 128, "Error hasing key data"},
      {"unknown cipher", true, CALG_MD5, 0x2222, 0, "Error creating Key"},
      {"key too long", true, CALG_MD5, CALG_RC4, 256, "Error creating Key"},
      {"DES with 128 bits", false, CALG_MD5, CALG_DES, 128, "Error creating Key"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearTraces();
    CComPtr<IStream> source = streamOf(patternBytes(10));
    CComPtr<IStream> target = streamOf(std::string());
    HRESULT hr = c.encrypt ? CCoStreamCipher::encryptStream(source, target, keyBytes(), kKeyLength, c.hash, c.cipher, c.bits)
                           : CCoStreamCipher::decryptStream(source, target, keyBytes(), kKeyLength, c.hash, c.cipher, c.bits);
    EXPECT_TRUE(FAILED(hr));
    // The failure has to arrive as a wrapped Win32 error code, not as a general HRESULT such as
    // E_FAIL.
    EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32);
    EXPECT_TRUE(traced(c.trace));
  }

  // A block-cipher text whose length is no whole number of blocks cannot be deciphered.
  Result enc = run(true, patternBytes(20), CALG_DES, 0);
  // The 20 bytes became 24, so 23 are left: two whole blocks and 7 bytes.
  enc.bytes.pop_back();
  clearTraces();
  EXPECT_TRUE(FAILED(run(false, enc.bytes, CALG_DES, 0).hr));
  EXPECT_TRUE(traced("Error decrypting data"));
}

TEST(CCoStreamCipher, StreamFailuresAreReturned) {
  // Fails the second read of a three-piece source.
  {
    CComPtr<IStream> inner = streamOf(patternBytes(10000));
    // Lives on the stack and is passed by address, so the cipher must not keep the pointer after
    // it returns.
    FaultyStream source(inner);
    // 10000 bytes are read as 4096, 4096 and 1808, so the failure comes after one piece has
    // already gone through.
    source.failRead = 2;
    CComPtr<IStream> target = streamOf(std::string());
    clearTraces();
    EXPECT_EQ(CCoStreamCipher::encryptStream(&source, target, keyBytes(), kKeyLength, CALG_MD5, CALG_RC4, 128),
              STG_E_READFAULT);
    EXPECT_TRUE(traced("error calling pSrc->Read(pBuffer, dwDataBufLen, &lenRead) hr = 0x8003001E"));
  }
  // A throwing read is caught and reported.
  {
    CComPtr<IStream> inner = streamOf(patternBytes(100));
    FaultyStream source(inner);
    source.failRead = 1;
    source.throwOnRead = true;
    CComPtr<IStream> target = streamOf(std::string());
    clearTraces();
    // An exception carries no result code to pass on, so it becomes E_FAIL, unlike the failed read
    // above, whose own code is returned.
    EXPECT_EQ(CCoStreamCipher::encryptStream(&source, target, keyBytes(), kKeyLength, CALG_MD5, CALG_RC4, 128), E_FAIL);
    EXPECT_TRUE(traced("caught exception calling pSrc->Read(pBuffer, dwDataBufLen, &lenRead)"));
  }
  // A refused write and a short write.
  for (bool shortWrite : {false, true}) {
    SCOPED_TRACE(shortWrite ? "short write" : "refused write");
    CComPtr<IStream> source = streamOf(patternBytes(100));
    CComPtr<IStream> inner = streamOf(std::string());
    FaultyStream target(inner);
    target.failWrites = !shortWrite;
    target.shortWrites = shortWrite;
    HRESULT hr = CCoStreamCipher::encryptStream(source, &target, keyBytes(), kKeyLength, CALG_MD5, CALG_RC4, 128);
    // A refused write returns the stream's own error; a short one is recognised by the number of
    // bytes written and ends in E_FAIL.
    EXPECT_EQ(hr, shortWrite ? E_FAIL : STG_E_MEDIUMFULL);
  }
}

TEST(CCoStreamCipher, BlockCiphersWorkInPiecesOf16384Bytes) {
  CComPtr<IStream> inner = streamOf(patternBytes(40000));
  FaultyStream source(inner);
  CComPtr<IStream> target = streamOf(std::string());
  ASSERT_EQ(CCoStreamCipher::encryptStream(&source, target, keyBytes(), kKeyLength, CALG_MD5, CALG_RC2, 128), S_OK);
  // 40000 is 2 x 16384 + 7232, and no read is recorded after the remainder. Whole pieces are
  // multiples of the 8-byte block, so padding is needed only at the very end.
  EXPECT_EQ(source.readSizes, (std::vector<ULONG>{16384, 16384, 7232}));
}
