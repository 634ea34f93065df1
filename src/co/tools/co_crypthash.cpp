/*
 * Computes digests through CryptoAPI from memory blocks, streams and files. The base class owns
 * the provider context and the hash, and a zero handle marks what could not be had, so later calls
 * just report false. The stream class feeds it block by block, and the buffered class gathers
 * small pieces before passing them on. Reading the value finishes the hash; clear() is needed
 * before more data.
 */
#include "co/tools/co_crypthash.h"

#include <cstdio>
#include <cstring>

#include "co/trace/diagnostics.h"

namespace {
constexpr ULONG kBlockSize = 256;  // stream and file hashing read this much at a time

// Traces a failed CryptoAPI step with the last error. The trace context (with its 512-byte
// text buffer) is built only here, so a digest that succeeds pays nothing for tracing.
void traceCryptFailure(const char* function, int line, const char* format) {
  // Read before the trace context is built, since that work may change the last error.
  const DWORD error = GetLastError();
  TraceCtx ctx(__FILE__, function);
  traceAt(ctx, TRACE_ERROR, line, format, error);
}
}  // namespace

CoCryptHashData::CoCryptHashData(bool keepKeySet, const char* provider, DWORD providerType, ALG_ID hashAlgorithm)
    : m_algId(hashAlgorithm) {
  constexpr const char* kFunction = "CoCryptHashData::CoCryptHashData";
  release();
  BOOL acquired = FALSE;
  // CRYPT_VERIFYCONTEXT works without a stored key container, which plain hashing does not need.
  if (!keepKeySet) {
    acquired = CryptAcquireContextA(&m_hProv, nullptr, provider, providerType, CRYPT_VERIFYCONTEXT);
  } else {
    acquired = CryptAcquireContextA(&m_hProv, nullptr, provider, providerType, 0);
    // The default key container may not exist yet, so a second attempt creates it.
    if (!acquired) {
      release();
      acquired = CryptAcquireContextA(&m_hProv, nullptr, provider, providerType, CRYPT_NEWKEYSET);
    }
  }
  if (!acquired) {
    m_hProv = 0;
    traceCryptFailure(kFunction, __LINE__, "Error 0x%X during CryptAcquireContext!");
    return;
  }
  // The context is kept when this fails, so clear() can try for a hash again.
  if (!CryptCreateHash(m_hProv, m_algId, 0, 0, &m_hHash)) {
    m_hHash = 0;
    traceCryptFailure(kFunction, __LINE__, "Error 0x%X during CryptCreateHash!");
  }
}

CoCryptHashData::~CoCryptHashData() {
  try {
    release();
  } catch (...) {
    reportDiagnostics();
  }
}

bool CoCryptHashData::hashData(const void* data, DWORD length) {
  if (!m_hHash) return false;
  return CryptHashData(m_hHash, static_cast<const BYTE*>(data), length, 0) != FALSE;
}

bool CoCryptHashData::getHashValue(BYTE* buffer, DWORD& length) {
  if (!m_hHash) return false;
  return CryptGetHashParam(m_hHash, HP_HASHVAL, buffer, &length, 0) == TRUE;
}

bool CoCryptHashData::getHashAsGUID(GUID* out) {
  static_assert(sizeof(GUID) == 16);
  if (!out) return false;
  // Also the room offered: a 16-byte MD5 value fits, a 20-byte SHA-1 value does not and gives
  // false.
  DWORD length = sizeof(GUID);
  return getHashValue(reinterpret_cast<BYTE*>(out), length);
}

void CoCryptHashData::clear() {
  if (!m_hProv) return;
  // A CryptoAPI hash cannot be rewound, so it is replaced by a new one in the same context.
  if (m_hHash) CryptDestroyHash(m_hHash);
  m_hHash = 0;
  if (!CryptCreateHash(m_hProv, m_algId, 0, 0, &m_hHash)) {
    m_hHash = 0;
    traceCryptFailure("CoCryptHashData::clear", __LINE__, "Error 0x%X during CryptCreateHash!");
  }
}

void CoCryptHashData::release() {
  // The hash belongs to the context and must go first. Zeroed handles let the destructor follow an
  // explicit release().
  if (m_hHash) CryptDestroyHash(m_hHash);
  m_hHash = 0;
  if (m_hProv) CryptReleaseContext(m_hProv, 0);
  m_hProv = 0;
}

// After false the hash may hold part of the data; call clear() before using it again.
bool CoCryptHashStream::hashStream(IStream* stream) {
  TraceCtx ctx(__FILE__, "CoCryptHashStream::hashStream");
  if (!stream) return false;
  LARGE_INTEGER offset{};
  HRESULT hr = S_OK;
  try {
    hr = stream->Seek(offset, STREAM_SEEK_SET, nullptr);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling hr = pIStream->Seek(Offset, STREAM_SEEK_SET, NULL)");
    return false;
  }
  bool ok = SUCCEEDED(hr);
  BYTE block[kBlockSize];
  for (;;) {
    ULONG read = 0;
    try {
      hr = stream->Read(block, kBlockSize, &read);
    } catch (...) {
      reportDiagnostics();
      traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling hr = pIStream->Read(cb, BLKSIZE, &sz)");
      return false;
    }
    // A failed read would otherwise pass off the digest of a truncated stream as valid.
    if (FAILED(hr)) {
      ok = false;
      break;
    }
    // Keeps hashData inside the block whatever count the stream reports.
    if (read > kBlockSize) read = kBlockSize;
    if (read && !hashData(block, read)) {
      ok = false;
      break;
    }
    // A short block counts as the end: 600 bytes come as 256, 256 and 88, while 512 bytes need a
    // third, empty read.
    if (read < kBlockSize) break;
  }
  try {
    hr = stream->Seek(offset, STREAM_SEEK_SET, nullptr);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling hr = pIStream->Seek(Offset, STREAM_SEEK_SET, NULL)");
    return false;
  }
  return ok && SUCCEEDED(hr);
}

bool CoCryptHashStream::hashFile(const char* path) {
  TraceCtx ctx(__FILE__, "CoCryptHashStream::hashFile");
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error opening %s", path ? path : "(null)");
    return false;
  }
  bool ok = true;
  BYTE block[kBlockSize];
  for (;;) {
    size_t read = std::fread(block, 1, kBlockSize, file);
    if (read && !hashData(block, static_cast<DWORD>(read))) {
      ok = false;
      break;
    }
    if (read < kBlockSize) {
      ok = std::ferror(file) == 0;  // a read error is no end of file
      break;
    }
  }
  std::fclose(file);
  return ok;
}

bool CoCryptHashStream::getStreamHash(IStream* stream, BYTE* buffer, DWORD& length) {
  clear();
  return hashStream(stream) && getHashValue(buffer, length);
}

CCoBufferedHash::CCoBufferedHash() : m_hash(false, MS_DEF_PROV_A, PROV_RSA_FULL, CALG_MD5) {
  m_ok = m_hash.hash() != 0;
}

void CCoBufferedHash::addData(const void* data, DWORD length) {
  if (!m_ok || length == 0) return;
  // m_fill stays below 1024 between calls. With 1000 bytes held, 23 more are buffered, but 24
  // would fill the buffer and go the other way.
  if (length < kBufferSize - m_fill) {  // m_fill + length < 1024, without wrapping
    std::memcpy(m_buffer + m_fill, data, length);
    m_fill += length;
    return;
  }
  // The held bytes go first, or the digest would see the data out of order.
  flush();
  if (!m_ok) return;
  if (length >= kBufferSize) {
    if (!m_hash.hashData(data, length)) m_ok = false;
  } else {
    std::memcpy(m_buffer, data, length);
    m_fill = length;
  }
}

void CCoBufferedHash::flush() {
  if (!m_ok || m_fill == 0) return;
  if (!m_hash.hashData(m_buffer, m_fill)) m_ok = false;
  m_fill = 0;
}

// May be called again for the same value, but bytes added after the first call make the next one
// fail, as a finished hash takes no more. A null out also clears the flag for good.
bool CCoBufferedHash::getHashAsGUID(GUID* out) {
  if (!m_ok) return false;
  flush();
  if (m_ok && !m_hash.getHashAsGUID(out)) m_ok = false;
  return m_ok;
}
