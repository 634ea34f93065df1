/*
 * Checks a single boot function type: member addresses, sub-functions, boot sets, and the
 * telegrams made from them. BfTable fills a container with types, and the tests add boot sets and
 * symbols to the main type, hand it a constant table and read the telegrams back from a section on
 * a memory stream. A token holds only a CID, so the value it names must be in the constant table
 * before writeToTel is called. The last test checks the texts of the access and flag attributes.
 */
#include "bo/bf/bf_boot_fkt_typ.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "bf_test_support.h"
#include "bo/bf/bf_const_val_table.h"

using bftest::BfTable;
using bftest::TestTypCont;
using bftest::TextSection;

namespace {

class TypTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.fill(cont);
    // Points into the container, which owns the type; it is valid as long as cont keeps that type.
    main = cont.getBfTyp(table.mainType);
  }

  // A telegram section on a memory stream.
  struct Tels {
    Tels() {
      // The section is built on the stream, so the stream has to exist first. EXPECT is used
      // because ASSERT cannot return from a constructor.
      EXPECT_EQ(FsStream::create(&stream.p), S_OK);
      tels = std::make_unique<FsSecBootTels>(stream);
    }
    CComPtr<IStream> stream;
    std::unique_ptr<FsSecBootTels> tels;
  };

  // Puts a number into the constant table and returns the CID under which tokens and symbol maps
  // refer to it.
  StConstEntryID storeValue(LONG value) {
    StConstantValPtr c = std::make_unique<StStdConstantVal>(value, false, false);
    return constants.insert(c);
  }

  BfTable table;
  TestTypCont cont{&table.holder};
  CBfBootFktTyp* main = nullptr;
  CBfConstValTable constants;
};

}  // namespace

TEST_F(TypTest, MemberAddressesAndSubFunctions) {
  EXPECT_EQ(main->getAdr(table.x), 1);
  EXPECT_EQ(main->getAdr(table.plain), 6);
  EXPECT_EQ(main->getAdr(table.sub), 3);
  EXPECT_EQ(main->getAdr(table.v), 0x7FFFFFFF);  // a member of another scope
  EXPECT_EQ(main->getAdr(StSymbEntryID{9999}), 0x7FFFFFFF);

  StSymbEntryID sid;
  EXPECT_TRUE(main->getSubFktSID("arr", sid));
  EXPECT_EQ(sid, table.arr);
  EXPECT_FALSE(main->getSubFktSID("x", sid));
  // The second argument selects which of the two flags is asked: sub has the one for true, arr has
  // the one for false. A plain member such as x has neither.
  EXPECT_TRUE(main->getSubFktFlags(table.sub, true));
  EXPECT_FALSE(main->getSubFktFlags(table.sub, false));
  EXPECT_TRUE(main->getSubFktFlags(table.arr, false));
  EXPECT_FALSE(main->getSubFktFlags(table.x, false));
  EXPECT_EQ(main->getTypeRefID(table.sub), table.subType);
}

TEST_F(TypTest, AddSymbolNeedsABootSetAndEntersNewSymbolsOnce) {
  // A symbol becomes a token of the last boot set, so without a set there is nowhere to put it.
  EXPECT_FALSE(main->addSymbol(table.x, BF_ACCESS_A));
  main->addBootSet(3);
  ASSERT_TRUE(main->addSymbol(table.x, BF_ACCESS_A));
  ASSERT_TRUE(main->addSymbol(table.x, BF_ACCESS_AWR));
  const auto& tokens = main->bootSets().back().tokens();
  // The second call adds another token to the set but leaves the symbol entry alone, so the access
  // stays at A from the first call and does not become AWR. The token starts with the CID of the
  // initial value.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].getCID(), table.xInit);
  EXPECT_EQ(main->symbols().count(table.x), 1u);
  EXPECT_EQ(main->getVarAccess(table.x), BF_ACCESS_A);
}

TEST_F(TypTest, WriteToTelFillsTokensAndWritesOneTelegramPerSet) {
  main->addBootSet(5);
  main->addSymbol(table.x, BF_ACCESS_A);
  // A constant token has no symbol, so writeToTel has to take its value from its own CID and not
  // from the map of actual values.
  main->bootSets().back().tokens().emplace_back(BF_TOKEN_CONST, StSymbEntryID::invalid, storeValue(-2));
  main->addBootSet(6);
  main->addSymbol(table.y, BF_ACCESS_A);

  const StConstEntryID xAct = storeValue(41);
  const StConstEntryID yAct = storeValue(42);
  // Maps a symbol to the CID of this instance's value: x gets 41 and y gets 42 instead of their
  // initial values.
  CBfBootFktTyp::SymbolMap actual{{table.x, xAct}, {table.y, yAct}};
  Tels out;
  ASSERT_EQ(main->writeToTel(12, actual, constants, *out.tels), 0);
  // The shared type keeps its own CIDs: an instance's values go only into its telegrams.
  EXPECT_EQ(main->bootSets()[0].tokens()[0].getCID(), table.xInit);

  ASSERT_EQ(out.tels->telCount(), 2u);
  FsBootTel* tel = out.tels->getNextTel(true);
  EXPECT_EQ(tel->getCode(), 5);
  EXPECT_EQ(tel->getInstanceId(), 12u);
  // The values follow the token order of the set: 41 for x, then the constant -2. The set with
  // code 6 becomes a telegram of its own with 42.
  ASSERT_EQ(tel->valueCount(), 2u);
  LONG value = 0;
  ASSERT_EQ(tel->getNextVal(true)->getLong(value), 0);
  EXPECT_EQ(value, 41);
  ASSERT_EQ(tel->getNextVal(false)->getLong(value), 0);
  EXPECT_EQ(value, -2);
  tel = out.tels->getNextTel(false);
  EXPECT_EQ(tel->getCode(), 6);
  ASSERT_EQ(tel->getNextVal(true)->getLong(value), 0);
  EXPECT_EQ(value, 42);
}

TEST_F(TypTest, WriteToTelFallsBackToInitialValues) {
  main->addBootSet(5);
  main->addSymbol(table.x, BF_ACCESS_A);
  StConstantValPtr init = table.t.getConstant(table.xInit)->clone();
  // The token carries the CID from the type table, so the copy must get the same CID here or
  // writeToTel would look up another value.
  ASSERT_EQ(constants.insert(init), table.xInit);
  // An entry with an invalid CID means there is no actual value, and the token's initial value is
  // used. The symbol still has to be in the map.
  CBfBootFktTyp::SymbolMap noActual{{table.x, StConstEntryID::invalid}};
  Tels out;
  EXPECT_EQ(main->writeToTel(0, noActual, constants, *out.tels), 0);
  EXPECT_EQ(main->bootSets()[0].tokens()[0].getCID(), table.xInit);
}

TEST_F(TypTest, WriteToTelFailures) {
  main->addBootSet(5);
  main->addSymbol(table.y, BF_ACCESS_A);  // y has no initial value
  Tels out;
  // The two failures differ: a symbol missing from the map gives 0xFFFF, one that is listed but
  // has neither an actual nor an initial value gives BF_NO_INIT_VALUE. Neither leaves a telegram
  // behind.
  EXPECT_EQ(main->writeToTel(0, {}, constants, *out.tels), 0xFFFF);
  EXPECT_EQ(main->writeToTel(0, {{table.y, StConstEntryID::invalid}}, constants, *out.tels), BF_NO_INIT_VALUE);
  EXPECT_EQ(out.tels->telCount(), 0u);
}

TEST_F(TypTest, InitialTelegramsOfAllTypes) {
  main->addBootSet(5);
  main->addSymbol(table.x, BF_ACCESS_A);
  StConstantValPtr init = table.t.getConstant(table.xInit)->clone();
  ASSERT_EQ(constants.insert(init), table.xInit);  // both tables count from the same start
  Tels out;
  ASSERT_EQ(cont.writeInitTels(constants, *out.tels), 0);
  // Only the main type was given a boot set, so the other types add no telegram.
  ASSERT_EQ(out.tels->telCount(), 1u);
  FsBootTel* tel = out.tels->getNextTel(true);
  // Initial telegrams belong to a type and not to an instance, so they carry 0x7FFFFFFF in place
  // of an instance number.
  EXPECT_EQ(tel->getInstanceId(), 0x7FFFFFFFu);
  LONG value = 0;
  ASSERT_EQ(tel->getNextVal(true)->getLong(value), 0);
  EXPECT_EQ(value, 7);
}

TEST_F(TypTest, SaveRefusesReadOnlySections) {
  TextSection readOnly("", 0);
  EXPECT_FALSE(main->saveBfTyp(readOnly.section()));
}

TEST(BfAttrib, Texts) {
  struct Case {
    LONG access;
    const char* text;
  };
  for (const Case& c : std::array{Case{0, "NA"}, Case{1, "A"}, Case{2, "AWR"}, Case{3, "???"}, Case{-1, "???"}}) {
    EXPECT_STREQ(CVarAttrib(c.access).accessText(), c.text);
  }
  // A default attribute already has the R flag; only one built with two false flags prints as
  // unknown.
  EXPECT_STREQ(CFktAttrib().flagText(), "R");
  EXPECT_STREQ(CFktAttrib(true, true).flagText(), "U/R");
  EXPECT_STREQ(CFktAttrib(true, false).flagText(), "U");
  EXPECT_STREQ(CFktAttrib(false, false).flagText(), "???");
}
