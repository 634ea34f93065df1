/*
 * Answers the host's alarm calls on one instance by running each as a lambda inside comFrame, with
 * Gate checking the alarm set and the object state first. Getters copy container data into the
 * host's out parameters through the handOut helpers, while setters pass through runSetter and
 * leave all value checks to the container. Two answers travel back: the HRESULT tells whether the
 * call itself worked, and *pdwRet carries the outcome at alarm level. setAlarmCont must have bound
 * a container before any of these calls can succeed.
 */
#include "bo/alc/alarm_config.h"

#include "co/trace/diagnostics.h"

// Replacing a container takes two calls, first null and then the new one. Passing the pointer that
// is already bound is refused as well, and the old binding stays.
bool CBoAlmConfig::setAlarmCont(CBoAlmCont* cont) {
  if (m_pAlarmCont != nullptr && cont != nullptr) return false;
  m_pAlarmCont = cont;
  return true;
}

// An empty optional lets the work run, while a value ends the call with that HRESULT. The load
// request comes before the state check, so a call that the state then refuses may already have
// loaded the alarm parts.
std::optional<HRESULT> CBoAlmConfig::Gate::admit(CBoAlmConfig& config, TraceCtx& ctx, DWORD* result) const {
  // The null test must stay first, as the load goes through the pointer. Any nonzero answer from
  // loadData counts as a failure, and *result is left as the caller had it.
  if (config.m_pAlarmCont == nullptr || config.m_pAlarmCont->loadData(kAlarmLoadMask, 0, nullptr) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pAlarmCont is invalid");
    return E_FAIL;
  }
  // A refusal by state is not a failed call: the host gets S_OK and has to look at *result before
  // it uses any output.
  if (!config.canDo(action)) {
    if (traceState) traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *result = ALC_RET_STATE;
    return S_OK;
  }
  *result = 0;
  // From here *result is 0, so the work needs to write it only when the outcome differs from
  // success.
  return std::nullopt;
}

HRESULT CBoAlmConfig::Gate::end(CBoAlmConfig& config, HRESULT hr) const {
  // Only S_OK moves the object state. A getter that ends in E_OUTOFMEMORY therefore leaves the
  // state as it was.
  if (hr == S_OK) config.doAction(action);
  return hr;
}

// Shared body of the setters: set receives the bound container, which admit has already found
// non-null and loaded, and returns the container's own code.
template <class Set>
HRESULT CBoAlmConfig::runSetter(const char* fn, bool traceState, DWORD* pdwRet, Set&& set) {
  // Replaces the default GA_Use, so both canDo in admit and doAction in end work with GA_Modify.
  const Gate gate{.action = GA_Modify, .traceState = traceState};
  const ComFrame<Gate> frame{.function = fn, .result = pdwRet, .gate = gate, .zero = ComZero::None};
  // The container's verdict goes only into *pdwRet, for example code 5 as 0xBE150005. Because the
  // lambda answers S_OK regardless of it, end performs GA_Modify even when the container rejected
  // the value.
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwRet = widenAlarmCode(set(*m_pAlarmCont));
    return S_OK;
  });
}

STDMETHODIMP CBoAlmConfig::getAlarmList(DWORD* pdwCount, DWORD** ppIds, BSTR** ppNames, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getAlarmList",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppIds, ppNames},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    // One count serves both arrays, so an id and its name share the same position.
    return handOutNames(m_pAlarmCont->getAlarmNames(), pdwCount, ppIds, ppNames) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfig::getActGlobalReaction(DWORD dwId, LONG* plReaction, LONG* plConfirm, LONG* plType,
                                                LONG* plDiagBuffer, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getActGlobalReaction",
                             .result = pdwRet,
                             .outputs = {plReaction, plConfirm, plType, plDiagBuffer},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    *plReaction = m_pAlarmCont->getActGlobalReaction(dwId);
    *plConfirm = m_pAlarmCont->getActGlobalConfirm(dwId);
    *plType = m_pAlarmCont->getActGlobalType(dwId);
    *plDiagBuffer = m_pAlarmCont->getActGlobalDiagBufferEntry(dwId);
    // The existence of dwId is not tested separately; the four values decide. If only the
    // confirmation is ALM_NO_VALUE, the host still receives the other three, together with
    // ALC_RET_NOT_FOUND and S_OK.
    for (LONG v : {*plReaction, *plConfirm, *plType, *plDiagBuffer})
      if (v == ALM_NO_VALUE) *pdwRet = ALC_RET_NOT_FOUND;
    return S_OK;
  });
}

STDMETHODIMP CBoAlmConfig::setActGlobalReaction(DWORD dwId, LONG lValue, DWORD* pdwRet) {
  return runSetter("CBoAlmConfig::setActGlobalReaction", true, pdwRet,
                   [&](CBoAlmCont& c) { return c.setActGlobalReaction(dwId, lValue); });
}

STDMETHODIMP CBoAlmConfig::setActGlobalType(DWORD dwId, LONG lValue, DWORD* pdwRet) {
  // The false only silences the trace line for a refused state; the host still gets ALC_RET_STATE.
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

STDMETHODIMP CBoAlmConfig::getPossibleGlobalReaction(DWORD dwId, DWORD* pdwReactions, LONG** ppReactions,
                                                     DWORD* pdwConfirms, LONG** ppConfirms, DWORD* pdwTypes,
                                                     LONG** ppTypes, DWORD* pdwDiagBuffer, LONG** ppDiagBuffer,
                                                     DWORD* pdwRet) {
  // traceNull is off here, so a null argument ends in E_POINTER without a trace entry.
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getPossibleGlobalReaction",
                             .result = pdwRet,
                             .outputs = {pdwReactions, ppReactions, pdwConfirms, ppConfirms, pdwTypes, ppTypes,
                                         pdwDiagBuffer, ppDiagBuffer},
                             .traceNull = false,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoAlmCont& c = *m_pAlarmCont;
    // The && chain runs left to right and stops at the first list that cannot be handed out, so
    // the lists after it are not attempted. All four calls share the same pdwRet.
    const bool all = handOutList(c.getPossibleGlobalReactions(dwId), pdwReactions, ppReactions, pdwRet) &&
                     handOutList(c.getPossibleGlobalConfirms(dwId), pdwConfirms, ppConfirms, pdwRet) &&
                     handOutList(c.getPossibleGlobalTypes(dwId), pdwTypes, ppTypes, pdwRet) &&
                     handOutList(c.getPossibleGlobalDiagBufferEntries(dwId), pdwDiagBuffer, ppDiagBuffer, pdwRet);
    return all ? S_OK : E_OUTOFMEMORY;
  });
}

// Shared body of the two local getters. pick must return a pair with the reactions first and the
// parameters second, since the binding below goes by position.
template <class Pick>
HRESULT CBoAlmConfig::localPairs(const char* fn, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                 DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet, Pick&& pick) {
  const ComFrame<Gate> frame{.function = fn,
                             .result = pdwRet,
                             .outputs = {pdwReactions, ppReactions, pdwParams, ppParams},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    // The binding keeps the returned pair alive until both halves have been handed out.
    const auto [reactions, params] = pick(*m_pAlarmCont);
    const bool all = handOutPairs(reactions, pdwReactions, ppReactions) && handOutPairs(params, pdwParams, ppParams);
    return all ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfig::getActLocalAlarmProps(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                                 DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) {
  return localPairs("CBoAlmConfig::getActLocalAlarmProps", pdwReactions, ppReactions, pdwParams, ppParams, pdwRet,
                    [&](const CBoAlmCont& c) {
                      // std::pair deduces plain value types here, so the pair owns its two maps
                      // even if a getter returns a reference.
                      return std::pair(c.getLocalReactionProps(dwId), c.getLocalParamProps(dwId));
                    });
}

STDMETHODIMP CBoAlmConfig::getActLocalAlarmValues(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                                  DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) {
  return localPairs("CBoAlmConfig::getActLocalAlarmValues", pdwReactions, ppReactions, pdwParams, ppParams, pdwRet,
                    [&](const CBoAlmCont& c) {
                      return std::pair(c.getActLocalReactions(dwId), c.getActLocalParams(dwId));
                    });
}

// Shared body for the getters that hand out one list; pick runs only after the gate has admitted
// the call.
template <class Pick>
HRESULT CBoAlmConfig::possibleList(const char* fn, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet, Pick&& pick) {
  const ComFrame<Gate> frame{
      .function = fn, .result = pdwRet, .outputs = {pdwCount, ppValues}, .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    // The picked list lives until the end of this statement, which covers the whole hand-out.
    return handOutList(pick(*m_pAlarmCont), pdwCount, ppValues, pdwRet) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfig::getPossibleLocalReactions(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                                     DWORD* pdwRet) {
  // Capturing by reference is sound because the lambda runs before this method returns.
  return possibleList("CBoAlmConfig::getPossibleLocalReactions", pdwCount, ppValues, pdwRet,
                      [&](const CBoAlmCont& c) { return c.getPossibleLocalReactions(dwId, lIndex); });
}

STDMETHODIMP CBoAlmConfig::getPossibleLocalParams(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                                  DWORD* pdwRet) {
  return possibleList("CBoAlmConfig::getPossibleLocalParams", pdwCount, ppValues, pdwRet,
                      [&](const CBoAlmCont& c) { return c.getPossibleLocalParams(dwId, lIndex); });
}

STDMETHODIMP CBoAlmConfig::getStringList(DWORD dwCount, const LONG* plIndices, DWORD* pdwCount, BSTR** ppTexts,
                                         DWORD* pdwRet) {
  // plIndices is checked as an input by the frame, which knows nothing of dwCount, so a null array
  // is refused even for a count of 0.
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getStringList",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppTexts},
                             .inputs = {plIndices},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    // Passed as a callable so that handOutTexts needs no knowledge of the container class; the
    // type object supplies its own lookup in the same way.
    const auto text = [this](LONG index) { return m_pAlarmCont->getStringTableText(index); };
    return handOutTexts(dwCount, plIndices, text, pdwCount, ppTexts, pdwRet) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfig::getValueList(DWORD dwCount, const LONG* plKeys, DWORD* pdwCount, LONG** ppValues,
                                        DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getValueList",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppValues},
                             .inputs = {plKeys},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    // Keys are resolved against the type's container, not the instance's alarm set, so the answer
    // does not depend on the instance's actual settings.
    return handOutValues(dwCount, plKeys, m_pAlarmCont->getTypeCont(), pdwCount, ppValues, pdwRet) ? S_OK
                                                                                                    : E_OUTOFMEMORY;
  });
}
