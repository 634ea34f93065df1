// CBoErrorDecode: the type object's IMC_RTErrorDecode over the type's runtime message
// container (CBoErrorMsgCont of the type data part, not owned, bound once by the type object).
// It turns the runtime message ids that the device reports into texts: with parameters
// filled in, raw in the selected or another language, the list of known ids and a message's
// class. The texts are the container's; this class is the host's frame around them.
//
// Every method: memory-check guard, null pointers -> "error: NULL pointer argument" and
// E_POINTER, no container -> E_FAIL (result word unwritten; both getRawTextByLangExt zero
// their outputs and the result word first), the container's id map loaded (flags 0x100000)
// and, for the texts of the selected language, its message table (flags 0xC); a failed load
// gives its code in the result word, "error calling m_pMsgCont->loadData" and S_OK. Container
// codes go to the result word with component 0x15.
//
// Threads: the host's thread; nothing is locked.
#pragma once

#include "bo/alm/err_msg_cont.h"
#include "co/trace/trace.h"
#include "hostif/error_decode.h"
#include "platform/types.h"

class CBoErrorDecode : public IMC_RTErrorDecode {
 public:
  CBoErrorDecode() = default;
  virtual ~CBoErrorDecode() { m_pMsgCont = nullptr; }
  CBoErrorDecode(const CBoErrorDecode&) = delete;
  CBoErrorDecode& operator=(const CBoErrorDecode&) = delete;

  CBoErrorMsgCont* getMsgCont() const { return m_pMsgCont; }
  void setMsgCont(CBoErrorMsgCont* container) { m_pMsgCont = container; }

  STDMETHOD(getErrorText)(DWORD dwMsgID, DWORD dwKind, VARIANT vParams, BSTR* pbstrText, DWORD* pdwRet) override;
  STDMETHOD(getMsgIDList)(DWORD* pdwCount, DWORD** ppIDs, DWORD* pdwRet) override;
  STDMETHOD(getRawText)(DWORD dwMsgID, BSTR* pbstrText, DWORD* pdwRet) override;
  STDMETHOD(getRawTextByLangExt)(DWORD dwMsgID, BSTR bstrLang, BSTR* pbstrText, DWORD* pdwRet) override;
  STDMETHOD(getRawTextByLangExt)(DWORD dwCount, const DWORD* pIDs, BSTR bstrLang, BSTR** ppTexts,
                                 DWORD* pdwRet) override;
  STDMETHOD(getMsgClass)(DWORD dwMsgID, DWORD* pdwClass, DWORD* pdwRet) override;

 private:
  // The id map and, with needTable, the message table are loaded; else the code is in *pdwRet.
  bool ensureLoaded(TraceCtx& ctx, bool needTable, DWORD* pdwRet);

  CBoErrorMsgCont* m_pMsgCont = nullptr;
};
