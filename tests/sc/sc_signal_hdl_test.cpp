// The checker's signal handler: the subscriptions it keeps with the host, the PU and unit
// bookkeeping as the host's link notifications arrive, the interface signals of other
// checkers, and its life with the checker.
#include "sc/sc_signal_hdl.h"

#include <array>
#include <functional>
#include <memory>

#include "sc/sc_codes.h"
#include "sc_signal_fixture.h"
#include "testhost/progress_sink.h"

namespace {

using namespace sctest;
using testhost::Subscription;

TEST_F(SignalFixture, InitialisationSubscribesLibrariesOwnLinksThePUAndItsUnits) {
  makeRecordingChecker();
  const std::vector<Subscription> byType = notifications->live(NfCl_RenameObject);
  ASSERT_EQ(byType.size(), 2u);
  EXPECT_EQ(byType[0].kind, Subscription::Kind::ByType);
  EXPECT_EQ(byType[0].type, ESTypeID_PrgLib_V2_0);
  EXPECT_EQ(liveIds(NfCl_CreateLink, kObject), std::vector<GUID>{kObject});
  EXPECT_EQ(liveIds(NfCl_CreateLink, kPuP), std::vector<GUID>{kPuP});
  EXPECT_EQ(liveIds(NfCl_DeleteLink, kPuP), std::vector<GUID>{kPuP});
  // The PU's mapping links in the host's order: the own object is one of the PU's units.
  const std::vector<GUID> expected{kObject, kUnit1, kUnit2};
  EXPECT_EQ(units(), expected);
  EXPECT_EQ(unitRenameIds(), expected);
  EXPECT_EQ(handler()->procUnitID(), kPuP);
  EXPECT_TRUE(notifications->live(SigCl_SCInterfaceChanged).empty());
  EXPECT_TRUE(notifications->live(NfCl_LibMappingChanged).empty());
}

TEST_F(SignalFixture, WithoutPUTheLinksOfTheNullIdAreSubscribedAndNoUnits) {
  accessor->parent = GUID{};
  makeRecordingChecker();
  EXPECT_EQ(handler()->procUnitID(), GUID{});
  EXPECT_EQ(liveIds(NfCl_CreateLink, GUID{}), std::vector<GUID>{GUID{}});
  EXPECT_EQ(liveIds(NfCl_DeleteLink, GUID{}), std::vector<GUID>{GUID{}});
  EXPECT_TRUE(units().empty());
  EXPECT_TRUE(unitRenameIds().empty());
}

// The host's link notifications, in the order a project change sends them, keep the PU, the
// unit list and the unit-rename subscription in step; each event that passes goes on to the
// checker (seen in the checker's PU and in recompiles of used units).
TEST_F(SignalFixture, LinkNotificationsMoveThePUAndAppendAndRemoveUnits) {
  struct Event {
    DWORD eventClass;
    std::vector<GUID> ids;
  };
  struct Case {
    const char* name;
    std::function<void()> change;  // the project change behind the events
    std::vector<Event> events;
    GUID pu;
    std::vector<GUID> units;
    std::size_t recompiles;
  };
  const std::vector<Case> cases = {
      {"move from P to Q", [this] { mapInto(kObject, "MyTempCtrl_1", 2, kPuQ); },
       {{NfCl_DeleteLink, {kPuP, kObject}}, {NfCl_CreateLink, {kPuQ, kObject}}},
       kPuQ, {kObject, kUnitQ}, 1},
      {"unit appended", [this] { mapInto(kUnit3, "Unit3", 5, kPuP); },
       {{NfCl_CreateLink, {kPuP, kUnit3}}}, kPuP, {kObject, kUnit1, kUnit2, kUnit3}, 1},
      {"unit removed", [this] { mapInto(kUnit1, "Unit1", 5, GUID{}); },
       {{NfCl_DeleteLink, {kPuP, kUnit1}}}, kPuP, {kObject, kUnit2}, 1},
      {"unit announced twice is kept twice, removed once", nullptr,
       {{NfCl_CreateLink, {kPuP, kUnit2}}, {NfCl_DeleteLink, {kPuP, kUnit2}}}, kPuP, {kObject, kUnit1, kUnit2}, 2},
      {"own object unmapped: no PU, no units, later unit events of P dropped",
       [this] { mapInto(kObject, "MyTempCtrl_1", 2, GUID{}); },
       {{NfCl_DeleteLink, {kPuP, kObject}}, {NfCl_DeleteLink, {kPuP, kUnit1}}}, GUID{}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    makeRecordingChecker();
    sc->usedUnits() = {{"Unit1", kUnit1}, {"Unit2", kUnit2}, {"Unit3", GUID{}}};
    if (c.change) c.change();
    for (const Event& e : c.events) {
      for (const HRESULT hr : notifications->notify(e.eventClass, e.ids)) EXPECT_EQ(hr, S_OK);
    }
    EXPECT_EQ(handler()->procUnitID(), c.pu);
    EXPECT_EQ(sc->procUnitID(), c.pu);
    EXPECT_EQ(units(), c.units);
    EXPECT_EQ(unitRenameIds(), c.units);
    EXPECT_EQ(sc->compiles.size(), c.recompiles);
    if (c.pu != GUID{}) {
      EXPECT_EQ(liveIds(NfCl_CreateLink, c.pu), std::vector<GUID>{c.pu});
      EXPECT_EQ(liveIds(NfCl_DeleteLink, c.pu), std::vector<GUID>{c.pu});
    }
    TearDown();
  }
}

TEST_F(SignalFixture, MovedPUFollowsTheNewPUsSuperObjectAndDropsThePreviousLinkSubscriptions) {
  makeRecordingChecker();
  mapInto(kObject, "MyTempCtrl_1", 2, kPuQ);
  notifications->notify(NfCl_DeleteLink, {kPuP, kObject});
  EXPECT_EQ(sc->parentID(), GUID{});
  notifications->notify(NfCl_CreateLink, {kPuQ, kObject});
  EXPECT_EQ(sc->parentID(), kSuperQ);
  EXPECT_TRUE(liveIds(NfCl_CreateLink, kPuP).empty());
  EXPECT_TRUE(liveIds(NfCl_DeleteLink, kPuP).empty());
  // A unit of the former PU no longer reaches the handler.
  const std::size_t delivered = notifications->deliveries().size();
  notifications->notify(NfCl_CreateLink, {kPuP, kUnit3});
  EXPECT_EQ(notifications->deliveries().size(), delivered);
}

TEST_F(SignalFixture, LinkEventsThatDoNotFitTheBookkeepingAreDropped) {
  makeRecordingChecker();
  sc->usedUnits() = {{"Unit1", kUnit1}, {"UnitQ", GUID{}}};
  IMC_Notify* sink = handler();
  const std::array<GUID, 2> fromQ{kPuQ, kUnitQ};
  const std::array<GUID, 2> unknownUnit{kPuP, kUnit3};
  const std::array<GUID, 3> threeIds{kPuP, kUnit1, kUnit2};
  EXPECT_EQ(sink->onNotifyEvent(0, NfCl_CreateLink, 2, fromQ.data()), S_OK);       // not from the PU
  EXPECT_EQ(sink->onNotifyEvent(0, NfCl_DeleteLink, 2, unknownUnit.data()), S_OK);  // not in the list
  EXPECT_EQ(sink->onNotifyEvent(0, NfCl_DeleteLink, 3, threeIds.data()), S_OK);     // not two ids
  EXPECT_EQ(sink->onNotifyEvent(0, NfCl_CreateLink, 1, threeIds.data()), S_OK);
  EXPECT_EQ(sink->onNotifyEvent(0, SigCl_SCInterfaceChanged, 1, threeIds.data()), S_OK);  // not a notification
  EXPECT_EQ(sink->onNotifyEvent(0, NfCl_CreateLink, 2, nullptr), E_POINTER);
  EXPECT_EQ(units(), (std::vector<GUID>{kObject, kUnit1, kUnit2}));
  EXPECT_TRUE(sc->compiles.empty());
}

TEST_F(SignalFixture, RenameOfTheOwnObjectArrivesAsAUnitRenameAndOnlyChangesItsName) {
  makeRecordingChecker();
  sc->usedUnits() = {{"Unit1", kUnit1}};
  rename(kObject, "Heater_7");
  EXPECT_EQ(notifications->notify(NfCl_RenameObject, {kObject}), std::vector<HRESULT>{S_OK});
  EXPECT_STREQ(sc->objName().chars(), "heater_7");
  EXPECT_TRUE(sc->compiles.empty());
}

TEST_F(SignalFixture, LibraryRenamesArriveThroughTheTypeSubscription) {
  makeRecordingChecker();
  sc->usedUnits() = {{"Lib2.lib", GUID{}}, {"Lib1.lib", kLib}};
  rename(kLib, "Lib2");
  EXPECT_EQ(notifications->notify(NfCl_RenameObject, {kLib}), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(sc->usedUnits().at("Lib2.lib"), kLib);
  EXPECT_EQ(sc->usedUnits().at("Lib1.lib"), GUID{});
  EXPECT_EQ(sc->compiles.size(), 1u);
}

TEST_F(SignalFixture, InterfaceSignalsOfUsedUnitsReachTheCheckerThroughEitherMethod) {
  makeRecordingChecker();
  const std::array<GUID, 2> used{kUnit1, kUnit2};
  ASSERT_EQ(handler()->subscribeSignals(2, used.data()), 0u);
  const std::vector<Subscription> signals = notifications->live(SigCl_SCInterfaceChanged);
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].kind, Subscription::Kind::Signal);
  EXPECT_EQ(signals[0].ids, (std::vector<GUID>{kUnit1, kUnit2}));
  EXPECT_EQ(signals[0].clientKind, SigClient_Unknown);
  // Unit2's checker raises the signal through its context; the host delivers it.
  CComQIPtr<IMC_InternalSignal> raiser(project->contextOf(kUnit2));
  ASSERT_TRUE(raiser);
  EXPECT_EQ(raiser->raiseSignal(SigCl_SCInterfaceChanged, 1, &kUnit2), S_OK);
  EXPECT_EQ(raiser->raiseSignalFrom(SigCl_SCInterfaceChanged, kUnit3, 1, &kUnit2), S_OK);
  EXPECT_EQ(sc->compiles.size(), 2u);
  EXPECT_EQ(sc->compiles[0].first, nullptr);  // no temporary source yet: handed over as it is
  EXPECT_TRUE(sc->compiles[0].second);
  ASSERT_EQ(handler()->unsubscribeSignals(), 0u);
  EXPECT_TRUE(notifications->live(SigCl_SCInterfaceChanged).empty());
  EXPECT_EQ(raiser->raiseSignal(SigCl_SCInterfaceChanged, 1, &kUnit2), S_OK);
  EXPECT_EQ(sc->compiles.size(), 2u);
}

TEST_F(SignalFixture, LibraryMappingSubscriptionIsRenewedAndTheNullIdOnlyCancelsIt) {
  makeRecordingChecker();
  ASSERT_EQ(handler()->subscribePckMapping(kPuP), 0u);
  ASSERT_EQ(handler()->subscribePckMapping(kPuQ), 0u);
  std::vector<Subscription> mapping = notifications->live(NfCl_LibMappingChanged);
  ASSERT_EQ(mapping.size(), 1u);
  EXPECT_EQ(mapping[0].ids, std::vector<GUID>{kPuQ});
  notifications->notify(NfCl_LibMappingChanged, {kPuQ});
  EXPECT_EQ(sc->compiles.size(), 1u);
  ASSERT_EQ(handler()->subscribePckMapping(GUID{}), 0u);
  EXPECT_TRUE(notifications->live(NfCl_LibMappingChanged).empty());
}

TEST_F(SignalFixture, FailedCancellationKeepsTheOldUnitSubscriptionAndMakesNoNewOne) {
  makeRecordingChecker();
  const std::vector<GUID> before = unitRenameIds();
  DWORD unitCookie = 0;
  for (const Subscription& s : notifications->live(NfCl_RenameObject))
    if (s.kind == Subscription::Kind::ByIdList) unitCookie = s.cookie;
  ASSERT_NE(unitCookie, 0u);
  notifications->failUnsubscribe(unitCookie, S_OK, 0x33);
  mapInto(kUnit3, "Unit3", 5, kPuP);
  EXPECT_EQ(notifications->notify(NfCl_CreateLink, {kPuP, kUnit3}), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(units().back(), kUnit3);    // the bookkeeping moved on
  EXPECT_EQ(unitRenameIds(), before);   // the host's subscription did not
}

TEST_F(SignalFixture, ReleasingTheCheckerCancelsEverySubscription) {
  makeChecker();  // the accessor's own checker
  ASSERT_FALSE(notifications->subscriptions().empty());
  checker.Release();
  for (const Subscription& s : notifications->subscriptions()) EXPECT_TRUE(s.cancelled) << s.cookie;
}

// The instance's shut-down unbinds the checker while its context object can still reach the
// host: the subscriptions end there, not when the host lets the checker go, and the host holds
// no handler of the instance afterwards.
TEST_F(SignalFixture, ShutDownOfTheInstanceCancelsTheSubscriptions) {
  makeChecker();
  accessor->shutDown();
  for (const Subscription& s : notifications->subscriptions()) EXPECT_TRUE(s.cancelled) << s.cookie;
  EXPECT_TRUE(notifications->notify(NfCl_CreateLink, {kPuQ, kObject}).empty());
  DWORD ret = 0;
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  ASSERT_EQ(checker->resetTempSource(sink, &ret), S_OK);
  EXPECT_EQ(ret, kScRetState);
}

TEST_F(SignalFixture, AHandlerTheHostStillHoldsAnswersEventsDetachedAfterTheChecker) {
  makeRecordingChecker();
  DWORD ownCookie = 0;
  for (const Subscription& s : notifications->live(NfCl_CreateLink))
    if (s.ids == std::vector<GUID>{kObject}) ownCookie = s.cookie;
  notifications->failUnsubscribe(ownCookie, E_FAIL, 0);
  sc.Release();  // the checker goes; its handler's own-link subscription could not be cancelled
  EXPECT_EQ(notifications->notify(NfCl_CreateLink, {kPuQ, kObject}), std::vector<HRESULT>{E_POINTER});
}

TEST_F(SignalFixture, AFailedSubscriptionFailsTheCheckerAndLeavesNothingSubscribed) {
  notifications->failSubscribe(NfCl_CreateLink, S_OK, 0x33);
  CComPtr<IMC_SymbolChecker> failed;
  DWORD ret = 0;
  ASSERT_EQ(accessor->getMainSymbolChecker(&failed, &ret), S_OK);
  EXPECT_EQ(ret, kScRetInitFailed);
  EXPECT_EQ(failed, nullptr);
  EXPECT_FALSE(notifications->subscriptions().empty());
  // The host holds the sinks it was given: the failed handler must have cancelled its library
  // subscription itself, or a later rename would reach the destroyed checker through it.
  EXPECT_TRUE(notifications->live(NfCl_RenameObject).empty());
  EXPECT_TRUE(notifications->notify(NfCl_RenameObject, {kLib}).empty());
}

}  // namespace
