#include "bo/boframe/ident_impl.h"

#include "base/progress/progress_helper.h"
#include "co/com/co_smartptr.h"
#include "co/trace/diagnostics.h"
#include "hostif/project_services.h"
#include "platform/hresult.h"
#include "platform/taskmem.h"

namespace {

HRESULT handOutText(LPSTR* pszOut, const String& text) {
  return comStrCpy(pszOut, &text) != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Frees the host's task-memory text.
struct TaskMemText {
  LPSTR text = nullptr;
  ~TaskMemText() { CoTaskMemFree(text); }
};

}  // namespace

template <class F>
HRESULT CBoIdentImpl::useObject(TraceCtx& ctx, F&& body) {
  return guardCall(ctx, E_FAIL, [&] {
    if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      return E_FAIL;
    }
    const HRESULT hr = body();
    if (SUCCEEDED(hr)) doAction(GA_Use);
    return hr;
  });
}

STDMETHODIMP CBoIdentImpl::getName(LPSTR* pszName) {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::getName");
  CSmartFreeMemChecker guard(this);
  if (pszName == nullptr) return traceNullArgument(ctx, __LINE__);
  return useObject(ctx, [&] { return handOutText(pszName, getObjectName()); });
}

STDMETHODIMP CBoIdentImpl::getID(GUID* pObjId) {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::getID");
  CSmartFreeMemChecker guard(this);
  if (pObjId == nullptr) return traceNullArgument(ctx, __LINE__);
  return useObject(ctx, [&] {
    *pObjId = getObjectID();
    return S_OK;
  });
}

STDMETHODIMP CBoIdentImpl::getTypeName(LPSTR* pszName) {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::getTypeName");
  CSmartFreeMemChecker guard(this);
  if (pszName == nullptr) return traceNullArgument(ctx, __LINE__);
  if (!m_spTypeIdent) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid type-pointer");
    return E_FAIL;
  }
  return useObject(ctx, [&] { return handOutText(pszName, m_spTypeIdent->typeName()); });
}

STDMETHODIMP CBoIdentImpl::getTypeId(GUID* pTypeId) {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::getTypeId");
  CSmartFreeMemChecker guard(this);
  if (pTypeId == nullptr) return traceNullArgument(ctx, __LINE__);
  if (!m_spTypeIdent) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid type-pointer");
    return E_FAIL;
  }
  return useObject(ctx, [&] {
    *pTypeId = m_spTypeIdent->typeID();
    return S_OK;
  });
}

STDMETHODIMP CBoIdentImpl::getInitObjName(LPSTR* pszName) {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::getInitObjName");
  CSmartFreeMemChecker guard(this);
  if (pszName == nullptr) return traceNullArgument(ctx, __LINE__);
  return useObject(ctx, [&] { return handOutText(pszName, m_initObjName); });
}

STDMETHODIMP CBoIdentImpl::enableOnline(BOOL /*bEnable*/, DWORD /*dwProtect*/, IMC_ProcessProgress* pICB,
                                        DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::enableOnline");
  CSmartFreeMemChecker guard(this);
  if (pICB == nullptr || pdwRet == nullptr) return traceNullArgument(ctx, __LINE__);
  return guardCall(ctx, E_FAIL, [&] {
    *pdwRet = IDENT_RET_NOT_SUPPORTED;
    traceAt(ctx, TRACE_WARNING, __LINE__, "method not supported");
    processFinished(pICB, *pdwRet);
    return S_OK;
  });
}

STDMETHODIMP CBoIdentImpl::prjInfoChanged(DWORD dwKind) {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::prjInfoChanged");
  CSmartFreeMemChecker guard(this);
  return guardCall(ctx, E_FAIL, [&] {
    switch (dwKind) {
      case kPrjInfoKind1:
        onPrjInfoChanged1();
        break;
      case kPrjInfoLinkDeleted:
        onLinkDeleted();
        break;
      case kPrjInfoLogAddrChanged:
        onObjLogAddrChanged();
        break;
      default:
        break;
    }
    return S_OK;
  });
}

STDMETHODIMP CBoIdentImpl::flashOnline(DWORD /*dwValue1*/, DWORD /*dwValue2*/, DWORD /*dwValue3*/) {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::flashOnline");
  CSmartFreeMemChecker guard(this);
  traceAt(ctx, TRACE_WARNING, __LINE__, "method not supported");
  return S_OK;
}

String CBoIdentImpl::getObjectName() const {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::getObjectName");
  CComPtr<IMC_ProjectNavigate> spIPrjNav;
  IMC_Context* context = getIContext();
  if (context != nullptr)
    context->QueryInterface(uuidof<IMC_ProjectNavigate>(), reinterpret_cast<void**>(&spIPrjNav));
  if (!spIPrjNav) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting IMC_ProjectNavigate");
    return String();
  }
  TaskMemText spName;
  DWORD dwRet = 0;
  HRESULT hr = S_OK;
  try {
    hr = spIPrjNav->getObjectNameByID(getObjectID(), &spName.text, &dwRet);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exeption calling spIPrjNav->getObjectNameByID(getObjectID()(), &spName, &dwRet)");
    return String();
  }
  if (FAILED(hr) || dwRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIPrjNav->getObjectNameByID(getObjectID()(), &spName, &dwRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
  }
  return spName.text != nullptr ? String(spName.text) : String();
}

int CBoIdentImpl::compareTypeVersion(const char* versionedName) const {
  return m_spTypeIdent ? m_spTypeIdent->compareTypeVersion(versionedName) : 0;
}
