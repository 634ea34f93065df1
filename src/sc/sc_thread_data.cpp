/*
 * Holds one compile request as plain fields and answers COM calls on them. init fills the fields
 * before the request is posted; the thread's calls then read them, beginUpdate lets a request
 * start once, and saveIntStorage passes the result on to the checker. Each interface method hands
 * its body to comFrame with a description of its pointers, so the bodies hold just the request's
 * own rules.
 */
#include "sc/sc_thread_data.h"

#include <cstring>

#include "co/trace/com_frame.h"
#include "platform/taskmem.h"
#include "sc/symbol_checker.h"

namespace {
constexpr const char* kThreadDataSource = "ScThreadData";
}  // namespace

bool CSCThreadData::init(CSymbolChecker* pChecker, const GUID& parentID, const String& options,
                         IMC_ProcessProgress* pCB) {
  m_pChecker = pChecker;
  m_parentID = parentID;
  m_options = options;
  m_spCallback = pCB;
  // Cleared before the returns below, so neither a request without a callback nor a failed
  // registration leaves an older cookie for getCallback.
  m_callbackCookie.reset();
  if (pCB == nullptr) return true;
  DWORD cookie = 0;
  if (!co_ifcookie::registerInGlobal(pCB, uuidof<IMC_ProcessProgress>(), &cookie)) return false;
  m_callbackCookie = std::make_unique<CallbackCookie>(cookie, true);
  return true;
}

STDMETHODIMP CSCThreadData::getParentId(GUID* pParentID) {
  return comFrame(this,
                  {.function = "CSCThreadData::getParentId", .outputs = {pParentID}, .outputsUsed = 1,
                   .inputsUsed = 0, .resultRequired = false, .checkedHolder = nullptr, .source = kThreadDataSource},
                  [&] {
                    *pParentID = m_parentID;
                    return S_OK;
                  });
}

STDMETHODIMP CSCThreadData::getCompilerOptions(LPSTR* ppOptions) {
  return comFrame(this,
                  {.function = "CSCThreadData::getCompilerOptions", .outputs = {ppOptions}, .outputsUsed = 1,
                   .inputsUsed = 0, .resultRequired = false, .checkedHolder = nullptr, .source = kThreadDataSource},
                  [&] {
                    // The size counts the closing zero: options of 3 characters take 4 bytes. The
                    // block comes from the COM task allocator, so the receiver frees it with
                    // CoTaskMemFree.
                    const std::size_t size = m_options.length() + 1;
                    auto* copy = static_cast<char*>(CoTaskMemAlloc(size));
                    if (copy == nullptr) return E_FAIL;
                    std::memcpy(copy, m_options.chars(), size);
                    *ppOptions = copy;
                    return S_OK;
                  });
}

STDMETHODIMP CSCThreadData::getCallback(DWORD* pdwCookie) {
  return comFrame(this,
                  {.function = "CSCThreadData::getCallback", .outputs = {pdwCookie}, .outputsUsed = 1,
                   .inputsUsed = 0, .resultRequired = false, .checkedHolder = nullptr, .source = kThreadDataSource},
                  [&] {
                    // A request without a callback is no error: the body answers S_OK and writes
                    // no cookie.
                    if (m_callbackCookie) *pdwCookie = m_callbackCookie->getCookie();
                    return S_OK;
                  });
}

STDMETHODIMP CSCThreadData::beginUpdate(DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSCThreadData::beginUpdate", .result = pdwRet, .outputsUsed = 0, .inputsUsed = 0,
                   .checkedHolder = nullptr, .source = kThreadDataSource},
                  [&] {
                    // Revocation wins over the started flag, so a request revoked after its start
                    // answers the revocation. After revokeWith(0) that is 6, after another code
                    // the code itself; a second call on a request still bound gives 8.
                    if (isRevoked())
                      *pdwRet = m_revokedCode != 0 ? m_revokedCode : kRevoked;
                    else if (m_started)
                      *pdwRet = kAlreadyStarted;
                    else
                      m_started = true;
                    return S_OK;
                  });
}

STDMETHODIMP CSCThreadData::saveIntStorage(IStorage* pStg, DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSCThreadData::saveIntStorage", .result = pdwRet, .inputs = {pStg},
                   .outputsUsed = 0, .inputsUsed = 1, .checkedHolder = nullptr, .source = kThreadDataSource,
                   .zero = ComZero::None},
                  [&](TraceCtx& ctx) -> HRESULT {
                    // Tested first because m_pChecker is dereferenced below and is null once the
                    // request is revoked.
                    if (isRevoked()) {
                      traceAt(ctx, TRACE_NOTE, __LINE__, "Update was revoked, data is not stored");
                      *pdwRet = m_revokedCode != 0 ? m_revokedCode : kNotStored;
                      return S_OK;
                    }
                    // Held for the whole store: the host may drop its last reference to the
                    // checker inside a notification the store sends.
                    const CComPtr<IMC_SymbolCheckerInit> checker(static_cast<IMC_SymbolCheckerInit*>(m_pChecker));
                    return checker->saveIntStorage(pStg, pdwRet);
                  });
}
