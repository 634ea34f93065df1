/*
 * Maintains the instance's link to its parent and passes queries about runtime errors on to the
 * decoder of its type. The parent methods share m_parentLink: setParent and resetParent change it
 * through changeParent, onLinkDeleted brings it up to date, and getParent resolves it to an object
 * id. A change is reported with doAction(GA_Modify) only after it took effect. The interface
 * methods run their work as a lambda inside comFrame, which receives the method's name and
 * pointers. The decoding methods keep no state and look the decoder up anew on each call.
 */
#include "bo/bo/to_instance.h"

#include "bo/Lnk/link_helper.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "hostif/protection.h"

namespace {

// The work of every IMC_RTErrorDecode method: the own type's decoder and its answer.
template <class Call>
HRESULT callDecoder(TraceCtx& ctx, CBoErrorDecode* decoder, Call call) {
  // The decoder is null when there is no type object or when that object is not a CBoErrorDecode;
  // call is then not run.
  if (decoder == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "could not get own error decoder!");
    return E_FAIL;
  }
  return call(*decoder);
}

}  // namespace

CTOInstance::CTOInstance() = default;

CTOInstance::~CTOInstance() = default;

// ---- the parent ----

void CTOInstance::onLinkDeleted() {
  TraceCtx ctx(__FILE__, "CTOInstance::onLinkDeleted");
  CBOInstance::onLinkDeleted();
  // The old value is kept because updateMappingLink may change m_parentLink in place. If link 7
  // becomes 0, the instance counts as modified; if it stays 7, nothing is reported.
  const DWORD before = m_parentLink;
  CMappingHelper helper(getObjectID(), getIContext(), ESProtectObject);
  if (helper.updateMappingLink(m_parentLink) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling updateLink");
    return;
  }
  if (m_parentLink != before && canDo(GA_Modify)) doAction(GA_Modify);
}

STDMETHODIMP CTOInstance::getParent(GUID* pParentID, BOOL* pbHasParent) {
  // This method has no result word, so a refusal shows only in the HRESULT.
  const ComFrame<> frame{
      .function = "CTOInstance::getParent", .inputs = {pParentID, pbHasParent}, .resultRequired = false};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!canDo(GA_Use)) return E_FAIL;
    GUID parent{};
    CLinkHelper helper(getObjectID(), getIContext(), ESProtectObject);
    // A missing parent is not an error: a failed lookup or a null id gives FALSE with S_OK.
    const bool found = helper.getObjectID(m_parentLink, parent) == 0;
    *pParentID = parent;
    *pbHasParent = found && parent != GUID{} ? TRUE : FALSE;
    doAction(GA_Use);
    return S_OK;
  });
}

// Refusals and the helper's code go into ret alone. Both callers then return S_OK, so the result
// word is what tells whether the link changed.
void CTOInstance::changeParent(const char* /*fn*/, bool set, DWORD linkId, DWORD token, DWORD& ret) {
  // The token is tested before the state, so a wrong token gives kRetTOProtection even when the
  // object could not be modified anyway.
  if (token != ESProtectParent) {
    ret = kRetTOProtection;
    return;
  }
  if (!canDo(GA_Modify)) {
    ret = kRetTOState;
    return;
  }
  CMappingHelper helper(getObjectID(), getIContext(), token);
  // linkId matters only for setting; resetParent passes kNoLink merely to fill the parameter.
  ret = set ? helper.setMappingLink(m_parentLink, linkId) : helper.clearMappingLink(m_parentLink);
  if (ret == 0) doAction(GA_Modify);
}

STDMETHODIMP CTOInstance::setParent(DWORD dwLinkID, DWORD dwProtect, DWORD* pdwRet) {
  constexpr const char* fn = "CTOInstance::setParent";
  return comFrame(this, {.function = fn, .result = pdwRet}, [&]() -> HRESULT {
    changeParent(fn, true, dwLinkID, dwProtect, *pdwRet);
    return S_OK;
  });
}

STDMETHODIMP CTOInstance::resetParent(DWORD dwProtect, DWORD* pdwRet) {
  constexpr const char* fn = "CTOInstance::resetParent";
  return comFrame(this, {.function = fn, .result = pdwRet}, [&]() -> HRESULT {
    changeParent(fn, false, kNoLink, dwProtect, *pdwRet);
    return S_OK;
  });
}

// ---- IMC_RTErrorDecode ----

CBoErrorDecode* CTOInstance::typeDecoder() const { return dynamic_cast<CBoErrorDecode*>(typeIdent()); }

// The decoder fills both the text and the result word, and its HRESULT is returned unchanged. The
// decoding methods below take the same path.
STDMETHODIMP CTOInstance::getErrorText(DWORD dwMsgID, DWORD dwKind, VARIANT vParams, BSTR* pbstrText, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CTOInstance::getErrorText", .result = pdwRet, .outputs = {pbstrText}, .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return callDecoder(ctx, typeDecoder(), [&](CBoErrorDecode& d) {
      return d.getErrorText(dwMsgID, dwKind, vParams, pbstrText, pdwRet);
    });
  });
}

STDMETHODIMP CTOInstance::getMsgIDList(DWORD* pdwCount, DWORD** ppIDs, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CTOInstance::getMsgIDList", .result = pdwRet, .outputs = {pdwCount, ppIDs}, .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return callDecoder(ctx, typeDecoder(), [&](CBoErrorDecode& d) { return d.getMsgIDList(pdwCount, ppIDs, pdwRet); });
  });
}

STDMETHODIMP CTOInstance::getRawText(DWORD dwMsgID, BSTR* pbstrText, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CTOInstance::getRawText", .result = pdwRet, .outputs = {pbstrText}, .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return callDecoder(ctx, typeDecoder(), [&](CBoErrorDecode& d) { return d.getRawText(dwMsgID, pbstrText, pdwRet); });
  });
}

STDMETHODIMP CTOInstance::getRawTextByLangExt(DWORD dwMsgID, BSTR bstrLang, BSTR* pbstrText, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CTOInstance::getRawTextByLangExt", .result = pdwRet, .outputs = {pbstrText}, .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return callDecoder(ctx, typeDecoder(), [&](CBoErrorDecode& d) {
      return d.getRawTextByLangExt(dwMsgID, bstrLang, pbstrText, pdwRet);
    });
  });
}

// Serves several message ids in one language. Both overloads give the frame the same function
// name, so the name alone does not tell them apart.
STDMETHODIMP CTOInstance::getRawTextByLangExt(DWORD dwCount, const DWORD* pIDs, BSTR bstrLang, BSTR** ppTexts,
                                              DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CTOInstance::getRawTextByLangExt", .result = pdwRet, .outputs = {ppTexts}, .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return callDecoder(ctx, typeDecoder(), [&](CBoErrorDecode& d) {
      return d.getRawTextByLangExt(dwCount, pIDs, bstrLang, ppTexts, pdwRet);
    });
  });
}

// E_FAIL from here can mean a missing decoder, in which case the decoder has set neither the class
// nor the result word.
STDMETHODIMP CTOInstance::getMsgClass(DWORD dwMsgID, DWORD* pdwClass, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CTOInstance::getMsgClass", .result = pdwRet, .outputs = {pdwClass}, .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    return callDecoder(ctx, typeDecoder(), [&](CBoErrorDecode& d) { return d.getMsgClass(dwMsgID, pdwClass, pdwRet); });
  });
}
