// The send gate of a job: once closed no request passes, and the close waits its bound only for a
// request of another thread still under way.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <thread>

#include "co/com/co_send_gate.h"
#include "platform/sync.h"
#include "platform/wintime.h"

namespace {

// Who holds a pass when the gate closes.
enum class Holder { none, closingThread, otherThreadStill, otherThreadLeft };

struct CloseCase {
  const char* name;
  Holder holder;
  bool closeAnswers;  // the close's result: no request was left under way
  bool waitsBound;    // the close took its whole wait
};

constexpr std::array kCases{
    CloseCase{"nothing under way", Holder::none, true, false},
    CloseCase{"a request of the closing thread itself", Holder::closingThread, false, false},
    CloseCase{"another thread's request the device keeps", Holder::otherThreadStill, false, true},
    CloseCase{"another thread's request already answered", Holder::otherThreadLeft, true, false},
};

// A wait cut short is shorter than the bound by more than the clock's step.
constexpr ULONGLONG kClockSlackMs = 20;

TEST(SendGateMtTest, AClosedGatePassesNothingAndWaitsOnlyForAnotherThreadsRequest) {
  for (const CloseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CCoSendGate gate;
    const UniqueHandle passed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle leave(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::optional<CCoSendGate::Pass> own;
    std::thread other;
    if (c.holder == Holder::closingThread) own.emplace(gate.pass());
    if (c.holder == Holder::otherThreadStill || c.holder == Holder::otherThreadLeft) {
      const bool keep = c.holder == Holder::otherThreadStill;
      other = std::thread([&gate, &passed, &leave, keep] {
        const CCoSendGate::Pass pass = gate.pass();
        SetEvent(passed.get());
        if (keep) WaitForSingleObject(leave.get(), INFINITE);
      });
      ASSERT_EQ(WaitForSingleObject(passed.get(), INFINITE), WAIT_OBJECT_0);
      if (!keep) other.join();  // its pass is gone with it
    }
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(gate.close(), c.closeAnswers);
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_FALSE(gate.pass()) << "a request passed the closed gate";
    if (c.waitsBound) {
      EXPECT_GE(took + kClockSlackMs, ULONGLONG{CCoSendGate::kCloseWaitMs});
    } else {
      EXPECT_LT(took + kClockSlackMs, ULONGLONG{CCoSendGate::kCloseWaitMs});
    }
    if (own) EXPECT_TRUE(*own) << "a pass taken before the close stays valid";
    SetEvent(leave.get());
    if (other.joinable()) other.join();
  }
}

}  // namespace
