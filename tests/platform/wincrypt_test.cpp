/*
 * Exercises the CryptoAPI calls for contexts, hashes, derived keys and ciphers against known
 * digests, a local RC4 and tables of expected error codes. Small guard structs hold the handles; a
 * context is declared before the hashes and keys made from it, so it is released after them. A
 * typical path runs from context to hash to derived key to encryption, with the result compared at
 * the end. Failure checks set the last error to 0 first, so that a stale code can't pass for the
 * expected one. The hook test shares a global list with its callback.
 */
#include "platform/wincrypt.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string hexOf(const BYTE* bytes, DWORD n) {
  std::string hex;
  // Room for two hex digits and the terminator that snprintf writes.
  char two[3];
  for (DWORD i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

std::vector<BYTE> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A context released at scope end.
struct Prov {
  // EXPECT rather than ASSERT, because a constructor can't do the early return that ASSERT makes.
  // If the call fails, h stays 0 and the destructor skips the release.
  Prov() { EXPECT_TRUE(CryptAcquireContextA(&h, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)); }
  ~Prov() {
    if (h) CryptReleaseContext(h, 0);
  }
  HCRYPTPROV h = 0;
};

// A hash of `data` with `alg`, destroyed at scope end.
struct Hash {
  Hash(HCRYPTPROV prov, ALG_ID alg, const std::string& data) {
    EXPECT_TRUE(CryptCreateHash(prov, alg, 0, 0, &h));
    EXPECT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0));
  }
  ~Hash() {
    if (h) CryptDestroyHash(h);
  }
  HCRYPTHASH h = 0;
};

// Starts empty; the test passes &key.h to CryptDeriveKey. A refused derivation leaves 0, and then
// there is nothing to destroy.
struct Key {
  ~Key() {
    if (h) CryptDestroyKey(h);
  }
  HCRYPTKEY h = 0;
};

// RC4 written out, to check the key CryptDeriveKey makes without trusting libcrypto twice.
std::vector<BYTE> rc4(const std::vector<BYTE>& key, std::vector<BYTE> data) {
  // Key schedule: s starts as the identity permutation and is shuffled by the key bytes, which
  // repeat when the key is shorter than 256. A 5-byte key is used again from its start at i = 5.
  // The key must not be empty, since its size is the divisor.
  std::array<BYTE, 256> s{};
  for (int i = 0; i < 256; ++i) s[i] = static_cast<BYTE>(i);
  for (size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  size_t i = 0, j = 0;
  // Each step swaps two entries and XORs one keystream byte into the data, so the output has the
  // input's length and a second run with the same key restores it.
  for (BYTE& b : data) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    b ^= s[(s[i] + s[j]) & 0xFF];
  }
  return data;
}

// Lengths reported to the hook, in call order. The hook is a plain function pointer and can't
// capture anything, so its record has to be global, and a test must clear it before installing the
// hook.
std::vector<DWORD> g_hashed;
// Records first and counts afterwards: sizes 1 and 3 return true, size 2 returns false. A refused
// call therefore still leaves its length in the list.
BOOL refuseSecond(DWORD length) {
  g_hashed.push_back(length);
  return g_hashed.size() != 2;
}

}  // namespace

TEST(WinCrypt, AcquireContext) {
  struct Case {
    const char* name;
    LPCSTR provider;
    DWORD type;
    DWORD flags;
    DWORD error;  // 0: succeeds
  };
  const std::array<Case, 7> cases{{
      {"base provider by default", nullptr, PROV_RSA_FULL, 0, 0},
      {"base provider by name", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {"enhanced provider", MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {"new key set acts as verify context", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET, 0},
      {"unknown provider", "No Such Provider", PROV_RSA_FULL, 0, NTE_KEYSET_NOT_DEF},
      {"other provider type", nullptr, 24, 0, NTE_PROV_TYPE_NOT_DEF},
      {"unknown flag", nullptr, PROV_RSA_FULL, CRYPT_EXPORTABLE, NTE_BAD_FLAGS},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A nonzero start value shows that a failing call really writes 0 to the handle.
    HCRYPTPROV prov = 1234;
    SetLastError(0);
    const BOOL ok = CryptAcquireContextA(&prov, nullptr, c.provider, c.type, c.flags);
    EXPECT_EQ(ok != FALSE, c.error == 0);
    if (ok) {
      EXPECT_NE(prov, 0u);
      EXPECT_TRUE(CryptReleaseContext(prov, 0));
    } else {
      EXPECT_EQ(prov, 0u);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  SetLastError(0);
  // With no place to store the handle the call must fail and not write through the null pointer.
  EXPECT_FALSE(CryptAcquireContextA(nullptr, nullptr, nullptr, PROV_RSA_FULL, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WinCrypt, HashVectors) {
  struct Case {
    const char* name;
    ALG_ID alg;
    std::string input;
    const char* hex;
  };
  const std::array<Case, 4> cases{{
      {"MD5 empty", CALG_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5 abc", CALG_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"SHA-1 empty", CALG_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SHA-1 abc", CALG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  }};
  Prov prov;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hash hash(prov.h, c.alg, c.input);
    DWORD word = 0;
    DWORD length = sizeof word;
    ASSERT_TRUE(CryptGetHashParam(hash.h, HP_ALGID, reinterpret_cast<BYTE*>(&word), &length, 0));
    EXPECT_EQ(word, c.alg);
    // The length is both input and output: buffer size going in, bytes written coming out. It is
    // set again before each query.
    length = sizeof word;
    ASSERT_TRUE(CryptGetHashParam(hash.h, HP_HASHSIZE, reinterpret_cast<BYTE*>(&word), &length, 0));
    // Two hex digits stand for a byte: 16 bytes give 32 digits for MD5, 20 give 40 for SHA-1.
    EXPECT_EQ(word * 2, std::string(c.hex).size());
    // Sized for SHA-1, the longer of the two; for MD5 the call lowers length to 16, and hexOf
    // reads no further than that.
    BYTE value[20];
    length = sizeof value;
    ASSERT_TRUE(CryptGetHashParam(hash.h, HP_HASHVAL, value, &length, 0));
    EXPECT_EQ(hexOf(value, length), c.hex);
  }
}

TEST(WinCrypt, HashValueSizesAndFinality) {
  Prov prov;
  Hash hash(prov.h, CALG_MD5, "abc");
  DWORD length = 0;
  ASSERT_TRUE(CryptGetHashParam(hash.h, HP_HASHVAL, nullptr, &length, 0));  // asks the size
  EXPECT_EQ(length, 16u);
  BYTE value[16];
  // Too small on purpose: the call fails but stores the needed 16 in length, which the next read
  // then uses as its buffer size.
  length = 8;
  SetLastError(0);
  EXPECT_FALSE(CryptGetHashParam(hash.h, HP_HASHVAL, value, &length, 0));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 16u);
  ASSERT_TRUE(CryptGetHashParam(hash.h, HP_HASHVAL, value, &length, 0));
  SetLastError(0);
  EXPECT_FALSE(CryptHashData(hash.h, value, 1, 0));  // the value is final once read
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
  SetLastError(0);
  EXPECT_FALSE(CryptGetHashParam(hash.h, 77, value, &length, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_TYPE);
}

// Digests come one after another: each new hash starts empty and open, whatever the hash
// before it left behind, and hashes alive together stay apart.
TEST(WinCrypt, HashAfterHashStartsFresh) {
  Prov prov;
  BYTE value[16];
  for (const char* text : {"abc", "", "abc"}) {
    SCOPED_TRACE(text);
    Hash first(prov.h, CALG_MD5, text);
    DWORD length = sizeof value;
    ASSERT_TRUE(CryptGetHashParam(first.h, HP_HASHVAL, value, &length, 0));
    // The first character of an empty string is its terminator, 0, so the empty text selects the
    // digest of no data.
    EXPECT_EQ(hexOf(value, length), *text ? "900150983cd24fb0d6963f7d28e17f72" : "d41d8cd98f00b204e9800998ecf8427e");
  }
  // Both hashes are open at once. Reading a makes a final but must not close b or mix their data.
  Hash a(prov.h, CALG_MD5, "a");
  Hash b(prov.h, CALG_MD5, "");
  EXPECT_NE(a.h, b.h);
  DWORD length = sizeof value;
  ASSERT_TRUE(CryptGetHashParam(a.h, HP_HASHVAL, value, &length, 0));
  EXPECT_EQ(hexOf(value, length), "0cc175b9c0f1b6a831c399e269772661");
  length = sizeof value;
  ASSERT_TRUE(CryptGetHashParam(b.h, HP_HASHVAL, value, &length, 0));
  EXPECT_EQ(hexOf(value, length), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(WinCrypt, CreateHashFailures) {
  Prov prov;
  struct Case {
    const char* name;
    HCRYPTPROV prov;
    ALG_ID alg;
    HCRYPTKEY key;
    DWORD error;
  };
  // Each row breaks one argument of an otherwise valid call. MD5 takes no key, so any nonzero key
  // handle is refused, even the made-up 1.
  const std::array<Case, 4> cases{{
      {"no context", 0, CALG_MD5, 0, NTE_BAD_UID},
      {"cipher as hash", prov.h, CALG_RC4, 0, NTE_BAD_ALGID},
      {"unknown algorithm", prov.h, 0x1234, 0, NTE_BAD_ALGID},
      {"keyed hash", prov.h, CALG_MD5, 1, NTE_BAD_KEY},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nonzero beforehand, so the check below proves that the failure cleared it.
    HCRYPTHASH hash = 99;
    SetLastError(0);
    EXPECT_FALSE(CryptCreateHash(c.prov, c.alg, c.key, 0, &hash));
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(WinCrypt, DerivedKeyLengthsAndBlocks) {
  struct Case {
    const char* name;
    ALG_ID alg;
    DWORD bits;     // asked, in the high word of the flags
    DWORD keyBits;  // 0: not checked; every row with error 0 is checked for its block
    DWORD blockBits;
    DWORD error;
  };
  // A request of 0 bits selects the algorithm's default length. RC4 is a stream cipher and reports
  // a block of 0; the RC2, DES and triple DES rows report 64 bits.
  const std::array<Case, 11> cases{{
      {"RC4 default", CALG_RC4, 0, 128, 0, 0},
      {"RC4 40", CALG_RC4, 40, 40, 0, 0},
      {"RC2 default", CALG_RC2, 0, 128, 64, 0},
      {"RC2 56", CALG_RC2, 56, 56, 64, 0},
      {"DES", CALG_DES, 0, 0, 64, 0},
      {"two-key triple DES", CALG_3DES_112, 112, 0, 64, 0},
      {"three-key triple DES", CALG_3DES, 168, 0, 64, 0},
      {"RC4 beyond 128", CALG_RC4, 256, 0, 0, NTE_BAD_FLAGS},
      {"RC2 not whole bytes", CALG_RC2, 44, 0, 0, NTE_BAD_FLAGS},
      {"DES with 128", CALG_DES, 128, 0, 0, NTE_BAD_FLAGS},
      {"a hash as cipher", CALG_MD5, 0, 0, 0, NTE_BAD_ALGID},
  }};
  Prov prov;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new hash for each row keeps the derivations independent of one another.
    Hash hash(prov.h, CALG_MD5, "key data");
    Key key;
    SetLastError(0);
    // The key length travels in the upper 16 bits of the flags: 40 becomes 0x00280000, and the low
    // word, which holds the real flags, stays 0.
    const BOOL ok = CryptDeriveKey(prov.h, c.alg, hash.h, c.bits << 16, &key.h);
    // ASSERT, because the rest of the row only makes sense when success or failure came out as
    // planned.
    ASSERT_EQ(ok != FALSE, c.error == 0);
    if (!ok) {
      EXPECT_EQ(key.h, 0u);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    DWORD word = 0;
    DWORD length = sizeof word;
    ASSERT_TRUE(CryptGetKeyParam(key.h, KP_BLOCKLEN, reinterpret_cast<BYTE*>(&word), &length, 0));
    EXPECT_EQ(word, c.blockBits);
    if (c.keyBits) {
      length = sizeof word;
      ASSERT_TRUE(CryptGetKeyParam(key.h, KP_KEYLEN, reinterpret_cast<BYTE*>(&word), &length, 0));
      EXPECT_EQ(word, c.keyBits);
    }
  }
}

// RC4 keys are the first bytes of the hash value.
TEST(WinCrypt, Rc4KeyIsTheHashValue) {
  Prov prov;
  const std::vector<BYTE> plain = bytesOf("The quick brown fox jumps over the lazy dog");
  for (DWORD bits : {40u, 128u}) {
    SCOPED_TRACE(bits);
    Hash hash(prov.h, CALG_MD5, "key data");
    Key key;
    ASSERT_TRUE(CryptDeriveKey(prov.h, CALG_RC4, hash.h, bits << 16, &key.h));
    // The hash is read after the derivation, so this also shows that deriving a key leaves the
    // hash value readable.
    BYTE value[16];
    DWORD length = sizeof value;
    ASSERT_TRUE(CryptGetHashParam(hash.h, HP_HASHVAL, value, &length, 0));
    std::vector<BYTE> data = plain;
    DWORD dataLength = static_cast<DWORD>(data.size());
    // A stream cipher adds no padding even on a final call, so the 43 bytes are encrypted in place
    // in a buffer of exactly that size.
    ASSERT_TRUE(CryptEncrypt(key.h, 0, TRUE, 0, data.data(), &dataLength, dataLength));
    // 40 bits take the first 5 bytes of the digest, 128 bits all 16.
    EXPECT_EQ(data, rc4(std::vector<BYTE>(value, value + bits / 8), plain));
  }
}

TEST(WinCrypt, BlockCipherPaddingAndBuffers) {
  Prov prov;
  Hash hash(prov.h, CALG_MD5, "key data");
  Key key;
  ASSERT_TRUE(CryptDeriveKey(prov.h, CALG_RC2, hash.h, 0, &key.h));

  // A final encryption pads 1 to 8 bytes; a null buffer or a short one reports the size.
  std::vector<BYTE> buffer(32, 0xAA);
  // 16 is already a multiple of the 8-byte block, so padding adds a whole block: 16 + 8 = 24.
  DWORD length = 16;
  ASSERT_TRUE(CryptEncrypt(key.h, 0, TRUE, 0, nullptr, &length, 0));
  EXPECT_EQ(length, 24u);
  length = 16;
  SetLastError(0);
  // The vector has 32 bytes, but the call is told 16. The stated size is what counts, and it is
  // less than the 24 needed.
  EXPECT_FALSE(CryptEncrypt(key.h, 0, TRUE, 0, buffer.data(), &length, 16));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 24u);

  // Not final: whole blocks only.
  length = 5;
  SetLastError(0);
  EXPECT_FALSE(CryptEncrypt(key.h, 0, FALSE, 0, buffer.data(), &length, 32));
  EXPECT_EQ(GetLastError(), NTE_BAD_DATA);

  // Round trip; after a final call the key starts over, so the same text comes again.
  const std::vector<BYTE> plain = bytesOf("thirteen byte");
  std::vector<std::vector<BYTE>> texts;
  for (int round = 0; round < 2; ++round) {
    std::vector<BYTE> data = plain;
    // Encryption works in place, so the buffer must have room for the padding: 13 bytes of text
    // plus 3 make 16.
    data.resize(16);
    length = static_cast<DWORD>(plain.size());
    ASSERT_TRUE(CryptEncrypt(key.h, 0, TRUE, 0, data.data(), &length, 16));
    ASSERT_EQ(length, 16u);
    texts.push_back(data);
  }
  // Had the second round gone on from the chaining state of the first, the two texts would differ.
  EXPECT_EQ(texts[0], texts[1]);
  std::vector<BYTE> data = texts[0];
  length = 16;
  ASSERT_TRUE(CryptDecrypt(key.h, 0, TRUE, 0, data.data(), &length));
  // Decryption sets length to 13, the size without padding; the 3 bytes after it are not part of
  // the text.
  data.resize(length);
  EXPECT_EQ(data, plain);

  // A final block whose last byte is no padding length is refused.
  std::vector<BYTE> zeros(8, 0);
  length = 8;
  // Encrypted as not final, the block gets no padding. It decrypts to a last byte of 0, outside
  // the valid range of 1 to 8.
  ASSERT_TRUE(CryptEncrypt(key.h, 0, FALSE, 0, zeros.data(), &length, 8));
  SetLastError(0);
  EXPECT_FALSE(CryptDecrypt(key.h, 0, TRUE, 0, zeros.data(), &length));
  EXPECT_EQ(GetLastError(), NTE_BAD_DATA);

  // A final decryption of nothing gives nothing.
  length = 0;
  EXPECT_TRUE(CryptDecrypt(key.h, 0, TRUE, 0, nullptr, &length));
  EXPECT_EQ(length, 0u);
}

TEST(WinCrypt, HashDataHookWatchesAndFails) {
  Prov prov;
  g_hashed.clear();
  PlatformSetCryptHashDataHook(&refuseSecond);
  HCRYPTHASH hash = 0;
  ASSERT_TRUE(CryptCreateHash(prov.h, CALG_MD5, 0, 0, &hash));
  const BYTE data[3] = {1, 2, 3};
  EXPECT_TRUE(CryptHashData(hash, data, 3, 0));
  SetLastError(0);
  // The second call is the one refuseSecond turns down, and the refusal reaches the caller as
  // NTE_FAIL.
  EXPECT_FALSE(CryptHashData(hash, data, 1, 0));
  EXPECT_EQ(GetLastError(), NTE_FAIL);
  // The hook applies to the whole process, so it is taken out again before later tests hash data.
  PlatformSetCryptHashDataHook(nullptr);
  EXPECT_TRUE(CryptHashData(hash, data, 2, 0));
  // The third call, of length 2, came after the hook was removed and so isn't in the list.
  EXPECT_EQ(g_hashed, (std::vector<DWORD>{3, 1}));
  EXPECT_TRUE(CryptDestroyHash(hash));
}
