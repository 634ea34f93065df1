// CSCSignalHdl: the symbol checker's listener for changes of the project around its object. It
// holds every subscription the checker keeps with the host and keeps them in step with the
// processing unit (PU: the object whose mapping link, of link type 1, leads to the checker's
// object) and the PU's units (the destinations of the PU's other mapping links):
//
//   library renames        NfCl_RenameObject for every object of type ESTypeID_PrgLib_V2_0
//   own link creation      NfCl_CreateLink for the checker's own object
//   PU link creation       NfCl_CreateLink for the PU           (subscribeProcUnit)
//   PU link deletion       NfCl_DeleteLink for the PU           (subscribeProcUnit)
//   unit renames           NfCl_RenameObject for the PU's units (subscribeUnits)
//   library mapping        NfCl_LibMappingChanged for one object (subscribePckMapping)
//   interface signals      SigCl_SCInterfaceChanged for the used units (subscribeSignals)
//
// Host notifications arrive through IMC_Notify, signals of other checkers through
// IMC_InternalSignal; each relevant one goes on to CSymbolChecker::raiseSignal after the PU and
// unit bookkeeping. Renewing a subscription cancels the old one first; a failed cancellation
// keeps the old cookie and makes no new subscription.
//
// States: detached (no checker: events answer E_POINTER), attached without a PU, attached with
// a PU. initInstance with a context and a checker attaches; with nulls it cancels every
// subscription and detaches. The checker owns one reference; the host holds the sinks of
// the subscriptions, so a handler whose cancellation failed may outlive its checker, detached.
//
// Internal methods answer bare codes: 0, 0xFFFF (no context, or it lacks the host interface),
// or the DWORD result of the failing host call (0xFFFF when it gave none).
//
// Threads: single-threaded model; everything runs on the thread of the checker's apartment,
// where the host delivers its notifications synchronously.
#pragma once

#include <list>

#include "co/trace/context_holder.h"
#include "hostif/host_objects.h"
#include "hostif/notify_subscribe.h"
#include "platform/com_object.h"
#include "platform/guid.h"
#include "sc/sc_signal_subscriptions.h"

class CSymbolChecker;

class CSCSignalHdl : public CComObjectRootEx<CComSingleThreadModel>,
                     public CContextHolder,
                     public IMC_InternalSignal,
                     public IMC_Notify,
                     public IScSignalSubscriptions {
 public:
  BEGIN_COM_MAP(CSCSignalHdl)
    COM_INTERFACE_ENTRY(IMC_InternalSignal)
    COM_INTERFACE_ENTRY(IMC_Notify)
  END_COM_MAP()

  // Attaches to the checker and makes the first subscriptions (library renames, own link
  // creation, the PU's links, the PU's units); puId may be the null id. A null context or
  // checker cancels every subscription and detaches: the result of unsubscribe. A failure
  // leaves the handler attached with what it subscribed so far.
  DWORD initInstance(IMC_Context* pContext, CSymbolChecker* pChecker, const GUID& puId);
  // Subscribes SigCl_SCInterfaceChanged for the used units' ids (at least one). An existing
  // subscription is not cancelled here: the caller runs unsubscribeSignals first.
  DWORD subscribeSignals(DWORD count, const GUID* ids) override;
  // Cancels the SigCl_SCInterfaceChanged subscription; a failure keeps its cookie.
  DWORD unsubscribeSignals() override;
  // Renews the library-mapping subscription for `id`; the null id only cancels it.
  DWORD subscribePckMapping(const GUID& id) override;
  // Cancels every subscription: the signals first, then the notifications in a fixed order,
  // stopping at the first failure.
  DWORD unsubscribe();

  // ---- IMC_InternalSignal: passed on to the checker ----
  STDMETHOD(raiseSignal)(DWORD sigClass, DWORD count, const GUID* ids) override;
  STDMETHOD(raiseSignalFrom)(DWORD sigClass, GUID origin, DWORD count, const GUID* ids) override;
  // ---- IMC_Notify ----
  // Link events (two ids, {source, destination}) keep the PU and its units in step, then go on
  // to the checker like renames and library-mapping changes; other classes are answered S_OK.
  STDMETHOD(onNotifyEvent)(DWORD dwSource, DWORD code, DWORD count, const GUID* objIDs) override;

  // The bookkeeping, as it stands (for tests).
  bool attached() const { return m_pSC != nullptr; }
  const GUID& procUnitID() const { return m_puId; }
  const std::list<GUID>& unitList() const { return m_nameList; }

 protected:
  CSCSignalHdl() = default;
  ~CSCSignalHdl() override;

 private:
  // Renews the link subscriptions for m_puId (both cancellations first).
  DWORD subscribeProcUnit();
  // Rebuilds the unit list from the PU's mapping links, then subscribeUnits; a failed link
  // search answers its negative HRESULT as the code and leaves the subscription as it was.
  DWORD buildSubscribeUnits();
  // Renews the unit-rename subscription for the unit list; an empty list only cancels.
  DWORD subscribeUnits();
  // Cancels a notification subscription: 0 and the cookie 0, or the failure with the cookie kept.
  DWORD cancelNotification(DWORD& cookie, const char* callText);
  // cancelNotification when the cookie is set, else 0.
  DWORD cancelIfSet(DWORD& cookie, const char* callText);
  // Link bookkeeping of onNotifyEvent; S_OK when the event is dropped, else the checker's answer.
  HRESULT onLinkCreated(DWORD code, DWORD count, const GUID* ids);
  HRESULT onLinkDeleted(DWORD code, DWORD count, const GUID* ids);
  void detach();
  // A reference to the checker for one event: the host may drop its last one inside the calls
  // the event makes, and the event goes on in the checker.
  CComPtr<IUnknown> holdChecker() const;

  CSymbolChecker* m_pSC = nullptr;  // no reference: the checker owns the handler
  GUID m_puId{};
  DWORD m_cookieIfChangeSig = 0;
  DWORD m_cookieUnitName = 0;
  DWORD m_cookieLibName = 0;
  DWORD m_cookieCreateLink = 0;
  DWORD m_cookieCreateLinkOwn = 0;
  DWORD m_cookieDeleteLink = 0;
  DWORD m_cookiePckChanged = 0;
  std::list<GUID> m_nameList;  // the PU's units in the order found or announced; duplicates kept
};
