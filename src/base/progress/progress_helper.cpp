/*
 * Sends single reports to a caller's progress interface and hides its failures. A null interface
 * is answered without a call. A live one is called through callTraced, which turns an exception
 * into E_FAIL, so testing the HRESULT covers both kinds of failure. CProcessFinishedCaller holds a
 * reference until its destructor has reported through processFinished.
 */
#include "base/progress/progress_helper.h"

#include "base/progress/progress_trace.h"
#include "co/result_code.h"
#include "platform/combstr.h"

using progress_detail::callTraced;
using progress_detail::traceAt;

namespace {
constexpr const char* kHelperSrc = "base/progress/progress_helper";
}

bool processFinished(IMC_ProcessProgress* pICB, DWORD dwRet) {
  if (pICB == nullptr) return false;
  return SUCCEEDED(callTraced(kHelperSrc, "processFinished", "pICB->processFinished(dwRet)",
                              [&] { return pICB->processFinished(dwRet); }));
}

bool processProgress(IMC_ProcessProgress* pICB, SHORT nPercent, const String& msg) {
  if (pICB == nullptr) return false;
  CComBSTR bstrMsg;
  if (msg.length() > 0) bstrMsg = CComBSTR(msg.chars());
  return SUCCEEDED(callTraced(kHelperSrc, "processProgress", "pICB->processProgress(nPercent, bstrMsg)",
                              [&] { return pICB->processProgress(nPercent, bstrMsg.m_str); }));
}

bool processProgress(IMC_ProcessProgress* pICB, SHORT nPercent) { return processProgress(pICB, nPercent, String()); }

bool canContinue(IMC_ProcessProgress* pICB) {
  if (pICB == nullptr) return true;
  // Preset to TRUE, so a call that succeeds without writing the flag still means continue.
  BOOL bContinue = TRUE;
  HRESULT hr = callTraced(kHelperSrc, "canContinue", "pICB->canContinue(&bContinue)",
                          [&] { return pICB->canContinue(&bContinue); });
  if (FAILED(hr)) {
    traceAt(kHelperSrc, "canContinue", TRACE_ERROR, __LINE__, "error calling canContinue hr=0x%X", static_cast<unsigned>(hr));
    return true;
  }
  return bContinue != FALSE;
}

// Keeps the pointer, not the value: the DWORD must outlive this object, and what it holds at scope
// exit is reported.
CProcessFinishedCaller::CProcessFinishedCaller(IMC_ProcessProgress* pICB, const DWORD* pResult, DWORD componentPart)
    : m_pICB(pICB), m_pResult(pResult), m_componentPart(componentPart) {
  if (m_pICB) m_pICB->AddRef();
}

DWORD CProcessFinishedCaller::widenResult(DWORD result, DWORD componentPart) {
  // With componentPart 0x60000 a result of 0x12 is reported as 0xBE060012.
  return widenCode(result, componentPart | 0xBE000000u);
}

CProcessFinishedCaller::~CProcessFinishedCaller() {
  TraceCtx ctx(kHelperSrc, "CProcessFinishedCaller::~CProcessFinishedCaller");
  guardCall(ctx, [&] {
    if (m_pICB != nullptr && m_pResult != nullptr) processFinished(m_pICB, widenResult(*m_pResult, m_componentPart));
  });
  detach();
}

void CProcessFinishedCaller::detach() {
  IMC_ProcessProgress* p = m_pICB;
  // Cleared before Release, so a second detach, such as the destructor's after an explicit one,
  // finds nothing to release.
  m_pICB = nullptr;
  if (p) p->Release();
}
