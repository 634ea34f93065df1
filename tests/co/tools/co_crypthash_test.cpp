/*
 * Tests CoCryptHashData, which hashes through a crypto provider, CCoBufferedHash, which gathers
 * small pieces first, and CoCryptHashStream, which reads streams and files. Digests are compared
 * with fixed values or with one that OpenSSL computes over the same bytes. The HashCallsTest
 * fixture installs a hook that records the length of each CryptHashData call, which makes
 * buffering and block sizes visible. The hook's state is global, so the fixture clears it before
 * each test.
 */
#include "co/tools/co_crypthash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "co/version_stamp.h"
#include "tools_test_util.h"

using namespace tools_test;

namespace {

// hex and guid describe the same 16 bytes. Their first halves look different because the leading
// GUID fields are integers, printed from little-endian memory.
struct Md5Case {
  const char* name;
  std::string input;
  const char* hex;   // digest as printed by md5sum
  const char* guid;  // the same digest as a GUID's registry text
};

const std::array<Md5Case, 4> kMd5Cases{{
    {"empty", "", "d41d8cd98f00b204e9800998ecf8427e", "{D98C1DD4-008F-04B2-E980-0998ECF8427E}"},
    {"a", "a", "0cc175b9c0f1b6a831c399e269772661", "{B975C10C-F1C0-A8B6-31C3-99E269772661}"},
    {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72", "{98500190-D23C-B04F-D696-3F7D28E17F72}"},
    {"digits80", std::string("1234567890").append("1234567890").append("1234567890").append("1234567890")
                     .append("1234567890").append("1234567890").append("1234567890").append("1234567890"),
     "57edf4a22be3c955ac49da2e2107b67a", "{A2F4ED57-E32B-55C9-AC49-DA2E2107B67A}"},
}};

std::string hexOf(const BYTE* bytes, size_t n) {
  std::string hex;
  // Room for two digits and the terminating zero; the 02 in the format keeps a byte such as 0c at
  // two characters.
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

// Lets the digest be written straight over the GUID's 16 bytes, which gives an expected value
// without using the classes under test.
GUID md5AsGuid(const std::vector<BYTE>& data) {
  GUID g{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(&g), &len, EVP_md5(), nullptr);
  return g;
}

// Records the lengths CryptHashData is called with, or fails the call numbered `failAt`.
std::vector<DWORD> g_hashCalls;
// Counts from 1, because recordHash compares it after adding the current call to the list; 0
// therefore fails no call.
int g_failAt = 0;
BOOL recordHash(DWORD length) {
  g_hashCalls.push_back(length);
  return static_cast<int>(g_hashCalls.size()) != g_failAt;
}

class HashCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hashCalls.clear();
    g_failAt = 0;
    PlatformSetCryptHashDataHook(&recordHash);
  }
  // The hook is not tied to this fixture, so if it stayed, hashing in later tests would be
  // recorded too.
  void TearDown() override { PlatformSetCryptHashDataHook(nullptr); }
};

}  // namespace

TEST(CoCryptHashData, Md5VectorsAsGuidsAndRawBytes) {
  for (const auto& c : kMd5Cases) {
    SCOPED_TRACE(c.name);
    CoCryptHashData hash(false, MS_DEF_PROV_A, PROV_RSA_FULL, CALG_MD5);
    ASSERT_TRUE(hash.hashData(c.input.data(), static_cast<DWORD>(c.input.size())));
    BYTE value[16];
    // Goes in as the size of the buffer and comes back as the length of the digest.
    DWORD length = sizeof value;
    ASSERT_TRUE(hash.getHashValue(value, length));
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(hexOf(value, 16), c.hex);
    GUID guid{};
    ASSERT_TRUE(hash.getHashAsGUID(&guid));  // the value stays readable once final
    EXPECT_EQ(std::memcmp(&guid, value, 16), 0);
  }
}

TEST(CoCryptHashData, GuidFieldsTakeTheDigestBytesInMemoryOrder) {
  CCoBufferedHash hash;
  GUID guid{};
  ASSERT_TRUE(hash.getHashAsGUID(&guid));  // MD5 of nothing
  // The digest begins d4 1d 8c d9 8f 00 b2 04. Read as little-endian integers, these bytes give
  // D98C1DD4, 008F and 04B2, while Data4 keeps its bytes in order.
  EXPECT_EQ(guid.Data1, 0xD98C1DD4u);
  EXPECT_EQ(guid.Data2, 0x008Fu);
  EXPECT_EQ(guid.Data3, 0x04B2u);
  const std::array<BYTE, 8> data4{0xE9, 0x80, 0x09, 0x98, 0xEC, 0xF8, 0x42, 0x7E};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(guid.Data4[i], data4[i]) << i;
  EXPECT_STREQ(guidToString(guid).chars(), kMd5Cases[0].guid);
}

TEST(CoCryptHashData, ClearStartsOverAndFinalHashRefusesData) {
  CoCryptHashData hash(false, MS_DEF_PROV_A, PROV_RSA_FULL, CALG_MD5);
  ASSERT_TRUE(hash.hashData("junk", 4));
  GUID junk{};
  ASSERT_TRUE(hash.getHashAsGUID(&junk));
  EXPECT_FALSE(hash.hashData("abc", 3));  // the value is final
  // clear makes the object usable again with the same algorithm: the next digest is the MD5 of
  // "abc" alone, without "junk".
  hash.clear();
  ASSERT_TRUE(hash.hashData("abc", 3));
  GUID guid{};
  ASSERT_TRUE(hash.getHashAsGUID(&guid));
  EXPECT_STREQ(guidToString(guid).chars(), kMd5Cases[2].guid);
}

TEST(CoCryptHashData, FailuresAreFalseNotCrashes) {
  clearTraces();
  // The constructor does not report failure to its caller directly; it shows in a provider of 0,
  // in the trace and in each later call returning false.
  CoCryptHashData unknownProvider(false, "No Such Provider", PROV_RSA_FULL, CALG_MD5);
  EXPECT_EQ(unknownProvider.provider(), 0u);
  EXPECT_FALSE(unknownProvider.hashData("a", 1));
  EXPECT_TRUE(traced("during CryptAcquireContext!"));

  // The provider is valid this time, so the failure comes one step later and the trace names that
  // step.
  CoCryptHashData unknownAlgorithm(false, MS_DEF_PROV_A, PROV_RSA_FULL, 0x1234);
  EXPECT_NE(unknownAlgorithm.provider(), 0u);
  EXPECT_FALSE(unknownAlgorithm.hashData("a", 1));
  EXPECT_TRUE(traced("during CryptCreateHash!"));

  CoCryptHashData sha1(false, MS_DEF_PROV_A, PROV_RSA_FULL, CALG_SHA1);
  GUID guid{};
  // The refusal must not spoil the object: getHashValue below still delivers all 20 bytes.
  EXPECT_FALSE(sha1.getHashAsGUID(&guid));  // 20 bytes do not fit a GUID
  BYTE value[20];
  DWORD length = sizeof value;
  EXPECT_TRUE(sha1.getHashValue(value, length));
  EXPECT_EQ(hexOf(value, length), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(CoCryptHashData, KeepKeySetStillHashes) {
  // The first argument is true here and false in the other tests that pass it; the digest must not
  // depend on it.
  CoCryptHashData hash(true, MS_DEF_PROV_A, PROV_RSA_FULL, CALG_MD5);
  ASSERT_TRUE(hash.hashData("abc", 3));
  GUID guid{};
  ASSERT_TRUE(hash.getHashAsGUID(&guid));
  EXPECT_STREQ(guidToString(guid).chars(), kMd5Cases[2].guid);
}

TEST_F(HashCallsTest, SmallPiecesAreBufferedToOneKilobyte) {
  CCoBufferedHash hash;
  std::vector<BYTE> data = patternBytes(1024);
  hash.addData(data.data(), 1000);
  EXPECT_TRUE(g_hashCalls.empty());
  EXPECT_EQ(hash.bufferedBytes(), 1000u);
  hash.addData(data.data() + 1000, 24);  // 1000 + 24 reaches 1024: the 1000 go, the 24 stay
  EXPECT_EQ(g_hashCalls, (std::vector<DWORD>{1000}));
  EXPECT_EQ(hash.bufferedBytes(), 24u);
  GUID guid{};
  ASSERT_TRUE(hash.getHashAsGUID(&guid));
  // Asking for the value flushes the 24 waiting bytes, so the digest covers all 1024.
  EXPECT_EQ(g_hashCalls, (std::vector<DWORD>{1000, 24}));
  EXPECT_EQ(guid, md5AsGuid(data));
}

TEST_F(HashCallsTest, LargePiecesGoStraightToTheHash) {
  CCoBufferedHash hash;
  std::vector<BYTE> data = patternBytes(3010);
  hash.addData(data.data(), 10);
  hash.addData(data.data() + 10, 3000);  // flushes the 10, then hashes the 3000 directly
  EXPECT_EQ(g_hashCalls, (std::vector<DWORD>{10, 3000}));
  EXPECT_EQ(hash.bufferedBytes(), 0u);
  GUID guid{};
  ASSERT_TRUE(hash.getHashAsGUID(&guid));
  EXPECT_EQ(g_hashCalls.size(), 2u);  // nothing left to flush
  EXPECT_EQ(guid, md5AsGuid(data));
}

TEST_F(HashCallsTest, AnyPieceSizesGiveTheSameDigest) {
  std::vector<BYTE> data = patternBytes(10000, 3);
  const GUID expected = md5AsGuid(data);
  // 1023, 1024 and 1025 surround the buffer limit, 1 and 7 fill the buffer in many steps, and 4096
  // is well above it.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    CCoBufferedHash hash;
    // The last piece is cut to what is left: with pieces of 7, 10000 = 1428 * 7 + 4, so it has 4
    // bytes.
    for (size_t at = 0; at < data.size(); at += piece)
      hash.addData(data.data() + at, static_cast<DWORD>(std::min(piece, data.size() - at)));
    GUID guid{};
    ASSERT_TRUE(hash.getHashAsGUID(&guid));
    EXPECT_EQ(guid, expected);
  }
}

TEST_F(HashCallsTest, AFailedStepMakesEverythingLaterFail) {
  // 2048 bytes are more than the buffer takes, so the failing first call happens inside addData
  // and ok() shows it at once.
  g_failAt = 1;
  CCoBufferedHash hash;
  std::vector<BYTE> data = patternBytes(2048);
  hash.addData(data.data(), 2048);
  EXPECT_FALSE(hash.ok());
  hash.addData(data.data(), 2048);
  EXPECT_EQ(g_hashCalls.size(), 1u);  // nothing is tried once failed
  GUID guid{};
  EXPECT_FALSE(hash.getHashAsGUID(&guid));
}

TEST_F(HashCallsTest, StreamHashingReadsBlocksOf256AndRewinds) {
  // Nothing, one byte less than a block, exactly one block, and several blocks with a tail: 1000 =
  // 3 * 256 + 232.
  const std::array<size_t, 4> sizes{0, 255, 256, 1000};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    g_hashCalls.clear();
    std::vector<BYTE> data = patternBytes(n);
    CComPtr<IStream> stream = streamOf(data);
    LARGE_INTEGER middle{};
    middle.QuadPart = static_cast<LONGLONG>(n / 2);
    stream->Seek(middle, STREAM_SEEK_SET, nullptr);  // hashing starts at 0 wherever it stands
    CoCryptHashStream hash;
    ASSERT_TRUE(hash.hashStream(stream));
    EXPECT_EQ(positionOf(stream), 0u);
    // Checks only an upper limit, and passes when no call was made; the digest below proves that
    // the content was complete.
    for (DWORD len : g_hashCalls) EXPECT_LE(len, 256u);
    GUID guid{};
    ASSERT_TRUE(hash.getHashAsGUID(&guid));
    EXPECT_EQ(guid, md5AsGuid(data));
  }
}

TEST(CoCryptHashStream, GetStreamHashStartsANewHash) {
  CComPtr<IStream> stream = streamOf(std::string("abc"));
  CoCryptHashStream hash;
  // These 7 bytes must not enter the result, which has to be the digest of "abc" alone.
  ASSERT_TRUE(hash.hashData("earlier", 7));
  BYTE value[16];
  DWORD length = sizeof value;
  ASSERT_TRUE(hash.getStreamHash(stream, value, length));
  EXPECT_EQ(hexOf(value, length), kMd5Cases[2].hex);
}

TEST(CoCryptHashStream, FailingOrThrowingReadIsAFailure) {
  struct Case {
    const char* name;
    bool throws;
    const char* trace;
  };
  // The plain failure has no trace to look for; its null skips that check.
  const std::array<Case, 2> cases{{{"fails", false, nullptr},
                                   {"throws", true, "caught exeption calling hr = pIStream->Read(cb, BLKSIZE, &sz)"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearTraces();
    CComPtr<IStream> inner = streamOf(patternBytes(1000));
    FaultyStream stream(inner);
    // With blocks of 256 bytes, the second Read comes in mid-stream, after one good block.
    stream.failRead = 2;
    stream.throwOnRead = c.throws;
    CoCryptHashStream hash;
    EXPECT_FALSE(hash.hashStream(&stream));
    if (c.trace) {
      EXPECT_TRUE(traced(c.trace));
    }
  }
}

TEST(CoCryptHashStream, FileHashingAndAMissingFile) {
  std::string path = ::testing::TempDir() + "co_tools_hash_file.bin";
  std::vector<BYTE> data = patternBytes(777);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);

  CoCryptHashStream hash;
  ASSERT_TRUE(hash.hashFile(path.c_str()));
  GUID guid{};
  ASSERT_TRUE(hash.getHashAsGUID(&guid));
  EXPECT_EQ(guid, md5AsGuid(data));
  // Removed at this point so that the same path can serve as the missing file below.
  std::remove(path.c_str());

  clearTraces();
  CoCryptHashStream missing;
  EXPECT_FALSE(missing.hashFile(path.c_str()));
  EXPECT_TRUE(traced("Error opening " + path));
}
