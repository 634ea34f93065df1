#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "base/st/stsymtab/st_operand_access.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_symbtable.h"

namespace {

constexpr StTypeID kOperandInt{ST_INT};
constexpr StTypeID kOperandDint{ST_DINT};
constexpr StTypeID kOperandBool{ST_BOOL};

// Copies the characters, so the result stays valid after the String it came from is gone and
// comparisons go by content.
std::string text(const String& s) { return s.chars(); }

class OperandTable : public ::testing::Test {
 protected:
  // Adds one entry and returns it for further setup, or null if the table hands out no valid ID.
  // Registration needs the ID and so follows creation. Without ranges given, the entry lands in
  // the zero ranges, which the tests use as the global level.
  StSyBaseSymbEntry* make(const char* name, LONG kind, StTypeID type = StTypeID::invalid,
                          StRangeID vr = StRangeID::zero, StRangeID nr = StRangeID::zero) {
    String n(name);
    StSyBaseSymbEntry* e = nullptr;
    const StSymbEntryID id = t.createEntry(&n, vr, nr, kind, e);
    if (!id.isValid()) return nullptr;
    t.registerEntryInRanges(id);
    e->setTypeID(type);
    return e;
  }

  // A structure "Pt" of x: INT (access 3) and y: DINT (access 2), z: INT (access 4).
  StSyBaseSymbEntry* makePoint() {
    // Kept in the fixture because the Pt entry, its three members and the later member lookups
    // must all use the same name range.
    members = t.addNameRange(g);
    // This list and the three member entries below pair up by position. With INT as 2 bytes and
    // DINT as 4, x lies at 0, y at 4 after padding and z at 8; that ends at 10, rounded up to the
    // size 12 for alignment 4.
    StTypeIDList types{kOperandInt, kOperandDint, kOperandInt};
    const StTypeID pt = t.types().addStructType(types, 4, 12);
    StSyBaseSymbEntry* type = make("Pt", ST_KIND_USERTYPE, pt);
    type->setMembNRange(members);
    make("x", ST_KIND_TASKVAR, kOperandInt, g, members)->setAccess(ST_ACCESS_WRITEONLY);
    make("y", ST_KIND_TASKVAR, kOperandDint, g, members)->setAccess(ST_ACCESS_READONLY);
    make("z", ST_KIND_TASKVAR, kOperandInt, g, members)->setAccess(ST_ACCESS_READWRITE);
    return type;
  }

  // Reports a wrong result with EXPECT, since a fatal ASSERT can't stand in a function that
  // returns a value. The caller still gets op then, and it can be null.
  StASMOperandPtr operandOf(StSymbEntryID id) {
    StASMOperandPtr op;
    EXPECT_EQ(t.createOperand(id, op, false), 0);
    return op;
  }

  StSymbTable t;
  const StRangeID g = StRangeID::zero;
  // Holds a usable range only after makePoint has run.
  StRangeID members;
};

}  // namespace

TEST_F(OperandTable, DirectAddressTexts) {
  struct Case {
    const char* text;
    LONG result;
    LONG type;
    DWORD word;
  };
  // Result 0 is success, 2 a text that does not parse, 3 a byte beyond 63 and 4 a single bit digit
  // beyond 7. The width counts toward the limit: QD61 would cover bytes 61 to 64 and fails, while
  // ID60 ends at 63 and fits. A second bit digit, as in IX0.12, is a parse failure and not a bit
  // out of range.
  const std::array<Case, 22> cases{{
      {"IX0.7", 0, ST_BOOL, 0xF8870000},
      {"QB63", 0, ST_BYTE, 0xF600003F},
      {"QD61", 3, 0, 0},
      {"IX0.8", 4, 0, 0},
      {"I5", 2, 0, 0},
      {"MX0.0", 2, 0, 0},
      {"Q0.0", 0, ST_BOOL, 0xF6800000},
      {"I63.1", 0, ST_BOOL, 0xF881003F},
      {"QW62", 0, ST_WORD, 0xF600003E},
      {"QW63", 3, 0, 0},
      {"ID60", 0, ST_DWORD, 0xF800003C},
      {"IB64", 3, 0, 0},
      {"IX64.0", 3, 0, 0},
      {"IX99999999999999999999.1", 3, 0, 0},
      {"", 2, 0, 0},
      {"I", 2, 0, 0},
      {"IX0.", 2, 0, 0},
      {"IX0.12", 2, 0, 0},
      {"iX0.1", 2, 0, 0},
      {"IB1.2", 2, 0, 0},
      {"IX0.1 ", 2, 0, 0},
      {"IW-1", 2, 0, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StASMOperandPtr op;
    ASSERT_EQ(t.createDirectOperand(c.text, op), c.result);
    // A failed text must leave no operand behind, and the checks further down would dereference
    // it, so the loop moves on to the next case.
    if (c.result != 0) {
      EXPECT_EQ(op, nullptr);
      continue;
    }
    const auto* direct = dynamic_cast<const StASMDirectOperand*>(op.get());
    ASSERT_NE(direct, nullptr);
    // For I63.1 the word is 0xF8 for the input area, then 0x80 plus bit 1, then byte 0x3F, which
    // is 63. QB63 starts with 0xF6 for outputs and lacks the 0x80, because it addresses no bit.
    EXPECT_EQ(direct->getAddressWord(), c.word);
    EXPECT_EQ(op->getOperandType(), StTypeID{static_cast<DWORD>(c.type)});
    EXPECT_EQ(op->getMachMode(), t.getValClass(op->getOperandType()));
  }
}

TEST_F(OperandTable, DirectOperandNames) {
  // Builds an operand without a symbol, so the name can come only from the address word and the
  // type.
  const auto name = [&](DWORD word, StTypeID type) {
    const StASMDirectOperand op(StSymbEntryID::invalid, type, t.getValClass(type), word);
    return text(t.getDirectOperandName(&op));
  };
  // In 0xF8830004 the 0x83 yields bit 3 and the low part byte 4. The width letter follows the
  // type: a one-byte type gives B, INT gives W and UDINT gives D, although the words of the last
  // two differ in nothing but the byte number.
  EXPECT_EQ(name(0xF8830004, kOperandBool), "%IX4.3");
  EXPECT_EQ(name(0xF600003F, StTypeID{ST_BYTE}), "%QB63");
  EXPECT_EQ(name(0xF6000010, StTypeID{ST_USINT}), "%QB16");
  EXPECT_EQ(name(0xF800000A, kOperandInt), "%IW10");
  EXPECT_EQ(name(0xF8000002, StTypeID{ST_UDINT}), "%ID2");
  EXPECT_EQ(name(0xF8000004, kOperandBool), "???");  // BOOL without a bit
  EXPECT_EQ(name(0xF8000004, StTypeID{ST_REAL}), "???");
  EXPECT_EQ(name(0xFC000004, kOperandInt), "TSI#..");
  EXPECT_EQ(name(0x01000004, kOperandInt), "???");

  // Reading a text and naming the operand must give the text back behind a percent sign. Bits are
  // written with X here because their names have it; I4.3 would come back as %IX4.3.
  for (const char* t1 : {"IX0.7", "QB63", "IW10", "QD0", "QX12.0"}) {
    SCOPED_TRACE(t1);
    StASMOperandPtr op;
    ASSERT_EQ(t.createDirectOperand(t1, op), 0);
    EXPECT_EQ(text(t.getOperandName(op.get())), std::string("%") + t1);
  }
  StSyBaseSymbEntry* named = make("Lamp", ST_KIND_DIRECTVAR, kOperandBool);
  // The same kind of word with a valid symbol ID is named by its entry, so Lamp wins over %IX4.3.
  const StASMDirectOperand symbolic(named->getId(), kOperandBool, ST_VC_USINT, 0xF8830004);
  EXPECT_EQ(text(t.getDirectOperandName(&symbolic)), "Lamp");
}

// The entry's kind picks the operand class. A set variable flag selects the reference form, and
// funcParam turns a task variable into a parameter operand.
TEST_F(OperandTable, OperandsByEntryKind) {
  StSyBaseSymbEntry* program = make("Prog", ST_KIND_PROGRAM);
  StSyBaseSymbEntry* task = make("T1", ST_KIND_TASK);
  StSyBaseSymbEntry* local = make("v", ST_KIND_TASKVAR, kOperandInt);
  StSyBaseSymbEntry* flagged = make("r", ST_KIND_TASKVAR, kOperandInt);
  flagged->setVarFlag(1);
  StSyBaseSymbEntry* global = make("gv", ST_KIND_GLOBVAR, kOperandDint);
  global->setUnitRef(program->getId());
  StSyBaseSymbEntry* to = make("Axis", ST_KIND_TOINST);
  StSyBaseSymbEntry* toType = make("AxisType", ST_KIND_TOTYPE);
  StSyBaseSymbEntry* sysVar = make("pos", ST_KIND_SYSVAR, kOperandDint);
  sysVar->setTOTypeRef(toType->getId());
  StSyBaseSymbEntry* temp = make("tmp", ST_KIND_TEMPVAR, kOperandInt);
  StSyBaseSymbEntry* direct = make("Lamp", ST_KIND_DIRECTVAR, kOperandBool);
  direct->setAddress(static_cast<LONG>(0xF8830004));
  StSyBaseSymbEntry* intf = make("iv", ST_KIND_INTFVAR, kOperandInt);
  struct Case {
    StSyBaseSymbEntry* entry;
    bool funcParam;
    LONG result;
    LONG opKind;
  };
  // Result 2 means that no operand can be made: a TO type, a constant without value or an ID that
  // is not in the table. Result 1 refuses a global as function parameter. The -1 is not compared,
  // because failed cases leave the loop before the kind check.
  const std::array<Case, 16> cases{{
      {program, false, 0, ST_OPK_VIRTUAL},
      {task, false, 0, ST_OPK_EXTINTERF},
      {local, false, 0, ST_OPK_USER},
      {flagged, false, 0, ST_OPK_USERREF},
      {local, true, 0, ST_OPK_FUNCPARAM},
      {flagged, true, 0, ST_OPK_FUNCPARAMREF},
      {global, false, 0, ST_OPK_USER},
      {global, true, 1, -1},
      {intf, false, 0, ST_OPK_USER},
      {to, false, 0, ST_OPK_SYSVAR},
      {sysVar, false, 0, ST_OPK_SYSVAR},
      {temp, false, 0, ST_OPK_TEMP},
      {direct, false, 0, ST_OPK_DIRECT},
      {toType, false, 2, -1},
      {make("c", ST_KIND_CONST, kOperandInt), false, 2, -1},  // a constant without value
      {nullptr, false, 2, -1},
  }};
  for (const Case& c : cases) {
    const StSymbEntryID id = c.entry != nullptr ? c.entry->getId() : StSymbEntryID{999};
    SCOPED_TRACE(id.value());
    StASMOperandPtr op;
    ASSERT_EQ(t.createOperand(id, op, c.funcParam), c.result);
    if (c.result != 0) {
      EXPECT_EQ(op, nullptr);
      continue;
    }
    EXPECT_EQ(op->getOperandKind(), c.opKind);
    // Successful creation also sets mark bit 0x08 on the entry. An entry listed twice, such as v,
    // may already carry it from its first pass.
    EXPECT_NE(c.entry->getMark() & 0x08, 0);
  }
  StASMOperandPtr op = operandOf(global->getId());
  EXPECT_EQ(op->getOperandType(), kOperandDint);
  EXPECT_EQ(op->getMachMode(), ST_VC_DINT);
  EXPECT_EQ(op->getUnitID(), program->getId());
  // Made from its bare entry, a system variable is owned by the TO type that declares it. Reached
  // through an instance it is owned by that instance, as SystemVariablesOfATOOperand shows.
  op = operandOf(sysVar->getId());
  EXPECT_EQ(op->getOwnerID(), toType->getId());
  EXPECT_EQ(op->getSymID(), sysVar->getId());
  // The Axis entry was given no type; the operand gets ST_ANYOBJECT and the structure class, and
  // is its own owner.
  op = operandOf(to->getId());
  EXPECT_EQ(op->getOperandType(), StTypeID{ST_ANYOBJECT});
  EXPECT_EQ(op->getMachMode(), ST_VC_STRUCT);
  EXPECT_EQ(op->getOwnerID(), to->getId());
  EXPECT_EQ(text(t.getOperandName(op.get())), "Axis");
}

TEST_F(OperandTable, ConstantEntriesGiveConstantOperandsOfTheirElement) {
  StSyBaseSymbEntry* c = make("Limit", ST_KIND_CONST, kOperandInt);
  // Built through the concrete class, which offers setIntValue, and then moved into the base
  // pointer that the element takes over.
  auto std42 = std::make_unique<StStdConstantVal>(ST_INT, false);
  std42->setIntValue(42);
  StConstantValPtr value = std::move(std42);
  ASSERT_TRUE(t.setEntryValueElement(c->getId(), StConstantElem(std::move(value))));
  EXPECT_FALSE(t.setEntryValueElement(StSymbEntryID{999}, StConstantElem(StConstEntryID{1}, StSymbEntryID{})));
  StASMOperandPtr op = operandOf(c->getId());
  ASSERT_EQ(op->getOperandKind(), ST_OPK_CONST);
  LONG v = 0;
  ASSERT_TRUE(op->getConstElem()->getValue()->getIntValue(v));
  EXPECT_EQ(v, 42);
  EXPECT_EQ(op->getMachMode(), ST_VC_INT);
  EXPECT_EQ(text(t.getOperandName(op.get())), "Limit");
  // The stored element is a copy: changing the operand's leaves the entry's alone.
  static_cast<StStdConstantVal*>(op->getConstElem()->getValue())->setIntValue(7);
  // v already holds 42 from the first read, so the read itself is asserted; otherwise a failed one
  // would pass the comparison unnoticed.
  ASSERT_TRUE(t.getEntryValueElement(c->getId())->getValue()->getIntValue(v));
  EXPECT_EQ(v, 42);
  // An element stored for an entry that has gone is no one's.
  const StSymbEntryID id = c->getId();
  t.removeEntry(id);
  EXPECT_EQ(t.getEntryValueElement(id), nullptr);
}

TEST_F(OperandTable, OperandsByNameAndTOOperands) {
  StSyBaseSymbEntry* type = makePoint();
  StSyBaseSymbEntry* p = make("p", ST_KIND_GLOBVAR, type->getTypeID());
  // Operands carry this reference as their ID, so getID gives the Pt entry below and not p.
  p->setTypeRef(type->getId());
  StASMOperandPtr op;
  StRangeID vr;
  StRangeID nr;
  EXPECT_EQ(t.createOperandByName("p", g, g, op, true, false, vr, nr), 0);
  EXPECT_EQ(op->getID(), type->getId());
  // op still holds p's operand at this point, so the null check shows that a failed lookup clears
  // it.
  EXPECT_EQ(t.createOperandByName("q", g, g, op, true, false, vr, nr), 2);
  EXPECT_EQ(op, nullptr);

  StSyBaseSymbEntry* to = make("Axis", ST_KIND_TOINST);
  // createTOOperand hands the two frame ranges out as they are. Two different numbers show that
  // they are not swapped.
  to->getFrameProps()->membVRange = StRangeID{5};
  to->getFrameProps()->membNRange = StRangeID{6};
  to->setTypeRef(type->getId());
  ASSERT_TRUE(t.createTOOperand(to->getId(), vr, nr, op));
  EXPECT_EQ(vr, StRangeID{5});
  EXPECT_EQ(nr, StRangeID{6});
  EXPECT_EQ(op->getOperandKind(), ST_OPK_SYSVAR);
  EXPECT_EQ(op->getOwnerID(), to->getId());
  EXPECT_EQ(op->getID(), type->getId());
  EXPECT_FALSE(t.createTOOperand(p->getId(), vr, nr, op));
}

TEST_F(OperandTable, SystemVariablesOfATOOperand) {
  const StRangeID toVR = t.addValidityRange(g);
  const StRangeID toNR = t.addNameRange(g);
  StSyBaseSymbEntry* to = make("Axis", ST_KIND_TOINST);
  // pos is filed under exactly these two ranges. The path runs from the frame of Axis through
  // createTOOperand into vr and nr, and from there into the name lookup of createSubOperand.
  to->getFrameProps()->membVRange = toVR;
  to->getFrameProps()->membNRange = toNR;
  StSyBaseSymbEntry* pos = make("pos", ST_KIND_SYSVAR, kOperandDint, toVR, toNR);
  pos->setAccess(ST_ACCESS_READONLY);
  StASMOperandPtr op;
  StRangeID vr;
  StRangeID nr;
  ASSERT_TRUE(t.createTOOperand(to->getId(), vr, nr, op));
  ASSERT_EQ(t.createSubOperand("pos", vr, nr, op, false, true), 0);
  EXPECT_EQ(op->getSymID(), pos->getId());
  EXPECT_EQ(op->getOwnerID(), to->getId());
  EXPECT_EQ(op->getOperandType(), kOperandDint);
  EXPECT_EQ(text(t.getOperandName(op.get())), "Axis.pos");
  EXPECT_TRUE(t.isOperandReadable(op.get()));
  EXPECT_FALSE(t.isOperandWritable(op.get()));
}

TEST_F(OperandTable, MembersAddTheirOffsetAndObeyAccessCodes) {
  StSyBaseSymbEntry* type = makePoint();
  StSyBaseSymbEntry* p = make("p", ST_KIND_GLOBVAR, type->getTypeID());
  p->setTypeRef(type->getId());

  StASMOperandPtr op = operandOf(p->getId());
  StRangeID vr = g;
  StRangeID nr = members;
  ASSERT_EQ(t.createSubOperand("x", vr, nr, op, false, false), 0);
  EXPECT_EQ(op->getFixOff(), 0);
  EXPECT_EQ(op->getOperandType(), kOperandInt);

  // The call before turned op into p.x, so p's operand is made anew and both ranges are set again.
  // Going on with the old operand would look for y below x.
  op = operandOf(p->getId());
  vr = g;
  nr = members;
  EXPECT_EQ(t.createSubOperand("y", vr, nr, op, false, false), 3);  // read-only without marking
  EXPECT_EQ(op, nullptr);

  op = operandOf(p->getId());
  vr = g;
  nr = members;
  ASSERT_EQ(t.createSubOperand("y", vr, nr, op, false, true), 0);
  EXPECT_EQ(op->getFixOff(), 4);  // after x, aligned for DINT
  EXPECT_EQ(op->getMachMode(), ST_VC_DINT);
  // Being let through is not permission to write: the flag remembers that y is read-only, and
  // isOperandWritable still refuses the operand.
  EXPECT_NE(static_cast<StASMUserOperand*>(op.get())->getFlags() & ST_OPF_READONLY_MEMBER, 0u);
  EXPECT_FALSE(t.isOperandWritable(op.get()));

  op = operandOf(p->getId());
  vr = g;
  nr = members;
  // The fifth argument requests access by reference, which is recorded as a flag. y ends at 8, so
  // z follows without padding.
  ASSERT_EQ(t.createSubOperand("z", vr, nr, op, true, false), 0);
  EXPECT_EQ(op->getFixOff(), 8);
  EXPECT_NE(static_cast<StASMUserOperand*>(op.get())->getFlags() & ST_OPF_REF_ACCESS, 0u);

  op = operandOf(p->getId());
  vr = g;
  nr = members;
  EXPECT_EQ(t.createSubOperand("w", vr, nr, op, true, false), 2);
  EXPECT_EQ(op, nullptr);
  // The unknown w has cleared op. With no operand to start from the result is 1 and not 2,
  // although x exists.
  EXPECT_EQ(t.createSubOperand("x", vr, nr, op, true, false), 1);  // no operand
}

TEST_F(OperandTable, MembersOfATaskThroughItsInterfaceOperand) {
  const StRangeID taskVR = t.addValidityRange(g);
  const StRangeID taskNR = t.addNameRange(g);
  StSyBaseSymbEntry* task = make("T1", ST_KIND_TASK);
  task->setMembVRange(taskVR);
  task->setMembNRange(taskNR);
  StSyBaseSymbEntry* counter = make("count", ST_KIND_TASKVAR, kOperandDint, taskVR, taskNR);
  StASMOperandPtr op = operandOf(task->getId());
  // Both start out unset: for a task operand the lookup works with the member ranges stored in the
  // task entry.
  StRangeID vr;
  StRangeID nr;
  ASSERT_EQ(t.createSubOperand("count", vr, nr, op, false, false), 0);
  EXPECT_EQ(op->getSymID(), counter->getId());
  EXPECT_EQ(op->getOperandType(), kOperandDint);
  EXPECT_EQ(text(t.getOperandName(op.get())), "T1.count");
  EXPECT_EQ(t.createSubOperand("none", vr, nr, op, false, false), 2);
}

TEST_F(OperandTable, ArrayElementsTakeTheElementTypeAndItsEntry) {
  StSyBaseSymbEntry* pt = makePoint();
  String name("PtArray");
  const StSymbEntryID arrayEntry = t.addArrayTypeEntry(&name, g, g, pt->getTypeID(), pt->getId(), 2, 5,
                                                       StSymbEntryID::invalid, false);
  ASSERT_TRUE(arrayEntry.isValid());
  StSyBaseSymbEntry* a = make("a", ST_KIND_GLOBVAR, t.getEntryTypeID(arrayEntry));
  a->setTypeRef(arrayEntry);
  StASMOperandPtr op = operandOf(a->getId());
  LONG indexOffset = 0;
  StRangeID vr;
  StRangeID nr;
  ASSERT_EQ(t.makeElementOperand(*op, indexOffset, vr, nr), 0);
  // The offset is minus the lower bound times the element size, -24. Index times 12 plus this
  // value gives the place, so index 2 lands on 0 and index 5 on 36.
  EXPECT_EQ(indexOffset, -2 * 12);
  EXPECT_EQ(op->getOperandType(), pt->getTypeID());
  EXPECT_EQ(op->getMachMode(), ST_VC_STRUCT);
  EXPECT_EQ(op->getID(), pt->getId());
  EXPECT_EQ(nr, members);

  // Neither a scalar nor a temporary gives an element operand; the temporary is refused although
  // its type is the array type used above.
  StASMOperandPtr scalar = operandOf(make("s", ST_KIND_GLOBVAR, kOperandInt)->getId());
  EXPECT_EQ(t.makeElementOperand(*scalar, indexOffset, vr, nr), 2);
  StASMOperandPtr temp = operandOf(make("tmp", ST_KIND_TEMPVAR, t.getEntryTypeID(arrayEntry))->getId());
  EXPECT_EQ(t.makeElementOperand(*temp, indexOffset, vr, nr), 2);
}

TEST_F(OperandTable, OperandNames) {
  StSyBaseSymbEntry* prog = make("Prog", ST_KIND_PROGRAM);
  const StRangeID pvr = t.addValidityRange(g);
  const StRangeID pnr = t.addNameRange(g);
  // The prefix of a name is found through the ranges: v is filed under Prog's member ranges and is
  // therefore called Prog.v.
  prog->getFrameProps()->membVRange = pvr;
  prog->getFrameProps()->membNRange = pnr;
  StSyBaseSymbEntry* v = make("v", ST_KIND_TASKVAR, kOperandInt, pvr, pnr);
  EXPECT_EQ(text(t.getOperandName(operandOf(v->getId()).get())), "Prog.v");

  StSyBaseSymbEntry* to = make("Axis", ST_KIND_TOINST);
  StSyBaseSymbEntry* sv = make("pos", ST_KIND_SYSVAR, kOperandDint);
  // Put together by hand from owner and variable, so nothing but the two IDs in the operand links
  // pos to Axis.
  StASMSysVarOperand sysOp(to->getId());
  sysOp.setVariable(sv->getId(), kOperandDint, ST_VC_DINT, 0);
  EXPECT_EQ(text(t.getOperandName(&sysOp)), "Axis.pos");
  // The owner ID leads to no entry, so the part before the dot has to come from the attached
  // reference operand.
  StASMSysVarOperand throughRef(StSymbEntryID{999});
  throughRef.setVariable(sv->getId(), kOperandDint, ST_VC_DINT, 0);
  throughRef.setTORefOperand(operandOf(make("ref", ST_KIND_GLOBVAR, StTypeID{ST_ANYOBJECT})->getId()));
  EXPECT_EQ(text(t.getOperandName(&throughRef)), "ref.pos");
  // A system variable owned by the TO type that declares it is named as the table's own.
  StASMSysVarOperand declared(make("AxisType", ST_KIND_TOTYPE)->getId());
  declared.setVariable(sv->getId(), kOperandDint, ST_VC_DINT, 0);
  EXPECT_EQ(text(t.getOperandName(&declared)), "pos");

  const StTypeID array = t.types().addArrayType(kOperandInt, 1, 10);
  StASMOperandPtr element = operandOf(make("arr", ST_KIND_GLOBVAR, array)->getId());
  element->setArray(true, array);
  // The index is worked back from the offset: 6 bytes over an INT size of 2 are 3 elements past
  // the lower bound 1, hence arr[4].
  element->addOffset(2 * 3);
  EXPECT_EQ(text(t.getOperandName(element.get())), "arr[4]");

  // The bit number is itself a constant operand, and its value 5 becomes the suffix after the
  // word's name.
  auto bit = std::make_unique<StASMConstOperand>(
      std::make_unique<StConstantElem>(std::make_unique<StStdConstantVal>(5, true, false)), kOperandInt, ST_VC_INT);
  const StASMBitAccessOperand bitAccess(operandOf(make("w", ST_KIND_GLOBVAR, StTypeID{ST_WORD})->getId()),
                                        std::move(bit));
  EXPECT_EQ(text(t.getOperandName(&bitAccess)), "w.5");
  EXPECT_EQ(text(t.getOperandName(StASMVirtualOperand(String("tmp#1")).clone().get())), "tmp#1");
  StASMUserOperand stray(StSymbEntryID{999}, kOperandInt, ST_VC_INT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  EXPECT_EQ(text(t.getOperandName(&stray)), "???");
  EXPECT_EQ(text(t.getOperandName(nullptr)), "???");
}

TEST_F(OperandTable, ReadAndWriteChecks) {
  StSyBaseSymbEntry* ro = make("ro", ST_KIND_SYSVAR, kOperandInt);
  ro->setAccess(ST_ACCESS_READONLY);
  StSyBaseSymbEntry* wo = make("wo", ST_KIND_SYSVAR, kOperandInt);
  wo->setAccess(ST_ACCESS_WRITEONLY);
  StSyBaseSymbEntry* rw = make("rw", ST_KIND_GLOBVAR, kOperandInt);
  rw->setAccess(ST_ACCESS_READWRITE);
  StASMOperandPtr input;
  ASSERT_EQ(t.createDirectOperand("IX0.0", input), 0);
  const StASMDirectOperand tsi(StSymbEntryID::invalid, kOperandInt, ST_VC_INT, 0xFC000000);
  const StASMTempOperand temp(StSymbEntryID::invalid, kOperandInt, ST_VC_INT, 0);
  const StASMConstOperand constant;
  StASMSymbolicOperand symbolic(nullptr, 1, String("x"));
  struct Case {
    const char* what;
    const StASMOperand* op;
    bool readable;
    bool writable;
  };
  StASMOperandPtr roOp = operandOf(ro->getId());
  StASMOperandPtr woOp = operandOf(wo->getId());
  StASMOperandPtr rwOp = operandOf(rw->getId());
  // Entries supply an access code, while operands without a symbol are judged by class and area:
  // the TSI area and the constant refuse writes, and the input bit and the temporary accept them.
  const std::array<Case, 8> cases{{
      {"read-only system variable", roOp.get(), true, false},
      {"write-only system variable", woOp.get(), false, true},
      {"read-write global", rwOp.get(), true, true},
      {"input bit", input.get(), true, true},
      {"TSI area", &tsi, true, false},
      {"temporary", &temp, true, true},
      {"constant", &constant, true, false},
      {"symbolic that carries a value", &symbolic, true, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(t.isOperandReadable(c.op), c.readable);
    EXPECT_EQ(t.isOperandWritable(c.op), c.writable);
  }
  EXPECT_NE(rw->getMark() & 0x04, 0);  // a write check leaves its mark
  EXPECT_EQ(ro->getMark() & 0x04, 0);
  // A system variable is readable once the table serves a device mode.
  t.initModeContext(nullptr, 1);
  // The same operand was unreadable in the loop, so the loop has to run before the mode is set.
  EXPECT_TRUE(t.isOperandReadable(woOp.get()));
}

TEST_F(OperandTable, SystemVariablesByTableMode) {
  StSyBaseSymbEntry* sv = make("sv", ST_KIND_SYSVAR, kOperandInt);
  StSyBaseSymbEntry* gv = make("gv", ST_KIND_GLOBVAR, kOperandInt);
  StASMOperandPtr svOp = operandOf(sv->getId());
  StASMOperandPtr gvOp = operandOf(gv->getId());
  EXPECT_TRUE(t.isSysVarOperand(svOp.get()));
  EXPECT_FALSE(t.isSysVarOperand(gvOp.get()));
  // Mode 2 makes a global count as a system variable, even through an operand created before the
  // switch. Mode 1 takes that back for the entry.
  t.initModeContext(nullptr, 2);
  EXPECT_TRUE(t.isSysVarEntry(gv->getId()));
  EXPECT_TRUE(t.isSysVarOperand(gvOp.get()));
  t.initModeContext(nullptr, 1);
  EXPECT_FALSE(t.isSysVarEntry(gv->getId()));
}

TEST_F(OperandTable, OperandAddresses) {
  StSyBaseSymbEntry* gv = make("gv", ST_KIND_GLOBVAR, kOperandInt);
  gv->setScope(ST_SCOPE_EXPORT, 3);
  gv->setAddress(0x100);
  StASMOperandPtr op = operandOf(gv->getId());
  op->addOffset(4);
  // 0x100 + 4 = 0x104 fills the lower part, and 3 appears in the top byte.
  EXPECT_EQ(t.getOperandAddress(op.get()), 0x03000104);
  StSyBaseSymbEntry* sv = make("sv", ST_KIND_SYSVAR, kOperandInt);
  sv->setAddress(0x00120034);
  StASMOperandPtr svOp = operandOf(sv->getId());
  svOp->addOffset(2);
  // A system variable's address is used whole, 0x00120034 + 2, with nothing put into the top byte.
  EXPECT_EQ(t.getOperandAddress(svOp.get()), 0x00120036);
  StSyBaseSymbEntry* unassigned = make("u", ST_KIND_GLOBVAR, kOperandInt);
  EXPECT_EQ(t.getOperandAddress(operandOf(unassigned->getId()).get()), INT_MAX);
  StASMOperandPtr direct;
  ASSERT_EQ(t.createDirectOperand("QB3", direct), 0);
  EXPECT_EQ(static_cast<DWORD>(t.getOperandAddress(direct.get())), 0xF6000003u);
  EXPECT_EQ(t.getOperandAddress(nullptr), INT_MAX);

  StConstantValPtr value = std::make_unique<StStdConstantVal>(ST_INT, true);
  const StConstEntryID cid = t.constants().insert(value);
  // The address is set in the stored constant after insertion. The operand refers to it by ID, and
  // the result puts 0xFB on top of 0x20.
  t.getConstant(cid)->setAddress(0x20);
  const StASMConstOperand constant(std::make_unique<StConstantElem>(cid, StSymbEntryID::invalid), kOperandInt, ST_VC_INT);
  EXPECT_EQ(t.getOperandAddress(&constant), static_cast<LONG>(0xFB000020));
}

TEST_F(OperandTable, ParameterOperandsCountFromTheCalledFrame) {
  StSyBaseSymbEntry* caller = make("Caller", ST_KIND_PROGRAM);
  caller->getFrameProps()->frameSize = 100;
  StTypeIDList none;
  StTypeIDList args;
  StSyFuncTypeNode::Layout layout;
  layout.totalAlignment = 4;
  StSyBaseSymbEntry* callee = make("Callee", ST_KIND_FUNCTION, t.types().addFuncType(none, args, layout, false, {}));
  callee->setAddress(30);
  StSyBaseSymbEntry* param = make("in", ST_KIND_TASKVAR, kOperandInt);
  param->setAddress(4);
  StASMOperandPtr op;
  ASSERT_EQ(t.createOperand(param->getId(), op, true), 0);
  StSymbEntryID current = caller->getId();
  StSymbEntryID called = callee->getId();
  op->exchangeFrameIDs(current, called);
  // 100 - 30 = 70, rounded up to the function alignment of at least 8: 72.
  const LONG address = t.getOperandAddress(op.get());
  // The mask drops the top byte; what remains is the parameter's own 4 plus the distance, 76.
  EXPECT_EQ(address & 0xFFFFFF, 4 + 72);
  // New ID variables and a new operand are used, so nothing the first exchange left in them plays
  // a part. A task variable in the place of the called function gives no frame distance and thus
  // no address.
  StSymbEntryID notAPou = param->getId();
  StSymbEntryID keep = caller->getId();
  ASSERT_EQ(t.createOperand(param->getId(), op, true), 0);
  op->exchangeFrameIDs(keep, notAPou);
  EXPECT_EQ(t.getOperandAddress(op.get()), INT_MAX);
}

TEST_F(OperandTable, HookCheckOperandAsksTheHook) {
  struct Hook : StSyAddrTranslateHook {
    // Answers true only when data is the hook itself, so the test sees both that the hook was
    // asked and that the pointer arrived unchanged.
    bool checkOperand(const StASMOperand& /*operand*/, void* data) override { return data == this; }
  } hook;
  const StASMTempOperand temp(StSymbEntryID::invalid, kOperandInt, ST_VC_INT, 0);
  EXPECT_FALSE(t.hookCheckOperand(temp, &hook));
  t.setAddrTranslateHook(&hook);
  EXPECT_TRUE(t.hookCheckOperand(temp, &hook));
  EXPECT_FALSE(t.hookCheckOperand(temp, nullptr));
}
