/*
 * Checks how SyPoeOnlineValues collects the addresses that a unit's stack variables need online,
 * and how writes and reads by handle use them. The fixture lays out two units in a symbol table,
 * and PointerHook decides which of their variables are reached through a pointer. Preparing a list
 * of operands reads those pointers from a fake device and gives a reference list; the handle calls
 * pass such a list on to RecordingTransfer, which keeps it for the checks. Device and transfer
 * answer from what a test has set, so pointers, failures and results have to be in place before
 * the call.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_addr_translate.h"
#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/symacc/engine/sy_poe_online_values.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"
#include "sy_online_fixtures.h"

namespace {

using sytest::DeviceMemory;
using sytest::EngineFixture;
using sytest::TableBuilder;

constexpr DWORD kTask = 3;
constexpr DWORD kTaskData = 0x1000;
// Its low 24 bits, 0x20, are the offset that pointerRead moves into the task data.
constexpr DWORD kPointer = 0xFD000020;
// Expected for refused stack references, for a pointer read whose transfer failed, and for a value
// read that failed without a code.
constexpr DWORD kPoeRetFailed = 0xBE04FFFF;

// Makes the address forms of chosen variables what a compiled unit would give them: a pointer
// (form 5) instead of a frame offset (form 4).
class PointerHook : public StSyAddrTranslateHook {
 public:
  // A variable without a mapping leaves the record as it came and still gets true, so only the
  // mapped ones change their form.
  bool checkTISAddress(DWORD, const StASMOperand& operand, StTISAddress& record) override {
    auto it = pointers.find(operand.getSymID());
    if (it != pointers.end()) {
      record.kind = 5;
      record.address = static_cast<LONG>(it->second);
    }
    return true;
  }
  // Looked up at each call, so the entries that the fixture adds after installing the hook count
  // as well.
  std::map<StSymbEntryID, DWORD> pointers;
};

// The engine's online transfer of the values: records what it is given.
class RecordingTransfer : public ISyPoeValueTransfer {
 public:
  HRESULT setActValOnline(const std::vector<OperandEntryAuto>& list, const VARIANT&, const SyPouAddrList& refs,
                          DWORD& result) override {
    return answer(list, refs, nullptr, result);
  }
  HRESULT getActValOnline(const std::vector<OperandEntryAuto>& list, VARIANT*, OnlVarServices* backEnd,
                          const SyPouAddrList& refs, DWORD& result) override {
    return answer(list, refs, backEnd, result);
  }
  size_t calls = 0;
  size_t operands = 0;
  bool hadBackEnd = false;
  SyPouAddrList references;
  // Independent of result: answer returns the one and writes the other, so a test can pair a
  // failed HRESULT with a zero result word.
  HRESULT hr = S_OK;
  DWORD result = 0;

 private:
  HRESULT answer(const std::vector<OperandEntryAuto>& list, const SyPouAddrList& refs, OnlVarServices* backEnd,
                 DWORD& out) {
    ++calls;
    operands = list.size();
    // Copied, because the list belongs to the caller and the tests look at it after the call has
    // returned.
    references = refs;
    hadBackEnd = backEnd != nullptr;
    out = result;
    return hr;
  }
};

// The standard table with the HMI context, a function block "motor" running in a task with the
// members speed (frame offset), p1 and p2 (through one pointer), reg (through the address
// register) and regptr (a pointer through the address register), and a program "main" with
// its member "other".
class PoeValuesTest : public ::testing::Test, public EngineFixture {
 protected:
  PoeValuesTest() {
    std::unique_ptr<StBubAddressTranslate> none;
    table->setHmiContext(0, none);
    table->setGlobalsBlock(5);
    table->setAddrTranslateHook(&hook);
    motor = unit(ST_KIND_FUNCBLOCK, "motor");
    member(motor, "speed", 8);
    // p1 and p2 have frame offsets of their own but one pointer value, so a shared read can only
    // come from comparing the pointers.
    hook.pointers[member(motor, "p1", 0x10)] = kPointer;
    hook.pointers[member(motor, "p2", 0x14)] = kPointer;
    member(motor, "reg", 0x18, true);
    // Carries both the address register flag and a pointer, the combination that has to be
    // refused.
    hook.pointers[member(motor, "regptr", 0x1C, true)] = 0xFA00001C;
    main = unit(ST_KIND_PROGRAM, "main");
    // The same offset as speed, so only the owning unit tells the two variables apart.
    member(main, "other", 8);
    // The handle calls answer kRetNotOnline while this pointer is null.
    owner.instance().online = &ident;
  }
  // The hook is a member and is destroyed before the base class that supplies the table, so the
  // table must let go of it first.
  ~PoeValuesTest() override { table->setAddrTranslateHook(nullptr); }

  // The entry has to exist before its type, because the function type is created with the entry's
  // id and only then set on the entry.
  StSymbEntryID unit(LONG kind, const char* name) {
    const StSymbEntryID id = table->addPOU(kind, String(name), TableBuilder::kGlobal, TableBuilder::kGlobal,
                                           table->addValidityRange(TableBuilder::kGlobal),
                                           table->addNameRange(TableBuilder::kGlobal), StSymbEntryID::invalid, 0);
    StTypeIDList members{StTypeID{ST_INT}};
    StTypeIDList arguments;
    const StTypeID type = table->types().addFuncType(members, arguments, {}, true, id);
    table->findEntry(id)->setTypeID(type);
    return id;
  }
  // The variable goes into the member ranges of its owner, which is what ties it to that unit.
  // Names share one map across both units, so a name used twice would hide the earlier variable.
  StSymbEntryID member(StSymbEntryID owner, const char* name, LONG address, bool addressRegister = false) {
    const StFrameProperties props = table->getFrameProperties(owner);
    const StSymbEntryID id = table->addVariable(String(name), props.membVRange, props.membNRange, StTypeID{ST_INT},
                                                StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
    table->CpSymbTable::setEntryAddress(id, address);
    table->findEntry(id)->setSegmentFlag(addressRegister);
    ids[name] = id;
    return id;
  }
  // Names created by member() get an operand straight from their table entry. Others, such as
  // count, are resolved by the engine, and the operand is cloned because the entry holding it ends
  // with the loop pass.
  std::vector<OperandEntryAuto> operands(std::initializer_list<const char*> names) {
    std::vector<OperandEntryAuto> list;
    for (const char* name : names) {
      StASMOperandPtr operand;
      const auto it = ids.find(name);
      if (it != ids.end()) {
        table->createOperand(it->second, operand, false);
      } else {
        OperandEntryAuto global;
        EXPECT_EQ(find(name, global), 0u) << name;
        operand = global.getOperand()->clone();
      }
      list.emplace_back(std::move(operand), 0);
    }
    return list;
  }
  // The list is returned whatever the result, so tests can also look at what a refused or failed
  // preparation leaves in it.
  SyPouAddrList prepare(std::initializer_list<const char*> names, DWORD& result) {
    SyPouAddrList refs;
    result = values.prepareStackAddresses(kTask, kTaskData, operands(names), refs);
    return refs;
  }
  // Handles of the operands, as the host passes them.
  sytest::HandleList handles(std::initializer_list<const char*> names) {
    sytest::HandleList list;
    engine.prepareHdlList(operands(names), &list.count, &list.array, list.result);
    return list;
  }
  DeviceMemory& device() { return owner.instance().device; }
  // The address at which the device is asked for a pointer: the offset within the task data, with
  // the area byte replaced. For kPointer, 0x20 + 0x1000 = 0x1020, which gives 0xF3001020.
  static DWORD pointerRead(DWORD key) { return ((key & 0x00FFFFFF) + kTaskData) | 0xF3000000; }

  PointerHook hook;
  sytest::NamedIdent ident{"motor1"};
  StSymbEntryID motor;
  StSymbEntryID main;
  std::map<std::string, StSymbEntryID> ids;
  RecordingTransfer transfer;
  // Declared after transfer, since members are initialized in declaration order and this one is
  // given the transfer.
  SyPoeOnlineValues values{engine, transfer};
};

// A failed ASSERT leaves only this helper and not the calling test, so callers that index further
// entries check the size themselves.
void expectTaskDataFirst(const SyPouAddrList& refs) {
  ASSERT_FALSE(refs.empty());
  EXPECT_EQ(refs[0].key, SyPoeOnlineValues::kTaskDataKey);
  EXPECT_EQ(refs[0].address, kTaskData);
  EXPECT_EQ(refs[0].extra, kTask);
  EXPECT_TRUE(refs[0].valid);
}

TEST_F(PoeValuesTest, GlobalsNeedOnlyTheTaskData) {
  // A value no call is expected to give, so the zero below proves that the result was written.
  DWORD result = 0xDEAD;
  const SyPouAddrList refs = prepare({"count", "flag"}, result);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(refs.size(), 1u);
  expectTaskDataFirst(refs);
  EXPECT_TRUE(device().calls.empty());
}

TEST_F(PoeValuesTest, OnePointerIsReadOnceForAllItsVariables) {
  device().pointers[pointerRead(kPointer)] = {0x00ABCD00, 7};
  DWORD result = 0xDEAD;
  // speed is a plain frame offset and adds no entry; p1 and p2 share the key kPointer, hence two
  // entries in all and one device call.
  const SyPouAddrList refs = prepare({"speed", "p1", "p2"}, result);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(refs.size(), 2u);
  expectTaskDataFirst(refs);
  EXPECT_EQ(refs[1].key, kPointer);
  EXPECT_EQ(refs[1].address, 0x00ABCD00u);
  EXPECT_EQ(refs[1].extra, 7u);
  EXPECT_TRUE(refs[1].valid);
  ASSERT_EQ(device().calls.size(), 1u);
  const SyAddrDescr& read = device().calls[0].addr;
  EXPECT_EQ(read.address, pointerRead(kPointer));
  EXPECT_EQ(read.valClass, 12u);
  EXPECT_EQ(read.word1, 4u);
  EXPECT_EQ(read.word5, 4u);
  EXPECT_EQ(read.word4, kTask);
}

TEST_F(PoeValuesTest, TheAddressRegisterComesFirstAndIsKeyedByItsArea) {
  const DWORD frameStart = static_cast<DWORD>(table->getStackFrameStart(motor));
  // The device's answer below is filed under an address calculated from the frame start, so the
  // unit must have a real one.
  ASSERT_NE(frameStart, static_cast<DWORD>(INT_MAX));
  device().pointers[pointerRead(frameStart)] = {0x00001234, 2};
  device().pointers[pointerRead(kPointer)] = {0x00005678, 3};
  DWORD result = 0xDEAD;
  // p1 is named first on purpose: the register's entry must still come before the pointer's.
  const SyPouAddrList refs = prepare({"p1", "reg"}, result);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(refs.size(), 3u);
  expectTaskDataFirst(refs);
  EXPECT_EQ(refs[1].key, SyPoeOnlineValues::kAddressRegisterKey);
  EXPECT_EQ(refs[1].address, 0x00001234u);
  EXPECT_EQ(refs[2].key, kPointer);
  EXPECT_EQ(refs[2].address, 0x00005678u);
  // One request of two pointers, sent at the second call.
  ASSERT_EQ(device().calls.size(), 2u);
  EXPECT_EQ(device().calls[0].addr.address, pointerRead(frameStart));
  EXPECT_EQ(device().calls[1].curr, 2u);
  EXPECT_EQ(device().calls[1].currLast, 2u);
}

TEST_F(PoeValuesTest, RefusedStackReferencesReadNothing) {
  DWORD alone = 0xDEAD;
  prepare({"other"}, alone);
  ASSERT_EQ(alone, 0u);  // each unit's variables on their own are fine
  struct Case {
    const char* name;
    std::initializer_list<const char*> operands;
  };
  // speed belongs to motor and other to main, and one list may refer to the stack of one unit
  // only. regptr is refused even on its own.
  const Case cases[] = {
      {"two units", {"speed", "other"}},
      {"pointer through the address register", {"regptr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD result = 0;
    const SyPouAddrList refs = prepare(c.operands, result);
    EXPECT_EQ(result, kPoeRetFailed);
    // The task data entry is there even when the stack references are refused.
    expectTaskDataFirst(refs);
    EXPECT_TRUE(device().calls.empty());
  }
}

TEST_F(PoeValuesTest, AFailedPointerReadGivesItsCode) {
  struct Case {
    const char* name;
    DWORD failResult;
    HRESULT failHr;
    DWORD result;
  };
  // The first code is translated, the second is passed on unchanged, and a failed HRESULT with a
  // zero code becomes the general failure.
  const Case cases[] = {
      {"not accessed", 0xBE090030, S_OK, 0xBE04001E},
      {"refused", 0xBE090061, S_OK, 0xBE090061},
      {"transfer failed", 0, E_FAIL, kPoeRetFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls are counted from 1 and pile up over the cases, so this picks the next one: 1, then 2,
    // then 3.
    device().failAt = device().calls.size() + 1;
    device().failResult = c.failResult;
    device().failHr = c.failHr;
    DWORD result = 0;
    const SyPouAddrList refs = prepare({"p1"}, result);
    EXPECT_EQ(result, c.result);
    // The entry of the unread pointer stays in the list and is only marked as not valid.
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_FALSE(refs[1].valid);
  }
}

TEST_F(PoeValuesTest, WritesThroughTheReferenceList) {
  device().pointers[pointerRead(kPointer)] = {0x00ABCD00, 7};
  sytest::HandleList list = handles({"speed", "p1"});
  ASSERT_EQ(list.count, 2u);
  VARIANT value;
  VariantInit(&value);
  DWORD result = 0xDEAD;
  EXPECT_EQ(values.setPOEOnlValByHdlList(kTask, kTaskData, list.count, list.array, value, &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(transfer.calls, 1u);
  EXPECT_EQ(transfer.operands, 2u);
  // Two operands but also two references for another reason: the task data and the pointer of p1,
  // while speed needs none.
  ASSERT_EQ(transfer.references.size(), 2u);
  EXPECT_EQ(transfer.references[1].address, 0x00ABCD00u);

  // Unlike the codes in the result word, a failed HRESULT of the transfer is returned as it is.
  transfer.hr = E_FAIL;
  EXPECT_EQ(values.setPOEOnlValByHdlList(kTask, kTaskData, list.count, list.array, value, &result), E_FAIL);
}

TEST_F(PoeValuesTest, AReadWithoutACodeOfItsOwnFails) {
  sytest::HandleList list = handles({"count"});
  VARIANT out;
  VariantInit(&out);
  DWORD result = 0xDEAD;
  EXPECT_EQ(values.getPOEOnlValByHdlList(kTask, kTaskData, list.count, list.array, &out, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(transfer.hadBackEnd);

  // The transfer fails but leaves its result at 0, so the general failure code has to be filled
  // in.
  transfer.hr = E_FAIL;
  EXPECT_EQ(values.getPOEOnlValByHdlList(kTask, kTaskData, list.count, list.array, &out, &result), E_FAIL);
  EXPECT_EQ(result, kPoeRetFailed);
  transfer.hr = S_OK;
  // Passed on unchanged here, whereas the same code from a pointer read is turned into 0xBE04001E.
  transfer.result = 0xBE090030;
  EXPECT_EQ(values.getPOEOnlValByHdlList(kTask, kTaskData, list.count, list.array, &out, &result), S_OK);
  EXPECT_EQ(result, 0xBE090030u);
}

TEST_F(PoeValuesTest, NothingMovesWhileNotOnlineOrForAHandleThatDoesNotDecode) {
  sytest::HandleList list = handles({"speed"});
  // The handles were made while online, so the refusal comes from the state at the time of the
  // call.
  owner.instance().online = nullptr;
  VARIANT value;
  VariantInit(&value);
  DWORD result = 0;
  EXPECT_EQ(values.setPOEOnlValByHdlList(kTask, kTaskData, list.count, list.array, value, &result), S_OK);
  EXPECT_EQ(result, SyPoeOnlineValues::kRetNotOnline);
  EXPECT_EQ(values.getPOEOnlValByHdlList(kTask, kTaskData, list.count, list.array, &value, &result), S_OK);
  EXPECT_EQ(result, SyPoeOnlineValues::kRetNotOnline);

  owner.instance().online = &ident;
  VARIANT bad;
  VariantInit(&bad);
  // A plain integer does not decode as a handle. The instance is online again, so nothing else
  // stands in the way of the write.
  bad.vt = VT_I4;
  EXPECT_EQ(values.setPOEOnlValByHdlList(kTask, kTaskData, 1, &bad, value, &result), S_OK);
  EXPECT_NE(result, 0u);
  EXPECT_EQ(transfer.calls, 0u);
  EXPECT_TRUE(device().calls.empty());
}

}  // namespace
