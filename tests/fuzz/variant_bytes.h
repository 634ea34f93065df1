// VARIANTs made from fuzz input, for targets whose readers take a peer's VARIANTs (a host's
// parameters, a drive's replies). Each VARIANT is a type byte and its payload: a scalar its
// eight value bytes, a string a length byte and characters, an array a bounds byte (low half
// its element count up to 15, high half its lower bound -8..7), a dimension byte for arrays of
// VARIANTs and its elements, each a VARIANT itself (nesting at most two deep) or the element's
// bytes. What runs out reads as zero bytes. Only types the platform owns fully are made, so
// every VARIANT can be cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/variant.h"

namespace fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  void bytes(void* out, size_t n) {
    auto* to = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) to[i] = byte();
  }
  bool done() const { return m_at >= m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};


inline constexpr VARTYPE kScalarTypes[] = {VT_EMPTY, VT_NULL, VT_I1, VT_UI1, VT_I2,   VT_UI2,  VT_I4,
                                           VT_UI4,   VT_R4,   VT_R8, VT_CY,  VT_BOOL, VT_DATE, VT_ERROR,
                                           VT_I8,    VT_UI8,  VT_INT, VT_UINT};
inline constexpr VARTYPE kElementTypes[] = {VT_UI1, VT_I1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_VARIANT};
inline constexpr int kMaxDepth = 2;

void readVariant(ByteReader& in, VARIANT& out, int depth = 0);

// An array of vt (one dimension, or two for VARIANTs when the dimension byte asks) filled
// from the input.
inline void readArray(ByteReader& in, VARTYPE vt, VARIANT& out, int depth) {
  const uint8_t bounds = in.byte();
  const ULONG count = bounds & 0x0F;
  const LONG lower = static_cast<LONG>(bounds >> 4) - 8;
  UINT dims = 1;
  if (vt == VT_VARIANT) dims = (in.byte() & 3) == 3 ? 2 : 1;
  SAFEARRAYBOUND shape[2] = {{count, lower}, {count == 0 ? 0u : 2u, 0}};
  SAFEARRAY* array = SafeArrayCreate(vt, dims, shape);
  if (array == nullptr) return;
  const ULONG total = dims == 2 ? count * shape[1].cElements : count;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return;
  }
  if (vt == VT_VARIANT) {
    for (ULONG i = 0; i < total; ++i) readVariant(in, static_cast<VARIANT*>(data)[i], depth + 1);
  } else {
    in.bytes(data, total * SafeArrayGetElemsize(array));
  }
  SafeArrayUnaccessData(array);
  out.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  out.parray = array;
}

inline void readVariant(ByteReader& in, VARIANT& out, int depth) {
  VariantInit(&out);
  const uint8_t kind = in.byte();
  if ((kind & 0x80) != 0 && depth < kMaxDepth) {
    readArray(in, kElementTypes[(kind & 0x7F) % std::size(kElementTypes)], out, depth);
    return;
  }
  if ((kind & 0x40) != 0) {
    const size_t length = in.byte() & 0x1F;
    std::u16string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<OLECHAR>(in.byte()));
    out.bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(length));
    out.vt = VT_BSTR;
    return;
  }
  ULONGLONG bits = 0;
  in.bytes(&bits, sizeof bits);
  out.ullVal = bits;
  out.vt = kScalarTypes[kind % std::size(kScalarTypes)];
  if (out.vt == VT_EMPTY || out.vt == VT_NULL) out.ullVal = 0;
}

}  // namespace fuzz
