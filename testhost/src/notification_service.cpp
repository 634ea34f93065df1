/*
 * Keeps event and signal subscriptions and delivers each event to the sinks that match.
 * Subscribing goes through add, which gives out the cookie that unsubscribe later takes; notify
 * and raiseSignal both go through deliver, which picks its targets with covers. m_mutex guards the
 * entries, the preset failures and the history lists, but is not held while a sink is called.
 * Cancelled entries stay listed with a flag, so past subscriptions can still be read.
 */
#include "testhost/notification_service.h"

#include <algorithm>
#include <utility>

#include "testhost/project.h"

namespace testhost {

// A null project is allowed; ByType subscriptions then match nothing, as covers can't look up an
// object's type.
void CHostNotificationService::setProject(const CHostProject* project) {
  std::lock_guard lock(m_mutex);
  m_project = project;
}

std::vector<HRESULT> CHostNotificationService::notify(DWORD eventClass, const std::vector<GUID>& ids) {
  return deliver(eventClass, ids, false);
}

// The failure applies to every later subscription for this class until S_OK with 0 clears it.
// HRESULT and result are separate: S_OK with 5 makes the subscribe call succeed at COM level while
// *pdwRet is 5.
void CHostNotificationService::failSubscribe(DWORD eventClass, HRESULT hr, DWORD result) {
  std::lock_guard lock(m_mutex);
  if (hr == S_OK && result == 0)
    m_subscribeFailures.erase(eventClass);
  else
    m_subscribeFailures[eventClass] = {hr, result};
}

// Keyed by cookie, not by event class. While a failure is set, the subscription stays active, as
// unsubscribe returns before it marks the entry.
void CHostNotificationService::failUnsubscribe(DWORD cookie, HRESULT hr, DWORD result) {
  std::lock_guard lock(m_mutex);
  if (hr == S_OK && result == 0)
    m_unsubscribeFailures.erase(cookie);
  else
    m_unsubscribeFailures[cookie] = {hr, result};
}

std::vector<Subscription> CHostNotificationService::subscriptions() const {
  std::lock_guard lock(m_mutex);
  std::vector<Subscription> all;
  for (const auto& [cookie, entry] : m_entries) all.push_back(entry.record);
  return all;
}

std::vector<Subscription> CHostNotificationService::live(DWORD eventClass) const {
  // subscriptions() takes m_mutex itself, so it isn't locked here; the filtering works on the
  // copy.
  std::vector<Subscription> found = subscriptions();
  std::erase_if(found, [&](const Subscription& s) { return s.cancelled || s.eventClass != eventClass; });
  return found;
}

std::vector<DWORD> CHostNotificationService::cancellations() const {
  std::lock_guard lock(m_mutex);
  return m_cancellations;
}

std::vector<Delivery> CHostNotificationService::deliveries() const {
  std::lock_guard lock(m_mutex);
  return m_deliveries;
}

// The caller must hold m_mutex. On a preset failure nothing is stored, no cookie is used up and
// *pCookie is left untouched.
HRESULT CHostNotificationService::add(Entry entry, DWORD* pCookie, DWORD* pdwRet) {
  if (const auto failure = m_subscribeFailures.find(entry.record.eventClass); failure != m_subscribeFailures.end()) {
    *pdwRet = failure->second.second;
    return failure->second.first;
  }
  entry.record.cookie = m_nextCookie++;
  *pCookie = entry.record.cookie;
  *pdwRet = 0;
  m_entries.emplace(entry.record.cookie, std::move(entry));
  return S_OK;
}

bool CHostNotificationService::covers(const Entry& entry, DWORD eventClass, const std::vector<GUID>& ids,
                                      bool signal) const {
  const Subscription& s = entry.record;
  if (s.cancelled || s.eventClass != eventClass || (s.kind == Subscription::Kind::Signal) != signal) return false;
  if (s.kind == Subscription::Kind::ByType) {
    ProjectObject object;
    // Only the first ID decides here: if its object has another type, the event is not matched
    // even when a later ID would fit.
    return !ids.empty() && m_project != nullptr && m_project->object(ids.front(), object) && object.type == s.type;
  }
  // One shared ID is enough: a subscription to {A, B} matches an event for {B, C}. An empty list
  // on either side matches nothing.
  return std::any_of(ids.begin(), ids.end(),
                     [&](const GUID& id) { return std::find(s.ids.begin(), s.ids.end(), id) != s.ids.end(); });
}

std::vector<HRESULT> CHostNotificationService::deliver(DWORD eventClass, const std::vector<GUID>& ids, bool signal) {
  struct Target {
    DWORD cookie;
    // These references keep the sinks alive after the lock is released, even if unsubscribe drops
    // the entry's own meanwhile.
    CComPtr<IMC_Notify> notifySink;
    CComPtr<IMC_InternalSignal> signalSink;
  };
  std::vector<Target> targets;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& item : m_entries) {
      const Entry& entry = item.second;
      if (!covers(entry, eventClass, ids, signal)) continue;
      // A sink with several matching subscriptions is called once, and the delivery is logged
      // under the cookie of the first match.
      const bool known = std::any_of(targets.begin(), targets.end(), [&](const Target& t) {
        return t.notifySink == entry.notifySink && t.signalSink == entry.signalSink;
      });
      if (!known) targets.push_back({item.first, entry.notifySink, entry.signalSink});
    }
  }
  const DWORD count = static_cast<DWORD>(ids.size());
  std::vector<HRESULT> answers;
  // The sinks are called without m_mutex, so they may subscribe or unsubscribe from within the
  // call. The targets are fixed by then, so a sink cancelled during the round can still be called.
  for (const Target& target : targets) {
    const HRESULT hr = signal ? target.signalSink->raiseSignal(eventClass, count, ids.data())
                              : target.notifySink->onNotifyEvent(0, eventClass, count, ids.data());
    answers.push_back(hr);
    std::lock_guard lock(m_mutex);
    m_deliveries.push_back({eventClass, ids, target.cookie, signal, hr});
  }
  return answers;
}

// ---- IMC_NotifySubscribe ----

STDMETHODIMP CHostNotificationService::reservedSubscribe1(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostNotificationService::reservedSubscribe3(DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CHostNotificationService::subscribeByClassAndType(DWORD nfClass, GUID typeID, IMC_Notify* pSink,
                                                               DWORD* pCookie, DWORD* pdwRet) {
  if (pSink == nullptr || pCookie == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  Entry entry;
  entry.record.kind = Subscription::Kind::ByType;
  entry.record.eventClass = nfClass;
  entry.record.type = typeID;
  entry.notifySink = pSink;
  return add(std::move(entry), pCookie, pdwRet);
}

STDMETHODIMP CHostNotificationService::subscribeByClassAndIDList(DWORD nfClass, DWORD count, const GUID* ids,
                                                                 IMC_Notify* pSink, DWORD* pCookie, DWORD* pdwRet) {
  if ((ids == nullptr && count != 0) || pSink == nullptr || pCookie == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  Entry entry;
  entry.record.eventClass = nfClass;
  // A null ids gets here only with count 0, which gives an empty range.
  entry.record.ids.assign(ids, ids + count);
  entry.notifySink = pSink;
  return add(std::move(entry), pCookie, pdwRet);
}

STDMETHODIMP CHostNotificationService::unsubscribe(DWORD cookie, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  CComPtr<IMC_Notify> notifySink;  // released after the lock
  CComPtr<IMC_InternalSignal> signalSink;
  std::lock_guard lock(m_mutex);
  // Logged before the lookups, so failed and repeated attempts are listed too.
  m_cancellations.push_back(cookie);
  if (const auto failure = m_unsubscribeFailures.find(cookie); failure != m_unsubscribeFailures.end()) {
    *pdwRet = failure->second.second;
    return failure->second.first;
  }
  const auto it = m_entries.find(cookie);
  if (it == m_entries.end() || it->second.record.cancelled) {
    *pdwRet = kUnknownSubscription;
    return S_OK;
  }
  // The entry is kept for subscriptions() but gives up its sinks; covers rejects a cancelled entry
  // before its null sinks could be used. A second unsubscribe with this cookie gets
  // kUnknownSubscription.
  it->second.record.cancelled = true;
  notifySink = std::move(it->second.notifySink);
  signalSink = std::move(it->second.signalSink);
  *pdwRet = 0;
  return S_OK;
}

// ---- IMC_InternalSignalSubscribe ----

STDMETHODIMP CHostNotificationService::reservedSignalSubscribe1(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostNotificationService::reservedSignalSubscribe2(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostNotificationService::reservedSignalSubscribe4(DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CHostNotificationService::subscribeByIDList(DWORD sigClass, DWORD count, const GUID* ids,
                                                         DWORD clientKind, IMC_InternalSignal* pSink, DWORD /*reserved*/,
                                                         DWORD* pCookie, DWORD* pdwRet) {
  if ((ids == nullptr && count != 0) || pSink == nullptr || pCookie == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  Entry entry;
  entry.record.kind = Subscription::Kind::Signal;
  entry.record.eventClass = sigClass;
  entry.record.ids.assign(ids, ids + count);
  entry.record.clientKind = clientKind;
  entry.signalSink = pSink;
  return add(std::move(entry), pCookie, pdwRet);
}

// ---- IMC_InternalSignal ----

STDMETHODIMP CHostNotificationService::raiseSignal(DWORD sigClass, DWORD count, const GUID* ids) {
  if (ids == nullptr && count != 0) return E_POINTER;
  // The sinks' answers don't reach the caller; they can be read from deliveries().
  deliver(sigClass, std::vector<GUID>(ids, ids + count), true);
  return S_OK;
}

STDMETHODIMP CHostNotificationService::raiseSignalFrom(DWORD sigClass, GUID /*origin*/, DWORD count, const GUID* ids) {
  return raiseSignal(sigClass, count, ids);
}

}  // namespace testhost
