/*
 * Decides whether a configuration call may go ahead and tells the host afterwards what it changed.
 * Gate::admit runs the checks and hands online writes to admitOnline; both answer an HRESULT that
 * ends the call, or nullopt to let it continue. beginChange and endChange bracket a change through
 * the container's change flags. The logical address read here is what CBfThread fetches before it
 * starts a job.
 */
#include "bo/bfcfg/bo_config.h"

#include "bo/bf/bf_variant_convert.h"
#include "hostif/project_services.h"

CBoConfig::CBoConfig() : m_thread(this) {}

CBoConfig::~CBoConfig() = default;

bool CBoConfig::containerReady(TraceCtx& ctx) {
  if (m_pBfInstCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    return false;
  }
  if (m_pBfInstCont->loadData(kCfgVarLoadMask, 0, 0) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error loading the configuration variables");
    return false;
  }
  return true;
}

std::optional<HRESULT> CBoConfig::Gate::admit(CBoConfig& config, TraceCtx& ctx, DWORD* result) const {
  if (checkContainer && !config.containerReady(ctx)) return E_FAIL;
  // An online write leaves here, so token, action and checkAccess have no effect on it;
  // admitOnline tests the state for GA_Use instead.
  if (onlineWrite != nullptr) return config.admitOnline(ctx, CFG_DIR_WRITE, *onlineWrite, result);
  if (!checkAccess) return std::nullopt;
  // The token comes before the state, so a wrong token gives the protection code even when the
  // state would refuse too.
  if (token.has_value() && *token != ESProtectObject) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
    *result = CFG_RET_PROTECTION;
    return S_OK;
  }
  if (!config.canDo(action)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *result = CFG_RET_STATE;
    return S_OK;
  }
  return std::nullopt;
}

std::optional<HRESULT> CBoConfig::admitOnline(TraceCtx& ctx, DWORD direction, DWORD& access, DWORD* result) {
  if (!checkAccessFlags(direction | CFG_DIR_HAS_ONLINE, access) || (access & CFG_ACC_OFFLINE) != 0) {
    *result = CFG_RET_ACCESS_REFUSED;
    return S_OK;
  }
  if (!canDo(GA_Use)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *result = CFG_RET_STATE;
    return S_OK;
  }
  *result = CFG_RET_OK;
  // The state moves before the online test, so a call that ends with CFG_RET_NOT_ONLINE has
  // already performed its use.
  doAction(GA_Use);
  if (getOnline() == nullptr) {
    *result = CFG_RET_NOT_ONLINE;
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    return S_OK;
  }
  return std::nullopt;
}

// ---- change notification ----

void CBoConfig::beginChange() {
  // Flags left from an earlier change would otherwise be reported by the next endChange.
  if (m_pBfInstCont != nullptr) m_pBfInstCont->clearChangeFlags();
}

DWORD CBoConfig::endChange(bool dropJobs) {
  TraceCtx ctx(__FILE__, "CBoConfig::endChange");
  if (m_pBfInstCont == nullptr) return CFG_RET_OK;
  const DWORD flags = m_pBfInstCont->getChangeFlags();
  if ((flags & BF_CHANGED_LIMITS) != 0) {
    notify(kNotifyLimits);
    traceAt(ctx, TRACE_NOTE, __LINE__, "min-, default- or maxvalue changed");
  }
  // A change of limits alone ends here, so the asynchronous jobs stay even with dropJobs set.
  if ((flags & BF_CHANGED_STRUCTURE) == 0) return CFG_RET_OK;
  traceAt(ctx, TRACE_NOTE, __LINE__, "structure changed");
  notify(kNotifyStructure);
  return dropJobs ? widenCfgCode(removeAllAsyncServices()) : CFG_RET_OK;
}

// ---- own virtual operations ----

void CBoConfig::onCfgVarChanged(const StASMBfOperand& op) {
  TraceCtx ctx(__FILE__, "CBoConfig::onCfgVarChanged");
  SyAddrDescr addr;
  if (!getTISAddress(&op, 0, addr)) traceAt(ctx, TRACE_ERROR, __LINE__, "var addr not unique");
  if (onDataChanged(SySysVarList{{addr, op.getActVal()}}) != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "error on notify sysvarsrv for cfgvar changed");
}

void CBoConfig::onChangeUnit(LONG physGr, LONG unit) {
  if (m_pBfInstCont != nullptr) m_pBfInstCont->onChangeUnit(physGr, unit);
}

DWORD CBoConfig::getObjLogAddr(CLogAddr& addr) {
  TraceCtx ctx(__FILE__, "CBOInstance::getObjLogAddr");
  CComQIPtr<IMC_PmObjectData> data(getContext());
  if (!data) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_PmObjectData");
    return CSyAsyncServiceHandler::kFailed;
  }
  DWORD packed = 0;
  DWORD ret = 0;
  const HRESULT hr = data->getInstAddrByID(getObjectID(), &packed, &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error on getInstAddrByID - hr = 0x%08X; ret = 0x%08X",
            static_cast<unsigned>(hr), static_cast<unsigned>(ret));
    // The host's own code wins when there is one; a failed call that left ret at 0 gives kFailed,
    // so a failure never looks like success.
    return ret != 0 ? ret : CSyAsyncServiceHandler::kFailed;
  }
  // The low word is the first part and the high word the second: 0x00020100 gives set(256, 2).
  addr.set(static_cast<LONG>(packed & 0xFFFF), static_cast<LONG>(packed >> 16));
  return ret;
}
