// IMC_AlarmConfig: the host's view of the alarm configuration of a technology-object instance:
// the alarms of its type, their actual global and local settings, the values each setting may
// take, and the texts and runtime values the alarm descriptions refer to.
//
// Arrays handed out are CoTaskMem (4 bytes per value, 8 per index/value pair) and belong to
// the caller; texts are BSTRs. Results in ret use component 0x15.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"

#include "platform/bstr.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// One local setting: its index and its value.
struct ESAlmIndexValue {
  LONG index;
  LONG value;
};
// Two 4-byte LONGs without padding: arrays of this struct cross the interface as raw memory, so a
// list of three entries is 24 bytes.
static_assert(sizeof(ESAlmIndexValue) == 8);

// The declaration order fixes the vtable slots that callers use, so reordering or inserting a
// method breaks them even though everything still compiles. Each method reports twice: the HRESULT
// for the call and pdwRet for the framework result, and a caller has to check both.
struct DECLSPEC_NOVTABLE IMC_AlarmConfig : IUnknown {
  // Ids and names are parallel arrays under one count: the name at position i belongs to the id at
  // position i. The caller frees each BSTR and then both arrays.
  STDMETHOD(getAlarmList)(DWORD* pdwCount, DWORD** ppIds, BSTR** ppNames, DWORD* pdwRet) PURE;
  // Reports four settings of one alarm in one call. Only the reaction and the type have a setter
  // in this interface; confirmation and diagnostic buffer are read here.
  STDMETHOD(getActGlobalReaction)(DWORD dwId, LONG* plReaction, LONG* plConfirm, LONG* plType, LONG* plDiagBuffer,
                                  DWORD* pdwRet) PURE;
  STDMETHOD(setActGlobalReaction)(DWORD dwId, LONG lValue, DWORD* pdwRet) PURE;
  STDMETHOD(setActGlobalType)(DWORD dwId, LONG lValue, DWORD* pdwRet) PURE;
  // Four separate lists, each with its own count and its own block to free; three reactions beside
  // one type make a 12-byte and a 4-byte block.
  STDMETHOD(getPossibleGlobalReaction)(DWORD dwId, DWORD* pdwReactions, LONG** ppReactions, DWORD* pdwConfirms,
                                       LONG** ppConfirms, DWORD* pdwTypes, LONG** ppTypes, DWORD* pdwDiagBuffer,
                                       LONG** ppDiagBuffer, DWORD* pdwRet) PURE;
  // Entries carry their index with them, so a reader should match on the index field and not on
  // the position in the array.
  STDMETHOD(getActLocalAlarmProps)(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions, DWORD* pdwParams,
                                   ESAlmIndexValue** ppParams, DWORD* pdwRet) PURE;
  STDMETHOD(getActLocalAlarmValues)(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions,
                                    DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) PURE;
  // A local setting is addressed by alarm id and index together, the same pair that
  // getPossibleLocalReactions takes to list the permitted values.
  STDMETHOD(setActLocalReaction)(DWORD dwId, LONG lIndex, LONG lValue, DWORD* pdwRet) PURE;
  STDMETHOD(getPossibleLocalReactions)(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                       DWORD* pdwRet) PURE;
  STDMETHOD(setActLocalParam)(DWORD dwId, LONG lIndex, LONG lValue, DWORD* pdwRet) PURE;
  STDMETHOD(getPossibleLocalParams)(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) PURE;
  // dwCount is the number of indices passed in, pdwCount the number of texts handed back; loop
  // over and free by the latter.
  STDMETHOD(getStringList)(DWORD dwCount, const LONG* plIndices, DWORD* pdwCount, BSTR** ppTexts,
                           DWORD* pdwRet) PURE;
  // Same calling pattern as getStringList, but the results are plain LONGs, so the array is the
  // only thing to free.
  STDMETHOD(getValueList)(DWORD dwCount, const LONG* plKeys, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) PURE;

 protected:
  // Protected and non-virtual: code holding the interface cannot delete through it and has to use
  // Release, and a virtual destructor would add entries to the vtable.
  ~IMC_AlarmConfig() = default;
};
QVX_DECLARE_UUID(IMC_AlarmConfig, "DD515B90-8FB7-11D5-AB79-000102DD5B79");
// Stands in for the interface where a call has to reach the object's own apartment: each override
// hands its arguments unchanged to call together with the matching member pointer. A method added
// to the interface needs an override here too, or the class stays abstract.
class CAlarmConfigProxy final : public platform::ApartmentProxy<IMC_AlarmConfig> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getAlarmList)(DWORD* pdwCount, DWORD** ppIds, BSTR** ppNames, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::getAlarmList, pdwCount, ppIds, ppNames, pdwRet);
  }
  STDMETHOD(getActGlobalReaction)(DWORD dwId, LONG* plReaction, LONG* plConfirm, LONG* plType, LONG* plDiagBuffer, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::getActGlobalReaction, dwId, plReaction, plConfirm, plType, plDiagBuffer, pdwRet);
  }
  STDMETHOD(setActGlobalReaction)(DWORD dwId, LONG lValue, DWORD* pdwRet) override {
    // The two global setters share one signature, so naming the wrong member pointer would compile
    // and change the other setting.
    return call(&IMC_AlarmConfig::setActGlobalReaction, dwId, lValue, pdwRet);
  }
  STDMETHOD(setActGlobalType)(DWORD dwId, LONG lValue, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::setActGlobalType, dwId, lValue, pdwRet);
  }
  STDMETHOD(getPossibleGlobalReaction)(DWORD dwId, DWORD* pdwReactions, LONG** ppReactions, DWORD* pdwConfirms, LONG** ppConfirms, DWORD* pdwTypes, LONG** ppTypes, DWORD* pdwDiagBuffer, LONG** ppDiagBuffer, DWORD* pdwRet) override {
    // The four count and list pairs have identical types; the compiler would not notice two
    // swapped pairs, so the order must follow the declaration exactly.
    return call(&IMC_AlarmConfig::getPossibleGlobalReaction, dwId, pdwReactions, ppReactions, pdwConfirms, ppConfirms, pdwTypes, ppTypes, pdwDiagBuffer, ppDiagBuffer, pdwRet);
  }
  STDMETHOD(getActLocalAlarmProps)(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions, DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::getActLocalAlarmProps, dwId, pdwReactions, ppReactions, pdwParams, ppParams, pdwRet);
  }
  STDMETHOD(getActLocalAlarmValues)(DWORD dwId, DWORD* pdwReactions, ESAlmIndexValue** ppReactions, DWORD* pdwParams, ESAlmIndexValue** ppParams, DWORD* pdwRet) override {
    // Has the same parameter list as getActLocalAlarmProps, so the member pointer alone decides
    // which of the two is called.
    return call(&IMC_AlarmConfig::getActLocalAlarmValues, dwId, pdwReactions, ppReactions, pdwParams, ppParams, pdwRet);
  }
  STDMETHOD(setActLocalReaction)(DWORD dwId, LONG lIndex, LONG lValue, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::setActLocalReaction, dwId, lIndex, lValue, pdwRet);
  }
  STDMETHOD(getPossibleLocalReactions)(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::getPossibleLocalReactions, dwId, lIndex, pdwCount, ppValues, pdwRet);
  }
  STDMETHOD(setActLocalParam)(DWORD dwId, LONG lIndex, LONG lValue, DWORD* pdwRet) override {
    // Reactions and parameters are set through identical signatures as well; here too only the
    // member pointer tells them apart.
    return call(&IMC_AlarmConfig::setActLocalParam, dwId, lIndex, lValue, pdwRet);
  }
  STDMETHOD(getPossibleLocalParams)(DWORD dwId, LONG lIndex, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::getPossibleLocalParams, dwId, lIndex, pdwCount, ppValues, pdwRet);
  }
  STDMETHOD(getStringList)(DWORD dwCount, const LONG* plIndices, DWORD* pdwCount, BSTR** ppTexts, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::getStringList, dwCount, plIndices, pdwCount, ppTexts, pdwRet);
  }
  STDMETHOD(getValueList)(DWORD dwCount, const LONG* plKeys, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) override {
    return call(&IMC_AlarmConfig::getValueList, dwCount, plKeys, pdwCount, ppValues, pdwRet);
  }
};
// Ties the interface to its proxy class, so it has to follow the complete class definition.
QVX_APARTMENT_PROXY(IMC_AlarmConfig, CAlarmConfigProxy);
