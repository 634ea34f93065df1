/*
 * Checks how a symbol table turns operands into address records, once as TIS records and once as
 * ten-byte pointer records, and how types become lists of 32-bit words and back. A test creates
 * entries in the table, puts the table into an address context, builds an operand from an entry or
 * an address text, and compares the resulting record field by field or byte by byte. The context
 * lives in the table, not in the operand, so the same operand can give another record, or none,
 * after a context call. Setup order therefore matters: context, flags, block number and hook stay
 * in force for the later calls of a test.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "st_test_util.h"

namespace {

constexpr StTypeID kInt{ST_INT};
constexpr StTypeID kDint{ST_DINT};
constexpr StTypeID kBool{ST_BOOL};

// Moves every translated address by 0x100; refuses addresses from 0x1000 on.
class ShiftingTranslator : public StBubAddressTranslate {
 public:
  // The class has no state, so a fresh instance serves as a full copy.
  std::unique_ptr<StBubAddressTranslate> clone() const override { return std::make_unique<ShiftingTranslator>(); }
  bool translate(ULONG& address) const override {
    // The limit is tested before the shift, so 0xFFF still becomes 0x10FF, while a refused address
    // is left unchanged.
    if (address >= 0x1000) return false;
    address += 0x100;
    return true;
  }
};

// The framework builds a new fixture object for every test, so entries, contexts and hooks set in
// one test do not reach the next.
class OnlineTable : public ::testing::Test {
 protected:
  // Creates a named entry and fills in its type and address afterwards, since createEntry takes
  // only name, ranges and kind. The result is null if the table gives no valid id. The tests
  // change the entry through the returned pointer but never free it.
  StSyBaseSymbEntry* make(const char* name, LONG kind, StTypeID type, LONG address) {
    String n(name);
    StSyBaseSymbEntry* e = nullptr;
    const StSymbEntryID id = t.createEntry(&n, StRangeID::zero, StRangeID::zero, kind, e);
    if (!id.isValid()) return nullptr;
    t.registerEntryInRanges(id);
    e->setTypeID(type);
    e->setAddress(address);
    return e;
  }

  // Builds a new operand from the entry's id at each call, so changes made to the entry beforehand
  // are in place when it is built. A failure is reported with EXPECT because the ASSERT macros
  // cannot be used in a function that returns a value. When called inline with .get(), the operand
  // lives until the end of that full expression, long enough for the address call.
  StASMOperandPtr operandOf(const StSyBaseSymbEntry* e) {
    StASMOperandPtr op;
    EXPECT_EQ(t.createOperand(e->getId(), op, false), 0);
    return op;
  }

  void hmi(USHORT block, std::unique_ptr<StBubAddressTranslate> translator = nullptr) {
    t.setHmiContext(block, translator);
  }

  // Packs the five-byte record that initModeContext reads: two 16-bit values with the low byte
  // first, then a single byte. A contextWord of 0x0ABC with the other values at 0 gives 00 00 BC
  // 0A 00.
  void mode(LONG tableMode, USHORT contextWord, SHORT first = 0, BYTE second = 0) {
    const BYTE record[5] = {static_cast<BYTE>(first), static_cast<BYTE>(first >> 8), static_cast<BYTE>(contextWord),
                            static_cast<BYTE>(contextWord >> 8), second};
    t.initModeContext(record, tableMode);
  }

  StSymbTable t;
};

}  // namespace

TEST_F(OnlineTable, TISRecordsOfSystemVariablesInTheTOContext) {
  StSyBaseSymbEntry* toType = make("AxisType", ST_KIND_TOTYPE, StTypeID::invalid, 0);
  StSyBaseSymbEntry* sv = make("pos", ST_KIND_SYSVAR, kDint, 0x01120034);
  sv->setTOTypeRef(toType->getId());
  StASMOperandPtr op = operandOf(sv);
  // The offset is added to the entry's address, so 0x01120034 is expected as 0x01120036 in the
  // record.
  op->addOffset(2);
  // The upper half of this value, 5, comes back as the extra word of the record.
  t.initAddressContext(0x00050001);
  StTISAddress r;
  bool valid = false;
  ASSERT_TRUE(t.calcTISAddress(0, op.get(), valid, r));
  EXPECT_TRUE(valid);
  EXPECT_EQ(r.kind, ST_TIS_TO_SYSVAR);
  EXPECT_EQ(r.valClass, static_cast<DWORD>(ST_VC_DINT));
  EXPECT_EQ(r.typeWord, fromBasicType(ST_DINT));
  EXPECT_EQ(r.size, 0u);
  EXPECT_EQ(static_cast<DWORD>(r.address), 0x01120036u);
  EXPECT_EQ(r.getExtraWord(), 5u);  // the TO number
  // Request 0x100 clears the top byte of the address and keeps the low 24 bits: 0x01120036 becomes
  // 0x00120036.
  ASSERT_TRUE(t.calcTISAddress(0x100, op.get(), valid, r));
  EXPECT_EQ(static_cast<DWORD>(r.address), 0x00120036u);
  // The offset form needs its flag in the table's flag word.
  EXPECT_FALSE(t.calcTISAddress(0x1000, op.get(), valid, r));
  // The same request failed just before, so the flag alone makes the difference. The top byte is
  // then replaced by 0x20, giving 0x20120036.
  t.setFlags(0x1000);
  ASSERT_TRUE(t.calcTISAddress(0x1000, op.get(), valid, r));
  EXPECT_EQ(static_cast<DWORD>(r.address), 0x20120036u);
  // Forms above bit 8 are for system variables only.
  StSyBaseSymbEntry* gv = make("gv", ST_KIND_GLOBVAR, kInt, 0x10);
  EXPECT_FALSE(t.calcTISAddress(0x1000, operandOf(gv).get(), valid, r));
}

TEST_F(OnlineTable, TISRecordsOfGlobalsAndVariablesInTheHmiContext) {
  StSyBaseSymbEntry* unit = make("PlantUnit", ST_KIND_UNIT, StTypeID::invalid, 0);
  StSyBaseSymbEntry* gv = make("gv", ST_KIND_GLOBVAR, kInt, 0x20);
  gv->setUnitRef(unit->getId());
  gv->setScope(ST_SCOPE_EXPORT, 2);
  StSyBaseSymbEntry* local = make("v", ST_KIND_TASKVAR, kInt, 0x30);
  hmi(7);
  StTISAddress r;
  bool valid = false;
  ASSERT_TRUE(t.calcTISAddress(0, operandOf(gv).get(), valid, r));
  EXPECT_EQ(r.kind, ST_TIS_UNIT_GLOBAL);
  EXPECT_STREQ(r.getUnitName(), "PlantUnit");
  EXPECT_EQ(static_cast<DWORD>(r.address), 0x02000020u);

  // Once a block is set for globals, the same variable is addressed by block number instead of
  // unit name, and the number moves into the extra word. The variable below that belongs to no
  // unit keeps its own record kind, with 0xFD in the top byte.
  t.setGlobalsBlock(9);
  ASSERT_TRUE(t.calcTISAddress(0, operandOf(gv).get(), valid, r));
  EXPECT_EQ(r.kind, ST_TIS_BLOCK_GLOBAL);
  EXPECT_EQ(r.getExtraWord(), 9u);

  ASSERT_TRUE(t.calcTISAddress(0, operandOf(local).get(), valid, r));
  EXPECT_EQ(r.kind, ST_TIS_TSI_HMI);
  EXPECT_EQ(static_cast<DWORD>(r.address), 0xFD000030u);

  // Imported globals have no address of their own here.
  gv->setScope(ST_SCOPE_IMPORT, 2);
  EXPECT_FALSE(t.calcTISAddress(0, operandOf(gv).get(), valid, r));
}

// The name is cut, not refused, when it is too long: 200 characters come back as 127. A name with
// a character outside ASCII, or a global without a unit, gives no record at all.
TEST_F(OnlineTable, UnitNamesOfTISRecordsStayWithinTheirField) {
  const std::string longName(200, 'N');
  StSyBaseSymbEntry* unit = make(longName.c_str(), ST_KIND_UNIT, StTypeID::invalid, 0);
  StSyBaseSymbEntry* gv = make("gv", ST_KIND_GLOBVAR, kInt, 0x20);
  gv->setUnitRef(unit->getId());
  hmi(1);
  StTISAddress r;
  bool valid = false;
  ASSERT_TRUE(t.calcTISAddress(0, operandOf(gv).get(), valid, r));
  EXPECT_EQ(std::string(r.getUnitName()), std::string(127, 'N'));

  // The hex escape ends before the n, which is not a hex digit, so the name starts with the single
  // byte 0xC4.
  StSyBaseSymbEntry* other = make("\xC4nderung", ST_KIND_UNIT, StTypeID::invalid, 0);
  gv->setUnitRef(other->getId());
  EXPECT_FALSE(t.calcTISAddress(0, operandOf(gv).get(), valid, r));
  gv->setUnitRef(StSymbEntryID::invalid);
  EXPECT_FALSE(t.calcTISAddress(0, operandOf(gv).get(), valid, r));
}

TEST_F(OnlineTable, TISRecordsOfInterfaceDirectAndNumberedVariables) {
  StTISAddress r;
  bool valid = false;
  StSyBaseSymbEntry* iv = make("iv", ST_KIND_INTFVAR, kInt, 0x44);
  t.initZeroAddressContext();
  ASSERT_TRUE(t.calcTISAddress(0, operandOf(iv).get(), valid, r));
  EXPECT_EQ(r.kind, ST_TIS_PROCESS_IMAGE);
  EXPECT_EQ(static_cast<DWORD>(r.address), 0xF4000044u);

  StASMOperandPtr input;
  ASSERT_EQ(t.createDirectOperand("IW4", input), 0);
  ASSERT_TRUE(t.calcTISAddress(0, input.get(), valid, r));
  EXPECT_EQ(r.kind, ST_TIS_PROCESS_IMAGE);
  EXPECT_EQ(static_cast<DWORD>(r.address), 0xF8000004u);
  // An operand built by hand with no entry behind it, so the record kind can only follow from the
  // address 0xFC000010 itself. The same operand at 0x01000010 is refused further down.
  StASMDirectOperand tsi(StSymbEntryID::invalid, kInt, ST_VC_INT, 0xFC000010);
  tsi.setBitOffset(12);
  ASSERT_TRUE(t.calcTISAddress(0, &tsi, valid, r));
  EXPECT_EQ(r.kind, ST_TIS_TSI_HMI);
  EXPECT_EQ(r.getExtraWord(), 12u);
  EXPECT_TRUE(valid);
  // With a bit offset of 0 the call still succeeds but clears the valid flag. The return value and
  // the flag are separate answers, and a caller has to look at both.
  tsi.setBitOffset(0);
  ASSERT_TRUE(t.calcTISAddress(0, &tsi, valid, r));
  EXPECT_FALSE(valid);
  const StASMDirectOperand elsewhere(StSymbEntryID::invalid, kInt, ST_VC_INT, 0x01000010);
  EXPECT_FALSE(t.calcTISAddress(0, &elsewhere, valid, r));

  StSyBaseSymbEntry* to = make("Axis", ST_KIND_TOTYPE, StTypeID::invalid, 0);
  StSyBaseSymbEntry* sv = make("pos", ST_KIND_SYSVAR, StTypeID{ST_REAL}, 0x33123456);
  sv->setTOTypeRef(to->getId());
  // In this mode the low 24 bits of the address are kept and the top byte becomes 0x04, so
  // 0x33123456 gives 0x04123456. The context word and the id of the referenced type entry travel
  // as the two extra values.
  mode(1, 0x0ABC);
  ASSERT_TRUE(t.calcTISAddress(0, operandOf(sv).get(), valid, r));
  EXPECT_EQ(r.kind, ST_TIS_SYSVAR_NUMBER);
  EXPECT_EQ(static_cast<DWORD>(r.address), 0x04123456u);
  EXPECT_EQ(r.getExtraFirst(), 0x0ABC);
  EXPECT_EQ(r.getExtraSecond(), to->getId().value());
  EXPECT_TRUE(valid);
  // A context word of 0 still yields a record, but one marked as not valid.
  mode(1, 0);
  ASSERT_TRUE(t.calcTISAddress(0, operandOf(sv).get(), valid, r));
  EXPECT_FALSE(valid);

  // Structured values carry their size.
  StTypeIDList members{kDint, kInt};
  const StTypeID pair = t.types().addStructType(members, 4, 8);
  StSyBaseSymbEntry* sp = make("sp", ST_KIND_SYSVAR, pair, 0x100);
  // Leaves the mode set above and returns to a plain address context before the structured
  // variable is tried. Its record has no basic type word; the declared size of 8 is given instead,
  // where the DINT in the first test had size 0.
  t.initAddressContext(0);
  ASSERT_TRUE(t.calcTISAddress(0, operandOf(sp).get(), valid, r));
  EXPECT_EQ(r.valClass, static_cast<DWORD>(ST_VC_STRUCT));
  EXPECT_EQ(r.size, 8u);
  EXPECT_EQ(r.typeWord, 0u);
}

TEST_F(OnlineTable, OperandsWithoutAnOnlineAddress) {
  StTISAddress r;
  bool valid = false;
  StSyBaseSymbEntry* gv = make("gv", ST_KIND_GLOBVAR, kInt, 0x20);
  EXPECT_FALSE(t.calcTISAddress(0, operandOf(gv).get(), valid, r));  // no context gives kind 7
  EXPECT_FALSE(t.calcTISAddress(0, nullptr, valid, r));
  StSyBaseSymbEntry* unassigned = make("u", ST_KIND_GLOBVAR, kInt, ST_ADDRESS_UNASSIGNED);
  // From here on a global would have a context and a block, so the refusal below comes from the
  // unassigned address and not from a missing context.
  hmi(1);
  t.setGlobalsBlock(3);
  EXPECT_FALSE(t.calcTISAddress(0, operandOf(unassigned).get(), valid, r));
  StSyBaseSymbEntry* function = make("F", ST_KIND_FUNCTION, StTypeID::invalid, 0);
  const StASMUserOperand inFunction(function->getId(), kInt, ST_VC_INT, 0, ST_OPSCOPE_GLOBAL, {});
  EXPECT_FALSE(t.calcTISAddress(0, &inFunction, valid, r));
  StConstantValPtr value = std::make_unique<StStdConstantVal>(ST_INT, true);
  const StASMConstOperand constant(std::make_unique<StConstantElem>(std::move(value)), kInt, ST_VC_INT);
  EXPECT_FALSE(t.calcTISAddress(0, &constant, valid, r));
  // Under an address mode only system variables and globals of mode 2 have addresses.
  StASMOperandPtr input;
  ASSERT_EQ(t.createDirectOperand("IB1", input), 0);
  // The input is accepted first, which shows that the later refusal is due to the address mode
  // alone.
  ASSERT_TRUE(t.calcTISAddress(0, input.get(), valid, r));
  t.setAddressMode(true, false);
  EXPECT_FALSE(t.calcTISAddress(0, input.get(), valid, r));
  EXPECT_FALSE(t.calcTISAddress(0, operandOf(gv).get(), valid, r));
}

TEST_F(OnlineTable, GetTISAddressAsksTheHook) {
  struct Hook : StSyAddrTranslateHook {
    bool answer = true;
    int calls = 0;
    bool checkTISAddress(DWORD /*request*/, const StASMOperand& /*operand*/, StTISAddress& record) override {
      ++calls;
      record.reserved = 77;
      return answer;
    }
  } hook;
  StASMOperandPtr input;
  ASSERT_EQ(t.createDirectOperand("QB2", input), 0);
  StTISAddress r;
  bool valid = false;
  // Runs before the hook is installed and must succeed without it. The final count of 2 confirms
  // that only the two later calls reached the hook.
  ASSERT_TRUE(t.getTISAddress(0, input.get(), valid, r));
  t.setAddrTranslateHook(&hook);
  ASSERT_TRUE(t.getTISAddress(0, input.get(), valid, r));
  EXPECT_EQ(r.reserved, 77u);
  // The hook has the last word: a false answer fails a request that was accepted a moment ago.
  hook.answer = false;
  EXPECT_FALSE(t.getTISAddress(0, input.get(), valid, r));
  EXPECT_EQ(hook.calls, 2);
}

// The last three bytes of these records hold a bit address, so byte 10 appears as 80, or 0x50, and
// byte 0x40 as 0x200. Bytes 2 and 3 are the count with the high byte first: 4 for the array of
// four, and 11 for STRING[10], one more than its declared length. Bytes 4 and 5 are the block.
TEST_F(OnlineTable, BubRecordsOfHmiGlobals) {
  StSyBaseSymbEntry* level = make("level", ST_KIND_GLOBVAR, kInt, 10);
  level->setScope(ST_SCOPE_EXPORT, 1);
  StSyBaseSymbEntry* flag = make("flag", ST_KIND_GLOBVAR, kBool, 3);
  flag->setScope(ST_SCOPE_EXPORT, 1);
  StSyBaseSymbEntry* values = make("values", ST_KIND_GLOBVAR, t.types().addArrayType(kDint, 1, 4), 20);
  values->setScope(ST_SCOPE_EXPORT, 1);
  StSyBaseSymbEntry* text = make("text", ST_KIND_GLOBVAR, t.getStringTypeOfLength(10), 0x40);
  text->setScope(ST_SCOPE_EXPORT, 1);
  StSyBaseSymbEntry* since = make("since", ST_KIND_GLOBVAR, StTypeID{ST_TIME}, 0x60);
  since->setScope(ST_SCOPE_EXPORT, 1);
  // Ten DINTs take 40 bytes, so the start 0xFFF0 fits in 16 bits but the end, 0x10018, does not.
  StSyBaseSymbEntry* late = make("late", ST_KIND_GLOBVAR, t.types().addArrayType(kDint, 0, 9), 0xFFF0);
  late->setScope(ST_SCOPE_EXPORT, 1);
  StSyBaseSymbEntry* hidden = make("hidden", ST_KIND_GLOBVAR, kInt, 12);
  hmi(7);
  struct Case {
    const char* what;
    const StSyBaseSymbEntry* entry;
    std::vector<int> bytes;
  };
  const std::array<Case, 5> cases{{
      {"INT at byte 10 of block 7", level, {0x10, 0x05, 0x00, 0x01, 0x00, 0x07, 0x84, 0x00, 0x00, 0x50}},
      {"BOOL at byte 3", flag, {0x10, 0x01, 0x00, 0x01, 0x00, 0x07, 0x84, 0x00, 0x00, 0x18}},
      {"four DINTs at byte 20", values, {0x10, 0x07, 0x00, 0x04, 0x00, 0x07, 0x84, 0x00, 0x00, 0xA0}},
      {"STRING[10] at 0x40", text, {0x10, 0x33, 0x00, 0x0B, 0x00, 0x07, 0x84, 0x00, 0x02, 0x00}},
      {"TIME at 0x60", since, {0x10, 0x0B, 0x00, 0x01, 0x00, 0x07, 0x84, 0x00, 0x03, 0x00}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BubAnyPointer p;
    ASSERT_TRUE(t.getBubAddress(0, operandOf(c.entry).get(), p));
    EXPECT_EQ(sttest::recordBytes(p), c.bytes);
  }
  BubAnyPointer p;
  EXPECT_FALSE(t.getBubAddress(0, operandOf(late).get(), p));    // ends beyond 0xFFFF
  EXPECT_FALSE(t.getBubAddress(0, operandOf(hidden).get(), p));  // not exported, no translator
  EXPECT_EQ(sttest::recordBytes(p), std::vector<int>(10, 0));

  // With a translator the unexported variable gets an address after all, 12 + 0x100 = 268. At
  // 0x1000 the translator refuses, and the whole request fails with it.
  hmi(7, std::make_unique<ShiftingTranslator>());
  ASSERT_TRUE(t.getBubAddress(0, operandOf(hidden).get(), p));
  EXPECT_EQ(p.getAddressWord(), 12u + 0x100);
  hidden->setAddress(0x1000);
  EXPECT_FALSE(t.getBubAddress(0, operandOf(hidden).get(), p));
}

TEST_F(OnlineTable, BubRecordsOfSystemVariables) {
  StSyBaseSymbEntry* to = make("Axis", ST_KIND_TOTYPE, StTypeID::invalid, 0);
  StSyBaseSymbEntry* sv = make("speed", ST_KIND_SYSVAR, kDint, 0x00120034);
  sv->setTOTypeRef(to->getId());
  StSyBaseSymbEntry* wide = make("wide", ST_KIND_SYSVAR, StTypeID{ST_LREAL}, 0x00130000);
  StSyBaseSymbEntry* many = make("many", ST_KIND_SYSVAR, t.types().addArrayType(kInt, 0, 4), 0x00140000);
  t.initAddressContext(0x00050001);
  BubAnyPointer p;
  ASSERT_TRUE(t.getBubAddress(0, operandOf(sv).get(), p));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0xA1, 0x07, 0x00, 0x04, 0x00, 0x05, 0x00, 0x12, 0x00, 0x34}));

  // Under the address mode the first byte changes from 0xA1 to 0xA2 and the count is in elements:
  // 1 for the DINT, 5 for the array of five INTs. The last word is 0 although the entry's address
  // ends in 0x34.
  t.setAddressMode(true, false);
  ASSERT_TRUE(t.getBubAddress(0, operandOf(sv).get(), p));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0xA2, 0x07, 0x00, 0x01, 0x00, 0x05, 0x00, 0x12, 0x00, 0x00}));
  ASSERT_TRUE(t.getBubAddress(0, operandOf(many).get(), p));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0xA2, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x14, 0x00, 0x00}));
  EXPECT_FALSE(t.getBubAddress(0, operandOf(wide).get(), p));  // 64-bit values have no such record

  struct Hook : StSyAddrTranslateHook {
    bool translateAddressRecord(BubAnyPointer& record, const StASMOperand& /*operand*/) override {
      record.bytes()[2] = 0x99;
      return true;
    }
  } hook;
  StSyBaseSymbEntry* numbered = make("n", ST_KIND_SYSVAR, kInt, 0x0102);
  numbered->setTOTypeRef(to->getId());
  // In mode 2 the context word 0x0304, the id of the type entry and the 16-bit address follow each
  // other, high byte first. The expected bytes put the whole id into one byte, which holds while
  // the table has few entries.
  mode(2, 0x0304);
  ASSERT_TRUE(t.getBubAddress(0, operandOf(numbered).get(), p));
  EXPECT_EQ(sttest::recordBytes(p),
            (std::vector<int>{0xA3, 0x05, 0x00, 0x00, 0x03, 0x04, 0x00, static_cast<int>(to->getId().value()),
                              0x01, 0x02}));
  t.setAddrTranslateHook(&hook);
  // The changed byte survives in the result, so the hook works on the finished record.
  ASSERT_TRUE(t.getBubAddress(0, operandOf(numbered).get(), p));
  EXPECT_EQ(p.bytes()[2], 0x99);
  // The address has only 16 bits in this record, so 0x10000 is one too large and is refused.
  numbered->setAddress(0x10000);
  EXPECT_FALSE(t.getBubAddress(0, operandOf(numbered).get(), p));
}

// A bit operand adds its bit number to the bit address: IX4.3 gives 4 * 8 + 3 = 35, or 0x23, and
// QW6 gives 48, or 0x30. Inputs and outputs differ in byte 6, 0x81 against 0x82, and the block is
// 0. The list is optional; when passed, it receives the type of the operand as well.
TEST_F(OnlineTable, BubRecordsOfDirectOperandsAndTheirList) {
  StASMOperandPtr op;
  ASSERT_EQ(t.createDirectOperand("IX4.3", op), 0);
  BubAnyPointer p;
  StBubAddrList list;
  ASSERT_TRUE(t.getBubAddress(0, op.get(), p, &list));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x81, 0x00, 0x00, 0x23}));
  ASSERT_EQ(list.getLength(), 1);
  EXPECT_EQ(list.getWord(0), 0x01000001u);
  ASSERT_EQ(t.createDirectOperand("QW6", op), 0);
  ASSERT_TRUE(t.getBubAddress(0, op.get(), p));
  EXPECT_EQ(sttest::recordBytes(p), (std::vector<int>{0x10, 0x04, 0x00, 0x01, 0x00, 0x00, 0x82, 0x00, 0x00, 0x30}));
}

// The top byte of a word tells a basic type (1), an array (2) or a structure (4). The next byte
// counts the padding bytes after the value, and the low half holds the type code or the number of
// elements. An INT before a DINT needs 2 bytes of padding, hence 0x01020005, but the unused bytes
// at the end of the first structure are not recorded. An array lists its element type once, and
// nested structures follow in place.
TEST_F(OnlineTable, HmiListsOfTypes) {
  StTypeIDList dintInt{kDint, kInt};
  const StTypeID s1 = t.types().addStructType(dintInt, 4, 8);
  StTypeIDList intDint{kInt, kDint};
  const StTypeID s2 = t.types().addStructType(intDint, 4, 8);
  const StTypeID array = t.types().addArrayType(kInt, 0, 2);
  StTypeIDList nested{StTypeID{ST_BYTE}, s2};
  const StTypeID s3 = t.types().addStructType(nested, 4, 12);
  struct Case {
    const char* what;
    StTypeID type;
    std::vector<DWORD> words;
  };
  const std::array<Case, 6> cases{{
      {"structure of DINT and INT", s1, {0x04000002, 0x01000007, 0x01000005}},
      {"INT padded before a DINT", s2, {0x04000002, 0x01020005, 0x01000007}},
      {"array of three INTs", array, {0x02000003, 0x01000005}},
      {"STRING", t.getStringTypeOfLength(20), {0x01000033}},
      {"BYTE before an aligned structure", s3, {0x04000002, 0x01030002, 0x04000002, 0x01020005, 0x01000007}},
      {"REAL", StTypeID{ST_REAL}, {0x01000008}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StBubAddrList list;
    ASSERT_TRUE(t.getBubAddrList(c.type, &list));
    ASSERT_EQ(list.getLength(), static_cast<LONG>(c.words.size()));
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(list.getWord(static_cast<LONG>(i)), c.words[i]) << i;
  }
  StBubAddrList list;
  StTypeIDList none;
  StTypeIDList args;
  const StTypeID func = t.types().addFuncType(none, args, {}, false, {});
  // A function type, an unknown type id and a null list are all answered with false.
  EXPECT_FALSE(t.getBubAddrList(func, &list));
  EXPECT_FALSE(t.getBubAddrList(StTypeID{9999}, &list));
  EXPECT_FALSE(t.getBubAddrList(kInt, nullptr));
}

TEST_F(OnlineTable, HmiListsBackToConstants) {
  StTypeIDList intDint{kInt, kDint};
  const StTypeID s = t.types().addStructType(intDint, 4, 8);
  StTypeIDList withArray{t.types().addArrayType(StTypeID{ST_REAL}, 0, 2), s, t.getStringTypeOfLength(5)};
  const StTypeID outer = t.types().addStructType(withArray, 4, 40);
  StBubAddrList list;
  ASSERT_TRUE(t.getBubAddrList(outer, &list));
  StConstantValPtr value;
  // Reads the words back in the order they were written, descending into nested types. The array's
  // single REAL word is expanded into three constants, held in a structure constant since arrays
  // have no separate class here.
  ASSERT_TRUE(StSymbTable::bubValuesToConstant(list, value));
  ASSERT_EQ(value->getClass(), ST_CONST_STRUCT);
  ASSERT_EQ(value->getElementCount(), 3);
  const StConstantVal* reals = value->getElement(0);
  ASSERT_EQ(reals->getClass(), ST_CONST_STRUCT);
  ASSERT_EQ(reals->getElementCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reals->getElement(i)->getStdType(), ST_REAL);
  const StConstantVal* inner = value->getElement(1);
  ASSERT_EQ(inner->getElementCount(), 2);
  EXPECT_EQ(inner->getElement(0)->getStdType(), ST_INT);
  EXPECT_EQ(inner->getElement(1)->getStdType(), ST_DINT);
  EXPECT_EQ(value->getElement(2)->getClass(), ST_CONST_STRING);

  StBubAddrList shortList;
  shortList.allocate(2);
  // The header announces three members but only one follows. The call fails and also resets value,
  // which still held the result of the successful call above.
  shortList.pushStruct(3, 0);
  shortList.pushStd(fromBasicType(ST_INT), 0);
  EXPECT_FALSE(StSymbTable::bubValuesToConstant(shortList, value));
  EXPECT_EQ(value, nullptr);
  EXPECT_FALSE(StSymbTable::bubValuesToConstant(StBubAddrList(), value));
  StBubAddrList unknown;
  unknown.allocate(1);
  unknown.pushTransport(12, 0);  // no transport type 12
  EXPECT_FALSE(StSymbTable::bubValuesToConstant(unknown, value));
}
