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

template <class Work>
HRESULT CBoConInstBase::runNavFrame(const char* fn, bool pointersGiven, DWORD startValue, DWORD* pdwRet,
                                    Work&& work) {
  TraceCtx ctx(kConInstSource, fn);
  CSmartFreeMemChecker guard(this);
  if (!pointersGiven || pdwRet == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
    return E_POINTER;
  }
  return guardCall(ctx, E_FAIL, [&]() -> HRESULT {
    *pdwRet = startValue;
    if (m_pConInstCont == nullptr) {
      *pdwRet = kRetNoContainer;
      return S_OK;
    }
    if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = kRetState;
      return S_OK;
    }
    return work(*m_pConInstCont);
  });
}

// ---- IMC_ConnectorNav ----

STDMETHODIMP CBoConInstBase::getConnectorCount(DWORD* pdwCount, DWORD* pdwRet) {
  return runNavFrame("CBoConInstBase::getConnectorCount", pdwCount != nullptr, kRetNoContainer, pdwRet,
                     [&](CBoConInstCont& cont) {
                       *pdwCount = static_cast<DWORD>(cont.getConnectorIds().size());
                       *pdwRet = 0;
                       doAction(GA_Use);
                       return S_OK;
                     });
}

STDMETHODIMP CBoConInstBase::getConnectorIDList(DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) {
  const bool given = pdwCount != nullptr && ppIDs != nullptr;
  return runNavFrame("CBoConInstBase::getConnectorIDList", given, kRetNoContainer, pdwRet,
                     [&](CBoConInstCont& cont) -> HRESULT {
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
  return runNavFrame("CBoConInstBase::getConnectorPropsByID", pProps != nullptr, kRetNoContainer, pdwRet,
                     [&](CBoConInstCont& cont) -> HRESULT {
                       *pdwRet = 0;
                       CBoConProps props;
                       if (!cont.getConProps(getObjectID(), id, props)) *pdwRet = kRetInvalidConnector;
                       doAction(GA_Use);
                       return *pdwRet == 0 ? toESConProps(props, pProps) : S_OK;
                     });
}

STDMETHODIMP CBoConInstBase::getConnectorPropsList(DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) {
  const bool given = pdwCount != nullptr && ppProps != nullptr;
  if (given && pdwRet != nullptr) {
    *pdwCount = 0;
    *ppProps = nullptr;
  }
  return runNavFrame("CBoConInstBase::getConnectorPropsList", given, 0, pdwRet, [&](CBoConInstCont& cont) {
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
