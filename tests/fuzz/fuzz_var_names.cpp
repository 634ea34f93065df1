// Fuzz target of configuration names: the bytes (up to the first zero) are resolved as a
// dotted name over a small boot-function configuration, on the type side (getLastType,
// getOperand) and on the instance side (getVal, setVal). Whatever resolves must be
// consistent: the rest is a tail of the name, and an operand carries a path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "../bo/bf/bf_test_support.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"

namespace {

struct Configuration {
  Configuration() {
    table.fillWithSymbols(types);
    instances.setHooks(true);
    if (!instances.init() || instances.getMainInst()->createInstance("sub") != BF_OK) std::abort();
  }
  bftest::BfTable table;
  bftest::TestTypCont types{&table.holder};
  CBfBootFktInstCont instances{&table.holder, &types};
};

bool endsWith(const std::string& text, const char* tail) {
  const std::string t(tail);
  return t.size() <= text.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Configuration configuration;
  Configuration* config = &configuration;
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const String name(text.c_str());

  StSymbEntryID sid;
  DWORD address = 0;
  String rest;
  CBfBootFktTyp* main = config->types.getBfTyp(config->table.mainType);
  if (config->types.getLastType(name, main, sid, address, rest) != nullptr && !endsWith(text, rest.chars())) {
    std::abort();
  }
  StASMBfOperandPtr op = config->types.getOperand(name);
  if (op != nullptr && op->getPath().empty()) std::abort();
  StASMBfOperandList members;
  if (op != nullptr) config->types.getSubOperands(*op, members);
  if (op != nullptr) fuzzAccepted();

  CBfBootFktInst& inst = *config->instances.getMainInst();
  VARIANT value;
  VariantInit(&value);
  if (inst.getVal(name, value, BF_VAL_ACT) == BF_OK) {
    // Writing back what was read changes nothing.
    if (inst.setVal(name, value, BF_VAL_ACT) != BF_OK) std::abort();
  }
  VariantClear(&value);
  return 0;
}
