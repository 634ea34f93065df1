// The type object's alarm configuration interface (IMC_AlarmConfigType): the alarm types of a
// technology-object type before any instance exists. Methods keep the host's slot order; the
// last parameter is the framework result (component 0x15).
//
// Arrays out come from CoTaskMemAlloc (4 bytes per element), texts are BSTRs; the caller frees
// both. Called on the thread that holds the interface.
#pragma once

#include "platform/bstr.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_AlarmConfigType : IUnknown {
  // Every alarm id (ascending) with its name.
  STDMETHOD(getAlarmList)(DWORD* pdwCount, DWORD** ppIDs, BSTR** ppNames, DWORD* pdwRet) PURE;
  // The four possible-value lists of an alarm: reactions, confirmations, types and
  // diagnostic-buffer entries.
  STDMETHOD(getPossibleGlobalReaction)(DWORD dwAlarmID, DWORD* pdwReactCount, LONG** ppReactions,
                                       DWORD* pdwConfirmCount, LONG** ppConfirms, DWORD* pdwTypeCount,
                                       LONG** ppTypes, DWORD* pdwDiagCount, LONG** ppDiagEntries, DWORD* pdwRet) PURE;
  // The possible values of one local parameter index.
  STDMETHOD(getPossibleLocalParams)(DWORD dwAlarmID, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                    DWORD* pdwRet) PURE;
  // The text of each string index.
  STDMETHOD(getStringList)(DWORD dwCount, const LONG* pIndices, DWORD* pdwCount, BSTR** ppTexts, DWORD* pdwRet) PURE;
  // The runtime value of each value key (-1 for a missing key).
  STDMETHOD(getValueList)(DWORD dwCount, const LONG* pKeys, DWORD* pdwCount, LONG** ppValues, DWORD* pdwRet) PURE;
  // The possible reactions of one local index.
  STDMETHOD(getPossibleLocalReactions)(DWORD dwAlarmID, LONG lIndex, DWORD* pdwCount, LONG** ppValues,
                                       DWORD* pdwRet) PURE;

 protected:
  ~IMC_AlarmConfigType() = default;
};
QVX_DECLARE_UUID(IMC_AlarmConfigType, "D452AD80-F996-439A-99AC-477BD3D7CC72");
