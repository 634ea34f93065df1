/*
 * Opens and closes a high-priority connection by fetching the host's connection service from the
 * context and making one call on it. Each host call runs inside a guard that turns exceptions into
 * E_FAIL, and its HRESULT and result code are then merged into one DWORD where 0 means success.
 * The service is fetched anew for each open and close, so the two share only the accessor's
 * context and the online pointer.
 */
#include "base/st/symhpacc/hp_connection.h"

#include "hostif/ydb.h"
#include "platform/com_ptr.h"

namespace {

constexpr const char* kGetServiceText = "m_spIContext->getInterfaceByCLSID(CLSID_Connect, &spIUnk, &dwTmp)";
constexpr const char* kCloseText = "spIConnect->CloseHighPrioConnection(m_spIOnlServ, &dwret)";

// Traces a failed host call and gives its result, kHighPrioConnectFailed when it has none;
// 0 when the call succeeded.
DWORD checkHostCall(TraceCtx& ctx, const char* callText, HRESULT hr, DWORD code) {
  if (SUCCEEDED(hr) && code == 0) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s), ret=0x%X", callText,
          static_cast<unsigned>(hr), HResultText(hr).c_str(), static_cast<unsigned>(code));
  // The host's own code wins over the HRESULT: S_OK with code 5 gives 5, E_FAIL with code 0 gives
  // 0xFFFF. A failure therefore never comes back as 0.
  return code != 0 ? code : kHighPrioConnectFailed;
}

// Runs a host call; an exception is traced and counts as E_FAIL.
template <class Call>
HRESULT guardedHostCall(TraceCtx& ctx, const char* callText, Call&& call) {
  try {
    return call();
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling %s", callText);
    return E_FAIL;
  }
}

// The connection interface of the context's connection service; null with the failure's code.
CComPtr<IJ6ServiceObject> connectionService(TraceCtx& ctx, IMC_Context* context, DWORD& code) {
  CComPtr<IUnknown> service;
  DWORD hostCode = 0;
  const HRESULT hr = guardedHostCall(ctx, kGetServiceText, [&] {
    return context->getInterfaceByCLSID(CLSID_J6ServiceObject, &service, &hostCode);
  });
  code = checkHostCall(ctx, kGetServiceText, hr, hostCode);
  // A service that lacks IJ6ServiceObject leaves this pointer null while code is still 0. The
  // callers test the pointer inside their guarded call and turn null into E_FAIL, which is traced
  // like a failed host call.
  CComQIPtr<IJ6ServiceObject> connect(service);
  return code == 0 ? CComPtr<IJ6ServiceObject>(connect) : CComPtr<IJ6ServiceObject>();
}

}  // namespace

DWORD openHighPrioConnection(TraceCtx& ctx, IMC_Context* context, IUnknown* online, DWORD conType,
                             const char* callText) {
  DWORD code = 0;
  CComPtr<IJ6ServiceObject> connect = connectionService(ctx, context, code);
  if (code != 0) return code;
  DWORD hostCode = 0;
  const HRESULT hr = guardedHostCall(ctx, callText, [&] {
    return connect ? connect->OpenHighPrioConnection(online, kHighPrioConnectOptions, conType, &hostCode) : E_FAIL;
  });
  return checkHostCall(ctx, callText, hr, hostCode);
}

void closeHighPrioConnection(TraceCtx& ctx, IMC_Context* context, IUnknown* online) {
  DWORD code = 0;
  CComPtr<IJ6ServiceObject> connect = connectionService(ctx, context, code);
  if (code != 0) return;
  DWORD hostCode = 0;
  const HRESULT hr = guardedHostCall(ctx, kCloseText, [&] {
    return connect ? connect->CloseHighPrioConnection(online, &hostCode) : E_FAIL;
  });
  checkHostCall(ctx, kCloseText, hr, hostCode);
}

bool attachHighPrio(TraceCtx& ctx, CContextHolder& accessor, IUnknown* context, IUnknown* online, DWORD conType,
                    const char* callText, DWORD& result) {
  CComQIPtr<IMC_Context> own(context);
  accessor.setContext(own);
  if (!own) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no context");
    return false;
  }
  // A failed open still returns true; the caller finds the failure in result, which stays
  // untouched when there is no context.
  result = openHighPrioConnection(ctx, own, online, conType, callText);
  return true;
}

bool detachHighPrio(TraceCtx& ctx, const CContextHolder& accessor, CComPtr<IUnknown>& online) {
  if (accessor.getIContext() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no context");
    return false;
  }
  // The close needs the online pointer, so its reference is released only afterwards, even when
  // the close failed.
  closeHighPrioConnection(ctx, accessor.getIContext(), online);
  online.Release();
  return true;
}
