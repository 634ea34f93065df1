/*
 * Writes process data to a drive over a high-priority connection. setOnlineAccess stores the
 * online service and opens the connection, the writes use that service, and shutDown closes the
 * connection and releases the service. The base class refuses addresses and writes; one derived
 * class hands over the whole block in a single call, another sends control word and setpoint to
 * addresses that setVarAccess must have stored first. Many failures come back as a code in *pdwRet
 * together with S_OK, so a caller has to check both.
 */
#include "base/st/symhpacc/hp_pzd_acc.h"

#include <cstring>

#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/symacc/conv/sy_owned_variant.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "base/st/symhpacc/hp_connection.h"
#include "co/trace/com_frame.h"
#include "hostif/online.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "platform/wintime.h"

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
    // The method returns S_OK even when no connection was made: without a context the code is
    // kHpRetNoContext, otherwise it is what the open reported.
    if (!attachHighPrio(ctx, *this, pContext, m_spIOnlServ, getConType(), kOpenPZDText, *pdwRet)) {
      *pdwRet = kHpRetNoContext;
    }
    return S_OK;
  });
}

STDMETHODIMP CHighPrioPZDAcc::shutDown(DWORD token) {
  const ComFrame<HpProtectionGate> frame{
      .function = "CHighPrioPZDAcc::shutDown", .gate = {.token = token}, .resultRequired = false};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    // shutDown has no result parameter, so the outcome is dropped here; detachHighPrio has already
    // traced a missing context.
    detachHighPrio(ctx, *this, m_spIOnlServ);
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

DWORD CHighPrioPZDAcc::beginWrite(TraceCtx& ctx) {
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 0x20, so 32 ms. m_lastWriteStart begins at 0, so the first write reports the tick count
  // itself.
  traceAt(ctx, TRACE_THREAD, __LINE__, "start of write PZD : %u ms since last write",
          static_cast<unsigned>(now - m_lastWriteStart));
  m_lastWriteStart = now;
  return now;
}

HRESULT CHighPrioPZDAcc::endWrite(TraceCtx& ctx, DWORD started, HRESULT hr, DWORD* pdwRet) {
  // Any HRESULT other than S_OK counts as failed, S_FALSE included, and so does S_OK with a
  // nonzero code. The code stays in *pdwRet and the HRESULT is returned unchanged.
  if (hr != S_OK || *pdwRet != 0) return writeFailed(ctx, hr, pdwRet);
  traceAt(ctx, TRACE_THREAD, __LINE__, "end of write PZD: %u ms since last write begin",
          static_cast<unsigned>(GetTickCount() - started));
  return S_OK;
}

HRESULT CHighPrioPZDAcc::writeFailed(TraceCtx& ctx, HRESULT hr, const DWORD* pdwRet) {
  traceAt(ctx, TRACE_ERROR, __LINE__, "writePZD - parameter writing failed - 0x%x", static_cast<unsigned>(*pdwRet));
  return hr;
}

// The drive's process-data block in one exclusive write.
STDMETHODIMP CHighPrioPZDTODrvAcc::writePZD(ESPZDData data, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CHighPrioPZDTODrvAcc::writePZD", .result = pdwRet};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    if (!onlineService()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      *pdwRet = kHpRetPZDNotOnline;
      return S_OK;
    }
    // A service without the device's online interface cannot take the block: not written is
    // not online, never a success.
    CComQIPtr<IJ6Online> online(onlineService());
    if (!online) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "online service without IJ6Online");
      *pdwRet = kHpRetPZDNotOnline;
      return S_OK;
    }
    IVarSymAccess access(online);
    // A nonzero status ends the call before beginWrite, so an attempt that stops here does not
    // shift the time from which the next write is measured.
    if ((*pdwRet = access.getStatus()) != 0) return S_OK;
    const DWORD started = beginWrite(ctx);
    const HRESULT hr = access.QD7_PZD_DB101(data.stw, data.hsw, data.third, pdwRet);
    return endWrite(ctx, started, hr, pdwRet);
  });
}

STDMETHODIMP CHighPrioPZDSdTOAcc::setVarAccess(DWORD token, DWORD count, BYTE* pAddresses, DWORD* pdwRet) {
  const ComFrame<HpProtectionGate> frame{.function = "CHighPrioPZDSdTOAcc::setVarAccess", .result = pdwRet,
                                         .inputs = {pAddresses}, .gate = {.token = token}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    // The count is the one check on the buffer's size: pAddresses must hold two addresses of kSize
    // bytes each, control word first. A later call replaces both.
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

namespace {

// The runtime items of a value of its own VARIANT type: 0 or the conversion's code.
DWORD itemsOfValue(const VARIANT& value, MCVarVariantList& items) {
  const StConstantValPtr constant = SyVariantConvert::createConstValFromVariant(value);
  if (constant == nullptr) return kHpRetFailed;
  return CSyValueListHelper::valueListFromVariant(constant.get(), &value, false, nullptr, nullptr, items);
}

}  // namespace

// Control word and main setpoint (as REAL) collected into one exclusive write of two variables.
STDMETHODIMP CHighPrioPZDSdTOAcc::writePZD(ESPZDData data, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CHighPrioPZDSdTOAcc::writePZD", .result = pdwRet};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    const DWORD called = GetTickCount();
    traceAt(ctx, TRACE_THREAD, __LINE__, "writePZD call begin");
    if (!onlineService()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      *pdwRet = kHpRetPZDNotOnline;
      return S_OK;
    }
    if (!m_addressesSet) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no BuB address set");
      *pdwRet = kHpRetNoAddress;
      return S_OK;
    }
    IVarSymAccess access(onlineService());
    OwnedVariant controlWord;
    // The type tag must match the member filled below, since the conversion picks the value by its
    // tag. VT_UI2 goes with uiVal, an unsigned 16-bit value.
    controlWord.get().vt = VT_UI2;
    controlWord.get().uiVal = data.stw;
    MCVarVariantList controlItems;
    if ((*pdwRet = itemsOfValue(controlWord.get(), controlItems)) != 0) return conversionFailed(ctx, pdwRet);
    // The arguments 1, 2 mark the first of two variables, and 2, 2 in the later call the second. A
    // failure here ends the method before the setpoint is handed over.
    HRESULT hr = access.setSynchValOnlineExcl(m_stw, controlItems, pdwRet, 1, 2, nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr) || *pdwRet != 0) return writeFailed(ctx, hr, pdwRet);
    OwnedVariant setpoint;
    // The result goes into a variant of its own, so data.hsw keeps its type: an integer 50 there
    // gives the REAL 50.0 here. On failure only the HRESULT tells, because *pdwRet is 0 after the
    // check above.
    if (FAILED(VariantChangeType(&setpoint.get(), &data.hsw, 0, VT_R4))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "main setpoint does not convert to REAL");
      return E_FAIL;
    }
    MCVarVariantList setpointItems;
    if ((*pdwRet = itemsOfValue(setpoint.get(), setpointItems)) != 0) return conversionFailed(ctx, pdwRet);
    // The interval traces start at the second call and so run from setpoint to setpoint. The time
    // of the whole method is measured from called instead.
    const DWORD started = beginWrite(ctx);
    hr = access.setSynchValOnlineExcl(m_hsw, setpointItems, pdwRet, 2, 2, nullptr, nullptr, nullptr, nullptr);
    hr = endWrite(ctx, started, hr, pdwRet);
    traceAt(ctx, TRACE_THREAD, __LINE__, "writePZD call end : %u ms", static_cast<unsigned>(GetTickCount() - called));
    return hr;
  });
}

HRESULT CHighPrioPZDSdTOAcc::conversionFailed(TraceCtx& ctx, DWORD* pdwRet) {
  traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
  // Both callers arrive with a nonzero code, which is kept; the fallback ensures that a failure
  // cannot read as 0.
  if (*pdwRet == 0) *pdwRet = kHpRetFailed;
  return S_OK;
}
