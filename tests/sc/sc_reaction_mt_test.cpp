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

}  // namespace
}  // namespace sctest
