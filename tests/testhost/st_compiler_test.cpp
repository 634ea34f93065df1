// The host's compiler that compiles: every form a symbol checker generates, checked against a
// compiled program, each message it reports, and the object file it writes.
#include "testhost/st_compiler.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/fs_fileman.h"
#include "base/fs/obj/fs_objfile.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "testhost/error_display.h"
#include "testhost/objects.h"

namespace {

using testhost::CHostSTCompiler;
using testhost::CRecordingErrorDisplay;
using Shown = std::vector<std::pair<DWORD, std::string>>;

const GUID kProgram{0x501, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kPackage{0x502, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

// The expected messages below quote these types, as in "counter,INT" or "speed,REAL". Changing a
// declaration here changes the results of many cases, and timer is the one function block instance
// that the units can call without declaring their own.
const char* const kProgramSource =
    "PROGRAM prog VAR counter : INT := 5; flag : BOOL; speed : REAL; label : STRING; timer : TON; END_VAR "
    "counter := 1; END_PROGRAM";

// Opens an object file directly on a storage, for reading back what the compiler wrote. FsSectMan
// is a virtual base and not a direct one, so the most derived class has to construct it, and the
// storage is passed there.
class ObjectFileOn : public FsObjFileBase {
 public:
  explicit ObjectFileOn(IStorage* storage) : FsSectMan(storage) {}
};

// Turns each UTF-16 unit into one char. That keeps the text intact for the ASCII names, types and
// numbers compared here, but is no general conversion.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Every test starts with a fresh compiler and the compiled kProgramSource. Units given to check()
// are compiled against whatever storage program holds at that moment, so a test can replace it to
// check against another program.
class StCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    compiler = testhost::make<CHostSTCompiler>();
    program = compileProgram(kProgram, kProgramSource);
  }
  CComPtr<IStorage> newStorage() {
    CComPtr<IStorage> storage;
    EXPECT_TRUE(FsFileMan::createMemStorage(&storage));
    return storage;
  }
  // Registers the source under the id before compiling, since CompileProg is given only the id.
  // The storage is returned even when errors are expected, which lets a test look at the object
  // file of a unit that has errors.
  CComPtr<IStorage> compileProgram(const GUID& id, const std::string& source, DWORD expectedRet = 0) {
    compiler->setProgramSource(id, source);
    CComPtr<IStorage> output = newStorage();
    CComPtr<CRecordingErrorDisplay> sink = testhost::make<CRecordingErrorDisplay>();
    DWORD ret = 0xFFFF;
    EXPECT_EQ(compiler->CompileProg(nullptr, GUID{}, id, VARIANT{}, output, sink, &ret), S_OK);
    std::string shown;
    // The messages are gathered only to explain a failure: one line each, such as "6001 unknown",
    // printed after the source when the result differs from the expected one.
    for (const testhost::ShownMessage& m : sink->messages()) shown += std::to_string(m.msgNumber) + " " + narrow(m.text) + "\n";
    EXPECT_EQ(ret, expectedRet) << source << "\n" << shown;
    return output;
  }
  // The messages of one check compile, as number and parameter text, and its result.
  Shown check(const std::string& source, DWORD* pRet = nullptr) {
    // A new display for each compile keeps messages of an earlier unit out of the result.
    CComPtr<CRecordingErrorDisplay> sink = testhost::make<CRecordingErrorDisplay>();
    DWORD ret = 0xFFFF;
    EXPECT_EQ(compiler->CompileText(nullptr, GUID{}, source.c_str(), program, sink, &ret), S_OK);
    if (pRet != nullptr) *pRet = ret;
    Shown shown;
    for (const testhost::ShownMessage& m : sink->messages()) {
      // The expected texts hold parameters only, which is what an extended record carries. A plain
      // message would also contain the number and a text in words.
      EXPECT_TRUE(m.extended);
      shown.emplace_back(m.msgNumber, narrow(m.text));
    }
    return shown;
  }

  CComPtr<CHostSTCompiler> compiler;
  CComPtr<IStorage> program;
};

// One unit and its messages. The vectors are compared whole, so a message that is missing, added
// or out of order fails the case.
struct FormCase {
  const char* form;
  const char* source;
  Shown expected;
};

// Each generated form of the checker compiles against the program and reports the types the
// checker reads back; none of them is an error.
TEST_F(StCompilerTest, GeneratedFormsReportTheirTypes) {
  // Names and expressions are reported in lower case, and the line break inside an expression is
  // dropped: "(counter\n+ 7)" gives "counter+7". Literals keep their spelling, as in "REAL#2.5".
  // In the IL operator case the report of the addition comes before that of the load, although LD
  // stands first in the source.
  const std::vector<FormCase> cases = {
      {"operator, IL",
       "{ Language:=IL; } PROGRAM prog VAR _scDummy0:INT:=5;_scDummy1:INT:=3;_scDummyRet:INT; ; END_VAR "
       "LD _scDummy0\nadd _scDummy1 \nST _scDummyRet\n END_PROGRAM",
       {{40002, "_scdummy0,INT,_scdummy1,INT,INT"}, {40000, "_scdummy0,INT"},
        {40001, "_scdummyret,INT,_scdummy0,INT"}}},
      {"comparison, ST",
       "{ Language:=ST; } PROGRAM prog VAR _scDummy0:INT:=5;_scDummyRet:BOOL; END_VAR "
       "_scDummyRet := (_scDummy0\n< counter); END_PROGRAM",
       {{40002, "_scdummy0,INT,counter,INT,BOOL"}, {40001, "_scdummyret,BOOL,_scdummy0<counter,BOOL"}}},
      {"untyped literal takes its partner's type",
       "{ Language:=ST; } PROGRAM prog VAR _scDummyRet:INT; END_VAR _scDummyRet := (counter\n+ 7); END_PROGRAM",
       {{40002, "counter,INT,7,INT,INT"}, {40001, "_scdummyret,INT,counter+7,INT"}}},
      {"POE, positional",
       "PROGRAM prog VAR _scDummy0:BOOL:=1;_scDummy1:INT:=3; END_VAR sel(_scDummy0,_scDummy1,counter); END_PROGRAM",
       {{40001, "g,BOOL,_scdummy0,BOOL"}, {40001, "in0,ANY,_scdummy1,INT"}, {40001, "in1,ANY,counter,INT"},
        {40003, "sel,INT"}}},
      {"function block, input",
       "PROGRAM prog VAR _scFB : TON; END_VAR _scFB(IN:=flag); END_PROGRAM", {{40001, "in,BOOL,flag,BOOL"}}},
      {"function block of the program, output",
       "PROGRAM prog timer(Q=>flag); END_PROGRAM", {{40001, "q,BOOL,flag,BOOL"}}},
      {"other, input", "PROGRAM prog int_to_real(IN:=counter); END_PROGRAM",
       {{40001, "in,INT,counter,INT"}, {40003, "int_to_real,REAL"}}},
      {"function, output, IL", "{ Language:=IL; } PROGRAM prog\n int_to_real(\n)\n ST speed\n END_PROGRAM",
       {{40003, "int_to_real,REAL"}, {40000, "int_to_real,REAL"}, {40001, "speed,REAL,int_to_real,REAL"}}},
      {"function, output, ST", "{ Language:=ST; } PROGRAM prog speed := int_to_real(); END_PROGRAM",
       {{40003, "int_to_real,REAL"}, {40001, "speed,REAL,int_to_real,REAL"}}},
      {"value as a type",
       "PROGRAM prog VAR _scDummy : BOOL; _scFB : TON; END_VAR _scFB(IN:=_scDummy); END_PROGRAM",
       {{40001, "in,BOOL,_scdummy,BOOL"}}},
      {"variable, IL", "{ Language:=IL; } FUNCTION_BLOCK prog LD 12\n ST counter\n END_FUNCTION_BLOCK",
       {{40000, "12,INT"}, {40001, "counter,INT,12,INT"}}},
      {"variable, ST, typed literal", "{ Language:=ST; } FUNCTION_BLOCK prog speed:=REAL#2.5; END_FUNCTION_BLOCK",
       {{40001, "speed,REAL,REAL#2.5,REAL"}}},
      {"variable as a type",
       "FUNCTION_BLOCK prog VAR _scDummy2:STRING; END_VAR label:=_scDummy2; END_FUNCTION_BLOCK",
       {{40001, "label,STRING,_scdummy2,STRING"}}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.form);
    DWORD ret = 0xFFFF;
    EXPECT_EQ(check(c.source, &ret), c.expected);
    EXPECT_EQ(ret, 0u);
  }
}

// Each error message with its parameters; a unit with an error answers kCompileErrors.
TEST_F(StCompilerTest, ErrorsAreReportedWithTheirParameters) {
  // In 6005 the receiving type comes first. For timer(Q=>counter) the 40001 entry lists the
  // parameter first, "q,BOOL,counter,INT", but the value flows into counter, so the error reads
  // "INT,BOOL". An operation gives its left and right types instead. A surplus argument is named
  // by its position counted from one: the second argument of int_to_real gives "int_to_real,2". A
  // call with a wrong or missing argument still reports its result type with 40003, and a unit
  // that ends too early gives 15001 with an empty parameter.
  const std::vector<FormCase> cases = {
      {"name not found", "PROGRAM prog unknown := 1; END_PROGRAM", {{6001, "unknown"}}},
      {"type not found", "PROGRAM prog VAR x : nosuchtype; END_VAR END_PROGRAM", {{6001, "nosuchtype"}}},
      {"scope: a bare statement sees no program variables", "{ Language:=IL; } LD 5\n ST counter\n",
       {{6001, "counter"}}},
      {"function block type called", "PROGRAM prog ton(IN:=flag); END_PROGRAM", {{6002, "ton"}}},
      {"assignment of another type", "{ Language:=ST; } FUNCTION_BLOCK prog counter:=flag; END_FUNCTION_BLOCK",
       {{40001, "counter,INT,flag,BOOL"}, {6005, "INT,BOOL"}}},
      {"output to another type", "PROGRAM prog timer(Q=>counter); END_PROGRAM",
       {{40001, "q,BOOL,counter,INT"}, {6005, "INT,BOOL"}}},
      {"input of another type", "PROGRAM prog VAR _scDummy : INT; END_VAR timer(PT:=_scDummy); END_PROGRAM",
       {{40001, "pt,TIME,_scdummy,INT"}, {6005, "TIME,INT"}}},
      {"operation without a common type",
       "{ Language:=ST; } PROGRAM prog VAR r:BOOL; END_VAR r := (label\n+ counter); END_PROGRAM",
       {{6005, "STRING,INT"}}},
      {"literal out of range", "PROGRAM prog VAR x : SINT := 300; END_VAR END_PROGRAM", {{6006, "300,SINT"}}},
      {"typed literal out of range", "{ Language:=IL; } PROGRAM prog LD SINT#200\n END_PROGRAM",
       {{6006, "SINT#200,SINT"}}},
      {"no such parameter", "PROGRAM prog int_to_real(FOO:=counter); END_PROGRAM",
       {{6008, "int_to_real,foo"}, {40003, "int_to_real,REAL"}}},
      {"too many arguments", "PROGRAM prog int_to_real(counter, counter); END_PROGRAM",
       {{40001, "in,INT,counter,INT"}, {6008, "int_to_real,2"}, {40003, "int_to_real,REAL"}}},
      {"input given as output", "PROGRAM prog timer(IN=>flag); END_PROGRAM", {{6010, "timer,in"}}},
      {"missing positional parameter", "PROGRAM prog sel(flag, counter); END_PROGRAM",
       {{40001, "g,BOOL,flag,BOOL"}, {40001, "in0,ANY,counter,INT"}, {6011, "sel,in1"}, {40003, "sel,INT"}}},
      {"missing generic parameter", "PROGRAM prog max(IN1:=counter); END_PROGRAM",
       {{40001, "in1,ANY,counter,INT"}, {6011, "max,in2"}, {40003, "max,INT"}}},
      {"syntax", "PROGRAM prog counter := ; END_PROGRAM", {{15001, ";"}}},
      {"unfinished unit", "PROGRAM prog counter := 1;", {{15001, ""}}},
      {"form outside the set", "PROGRAM prog IF flag THEN counter := 1; END_IF; END_PROGRAM", {{15002, "if"}}},
      {"chained operation", "{ Language:=ST; } PROGRAM prog counter := (counter + 1 + 2); END_PROGRAM",
       {{15002, "+"}}},
      {"unknown language", "{ Language:=FBD; } PROGRAM prog END_PROGRAM", {{15002, "fbd"}}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.form);
    DWORD ret = 0;
    EXPECT_EQ(check(c.source, &ret), c.expected);
    // Errors in the source show only in this result. The call itself still answers S_OK, which
    // check() verifies, so a caller has to look at both.
    EXPECT_EQ(ret, testhost::kCompileErrors);
  }
}

// A display that takes no records gets the number, a text and the parameters in words.
TEST_F(StCompilerTest, PlainDisplayGetsTheMessageInWords) {
  CComPtr<CRecordingErrorDisplay> sink = testhost::make<CRecordingErrorDisplay>();
  // Has to be set before the compile, as it decides the form in which the message arrives. check()
  // can't be used here because it expects extended records.
  sink->setUsesExtension(FALSE);
  DWORD ret = 0;
  ASSERT_EQ(compiler->CompileText(nullptr, GUID{}, "PROGRAM prog unknown := 1; END_PROGRAM", program, sink, &ret),
            S_OK);
  ASSERT_EQ(sink->messages().size(), 1u);
  EXPECT_FALSE(sink->messages()[0].extended);
  EXPECT_EQ(sink->messages()[0].type, 2u);
  EXPECT_EQ(narrow(sink->messages()[0].text), "6001 identifier not found: unknown");
}

// The object file holds the header, the unit's table and the packages it used; its
// interface stamp follows the inputs and outputs only.
TEST_F(StCompilerTest, ObjectFileHoldsHeaderTableAndUsedPackages) {
  CComPtr<IStorage> package = compileProgram(
      kPackage, "FUNCTION_BLOCK heater VAR_INPUT power : REAL; END_VAR VAR_OUTPUT on : BOOL; END_VAR END_FUNCTION_BLOCK");
  // The package has to be known before the next unit is compiled, since that unit declares a
  // variable of its type heater.
  ASSERT_EQ(compiler->addPackage("HeatPkg", package), 0u);
  const GUID user{0x503, 1, 2, {}};
  // The name flagless is declared nowhere, so this unit compiles with errors on purpose. The
  // checks below show that its header, its table and its list of used packages are written all the
  // same.
  CComPtr<IStorage> output = compileProgram(
      user, "PROGRAM user VAR h : heater; p : REAL := 1.5; END_VAR h(power:=p, on=>flagless); END_PROGRAM",
      testhost::kCompileErrors);

  ObjectFileOn file(output);
  FsObjHeadInfo head;
  ASSERT_EQ(file.readObjHeader(head), FS_OK);
  EXPECT_STREQ(head.name.chars(), "user");
  EXPECT_EQ(head.objectId, user);
  std::list<FsUnitUseEntry> used;
  ASSERT_EQ(file.readUnitUseTable(used, 0), FS_OK);
  ASSERT_EQ(used.size(), 1u);
  // The package was added as "HeatPkg"; the table lists it in lower case with the extension
  // ".pck".
  EXPECT_STREQ(used.front().name.chars(), "heatpkg.pck");
  StSymbTable table;
  ASSERT_EQ(file.readSymbTab(&table), FS_OK);
  std::list<StPOUMember> heater;
  // The unit only uses heater, yet its own table can describe the block: the input power and the
  // output on, in the order of declaration.
  ASSERT_EQ(table.getPOUInterface("heater", heater), 0);
  ASSERT_EQ(heater.size(), 2u);
  EXPECT_STREQ(heater.front().name.chars(), "power");
  file.CloseAll();

  // Checked against the compiled program, its function-block instance resolves through the
  // interface written into its table.
  program = output;
  // This time on is left out, so the undeclared name plays no part. The single message shows that
  // h, p and the type of power are all found through the unit's object file.
  EXPECT_EQ(check("PROGRAM user h(power:=p); END_PROGRAM"), (Shown{{40001, "power,REAL,p,REAL"}}));

  // Compiles each source under the same id, so that the stamps compared below differ only through
  // the source text.
  auto stampOf = [&](const std::string& source) {
    ObjectFileOn f(compileProgram(kPackage, source));
    FsObjHeadInfo h;
    EXPECT_EQ(f.readObjHeader(h), FS_OK);
    return h.interfaceStamp;
  };
  const GUID base = stampOf("FUNCTION_BLOCK fb VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK");
  // A local variable leaves the stamp as it was, while the change of the input from INT to DINT,
  // with the same name and position, gives a new one.
  EXPECT_EQ(stampOf("FUNCTION_BLOCK fb VAR_INPUT a : INT; END_VAR VAR tmp : BOOL; END_VAR END_FUNCTION_BLOCK"), base);
  EXPECT_NE(stampOf("FUNCTION_BLOCK fb VAR_INPUT a : DINT; END_VAR END_FUNCTION_BLOCK"), base);
}

TEST_F(StCompilerTest, ProgramWithoutSourceAndFailuresAnswerAsSet) {
  CComPtr<CRecordingErrorDisplay> sink = testhost::make<CRecordingErrorDisplay>();
  DWORD ret = 0;
  CComPtr<IStorage> output = newStorage();
  // No source was set for this id. The call succeeds as a call, and the missing source is told
  // through ret and one message on the display.
  ASSERT_EQ(compiler->CompileProg(nullptr, GUID{}, GUID{0x777, 0, 0, {}}, VARIANT{}, output, sink, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kNoSource);
  // The display is used again by the calls below, so its messages are counted before they run.
  ASSERT_EQ(sink->messages().size(), 1u);
  EXPECT_EQ(sink->messages()[0].msgNumber, 15002u);
  EXPECT_EQ(compiler->CompileText(nullptr, GUID{}, nullptr, program, sink, &ret), E_POINTER);
  EXPECT_EQ(compiler->addPackage("empty", newStorage()), testhost::kBadPackage);
  compiler->failWith(E_FAIL);
  EXPECT_EQ(compiler->CompileText(nullptr, GUID{}, "PROGRAM prog END_PROGRAM", program, sink, &ret), E_FAIL);
  // The call is recorded even though it was set to fail, as the method's name followed by the
  // source.
  EXPECT_EQ(compiler->compileCalls().back(), "CompileText PROGRAM prog END_PROGRAM");
  // The compiler is still the library's compiler.
  CComQIPtr<IMC_POEInterface> poes(compiler->GetUnknown());
  EXPECT_TRUE(poes);
}

}  // namespace
