/*
 * Drives comFrame, the wrapper that runs a COM method's body, with lambdas standing in for the
 * body and doubles for the trace library and memory checker. The tests follow a call through its
 * stages: pointer checks and zeroing of outputs, the gate's admission, the work, the gate's end,
 * and the conversion of exceptions into an HRESULT. Most are tables whose rows change one
 * condition and compare the answer, the outputs, whether the work ran, and the traces. The fixture
 * resets the doubles and swaps the process-wide module loader around each test, so no test depends
 * on another's records.
 */
#include "co/trace/com_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_memory_checker.h"
#include "fake_trace_library.h"
#include "platform/variant.h"

namespace {

// An output with a number and a pointer, used to show that zeroing covers a whole structure and
// not just its first member.
struct Record {
  DWORD a;
  void* b;
};

// An object with its own checks: a token that must be 7, a state that may refuse, and a state
// action after successful work.
class Guarded : public BusinessObject {
 public:
  // Refusal codes go into the result word, apart from the HRESULT, so a test can tell which of the
  // two checks refused.
  static constexpr DWORD kRetProtection = 0xBE990010;
  static constexpr DWORD kRetState = 0xBE99000E;

  // Handed to the frame through its `gate` field. The default token is the accepted one, so a call
  // that sets no gate values passes the token check.
  struct Gate {
    DWORD token = 7;
    HRESULT refusal = S_OK;
    // An empty optional lets the call go on; a value ends it and becomes the method's HRESULT. The
    // token is checked before the state, so a call failing both reports kRetProtection. The result
    // pointer is written without a test, so a frame that may be refused needs a result word.
    std::optional<HRESULT> admit(Guarded& object, TraceCtx& ctx, DWORD* result) const {
      object.admittedIn = ctx.functionName;
      if (token != 7) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
        *result = kRetProtection;
        return refusal;
      }
      if (object.stateRefuses) {
        *result = kRetState;
        return refusal;
      }
      return std::nullopt;
    }
    // Hands the answer back unchanged and acts on exact S_OK only: S_FALSE raises `ends` but not
    // `actions`.
    HRESULT end(Guarded& object, HRESULT hr) const {
      ++object.ends;
      object.endSaw = hr;
      if (hr == S_OK) ++object.actions;
      return hr;
    }
  };

  bool stateRefuses = false;
  int actions = 0;
  int ends = 0;                    // calls of the gate's end
  std::optional<HRESULT> endSaw;  // the answer the last end was given
  std::string admittedIn;
};

class ComFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::state().reset();
    // The previous loader is kept because the setting is process-wide; TearDown puts it back so
    // that later tests do not run on these doubles by accident.
    m_previous = setModuleLoader(&fake::g_loader);
    m_object.context = &m_context;
  }
  void TearDown() override { setModuleLoader(m_previous); }

  // Filters by level, so records of other levels cannot disturb the counts the tests compare.
  std::vector<fake::TraceRecord> errors() {
    std::vector<fake::TraceRecord> out;
    for (const auto& r : fake::state().takeRecords())
      if (r.level == TRACE_ERROR) out.push_back(r);
    return out;
  }

  const ModuleLoader* m_previous = nullptr;
  FakeChecker m_checker;
  // Takes the checker's address, so it is declared after the checker and destroyed before it.
  FakeContext m_context{&m_checker};
  Guarded m_object;
};

// Each row drops at most one pointer or changes one mode. The work answers S_FALSE rather than
// S_OK, so the expected code can only come from the work itself and not from a default success.
TEST_F(ComFrameTest, GivenOutputsAreZeroedAndAMissingPointerIsRefusedBeforeTheWork) {
  struct Case {
    const char* name;
    bool resultGiven;
    bool countGiven;
    bool inputGiven;
    bool traceNull;
    ComZero zero;
    HRESULT expected;
  };
  const Case cases[] = {
      {"all given", true, true, true, true, ComZero::Checked, S_FALSE},
      {"all given, zeroed first", true, true, true, true, ComZero::Given, S_FALSE},
      {"no result word", false, true, true, true, ComZero::Given, E_POINTER},
      {"no output", true, false, true, true, ComZero::Given, E_POINTER},
      {"no input", true, true, false, true, ComZero::Given, E_POINTER},
      {"no input, untraced", true, true, false, false, ComZero::Given, E_POINTER},
      {"no input, zeroed once checked", true, true, false, true, ComZero::Checked, E_POINTER},
      {"all given, left to the work", true, true, true, true, ComZero::None, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::state().reset();
    // All outputs start with non-zero values, so a slot the frame skipped differs from one it
    // cleared.
    DWORD ret = 0xFFFF;
    DWORD count = 5;
    // Points at some valid address merely to be non-null; it is never read through.
    char* text = reinterpret_cast<char*>(&count);
    Record record{9, &count};
    VARIANT value;
    value.vt = VT_I4;
    // An untyped output given with its size; each of the 16 bytes is compared later, so a partial
    // clearing would be noticed.
    BYTE block[16];
    std::fill(std::begin(block), std::end(block), BYTE{0xAB});
    const char* input = "in";
    bool ran = false;
    // The trace is expected to name the line where the comFrame call begins, so the call has to
    // stay directly below this one.
    const int line = __LINE__ + 1;
    const HRESULT hr = comFrame(&m_object,
                                {.function = "Guarded::get",
                                 .result = c.resultGiven ? &ret : nullptr,
                                 .outputs = {c.countGiven ? &count : nullptr, &text, &record, &value,
                                             ComOut::block(block, sizeof block)},
                                 .inputs = {c.inputGiven ? input : nullptr},
                                 .traceNull = c.traceNull,
                                 .zero = c.zero},
                                [&] {
                                  ran = true;
                                  return S_FALSE;
                                });
    EXPECT_EQ(hr, c.expected);
    // In this table S_FALSE stands for "the work ran" and E_POINTER for "refused before it".
    EXPECT_EQ(ran, c.expected == S_FALSE);
    // Given zeroes whatever is there; Checked only a call that goes on; None never.
    const bool zeroed = c.zero == ComZero::Given || (c.zero == ComZero::Checked && c.expected == S_FALSE);
    // A result word that was not given keeps 0xFFFF even when zeroing is on, because the frame
    // never saw its address. The same goes for the count and its 5.
    EXPECT_EQ(ret, c.resultGiven && zeroed ? 0u : 0xFFFFu);
    EXPECT_EQ(count, c.countGiven && zeroed ? 0u : 5u);
    EXPECT_EQ(text == nullptr, zeroed);
    EXPECT_EQ(record.a, zeroed ? 0u : 9u);
    EXPECT_EQ(record.b == nullptr, zeroed);
    EXPECT_EQ(value.vt, zeroed ? VT_EMPTY : VT_I4);
    for (BYTE b : block) EXPECT_EQ(b, zeroed ? 0 : 0xAB);
    const auto traced = errors();
    // With `traceNull` off the refusal still returns E_POINTER but leaves no trace.
    if (c.expected == E_POINTER && c.traceNull) {
      ASSERT_EQ(traced.size(), 1u);
      EXPECT_EQ(traced[0].message, "error: NULL pointer argument");
      // The trace names the method and the place of its frame.
      EXPECT_NE(traced[0].header.find("Guarded::get ["), std::string::npos) << traced[0].header;
      EXPECT_NE(traced[0].header.find("(" + std::to_string(line) + ")"), std::string::npos) << traced[0].header;
    } else {
      EXPECT_TRUE(traced.empty());
    }
  }
}

// A builder that names how many slots it filled has exactly those checked and zeroed.
TEST_F(ComFrameTest, UsedSlotCountsBoundTheChecksAndTheZeroing) {
  // The used counts may be smaller than the number of slots filled in, and the rows pair them with
  // pointers that are present or missing. A null beyond the count must not matter, while the same
  // null within it gives E_POINTER.
  struct Case {
    const char* name;
    std::size_t outputsUsed;
    std::size_t inputsUsed;
    bool secondGiven;
    bool inputGiven;
    HRESULT expected;
    bool secondZeroed;
  };
  const Case cases[] = {
      {"both outputs used and given", 2, 1, true, true, S_OK, true},
      {"both outputs used, the second missing", 2, 1, false, true, E_POINTER, false},
      {"only the first output used", 1, 1, true, true, S_OK, false},
      {"only the first output used, the second missing", 1, 1, false, true, S_OK, false},
      {"the input used and missing", 2, 1, true, false, E_POINTER, true},
      {"no input used", 2, 0, true, false, S_OK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD ret = 0xFFFF;
    DWORD first = 3;
    DWORD second = 5;
    const HRESULT hr = comFrame(&m_object,
                                {.function = "Guarded::counted",
                                 .result = &ret,
                                 .outputs = {&first, c.secondGiven ? &second : nullptr},
                                 .inputs = {c.inputGiven ? "in" : nullptr},
                                 .outputsUsed = c.outputsUsed,
                                 .inputsUsed = c.inputsUsed,
                                 .zero = ComZero::Given},
                                [&] { return S_OK; });
    EXPECT_EQ(hr, c.expected);
    // Cleared in refused rows as well, since the mode is ComZero::Given and the first output is
    // always in use.
    EXPECT_EQ(first, 0u);
    // With one output used, the second keeps its 5 although its address was in the list.
    EXPECT_EQ(second, c.secondZeroed ? 0u : 5u);
  }
}

TEST_F(ComFrameTest, OptionalOutputsAndAnUnrequiredResultMayBeMissing) {
  // Typed null pointers are used because a bare nullptr would not say what kind of output is
  // missing.
  DWORD* noOutput = nullptr;
  IUnknown** noInterface = nullptr;
  // The false beside the pointer marks the output as optional, so its absence is accepted.
  EXPECT_EQ(comFrame(&m_object, {.function = "Guarded::f", .outputs = {{noInterface, false}}, .resultRequired = false},
                     [&] { return S_OK; }),
            S_OK);
  // The result word is missing but not required here, so the E_POINTER comes from the plain
  // output, which is required by default.
  EXPECT_EQ(comFrame(&m_object, {.function = "Guarded::g", .outputs = {noOutput}, .resultRequired = false},
                     [&] { return S_OK; }),
            E_POINTER);
}

// A refusal may come back as S_OK with the reason only in the result word, or with a failing
// HRESULT as well. In the second row token 3 gives S_OK and kRetProtection, and neither the work
// nor the state action happens.
TEST_F(ComFrameTest, GateRefusalAnswersForTheMethodWithItsResultWord) {
  struct Case {
    const char* name;
    DWORD token;
    bool stateRefuses;
    HRESULT refusal;
    DWORD expectedRet;
    HRESULT expected;
    int actions;
  };
  const Case cases[] = {
      {"admitted", 7, false, S_OK, 0, S_OK, 1},
      {"token refused", 3, false, S_OK, Guarded::kRetProtection, S_OK, 0},
      {"token refused with E_FAIL", 3, false, E_FAIL, Guarded::kRetProtection, E_FAIL, 0},
      {"state refused", 7, true, S_OK, Guarded::kRetState, S_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The object is shared by all rows, so its state and its action counter are set anew for each.
    m_object.stateRefuses = c.stateRefuses;
    m_object.actions = 0;
    DWORD ret = 0xFFFF;
    bool ran = false;
    const HRESULT hr = comFrame<Guarded::Gate>(
        &m_object,
        {.function = "Guarded::set", .result = &ret, .gate = {.token = c.token, .refusal = c.refusal}},
        [&] {
          ran = true;
          return S_OK;
        });
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(ret, c.expectedRet);
    // The result word is 0 exactly when the gate admitted the call, whatever the HRESULT says.
    EXPECT_EQ(ran, c.expectedRet == 0);
    EXPECT_EQ(m_object.actions, c.actions);
    // The gate gets the frame's trace context, so it already knows the method's name when it
    // decides.
    EXPECT_EQ(m_object.admittedIn, "Guarded::set");
  }
}

TEST_F(ComFrameTest, GateEndSeesTheWorkAnswerAndTheWorkGetsTheContext) {
  DWORD ret = 0;
  // Work may take the trace context as a parameter or, as in the other tests, take nothing; the
  // frame accepts both forms.
  const HRESULT hr = comFrame<Guarded::Gate>(&m_object, {.function = "Guarded::work", .result = &ret},
                                             [&](TraceCtx& ctx) {
                                               traceAt(ctx, TRACE_ERROR, __LINE__, "in %s", ctx.functionName);
                                               return S_FALSE;
                                             });
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(m_object.actions, 0);  // the end moves the state only after S_OK
  const auto traced = errors();
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].message, "in Guarded::work");
}

// Covers a standard exception with the default code, a thrown int with a code of the frame's own,
// and an exception from the gate. The answer depends on the frame's `onException`, not on the type
// thrown.
TEST_F(ComFrameTest, ExceptionsOfGateOrWorkGiveTheMethodsCode) {
  DWORD ret = 0;
  const HRESULT fromWork = comFrame(&m_object, {.function = "Guarded::throws", .result = &ret},
                                    []() -> HRESULT { throw std::runtime_error("work broke"); });
  EXPECT_EQ(fromWork, E_FAIL);
  const HRESULT ownCode =
      comFrame(&m_object, {.function = "Guarded::throws", .result = &ret, .onException = E_UNEXPECTED},
               []() -> HRESULT { throw 1; });
  EXPECT_EQ(ownCode, E_UNEXPECTED);
  // One diagnostics report per exception, matched by one error trace each below.
  EXPECT_EQ(fake::state().reports, 2);
  const auto traced = errors();
  ASSERT_EQ(traced.size(), 2u);
  for (const auto& r : traced) EXPECT_EQ(r.message, "caught any unhandled exception");

  // Has no `end` member, so it also shows that a gate needs only `admit`.
  struct ThrowingGate {
    std::optional<HRESULT> admit(Guarded&, TraceCtx&, DWORD*) const { throw std::runtime_error("gate broke"); }
  };
  bool ran = false;
  EXPECT_EQ(comFrame<ThrowingGate>(&m_object, {.function = "Guarded::gated", .result = &ret}, [&] {
              ran = true;
              return S_OK;
            }),
            E_FAIL);
  // An exception during admission counts as no admission, so the work is not started.
  EXPECT_FALSE(ran);
}

// The state action (the gate's end) runs on the work's answer, failures included, and only
// when the gate admitted the call and the work returned.
TEST_F(ComFrameTest, GateEndRunsOnEveryAnswerOfAnAdmittedWorkOnly) {
  enum class Work { Answers, Throws };
  struct Case {
    const char* name;
    bool stateRefuses;
    Work work;
    // Used only in rows where the work really returns; for the throwing and the refused row it has
    // no influence.
    HRESULT answer;
    HRESULT expected;
    int ends;
  };
  // E_OUTOFMEMORY must reach the gate's end once and come back unchanged. An exception gives
  // E_FAIL without an end, because there is no answer to hand over.
  const Case cases[] = {
      {"success", false, Work::Answers, S_OK, S_OK, 1},
      {"other success", false, Work::Answers, S_FALSE, S_FALSE, 1},
      {"failure", false, Work::Answers, E_OUTOFMEMORY, E_OUTOFMEMORY, 1},
      {"exception", false, Work::Throws, S_OK, E_FAIL, 0},
      {"refused", true, Work::Answers, S_OK, S_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_object.stateRefuses = c.stateRefuses;
    m_object.ends = 0;
    // Cleared per row; otherwise an answer left by the previous row could satisfy the comparison
    // below.
    m_object.endSaw.reset();
    DWORD ret = 0;
    const HRESULT hr = comFrame<Guarded::Gate>(&m_object, {.function = "Guarded::act", .result = &ret},
                                               [&]() -> HRESULT {
                                                 if (c.work == Work::Throws) throw std::runtime_error("broke");
                                                 return c.answer;
                                               });
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(m_object.ends, c.ends);
    // Compared only if an end is expected, since `endSaw` is otherwise empty.
    if (c.ends != 0) {
      EXPECT_EQ(m_object.endSaw, c.answer);
    }
  }
}

// Builders fill the fixed slots through takeSlots: a list longer than the slots is not copied
// past them, and the frame refuses it (traced) without touching any pointer or running the work.
TEST_F(ComFrameTest, OverlongSlotListsAreCutAndRefused) {
  struct Case {
    const char* name;
    std::size_t outputs;
    std::size_t inputs;
    HRESULT expected;
  };
  const Case cases[] = {
      {"one of each", 1, 1, S_OK},
      {"every slot", kComFrameOutputs, kComFrameInputs, S_OK},
      {"one output too many", kComFrameOutputs + 1, 0, E_FAIL},
      {"one input too many", 0, kComFrameInputs + 1, E_FAIL},
      {"far too many", kComFrameOutputs + 4, kComFrameInputs + 4, E_FAIL},
  };
  // Large enough for the longest row, so values past the slots exist and can be checked for being
  // untouched.
  constexpr std::size_t kMost = kComFrameOutputs + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::state().reset();
    DWORD values[kMost];
    std::fill(std::begin(values), std::end(values), 5u);
    std::vector<ComOut> outs;
    for (std::size_t i = 0; i < c.outputs; ++i) outs.emplace_back(&values[i]);
    std::vector<ComIn> ins(c.inputs, ComIn("in"));
    // Without a result word, which is allowed here, the only pointers the frame could write
    // through are those of the list.
    ComFrame<> frame{.function = "Guarded::many", .result = nullptr, .resultRequired = false};
    frame.takeSlots(outs, ins);
    // The counts keep the full length even when the copy was cut. That is how the frame can tell
    // an over-long list from one that just fits.
    EXPECT_EQ(frame.outputsUsed, c.outputs);
    EXPECT_EQ(frame.inputsUsed, c.inputs);
    EXPECT_STREQ(frame.function, "Guarded::many");
    bool ran = false;
    const HRESULT hr = comFrame(&m_object, frame, [&] {
      ran = true;
      return S_OK;
    });
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(ran, c.expected == S_OK);
    // For "one of each" only values[0] becomes 0 and the rest stay 5; in a refused row all of them
    // stay 5, including those that did fit.
    for (std::size_t i = 0; i < kMost; ++i) EXPECT_EQ(values[i], i < c.outputs && c.expected == S_OK ? 0u : 5u) << i;
    const auto traced = errors();
    // The refusal leaves exactly one error trace, and a call that goes through leaves none.
    EXPECT_EQ(traced.size(), c.expected == S_OK ? 0u : 1u);
  }
}

// The frame writes and reads no slot beyond those given (here the others hold garbage that
// would crash a zeroing or fail a pointer test). A designated list longer than the slots is
// refused as an over-long takeSlots is.
TEST_F(ComFrameTest, SlotsBeyondTheGivenAreNeverLookedAtAndOverlongListsAreRefused) {
  DWORD used = 5;
  DWORD ret = 7;
  ComFrame<> frame{.function = "Guarded::given", .result = &ret};
  // Fills the raw slot storage with garbage before takeSlots writes the given entries. Done
  // afterwards, it would destroy the used slots as well.
  std::memset(static_cast<void*>(frame.outputs.storage()), 0xA5, sizeof(ComOut) * kComFrameOutputs);
  std::memset(static_cast<void*>(frame.inputs.storage()), 0xA5, sizeof(ComIn) * kComFrameInputs);
  frame.takeSlots({&used}, {ComIn("in")});
  // Only one output and one input are valid here, so success shows that the frame stops at the
  // used counts.
  EXPECT_EQ(comFrame(&m_object, frame, [] { return S_OK; }), S_OK);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(ret, 0u);

  // One element more than there are output slots, for the over-long list further down.
  DWORD v[kComFrameOutputs + 1];
  std::fill(std::begin(v), std::end(v), 5u);
  // The eight outputs fill the slots exactly. Both lists are written out by hand, so they have to
  // be adapted if kComFrameOutputs changes.
  const ComFrame<> full{.function = "Guarded::full",
                        .result = &ret,
                        .outputs = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]}};
  EXPECT_EQ(comFrame(&m_object, full, [] { return S_OK; }), S_OK);
  for (std::size_t i = 0; i < kComFrameOutputs; ++i) EXPECT_EQ(v[i], 0u) << i;

  std::fill(std::begin(v), std::end(v), 5u);
  bool ran = false;
  const ComFrame<> overlong{.function = "Guarded::overlong",
                            .result = &ret,
                            .outputs = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]}};
  EXPECT_EQ(comFrame(&m_object, overlong,
                     [&] {
                       ran = true;
                       return S_OK;
                     }),
            E_FAIL);
  EXPECT_FALSE(ran);
  // All nine values keep their 5: the refusal comes before any zeroing, so even the eight that
  // would fit are left alone.
  for (std::size_t i = 0; i <= kComFrameOutputs; ++i) EXPECT_EQ(v[i], 5u) << i;
}

// Checks the order of calls as well as their number: the check comes before the work and the end
// after it.
TEST_F(ComFrameTest, MemoryCheckerBracketsEveryCallUnlessSwitchedOff) {
  DWORD ret = 0;
  // Starts at -1, a value the checker's counters never have, so work that did not run cannot pass
  // unnoticed.
  int checksInWork = -1;
  int endsInWork = -1;
  comFrame(&m_object, {.function = "Guarded::checked", .result = &ret}, [&] {
    checksInWork = m_checker.checks;
    endsInWork = m_checker.ends;
    return S_OK;
  });
  EXPECT_EQ(checksInWork, 1);
  EXPECT_EQ(endsInWork, 0);
  EXPECT_EQ(m_checker.ends, 1);

  // The result word is required by default, so this null ends the call with a refusal.
  comFrame(&m_object, {.function = "Guarded::refused", .result = nullptr}, [] { return S_OK; });
  EXPECT_EQ(m_checker.checks, 2);  // a refused pointer is inside the bracket too
  EXPECT_EQ(m_checker.ends, 2);

  comFrame(&m_object, {.function = "Guarded::unchecked", .result = &ret, .guardMemory = false}, [] { return S_OK; });
  EXPECT_EQ(m_checker.checks, 2);
  EXPECT_EQ(m_checker.ends, 2);
  // Back to the count before the calls, so each frame released the reference it took on the
  // checker.
  EXPECT_EQ(m_checker.refs, 1u);
}

}  // namespace
