/*
 * Answers the host's questions about a type's connectors by copying from the type's table into
 * memory the caller then owns. Each method runs its body inside comFrame and reports on two
 * channels: the HRESULT for failures such as lack of memory, and *pdwRet for the framework's own
 * result. The table is reached through tableOf, so the bodies need no null check of their own.
 */
#include "bo/cn/con_type_base.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "platform/taskmem.h"

namespace {

constexpr const char kSource[] = "bo/cn/bocnbase";

// The table the methods answer from; a type without one has no connectors.
const CBoConTypeCont& tableOf(const CBoConTypeCont* table) {
  // One shared empty table that lives until the program ends, so the returned reference stays
  // valid after the call.
  static const CBoConTypeCont none;
  return table != nullptr ? *table : none;
}

}  // namespace

// The caller receives two levels of memory: the array and a separately allocated name in each
// record. Both are released with CoTaskMemFree, names first.
HRESULT makeCOMConPropsList(const std::list<CBoConProps>& list, DWORD* pdwCount, ESConProps** ppProps) {
  TraceCtx ctx(kSource, "makeCOMConPropsList");
  if (pdwCount == nullptr || ppProps == nullptr) return E_FAIL;
  *pdwCount = 0;
  *ppProps = nullptr;
  // An empty list asks for zero bytes, for which CoTaskMemAlloc still gives a non-null pointer, so
  // an empty table succeeds with count 0.
  auto* records = static_cast<ESConProps*>(CoTaskMemAlloc(list.size() * sizeof(ESConProps)));
  if (records == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  std::memset(records, 0, list.size() * sizeof(ESConProps));
  size_t filled = 0;
  for (const CBoConProps& props : list) {
    const HRESULT hr = props.toESConProps(&records[filled]);
    if (FAILED(hr)) {
      // Only finished records own a name. If the third record fails, filled is 2, so names 0 and 1
      // are freed and then the array; the outputs still hold 0 and null.
      for (size_t i = 0; i < filled; ++i) CoTaskMemFree(records[i].name);
      CoTaskMemFree(records);
      return hr;
    }
    ++filled;
  }
  *pdwCount = static_cast<DWORD>(list.size());
  *ppProps = records;
  return S_OK;
}

STDMETHODIMP CBoConTypeBase::getConnectorCount(DWORD* pdwCount, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoConTypeBase::getConnectorCount",
                         .result = pdwRet,
                         .outputs = {pdwCount},
                         .source = kSource,
                         .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwRet = 0;
    *pdwCount = static_cast<DWORD>(tableOf(m_pConTypeCont).connectors().size());
    return S_OK;
  });
}

STDMETHODIMP CBoConTypeBase::getConnectorIfIDList(DWORD* pdwCount, USHORT** ppIDs, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoConTypeBase::getConnectorIfIDList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppIDs},
                         .source = kSource,
                         .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwRet = 0;
    // Filled in ascending id, the same order as getConnectorPropsList, so position i in both
    // arrays means the same connector.
    std::vector<USHORT> ids;
    tableOf(m_pConTypeCont).getIfIDList(ids);
    *pdwCount = static_cast<DWORD>(ids.size());
    *ppIDs = static_cast<USHORT*>(CoTaskMemAlloc(ids.size() * sizeof(USHORT)));
    if (*ppIDs == nullptr) return E_OUTOFMEMORY;
    std::copy(ids.begin(), ids.end(), *ppIDs);
    return S_OK;
  });
}

STDMETHODIMP CBoConTypeBase::getConnectorPropsByIfID(USHORT id, ESConProps* pProps, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoConTypeBase::getConnectorPropsByIfID",
                         .result = pdwRet,
                         .inputs = {pProps},
                         .source = kSource,
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    *pdwRet = 0;
    CBoConProps props;
    // An unknown id is an answer, not a failed call: the HRESULT stays S_OK, *pdwRet carries the
    // code and the record is left unwritten.
    if (!tableOf(m_pConTypeCont).getConProps(id, props)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error invalid ConnectionIf-ID");
      *pdwRet = kRetInvalidConnector;
      return S_OK;
    }
    // Running out of memory for the name shows only in the HRESULT; *pdwRet is already 0 here.
    return props.toESConProps(pProps);
  });
}

STDMETHODIMP CBoConTypeBase::getConnectorPropsList(DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoConTypeBase::getConnectorPropsList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppProps},
                         .source = kSource,
                         .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwCount = 0;
    *ppProps = nullptr;
    *pdwRet = 0;
    // Holds copies, so the records are built without touching the table again.
    std::list<CBoConProps> list;
    tableOf(m_pConTypeCont).getConPropsList(list);
    return makeCOMConPropsList(list, pdwCount, ppProps);
  });
}
