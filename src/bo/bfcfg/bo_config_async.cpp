// Asynchronous and cyclic configuration access: asynchronous writes and reads on the device,
// asynchronous reads of the offline values, and the cancellation of such a job. The jobs are
// kept by the object's asynchronous service handler; device jobs need the online back-end,
// which this build lacks, so they end with "not online" (0xBE0C0018) after their checks.
#include "bo/bf/bf_variant_convert.h"
#include "bo/bfcfg/bo_config.h"

namespace {

// Codes of the asynchronous paths (component 0x04).
constexpr DWORD ASY_RET_BOTH_DIRECTIONS = 0xBE040009;
constexpr DWORD ASY_RET_NOT_ONLINE = 0xBE040018;
constexpr DWORD ASY_RET_INTERNAL = 0xBE04FFFF;
// The system-variable form of an asynchronous service.
constexpr DWORD kSysVarService = 1;

// The values of an offline read job, cleared with the list.
struct AddrValueList {
  ~AddrValueList() {
    for (auto& entry : list) VariantClear(&entry.second);
  }
  SyAddrValueList list;
};

}  // namespace

bool CBoConfig::handlesOfNames(TraceCtx& ctx, DWORD dwCount, const char** names, std::vector<CfgHdl>& hdls,
                               DWORD* pdwRet) {
  hdls.clear();
  for (DWORD k = 0; k < dwCount; ++k) {
    StASMBfOperandPtr op = m_pBfInstCont->getOperandByName(String(names[k]));
    if (!op) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "invalid symbol %s", names[k]);
      *pdwRet = CFG_RET_NOT_FOUND;
      return false;
    }
    hdls.push_back(operandToCfgHdl(*op));
  }
  return true;
}

// ---- asynchronous writes ----

STDMETHODIMP CBoConfig::writeCfgAsynchByName(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values,
                                             IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) {
  return runBareFrame("CBoConfig::writeCfgAsynchByName", pdwRet, true, [&](TraceCtx& ctx) -> HRESULT {
    DWORD access = dwAccess;
    if (!checkAccessFlags(CFG_DIR_WRITE | CFG_DIR_HAS_ONLINE, access) || (access & CFG_ACC_OFFLINE) != 0) {
      *pdwRet = CFG_RET_ACCESS_REFUSED;
      return S_OK;
    }
    if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = CFG_RET_STATE;
      return S_OK;
    }
    doAction(GA_Use);
    if (getOnline() == nullptr) {
      *pdwRet = CFG_RET_NOT_ONLINE;
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      return S_OK;
    }
    std::vector<CfgHdl> hdls;
    if (!handlesOfNames(ctx, dwCount, names, hdls, pdwRet)) return S_OK;
    return nestedCall(GA_Use, [&] {
      return writeCfgAsynchByHdl(dwCount, hdls.data(), dwAccess, values, pICallback, dwClient, pdwRet);
    });
  });
}

STDMETHODIMP CBoConfig::writeCfgAsynchByHdl(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values,
                                            IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) {
  return runBareFrame("CBoConfig::writeCfgAsynchByHdl", pdwRet, true, [&](TraceCtx& ctx) -> HRESULT {
    DWORD access = dwAccess;
    if (!checkAccessFlags(CFG_DIR_WRITE | CFG_DIR_HAS_ONLINE, access) || (access & CFG_ACC_OFFLINE) != 0) {
      *pdwRet = CFG_RET_ACCESS_REFUSED;
      return S_OK;
    }
    if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = CFG_RET_STATE;
      return S_OK;
    }
    doAction(GA_Use);
    if (getOnline() == nullptr) {
      *pdwRet = CFG_RET_NOT_ONLINE;
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      return S_OK;
    }
    const HRESULT hr = onlineUnavailable(ctx, pdwRet);
    traceAt(ctx, TRACE_ERROR, __LINE__, "error setActValOnline");
    return hr;
  });
}

// ---- asynchronous reads ----

STDMETHODIMP CBoConfig::readCfgAsynchByName(DWORD dwCount, const char** names, DWORD dwAccess, DWORD dwCycle,
                                            IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) {
  TraceCtx outer(__FILE__, "CBoConfig::readCfgAsynchByName");
  if (pdwRet != nullptr && pdwJobID == nullptr) return nullArgument(outer);
  return runBareFrame("CBoConfig::readCfgAsynchByName", pdwRet, true, [&](TraceCtx& ctx) -> HRESULT {
    std::vector<CfgHdl> hdls;
    if (!handlesOfNames(ctx, dwCount, names, hdls, pdwRet)) return S_OK;
    return nestedCall(GA_Use, [&] {
      return readCfgAsynchByHdl(dwCount, hdls.data(), dwAccess, dwCycle, pICallback, pdwJobID, pdwRet);
    });
  });
}

STDMETHODIMP CBoConfig::readCfgAsynchByHdl(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle,
                                           IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) {
  TraceCtx outer(__FILE__, "CBoConfig::readCfgAsynchByHdl");
  if (pdwRet != nullptr && pdwJobID == nullptr) return nullArgument(outer);
  return runBareFrame("CBoConfig::readCfgAsynchByHdl", pdwRet, false, [&](TraceCtx& ctx) -> HRESULT {
    const bool online = (dwAccess & CFG_ACC_ONLINE) != 0;
    const bool offline = (dwAccess & CFG_ACC_OFFLINE) != 0;
    if (online && offline) {
      *pdwRet = ASY_RET_BOTH_DIRECTIONS;
      return S_OK;
    }
    if (getOnline() != nullptr) {
      if (offline) return readCfgAsynchByHdlOffline(dwCount, pHdl, pICallback, pdwJobID, pdwRet);
      return readCfgAsynchByHdlOnline(dwCount, pHdl, dwAccess, dwCycle, pICallback, pdwJobID, pdwRet);
    }
    if (online) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      *pdwRet = ASY_RET_NOT_ONLINE;
      return S_OK;
    }
    return readCfgAsynchByHdlOffline(dwCount, pHdl, pICallback, pdwJobID, pdwRet);
  });
}

HRESULT CBoConfig::readCfgAsynchByHdlOffline(DWORD dwCount, const CfgHdl* pHdl, IUnknown* pICallback,
                                             DWORD* pdwJobID, DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoConfig::readCfgAsynchByHdlOffline");
  if (m_pBfInstCont == nullptr || m_pBfInstCont->symbTable() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    return static_cast<HRESULT>(ASY_RET_INTERNAL);
  }
  AddrValueList job;
  // Every handle is visited; after the first failure nothing more is added.
  for (DWORD k = 0; k < dwCount; ++k) {
    StASMBfOperandPtr op = cfgHdlToOperand(pHdl[k]);
    if (!op) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "bad operand");
      *pdwRet = CFG_RET_INTERNAL;
    }
    SyAddrDescr addr;
    if (*pdwRet == CFG_RET_OK && !getTISAddress(op.get(), 0, addr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "var addr not unique");
      *pdwRet = CFG_RET_INTERNAL;
    }
    VARIANT value;
    VariantInit(&value);
    if (*pdwRet == CFG_RET_OK && !CfgVariantConvert::constVal2Variant(value, op->getActVal())) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      *pdwRet = CFG_RET_INTERNAL;
    }
    if (*pdwRet == CFG_RET_OK && (value.vt & VT_ARRAY) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "only single datatypes supported");
      *pdwRet = CFG_RET_INTERNAL;
    }
    if (*pdwRet == CFG_RET_OK)
      job.list.emplace_back(addr, value);
    else
      VariantClear(&value);
  }
  if (*pdwRet == CFG_RET_OK) *pdwRet = createAsyncService(pICallback, kSysVarService, pdwJobID, job.list);
  return S_OK;
}

HRESULT CBoConfig::readCfgAsynchByHdlOnline(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle,
                                            IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoConfig::readCfgAsynchByHdlOnline");
  (void)dwCount, (void)pHdl, (void)pICallback, (void)pdwJobID;
  if (m_pBfInstCont == nullptr || m_pBfInstCont->symbTable() == nullptr) return E_FAIL;
  DWORD access = dwAccess;
  if (!checkAccessFlags(CFG_DIR_READ | CFG_DIR_HAS_ONLINE, access) || (access & CFG_ACC_OFFLINE) != 0) {
    *pdwRet = CFG_RET_ACCESS_REFUSED;
    return S_OK;
  }
  if (!canDo(GA_Use)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *pdwRet = CFG_RET_STATE;
    return S_OK;
  }
  *pdwRet = CFG_RET_OK;
  doAction(GA_Use);
  if (getOnline() == nullptr) {
    *pdwRet = CFG_RET_NOT_ONLINE;
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    return S_OK;
  }
  // A negative cycle asks for nothing.
  if (static_cast<LONG>(dwCycle) < 0) return S_OK;
  return onlineUnavailable(ctx, pdwRet);
}

// ---- cancellation ----

STDMETHODIMP CBoConfig::cancelCfgAsynchService(DWORD dwJobID, DWORD* pdwRet) {
  return runBareFrame("CBoConfig::cancelCfgAsynchService", pdwRet, false, [&](TraceCtx& ctx) -> HRESULT {
    *pdwRet = removeAsyncService(dwJobID);
    if (*pdwRet != 0 && *pdwRet != kNoSuchJob) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error removeAsyncService");
      *pdwRet = CFG_RET_INTERNAL;
    }
    if (getOnline() == nullptr) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "not online - skipping online cancel");
      return S_OK;
    }
    // The device job is cancelled through the online back-end, which this build lacks.
    traceAt(ctx, TRACE_ERROR, __LINE__, "online value access not available");
    return S_OK;
  });
}
