#include "bo/alm/alm_msg.h"

#include <algorithm>
#include <cstring>

#include "platform/safearray.h"

namespace {

// The record's cells are indices 0 to 4 of the host's array.
constexpr LONG kFirstCell = 0;
constexpr LONG kLastCell = 4;

SAFEARRAY* arrayOf(const VARIANT& params) {
  if ((params.vt & VT_BYREF) == 0) return params.parray;
  return params.pparray != nullptr ? *params.pparray : nullptr;
}

// One parameter element into its cell; false for a type that is none of the eight.
bool toCell(const VARIANT& v, ULONGLONG& cell) {
  switch (v.vt) {
    case VT_I1: cell = static_cast<DWORD>(static_cast<LONG>(static_cast<signed char>(v.cVal))); return true;
    case VT_I2: cell = static_cast<DWORD>(static_cast<LONG>(v.iVal)); return true;
    case VT_I4: cell = static_cast<DWORD>(v.lVal); return true;
    case VT_UI1: cell = v.bVal; return true;
    case VT_UI2: cell = v.uiVal; return true;
    case VT_UI4: cell = v.ulVal; return true;
    case VT_R4: {
      DWORD bits = 0;
      std::memcpy(&bits, &v.fltVal, sizeof bits);
      cell = bits;
      return true;
    }
    case VT_R8: std::memcpy(&cell, &v.dblVal, sizeof cell); return true;
    default: return false;
  }
}

}  // namespace

CBoAlmMsg::CBoAlmMsg(DWORD number, DWORD msgId, const ULONGLONG (&params)[5]) {
  m_data.number = number;
  m_data.extra = msgId;
  std::memcpy(m_data.params, params, sizeof m_data.params);
}

CBoAlmMsg::CBoAlmMsg(DWORD number, DWORD msgId, const VARIANT& params) {
  m_data.number = number;
  m_data.extra = msgId;
  if ((params.vt & VT_ARRAY) == 0) return;
  if (!readParams(params)) m_data = CmRtMsgData{kInvalid, kInvalid, {}};
}

bool CBoAlmMsg::readParams(const VARIANT& params) {
  SAFEARRAY* array = arrayOf(params);
  LONG lower = 0;
  LONG upper = 0;
  VARTYPE elementType = VT_EMPTY;
  // An element is addressed by one index: an array of more dimensions would be read beyond it.
  if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)) || FAILED(SafeArrayGetVartype(array, &elementType)) ||
      elementType != VT_VARIANT)
    return false;
  // Only indices that name a cell are read: the host's bounds never reach outside the record.
  const LONG last = std::min(upper, kLastCell);
  for (LONG index = std::max(lower, kFirstCell); index <= last; ++index) {
    VARIANT element;
    VariantInit(&element);
    if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
    const bool converted = toCell(element, m_data.params[index]);
    VariantClear(&element);
    if (!converted) return false;
  }
  return true;
}
