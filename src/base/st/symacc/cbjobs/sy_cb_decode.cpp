#include "base/st/symacc/cbjobs/sy_cb_decode.h"

#include <algorithm>

#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "base/st/symacc/conv/sy_owned_variant.h"
#include "hostif/symbol.h"

namespace {

// A drive's value that is its variable's raw bytes (0xA1): a byte array for a variable that
// is no STRING (a STRING comes as its length and characters).
bool isRawBytesValue(const StConstantVal& type, const VARIANT& value) {
  return value.vt == (VT_ARRAY | VT_UI1) && type.getClass() != ST_CONST_STRING;
}

// Raw bytes into the VARIANT of the variable's type, as the synchronous read decodes them.
bool decodeRawBytesValue(const StConstantVal& type, VARIANT& value, IUnknown* ident, IUnknown* context) {
  MCVarVariantList items;
  if (!CSyValueListHelper::makeAddressList(&type, items) || !syDecodeRawBytes(value, items.begin(), items.end()))
    return false;
  auto it = items.cbegin();
  OwnedVariant decoded;
  if (CSyValueListHelper::variantFromValueList(&type, items, it, decoded.get(), false, ident, context, nullptr,
                                               false) != 0)
    return false;
  VariantClear(&value);
  value = decoded.get();
  VariantInit(&decoded.get());
  return true;
}

void setBadQuality(VARIANT& qualities, LONG i) {
  LONG lower = 0;
  if (qualities.vt != (VT_ARRAY | VT_I2) || FAILED(SafeArrayGetLBound(qualities.parray, 1, &lower))) return;
  LONG index = lower + i;
  SHORT bad = kQualityBad;
  SafeArrayPutElement(qualities.parray, &index, &bad);
}

// Whether the back-end gave each of the items [first, last) a value: one it refused or did not
// access decodes as empty, which is no value to call good.
bool allAnswered(MCVarVariantList::const_iterator first, MCVarVariantList::const_iterator last) {
  return std::all_of(first, last, [](const MCVarVariant& item) { return item.isGood(); });
}

// Whether `count` items are those of the variables [first, last) of the decode list, each
// laid out as the read requested it.
bool fitsBatch(const SyDecodeList& decode, DWORD first, DWORD last, size_t count) {
  size_t expected = 0;
  MCVarVariantList layout;
  for (DWORD i = first; i < last; ++i) {
    layout.clear();
    if (!CSyValueListHelper::makeAddressList(decode[i].get(), layout)) return false;
    expected += layout.size();
  }
  return expected == count;
}

[[nodiscard]] bool putValue(TraceCtx& ctx, DWORD i, VARIANT& value, SHORT quality, SAFEARRAY* values,
                            SAFEARRAY* qualities) {
  LONG index = static_cast<LONG>(i);
  if (SUCCEEDED(SafeArrayPutElement(values, &index, &value)) &&
      SUCCEEDED(SafeArrayPutElement(qualities, &index, &quality)))
    return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
  return false;
}

// The variables [first, last) without value, their quality bad.
[[nodiscard]] bool putBadBatch(TraceCtx& ctx, DWORD first, DWORD last, SAFEARRAY* values, SAFEARRAY* qualities) {
  for (DWORD i = first; i < last; ++i) {
    OwnedVariant empty;
    if (!putValue(ctx, i, empty.get(), kQualityBad, values, qualities)) return false;
  }
  return true;
}

}  // namespace

namespace sy_cb_decode {

bool widenDriveValue(TraceCtx& ctx, VARIANT& value) {
  if (value.vt == VT_UI2) {
    if (FAILED(VariantChangeType(&value, &value, 0, VT_I4))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error VariantChangeType");
      return false;
    }
    return true;
  }
  if (value.vt != (VT_ARRAY | VT_VARIANT)) return true;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetLBound");
    return false;
  }
  if (FAILED(SafeArrayGetUBound(value.parray, 1, &upper))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetUBound");
    return false;
  }
  for (LONG i = lower; i <= upper; ++i) {
    OwnedVariant element;
    if (FAILED(SafeArrayGetElement(value.parray, &i, &element.get()))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      return false;
    }
    if (element.get().vt != VT_UI2) continue;
    if (FAILED(VariantChangeType(&element.get(), &element.get(), 0, VT_I4)) ||
        FAILED(SafeArrayPutElement(value.parray, &i, &element.get()))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error VariantChangeType");
      return false;
    }
  }
  return true;
}

bool decodeValueList(TraceCtx& ctx, const SyDecodeList& decode, const MCVarVariantList& raw, VARIANT& values,
                     VARIANT& qualities, SyLookupHolders lookup) {
  const ULONG count = static_cast<ULONG>(decode.size());
  if (!makeVariantVector(values, VT_VARIANT, count) || !makeVariantVector(qualities, VT_I2, count)) return false;
  // The proxies come from the global interface table: fetched once, and only for a list with a
  // value that looks names up.
  CComPtr<IMC_Context> context;
  CComPtr<IMC_Ident> ident;
  if (std::any_of(decode.begin(), decode.end(),
                  [](const StConstantValPtr& item) { return CSyValueListHelper::needsNameLookup(item.get()); })) {
    context = lookup.context.getInterface();
    ident = lookup.ident.getInterface();
  }
  bool ok = true;
  bool mismatch = false;
  auto it = raw.begin();
  for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
    if (it == raw.end()) {
      mismatch = true;
      break;
    }
    const auto own = it;
    OwnedVariant value;
    SHORT quality = kQualityGood;
    if (CSyValueListHelper::variantFromValueList(decode[i].get(), raw, it, value.get(), true, ident, context, nullptr,
                                                 false) != 0) {
      quality = kQualityBad;
      ok = false;
    } else if (!allAnswered(own, it)) {
      quality = kQualityBad;
    }
    if (FAILED(SafeArrayPutElement(values.parray, &i, &value.get())) ||
        FAILED(SafeArrayPutElement(qualities.parray, &i, &quality))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error decode list element");
      ok = false;
      if (it != raw.end()) ++it;
    }
  }
  if (mismatch || it != raw.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "size of decode list doesn't match size of value list");
    return false;
  }
  return ok;
}

bool decodeBatch(TraceCtx& ctx, const CAsyncCBOneTimeParams& record, DWORD first, DWORD end, SAFEARRAY* values,
                 SAFEARRAY* qualities, SyLookupHolders lookup) {
  if (first >= end || end > record.addresses.size()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error batch %u to %u of %u address entries", first, end,
            static_cast<unsigned>(record.addresses.size()));
    return false;
  }
  const DWORD last = std::min<DWORD>(end, static_cast<DWORD>(record.decode.size()));
  // The back-end gives the whole batch's items, in request order, in the list of the batch's
  // last request. Nothing in it marks where a variable's items end: unless it holds exactly
  // the items of the batch's variables, a value could be another variable's.
  const MCVarVariantList& items = record.addresses[end - 1].items;
  if (!fitsBatch(record.decode, first, last, items.size())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "size of decode list doesn't match size of value list");
    return putBadBatch(ctx, first, last, values, qualities);
  }
  CComPtr<IMC_Context> context = lookup.context.getInterface();
  CComPtr<IMC_Ident> ident = lookup.ident.getInterface();
  auto it = items.begin();
  for (DWORD i = first; i < last; ++i) {
    const auto own = it;
    OwnedVariant value;
    SHORT quality = kQualityBad;
    if (CSyValueListHelper::variantFromValueList(record.decode[i].get(), items, it, value.get(), false, ident, context,
                                                 nullptr, false) == 0 &&
        allAnswered(own, it))
      quality = kQualityGood;
    if (record.driveParam != 0) widenDriveValue(ctx, value.get());
    if (!putValue(ctx, i, value.get(), quality, values, qualities)) return false;
  }
  return true;
}

void decodeRawDriveValues(TraceCtx& ctx, const SyDecodeList& decode, VARIANT& values, VARIANT& qualities,
                          SyLookupHolders lookup) {
  // Fetched at the first raw value only: other values need neither.
  CComPtr<IMC_Context> context;
  CComPtr<IMC_Ident> ident;
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(values.parray, 1, &lower);
  SafeArrayGetUBound(values.parray, 1, &upper);
  for (LONG i = 0; i <= upper - lower && static_cast<size_t>(i) < decode.size(); ++i) {
    LONG index = lower + i;
    const StConstantVal* type = decode[static_cast<size_t>(i)].get();
    OwnedVariant value;
    if (type == nullptr || FAILED(SafeArrayGetElement(values.parray, &index, &value.get())) ||
        !isRawBytesValue(*type, value.get()))
      continue;
    if (!context) context = lookup.context.getInterface();
    if (!ident) ident = lookup.ident.getInterface();
    if (!decodeRawBytesValue(*type, value.get(), ident, context)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error decoding raw bytes of value %d", static_cast<int>(i));
      VariantClear(&value.get());
      setBadQuality(qualities, i);
    }
    if (FAILED(SafeArrayPutElement(values.parray, &index, &value.get())))
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
  }
}

}  // namespace sy_cb_decode
