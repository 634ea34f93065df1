// The reaction to project changes on a program's checker with its compile thread: a change
// that needs a recompile posts a request through updateTempSource and does not wait for it.
#include <gtest/gtest.h>

#include "hostif/notify_subscribe.h"
#include "sc/sc_codes.h"
#include "sc_compile_fixture.h"

namespace sctest {
namespace {

class ReactionCompileTest : public CompileFixture {};

TEST_F(ReactionCompileTest, InterfaceSignalPostsACompileAndAnUnknownRenameDoesNot) {
  makeChecker();
  EXPECT_EQ(compile(), 0u);
  CComQIPtr<IMC_InternalSignal> sink(static_cast<IMC_InternalSignal*>(impl()->signalHandler()));
  ASSERT_TRUE(sink);
  DWORD state = 7;
  const GUID stranger{0x99, 0x1, 0x2, {9}};
  EXPECT_EQ(sink->raiseSignal(NfCl_RenameObject, 1, &stranger), S_OK);
  EXPECT_EQ(checker->getState(&state), S_OK);
  EXPECT_EQ(state, 0u);
  // The request is posted; its result comes back only when the host's thread serves it.
  EXPECT_EQ(sink->raiseSignal(SigCl_SCInterfaceChanged, 1, &kObject), S_OK);
  EXPECT_EQ(checker->getState(&state), S_OK);
  EXPECT_EQ(state, kScRetCompiling);
  // A later request ends after it, whichever of the two compiles.
  EXPECT_EQ(compile(), 0u);
  EXPECT_EQ(checker->getState(&state), S_OK);
  EXPECT_EQ(state, 0u);
}

// The host drops its last reference to the checker inside a call that an event of the
// checker's signal handler makes (here the subscription to a new PU's links, when the own
// object is mapped into it): the event goes on in a checker that lives until the event is
// done, and the checker goes after it. The control drops it after the event.
TEST_F(ReactionCompileTest, TheHostMayDropTheCheckerInsideACallOfAnEvent) {
  for (const bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside" : "after");
    makeChecker();
    ASSERT_EQ(compile(), 0u);
    CComQIPtr<IMC_Notify> sink(static_cast<IMC_Notify*>(impl()->signalHandler()));
    ASSERT_TRUE(sink);
    bool dropped = false;
    const auto drop = [&] {
      checker.Release();
      dropped = true;
    };
    if (inside) context->reactToNextSubscription(drop);
    const GUID newLink[2] = {kPU, kObject};
    EXPECT_EQ(sink->onNotifyEvent(0, NfCl_CreateLink, 2, newLink), S_OK);
    if (!inside) drop();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(accessor->symbolChecker(), nullptr);
    sink.Release();
    EXPECT_TRUE(threadsEnded());
  }
}

}  // namespace
}  // namespace sctest
