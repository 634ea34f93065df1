#include "bo/alc/alarm_config.h"

#include "co/trace/diagnostics.h"

namespace {

DWORD widenAlarmCode(DWORD code) { return code != 0 && code < 0x10000 ? (code | ALC_COMPONENT_PART) : code; }

}  // namespace

bool CBoAlmConfig::setAlarmCont(CBoAlmCont* cont) {
  if (m_pAlarmCont != nullptr && cont != nullptr) return false;
  m_pAlarmCont = cont;
  return true;
}

template <class Work>
HRESULT CBoAlmConfig::runFrame(const char* fn, bool allPointers, bool traceNull, GlobAction action, bool traceState,
                               DWORD* pdwRet, Work&& work) {
  TraceCtx ctx(__FILE__, fn);
  CSmartFreeMemChecker guard(this);
  if (!allPointers || pdwRet == nullptr) {
    if (traceNull) traceAt(ctx, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
    return E_POINTER;
  }
  return guardCall(ctx, E_FAIL, [&]() -> HRESULT {
    if (m_pAlarmCont == nullptr || m_pAlarmCont->loadData(kAlarmLoadMask, 0, nullptr) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "m_pAlarmCont is invalid");
      return E_FAIL;
    }
    if (!canDo(action)) {
      if (traceState) traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = ALC_RET_STATE;
      return S_OK;
    }
    *pdwRet = 0;
    const HRESULT hr = work(pdwRet);
    if (hr == S_OK) doAction(action);
    return hr;
  });
}

template <class Set>
HRESULT CBoAlmConfig::runSetter(const char* fn, bool traceState, DWORD* pdwRet, Set&& set) {
  return runFrame(fn, true, true, GA_Modify, traceState, pdwRet, [&](DWORD* ret) {
    *ret = widenAlarmCode(set(*m_pAlarmCont));
    return S_OK;
  });
}

// ---- built ----

STDMETHODIMP CBoAlmConfig::getActGlobalReaction(DWORD dwId, LONG* plReaction, LONG* plConfirm, LONG* plType,
                                                LONG* plDiagBuffer, DWORD* pdwRet) {
  const bool given = plReaction != nullptr && plConfirm != nullptr && plType != nullptr && plDiagBuffer != nullptr;
  return runFrame("CBoAlmConfig::getActGlobalReaction", given, true, GA_Use, true, pdwRet, [&](DWORD* ret) {
    CBoGlobalAlarm values;  // the no-value marker in all four for an alarm not in the set
    const auto it = m_pAlarmCont->alarms().find(dwId);
    if (it != m_pAlarmCont->alarms().end()) values = it->second;
    *plReaction = values.m_reaction;
    *plConfirm = values.m_confirm;
    *plType = values.m_type;
    *plDiagBuffer = values.m_diagBufferEntry;
    for (LONG v : {values.m_reaction, values.m_confirm, values.m_type, values.m_diagBufferEntry})
      if (v == ALM_NO_VALUE) *ret = ALC_RET_NOT_FOUND;
    return S_OK;
  });
}

STDMETHODIMP CBoAlmConfig::setActGlobalReaction(DWORD dwId, LONG lValue, DWORD* pdwRet) {
  return runSetter("CBoAlmConfig::setActGlobalReaction", true, pdwRet,
                   [&](CBoAlmCont& c) { return c.setActGlobalReaction(dwId, lValue); });
}

STDMETHODIMP CBoAlmConfig::setActGlobalType(DWORD dwId, LONG lValue, DWORD* pdwRet) {
  return runSetter("CBoAlmConfig::setActGlobalType", false, pdwRet,
                   [&](CBoAlmCont& c) { return c.setActGlobalType(dwId, lValue); });
}

STDMETHODIMP CBoAlmConfig::setActLocalReaction(DWORD dwId, LONG lIndex, LONG lValue, DWORD* pdwRet) {
  return runSetter("CBoAlmConfig::setActLocalReaction", true, pdwRet,
                   [&](CBoAlmCont& c) { return c.setActLocalReaction(dwId, lIndex, lValue); });
}

STDMETHODIMP CBoAlmConfig::setActLocalParam(DWORD dwId, LONG lIndex, LONG lValue, DWORD* pdwRet) {
  return runSetter("CBoAlmConfig::setActLocalParam", true, pdwRet,
                   [&](CBoAlmCont& c) { return c.setActLocalParam(dwId, lIndex, lValue); });
}

// ---- not built yet: the frame's checks, then E_NOTIMPL without action ----

namespace {
HRESULT notBuilt(DWORD*) { return E_NOTIMPL; }
}  // namespace

STDMETHODIMP CBoAlmConfig::getAlarmList(DWORD* pdwCount, DWORD** ppIds, BSTR** ppNames, DWORD* pdwRet) {
  const bool given = pdwCount != nullptr && ppIds != nullptr && ppNames != nullptr;
  return runFrame("CBoAlmConfig::getAlarmList", given, true, GA_Use, true, pdwRet, notBuilt);
}

STDMETHODIMP CBoAlmConfig::getPossibleGlobalReaction(DWORD, DWORD* pdwReactions, LONG** ppReactions,
                                                     DWORD* pdwConfirms, LONG** ppConfirms, DWORD* pdwTypes,
                                                     LONG** ppTypes, DWORD* pdwDiagBuffer, LONG** ppDiagBuffer,
                                                     DWORD* pdwRet) {
  const bool given = pdwReactions != nullptr && ppReactions != nullptr && pdwConfirms != nullptr &&
                     ppConfirms != nullptr && pdwTypes != nullptr && ppTypes != nullptr && pdwDiagBuffer != nullptr &&
                     ppDiagBuffer != nullptr;
  return runFrame("CBoAlmConfig::getPossibleGlobalReaction", given, false, GA_Use, true, pdwRet, notBuilt);
}

STDMETHODIMP CBoAlmConfig::getActLocalAlarmProps(DWORD, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                                 DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) {
  const bool given = pdwReactions != nullptr && ppReactions != nullptr && pdwParams != nullptr && ppParams != nullptr;
  return runFrame("CBoAlmConfig::getActLocalAlarmProps", given, true, GA_Use, true, pdwRet, notBuilt);
}

STDMETHODIMP CBoAlmConfig::getActLocalAlarmValues(DWORD, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                                  DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) {
  const bool given = pdwReactions != nullptr && ppReactions != nullptr && pdwParams != nullptr && ppParams != nullptr;
  return runFrame("CBoAlmConfig::getActLocalAlarmValues", given, true, GA_Use, true, pdwRet, notBuilt);
}

STDMETHODIMP CBoAlmConfig::getPossibleLocalReactions(DWORD, LONG, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) {
  return runFrame("CBoAlmConfig::getPossibleLocalReactions", pdwCount != nullptr && ppValues != nullptr, true, GA_Use,
                  true, pdwRet, notBuilt);
}

STDMETHODIMP CBoAlmConfig::getPossibleLocalParams(DWORD, LONG, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) {
  return runFrame("CBoAlmConfig::getPossibleLocalParams", pdwCount != nullptr && ppValues != nullptr, true, GA_Use,
                  true, pdwRet, notBuilt);
}

STDMETHODIMP CBoAlmConfig::getStringList(DWORD, const LONG* plIndices, DWORD* pdwCount, BSTR** ppTexts,
                                         DWORD* pdwRet) {
  const bool given = plIndices != nullptr && pdwCount != nullptr && ppTexts != nullptr;
  return runFrame("CBoAlmConfig::getStringList", given, true, GA_Use, true, pdwRet, notBuilt);
}

STDMETHODIMP CBoAlmConfig::getValueList(DWORD, const LONG* plKeys, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) {
  const bool given = plKeys != nullptr && pdwCount != nullptr && ppValues != nullptr;
  return runFrame("CBoAlmConfig::getValueList", given, true, GA_Use, true, pdwRet, notBuilt);
}
