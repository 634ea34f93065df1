/*
 * Exercises constants from construction to storage: limits, sign changes, assignment, copying,
 * order, image records, persistence and printed text. The usual path is to build a constant from a
 * type and a shared flag, give it a value through a setter or by parsing, and read it back through
 * getters, raw bytes or text. Two kinds of comparison are kept apart: lessConstantVal and
 * equalConstantVal take class, shared flag and type into account, while lessValue ignores the
 * shared flag. Persistence tests write a run of samples and must read them in the same order,
 * because each read starts where the previous one ended. The closing test checks the type number
 * mapping of McConvert.
 */
#include "base/st/stsymtab/st_stdconst.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_typeword.h"
#include "platform/com_ptr.h"
#include "st_test_util.h"

namespace {

using Const = StStdConstantVal;

using sttest::rawU32;

// A refused value is reported with EXPECT, not ASSERT, because ASSERT needs a function returning
// void. The test therefore goes on with the constant even when the setter failed.
Const intConst(LONG type, LONG value) {
  Const c(type, false);
  EXPECT_TRUE(c.setIntValue(value));
  return c;
}

std::string literalOf(const Const& c) {
  std::ostringstream os;
  c.printLiteral(os);
  return os.str();
}

// A constant of another class, to show the order between classes.
class OtherClassConst final : public StConstantVal {
 public:
  explicit OtherClassConst(bool shared) : StConstantVal(shared) {}
  // The class number alone gives this stub its place in the order: it sorts behind the standard
  // constants, even behind shared ones.
  LONG getClass() const override { return ST_CONST_STRING; }
  // There is no value to carry over, so a clone is fully described by its shared flag.
  StConstantValPtr cloneShared(bool shared) const override { return std::make_unique<OtherClassConst>(shared); }
  StConstantValPtr clone() const override { return cloneShared(isShared()); }
  LONG assign(const StConstantVal*) override { return ST_ASSIGN_OTHER_CLASS; }
  LONG writeToImage(FsSecData&, LONG) const override { return 0; }
  void writeValue(FsSecCl&) const override {}
  void readValue(FsSecCl&) override {}
  void printLiteral(std::ostream&) const override {}
};

// A double holds every 32-bit integer exactly, so one pair of fields can serve the integer, time
// and floating-point rows without rounding the integers.
struct ExtremeCase {
  const char* name;
  LONG type;
  double minimum;
  double maximum;
};

// Day times end at 86399999 because they count milliseconds from 0: 24 * 60 * 60 * 1000 - 1.
TEST(StStdConstantValTest, MinimumAndMaximumPerType) {
  const std::array<ExtremeCase, 16> cases{{
      {"BOOL", ST_BOOL, 0, 1},
      {"BYTE", ST_BYTE, 0, 255},
      {"USINT", ST_USINT, 0, 255},
      {"WORD", ST_WORD, 0, 65535},
      {"UINT", ST_UINT, 0, 65535},
      {"DWORD", ST_DWORD, 0, 4294967295.0},
      {"UDINT", ST_UDINT, 0, 4294967295.0},
      {"SINT", ST_SINT, -128, 127},
      {"INT", ST_INT, -32768, 32767},
      {"DINT", ST_DINT, -2147483648.0, 2147483647.0},
      {"REAL", ST_REAL, -3.4028235e38, 3.4028235e38},
      {"LREAL", ST_LREAL, -1.7976931348623157e308, 1.7976931348623157e308},
      {"TIME", ST_TIME, 0, 4294967295.0},
      {"DATE", ST_DATE, 0, 76336},
      {"TOD", ST_TOD, 0, 86399999},
      {"DT", ST_DT, 0, 86399999},  // time word; the date word is checked below
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Const low(c.type, false);
    Const high(c.type, false);
    ASSERT_TRUE(low.setMinimum());
    ASSERT_TRUE(high.setMaximum());
    double lowValue = 0, highValue = 0;
    // A type that refuses a double value is checked through its raw 32-bit word instead. The
    // answer for the minimum decides the branch, so the maximum must then convert as well.
    if (low.getDoubleValue(lowValue)) {
      ASSERT_TRUE(high.getDoubleValue(highValue));
      // The table's 3.4028235e38 is a rounded decimal and, as a double, differs slightly from the
      // largest float. Narrowing both sides to float removes that difference.
      if (c.type == ST_REAL) {
        EXPECT_EQ(static_cast<float>(lowValue), static_cast<float>(c.minimum));
        EXPECT_EQ(static_cast<float>(highValue), static_cast<float>(c.maximum));
      } else {
        EXPECT_EQ(lowValue, c.minimum);
        EXPECT_EQ(highValue, c.maximum);
      }
    } else {
      EXPECT_EQ(rawU32(low), c.minimum);
      EXPECT_EQ(rawU32(high), c.maximum);
    }
    // A minimum of 0 must also be recognised by isZero. For a negative minimum such as -128 the
    // second operand is true and nothing is required.
    EXPECT_TRUE(low.isZero() || c.minimum != 0);
    if (c.type == ST_TIME) continue;  // TIME orders as signed numbers: its maximum reads as -1
    EXPECT_TRUE(lessConstantVal(low, high));
    EXPECT_FALSE(lessConstantVal(high, low));
  }
  Const dt(ST_DT, false);
  dt.setMaximum();
  StDtValue v;
  ASSERT_TRUE(dt.getDtValue(v));
  EXPECT_EQ(v.day, 76336u);
}

// Both setters must report false for these types, so a caller has to test the result before using
// the constant as a limit.
TEST(StStdConstantValTest, TypesWithoutExtremesRefuse) {
  for (LONG type : {ST_VOID, ST_LWORD, ST_ANYOBJECT, ST_MEMADR, ST_ANYTYPE, ST_ANYINT, ST_ANYREAL}) {
    Const c(type, false);
    EXPECT_FALSE(c.setMinimum()) << type;
    EXPECT_FALSE(c.setMaximum()) << type;
  }
}

TEST(StStdConstantValTest, MinimumOfSignedKindsReadsAsTheNegativeNumber) {
  Const sint(ST_SINT, false);
  sint.setMinimum();
  LONG v = 0;
  ASSERT_TRUE(sint.getIntValue(v));
  EXPECT_EQ(v, -128);
  Const dint(ST_DINT, false);
  dint.setMinimum();
  ASSERT_TRUE(dint.getDIntOnly(v));
  // The bit pattern 0x80000000 read as a signed 32-bit number is -2147483648. Being negative, it
  // has no unsigned reading, so getUnsignedValue has to refuse it below.
  EXPECT_EQ(v, static_cast<LONG>(0x80000000UL));
  ULONG u = 0;
  EXPECT_FALSE(dint.getUnsignedValue(u));
}

TEST(StStdConstantValTest, UdintAboveSignedRangeHasNoIntValue) {
  Const c(ST_UDINT, false);
  // 0x80000000 is 2147483648, one more than the largest signed 32-bit number. The signed getter
  // must refuse it rather than return a wrapped negative value.
  c.setUIntValue(0x80000000UL);
  LONG v = 0;
  EXPECT_FALSE(c.getIntValue(v));
  ULONG u = 0;
  ASSERT_TRUE(c.getUnsignedValue(u));
  EXPECT_EQ(u, 0x80000000UL);
}

TEST(StStdConstantValTest, NegateFlipsSignOrNumber) {
  Const d = intConst(ST_DINT, 5);
  // negate changes the constant in place and returns 0 on success, 1 when the constant cannot be
  // negated, as for the WORD and the pattern below.
  EXPECT_EQ(d.negate(), 0);
  LONG v = 0;
  d.getIntValue(v);
  EXPECT_EQ(v, -5);
  Const r(ST_REAL, false);
  r.setRealValue(1.5F);
  EXPECT_EQ(r.negate(), 0);
  float f = 0;
  r.getRealValue(f);
  EXPECT_EQ(f, -1.5F);
  Const w(ST_WORD, false);
  EXPECT_EQ(w.negate(), 1);
  LONG err = 0;
  Const pattern("16#FF", ST_ANYINT, err, 16, false);
  EXPECT_EQ(pattern.negate(), 1);
  // The refused call must leave the sign at 0, the mark of a value given as a bit pattern rather
  // than as a signed number.
  EXPECT_EQ(pattern.getSign(), 0);
}

// The class is checked before the type, and a null source counts as another class. Even INT from
// DINT is refused: no conversion takes place, and the value is taken over just when both class and
// type match.
TEST(StStdConstantValTest, AssignNeedsSameClassAndType) {
  Const target(ST_INT, false);
  Const source = intConst(ST_INT, -7);
  OtherClassConst other(false);
  EXPECT_EQ(target.assign(nullptr), ST_ASSIGN_OTHER_CLASS);
  EXPECT_EQ(target.assign(&other), ST_ASSIGN_OTHER_CLASS);
  Const dint(ST_DINT, false);
  EXPECT_EQ(target.assign(&dint), ST_ASSIGN_OTHER_TYPE);
  EXPECT_EQ(target.assign(&source), ST_ASSIGN_OK);
  EXPECT_TRUE(equalConstantVal(target, source));
}

TEST(StStdConstantValTest, CopiesAreUnplacedAndCloneSharedSetsTheFlag) {
  Const c = intConst(ST_DINT, 3);
  c.setAddress(16);
  c.mark();
  Const copy(c);
  // A copy stands for a new constant, so it must not inherit the place or the mark of its source.
  // Code that needs the address on a copy has to set it again.
  EXPECT_EQ(copy.getAddress(), ST_ADDRESS_UNASSIGNED);
  EXPECT_FALSE(copy.isMarked());
  auto shared = c.cloneShared(true);
  EXPECT_TRUE(shared->isShared());
  EXPECT_FALSE(equalConstantVal(c, *shared));
  EXPECT_TRUE(lessConstantVal(c, *shared));
  // The temporary returned by clone lives until the end of the full expression, so the reference
  // stays valid during the comparison.
  EXPECT_TRUE(equalConstantVal(c, *c.clone()));
}

// --- equality and order ---

// A shared value against unshared limits (as a container's value meets its type's): the
// index order would put it above every limit; as values 0 lies inside 0..4294967295.
TEST(StStdConstantValTest, ValuesCompareWhateverTheirSharedFlag) {
  Const zero(ST_DWORD, false);
  ASSERT_TRUE(zero.setUIntValue(0));
  Const maximum(ST_DWORD, false);
  ASSERT_TRUE(maximum.setUIntValue(0xFFFFFFFF));
  const StConstantValPtr sharedZero = zero.cloneShared(true);
  const StConstantValPtr sharedMaximum = maximum.cloneShared(true);
  EXPECT_TRUE(lessConstantVal(maximum, *sharedZero));  // the index's order
  EXPECT_FALSE(lessValue(maximum, *sharedZero));
  EXPECT_TRUE(lessValue(*sharedZero, maximum));
  EXPECT_FALSE(lessValue(*sharedMaximum, zero));
  EXPECT_TRUE(lessValue(zero, *sharedMaximum));
  // Equal values must not be less in either direction, whatever their flags; otherwise a value
  // equal to its limit would count as outside the range.
  EXPECT_FALSE(lessValue(zero, *sharedZero));
  EXPECT_FALSE(lessValue(*sharedZero, zero));
}

TEST(StStdConstantValTest, VoidConstantsAreEqualAndFollowEachOther) {
  Const a(ST_VOID, false);
  Const b(ST_VOID, false);
  EXPECT_TRUE(a.isEqual(&b));
  // With no value to tell them apart, follows holds in both directions, so a true result alone
  // does not prove a strict order.
  EXPECT_TRUE(a.follows(&b));
  EXPECT_TRUE(b.follows(&a));
}

TEST(StStdConstantValTest, OrderRunsByClassSharedTypeSignAndValue) {
  OtherClassConst otherUnshared(false);
  OtherClassConst otherShared(true);
  Const sharedValue = intConst(ST_DINT, -100);
  sharedValue.setShared(true);
  // Each constant precedes the next.
  std::vector<const StConstantVal*> ordered;
  Const boolOne(ST_BOOL, false);
  boolOne.setUIntValue(1);
  Const minus100 = intConst(ST_DINT, -100);
  Const minus1 = intConst(ST_DINT, -1);
  Const zero = intConst(ST_DINT, 0);
  Const three = intConst(ST_DINT, 3);
  Const big = intConst(ST_DINT, 0x7FFFFFFF);
  Const realLow(ST_REAL, false);
  realLow.setRealValue(-2.5F);
  Const realHigh(ST_REAL, false);
  realHigh.setRealValue(0.5F);
  // The neighbours show which key wins. The shared DINT -100 stands behind the unshared REALs, so
  // the flag outranks the type; the unshared other class stands behind it, so the class outranks
  // the flag. Within DINT, -100 precedes -1, so magnitude does not decide.
  ordered = {&boolOne, &minus100, &minus1, &zero, &three, &big, &realLow, &realHigh, &sharedValue, &otherUnshared,
             &otherShared};
  // Each neighbouring pair is tested both ways and for inequality. Writing i + 1 < size() avoids
  // the unsigned wrap that size() - 1 would give for an empty list.
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lessConstantVal(*ordered[i], *ordered[i + 1]));
    EXPECT_FALSE(lessConstantVal(*ordered[i + 1], *ordered[i]));
    EXPECT_FALSE(equalConstantVal(*ordered[i], *ordered[i + 1]));
  }
}

TEST(StStdConstantValTest, SignedPatternEqualsAndOrdersAsItsNumber) {
  LONG err = 0;
  Const pattern("16#FF", ST_SINT, err, 16, false);  // bit pattern of -1
  ASSERT_EQ(err, 0);
  EXPECT_EQ(pattern.getSign(), 0);
  Const minusOne = intConst(ST_SINT, -1);
  // For SINT, 0xFF is 255 - 256 = -1. The comparison must use this number, since the stored signs
  // differ: 0 for the pattern, -1 for the number.
  EXPECT_TRUE(equalConstantVal(pattern, minusOne));
  EXPECT_TRUE(lessConstantVal(pattern, intConst(ST_SINT, 0)));
  EXPECT_FALSE(lessConstantVal(pattern, minusOne));
  EXPECT_FALSE(lessConstantVal(minusOne, pattern));
}

TEST(StStdConstantValTest, EqualityNeedsSameTypeAndSharedFlag) {
  EXPECT_FALSE(equalConstantVal(intConst(ST_DINT, 1), intConst(ST_INT, 1)));
  Const memUnset(ST_MEMADR, false);
  memUnset.setMemAddress(ST_ADDRESS_UNASSIGNED);
  // An unassigned memory address equals nothing, not even itself, so two constants still without
  // an address are not taken for the same one.
  EXPECT_FALSE(equalConstantVal(memUnset, memUnset));
  Const mem(ST_MEMADR, false);
  mem.setMemAddress(0x100);
  EXPECT_TRUE(equalConstantVal(mem, mem));
  OtherClassConst other(false);
  EXPECT_FALSE(equalConstantVal(mem, other));
}

TEST(StStdConstantValTest, TimeOrdersAsSignedNumbers) {
  Const small(ST_TIME, false);
  small.parseTime("T#1s");
  Const wrapped(ST_TIME, false);
  wrapped.setMaximum();  // 0xFFFFFFFF reads as -1
  EXPECT_TRUE(lessConstantVal(wrapped, small));
}

// --- image ---

struct ImageSection {
  // EXPECT is used because a constructor cannot contain the return that ASSERT performs. The
  // stream must exist before the section is attached to it.
  ImageSection() {
    EXPECT_EQ(FsStream::create(&stream.p), S_OK);
    section.reset(static_cast<FsSecData*>(FsSecData::create()));
    section->attach(stream.p, 1);
    section->setBinary(true);
  }
  std::vector<FsSecDataValue> records() {
    std::vector<FsSecDataValue> out;
    LONG total = 0;
    EXPECT_EQ(section->readAll(out, total), 0);
    return out;
  }
  // Declared before the section on purpose of lifetime: members are destroyed in reverse order, so
  // the section goes while the stream still exists.
  CComPtr<IStream> stream;
  std::unique_ptr<FsSecData> section;
};

TEST(StStdConstantValTest, ImageOfDintIsSignedLittleEndianAtOffsetPlusAddress) {
  ImageSection image;
  Const c = intConst(ST_DINT, -2);
  c.setAddress(4);
  ASSERT_EQ(c.writeToImage(*image.section, 100), 0);
  // The address field is 100 + 4 = 104, or 0x68, then comes a count of 1, then -2 as FE FF FF FF.
  // The explicit length 13 is needed because a plain C string would end at the first zero byte.
  const std::string expected("\x02\x68\x00\x00\x00\x01\x00\x00\x00\xFE\xFF\xFF\xFF", 13);
  EXPECT_EQ(sttest::bytesOf(*image.section), expected);
}

TEST(StStdConstantValTest, ImageOfDtAndObjectSplitsIntoRecords) {
  ImageSection image;
  Const dt(ST_DT, false);
  ASSERT_TRUE(dt.parseDt("DT#1992-01-02-00:00:01"));
  dt.setAddress(0);
  Const obj(ST_ANYOBJECT, false);
  obj.setObjectValue(7, 9);
  obj.setAddress(8);
  ASSERT_EQ(dt.writeToImage(*image.section, 0x10), 0);
  ASSERT_EQ(obj.writeToImage(*image.section, 0x10), 0);
  auto records = image.records();
  // This must stop the test on a mismatch, since the loop below indexes records by the expected
  // count.
  ASSERT_EQ(records.size(), 5u);
  struct Expected {
    DWORD type;
    LONG address;
    ULONG value;
  };
  // The DT at 0x10 + 0 gives its time, 1000 ms, and four bytes later its day number, 2. The object
  // at 0x10 + 8 = 0x18 gives two 16-bit numbers and a 32-bit zero, filling eight bytes.
  const std::array<Expected, 5> expected{{
      {ST_VC_UDINT, 0x10, 1000}, {ST_VC_UDINT, 0x14, 2}, {ST_VC_UINT, 0x18, 7}, {ST_VC_UINT, 0x1A, 9},
      {ST_VC_UDINT, 0x1C, 0}}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].type, expected[i].type);
    EXPECT_EQ(records[i].address, expected[i].address);
    EXPECT_EQ(records[i].size, 1);
    EXPECT_EQ(records[i].getULong(), expected[i].value);
  }
}

// --- persistence ---

std::vector<Const> persistentSamples() {
  std::vector<Const> out;
  out.push_back(Const(ST_VOID, false));
  out.push_back(Const());
  Const b(ST_BYTE, true);
  b.setUIntValue(200);
  out.push_back(b);
  out.push_back(intConst(ST_INT, -32768));
  out.push_back(intConst(ST_DINT, -123456));
  Const r(ST_REAL, false);
  r.setRealValue(3.14159274F);
  out.push_back(r);
  Const lr(ST_LREAL, false);
  lr.setLRealValue(0.1);
  out.push_back(lr);
  Const obj(ST_ANYOBJECT, false);
  obj.setObjectValue(513, 65535);
  out.push_back(obj);
  Const dt(ST_DT, false);
  dt.parseDt("DT#2024-02-29-23:59:59.999");
  out.push_back(dt);
  LONG err = 0;
  out.push_back(Const("16#ABCD", ST_ANYINT, err, 16, false));
  Const mem(ST_MEMADR, false);
  mem.setMemAddress(0x12345678);
  out.push_back(mem);
  // Addresses are set last, on the elements inside the vector, because push_back copies and a copy
  // loses its address. Sample 2, for instance, gets address 8.
  for (size_t i = 0; i < out.size(); ++i) out[i].setAddress(static_cast<LONG>(i * 4));
  return out;
}

// Comparing raw bytes makes reals match bit for bit, which rounded text could not show. The
// buffers start uninitialised, so the comparison relies on getRawValue filling all eight bytes.
void expectSame(const Const& read, const Const& written) {
  BYTE a[8], b[8];
  LONG ta = 0, sa = 0, tb = 0, sb = 0;
  read.getRawValue(a, ta, sa);
  written.getRawValue(b, tb, sb);
  EXPECT_EQ(ta, tb);
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(std::memcmp(a, b, 8), 0);
  EXPECT_EQ(read.isShared(), written.isShared());
  EXPECT_EQ(read.getAddress(), written.getAddress());
}

TEST(StStdConstantValTest, SectionRoundTripInBothEncodings) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    auto samples = persistentSamples();
    auto s = sttest::sectionOf("", binary);
    for (const auto& c : samples) c.write(*s);
    // Writing leaves the position at the end, so the section is rewound before reading. All
    // samples share one section: a field read with the wrong width would shift every sample after
    // it.
    s->seek(0, 0);
    for (const auto& c : samples) {
      // Starting as a BOOL shows that read replaces the type as well as the value.
      Const read(ST_BOOL, false);
      read.read(*s);
      SCOPED_TRACE(literalOf(c));
      expectSame(read, c);
    }
    EXPECT_EQ(s->getError(), FS_SEC_OK);
  }
}

TEST(StStdConstantValTest, StreamCopyRoundTrip) {
  auto samples = persistentSamples();
  std::stringstream ss;
  // No rewind is needed here, as a stringstream keeps separate positions for reading and writing.
  for (const auto& c : samples) c.write(ss);
  for (const auto& c : samples) {
    Const read;
    read.read(ss);
    SCOPED_TRACE(literalOf(c));
    expectSame(read, c);
  }
}

TEST(StStdConstantValTest, StreamCopyKeepsEveryDigitOfAReal) {
  Const lr(ST_LREAL, false);
  lr.setLRealValue(3.141592653589793);
  std::stringstream ss;
  lr.write(ss);
  Const read;
  read.read(ss);
  double v = 0;
  read.getLRealValue(v);
  // Exact equality is intended. A stream's default six digits would give 3.14159, so write has to
  // put out enough digits to restore the same double.
  EXPECT_EQ(v, 3.141592653589793);
}

// A REAL copy beyond the float range fails the stream instead of becoming an infinity that
// its own copy could not read back; the largest REAL and an LREAL of that size still read.
TEST(StStdConstantValTest, StreamCopyOfARealBeyondTheFloatRangeFails) {
  struct Case {
    const char* text;  // shared flag, type, sign, value, place
    bool reads;
  };
  const Case cases[] = {
      {"0 14 1 1e39 0 0 ", false},
      {"0 14 -1 1e39 0 0 ", false},
      {"0 14 1 3.4028234663852886e38 0 0 ", true},
      {"0 15 1 1e39 0 0 ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    Const read;
    read.read(in);
    EXPECT_EQ(!in.fail(), c.reads);
    // After a failed read the constant's content is not examined; the failed stream is the whole
    // result.
    if (!c.reads) continue;
    std::stringstream copy;
    read.write(copy);
    Const again;
    again.read(copy);
    EXPECT_FALSE(copy.fail());
    expectSame(again, read);
  }
}

TEST(StStdConstantValTest, BinaryFieldsHaveTheirWidths) {
  auto s = sttest::sectionOf("", true);
  Const w(ST_WORD, true);
  w.setUIntValue(0x1234);
  w.setAddress(0x20);
  w.write(*s);
  // shared, type, sign, a 16-bit value, the address.
  const std::string expected("\x01\x03\x00\x00\x00\x01\x00\x00\x00\x34\x12\x20\x00\x00\x00", 15);
  EXPECT_EQ(sttest::bytesOf(*s), expected);
}

TEST(StStdConstantValTest, TextSectionForm) {
  auto s = sttest::sectionOf("", false);
  Const d = intConst(ST_DINT, -5);
  d.write(*s);
  std::ostringstream os;
  d.write(os);
  // Sign and magnitude are separate fields, so -5 is written as -1 and 5. The last number is the
  // address of a constant that was never placed.
  EXPECT_EQ(os.str(), "0 8 -1 5 2147483647 ");
  // The section text is searched for type, sign and value in sequence, leaving the layout around
  // them open.
  EXPECT_NE(sttest::bytesOf(*s).find("8 -1 5"), std::string::npos) << sttest::bytesOf(*s);
}

// --- printed forms ---

struct LiteralCase {
  const char* name;
  Const value;
  const char* text;
};

TEST(StStdConstantValTest, PrintedLiteralForms) {
  LONG err = 0;
  Const obj(ST_ANYOBJECT, false);
  obj.setObjectValue(3, 4);
  Const time(ST_TIME, false);
  time.parseTime("T#1s");
  Const real(ST_REAL, false);
  real.setRealValue(-0.1F);
  Const lreal(ST_LREAL, false);
  lreal.setLRealValue(0.1);
  // The first number in each literal is the type. The digits show the stored binary value: a REAL
  // prints ten significant digits and an LREAL eighteen, so 0.1 appears with its rounding error.
  const std::array<LiteralCase, 9> cases{{
      {"void", Const(ST_VOID, false), "(0 nix)"},
      {"any", Const(), "(30 ANY)"},
      {"negative int", intConst(ST_INT, -300), "(7 -300)"},
      {"anyint", Const("4294967295", ST_ANYINT, err, 10, false), "(31 4294967295)"},
      {"object", obj, "(16 DvID: 3 ToID: 4)"},
      {"real", real, "(14 -0.1000000015)"},
      {"lreal", lreal, "(15 0.100000000000000006)"},
      {"bool", Const("1", ST_BOOL, err, 10, false), "(1 1)"},
      {"time", time, "(18 T#1s)"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(literalOf(c.value), c.text);
  }
}

TEST(StStdConstantValTest, DumpShowsLiteralPlaceAndSharedFlag) {
  Const c = intConst(ST_DINT, 26);
  c.setShared(true);
  c.setAddress(0x1A);
  std::ostringstream os;
  c.dump(os);
  // Printing 10 afterwards proves that dump restores decimal output: the address is written in
  // hexadecimal as 1a, and a stream left in that mode would print a here.
  os << 10;
  EXPECT_EQ(os.str(), "(8 26)     Adr: 1a Seg: fb000000 shared 10");
}

// --- type numbers ---

TEST(McConvertTest, MapTypeSpec) {
  // Numbers 0 to 30 map to 0x1000 + n, and 100 to 110 map to 0x2000 + n - 70, so 100 gives 0x2000
  // + 30 = 0x201E. Numbers just outside these ranges give 0, which no valid number maps to.
  EXPECT_EQ(McConvert::mapTypeSpec(0), 0x1000u);
  EXPECT_EQ(McConvert::mapTypeSpec(8), 0x1008u);
  EXPECT_EQ(McConvert::mapTypeSpec(30), 0x101Eu);
  EXPECT_EQ(McConvert::mapTypeSpec(100), 0x201Eu);
  EXPECT_EQ(McConvert::mapTypeSpec(110), 0x2028u);
  EXPECT_EQ(McConvert::mapTypeSpec(31), 0u);
  EXPECT_EQ(McConvert::mapTypeSpec(99), 0u);
  EXPECT_EQ(McConvert::mapTypeSpec(111), 0u);
  EXPECT_EQ(McConvert::mapTypeSpec(-1), 0u);
  // Both ranges must survive the way back, so unmapTypeSpec has to tell them apart: 30 and 100
  // share the low part 0x1E and differ in the high part.
  for (LONG n : {1, 14, 100, 109}) EXPECT_EQ(McConvert::unmapTypeSpec(McConvert::mapTypeSpec(n)), n);
}

}  // namespace
