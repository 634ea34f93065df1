/*
 * Builds small symbol tables and checks what they hand out: entries with their flags and ranges,
 * shared constants, and the operands made for constants, temporaries, calls and structure members.
 * Entries, types and constants refer to each other by id, so a test creates ranges first, then
 * entries inside them, then operands that name these entries. A variable belongs to a block
 * through the ranges they share, not through a pointer. Failure shows as an invalid id, a null
 * operand or false, in some calls with a code in an out parameter. Call operands depend on a frame
 * laid out before, because the parameter offsets come from it.
 */
#include "base/st/stsymtab/cp_symbtable.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// Used as the surrounding scope, and as member range where an entry's members do not matter to the
// test.
const StRangeID kTableRange = StRangeID::zero;

// A table with a function block and a function, each with its own member ranges.
class CpTable : public ::testing::Test {
 protected:
  // The ranges must exist before the block, which is bound to them on creation. Members added
  // later with the same two ranges count as members of the block.
  void SetUp() override {
    fbVR = t.addValidityRange(kTableRange);
    fbNR = t.addNameRange(kTableRange);
    fb = t.addPOU(ST_KIND_FUNCBLOCK, "FB1", kTableRange, kTableRange, fbVR, fbNR, StSymbEntryID::invalid, 0);
    ASSERT_TRUE(fb.isValid());
  }

  // The block is not named here: using its two ranges is what makes the variable show up in its
  // argument list and frame.
  StSymbEntryID member(const char* name, StTypeID type, LONG access) {
    return t.addVariable(name, fbVR, fbNR, type, StSymbEntryID::invalid, access, 0);
  }

  CpSymbTable t;
  StRangeID fbVR, fbNR;
  StSymbEntryID fb;
};

// Drops the pool of temporaries, as a failed construction would leave it.
class PoolLessTable : public CpSymbTable {
 public:
  // Deriving from the table gives access to the base's m_temps, which the public interface offers
  // no way to drop.
  void dropPool() { m_temps.reset(); }
};

// Builds a constant operand that also names a symbol. The id may be invalid, which leaves the
// symbol as the only way to the value. The machine mode is DINT whatever type is given, so tests
// using this helper check the type and not the mode.
StASMOperandPtr constWithSymbol(StConstEntryID cid, StSymbEntryID symbol, StTypeID type) {
  return std::make_unique<StASMConstOperand>(std::make_unique<StConstantElem>(cid, symbol), type, ST_VC_DINT);
}

}  // namespace

// ---- construction, borrowing and the error state

TEST(CpSymbTableTest, OwnConstantTableIsTheBasesConstantTable) {
  CpSymbTable own;
  ASSERT_NE(own.getConstTable(), nullptr);
  // The cast brings both pointers to the same base type, so the comparison shows one object seen
  // through two accessors rather than two tables.
  EXPECT_EQ(static_cast<StSyConstValTable*>(own.getConstTable()), &own.constants());
  EXPECT_EQ(own.getConstTable()->getStartAddress(), 0);

  auto given = std::make_unique<CpConstValTable>(0x40);
  // The raw pointer is taken before the move, because given is empty afterwards and the table owns
  // the object from then on.
  CpConstValTable* raw = given.get();
  CpSymbTable withGiven(kTableRange, std::move(given));
  EXPECT_EQ(withGiven.getConstTable(), raw);
  EXPECT_EQ(&withGiven.constants(), static_cast<StSyConstValTable*>(raw));
}

TEST(CpSymbTableTest, BorrowedPartsSurviveTheBorrower) {
  // The lender is declared outside the inner block so that it outlives the borrower, which holds
  // plain pointers into it.
  CpSymbTable lender;
  ASSERT_TRUE(lender.addPackageType("P", kTableRange, kTableRange).isValid());
  {
    CpBorrowedParts parts;
    parts.types = &lender.types();
    parts.constants = &lender.constants();
    CpSymbTable borrower(kTableRange, parts);
    // Two parts are lent and two bits are set in the mask, 0x20 and 0x04.
    EXPECT_EQ(borrower.getBorrowedParts(), 0x24u);
    // getConstTable stays null for a borrowed constant table, although constants() works on it.
    // Code that needs the placed constants has to check for this.
    EXPECT_EQ(borrower.getConstTable(), nullptr);
    EXPECT_EQ(&borrower.types(), &lender.types());
    EXPECT_FALSE(borrower.hasError());
  }
  // Still usable after the borrower is gone (ASan reports a use after free otherwise).
  EXPECT_TRUE(lender.types().findTypeNode(StTypeID{ST_DINT}) != nullptr);
  EXPECT_EQ(lender.constants().size(), 0u);
}

TEST(CpSymbTableTest, MissingPoolOfTemporariesIsAnError) {
  PoolLessTable t;
  EXPECT_FALSE(t.hasError());
  t.dropPool();
  // The status alone does not reveal the loss; hasError also looks at the pool. After that even
  // calls that need no temporary, such as adding a package type or looking up a name space, refuse
  // to work.
  EXPECT_EQ(t.getStatus(), StSymbTable::STATUS_OK);
  EXPECT_TRUE(t.hasError());
  EXPECT_FALSE(t.addPackageType("P", kTableRange, kTableRange).isValid());
  EXPECT_EQ(t.createIntConstOperand(1), nullptr);
  EXPECT_FALSE(t.findNameSpaceEntry(kTableRange, kTableRange).isValid());
}

// ---- entry building

TEST(CpSymbTableTest, NameSpaceIsFoundOnlyUnderItsCurrentMemberRanges) {
  CpSymbTable t;
  StRangeID vr = t.addValidityRange(kTableRange), nr = t.addNameRange(kTableRange), nr2 = t.addNameRange(kTableRange);
  StSymbEntryID ns = t.addNameSpace("NS", kTableRange, kTableRange, vr, nr, StTypeID::invalid, 0);
  ASSERT_TRUE(ns.isValid());
  EXPECT_EQ(t.findNameSpaceEntry(vr, nr), ns);

  // Changing the ranges has to update the lookup as well. Here only the name range differs, and
  // that already makes the old pair useless as a key.
  ASSERT_TRUE(t.setMemberRanges(ns, vr, nr2));
  EXPECT_EQ(t.findNameSpaceEntry(vr, nr2), ns);
  EXPECT_FALSE(t.findNameSpaceEntry(vr, nr).isValid());
}

TEST(CpSymbTableTest, UnitsOnlyOfClassOneOrTwo) {
  CpSymbTable t;
  EXPECT_FALSE(t.addUnit("U3", kTableRange, kTableRange, 3, kTableRange, kTableRange).isValid());
  StSymbEntryID u1 = t.addUnit("U1", kTableRange, kTableRange, 1, kTableRange, kTableRange);
  StSymbEntryID u2 = t.addUnit("U2", kTableRange, kTableRange, 2, kTableRange, kTableRange);
  // Both variables are reused for U1 and U2, so the 0 expected for U2 must really be written over
  // the 255 left by U1.
  LONG unitClass = 0, attribute = 0;
  ASSERT_TRUE(t.getUnitAttributes(u1, unitClass, attribute));
  EXPECT_EQ(unitClass, 1);
  EXPECT_EQ(attribute, 255);
  ASSERT_TRUE(t.getUnitAttributes(u2, unitClass, attribute));
  EXPECT_EQ(unitClass, 2);
  EXPECT_EQ(attribute, 0);
}

TEST(CpSymbTableTest, DirectVariableKeepsTheLow24BitsUnderTheDirectSegment) {
  CpSymbTable t;
  StSymbEntryID id = t.addDirectVar("IO", kTableRange, kTableRange, StTypeID{ST_BYTE}, StSymbEntryID::invalid, 0x1234567, false);
  ASSERT_TRUE(id.isValid());
  // 0x1234567 loses its top digit and becomes 0x234567; the segment byte 0xFC goes above it. The
  // address is a signed LONG, so it is compared as a DWORD.
  EXPECT_EQ(static_cast<DWORD>(t.findEntry(id)->getAddress()), 0xFC234567u);
}

TEST_F(CpTable, VariableAccessSetsInterfaceFlagAndReference) {
  struct Case {
    const char* name;
    LONG access;
    DWORD flags;
    bool reference;
  };
  // An input carries the interface flag, an in_out carries it and is a reference as well. An
  // output has neither and therefore does not count as a parameter.
  const std::array<Case, 4> cases{{
      {"local", ST_ACCESS_LOCAL, 0, false},
      {"input", ST_ACCESS_READONLY, CpSymbTable::kEntryInterface, false},
      {"output", ST_ACCESS_WRITEONLY, 0, false},
      {"in_out", ST_ACCESS_READWRITE, CpSymbTable::kEntryInterface, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StSymbEntryID id = member(c.name, StTypeID{ST_INT}, c.access);
    ASSERT_TRUE(id.isValid());
    EXPECT_EQ(t.getEntryFlags(id), c.flags);
    EXPECT_EQ(t.isReference(id), c.reference);
    // The expected value is derived from the access and not from the flag, so a wrong flag cannot
    // hide a wrong answer.
    EXPECT_EQ(t.isParameter(id), c.access == ST_ACCESS_READONLY || c.access == ST_ACCESS_READWRITE);
  }
}

TEST(CpSymbTableTest, ResultVariableAndTheResultFlag) {
  CpSymbTable t;
  StRangeID vr = t.addValidityRange(kTableRange), nr = t.addNameRange(kTableRange);
  StSymbEntryID f = t.addPOU(ST_KIND_FUNCTION, "F", kTableRange, kTableRange, vr, nr, StSymbEntryID::invalid, 7);
  EXPECT_EQ(t.getTag(f), 7u);
  // A new frame is not empty: its size starts at the header, before any local is placed.
  EXPECT_EQ(t.findEntry(f)->getFramePropsConst()->frameSize, CpSymbTable::kFrameHeader);

  // The flag needs type 1: the entry is made all the same.
  size_t before = t.getEntryCount();
  // The invalid id does not mean that nothing happened. The BYTE result stays in the table without
  // its id reaching the caller, and only the function's flag is left unset.
  EXPECT_FALSE(t.addResultVar(f, StTypeID{ST_BYTE}, StSymbEntryID::invalid, true).isValid());
  EXPECT_EQ(t.getEntryCount(), before + 1);
  EXPECT_FALSE(t.findEntry(f)->getFunctionFlag());

  StRangeID vr2 = t.addValidityRange(kTableRange), nr2 = t.addNameRange(kTableRange);
  StSymbEntryID g = t.addPOU(ST_KIND_FUNCTION, "G", kTableRange, kTableRange, vr2, nr2, StSymbEntryID::invalid, 0);
  StSymbEntryID r = t.addResultVar(g, StTypeID{ST_BOOL}, StSymbEntryID::invalid, true);
  ASSERT_TRUE(r.isValid());
  EXPECT_TRUE(t.findEntry(g)->getFunctionFlag());
  // The result variable takes the function's own name and lives in its member validity range.
  // Write-only access makes it an output, so it is no parameter.
  EXPECT_EQ(*t.getName(r), String("G"));
  EXPECT_EQ(t.findEntry(r)->getVR(), vr2);
  EXPECT_EQ(t.findEntry(r)->getAccess(), ST_ACCESS_WRITEONLY);

  StRangeID vr3 = t.addValidityRange(kTableRange), nr3 = t.addNameRange(kTableRange);
  StSymbEntryID v = t.addPOU(ST_KIND_FUNCTION, "V", kTableRange, kTableRange, vr3, nr3, StSymbEntryID::invalid, 0);
  StSymbEntryID rv = t.addResultVar(v, StTypeID{ST_VOID}, StSymbEntryID::invalid, false);
  // A function without a value still gets a result entry; this flag tells it apart from a real
  // one.
  EXPECT_EQ(t.getEntryFlags(rv), CpSymbTable::kEntryVoidOrReported);
  EXPECT_FALSE(t.addResultVar(StSymbEntryID{999}, StTypeID{ST_INT}, StSymbEntryID::invalid, false).isValid());
}

TEST(CpSymbTableTest, UserTypeMustMatchItsReferencedType) {
  CpSymbTable t;
  // T1 becomes the referenced type for the next two. T2 repeats its INT and is accepted, T3 claims
  // DINT over an INT reference and is refused.
  StSymbEntryID base = t.addUserType("T1", kTableRange, kTableRange, StTypeID{ST_INT}, StSymbEntryID::invalid, 0);
  ASSERT_TRUE(base.isValid());
  EXPECT_TRUE(t.addUserType("T2", kTableRange, kTableRange, StTypeID{ST_INT}, base, 0).isValid());
  EXPECT_FALSE(t.addUserType("T3", kTableRange, kTableRange, StTypeID{ST_DINT}, base, 0).isValid());
}

TEST(CpSymbTableTest, EnumerationCreatesItsEnumerators) {
  CpSymbTable t;
  StRangeID vr = t.addValidityRange(kTableRange), nr = t.addNameRange(kTableRange);
  // The enumerators become constants in the same two ranges, numbered from 0 in list order, so
  // BLUE as the third gets 2.
  StSymbEntryID e = t.addEnumType("COLOR", vr, nr, {"RED", "GREEN", "BLUE"});
  ASSERT_TRUE(e.isValid());
  StTypeID type = t.findEntry(e)->getTypeID();
  EXPECT_TRUE(t.isEnumType(type));
  StSymbEntryID blue = t.getEntryIDByName("BLUE", vr, nr, ST_KIND_CONST);
  ASSERT_TRUE(blue.isValid());
  EXPECT_TRUE(t.types().isEnumValueOf(type, blue));
  LONG value = -1;
  ASSERT_TRUE(t.constants().getIntValue(t.findEntry(blue)->getInitCID(), value));
  EXPECT_EQ(value, 2);
  // The link goes both ways: the enumerator carries the enumeration's type, and the type lists the
  // enumerator among its values.
  EXPECT_EQ(t.findEntry(blue)->getTypeID(), type);
  EXPECT_EQ(t.types().findTypeNode(type)->getEnumValues()->size(), 3u);
}

TEST(CpSymbTableTest, AnonymousArrayTypeIsNamedByItsBounds) {
  CpSymbTable t;
  // The name "$$" marks an anonymous type. Its printed name is then composed from bounds and
  // element type, while a named type of the same shape keeps the given name.
  StSymbEntryID arr = t.addArrayType("$$", kTableRange, kTableRange, StTypeID{ST_INT}, 1, 5, 0);
  ASSERT_TRUE(arr.isValid());
  EXPECT_EQ(t.getEntryTypeName(arr), String("ARRAY[1..5] OF INT"));
  StSymbEntryID named = t.addArrayType("A5", kTableRange, kTableRange, StTypeID{ST_INT}, 1, 5, 0);
  EXPECT_EQ(t.getEntryTypeName(named), String("A5"));
}

TEST(CpSymbTableTest, HiddenEntriesLeaveTheirName) {
  CpSymbTable t;
  StSymbEntryID v = t.addVariable("X", kTableRange, kTableRange, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_READWRITE, 0);
  ASSERT_TRUE(t.addArrayType("$$", kTableRange, kTableRange, StTypeID{ST_INT}, 0, 1, 0).isValid());  // an anonymous neighbour
  // Hiding does not remove the entry, so ids held elsewhere stay valid. It loses its name and its
  // access and is marked, and a lookup by name no longer finds it.
  t.hideEntries({v});
  EXPECT_FALSE(t.getEntryIDByName("X", kTableRange, kTableRange).isValid());
  EXPECT_EQ(t.findEntry(v)->getAccess(), ST_ACCESS_UNKNOWN);
  EXPECT_TRUE(t.findEntry(v)->isMarked());
  EXPECT_EQ(t.findEntry(v)->getName(), nullptr);
  // Another entry of the same name stays reachable.
  StSymbEntryID other = t.addVariable("Y", kTableRange, kTableRange, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  // The second Y differs in its validity range only. Hiding it must take out this one entry and
  // leave the name usable for the first.
  StSymbEntryID second = t.addConstant("Y", t.addValidityRange(kTableRange), kTableRange, StTypeID{ST_INT}, StSymbEntryID::invalid,
                                       StConstEntryID::invalid, 0);
  t.hideEntries({second});
  EXPECT_EQ(t.getEntryIDByName("Y", kTableRange, kTableRange), other);
  // The table with nameless entries still writes and reads back.
  FsSecClMem section;
  section << t;
  EXPECT_EQ(section.getError(), FS_SEC_OK);
  // Writing leaves the position at the end, so the section is rewound before it is read.
  section.seek(0, 0);
  CpSymbTable copy;
  section >> copy;
  EXPECT_EQ(copy.getStatus(), StSymbTable::STATUS_OK);
  // Ids survive the round trip, which lets the old ids be used on the copy. The hidden entry comes
  // back as nameless too, so its missing name must be representable in the section.
  EXPECT_EQ(copy.getEntryIDByName("Y", kTableRange, kTableRange), other);
  EXPECT_EQ(copy.findEntry(v)->getName(), nullptr);
}

// ---- operands

TEST_F(CpTable, ArgumentListHoldsInputsAndInOutsOnly) {
  member("out1", StTypeID{ST_INT}, ST_ACCESS_WRITEONLY);
  // An output alone gives an empty list, not a null pointer. Null is kept for an unknown block, as
  // checked further down.
  std::unique_ptr<CpfuncArgList> none = t.createArgList(fb, StSymbEntryID{77});
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->empty());

  StSymbEntryID in = member("in1", StTypeID{ST_INT}, ST_ACCESS_READONLY);
  StSymbEntryID io = member("io1", StTypeID{ST_DINT}, ST_ACCESS_READWRITE);
  std::unique_ptr<CpfuncArgList> args = t.createArgList(fb, StSymbEntryID{77});
  ASSERT_EQ(args->size(), 2u);
  auto* first = dynamic_cast<StASMFuncParamOperand*>(args->front().operand.get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getOperandKind(), ST_OPK_FUNCPARAM);
  EXPECT_EQ(first->getSymID(), in);
  // The operand carries both frames: the caller's id is handed through from the second argument,
  // the called one is the block itself.
  EXPECT_EQ(first->getCurrFrameID(), StSymbEntryID{77});
  EXPECT_EQ(first->getCallFrameID(), fb);
  // An in_out is passed by reference and gets its own operand kind; an input is passed by value.
  EXPECT_EQ(args->back().operand->getOperandKind(), ST_OPK_FUNCPARAMREF);
  EXPECT_EQ(args->back().operand->getSymID(), io);

  EXPECT_EQ(t.createArgList(StSymbEntryID{999}, StSymbEntryID{77}), nullptr);
  LONG inputs = 0, inOuts = 0, outputs = 0;
  // Outputs are counted here although the argument list leaves them out, so the three numbers
  // together can exceed the list's size.
  ASSERT_TRUE(t.countParameters(fb, inputs, inOuts, outputs));
  EXPECT_EQ(inputs, 1);
  EXPECT_EQ(inOuts, 1);
  EXPECT_EQ(outputs, 1);
}

TEST(CpSymbTableTest, ReplaceConstByNamedConstNeedsASymbol) {
  CpSymbTable t;
  StASMOperandPtr op = t.createIntConstOperand(5);
  ASSERT_NE(op, nullptr);
  StASMOperand* before = op.get();
  // Without a symbol there is no name to put in. The call fails and the pointer still refers to
  // the same operand.
  EXPECT_FALSE(t.replaceConstByNamedConst(op));
  EXPECT_EQ(op.get(), before);

  StConstEntryID cid = op->getConstElem()->getCID();
  StSymbEntryID c = t.addConstant("FIVE", kTableRange, kTableRange, StTypeID{ST_DINT}, StSymbEntryID::invalid, cid, 0);
  StASMOperandPtr named = constWithSymbol(cid, c, StTypeID{ST_DINT});
  // The replacement is a new object, so a position set here can only be found later if it is
  // copied over.
  named->setSourcePos(3, 9);
  ASSERT_TRUE(t.replaceConstByNamedConst(named));
  // The unique_ptr is passed by reference and now holds an operand of another class; pointers
  // taken to the old operand before the call are no longer valid.
  auto* user = dynamic_cast<StASMUserOperand*>(named.get());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->getSymID(), c);
  EXPECT_EQ(user->getScope(), ST_OPSCOPE_CONST);
  EXPECT_NE(user->getFlags() & ST_OPF_NAMED_CONST, 0u);
  EXPECT_EQ(user->getSrcOrd(), 3);
  EXPECT_EQ(user->getLn(), 9);
}

TEST(CpSymbTableTest, SharedIntegerConstantsAreReused) {
  CpSymbTable t;
  StASMOperandPtr a = t.createIntConstOperand(42);
  StASMOperandPtr b = t.createIntConstOperand(42);
  // The operands are two objects, but equal values of the same type share one entry in the
  // constant table.
  EXPECT_EQ(a->getConstElem()->getCID(), b->getConstElem()->getCID());
  EXPECT_EQ(a->getOperandType(), StTypeID{ST_DINT});
  StASMOperandPtr i = t.createConstOperandOfType(42, StTypeID{ST_INT});
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->getOperandType(), StTypeID{ST_INT});
  // An integer cannot become a STRING constant, and the call answers with null.
  EXPECT_EQ(t.createConstOperandOfType(1, StTypeID{StSyTypeTable::kStringTypeID}), nullptr);
  // The second argument decides the type: "17" would also fit smaller integer types but becomes a
  // UINT.
  StASMOperandPtr text = t.createConstOperandFromText("17", ST_UINT);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->getOperandType(), StTypeID{ST_UINT});
}

TEST(CpSymbTableTest, ChangeOperandTypeOfElementaryConstants) {
  CpSymbTable t;
  // A null operand is allowed and simply gives false, as does an invalid target type.
  EXPECT_FALSE(t.changeOperandType(nullptr, StTypeID{ST_INT}, false));
  StASMOperandPtr op = t.createConstOperandOfType(3, StTypeID{ST_INT});
  EXPECT_FALSE(t.changeOperandType(op.get(), StTypeID::invalid, false));

  StSymbEntryID c = t.addConstant("THREE", kTableRange, kTableRange, StTypeID{ST_INT}, StSymbEntryID::invalid,
                                  op->getConstElem()->getCID(), 0);
  struct Case {
    const char* name;
    StTypeID from;
    StTypeID to;
    bool keepName;
    bool result;
    bool symbolKept;
  };
  // The name survives only where the type stays the same and keepName asks for it. Widening INT to
  // DINT drops it even with keepName, since the named constant is an INT. A refused change leaves
  // the symbol in place.
  const std::array<Case, 4> cases{{
      {"same type keeps the name on request", StTypeID{ST_INT}, StTypeID{ST_INT}, true, true, true},
      {"same type drops the name", StTypeID{ST_INT}, StTypeID{ST_INT}, false, true, false},
      {"widening is assignable", StTypeID{ST_INT}, StTypeID{ST_DINT}, true, true, false},
      {"DINT to TIME is not assignable", StTypeID{ST_DINT}, StTypeID{ST_TIME}, true, false, true},
  }};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The operand's own type counts as the source. The last row declares DINT although the stored
    // constant was made as INT.
    StASMOperandPtr o = constWithSymbol(op->getConstElem()->getCID(), c, k.from);
    EXPECT_EQ(t.changeOperandType(o.get(), k.to, k.keepName), k.result);
    EXPECT_EQ(o->getConstElem()->getSymbolID().isValid(), k.symbolKept);
    EXPECT_EQ(o->getOperandType(), k.from);  // the type stays
  }

  // Without a type the value is converted and the operand takes the type.
  StASMOperandPtr untyped = std::make_unique<StASMConstOperand>(
      std::make_unique<StConstantElem>(std::make_unique<StStdConstantVal>(7, true, false)), StTypeID::invalid,
      ST_VC_NONE);
  // An operand without a type takes the target type and the matching machine mode, unlike the
  // typed operands above, which keep theirs.
  ASSERT_TRUE(t.changeOperandType(untyped.get(), StTypeID{ST_INT}, false));
  EXPECT_EQ(untyped->getOperandType(), StTypeID{ST_INT});
  EXPECT_EQ(untyped->getMachMode(), ST_VC_INT);
  StASMOperandPtr tooBig = std::make_unique<StASMConstOperand>(
      std::make_unique<StConstantElem>(std::make_unique<StStdConstantVal>(70000, true, false)), StTypeID::invalid,
      ST_VC_NONE);
  // 70000 lies far outside the SINT range of -128 to 127. The failed conversion leaves the operand
  // without a type, so it can still be tried with another one.
  EXPECT_FALSE(t.changeOperandType(tooBig.get(), StTypeID{ST_SINT}, false));
  EXPECT_FALSE(tooBig->getOperandType().isValid());
}

TEST(CpSymbTableTest, ChangeOperandTypeToAnEnumerationNeedsItsEnumerator) {
  CpSymbTable t;
  StRangeID vr = t.addValidityRange(kTableRange), nr = t.addNameRange(kTableRange);
  StSymbEntryID e = t.addEnumType("COLOR", vr, nr, {"RED", "GREEN"});
  StTypeID type = t.findEntry(e)->getTypeID();
  StSymbEntryID green = t.getEntryIDByName("GREEN", vr, nr, ST_KIND_CONST);
  StSymbEntryID other = t.addConstant("GREENISH", kTableRange, kTableRange, StTypeID{ST_DINT}, StSymbEntryID::invalid,
                                      StConstEntryID{0}, 0);

  // No constant id is given, so the enumerator has to be found through its symbol. Its constant is
  // then entered in the operand, and with keepName false the symbol is dropped.
  StASMOperandPtr byName = constWithSymbol(StConstEntryID::invalid, green, StTypeID::invalid);
  ASSERT_TRUE(t.changeOperandType(byName.get(), type, false));
  EXPECT_EQ(byName->getOperandType(), type);
  EXPECT_EQ(byName->getConstElem()->getCID(), t.findEntry(green)->getInitCID());
  EXPECT_FALSE(byName->getConstElem()->getSymbolID().isValid());

  StASMOperandPtr kept = constWithSymbol(StConstEntryID::invalid, green, StTypeID::invalid);
  ASSERT_TRUE(t.changeOperandType(kept.get(), type, true));
  EXPECT_EQ(kept->getConstElem()->getSymbolID(), green);

  // The target type lists its enumerators, and a constant outside that list is refused. The
  // operand keeps its DINT type.
  StASMOperandPtr stranger = constWithSymbol(StConstEntryID::invalid, other, StTypeID{ST_DINT});
  EXPECT_FALSE(t.changeOperandType(stranger.get(), type, false));
  EXPECT_EQ(stranger->getOperandType(), StTypeID{ST_DINT});
}

TEST(CpSymbTableTest, TemporariesComeFromThePoolWhenFree) {
  CpSymbTable t;
  StASMOperandPtr a = t.createTempOperand(StTypeID{ST_INT}, 1);
  StASMOperandPtr b = t.createTempOperand(StTypeID{ST_INT}, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->getSymID(), b->getSymID());  // a is still in use
  EXPECT_EQ(t.findEntry(a->getSymID())->getKind(), ST_KIND_TEMPVAR);
  // Releasing puts the entry back into the pool, and the next request of the same type and count
  // takes it again instead of creating another. The operand held in a then names an entry that c
  // uses too, so it must not be used as a temporary any more.
  ASSERT_TRUE(t.releaseTemp(a->getSymID()));
  StASMOperandPtr c = t.createTempOperand(StTypeID{ST_INT}, 1);
  EXPECT_EQ(c->getSymID(), a->getSymID());

  // With a count above 1 the temporary gets an array type of that many elements, here 3.
  StASMOperandPtr arr = t.createTempOperand(StTypeID{ST_INT}, 3);
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(t.getElemCount(arr->getOperandType()), 3);

  t.beginTemporaries(kTableRange);
  StASMOperandPtr fresh = t.createTempOperand(StTypeID{ST_INT}, 1);
  // c was not released, so its entry must stay out of reach after temporaries are started again.
  EXPECT_NE(fresh->getSymID(), c->getSymID());
}

TEST_F(CpTable, InstanceReferenceOperandOnlyForFramesWithOne) {
  EXPECT_EQ(t.createInstanceRefOperand(fb), nullptr);
  // The flag is set by hand, since a new function block does not have it. Without it the call
  // returns null rather than an operand that leads nowhere.
  t.findEntry(fb)->getFrameProps()->flags |= CpSymbTable::kFrameInstanceRef;
  StASMOperandPtr op = t.createInstanceRefOperand(fb);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->getOperandKind(), ST_OPK_DIRECT);
  EXPECT_EQ(op->getOperandType(), StTypeID{ST_MEMADR});
  EXPECT_FALSE(op->getSymID().isValid());
  // The low 24 bits hold offset 16 and the top byte the segment 0xFD. No symbol stands behind this
  // operand, so the address is all that identifies it.
  EXPECT_EQ(static_cast<DWORD>(op->getAddress()), 0xFD000010u);
}

TEST(CpSymbTableTest, InitConstantOfAnArrayRepeatsItsElements) {
  CpSymbTable t;
  StSymbEntryID arr = t.addArrayType("A", kTableRange, kTableRange, StTypeID{ST_INT}, 0, 3, 0);
  StTypeID type = t.findEntry(arr)->getTypeID();
  StStdConstantVal one(1, true, false), two(2, true, false);
  LONG error = -1;
  StConstEntryID cid = t.createInitConstant(type, {{&one, 3}, {&two, 1}}, error);
  // The pairs give a value and its repeat count: three times 1 and once 2 fill the four elements
  // from 0 to 3. The values stay owned by the test and are passed by pointer.
  ASSERT_TRUE(cid.isValid()) << error;
  EXPECT_EQ(error, CpSymbTable::INIT_OK);
  const StConstantVal* value = t.getConstant(cid);
  ASSERT_EQ(value->getElementCount(), 4);
  // The untyped values given above are converted to the element type on the way in.
  EXPECT_EQ(value->getElement(3)->getStdType(), ST_INT);

  // Two values for four elements are refused; the list has to fill the array completely.
  EXPECT_FALSE(t.createInitConstant(type, {{&one, 2}}, error).isValid());
  EXPECT_EQ(error, CpSymbTable::INIT_SHAPE);
  StStdConstantVal big(100000, true, false);
  // The count of 4 is right here, so the error comes from the value: 100000 exceeds the INT
  // maximum of 32767.
  EXPECT_FALSE(t.createInitConstant(type, {{&big, 4}}, error).isValid());
  EXPECT_EQ(error, CpSymbTable::INIT_CONVERT);
  EXPECT_TRUE(t.createInitConstant(StTypeID{ST_INT}, {{&two, 1}}, error).isValid()) << error;
}

TEST_F(CpTable, CallOperandMovesParametersIntoTheInstance) {
  StSymbEntryID in = member("in1", StTypeID{ST_DINT}, ST_ACCESS_READONLY);
  StSymbEntryIDVect placed;
  // The frame has to be built first. Without it the input has no address, and the call operand
  // could not work out where it lies inside the instance.
  ASSERT_EQ(t.buildFrame(fb, placed), CpSymbTable::BUILD_OK);
  ASSERT_EQ(t.findEntry(in)->getAddress(), 16);
  StSymbEntryID inst = t.addGlobalVar("I", kTableRange, kTableRange, t.findEntry(fb)->getTypeID(), fb, ST_ACCESS_LOCAL, false, 0);
  // Offset 100 is where the instance starts in this test; it must reappear in the offset of the
  // moved parameter.
  StASMUserOperand instance(inst, StTypeID::invalid, ST_VC_STRUCT, 100, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);

  std::unique_ptr<CpfuncArgList> args = t.createArgList(fb, StSymbEntryID{5});
  std::list<StASMOperandPtr> params;
  // The operand is moved out of the argument list, which keeps an entry with an empty pointer.
  // From here on params owns it.
  params.push_back(std::move(args->front().operand));
  std::list<StASMOperandPtr> outs;
  // The parameters are rewritten in place. Each function-parameter operand in the list gives way
  // to a copy of the instance operand with the parameter's type, and the parameter's address is
  // added to the offset: 100 + 16 = 116.
  StASMOperandPtr call = t.createCallOperand(fb, StSymbEntryID{5}, instance, params, outs);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->getOperandKind(), ST_OPK_FUNCPARAM);
  EXPECT_EQ(call->getSymID(), fb);
  const StASMOperand& moved = *params.front();
  EXPECT_EQ(moved.getOperandKind(), ST_OPK_USER);  // a clone of the instance
  EXPECT_EQ(moved.getSymID(), inst);
  EXPECT_EQ(moved.getOperandType(), StTypeID{ST_DINT});
  EXPECT_EQ(moved.getFixOff(), 100 + 16);

  // The second list takes only function-parameter operands.
  outs.push_back(std::make_unique<StASMUserOperand>(in, StTypeID{ST_DINT}, ST_VC_DINT, 0, ST_OPSCOPE_LOCAL,
                                                    StSymbEntryID::invalid));
  EXPECT_EQ(t.createCallOperand(fb, StSymbEntryID{5}, instance, params, outs), nullptr);
  // A parameter is not a block that can be called, so both calls with it return null.
  EXPECT_EQ(t.createCallOperand(in, StSymbEntryID{5}, instance, params, outs), nullptr);
  EXPECT_NE(t.createFBOperand(fb), nullptr);
  EXPECT_EQ(t.createFBOperand(in), nullptr);
  EXPECT_EQ(t.getFBTypeOfInstance(inst), fb);
}

TEST(CpSymbTableTest, ConstantOfAnOperandIsCutAtItsOffset) {
  CpSymbTable t;
  StRangeID nr = t.addNameRange(kTableRange);
  StSymbEntryID a = t.addVariable("A", kTableRange, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  StSymbEntryID b = t.addVariable("B", kTableRange, nr, StTypeID{ST_DINT}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  StConstantValPtr seven = std::make_unique<StStdConstantVal>(7, false, false);
  // The value must be set before the structure is created, which takes it into its own initial
  // constant.
  t.findEntry(b)->setInitCID(t.constants().insert(seven));
  StSymbEntryID s = t.addStructType("S", kTableRange, kTableRange, {a, b});
  StConstEntryID init = t.findEntry(s)->getInitCID();

  StASMConstOperand whole(std::make_unique<StConstantElem>(init, StSymbEntryID::invalid),
                          t.findEntry(s)->getTypeID(), ST_VC_STRUCT);
  // The clone is narrowed to one member: type DINT at offset 4, where B lies because the 2 bytes
  // of A are padded to its alignment. The operand for the whole structure stays unchanged.
  StASMOperandPtr part = whole.clone();
  part->setTypeAndMode(StTypeID{ST_DINT}, ST_VC_DINT);
  part->addOffset(4);
  std::unique_ptr<StConstantElem> c = t.getOperandConstant(*part);
  ASSERT_NE(c, nullptr);
  LONG value = 0;
  ASSERT_TRUE(c->getValue()->getIntValue(value));
  EXPECT_EQ(value, 7);
  // The part is a value of its own without a place in the constant area, even if the whole
  // constant has one. Code that needs an address has to place it first.
  EXPECT_FALSE(c->getValue()->hasAddress());

  StASMUserOperand variable(b, StTypeID{ST_DINT}, ST_VC_DINT, 0, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid);
  // A variable operand has no constant value to cut, and B's initial value is not used in its
  // place.
  EXPECT_EQ(t.getOperandConstant(variable), nullptr);
}

TEST(CpSymbTableTest, StringSizesOfOperands) {
  CpSymbTable t;
  LONG error = 0;
  StConstantValPtr abc = std::make_unique<StStringConstantVal>(String("abc"), StTypeID{30}, 3, error, false);
  StASMConstOperand text(std::make_unique<StConstantElem>(std::move(abc)), StTypeID{30}, ST_VC_STRING);
  // A constant is sized by its content, 3 characters plus 2 bytes. The variable below is sized by
  // its type, 10 plus 2, because its content is not known.
  EXPECT_EQ(t.getOperandStringSize(text), 5);
  StTypeID s10 = t.types().getStringType(10);
  StASMUserOperand var(StSymbEntryID{1}, s10, ST_VC_STRING, 0, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid);
  EXPECT_EQ(t.getOperandStringSize(var), 12);
  StASMUserOperand dint(StSymbEntryID{1}, StTypeID{ST_DINT}, ST_VC_DINT, 0, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid);
  // -1 marks an operand that is no STRING, so it cannot be confused with the size of an empty one.
  EXPECT_EQ(t.getOperandStringSize(dint), -1);
}

TEST(CpSymbTableTest, MemberOperandsOfAStructuredVariable) {
  CpSymbTable t;
  StRangeID nr = t.addNameRange(kTableRange);
  StSymbEntryID a = t.addVariable("A", kTableRange, nr, StTypeID{ST_BYTE}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  StSymbEntryID b = t.addVariable("B", kTableRange, nr, StTypeID{ST_DINT}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  StSymbEntryID s = t.addStructType("S", kTableRange, kTableRange, {a, b});
  StASMUserOperand var(StSymbEntryID{99}, t.findEntry(s)->getTypeID(), ST_VC_STRUCT, 40, ST_OPSCOPE_GLOBAL,
                       StSymbEntryID::invalid);
  var.setID(s);
  std::list<StASMOperandPtr> members;
  ASSERT_TRUE(t.createMemberOperands(var, members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.front()->getOperandType(), StTypeID{ST_BYTE});
  // The member offsets are added to the variable's own offset: A at 40 + 0, B at 40 + 4, since the
  // DINT is aligned to 4 behind the BYTE.
  EXPECT_EQ(members.front()->getFixOff(), 40);
  EXPECT_EQ(members.back()->getOperandType(), StTypeID{ST_DINT});
  EXPECT_EQ(members.back()->getFixOff(), 44);
}

TEST(CpSymbTableTest, FramePropertiesOfTasksAndSizeConstants) {
  CpSymbTable t;
  StSymbEntryID task = t.addTask("T", kTableRange, kTableRange, kTableRange, kTableRange);
  EXPECT_FALSE(t.hasFrameID(task));
  // A new task has frame properties but no frame id. Setting the id also leaves the entry with
  // address 0.
  ASSERT_TRUE(t.setTaskFrameID(task, StFrameID{3}));
  EXPECT_TRUE(t.hasFrameID(task));
  EXPECT_EQ(t.findEntry(task)->getFramePropsConst()->frameID, StFrameID{3});
  EXPECT_EQ(t.findEntry(task)->getAddress(), 0);
  StFrameProperties props;
  props.frameSize = 40;
  ASSERT_TRUE(t.copyFrameProperties(task, props));
  LONG retain = 0;
  // The copied properties take effect at once: the size now comes from them and not from any
  // placed locals.
  EXPECT_EQ(t.getFrameSizes(task, retain), 40);

  StSymbEntryID arr = t.addArrayType("A", kTableRange, kTableRange, StTypeID{ST_BYTE}, 0, 4, 0);  // 5 bytes
  LONG value = 0;
  ASSERT_TRUE(t.constants().getIntValue(t.sizeOfConstant(t.findEntry(arr)->getTypeID(), false), value));
  EXPECT_EQ(value, 5);
  StRangeID nr = t.addNameRange(kTableRange);
  StSymbEntryID x = t.addVariable("X", kTableRange, nr, StTypeID{ST_DINT}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  StSymbEntryID y = t.addVariable("Y", kTableRange, nr, StTypeID{ST_BYTE}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  StSymbEntryID s = t.addStructType("S", kTableRange, kTableRange, {x, y});  // 5 bytes, alignment 4
  StTypeID st = t.findEntry(s)->getTypeID();
  ASSERT_TRUE(t.constants().getIntValue(t.sizeOfConstant(st, true), value));
  // X and Y end at 5, and the alignment 4 raises this to 8.
  EXPECT_EQ(value, 8);
}

TEST(CpSymbTableTest, TechnologyObjectTakesItsTypesMemberRanges) {
  CpSymbTable t;
  StRangeID vr = t.addValidityRange(kTableRange), nr = t.addNameRange(kTableRange);
  StSymbEntryID type = t.addDeviceType("DT", kTableRange, kTableRange, vr, nr);
  // The device type must exist first, because the object takes its member ranges from there and
  // gets none of its own.
  StSymbEntryID to = t.addTO("OBJ", kTableRange, kTableRange, type, 0x40);
  ASSERT_TRUE(to.isValid());
  StRangeID membVR, membNR;
  ASSERT_TRUE(t.getMemberRanges(to, membVR, membNR));
  EXPECT_EQ(membVR, vr);
  EXPECT_EQ(membNR, nr);
  EXPECT_EQ(t.findEntry(to)->getTypeRef(), type);
  // The type id is the general object type; the concrete device type can be reached through the
  // type reference alone.
  EXPECT_EQ(t.findEntry(to)->getTypeID(), StTypeID{ST_ANYOBJECT});
  EXPECT_FALSE(t.addTO("NONE", kTableRange, kTableRange, StSymbEntryID{999}, 0).isValid());
}

TEST(CpSymbTableTest, ExportMarkingSkipsPOUsThatRefuseExport) {
  CpSymbTable t;
  StSymbEntryID f = t.addPOU(ST_KIND_FUNCTION, "F", kTableRange, kTableRange, t.addValidityRange(kTableRange), t.addNameRange(kTableRange),
                             StSymbEntryID::invalid, 0);
  StSymbEntryID hidden = t.addPOU(ST_KIND_FUNCBLOCK, "H", kTableRange, kTableRange, t.addValidityRange(kTableRange), t.addNameRange(kTableRange),
                                  StSymbEntryID::invalid, 0);
  StSymbEntryID prog = t.addPOU(ST_KIND_PROGRAM, "P", kTableRange, kTableRange, t.addValidityRange(kTableRange), t.addNameRange(kTableRange),
                                StSymbEntryID::invalid, 0);
  // The flag has to be set before the marking runs, as marking reads it from the frame.
  t.findEntry(hidden)->getFrameProps()->flags |= StSymbTable::kFrameNoExport;
  // Export marking is switched on first, then the blocks are walked. The function gets its mark,
  // the flagged function block does not.
  t.setExportMarking(true);
  t.markPOUsForExport(false);
  EXPECT_TRUE(t.findEntry(f)->isMarked());
  EXPECT_FALSE(t.findEntry(hidden)->isMarked());
  EXPECT_FALSE(t.findEntry(prog)->isMarked());  // programs are not among them
}
