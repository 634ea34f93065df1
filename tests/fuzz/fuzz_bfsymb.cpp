// Fuzz target of the object-data section "bfsymb": the bytes are read as the boot-function
// tree of an instance of a small fixed configuration (a main function with variables, a plain
// structure and two sub-functions). A load must leave the hooks on; what loads is written,
// read and written again, and both writings must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "../bo/bf/bf_test_support.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "platform/com_ptr.h"

namespace {

// The hooks answer as an instance data container would, quietly.
class QuietCont : public CBfBootFktInstCont {
 public:
  using CBfBootFktInstCont::CBfBootFktInstCont;
  void changeVersion(LONG /*phase*/) override {}
  bool changeVersion() override { return false; }
  void onVarChanged(const StASMBfOperand& /*op*/) override {}
};

struct Fixture {
  Fixture() { table.fillWithSymbols(types); }
  bftest::BfTable table;
  bftest::TestTypCont types{&table.holder};
};

std::string loadAndSave(Fixture& f, const std::string& input, bool mustLoad) {
  bftest::TextSection in(input, 0);
  QuietCont cont(&f.table.holder, &f.types);
  const bool loaded = cont.loadBfInstCont(in.section());
  if (!cont.hooksOn()) std::abort();
  if (!loaded) {
    if (mustLoad) std::abort();
    return {};
  }
  bftest::TextSection out;
  if (!cont.saveBfInstCont(out.section())) std::abort();
  return out.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture fixture;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string bytes1 = loadAndSave(fixture, input, false);
  if (bytes1.empty()) return 0;
  fuzzAccepted();
  const std::string bytes2 = loadAndSave(fixture, bytes1, true);
  if (bytes1 != bytes2) std::abort();
  return 0;
}
