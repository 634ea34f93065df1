/*
 * Runs the container of boot function types against text sections: a literal becomes a
 * TextSection, loadBfTypCont fills the container from it, and the getters, the saved bytes or the
 * dump are compared with the literal. The first fixture starts with an empty container, so a test
 * has to load a text or create types before it looks something up. The second fixture lets BfTable
 * fill the container in SetUp and then resolves dotted and indexed names starting from the main
 * type. Both containers are built on the holder of the table declared before them.
 */
#include "bo/bf/bf_boot_fkt_typ_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "bf_test_support.h"

using bftest::BfTable;
using bftest::TestTypCont;
using bftest::TextSection;

namespace {

// Two types (SIDs 10 and 20) and two address pairs, in the layout the writer produces.
const std::string kTwoTypes =
    "2\r\n"
    "10\r\n10 4 Main 0 1\r\n2 5\r\n2 1 3 4 0 4294967295 9  6\r\n1 1 3 5  \r\n1 3 8 \r\n1 20 1 0 \r\n1 3 2 \r\n"
    "20\r\n20 3 Sub 0 2\r\n0 \r\n0 \r\n0 \r\n0 \r\n"
    "2\r\n100 7 200 8 ";

class TypContTest : public ::testing::Test {
 protected:
  // Can be called repeatedly on the same container, which the tests for empty and failing sections
  // rely on. The section lives only for this call.
  bool load(const std::string& text) {
    TextSection s(text);
    return cont.loadBfTypCont(s.section());
  }

  BfTable table;
  // Takes the address of table.holder, so the table has to be declared first; it is then also
  // destroyed last.
  TestTypCont cont{&table.holder};
};

}  // namespace

TEST_F(TypContTest, LoadsTypesSetsAndAddressPairs) {
  // Type 10 reads as: its SID twice, name length 4 and Main, ranges 0 and 1, then four counted
  // lists. These are two boot sets (codes 5 and 6), one symbol (3 with CID 8), one sub-function
  // (20 with flags 1 0) and one access entry (3 with 2). Type 20 has four empty lists.
  ASSERT_TRUE(load(kTwoTypes));
  ASSERT_EQ(cont.types().size(), 2u);
  const CBfBootFktTyp* main = cont.getBfTyp(StSymbEntryID{10});
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->getName().chars(), "Main");
  EXPECT_EQ(main->getNameRange(), StRangeID{1});
  ASSERT_EQ(main->bootSets().size(), 2u);
  const CBfBootSet& first = main->bootSets()[0];
  EXPECT_EQ(first.getCode(), 5);
  // The set "5, 2, 1 3 4, 0 4294967295 9" has two tokens: kind 1 is a symbol with SID 3 and CID 4,
  // kind 0 a constant that carries the invalid SID and only uses CID 9.
  ASSERT_EQ(first.tokens().size(), 2u);
  EXPECT_EQ(first.tokens()[0].getKind(), BF_TOKEN_SYMBOL);
  EXPECT_EQ(first.tokens()[0].getSID(), StSymbEntryID{3});
  EXPECT_EQ(first.tokens()[1].getKind(), BF_TOKEN_CONST);
  EXPECT_EQ(first.tokens()[1].getCID(), StConstEntryID{9});
  EXPECT_TRUE(main->hasBootSet(6));
  EXPECT_FALSE(main->hasBootSet(7));
  EXPECT_EQ(main->symbols().count(StSymbEntryID{3}), 1u);
  EXPECT_TRUE(main->isSubFkt(StSymbEntryID{20}));
  EXPECT_TRUE(main->getSubFktFlags(StSymbEntryID{20}, true));
  EXPECT_FALSE(main->getSubFktFlags(StSymbEntryID{20}, false));
  EXPECT_EQ(main->getVarAccess(StSymbEntryID{3}), BF_ACCESS_AWR);
  // The pairs are 100 7 and 200 8. getTelAdr goes from the first number to the second, getLogAdr
  // from the second back to the first.
  EXPECT_EQ(cont.getTelAdr(100), 7u);
  EXPECT_EQ(cont.getLogAdr(8), 200u);
}

TEST_F(TypContTest, SavedSectionReadsBackToTheSameBytes) {
  ASSERT_TRUE(load(kTwoTypes));
  TextSection out;
  ASSERT_TRUE(cont.saveBfTypCont(out.section()));
  const std::string saved = out.bytes();
  // Compares raw bytes, so the line ends and the doubled blanks in the literal are part of the
  // format and must not be tidied up.
  EXPECT_EQ(saved, kTwoTypes);

  // A second container reads the saved bytes, so nothing left over in the first one can hide a
  // value that was not saved.
  TestTypCont again(&table.holder);
  TextSection in(saved);
  ASSERT_TRUE(again.loadBfTypCont(in.section()));
  TextSection out2;
  ASSERT_TRUE(again.saveBfTypCont(out2.section()));
  EXPECT_EQ(out2.bytes(), saved);
}

TEST_F(TypContTest, ReadingRulesForKindsAndAccess) {
  // One set with a kind-2 token, an attribute with access 5 and one with access 1.
  ASSERT_TRUE(load("1 30 30 1 T 0 0 1 4 1 2 11 12 0 0 2 11 5 12 1 0"));
  // The token "2 11 12" comes back as a symbol whose SID 11 is dropped while CID 12 stays. Access
  // 5 for symbol 11 falls back to BF_ACCESS_NA, the same answer as for symbol 13, which has no
  // entry.
  const CBfBootFktTyp* type = cont.getBfTyp(StSymbEntryID{30});
  ASSERT_NE(type, nullptr);
  const CBfBootToken& token = type->bootSets().at(0).tokens().at(0);
  EXPECT_EQ(token.getKind(), BF_TOKEN_SYMBOL);
  EXPECT_FALSE(token.getSID().isValid());
  EXPECT_EQ(token.getCID(), StConstEntryID{12});
  EXPECT_EQ(type->getVarAccess(StSymbEntryID{11}), BF_ACCESS_NA);
  EXPECT_EQ(type->getVarAccess(StSymbEntryID{12}), BF_ACCESS_A);
  EXPECT_EQ(type->getVarAccess(StSymbEntryID{13}), BF_ACCESS_NA);
}

TEST_F(TypContTest, EmptySectionsLoadEmpty) {
  EXPECT_TRUE(load("0 0"));
  EXPECT_TRUE(cont.types().empty());
  // A section with no bytes counts as a successful load, unlike one that ends in the middle of a
  // type.
  EXPECT_TRUE(load(""));
  EXPECT_TRUE(cont.addresses().empty());
}

TEST_F(TypContTest, FailedLoadsLeaveTheContainerEmpty) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The second case gives key 5 two partners, 6 and 7. In the last one type 10 is complete and
  // type 20 announces two boot sets but ends after the code 5, so the finished type 10 has to go
  // as well.
  const std::array cases = {
      Case{"duplicate type SID", "2 10 10 1 A 0 0 0 0 0 0 10 10 1 B 0 0 0 0 0 0 0"},
      Case{"duplicate address key", "1 10 10 1 A 0 0 0 0 0 0 2 5 6 5 7"},
      Case{"invalid type SID", "1 4294967295 10 1 A 0 0 0 0 0 0 0"},
      Case{"type cut short", "2 10 10 1 A 0 0 0 0 0 0 20 20 1 B 0 0 2 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(load(c.text));
    EXPECT_TRUE(cont.types().empty());
    EXPECT_TRUE(cont.addresses().empty());
  }
}

TEST_F(TypContTest, SaveRefusesAReadOnlySection) {
  ASSERT_TRUE(load(kTwoTypes));
  TextSection readOnly("", 0);
  EXPECT_FALSE(cont.saveBfTypCont(readOnly.section()));
  // The refusal comes before the first byte is written.
  EXPECT_EQ(readOnly.section().getSize(), 0u);
}

TEST_F(TypContTest, AddressesWithoutPairAnswerNoAddress) {
  ASSERT_TRUE(load(kTwoTypes));
  // 7 and 100 both occur in a pair, but on the other side of it, so neither lookup may search both
  // columns. 0x7FFFFFFF stands for no address.
  EXPECT_EQ(cont.getTelAdr(7), 0x7FFFFFFFu);
  EXPECT_EQ(cont.getLogAdr(100), 0x7FFFFFFFu);
}

TEST_F(TypContTest, TypesByNameAndCreation) {
  ASSERT_NE(cont.createNewBootFunct("A", StSymbEntryID{5}, StRangeID{0}, StRangeID{1}), nullptr);
  ASSERT_NE(cont.createNewBootFunct("B", StSymbEntryID{3}, StRangeID{0}, StRangeID{2}), nullptr);
  // Name and SID must each be unique: here the name A is taken though SID 9 is free, in the next
  // call the name C is free but SID 5 is taken. Neither attempt changes the count.
  EXPECT_EQ(cont.createNewBootFunct("A", StSymbEntryID{9}, StRangeID{0}, StRangeID{1}), nullptr);
  EXPECT_EQ(cont.createNewBootFunct("C", StSymbEntryID{5}, StRangeID{0}, StRangeID{1}), nullptr);
  EXPECT_EQ(cont.types().size(), 2u);

  StSymbEntryID sid;
  const CBfBootFktTyp* found = cont.existFkt("A", sid);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(sid, StSymbEntryID{5});
  EXPECT_EQ(cont.existFkt("a", sid), nullptr);  // names are case-sensitive
  EXPECT_STREQ(cont.getFktName(StSymbEntryID{3}).chars(), "B");
  // An unknown SID gives an empty text, so the caller can use chars() without a check.
  EXPECT_STREQ(cont.getFktName(StSymbEntryID{4}).chars(), "");
  EXPECT_FALSE(cont.addFkt(StSymbEntryID::invalid,
                           std::make_unique<CBfBootFktTyp>("X", nullptr, StSymbEntryID::invalid, StRangeID{0},
                                                           StRangeID{0})));
}

TEST_F(TypContTest, BadStatusRefusesNameOperations) {
  ASSERT_NE(cont.createNewBootFunct("A", StSymbEntryID{5}, StRangeID{0}, StRangeID{1}), nullptr);
  ASSERT_TRUE(cont.addAddressPair(1, 2));
  cont.setStatus(3);
  StSymbEntryID sid;
  EXPECT_EQ(cont.existFkt("A", sid), nullptr);
  EXPECT_STREQ(cont.getFktName(StSymbEntryID{5}).chars(), "");
  // With a good status this would answer 1 from the pair (1, 2). The reverse lookup is refused,
  // although getTelAdr still answers from the same pair.
  EXPECT_EQ(cont.getLogAdr(2), 0x7FFFFFFFu);
  EXPECT_EQ(cont.createNewBootFunct("B", StSymbEntryID{6}, StRangeID{0}, StRangeID{1}), nullptr);
  EXPECT_EQ(cont.getTelAdr(1), 2u);  // the address map itself asks no status

  CBfBootFktTypCont base(&table.holder);
  // The base class answers 0xFFFF to all three calls, even to setStatus(0), so the tests need
  // TestTypCont to get a working status.
  EXPECT_EQ(base.status(), 0xFFFF);
  EXPECT_EQ(base.loadData(0, 0), 0xFFFF);
  EXPECT_EQ(base.setStatus(0), 0xFFFF);
}

TEST_F(TypContTest, DumpListsTypesAndTheirParts) {
  ASSERT_TRUE(load(kTwoTypes));
  std::ostringstream os;
  cont.dump(os);
  const std::string text = os.str();
  // The parts follow from the loaded text: flags 1 0 print as U, access 2 as AWR, and the constant
  // token shows its CID without the invalid SID.
  for (const char* part : {"Typen  2", "SID(10) Main SID(10) ValidRange(0), NameRange(1)", "1 SubFkt:  {20 U}",
                           "{SID(3) CID(8) ATR(AWR)}", "2 Tel's:", "CS(5) S - SID(3) CID(4) C - CID(9)"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// Names resolved from the main type.
class LastTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { table.fill(cont); }

  BfTable table;
  TestTypCont cont{&table.holder};
};

TEST_F(LastTypeTest, ResolvesNamesAcrossSubFunctions) {
  struct Case {
    const char* name;
    const char* text;
    const char* type;  // null: no type
    StSymbEntryID sid;
    DWORD address;
    const char* rest;
  };
  BfTable& t = table;
  // Addresses add up along the path: sub lies at 3 and v at 1 inside SubType, so sub.v gives 4. An
  // index adds nothing: arr at 4 and v at 1 give 5 for arr[0x1].v. A path that breaks off keeps
  // the sum so far, as sub.w does with 3. On a malformed index the rest is the whole text, on an
  // index out of range only what follows the bracket.
  const std::array cases = {
      Case{"plain member", "x", "@BfMainType", t.x, 1, "x"},
      Case{"sub-function member", "sub.v", "SubType", t.v, 3 + 1, "v"},
      Case{"sub-function itself", "sub", "@BfMainType", t.sub, 3, "sub"},
      Case{"structured variable", "plain.p", "@BfMainType", t.plain, 6, "p"},
      Case{"unknown member", "sub.w", nullptr, StSymbEntryID::invalid, 3, ""},
      Case{"unknown first name", "nope", nullptr, StSymbEntryID::invalid, 0, ""},
      Case{"indexed sub-function", "arr[0x1].v", "SubType", t.v, 4 + 1, "v"},
      Case{"index without closing bracket", "arr[1 .v", "SubType", t.arr, 4, "arr[1 .v"},
      Case{"index at the upper end", "arr[2147483647].v", "@BfMainType", t.arr, 4, ".v"},
      Case{"index beyond 32 bits", "arr[0x1FFFFFFFF]", "@BfMainType", t.arr, 4, ""},
      Case{"index on a plain member", "x[1].v", "@BfMainType", t.x, 1, "x[1].v"},
      Case{"dot on a plain member", "x.v", "@BfMainType", t.x, 1, "v"},
      Case{"index that is no number", "arr[v]", "@BfMainType", t.arr, 4, "arr[v]"},
      Case{"scanner error", "x+y", "@BfMainType", t.x, 1, "x+y"},
  };
  CBfBootFktTyp* main = cont.getBfTyp(t.mainType);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StSymbEntryID sid;
    DWORD address = 0;
    String rest;
    const CBfBootFktTyp* type = cont.getLastType(c.text, main, sid, address, rest);
    EXPECT_EQ(address, c.address);
    if (c.type == nullptr) {
      // Without a type only the address is defined by this table; the SID and the rest are not
      // compared.
      EXPECT_EQ(type, nullptr);
      continue;
    }
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->getName().chars(), c.type);
    EXPECT_EQ(sid, c.sid);
    EXPECT_STREQ(rest.chars(), c.rest);
  }
}

TEST_F(LastTypeTest, AddressStartsFromTheCallersValue) {
  StSymbEntryID sid;
  // The address is both input and output: y lies at 2, so 100 becomes 102. A caller that wants the
  // plain address has to pass 0.
  DWORD address = 100;
  String rest;
  cont.getLastType("y", cont.getBfTyp(table.mainType), sid, address, rest);
  EXPECT_EQ(address, 102u);
  EXPECT_EQ(sid, table.y);
}

TEST_F(LastTypeTest, BadStatusGivesNoType) {
  cont.setStatus(1);
  StSymbEntryID sid;
  DWORD address = 0;
  String rest;
  EXPECT_EQ(cont.getLastType("x", cont.getBfTyp(table.mainType), sid, address, rest), nullptr);
}
