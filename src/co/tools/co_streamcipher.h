// The framework's stream cipher: enciphers or deciphers one whole stream into another with a
// key derived from key data that the caller hands in (the module holds no key): the key data
// are hashed with the given hash algorithm and a key of the given cipher algorithm and length
// is derived from the hash (platform/wincrypt.h). Part of the framework's interface; no caller inside
// the module.
//
// The target is rewritten from offset 0 and cut to the result. Block ciphers (64-bit blocks:
// RC2, DES, triple DES) work in pieces of 16384 bytes, the stream cipher RC4 in 4096. Every
// input, empty or an exact multiple of the piece size included, ends with a final cipher call,
// so every input deciphers to itself; a block-cipher text is thus always padded, 1 to 8 bytes
// longer than the plain text.
//
// Stateless; any thread. Failures are traced and returned as HRESULTs (the last Win32 error
// as FACILITY_WIN32 code, E_FAIL for short writes and caught exceptions).
#pragma once

#include "platform/storage.h"
#include "platform/types.h"
#include "platform/wincrypt.h"

class CCoStreamCipher {
 public:
  // keyLengthBits 0 takes the algorithm's default length.
  static HRESULT encryptStream(IStream* source, IStream* target, const BYTE* keyData, DWORD keyDataLength,
                               ALG_ID hashAlgorithm, ALG_ID cipherAlgorithm, WORD keyLengthBits);
  static HRESULT decryptStream(IStream* source, IStream* target, const BYTE* keyData, DWORD keyDataLength,
                               ALG_ID hashAlgorithm, ALG_ID cipherAlgorithm, WORD keyLengthBits);

 private:
  static HRESULT transformStream(bool encrypt, IStream* source, IStream* target, const BYTE* keyData,
                                 DWORD keyDataLength, ALG_ID hashAlgorithm, ALG_ID cipherAlgorithm,
                                 WORD keyLengthBits);
};
