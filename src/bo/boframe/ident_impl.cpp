/*
 * Answers the host's identity questions from three sources: the object id holder, the type
 * identity, and the project, which is asked for the name on each call. The questions run inside a
 * method frame with a Gate: admit decides before the body runs whether it may, and end reports the
 * use to the state machine afterwards. Requests that the object does not support are traced and
 * answered without touching the state, and project changes are passed on to hooks that a derived
 * class overrides.
 */
#include "bo/boframe/ident_impl.h"

#include "base/progress/progress_helper.h"
#include "co/com/co_smartptr.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "hostif/project_services.h"
#include "platform/hresult.h"
#include "platform/taskmem.h"

namespace {

// The host receives its own copy of the text; a copy that cannot be made is reported as
// E_OUTOFMEMORY.
HRESULT handOutText(LPSTR* pszOut, const String& text) {
  return comStrCpy(pszOut, &text) != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Frees the host's task-memory text.
struct TaskMemText {
  LPSTR text = nullptr;
  ~TaskMemText() { CoTaskMemFree(text); }
};

}  // namespace

// An empty optional lets the method body run; a value ends the call with that code. The type is
// tested first, so an object without a type reports that even when its state would refuse as well.
// The bodies of getTypeName and getTypeId use m_spTypeIdent without a test of their own and rely
// on needsType here.
std::optional<HRESULT> CBoIdentImpl::Gate::admit(CBoIdentImpl& ident, TraceCtx& ctx, DWORD* /*result*/) const {
  if (needsType && !ident.m_spTypeIdent) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid type-pointer");
    return E_FAIL;
  }
  if (!ident.canDo(GA_Use)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    return E_FAIL;
  }
  return std::nullopt;
}

HRESULT CBoIdentImpl::Gate::end(CBoIdentImpl& ident, HRESULT hr) const {
  // A failed answer does not count as a use, so it causes no transition.
  if (SUCCEEDED(hr)) ident.doAction(GA_Use);
  return hr;
}

STDMETHODIMP CBoIdentImpl::getName(LPSTR* pszName) {
  return comFrame<Gate>(this, {.function = "CBoIdentImpl::getName", .outputs = {pszName}, .resultRequired = false},
                        [&] { return handOutText(pszName, getObjectName()); });
}

STDMETHODIMP CBoIdentImpl::getID(GUID* pObjId) {
  return comFrame<Gate>(this, {.function = "CBoIdentImpl::getID", .outputs = {pObjId}, .resultRequired = false},
                        [&] {
                          *pObjId = getObjectID();
                          return S_OK;
                        });
}

STDMETHODIMP CBoIdentImpl::getTypeName(LPSTR* pszName) {
  return comFrame<Gate>(this,
                        {.function = "CBoIdentImpl::getTypeName", .outputs = {pszName}, .gate = {.needsType = true},
                         .resultRequired = false},
                        [&] { return handOutText(pszName, m_spTypeIdent->typeName()); });
}

STDMETHODIMP CBoIdentImpl::getTypeId(GUID* pTypeId) {
  return comFrame<Gate>(this,
                        {.function = "CBoIdentImpl::getTypeId", .outputs = {pTypeId}, .gate = {.needsType = true},
                         .resultRequired = false},
                        [&] {
                          *pTypeId = m_spTypeIdent->typeID();
                          return S_OK;
                        });
}

STDMETHODIMP CBoIdentImpl::getInitObjName(LPSTR* pszName) {
  return comFrame<Gate>(
      this, {.function = "CBoIdentImpl::getInitObjName", .outputs = {pszName}, .resultRequired = false},
      [&] { return handOutText(pszName, m_initObjName); });
}

STDMETHODIMP CBoIdentImpl::enableOnline(BOOL /*bEnable*/, DWORD /*dwProtect*/, IMC_ProcessProgress* pICB,
                                        DWORD* pdwRet) {
  // With ComZero::None the frame leaves the result word alone, and the body sets it itself before
  // anything reads it.
  return comFrame(this,
                  {.function = "CBoIdentImpl::enableOnline", .result = pdwRet, .inputs = {pICB}, .zero = ComZero::None},
                  [&](TraceCtx& ctx) {
                    *pdwRet = IDENT_RET_NOT_SUPPORTED;
                    traceAt(ctx, TRACE_WARNING, __LINE__, "method not supported");
                    // The caller waits for the end of the operation through the progress callback,
                    // so the refusal is reported there too, with the same code as in the result
                    // word.
                    processFinished(pICB, *pdwRet);
                    return S_OK;
                  });
}

STDMETHODIMP CBoIdentImpl::prjInfoChanged(DWORD dwKind) {
  return comFrame(this, {.function = "CBoIdentImpl::prjInfoChanged", .resultRequired = false}, [&] {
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
      // Other kinds are ignored and still answered with S_OK.
      default:
        break;
    }
    return S_OK;
  });
}

STDMETHODIMP CBoIdentImpl::flashOnline(DWORD /*dwValue1*/, DWORD /*dwValue2*/, DWORD /*dwValue3*/) {
  return comFrame(this, {.function = "CBoIdentImpl::flashOnline", .resultRequired = false}, [&](TraceCtx& ctx) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "method not supported");
    return S_OK;
  });
}

String CBoIdentImpl::getObjectName() const {
  TraceCtx ctx(__FILE__, "CBoIdentImpl::getObjectName");
  CComPtr<IMC_ProjectNavigate> spIPrjNav;
  IMC_Context* context = getIContext();
  // A missing context and a failed query both leave spIPrjNav empty, so the one test below covers
  // the two cases.
  if (context != nullptr)
    context->QueryInterface(uuidof<IMC_ProjectNavigate>(), reinterpret_cast<void**>(&spIPrjNav));
  if (!spIPrjNav) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting IMC_ProjectNavigate");
    return String();
  }
  // The holder frees the project's text on each way out, including the return from the catch
  // block.
  TaskMemText spName;
  DWORD dwRet = 0;
  HRESULT hr = S_OK;
  try {
    hr = spIPrjNav->getObjectNameByID(getObjectID(), &spName.text, &dwRet);
  } catch (...) {
    // The name is also needed by callers that expect a plain String, so an exception from the
    // project ends here and becomes an empty name.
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
  // A failed call was only traced above. Text that arrived in spite of it is still returned;
  // without text the name is empty.
  return spName.text != nullptr ? String(spName.text) : String();
}

int CBoIdentImpl::compareTypeVersion(const char* versionedName) const {
  return m_spTypeIdent ? m_spTypeIdent->compareTypeVersion(versionedName) : 0;
}
