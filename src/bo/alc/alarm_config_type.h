// CBoAlmConfigType: the type object's IMC_AlarmConfigType over the type's alarm types
// (the CBoAlmTypeCont of the type data part, bound once by setAlcReference; its loadData loads
// the alarm parts on demand). A base of the type implementation.
//
// Every method: memory-check guard, null pointers -> "error: NULL pointer argument" and
// E_POINTER (getPossibleGlobalReaction without the trace), no container or a failed load ->
// "m_pAlarmCont is invalid" and E_FAIL with the result word unwritten, then the result word 0
// and the work; a failed array allocation E_OUTOFMEMORY, exceptions E_FAIL. Results use
// component 0x15 (alarm_hand_out.h). The texts come from the type's string table and resource
// library.
//
// Threads: the host's thread; nothing is locked.
#pragma once

#include "bo/alc/alarm_hand_out.h"
#include "bo/alc/alarm_type_cont.h"
#include "co/trace/trace.h"
#include "hostif/alarm_config_type.h"
#include "platform/types.h"


class CBoAlmConfigType : public IMC_AlarmConfigType {
 public:
  // The data flags that load the type's alarm parts (alarm types, strings, values, messages,
  // resource library).
  static constexpr DWORD kAlarmLoadMask = 0x70000C;

  CBoAlmConfigType() = default;
  virtual ~CBoAlmConfigType() = default;
  CBoAlmConfigType(const CBoAlmConfigType&) = delete;
  CBoAlmConfigType& operator=(const CBoAlmConfigType&) = delete;

  // Binds the alarm types: false (and nothing changed) when some are bound and types is not
  // null; else stores types (null unbinds) and answers true.
  bool setAlcReference(CBoAlmTypeCont* types);
  CBoAlmTypeCont* getAlcReference() const { return m_pAlarmCont; }

  STDMETHOD(getAlarmList)(DWORD* pdwCount, DWORD** ppIDs, BSTR** ppNames, DWORD* pdwRet) override;
  STDMETHOD(getPossibleGlobalReaction)(DWORD dwAlarmID, DWORD* pdwReactCount, LONG** ppReactions,
                                       DWORD* pdwConfirmCount, LONG** ppConfirms, DWORD* pdwTypeCount, LONG** ppTypes,
                                       DWORD* pdwDiagCount, LONG** ppDiagEntries, DWORD* pdwRet) override;
  STDMETHOD(getPossibleLocalParams)(DWORD dwAlarmID, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                    DWORD* pdwRet) override;
  STDMETHOD(getStringList)(DWORD dwCount, const LONG* pIndices, DWORD* pdwCount, BSTR** ppTexts,
                           DWORD* pdwRet) override;
  STDMETHOD(getValueList)(DWORD dwCount, const LONG* pKeys, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) override;
  STDMETHOD(getPossibleLocalReactions)(DWORD dwAlarmID, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                       DWORD* pdwRet) override;

 private:
  // The bound container after its loadData(kAlarmLoadMask); null after "m_pAlarmCont is invalid".
  const CBoAlmTypeCont* loadedCont(TraceCtx& ctx);
  // The alarm type of id; null after "alarmtype not found for 0x%08X".
  const CBoAlarmType* alarmType(TraceCtx& ctx, const CBoAlmTypeCont& cont, DWORD id);
  // The frame of the two local-list getters; lists picks the alarm type's map.
  template <class Lists>
  HRESULT localList(const char* fn, DWORD id, LONG index, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet,
                    Lists lists);

  CBoAlmTypeCont* m_pAlarmCont = nullptr;
};
