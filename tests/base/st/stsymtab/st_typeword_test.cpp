/*
 * Checks the type words of the ST symbol table and the conversions that start from them: names,
 * value classes, sizes, external type numbers and data records. A type word keeps a type code in
 * its low 12 bits and marks its family with a flag above them, 0x1000 for elementary types and
 * 0x2000 for special ones. Some of the functions take the whole word and others the bare code, and
 * the two can answer differently for the same type. Most tests walk a table of cases and name the
 * current one with SCOPED_TRACE, so a failure tells which row broke. The tests share no state and
 * can run in any order.
 */
#include "base/st/stsymtab/st_typeword.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>

namespace {

struct NameCase {
  StTypeSpec word;
  const char* name;
};

TEST(TypeWordTest, UpperCaseNames) {
  // The fallback name depends on the flag. 0x1018 and 0x101D are gaps among the elementary codes,
  // 0x2001 is an unknown special code, and 0 carries no flag at all, so each kind of miss has its
  // own text.
  const std::array<NameCase, 12> cases{{
      {0x201E, "STRING"},
      {0x2028, "_ANYSTRUCT"},
      {0x2001, "??StSType??"},
      {0x1018, "??StdType??"},
      {0x101D, "??StdType??"},
      {0, "??Type??"},
      {0x1000, "VOID"},
      {0x1008, "DINT"},
      {0x1011, "@MEMADR"},
      {0x1016, "StructAlarmId"},
      {0x101E, "ANYTYPE"},
      {0x1023, "POS_DINT"},
  }};
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(typeSpecToName(c.word), c.name);
  }
}

TEST(TypeWordTest, LowerCaseNamesOfDumps) {
  const std::array<std::pair<LONG, const char*>, 9> cases{{
      {0, "void"},
      {16, "sysadr"},
      {17, "adr"},
      {22, "alarmtype"},
      {24, "???"},
      {30, "???"},
      {31, "any_int"},
      {36, "???"},
      {-1, "???"},
  }};
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(code);
    std::ostringstream os;
    stdTypeName(os, code);
    EXPECT_EQ(os.str(), name);
  }
}

TEST(TypeWordTest, NamesToWords) {
  // Case does not matter in the lookup. It is not the inverse of typeSpecToName: 0x1011 prints as
  // @MEMADR, but that name, like the generic ones, gives 0, the answer for an unknown name.
  const std::array<std::pair<const char*, StTypeSpec>, 11> cases{{
      {"lreal", 0x100F},
      {"Void", 0x1000},
      {"time", 0x1012},
      {"DT", 0x1015},
      {"structTaskId", 0x1017},
      {"string", 0x201E},
      {"ANYOBJECT", 0},
      {"@MEMADR", 0},
      {"ANYINT", 0},
      {"POS_INT", 0},
      {"", 0},
  }};
  for (const auto& [name, word] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nameToTypeSpec(String(name)), word);
  }
}

TEST(TypeWordTest, FlagHelpersKeepTheOtherBits) {
  // Setting a flag leaves the rest alone: 0x2005 with 0x1000 added is 0x3005. Reading a code needs
  // the matching flag; without it the answer is a fixed 30 for the basic code and 40 for the
  // special one.
  EXPECT_EQ(fromBasicType(0x2005), 0x3005u);
  EXPECT_EQ(fromSpecialType(0x101E), 0x301Eu);
  EXPECT_EQ(basicTypeCode(0x2005), 30);
  EXPECT_EQ(specialTypeCode(0x1005), 40);
  EXPECT_EQ(basicTypeCode(0x1FFF), 0xFFF);
}

// One type code with the class expected from its flagged word and the class expected from the bare
// code.
struct ClassCase {
  LONG code;
  StValClass byWord;
  StValClass byCode;
};

TEST(TypeWordTest, ValueClassesThroughWordAndCode) {
  // The first three rows are those where the two routes disagree: DT and ANYOBJECT are structures
  // by word but ULINT by code, and @MEMADR is an address by word but a DINT by code.
  const std::array<ClassCase, 11> cases{{
      {ST_DT, ST_VC_STRUCT, ST_VC_ULINT},
      {ST_ANYOBJECT, ST_VC_STRUCT, ST_VC_ULINT},
      {ST_MEMADR, ST_VC_ADDRESS, ST_VC_DINT},
      {ST_BOOL, ST_VC_USINT, ST_VC_USINT},
      {ST_SINT, ST_VC_SINT, ST_VC_SINT},
      {ST_TIME, ST_VC_UDINT, ST_VC_UDINT},
      {ST_STRUCT_ALARM_ID, ST_VC_DINT, ST_VC_DINT},
      {ST_LREAL, ST_VC_LREAL, ST_VC_LREAL},
      {ST_VOID, ST_VC_NONE, ST_VC_NONE},
      {24, ST_VC_NONE, ST_VC_NONE},
      {ST_ANYINT, ST_VC_NONE, ST_VC_NONE},
  }};
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(typeSpecToValClass(ST_TS_ELEMENTARY | static_cast<StTypeSpec>(c.code)), c.byWord);
    EXPECT_EQ(stdTypeToValClass(c.code), c.byCode);
  }
  EXPECT_EQ(typeSpecToValClass(ST_TS_STRING), ST_VC_STRING);
  EXPECT_EQ(typeSpecToValClass(ST_TS_ANYSTRUCT), ST_VC_NONE);
  EXPECT_EQ(typeSpecToValClass(0), ST_VC_NONE);
  EXPECT_EQ(stdTypeToValClass(99), ST_VC_NONE);
}

TEST(TypeWordTest, ValueClassMappings) {
  // Signed classes 0 to 3 move up by 4 to become unsigned. Class 12 normalizes to 2 and therefore
  // becomes 6, while 10 and -1 show that a class without a mapping gives 13 both ways.
  const std::array<std::array<LONG, 3>, 10> cases{{
      // class, normalized, unsigned
      {0, 0, 4},
      {1, 1, 5},
      {2, 2, 6},
      {3, 3, 7},
      {6, 6, 6},
      {8, 8, 8},
      {9, 9, 9},
      {10, 13, 13},
      {12, 2, 6},
      {-1, 13, 13},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(normalizeValClass(c[0]), c[1]);
    EXPECT_EQ(toUnsignedValClass(c[0]), c[2]);
  }
}

TEST(TypeWordTest, SizesAndValueTypes) {
  // Size and alignment are equal for each type here. Gaps, generic types and negative codes give
  // 0, so a caller must not divide by the result unchecked.
  const std::array<std::pair<LONG, LONG>, 8> sizes{{{ST_BOOL, 1}, {ST_INT, 2}, {ST_LWORD, 8}, {ST_ANYOBJECT, 8},
                                                    {ST_DT, 8}, {24, 0}, {ST_ANYTYPE, 0}, {-3, 0}}};
  for (const auto& [code, size] : sizes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(getStdTypeSize(code), size);
    EXPECT_EQ(getStdTypeAlignment(code), size);
  }
  EXPECT_TRUE(isValueTypeSpec(ST_TS_STRING));
  // The four accepted elementary words are the edges of two runs, 0x1001 to 0x100F and 0x1012 to
  // 0x1015. The rejected ones sit directly beside those edges.
  EXPECT_TRUE(isValueTypeSpec(0x1001));
  EXPECT_TRUE(isValueTypeSpec(0x100F));
  EXPECT_TRUE(isValueTypeSpec(0x1012));
  EXPECT_TRUE(isValueTypeSpec(0x1015));
  EXPECT_FALSE(isValueTypeSpec(0x1000));
  EXPECT_FALSE(isValueTypeSpec(0x1010));
  EXPECT_FALSE(isValueTypeSpec(0x1011));
  EXPECT_FALSE(isValueTypeSpec(0x1016));
  EXPECT_FALSE(isValueTypeSpec(ST_TS_ANYSTRUCT));
}

TEST(TypeWordTest, ElementaryTypeNamesInDeclarationOrder) {
  std::list<String> names = getElementaryTypeNames(false);
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names.front(), "BOOL");
  EXPECT_EQ(*std::next(names.begin(), 12), "TIME");
  EXPECT_EQ(*std::next(names.begin(), 13), "TOD");
  EXPECT_EQ(names.back(), "STRING");
  // The three 64-bit names come after STRING, so the positions of the first 19 names do not depend
  // on the argument.
  std::list<String> with64 = getElementaryTypeNames(true);
  ASSERT_EQ(with64.size(), 22u);
  EXPECT_EQ(*std::next(with64.begin(), 19), "LWORD");
  EXPECT_EQ(with64.back(), "ULINT");
}

TEST(TypeWordTest, ExternalTypeNumbers) {
  // STRING has a number of its own, an elementary word gives its code (0x1008 becomes 8), and both
  // ANYSTRUCT and the empty word end at 30.
  EXPECT_EQ(McConvert::unmapTypeSpec(ST_TS_STRING), 100);
  EXPECT_EQ(McConvert::unmapTypeSpec(ST_TS_ANYSTRUCT), 30);
  EXPECT_EQ(McConvert::unmapTypeSpec(0x1008), 8);
  EXPECT_EQ(McConvert::unmapTypeSpec(0), 30);
}

StStdValueImage image(LONG code, ULONGLONG bits, LONG sign, LONG address = 0) {
  StStdValueImage c;
  c.typeCode = code;
  // Copies as many bytes as the value field holds, so that field must not be larger than the 8
  // bytes of bits.
  std::memcpy(c.value, &bits, sizeof c.value);
  c.sign = sign;
  c.address = address;
  return c;
}

struct RecordCase {
  const char* name;
  StStdValueImage constant;
  DWORD type;
  ULONGLONG value;
};

TEST(TypeWordTest, DataRecordsOfElementaryConstants) {
  float real = 1.5f;
  DWORD realBits = 0;
  // memcpy takes the bit pattern of the number; a cast would convert 1.5 to the integer 1.
  std::memcpy(&realBits, &real, 4);
  double lreal = -2.25;
  ULONGLONG lrealBits = 0;
  std::memcpy(&lrealBits, &lreal, 8);
  // Signed values are stored as magnitude and sign: 5 with sign -1 becomes -5, which is 0xFFFFFFFB
  // in 32 bits, and the upper half of the 64-bit result stays zero. BYTE and WORD ignore the sign
  // and are cut to their width, so 0x1FF leaves 0xFF. LINT and DT get a type but the value 0.
  const std::array<RecordCase, 11> cases{{
      {"SINT negative", image(ST_SINT, 5, -1), 0, 0xFFFFFFFBull},
      {"SINT -128", image(ST_SINT, 128, -1), 0, 0xFFFFFF80ull},
      {"INT -32768", image(ST_INT, 0x8000, -1), 1, 0xFFFF8000ull},
      {"DINT bit pattern keeps its bits", image(ST_DINT, 0xFFFFFFFF, 0), 2, 0xFFFFFFFFull},
      {"BYTE only its byte", image(ST_BYTE, 0x1FF, 1), 4, 0xFFull},
      {"WORD zero-extended", image(ST_WORD, 0xFFFF, -1), 5, 0xFFFFull},
      {"REAL raw bits", image(ST_REAL, realBits, 1), 8, realBits},
      {"LREAL 8 bytes", image(ST_LREAL, lrealBits, 1), 9, lrealBits},
      {"LINT not held", image(ST_LINT, 7, 1), 3, 0},
      {"DT no value", image(ST_DT, 0x0000000500000007ull, 1), 7, 0},
      {"@MEMADR signed", image(ST_MEMADR, 0x100, 1), 2, 0x100},
  }};
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    FsSecDataValue r = makeDataRecord(c.constant, 0, 1);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.getUInt64(), c.value);
    EXPECT_EQ(r.size, 1);
  }
  // The base address is added to the constant's own, 100 + 4 = 104, and the last argument becomes
  // the size.
  FsSecDataValue placed = makeDataRecord(image(ST_DINT, 7, 1, 4), 100, 3);
  EXPECT_EQ(placed.address, 104);
  EXPECT_EQ(placed.size, 3);
}

}  // namespace
