/*
 * Encrypts or decrypts a whole stream into another with a CryptoAPI session key derived from a
 * hash of the caller's key data. Both public methods run transformStream and differ only in its
 * first argument. It makes the key, rewinds both streams, empties the target and then passes the
 * data through piece by piece, reading one piece ahead to know which is the last. Source and
 * target must be different streams, because the target is emptied before the first read. After an
 * error the target may hold the pieces written so far.
 */
#include "co/tools/co_streamcipher.h"

#include <utility>
#include <vector>

#include "co/co_lock.h"
#include "co/tools/co_crypthash.h"
#include "co/tools/co_globtools.h"
#include "co/trace/diagnostics.h"

namespace {

// Runs one stream call; an exception is reported and traced with the call text and turns
// into E_FAIL with `caught` set.
template <class Fn>
HRESULT streamCall(TraceCtx& ctx, const char* callText, bool& caught, Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling %s", callText);
    // Tells the caller that the failure is already traced, so that it is not traced a second time
    // as a plain HRESULT.
    caught = true;
    return E_FAIL;
  }
}

}  // namespace

HRESULT CCoStreamCipher::encryptStream(IStream* source, IStream* target, const BYTE* keyData, DWORD keyDataLength,
                                       ALG_ID hashAlgorithm, ALG_ID cipherAlgorithm, WORD keyLengthBits) {
  return transformStream(true, source, target, keyData, keyDataLength, hashAlgorithm, cipherAlgorithm, keyLengthBits);
}

HRESULT CCoStreamCipher::decryptStream(IStream* source, IStream* target, const BYTE* keyData, DWORD keyDataLength,
                                       ALG_ID hashAlgorithm, ALG_ID cipherAlgorithm, WORD keyLengthBits) {
  return transformStream(false, source, target, keyData, keyDataLength, hashAlgorithm, cipherAlgorithm, keyLengthBits);
}

HRESULT CCoStreamCipher::transformStream(bool encrypt, IStream* source, IStream* target, const BYTE* keyData,
                                         DWORD keyDataLength, ALG_ID hashAlgorithm, ALG_ID cipherAlgorithm,
                                         WORD keyLengthBits) {
  TraceCtx ctx(__FILE__, encrypt ? "CCoStreamCipher::encryptStream" : "CCoStreamCipher::decryptStream");
  if (!source || !target) return E_POINTER;

  CoCryptHashData keyHash(false, MS_ENHANCED_PROV_A, PROV_RSA_FULL, hashAlgorithm);
  if (!keyHash.hashData(keyData, keyDataLength)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error hasing key data");
    return lastErrorAsHResult();
  }
  HCRYPTKEY hKey = 0;
  // The upper 16 bits of the flags carry the key length: 128 bits gives 0x00800000 before
  // CRYPT_EXPORTABLE is added. A length of 0 selects the provider's default for the algorithm.
  if (!CryptDeriveKey(keyHash.provider(), cipherAlgorithm, keyHash.hash(),
                      (static_cast<DWORD>(keyLengthBits) << 16) | CRYPT_EXPORTABLE, &hKey)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error creating Key");
    return lastErrorAsHResult();
  }
  // Declared after keyHash, so on every return the key is destroyed first, while the hash object
  // and its provider still exist.
  CCoScopeGuard destroyKey([hKey] { CryptDestroyKey(hKey); });

  // Given in bits; stream ciphers report 0.
  DWORD blockBits = 0;
  DWORD size = sizeof blockBits;
  if (!CryptGetKeyParam(hKey, KP_BLOCKLEN, reinterpret_cast<BYTE*>(&blockBits), &size, 0)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Error getting BlockLen");
    return lastErrorAsHResult();
  }
  // Pieces must be whole blocks, since only the final call may take a partial one. A 64-bit block
  // gives 16384 bytes, which is 2048 blocks of 8 bytes, and a capacity of 16392. Stream ciphers
  // have no such need and use 4096.
  const DWORD pieceSize = blockBits ? blockBits * 256 : 4096;
  // Room for the padding of a final piece that fills the buffer.
  const DWORD capacity = pieceSize + blockBits / 8;
  std::vector<BYTE> current(capacity);
  std::vector<BYTE> next(capacity);

  bool caught = false;
  LARGE_INTEGER li{};
  HRESULT hr = streamCall(ctx, "pDst->Seek(li,STREAM_SEEK_SET, 0)", caught,
                          [&] { return target->Seek(li, STREAM_SEEK_SET, nullptr); });
  if (FAILED(hr)) {
    if (!caught)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pDst->Seek(li,STREAM_SEEK_SET, 0) hr = 0x%X (%s)", hr,
            HResultText(hr).c_str());
    return hr;
  }
  hr = streamCall(ctx, "pSrc->Seek(li,STREAM_SEEK_SET, 0)", caught,
                  [&] { return source->Seek(li, STREAM_SEEK_SET, nullptr); });
  if (FAILED(hr)) {
    if (!caught)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pSrc->Seek(li,STREAM_SEEK_SET, 0) hr = 0x%X (%s)", hr,
            HResultText(hr).c_str());
    return hr;
  }
  // Truncates to zero length; otherwise old content longer than the new output would remain behind
  // it.
  ULARGE_INTEGER uli{};
  hr = streamCall(ctx, "pDst->SetSize(uli)", caught, [&] { return target->SetSize(uli); });
  if (FAILED(hr)) {
    if (!caught)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pDst->SetSize(uli) hr = 0x%X (%s)", hr, HResultText(hr).c_str());
    return hr;
  }

  // Reads up to one piece into the given buffer. The loop takes a short count for the end of the
  // data, so the source must fill the request as long as it has more.
  auto readPiece = [&](std::vector<BYTE>& buffer, ULONG& lenRead) -> HRESULT {
    lenRead = 0;
    HRESULT readHr = streamCall(ctx, "pSrc->Read(pBuffer, dwDataBufLen, &lenRead)", caught,
                                [&] { return source->Read(buffer.data(), pieceSize, &lenRead); });
    if (FAILED(readHr) && !caught)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pSrc->Read(pBuffer, dwDataBufLen, &lenRead) hr = 0x%X (%s)",
            readHr, HResultText(readHr).c_str());
    // Keeps a count larger than the request from being used as a length beyond the data area of
    // the buffer.
    if (lenRead > pieceSize) lenRead = pieceSize;
    return readHr;
  };

  ULONG lenRead = 0;
  hr = readPiece(current, lenRead);
  if (FAILED(hr)) return hr;
  for (;;) {
    // The piece is final when it is short or the source has nothing after it; reading one
    // piece ahead lets inputs of a whole number of pieces (and empty ones) be finished too.
    bool final = lenRead < pieceSize;
    // Stays 0 for a short piece, which needs no look-ahead. With pieces of 16384 bytes, a source
    // of 20000 is read as 16384 and 3616, the second being final by its length; a source of
    // exactly 16384 makes the next read return 0, so the first piece is final.
    ULONG nextRead = 0;
    if (!final) {
      hr = readPiece(next, nextRead);
      if (FAILED(hr)) return hr;
      final = nextRead == 0;
    }
    // Goes in as the number of data bytes and comes back as the number of result bytes. Padding in
    // the final call can make it larger when encrypting and smaller when decrypting.
    DWORD cryptLen = lenRead;
    if (encrypt) {
      if (!CryptEncrypt(hKey, 0, final, 0, current.data(), &cryptLen, capacity)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "Error encrypting data");
        return lastErrorAsHResult();
      }
    } else if (!CryptDecrypt(hKey, 0, final, 0, current.data(), &cryptLen)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Error decrypting data");
      return lastErrorAsHResult();
    }
    // Can be 0 when decrypting, for instance when the final piece held nothing but padding.
    if (cryptLen) {
      ULONG cbWritten = 0;
      hr = streamCall(ctx, "pDst->Write(pBuffer, dwCryptDataLen, &cbWritten)", caught,
                      [&] { return target->Write(current.data(), cryptLen, &cbWritten); });
      if (FAILED(hr)) {
        if (!caught)
          traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pDst->Write(pBuffer, dwCryptDataLen, &cbWritten) hr = 0x%X (%s)",
                hr, HResultText(hr).c_str());
        return hr;
      }
      // A write may succeed and still take fewer bytes; going on would leave a gap in the output.
      if (cbWritten != cryptLen) return E_FAIL;
    }
    if (final) return S_OK;
    // The piece read ahead becomes the current one without copying, and the used buffer takes the
    // next read.
    std::swap(current, next);
    lenRead = nextRead;
  }
}
