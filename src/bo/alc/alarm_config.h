// CBoAlmConfig: the alarm configuration part of a technology-object instance. It answers the
// host's IMC_AlarmConfig over the instance's alarm set (CBoAlmCont, not owned), bound once when
// the instance is initialised, and shares the instance's object base chain as a virtual base,
// so an alarm call sees and moves the same object state as every other interface.
//
// Every method runs one frame: null pointer -> E_POINTER; alarm set bound and its parts loaded
// (else E_FAIL, ret untouched); the object state must allow reading (GA_Use) or, for the four
// setters, GA_Modify (else 0xBE15000E with S_OK); ret 0, the work, then the action. Container
// codes below 0x10000 get the component 0xBE150000. The texts (alarm names, string list) come
// from the type's string table and resource library.
//
// Threads: the host's apartment; nothing here takes a lock.
#pragma once

#include <optional>

#include "bo/alc/alarm_cont.h"
#include "bo/alc/alarm_hand_out.h"
#include "bo/boframe/glob_state.h"
#include "bo/sharedbo/shared_base_object.h"
#include "co/trace/com_frame.h"
#include "co/trace/trace.h"
#include "hostif/alarm_config.h"
#include "platform/types.h"

class CBoAlmConfig : public IMC_AlarmConfig, public virtual CSharedBaseObject {
 public:
  // The instance data parts the alarm set needs: types, string table, value list, messages.
  static constexpr DWORD kAlarmLoadMask = 0x70000C;

  CBoAlmConfig() = default;
  ~CBoAlmConfig() override = default;
  CBoAlmConfig(const CBoAlmConfig&) = delete;
  CBoAlmConfig& operator=(const CBoAlmConfig&) = delete;

  // Binds the alarm set: false when one is bound and cont is not null; null unbinds.
  bool setAlarmCont(CBoAlmCont* cont);
  CBoAlmCont* getAlarmCont() const { return m_pAlarmCont; }

  // ---- IMC_AlarmConfig ----
  STDMETHOD(getAlarmList)(DWORD* pdwCount, DWORD** ppIds, BSTR** ppNames, DWORD* pdwRet) override;
  STDMETHOD(getActGlobalReaction)(DWORD dwId, LONG* plReaction, LONG* plConfirm, LONG* plType, LONG* plDiagBuffer,
                                  DWORD* pdwRet) override;
  STDMETHOD(setActGlobalReaction)(DWORD dwId, LONG lValue, DWORD* pdwRet) override;
  STDMETHOD(setActGlobalType)(DWORD dwId, LONG lValue, DWORD* pdwRet) override;
  STDMETHOD(getPossibleGlobalReaction)(DWORD dwId, DWORD* pdwReactions, LONG** ppReactions, DWORD* pdwConfirms,
                                       LONG** ppConfirms, DWORD* pdwTypes, LONG** ppTypes, DWORD* pdwDiagBuffer,
                                       LONG** ppDiagBuffer, DWORD* pdwRet) override;
  STDMETHOD(getActLocalAlarmProps)(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions, DWORD* pdwParams,
                                   ESAlmIndexValue** ppParams, DWORD* pdwRet) override;
  STDMETHOD(getActLocalAlarmValues)(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                    DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) override;
  STDMETHOD(setActLocalReaction)(DWORD dwId, LONG lIndex, LONG lValue, DWORD* pdwRet) override;
  STDMETHOD(getPossibleLocalReactions)(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                       DWORD* pdwRet) override;
  STDMETHOD(setActLocalParam)(DWORD dwId, LONG lIndex, LONG lValue, DWORD* pdwRet) override;
  STDMETHOD(getPossibleLocalParams)(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                    DWORD* pdwRet) override;
  STDMETHOD(getStringList)(DWORD dwCount, const LONG* plIndices, DWORD* pdwCount, BSTR** ppTexts,
                           DWORD* pdwRet) override;
  STDMETHOD(getValueList)(DWORD dwCount, const LONG* plKeys, DWORD* pdwCount, LONG** ppValues,
                          DWORD* pdwRet) override;

 private:
  // The object checks of the method frame (comFrame<Gate>): the alarm set present and loaded
  // (else E_FAIL), the state for action (ALC_RET_STATE with S_OK; traced unless traceState is
  // off); after work that answers S_OK the state action.
  struct Gate {
    GlobAction action = GA_Use;
    bool traceState = true;
    std::optional<HRESULT> admit(CBoAlmConfig& config, TraceCtx& ctx, DWORD* result) const;
    HRESULT end(CBoAlmConfig& config, HRESULT hr) const;
  };
  // A setter: the container's code, widened, in ret; the action is done also after a failure.
  template <class Set>
  HRESULT runSetter(const char* fn, bool traceState, DWORD* pdwRet, Set&& set);
  // The reactions and parameters that pick takes from the alarm set, as index/value pairs.
  template <class Pick>
  HRESULT localPairs(const char* fn, DWORD* pdwReactions, ESAlmIndexValue** ppReactions, DWORD* pdwParams,
                     ESAlmIndexValue** ppParams, DWORD* pdwRet, Pick&& pick);
  // One list that pick takes from the alarm set.
  template <class Pick>
  HRESULT possibleList(const char* fn, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet, Pick&& pick);

  CBoAlmCont* m_pAlarmCont = nullptr;
};
