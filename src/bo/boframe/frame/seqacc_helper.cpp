/*
 * Switches an object's sequential access off for a scope and back on at its end, with m_bPaused as
 * the one fact the destructor acts on.
 */
#include "bo/boframe/frame/seqacc_helper.h"

#include "co/trace/trace.h"

namespace {
constexpr const char* kSeqAccSrc = "bo/boframe/frame/seqacc_helper";
constexpr DWORD kCallFailed = 0xFFFF;
}  // namespace

CSeqAccPause::CSeqAccPause(IUnknown* object) {
  TraceCtx ctx(kSeqAccSrc, "CSeqAccPause::CSeqAccPause");
  if (object == nullptr ||
      FAILED(object->QueryInterface(uuidof<IMC_SequentialAccess>(), reinterpret_cast<void**>(&m_spISeqAcc.p))))
    return;
  DWORD enabled = QVX_SEQACC_OFF;
  // ret is a second failure channel beside the HRESULT: a call counts as good only with a success
  // HRESULT and ret 0. A failed HRESULT with ret 0 is stored as kCallFailed, so result() is not 0
  // after a failure.
  DWORD ret = 0;
  if (const HRESULT hr = m_spISeqAcc->getSeqAccState(&enabled, &ret); FAILED(hr) || ret != 0) {
    m_dwRet = ret != 0 ? ret : kCallFailed;
    traceAt(ctx, TRACE_ERROR, __LINE__, "cannot get status of sequel access dwret=0x%x", static_cast<unsigned>(ret));
    return;
  }
  if (enabled == QVX_SEQACC_OFF) return;
  if (const HRESULT hr = m_spISeqAcc->setSeqAccState(QVX_SEQACC_OFF, &ret); FAILED(hr) || ret != 0) {
    m_dwRet = ret != 0 ? ret : kCallFailed;
    traceAt(ctx, TRACE_ERROR, __LINE__, "cannot disable sequel access");
    return;
  }
  // Reached only after a successful switch-off.
  m_bPaused = true;
}

CSeqAccPause::~CSeqAccPause() {
  TraceCtx ctx(kSeqAccSrc, "CSeqAccPause::~CSeqAccPause");
  if (!m_spISeqAcc || !m_bPaused) return;
  DWORD ret = 0;
  if (const HRESULT hr = m_spISeqAcc->setSeqAccState(QVX_SEQACC_ON, &ret); FAILED(hr) || ret != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "cannot enable sequel access");
}
