#include "bo/alc/alarm_config_type.h"

#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "platform/taskmem.h"

namespace {

// A CoTaskMem array of count LONGs; count 0 gives an allocation of size 0.
LONG* allocValues(size_t count) { return static_cast<LONG*>(CoTaskMemAlloc(count * sizeof(LONG))); }

}  // namespace

bool CBoAlmConfigType::setAlcReference(CBoAlmTypeCont* types) {
  if (m_pAlarmCont != nullptr && types != nullptr) return false;
  m_pAlarmCont = types;
  return true;
}

const CBoAlmTypeCont* CBoAlmConfigType::loadedCont(TraceCtx& ctx) {
  if (m_pAlarmCont != nullptr && loadAlarmData() == 0) return m_pAlarmCont;
  traceAt(ctx, TRACE_ERROR, __LINE__, "m_pAlarmCont is invalid");
  return nullptr;
}

const CBoAlarmType* CBoAlmConfigType::alarmType(TraceCtx& ctx, const CBoAlmTypeCont& cont, DWORD id) {
  const CBoAlarmType* type = cont.getAlarmType(id);
  if (type == nullptr) traceAt(ctx, TRACE_ERROR, __LINE__, "alarmtype not found for 0x%08X", id);
  return type;
}

bool CBoAlmConfigType::copyList(const CBoValueList& list, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) {
  *pdwCount = static_cast<DWORD>(list.size());
  if (list.empty()) *pdwRet = kRetAlmEmpty;
  *ppValues = allocValues(list.size());
  if (*ppValues == nullptr && !list.empty()) return false;
  size_t i = 0;
  for (LONG value : list) (*ppValues)[i++] = value;
  return true;
}

STDMETHODIMP CBoAlmConfigType::getAlarmList(DWORD* pdwCount, DWORD** ppIDs, BSTR** ppNames, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoAlmConfigType::getAlarmList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppIDs, ppNames},
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (loadedCont(ctx) == nullptr) return E_FAIL;
    *pdwRet = 0;
    return E_NOTIMPL;  // the names are texts of the alarm string table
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
    static const CBoGlobAlarmType kNone;
    const CBoAlarmType* type = alarmType(ctx, *cont, dwAlarmID);
    const CBoGlobAlarmType& glob = type != nullptr ? *type : kNone;
    if (!copyList(glob.m_possibleReactions, pdwReactCount, ppReactions, pdwRet)) return E_OUTOFMEMORY;
    if (!copyList(glob.m_possibleConfirms, pdwConfirmCount, ppConfirms, pdwRet)) return E_OUTOFMEMORY;
    if (!copyList(glob.m_possibleTypes, pdwTypeCount, ppTypes, pdwRet)) return E_OUTOFMEMORY;
    if (!copyList(glob.m_possibleDiagBufferEntries, pdwDiagCount, ppDiagEntries, pdwRet)) return E_OUTOFMEMORY;
    return S_OK;
  });
}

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
    const auto found = map != nullptr ? map->find(index) : CBoListMap::const_iterator{};
    const CBoValueList& list = map != nullptr && found != map->end() ? found->second : kNone;
    return copyList(list, pdwCount, ppValues, pdwRet) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP CBoAlmConfigType::getPossibleLocalParams(DWORD dwAlarmID, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                                      DWORD* pdwRet) {
  return localList("CBoAlmConfigType::getPossibleLocalParams", dwAlarmID, lIndex, pdwCount, ppValues, pdwRet,
                   [](const CBoAlarmType& t) -> const CBoListMap& { return t.m_possibleParams; });
}

STDMETHODIMP CBoAlmConfigType::getPossibleLocalReactions(DWORD dwAlarmID, LONG lIndex, DWORD* pdwCount,
                                                         LONG** ppValues, DWORD* pdwRet) {
  return localList("CBoAlmConfigType::getPossibleLocalReactions", dwAlarmID, lIndex, pdwCount, ppValues, pdwRet,
                   [](const CBoAlarmType& t) -> const CBoListMap& { return t.CBoLocalAlarmType::m_possibleReactions; });
}

STDMETHODIMP CBoAlmConfigType::getStringList(DWORD /*dwCount*/, const LONG* pIndices, DWORD* pdwCount, BSTR** ppTexts,
                                             DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoAlmConfigType::getStringList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppTexts},
                         .inputs = {pIndices},
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (loadedCont(ctx) == nullptr) return E_FAIL;
    *pdwRet = 0;
    return E_NOTIMPL;  // texts of the alarm string table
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
    *pdwCount = dwCount;
    *ppValues = allocValues(dwCount);
    if (*ppValues == nullptr && dwCount != 0) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < dwCount; ++i) {
      const auto found = cont->valueList().find(pKeys[i]);
      (*ppValues)[i] = found != cont->valueList().end() ? static_cast<LONG>(found->second) : kAlmMissingValue;
      if (found == cont->valueList().end()) *pdwRet = kRetAlmNoText;
    }
    return S_OK;
  });
}
