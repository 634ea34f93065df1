#include "platform/safearray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "oleauto_internal.h"

using platform::oleauto::elementSize;

namespace {

// The descriptor is preceded by 16 hidden bytes, as on Win64; the element type is the
// last 4 of them (FADF_HAVEVARTYPE).
constexpr std::size_t kPrefix = 16;
// Element data stays below 2 GiB, the limit of the 32-bit counts Windows keeps.
constexpr std::size_t kMaxData = 0x7FFFFFFFu;
constexpr ULONG kMaxLocks = 65535;

unsigned char* blockOf(SAFEARRAY* psa) { return reinterpret_cast<unsigned char*>(psa) - kPrefix; }

void setHiddenVartype(SAFEARRAY* psa, VARTYPE vt) {
  const DWORD word = vt;
  std::memcpy(reinterpret_cast<unsigned char*>(psa) - 4, &word, sizeof(word));
}

std::size_t descriptorSize(UINT cDims) { return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND); }

// Number of elements of the bounds, or false when the data would exceed kMaxData.
bool countOf(const SAFEARRAYBOUND* bounds, std::size_t dims, ULONG elementBytes, std::size_t* count) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < dims; ++i) {
    const ULONG c = bounds[i].cElements;
    if (c != 0 && n > kMaxData / c) return false;
    n *= c;
  }
  if (elementBytes != 0 && n > kMaxData / elementBytes) return false;
  *count = n;
  return true;
}

bool elementCount(const SAFEARRAY* psa, std::size_t* count) {
  return countOf(psa->rgsabound, psa->cDims, psa->cbElements, count);
}

USHORT featuresOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH:
      return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT:
      return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
      return FADF_HAVEVARTYPE;
  }
}

// Frees what elements [first, first + n) own; the memory itself stays.
void releaseElements(SAFEARRAY* psa, std::size_t first, std::size_t n) {
  unsigned char* data = static_cast<unsigned char*>(psa->pvData);
  // Plain numbers own nothing: no walk over them.
  constexpr USHORT kOwning = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;
  if (data == nullptr || n == 0 || (psa->fFeatures & kOwning) == 0) return;
  for (std::size_t i = first; i < first + n; ++i) {
    void* elem = data + i * psa->cbElements;
    if ((psa->fFeatures & FADF_BSTR) != 0) {
      BSTR* s = static_cast<BSTR*>(elem);
      SysFreeString(*s);
      *s = nullptr;
    } else if ((psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
      IUnknown** p = static_cast<IUnknown**>(elem);
      if (*p != nullptr) (*p)->Release();
      *p = nullptr;
    } else if ((psa->fFeatures & FADF_VARIANT) != 0) {
      VariantClear(static_cast<VARIANT*>(elem));
    }
  }
}

// Duplicates one element of `psa` (features decide how) from `src` into zeroed `dst`.
HRESULT copyElement(const SAFEARRAY* psa, void* dst, const void* src) {
  if ((psa->fFeatures & FADF_BSTR) != 0) {
    const BSTR s = *static_cast<const BSTR*>(src);
    BSTR copy = nullptr;
    if (s != nullptr) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(dst) = copy;
  } else if ((psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
    IUnknown* p = *static_cast<IUnknown* const*>(src);
    if (p != nullptr) p->AddRef();
    *static_cast<IUnknown**>(dst) = p;
  } else if ((psa->fFeatures & FADF_VARIANT) != 0) {
    return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
  } else {
    std::memcpy(dst, src, psa->cbElements);
  }
  return S_OK;
}

// Address of the element at `rgIndices` (first dimension first), or null when an index is
// out of bounds. rgsabound holds the dimensions last-first; the first dimension varies fastest.
void* elementAt(SAFEARRAY* psa, const LONG* rgIndices) {
  std::size_t offset = 0;
  std::size_t stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    const long long i = static_cast<long long>(rgIndices[d]) - b.lLbound;
    if (i < 0 || i >= static_cast<long long>(b.cElements)) return nullptr;
    offset += static_cast<std::size_t>(i) * stride;
    stride *= b.cElements;
  }
  return static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
}

// The descriptor's block, with `extra` zeroed bytes behind the descriptor for the data.
// Not calloc: the C library serves calloc past its per-thread cache of small blocks, so an array
// made and freed per call would take the slow path both ways (and the compiler turns malloc
// followed by zeroing into calloc).
SAFEARRAY* allocDescriptor(UINT cDims, std::size_t extra = 0) {
  const std::size_t bytes = kPrefix + descriptorSize(cDims) + extra;
  auto* block = static_cast<unsigned char*>(::operator new(bytes, std::nothrow));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, bytes);
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(cDims);
  return psa;
}

void freeDescriptor(SAFEARRAY* psa) { ::operator delete(blockOf(psa)); }

// Where data made together with the descriptor starts (aligned as the descriptor is).
unsigned char* inlineData(SAFEARRAY* psa) {
  return reinterpret_cast<unsigned char*>(psa) + descriptorSize(psa->cDims);
}

// Data of up to this size shares the descriptor's block: one allocation for a small array,
// such as the eight words of a symbol handle made for every variable a host resolves.
constexpr std::size_t kMaxInlineData = 256;

bool hasInlineData(SAFEARRAY* psa) { return psa->pvData == inlineData(psa); }

// Gives data that lives in the descriptor's block a block of its own, so that it can be resized.
bool moveDataOut(SAFEARRAY* psa, std::size_t count) {
  const std::size_t bytes = (count == 0 ? 1 : count) * psa->cbElements;
  void* own = std::malloc(bytes);
  if (own == nullptr) return false;
  std::memcpy(own, psa->pvData, bytes);
  psa->pvData = own;
  return true;
}

// Frees the data unless it lives in the descriptor's block.
void freeData(SAFEARRAY* psa) {
  if (!hasInlineData(psa)) std::free(psa->pvData);
}

std::atomic_ref<ULONG> lockCount(SAFEARRAY* psa) { return std::atomic_ref<ULONG>(psa->cLocks); }

// Holds a lock for the duration of an element access.
class ScopedLock {
 public:
  explicit ScopedLock(SAFEARRAY* psa) : psa_(psa), hr_(SafeArrayLock(psa)) {}
  ~ScopedLock() {
    if (SUCCEEDED(hr_)) SafeArrayUnlock(psa_);
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  HRESULT result() const { return hr_; }

 private:
  SAFEARRAY* psa_;
  HRESULT hr_;
};

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  const ULONG size = elementSize(vt);
  if (size == 0 || cDims == 0 || cDims > 0xFFFF || rgsabound == nullptr) return nullptr;
  // The element count first, so that small data can share the descriptor's block.
  std::size_t count = 0;
  if (!countOf(rgsabound, cDims, size, &count)) return nullptr;
  // Never null, so that SafeArrayAccessData on an empty array yields a usable pointer.
  const std::size_t bytes = (count == 0 ? 1 : count) * size;
  const bool together = bytes <= kMaxInlineData;
  SAFEARRAY* psa = allocDescriptor(cDims, together ? bytes : 0);
  if (psa == nullptr) return nullptr;
  psa->fFeatures = featuresOf(vt);
  psa->cbElements = size;
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  setHiddenVartype(psa, vt);
  psa->pvData = together ? inlineData(psa) : std::calloc(count == 0 ? 1 : count, size);
  if (psa->pvData == nullptr) {
    freeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lLbound, ULONG cElements, PVOID /*pvExtra*/) {
  return SafeArrayCreateVector(vt, lLbound, cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (lockCount(psa).load() != 0) return DISP_E_ARRAYISLOCKED;
  std::size_t count = 0;
  if (elementCount(psa, &count)) releaseElements(psa, 0, count);
  freeData(psa);
  freeDescriptor(psa);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  if ((psa->fFeatures & FADF_HAVEVARTYPE) != 0) {
    DWORD word;
    std::memcpy(&word, reinterpret_cast<unsigned char*>(psa) - 4, sizeof(word));
    *pvt = static_cast<VARTYPE>(word);
  } else if ((psa->fFeatures & FADF_BSTR) != 0) {
    *pvt = VT_BSTR;
  } else if ((psa->fFeatures & FADF_UNKNOWN) != 0) {
    *pvt = VT_UNKNOWN;
  } else if ((psa->fFeatures & FADF_DISPATCH) != 0) {
    *pvt = VT_DISPATCH;
  } else if ((psa->fFeatures & FADF_VARIANT) != 0) {
    *pvt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  // Wraps like the 32-bit arithmetic of Windows for bounds near the LONG limits.
  *plUbound = static_cast<LONG>(static_cast<ULONG>(b.lLbound) + b.cElements - 1u);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  auto count = lockCount(psa);
  if (count.fetch_add(1) >= kMaxLocks) {
    count.fetch_sub(1);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  auto count = lockCount(psa);
  ULONG current = count.load();
  do {
    if (current == 0) return E_UNEXPECTED;
  } while (!count.compare_exchange_weak(current, current - 1));
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(psa);
  *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  ScopedLock lock(psa);
  if (FAILED(lock.result())) return lock.result();
  const void* elem = elementAt(psa, rgIndices);
  if (elem == nullptr) return DISP_E_BADINDEX;
  if ((psa->fFeatures & FADF_VARIANT) != 0)
    return VariantCopy(static_cast<VARIANT*>(pv), static_cast<const VARIANT*>(elem));
  return copyElement(psa, pv, elem);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  ScopedLock lock(psa);
  if (FAILED(lock.result())) return lock.result();
  void* elem = elementAt(psa, rgIndices);
  if (elem == nullptr) return DISP_E_BADINDEX;
  if ((psa->fFeatures & FADF_BSTR) != 0) {
    // `pv` is the BSTR itself; copy it before freeing the old one, which it may be.
    const BSTR s = static_cast<BSTR>(pv);
    BSTR copy = nullptr;
    if (s != nullptr) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    SysFreeString(*static_cast<BSTR*>(elem));
    *static_cast<BSTR*>(elem) = copy;
  } else if ((psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
    IUnknown* p = static_cast<IUnknown*>(pv);
    if (p != nullptr) p->AddRef();
    IUnknown** slot = static_cast<IUnknown**>(elem);
    if (*slot != nullptr) (*slot)->Release();
    *slot = p;
  } else if ((psa->fFeatures & FADF_VARIANT) != 0) {
    if (pv == nullptr) return E_INVALIDARG;
    return VariantCopy(static_cast<VARIANT*>(elem), static_cast<const VARIANT*>(pv));
  } else {
    if (pv == nullptr) return E_INVALIDARG;
    std::memcpy(elem, pv, psa->cbElements);
  }
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (psa == nullptr || psaboundNew == nullptr) return E_INVALIDARG;
  if (lockCount(psa).load() != 0) return DISP_E_ARRAYISLOCKED;
  std::size_t oldCount = 0;
  if (!elementCount(psa, &oldCount)) return E_UNEXPECTED;
  const SAFEARRAYBOUND oldBound = psa->rgsabound[0];
  psa->rgsabound[0] = *psaboundNew;
  std::size_t newCount = 0;
  if (!elementCount(psa, &newCount)) {
    psa->rgsabound[0] = oldBound;
    return E_OUTOFMEMORY;
  }
  if (hasInlineData(psa) && newCount != oldCount && !moveDataOut(psa, oldCount)) {
    psa->rgsabound[0] = oldBound;
    return E_OUTOFMEMORY;
  }
  if (newCount > oldCount) {
    void* grown = std::realloc(psa->pvData, newCount * psa->cbElements);
    if (grown == nullptr) {
      psa->rgsabound[0] = oldBound;
      return E_OUTOFMEMORY;
    }
    std::memset(static_cast<unsigned char*>(grown) + oldCount * psa->cbElements, 0,
                (newCount - oldCount) * psa->cbElements);
    psa->pvData = grown;
  } else if (newCount < oldCount) {
    releaseElements(psa, newCount, oldCount - newCount);
    // A failed shrink keeps the larger block, which is harmless.
    if (void* shrunk = std::realloc(psa->pvData, newCount == 0 ? psa->cbElements : newCount * psa->cbElements))
      psa->pvData = shrunk;
  }
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  std::size_t count = 0;
  if (!elementCount(psa, &count)) return E_OUTOFMEMORY;
  SAFEARRAY* copy = allocDescriptor(psa->cDims);
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(blockOf(copy), blockOf(psa), kPrefix + descriptorSize(psa->cDims));
  copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~(FADF_AUTO | FADF_STATIC | FADF_EMBEDDED));
  copy->cLocks = 0;
  copy->pvData = std::calloc(count == 0 ? 1 : count, psa->cbElements == 0 ? 1 : psa->cbElements);
  if (copy->pvData == nullptr) {
    freeDescriptor(copy);
    return E_OUTOFMEMORY;
  }
  const auto* src = static_cast<const unsigned char*>(psa->pvData);
  auto* dst = static_cast<unsigned char*>(copy->pvData);
  for (std::size_t i = 0; i < count; ++i) {
    const HRESULT hr = copyElement(psa, dst + i * psa->cbElements, src + i * psa->cbElements);
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}
