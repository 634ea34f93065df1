/*
 * Each method hands its body as a lambda to comFrame, together with a ComFrame record naming the
 * result word and the pointers to check. The body makes sure that a container exists and is
 * loaded, asks it, and copies the answer into memory the caller will own. Two results travel side
 * by side: the HRESULT says whether the call could be carried out, the result word what the
 * container answered. A failed load or lookup therefore arrives as S_OK with a nonzero result
 * word, and a caller has to look at both.
 */
#include "bo/alm/error_decode.h"

#include <cstring>
#include <vector>

#include "co/result_code.h"
#include "co/trace/com_frame.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kIdMapFlags = 0x100000;
constexpr DWORD kTableLoadFlags = 0xC;
constexpr DWORD kComponentBits = 0xBE150000;
// Cuts a container code to its low word before it is compared: 0x12340007 becomes 0x0007, so the
// upper bits cannot spoil the match.
constexpr DWORD kCodeBits = 0xFFFF;
// Classes of a message the host knows; any other first number of an entry is class 0.
constexpr int kFirstMsgClass = 1;
constexpr int kLastMsgClass = 3;

DWORD widen(DWORD code) { return widenCode(code, kComponentBits); }

// The length is passed along, so embedded zero characters survive and an empty text becomes an
// empty BSTR. The receiver frees it with SysFreeString.
BSTR toBstr(const WString& text) { return SysAllocStringLen(text.chars(), static_cast<UINT>(text.length())); }

}  // namespace

// Loads on first use. Once the container reports both parts as present, further calls go through
// without loading.
bool CBoErrorDecode::ensureLoaded(TraceCtx& ctx, bool needTable, DWORD* pdwRet) {
  LONG rc = 0;
  if (!m_pMsgCont->isErrMsgLoaded()) rc = m_pMsgCont->loadData(kIdMapFlags, 0);
  // Tried only after the id map is there; rc still holds the first failure otherwise, and the
  // second load is skipped.
  if (rc == 0 && needTable && m_pMsgCont->getMsgTab() == nullptr) rc = m_pMsgCont->loadData(kTableLoadFlags, 0);
  if (rc == 0) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pMsgCont->loadData");
  *pdwRet = widen(static_cast<DWORD>(rc));
  return false;
}

STDMETHODIMP CBoErrorDecode::getErrorText(DWORD dwMsgID, DWORD dwKind, VARIANT vParams, BSTR* pbstrText,
                                          DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CBoErrorDecode::getErrorText", .result = pdwRet, .outputs = {pbstrText}, .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    // Has to come before ensureLoaded, which uses the container without testing it.
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, true, pdwRet)) return S_OK;
    WString text;
    *pdwRet = widen(m_pMsgCont->getErrorText(dwMsgID, dwKind, vParams, text));
    *pbstrText = toBstr(text);
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getMsgIDList(DWORD* pdwCount, DWORD** ppIDs, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoErrorDecode::getMsgIDList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppIDs},
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, true, pdwRet)) return S_OK;
    *pdwRet = 0;
    const std::vector<DWORD> ids = m_pMsgCont->getMsgIDList();
    *pdwCount = static_cast<DWORD>(ids.size());
    *ppIDs = static_cast<DWORD*>(CoTaskMemAlloc(ids.size() * sizeof(DWORD)));
    // A request for zero bytes may give null, so null means failure only when there are ids to
    // copy.
    if (*ppIDs == nullptr && !ids.empty()) return E_OUTOFMEMORY;
    // memcpy must not get a null pointer even for zero bytes, and an empty vector may hand one
    // out.
    if (!ids.empty()) std::memcpy(*ppIDs, ids.data(), ids.size() * sizeof(DWORD));
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getRawText(DWORD dwMsgID, BSTR* pbstrText, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CBoErrorDecode::getRawText", .result = pdwRet, .outputs = {pbstrText}, .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, true, pdwRet)) return S_OK;
    WString text;
    // The container delivers text and class in one call; the class is dropped here, as getMsgClass
    // drops the text.
    int msgClass = 0;
    *pdwRet = widen(m_pMsgCont->getRawText(dwMsgID, text, msgClass));
    *pbstrText = toBstr(text);
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getRawTextByLangExt(DWORD dwMsgID, BSTR bstrLang, BSTR* pbstrText, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoErrorDecode::getRawTextByLangExt",
                         .result = pdwRet,
                         .outputs = {pbstrText},
                         .inputs = {bstrLang},
                         .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, false, pdwRet)) return S_OK;
    WString text;
    *pdwRet = widen(m_pMsgCont->getRawTextByLangExt(dwMsgID, bstrLang, text));
    *pbstrText = toBstr(text);
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getRawTextByLangExt(DWORD dwCount, const DWORD* pIDs, BSTR bstrLang, BSTR** ppTexts,
                                                 DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoErrorDecode::getRawTextByLangExt",
                         .result = pdwRet,
                         .outputs = {ppTexts},
                         .inputs = {pIDs, bstrLang},
                         .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, false, pdwRet)) return S_OK;
    // Index i stands for the same message in pIDs, in texts and in the returned array.
    std::vector<CBoMsgText> texts(dwCount);
    for (DWORD i = 0; i < dwCount; ++i) texts[i].id = pIDs[i];
    const DWORD rc = m_pMsgCont->getRawTextByLangExt(bstrLang, texts);
    *pdwRet = widen(rc);
    // A missing text does not end the call: the array is still built for all ids, and the result
    // word keeps the code.
    if (rc != 0 && (rc & kCodeBits) != kErrMsgTextMissing) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getRawTextByLangExt");
      return S_OK;
    }
    // Allocated before the first BSTR is made, so the failure path has no strings to free.
    auto* array = static_cast<BSTR*>(CoTaskMemAlloc(dwCount * sizeof(BSTR)));
    if (array == nullptr && dwCount != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
      return E_OUTOFMEMORY;
    }
    // The caller owns each string as well as the array that holds them.
    for (DWORD i = 0; i < dwCount; ++i) array[i] = toBstr(texts[i].text);
    *ppTexts = array;
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getMsgClass(DWORD dwMsgID, DWORD* pdwClass, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CBoErrorDecode::getMsgClass", .result = pdwRet, .outputs = {pdwClass}, .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, true, pdwRet)) return S_OK;
    WString text;
    // Classes 1 to 3 pass unchanged; 0, 4 or a negative number come out as 0.
    int msgClass = 0;
    *pdwRet = widen(m_pMsgCont->getRawText(dwMsgID, text, msgClass));
    *pdwClass = msgClass >= kFirstMsgClass && msgClass <= kLastMsgClass ? static_cast<DWORD>(msgClass) : 0;
    return S_OK;
  });
}
