// The CryptoAPI calls the system makes, on OpenSSL's libcrypto: provider contexts, MD5 and
// SHA-1 hashes, keys derived from a hash (RC2, RC4, DES, two- and three-key triple DES) and
// in-place encryption and decryption. Callers: the framework's digests and stream cipher.
//
// Behaviour kept from CryptoAPI: failures return FALSE with the NTE_ or Win32 code in the
// last-error word; the hash value is final once read or once a key was derived from it;
// block ciphers run in CBC mode with a zero IV and PKCS#5 padding on the final call;
// CryptEncrypt and CryptDecrypt work in place, and after a final call the key starts over.
// Key derivation follows CryptDeriveKey: the first bytes of the hash value, or, for keys
// longer than the hash, the hashes of the value XOR-ed into 64 bytes of 0x36 and of 0x5C.
//
// Differences: contexts never hold key containers (there are no stored keys: flags 0 and
// CRYPT_NEWKEYSET act like CRYPT_VERIFYCONTEXT); keys take no salt; RC2's effective key
// length is its key length; the base provider's export limits on key lengths are not applied.
// A final CryptDecrypt of 0 bytes succeeds with 0 bytes. Handles are object addresses and
// are not validated: pass only live ones.
//
// Thread rules: any thread; one handle is used by one thread at a time. The libcrypto
// library context (with the legacy provider that RC2, RC4 and DES need) is the platform's
// own, made once per process, so other libcrypto users of the process see no change.
#pragma once

#include "platform/hresult.h"
#include "platform/types.h"

using HCRYPTPROV = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using ALG_ID = UINT;

inline constexpr const char* MS_DEF_PROV_A = "Microsoft Base Cryptographic Provider v1.0";
inline constexpr const char* MS_ENHANCED_PROV_A = "Microsoft Enhanced Cryptographic Provider v1.0";
inline constexpr DWORD PROV_RSA_FULL = 1;

inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;
inline constexpr DWORD CRYPT_NEWKEYSET = 0x00000008u;
inline constexpr DWORD CRYPT_EXPORTABLE = 0x00000001u;

inline constexpr ALG_ID CALG_MD5 = 0x8003;
inline constexpr ALG_ID CALG_SHA1 = 0x8004;
inline constexpr ALG_ID CALG_DES = 0x6601;
inline constexpr ALG_ID CALG_RC2 = 0x6602;
inline constexpr ALG_ID CALG_3DES = 0x6603;
inline constexpr ALG_ID CALG_3DES_112 = 0x6609;
inline constexpr ALG_ID CALG_RC4 = 0x6801;

inline constexpr DWORD HP_ALGID = 0x0001;
inline constexpr DWORD HP_HASHVAL = 0x0002;
inline constexpr DWORD HP_HASHSIZE = 0x0004;
inline constexpr DWORD KP_BLOCKLEN = 8;
inline constexpr DWORD KP_KEYLEN = 9;

// Last-error values of the provider (HRESULT-shaped, as CryptoAPI sets them).
inline constexpr DWORD NTE_BAD_UID = 0x80090001u;
inline constexpr DWORD NTE_BAD_HASH = 0x80090002u;
inline constexpr DWORD NTE_BAD_KEY = 0x80090003u;
inline constexpr DWORD NTE_BAD_LEN = 0x80090004u;
inline constexpr DWORD NTE_BAD_DATA = 0x80090005u;
inline constexpr DWORD NTE_BAD_ALGID = 0x80090008u;
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
inline constexpr DWORD NTE_BAD_TYPE = 0x8009000Au;
inline constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000Cu;
inline constexpr DWORD NTE_NO_MEMORY = 0x8009000Eu;
inline constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
inline constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
inline constexpr DWORD NTE_FAIL = 0x80090020u;

// provider: MS_DEF_PROV_A, MS_ENHANCED_PROV_A or null (the base provider); type PROV_RSA_FULL.
BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR container, LPCSTR provider, DWORD provType, DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD flags);

// Algorithms CALG_MD5 and CALG_SHA1; hKey must be 0 (no keyed hashes).
BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID algId, HCRYPTKEY hKey, DWORD flags, HCRYPTHASH* phHash);
BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHVAL, HP_HASHSIZE, HP_ALGID. A null buffer asks for the size; a short one fails with
// ERROR_MORE_DATA and the size in *pdwDataLen.
BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD param, BYTE* pbData, DWORD* pdwDataLen, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hHash);

// Key length in bits in the high 16 bits of flags (0: the algorithm's default: 128 for RC2
// and RC4, 56 for DES, 112 and 168 for triple DES); RC2 and RC4 take 40 to 128 in steps of 8.
BOOL CryptDeriveKey(HCRYPTPROV hProv, ALG_ID algId, HCRYPTHASH hBaseData, DWORD flags, HCRYPTKEY* phKey);
// KP_BLOCKLEN (bits; 0 for RC4) and KP_KEYLEN (bits), as DWORDs.
BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD param, BYTE* pbData, DWORD* pdwDataLen, DWORD flags);
BOOL CryptDestroyKey(HCRYPTKEY hKey);

// In place. Block ciphers want whole blocks unless final; a final encryption adds 1 to
// blockLen bytes of padding and fails with ERROR_MORE_DATA (needed size in *pdwDataLen) when
// bufLen cannot hold them. hHash must be 0.
BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL final, DWORD flags, BYTE* pbData, DWORD* pdwDataLen,
                  DWORD bufLen);
// A final decryption checks and removes the padding (NTE_BAD_DATA when it is wrong).
BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL final, DWORD flags, BYTE* pbData, DWORD* pdwDataLen);

// Test seam (not Windows): when set, called with the length before every CryptHashData;
// FALSE makes that call fail with NTE_FAIL. Set only while no other thread hashes; null
// removes it.
using PlatformCryptHashDataHook = BOOL (*)(DWORD length);
void PlatformSetCryptHashDataHook(PlatformCryptHashDataHook hook);
