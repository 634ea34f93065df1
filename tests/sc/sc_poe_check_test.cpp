// The checker's POE parameter and assignment checks, called as a program editor calls them
// through IMC_SymbolChecker (checkParameterSet, canAssign) on the checker of a program, against
// the simulated host compiler: the generated check programs as the compiler receives them, the
// types and codes the compiler's messages give, and the texts a user may not smuggle into them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/fs/fs_fileman.h"
#include "platform/bstr.h"
#include "platform/combstr.h"
#include "platform/taskmem.h"
#include "base/st/stsymtab/st_typeword.h"
#include "sc/context_symchk.h"
#include "sc/sc_build_err_disp.h"
#include "sc/sc_codes.h"
#include "sc/sc_poe_check.h"
#include "sc_fixture.h"
#include "sc_scope_fixture.h"
#include "testhost/error_display.h"
#include "testhost/decode_device.h"
#include "testhost/st_compiler.h"
#include "testhost/type_files.h"

namespace {

// A compiler whose compile reports a given list of messages and answers a given result.
class CPoeScriptedCompiler : public testhost::CHostCompiler, public IMC_InternalSTCompiler {
 public:
  // The chain entry passes interface queries that the first entry doesn't answer on to the host
  // compiler's own map, so this object can be installed as the project's compiler tool just like
  // the real simulated one.
  BEGIN_COM_MAP(CPoeScriptedCompiler)
    COM_INTERFACE_ENTRY(IMC_InternalSTCompiler)
    COM_INTERFACE_ENTRY_CHAIN(testhost::CHostCompiler)
  END_COM_MAP()

  STDMETHOD(CompileProg)(IMC_ProjectNavigate*, GUID, GUID, VARIANT, IStorage*, IMC_ErrorDisplay*, DWORD*) override {
    return E_NOTIMPL;
  }
  // Replays the script instead of compiling: it keeps the source, sends the listed messages in
  // order, then writes the result word and returns hr. The display handed in must offer
  // IMC_ErrorDisplayExt, since the messages go through that interface alone.
  STDMETHOD(CompileText)(IMC_ProjectNavigate*, GUID, LPCSTR source, IStorage*, IMC_ErrorDisplay* pErrDisp,
                         DWORD* pdwRet) override {
    sources.emplace_back(source);
    CComQIPtr<IMC_ErrorDisplayExt> ext(pErrDisp);
    for (const auto& [number, text] : messages) {
      // The string belongs to this pass of the loop and is freed at its end, so a display that
      // wants the text later has to copy it during showMsgExt.
      CComBSTR bstr(text.c_str());
      ErrorDisplayMsgInfo info{};
      info.msgNumber = number;
      info.msg = bstr;
      ext->showMsgExt(info);
    }
    *pdwRet = result;
    // hr and the result word are set independently, so a test can script a call that fails while
    // its result word still reads 0.
    return hr;
  }

  // Pairs of message number and message text. They are not used up by a compile: each CompileText
  // sends the same list again until a test replaces it.
  std::vector<std::pair<DWORD, std::string>> messages;
  DWORD result = 0;
  HRESULT hr = S_OK;
  // Grows by one entry for each CompileText and is not emptied when a test changes the messages.
  std::vector<std::string> sources;
};

// Holds a checker bound to the program "Prog_A". It starts with the simulated compiler, which
// really judges the generated programs; useScripted swaps in the scripted one for tests that need
// exact messages. Tests compare what sources() returns before and after a call to see which
// programs that call produced.
class PoeCheckTest : public sctest::CheckerFixture {
 protected:
  // The objects, the type names and the compiler tool are put in place first and the checker is
  // made last, so that it is initialised against a complete project.
  void SetUp() override {
    CheckerFixture::SetUp();
    addObject(sctest::kObject, "Prog_A", kPmObjClProgram);
    // Registered so that a second object besides the program has a known name: the path test
    // expects "myunit" to be recognised as a unit, in either case.
    addObject(kPoeUnit, "MyUnit", kPmObjClProgram);
    // The language's type names, as the compiler's details know them.
    for (const String& type : getElementaryTypeNames(true)) details->addName(type.chars(), kLangKindType);
    details->addName("STRING", kLangKindType);
    compiler = testhost::make<testhost::CHostSTCompiler>();
    project->setTool(TTID_MC_CompilerComObject, compiler->GetUnknown());
    makeProgramChecker();
  }
  void TearDown() override {
    DWORD ret = 0;
    // Initialising with null arguments takes the accessor and context away from the checker before
    // they go. It has to come before checker.Release(), because program is a plain pointer into
    // the same object. The pointer is still null if setup stopped before the checker existed.
    if (program != nullptr) program->initInstance(nullptr, nullptr, &ret);
    checker.Release();
    context.Release();
    CheckerFixture::TearDown();
  }
  // The checker bound to the accessor and a context of the object as the accessor binds it
  // (the accessor itself first compiles the program, which the compile thread does).
  void makeProgramChecker() {
    // CreateInstance hands back an object with a reference count of zero; the assignment to the
    // smart pointer takes the first reference. The same holds for the checker below. Calling this
    // method again replaces both objects, which tests do after changing the compiler or the class
    // of the object.
    CComObject<CContextSymChk>* rawContext = nullptr;
    ASSERT_EQ(CComObject<CContextSymChk>::CreateInstance(&rawContext), S_OK);
    context = rawContext;
    context->setContext(project->contextOf(sctest::kObject));
    CComObject<CSymbolChecker>* raw = nullptr;
    ASSERT_EQ(CComObject<CSymbolChecker>::CreateInstance(&raw), S_OK);
    checker = raw;
    // The same object as checker, kept by its class so that tests can reach methods outside
    // IMC_SymbolChecker. It holds no reference and is valid only as long as checker is.
    program = raw;
    // Starts at a value other than 0, so the check below also proves that initInstance wrote the
    // result word.
    DWORD ret = 7;
    ASSERT_EQ(raw->initInstance(accessor, context, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // A unit compiled by the compiler: its object file.
  CComPtr<IStorage> compileUnit(const GUID& id, const char* source) {
    // The source is filed under the id first, because CompileProg receives only the id and no
    // text.
    compiler->setProgramSource(id, source);
    CComPtr<IStorage> output;
    EXPECT_TRUE(FsFileMan::createMemStorage(&output));
    CComPtr<testhost::CRecordingErrorDisplay> sink = testhost::make<testhost::CRecordingErrorDisplay>();
    DWORD ret = 7;
    // These are expectations, not assertions, so the storage is returned even when the compile
    // fails; the failure then shows together with the source that caused it.
    EXPECT_EQ(compiler->CompileProg(nullptr, GUID{}, id, VARIANT{}, output, sink, &ret), S_OK);
    EXPECT_EQ(ret, 0u) << source;
    return output;
  }
  // The tool is exchanged before a new checker is made, so the checker under test is one that was
  // set up with the scripted compiler. From here on sources() reads the scripted compiler's list.
  void useScripted() {
    scripted = testhost::make<CPoeScriptedCompiler>();
    project->setTool(TTID_MC_CompilerComObject, scripted->GetUnknown());
    makeProgramChecker();
  }

  // The two levels of an answer are kept apart: hr says whether the call worked, ret carries the
  // checker's verdict. An empty text can mean either that no text came back or that it was empty.
  struct SetAnswer {
    HRESULT hr = S_OK;
    DWORD ret = 0;
    std::string text;
  };
  // An asked value of -1 means the return value, while 0 and up mean the operand at that position.
  // Language 0 yields ST programs. The pairs are taken by value so that data() gives a writable
  // array.
  SetAnswer checkSet(const char* poe, std::vector<ESParamPair> pairs, LONG asked = -1, DWORD language = 0,
                     const char* scope = "Prog_A") {
    SetAnswer answer;
    LPSTR text = nullptr;
    answer.hr = checker->checkParameterSet(poe, scope, asked, static_cast<DWORD>(pairs.size()), pairs.data(),
                                           language, &text, &answer.ret);
    if (text != nullptr) answer.text = text;
    // The checker allocates the text with the task allocator and the caller owns it, so it is
    // copied and then freed here. CoTaskMemFree accepts null, which covers calls that return no
    // text.
    CoTaskMemFree(text);
    return answer;
  }
  // Expects S_OK from the call itself for every case, refusals included, and returns only the
  // verdict. The start value 0x77 would show up if the checker left the result word unwritten. The
  // parameter named program hides the fixture's member of that name.
  DWORD canAssign(const char* poe, const char* program, const char* target, const char* value, bool input = true,
                  DWORD language = 0) {
    DWORD ret = 0x77;
    EXPECT_EQ(checker->canAssign(poe, program, target, value, input ? 1 : 0, language, &ret), S_OK);
    return ret;
  }
  // The sources the compiler was given, in order.
  std::vector<std::string> sources() const {
    std::vector<std::string> out;
    if (scripted) return scripted->sources;
    // The simulated compiler logs its calls as text. The prefix "CompileText " is 12 characters
    // long, so substr(12) leaves the bare source, and calls of another kind are left out.
    for (const std::string& call : compiler->compileCalls())
      if (call.rfind("CompileText ", 0) == 0) out.push_back(call.substr(12));
    return out;
  }

  static inline const GUID kPoeUnit{0x50, 9, 9, {}};
  CComPtr<testhost::CHostSTCompiler> compiler;
  CComPtr<CPoeScriptedCompiler> scripted;
  CComPtr<CComObject<CContextSymChk>> context;
  CSymbolChecker* program = nullptr;
};

// ---- checkParameterSet ----

// Operators in IL and ST: the check program, and the type the compiler gives its result.
TEST_F(PoeCheckTest, OperatorCallsAreCompiledAsTheirOwnProgram) {
  struct Case {
    const char* poe;
    std::vector<ESParamPair> pairs;
    DWORD language;
    const char* source;
    const char* text;
  };
  // The type of each operand variable follows from its literal: 5 fits SINT, 300 exceeds SINT's
  // 127 and becomes INT, and their sum is typed INT. Comparisons declare a BOOL result whatever
  // the operands are. The expected sources are matched character by character, including the line
  // break that separates the operands.
  const Case cases[] = {
      {"ADD",
       {{"", "5"}, {"", "300"}},
       0,
       "{ Language:=ST; } PROGRAM prog_a VAR _scDummy0:SINT:=5;_scDummy1:INT:=300;_scDummyRet:INT;; END_VAR "
       "_scDummyRet := (_scDummy0\n+ _scDummy1); END_PROGRAM",
       "INT"},
      {"+",
       {{"", "5"}, {"", "300"}},
       kScLanguageIL,
       "{ Language:=IL; } PROGRAM prog_a VAR _scDummy0:SINT:=5;_scDummy1:INT:=300;_scDummyRet:INT;; END_VAR "
       "LD _scDummy0\nadd _scDummy1 \nST _scDummyRet\n END_PROGRAM",
       "INT"},
      {"lt",
       {{"", "1.5"}, {"", "2"}},
       0,
       "{ Language:=ST; } PROGRAM prog_a VAR _scDummy0:REAL:=1.5;_scDummy1:SINT:=2;_scDummyRet:BOOL;; END_VAR "
       "_scDummyRet := (_scDummy0\n< _scDummy1); END_PROGRAM",
       "BOOL"},
      // One IL operand: the accumulator's partner is a variable of its type.
      {"mul",
       {{"", "7"}},
       kScLanguageIL,
       "{ Language:=IL; } PROGRAM prog_a VAR _scDummy0:SINT:=7;_scDummy1:SINT;_scDummyRet:SINT;; END_VAR "
       "LD _scDummy0\nmul _scDummy1 \nST _scDummyRet\n END_PROGRAM",
       "SINT"},
      {"ge",
       {{"", "t#1s"}},
       kScLanguageIL,
       "{ Language:=IL; } PROGRAM prog_a VAR _scDummy0:TIME:=t#1s;_scDummy1:TIME;_scDummyRet:BOOL;; END_VAR "
       "LD _scDummy0\nge _scDummy1 \nST _scDummyRet\n END_PROGRAM",
       "BOOL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poe);
    compiler->failWith(S_OK);
    // The list of sources keeps growing over the cases, so each case counts from where the last
    // one ended: exactly one new program is expected.
    const size_t before = sources().size();
    const SetAnswer answer = checkSet(c.poe, c.pairs, -1, c.language);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.ret, 0u);
    EXPECT_EQ(answer.text, c.text);
    // An assertion, because back() on the next line needs at least one entry.
    ASSERT_EQ(sources().size(), before + 1);
    EXPECT_EQ(sources().back(), c.source);
  }
}

// An operator has one row that both spellings lead to. The loop checks this by comparing row
// pointers, not contents, so two equal rows for "add" and "+" would fail.
TEST_F(PoeCheckTest, OperatorTableFindsIlNamesAndStOperators) {
  const std::pair<const char*, const char*> rows[] = {{"add", "+"}, {"sub", "-"}, {"mul", "*"}, {"div", "/"},
                                                      {"eq", "="},  {"ne", "<>"}, {"lt", "<"},  {"gt", ">"},
                                                      {"le", "<="}, {"ge", ">="}};
  for (const auto& [il, st] : rows) {
    SCOPED_TRACE(il);
    const ScOperatorRow* byName = scFindOperatorRow(String(il));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, scFindOperatorRow(String(st)));
    EXPECT_STREQ(byName->st, st);
    // Six of the ten rows are comparisons, whose result is BOOL; the four arithmetic ones take
    // their result type from the operands.
    EXPECT_EQ(byName->comparison, std::string(il) != "add" && std::string(il) != "sub" &&
                                      std::string(il) != "mul" && std::string(il) != "div");
  }
  // The table itself is case sensitive: "ADD" finds nothing here, although checkParameterSet
  // accepts it in the test above. The name must therefore be put in lower case before the lookup.
  for (const char* none : {"ADD", "and", "mod", "", "=>"}) EXPECT_EQ(scFindOperatorRow(String(none)), nullptr) << none;
}

// These sets are turned down from the arguments alone. The empty source list at the end proves
// that no case reached the compiler, so a check moved behind the compile would fail here even if
// it gave the same code.
TEST_F(PoeCheckTest, SetsTheCheckRefuses) {
  struct Case {
    const char* poe;
    std::vector<ESParamPair> pairs;
    LONG asked;
    const char* scope;
    DWORD ret;
  };
  // Some rows are refused only in their combination. One operand is too few in ST, while the IL
  // cases above accept it and declare a partner. An asked position of 0 is refused for max, while
  // an operator may be asked for an operand's type. A scope of one blank counts as no scope.
  const Case cases[] = {
      {"Add", {{"", "1"}}, -1, "Prog_A", 0xBE04001E},            // one ST operand
      {"+", {{"", "1"}, {"", "2"}, {"", "3"}}, -1, "Prog_A", 0xBE04000C},
      {"add", {{"", "1"}, {"", "2"}}, -2, "Prog_A", 0xBE04000C},
      {"", {{"", "1"}}, -1, "Prog_A", 0xBE04000C},
      {"add", {{"", "1"}}, -1, " ", 0xBE04000C},
      {"add", {{"", "nosuch"}, {"", "2"}}, -1, "Prog_A", 0xBE04001F},  // no such variable in the scope
      {"int_to_real", {{"in", "5"}}, -1, "Prog_A", 0xBE040005},        // not overloaded
      {"max", {{"in1", "5"}, {"in2", "6"}}, 0, "Prog_A", 0xBE040023},  // only the return value
      {"abs", {{"in", "1"}, {"x", "2"}, {"y", "3"}}, -1, "Prog_A", 0xBE04000C},  // more pairs than parameters
      {"nosuchpoe", {{"in", "1"}}, -1, "Prog_A", 0xBE04FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.poe) + " " + std::to_string(c.pairs.size()));
    const SetAnswer answer = checkSet(c.poe, c.pairs, c.asked, 0, c.scope);
    // A refusal is reported in the result word only: the call itself still succeeds and the out
    // text stays empty.
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.ret, c.ret);
    EXPECT_EQ(answer.text, "");
  }
  EXPECT_TRUE(sources().empty());
}

// An untyped number passed to a typed parameter of an overloaded function is written as a typed
// literal of that parameter's type; to a generic parameter it stays untyped.
TEST_F(PoeCheckTest, OverloadedFunctionsTakeTypedLiterals) {
  struct Case {
    const char* poe;
    std::vector<ESParamPair> pairs;
    const char* source;
    const char* text;
  };
  // Pairs with a name become named arguments, pairs with an empty name positional ones. In SEL the
  // selector G is BOOL, so 1 turns into BOOL#1, while IN0 and IN1 keep 5 and 7 as plain SINT
  // values. Unlike the operator programs, these declare no result variable; the answer's type
  // comes from what the compiler reports about the call.
  const Case cases[] = {
      {"SEL",
       {{"G", "1"}, {"IN0", "5"}, {"IN1", "7"}},
       "PROGRAM prog_a VAR _scDummy0:BOOL:=BOOL#1;_scDummy1:SINT:=5;_scDummy2:SINT:=7;; END_VAR "
       "sel(G:=_scDummy0,IN0:=_scDummy1,IN1:=_scDummy2); END_PROGRAM",
       "SINT"},
      {"max",
       {{"", "2.5"}, {"", "16#ff"}},
       "PROGRAM prog_a VAR _scDummy0:REAL:=2.5;_scDummy1:BYTE:=16#ff;; END_VAR max(_scDummy0,_scDummy1); "
       "END_PROGRAM",
       "REAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poe);
    const SetAnswer answer = checkSet(c.poe, c.pairs);
    EXPECT_EQ(answer.ret, 0u);
    EXPECT_EQ(answer.text, c.text);
    ASSERT_FALSE(sources().empty());
    EXPECT_EQ(sources().back(), c.source);
  }
}

// Each compiler message number gives its result code; type reports, messages from 16000 on and
// unknown numbers give none, and the compiler's own result decides then.
TEST_F(PoeCheckTest, CompilerMessagesMapToResultCodes) {
  useScripted();
  struct Case {
    std::vector<DWORD> numbers;
    DWORD compiled;
    DWORD ret;
  };
  // Each row is a list of message numbers, the compiler's result word and the expected verdict.
  // With 6005 then 6001, the first sets 0xBE04000A and the second replaces it with 0xBE04001F.
  // Without a mapped message the result word decides: 7 counts as success, 0x0F becomes
  // 0xBE04000F, and 0xBE13000F, already a full code, passes through unchanged.
  const Case cases[] = {
      {{6001}, 0x0F, 0xBE04001F}, {{6004}, 0x0F, 0xBE04001F}, {{6009}, 0x0F, 0xBE04001F},
      {{6014}, 0x0F, 0xBE04001F}, {{6026}, 0x0F, 0xBE04001F}, {{10103}, 0x0F, 0xBE04001F},
      {{6005}, 0x0F, 0xBE04000A}, {{6012}, 0x0F, 0xBE04000A}, {{6013}, 0x0F, 0xBE04000A},
      {{6015}, 0x0F, 0xBE04000A}, {{6027}, 0x0F, 0xBE04000A}, {{6028}, 0x0F, 0xBE04000A},
      {{6033}, 0x0F, 0xBE04000A}, {{6050}, 0x0F, 0xBE04000A}, {{6054}, 0x0F, 0xBE04000A},
      {{6006}, 0x0F, 0xBE040015}, {{6007}, 0x0F, 0xBE040015}, {{6034}, 0x0F, 0xBE040015},
      {{6062}, 0x0F, 0xBE040015}, {{6080}, 0x0F, 0xBE040015}, {{6008}, 0x0F, 0xBE04000C},
      {{6010}, 0x0F, 0xBE04000C}, {{11030}, 0x0F, 0xBE04000C}, {{6011}, 0x0F, 0xBE04001E},
      {{11031}, 0x0F, 0xBE04001B}, {{15002}, 0x0F, 0xBE040009},
      {{6005, 6001}, 0x0F, 0xBE04001F},  // the last code counts
      {{6055}, 0x0F, 0xBE04000F},        // unhandled: the compiler's result
      {{15001}, 0x0F, 0xBE04000F},
      {{16000}, 0, 0},
      {{40000}, 0, 0},
      {{}, 0xFFFF, 0xBE04FFFF},
      {{}, 0xBE13000F, 0xBE13000F},
      {{}, 0x7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers.empty() ? 0 : c.numbers.front());
    scripted->messages.clear();
    // Every message carries the same text, so only its number can make the difference between two
    // rows.
    for (DWORD n : c.numbers) scripted->messages.emplace_back(n, "a,b");
    scripted->result = c.compiled;
    EXPECT_EQ(canAssign("", "", "x", "5"), c.ret);
  }
  scripted->messages.clear();
  // A compile call that fails outright outweighs its result word: the word says 0, yet the verdict
  // is 0xBE04FFFF. The helper still expects S_OK from canAssign, so the compiler's HRESULT is not
  // passed on.
  scripted->hr = E_FAIL;
  scripted->result = 0;
  EXPECT_EQ(canAssign("", "", "x", "5"), 0xBE04FFFF);
}

// The type reports fill the out text: by the asked name, else by the asked position.
TEST_F(PoeCheckTest, TypeReportsGiveTheAskedType) {
  useScripted();
  struct Case {
    const char* poe;
    LONG asked;
    std::vector<std::pair<DWORD, std::string>> messages;
    const char* text;
    DWORD ret;
  };
  // The texts are comma-separated fields. 40001 holds two name and type pairs; 40002 adds the
  // operation's result type as a fifth field, so "_scdummy0,SINT,_scdummy1,INT,INT" answers INT
  // for the return value. Names match in any case: asking for operand 1 finds "_SCDUMMY1,USINT".
  // If no report answers the question, the verdict is 0xBE04001F even though the compile result
  // was 0.
  const Case cases[] = {
      // The return value of an operator: the stored value, or the operation's result type.
      {"add", -1, {{40000, "_scdummyret,DINT"}}, "DINT", 0},
      {"add", -1, {{40002, "_scdummy0,SINT,_scdummy1,INT,INT"}, {40000, "x,LREAL"}}, "INT", 0},
      // A second operation for the return value keeps the first answer.
      {"add", -1, {{40002, "a,SINT,b,INT,INT"}, {40002, "c,REAL,d,REAL,LREAL"}}, "INT", 0},
      // An operand by its name in an assignment or an operation.
      {"add", 0, {{40001, "_scDummy0,SINT,x,INT"}}, "SINT", 0},
      {"add", 1, {{40001, "x,INT,_SCDUMMY1,USINT"}}, "USINT", 0},
      {"add", 1, {{40002, "_scdummy0,SINT,_scdummy1,UINT,UINT"}}, "UINT", 0},
      {"add", 1, {{40002, "a,SINT,b,WORD,WORD"}}, "SINT", 0},  // neither: by position
      {"add", 0, {{40003, "_scdummy0,BYTE"}}, "BYTE", 0},
      {"add", 0, {{40000, "_scdummy0,BYTE"}}, "", 0xBE04001F},  // a stored value names none
      {"max", -1, {{40003, "max,LREAL"}}, "LREAL", 0},
      {"max", -1, {{40003, "min,LREAL"}}, "", 0xBE04001F},
      {"max", -1, {{40001, "x,INT"}}, "", 0xBE04001F},  // fewer parameters than the report has
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.poe) + " " + std::to_string(c.asked) + " " + c.messages.front().second);
    scripted->messages = c.messages;
    // Every row passes the same two operands, which the generated program calls _scDummy0 and
    // _scDummy1; the scripted reports refer to them by those names.
    const SetAnswer answer = checkSet(c.poe, {{"", "1"}, {"", "2"}}, c.asked);
    EXPECT_EQ(answer.ret, c.ret);
    EXPECT_EQ(answer.text, c.text);
  }
}

// ---- canAssign ----

TEST_F(PoeCheckTest, AssignmentsAreCompiledAsTheirOwnProgram) {
  struct Case {
    const char* poe;
    const char* target;
    const char* value;
    bool input;
    DWORD language;
    // All programs one call is expected to compile, in order. A second entry means the value was
    // tried again as a type.
    std::vector<const char*> sources;
    DWORD ret;
  };
  // A function block needs an instance, so _scFB is declared and called; a function is called
  // directly. For "time" the first program fails because no symbol has that name, and the second
  // declares _scDummy of type time and passes. With "bool" the second program decides too, giving
  // 0xBE04000A. The output value "done" is unknown as well but gets no second try. A function's
  // output is stored from its return value, so the target "x" appears nowhere in the source.
  const Case cases[] = {
      {"TON", "PT", "T#1s", true, 0, {"PROGRAM prog_a VAR _scFB : ton; END_VAR _scFB(pt:=t#1s); END_PROGRAM"}, 0},
      {"ton", "pt", "5", true, 0, {"PROGRAM prog_a VAR _scFB : ton; END_VAR _scFB(pt:=5); END_PROGRAM"}, 0xBE04000A},
      {"ton", "q", "done", false, 0,
       {"PROGRAM prog_a VAR _scFB : ton; END_VAR _scFB(q=>done); END_PROGRAM"}, 0xBE04001F},
      // A value that names no symbol is tried once more as a type.
      {"ton", "pt", "time", true, 0,
       {"PROGRAM prog_a VAR _scFB : ton; END_VAR _scFB(pt:=time); END_PROGRAM",
        "PROGRAM prog_a VAR _scDummy : time; _scFB : ton; END_VAR _scFB(pt:=_scDummy); END_PROGRAM"},
       0},
      {"ton", "pt", "bool", true, 0,
       {"PROGRAM prog_a VAR _scFB : ton; END_VAR _scFB(pt:=bool); END_PROGRAM",
        "PROGRAM prog_a VAR _scDummy : bool; _scFB : ton; END_VAR _scFB(pt:=_scDummy); END_PROGRAM"},
       0xBE04000A},
      {"abs", "in", "5", true, 0, {"PROGRAM prog_a abs(in:=5); END_PROGRAM"}, 0},
      {"int_to_real", "in", "int", true, 0,
       {"PROGRAM prog_a int_to_real(in:=int); END_PROGRAM",
        "PROGRAM prog_a VAR _scDummy : int; END_VAR int_to_real(in:=_scDummy); END_PROGRAM"},
       0},
      {"int_to_real", "x", "r", false, 0, {"{ Language:=ST; } PROGRAM prog_a r := int_to_real(); END_PROGRAM"},
       0xBE04001F},
      {"int_to_real", "x", "r", false, kScLanguageIL,
       {"{ Language:=IL; } PROGRAM prog_a\n int_to_real(\n)\n ST r\n END_PROGRAM"}, 0xBE04001F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.poe) + " " + c.value);
    const size_t before = sources().size();
    EXPECT_EQ(canAssign(c.poe, "Prog_A", c.target, c.value, c.input, c.language), c.ret);
    const std::vector<std::string> all = sources();
    // Comparing the count as well as the texts catches a retry that should not have happened, and
    // it keeps the index in the loop below within range.
    ASSERT_EQ(all.size(), before + c.sources.size());
    for (size_t i = 0; i < c.sources.size(); ++i) EXPECT_EQ(all[before + i], c.sources[i]);
  }
}

// With an empty POE name, canAssign checks a plain assignment. Without a program the statement is
// compiled bare; with one it is wrapped in a FUNCTION_BLOCK of the program's name. The value "int"
// names a type, so it leads to a second program that declares _scDummy2 with it.
TEST_F(PoeCheckTest, VariableAssignmentsAreCompiledInTheProgramsScope) {
  struct Case {
    const char* program;
    const char* target;
    const char* value;
    DWORD language;
    std::vector<const char*> sources;
  };
  const Case cases[] = {
      {"", "x", "5", 0, {"{ Language:=ST; } x:=5;"}},
      {"", "x", "5", kScLanguageIL, {"{ Language:=IL; } LD 5\n ST x\n"}},
      {"Prog_A", "x", "int", 0,
       {"{ Language:=ST; } FUNCTION_BLOCK prog_a x:=int; END_FUNCTION_BLOCK",
        "FUNCTION_BLOCK prog_a VAR _scDummy2:int; END_VAR x:=_scDummy2; END_FUNCTION_BLOCK"}},
      {"Prog_A", "x", "int", kScLanguageIL,
       {"{ Language:=IL; } FUNCTION_BLOCK prog_a LD int\n ST x\n END_FUNCTION_BLOCK",
        "{ Language:=IL; } FUNCTION_BLOCK prog_a VAR _scDummy2:int; END_VAR LD _scDummy2\n ST x\n "
        "END_FUNCTION_BLOCK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.value + std::to_string(c.language));
    const size_t before = sources().size();
    // The verdict is left aside on purpose here: only the generated programs and their order are
    // compared.
    canAssign("", c.program, c.target, c.value, true, c.language);
    const std::vector<std::string> all = sources();
    ASSERT_EQ(all.size(), before + c.sources.size());
    for (size_t i = 0; i < c.sources.size(); ++i) EXPECT_EQ(all[before + i], c.sources[i]);
  }
}

// All of these are settled before a program is generated. An empty value or a blank target gives
// 0x2C. A missing program is refused as soon as a POE is named, although a plain assignment may do
// without one. An assignment without a POE has no output direction, so passing false for input is
// refused.
TEST_F(PoeCheckTest, AssignmentsTheCheckRefuses) {
  struct Case {
    const char* poe;
    const char* program;
    const char* target;
    const char* value;
    bool input;
    DWORD ret;
  };
  const Case cases[] = {
      {"ton", "prog_a", "pt", "", true, 0x2C},       {"ton", "prog_a", " ", "5", true, 0x2C},
      {"ton", "", "pt", "t#1s", true, 0xBE04008A},   {"", "prog_a", "x", "5", false, 0xBE04008A},
      {"UDT1", "prog_a", "x", "5", true, 0xBE04001F},  // no such POE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.poe) + "/" + c.target + "/" + c.value);
    EXPECT_EQ(canAssign(c.poe, c.program, c.target, c.value, c.input), c.ret);
  }
  EXPECT_TRUE(sources().empty());
}

// Only a program's checker compiles check programs; any other answers before looking at the
// arguments.
TEST_F(PoeCheckTest, OnlyAProgramsCheckerChecks) {
  // Registers the checked object again under another class. The checker is then rebuilt, so that
  // it is initialised with the object as it now stands.
  addObject(sctest::kObject, "MyTempCtrl_1", kPmObjClTObject);
  makeProgramChecker();
  // The arguments are wrong as well, which makes the order of the checks visible: on a program's
  // checker blank texts answer 0x2C and an asked position of -2 answers 0xBE04000C, but here both
  // calls give 0xBE040009.
  EXPECT_EQ(canAssign("", "", "", "", true), 0xBE040009u);
  const SetAnswer answer = checkSet("", {{"", ""}}, -7);
  EXPECT_EQ(answer.ret, 0xBE040009u);
  EXPECT_TRUE(sources().empty());
}

// A value or name that would change the generated program is refused before any compile;
// operands of every form are still taken.
TEST_F(PoeCheckTest, UserTextCannotChangeTheCheckProgram) {
  // Each text would add structure if pasted in as it stands. The name "in:=1,in2" with the value 1
  // would read "in:=1,in2:=1" and pass two arguments instead of one. Even "a+b" is refused,
  // because a value has to be a single operand and not an expression.
  const std::pair<const char*, const char*> refusedValues[] = {
      {"", "5); evil("}, {"", "1;x:=2"}, {"", "a (* c *)"}, {"", "x}"}, {"", "a+b"}, {"in:=1,in2", "1"}, {"", "a,b"},
  };
  for (const auto& [name, value] : refusedValues) {
    SCOPED_TRACE(value);
    // The same pairs go through the function path and the operator path, since the two build their
    // programs differently and both have to apply the rule.
    EXPECT_EQ(checkSet("max", {{name, value}, {"", "2"}}).ret, 0xBE04008A);
    EXPECT_EQ(checkSet("add", {{name, value}, {"", "2"}}).ret, 0xBE04008A);
  }
  // The rule covers every text that reaches the source, not just the values: the POE name, the
  // scope or program name and the target are tried in turn.
  EXPECT_EQ(checkSet("abs(in:=1);abs", {{"", "1"}}).ret, 0xBE04008A);
  EXPECT_EQ(checkSet("add", {{"", "1"}, {"", "2"}}, -1, 0, "p; END_PROGRAM").ret, 0xBE04008A);
  EXPECT_EQ(canAssign("abs", "prog_a", "in", "1);abs(in:=2"), 0xBE04008A);
  EXPECT_EQ(canAssign("abs", "prog_a;", "in", "1"), 0xBE04008A);
  EXPECT_EQ(canAssign("abs);x(", "prog_a", "in", "1"), 0xBE04008A);
  EXPECT_EQ(canAssign("", "prog_a", "x:=1;y", "1"), 0xBE04008A);
  EXPECT_TRUE(sources().empty());

  // Signs, brackets, prefixes and unit separators belong to valid operands. The string 'a;b)' is
  // accepted although it contains a semicolon and a parenthesis, because inside quotes they are
  // only characters of the literal.
  for (const char* operand : {"a.b[1,2]", "a.b[i].c", "-5", "16#ff", "int#5", "t#1h2m", "'a;b)'", "tod#12:30:00",
                              "%ix1.0", "true", "unit1\\x", "color#red"})
    EXPECT_TRUE(scIsOperandText(String(operand))) << operand;
  // A path is narrower than an operand: it names something, so numbers and string literals don't
  // qualify, brackets have to pair up and the empty text is refused.
  for (const char* path : {"x", "a.b", "a[1]"}) EXPECT_TRUE(scIsPathText(String(path))) << path;
  for (const char* path : {"5", "'a'", "a]", "a[1", "", "a;", "a(1)"}) EXPECT_FALSE(scIsPathText(String(path))) << path;
}

// POEs as the compiled program names them: the function block it uses from a package is
// checked by its parameters; a variable of an elementary type and a user type are no POEs and
// are refused before any compile.
TEST_F(PoeCheckTest, PoesOfTheCompiledProgram) {
  // The function block is compiled under an id of its own and offered to the compiler as a
  // package. This must come first, because the program compiled below declares a variable of type
  // heater.
  const GUID packageId{0x50, 9, 8, {}};
  ASSERT_EQ(compiler->addPackage("HeatPkg", compileUnit(packageId, "FUNCTION_BLOCK heater VAR_INPUT power : REAL; "
                                                                   "END_VAR VAR_OUTPUT on : BOOL; END_VAR "
                                                                   "END_FUNCTION_BLOCK")),
            0u);
  DWORD ret = 0;  // the store leaves the result word as it finds it unless it fails
  // Hands the program's object file to the checker, compiled under the same id as the checker's
  // context. Only after this can the checker know the names the program uses, such as heater, p
  // and flag.
  ASSERT_EQ(program->saveIntStorage(
                compileUnit(sctest::kObject, "PROGRAM prog_a VAR h : heater; p : REAL; flag : BOOL; END_VAR p := 1.5; "
                                             "END_PROGRAM"),
                &ret),
            S_OK);
  ASSERT_EQ(ret, 0u);
  constexpr LONG kUserTypeSlot = 7;
  sytest::TableBuilder builder(sytest::standardTable());
  // The test keeps ownership of the table and gives the checker only the raw pointer, so the table
  // has to stay alive for as long as it is inserted.
  std::unique_ptr<sytest::TestSymbTable> userTypes(builder.release());
  ASSERT_TRUE(program->insertStab(kUserTypeSlot, userTypes.get(), true));
  struct Case {
    const char* poe;
    const char* target;
    const char* value;
    bool input;
    const char* source;  // null: no compile
    DWORD ret;
  };
  // The output rows show the types at work: flag is BOOL and may receive "on", while p is REAL and
  // may not. The last two rows get different codes: a variable used as a POE is not found, whereas
  // a user type is found but is no POE.
  const Case cases[] = {
      {"heater", "power", "1.5", true, "PROGRAM prog_a VAR _scFB : heater; END_VAR _scFB(power:=1.5); END_PROGRAM", 0},
      {"HEATER", "power", "TRUE", true, "PROGRAM prog_a VAR _scFB : heater; END_VAR _scFB(power:=true); END_PROGRAM",
       kScRetWrongType},
      {"heater", "on", "flag", false, "PROGRAM prog_a VAR _scFB : heater; END_VAR _scFB(on=>flag); END_PROGRAM", 0},
      {"heater", "on", "p", false, "PROGRAM prog_a VAR _scFB : heater; END_VAR _scFB(on=>p); END_PROGRAM",
       kScRetWrongType},
      {"p", "x", "1", true, nullptr, kScRetNotFound},
      {"point", "x", "1", true, nullptr, kScRetNoPOE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.poe) + " " + c.target);
    const size_t before = sources().size();
    EXPECT_EQ(canAssign(c.poe, "Prog_A", c.target, c.value, c.input), c.ret);
    const std::vector<std::string> all = sources();
    ASSERT_EQ(all.size(), before + (c.source != nullptr ? 1 : 0));
    if (c.source != nullptr) {
      EXPECT_EQ(all.back(), c.source);
    }
  }
  // Takes the table out of the checker again before userTypes destroys it at the end of the test;
  // otherwise the checker would be left with a dangling pointer during TearDown.
  program->removeStab(kUserTypeSlot);
}

// ---- the variables of a controller on the program's device ----

const GUID kPoeOven{0x20, 9, 1, {}};
// The type of the controller object. The type files are registered under this id rather than under
// the controller's own, so the controller leads to its variables through its type.
const GUID kPoeOvenType{1, 0x7C, 21, {}};

// The program sits on a device that holds the controller "Oven": the host's compiler types the
// controller's variables by its type's interface.
class PoeControllerCheckTest : public PoeCheckTest {
 protected:
  // The base setup has already made a checker, but without a device. Once the device, the
  // controller and its type files are in place, another one is made so that it is initialised with
  // all of them present.
  void SetUp() override {
    PoeCheckTest::SetUp();
    // Links the program to its device; without this the controller "Oven" on that device would
    // have no connection to the program being checked.
    accessor->parent = sctest::kDevice;
    addObject(sctest::kDevice, "dev1", kPmObjClDevice);
    addObject(kPoeOven, "Oven", kPmObjClTObject, {}, kPoeOvenType);
    device = testhost::make<testhost::CHostDecodeDevice>();
    device->setIdentity(sctest::kDevice, "dev1");
    device->setTObjects({kPoeOven});
    project->setObjectInterface(sctest::kDevice, static_cast<IMC_Ident*>(device.p));
    CComPtr<testhost::CHostTypeFiles> files = testhost::make<testhost::CHostTypeFiles>();
    // The macro has to expand to a string literal, since the path is formed by joining adjacent
    // literals.
    files->setDataFile(QVX_COMPONENT_DIR "/V2.1/j6bo0btx.qrd");
    project->setObjectInterface(kPoeOvenType, files->GetUnknown());
    makeProgramChecker();
  }
  CComPtr<testhost::CHostDecodeDevice> device;
};

TEST_F(PoeControllerCheckTest, AssignmentsToAControllersVariableAreTyped) {
  struct Case {
    const char* target;
    const char* value;
    DWORD ret;
  };
  // The same variable is tried with a matching and a mismatching value: setpoint takes 85.5 but
  // not TRUE. samplecount is an integer, DINT in the next test, so 2.5 is refused.
  const Case cases[] = {
      {"Oven.SetPoint", "TRUE", kScRetWrongType},
      {"oven.setpoint", "85.5", 0},
      {"oven.gain", "2", 0},
      {"oven.samplecount", "2.5", kScRetWrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " := " + c.value);
    const size_t before = sources().size();
    EXPECT_EQ(canAssign("", "Prog_A", c.target, c.value), c.ret);
    // One compile per case, also for the refused ones: a wrong type is a final answer and does not
    // trigger the second try that an unknown name gets.
    ASSERT_EQ(sources().size(), before + 1);
  }
  // The first source belongs to the first case. It shows that the whole text goes to the compiler
  // in lower case, the controller's name included.
  EXPECT_EQ(sources()[0], "{ Language:=ST; } FUNCTION_BLOCK prog_a oven.setpoint:=true; END_FUNCTION_BLOCK");
}

TEST_F(PoeControllerCheckTest, BuiltInCallsWithAControllersValues) {
  struct Case {
    const char* poe;
    std::vector<ESParamPair> pairs;
    DWORD ret;
    const char* text;  // null: not looked at
  };
  // The result type comes from the controller's variables: samplecount is DINT and 7 fits in SINT,
  // so max gives DINT. The name "setpiont" is misspelled on purpose and has to be reported as not
  // found, not as a wrong type.
  const Case cases[] = {
      {"MAX", {{"", "Oven.SetPoint"}, {"", "oven.processValue"}}, 0, "LREAL"},
      {"max", {{"", "oven.samplecount"}, {"", "7"}}, 0, "DINT"},
      {"abs", {{"", "oven.resettime"}}, 0, "LREAL"},
      {"max", {{"", "oven.setpiont"}, {"", "1.0"}}, kScRetNotFound, nullptr},
      {"abs", {{"", "oven.samples"}}, kScRetWrongType, nullptr},  // an array is no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.poe) + "(" + c.pairs[0].value + ")");
    const SetAnswer answer = checkSet(c.poe, c.pairs);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.ret, c.ret);
    if (c.text != nullptr) {
      EXPECT_EQ(answer.text, c.text);
    }
  }
}

// ---- POEs by name ----

TEST_F(PoeCheckTest, BuiltInPoesAndTheirFlags) {
  struct Case {
    const char* name;
    bool builtin;
    DWORD flags;
  };
  // Bit 2 is set for every built-in POE, bit 1 marks the function blocks ton and ctu, and bit 4
  // the overloaded functions. int_to_real has only bit 2, which agrees with checkParameterSet
  // refusing it as not overloaded. A qualified name such as "std.abs" does not count as built in.
  const Case cases[] = {
      {"abs", true, 2 | 4},   {"MAX", true, 2 | 4}, {"int_to_real", true, 2}, {"ton", true, 2 | 1},
      {"ctu", true, 2 | 1},   {"nosuch", false, 0}, {"std.abs", false, 0},     {"a#abs", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD flags = 0x55;
    DWORD descClass = 0x55;
    EXPECT_EQ(program->isBuiltInPOE(String(c.name), &flags, &descClass), c.builtin);
    // For other names only the return value is checked; what happens to the two out values is left
    // open.
    if (!c.builtin) continue;
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(descClass, 4u);
  }
  // The names are matched without regard to case but in full: "_ALARMSQ" counts, while "_alarm",
  // one letter short of "_alarms", does not.
  for (const char* name : {"_alarms", "_ALARMSQ", "_getAlarmId", "_starttask", "_retriggertaskcontroltime",
                           "_getaveragetaskruntime", "_checkequaltask"})
    EXPECT_TRUE(CSymbolChecker::isSystemTaskFunction(String(name))) << name;
  for (const char* name : {"_alarm", "starttask", "_task", ""})
    EXPECT_FALSE(CSymbolChecker::isSystemTaskFunction(String(name))) << name;
}

// A POE name is looked up below the program: a unit part after "\", anything else after ".";
// parts the program's name already has are not repeated.
TEST_F(PoeCheckTest, PoePathsBelowTheProgram) {
  struct Case {
    const char* program;
    const char* poe;
    const char* path;
  };
  // "myunit" is a registered unit, so it is joined with "\" below prog_a; when the program's path
  // already starts with it, only ".fb1" is added. A name of one part is appended even if the
  // program ends in the same part, so "x.y" and "y" give "x.y.y".
  const Case cases[] = {
      {"prog_a", "fb1", "prog_a.fb1"},
      {"prog_a", "myunit.fb1", "prog_a\\myunit.fb1"},
      {"myunit\\prog_a", "myunit.fb1", "myunit\\prog_a.fb1"},
      {"x.y", "y", "x.y.y"},
      {"", "fb1", "fb1"},
      {"p(1", "x(", "p(1.x("},  // a name is matched as text, never as a pattern
      {"a.b", "b+", "a.b.b+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poe);
    EXPECT_EQ(std::string(program->composePOEPath(String(c.program), String(c.poe)).chars()), c.path);
  }
  EXPECT_TRUE(program->isUnitName(String("MYUNIT")));
  EXPECT_FALSE(program->isUnitName(String("myunit2")));
}

// ---- the compile-message sink ----

TEST(PoeBuildErrDispTest, KeepsNumberedMessagesAndAsksForAllOfThem) {
  CComObject<CSymbolChecker::CScBuildErrDisp>* raw = nullptr;
  ASSERT_EQ(CComObject<CSymbolChecker::CScBuildErrDisp>::CreateInstance(&raw), S_OK);
  CComPtr<CComObject<CSymbolChecker::CScBuildErrDisp>> sink(raw);
  CComBSTR plain("ignored");
  // A message without a number is accepted but not kept: the count of two further down leaves this
  // one out.
  EXPECT_EQ(sink->showMsg(plain, 2, 0, nullptr), S_OK);
  CComBSTR first("x,INT");
  // An empty text does not make a message worthless: its number alone can decide the verdict, so
  // it has to be kept too.
  CComBSTR second("");
  ErrorDisplayMsgInfo info{};
  info.msgNumber = 40003;
  info.msg = first;
  EXPECT_EQ(sink->showMsgExt(info), S_OK);
  info.msgNumber = 6001;
  info.msg = second;
  EXPECT_EQ(sink->showMsgExt(info), S_OK);
  ASSERT_EQ(sink->messages().size(), 2u);
  EXPECT_STREQ(sink->messages()[0].text.chars(), "x,INT");
  EXPECT_EQ(sink->messages()[0].number, 40003u);
  EXPECT_EQ(sink->messages()[1].number, 6001u);

  BOOL uses = FALSE;
  EXPECT_EQ(sink->isUsingExtension(&uses), S_OK);
  EXPECT_EQ(uses, TRUE);
  // The two queries treat null differently: this one reports E_POINTER, while getMsgMode succeeds
  // and simply leaves out the values nobody asked for.
  EXPECT_EQ(sink->isUsingExtension(nullptr), E_POINTER);
  DWORD mode = 0;
  BOOL toErrors = FALSE;
  EXPECT_EQ(sink->getMsgMode(&mode, &toErrors), S_OK);
  EXPECT_EQ(mode, 2u);
  EXPECT_EQ(toErrors, TRUE);
  EXPECT_EQ(sink->getMsgMode(nullptr, nullptr), S_OK);
}

}  // namespace
