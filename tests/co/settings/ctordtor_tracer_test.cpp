/*
 * Follows a tracer object from construction to destruction and compares the texts that reach a
 * recording double of the constructor/destructor library. Whether anything is written depends on a
 * trace switch held in the shared fake state, so each test sets the switch before it creates a
 * tracer. The double also counts loads and frees, which shows that the library is loaded only when
 * needed and released again.
 */
#include "co/settings/ctordtor_tracer.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "co/trace/trace.h"
#include "fake_libraries.h"

namespace {

class CtorDtorTracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::state().reset();
    fake::ctorDtor().reset();
    // The switch is read through this client; were it not bound to the double, switchOn would have
    // no effect.
    ASSERT_TRUE(getCtorDtorTraceClient().isBound());
  }
  void TearDown() override { fake::state().reset(); }

  // The switch is on while its id is in the released set; the lock guards that set against the
  // fake library's other users.
  static void switchOn(bool on) {
    std::lock_guard lock(fake::state().mu);
    if (on)
      fake::state().released.insert(TRACE_CTORDTOR_SWITCH);
    else
      fake::state().released.erase(TRACE_CTORDTOR_SWITCH);
  }
  // Built by hand with 16 upper-case digits, since the output of %p differs between platforms.
  static std::string addressText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
  }
};

TEST_F(CtorDtorTracerTest, SwitchedOffWritesNothingAndLoadsNothing) {
  switchOn(false);
  EXPECT_FALSE(CCoCtorDtorTracer::isTraceOn());
  { CCoCtorDtorTracer tracer("CTOType"); }
  EXPECT_TRUE(fake::ctorDtor().takeTexts().empty());
  EXPECT_EQ(fake::ctorDtor().loads, 0);
}

TEST_F(CtorDtorTracerTest, SwitchedOnReportsConstructionAndDestruction) {
  switchOn(true);
  EXPECT_TRUE(CCoCtorDtorTracer::isTraceOn());
  auto tracer = std::make_unique<CCoCtorDtorTracer>("CTOType");
  // Taken while the object lives, because the DTOR text is checked after the pointer has been
  // reset.
  const std::string address = addressText(tracer.get());
  EXPECT_EQ(fake::ctorDtor().takeTexts(), std::vector<std::string>{"CTOR CTOType (" + address + ")"});
  tracer.reset();
  // takeTexts copies without clearing, so the CTOR text appears again.
  EXPECT_EQ(fake::ctorDtor().takeTexts(),
            (std::vector<std::string>{"CTOR CTOType (" + address + ")", "DTOR CTOType (" + address + ")"}));
  // One load serves both texts, and the matching free comes by the end of the destructor.
  EXPECT_EQ(fake::ctorDtor().loads, 1);
  EXPECT_EQ(fake::ctorDtor().frees, 1);
}

TEST_F(CtorDtorTracerTest, TheDecisionIsTakenAtConstruction) {
  switchOn(true);
  auto traced = std::make_unique<CCoCtorDtorTracer>("A");
  switchOn(false);
  auto untraced = std::make_unique<CCoCtorDtorTracer>("B");
  switchOn(true);
  // The switch is on again here, yet B stays silent because it was off when B was constructed.
  untraced.reset();
  traced.reset();
  const auto texts = fake::ctorDtor().takeTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("CTOR A ", 0), 0u);
  EXPECT_EQ(texts[1].rfind("DTOR A ", 0), 0u);
}

TEST_F(CtorDtorTracerTest, MissingLibraryOrEntryPointWritesNothing) {
  switchOn(true);
  fake::ctorDtor().library = false;
  { CCoCtorDtorTracer tracer("A"); }
  // A failed load leaves no module to free.
  EXPECT_EQ(fake::ctorDtor().frees, 0);
  fake::ctorDtor().library = true;
  fake::ctorDtor().entry = false;
  { CCoCtorDtorTracer tracer("A"); }
  EXPECT_TRUE(fake::ctorDtor().takeTexts().empty());
  EXPECT_EQ(fake::ctorDtor().frees, 1);  // loaded, so freed again
}

TEST_F(CtorDtorTracerTest, LongClassNamesAreCutTo255Characters) {
  switchOn(true);
  const std::string name(400, 'N');
  { CCoCtorDtorTracer tracer(name.c_str()); }
  const auto texts = fake::ctorDtor().takeTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].size(), 255u);
  // "CTOR " takes 5 of the 255 characters, which leaves 250 for the name and none for the address.
  EXPECT_EQ(texts[0], "CTOR " + name.substr(0, 250));
}

}  // namespace
