/*
 * Checks the operand classes against tables of expected values: kind, storage class, access mode,
 * comparison, copying, address words and dump texts. Small factories such as user, temp and
 * withVarOff build the operands, and the tests then work through the common base interface. Two
 * rules run through the whole set: a clone owns its own copy of the parts its source owns, and a
 * class that lacks a member answers with a neutral value. Expected numbers often rest on the
 * factory defaults, above all the fixed offset of 4 in user.
 */
#include "base/st/stsymtab/st_operand.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/st/stsymtab/st_operand_access.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_stdconst.h"

namespace {

// The IDs are all different, so a value that ends up in the wrong field shows in the comparison.
const StSymbEntryID kSym{11};
const StTypeID kType{7};
const StSymbEntryID kUnit{3};
const StTypeID kT1{40};
const StTypeID kT2{41};

// The dump serves further down as a cheap way to compare nearly all fields of two operands.
std::string dumpOf(const StASMOperand& op) {
  std::ostringstream os;
  op.dump(os);
  return os.str();
}

// Type and value class are fixed. Tests recognise a temporary by its symbol ID alone.
StASMOperandPtr temp(DWORD sym) {
  return std::make_unique<StASMTempOperand>(StSymbEntryID{sym}, kType, ST_VC_INT, 0);
}

// The fixed offset starts at 4, not 0, so an offset that gets lost or is counted twice shows: 4
// plus 8 must give 12.
std::unique_ptr<StASMUserOperand> user(LONG scope) {
  return std::make_unique<StASMUserOperand>(kSym, kType, ST_VC_DINT, 4, scope, kUnit);
}

// Writes through the pointer that getVarOffsetRef returns, so it is meant for classes that have a
// variable offset. Others return null there. Symbol 99 is what the tests look for later.
template <class Op>
std::unique_ptr<Op> withVarOff(std::unique_ptr<Op> op) {
  *op->getVarOffsetRef() = temp(99);
  return op;
}

// ---------------------------------------------------------------------------------------------
// The kind, storage-class and access-mode tables, with the simple and static-address answers.

struct Row {
  // The name goes into the trace, since a failed row could otherwise not be told from the rest of
  // the table.
  const char* name;
  // A factory and not an operand, so that every test gets a new object that it can change freely.
  std::function<StASMOperandPtr()> make;
  // The next three columns hold plain numbers on purpose. They pin the numeric values of the
  // enumerations, not merely their names.
  LONG kind;
  LONG storage;
  LONG access;
  bool simple;
  bool staticAddress;
};

std::vector<Row> classRows() {
  // Reference access makes an operand no longer simple, but its address stays static. The mode
  // becomes 2.
  auto refUser = [] {
    auto op = user(ST_OPSCOPE_LOCAL);
    op->setRefAccess();
    return op;
  };
  // A named constant keeps storage class 3 of its global scope and stays simple, but it has no
  // static address.
  auto namedConst = [] {
    auto op = user(ST_OPSCOPE_GLOBAL);
    op->markNamedConstant();
    return op;
  };
  // Reference access leaves the static address of a system variable in place too. A variable
  // offset takes it away.
  auto refSysVar = [] {
    auto op = std::make_unique<StASMSysVarOperand>(StSymbEntryID{5});
    op->setRefAccess();
    return op;
  };
  // A variable offset costs an operand both answers, simple and static address. An unlisted scope
  // such as 7 is treated like a constant one and gives storage class 6. The bit and string
  // accesses have a storage class and an access mode of their own, 7 and 3.
  return {
      {"user local", [] { return user(ST_OPSCOPE_LOCAL); }, 1, 1, 0, true, true},
      {"user global", [] { return user(ST_OPSCOPE_GLOBAL); }, 1, 3, 0, true, true},
      {"user const", [] { return user(ST_OPSCOPE_CONST); }, 1, 6, 0, true, true},
      {"user scope 7", [] { return user(7); }, 1, 6, 0, true, true},
      {"user by ref access", refUser, 1, 1, 2, false, true},
      {"user with VarOff", [] { return withVarOff(user(ST_OPSCOPE_LOCAL)); }, 1, 1, 0, false, false},
      {"user named constant", namedConst, 1, 3, 0, true, false},
      {"mem block", [] { return std::make_unique<StASMUserMemBlkOperand>(*user(1), 16); }, 1, 3, 0, true, true},
      {"sysvar", [] { return std::make_unique<StASMSysVarOperand>(StSymbEntryID{5}); }, 2, 4, 0, false, true},
      {"sysvar ref access", refSysVar, 2, 4, 2, false, true},
      {"sysvar with VarOff", [] { return withVarOff(std::make_unique<StASMSysVarOperand>()); }, 2, 4, 0, false, false},
      {"symbolic", [] { return std::make_unique<StASMSymbolicOperand>(nullptr, 1, "p"); }, 3, 4, 0, false, false},
      {"interface", [] { return std::make_unique<StASMExtInterfOperand>(StSymbEntryID{6}); }, 4, 5, 0, false, false},
      {"const", [] { return std::make_unique<StASMConstOperand>(); }, 5, 6, 0, true, false},
      {"const with VarOff", [] { return withVarOff(std::make_unique<StASMConstOperand>()); }, 5, 6, 0, false, false},
      {"temp", [] { return temp(2); }, 6, 1, 0, true, false},
      {"func param", [] { return std::make_unique<StASMFuncParamOperand>(kSym, kType, 1, 0); }, 7, 1, 0, true, false},
      {"func param ref", [] { return std::make_unique<StASMFuncParamRefOperand>(kSym, kType, 1, 0); }, 8, 1, 2, true, false},
      {"user ref", [] { return std::make_unique<StASMUserRefOperand>(kSym, kType, 1, 0); }, 9, 1, 1, false, true},
      {"virtual", [] { return std::make_unique<StASMVirtualOperand>(StSymbEntryID{8}); }, 10, 1, 0, true, false},
      {"bit access", [] { return std::make_unique<StASMBitAccessOperand>(temp(1), temp(2)); }, 11, 7, 3, false, false},
      {"string access", [] { return std::make_unique<StASMStringAccessOperand>(temp(1), temp(2)); }, 12, 7, 3, false, false},
      {"direct", [] { return std::make_unique<StASMDirectOperand>(kType, ST_VC_USINT, 3, 0, 1); }, 0, 2, 0, true, true},
  };
}

TEST(StOperandTables, KindStorageAccessSimpleAndStaticAddressPerClass) {
  for (const auto& r : classRows()) {
    SCOPED_TRACE(r.name);
    const auto op = r.make();
    EXPECT_EQ(op->getOperandKind(), r.kind);
    EXPECT_EQ(op->getStorageClass(), r.storage);
    EXPECT_EQ(op->getAccessMode(), r.access);
    EXPECT_EQ(op->isSimpleOperand(), r.simple);
    EXPECT_EQ(op->hasStaticAddress(), r.staticAddress);
    EXPECT_EQ(op->queryReserved(), 0);
  }
}

TEST(StOperandTables, CloneIsADeepCopyOfTheSameClassForEveryClass) {
  for (const auto& r : classRows()) {
    SCOPED_TRACE(r.name);
    const auto op = r.make();
    // A source position other than zero makes the dumps below show whether it was copied.
    op->setSourcePos(12, 34);
    const auto copy = op->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getOperandKind(), op->getOperandKind());
    // typeid gives the dynamic class when it is applied to a reference to a polymorphic object. A
    // clone that was cut down to its base class would fail here even if its kind still matched.
    const StASMOperand& copyRef = *copy;
    const StASMOperand& opRef = *op;
    EXPECT_EQ(typeid(copyRef), typeid(opRef));
    EXPECT_EQ(dumpOf(*copy), dumpOf(*op));
    EXPECT_EQ(copy->getAccessMode(), op->getAccessMode());
    if (op->getVarOffset()) {
      ASSERT_NE(copy->getVarOffset(), nullptr);
      // Equal text is not enough: the offset operand must be a separate object, or both operands
      // would own it.
      EXPECT_NE(copy->getVarOffset(), op->getVarOffset());
    }
  }
}

// Getters of classes without the member answer neutral values; setters change nothing.
TEST(StOperandTables, ClassesWithoutAMemberAnswerNeutralValues) {
  // The string access has none of these members, so the setters that follow have to leave it
  // unchanged.
  const auto op = std::make_unique<StASMStringAccessOperand>(temp(1), temp(2));
  op->setBitOffset(5);
  op->setArray(true, kT1);
  op->setConstLink(op.get());
  op->setConstSymID(kSym);
  op->setOwnerID(kSym);
  op->setTORefOperand(temp(3));
  op->setVariable(kSym, kType, 1, 8);
  // 77 shows that getArrayInfo writes its output even when there is no array.
  LONG offset = 77;
  EXPECT_EQ(op->getArrayInfo(offset), StTypeID::invalid);
  EXPECT_EQ(offset, 0);
  // INT_MAX stands for no address, because 0 is an address an operand can have.
  EXPECT_EQ(op->getAddress(), INT_MAX);
  EXPECT_EQ(op->getBitOffset(), 0);
  EXPECT_FALSE(op->isArray());
  EXPECT_EQ(op->getSymID(), StSymbEntryID::invalid);
  EXPECT_EQ(op->getUnitID(), StSymbEntryID::invalid);
  EXPECT_EQ(op->getConstLink(), nullptr);
  EXPECT_EQ(op->getConstSymID(), StSymbEntryID::invalid);
  EXPECT_EQ(op->getOwnerID(), StSymbEntryID::invalid);
  EXPECT_EQ(op->getTORefOperand(), nullptr);
  EXPECT_EQ(op->getConstElem(), nullptr);
  // Callers have to check this pointer before they write through it.
  EXPECT_EQ(op->getVarOffsetRef(), nullptr);
  EXPECT_EQ(op->getFixOff(), 0);
  EXPECT_EQ(op->getOperandType(), StTypeID::invalid);
}

// ---------------------------------------------------------------------------------------------
// addOffset and setArray.

TEST(StOperandOffsets, AddOffsetCountsIntoTheArrayOffsetOnlyInsideAnArrayWalk) {
  auto plain = user(ST_OPSCOPE_LOCAL);
  plain->addOffset(8);
  // getArrayInfo sets this to 0, so -1 must not survive.
  LONG offset = -1;
  EXPECT_EQ(plain->getFixOff(), 12);
  EXPECT_EQ(plain->getArrayInfo(offset), StTypeID::invalid);
  EXPECT_EQ(offset, 0);

  auto element = user(ST_OPSCOPE_LOCAL);
  element->setArray(true, kT1);
  // Inside the walk both offsets move together: the fixed one goes from 4 to 12 and then 10, the
  // array one from 0 to 8 and then 6.
  element->addOffset(8);
  element->addOffset(-2);
  EXPECT_EQ(element->getFixOff(), 10);
  EXPECT_EQ(element->getArrayInfo(offset), kT1);
  EXPECT_EQ(offset, 6);

  // The fixed offset of a direct operand starts at 0. Byte 10 is part of its address word and is
  // not counted here.
  StASMDirectOperand direct(kType, 0, 10, 0, 0);
  direct.addOffset(3);
  EXPECT_EQ(direct.getFixOff(), 3);
}

TEST(StOperandOffsets, SetArrayKeepsTheFirstTypeAndOffResetsEverything) {
  auto op = user(ST_OPSCOPE_LOCAL);
  op->setArray(true, kT1);
  op->addOffset(4);
  // A second call while the walk is on, as for a nested array, changes neither the type nor the
  // offset reached so far.
  op->setArray(true, kT2);
  LONG offset = 0;
  EXPECT_TRUE(op->isArray());
  EXPECT_EQ(op->getArrayInfo(offset), kT1);
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(op->getFlags(), ST_OPF_ARRAY);

  // The type passed when switching off is not used.
  op->setArray(false, kT2);
  EXPECT_FALSE(op->isArray());
  EXPECT_EQ(op->getArrayInfo(offset), StTypeID::invalid);
  EXPECT_EQ(offset, 0);
  // 4 from the factory and 4 added during the walk.
  EXPECT_EQ(op->getFixOff(), 8);  // the fixed offset stays

  // A constant operand has just the flag: it can be switched on and off, but no array type is kept
  // with it.
  StASMConstOperand c;
  c.setArray(true, kT1);
  EXPECT_TRUE(c.isArray());
  EXPECT_EQ(c.getArrayInfo(offset), StTypeID::invalid);
  c.setArray(false, kT1);
  EXPECT_FALSE(c.isArray());
}

// ---------------------------------------------------------------------------------------------
// Copies.

TEST(StOperandClone, UserCopyKeepsArrayFlagAndOffsetButForgetsTheArrayType) {
  auto op = withVarOff(user(ST_OPSCOPE_GLOBAL));
  op->setArray(true, kT1);
  // The array offset becomes 6 and the fixed offset 10, and the copy has to carry both.
  op->addOffset(6);
  op->setRefAccess();
  op->setID(StSymbEntryID{21});
  const auto copy = op->clone();
  LONG offset = 0;
  EXPECT_TRUE(copy->isArray());
  // The copy reports an array and its offset, but no type. Code that needs the array type has to
  // ask the original.
  EXPECT_EQ(copy->getArrayInfo(offset), StTypeID::invalid);
  EXPECT_EQ(offset, 6);
  EXPECT_EQ(copy->getFixOff(), 10);
  EXPECT_EQ(copy->getID(), StSymbEntryID{21});
  EXPECT_EQ(copy->getUnitID(), kUnit);
  EXPECT_EQ(copy->getAccessMode(), ST_OPA_REF_ACCESS);
  // Outside the walk further offsets no longer reach the array offset.
  copy->addOffset(2);
  // The flag is still set, yet 2 more do not count. The array offset depends on the stored array
  // type and not on the flag.
  copy->getArrayInfo(offset);
  EXPECT_EQ(offset, 6);
  // The VarOff is the copy's own.
  op.reset();
  // The original is gone by now, so a shared offset operand would be a dangling pointer.
  ASSERT_NE(copy->getVarOffset(), nullptr);
  EXPECT_EQ(copy->getVarOffset()->getSymID(), StSymbEntryID{99});
}

TEST(StOperandClone, OwnedPartsAreCopiedNotShared) {
  StASMSysVarOperand sv(StSymbEntryID{5});
  // Ownership of the temporary passes to the operand, and the clone must make its own copy of it.
  sv.setTORefOperand(temp(4));
  auto svCopy = sv.clone();
  ASSERT_NE(svCopy->getTORefOperand(), nullptr);
  EXPECT_NE(svCopy->getTORefOperand(), sv.getTORefOperand());
  EXPECT_EQ(svCopy->getTORefOperand()->getSymID(), StSymbEntryID{4});

  // A plain local is enough, since only its address is compared.
  int linkTarget = 0;
  StASMConstOperand c(std::make_unique<StConstantElem>(StConstEntryID{2}, StSymbEntryID{9}), kType, 1);
  c.setConstLink(&linkTarget);
  c.setConstSymID(StSymbEntryID{9});
  c.setArray(true, kT1);
  const auto cCopy = c.clone();
  ASSERT_NE(cCopy->getConstElem(), nullptr);
  EXPECT_NE(cCopy->getConstElem(), c.getConstElem());
  // Both getters must lead to the element of the copy, and not one of them to that of the source.
  EXPECT_EQ(cCopy->getValueElem(), cCopy->getConstElem());
  EXPECT_EQ(cCopy->getConstElem()->getCID(), StConstEntryID{2});
  EXPECT_EQ(cCopy->getConstLink(), &linkTarget);  // the link is not owned: shared
  EXPECT_EQ(cCopy->getConstSymID(), StSymbEntryID{9});
  EXPECT_TRUE(cCopy->isArray());

  StASMBitAccessOperand bit(temp(1), temp(2));
  const auto bitCopy = bit.clone();
  // clone returns the base class, which does not give access to the two parts of a bit access.
  auto* typed = dynamic_cast<StASMBitAccessOperand*>(bitCopy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_NE(typed->getBaseOperand(), bit.getBaseOperand());
  EXPECT_EQ(typed->getBitOperand()->getSymID(), StSymbEntryID{2});
}

TEST(StOperandClone, ConstantValueIsCopiedWithTheElement) {
  auto elem = std::make_unique<StConstantElem>(std::make_unique<StStdConstantVal>(LONG{42}, true, false));
  // A count other than 1 shows that the element is copied with its settings and not built anew
  // from the value.
  elem->setCount(3);
  StASMConstOperand c(std::move(elem), kType, ST_VC_DINT);
  const auto copy = c.clone();
  ASSERT_NE(copy->getConstElem()->getValue(), nullptr);
  EXPECT_NE(copy->getConstElem()->getValue(), c.getConstElem()->getValue());
  EXPECT_EQ(copy->getConstElem()->getCount(), 3);
  EXPECT_EQ(dumpOf(*copy), dumpOf(c));
}

// ---------------------------------------------------------------------------------------------
// isSameOperand.

struct PairCase {
  // Both sides are factories, so even a pair made from the same factory compares two separate
  // objects.
  const char* name;
  std::function<StASMOperandPtr()> a;
  std::function<StASMOperandPtr()> b;
  bool same;
};

// The arguments are captured by value, so each call builds a new operand from the same values.
// Their types are deduced from the call, which is why the cases spell out LONG{1} or BYTE{1}.
template <class Op, class... Args>
std::function<StASMOperandPtr()> make(Args... args) {
  return [=] { return StASMOperandPtr(std::make_unique<Op>(args...)); };
}

// Builds the base operand anew and changes one thing on it, so a case differs from its partner in
// exactly that point.
template <class F>
std::function<StASMOperandPtr()> tweak(std::function<StASMOperandPtr()> base, F f) {
  return [=] {
    auto op = base();
    f(*op);
    return op;
  };
}

StASMOperandPtr paramWithFrames(DWORD curr, DWORD call, bool ref) {
  StASMOperandPtr op;
  if (ref) {
    op = std::make_unique<StASMFuncParamRefOperand>(kSym, kType, 1, 0);
  } else {
    op = std::make_unique<StASMFuncParamOperand>(kSym, kType, 1, 0);
  }
  // exchangeFrameIDs takes its arguments by reference and may write to them, so they have to be
  // variables. Two valid IDs are both stored.
  StSymbEntryID c{curr}, k{call};
  op->exchangeFrameIDs(c, k);
  return op;
}

TEST(StOperandSame, PairsOfOperands) {
  const auto u = [] { return StASMOperandPtr(user(ST_OPSCOPE_LOCAL)); };
  const auto sv = make<StASMSysVarOperand>(StSymbEntryID{5});
  const auto dv = make<StASMExtInterfOperand>(StSymbEntryID{6});
  const auto di = make<StASMDirectOperand>(kType, LONG{ST_VC_USINT}, WORD{5}, WORD{4}, BYTE{1});
  // Kind, type, value class, ID, offset, scope and access mode must agree, while the unit and the
  // source position do not count. A variable offset on either side rules a match out, even if both
  // look alike. Symbolic, constant, virtual and bit access operands do not match their own copies.
  const std::vector<PairCase> cases{
      {"user copies", u, u, true},
      {"user other kind", u, make<StASMUserRefOperand>(kSym, kType, LONG{ST_VC_DINT}, LONG{4}), false},
      {"user other type", u, tweak(u, [](StASMOperand& o) { o.setTypeAndMode(kT1, ST_VC_DINT); }), false},
      {"user other MachMode", u, tweak(u, [](StASMOperand& o) { o.setTypeAndMode(kType, ST_VC_INT); }), false},
      {"user other ID word", u, tweak(u, [](StASMOperand& o) { o.setID(StSymbEntryID{1}); }), false},
      {"user other FixOff", u, tweak(u, [](StASMOperand& o) { o.addOffset(1); }), false},
      {"user VarOff on one", u, [] { return StASMOperandPtr(withVarOff(user(0))); }, false},
      {"user VarOff on both", [] { return StASMOperandPtr(withVarOff(user(0))); },
       [] { return StASMOperandPtr(withVarOff(user(0))); }, false},
      {"user other scope", u, [] { return StASMOperandPtr(user(ST_OPSCOPE_GLOBAL)); }, false},
      {"user ref access on one", u,
       tweak(u, [](StASMOperand& o) { static_cast<StASMUserOperand&>(o).setRefAccess(); }), false},
      {"user other unit only", u,
       [] { return StASMOperandPtr(std::make_unique<StASMUserOperand>(kSym, kType, ST_VC_DINT, 4, 0, StSymbEntryID{1})); },
       true},
      {"user source position differs", u, tweak(u, [](StASMOperand& o) { o.setSourcePos(1, 2); }), true},
      {"temp copies", make<StASMTempOperand>(kSym, kType, LONG{1}, LONG{0}),
       make<StASMTempOperand>(kSym, kType, LONG{1}, LONG{0}), true},
      {"temp other SymID", make<StASMTempOperand>(kSym, kType, LONG{1}, LONG{0}),
       make<StASMTempOperand>(StSymbEntryID{12}, kType, LONG{1}, LONG{0}), false},
      {"user ref copies", make<StASMUserRefOperand>(kSym, kType, LONG{1}, LONG{0}),
       make<StASMUserRefOperand>(kSym, kType, LONG{1}, LONG{0}), true},
      {"sysvar same owner", sv, sv, true},
      {"sysvar other owner", sv, make<StASMSysVarOperand>(StSymbEntryID{6}), false},
      {"interface same device", dv, dv, true},
      {"interface other device", dv, make<StASMExtInterfOperand>(StSymbEntryID{7}), false},
      {"params same frames", [] { return paramWithFrames(1, 2, false); }, [] { return paramWithFrames(1, 2, false); }, true},
      {"params other call frame", [] { return paramWithFrames(1, 2, false); }, [] { return paramWithFrames(1, 3, false); }, false},
      {"params other curr frame", [] { return paramWithFrames(1, 2, false); }, [] { return paramWithFrames(4, 2, false); }, false},
      {"ref params same frames", [] { return paramWithFrames(1, 2, true); }, [] { return paramWithFrames(1, 2, true); }, true},
      {"direct copies", di, di, true},
      {"direct other byte", di, make<StASMDirectOperand>(kType, LONG{ST_VC_USINT}, WORD{6}, WORD{4}, BYTE{1}), false},
      {"direct other bit offset", di, tweak(di, [](StASMOperand& o) { o.setBitOffset(2); }), false},
      {"direct other area", di, make<StASMDirectOperand>(kType, LONG{ST_VC_USINT}, WORD{5}, WORD{4}, BYTE{0}), false},
      {"symbolic copies", make<StASMSymbolicOperand>(nullptr, BYTE{1}, String("p")),
       make<StASMSymbolicOperand>(nullptr, BYTE{1}, String("p")), false},
      {"const copies", make<StASMConstOperand>(), make<StASMConstOperand>(), false},
      {"virtual copies", make<StASMVirtualOperand>(StSymbEntryID{8}), make<StASMVirtualOperand>(StSymbEntryID{8}), false},
      {"bit access copies", [] { return StASMOperandPtr(std::make_unique<StASMBitAccessOperand>(temp(1), temp(2))); },
       [] { return StASMOperandPtr(std::make_unique<StASMBitAccessOperand>(temp(1), temp(2))); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = c.a();
    const auto b = c.b();
    EXPECT_EQ(isSameOperand(a.get(), b.get()), c.same);
    // The answer must not depend on the order of the two operands.
    EXPECT_EQ(isSameOperand(b.get(), a.get()), c.same);
  }
}

TEST(StOperandSame, NullNeverMatchesAndCloneOfAMatchingClassMatches) {
  const auto u = user(ST_OPSCOPE_GLOBAL);
  // Two null pointers are not the same operand, so a match also tells the caller that both exist.
  EXPECT_FALSE(isSameOperand(nullptr, nullptr));
  EXPECT_FALSE(isSameOperand(u.get(), nullptr));
  EXPECT_FALSE(isSameOperand(nullptr, u.get()));
  const auto copy = u->clone();
  // This holds because the operand has no variable offset. With one, not even its clone would
  // match.
  EXPECT_TRUE(isSameOperand(u.get(), copy.get()));
}

// ---------------------------------------------------------------------------------------------
// Direct operands.

TEST(StOperandDirect, AddressWordsFromAddressTexts) {
  struct Case {
    const char* name;
    WORD byteOffset;
    WORD bitPlusOne;
    BYTE input;
    DWORD word;
  };
  // The top byte is 0xF8 for input and 0xF6 for output, and an input argument other than 0 counts
  // as input. The next byte is 0 without a bit, else 0x80 plus the bit, and the low half is the
  // byte offset: byte 5 with argument 4 is bit 3 and gives 0xF8830005. For 0xFFFF the sum is
  // 0x1007E, of which the byte 0x7E remains.
  const std::array<Case, 6> cases{{
      {"I5.3", 5, 4, 1, 0xF8830005},
      {"QW10", 10, 0, 0, 0xF600000A},
      {"I0.0", 0, 1, 1, 0xF8800000},
      {"Q65535.7", 0xFFFF, 8, 0, 0xF687FFFF},
      {"IB7 with any input byte", 7, 0, 2, 0xF8000007},
      // The bit field is one byte: an oversized argument never reaches the segment.
      {"oversized bit argument", 1, 0xFFFF, 0, 0xF67E0001},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StASMDirectOperand op(kType, ST_VC_USINT, c.byteOffset, c.bitPlusOne, c.input);
    EXPECT_EQ(op.getAddressWord(), c.word);
    // The bit in the address word and the bit offset are separate. The latter stays -1 until
    // setBitOffset is called.
    EXPECT_EQ(op.getBitOffset(), -1);
    EXPECT_EQ(op.getSymID(), StSymbEntryID::invalid);
    // getAddress returns a signed number, and these words have their top bit set, hence the cast.
    EXPECT_EQ(static_cast<DWORD>(op.getAddress()), c.word);
    op.addOffset(2);
    // The fixed offset is added to the whole word on request, while getAddressWord keeps the word
    // as it was built.
    EXPECT_EQ(static_cast<DWORD>(op.getAddress()), c.word + 2);
  }
}

TEST(StOperandDirect, EntryAddressBitOffsetAndAreas) {
  // This constructor takes a finished address word and a symbol ID, where the other one builds the
  // word from its parts.
  StASMDirectOperand op(kSym, kType, ST_VC_USINT, 0xFC000010);
  EXPECT_EQ(op.getSymID(), kSym);
  op.setBitOffset(3);
  EXPECT_EQ(op.getBitOffset(), 3);
  EXPECT_EQ(op.clone()->getBitOffset(), 3);

  struct Case {
    DWORD word;
    bool readable;
    bool writable;
  };
  // The top byte decides: 0xF6 and 0xF8 can be read and written and 0xFC can be read only. Other
  // values, 0 among them, allow neither.
  const std::array<Case, 5> cases{{
      {0xF6000000, true, true},
      {0xF8000001, true, true},
      {0xFC000002, true, false},
      {0xFB000000, false, false},
      {0x00000000, false, false},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    StASMDirectOperand d(kSym, kType, 0, c.word);
    EXPECT_EQ(d.isReadableArea(), c.readable);
    EXPECT_EQ(d.isWritableArea(), c.writable);
  }
}

// ---------------------------------------------------------------------------------------------
// System-variable, symbolic and interface operands.

TEST(StOperandSysVar, SetVariableDropsTheVarOffAndTakesTheMember) {
  // These three classes name an object first and receive the member inside it later, through
  // setVariable.
  const std::array<std::function<std::unique_ptr<StASMUserOperand>()>, 3> makers{{
      [] { return std::make_unique<StASMSysVarOperand>(StSymbEntryID{5}); },
      [] { return std::make_unique<StASMSymbolicOperand>(nullptr, 0, "x"); },
      [] { return std::make_unique<StASMExtInterfOperand>(StSymbEntryID{6}); },
  }};
  for (const auto& m : makers) {
    // The variable offset is put in first, because setVariable has to drop it: an index that
    // belonged to the former member would be wrong for the new one.
    auto op = withVarOff(m());
    SCOPED_TRACE(op->getOperandKind());
    // Before setVariable there is an owner at most, but no member symbol and no value class.
    EXPECT_EQ(op->getSymID(), StSymbEntryID::invalid);
    EXPECT_EQ(op->getMachMode(), ST_VC_NONE);
    op->setVariable(kSym, kType, ST_VC_REAL, 12);
    EXPECT_EQ(op->getVarOffset(), nullptr);
    EXPECT_EQ(op->getSymID(), kSym);
    EXPECT_EQ(op->getOperandType(), kType);
    EXPECT_EQ(op->getMachMode(), ST_VC_REAL);
    EXPECT_EQ(op->getFixOff(), 12);
    op->setOwnerID(StSymbEntryID{30});
    EXPECT_EQ(op->getOwnerID(), StSymbEntryID{30});
  }
  // A plain user operand has no member part to set.
  auto u = user(0);
  u->setVariable(StSymbEntryID{1}, kT1, 0, 0);
  // The call is accepted but changes nothing, so the symbol is still 11.
  EXPECT_EQ(u->getSymID(), kSym);
}

TEST(StOperandSysVar, SymbolicOperandTakesOwnerAndMemberFromItsSource) {
  StASMSysVarOperand member(StSymbEntryID{5});
  // With a member set, the source has both an owner, 5, and a symbol, 11. The symbolic operand
  // takes over both.
  member.setVariable(kSym, kType, ST_VC_DINT, 0);
  member.setID(StSymbEntryID{21});
  member.setSourcePos(3, 4);
  StASMSymbolicOperand fromMember(&member, 1, "TO");
  EXPECT_EQ(fromMember.getOwnerID(), StSymbEntryID{5});
  EXPECT_EQ(fromMember.getSymID(), kSym);
  EXPECT_EQ(fromMember.getOperandType(), kType);
  EXPECT_EQ(fromMember.getID(), StSymbEntryID{21});
  EXPECT_EQ(fromMember.getMachMode(), ST_VC_DINT);
  EXPECT_EQ(fromMember.getSrcOrd(), 3);
  EXPECT_EQ(fromMember.getLn(), 4);
  EXPECT_EQ(fromMember.getWritable(), 1);
  EXPECT_EQ(fromMember.getPrefix(), String("TO"));

  // A source without an owner is the object: its SymID becomes the owner.
  const auto object = user(ST_OPSCOPE_GLOBAL);
  StASMSymbolicOperand fromObject(object.get(), 0, "");
  // The symbol moves into the owner field, and the operand's own symbol stays invalid until a
  // member is named.
  EXPECT_EQ(fromObject.getOwnerID(), kSym);
  EXPECT_EQ(fromObject.getSymID(), StSymbEntryID::invalid);

  // A null source is allowed and leaves owner and type invalid.
  StASMSymbolicOperand none(nullptr, 0, "p");
  EXPECT_EQ(none.getOwnerID(), StSymbEntryID::invalid);
  EXPECT_EQ(none.getOperandType(), StTypeID::invalid);
}

TEST(StOperandSysVar, SetNameReplacesTheEntryAndReportsWhetherTheAddressIsUntouched) {
  StASMSysVarOperand member(StSymbEntryID{5});
  member.setVariable(kSym, kType, ST_VC_DINT, 0);
  StASMSymbolicOperand op(&member, 1, "TO");
  // The result is true because the operand has neither a fixed nor a variable offset, so its
  // address is still that of the object.
  EXPECT_TRUE(op.setName("speed", kT1, StSymbEntryID{22}, ST_VC_REAL));
  EXPECT_EQ(op.getName(), String("speed"));
  // From here on the name identifies the member, so the symbol taken from the source must go.
  EXPECT_EQ(op.getSymID(), StSymbEntryID::invalid);
  EXPECT_EQ(op.getOperandType(), kT1);
  EXPECT_EQ(op.getID(), StSymbEntryID{22});
  EXPECT_EQ(op.getMachMode(), ST_VC_REAL);
  EXPECT_EQ(op.getAddress(), 0);

  op.addOffset(4);
  EXPECT_EQ(op.getAddress(), 4);
  // The name is the same as before. The fixed offset of 4 alone turns the result to false.
  EXPECT_FALSE(op.setName("speed", kT1, StSymbEntryID{22}, ST_VC_REAL));

  StASMSymbolicOperand indexed(nullptr, 1, "TO");
  *indexed.getVarOffsetRef() = temp(1);
  // A variable offset counts as well, even though the fixed offset is 0.
  EXPECT_FALSE(indexed.setName("a", kT1, StSymbEntryID{22}, ST_VC_REAL));
}

TEST(StOperandSysVar, TORefOperandIsHeldBySystemVariableOperandsOnly) {
  StASMSymbolicOperand sym(nullptr, 0, "");
  sym.setTORefOperand(temp(4));
  ASSERT_NE(sym.getTORefOperand(), nullptr);
  // Passing null releases the operand held so far.
  sym.setTORefOperand(nullptr);
  EXPECT_EQ(sym.getTORefOperand(), nullptr);
  StASMExtInterfOperand intf(StSymbEntryID{6});
  intf.setTORefOperand(temp(4));
  // The interface operand accepts the call but keeps nothing, so the getter stays null.
  EXPECT_EQ(intf.getTORefOperand(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Flags, frames, virtual operands and accesses.

TEST(StOperandFlags, ReadOnlyMemberPath) {
  struct Case {
    const char* name;
    bool readOnly;
    bool writeOnly;
    bool expected;
  };
  // Read-only applies only while the write-only mark is absent. With both marks the answer is
  // false.
  const std::array<Case, 4> cases{{
      {"plain", false, false, false},
      {"read-only", true, false, true},
      {"write-only", false, true, false},
      {"both", true, true, false},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto op = user(0);
    if (c.readOnly) op->markReadOnlyMember();
    if (c.writeOnly) op->markWriteOnlyMember();
    EXPECT_EQ(StASMUserOperand::isReadOnlyMemberPath(op.get()), c.expected);
  }
  // Null is a permitted argument and counts as not read-only.
  EXPECT_FALSE(StASMUserOperand::isReadOnlyMemberPath(nullptr));

  auto op = user(0);
  op->setRefAccess();
  op->markReadOnlyMember();
  op->clearRefAccess();
  // Clearing the reference access must take away its own flag and leave the read-only mark set in
  // between.
  EXPECT_EQ(op->getFlags(), ST_OPF_READONLY_MEMBER);
  EXPECT_EQ(op->getAccessMode(), ST_OPA_VALUE);
}

TEST(StOperandFrames, ExchangeFrameIDs) {
  StASMFuncParamOperand p(kSym, kType, 1, 0);
  StSymbEntryID curr, call;
  // With two invalid IDs the call is a pure query. Nothing is stored yet, so both come back
  // invalid.
  EXPECT_TRUE(p.exchangeFrameIDs(curr, call));
  EXPECT_EQ(curr, StSymbEntryID::invalid);
  EXPECT_EQ(call, StSymbEntryID::invalid);

  curr = StSymbEntryID{1};
  call = StSymbEntryID{2};
  EXPECT_TRUE(p.exchangeFrameIDs(curr, call));
  EXPECT_EQ(p.getCurrFrameID(), StSymbEntryID{1});
  EXPECT_EQ(p.getCallFrameID(), StSymbEntryID{2});

  // One of each: the valid one is stored, the invalid one receives the stored ID.
  curr = StSymbEntryID::invalid;
  call = StSymbEntryID{3};
  // Each ID is handled on its own: call is valid and replaces the stored 2, and curr is invalid
  // and receives the stored 1.
  EXPECT_TRUE(p.exchangeFrameIDs(curr, call));
  EXPECT_EQ(curr, StSymbEntryID{1});
  EXPECT_EQ(p.getCallFrameID(), StSymbEntryID{3});
  const auto copy = p.clone();
  // The comparison includes the frame IDs, so this also shows that clone copied 1 and 3.
  EXPECT_TRUE(isSameOperand(&p, copy.get()));

  const auto u = user(0);
  StSymbEntryID a{5}, b = StSymbEntryID::invalid;
  // An operand without frames answers false and leaves both arguments as they were.
  EXPECT_FALSE(u->exchangeFrameIDs(a, b));
  EXPECT_EQ(a, StSymbEntryID{5});
  EXPECT_EQ(b, StSymbEntryID::invalid);
}

TEST(StOperandVirtual, NumberOrNameConstructors) {
  // The operand is identified by a number or by a name. The part that was not given stays invalid
  // or empty, and type and value class are unset in either case.
  StASMVirtualOperand byNumber(StSymbEntryID{8});
  EXPECT_EQ(byNumber.getSymID(), StSymbEntryID{8});
  EXPECT_EQ(byNumber.getOperandType(), StTypeID::invalid);
  EXPECT_EQ(byNumber.getMachMode(), ST_VC_NONE);
  StASMVirtualOperand byName(String("Motion"));
  EXPECT_EQ(byName.getSymID(), StSymbEntryID::invalid);
  EXPECT_EQ(byName.getName(), String("Motion"));
  // The name is not part of the base interface, hence the cast.
  EXPECT_EQ(dynamic_cast<StASMVirtualOperand&>(*byName.clone()).getName(), String("Motion"));
}

TEST(StOperandAccess, BitAccessForwardsTheIndexOfItsBaseAndHandsOperandsOut) {
  auto base = withVarOff(user(0));
  base->setSourcePos(7, 8);
  // The source position is taken from the base when the access is built, so it has to be set on
  // the base before that.
  StASMBitAccessOperand bit(std::move(base), temp(2));
  EXPECT_EQ(bit.getSrcOrd(), 7);
  EXPECT_EQ(bit.getLn(), 8);
  // The access has no offset of its own. It passes on the 99 of its base.
  ASSERT_NE(bit.getVarOffset(), nullptr);
  EXPECT_EQ(bit.getVarOffset()->getSymID(), StSymbEntryID{99});
  // The reference leads into the base operand as well, so a reset through the access clears the
  // offset there.
  bit.getVarOffsetRef()->reset();
  EXPECT_EQ(bit.getBaseOperand()->getVarOffset(), nullptr);

  // Taking a part hands its ownership to the caller and leaves null behind. The forwarding getters
  // must cope with a base that is gone, and so must clone.
  const auto taken = bit.takeBaseOperand();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(bit.getBaseOperand(), nullptr);
  EXPECT_EQ(bit.getVarOffset(), nullptr);
  EXPECT_EQ(bit.getVarOffsetRef(), nullptr);
  EXPECT_EQ(bit.takeBitOperand()->getSymID(), StSymbEntryID{2});
  EXPECT_EQ(bit.getBitOperand(), nullptr);
  EXPECT_EQ(bit.clone()->getOperandKind(), ST_OPK_BITACCESS);  // a clone of an empty access

  auto str = temp(1);
  str->setSourcePos(7, 8);
  StASMStringAccessOperand chr(std::move(str), temp(2));
  EXPECT_EQ(chr.getSrcOrd(), 0);  // not taken from the string operand
  // Unlike the bit access, the string access does not forward an offset.
  EXPECT_EQ(chr.getVarOffset(), nullptr);
  EXPECT_EQ(chr.takeIndexOperand()->getSymID(), StSymbEntryID{2});
  EXPECT_EQ(chr.takeStringOperand()->getSymID(), StSymbEntryID{1});
  EXPECT_EQ(chr.getStringOperand(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dumps.

TEST(StOperandDump, TextsPerClass) {
  // The common tail of an operand with type 7, value class 1 and no offset or position. It is
  // nested in the longer texts too, because inner operands print their own tail.
  const std::string base0 = " TID: 7 MachMode: 1 FixOff: 0 SrcOrd/Ln: 0/0";
  auto sysvar = std::make_unique<StASMSysVarOperand>(StSymbEntryID{5});
  sysvar->setVariable(kSym, kType, 1, 0);
  sysvar->setTORefOperand(temp(4));
  auto arrayUser = withVarOff(user(ST_OPSCOPE_GLOBAL));
  arrayUser->setArray(true, kT1);
  auto param = std::make_unique<StASMFuncParamOperand>(kSym, kType, 1, 0);
  StSymbEntryID curr{1}, call{2};
  param->exchangeFrameIDs(curr, call);
  // This reads from sysvar, so it has to come before sysvar is moved into the list of cases.
  auto symbolic = std::make_unique<StASMSymbolicOperand>(sysvar.get(), 1, "TO");
  // Naming the member clears the symbol, which is why the expected text shows 4294967295 and not
  // 11.
  symbolic->setName("speed", kType, StSymbEntryID::invalid, 1);
  auto intf = std::make_unique<StASMExtInterfOperand>(StSymbEntryID{6});
  intf->setVariable(kSym, kType, 1, 0);
  auto cst = std::make_unique<StASMConstOperand>(std::make_unique<StConstantElem>(StConstEntryID{2}, StSymbEntryID::invalid),
                                                 kType, 1);
  auto direct = std::make_unique<StASMDirectOperand>(kType, 1, 5, 4, 1);
  // The offset must not show in the dump: the address word is printed as built, f8830005 and not
  // f8830006.
  direct->addOffset(1);

  struct Case {
    const char* name;
    StASMOperandPtr op;
    std::string text;
  };
  // The cases are added one at a time because they own their operand, and an initializer list
  // would have to copy them.
  std::vector<Case> cases;
  cases.push_back({"user const scope", user(ST_OPSCOPE_CONST),
                   "UserOperand -> SymID: 11 Const  TID: 7 MachMode: 2 FixOff: 4 SrcOrd/Ln: 0/0"});
  cases.push_back({"user array with VarOff", std::move(arrayUser),
                   "UserOperand -> SymID: 11 Global  hasArray  VarOff: (TempOperand -> SymID: 99" + base0 +
                       ") TID: 7 MachMode: 2 FixOff: 4 SrcOrd/Ln: 0/0"});
  cases.push_back({"user local", user(ST_OPSCOPE_LOCAL),
                   "UserOperand -> SymID: 11 Local  TID: 7 MachMode: 2 FixOff: 4 SrcOrd/Ln: 0/0"});
  cases.push_back({"user ref", std::make_unique<StASMUserRefOperand>(kSym, kType, 1, 0),
                   "UserOperand -> SymID: 11 Local " + base0});
  cases.push_back({"mem block", std::make_unique<StASMUserMemBlkOperand>(*user(ST_OPSCOPE_LOCAL), 16),
                   "UserOperand -> SymID: 11 Local  TID: 7 MachMode: 2 FixOff: 4 SrcOrd/Ln: 0/0 Blocksize: 16 "});
  cases.push_back({"sysvar", std::move(sysvar),
                   "SystemVarOperand -> ToID: 5 SymID: 11 ToREF: (TempOperand -> SymID: 4" + base0 + ")" + base0});
  cases.push_back({"symbolic", std::move(symbolic),
                   "SymbolicOperand -> Prefix: TO Name: speed ToID: 5 SymID: 4294967295" + base0});
  cases.push_back({"interface", std::move(intf), "InterfaceVarOperand -> DvID: 6 SymID: 11" + base0});
  cases.push_back({"const", std::move(cst), "ConstOperand ->  CID: 2 Count: 1" + base0});
  // 13 is the value of ST_VC_NONE and 4294967295 the invalid type. Without an element the CID and
  // Count part is left out.
  cases.push_back({"const without element", std::make_unique<StASMConstOperand>(),
                   "ConstOperand ->  TID: 4294967295 MachMode: 13 FixOff: 0 SrcOrd/Ln: 0/0"});
  cases.push_back({"temp", temp(2), "TempOperand -> SymID: 2" + base0});
  // The name itself does not appear in the dump, just the invalid symbol ID.
  cases.push_back({"virtual", std::make_unique<StASMVirtualOperand>(String("ns")),
                   "VirtualOperand -> SymID of Namespace: 4294967295 TID: 4294967295 MachMode: 13 FixOff: 0 "
                   "SrcOrd/Ln: 0/0"});
  cases.push_back({"func param", std::move(param),
                   "FuncParamOperand -> currFrameID: 1 callFrameID: 2 UserOperand -> SymID: 11 Local " + base0});
  cases.push_back({"func param ref", std::make_unique<StASMFuncParamRefOperand>(kSym, kType, 1, 0),
                   "FuncParamReferenceOperand -> currFrameID: 4294967295 callFrameID: 4294967295 "
                   "UserOperand -> SymID: 11 Local " + base0});
  cases.push_back({"direct", std::move(direct), "DirectOperand -> f8830005"});
  // A missing part leaves its place empty after the label, so a half-taken access can still be
  // dumped.
  cases.push_back({"bit access", std::make_unique<StASMBitAccessOperand>(temp(1), nullptr),
                   "StASMBitAccessOperand ->   TID: 4294967295 MachMode: 13 FixOff: 0 SrcOrd/Ln: 0/0  "
                   "BaseOperand: TempOperand -> SymID: 1" + base0 + " BitOperand:   "});
  cases.push_back({"string access", std::make_unique<StASMStringAccessOperand>(temp(1), temp(2)),
                   "StASMStringAccessOperand ->   TID: 4294967295 MachMode: 13 FixOff: 0 SrcOrd/Ln: 0/0  "
                   "StringOperand: TempOperand -> SymID: 1" + base0 + " IndexOperand:  TempOperand -> SymID: 2" +
                       base0 + " "});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpOf(*c.op), c.text);
  }
}

TEST(StOperandDump, DirectDumpLeavesTheStreamDecimal) {
  std::ostringstream os;
  // The address is printed in hexadecimal. If that setting stayed on the caller's stream, the 26
  // would come out as 1a.
  StASMDirectOperand(kSym, kType, 1, 0xF600001A).dump(os) << ' ' << 26;
  EXPECT_EQ(os.str(), "DirectOperand -> f600001a 26");
}

}  // namespace
