// The project's notification service as objects reach it through their contexts: which
// subscriptions an event reaches, once per sink; cancelled subscriptions release their sinks;
// signals go to signal subscribers only; refusals configured by a test.
#include <gtest/gtest.h>

#include <vector>

#include "testhost/notification_service.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostNotificationService;
using testhost::CHostProject;

// Three objects of one project are the subjects: subscriptions are made through the context of
// kNfSubscriber, and events and signals name the objects they concern. A recording sink stands at
// the receiving end. Events are raised directly at the service, signals through an object's
// context, and the tests then compare what the sink recorded with what the service returned and
// logged. The service belongs to the project, so the fixture makes the project and its objects
// first.
const GUID kNfSubscriber{0x10, 0x5, 0x5, {1}};
const GUID kNfA{0x11, 0x5, 0x5, {1}};
const GUID kNfB{0x12, 0x5, 0x5, {1}};
const GUID kNfLibType{0x77, 0x5, 0x5, {2}};

// A sink of both kinds that records what reaches it.
class CRecordingNfSink : public CComObjectRootEx<CComMultiThreadModel>, public IMC_Notify, public IMC_InternalSignal {
 public:
  BEGIN_COM_MAP(CRecordingNfSink)
    COM_INTERFACE_ENTRY(IMC_Notify)
    COM_INTERFACE_ENTRY(IMC_InternalSignal)
  END_COM_MAP()
  STDMETHOD(onNotifyEvent)(DWORD dwSource, DWORD code, DWORD count, const GUID* ids) override {
    // The IDs are copied, because the caller's array need not outlive the call.
    events.push_back({code, std::vector<GUID>(ids, ids + count)});
    sources.push_back(dwSource);
    // notify returns the answers of the sinks it told, so this value shows up in its result.
    return answer;
  }
  STDMETHOD(raiseSignal)(DWORD sigClass, DWORD count, const GUID* ids) override {
    signals.push_back({sigClass, std::vector<GUID>(ids, ids + count)});
    return S_OK;
  }
  // Records nothing: a signal delivered by this way would be missing from signals.
  STDMETHOD(raiseSignalFrom)(DWORD, GUID, DWORD, const GUID*) override { return E_UNEXPECTED; }
  std::vector<std::pair<DWORD, std::vector<GUID>>> events;
  std::vector<std::pair<DWORD, std::vector<GUID>>> signals;
  std::vector<DWORD> sources;
  HRESULT answer = S_OK;
};

class NotificationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = testhost::make<CHostProject>();
    testhost::ProjectObject object;
    project->setObject(kNfSubscriber, object);
    // Set after kNfSubscriber was stored, so the type reaches kNfA alone; kNfB gets a fresh object
    // without it. The subscription by type depends on this difference.
    object.type = kNfLibType;
    project->setObject(kNfA, object);
    project->setObject(kNfB, testhost::ProjectObject{});
    subscribe = CComQIPtr<IMC_NotifySubscribe>(project->contextOf(kNfSubscriber));
    signalSubscribe = CComQIPtr<IMC_InternalSignalSubscribe>(project->contextOf(kNfSubscriber));
    ASSERT_TRUE(subscribe);
    ASSERT_TRUE(signalSubscribe);
    sink = testhost::make<CRecordingNfSink>();
    service = project->notificationService();
  }
  // Subscribes the fixture's sink to a class and a list of IDs and returns the cookie, which is
  // what unsubscribe takes. The result word starts at 7, so 0 must have been written by the call.
  DWORD byIds(DWORD eventClass, const std::vector<GUID>& ids) {
    DWORD cookie = 0;
    DWORD ret = 7;
    EXPECT_EQ(subscribe->subscribeByClassAndIDList(eventClass, static_cast<DWORD>(ids.size()), ids.data(), sink,
                                                   &cookie, &ret),
              S_OK);
    EXPECT_EQ(ret, 0u);
    return cookie;
  }

  CComPtr<CHostProject> project;
  CComPtr<CHostNotificationService> service;
  CComPtr<IMC_NotifySubscribe> subscribe;
  CComPtr<IMC_InternalSignalSubscribe> signalSubscribe;
  CComPtr<CRecordingNfSink> sink;
};

TEST_F(NotificationServiceTest, EventsReachCoveringSubscriptionsOncePerSink) {
  byIds(5, {kNfA});
  byIds(5, {kNfB, kNfA});  // covers the same events: the sink is told once
  DWORD cookie = 0;
  DWORD ret = 0;
  ASSERT_EQ(subscribe->subscribeByClassAndType(9, kNfLibType, sink, &cookie, &ret), S_OK);
  // One ID in common is enough: kNfA is in both lists of class 5. Both name the same sink, so
  // there is one answer and not two.
  EXPECT_EQ(service->notify(5, {kNfA, kNfSubscriber}), std::vector<HRESULT>{S_OK});
  EXPECT_TRUE(service->notify(6, {kNfA, kNfB}).empty());  // no subscription of that class
  EXPECT_TRUE(service->notify(5, {kNfSubscriber}).empty());
  EXPECT_EQ(service->notify(9, {kNfA}).size(), 1u);  // by type: kNfA is of the library type
  EXPECT_TRUE(service->notify(9, {kNfB}).empty());
  // Of the five events two arrive, the first of class 5 and the one of class 9 for kNfA.
  ASSERT_EQ(sink->events.size(), 2u);
  // The sink gets the whole list of the event, with kNfSubscriber, which no subscription names.
  EXPECT_EQ(sink->events[0].second, (std::vector<GUID>{kNfA, kNfSubscriber}));
  EXPECT_EQ(sink->sources, (std::vector<DWORD>{0, 0}));
  // Two subscriptions cover the first event; its delivery is logged under cookie 1.
  EXPECT_EQ(service->deliveries().front().cookie, 1u);
}

TEST_F(NotificationServiceTest, CancelledSubscriptionsReleaseTheirSinkAndStopDelivering) {
  sink->AddRef();
  // Release returns the references left, so the pair reads the count without changing it. This is
  // the count before the service holds the sink.
  const ULONG alone = sink->Release();
  const DWORD cookie = byIds(5, {kNfA});
  DWORD ret = 7;
  ASSERT_EQ(subscribe->unsubscribe(cookie, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  sink->AddRef();
  EXPECT_EQ(sink->Release(), alone);
  EXPECT_TRUE(service->notify(5, {kNfA}).empty());
  // Cancelling twice is no failed call; the result word tells that the cookie is no longer known.
  // The attempt is logged all the same, hence the cookie twice below.
  EXPECT_EQ(subscribe->unsubscribe(cookie, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kUnknownSubscription);
  EXPECT_EQ(service->cancellations(), (std::vector<DWORD>{cookie, cookie}));
}

TEST_F(NotificationServiceTest, SignalsRaisedThroughAContextReachSignalSubscribersOnly) {
  byIds(57, {kNfA});  // a notification subscription of the same class number
  DWORD cookie = 0;
  DWORD ret = 7;
  ASSERT_EQ(signalSubscribe->subscribeByIDList(57, 1, &kNfA, 3, sink, 0, &cookie, &ret), S_OK);
  CComQIPtr<IMC_InternalSignal> raiser(project->contextOf(kNfA));
  ASSERT_TRUE(raiser);
  EXPECT_EQ(raiser->raiseSignal(57, 1, &kNfA), S_OK);
  EXPECT_EQ(raiser->raiseSignalFrom(57, kNfB, 1, &kNfB), S_OK);  // not covered
  EXPECT_TRUE(sink->events.empty());
  ASSERT_EQ(sink->signals.size(), 1u);
  EXPECT_EQ(sink->signals[0].first, 57u);
  // The latest subscription of class 57 is the signal one, and it carries the 3 passed above as
  // its client kind.
  EXPECT_EQ(service->live(57).back().clientKind, 3u);
  // A context made without notifications offers none of the service.
  EXPECT_FALSE(CComQIPtr<IMC_NotifySubscribe>(project->contextOf(kNfA, false)));
}

TEST_F(NotificationServiceTest, RefusalsMakeNothingAndCancelNothing) {
  // The refusal is set for class 6: the HRESULT stays S_OK and the result word alone says no, so a
  // caller has to read both. The cookie keeps its 55.
  service->failSubscribe(6, S_OK, 0x21);
  DWORD cookie = 55;
  DWORD ret = 0;
  EXPECT_EQ(subscribe->subscribeByClassAndIDList(6, 1, &kNfA, sink, &cookie, &ret), S_OK);
  EXPECT_EQ(ret, 0x21u);
  EXPECT_EQ(cookie, 55u);
  const DWORD kept = byIds(5, {kNfA});
  // This refusal is tied to one cookie. The subscription must stay live and go on delivering.
  service->failUnsubscribe(kept, E_ACCESSDENIED, 0);
  EXPECT_EQ(subscribe->unsubscribe(kept, &ret), E_ACCESSDENIED);
  EXPECT_EQ(service->live(5).size(), 1u);
  EXPECT_EQ(service->notify(5, {kNfA}).size(), 1u);
}

}  // namespace
