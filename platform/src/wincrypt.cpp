/*
 * Implements a subset of the CryptoAPI calls (hashing with MD5 and SHA-1, keys derived from a
 * hash, RC2, RC4 and DES-family encryption) on top of libcrypto. Handles are plain record
 * addresses cast to integers. Data goes into a hash until its value is read or a key is derived
 * from it, which closes the hash; the key then starts its cipher lazily on the first encrypt or
 * decrypt call and rewinds after a final one. Shared state is one process-wide library context, an
 * atomic hook consulted before data is hashed and a spare MD5 record per thread. Failures return
 * FALSE with the reason in SetLastError.
 */
#include "platform/wincrypt.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// A library context of our own, so loading the legacy provider (RC2, RC4, DES) changes
// nothing for other libcrypto users of the process. Algorithms are fetched once.
class CryptoLib {
 public:
  // Nothing here throws or reports: whatever can't be created or fetched stays null, and md() or
  // cipher() then hands out null. CryptAcquireContextA tests for MD5 up front, while a missing
  // cipher shows up as NTE_BAD_ALGID in CryptDeriveKey.
  CryptoLib() {
    m_ctx = OSSL_LIB_CTX_new();
    if (!m_ctx) return;
    m_default = OSSL_PROVIDER_load(m_ctx, "default");
    m_legacy = OSSL_PROVIDER_load(m_ctx, "legacy");  // may be missing: then RC2/RC4/DES fail
    m_md5 = EVP_MD_fetch(m_ctx, "MD5", nullptr);
    m_sha1 = EVP_MD_fetch(m_ctx, "SHA1", nullptr);
    m_rc2 = EVP_CIPHER_fetch(m_ctx, "RC2-CBC", nullptr);
    m_rc4 = EVP_CIPHER_fetch(m_ctx, "RC4", nullptr);
    m_des = EVP_CIPHER_fetch(m_ctx, "DES-CBC", nullptr);
    m_des3 = EVP_CIPHER_fetch(m_ctx, "DES-EDE3-CBC", nullptr);
    m_des2 = EVP_CIPHER_fetch(m_ctx, "DES-EDE-CBC", nullptr);
  }
  ~CryptoLib() {
    // Released in reverse order of dependency: algorithms, then the providers that supply them,
    // then the context that holds both. The libcrypto free functions accept null, so a partly
    // built object is fine; the provider unloads are guarded.
    EVP_MD_free(m_md5);
    EVP_MD_free(m_sha1);
    for (EVP_CIPHER* c : {m_rc2, m_rc4, m_des, m_des3, m_des2}) EVP_CIPHER_free(c);
    if (m_legacy) OSSL_PROVIDER_unload(m_legacy);
    if (m_default) OSSL_PROVIDER_unload(m_default);
    OSSL_LIB_CTX_free(m_ctx);
  }
  CryptoLib(const CryptoLib&) = delete;
  CryptoLib& operator=(const CryptoLib&) = delete;

  const EVP_MD* md(ALG_ID alg) const {
    switch (alg) {
      case CALG_MD5: return m_md5;
      case CALG_SHA1: return m_sha1;
      default: return nullptr;
    }
  }
  const EVP_CIPHER* cipher(ALG_ID alg) const {
    switch (alg) {
      case CALG_RC2: return m_rc2;
      case CALG_RC4: return m_rc4;
      case CALG_DES: return m_des;
      case CALG_3DES: return m_des3;
      case CALG_3DES_112: return m_des2;
      default: return nullptr;
    }
  }

 private:
  OSSL_LIB_CTX* m_ctx = nullptr;
  OSSL_PROVIDER* m_default = nullptr;
  OSSL_PROVIDER* m_legacy = nullptr;
  EVP_MD* m_md5 = nullptr;
  EVP_MD* m_sha1 = nullptr;
  EVP_CIPHER* m_rc2 = nullptr;
  EVP_CIPHER* m_rc4 = nullptr;
  EVP_CIPHER* m_des = nullptr;
  EVP_CIPHER* m_des3 = nullptr;
  EVP_CIPHER* m_des2 = nullptr;
};

const CryptoLib& cryptoLib() {
  // Built on first use; the language makes concurrent first calls wait for one construction. Being
  // const afterwards, it is read without a lock.
  static const CryptoLib lib;
  return lib;
}

std::atomic<PlatformCryptHashDataHook> g_hashDataHook{nullptr};

// A context holds no state of its own (there are no key containers), so the two providers
// are fixed records and a handle is the address of one: acquiring and releasing allocate
// nothing.
struct CryptProv {
  bool enhanced;
};
constexpr CryptProv g_baseProv{false};
constexpr CryptProv g_enhancedProv{true};

struct CryptHash {
  CryptHash(ALG_ID algId, EVP_MD_CTX* context) : alg(algId), ctx(context) {}

  ALG_ID alg;
  EVP_MD_CTX* ctx;
  bool finished = false;
  unsigned int size = 0;
  unsigned char value[EVP_MAX_MD_SIZE];  // the first `size` bytes once finished; never read before

  // Makes the value final (once).
  bool finish() {
    // Digesting can be finalised only once per initialisation, so the flag lets CryptGetHashParam
    // and CryptDeriveKey both ask for the value, in any order and repeatedly, and get the same
    // bytes.
    if (finished) return true;
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, value, &len) != 1) return false;
    size = len;
    finished = true;
    return true;
  }
};

struct CryptKey {
  ALG_ID alg;
  const EVP_CIPHER* cipher;
  std::vector<unsigned char> key;
  DWORD blockBytes;  // 0 for the stream cipher
  EVP_CIPHER_CTX* ctx = nullptr;
  // A finished message sets this back to -1, which makes the next start() rewind the cipher;
  // between the parts of one message it keeps its value so that chaining carries on.
  int direction = -1;  // -1 not started, 1 encrypting, 0 decrypting

  ~CryptKey() { EVP_CIPHER_CTX_free(ctx); }

  // Starts the cipher in `encrypt` direction unless it is already running that way.
  bool start(int encrypt) {
    // The order matters: the cipher is chosen without a key, then the key length and, for RC2, the
    // effective bits are set, and only then is the key loaded, because the key schedule depends on
    // both. Switching direction in the middle of a message also goes through here and begins a new
    // chain.
    if (direction == encrypt) return true;
    if (!ctx) ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    if (EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt, nullptr) != 1) return false;
    if (EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) != 1) return false;
    if (alg == CALG_RC2) {
      // RC2 has an effective key size separate from the key's byte length. It is tied to the
      // actual length here, so a 5-byte key gets 40 bits instead of the cipher's default.
      unsigned int bits = static_cast<unsigned int>(key.size() * 8);
      OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits), OSSL_PARAM_construct_end()};
      if (EVP_CIPHER_CTX_set_params(ctx, params) != 1) return false;
    }
    // Each start uses the same zero IV, so a message doesn't depend on those processed before it
    // with this key.
    unsigned char iv[EVP_MAX_IV_LENGTH] = {};
    if (EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv, encrypt, nullptr) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx, 0);  // padding is ours, as CryptoAPI's final calls do it
    direction = encrypt;
    return true;
  }
  // Works in place and needs a successful start() first. With padding off, whole blocks come out
  // as long as they went in; a different length means a partial block was held back and counts as
  // failure.
  bool transform(BYTE* data, DWORD length) {
    if (length == 0) return true;
    int out = 0;
    return EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(length)) == 1 && out == static_cast<int>(length);
  }
};

// One spare MD5 record per thread: content digests come one after another, and taking the
// last one's record and libcrypto context back saves their allocation and set-up per digest.
// Other algorithms (SHA-1 also hashes key material) are freed, and so cleansed, at once.
struct SpareHash {
  CryptHash* hash = nullptr;
  bool open = true;  // false once the thread's exit has freed it: hashes destroyed later are freed
  ~SpareHash() {
    // The slot is emptied before the record is freed, so it never points at freed memory.
    destroy(std::exchange(hash, nullptr));
    open = false;
  }
  static void destroy(CryptHash* h) {
    if (!h) return;
    EVP_MD_CTX_free(h->ctx);
    delete h;
  }
};
thread_local SpareHash t_spareHash;

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Which provider the name asks for: null for an unknown one. Callers pass the header's
// constants, so the addresses are compared before the text.
const CryptProv* providerNamed(LPCSTR name) {
  if (name == nullptr || name == MS_DEF_PROV_A) return &g_baseProv;
  if (name == MS_ENHANCED_PROV_A) return &g_enhancedProv;
  if (std::strcmp(name, MS_DEF_PROV_A) == 0) return &g_baseProv;
  if (std::strcmp(name, MS_ENHANCED_PROV_A) == 0) return &g_enhancedProv;
  return nullptr;
}

CryptHash* hashOf(HCRYPTHASH h) { return reinterpret_cast<CryptHash*>(h); }
CryptKey* keyOf(HCRYPTKEY h) { return reinterpret_cast<CryptKey*>(h); }

// Default and allowed key lengths in bytes.
bool keyBytesFor(ALG_ID alg, DWORD bits, DWORD& bytes) {
  switch (alg) {
    case CALG_RC2:
    case CALG_RC4:
      if (bits == 0) bits = 128;
      if (bits < 40 || bits > 128 || bits % 8 != 0) return false;
      bytes = bits / 8;
      return true;
    case CALG_DES:
      if (bits != 0 && bits != 56 && bits != 64) return false;
      bytes = 8;
      return true;
    case CALG_3DES_112:
      if (bits != 0 && bits != 112 && bits != 128) return false;
      bytes = 16;
      return true;
    case CALG_3DES:
      if (bits != 0 && bits != 168 && bits != 192) return false;
      bytes = 24;
      return true;
    default:
      return false;
  }
}

}  // namespace

void PlatformSetCryptHashDataHook(PlatformCryptHashDataHook hook) { g_hashDataHook.store(hook); }

BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR container, LPCSTR provider, DWORD provType, DWORD flags) {
  if (!phProv) return fail(ERROR_INVALID_PARAMETER);
  *phProv = 0;
  if (provType != PROV_RSA_FULL) return fail(NTE_PROV_TYPE_NOT_DEF);
  const CryptProv* prov = providerNamed(provider);
  if (!prov) return fail(NTE_KEYSET_NOT_DEF);
  if (flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET)) return fail(NTE_BAD_FLAGS);
  // Checks that the library context came up, so that a caller learns of a broken set-up here and
  // not at the first hash.
  if (!cryptoLib().md(CALG_MD5)) return fail(NTE_FAIL);
  *phProv = reinterpret_cast<HCRYPTPROV>(prov);
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD flags) {
  if (!hProv) return fail(ERROR_INVALID_HANDLE);
  return TRUE;  // the provider records are fixed: nothing to free
}

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID algId, HCRYPTKEY hKey, DWORD flags, HCRYPTHASH* phHash) {
  if (!phHash) return fail(ERROR_INVALID_PARAMETER);
  *phHash = 0;
  if (!hProv) return fail(NTE_BAD_UID);
  if (hKey) return fail(NTE_BAD_KEY);
  const EVP_MD* md = cryptoLib().md(algId);
  if (!md) return fail(NTE_BAD_ALGID);
  // Taking the record out of the slot makes this handle its only owner. A second MD5 hash opened
  // while the first is alive finds the slot empty and gets a new record.
  if (CryptHash* spare = algId == CALG_MD5 ? std::exchange(t_spareHash.hash, nullptr) : nullptr) {
    if (EVP_DigestInit_ex2(spare->ctx, md, nullptr) != 1) {
      SpareHash::destroy(spare);
      return fail(NTE_FAIL);
    }
    // Initialising the context resets only libcrypto's side; without these two lines a reused
    // record would still count as finished and refuse data.
    spare->finished = false;
    spare->size = 0;
    *phHash = reinterpret_cast<HCRYPTHASH>(spare);
    return TRUE;
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return fail(NTE_NO_MEMORY);
  if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return fail(NTE_FAIL);
  }
  auto* h = new (std::nothrow) CryptHash(algId, ctx);
  if (!h) {
    EVP_MD_CTX_free(ctx);
    return fail(NTE_NO_MEMORY);
  }
  *phHash = reinterpret_cast<HCRYPTHASH>(h);
  return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* data, DWORD length, DWORD flags) {
  CryptHash* h = hashOf(hHash);
  if (!h) return fail(NTE_BAD_HASH);
  if (!data && length) return fail(ERROR_INVALID_PARAMETER);
  if (h->finished) return fail(NTE_BAD_HASH_STATE);
  // The hook is loaded once, so the null test and the call see the same pointer even if another
  // thread replaces it. It runs before the digest is touched, so a refusal leaves the hash as it
  // was, and it is also called for a length of 0.
  if (PlatformCryptHashDataHook hook = g_hashDataHook.load(); hook && !hook(length)) return fail(NTE_FAIL);
  if (length && EVP_DigestUpdate(h->ctx, data, length) != 1) return fail(NTE_FAIL);
  return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD param, BYTE* pbData, DWORD* pdwDataLen, DWORD flags) {
  CryptHash* h = hashOf(hHash);
  if (!h) return fail(NTE_BAD_HASH);
  if (!pdwDataLen) return fail(ERROR_INVALID_PARAMETER);
  DWORD word = 0;
  const BYTE* src = nullptr;
  DWORD size = 0;
  switch (param) {
    case HP_HASHVAL:
      // Asking for the value closes the hash, even when `pbData` is null and only the size is
      // wanted; later CryptHashData calls then fail with NTE_BAD_HASH_STATE. The size and
      // algorithm queries below leave it open.
      if (!h->finish()) return fail(NTE_FAIL);
      src = h->value;
      size = h->size;
      break;
    case HP_HASHSIZE:
      word = static_cast<DWORD>(EVP_MD_CTX_get_size(h->ctx));
      src = reinterpret_cast<const BYTE*>(&word);
      size = sizeof word;
      break;
    case HP_ALGID:
      word = h->alg;
      src = reinterpret_cast<const BYTE*>(&word);
      size = sizeof word;
      break;
    default:
      return fail(NTE_BAD_TYPE);
  }
  // The usual two-step query: a null buffer gets the needed size and success, a short one gets the
  // size and ERROR_MORE_DATA. In neither case is `pbData` written.
  if (!pbData) {
    *pdwDataLen = size;
    return TRUE;
  }
  if (*pdwDataLen < size) {
    *pdwDataLen = size;
    return fail(ERROR_MORE_DATA);
  }
  std::memcpy(pbData, src, size);
  *pdwDataLen = size;
  return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hHash) {
  CryptHash* h = hashOf(hHash);
  if (!h) return fail(NTE_BAD_HASH);
  // The record goes to the thread that destroys the hash, whichever thread created it, and only
  // into an empty slot: of two MD5 hashes destroyed in a row the first is kept and the second
  // freed.
  if (h->alg == CALG_MD5 && t_spareHash.open && !t_spareHash.hash) {
    t_spareHash.hash = h;
    return TRUE;
  }
  SpareHash::destroy(h);
  return TRUE;
}

BOOL CryptDeriveKey(HCRYPTPROV hProv, ALG_ID algId, HCRYPTHASH hBaseData, DWORD flags, HCRYPTKEY* phKey) {
  if (!phKey) return fail(ERROR_INVALID_PARAMETER);
  *phKey = 0;
  if (!hProv) return fail(NTE_BAD_UID);
  CryptHash* h = hashOf(hBaseData);
  if (!h) return fail(NTE_BAD_HASH);
  const EVP_CIPHER* cipher = cryptoLib().cipher(algId);
  if (!cipher) return fail(NTE_BAD_ALGID);
  DWORD keyBytes = 0;
  // The upper 16 bits of `flags` carry the key length in bits: 0x00800000 asks for 128, that is 16
  // bytes. An unsuitable length is refused before the hash is closed, so the hash can still take
  // data.
  if (!keyBytesFor(algId, flags >> 16, keyBytes)) return fail(NTE_BAD_FLAGS);
  if (!h->finish()) return fail(NTE_FAIL);

  std::vector<unsigned char> key(h->value, h->value + h->size);
  // A hash value that is long enough is simply cut to size. Otherwise two digests, each over a
  // 64-byte block of one fill byte XORed with the hash value, are joined: for CALG_3DES from MD5,
  // 16 bytes are too few for 24, so 2 x 16 = 32 are made and resize() keeps the first 24.
  if (keyBytes > h->size) {
    // CryptDeriveKey's expansion for keys longer than the hash value.
    const EVP_MD* md = cryptoLib().md(h->alg);
    key.clear();
    for (unsigned char fill : {0x36, 0x5C}) {
      unsigned char block[64];
      std::memset(block, fill, sizeof block);
      for (unsigned int i = 0; i < h->size; ++i) block[i] ^= h->value[i];
      unsigned char out[EVP_MAX_MD_SIZE];
      unsigned int outLen = 0;
      if (EVP_Digest(block, sizeof block, out, &outLen, md, nullptr) != 1) return fail(NTE_FAIL);
      key.insert(key.end(), out, out + outLen);
    }
  }
  key.resize(keyBytes);

  auto* k = new (std::nothrow) CryptKey{algId, cipher, std::move(key), 0};
  if (!k) return fail(NTE_NO_MEMORY);
  k->blockBytes = algId == CALG_RC4 ? 0 : static_cast<DWORD>(EVP_CIPHER_get_block_size(cipher));
  if (!k->start(1)) {  // proves the cipher takes the key before the caller relies on it
    delete k;
    return fail(NTE_BAD_KEY);
  }
  // The trial start left the cipher set for encrypting. Marking it as not started makes the first
  // real call initialise it for its own direction.
  k->direction = -1;
  *phKey = reinterpret_cast<HCRYPTKEY>(k);
  return TRUE;
}

BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD param, BYTE* pbData, DWORD* pdwDataLen, DWORD flags) {
  CryptKey* k = keyOf(hKey);
  if (!k) return fail(NTE_BAD_KEY);
  if (!pdwDataLen) return fail(ERROR_INVALID_PARAMETER);
  DWORD word = 0;
  switch (param) {
    // Reported in bits, while the key holds bytes; the stream cipher gives 0.
    case KP_BLOCKLEN: word = k->blockBytes * 8; break;
    case KP_KEYLEN: word = static_cast<DWORD>(k->key.size() * 8); break;
    default: return fail(NTE_BAD_TYPE);
  }
  if (!pbData) {
    *pdwDataLen = sizeof word;
    return TRUE;
  }
  if (*pdwDataLen < sizeof word) {
    *pdwDataLen = sizeof word;
    return fail(ERROR_MORE_DATA);
  }
  std::memcpy(pbData, &word, sizeof word);
  *pdwDataLen = sizeof word;
  return TRUE;
}

BOOL CryptDestroyKey(HCRYPTKEY hKey) {
  CryptKey* k = keyOf(hKey);
  if (!k) return fail(NTE_BAD_KEY);
  delete k;
  return TRUE;
}

BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL final, DWORD flags, BYTE* pbData, DWORD* pdwDataLen,
                  DWORD bufLen) {
  CryptKey* k = keyOf(hKey);
  if (!k) return fail(NTE_BAD_KEY);
  if (hHash) return fail(NTE_BAD_HASH);
  if (!pdwDataLen) return fail(ERROR_INVALID_PARAMETER);
  DWORD length = *pdwDataLen;
  DWORD total = length;
  if (k->blockBytes) {
    if (!final && length % k->blockBytes != 0) return fail(NTE_BAD_DATA);
    // A final block-cipher call always adds 1 to blockBytes bytes of padding, so the end can be
    // recognised on decryption. With 8-byte blocks, 10 bytes become 16 and a full 16 become 24.
    // Earlier parts must be whole blocks.
    if (final) total = (length / k->blockBytes + 1) * k->blockBytes;
  }
  // Decided before the cipher starts, so asking for the size or passing too small a buffer doesn't
  // disturb a message in progress.
  if (!pbData || total > bufLen) {
    *pdwDataLen = total;
    return pbData ? fail(ERROR_MORE_DATA) : TRUE;
  }
  if (!k->start(1)) return fail(NTE_FAIL);
  // Each padding byte holds the padding length: 10 bytes in a 16-byte result get six bytes of
  // value 6. When no padding is due the length is 0 and nothing is written.
  std::memset(pbData + length, static_cast<int>(total - length), total - length);
  bool ok = k->transform(pbData, total);
  if (final || !ok) k->direction = -1;
  if (!ok) return fail(NTE_FAIL);
  *pdwDataLen = total;
  return TRUE;
}

BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL final, DWORD flags, BYTE* pbData, DWORD* pdwDataLen) {
  CryptKey* k = keyOf(hKey);
  if (!k) return fail(NTE_BAD_KEY);
  if (hHash) return fail(NTE_BAD_HASH);
  if (!pdwDataLen || (!pbData && *pdwDataLen)) return fail(ERROR_INVALID_PARAMETER);
  DWORD length = *pdwDataLen;
  if (k->blockBytes && length % k->blockBytes != 0) return fail(NTE_BAD_DATA);
  if (!k->start(0)) return fail(NTE_FAIL);
  bool ok = k->transform(pbData, length);
  // Reset before the padding is looked at, so the key is ready for a new message even if the
  // padding check below fails.
  if (final || !ok) k->direction = -1;
  if (!ok) return fail(NTE_FAIL);
  // Undoes the padding of CryptEncrypt: 24 bytes ending in eight bytes of value 8 shrink to 16.
  // The data has already been decrypted in place when a bad padding is reported, and `*pdwDataLen`
  // then keeps the value passed in. An empty final part has no padding to check and succeeds.
  if (final && k->blockBytes && length) {
    DWORD pad = pbData[length - 1];
    if (pad == 0 || pad > k->blockBytes) return fail(NTE_BAD_DATA);
    for (DWORD i = length - pad; i < length; ++i)
      if (pbData[i] != pad) return fail(NTE_BAD_DATA);
    length -= pad;
  }
  *pdwDataLen = length;
  return TRUE;
}
