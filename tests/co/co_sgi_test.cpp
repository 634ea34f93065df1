// SGI::CStateGraphInterpreter: a small parser over a list of words walks a table of rows; the
// cases pin the walk's ends, row precedence within a step and what is traced.
#include "co/co_sgi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "trace/fake_trace_library.h"

namespace {

const fake::InstallAsProcessLoader g_installSgi;

enum WalkState { WS_START, WS_WORD, WS_DONE, WS_ERROR };
// Indexed by WalkState, so the order must follow the enum or the traces name the wrong state.
const char* const g_walkStateNames[] = {"START", "WORD", "DONE", "ERROR"};

// Words: "a" moves START to WORD, "end" WORD to DONE; "code" stores 0x77 and moves to DONE;
// "refuse" is accepted by a condition whose action fails, so the next row takes it; "bad"
// leads to the error state; anything else misses every row of WORD.
class WordWalker : public SGI::CStateGraphInterpreter<WalkState, WordWalker> {
 public:
  // The base gets the names for its traces; the table has to be set before the first walk.
  WordWalker() : CStateGraphInterpreter(g_walkStateNames) { m_pTable = kRows; }

  // Stores the input first, because interpret calls back into onEnterStateGraph and onNextStep,
  // which read it. Only the input and its position are reset: reads and actions add up over
  // several walks on the same object.
  DWORD walk(std::vector<std::string> words, WalkState start, bool trace = true) {
    m_words = std::move(words);
    m_start = start;
    m_next = 0;
    return interpret(WS_ERROR, WS_DONE, trace);
  }

  int reads = 0;
  bool enterAnswer = true;
  std::vector<std::string> actions;

 private:
  // The start state is set here, so a walk can begin in any state, even a final one. Answering
  // false stops the walk before a word is read.
  bool onEnterStateGraph() override {
    m_state = m_start;
    return enterAnswer;
  }
  bool onNextStep() override {
    // Counted before the end check, so a read that finds no more words counts too: an empty list
    // gives 1.
    ++reads;
    if (m_next >= m_words.size()) return false;
    m_word = m_words[m_next++];
    return true;
  }

  bool isA() { return m_word == "a"; }
  bool isEnd() { return m_word == "end"; }
  bool isCode() { return m_word == "code"; }
  bool isRefuse() { return m_word == "refuse"; }
  bool isBad() { return m_word == "bad"; }
  bool always() { return true; }
  bool nothing() { return true; }
  // Records the attempt before failing, which lets a test see that this action ran and that a
  // later row took the word.
  bool refuse() {
    actions.push_back("refuse");
    return false;
  }
  bool accept() {
    actions.push_back("accept");
    return true;
  }
  bool setCode() {
    // The code stored here becomes the answer of a walk that ends in the final state, in place of
    // 0.
    m_dwRet = 0x77;
    return true;
  }

  using R = Row;
  // Rows are tried from top to bottom, so the always row of START must come after the specific
  // ones or it would take every word. The row that starts from WS_ERROR is the sentinel that ends
  // the search.
  static constexpr R kRows[] = {
      R(WS_START, &WordWalker::isA, &WordWalker::nothing, WS_WORD, "isA", "nothing"),
      R(WS_START, &WordWalker::isCode, &WordWalker::setCode, WS_DONE, "isCode", "setCode"),
      R(WS_START, &WordWalker::isRefuse, &WordWalker::refuse, WS_DONE, "isRefuse", "refuse"),
      R(WS_START, &WordWalker::always, &WordWalker::accept, WS_WORD, "always", "accept"),
      R(WS_WORD, &WordWalker::isEnd, &WordWalker::nothing, WS_DONE, "isEnd", "nothing"),
      R(WS_WORD, &WordWalker::isBad, &WordWalker::nothing, WS_ERROR, "isBad", "nothing"),
      R(WS_ERROR, &WordWalker::always, &WordWalker::nothing, WS_ERROR, "always", "nothing"),
      // Behind the sentinel: never examined.
      R(WS_WORD, &WordWalker::always, &WordWalker::nothing, WS_DONE, "always", "nothing"),
  };

  std::vector<std::string> m_words;
  size_t m_next = 0;
  std::string m_word;
  WalkState m_start = WS_START;
};

// A class that names another parser class in its base: the walk refuses to start.
class Stranger;
// The second template argument should be the class itself. Here it is Stranger, and the mistake
// shows only when the walk is started.
class Misderived : public SGI::CStateGraphInterpreter<WalkState, Stranger> {
 public:
  Misderived() : CStateGraphInterpreter(g_walkStateNames) {}
  DWORD walk() { return interpret(WS_ERROR, WS_DONE, false); }
};
class Stranger : public SGI::CStateGraphInterpreter<WalkState, Stranger> {
 public:
  Stranger() : CStateGraphInterpreter(g_walkStateNames) {}
};

class SgiWalk : public ::testing::Test {
 protected:
  void SetUp() override { fake::state().reset(); }
  // Keeps the messages of one level in the order they were written, so a test can compare whole
  // sequences.
  static std::vector<std::string> messages(int level) {
    std::vector<std::string> out;
    for (const fake::TraceRecord& r : fake::state().takeRecords())
      if (r.level == level) out.push_back(r.message);
    return out;
  }
  WordWalker walker;
};

TEST_F(SgiWalk, WalksEndAsTheirLastStateAndCodeSay) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    WalkState start;
    DWORD result;
    int reads;
  };
  // For "a", "end" the first read moves START to WORD and the second WORD to DONE: 0 after 2
  // reads. With "a" alone the second read finds nothing, so the walk stops in WORD and answers 14.
  // Starting in DONE or ERROR ends the walk before any read.
  const Case cases[] = {
      {"accepted", {"a", "end"}, WS_START, 0, 2},
      {"text after the final state is not read", {"a", "end", "more"}, WS_START, 0, 2},
      {"start in the final state", {"a"}, WS_DONE, 0, 0},
      {"start in the error state", {"a"}, WS_ERROR, 14, 0},
      {"no input", {}, WS_START, 14, 1},
      {"input ends early", {"a"}, WS_START, 14, 2},
      {"error state reached", {"a", "bad"}, WS_START, 14, 2},
      {"an action's code in the final state", {"code"}, WS_START, 0x77, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The walker is shared by all cases and walk does not clear this counter.
    walker.reads = 0;
    EXPECT_EQ(walker.walk(c.words, c.start), c.result);
    EXPECT_EQ(walker.reads, c.reads);
  }
}

TEST_F(SgiWalk, AFailingActionLetsTheNextRowTryInTheSameStep) {
  EXPECT_EQ(walker.walk({"refuse", "end"}, WS_START), 0u);
  EXPECT_EQ(walker.actions, (std::vector<std::string>{"refuse", "accept"}));
  // The word "refuse" is read once and tried by two rows. The failed row's target DONE is not
  // entered: accept leads to WORD, and "end" is the second read.
  EXPECT_EQ(walker.reads, 2);
  const std::vector<std::string> warnings = messages(TRACE_WARNING);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "action refuse failed"), warnings.end());
}

TEST_F(SgiWalk, AStateWithoutAMatchingRowReadsOnAtTheSentinel) {
  // "x" misses both rows of WORD: the state stays, the next word is read.
  EXPECT_EQ(walker.walk({"a", "x", "end"}, WS_START), 0u);
  EXPECT_EQ(walker.reads, 3);
  // The miss is traced as an error although the walk goes on and succeeds.
  EXPECT_EQ(messages(TRACE_ERROR), std::vector<std::string>{"error state encountered - end of table"});
  // Without "end" the walk is still in WORD when the words run out, so the skipped word does not
  // count as an end.
  EXPECT_EQ(walker.walk({"a", "x"}, WS_START), 14u);
}

TEST_F(SgiWalk, StepsAreTracedOnlyOnRequest) {
  ASSERT_EQ(walker.walk({"a", "end"}, WS_START), 0u);
  // The start state is noted once, then each step adds its condition, its action and the state
  // entered: 1 + 2 * 3 = 7 notes.
  const std::vector<std::string> notes = {"state: START",          "condition isA fulfilled",
                                          "action nothing succeeded", "entering state: WORD",
                                          "condition isEnd fulfilled", "action nothing succeeded",
                                          "entering state: DONE"};
  EXPECT_EQ(messages(TRACE_NOTE), notes);
  fake::state().reset();
  // "x" is taken by the always row of START, so this walk meets no miss that could be traced as an
  // error.
  ASSERT_EQ(walker.walk({"x", "end"}, WS_START, false), 0u);
  EXPECT_TRUE(fake::state().takeRecords().empty());
}

TEST_F(SgiWalk, AWalkThatCannotStartAnswers0xFFFF) {
  walker.enterAnswer = false;
  EXPECT_EQ(walker.walk({"a", "end"}, WS_START, false), 0xFFFFu);
  EXPECT_EQ(walker.reads, 0);
  // The error is traced even though step tracing was turned off for this walk.
  EXPECT_EQ(messages(TRACE_ERROR), std::vector<std::string>{"error onEnterStateGraph"});
  Misderived misderived;
  // A wrong base gives the same answer as a refused start, so only the trace tells the two apart.
  EXPECT_EQ(misderived.walk(), 0xFFFFu);
  EXPECT_EQ(messages(TRACE_ERROR),
            (std::vector<std::string>{"error onEnterStateGraph", "use a correctly derived class!"}));
}

}  // namespace
