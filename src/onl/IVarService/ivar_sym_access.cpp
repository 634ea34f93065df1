// IVarSymAccess: request items, the collecting of read and write batches, their IVar calls and
// the decoding of the results into the engine's runtime value lists.
#include "onl/IVarService/ivar_sym_access.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <span>

#include "co/trace/trace.h"
#include "onl/IVarService/ivar_arrays.h"

namespace {

constexpr BYTE kDataTypeString = kIVarTypeString;

// The VARIANT type of a scalar type code (VT_EMPTY for the others).
VARTYPE ivarVarType(LONG code) {
  // Indexed by type code: code 8 gives VT_R4. Codes 3 and 7 are holes and give VT_EMPTY, as do
  // negative codes and codes above 9; buildWriteValue takes that as a type it cannot send.
  static constexpr VARTYPE kTypes[] = {VT_I1, VT_I2, VT_I4, VT_EMPTY, VT_UI1, VT_UI2, VT_UI4, VT_EMPTY, VT_R4, VT_R8};
  return code >= 0 && code < static_cast<LONG>(std::size(kTypes)) ? kTypes[code] : static_cast<VARTYPE>(VT_EMPTY);
}

void ivarPutQuality(VARIANT& qualities, LONG i, SHORT quality) {
  LONG lower = 0;
  // The list is what IVar handed back, so it may be shorter than the number of variables or no
  // array at all; an entry without a place is dropped.
  if (i >= ivar_arrays::count(qualities, &lower)) return;
  LONG index = lower + i;
  SafeArrayPutElement(qualities.parray, &index, &quality);
}

// A value of `size` bytes as the item's value, zero-extended.
void ivarSetValue(MCVarVariant& item, const void* bytes, size_t size) {
  // The bytes not copied stay zero, so a negative value is not sign-extended: a VT_I2 of -1
  // becomes 0xFFFF. This relies on the low byte coming first in memory.
  ULONGLONG bits = 0;
  std::memcpy(&bits, bytes, std::min(size, sizeof bits));
  item.setValueBits(bits);
}

// The item, made a counted string that keeps its buffer and offset.
void ivarMakeString(MCVarVariant& item) {
  if (item.getTypeCode() == MCVarVariant::kString) return;
  // The type is given at construction, so a new item is built around the old buffer. The value
  // bits and the good mark are not carried over.
  MCVarVariant string(MCVarVariant::kString, item.getOffset());
  string.buffer() = std::move(item.buffer());
  string.setBufferSize(item.getBufferSize());
  item = std::move(string);
}

// The item without value: its type and offset, value 0, not good.
void ivarInvalidate(MCVarVariant& item) { item = MCVarVariant(item.getTypeCode(), item.getOffset()); }

// A value IVar reported without error into the item: a counted string's length and characters,
// or a scalar at the item's width; a VARIANT type it cannot take leaves the item invalid.
void ivarFillItem(const VARIANT& v, MCVarVariant& item) {
  // Set before the VARIANT type is known; the default branch below takes it back by replacing the
  // item.
  item.setGood();
  if (item.getTypeCode() == MCVarVariant::kString) {
    // The drive sends the current length and the characters: they go from byte 1 on.
    const LONG count = ivar_arrays::count(v);
    void* data = nullptr;
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(v.parray, &data))) {
      // The count includes the length byte. For "AB" the drive sends 2, 'A', 'B', so count is 3:
      // the five-byte buffer becomes 0, 2, 'A', 'B', 0 and the buffer size is set to 4.
      std::vector<BYTE> buffer(static_cast<size_t>(count) + 2, 0);
      std::memcpy(buffer.data() + 1, data, static_cast<size_t>(count));
      SafeArrayUnaccessData(v.parray);
      item.buffer() = std::move(buffer);
      item.setBufferSize(static_cast<DWORD>(count) + 1);
    }
    return;
  }
  switch (v.vt) {
    case VT_I2: case VT_UI2: ivarSetValue(item, &v.iVal, 2); break;
    // A kUInt item takes only the low two bytes of a VT_I4: 40000 stays 40000, and -1 becomes
    // 65535.
    case VT_I4: ivarSetValue(item, &v.lVal, item.getTypeCode() == MCVarVariant::kUInt ? 2 : 4); break;
    case VT_UI4: case VT_R4: ivarSetValue(item, &v.ulVal, 4); break;
    case VT_R8: ivarSetValue(item, &v.dblVal, 8); break;
    case VT_CY: {
      // VT_CY is a 64-bit integer scaled by 10,000, so the division restores the whole number:
      // 42949672950000 gives 4294967295, the largest value four bytes hold.
      const ULONG scaled = static_cast<ULONG>(v.cyVal.int64 / 10000);
      ivarSetValue(item, &scaled, 4);
      break;
    }
    case VT_BOOL: {
      // VARIANT_TRUE is -1, so the flag is reduced to 1 before it is stored as a byte.
      const BYTE flag = v.boolVal != 0 ? 1 : 0;
      ivarSetValue(item, &flag, 1);
      break;
    }
    case VT_I1: case VT_UI1: ivarSetValue(item, &v.bVal, 1); break;
    case VT_BSTR: break;
    default: {
      TraceCtx ctx(__FILE__, "IVarSymAccess::CheckValue1");
      traceAt(ctx, TRACE_ERROR, __LINE__, "error variant type %d", static_cast<int>(v.vt));
      ivarInvalidate(item);
      break;
    }
  }
}

// A scalar VARIANT of vt from the item's value.
void ivarScalar(const MCVarVariant& item, VARTYPE vt, VARIANT& out) {
  VariantInit(&out);
  // The union's members start at the same address, so all eight bytes can be set whatever vt is;
  // the reader takes the low ones. Bits 0xFFFF with VT_I2 read as -1.
  out.ullVal = item.getValueBits();
  out.vt = vt;
}

// A vector VARIANT of vt whose `count` elements take their bytes from `bytes`, in memory order.
bool ivarVectorOf(VARTYPE vt, const void* bytes, ULONG count, VARIANT& out) {
  VariantInit(&out);
  if (!makeVariantVector(out, vt, count)) return false;
  void* data = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(out.parray, &data))) {
    // The element size comes from the array just created, so bytes must supply count times the
    // size of vt: three VT_I4 elements read 12 bytes.
    if (count != 0) std::memcpy(data, bytes, count * SafeArrayGetElemsize(out.parray));
    SafeArrayUnaccessData(out.parray);
  }
  return true;
}

// The request item of an address: 0x12, 0x0A and the 10-byte online address as a VT_I4 array
// of three elements.
bool ivarRequestItem(const BYTE* address, VARIANT& item) {
  // The bytes are packed into the LONGs in memory order, so the LONGs mean nothing as numbers;
  // GetParameter unpacks them the same way.
  BYTE bytes[kIVarItemSize] = {kIVarItemVarSpec, kIVarItemAddrLength};
  std::memcpy(bytes + 2, address, kIVarItemSize - 2);
  return ivarVectorOf(VT_I4, bytes, kIVarItemSize / sizeof(LONG), item);
}

void ivarCopyOut(VARIANT* out, const VARIANT& value) {
  if (out == nullptr) return;
  // Initialised, not cleared: the caller hands in a VARIANT that owns nothing, because its old
  // content is overwritten without being freed.
  VariantInit(out);
  VariantCopy(out, &value);
}

}  // namespace

IVarSymAccess::IVarSymAccess(IUnknown* hostObject, const String& messageFile1, const String& messageFile2)
    : IVarService(hostObject), m_messageFile1(messageFile1), m_messageFile2(messageFile2) {}

// Addresses, values, read layouts and IVar's results are matched by position, so they are dropped
// together before the first variable of a batch is added.
void IVarSymAccess::beginBatch() {
  VariantClear(&m_addrList.get());
  VariantClear(&m_indexList.get());
  VariantClear(&m_serviceData.get());
  VariantClear(&m_valueList.get());
  VariantClear(&m_results.get());
  m_pendingAddrs.clear();
  m_pendingValues.clear();
  m_readVariables.clear();
}

bool IVarSymAccess::addReadVariable(const SyAddrDescr& addr, const MCVarVariantList& values) {
  if (!addRequestItem(addr)) return false;
  try {
    ReadVariable& variable = m_readVariables.emplace_back();
    // Only the list's address is kept, for the comparison in readListShared. The size and the
    // items' types and offsets are copied, because the caller may grow or refill the list before
    // the batch is decoded.
    variable.list = &values;
    variable.size = values.size();
    for (const MCVarVariant& item : values) variable.items.emplace_back(item.getTypeCode(), item.getOffset());
    return true;
  } catch (const std::bad_alloc&) {
    m_pendingAddrs.pop_back();
    TraceCtx ctx(__FILE__, "IVarSymAccess::addReadVariable");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayRedim");
    return false;
  }
}

bool IVarSymAccess::addRequestItem(const SyAddrDescr& addr) {
  try {
    IVarAddress& address = m_pendingAddrs.emplace_back();
    std::memcpy(address.data(), addr.onlineAddr, address.size());
    return true;
  } catch (const std::bad_alloc&) {
    TraceCtx ctx(__FILE__, "IVarSymAccess::addRequestItem");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayRedim");
    return false;
  }
}

// Turns the collected addresses into the arrays IVar takes. Reads need the address list alone;
// writes (indexed) also get a value list and an index list holding 0 to count - 1, which the
// asynchronous write passes on.
bool IVarSymAccess::buildLists(bool indexed) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::buildLists");
  const ULONG count = static_cast<ULONG>(m_pendingAddrs.size());
  if (!makeVariantVector(m_addrList.get(), VT_VARIANT, count) ||
      (indexed && !makeVariantVector(m_indexList.get(), VT_I4, count)) ||
      (indexed && !makeVariantVector(m_valueList.get(), VT_VARIANT, count))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
    return false;
  }
  for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
    OwnedVariant item;
    const size_t at = static_cast<size_t>(i);
    // SafeArrayPutElement stores a copy of a VARIANT, so item can be freed after each round and
    // the pending values keep their own content. For the index list, i is both the position and
    // the stored value.
    if (!ivarRequestItem(m_pendingAddrs[at].data(), item.get()) ||
        FAILED(SafeArrayPutElement(m_addrList.get().parray, &i, &item.get())) ||
        (indexed && FAILED(SafeArrayPutElement(m_indexList.get().parray, &i, &i))) ||
        (indexed && at < m_pendingValues.size() &&
         FAILED(SafeArrayPutElement(m_valueList.get().parray, &i, &m_pendingValues[at].get())))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
      return false;
    }
  }
  return true;
}

// ---- reads

HRESULT IVarSymAccess::getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* dwRet, DWORD curr,
                                         DWORD currLast, VARIANT* qualities, VARIANT* valuesOut) {
  if (dwRet == nullptr) return E_POINTER;
  *dwRet = kRetInternal;
  // curr counts the variables of a batch from 1 to currLast. The first call drops what an earlier
  // batch left, and only the last one reaches the drive; a single read passes 1 and 1 and does
  // both.
  if (curr == 1) beginBatch();
  // A local failure is reported as S_OK with kRetInternal in *dwRet, so callers have to test both
  // results.
  if (!addReadVariable(addr, values)) return S_OK;
  if (curr != currLast) {
    *dwRet = 0;
    return S_OK;
  }
  TraceCtx ctx(__FILE__, "IVarSymAccess::getSynchValOnline");
  if (!buildLists(false)) return S_OK;
  OwnedVariant quality;
  if (!makeVariantVector(quality.get(), VT_I2, 0)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
    return S_OK;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "call read synchron");
  const HRESULT hr =
      ReadVar(m_addrList.get(), &m_serviceData.get(), &m_valueList.get(), &m_results.get(), &quality.get());
  if (FAILED(hr)) {
    *dwRet = 0;
    // The HRESULT carries the failure of the call as a whole, with *dwRet at 0. Errors of single
    // variables go the other way: S_OK with a code in *dwRet.
    return hr;
  }
  *dwRet = decodeRead(addr, values, quality.get());
  // Copied after decodeRead, so the caller sees the quality marks that decoding puts into the
  // list.
  ivarCopyOut(qualities, quality.get());
  ivarCopyOut(valuesOut, m_valueList.get());
  return S_OK;
}

// Picks the decoder from the answer and from the address of the batch's last variable. Several
// variables ending with a string are decoded one by one; a single scalar or a single string fills
// the existing items; the kIVarSyntaxTis syntax takes raw bytes; anything else is rebuilt per
// variable. The string tests come before the syntax test, so a string type wins over the syntax.
DWORD IVarSymAccess::decodeRead(const SyAddrDescr& addr, MCVarVariantList& list, VARIANT& qualities) {
  const LONG count = ivar_arrays::count(m_results.get());
  OwnedVariant first;
  ivar_arrays::element(m_valueList.get(), 0, first.get());
  const bool isString = addr.onlineAddr[1] == kDataTypeString;
  if (isString && m_readVariables.size() > 1)
    return decodeEachVariable(list, qualities, count, &decodeStringBatchValue);
  if ((count == 1 && !ivar_arrays::isArray(first.get())) || isString) {
    // The caller may have laid the item out with another type, and ivarFillItem stores characters
    // only in a string item.
    if (isString && !list.empty()) ivarMakeString(list.front());
    return CheckValue1(m_valueList.get(), m_results.get(), list) ? 0 : kRetServiceFailed;
  }
  if (addr.onlineAddr[0] == kIVarSyntaxTis) {
    // Each item's bytes come in the drive's order.
    return decodeEachVariable(list, qualities, count, [](const IVarAddress&, const VARIANT& value,
                                                         MCVarVariantList::iterator first,
                                                         MCVarVariantList::iterator last) {
      return syDecodeRawBytes(value, first, last) ? 0 : kRetInternal;
    });
  }
  return decodePerVariable(list, qualities, count);
}

// Each variable is judged by its own address, since a batch chosen for its last string may also
// hold scalars. Only the first item of the range is filled; an empty range is an internal error.
DWORD IVarSymAccess::decodeStringBatchValue(const IVarAddress& address, const VARIANT& value,
                                            MCVarVariantList::iterator first, MCVarVariantList::iterator last) {
  if (first == last) return kRetInternal;
  if (address[1] == kDataTypeString) ivarMakeString(*first);
  ivarFillItem(value, *first);
  // ivarFillItem returns nothing: a VARIANT type it cannot take shows only in the missing good
  // mark.
  return first->isGood() ? 0 : kRetInternal;
}

// Recognises a caller that passes one list every time and appends to it: the address must match
// and the recorded sizes must grow strictly. Sizes 2, 5, 6 count as shared; sizes 1, 1 mean the
// list was refilled for each variable. A first size of 0 also counts as not shared.
bool IVarSymAccess::readListShared(const MCVarVariantList& list) const {
  size_t previous = 0;
  for (const ReadVariable& variable : m_readVariables) {
    if (variable.list != &list || variable.size <= previous) return false;
    previous = variable.size;
  }
  return !m_readVariables.empty();
}

// Walks the answers and the list side by side: at counts the items passed, and each variable gets
// the range from first up to item. The first non-zero code is returned, but the variables after it
// are still decoded.
DWORD IVarSymAccess::decodeEachVariable(MCVarVariantList& list, VARIANT& qualities, LONG count,
                                        VariableDecoder decode) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::decodeEachVariable");
  // A caller that grew one list over the batch holds every variable's items in it already;
  // others handed a list per variable, so the list is rebuilt from the items of each.
  const bool shared = readListShared(list);
  if (!shared) {
    list.clear();
    for (const ReadVariable& variable : m_readVariables)
      for (const auto& [code, offset] : variable.items) list.emplace_back(code, offset);
  }
  DWORD ret = 0;
  auto item = list.begin();
  size_t at = 0;
  for (LONG i = 0; i < count; ++i) {
    const size_t v = static_cast<size_t>(i);
    size_t end = at;
    // A shared list recorded running totals, separate lists recorded their own counts. Two
    // variables with 2 and 3 items have sizes 2 and 5 in the first case and 2 and 3 in the second;
    // end becomes 2 and then 5 either way.
    if (v < m_readVariables.size()) end = shared ? m_readVariables[v].size : at + m_readVariables[v].items.size();
    const auto first = item;
    // Also stops at the end of the list, so too few items give a short or empty range. An answer
    // beyond the recorded variables keeps end equal to at and gets no items.
    for (; at < end && item != list.end(); ++at) ++item;
    SHORT quality = kQualityGood;
    DWORD code = 0;
    if (ivar_arrays::resultCode(m_results.get(), i) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error accessing variable");
      code = kRetServiceFailed;
      // The failed variable's items keep their type and offset, so the ranges of the variables
      // after it do not move.
      for (auto it = first; it != item; ++it) ivarInvalidate(*it);
    } else {
      OwnedVariant value;
      ivar_arrays::element(m_valueList.get(), i, value.get());
      // An answer with no collected address cannot be decoded and counts as an internal error.
      code = v < m_pendingAddrs.size() ? decode(m_pendingAddrs[v], value.get(), first, item) : kRetInternal;
    }
    if (code != 0) quality = kQualityBad;
    if (ret == 0) ret = code;
    ivarPutQuality(qualities, i, quality);
  }
  return ret;
}

// In a shared list each variable recorded everything collected so far, so the items of its
// predecessors are skipped: with sizes 2 and 5, variable 1 gets the last three of its five. The
// span points into m_readVariables and is valid only until the next beginBatch. An index beyond
// the batch gives an empty span.
std::span<const std::pair<LONG, DWORD>> IVarSymAccess::layoutOf(size_t v, bool shared) const {
  if (v >= m_readVariables.size()) return {};
  const std::vector<std::pair<LONG, DWORD>>& items = m_readVariables[v].items;
  const size_t first = shared && v > 0 ? std::min(m_readVariables[v - 1].size, items.size()) : 0;
  return std::span(items).subspan(first);
}

// A scalar gives one item, a vector one per element and an empty vector none. An array of several
// dimensions is treated as a single value, which CheckValue rejects.
bool IVarSymAccess::itemsOfValue(const VARIANT& value, MCVarVariantList& items) {
  if (!ivar_arrays::isVector(value)) return CheckValue(value, items.emplace_back());
  bool converted = true;
  for (LONG e = 0, n = ivar_arrays::count(value); e < n; ++e) {
    OwnedVariant element;
    ivar_arrays::element(value, e, element.get());
    // The item is added before its conversion is judged, so an element that fails keeps its place
    // as an invalid item and the count still equals the number of elements.
    if (!CheckValue(element.get(), items.emplace_back())) converted = false;
  }
  return converted;
}

DWORD IVarSymAccess::decodePerVariable(MCVarVariantList& list, VARIANT& qualities, LONG count) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::decodePerVariable");
  DWORD ret = 0;
  auto fail = [&] {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error accessing variable");
    if (ret == 0) ret = kRetServiceFailed;
  };
  // Each variable puts exactly the items the caller laid out for it, so that the next one's
  // items start where the caller looks for them.
  const bool shared = readListShared(list);
  // The layouts were copied when the variables were collected, so they survive this and the list
  // can be rebuilt from them.
  list.clear();
  for (LONG i = 0; i < count; ++i) {
    const std::span<const std::pair<LONG, DWORD>> layout = layoutOf(static_cast<size_t>(i), shared);
    MCVarVariantList items;
    bool answered = ivar_arrays::resultCode(m_results.get(), i) == 0;
    if (answered) {
      OwnedVariant value;
      ivar_arrays::element(m_valueList.get(), i, value.get());
      // A conversion failure sets the return code but leaves the variable answered, so the
      // elements that did convert stay in the list.
      if (!itemsOfValue(value.get(), items)) fail();
      // A different number of values would shift the items of the variables that follow. Three
      // values for four items are therefore discarded and replaced by four items without value.
      // Where no layout was recorded, the count is accepted as it comes.
      if (!layout.empty() && items.size() != layout.size()) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "variable %d: %d values for %d items", static_cast<int>(i),
                static_cast<int>(items.size()), static_cast<int>(layout.size()));
        answered = false;
      }
    }
    if (!answered) {
      fail();
      items.clear();
      // Without a layout a failed variable still leaves one item of type kNone, so it remains
      // visible in the list.
      if (layout.empty()) items.emplace_back(MCVarVariant::kNone, 0);
      for (const auto& [code, offset] : layout) items.emplace_back(code, offset);
    }
    // Moves the nodes without copying them and leaves items empty for the next round.
    list.splice(list.end(), items);
    ivarPutQuality(qualities, i, answered ? kQualityGood : kQualityBad);
  }
  return ret;
}

// Here the VARIANT decides the item's type, whereas ivarFillItem keeps the type the caller laid
// out. Only the offset is taken over from the item passed in.
bool IVarSymAccess::CheckValue(const VARIANT& value, MCVarVariant& item) {
  LONG code = MCVarVariant::kNone;
  ULONGLONG bits = 0;
  switch (value.vt) {
    // The cast to the unsigned type of the same width keeps the bits and stops a sign extension
    // into the upper bytes: -1 gives 0xFFFF.
    case VT_I2: code = MCVarVariant::kInt, bits = static_cast<USHORT>(value.iVal); break;
    case VT_I4: code = MCVarVariant::kDInt, bits = static_cast<ULONG>(value.lVal); break;
    // The bit pattern is copied, not the number converted: 1.0f gives 0x3F800000, with the upper
    // four bytes left at zero.
    case VT_R4: code = MCVarVariant::kReal, std::memcpy(&bits, &value.fltVal, sizeof value.fltVal); break;
    case VT_R8: code = MCVarVariant::kLReal, std::memcpy(&bits, &value.dblVal, sizeof value.dblVal); break;
    case VT_CY: code = MCVarVariant::kUDInt, bits = static_cast<ULONG>(value.cyVal.int64 / 10000); break;
    case VT_BOOL: code = MCVarVariant::kUSInt, bits = value.boolVal != 0 ? 1 : 0; break;
    case VT_I1: code = MCVarVariant::kSInt, bits = static_cast<BYTE>(value.cVal); break;
    case VT_UI1: code = MCVarVariant::kUSInt, bits = value.bVal; break;
    case VT_UI2: code = MCVarVariant::kUInt, bits = value.uiVal; break;
    case VT_UI4: code = MCVarVariant::kUDInt, bits = value.ulVal; break;
    default: {
      TraceCtx ctx(__FILE__, "IVarSymAccess::CheckValue");
      traceAt(ctx, TRACE_ERROR, __LINE__, "error variant type %d", static_cast<int>(value.vt));
      ivarInvalidate(item);
      return false;
    }
  }
  item = MCVarVariant(code, item.getOffset());
  item.setValueBits(bits);
  item.setGood();
  return true;
}

// Pairs item i of the list with element i of both arrays and fills the items in place. The result
// reflects IVar's codes only: a VARIANT type that cannot be taken invalidates its item and still
// leaves the result true, so the good mark has to be checked as well.
bool IVarSymAccess::CheckValue1(const VARIANT& values, const VARIANT& results, MCVarVariantList& list) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::CheckValue1");
  bool ok = true;
  LONG i = 0;
  for (auto it = list.begin(); it != list.end(); ++it, ++i) {
    MCVarVariant& item = *it;
    if (ivar_arrays::resultCode(results, i) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error accessing variable");
      ivarInvalidate(item);
      ok = false;
      continue;
    }
    OwnedVariant value;
    ivar_arrays::element(values, i, value.get());
    ivarFillItem(value.get(), item);
  }
  return ok;
}

// ---- writes

void IVarSymAccess::buildWriteValue(const SyAddrDescr& addr, const MCVarVariantList& values, VARIANT& out) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::buildWriteValue");
  // A value left empty by one of the returns below still takes its place in the batch, so
  // addresses and values stay matched by position.
  VariantInit(&out);
  if (values.empty()) return;
  const MCVarVariant& first = values.front();
  if (values.size() > 1) {
    // The first item's type decides the element type of the whole array; the other items are not
    // converted to it.
    const VARTYPE vt = ivarVarType(first.getTypeCode());
    if (vt == VT_EMPTY) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error typespec");
      return;
    }
    SAFEARRAY* array = SafeArrayCreateVectorEx(vt, 0, static_cast<ULONG>(values.size()), nullptr);
    if (array == nullptr) return;
    LONG i = 0;
    for (auto it = values.begin(); it != values.end(); ++it, ++i) {
      if (ivarVarType(it->getTypeCode()) == VT_EMPTY) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error typespec");
        // The loop header still advances i, so the items after a skipped one keep their positions.
        continue;
      }
      // SafeArrayPutElement takes only as many of these bytes as one element has, starting with
      // the lowest: two for VT_I2, eight for VT_R8.
      ULONGLONG bits = it->getValueBits();
      SafeArrayPutElement(array, &i, &bits);
    }
    out.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    out.parray = array;
    return;
  }
  const LONG code = first.getTypeCode();
  if (code == MCVarVariant::kString) {
    // The current length and the characters, as the drive takes a string.
    const std::vector<BYTE>& buffer = first.buffer();
    const size_t length = buffer.size() > 1 ? buffer[1] : 0;
    // Byte 0 of the buffer is not sent and byte 1 is the current length. "AB" needs four bytes, of
    // which the three from index 1 go out: 2, 'A', 'B'. A buffer shorter than its length byte
    // claims is refused, as copying it would read past its end.
    if (addr.onlineAddr[0] == kIVarSyntaxTis || buffer.size() < length + 2) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error typespec");
      return;
    }
    ivarVectorOf(VT_I1, buffer.data() + 1, static_cast<ULONG>(length + 1), out);
    return;
  }
  const VARTYPE vt = ivarVarType(code);
  if (vt == VT_EMPTY) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error typespec");
    return;
  }
  if (addr.onlineAddr[0] == kIVarSyntaxTis) {
    // The raw bytes in memory order.
    const ULONGLONG bits = first.getValueBits();
    ivarVectorOf(VT_UI1, &bits, syRawItemSize(code), out);
    return;
  }
  ivarScalar(first, vt, out);
}

// Adds one variable to the write batch. It writes dwRet without a null test, so its callers make
// that test first.
HRESULT IVarSymAccess::setWriteParameter(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD curr,
                                         DWORD currLast, DWORD* dwRet) {
  *dwRet = kRetInternal;
  if (curr == 1) beginBatch();
  if (!addRequestItem(addr)) return S_OK;
  // A value that cannot be built stays empty: IVar's code for the variable reports it.
  try {
    buildWriteValue(addr, values, m_pendingValues.emplace_back().get());
  } catch (const std::bad_alloc&) {
    TraceCtx ctx(__FILE__, "IVarSymAccess::setWriteParameter");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayRedim");
    return E_OUTOFMEMORY;
  }
  // The arrays can be created only when the number of variables is known, so the earlier calls
  // answer S_OK without building anything.
  return curr != currLast || buildLists(true) ? S_OK : E_FAIL;
}

// Runs through all codes instead of stopping at the first error, so that each refused variable is
// traced. A missing or empty result list counts as success.
DWORD IVarSymAccess::checkWriteResults() {
  TraceCtx ctx(__FILE__, "IVarSymAccess::checkWriteResults");
  DWORD ret = 0;
  for (LONG i = 0, n = ivar_arrays::count(m_results.get()); i < n; ++i) {
    const LONG code = ivar_arrays::resultCode(m_results.get(), i);
    if (code == 0) continue;
    ret = kRetServiceFailed;
    traceAt(ctx, TRACE_ERROR, __LINE__, "error from IVar 0x%08X", static_cast<unsigned>(code));
  }
  return ret;
}

HRESULT IVarSymAccess::writeSynch(WriteKind kind, const SyAddrDescr& addr, const MCVarVariantList& values,
                                  DWORD* dwRet, DWORD curr, DWORD currLast, VARIANT* results, DWORD* textCount,
                                  LPSTR** texts, IUnknown* display) {
  if (dwRet == nullptr) return E_POINTER;
  // Both are reset before the first step that can fail, so a caller that frees the texts
  // afterwards does not meet old pointers.
  if (textCount != nullptr) *textCount = 0;
  if (texts != nullptr) *texts = nullptr;
  const HRESULT collected = setWriteParameter(addr, values, curr, currLast, dwRet);
  if (curr != currLast) {
    *dwRet = 0;
    return S_OK;
  }
  if (FAILED(collected)) return S_OK;  // dwRet stays kRetInternal
  // Drive error texts come with the extended write, which only the plain write asks for.
  const bool extended = kind == WriteKind::plain && (display != nullptr || texts != nullptr);
  HRESULT hr = S_OK;
  if (extended)
    hr = WriteVarExt(m_addrList.get(), &m_serviceData.get(), m_valueList.get(), &m_results.get(), &m_extErrors.get());
  else if (kind == WriteKind::plain)
    hr = WriteVar(m_addrList.get(), &m_serviceData.get(), m_valueList.get(), &m_results.get());
  else
    hr = WriteVarExcl(m_addrList.get(), &m_serviceData.get(), m_valueList.get(), &m_results.get());
  if (FAILED(hr)) {
    *dwRet = 0;
    return hr;
  }
  *dwRet = checkWriteResults();
  if (extended) {
    hr = decodeWriteErrors(textCount, texts, display);
    // *dwRet already holds the outcome of the write at this point; results is left unwritten.
    if (FAILED(hr)) return hr;
  }
  ivarCopyOut(results, m_results.get());
  return S_OK;
}

HRESULT IVarSymAccess::setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* dwRet,
                                         DWORD curr, DWORD currLast, VARIANT* results, DWORD* textCount,
                                         LPSTR** texts, IUnknown* display) {
  return writeSynch(WriteKind::plain, addr, values, dwRet, curr, currLast, results, textCount, texts, display);
}

HRESULT IVarSymAccess::setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* dwRet,
                                             DWORD curr, DWORD currLast, VARIANT* results, DWORD* textCount,
                                             LPSTR** texts, IUnknown* display) {
  // The texts and display are accepted, but an exclusive write does not select the extended call,
  // so the count comes back as 0 and the texts as null.
  return writeSynch(WriteKind::exclusive, addr, values, dwRet, curr, currLast, results, textCount, texts, display);
}

HRESULT IVarSymAccess::setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD,
                                          IUnknown* callback, DWORD* jobId, DWORD* dwRet, DWORD curr,
                                          DWORD currLast) {
  if (dwRet == nullptr) return E_POINTER;
  const HRESULT collected = setWriteParameter(addr, values, curr, currLast, dwRet);
  if (curr == currLast) {
    if (FAILED(collected)) return S_OK;  // dwRet stays kRetInternal
    DWORD job = 0;
    // IVar gets a place for the job ID even when the caller wants none; the ID is then lost and
    // the job cannot be addressed later.
    const HRESULT hr = WriteVarAsync(m_addrList.get(), &m_serviceData.get(), m_indexList.get(), m_valueList.get(),
                                     callback, jobId != nullptr ? jobId : &job, &m_results.get());
    // *dwRet keeps kRetInternal beside the failing HRESULT here, whereas writeSynch sets it to 0
    // in that case.
    if (FAILED(hr)) return hr;
  }
  *dwRet = 0;
  return S_OK;
}

HRESULT IVarSymAccess::setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD /*client*/,
                                          DWORD* jobID, DWORD* dwRet, DWORD curr, DWORD currLast) {
  return setASynchValOnline(addr, values, 0, nullptr, jobID, dwRet, curr, currLast);
}

// ---- slots without work for the drive

HRESULT IVarSymAccess::resolveASynchValOnline(MCVarVariantList&, DWORD, IUnknown* pYDB, DWORD* dwRet) {
  // With a pYDB given, *dwRet is not touched, so the caller has to preset it.
  if (pYDB == nullptr && dwRet != nullptr) *dwRet = 0;
  return S_OK;
}

// This slot and the ones after it up to startService report success without writing their out
// arguments; a caller must not read those without having set them.
HRESULT IVarSymAccess::extractCJobResponse(DWORD, IUnknown*, const CJEntry&, DWORD*) { return S_OK; }

HRESULT IVarSymAccess::DeleteAsynchJob(DWORD, DWORD*) { return S_OK; }

HRESULT IVarSymAccess::getNewESJobID(DWORD*, DWORD*) { return S_OK; }

HRESULT IVarSymAccess::assignCJob(DWORD, DWORD, DWORD, DWORD*, DWORD*) { return S_OK; }

HRESULT IVarSymAccess::initCJService(DWORD, DWORD, DWORD, DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD*) {
  return S_OK;
}

HRESULT IVarSymAccess::startService(DWORD, DWORD, DWORD, DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD*) {
  return S_OK;
}

// Reads the parameter back from request item i of the current batch, so it works from buildLists
// until the next beginBatch. A missing item, another item size or another address syntax gives
// false, with number and index untouched.
bool IVarSymAccess::GetParameter(int i, WORD* number, WORD* index) {
  OwnedVariant item;
  BYTE bytes[kIVarItemSize] = {};
  if (!ivar_arrays::element(m_addrList.get(), i, item.get()) || ivar_arrays::count(item.get()) * sizeof(LONG) != kIVarItemSize)
    return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(item.get().parray, &data))) return false;
  std::memcpy(bytes, data, sizeof bytes);
  SafeArrayUnaccessData(item.get().parray);
  if (bytes[2] != kIVarSyntaxParameter) return false;
  // The address fields are stored high byte first: 0x01, 0x02 give 258. The offsets count from the
  // start of the item, so 8 is byte 6 of the online address.
  auto big16 = [&](size_t at) { return static_cast<WORD>((bytes[at] << 8) | bytes[at + 1]); };
  *number = big16(8);
  *index = big16(10);
  TraceCtx ctx(__FILE__, "IVarSymAccess::GetParameter");
  traceAt(ctx, TRACE_NOTE, __LINE__, "parameter %d, offset %d, count %d", *number, *index, big16(4));
  return true;
}

// ---- fixed addresses and telegrams

namespace {

// The drive's fixed addresses: the watched word, the process-data block and the watchdog.
constexpr BYTE kFixedAddress[10] = {0x10, 0x60, 0x00, 0x01, 0x00, 0x60, 0x60, 0x00, 0x00, 0x00};
constexpr BYTE kProcessDataAddress[10] = {0x10, 0x19, 0x00, 0x01, 0x00, 0x65, 0x84, 0x00, 0x00, 0x00};
constexpr BYTE kWatchdogAddress[10] = {0x10, 0x19, 0x00, 0x01, 0x00, 0x66, 0x84, 0x00, 0x00, 0x00};
constexpr ULONG kProcessDataSize = 32;
constexpr BYTE kFixedValue = 2;

// Writes the high byte first, independent of the host's byte order: 0x1234 is stored as 0x12,
// 0x34.
void putBig16(BYTE* at, WORD value) {
  at[0] = static_cast<BYTE>(value >> 8);
  at[1] = static_cast<BYTE>(value);
}

}  // namespace

HRESULT IVarSymAccess::writeFixedAddress(DWORD, DWORD) {
  SyAddrDescr addr;
  std::memcpy(addr.onlineAddr, kFixedAddress, sizeof kFixedAddress);
  MCVarVariantList list;
  list.emplace_back(MCVarVariant::kUSInt, 0);
  list.front().setValueBits(kFixedValue);
  DWORD ret = 0;
  // The pair 1, 1 makes this a complete batch of its own, so it also drops a batch that was still
  // being collected. Neither argument of the method is used, and only the HRESULT goes back.
  return setSynchValOnline(addr, list, &ret, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// Sends one block of bytes to one address. It works with local lists instead of the batch members,
// so a batch being collected is not disturbed. The caller presets *dwRet, which stays as it is
// when the address cannot be built or the IVar call fails.
HRESULT IVarSymAccess::writeTelegram(const BYTE (&address)[10], const BYTE* data, ULONG size, WriteKind kind,
                                     DWORD* dwRet) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::writeTelegram");
  OwnedVariant addresses;
  OwnedVariant item;
  LONG first = 0;
  if (!ivarRequestItem(address, item.get()) || !makeVariantVector(addresses.get(), VT_VARIANT, 1) ||
      FAILED(SafeArrayPutElement(addresses.get().parray, &first, &item.get()))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
    return S_OK;
  }
  OwnedVariant bytes;
  OwnedVariant values;
  if (!ivarVectorOf(VT_UI1, data, size, bytes.get()) || !makeVariantVector(values.get(), VT_VARIANT, 1) ||
      FAILED(SafeArrayPutElement(values.get().parray, &first, &bytes.get()))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "variant format error");
    *dwRet = kRetVariantFormat;
    return S_OK;
  }
  OwnedVariant serviceData;
  OwnedVariant results;
  const HRESULT hr = kind == WriteKind::exclusive
                         ? WriteVarExcl(addresses.get(), &serviceData.get(), values.get(), &results.get())
                         : WriteVar(addresses.get(), &serviceData.get(), values.get(), &results.get());
  if (FAILED(hr)) return hr;
  *dwRet = ivar_arrays::resultCode(results.get(), 0) != 0 ? kRetServiceFailed : 0;
  return hr;
}

HRESULT IVarSymAccess::QD7_PZD_DB101(WORD controlWord, VARIANT mainSetpoint, WORD thirdWord, DWORD* dwRet) {
  if (dwRet == nullptr) return E_POINTER;
  *dwRet = kRetInternal;
  // The type must match exactly, without conversion: a VT_I4 with the same bits is turned down
  // with kRetSetpointType and nothing is sent.
  if (mainSetpoint.vt != VT_UI4) {
    TraceCtx ctx(__FILE__, "IVarSymAccess::QD7_PZD_DB101");
    traceAt(ctx, TRACE_ERROR, __LINE__, "MainSetpoint must be of type 'long'");
    *dwRet = kRetSetpointType;
    return S_OK;
  }
  // The full 32 bytes go out each time: four words fill bytes 0 to 7, and the 24 bytes after them
  // are sent as zero.
  BYTE data[kProcessDataSize] = {};
  putBig16(data, controlWord);
  // The setpoint goes out high word first: 0x12345678 puts 0x12, 0x34 into bytes 2 and 3 and 0x56,
  // 0x78 into bytes 4 and 5.
  putBig16(data + 2, static_cast<WORD>(mainSetpoint.ulVal >> 16));
  putBig16(data + 4, static_cast<WORD>(mainSetpoint.ulVal));
  putBig16(data + 6, thirdWord);
  return writeTelegram(kProcessDataAddress, data, sizeof data, WriteKind::exclusive, dwRet);
}

HRESULT IVarSymAccess::WriteWatchdog(WORD watchdog, DWORD* dwRet) {
  if (dwRet == nullptr) return E_POINTER;
  *dwRet = kRetInternal;
  BYTE data[2] = {};
  putBig16(data, watchdog);
  // Uses the plain write, where the process data goes out with the exclusive one.
  return writeTelegram(kWatchdogAddress, data, sizeof data, WriteKind::plain, dwRet);
}

HRESULT IVarSymAccess::cancelWatch(DWORD jobId, DWORD* dwRet) {
  if (dwRet == nullptr) return E_POINTER;
  *dwRet = kRetInternal;
  const HRESULT hr = CancelReadVarCyclic(jobId);
  // Set to 0 only on success: for a job that is already gone the caller gets the failing HRESULT
  // together with kRetInternal.
  if (SUCCEEDED(hr)) *dwRet = 0;
  return hr;
}

// A job is cancelled by its ID alone, whatever it reads, so this and the parameter variant share
// one routine.
HRESULT IVarSymAccess::cancelFixedAddressRead(DWORD jobId, DWORD* dwRet) { return cancelWatch(jobId, dwRet); }

HRESULT IVarSymAccess::cancelParameterRead(DWORD jobId, DWORD* dwRet) { return cancelWatch(jobId, dwRet); }
