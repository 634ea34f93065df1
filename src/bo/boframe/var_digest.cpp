/*
 * Flattens a VARIANT into bytes and feeds them to a hash in one call. The type word comes first,
 * then control splits: arrays go to the array path, plain scalars straight to the scalar path,
 * by-reference scalars through a dereferencing copy. Elements that are VARIANTs themselves go back
 * through the entry function, which handles nesting. Byte widths and order are part of the result,
 * so changing either changes the digests.
 */
#include "bo/boframe/var_digest.h"

#include <cstring>

#include "platform/bstr.h"
#include "platform/safearray.h"

namespace {

template <class T>
void appendRaw(std::vector<BYTE>& bytes, const T& value) {
  const auto* p = reinterpret_cast<const BYTE*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof(T));
}

void appendBytes(std::vector<BYTE>& bytes, const void* p, std::size_t n) {
  const auto* b = static_cast<const BYTE*>(p);
  bytes.insert(bytes.end(), b, b + n);
}

void appendBstr(std::vector<BYTE>& bytes, BSTR text) {
  // SysStringLen counts UTF-16 units, embedded nulls included. A null BSTR and an empty one both
  // add nothing and so digest alike.
  if (text != nullptr) appendBytes(bytes, text, std::size_t{SysStringLen(text)} * sizeof(OLECHAR));
}


// Keeps the array's data accessible for the scope.
class ArrayDataAccess {
 public:
  explicit ArrayDataAccess(SAFEARRAY* psa) : m_psa(psa) {
    if (psa != nullptr && FAILED(SafeArrayAccessData(psa, &m_data))) m_data = nullptr;
  }
  ~ArrayDataAccess() {
    // Unlocks only after a successful access, since a failed one holds no lock to give back.
    if (m_data != nullptr) SafeArrayUnaccessData(m_psa);
  }
  ArrayDataAccess(const ArrayDataAccess&) = delete;
  ArrayDataAccess& operator=(const ArrayDataAccess&) = delete;
  const BYTE* data() const { return static_cast<const BYTE*>(m_data); }

 private:
  SAFEARRAY* m_psa;
  void* m_data = nullptr;
};

// The in-memory size of one element of type vt as the digest reads it; 0 for types that add
// nothing.
std::size_t elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4: return 4;
    case VT_R8:
    case VT_DATE:
    case VT_CY: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_CLSID: return sizeof(GUID);
    default: return 0;
  }
}

void appendElement(std::vector<BYTE>& bytes, VARTYPE vt, const BYTE* p) {
  switch (vt) {
    case VT_I1:
    // A byte element 0xFF becomes FF 00 00 00 even for VT_I1, while the scalar path sign-extends
    // the same VT_I1 to FF FF FF FF.
    case VT_UI1: appendRaw(bytes, static_cast<DWORD>(*p)); break;
    case VT_BSTR: {
      BSTR text = nullptr;
      std::memcpy(&text, p, sizeof(text));
      appendBstr(bytes, text);
      break;
    }
    case VT_VARIANT: appendVariantDigestForm(bytes, *reinterpret_cast<const VARIANT*>(p)); break;
    default: appendBytes(bytes, p, elementSize(vt)); break;
  }
}

void appendArray(std::vector<BYTE>& bytes, SAFEARRAY* psa) {
  const UINT dims = psa != nullptr ? SafeArrayGetDim(psa) : 0;
  appendRaw(bytes, static_cast<DWORD>(dims));
  VARTYPE vt = VT_EMPTY;
  if (psa == nullptr || FAILED(SafeArrayGetVartype(psa, &vt))) vt = VT_EMPTY;
  appendRaw(bytes, static_cast<USHORT>(vt));
  ULONGLONG count = dims > 0 ? 1 : 0;
  for (UINT d = 1; d <= dims; ++d) {
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(psa, d, &lower);
    SafeArrayGetUBound(psa, d, &upper);
    appendRaw(bytes, lower);
    appendRaw(bytes, upper);
    // Bounds 0..2 and 1..4 give 3 * 4 = 12 elements; a dimension with upper below lower makes the
    // total 0. The subtraction runs in 64 bits because the full LONG range would overflow 32.
    count *= upper >= lower ? static_cast<ULONGLONG>(static_cast<LONGLONG>(upper) - lower + 1) : 0;
  }
  const UINT stride = psa != nullptr ? SafeArrayGetElemsize(psa) : 0;
  appendRaw(bytes, static_cast<DWORD>(stride));
  const std::size_t need = elementSize(vt);
  // Element types without a known size stop here with just the shape digested; a stride below the
  // read size would let an element read run past its slot.
  if (need == 0 || stride < need) return;
  ArrayDataAccess access(psa);
  if (access.data() == nullptr) return;
  for (ULONGLONG i = 0; i < count; ++i) appendElement(bytes, vt, access.data() + i * stride);
}

void appendScalar(std::vector<BYTE>& bytes, const VARIANT& v) {
  switch (v.vt) {
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: appendBytes(bytes, &v.iVal, 2); break;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: appendBytes(bytes, &v.lVal, 4); break;
    case VT_R8:
    case VT_CY:
    case VT_DATE: appendBytes(bytes, &v.llVal, 8); break;
    case VT_I1: appendRaw(bytes, static_cast<LONG>(static_cast<signed char>(v.bVal))); break;
    case VT_UI1: appendRaw(bytes, static_cast<DWORD>(v.bVal)); break;
    case VT_BSTR: appendBstr(bytes, v.bstrVal); break;
    default: break;
  }
}

}  // namespace

void appendVariantDigestForm(std::vector<BYTE>& bytes, const VARIANT& v) {
  // A VT_I4 of 7 gives 03 00 00 00 07 00 00 00 whether held directly or by reference, as the
  // reference bit is masked off. VT_ARRAY stays in the word, which keeps an array apart from a
  // scalar of its element type.
  appendRaw(bytes, static_cast<DWORD>(v.vt & ~VT_BYREF));
  const bool byRef = (v.vt & VT_BYREF) != 0;
  if ((v.vt & VT_ARRAY) != 0) {
    appendArray(bytes, byRef ? (v.pparray != nullptr ? *v.pparray : nullptr) : v.parray);
    return;
  }
  if (!byRef) {
    appendScalar(bytes, v);
    return;
  }
  OwnedVariant plain;
  if (SUCCEEDED(VariantCopyInd(&plain.v, &v))) appendScalar(bytes, plain.v);
}

void addVariantToDigest(CCoBufferedHash& hash, const VARIANT& v) {
  std::vector<BYTE> bytes;
  appendVariantDigestForm(bytes, v);
  if (!bytes.empty()) hash.addData(bytes.data(), static_cast<DWORD>(bytes.size()));
}
