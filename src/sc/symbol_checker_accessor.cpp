/*
 * Makes the main checker on first request, hands it out as a COM interface and unbinds it when the
 * accessor shuts down. Accessor and checker point at each other without references, since the
 * host's references keep the checker alive; whichever goes first clears the link, shutDown on this
 * side and the checker's destructor on the other. A new checker needs its context object attached
 * to the host before initInstance, and invalidateSymChk runs only once the binding has succeeded.
 */
#include "sc/symbol_checker_accessor.h"

#include "base/progress/progress_dummy.h"
#include "base/str/string.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker.h"

namespace {

constexpr const char* kAccessorSource = "sc/scsymchkacc";

}  // namespace

CSymbolCheckerAccessor::CSymbolCheckerAccessor() = default;

// Covers an accessor nobody shut down; after an earlier shutDown the call finds no checker and no
// context and does nothing.
CSymbolCheckerAccessor::~CSymbolCheckerAccessor() { shutDown(); }

// Names no parent: initInstance stores the null id as m_parentID and asks the host for its class.
GUID CSymbolCheckerAccessor::getCheckerParentID() { return GUID{}; }

bool CSymbolCheckerAccessor::getCheckerOptions(String& /*options*/, bool& /*flag*/) { return false; }

// kScNone has two causes that the caller cannot tell apart: no checker yet, or a checker without a
// temporary source.
DWORD CSymbolCheckerAccessor::getTempSource(IUnknown** ppSource) {
  if (m_pSymbolChecker == nullptr) return kScNone;
  return m_pSymbolChecker->getTempSource(ppSource);
}

// On success the caller owns a copy, so changing it does not reach the checker's internal storage.
DWORD CSymbolCheckerAccessor::getSymChkPrimary(IStorage** ppIStg) {
  if (m_pSymbolChecker == nullptr) return kScNone;
  TraceCtx ctx(kAccessorSource, "CSymbolCheckerAccessor::getSymChkPrimary");
  DWORD dwRet = 0;
  return hostCall(ctx, __LINE__, "m_pSymbolChecker->getIntStorage(ppIStg, &dwRet)", dwRet,
                  [&] { return m_pSymbolChecker->getIntStorage(ppIStg, &dwRet); });
}

void CSymbolCheckerAccessor::dropContext() {
  if (!m_pContext) return;
  // Releasing alone would not be enough: whoever still holds the context object would keep
  // reaching the host through it, so the host pointer is taken out first.
  m_pContext->setContext(nullptr);
  m_pContext.Release();
}

STDMETHODIMP CSymbolCheckerAccessor::getMainSymbolChecker(IMC_SymbolChecker** ppChecker, DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSymbolChecker::getMainSymbolChecker", .result = pdwRet, .inputs = {ppChecker},
                   .inputsUsed = 1, .checkedHolder = static_cast<const CContextHolder*>(this), .source = kAccessorSource},
                  [&](TraceCtx& ctx) -> HRESULT {
                    if (getIContext() == nullptr) {
                      traceAt(ctx, TRACE_ERROR, __LINE__, "no context interface");
                      *pdwRet = kScRetInternal;
                      return S_OK;
                    }
                    // A living checker is handed out again with one more reference; it is neither
                    // bound nor reset a second time.
                    if (m_pSymbolChecker != nullptr) {
                      *ppChecker = CComPtr<IMC_SymbolChecker>(m_pSymbolChecker).Detach();
                      return S_OK;
                    }
                    CComObject<CSymbolChecker>* checker = nullptr;
                    if (FAILED(CComObject<CSymbolChecker>::CreateInstance(&checker)) || checker == nullptr) {
                      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling internalCreateInstance");
                      *pdwRet = kScRetMakeFailed;
                      return S_OK;
                    }
                    // Set before the binding, because invalidateSymChk works on this member and
                    // the checker's destructor compares it with itself.
                    m_pSymbolChecker = checker;
                    CComPtr<IMC_SymbolChecker> spChecker(checker);  // the caller's reference-to-be
                    // A context object can be left from an earlier checker: when the host's last
                    // reference goes, that checker's destructor clears m_pSymbolChecker but not
                    // m_pContext.
                    dropContext();
                    CComObject<CContextSymChk>* context = nullptr;
                    const HRESULT hrContext = CComObject<CContextSymChk>::CreateInstance(&context);
                    if (FAILED(hrContext) || context == nullptr) {
                      traceAt(ctx, TRACE_ERROR, __LINE__, "error creating context object");
                      *pdwRet = kScRetMakeFailed;
                      // Cleared by hand, as initInstance has not run yet: the checker does not
                      // know its accessor, so its destructor could not clear this pointer.
                      m_pSymbolChecker = nullptr;
                      return FAILED(hrContext) ? hrContext : E_OUTOFMEMORY;
                    }
                    m_pContext = context;
                    // Needed before initInstance, which queries the host's navigation interfaces
                    // through this object.
                    m_pContext->setContext(getIContext());
                    const HRESULT hr = checker->initInstance(this, m_pContext, pdwRet);
                    // The order of the tests matters: the reset runs only on a checker that was
                    // bound without an error. A failure of either step ends in kScRetInitFailed,
                    // which replaces the more exact word.
                    if (SUCCEEDED(hr) && *pdwRet == 0 && invalidateSymChk()) {
                      *ppChecker = spChecker.Detach();
                      return S_OK;
                    }
                    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling initInstance");
                    *pdwRet = kScRetInitFailed;
                    *ppChecker = nullptr;
                    return S_OK;  // releasing spChecker destroys the checker, which clears m_pSymbolChecker
                  });
}

void CSymbolCheckerAccessor::shutDown() {
  TraceCtx ctx(kAccessorSource, "CSymbolCheckerAccessor::shutDown");
  // The checker is unbound before its context object is detached: unbinding cancels the
  // checker's host subscriptions, which only the attached context object can still reach.
  if (m_pSymbolChecker == nullptr) {
    // The checker may have been destroyed earlier by its last release, with its context object
    // still attached here.
    dropContext();
    return;
  }
  DWORD dwRet = 0;
  HRESULT hr = S_OK;
  // The destructor runs this too, and an exception leaving a destructor would end the process, so
  // it is turned into E_FAIL.
  try {
    hr = m_pSymbolChecker->initInstance(nullptr, nullptr, &dwRet);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling m_pSymbolChecker->initInstance(NULL, NULL, &dwRet)");
    hr = E_FAIL;
  }
  // A failed unbinding is only traced; the pointer and the context are dropped all the same.
  if (FAILED(hr) || dwRet != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling m_pSymbolChecker->initInstance(NULL, NULL, &dwRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
  // The host's references keep the checker; unbound, it answers every check with a state error.
  m_pSymbolChecker = nullptr;
  dropContext();
}

bool CSymbolCheckerAccessor::invalidateSymChk() {
  TraceCtx ctx(kAccessorSource, "CSymbolCheckerAccessor::invalidateSymChk");
  // Nothing to reset counts as success.
  if (m_pSymbolChecker == nullptr) return true;
  // Holds a reference for the length of the call, so the checker cannot be destroyed while
  // resetTempSource is running.
  CComPtr<IMC_SymbolChecker> spISymChk(m_pSymbolChecker);
  if (!spISymChk) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error no symbol checker");
    return false;
  }
  CComObject<CProcessProgressDummy>* pCB = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = CComObject<CProcessProgressDummy>::CreateInstance(&pCB);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exeption calling CComObject<CProcessProgressDummy>::CreateInstance(&pCB)");
    hr = E_FAIL;
  }
  if (FAILED(hr) || pCB == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling CComObject<CProcessProgressDummy>::CreateInstance(&pCB) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), 0u);
    return false;
  }
  // Takes a reference to the callback, which is released on each way out; a callee that needs it
  // longer must hold its own.
  CComPtr<IMC_ProcessProgress> spICB(pCB);
  DWORD dwRet = 0;
  try {
    hr = spISymChk->resetTempSource(spICB, &dwRet);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling spISymChk->resetTempSource(spICB, &dwRet)");
    hr = E_FAIL;
  }
  // The call can return S_OK and still report an error in dwRet, so both are tested; false here
  // makes getMainSymbolChecker give up the new checker.
  if (FAILED(hr) || dwRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spISymChk->resetTempSource(spICB, &dwRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
    return false;
  }
  return true;
}
