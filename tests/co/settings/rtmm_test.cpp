/*
 * Checks the switch that turns RTMM measurement on and the messages that scopes and the tracer
 * write. A test writes the registry, calls readRtmmSwitch to pick up the value, runs a scope and
 * reads the messages from the fake library's records. Records and switch outlive a single test, so
 * the fixture clears the records before each test and reads an empty registry after it.
 */
#include "co/settings/rtmm.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_libraries.h"
#include "settings_test_env.h"

namespace {

using settings_test::kMachineCorvia;

class RtmmTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    fake::state().reset();
    // With an unbound trace client the cases that expect no messages could pass for the wrong
    // reason.
    ASSERT_TRUE(getTraceClient().isBound());
  }
  // Runs while env still exists; with nothing stored, the switch goes back to off.
  void TearDown() override {
    env.writeRegistry("");
    readRtmmSwitch();
  }
  // Calls may be repeated: the scope test reads BEGIN once and later gets it again together with
  // END, so it relies on takeRecords leaving the records in place.
  static std::vector<std::string> rtmmMessages() {
    std::vector<std::string> out;
    for (const auto& r : fake::state().takeRecords())
      if (r.level == TRACE_RTMM) out.push_back(r.message);
    return out;
  }
};

TEST_F(RtmmTest, OnlyTheValueOneSwitchesMeasurementOn) {
  struct Case {
    const char* name;
    std::string registry;
    bool on;
  };
  const std::string rtmmKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\rtmm]\n";
  const std::array cases{
      Case{"missing", "", false},
      Case{"0", rtmmKey + "\"active\"=dword:00000000\n", false},
      Case{"1", rtmmKey + "\"active\"=dword:00000001\n", true},
      Case{"2", rtmmKey + "\"active\"=dword:00000002\n", false},
      Case{"in the user's store", "[HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\rtmm]\n\"active\"=dword:00000001\n",
           false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages from the case before would otherwise be counted again.
    fake::state().reset();
    env.writeRegistry(c.registry);
    readRtmmSwitch();
    EXPECT_EQ(RTMMTracer::isActive(), c.on);
    { RTMMTraceScope scope("0", "X::y"); }
    const std::vector<std::string> expected =
        c.on ? std::vector<std::string>{"RTMM+0+BEGIN+X::y", "RTMM+0+END+X::y"} : std::vector<std::string>{};
    EXPECT_EQ(rtmmMessages(), expected);
  }
}

TEST_F(RtmmTest, ScopeTracesBeginWhenBuiltAndEndWhenDestroyed) {
  env.writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\rtmm]\n\"active\"=dword:00000001\n");
  readRtmmSwitch();
  std::string id = "1";
  std::string name = "CBOFrameThread::checkCfgAll";
  {
    RTMMTraceScope scope(id.c_str(), name.c_str());
    EXPECT_EQ(rtmmMessages(), std::vector<std::string>{"RTMM+1+BEGIN+CBOFrameThread::checkCfgAll"});
    id = "changed";  // the scope keeps its own copies
    name = "changed";
  }
  EXPECT_EQ(rtmmMessages(),
            (std::vector<std::string>{"RTMM+1+BEGIN+CBOFrameThread::checkCfgAll", "RTMM+1+END+CBOFrameThread::checkCfgAll"}));
  const auto records = fake::state().takeRecords();
  ASSERT_FALSE(records.empty());
  // rfind with position 0 can match only at index 0, which makes it a prefix test; the rest of the
  // header is left open.
  EXPECT_EQ(records.back().header.rfind("RTMMTracer::trace [", 0), 0u) << records.back().header;
}

TEST_F(RtmmTest, TracerWritesIdPhaseNameInThisOrder) {
  // The switch is not turned on here, so trace itself is expected to write regardless. The phase
  // is passed first but comes second in the message.
  RTMMTracer::trace("BEGIN", "0", "YDBservice::SendSync");
  EXPECT_EQ(rtmmMessages(), std::vector<std::string>{"RTMM+0+BEGIN+YDBservice::SendSync"});
}

}  // namespace
