// Content digests: the framework's content versions (alarm configuration, generated code and
// other derived data) are MD5 digests of their bytes, kept as the GUID of a version stamp.
// CoCryptHashData holds one provider context and one hash; CoCryptHashStream adds stream and
// file hashing; CCoBufferedHash, what most callers use, collects small pieces in a 1024-byte
// buffer so the hash is fed about once per kilobyte.
//
// Digest as GUID: the 16 digest bytes are copied into the GUID's memory in order, so Data1
// is bytes 0-3 read little-endian, Data2 bytes 4-5, Data3 bytes 6-7, Data4 bytes 8-15.
//
// Nothing here throws: failures are traced at level 4 and reported as false. Objects are used
// by one thread at a time; different objects may hash on different threads.
#pragma once

#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"
#include "platform/wincrypt.h"

// One provider context and one hash of a given algorithm. Not copyable.
class CoCryptHashData {
 public:
  // The framework passes false, MS_DEF_PROV_A, PROV_RSA_FULL and CALG_MD5 for digests.
  CoCryptHashData(bool keepKeySet, const char* provider, DWORD providerType, ALG_ID hashAlgorithm);
  ~CoCryptHashData();
  CoCryptHashData(const CoCryptHashData&) = delete;
  CoCryptHashData& operator=(const CoCryptHashData&) = delete;

  // False when there is no hash or hashing fails.
  bool hashData(const void* data, DWORD length);
  // The hash value (final from then on); length in: buffer size, out: value size.
  bool getHashValue(BYTE* buffer, DWORD& length);
  // The 16-byte value into the GUID's memory; false for other sizes.
  bool getHashAsGUID(GUID* out);
  // Starts a new hash of the same algorithm.
  void clear();
  // Destroys the hash and releases the context.
  void release();

  HCRYPTPROV provider() const { return m_hProv; }
  HCRYPTHASH hash() const { return m_hHash; }

 protected:
  HCRYPTPROV m_hProv = 0;
  HCRYPTHASH m_hHash = 0;
  ALG_ID m_algId;
};

// Hashing of whole streams and files, 256 bytes at a time.
class CoCryptHashStream : public CoCryptHashData {
 public:
  CoCryptHashStream(bool keepKeySet = false, const char* provider = MS_DEF_PROV_A, DWORD providerType = PROV_RSA_FULL,
                    ALG_ID hashAlgorithm = CALG_MD5)
      : CoCryptHashData(keepKeySet, provider, providerType, hashAlgorithm) {}

  // Adds the whole stream, from offset 0; leaves the stream at offset 0. True when both
  // seeks, every read and every hash step succeeded (an empty stream included).
  bool hashStream(IStream* stream);
  // Adds the file's bytes; false (traced "Error opening %s") when it cannot be opened.
  bool hashFile(const char* path);
  // clear, hashStream, getHashValue.
  bool getStreamHash(IStream* stream, BYTE* buffer, DWORD& length);
};

// MD5 over pieces of any size, buffered to 1024 bytes. Used once per digest: add all bytes,
// then read the GUID. Once any step fails, everything does nothing and reports false.
class CCoBufferedHash {
 public:
  static constexpr DWORD kBufferSize = 1024;

  CCoBufferedHash();
  CCoBufferedHash(const CCoBufferedHash&) = delete;
  CCoBufferedHash& operator=(const CCoBufferedHash&) = delete;

  void addData(const void* data, DWORD length);
  void flush();
  // The digest as GUID (final after this call); returns the ok flag. Callers trace
  // "getHashAsGUID failed" when it is false.
  bool getHashAsGUID(GUID* out);

  bool ok() const { return m_ok; }
  DWORD bufferedBytes() const { return m_fill; }

 private:
  CoCryptHashData m_hash;
  DWORD m_fill = 0;
  bool m_ok = true;
  BYTE m_buffer[kBufferSize];  // only the first m_fill bytes are ever read: no zero-fill
};
