/*
 * Subscribes a symbol checker with the host for renames, link changes and library-mapping changes,
 * and hands the resulting events on to it. initInstance stores context, checker and PU and then
 * makes the first subscriptions. From there on onNotifyEvent keeps them current: an accepted link
 * event changes m_puId or m_nameList and renews what depends on them before the checker is told. A
 * cookie member other than 0 stands for a live subscription, and cancelling works from that. The
 * host is reached through the stored context, so subscriptions have to be cancelled before detach
 * clears it.
 */
#include "sc/sc_signal_hdl.h"

#include <algorithm>
#include <vector>

#include "bo/Lnk/link_helper.h"
#include "co/com/co_smartptr.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "platform/variant.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker.h"

namespace {

constexpr const char* kSigHdlSource = "sc/scsighdl";
// Link events carry {source, destination}.
constexpr DWORD kLinkEventIds = 2;
// The PU's mapping links: links of type 1, searched by source and type.
constexpr DWORD kMappingLinkType = 1;
constexpr DWORD kMappingLinkMask = QVX_LINKMASK_FIRST | QVX_LINKMASK_TYPE;

}  // namespace

CSCSignalHdl::~CSCSignalHdl() {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::~CSCSignalHdl");
  guardCall(ctx, [&] {
    // The order matters: unsubscribe queries the host interfaces from the context, and detach sets
    // that context to null. The other way round, each set cookie would fail with kScInternal and
    // its subscription would stay with the host.
    unsubscribe();
    detach();
  });
}

void CSCSignalHdl::detach() {
  setContext(nullptr);
  m_pSC = nullptr;
  m_puId = GUID{};
}

DWORD CSCSignalHdl::initInstance(IMC_Context* pContext, CSymbolChecker* pChecker, const GUID& puId) {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::initInstance");
  if (pContext == nullptr || pChecker == nullptr) {
    // The code is kept across detach so that the caller learns of a failed cancellation. The
    // handler detaches in either case, so late events find m_pSC null and are refused.
    const DWORD code = unsubscribe();
    detach();
    return code;
  }
  // All three members are set before the first subscription, because the helpers called below read
  // the context and m_puId from the object and not from parameters.
  setContext(pContext);
  m_pSC = pChecker;
  m_puId = puId;
  CComQIPtr<IMC_NotifySubscribe> spINfSub(getContext());
  if (!spINfSub) return kScInternal;
  IMC_Notify* spINotify = this;
  DWORD dwRet = 0;
  // A failure at this or a later step returns at once without undoing the earlier ones. Their
  // cookies are stored already, so a later unsubscribe can still cancel them.
  if (const DWORD code = hostCall(ctx, __LINE__,
                                  "spINfSub->subscribeByClassAndType(NfCl_RenameObject, ESTypeID_PrgLib_V2_0, "
                                  "spINotify, &m_cookieLibName, &dwRet)",
                                  dwRet,
                                  [&] {
                                    return spINfSub->subscribeByClassAndType(NfCl_RenameObject, ESTypeID_PrgLib_V2_0,
                                                                             spINotify, &m_cookieLibName, &dwRet);
                                  });
      code != 0)
    return code;
  // Watching the checker's own object as a link destination is what reveals a new PU: while no PU
  // is known, there is no PU id whose links could announce it.
  const GUID ownId = m_pSC->getObjectID();
  if (const DWORD code = hostCall(ctx, __LINE__,
                                  "spINfSub->subscribeByClassAndIDList(NfCl_CreateLink, 1, "
                                  "&m_pSC->getObjectID().getIDRef(), spINotify, &m_cookieCreateLinkOwn, &dwRet)",
                                  dwRet,
                                  [&] {
                                    return spINfSub->subscribeByClassAndIDList(NfCl_CreateLink, 1, &ownId, spINotify,
                                                                               &m_cookieCreateLinkOwn, &dwRet);
                                  });
      code != 0)
    return code;
  if (const DWORD code = subscribeProcUnit(); code != 0) return code;
  return buildSubscribeUnits();
}

// Ends one notification subscription. The cookie comes in by reference, so setting it to 0 changes
// the member itself. This method does not test for 0; cancelIfSet and unsubscribe do that before
// they call it. The interface signal does not pass through here, since it belongs to
// IMC_InternalSignalSubscribe.
DWORD CSCSignalHdl::cancelNotification(DWORD& cookie, const char* callText) {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::unsubscribe");
  CComQIPtr<IMC_NotifySubscribe> spINfSub(getContext());
  if (!spINfSub) return kScInternal;
  DWORD dwRet = 0;
  const DWORD code = hostCall(ctx, __LINE__, callText, dwRet, [&] { return spINfSub->unsubscribe(cookie, &dwRet); });
  if (code == 0) cookie = 0;
  return code;
}

DWORD CSCSignalHdl::cancelIfSet(DWORD& cookie, const char* callText) {
  return cookie != 0 ? cancelNotification(cookie, callText) : 0;
}

DWORD CSCSignalHdl::subscribeProcUnit() {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::subscribeProcUnit");
  CComQIPtr<IMC_NotifySubscribe> spINfSub(getContext());
  if (!spINfSub) return kScInternal;
  IMC_Notify* spINotify = this;
  DWORD dwRet = 0;
  // Both old subscriptions go before either new one is made. With cookies 7 and 9, a successful
  // first and a failed second cancellation leave 0 and 9 and end the method; the next attempt
  // skips the first and retries only 9.
  if (const DWORD code = cancelIfSet(m_cookieCreateLink, "spINfSub->unsubscribe(m_cookieCreateLink, &dwRet)"))
    return code;
  if (const DWORD code = cancelIfSet(m_cookieDeleteLink, "spINfSub->unsubscribe(m_cookieDeleteLink, &dwRet)"))
    return code;
  if (const DWORD code = hostCall(ctx, __LINE__,
                                  "spINfSub->subscribeByClassAndIDList(NfCl_CreateLink, 1, &m_puId.getIDRef(), "
                                  "spINotify, &m_cookieCreateLink, &dwRet)",
                                  dwRet,
                                  [&] {
                                    return spINfSub->subscribeByClassAndIDList(NfCl_CreateLink, 1, &m_puId, spINotify,
                                                                               &m_cookieCreateLink, &dwRet);
                                  }))
    return code;
  return hostCall(ctx, __LINE__,
                  "spINfSub->subscribeByClassAndIDList(NfCl_DeleteLink, 1, &m_puId.getIDRef(), spINotify, "
                  "&m_cookieDeleteLink, &dwRet)",
                  dwRet, [&] {
                    return spINfSub->subscribeByClassAndIDList(NfCl_DeleteLink, 1, &m_puId, spINotify,
                                                               &m_cookieDeleteLink, &dwRet);
                  });
}

DWORD CSCSignalHdl::buildSubscribeUnits() {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::buildSubscribeUnits");
  CComQIPtr<IMC_Link> spILink(getContext());
  if (!spILink) return kScInternal;
  // The list is rebuilt from nothing, so units of an earlier PU cannot remain in it. m_puId must
  // already hold the new PU when this runs.
  m_nameList.clear();
  // Only first and type are filled in, the two fields that kMappingLinkMask selects for the
  // search. The variant is initialised so that it is a valid empty one when the host sees it.
  QVX_LinkData lkData{};
  lkData.first = m_puId;
  lkData.type = kMappingLinkType;
  VariantInit(&lkData.data);
  DWORD count = 0;
  CSmartCoTaskMemFree<DWORD> spLinkLst;
  const char* callText =
      "spILink->findLinks(lkData, static_cast<DWORD>(( 0x1UL ) | ( 0x8UL )), &spLinkLst.changeSize(), "
      "&spLinkLst.changePtr())";
  // Starting from E_FAIL sends an exception into the failure branch below, because hr is then
  // never assigned. Such a case is traced twice, once as an exception and once as an error.
  HRESULT hr = E_FAIL;
  try {
    hr = spILink->findLinks(lkData, kMappingLinkMask, &count, &spLinkLst);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling %s", callText);
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s)", callText, static_cast<unsigned>(hr),
            HResultText(hr).c_str());
    return static_cast<DWORD>(hr);
  }
  CLinkHelper links(m_puId, getContext(), 0);
  // The pointer test covers a host that reports a count but delivers no array; the list then stays
  // empty.
  for (DWORD i = 0; i < count && spLinkLst.get() != nullptr; ++i) {
    GUID unit{};
    // A link whose object cannot be resolved is left out, and the others still count. With three
    // links and a failure on the second, two units are subscribed.
    if (links.getObjectID(spLinkLst.get()[i], unit) == 0) m_nameList.push_back(unit);
  }
  return subscribeUnits();
}

DWORD CSCSignalHdl::subscribeUnits() {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::subscribeUnits");
  CComQIPtr<IMC_NotifySubscribe> spINfSub(getContext());
  if (!spINfSub) return kScInternal;
  // The host takes the ids as one fixed list per subscription, so adding or removing a single unit
  // means cancelling the old subscription and making a new one from the whole list.
  if (const DWORD code = cancelIfSet(m_cookieUnitName, "spINfSub->unsubscribe(m_cookieUnitName, &dwRet)"))
    return code;
  if (m_nameList.empty()) return 0;
  // The host call wants a contiguous array, which a std::list cannot give. The copy lives until
  // the call has returned.
  const std::vector<GUID> spIDList(m_nameList.begin(), m_nameList.end());
  IMC_Notify* spINotify = this;
  DWORD dwRet = 0;
  return hostCall(ctx, __LINE__,
                  "spINfSub->subscribeByClassAndIDList(NfCl_RenameObject, m_nameList.size(), spIDList.get(), "
                  "spINotify, &m_cookieUnitName, &dwRet)",
                  dwRet, [&] {
                    return spINfSub->subscribeByClassAndIDList(NfCl_RenameObject, static_cast<DWORD>(spIDList.size()),
                                                               spIDList.data(), spINotify, &m_cookieUnitName, &dwRet);
                  });
}

DWORD CSCSignalHdl::subscribePckMapping(const GUID& id) {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::subscribePckMapping");
  CComQIPtr<IMC_NotifySubscribe> spINfSub(getContext());
  if (!spINfSub) return kScInternal;
  // The old mapping is cancelled before the null id is tested, which is how a null id ends the
  // subscription without making a new one.
  if (const DWORD code = cancelIfSet(m_cookiePckChanged, "spINfSub->unsubscribe(m_cookiePckChanged, &dwRet)"))
    return code;
  if (id == GUID{}) return 0;
  IMC_Notify* spINotify = this;
  DWORD dwRet = 0;
  return hostCall(ctx, __LINE__,
                  "spINfSub->subscribeByClassAndIDList(NfCl_LibMappingChanged, 1, &tmpId, spINotify, "
                  "&m_cookiePckChanged, &dwRet)",
                  dwRet, [&] {
                    return spINfSub->subscribeByClassAndIDList(NfCl_LibMappingChanged, 1, &id, spINotify,
                                                               &m_cookiePckChanged, &dwRet);
                  });
}

// The new cookie is written over m_cookieIfChangeSig. If an old subscription were still live at
// that moment, its cookie would be lost and nothing here could cancel it any more; hence the need
// for unsubscribeSignals beforehand.
DWORD CSCSignalHdl::subscribeSignals(DWORD count, const GUID* ids) {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::subscribeSignals");
  CComQIPtr<IMC_InternalSignalSubscribe> spISigSub(getContext());
  if (!spISigSub) return kScInternal;
  IMC_InternalSignal* spISig = this;
  DWORD dwRet = 0;
  return hostCall(ctx, __LINE__,
                  "spISigSub->subscribeByIDList(SigCl_SCInterfaceChanged, nSize, pIdList, SigClient_Unknown, spISig, "
                  "0, &m_cookieIfChangeSig, &dwRet)",
                  dwRet, [&] {
                    return spISigSub->subscribeByIDList(SigCl_SCInterfaceChanged, count, ids, SigClient_Unknown,
                                                        spISig, 0, &m_cookieIfChangeSig, &dwRet);
                  });
}

DWORD CSCSignalHdl::unsubscribeSignals() {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::unsubscribeSignals");
  // Tested before the context is queried, so a handler that has no signal subscription answers 0
  // even when it is detached.
  if (m_cookieIfChangeSig == 0) return 0;
  CComQIPtr<IMC_InternalSignalSubscribe> spISigSub(getContext());
  if (!spISigSub) return kScInternal;
  DWORD dwRet = 0;
  const DWORD code = hostCall(ctx, __LINE__, "spISigSub->unsubscribe(m_cookieIfChangeSig, &dwRet)", dwRet,
                              [&] { return spISigSub->unsubscribe(m_cookieIfChangeSig, &dwRet); });
  if (code == 0) m_cookieIfChangeSig = 0;
  return code;
}

DWORD CSCSignalHdl::unsubscribe() {
  DWORD code = unsubscribeSignals();
  // The table holds pointers to the members, so a successful cancellation clears the real cookie.
  // A new cookie member has to be added here too, or its subscription would survive unsubscribe.
  const std::pair<DWORD*, const char*> cookies[] = {
      {&m_cookieUnitName, "spINfSub->unsubscribe(m_cookieUnitName, &dwRet)"},
      {&m_cookieLibName, "spINfSub->unsubscribe(m_cookieLibName, &dwRet)"},
      {&m_cookieCreateLink, "spINfSub->unsubscribe(m_cookieCreateLink, &dwRet)"},
      {&m_cookieCreateLinkOwn, "spINfSub->unsubscribe(m_cookieCreateLinkOwn, &dwRet)"},
      {&m_cookieDeleteLink, "spINfSub->unsubscribe(m_cookieDeleteLink, &dwRet)"},
      {&m_cookiePckChanged, "spINfSub->unsubscribe(m_cookiePckChanged, &dwRet)"}};
  for (const auto& [cookie, callText] : cookies) {
    if (*cookie == 0) continue;
    code = cancelNotification(*cookie, callText);
    // Cookies cancelled before the failure are 0 by now and the rest are untouched, so calling
    // unsubscribe again skips the finished ones and resumes with the one that failed.
    if (code != 0) return code;
  }
  return code;
}

// ---- events ----

STDMETHODIMP CSCSignalHdl::raiseSignal(DWORD sigClass, DWORD count, const GUID* ids) {
  return comFrame(this,
                  {.function = "CSCSignalHdl::raiseSignal", .resultRequired = false, .source = kSigHdlSource},
                  [&](TraceCtx&) -> HRESULT {
                    if (m_pSC == nullptr) return E_POINTER;
                    // Held in a local until the lambda returns, so the checker stays alive for the
                    // whole of its own raiseSignal.
                    const CComPtr<IUnknown> checker = holdChecker();
                    return m_pSC->raiseSignal(sigClass, count, ids);
                  });
}

// The origin is dropped: the checker gets the same call whether or not the sender named itself.
STDMETHODIMP CSCSignalHdl::raiseSignalFrom(DWORD sigClass, GUID /*origin*/, DWORD count, const GUID* ids) {
  return raiseSignal(sigClass, count, ids);
}

STDMETHODIMP CSCSignalHdl::onNotifyEvent(DWORD /*dwSource*/, DWORD code, DWORD count, const GUID* objIDs) {
  return comFrame(this,
                  {.function = "CSCSignalHdl::onNotifyEvent", .inputs = {objIDs}, .inputsUsed = 1,
                   .resultRequired = false, .checkedHolder = static_cast<const CContextHolder*>(this),
                   .source = kSigHdlSource},
                  [&](TraceCtx& ctx) -> HRESULT {
                    if (m_pSC == nullptr) return E_POINTER;
                    // Taken before the dispatch, so it also covers the host calls that the link
                    // handlers make before they reach the checker.
                    const CComPtr<IUnknown> checker = holdChecker();
                    // onLinkCreated and onLinkDeleted read ids[0] and ids[1] without a test of
                    // their own, so this check must stay ahead of the switch. A link event with
                    // one id, for example, is traced and answered S_OK, and neither the
                    // bookkeeping nor the checker sees it.
                    if ((code == NfCl_CreateLink || code == NfCl_DeleteLink) && count != kLinkEventIds) {
                      traceAt(ctx, TRACE_ERROR, __LINE__, "error in link information");
                      return S_OK;
                    }
                    switch (code) {
                      case NfCl_CreateLink:
                        return onLinkCreated(code, count, objIDs);
                      case NfCl_DeleteLink:
                        return onLinkDeleted(code, count, objIDs);
                      case NfCl_RenameObject:
                      case NfCl_LibMappingChanged:
                        return m_pSC->raiseSignal(code, count, objIDs);
                      default:
                        return S_OK;
                    }
                  });
}

CComPtr<IUnknown> CSCSignalHdl::holdChecker() const {
  return m_pSC != nullptr ? CComPtr<IUnknown>(m_pSC->GetUnknown()) : CComPtr<IUnknown>();
}

// Traces under the name of onNotifyEvent, its only caller, which has already made sure of the
// checker and of two ids.
HRESULT CSCSignalHdl::onLinkCreated(DWORD code, DWORD count, const GUID* ids) {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::onNotifyEvent");
  const GUID& source = ids[0];
  const GUID& destination = ids[1];
  // While a PU is known, only its own links count. With PU P, an event {Q, own object} is dropped;
  // a move to Q is followed when the deletion of {P, own object} comes first, since that resets
  // m_puId and the creation from Q then passes this test.
  if (m_puId != GUID{} && source != m_puId) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no mapping link from pu to unit");
    return S_OK;
  }
  if (destination == m_pSC->getObjectID()) {
    // The own object is mapped into a new PU: follow it and its units.
    m_puId = source;
    // m_puId is set first because both calls read it. Their results are not passed on: a failed
    // renewal does not keep the event from the checker.
    subscribeProcUnit();
    buildSubscribeUnits();
  } else {
    m_nameList.push_back(destination);
    subscribeUnits();
  }
  return m_pSC->raiseSignal(code, count, ids);
}

HRESULT CSCSignalHdl::onLinkDeleted(DWORD code, DWORD count, const GUID* ids) {
  TraceCtx ctx(kSigHdlSource, "CSCSignalHdl::onNotifyEvent");
  const GUID& source = ids[0];
  const GUID& destination = ids[1];
  if (source != m_puId) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no mapping link from pu to unit");
    return S_OK;
  }
  // The link to the own object decides about the PU as a whole, while a link to another object
  // concerns a single unit.
  if (destination == m_pSC->getObjectID()) {
    // The own object left its PU: no PU, no units until a new PU is announced.
    m_puId = GUID{};
    m_nameList.clear();
  } else {
    const auto unit = std::find(m_nameList.begin(), m_nameList.end(), destination);
    if (unit == m_nameList.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Unknown link");
      return S_OK;
    }
    // Only the first match goes, so duplicates are counted off one by one. From U, V, U a deletion
    // of U leaves V, U, and renames of U are still reported until its second link is deleted.
    m_nameList.erase(unit);
  }
  // Serves both branches: after the loss of the PU the list is empty and this only cancels,
  // otherwise it subscribes the units that remain.
  subscribeUnits();
  return m_pSC->raiseSignal(code, count, ids);
}
