// The one owner of a job's life: whatever ends a job, the client hears the end exactly once unless
// its cancel returned (closed), and nothing of the job begins after that; a job a cancel or an
// end is stopping gets no value; a client's cancel gives up a put-off delivery even once the
// job's end is being told.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/st/symacc/cbjobs/sy_cb_delivery_gate.h"

namespace {

constexpr DWORD kJob = 7;
constexpr DWORD kMovedJob = 9;
using Kind = SyCBDeliveryGate::Kind;

bool admits(SyCBDeliveryGate& gate, DWORD job, Kind kind) {
  const SyCBDeliveryGate::Callback call(gate, job, kind);
  return call.admitted();
}

bool givesUp(SyCBDeliveryGate& gate, DWORD job) {
  const SyCBDeliveryGate::Callback call(gate, job, Kind::notice);
  return call.admitted() && call.givenUp();
}

struct LifeCase {
  const char* name;
  std::function<void(SyCBDeliveryGate&, const CCoThreadJoin&)> before;  // what happened to kJob
  bool valuesPass;
  bool noticePasses;
  bool endTells;   // endJob's answer: the client hears the end now
  bool givenUp;    // a put-off delivery is dropped
};

const std::vector<LifeCase>& lifeCases() {
  static const std::vector<LifeCase> cases = {
      {"handed out", [](SyCBDeliveryGate&, const CCoThreadJoin&) {}, true, true, true, false},
      {"stopped by an end of all jobs", [](SyCBDeliveryGate& g, const CCoThreadJoin&) { g.stop(kJob); }, false,
       true, true, false},
      {"cancelled, the cancel not yet returned", [](SyCBDeliveryGate& g, const CCoThreadJoin&) { g.cancel(kJob); },
       false, true, true, true},
      {"cancel returned",
       [](SyCBDeliveryGate& g, const CCoThreadJoin& join) {
         g.cancel(kJob);
         EXPECT_TRUE(g.close(kJob, join, 0));
       },
       false, false, false, true},
      {"ended by its reply and told, then a cancel returned",
       [](SyCBDeliveryGate& g, const CCoThreadJoin& join) {
         EXPECT_TRUE(g.endJob(kJob));
         g.endTold(kJob);
         g.cancel(kJob);
         EXPECT_TRUE(g.close(kJob, join, 0));
       },
       false, false, false, true},
      // The thread that ended it tells the end: a cancel's close waits for that, and its notice
      // passes once the job is closed.
      {"ended by its reply, a cancel closing while the end is told",
       [](SyCBDeliveryGate& g, const CCoThreadJoin& join) {
         EXPECT_TRUE(g.endJob(kJob));
         g.cancel(kJob);
         EXPECT_FALSE(g.close(kJob, join, 0));
       },
       false, true, false, true},
      {"ended while its cancel waits",
       [](SyCBDeliveryGate& g, const CCoThreadJoin&) {
         g.cancel(kJob);
         EXPECT_TRUE(g.endJob(kJob));
       },
       false, true, false, true},
      {"ended by its reply", [](SyCBDeliveryGate& g, const CCoThreadJoin&) { EXPECT_TRUE(g.endJob(kJob)); }, false,
       true, false, false},
      {"cancelled under another number, then moved",
       [](SyCBDeliveryGate& g, const CCoThreadJoin&) {
         g.cancel(kMovedJob);
         g.moveJob(kMovedJob, kJob);
       },
       false, true, true, true},
  };
  return cases;
}

TEST(SyCBDeliveryGate, AJobsLifeDecidesWhatReachesItsClient) {
  const CCoThreadJoin join;
  for (const LifeCase& c : lifeCases()) {
    SCOPED_TRACE(c.name);
    SyCBDeliveryGate gate;
    c.before(gate, join);
    EXPECT_EQ(admits(gate, kJob, Kind::values), c.valuesPass);
    EXPECT_EQ(admits(gate, kJob, Kind::notice), c.noticePasses);
    EXPECT_EQ(givesUp(gate, kJob), c.givenUp && c.noticePasses);
    EXPECT_EQ(gate.endJob(kJob), c.endTells);
    EXPECT_FALSE(gate.endJob(kJob)) << "a job's end told twice";
    EXPECT_TRUE(gate.hasEnded(kJob));
  }
}

TEST(SyCBDeliveryGate, AnotherJobOfTheThreadGoesOn) {
  const CCoThreadJoin join;
  SyCBDeliveryGate gate;
  gate.cancel(kJob);
  EXPECT_TRUE(gate.close(kJob, join, 0));
  EXPECT_TRUE(admits(gate, kMovedJob, Kind::values));
  EXPECT_FALSE(gate.hasEnded(kMovedJob));
  EXPECT_TRUE(gate.endJob(kMovedJob));
}

}  // namespace
