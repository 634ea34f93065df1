// The update request of a temporary source: CSymbolChecker::updateSource and the requests it
// hands to the compile thread (CScThread, CSCThreadData).
#include <new>

#include "base/progress/progress_helper.h"
#include "co/trace/trace.h"
#include "sc/sc_codes.h"
#include "sc/sc_object_file.h"
#include "sc/symbol_checker.h"
#include "sc/symbol_checker_accessor.h"

namespace {

constexpr const char* kUpdateTraceSource = "sc/scsymchk";


}  // namespace

HRESULT CSymbolChecker::updateSource(IUnknown* pSource, IMC_ProcessProgress* pCB, DWORD* pdwRet) {
  TraceCtx ctx(kUpdateTraceSource, "CSymbolChecker::updateSource");
  *pdwRet = 0;
  CProcessFinishedCaller finished(pCB, pdwRet, kScComponentPart);
  if (!checkState(pdwRet) || *pdwRet != 0) return S_OK;
  if (!m_bIsProgram) {
    // Only a program has a temporary source: resetting the checker of any other object has
    // nothing to drop, so the reset succeeds and the checker stays usable.
    if (pSource == nullptr) {
      m_spTempSource.Release();
      return S_OK;
    }
    traceAt(ctx, TRACE_ERROR, __LINE__, "not supported");
    *pdwRet = kScRetNotSupported;
    return S_OK;
  }
  if (!ensureScThread()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "init thread");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  if (!scSameObject(m_spTempSource, pSource)) m_spTempSource = pSource;
  String options;
  *pdwRet = compilerOptions(options);
  revokeUpdate();
  if (!makeRequest(options, pCB)) {
    *pdwRet = kScMakeFailed;
    return S_OK;
  }
  HRESULT hr = E_FAIL;
  try {
    hr = m_pScThread->postUpdate(m_pThreadData);
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling m_pScThread->postUpdateMessage(spIData)");
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pScThread->postUpdateMessage(spIData) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    // Nothing will compile the request: the report says so, and no compile stays under way.
    revokeUpdate();
    if (*pdwRet == 0) *pdwRet = kScInternal;
    return hr;
  }
  finished.detach();  // the compile job reports
  return S_OK;
}

bool CSymbolChecker::ensureScThread() {
  if (m_pScThread && m_pScThread->isLinked()) return true;
  if (!m_pScThread) m_pScThread.reset(new (std::nothrow) CScThreadLink);
  return m_pScThread && m_pScThread->start(CComQIPtr<IMC_Context>(getContext()), getObjectID());
}

DWORD CSymbolChecker::compilerOptions(String& options) {
  bool flag = false;
  const bool supplied = m_pAccessor != nullptr && m_pAccessor->getCheckerOptions(options, flag);
  if (!supplied) options = String();
  const bool imports = supplied && options.contains(kScOptionImport);
  DWORD result = 0;
  if (IScSignalSubscriptions* subscriptions = signalSubscriptions())
    result = subscriptions->subscribePckMapping(imports ? m_parentID : GUID{});
  options += kScOptionNoLink;
  return result;
}

bool CSymbolChecker::makeRequest(const String& options, IMC_ProcessProgress* pCB) {
  CComObject<CSCThreadData>* pData = nullptr;
  if (FAILED(CComObject<CSCThreadData>::CreateInstance(&pData)) || pData == nullptr) return false;
  CComPtr<CComObject<CSCThreadData>> spData(pData);
  if (!spData->init(this, m_parentID, options, pCB)) return false;
  m_pThreadData = spData;
  return true;
}

void CSymbolChecker::revokeUpdate(DWORD code) {
  if (!m_pThreadData) return;
  m_pThreadData->revokeWith(code);
  m_pThreadData.Release();
}
