// Fuzz target of a program unit's values online (SyPoeOnlineValues): the handles of its
// variables as the host passes them back, and the device's reply to the read of the pointers
// through which the variables are reached. The engine's table holds a function block "motor"
// running in a task, with a variable at a frame offset, two behind one pointer, one addressed
// through the address register and a pointer behind it, a program "main" and the globals. Byte
// 0: bits 0-1 the number of variables less one, bit 2 a write instead of a read, bit 3 a
// big-endian device. Per variable two bytes: which variable, and a damage to its handle (0:
// none; else bits 0-2 the word, the byte itself xored into it). The rest is the device's reply
// to the pointer read, through the online back-end over the device double. The read must end
// with a result and leave every pointer it took from the reply in the reference list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../base/st/symacc/sy_engine_fixtures.h"
#include "base/st/stsymtab/st_addr_translate.h"
#include "base/st/symacc/engine/sy_poe_online_values.h"
#include "fuzz_accept.h"
#include "onl/IVarService/sym_access.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr DWORD kTask = 3;
constexpr DWORD kTaskData = 0x1000;
constexpr DWORD kPointer = 0xFD000020;
constexpr DWORD kRegisterPointer = 0xFA00001C;
constexpr size_t kHandleWords = 8;
const char* const kVariables[] = {"speed", "p1", "p2", "reg", "regptr", "other", "count", "origin"};

void check(bool ok) {
  if (!ok) std::abort();
}

// The address forms of a compiled unit: chosen variables are reached through a pointer.
class PointerHook : public StSyAddrTranslateHook {
 public:
  bool checkTISAddress(DWORD, const StASMOperand& operand, StTISAddress& record) override {
    auto it = pointers.find(operand.getSymID());
    if (it != pointers.end()) {
      record.kind = 5;
      record.address = static_cast<LONG>(it->second);
    }
    return true;
  }
  std::map<StSymbEntryID, DWORD> pointers;
};

// The engine's transfer of the values: takes them without a device of its own.
class NoTransfer : public ISyPoeValueTransfer {
 public:
  HRESULT setActValOnline(const std::vector<OperandEntryAuto>&, const VARIANT&, const SyPouAddrList&,
                          DWORD& result) override {
    return result = 0, S_OK;
  }
  HRESULT getActValOnline(const std::vector<OperandEntryAuto>&, VARIANT*, OnlVarServices*, const SyPouAddrList&,
                          DWORD& result) override {
    return result = 0, S_OK;
  }
};

struct Unit : sytest::EngineFixture {
  Unit() {
    std::unique_ptr<StBubAddressTranslate> none;
    table->setHmiContext(0, none);
    table->setGlobalsBlock(5);
    table->setAddrTranslateHook(&hook);
    motor = unit(ST_KIND_FUNCBLOCK, "motor");
    member(motor, "speed", 8);
    hook.pointers[member(motor, "p1", 0x10)] = kPointer;
    hook.pointers[member(motor, "p2", 0x14)] = kPointer;
    member(motor, "reg", 0x18, true);
    hook.pointers[member(motor, "regptr", 0x1C, true)] = kRegisterPointer;
    member(unit(ST_KIND_PROGRAM, "main"), "other", 8);
  }
  ~Unit() { table->setAddrTranslateHook(nullptr); }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  StSymbEntryID unit(LONG kind, const char* name) {
    const StSymbEntryID id = table->addPOU(kind, String(name), sytest::TableBuilder::kGlobal,
                                           sytest::TableBuilder::kGlobal,
                                           table->addValidityRange(sytest::TableBuilder::kGlobal),
                                           table->addNameRange(sytest::TableBuilder::kGlobal), StSymbEntryID::invalid, 0);
    StTypeIDList members{StTypeID{ST_INT}};
    StTypeIDList arguments;
    const StTypeID type = table->types().addFuncType(members, arguments, {}, true, id);
    table->findEntry(id)->setTypeID(type);
    return id;
  }
  StSymbEntryID member(StSymbEntryID owner, const char* name, LONG address, bool addressRegister = false) {
    const StFrameProperties props = table->getFrameProperties(owner);
    const StSymbEntryID id = table->addVariable(String(name), props.membVRange, props.membNRange, StTypeID{ST_INT},
                                                StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
    table->CpSymbTable::setEntryAddress(id, address);
    table->findEntry(id)->setSegmentFlag(addressRegister);
    ids[name] = id;
    return id;
  }
  // The operand of a member or a global by name; null when there is none.
  StASMOperandPtr operand(const char* name) {
    StASMOperandPtr out;
    const auto it = ids.find(name);
    if (it != ids.end()) {
      table->createOperand(it->second, out, false);
    } else {
      OperandEntryAuto global;
      if (find(name, global) == 0 && global.getOperand() != nullptr) out = global.getOperand()->clone();
    }
    return out;
  }

  PointerHook hook;
  StSymbEntryID motor;
  std::map<std::string, StSymbEntryID> ids;
};

Unit& fixture() {
  static Unit unit;
  return unit;
}

// The handles of the variables the input picks, damaged as it says.
std::vector<VARIANT> handlesOf(Unit& unit, const uint8_t*& data, size_t& size, DWORD count) {
  std::vector<OperandEntryAuto> operands;
  std::vector<uint8_t> damage;
  for (DWORD i = 0; i < count && size >= 2; ++i, data += 2, size -= 2) {
    StASMOperandPtr operand = unit.operand(kVariables[data[0] % std::size(kVariables)]);
    if (!operand) continue;
    operands.emplace_back(std::move(operand), 0);
    damage.push_back(data[1]);
  }
  sytest::HandleList list;
  unit.engine.prepareHdlList(operands, &list.count, &list.array, list.result);
  std::vector<VARIANT> handles;
  for (DWORD i = 0; list.array != nullptr && i < list.count; ++i) {
    VARIANT handle;
    VariantInit(&handle);
    VariantCopy(&handle, &list.array[i]);
    const uint8_t d = i < damage.size() ? damage[i] : 0;
    if (d != 0 && handle.vt == (VT_ARRAY | VT_UI4) && handle.parray != nullptr) {
      LONG at = d % kHandleWords;
      DWORD word = 0;
      if (SUCCEEDED(SafeArrayGetElement(handle.parray, &at, &word))) {
        word ^= static_cast<DWORD>(d) << 8;
        SafeArrayPutElement(handle.parray, &at, &word);
      }
    }
    handles.push_back(handle);
  }
  return handles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size == 0) return 0;
  const uint8_t head = *data++;
  --size;
  Unit& unit = fixture();
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  device->setRemoteEndian((head & 8) != 0 ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
  sytest::RecordingInstance& instance = unit.owner.instance();
  instance.online = static_cast<IJ6Online*>(device.p);
  instance.backEnds = [&](bool) -> std::unique_ptr<OnlVarServices> {
    return std::make_unique<SymAccess>(static_cast<IJ6Online*>(device.p));
  };
  std::vector<VARIANT> handles = handlesOf(unit, data, size, (head & 3) + 1u);
  device->answerNextWith(std::vector<BYTE>(data, data + size));
  NoTransfer transfer;
  SyPoeOnlineValues values(unit.engine, transfer);
  DWORD result = 0xDEAD;
  const auto count = static_cast<DWORD>(handles.size());
  if ((head & 4) != 0) {
    VARIANT written;
    VariantInit(&written);
    check(values.setPOEOnlValByHdlList(kTask, kTaskData, count, handles.data(), written, &result) == S_OK);
  } else {
    VARIANT read;
    VariantInit(&read);
    check(values.getPOEOnlValByHdlList(kTask, kTaskData, count, handles.data(), &read, &result) == S_OK);
    VariantClear(&read);
  }
  if (result == 0) fuzzAccepted();
  for (VARIANT& handle : handles) VariantClear(&handle);
  instance.backEnds = nullptr;
  instance.online = nullptr;
  instance.events.clear();
  instance.addressContexts.clear();
  unit.owner.consistencyAsked.clear();
  return 0;
}
