#include "bo/cn/con_type_base.h"

#include <cstring>
#include <new>

#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "platform/taskmem.h"

namespace {

constexpr const char kSource[] = "bo/cn/bocnbase";

const std::map<USHORT, CBoConProps>& connectorsOf(const CBoConTypeCont* table) {
  static const std::map<USHORT, CBoConProps> none;
  return table != nullptr ? table->connectors() : none;
}

}  // namespace

HRESULT toESConProps(const CBoConProps& props, ESConProps* record) {
  if (record == nullptr) return E_FAIL;
  const size_t size = static_cast<size_t>(props.name.length()) + 1;
  record->name = static_cast<char*>(CoTaskMemAlloc(size));
  if (record->name == nullptr) return E_OUTOFMEMORY;
  std::memcpy(record->name, props.name.chars(), size);
  record->id = props.interfaceId;
  record->padding = 0;
  record->interfaceGuid = props.interfaceGuid;
  record->incoming = props.incoming ? 1 : 0;
  record->outgoing = props.outgoing ? 1 : 0;
  record->remote = props.remote ? 1 : 0;
  record->multipoint = props.multipoint ? 1 : 0;
  record->required = props.required ? 1 : 0;
  record->exclusiveGroup = props.exclusiveGroup;
  record->major = props.majorVersion;
  record->minor = props.minorVersion;
  return S_OK;
}

HRESULT makeCOMConPropsList(const std::list<CBoConProps>& list, DWORD* pdwCount, ESConProps** ppProps) {
  TraceCtx ctx(kSource, "makeCOMConPropsList");
  if (pdwCount == nullptr || ppProps == nullptr) return E_FAIL;
  *pdwCount = 0;
  *ppProps = nullptr;
  auto* records = static_cast<ESConProps*>(CoTaskMemAlloc(list.size() * sizeof(ESConProps)));
  if (records == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  std::memset(records, 0, list.size() * sizeof(ESConProps));
  size_t filled = 0;
  for (const CBoConProps& props : list) {
    const HRESULT hr = toESConProps(props, &records[filled]);
    if (FAILED(hr)) {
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
    *pdwCount = static_cast<DWORD>(connectorsOf(m_pConTypeCont).size());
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
    const auto& connectors = connectorsOf(m_pConTypeCont);
    *pdwCount = static_cast<DWORD>(connectors.size());
    *ppIDs = static_cast<USHORT*>(CoTaskMemAlloc(connectors.size() * sizeof(USHORT)));
    if (*ppIDs == nullptr) return E_OUTOFMEMORY;
    size_t i = 0;
    for (const auto& entry : connectors) (*ppIDs)[i++] = entry.first;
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
    const auto& connectors = connectorsOf(m_pConTypeCont);
    const auto found = connectors.find(id);
    if (found == connectors.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error invalid ConnectionIf-ID");
      *pdwRet = kRetInvalidConnector;
      return S_OK;
    }
    return toESConProps(found->second, pProps);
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
    std::list<CBoConProps> list;
    for (const auto& entry : connectorsOf(m_pConTypeCont)) list.push_back(entry.second);
    return makeCOMConPropsList(list, pdwCount, ppProps);
  });
}
