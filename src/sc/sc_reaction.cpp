// The checker's reaction to changes of the project around its object (raiseSignal) and the
// signal handler that passes them on (makeSignalHandler).
#include "base/progress/progress_dummy.h"
#include "co/com/co_smartptr.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "hostif/notify_subscribe.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker.h"

namespace {

constexpr const char* kReactionSource = "sc/scsymchk";
// Ids an event needs: {source, destination} of a link, {object} of a rename.
constexpr DWORD kLinkIdCount = 2;
constexpr DWORD kRenameIdCount = 1;
// A library's name among the used units.
constexpr const char* kLibrarySuffix = ".lib";

// Traces an id count other than the class needs; false when fewer ids came, which the reaction
// then leaves unread.
bool enoughIds(TraceCtx& ctx, DWORD count, DWORD needed) {
  if (count == needed) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "wrong number of ids for notification");
  return count > needed;
}

// A project-navigation call `fn(pdwRet)`: true when it succeeded; else `hr` is what the reaction
// answers: the call's HRESULT, S_OK when only its result word failed, E_FAIL for an exception.
template <class Fn>
bool navCall(TraceCtx& ctx, int line, const char* callText, HRESULT& hr, Fn&& fn) {
  DWORD dwRet = 0;
  hr = E_FAIL;
  return hostCall(ctx, line, callText, dwRet, [&] {
           hr = fn(&dwRet);
           return hr;
         }) == 0;
}

}  // namespace

bool CSymbolChecker::makeSignalHandler() {
  if (m_pSigHdl) return true;
  CComObject<CSCSignalHdl>* raw = nullptr;
  if (FAILED(CComObject<CSCSignalHdl>::CreateInstance(&raw))) return false;
  CComPtr<CComObject<CSCSignalHdl>> handler(raw);
  if (handler->initInstance(getIContext(), this, m_puId) != 0) {
    // The host holds the sinks of the subscriptions made so far, so releasing the handler would
    // not end it: it would stay attached to this checker. Detach it, cancelling them.
    handler->initInstance(nullptr, nullptr, GUID{});
    return false;
  }
  m_pSigHdl = handler;
  return true;
}

void CSymbolChecker::dropSignalHandler() {
  if (!m_pSigHdl) return;
  m_pSigHdl->initInstance(nullptr, nullptr, GUID{});
  m_pSigHdl.Release();
}

HRESULT CSymbolChecker::raiseSignal(DWORD sigClass, DWORD count, const GUID* ids) {
  return comFrame(static_cast<CSymbolCheckerBase*>(this),
                  {.function = "CSymbolChecker::raiseSignal", .inputs = {ids}, .inputsUsed = 1,
                   .resultRequired = false, .checkedHolder = static_cast<const CContextHolder*>(this),
                   .source = kReactionSource},
                  [&](TraceCtx& ctx) -> HRESULT {
                    CComQIPtr<IMC_ProjectNavigate> spIPrjNav(getContext());
                    if (!spIPrjNav) {
                      traceAt(ctx, TRACE_ERROR, __LINE__, "no IMC_ProjectNavigate");
                      return S_OK;
                    }
                    switch (sigClass) {
                      case NfCl_CreateLink:
                        return reactToLinkCreated(ctx, spIPrjNav, count, ids);
                      case NfCl_DeleteLink:
                        return reactToLinkDeleted(ctx, count, ids);
                      case NfCl_RenameObject:
                        return reactToRename(ctx, spIPrjNav, count, ids);
                      case NfCl_LibMappingChanged:
                      case SigCl_SCInterfaceChanged:
                        return recompile(ctx);
                      default:
                        traceAt(ctx, TRACE_ERROR, __LINE__, "unhandled signal");
                        return S_OK;
                    }
                  });
}

HRESULT CSymbolChecker::reactToLinkCreated(TraceCtx& ctx, IMC_ProjectNavigate* pNav, DWORD count, const GUID* ids) {
  if (!enoughIds(ctx, count, kLinkIdCount)) return S_OK;
  const GUID source = ids[0];
  const GUID destination = ids[1];
  HRESULT hr = S_OK;
  if (destination == getObjectID()) {
    // The object was mapped into a PU: the PU's super object is the new parent.
    m_puId = source;
    if (!navCall(ctx, __LINE__, "spIPrjNav->getSuperObject(m_puId(), &m_parentID.getIDRef(), &dwRet)", hr,
                 [&](DWORD* pdwRet) { return pNav->getSuperObject(m_puId, &m_parentID, pdwRet); }))
      return hr;
    setParentObjCl();
    return recompile(ctx);
  }
  CSmartCoTaskMemFree<char> spObjName;
  if (!navCall(ctx, __LINE__, "spIPrjNav->getObjectNameByID(pObjIdList[1], &spObjName, &dwRet)", hr,
               [&](DWORD* pdwRet) { return pNav->getObjectNameByID(destination, &spObjName, pdwRet); }))
    return hr;
  const auto unit = m_usedUnits.find(String(spObjName.get()));
  if (unit == m_usedUnits.end()) return S_OK;
  unit->second = destination;
  return recompile(ctx);
}

HRESULT CSymbolChecker::reactToLinkDeleted(TraceCtx& ctx, DWORD count, const GUID* ids) {
  if (!enoughIds(ctx, count, kLinkIdCount)) return S_OK;
  const GUID destination = ids[1];
  if (destination == getObjectID()) {
    // Without a PU the scope waits for the next mapping; nothing to compile against meanwhile.
    m_puId = GUID{};
    m_parentID = GUID{};
    return S_OK;
  }
  for (auto& [name, id] : m_usedUnits) {
    if (id != destination) continue;
    id = GUID{};
    return recompile(ctx);
  }
  return S_OK;
}

HRESULT CSymbolChecker::reactToRename(TraceCtx& ctx, IMC_ProjectNavigate* pNav, DWORD count, const GUID* ids) {
  if (!enoughIds(ctx, count, kRenameIdCount)) return S_OK;
  const GUID object = ids[0];
  HRESULT hr = S_OK;
  CSmartCoTaskMemFree<char> spObjName;
  if (!navCall(ctx, __LINE__, "spIPrjNav->getObjectNameByID(pObjIdList[0], &spObjName, &dwRet)", hr,
               [&](DWORD* pdwRet) { return pNav->getObjectNameByID(object, &spObjName, pdwRet); }))
    return hr;
  String newName(spObjName.get());
  if (object == getObjectID()) {
    // Kept in lower case, as initInstance keeps it.
    m_objName = newName;
    m_objName.downcase();
    return S_OK;
  }
  LONG objCl = 0;
  if (!navCall(ctx, __LINE__, "spIPrjNav->getObjClass(pObjIdList[0], &objCl, &dwRet)", hr,
               [&](DWORD* pdwRet) { return pNav->getObjClass(object, &objCl, pdwRet); }))
    return hr;
  if (objCl == kPmObjClLib) newName += kLibrarySuffix;
  const auto renamed = m_usedUnits.find(newName);
  if (renamed != m_usedUnits.end()) renamed->second = object;
  // The entry under the old name no longer names the object.
  for (auto it = m_usedUnits.begin(); it != m_usedUnits.end(); ++it) {
    if (it == renamed || it->second != object) continue;
    it->second = GUID{};
    return recompile(ctx);
  }
  return renamed != m_usedUnits.end() ? recompile(ctx) : S_OK;
}

HRESULT CSymbolChecker::recompile(TraceCtx& ctx) {
  CComObject<CProcessProgressDummy>* pCB = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = CComObject<CProcessProgressDummy>::CreateInstance(&pCB);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling CComObject<CProcessProgressDummy>::CreateInstance(&pCB)");
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling CComObject<CProcessProgressDummy>::CreateInstance(&pCB) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return hr;
  }
  // Nobody waits for the compile: its progress and completion go to this callback.
  CComPtr<IMC_ProcessProgress> spICB(pCB);
  DWORD dwRet = 0;
  hr = E_FAIL;
  hostCall(ctx, __LINE__, "updateTempSource(m_spTempSource, spICB, &dwRet)", dwRet, [&] {
    hr = updateTempSource(m_spTempSource, spICB, &dwRet);
    return hr;
  });
  return FAILED(hr) ? hr : S_OK;
}
