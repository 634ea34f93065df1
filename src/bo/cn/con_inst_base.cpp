#include "bo/cn/con_inst_base.h"

#include <list>

#include "bo/boframe/glob_state.h"
#include "bo/cn/con_type_base.h"
#include "co/trace/diagnostics.h"
#include "platform/hresult.h"
#include "platform/taskmem.h"

namespace {

constexpr const char kConInstSource[] = "bo/cn/bocnbase";

// A connector method that is not built yet: null pointers are refused first, as every method
// of these interfaces does.
template <class... P>
HRESULT notBuiltYet(P*... pointers) {
  return ((pointers == nullptr) || ...) ? E_POINTER : E_NOTIMPL;
}

}  // namespace

DWORD CBoConInstBase::save(IStorage* /*storage*/, DWORD /*mode*/) { return 0; }

DWORD CBoConInstBase::load(IStorage* /*storage*/, DWORD /*mode*/) { return 0; }

std::optional<HRESULT> CBoConInstBase::Gate::admit(CBoConInstBase& base, TraceCtx& ctx, DWORD* result) const {
  *result = startValue;
  if (base.m_pConInstCont == nullptr) {
    *result = kRetNoContainer;
    return S_OK;
  }
  if (!base.canDo(GA_Use)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *result = kRetState;
    return S_OK;
  }
  return std::nullopt;
}

// ---- IMC_ConnectorNav ----

STDMETHODIMP CBoConInstBase::getConnectorCount(DWORD* pdwCount, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getConnectorCount",
                             .result = pdwRet,
                             .inputs = {pdwCount},
                             .gate = {.startValue = kRetNoContainer},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&] {
    const CBoConInstCont& cont = *m_pConInstCont;
    *pdwCount = static_cast<DWORD>(cont.getConnectorIds().size());
    *pdwRet = 0;
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBoConInstBase::getConnectorIDList(DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getConnectorIDList",
                             .result = pdwRet,
                             .inputs = {pdwCount, ppIDs},
                             .gate = {.startValue = kRetNoContainer},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoConInstCont& cont = *m_pConInstCont;
    *pdwCount = 0;
    *ppIDs = nullptr;
    const std::vector<USHORT> ids = cont.getConnectorIds();
    doAction(GA_Use);
    if (ids.empty()) {
      *pdwRet = 0;
      return S_OK;
    }
    auto* array = static_cast<ESConID*>(CoTaskMemAlloc(ids.size() * sizeof(ESConID)));
    if (array == nullptr) return E_OUTOFMEMORY;  // the result stays kRetNoContainer
    const GUID own = getObjectID();
    for (size_t i = 0; i < ids.size(); ++i) array[i] = ESConID{own, ids[i], 0};
    *pdwCount = static_cast<DWORD>(ids.size());
    *ppIDs = array;
    *pdwRet = 0;
    return S_OK;
  });
}

STDMETHODIMP CBoConInstBase::getConnectorPropsByID(ESConID id, ESConProps* pProps, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getConnectorPropsByID",
                             .result = pdwRet,
                             .inputs = {pProps},
                             .gate = {.startValue = kRetNoContainer},
                             .source = kConInstSource,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoConInstCont& cont = *m_pConInstCont;
    *pdwRet = 0;
    CBoConProps props;
    if (!cont.getConProps(getObjectID(), id, props)) *pdwRet = kRetInvalidConnector;
    doAction(GA_Use);
    return *pdwRet == 0 ? props.toESConProps(pProps) : S_OK;
  });
}

STDMETHODIMP CBoConInstBase::getConnectorPropsList(DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConInstBase::getConnectorPropsList",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppProps},
                             .source = kConInstSource};
  return comFrame(this, frame, [&] {
    const CBoConInstCont& cont = *m_pConInstCont;
    std::list<CBoConProps> list;
    if (const CBoConTypeCont* table = cont.getConTypeCont(); table != nullptr) {
      for (const auto& entry : table->connectors()) list.push_back(entry.second);
    }
    doAction(GA_Use);
    return makeCOMConPropsList(list, pdwCount, ppProps);
  });
}

STDMETHODIMP CBoConInstBase::getTargetConnectorIDList(ESConID /*id*/, DWORD* pdwCount, ESConID** ppIDs,
                                                       DWORD* pdwRet) {
  return notBuiltYet(pdwCount, ppIDs, pdwRet);
}

// ---- IMC_Connect ----

STDMETHODIMP CBoConInstBase::canConnect(ESConID /*source*/, ESConID /*destination*/, DWORD* pdwRet) {
  return notBuiltYet(pdwRet);
}

STDMETHODIMP CBoConInstBase::connect(ESConID /*source*/, ESConID /*destination*/, DWORD* pdwRet) {
  return notBuiltYet(pdwRet);
}

STDMETHODIMP CBoConInstBase::disconnect(ESConID /*source*/, ESConID /*destination*/, DWORD* pdwRet) {
  return notBuiltYet(pdwRet);
}

// ---- IMC_InternalConnect ----

STDMETHODIMP CBoConInstBase::connectInternal(ESConID /*own*/, DWORD /*linkID*/, USHORT /*otherConnectorId*/,
                                             DWORD /*dwProtect*/, DWORD* pdwRet) {
  return notBuiltYet(pdwRet);
}

STDMETHODIMP CBoConInstBase::checkConnections(DWORD /*dwProtect*/, IMC_PmObjectAccessor* pAccessor,
                                              IUnknown* pCaller, DWORD* pdwRet) {
  return notBuiltYet(pAccessor, pCaller, pdwRet);
}
