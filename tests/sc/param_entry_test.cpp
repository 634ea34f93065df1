// Parameter entries: untyped literals fitted to the smallest elementary types with the list of
// every type they fit, and the declaration and argument texts of a generated call.
#include "sc/param_entry.h"

#include <gtest/gtest.h>

#include <array>

#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_entry.h"
#include "testhost/compiler_details.h"
#include "testhost/objects.h"

namespace {

// Supplies the two sources that an entry asks about names: the host's compiler details and a
// symbol table, which is empty unless a test fills it.
class ParamEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    details = testhost::make<testhost::CHostCompilerDetails>();
    // Registered in lower case although a test below passes INT, so recognising the type must not
    // depend on case.
    details->addName("int", kLangKindType);
  }
  CComPtr<testhost::CHostCompilerDetails> details;
  CpSymbTable table;
};

TEST_F(ParamEntryTest, LiteralFitting) {
  struct Case {
    const char* literal;
    const char* type;
    const char* fits;
  };
  // Decimal integers take the narrowest type that holds them, and the list can add the other
  // signedness of that width: 127 fits SINT and USINT, 128 only USINT. Literals with a base prefix
  // list bit-string types instead: 16#FF fills a BYTE, 16#100 needs a WORD, and 8#200000 is 2
  // times 8 to the fifth, 65536, one more than a WORD holds. 4294967296 exceeds UDINT and falls to
  // REAL, while 1.0E39 exceeds the REAL range of about 3.4E38 and needs LREAL.
  const std::array<Case, 27> cases = {{
      {"-1", "SINT", "SINT"},
      {"-128", "SINT", "SINT"},
      {"-129", "INT", "INT"},
      {"-32768", "INT", "INT"},
      {"-32769", "DINT", "DINT"},
      {"0", "BOOL", "BOOL;SINT;USINT"},
      {"1", "BOOL", "BOOL;SINT;USINT"},
      {"2#1", "BOOL", "BYTE"},
      {"16#0", "BOOL", "BYTE"},
      {"2", "SINT", "SINT;USINT"},
      {"127", "SINT", "SINT;USINT"},
      {"128", "USINT", "USINT"},
      {"255", "USINT", "USINT"},
      {"256", "INT", "INT;UINT"},
      {"32767", "INT", "INT;UINT"},
      {"32768", "UINT", "UINT"},
      {"65535", "UINT", "UINT"},
      {"65536", "DINT", "DINT;UDINT"},
      {"2147483647", "DINT", "DINT;UDINT"},
      {"2147483648", "UDINT", "UDINT"},
      {"4_294_967_295", "UDINT", "UDINT"},
      {"16#FF", "BYTE", "BYTE"},
      {"16#100", "WORD", "WORD"},
      {"8#200000", "DWORD", "DWORD"},
      {"1.0", "REAL", "REAL"},
      {"1.0E39", "LREAL", "LREAL"},
      {"4294967296", "REAL", "REAL"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // Starts as false, so the true checked below has to be set by the constructor.
    bool taken = false;
    const ScParamEntry entry(String(c.literal), taken, details);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(entry.hasKnownType());
    EXPECT_STREQ(entry.typeName().chars(), c.type);
    EXPECT_STREQ(entry.fittingList().chars(), c.fits);
  }
}

TEST_F(ParamEntryTest, DeclarationAndArgumentOfALiteral) {
  bool taken = false;
  // A literal is passed through a helper variable: the declaration creates it with the literal as
  // initial value, and the argument refers to it. The number given to the constructor becomes the
  // suffix of its name, so entries of one call need different numbers to avoid a clash.
  const ScParamEntry unnamed(String(""), String("5"), taken, 1, details, &table);
  EXPECT_TRUE(taken);
  EXPECT_STREQ(unnamed.declaration().chars(), "_scDummy1:SINT:=5;");
  EXPECT_STREQ(unnamed.argument().chars(), "_scDummy1");
  EXPECT_STREQ(unnamed.fittingList().chars(), "SINT;USINT");
  // With a parameter name the argument becomes an assignment to that parameter; without one it is
  // positional.
  const ScParamEntry named(String("IN"), String("5"), taken, 2, details, &table);
  EXPECT_STREQ(named.argument().chars(), "IN:=_scDummy2");
}

TEST_F(ParamEntryTest, TypeNamesVariablesAndStrings) {
  bool taken = false;
  // A type name has no value to pass, so the helper variable is declared without an initial value.
  const ScParamEntry type(String(""), String("INT"), taken, 3, details, &table);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(type.isType());
  EXPECT_STREQ(type.declaration().chars(), "_scDummy3:INT;");
  EXPECT_STREQ(type.argument().chars(), "_scDummy3");
  // A variable already exists, so nothing is declared and its path goes straight into the
  // argument, with the spaces around its parts removed.
  const ScParamEntry variable(String("IN"), String(" motor . speed "), taken, 1, details, &table);
  EXPECT_TRUE(taken);
  EXPECT_STREQ(variable.declaration().chars(), "");
  EXPECT_STREQ(variable.argument().chars(), "IN:=motor.speed");
  // A string literal also needs no helper variable and is passed as written.
  const ScParamEntry text(String(""), String("'abc'"), taken, 1, details, &table);
  EXPECT_TRUE(taken);
  EXPECT_EQ(text.typeWord(), ST_TS_STRING);
  EXPECT_STREQ(text.declaration().chars(), "");
  EXPECT_STREQ(text.argument().chars(), "'abc'");
}

TEST_F(ParamEntryTest, UntakeableValues) {
  bool taken = true;
  const ScParamEntry empty(String(""), taken, details);
  EXPECT_FALSE(taken);
  // Set back to true before each construction, so a false result belongs to that entry and is not
  // left over from the one before.
  taken = true;
  const ScParamEntry noDetails(String("5"), taken, nullptr);
  EXPECT_FALSE(taken);
  taken = true;
  const ScParamEntry at(String("@x"), taken, details);
  EXPECT_FALSE(taken);
  // The same name is accepted as a variable when the host answers its type question. If the
  // question itself fails, the entry is refused and not treated as a variable.
  details->failWith(E_UNEXPECTED);
  taken = true;
  const ScParamEntry failedTypeTest(String(""), String("motor"), taken, 1, details, &table);
  EXPECT_FALSE(taken);
}

// A name the compiler does not know as a type is looked up among the table's user,
// technology-object and device types, ignoring case; an array type and unknown names stay
// variables.
TEST_F(ParamEntryTest, TypeNamesOfTheSymbolTable) {
  const StRangeID global = StRangeID::zero;
  // The base type chosen here is what the "mode" row below expects as its type word, ST_INT.
  table.setEnumBaseType(StSymbTable::kEnumINT);
  table.addEnumType("Mode", global, global, {"OFF", "ON"});
  // The member gets a name range of its own under the global one and must be added before the
  // structure, which takes its entry id.
  const StRangeID members = table.addNameRange(global);
  const StSymbEntryID x = table.addVariable("x", global, members, StTypeID{ST_INT}, StSymbEntryID::invalid,
                                            ST_ACCESS_LOCAL, 0);
  table.addStructType("Point", global, global, {x});
  table.addArrayType("Samples", global, global, StTypeID{ST_REAL}, 0, 9, 0);
  String toType("TOTemp");
  table.addTOTypeEntry(&toType, global, global, ST_ADDRESS_UNASSIGNED, table.addValidityRange(global),
                       table.addNameRange(global), StSymbEntryID::invalid, StSymbEntryID::invalid);
  struct TypeCase {
    const char* value;
    bool isType;
    StTypeSpec word;
    const char* declaration;
  };
  // Lookup ignores case, but the declaration keeps the caller's spelling: "mode" finds "Mode" and
  // yields "_scDummy1:mode;". A structure and a plain variable share the type word ST_ANYTYPE, so
  // only isType() and hasKnownType() tell them apart. The array type ends up like the unknown
  // name: taken, but with no declaration.
  const std::array<TypeCase, 5> cases = {{
      {"mode", true, ST_TS_ELEMENTARY | ST_INT, "_scDummy1:mode;"},
      {"POINT", true, ST_TS_ELEMENTARY | ST_ANYTYPE, "_scDummy1:POINT;"},
      {"totemp", true, ST_TS_ELEMENTARY | ST_ANYTYPE, "_scDummy1:totemp;"},
      {"Samples", false, ST_TS_ELEMENTARY | ST_ANYTYPE, ""},
      {"motor", false, ST_TS_ELEMENTARY | ST_ANYTYPE, ""},
  }};
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.value);
    bool taken = false;
    const ScParamEntry entry(String(""), String(c.value), taken, 1, details, &table);
    EXPECT_TRUE(taken);
    EXPECT_EQ(entry.isType(), c.isType);
    EXPECT_EQ(entry.hasKnownType(), c.isType);
    EXPECT_EQ(entry.typeWord(), c.word);
    EXPECT_STREQ(entry.declaration().chars(), c.declaration);
  }
  bool taken = true;
  // Without a table a name unknown to the host cannot be settled as type or variable, so the entry
  // is refused.
  const ScParamEntry noTable(String(""), String("mode"), taken, 1, details, nullptr);
  EXPECT_FALSE(taken);
}

}  // namespace
