// Fuzz target of variable-path resolution: the bytes (up to the first zero) are resolved by
// SymbolAccessImpl::findMcSymbol over an object's standard table, a second table and a task
// table with an empty task namespace. A path that is accepted must give a symbol handle, and
// that handle must decode to the same operand: the same words when encoded again, the same
// name, and the same datum where operands can be compared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_accept.h"
#include "../base/st/symacc/sy_engine_fixtures.h"
#include "base/st/symacc/table/sy_symb_hdl.h"

namespace {

struct Object {
  Object() {
    tasks.tasks["ipotask"] = 7;
    second.elementary("shared", ST_INT).elementary("setpoint", ST_REAL);
    secondTable = second.release();
    engine.bind(1, *secondTable, 1);
    taskTable = makeTaskTable();
    engine.bind(3, *taskTable, 3);
  }
  static std::unique_ptr<sytest::TestSymbTable> makeTaskTable() {
    sytest::TableBuilder b;
    b.elementary("x", ST_INT);
    auto table = b.release();
    const StRangeID vr = table->addValidityRange(sytest::TableBuilder::kGlobal);
    const StRangeID nr = table->addNameRange(sytest::TableBuilder::kGlobal);
    table->addNameSpace("_task", sytest::TableBuilder::kGlobal, sytest::TableBuilder::kGlobal, vr, nr,
                        StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
    return table;
  }
  sytest::EngineFixture engine;
  sytest::EngineOwner& tasks = engine.owner;
  sytest::TableBuilder second;
  std::unique_ptr<sytest::TestSymbTable> secondTable;
  std::unique_ptr<sytest::TestSymbTable> taskTable;
};

// Operands of these kinds never compare equal (isSameOperand), so only words and names count.
bool comparable(const StASMOperand& operand) {
  switch (operand.getOperandKind()) {
    case ST_OPK_SYMBOLIC:
    case ST_OPK_CONST:
    case ST_OPK_VIRTUAL:
    case ST_OPK_BITACCESS:
    case ST_OPK_STRINGACCESS:
      return false;
    default:
      return operand.getVarOffset() == nullptr;
  }
}

std::string dumped(const StASMOperand& operand) {
  std::ostringstream text;
  operand.dump(text);
  return text.str();
}

void checkHandle(Object& object, const OperandEntryAuto& entry) {
  SyStabCont& cont = object.engine.owner.cont;
  VARIANT handle;
  VariantInit(&handle);
  if (SySymbHdl(entry, &cont).od2Variant(handle) != 0) std::abort();
  SySymbHdl decoded(handle, &cont);
  if (decoded.getStatus() != 0) std::abort();
  VARIANT again;
  VariantInit(&again);
  if (decoded.od2Variant(again) != 0) std::abort();
  SySymbHdl::Words first{}, second{};
  if (!SySymbHdl::readWords(handle, first) || !SySymbHdl::readWords(again, second) || first != second) std::abort();
  const OperandEntryAuto back = decoded.takeOperand(true);
  if (comparable(*entry.getOperand())) {
    if (!isSameOperand(entry.getOperand(), back.getOperand())) std::abort();
    if (object.engine.nameOf(back) != object.engine.nameOf(entry)) std::abort();
  } else if (dumped(*entry.getOperand()) != dumped(*back.getOperand())) {
    // A constant rebuilt from its handle does not carry the name of its entry; its dump does.
    std::abort();
  }
  VariantClear(&handle);
  VariantClear(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Object object;
  const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  OperandEntryAuto entry;
  const DWORD code = object.engine.find(name.c_str(), entry);
  if (code == 0) {
    if (entry.getOperand() == nullptr) std::abort();
    checkHandle(object, entry);
    fuzzAccepted();
  } else if (entry.getOperand() != nullptr) {
    std::abort();  // a failed resolution leaves the result alone
  }
  return 0;
}
