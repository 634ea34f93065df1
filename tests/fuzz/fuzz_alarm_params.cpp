// Fuzz target of the reader of a runtime message's parameters as the host hands them on from
// the device: the first byte's bit 0 passes the array by reference, the rest is the parameter
// VARIANT (variant_bytes.h). The record made of it must be the invalid one with five zero
// cells, or hold in each cell what the element of that index gives; its cells are then
// expanded into a text with every placeholder form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_accept.h"
#include "base/cm/msg_handler.h"
#include "bo/alm/alm_msg.h"
#include "variant_bytes.h"

namespace {

constexpr DWORD kNumber = 17;
constexpr DWORD kMsgId = 0x12345;
constexpr char16_t kTemplate[] =
    u"/1/%d /2/%u%x /3/%f /4/%b%2%d /5/%8%x /1/%s /2/%c /3/%e /4/%g /5/%i%4%e";

void check(bool ok) {
  if (!ok) std::abort();
}

CmMessageHandler& handler() {
  static CmMessageHandler h;
  return h;
}

bool allZero(const CmRtMsgData& data) {
  for (ULONGLONG cell : data.params)
    if (cell != 0) return false;
  return true;
}

// The cell of an element of one of the eight types the reader takes; false for others.
bool expectedCell(const VARIANT& v, ULONGLONG& cell) {
  switch (v.vt) {
    case VT_I1: cell = static_cast<DWORD>(static_cast<LONG>(static_cast<signed char>(v.cVal))); return true;
    case VT_I2: cell = static_cast<DWORD>(static_cast<LONG>(v.iVal)); return true;
    case VT_I4: case VT_UI4: case VT_R4: cell = v.ulVal; return true;
    case VT_UI1: cell = v.bVal; return true;
    case VT_UI2: cell = v.uiVal; return true;
    case VT_R8: cell = v.ullVal; return true;
    default: return false;
  }
}

// A record that is not the invalid one holds, per cell, its element's value.
void checkCells(const VARIANT& params, const CmRtMsgData& data) {
  if ((params.vt & VT_ARRAY) == 0) {
    check(data.number == kNumber && allZero(data));
    return;
  }
  if (data.number == CBoAlmMsg::kInvalid) {
    check(data.extra == CBoAlmMsg::kInvalid && allZero(data));
    return;
  }
  SAFEARRAY* array = params.parray;
  check(SafeArrayGetDim(array) == 1);
  for (LONG i = 0; i < 5; ++i) {
    VARIANT element;
    VariantInit(&element);
    ULONGLONG cell = 0;
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &element))) check(expectedCell(element, cell));
    VariantClear(&element);
    check(data.params[i] == cell);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::ByteReader in(data + 1, size - 1);
  OwnedVariant params;
  fuzz::readVariant(in, params.v);
  VARIANT passed = params.v;
  SAFEARRAY* array = (params.v.vt & VT_ARRAY) != 0 ? params.v.parray : nullptr;
  if ((data[0] & 1) != 0 && array != nullptr) {
    passed.vt = static_cast<VARTYPE>(params.v.vt | VT_BYREF);
    passed.pparray = &array;
  }
  CBoAlmMsg message(kNumber, kMsgId, passed);
  const CmRtMsgData record = message.getMsgData();
  checkCells(params.v, record);
  if (record.number != CBoAlmMsg::kInvalid) fuzzAccepted();
  (void)handler().expandRtMsgParams(kTemplate, record, (data[0] & 2) != 0);
  return 0;
}
