#include "base/st/symhpacc/hp_pzd_acc.h"

#include <cstring>

#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/symhpacc/hp_connection.h"
#include "co/trace/com_frame.h"

namespace {

constexpr const char* kOpenPZDText =
    "spIConnect->OpenHighPrioConnection(m_spIOnlServ, Z4O_FLOWCTRL_ON | Z4O_NO_MUX, getConType(), &dwTmp)";

}  // namespace

STDMETHODIMP CHighPrioPZDAcc::setOnlineAccess(DWORD token, IUnknown* pOnline, DWORD /*dwUnused*/,
                                              IUnknown* pContext, DWORD* pdwRet) {
  const ComFrame<HpProtectionGate> frame{.function = "CHighPrioPZDAcc::setOnlineAccess", .result = pdwRet,
                                         .inputs = {pOnline, pContext}, .gate = {.token = token}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    m_spIOnlServ = pOnline;
    CComQIPtr<IMC_Context> context(pContext);
    setContext(context);
    if (!context) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no context");
      *pdwRet = kHpRetNoContext;
      return S_OK;
    }
    *pdwRet = openHighPrioConnection(ctx, context, m_spIOnlServ, getConType(), kOpenPZDText);
    return S_OK;
  });
}

STDMETHODIMP CHighPrioPZDAcc::shutDown(DWORD token) {
  const ComFrame<HpProtectionGate> frame{
      .function = "CHighPrioPZDAcc::shutDown", .gate = {.token = token}, .resultRequired = false};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    if (getIContext() == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no context");
      return S_OK;
    }
    closeHighPrioConnection(ctx, getIContext(), m_spIOnlServ);
    m_spIOnlServ.Release();
    return S_OK;
  });
}

STDMETHODIMP CHighPrioPZDAcc::setVarAccess(DWORD /*token*/, DWORD /*count*/, BYTE* /*pAddresses*/, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CHighPrioPZDAcc::setVarAccess", .result = pdwRet};
  return comFrame(this, frame, [&] {
    *pdwRet = kHpRetNotSupportedHere;
    return S_OK;
  });
}

STDMETHODIMP CHighPrioPZDAcc::writePZD(ESPZDData /*data*/, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CHighPrioPZDAcc::writePZD", .result = pdwRet};
  return comFrame(this, frame, [&] {
    *pdwRet = kHpRetNotSupportedHere;
    return S_OK;
  });
}

HRESULT CHighPrioPZDAcc::writeThroughDriveService(const char* function, DWORD* pdwRet, bool addressesMissing) {
  const ComFrame<> frame{.function = function, .result = pdwRet};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    if (!m_spIOnlServ) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      *pdwRet = kHpRetPZDNotOnline;
      return S_OK;
    }
    if (addressesMissing) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no BuB address set");
      *pdwRet = kHpRetNoAddress;
      return S_OK;
    }
    traceAt(ctx, TRACE_ERROR, __LINE__, "writePZD - parameter writing failed - 0x%x",
            static_cast<unsigned>(kHpRetWriteUnavailable));
    *pdwRet = kHpRetWriteUnavailable;
    return E_NOTIMPL;
  });
}

STDMETHODIMP CHighPrioPZDTODrvAcc::writePZD(ESPZDData /*data*/, DWORD* pdwRet) {
  return writeThroughDriveService("CHighPrioPZDTODrvAcc::writePZD", pdwRet);
}

STDMETHODIMP CHighPrioPZDSdTOAcc::setVarAccess(DWORD token, DWORD count, BYTE* pAddresses, DWORD* pdwRet) {
  const ComFrame<HpProtectionGate> frame{.function = "CHighPrioPZDSdTOAcc::setVarAccess", .result = pdwRet,
                                         .inputs = {pAddresses}, .gate = {.token = token}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    if (count != kAddressCount) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "STW and HSW address needed");
      *pdwRet = kHpRetNotSupported;
      return S_OK;
    }
    std::memcpy(m_stw.onlineAddr, pAddresses, BubAnyPointer::kSize);
    std::memcpy(m_hsw.onlineAddr, pAddresses + BubAnyPointer::kSize, BubAnyPointer::kSize);
    m_addressesSet = true;
    return S_OK;
  });
}

STDMETHODIMP CHighPrioPZDSdTOAcc::writePZD(ESPZDData /*data*/, DWORD* pdwRet) {
  return writeThroughDriveService("CHighPrioPZDSdTOAcc::writePZD", pdwRet, !m_addressesSet);
}
