#include "bo/alc/alarm_config.h"

#include "co/trace/diagnostics.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD ALC_RET_NO_TEXT = 0xBE15001E;
// The value getValueList hands out for a key the type does not have.
constexpr LONG kMissingValue = -1;

DWORD widenAlarmCode(DWORD code) { return code != 0 && code < 0x10000 ? (code | ALC_COMPONENT_PART) : code; }

// Hands out n elements as a CoTaskMem array (an allocation of size 0 for none) filled by fill;
// false when it cannot be allocated.
template <class T, class Fill>
bool handOutArray(size_t n, T** array, Fill&& fill) {
  *array = static_cast<T*>(CoTaskMemAlloc(n * sizeof(T)));
  if (*array == nullptr && n != 0) return false;
  fill(*array);
  return true;
}

// A value list: its count, ALC_RET_NOT_FOUND in ret when it is empty, its array.
bool handOutList(const CBoValueList& list, DWORD* count, LONG** array, DWORD* ret) {
  *count = static_cast<DWORD>(list.size());
  if (list.empty()) *ret = ALC_RET_NOT_FOUND;
  return handOutArray(list.size(), array, [&](LONG* out) {
    for (LONG v : list) *out++ = v;
  });
}

// An index map as index/value pairs in ascending index order.
bool handOutPairs(const CBoIndexMap& map, DWORD* count, ESAlmIndexValue** array) {
  *count = static_cast<DWORD>(map.size());
  return handOutArray(map.size(), array, [&](ESAlmIndexValue* out) {
    for (const auto& [index, value] : map) *out++ = ESAlmIndexValue{index, value};
  });
}

const CBoValueList g_noValueList;
const CBoIndexMap g_noIndexMap;

const CBoValueList& listAt(const CBoListMap& lists, LONG index) {
  const auto it = lists.find(index);
  return it != lists.end() ? it->second : g_noValueList;
}

}  // namespace

bool CBoAlmConfig::setAlarmCont(CBoAlmCont* cont) {
  if (m_pAlarmCont != nullptr && cont != nullptr) return false;
  m_pAlarmCont = cont;
  return true;
}

std::optional<HRESULT> CBoAlmConfig::Gate::admit(CBoAlmConfig& config, TraceCtx& ctx, DWORD* result) const {
  if (config.m_pAlarmCont == nullptr || config.m_pAlarmCont->loadData(kAlarmLoadMask, 0, nullptr) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pAlarmCont is invalid");
    return E_FAIL;
  }
  if (!config.canDo(action)) {
    if (traceState) traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *result = ALC_RET_STATE;
    return S_OK;
  }
  *result = 0;
  return std::nullopt;
}

HRESULT CBoAlmConfig::Gate::end(CBoAlmConfig& config, HRESULT hr) const {
  if (hr == S_OK) config.doAction(action);
  return hr;
}

template <class Set>
HRESULT CBoAlmConfig::runSetter(const char* fn, bool traceState, DWORD* pdwRet, Set&& set) {
  const Gate gate{.action = GA_Modify, .traceState = traceState};
  const ComFrame<Gate> frame{.function = fn, .result = pdwRet, .gate = gate, .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwRet = widenAlarmCode(set(*m_pAlarmCont));
    return S_OK;
  });
}

// ---- built ----

STDMETHODIMP CBoAlmConfig::getActGlobalReaction(DWORD dwId, LONG* plReaction, LONG* plConfirm, LONG* plType,
                                                LONG* plDiagBuffer, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getActGlobalReaction",
                             .result = pdwRet,
                             .outputs = {plReaction, plConfirm, plType, plDiagBuffer},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    CBoGlobalAlarm values;  // the no-value marker in all four for an alarm not in the set
    const auto it = m_pAlarmCont->alarms().find(dwId);
    if (it != m_pAlarmCont->alarms().end()) values = it->second;
    *plReaction = values.m_reaction;
    *plConfirm = values.m_confirm;
    *plType = values.m_type;
    *plDiagBuffer = values.m_diagBufferEntry;
    for (LONG v : {values.m_reaction, values.m_confirm, values.m_type, values.m_diagBufferEntry})
      if (v == ALM_NO_VALUE) *pdwRet = ALC_RET_NOT_FOUND;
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

const CBoAlarmType* CBoAlmConfig::alarmType(DWORD id) const {
  const CBoAlmTypeCont* types = m_pAlarmCont->getTypeCont();
  return types != nullptr ? types->getAlarmType(id) : nullptr;
}

STDMETHODIMP CBoAlmConfig::getPossibleGlobalReaction(DWORD dwId, DWORD* pdwReactions, LONG** ppReactions,
                                                     DWORD* pdwConfirms, LONG** ppConfirms, DWORD* pdwTypes,
                                                     LONG** ppTypes, DWORD* pdwDiagBuffer, LONG** ppDiagBuffer,
                                                     DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getPossibleGlobalReaction",
                             .result = pdwRet,
                             .outputs = {pdwReactions, ppReactions, pdwConfirms, ppConfirms, pdwTypes, ppTypes,
                                         pdwDiagBuffer, ppDiagBuffer},
                             .traceNull = false,
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoAlarmType* type = alarmType(dwId);
    const CBoGlobAlarmType none;
    const CBoGlobAlarmType& g = type != nullptr ? *type : none;
    const bool all = handOutList(g.m_possibleReactions, pdwReactions, ppReactions, pdwRet) &&
                     handOutList(g.m_possibleConfirms, pdwConfirms, ppConfirms, pdwRet) &&
                     handOutList(g.m_possibleTypes, pdwTypes, ppTypes, pdwRet) &&
                     handOutList(g.m_possibleDiagBufferEntries, pdwDiagBuffer, ppDiagBuffer, pdwRet);
    return all ? S_OK : E_OUTOFMEMORY;
  });
}

// The index/value pairs of the reactions and the parameters, the alarm given by pick (null when
// there is none: empty pairs and ALC_RET_NOT_FOUND).
template <class Pick>
HRESULT CBoAlmConfig::localPairs(const char* fn, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                 DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet, Pick&& pick) {
  const ComFrame<Gate> frame{.function = fn,
                             .result = pdwRet,
                             .outputs = {pdwReactions, ppReactions, pdwParams, ppParams},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoIndexMap* reactions = nullptr;
    const CBoIndexMap* params = nullptr;
    if (!pick(reactions, params)) {
      *pdwRet = ALC_RET_NOT_FOUND;
      reactions = params = &g_noIndexMap;
    }
    const bool all = handOutPairs(*reactions, pdwReactions, ppReactions) && handOutPairs(*params, pdwParams, ppParams);
    return all ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfig::getActLocalAlarmProps(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                                 DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) {
  return localPairs("CBoAlmConfig::getActLocalAlarmProps", pdwReactions, ppReactions, pdwParams, ppParams, pdwRet,
                    [&](const CBoIndexMap*& reactions, const CBoIndexMap*& params) {
                      const CBoAlarmType* type = alarmType(dwId);
                      if (type == nullptr) return false;
                      reactions = &type->m_reactionProps;
                      params = &type->m_paramProps;
                      return true;
                    });
}

STDMETHODIMP CBoAlmConfig::getActLocalAlarmValues(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                                  DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) {
  return localPairs("CBoAlmConfig::getActLocalAlarmValues", pdwReactions, ppReactions, pdwParams, ppParams, pdwRet,
                    [&](const CBoIndexMap*& reactions, const CBoIndexMap*& params) {
                      const auto it = m_pAlarmCont->alarms().find(dwId);
                      if (it == m_pAlarmCont->alarms().end()) return false;
                      reactions = &it->second.m_reactions;
                      params = &it->second.m_params;
                      return true;
                    });
}

STDMETHODIMP CBoAlmConfig::getPossibleLocalReactions(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                                     DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getPossibleLocalReactions",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppValues},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoAlarmType* type = alarmType(dwId);
    const CBoValueList& list =
        type != nullptr ? listAt(type->CBoLocalAlarmType::m_possibleReactions, lIndex) : g_noValueList;
    return handOutList(list, pdwCount, ppValues, pdwRet) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfig::getPossibleLocalParams(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                                  DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getPossibleLocalParams",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppValues},
                             .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    const CBoAlarmType* type = alarmType(dwId);
    const CBoValueList& list = type != nullptr ? listAt(type->m_possibleParams, lIndex) : g_noValueList;
    return handOutList(list, pdwCount, ppValues, pdwRet) ? S_OK : E_OUTOFMEMORY;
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
    const CBoAlmTypeCont* types = m_pAlarmCont->getTypeCont();
    *pdwCount = dwCount;
    const bool made = handOutArray(dwCount, ppValues, [&](LONG* out) {
      for (DWORD i = 0; i < dwCount; ++i) {
        out[i] = kMissingValue;
        if (types == nullptr) continue;
        const auto it = types->valueList().find(plKeys[i]);
        if (it != types->valueList().end()) out[i] = static_cast<LONG>(it->second);
      }
    });
    if (!made) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < dwCount; ++i)
      if ((*ppValues)[i] == kMissingValue) *pdwRet = ALC_RET_NO_TEXT;
    return S_OK;
  });
}

// ---- not built yet: the frame's checks, then E_NOTIMPL without action ----

namespace {
HRESULT notBuilt() { return E_NOTIMPL; }
}  // namespace

STDMETHODIMP CBoAlmConfig::getAlarmList(DWORD* pdwCount, DWORD** ppIds, BSTR** ppNames, DWORD* pdwRet) {
  return comFrame<Gate>(
      this, {.function = "CBoAlmConfig::getAlarmList", .result = pdwRet, .outputs = {pdwCount, ppIds, ppNames}},
      notBuilt);
}






STDMETHODIMP CBoAlmConfig::getStringList(DWORD, const LONG* plIndices, DWORD* pdwCount, BSTR** ppTexts,
                                         DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoAlmConfig::getStringList",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppTexts},
                             .inputs = {plIndices},
                             .zero = ComZero::None};
  return comFrame(this, frame, notBuilt);
}

