// The host's notification service of a simulated project (CHostProject::notificationService), as the
// objects' contexts offer it: subscriptions to project notifications (IMC_NotifySubscribe, by
// object type or by id list, delivered to an IMC_Notify sink) and to internal signals
// (IMC_InternalSignalSubscribe, by id list, delivered to an IMC_InternalSignal sink), and the
// raising of internal signals (IMC_InternalSignal: an object signals through its context).
//
// The host sends what tests tell it to (notify) and what objects raise (raiseSignal), in its
// own format: dwSource 0; a link event's ids {source, destination}, a rename's {object}. An
// event reaches each sink whose live subscription of that class covers it, once per sink, in
// the order of the sinks' first matching cookies: a subscription by id list covers an event
// that names one of its ids, one by type an event whose first object is of that type in the
// project. Sinks are held while subscribed and called outside the service's lock, so a sink may
// subscribe and cancel while it is being notified.
//
// Cookies count up from 1 and are never reused. A cookie the service does not hold answers
// kUnknownSubscription.
//
// Threads: of the multithreaded model (records guarded); the sinks are called on the thread
// that sends or raises.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "hostif/host_objects.h"
#include "hostif/notify_subscribe.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

class CHostProject;

// unsubscribe of a cookie that names no live subscription.
inline constexpr DWORD kUnknownSubscription = 0x0D;

// One subscription as the service received it.
struct Subscription {
  enum class Kind { ByType, ByIdList, Signal };
  DWORD cookie = 0;
  Kind kind = Kind::ByIdList;
  DWORD eventClass = 0;
  GUID type{};             // ByType
  std::vector<GUID> ids;   // ByIdList and Signal, as given
  DWORD clientKind = 0;    // Signal
  bool cancelled = false;
};

// One event handed to one sink, with the sink's answer.
struct Delivery {
  DWORD eventClass = 0;
  std::vector<GUID> ids;
  DWORD cookie = 0;  // the sink's first subscription that matched
  bool signal = false;
  HRESULT answer = S_OK;
};

class CHostNotificationService : public CComObjectRootEx<CComMultiThreadModel>,
                                 public IMC_NotifySubscribe,
                                 public IMC_InternalSignalSubscribe,
                                 public IMC_InternalSignal {
 public:
  BEGIN_COM_MAP(CHostNotificationService)
    COM_INTERFACE_ENTRY(IMC_NotifySubscribe)
    COM_INTERFACE_ENTRY(IMC_InternalSignalSubscribe)
    COM_INTERFACE_ENTRY(IMC_InternalSignal)
  END_COM_MAP()

  // The project whose object types the subscriptions by type match (no reference; the project
  // clears it when it goes).
  void setProject(const CHostProject* project);

  // ---- sending ----
  // The host's notification of `eventClass` about `ids` to the sinks it covers; their answers
  // in delivery order.
  std::vector<HRESULT> notify(DWORD eventClass, const std::vector<GUID>& ids);

  // ---- answers ----
  // Subscriptions of `eventClass` (notifications or signals) answer hr and result word `result`
  // from now on, making nothing; S_OK with 0 ends it.
  void failSubscribe(DWORD eventClass, HRESULT hr, DWORD result);
  // The cancellation of `cookie` answers hr and `result`, cancelling nothing; S_OK with 0 ends it.
  void failUnsubscribe(DWORD cookie, HRESULT hr, DWORD result);

  // ---- records ----
  // Every subscription made, in cookie order (cancelled ones marked).
  std::vector<Subscription> subscriptions() const;
  // The live subscriptions of one class.
  std::vector<Subscription> live(DWORD eventClass) const;
  // The cookies asked to be cancelled, in order (also those refused).
  std::vector<DWORD> cancellations() const;
  std::vector<Delivery> deliveries() const;

  // ---- IMC_NotifySubscribe ----
  STDMETHOD(reservedSubscribe1)(DWORD* pdwRet) override;
  STDMETHOD(subscribeByClassAndType)(DWORD nfClass, GUID typeID, IMC_Notify* pSink, DWORD* pCookie,
                                     DWORD* pdwRet) override;
  STDMETHOD(reservedSubscribe3)(DWORD* pdwRet) override;
  STDMETHOD(subscribeByClassAndIDList)(DWORD nfClass, DWORD count, const GUID* ids, IMC_Notify* pSink,
                                       DWORD* pCookie, DWORD* pdwRet) override;
  STDMETHOD(unsubscribe)(DWORD cookie, DWORD* pdwRet) override;
  // ---- IMC_InternalSignalSubscribe (its unsubscribe is the same as above: one cookie space) ----
  STDMETHOD(reservedSignalSubscribe1)(DWORD* pdwRet) override;
  STDMETHOD(reservedSignalSubscribe2)(DWORD* pdwRet) override;
  STDMETHOD(subscribeByIDList)(DWORD sigClass, DWORD count, const GUID* ids, DWORD clientKind,
                               IMC_InternalSignal* pSink, DWORD reserved, DWORD* pCookie, DWORD* pdwRet) override;
  STDMETHOD(reservedSignalSubscribe4)(DWORD* pdwRet) override;
  // ---- IMC_InternalSignal: an object raises a signal; delivered to the signal subscribers ----
  STDMETHOD(raiseSignal)(DWORD sigClass, DWORD count, const GUID* ids) override;
  STDMETHOD(raiseSignalFrom)(DWORD sigClass, GUID origin, DWORD count, const GUID* ids) override;

 private:
  struct Entry {
    Subscription record;
    CComPtr<IMC_Notify> notifySink;
    CComPtr<IMC_InternalSignal> signalSink;
  };
  // Records a new subscription unless failSubscribe refuses its class; the caller holds m_mutex.
  HRESULT add(Entry entry, DWORD* pCookie, DWORD* pdwRet);
  // Whether the entry covers an event of the class about the ids; the caller holds m_mutex.
  bool covers(const Entry& entry, DWORD eventClass, const std::vector<GUID>& ids, bool signal) const;
  // Hands the event to each covered sink once, outside the lock.
  std::vector<HRESULT> deliver(DWORD eventClass, const std::vector<GUID>& ids, bool signal);

  mutable std::mutex m_mutex;
  const CHostProject* m_project = nullptr;           // guarded
  std::map<DWORD, Entry> m_entries;                  // guarded: by cookie
  DWORD m_nextCookie = 1;                            // guarded
  std::map<DWORD, std::pair<HRESULT, DWORD>> m_subscribeFailures;    // guarded: by class
  std::map<DWORD, std::pair<HRESULT, DWORD>> m_unsubscribeFailures;  // guarded: by cookie
  std::vector<DWORD> m_cancellations;                // guarded
  std::vector<Delivery> m_deliveries;                // guarded
};

}  // namespace testhost
