/*
 * Moves values between an item's eight raw bytes, VARIANTs and a drive's byte arrays. The type
 * code decides how many of the eight bytes count and which VARIANT member they belong to. The
 * bytes are copied with memcpy, so no alignment is required of them. For a drive's array,
 * syDecodeRawBytes walks the items with one running offset, takes each size from syRawItemSize and
 * stores the result in host order, ready for valueToCOMVariant.
 */
#include "base/st/symacc/cbjobs/sy_mc_var_variant.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "co/trace/trace.h"
#include "platform/safearray.h"

namespace {

// The counted-string buffer around the characters: the capacity byte and the length byte in
// front, one spare byte behind.
constexpr DWORD kStringHead = 2;
constexpr DWORD kStringSpare = 1;

}  // namespace

MCVarVariant MCVarVariant::makeString(DWORD offset, DWORD maxLength) {
  MCVarVariant item(kString, offset);
  // For maxLength 10 this gives 13 zero bytes, so the length byte says empty; the size stored
  // below is 12, without the spare byte. The item is not good yet.
  item.m_buffer.assign(maxLength + kStringHead + kStringSpare, 0);
  // Byte 0 carries the capacity; the reader of replies ignores it.
  item.m_buffer[0] = static_cast<BYTE>(maxLength);
  item.setBufferSize(maxLength + kStringHead);
  return item;
}

DWORD MCVarVariant::getUDInt() const {
  // There is no sign extension: an item taken from a VT_I2 of -2 holds FE FF 00 00 and reads as
  // 65534 here.
  DWORD word = 0;
  std::memcpy(&word, m_value, sizeof word);
  return word;
}

ULONGLONG MCVarVariant::getValueBits() const {
  ULONGLONG bits = 0;
  std::memcpy(&bits, m_value, sizeof bits);
  return bits;
}

void MCVarVariant::setValueBits(ULONGLONG bits) { std::memcpy(m_value, &bits, sizeof bits); }

DWORD MCVarVariant::getBufferSize() const { return getUDInt(); }

// Shares its bytes with a scalar value, so an item can hold a value or a buffer size, not both.
void MCVarVariant::setBufferSize(DWORD size) { std::memcpy(m_value, &size, sizeof size); }

VARTYPE MCVarVariant::getVarType() const {
  switch (m_typeCode) {
    case kSInt: return VT_I1;
    case kInt: return VT_I2;
    case kDInt: return VT_I4;
    case kUSInt: return VT_UI1;
    case kUInt: return VT_UI2;
    case kUDInt: return VT_UI4;
    case kReal: return VT_R4;
    case kLReal: return VT_R8;
    default: return VT_EMPTY;
  }
}

bool MCVarVariant::valueToCOMVariant(VARIANT& out) const {
  const VARTYPE vt = getVarType();
  // Tested before anything is written, so out is untouched on failure. The good flag is not
  // consulted; callers that care must ask isGood themselves.
  if (vt == VT_EMPTY) {
    TraceCtx ctx(__FILE__, "MCVarVariant::valueToCOMVariant");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error typespec");
    return false;
  }
  switch (vt) {
    case VT_I1: std::memcpy(&out.cVal, m_value, sizeof out.cVal); break;
    case VT_I2: std::memcpy(&out.iVal, m_value, sizeof out.iVal); break;
    case VT_I4: std::memcpy(&out.lVal, m_value, sizeof out.lVal); break;
    case VT_UI1: std::memcpy(&out.bVal, m_value, sizeof out.bVal); break;
    case VT_UI2: std::memcpy(&out.uiVal, m_value, sizeof out.uiVal); break;
    case VT_UI4: std::memcpy(&out.ulVal, m_value, sizeof out.ulVal); break;
    case VT_R4: std::memcpy(&out.fltVal, m_value, sizeof out.fltVal); break;
    // VT_R8 is the one type left here, since VT_EMPTY has already returned.
    default: std::memcpy(&out.dblVal, m_value, sizeof out.dblVal); break;
  }
  out.vt = vt;
  return true;
}

bool MCVarVariant::valueFromCOMVariant(const VARIANT& in) {
  // Filled aside so that an unsupported type leaves the item as it was. The zeros also clear what
  // a longer earlier value left behind a shorter new one.
  BYTE value[8] = {};
  LONG code = kNone;
  switch (in.vt) {
    case VT_I1: code = kSInt; std::memcpy(value, &in.cVal, sizeof in.cVal); break;
    case VT_I2: code = kInt; std::memcpy(value, &in.iVal, sizeof in.iVal); break;
    case VT_I4: code = kDInt; std::memcpy(value, &in.lVal, sizeof in.lVal); break;
    case VT_UI1: code = kUSInt; std::memcpy(value, &in.bVal, sizeof in.bVal); break;
    case VT_UI2: code = kUInt; std::memcpy(value, &in.uiVal, sizeof in.uiVal); break;
    case VT_UI4: code = kUDInt; std::memcpy(value, &in.ulVal, sizeof in.ulVal); break;
    case VT_R4: code = kReal; std::memcpy(value, &in.fltVal, sizeof in.fltVal); break;
    case VT_R8: code = kLReal; std::memcpy(value, &in.dblVal, sizeof in.dblVal); break;
    default: {
      TraceCtx ctx(__FILE__, "MCVarVariant::valueFromCOMVariant");
      traceAt(ctx, TRACE_ERROR, __LINE__, "error variant type");
      return false;
    }
  }
  m_typeCode = code;
  std::memcpy(m_value, value, sizeof m_value);
  m_good = TRUE;
  return true;
}

ULONG syRawItemSize(LONG typeCode) {
  // Indexed by TypeCode, so the order must follow the enum. The zeros at 3 and 7 are the 64-bit
  // integers; blocks, strings and later codes lie past the end.
  static constexpr ULONG kSizes[] = {1, 2, 4, 0, 1, 2, 4, 0, 4, 8};
  return typeCode >= 0 && typeCode < static_cast<LONG>(std::size(kSizes)) ? kSizes[typeCode] : 0;
}

namespace {

// The bytes of a by-value one-dimensional array of one-byte elements, and their count.
LONG rawByteCount(const VARIANT& value) {
  // -1 means the value is unusable, which differs from 0 for a valid but empty array.
  if ((value.vt & VT_ARRAY) == 0 || (value.vt & VT_BYREF) != 0 || value.parray == nullptr ||
      SafeArrayGetDim(value.parray) != 1 || SafeArrayGetElemsize(value.parray) != 1)
    return -1;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(value.parray, 1, &upper)))
    return -1;
  // Both bounds are inclusive: 0 to 7 gives 8 bytes.
  return upper >= lower ? upper - lower + 1 : 0;
}

}  // namespace

bool syDecodeRawBytes(const VARIANT& value, MCVarVariantList::iterator first, MCVarVariantList::iterator last) {
  const LONG available = rawByteCount(value);
  void* data = nullptr;
  const bool access = available >= 0 && SUCCEEDED(SafeArrayAccessData(value.parray, &data));
  const BYTE* bytes = access ? static_cast<const BYTE*>(data) : nullptr;
  bool ok = true;
  LONG offset = 0;
  for (auto it = first; it != last; ++it) {
    const LONG size = static_cast<LONG>(syRawItemSize(it->getTypeCode()));
    // Comparing with what remains keeps the copy inside the array and the host buffer. A failed
    // item takes no bytes, so the next one is tried at the same offset.
    if (bytes == nullptr || size == 0 || available - offset < size) {
      // Rather than reading past the value's end.
      *it = MCVarVariant(it->getTypeCode(), it->getOffset());
      ok = false;
      continue;
    }
    BYTE host[sizeof(ULONGLONG)] = {};
    // Bytes 12 34 of a kInt become 34 12, which is 0x1234 on the little-endian host; the bytes
    // behind stay zero.
    std::reverse_copy(bytes + offset, bytes + offset + size, host);
    ULONGLONG bits = 0;
    std::memcpy(&bits, host, sizeof bits);
    it->setValueBits(bits);
    it->setGood();
    offset += size;
  }
  // Releases the array's lock, and only when the access above succeeded.
  if (access) SafeArrayUnaccessData(value.parray);
  return ok;
}
