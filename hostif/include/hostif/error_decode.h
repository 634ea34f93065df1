// The runtime error decoding of a technology-object type (IMC_RTErrorDecode): the texts of the
// runtime messages that the device reports, by runtime message id, in the selected or another
// language, the ids the type knows and the class of a message. The type object answers it; the
// instance object passes every call on to its type's decoder. Methods keep the host's slot
// order; the last parameter is the framework result (component 0x15).
//
// Texts out are BSTRs and arrays out come from CoTaskMemAlloc; the caller frees both.
// Called on the thread that holds the interface.
#pragma once

#include "platform/bstr.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

struct DECLSPEC_NOVTABLE IMC_RTErrorDecode : IUnknown {
  // The text of a message with its parameters (a one-dimensional array of integers or reals)
  // filled in; kind selects the host's text form (1 to 4).
  STDMETHOD(getErrorText)(DWORD dwMsgID, DWORD dwKind, VARIANT vParams, BSTR* pbstrText, DWORD* pdwRet) PURE;
  // Every runtime message id the type knows, ascending.
  STDMETHOD(getMsgIDList)(DWORD* pdwCount, DWORD** ppIDs, DWORD* pdwRet) PURE;
  // The text of a message without parameters, in the selected language.
  STDMETHOD(getRawText)(DWORD dwMsgID, BSTR* pbstrText, DWORD* pdwRet) PURE;
  // The same in the language whose letter starts bstrLang.
  STDMETHOD(getRawTextByLangExt)(DWORD dwMsgID, BSTR bstrLang, BSTR* pbstrText, DWORD* pdwRet) PURE;
  // The texts of dwCount ids in one language, in the order of the ids; a missing text is empty.
  STDMETHOD(getRawTextByLangExt)(DWORD dwCount, const DWORD* pIDs, BSTR bstrLang, BSTR** ppTexts,
                                 DWORD* pdwRet) PURE;
  // The message's class: 1, 2 or 3, else 0.
  STDMETHOD(getMsgClass)(DWORD dwMsgID, DWORD* pdwClass, DWORD* pdwRet) PURE;

 protected:
  ~IMC_RTErrorDecode() = default;
};
QVX_DECLARE_UUID(IMC_RTErrorDecode, "D726E61B-8840-49CF-8C0B-ACDB1E79D8D7");
