// The check, build and clean jobs through their starters on an instance of the simulated
// project: every check runs and the first failure is the job's, the closing message 6006, and
// the consistency entries build writes and clean removes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_thread_fixture.h"

namespace bo_test {
namespace {

using Answer = InstanceProbe::CheckAnswer;
const std::vector<std::string> kAllChecks{"consistency", "connections", "sysVar", "config"};

class CheckJobTest : public FrameThreadTest {
 protected:
  void SetUp() override {
    FrameThreadTest::SetUp();
    progress->setMsgMode(2, FALSE);  // texts shown
    // Every check passes unless a test says otherwise.
    inst->consistencyCheck = [] { return Answer{}; };
    inst->connectionCheck = [] { return Answer{}; };
    inst->sysVarCheck = [] { return 0u; };
    inst->cfgCheck = [](IUnknown*) { return 0u; };
  }
  // Runs the check job to its end; its one finish.
  DWORD runCheck(DWORD accessor) {
    EXPECT_EQ(worker->check(callback(), accessor, kConstantV31, 0), 0u);
    finishJob();
    const std::vector<DWORD> finished = progress->finishedResults();
    EXPECT_EQ(finished.size(), 1u);
    return finished.empty() ? 0 : finished.front();
  }
  std::vector<std::u16string> texts() const {
    std::vector<std::u16string> out;
    for (const testhost::ShownMessage& m : progress->messages()) out.push_back(m.text);
    return out;
  }
};

TEST_F(CheckJobTest, AllChecksPassingEndWithTheCheckMessage) {
  EXPECT_EQ(runCheck(accessorWord), 0u);
  EXPECT_EQ(inst->checksCalled, kAllChecks);
  const std::vector<std::u16string> shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(u"The check of the object is complete"), std::u16string::npos);
}

// Every check runs after a failure; the first failing one's code is the job's, and nothing
// closes the job as passed.
TEST_F(CheckJobTest, EveryCheckRunsAndTheFirstFailureIsKept) {
  constexpr DWORD kEntriesDiffer = 0xBE130019;
  constexpr DWORD kOutsideLimits = 0xBE130053;
  constexpr DWORD kCfgFinding = 0xBE0C0008;
  struct Case {
    const char* name;
    Answer consistency;
    Answer connections;
    DWORD sysVar;
    DWORD config;
    DWORD finish;
  };
  const Case cases[] = {
      {"consistency first", {S_OK, kEntriesDiffer}, {}, kOutsideLimits, 0, kEntriesDiffer},
      {"system variables before configuration", {}, {}, kOutsideLimits, kCfgFinding, kOutsideLimits},
      {"configuration alone", {}, {}, 0, kCfgFinding, kCfgFinding},
      // A failed call that left no code of its own: the step's code is 0xFFFF.
      {"connections call failed", {}, {E_FAIL, 0}, kOutsideLimits, 0, 0xBE13FFFF},
      // A failed call with a code is no failure of the call: its entity's finish counts.
      {"connections code with a failed call", {}, {E_FAIL, kEntriesDiffer}, 0, kCfgFinding, kEntriesDiffer},
  };
  for (const Case& c : cases) {
    inst->checksCalled.clear();
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    inst->consistencyCheck = [&] { return c.consistency; };
    inst->connectionCheck = [&] { return c.connections; };
    inst->sysVarCheck = [&] { return c.sysVar; };
    inst->cfgCheck = [&](IUnknown*) { return c.config; };
    EXPECT_EQ(runCheck(accessorWord), c.finish) << c.name;
    EXPECT_EQ(inst->checksCalled, kAllChecks) << c.name;
    for (const std::u16string& text : texts())
      EXPECT_EQ(text.find(u"The check of the object is complete"), std::u16string::npos) << c.name;
  }
}

TEST_F(CheckJobTest, TheCheckedObjectAccessorReachesTheConfigurationCheck) {
  IUnknown* seen = nullptr;
  inst->cfgCheck = [&](IUnknown* accessor) {
    seen = accessor;
    return 0u;
  };
  EXPECT_EQ(runCheck(accessorWord), 0u);
  EXPECT_NE(seen, nullptr);
}

TEST_F(CheckJobTest, ACallerThatDeclinesGetsCancelledAndNoCheckRuns) {
  progress->setCanContinue(FALSE);
  EXPECT_EQ(runCheck(accessorWord), 0xBE13004Cu);
  EXPECT_TRUE(inst->checksCalled.empty());
}

TEST_F(CheckJobTest, WithoutObjectAccessorNoCheckRuns) {
  EXPECT_EQ(runCheck(0), 0xBE13FFFFu);
  EXPECT_TRUE(inst->checksCalled.empty());
  EXPECT_NE(tracelog::text().find("couldn't access interfaces"), std::string::npos);
}

// The instance's own checks: the instance has no parent in the project, so its connection
// check finds no device (13) and the job says so.
TEST_F(CheckJobTest, TheInstancesOwnConnectionCheckFailsTheJob) {
  inst->consistencyCheck = nullptr;
  inst->connectionCheck = nullptr;
  EXPECT_EQ(runCheck(accessorWord), 0xBE13000Du);
  EXPECT_EQ(inst->checksCalled, kAllChecks);
}

// ---- build and clean ----

class BuildJobTest : public FrameThreadTest {
 protected:
  // Runs a job to its end; its one finish.
  DWORD run(DWORD (Worker::*start)(IMC_ProcessProgress*, DWORD, DWORD, DWORD)) {
    progress = testhost::make<testhost::CRecordingProgress>();
    EXPECT_EQ(progress->makeFreeThreaded(), S_OK);
    EXPECT_EQ(((*worker).*start)(callback(), accessorWord, kConstantV31, 0), 0u);
    finishJob();
    const std::vector<DWORD> finished = progress->finishedResults();
    EXPECT_EQ(finished.size(), 1u);
    return finished.empty() ? 0 : finished.front();
  }
  size_t projectEntries() const {
    testhost::ProjectObject object;
    return project->object(kInstanceId, object) ? object.versionEntries.size() : 0;
  }
};

TEST_F(BuildJobTest, BuildWritesTheConsistencyEntriesAndCleanRemovesThem) {
  clearEntries();
  ASSERT_EQ(projectEntries(), 0u);
  EXPECT_EQ(run(&Worker::build), 0u);
  std::vector<String> names;
  ASSERT_EQ(inst->getLocalConsEntryList(names), 0u);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(projectEntries(), names.size());
  EXPECT_TRUE(progress->messages().empty()) << "build puts out no closing message";

  EXPECT_EQ(run(&Worker::clean), 0u);
  EXPECT_EQ(projectEntries(), 0u);
  EXPECT_TRUE(progress->messages().empty());
}

TEST_F(BuildJobTest, ADecliningCallerLeavesTheEntriesAlone) {
  clearEntries();
  progress->setCanContinue(FALSE);
  const auto declined = [&](DWORD (Worker::*start)(IMC_ProcessProgress*, DWORD, DWORD, DWORD)) {
    ASSERT_EQ(((*worker).*start)(callback(), accessorWord, kConstantV31, 0), 0u);
    finishJob();
    EXPECT_EQ(progress->finishedResults().back(), 0xBE13004Cu);
  };
  declined(&Worker::build);
  EXPECT_EQ(projectEntries(), 0u);
  ASSERT_EQ(inst->createConsistencyEntries(), 0u);
  const size_t written = projectEntries();
  declined(&Worker::clean);
  EXPECT_EQ(projectEntries(), written);
}

}  // namespace
}  // namespace bo_test
