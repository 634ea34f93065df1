/*
 * Wraps the global interface table calls behind the interface holders and turns their failures
 * into plain results. Each function creates the table object it needs for that one call, runs the
 * call inside a catch-all, traces a failure and then lets the table go, so no state is kept
 * between calls. A cookie passes through the functions in a fixed order: registration yields it,
 * fetches may use it, and revocation ends it.
 */
#include "co/com/co_ifcookie.h"

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

namespace co_ifcookie {

namespace {

constexpr const char* kIfCookieSource = "co/co_ifcookie";

// An empty pointer is the failure signal that callers test. The object is requested by the
// IQVXGlobalInterfaceTableMTA id but called through IGlobalInterfaceTable, so both must share the
// same method layout.
CComPtr<IGlobalInterfaceTable> createHostTable(TraceCtx& ctx) {
  CComPtr<IGlobalInterfaceTable> spIGIT;
  const HRESULT hr = CoCreateInstance(CLSID_QVXGlobalInterfaceTableMTA, nullptr, CLSCTX_ALL,
                                      uuidof<IQVXGlobalInterfaceTableMTA>(), reinterpret_cast<void**>(&spIGIT));
  if (FAILED(hr)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling spIGIT.CoCreateInstance(CLSID_QVXGlobalInterfaceTableMTA) hr = 0x%X (%s)",
             static_cast<unsigned>(hr), HResultText(hr).c_str());
    spIGIT.Release();
  }
  return spIGIT;
}

}  // namespace

// Call it in an apartment where pIf is valid. The table takes its own reference, so the caller
// keeps its own, and *pdwCookie is meaningful only after true.
bool registerInGlobal(IUnknown* pIf, REFIID iid, DWORD* pdwCookie) {
  TraceCtx ctx(kIfCookieSource, "CCoIfHolder::setInterface");
  CComPtr<IGlobalInterfaceTable> spIGIT = createHostTable(ctx);
  if (!spIGIT) return false;
  HRESULT hr = E_FAIL;
  try {
    hr = spIGIT->RegisterInterfaceInGlobal(pIf, iid, pdwCookie);
  } catch (...) {
    reportDiagnostics();
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught exception calling spIGIT->RegisterInterfaceInGlobal(pIf, __uuidof(_TCLASS), &dwCookie)");
    // Sends an exception through the ordinary failure path below, so it is traced twice and
    // answered with false.
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling spIGIT->RegisterInterfaceInGlobal(pIf, __uuidof(_TCLASS), &dwCookie) hr = 0x%X (%s)",
             static_cast<unsigned>(hr), HResultText(hr).c_str());
    return false;
  }
  return true;
}

// It has no result because the cookie data's destructor calls it and could not act on one.
void revokeFromGlobal(DWORD dwCookie) {
  TraceCtx ctx(kIfCookieSource, "CCoIfHolder::CCookieData::~CCookieData");
  CComPtr<IGlobalInterfaceTable> spIGIT = createHostTable(ctx);
  if (!spIGIT) return;  // the cookie stays registered
  HRESULT hr = E_FAIL;
  try {
    hr = spIGIT->RevokeInterfaceFromGlobal(dwCookie);
  } catch (...) {
    reportDiagnostics();
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught exeption calling spIGIT->RevokeInterfaceFromGlobal(m_dwCookie)");
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling spIGIT->RevokeInterfaceFromGlobal(m_dwCookie) hr = 0x%X (%s)",
             static_cast<unsigned>(hr), HResultText(hr).c_str());
  }
}

// The returned pointer carries a reference that the caller must release; getInterface attaches it
// without adding another.
IUnknown* getFromGlobal(DWORD dwCookie, REFIID iid) {
  TraceCtx ctx(kIfCookieSource, "CCoIfHolder::getInterface");
  CComPtr<IGlobalInterfaceTable> spIGIT;
  HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                                reinterpret_cast<void**>(&spIGIT));
  if (FAILED(hr)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling spIGIT.CoCreateInstance(CLSID_StdGlobalInterfaceTable) hr = 0x%X (%s)",
             static_cast<unsigned>(hr), HResultText(hr).c_str());
    return nullptr;
  }
  void* pv = nullptr;
  try {
    hr = spIGIT->GetInterfaceFromGlobal(dwCookie, iid, &pv);
  } catch (...) {
    reportDiagnostics();
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx,
             "caught exeption calling spIGIT->GetInterfaceFromGlobal(spData->getCookie(), __uuidof(_TCLASS), "
             "reinterpret_cast<void**>(&spIf))");
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx,
             "error calling spIGIT->GetInterfaceFromGlobal(spData->getCookie(), __uuidof(_TCLASS), "
             "reinterpret_cast<void**>(&spIf)) hr = 0x%X (%s)",
             static_cast<unsigned>(hr), HResultText(hr).c_str());
    return nullptr;
  }
  // This is the pointer for iid, only typed as IUnknown; the holder casts it back to the interface
  // it asked for.
  return static_cast<IUnknown*>(pv);
}

}  // namespace co_ifcookie
