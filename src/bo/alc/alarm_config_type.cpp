/*
 * Answers the host's questions about what a type's alarms allow: names, possible values, texts and
 * value lists. Each method opens a comFrame, obtains the container through loadedCont, sets the
 * result word to 0 and hands the data out through the same helpers that the instance side uses.
 * Nothing here changes an alarm type, and no object state is consulted, so the frames carry no
 * gate of their own. setAlcReference has to bind a container first; otherwise the calls end in
 * E_FAIL.
 */
#include "bo/alc/alarm_config_type.h"

#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"

// A bound container must be released with null before another is accepted; binding the same
// pointer twice is refused too.
bool CBoAlmConfigType::setAlcReference(CBoAlmTypeCont* types) {
  if (m_pAlarmCont != nullptr && types != nullptr) return false;
  m_pAlarmCont = types;
  return true;
}

const CBoAlmTypeCont* CBoAlmConfigType::loadedCont(TraceCtx& ctx) {
  // The short circuit keeps loadData off a null pointer. The load is requested on every call, with
  // 0 meaning success, so callers need no separate loading step.
  if (m_pAlarmCont != nullptr && m_pAlarmCont->loadData(kAlarmLoadMask, 0) == 0) return m_pAlarmCont;
  traceAt(ctx, TRACE_ERROR, __LINE__, "m_pAlarmCont is invalid");
  return nullptr;
}

// An unknown id is traced but is no error for the host: the callers go on with empty defaults. Id
// 0x1A appears in the trace as 0x0000001A.
const CBoAlarmType* CBoAlmConfigType::alarmType(TraceCtx& ctx, const CBoAlmTypeCont& cont, DWORD id) {
  const CBoAlarmType* type = cont.getAlarmType(id);
  if (type == nullptr) traceAt(ctx, TRACE_ERROR, __LINE__, "alarmtype not found for 0x%08X", id);
  return type;
}

STDMETHODIMP CBoAlmConfigType::getAlarmList(DWORD* pdwCount, DWORD** ppIDs, BSTR** ppNames, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoAlmConfigType::getAlarmList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppIDs, ppNames},
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    const CBoAlmTypeCont* cont = loadedCont(ctx);
    // Leaving before the assignment below is what keeps the result word unwritten on this path;
    // the other methods follow the same order.
    if (cont == nullptr) return E_FAIL;
    *pdwRet = 0;
    return handOutNames(cont->getAlarmNames(), pdwCount, ppIDs, ppNames) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfigType::getPossibleGlobalReaction(DWORD dwAlarmID, DWORD* pdwReactCount, LONG** ppReactions,
                                                         DWORD* pdwConfirmCount, LONG** ppConfirms,
                                                         DWORD* pdwTypeCount, LONG** ppTypes, DWORD* pdwDiagCount,
                                                         LONG** ppDiagEntries, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoAlmConfigType::getPossibleGlobalReaction",
                         .result = pdwRet,
                         .outputs = {pdwReactCount, ppReactions, pdwConfirmCount, ppConfirms, pdwTypeCount, ppTypes,
                                     pdwDiagCount, ppDiagEntries},
                         .traceNull = false,
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    const CBoAlmTypeCont* cont = loadedCont(ctx);
    if (cont == nullptr) return E_FAIL;
    *pdwRet = 0;
    // Static and default-constructed, it supplies the lists for an unknown alarm id, so the
    // hand-out code below needs no second path.
    static const CBoGlobAlarmType kNone;
    const CBoAlarmType* type = alarmType(ctx, *cont, dwAlarmID);
    // Both branches are lvalues, so glob refers to the stored alarm type or to kNone and no lists
    // are copied.
    const CBoGlobAlarmType& glob = type != nullptr ? *type : kNone;
    // Evaluation stops at the first failed hand-out; the remaining output pairs are then not
    // attempted.
    const bool all = handOutList(glob.m_possibleReactions, pdwReactCount, ppReactions, pdwRet) &&
                     handOutList(glob.m_possibleConfirms, pdwConfirmCount, ppConfirms, pdwRet) &&
                     handOutList(glob.m_possibleTypes, pdwTypeCount, ppTypes, pdwRet) &&
                     handOutList(glob.m_possibleDiagBufferEntries, pdwDiagCount, ppDiagEntries, pdwRet);
    return all ? S_OK : E_OUTOFMEMORY;
  });
}

// Shared body of the two local getters. lists must return a reference to a map inside the alarm
// type, because its address is taken and used after the call returns.
template <class Lists>
HRESULT CBoAlmConfigType::localList(const char* fn, DWORD id, LONG index, DWORD* pdwCount, LONG** ppValues,
                                    DWORD* pdwRet, Lists lists) {
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwCount, ppValues}, .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    const CBoAlmTypeCont* cont = loadedCont(ctx);
    if (cont == nullptr) return E_FAIL;
    *pdwRet = 0;
    static const CBoValueList kNone;
    const CBoAlarmType* type = alarmType(ctx, *cont, id);
    const CBoListMap* map = type != nullptr ? &lists(*type) : nullptr;
    // Without a map the iterator is only a placeholder. It must not be compared or dereferenced,
    // which is why the next line tests map first.
    const auto found = map != nullptr ? map->find(index) : CBoListMap::const_iterator{};
    // An unknown alarm and an unknown index end alike: if the map holds indices 1 and 2 and the
    // host asks for 3, find gives end() and kNone is handed out.
    const CBoValueList& list = map != nullptr && found != map->end() ? found->second : kNone;
    return handOutList(list, pdwCount, ppValues, pdwRet) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfigType::getPossibleLocalParams(DWORD dwAlarmID, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                                      DWORD* pdwRet) {
  // The explicit reference return type matters: a lambda without it would return a copy of the
  // map.
  return localList("CBoAlmConfigType::getPossibleLocalParams", dwAlarmID, lIndex, pdwCount, ppValues, pdwRet,
                   [](const CBoAlarmType& t) -> const CBoListMap& { return t.m_possibleParams; });
}

STDMETHODIMP CBoAlmConfigType::getPossibleLocalReactions(DWORD dwAlarmID, LONG lIndex, DWORD* pdwCount,
                                                         LONG** ppValues, DWORD* pdwRet) {
  // The qualifier is needed because the global and the local base both have a member
  // m_possibleReactions, and the unqualified name would be ambiguous.
  return localList("CBoAlmConfigType::getPossibleLocalReactions", dwAlarmID, lIndex, pdwCount, ppValues, pdwRet,
                   [](const CBoAlarmType& t) -> const CBoListMap& { return t.CBoLocalAlarmType::m_possibleReactions; });
}

STDMETHODIMP CBoAlmConfigType::getStringList(DWORD dwCount, const LONG* pIndices, DWORD* pdwCount, BSTR** ppTexts,
                                             DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoAlmConfigType::getStringList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppTexts},
                         .inputs = {pIndices},
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    const CBoAlmTypeCont* cont = loadedCont(ctx);
    if (cont == nullptr) return E_FAIL;
    *pdwRet = 0;
    // Captures the pointer that loadedCont has just checked, so each lookup uses the loaded
    // container without testing it again.
    const auto text = [cont](LONG index) { return cont->getStringTableText(index); };
    return handOutTexts(dwCount, pIndices, text, pdwCount, ppTexts, pdwRet) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfigType::getValueList(DWORD dwCount, const LONG* pKeys, DWORD* pdwCount, LONG** ppValues,
                                            DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoAlmConfigType::getValueList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppValues},
                         .inputs = {pKeys},
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    const CBoAlmTypeCont* cont = loadedCont(ctx);
    if (cont == nullptr) return E_FAIL;
    *pdwRet = 0;
    // The container goes in directly, whereas the instance side first has to fetch it with
    // getTypeCont.
    return handOutValues(dwCount, pKeys, cont, pdwCount, ppValues, pdwRet) ? S_OK : E_OUTOFMEMORY;
  });
}
