/*
 * Drives a concentrator through its entities and checks what reaches a recording client: merged
 * percentages, mapped results, messages and the single final result. The fixture gives each test a
 * client, a manager and the manager's concentrator; tests register entities with add or directly
 * through CProgressEntityManager. Calls go in at an entity or at the concentrator and are read
 * back from the client's records. Lifetime is part of the tested behaviour, as releasing an entity
 * or the manager can itself end the job.
 */
#include "base/progress/progress_conc.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/progress/progress_entity.h"
#include "base/progress/progress_impl.h"
#include "platform/combstr.h"
#include "progress_test_support.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

namespace {

using testhost::CRecordingProgress;

DWORD g_fakeTick = 0;
DWORD fakeTick() { return g_fakeTick; }

std::vector<SHORT> percents(const CRecordingProgress& sink) {
  std::vector<SHORT> out;
  for (const auto& r : sink.progress()) out.push_back(r.percent);
  return out;
}

class ProgressConcTest : public progress_test::MtaTest {
 protected:
  void SetUp() override {
    MtaTest::SetUp();
    sink = testhost::make<CRecordingProgress>();
    manager = std::make_unique<CProgressConcManager>(sink);
    conc = manager->getConcentrator();
    ASSERT_NE(conc, nullptr);
  }
  void TearDown() override {
    // Entities go before the manager, and COM is closed last, once the fixture's objects are
    // released. The tick source belongs to the class, not to one object, so it is cleared to keep
    // the fake clock out of the next test.
    entities.clear();
    manager.reset();
    sink.Release();
    CProgressConcentrator::setTickSource(nullptr);
    MtaTest::TearDown();
  }
  // Returns a borrowed pointer: the counted reference is the one in entities, so the result is
  // valid until that vector is cleared.
  IMC_ProcessProgress* add(const char* name, double weight) {
    CComPtr<IMC_ProcessProgress> entity;
    CProgressEntityManager::createEntity(&entity.p, conc, String(name), weight);
    entities.push_back(entity);
    return entity;
  }

  CComPtr<CRecordingProgress> sink;
  std::unique_ptr<CProgressConcManager> manager;
  CProgressConcentrator* conc = nullptr;
  std::vector<CComPtr<IMC_ProcessProgress>> entities;
};

// Entities count by weight. Weights 3 and 1 at 100 and 50 percent give (300 + 50) / 4 = 87.5,
// reported as 88. With equal weights, steps 1, 2, 3 of one entity give 0.5, 1 and 1.5, rounded to
// 1, 1 and 2; the repeated 1 is not sent.
TEST_F(ProgressConcTest, MergesWeightedEntitiesIntoOneRisingPercentage) {
  struct Step {
    int entity;
    SHORT percent;
  };
  struct Case {
    const char* name;
    std::vector<double> weights;
    std::vector<Step> steps;
    std::vector<SHORT> reported;
  };
  const std::array<Case, 4> cases{{
      {"two equal entities", {1, 1}, {{0, 50}, {1, 100}, {0, 100}}, {25, 75, 100}},
      {"heavy entity dominates", {3, 1}, {{0, 100}, {1, 50}, {1, 100}}, {75, 88, 100}},
      {"light entity first", {3, 1}, {{1, 100}, {0, 100}}, {25, 100}},
      {"small steps without a change of the rounded value", {1, 1}, {{0, 1}, {0, 2}, {0, 3}}, {1, 2}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = testhost::make<CRecordingProgress>();
    CProgressConcManager local(client);
    std::vector<CComPtr<IMC_ProcessProgress>> es;
    for (double w : c.weights) {
      CComPtr<IMC_ProcessProgress> e;
      CProgressEntityManager::createEntity(&e.p, local.getConcentrator(), String("e"), w);
      ASSERT_TRUE(e);
      es.push_back(e);
    }
    for (const Step& s : c.steps) EXPECT_EQ(es[s.entity]->processProgress(s.percent, nullptr), S_OK);
    EXPECT_EQ(percents(*client), c.reported);
    // Finished only after the comparison, because finishing drives the overall value up to 100 and
    // would add an entry to lists such as {1, 2}.
    for (auto& e : es) e->processFinished(0);
  }
}

TEST_F(ProgressConcTest, NeverReducesAndRejectsAbove100) {
  IMC_ProcessProgress* a = add("a", 1);
  add("b", 1);
  a->processProgress(60, nullptr);  // 30
  a->processProgress(40, nullptr);  // kept at 60
  a->processProgress(101, nullptr);
  a->processProgress(-5, nullptr);
  EXPECT_EQ(percents(*sink), std::vector<SHORT>{30});
  a->processProgress(100, nullptr);  // 60 -> 100 is 40 of the remaining 140 of work
  // The overall value climbs by the same share of what is left: 30 + 70 * 40 / 140 = 50.
  EXPECT_EQ(percents(*sink), (std::vector<SHORT>{30, 50}));
}

TEST_F(ProgressConcTest, SamePercentageIsResentOnlyWithAText) {
  IMC_ProcessProgress* a = add("a", 1);
  a->processProgress(50, nullptr);
  // An empty text counts as none, so this call repeats 50 silently; the call with real text yields
  // the second report.
  CComBSTR empty(u"");
  a->processProgress(50, empty);
  CComBSTR text(u"copying");
  a->processProgress(50, text);
  auto reports = sink->progress();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].percent, 50);
  EXPECT_EQ(reports[1].text, u"copying");
}

TEST_F(ProgressConcTest, MapsResultsPerEntity) {
  struct Case {
    const char* name;
    std::vector<std::pair<WORD, WORD>> mapping;
    bool ignore;
    DWORD result;
    DWORD mapped;
  };
  const std::array<Case, 6> cases{{
      {"mapped to zero", {{5, 0}}, false, 5, 0},
      {"low word mapped to zero drops high bits too", {{5, 0}}, false, 0xBE130005, 0},
      {"mapped keeps high bits", {{5, 7}}, false, 0xBE130005, 0xBE130007},
      {"unmapped passes", {{5, 7}}, false, 0xBE130006, 0xBE130006},
      {"ignore flag", {}, true, 0xBE13FFFF, 0},
      {"later mapping replaces", {{5, 7}, {5, 9}}, false, 5, 9},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProgressConcentrator::CEntityData data;
    data.ignoreErrors = c.ignore;
    data.result = c.result;
    for (auto [from, to] : c.mapping) data.resultMapping[from] = to;
    // A mapping replaces the low word: 0xBE130005 with 5 to 7 becomes 0xBE130007. A target of 0
    // clears the whole value, since the high bits left over would still make it non-zero.
    EXPECT_EQ(data.mappedResult(), c.mapped);
  }
}

// Finishing order decides after mapping: a's code becomes 0 and is passed over, b's becomes
// 0xBE130007 and wins, and c's later 3 changes nothing. The client hears of it only when the last
// of the three has finished.
TEST_F(ProgressConcTest, FirstNonZeroMappedResultIsReportedOnceAtTheEnd) {
  IMC_ProcessProgress* a = add("a", 1);
  IMC_ProcessProgress* b = add("b", 1);
  IMC_ProcessProgress* c = add("c", 1);
  ASSERT_TRUE(conc->mapRetCodeForEntity(a, 5, 0));
  ASSERT_TRUE(conc->mapRetCodeForEntity(b, 5, 7));
  EXPECT_EQ(a->processFinished(0xBE130005), S_OK);  // maps to 0: does not win
  EXPECT_TRUE(sink->finishedResults().empty());
  EXPECT_EQ(b->processFinished(0xBE130005), S_OK);
  EXPECT_EQ(c->processFinished(3), S_OK);
  EXPECT_EQ(b->processFinished(1), S_OK);  // a second finish: traced, not reported again
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0xBE130007});

  DWORD original = 0;
  // The unmapped code stays readable, while waiting on the entity yields the mapped one:
  // 0xBE130005 against 0 for a. All three have finished, so the waits have nothing to block on.
  EXPECT_TRUE(conc->getOriginalRetCode(a, &original));
  EXPECT_EQ(original, 0xBE130005u);
  EXPECT_EQ(conc->waitForEntityReady(a), 0u);
  EXPECT_EQ(conc->waitForEntityReady(c), 3u);
  EXPECT_EQ(conc->waitForFinished(), 0xBE130007u);
  EXPECT_EQ(percents(*sink).back(), 100);
}

// The client is first asked at tick 50000, so 50999 is answered from the stored TRUE, and 51000, a
// full 1000 later, asks again. The call count tells a stored answer from a fresh one.
TEST_F(ProgressConcTest, CanContinueAsksTheClientAtMostOncePerSecond) {
  CProgressConcentrator::setTickSource(&fakeTick);
  g_fakeTick = 50000;
  BOOL cont = FALSE;
  EXPECT_EQ(conc->canContinue(&cont), S_OK);
  EXPECT_TRUE(cont);
  g_fakeTick += 999;
  EXPECT_EQ(conc->canContinue(&cont), S_OK);
  EXPECT_EQ(sink->canContinueCalls(), 1u);

  sink->setCanContinue(FALSE);
  EXPECT_EQ(conc->canContinue(&cont), S_OK);
  EXPECT_TRUE(cont);  // still the throttled answer
  g_fakeTick += 1;
  EXPECT_EQ(conc->canContinue(&cont), S_OK);
  EXPECT_FALSE(cont);
  EXPECT_EQ(sink->canContinueCalls(), 2u);

  sink->setCanContinue(TRUE);
  g_fakeTick += 5000;
  EXPECT_EQ(conc->canContinue(&cont), S_OK);
  EXPECT_FALSE(cont);  // once false, false for good, without asking
  EXPECT_EQ(sink->canContinueCalls(), 2u);
  EXPECT_EQ(conc->canContinue(nullptr), E_POINTER);
}

TEST_F(ProgressConcTest, CancelEventAndFinishStopTheJob) {
  HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  conc->setCancelEvent(cancel);
  BOOL cont = FALSE;
  conc->canContinue(&cont);
  EXPECT_TRUE(cont);
  // The event must override the throttled TRUE: the next call follows at once, and the client
  // itself would still allow continuing.
  SetEvent(cancel);
  conc->canContinue(&cont);
  EXPECT_FALSE(cont);

  IMC_ProcessProgress* a = add("a", 1);
  ResetEvent(cancel);
  a->processFinished(0);
  cont = TRUE;
  EXPECT_EQ(a->canContinue(&cont), S_OK);
  EXPECT_FALSE(cont);  // finished already
}

TEST_F(ProgressConcTest, RegistrationNeedsClientAndPositiveWeight) {
  CComPtr<IMC_ProcessProgress> e;
  CProgressEntityManager::createEntity(&e.p, conc, String("zero"), 0.0);
  EXPECT_FALSE(e);
  CProgressEntityManager::createEntity(&e.p, conc, String("negative"), -1.0);
  EXPECT_FALSE(e);
  CProgressEntityManager::createEntity(&e.p, nullptr, String("no concentrator"), 1.0);
  EXPECT_FALSE(e);

  // Without a client the manager still makes a concentrator, but that one accepts no entity.
  CProgressConcManager noClient(nullptr);
  ASSERT_NE(noClient.getConcentrator(), nullptr);
  CProgressEntityManager::createEntity(&e.p, noClient.getConcentrator(), String("x"), 1.0);
  EXPECT_FALSE(e);
}

TEST_F(ProgressConcTest, ReleasingAnUnfinishedEntityFinishesItsRecord) {
  IMC_ProcessProgress* a = add("a", 1);
  CComPtr<IMC_ProcessProgress> b;
  CProgressEntityManager::createEntity(&b.p, conc, String("b"), 1.0);
  ASSERT_TRUE(b);
  a->processFinished(0);
  // The identity pointer holds a reference of its own, so it must be released as well; otherwise
  // b.Release() would not be the last one and the entity would live on.
  CComPtr<IUnknown> bId;
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&bId.p));
  EXPECT_FALSE(conc->entityFinished(bId));
  bId.Release();
  b.Release();  // never finished: its record counts as finished now
  // Detached records are no longer found by identity; the concentrator reports at its end.
  EXPECT_TRUE(sink->finishedResults().empty());
  entities.clear();
  manager.reset();
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0});
}

TEST_F(ProgressConcTest, DestroyingWithUnfinishedWorkReportsFailure) {
  CComPtr<IMC_ProcessProgress> a;
  CProgressEntityManager::createEntity(&a.p, conc, String("a"), 1.0);
  // After this a's calls still answer S_OK, but its result 3 reaches nobody, and destroying the
  // manager reports 0 to the client.
  conc->unregisterAllEntities();  // a stays alive, detached
  IMC_ProcessProgress* keep = a;
  BOOL cont = TRUE;
  EXPECT_EQ(keep->canContinue(&cont), S_OK);  // no concentrator: output untouched
  EXPECT_TRUE(cont);
  EXPECT_EQ(keep->processFinished(3), S_OK);
  EXPECT_TRUE(sink->finishedResults().empty());
  a.Release();
  manager.reset();
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0});
}

TEST_F(ProgressConcTest, LastEntityKeepsTheConcentratorAndEndsTheJobOnce) {
  CComPtr<IMC_ProcessProgress> a;
  CProgressEntityManager::createEntity(&a.p, conc, String("a"), 1.0);
  CComPtr<IMC_ProcessProgress> spConc;
  // Attach takes over the manager's reference without adding one, so the Release below really
  // gives it up.
  spConc.Attach(static_cast<IMC_ProcessProgress*>(manager->detach()));
  spConc.Release();  // the entity still holds the concentrator
  EXPECT_EQ(a->processProgress(40, nullptr), S_OK);
  EXPECT_TRUE(sink->finishedResults().empty());
  a.Release();  // the last entity goes without finishing: the concentrator ends the job
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0});
}

// Muting holds back messages and percentages, but counting goes on and the final result is still
// delivered, so the job of a muted entity ends as usual.
TEST_F(ProgressConcTest, MutedEntityCountsButForwardsNothing) {
  IMC_ProcessProgress* a = add("a", 1);
  ASSERT_TRUE(conc->setEntityMuted(a, true));
  EXPECT_TRUE(conc->isEntityMuted(a));
  CComBSTR text(u"m");
  a->showMsg(text, 2, 0, nullptr);
  a->showMsg(text, 2, 0, nullptr);
  a->processProgress(50, text);
  EXPECT_EQ(conc->getEntityMsgCount(a, 2), 2u);
  EXPECT_TRUE(sink->messages().empty());
  EXPECT_TRUE(sink->progress().empty());
  a->processFinished(0);
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0});

  IMC_ProcessProgress* b = nullptr;
  {
    auto client = testhost::make<CRecordingProgress>();
    CProgressConcManager m(client);
    CComPtr<IMC_ProcessProgress> e;
    CProgressEntityManager::createEntity(&e.p, m.getConcentrator(), String("b"), 1.0);
    b = e;
    ASSERT_TRUE(m.getConcentrator()->setEntityMsgTypeFilter(b, 1, true));
    b->showMsg(text, 1, 0, nullptr);
    b->showMsg(text, 2, 0, nullptr);
    auto shown = client->messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, 2u);
    EXPECT_EQ(m.getConcentrator()->getMsgCount(2), 1u);
    b->processFinished(0);
  }
}

TEST_F(ProgressConcTest, NativeCallbackServesOnlyTheProgressKind) {
  IMC_ProcessProgress* a = add("a", 1);
  CComQIPtr<IMC_QueryNativeCallback> q(a);
  ASSERT_TRUE(q);
  CComPtr<IUnknown> cb;
  EXPECT_EQ(q->getNativeCallback(0x1234, &cb.p), E_FAIL);
  EXPECT_EQ(conc->getNativeCallback(0x1234, &cb.p), E_FAIL);
  EXPECT_EQ(q->getNativeCallback(kNativeCallbackProgress, &cb.p), S_OK);
  // COM guarantees a stable pointer per object only for IUnknown, so the callback is compared with
  // the sink's IUnknown.
  CComPtr<IUnknown> sinkId;
  sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&sinkId.p));
  EXPECT_EQ(cb.p, sinkId.p);
  EXPECT_EQ(sink->nativeCallbackKinds(), std::vector<DWORD>{kNativeCallbackProgress});
}

// The message mode is the client's; without a client the outputs are zeroed, never stale.
TEST_F(ProgressConcTest, MessageModeIsTheClientsOrZeroed) {
  struct Case {
    const char* name;
    bool withClient;
    DWORD mode;
    BOOL warnToErr;
  };
  // The order counts: the second case removes the client from the shared concentrator and nothing
  // puts it back.
  const Case cases[] = {{"client answers", true, 3, TRUE}, {"no client", false, 0, FALSE}};
  sink->setMsgMode(3, TRUE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.withClient) conc->setProgressInterface(nullptr);
    DWORD mode = 0xAB;
    BOOL warnToErr = 7;
    EXPECT_EQ(conc->getMsgMode(&mode, &warnToErr), S_OK);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(warnToErr, c.warnToErr);
  }
  EXPECT_EQ(conc->getMsgMode(nullptr, nullptr), E_POINTER);
}

TEST_F(ProgressConcTest, LookupsOfUnknownEntitiesFail) {
  // A live object that was never registered: lookups fail on membership, and the wait returns
  // 0xFFFF instead of blocking.
  auto stranger = testhost::make<CRecordingProgress>();
  IMC_ProcessProgress* s = stranger;
  EXPECT_EQ(conc->waitForEntityReady(s), 0xFFFFu);
  EXPECT_FALSE(conc->entityFinished(s));
  EXPECT_FALSE(conc->ignoreAllErrorsForEntity(s));
  EXPECT_FALSE(conc->mapRetCodeForEntity(s, 1, 2));
  DWORD code = 0;
  EXPECT_FALSE(conc->getOriginalRetCode(s, &code));
  IMC_ProcessProgress* a = add("a", 1);
  EXPECT_FALSE(conc->getOriginalRetCode(a, nullptr));
}

}  // namespace
