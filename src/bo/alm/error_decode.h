// CBoErrorDecode: the type object's IMC_RTErrorDecode over the type's runtime message
// container (CBoErrorMsgCont of the type data part, not owned, bound once by the type object).
// It turns the runtime message ids that the device reports into texts: with parameters
// filled in, raw in the selected or another language, the list of known ids and a message's
// class. CBoAlmMsg carries one runtime message with its five parameters to the message handler.
//
// Every method: memory-check guard, null pointers -> "error: NULL pointer argument" and
// E_POINTER, no container -> E_FAIL (result word unwritten), the container's id map loaded
// (flags 0x100000) and, for the texts of the selected language, its message table (flags 0xC);
// a failed load gives its code in the result word, "error calling m_pMsgCont->loadData" and
// S_OK. Container codes go to the result word with component 0x15.
//
// Threads: the host's thread; nothing is locked.
#pragma once

#include <memory>
#include <set>

#include "base/cm/msg_param.h"
#include "base/cm/msg_table.h"
#include "base/str/wstring.h"
#include "bo/alm/err_msg_cont.h"
#include "co/trace/trace.h"
#include "hostif/error_decode.h"
#include "platform/types.h"

// Codes of the message lookups (bare; the interface adds 0xBE150000).
inline constexpr DWORD kDecodeNotFound = 13;
inline constexpr DWORD kDecodeLibraryFailed = 5;
inline constexpr DWORD kDecodeTextMissing = 30;
inline constexpr DWORD kDecodeNoTable = 0xFFFF;

// One runtime message: number, runtime id and five parameter cells.
class CBoAlmMsg : public CmRtMsg {
 public:
  // The record of an invalid message: all bits set in number and id.
  static constexpr DWORD kInvalid = 0xFFFFFFFF;

  CBoAlmMsg(DWORD number, DWORD msgId, const ULONGLONG (&params)[5]);
  // From a VARIANT: a one-dimensional array of VARIANTs holding VT_I1, VT_I2, VT_I4, VT_UI1,
  // VT_UI2, VT_UI4 (into the low four bytes), VT_R4 (its four bytes) or VT_R8 (its eight);
  // a VARIANT that is no array gives five zero cells; an unreadable array or element the
  // invalid record. Elements beyond the fifth are not read.
  CBoAlmMsg(DWORD number, DWORD msgId, const VARIANT& params);
  const CmRtMsgData& getMsgData() override { return m_data; }

 private:
  bool readParams(const VARIANT& params);
  CmRtMsgData m_data{};
};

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

  // ---- the lookups over the container (bare codes) ----
  // The message number of a runtime id: 0, or 13 when the id map lacks it.
  DWORD msgNumber(DWORD msgId, DWORD& number) const;
  // The text and class of an id in table: 0, 13 (no id or empty text), 0xFFFF without table.
  DWORD lookupText(CmMsgTable* table, DWORD msgId, WString& text, int& msgClass) const;
  // The formatted message of an id with its parameters; kind is the host's (1 to 4).
  DWORD formatText(DWORD msgId, DWORD kind, const VARIANT& params, WString& text) const;
  // A message table of the message library in the language whose letter starts language:
  // 0, 5 (library not loadable; remembered for the container's life), 0xFFFF (no language,
  // a first character that is no ASCII letter or digit, or no ".dll" in the library name).
  DWORD createMsgTab(const WCHAR* language, std::unique_ptr<CmResourceTable>& table);

 private:
  // The id map and, with needTable, the message table are loaded; else the code is in *pdwRet.
  bool ensureLoaded(TraceCtx& ctx, bool needTable, DWORD* pdwRet);

  CBoErrorMsgCont* m_pMsgCont = nullptr;
  std::set<WCHAR> m_failedLangs;
};
