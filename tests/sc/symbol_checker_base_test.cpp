// The checker's entry points: null pointers refused per argument, out texts in task memory
// that the caller frees, and the syntax classification of typed texts (reserved words, the
// compiler's kind words, literals with the types they fit, direct addresses).
#include "sc/symbol_checker_base.h"

#include <array>
#include <functional>
#include <string>

#include "platform/taskmem.h"
#include "platform/taskmem_faults.h"
#include "sc/sc_codes.h"
#include "sc_fixture.h"
#include "testhost/progress_sink.h"

namespace {

using namespace sctest;

// Drives the checker through its public interface and pins down what a caller gets back: the
// HRESULT, the separate result word, the kind words and the literal text. A fake compiler-details
// object supplies the names the classification looks up, so it is filled before the checker is
// made. Most tests then send one text through a helper that calls checkString and frees the text
// it returns, while others call the interface directly to watch null arguments, task memory or
// preset out values. The last two tests use the plain checker fixture, because they decide
// themselves when the checker is made and when its compiler details are available.
class EntryPointTest : public CheckerFixture {
 protected:
  // Each name stands for one branch of the classification. The two entries with an extra bit show
  // that the bits beside the kind matter for some kinds: "mytype" gets identifier kind 0 where
  // "int" gets 2, while "ton" gets 3. The value 0x10 for "weird" leads to kScRetInternal with all
  // kind words 0.
  void SetUp() override {
    CheckerFixture::SetUp();
    details->addName("if", kLangKindKeyword);
    details->addName("and", kLangKindOperator);
    details->addName("int", kLangKindType);
    details->addName("mytype", kLangKindType | 0x100);
    details->addName("abs", kLangKindFunction);
    details->addName("ton", kLangKindFunctionBlock | 0x200);
    details->addName("weird", 0x10);
    makeChecker();
  }

  // Keeps the HRESULT apart from ret, since a classification can fail in ret while the call itself
  // returns S_OK.
  struct Classified {
    HRESULT hr;
    DWORD strKind, kwdInfo, idKind, ret;
    std::string literalInfo;
  };
  // The struct starts zeroed, so a kind word the checker leaves alone reads as 0. The text is
  // copied before it is freed, and a null text becomes an empty string; CoTaskMemFree accepts
  // null, so failed calls need no special path.
  Classified classify(const char* text) {
    Classified c{};
    LPSTR info = nullptr;
    c.hr = checker->checkString(text, "ST", &c.strKind, &c.kwdInfo, &c.idKind, &info, &c.ret);
    if (info != nullptr) c.literalInfo = info;
    CoTaskMemFree(info);
    return c;
  }
};

TEST_F(EntryPointTest, NullPointersAreRefusedPerArgument) {
  DWORD w = 0;
  BOOL own = FALSE;
  ESIdentResult record{};
  // Shared by every case that takes an out text and null from the start, so one check after the
  // loop shows that no refused call stored a pointer in it.
  LPSTR text = nullptr;
  ESSymDsc* dsc = nullptr;
  ESCompletionElement* elements = nullptr;
  ESParamPair pair{"", "1"};
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  IMC_ProcessProgress* cb = sink;
  IMC_SymbolChecker* c = checker;
  // The completion interface is queried from the same checker object. The pointer is null if the
  // query fails, hence the assertion before the lambdas use it.
  CComQIPtr<IMC_SymbolAutoComplete> complete(checker.p);
  ASSERT_TRUE(complete);
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
  };
  // The label names the argument under test. The lambdas capture the locals above by reference, so
  // those must outlive the loop. A new pointer argument that has to be refused needs its own row
  // here.
  const std::vector<Case> cases = {
      {"getState", [&] { return c->getState(nullptr); }},
      {"updateTempSource callback", [&] { return c->updateTempSource(nullptr, nullptr, &w); }},
      {"updateTempSource result", [&] { return c->updateTempSource(nullptr, cb, nullptr); }},
      {"resetTempSource callback", [&] { return c->resetTempSource(nullptr, &w); }},
      {"resetTempSource result", [&] { return c->resetTempSource(cb, nullptr); }},
      {"checkString string", [&] { return c->checkString(nullptr, "ST", &w, &w, &w, &text, &w); }},
      {"checkString language", [&] { return c->checkString("a", nullptr, &w, &w, &w, &text, &w); }},
      {"checkString kind", [&] { return c->checkString("a", "ST", nullptr, &w, &w, &text, &w); }},
      {"checkString keyword", [&] { return c->checkString("a", "ST", &w, nullptr, &w, &text, &w); }},
      {"checkString identifier kind", [&] { return c->checkString("a", "ST", &w, &w, nullptr, &text, &w); }},
      {"checkString literal info", [&] { return c->checkString("a", "ST", &w, &w, &w, nullptr, &w); }},
      {"checkString result", [&] { return c->checkString("a", "ST", &w, &w, &w, &text, nullptr); }},
      {"checkIdentifierInScope identifier",
       [&] { return c->checkIdentifierInScope(nullptr, "", FALSE, &own, &record, &text, &text, &w); }},
      {"checkIdentifierInScope own flag",
       [&] { return c->checkIdentifierInScope("a", "", FALSE, nullptr, &record, &text, &text, &w); }},
      {"checkIdentifierInScope record",
       [&] { return c->checkIdentifierInScope("a", "", FALSE, &own, nullptr, &text, &text, &w); }},
      {"checkIdentifierInScope full name",
       [&] { return c->checkIdentifierInScope("a", "", FALSE, &own, &record, nullptr, &text, &w); }},
      {"checkIdentifierInScope resolved name",
       [&] { return c->checkIdentifierInScope("a", "", FALSE, &own, &record, &text, nullptr, &w); }},
      {"checkIdentifierInScope result",
       [&] { return c->checkIdentifierInScope("a", "", FALSE, &own, &record, &text, &text, nullptr); }},
      {"canAssign poe", [&] { return c->canAssign(nullptr, "p", "t", "v", 1, 0, &w); }},
      {"canAssign program", [&] { return c->canAssign("f", nullptr, "t", "v", 1, 0, &w); }},
      {"canAssign target", [&] { return c->canAssign("f", "p", nullptr, "v", 1, 0, &w); }},
      {"canAssign value", [&] { return c->canAssign("f", "p", "t", nullptr, 1, 0, &w); }},
      {"canAssign result", [&] { return c->canAssign("f", "p", "t", "v", 1, 0, nullptr); }},
      {"checkParameterSet poe", [&] { return c->checkParameterSet(nullptr, "s", -1, 1, &pair, 0, &text, &w); }},
      {"checkParameterSet scope", [&] { return c->checkParameterSet("f", nullptr, -1, 1, &pair, 0, &text, &w); }},
      {"checkParameterSet pairs", [&] { return c->checkParameterSet("f", "s", -1, 1, nullptr, 0, &text, &w); }},
      {"checkParameterSet text", [&] { return c->checkParameterSet("f", "s", -1, 1, &pair, 0, nullptr, &w); }},
      {"checkParameterSet result", [&] { return c->checkParameterSet("f", "s", -1, 1, &pair, 0, &text, nullptr); }},
      {"getDscByScopedName name", [&] { return c->getDscByScopedName(nullptr, 0, &w, &dsc, &w); }},
      {"getDscByScopedName count", [&] { return c->getDscByScopedName("a", 0, nullptr, &dsc, &w); }},
      {"getDscByScopedName array", [&] { return c->getDscByScopedName("a", 0, &w, nullptr, &w); }},
      {"getDscByScopedName result", [&] { return c->getDscByScopedName("a", 0, &w, &dsc, nullptr); }},
      {"findSymbolsInContext scope",
       [&] { return complete->findSymbolsInContext(nullptr, "a", 0, 0, &w, &elements, &w); }},
      {"findSymbolsInContext fragment",
       [&] { return complete->findSymbolsInContext("", nullptr, 0, 0, &w, &elements, &w); }},
      {"findSymbolsInContext count",
       [&] { return complete->findSymbolsInContext("", "a", 0, 0, nullptr, &elements, &w); }},
      {"findSymbolsInContext array", [&] { return complete->findSymbolsInContext("", "a", 0, 0, &w, nullptr, &w); }},
      {"findSymbolsInContext result",
       [&] { return complete->findSymbolsInContext("", "a", 0, 0, &w, &elements, nullptr); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(), E_POINTER);
  }
  EXPECT_EQ(text, nullptr);
}

TEST_F(EntryPointTest, OutTextsAreTaskMemoryTheCallerFrees) {
  // Only the differences are compared later, so allocations made while the fixture was set up do
  // not count.
  const PlatformTaskMemCounts before = PlatformTaskMemCount();
  LPSTR info = nullptr;
  DWORD k1 = 0, k2 = 0, k3 = 0, ret = 0;
  ASSERT_EQ(checker->checkString("200", "ST", &k1, &k2, &k3, &info, &ret), S_OK);
  ASSERT_NE(info, nullptr);
  // 200 is above the SINT maximum of 127, so only USINT remains, whereas "5" fits both and yields
  // "SINT;USINT".
  EXPECT_STREQ(info, "USINT");
  CoTaskMemFree(info);
  // checkParameterSet hands its text out whatever the result (here: not supported yet).
  LPSTR text = nullptr;
  ESParamPair pair{"", "1"};
  ASSERT_EQ(checker->checkParameterSet("f", "s", -1, 1, &pair, 0, &text, &ret), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  CoTaskMemFree(text);
  const PlatformTaskMemCounts after = PlatformTaskMemCount();
  // Fails if a text was not taken from task memory, or if the calls kept an allocation that the
  // caller has no pointer to.
  EXPECT_EQ(after.allocated - before.allocated, after.freed - before.freed);
}

TEST_F(EntryPointTest, OutOfTaskMemoryIsReported) {
  LPSTR info = nullptr;
  DWORD k1 = 0, k2 = 0, k3 = 0, ret = 0;
  PlatformTaskMemFailAfter(0);
  // An EXPECT rather than an ASSERT: the test must go on to the next line, or the injected failure
  // would stay on for whatever runs afterwards.
  EXPECT_EQ(checker->checkString("200", "ST", &k1, &k2, &k3, &info, &ret), E_OUTOFMEMORY);
  PlatformTaskMemFailAfter(-1);
  EXPECT_EQ(ret, kScRetInternal);
  EXPECT_EQ(info, nullptr);
}

TEST_F(EntryPointTest, StateQueryAnswersZeroWithoutACompile) {
  // Preset to a non-zero value, so the 0 expected below must have been written by the call.
  DWORD state = 7;
  EXPECT_EQ(checker->getState(&state), S_OK);
  EXPECT_EQ(state, 0u);
}

TEST_F(EntryPointTest, SyntaxClassification) {
  struct Case {
    const char* text;
    DWORD ret, strKind, kwdInfo, idKind;
    const char* literalInfo;
  };
  // Columns after the text are result, string kind, keyword info, identifier kind and literal
  // types. "IF" and "motor_1" share the kinds 1, 0, 1, and only the result tells a taken word from
  // a free name. "IF" also matches the entry "if", so case does not count. The array size must
  // equal the number of rows: a larger one adds rows with a null text, which checkString refuses
  // with E_POINTER.
  const std::array<Case, 24> cases = {{
      {"_project", kScRetNotFree, 3, 0, 5, ""},
      {"_Project", kScRetNotFree, 3, 0, 5, ""},
      {"_TASK", kScRetNotFree, 3, 0, 5, ""},
      {"_bqk_instances", kScRetNotFree, 3, 0, 5, ""},
      {"motor_1", 0, 1, 0, 1, ""},
      {"dev#motor", 0, 1, 0, 1, ""},
      {"a__b", kScRetSyntax, 0, 0, 0, ""},
      {"IF", kScRetNotFree, 1, 0, 1, ""},
      {"and", kScRetNotFree, 3, 0, 1, ""},
      {"int", kScRetNotFree, 2, 2, 2, ""},
      {"mytype", kScRetNotFree, 2, 2, 0, ""},
      {"abs", kScRetNotFree, 3, 1, 4, ""},
      {"ton", kScRetNotFree, 3, 1, 3, ""},
      {"weird", kScRetInternal, 0, 0, 0, ""},
      {"%IX1.0", 0, 5, 0, 1, ""},
      {"5", kScRetNotFree, 4, 0, 1, "SINT;USINT"},
      {"INT#5", kScRetNotFree, 4, 0, 1, "INT"},
      {"16#FF", kScRetNotFree, 4, 0, 1, "BYTE"},
      {"1.5", kScRetNotFree, 4, 0, 1, "REAL"},
      {"'abc'", kScRetNotFree, 4, 0, 1, "STRING"},
      {"T#5s", kScRetNotFree, 4, 0, 1, "TIME"},
      {"", kScRetSyntax, 0, 0, 0, ""},
      {"   ", kScRetSyntax, 0, 0, 0, ""},
      {"$$", kScRetSyntax, 0, 0, 0, ""},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Classified got = classify(c.text);
    // S_OK holds for syntax errors and the internal error too; those are reported through ret
    // alone.
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.ret, c.ret);
    EXPECT_EQ(got.strKind, c.strKind);
    EXPECT_EQ(got.kwdInfo, c.kwdInfo);
    EXPECT_EQ(got.idKind, c.idKind);
    EXPECT_EQ(got.literalInfo, c.literalInfo);
  }
}

TEST_F(EntryPointTest, ReservedWordsAndDirectAddressesDoNotAskTheCompiler) {
  classify("_Project");
  classify("%QW4");
  // The call list covers the checker's creation as well, so this also requires that making the
  // checker records no call.
  EXPECT_TRUE(details->calls().empty());
}

// Three levels of failure: a refused literal is a syntax error in ret, an unexpected name status
// is an internal error in ret, and a failing HRESULT from the compiler is passed on as the call's
// own. The settings add up on one fake, so the failure of the whole object comes last.
TEST_F(EntryPointTest, CompilerFailuresAndRefusedLiterals) {
  details->refuseLiteral("7");
  Classified got = classify("7");
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.ret, kScRetSyntax);
  details->setNameStatus(0x12);
  got = classify("motor");
  EXPECT_EQ(got.ret, kScRetInternal);
  details->failWith(E_UNEXPECTED);
  got = classify("motor");
  EXPECT_EQ(got.hr, E_UNEXPECTED);
  EXPECT_EQ(got.literalInfo, "");
}

TEST_F(CheckerFixture, WithoutCompilerDetailsTheCheckerIsNotInitialised) {
  // Removed before the checker is made, which still succeeds: the missing details only show once a
  // text has to be classified.
  project->setTool(TTID_MC_CompilerDetails, nullptr);
  makeChecker();
  DWORD k1 = 7, k2 = 7, k3 = 7, ret = 0;
  LPSTR info = nullptr;
  EXPECT_EQ(checker->checkString("motor", "ST", &k1, &k2, &k3, &info, &ret), S_OK);
  EXPECT_EQ(ret, kScRetInternal);
  EXPECT_EQ(k1, 7u);  // the kind words are left as they were
  CoTaskMemFree(info);
  // The next call asks the installation again.
  project->setTool(TTID_MC_CompilerDetails, details->GetUnknown());
  // Succeeds on the same checker, so the failed lookup before must not be remembered as final.
  EXPECT_EQ(checker->checkString("motor", "ST", &k1, &k2, &k3, &info, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  CoTaskMemFree(info);
}

TEST_F(CheckerFixture, CheckStringStillClassifiesAfterShutDownOnceTheDetailsWereFetched) {
  makeChecker();
  DWORD k1 = 0, k2 = 0, k3 = 0, ret = 0;
  LPSTR info = nullptr;
  // This call has to come before the shut-down, because it is the one that makes the checker fetch
  // the compiler details it goes on using.
  ASSERT_EQ(checker->checkString("motor", "ST", &k1, &k2, &k3, &info, &ret), S_OK);
  CoTaskMemFree(info);
  accessor->shutDown();
  EXPECT_EQ(checker->checkString("motor", "ST", &k1, &k2, &k3, &info, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(k1, 1u);
  CoTaskMemFree(info);
}

}  // namespace
