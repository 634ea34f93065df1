// Fuzz target of the frame variable containers' section readers. The first byte picks the
// reader (bits 0-1) and the encoding (bit 2 binary): the type's configuration tables, the
// frame constant-value table, the unit state of an upload, the system-variable symbol table.
// Tables that read without error are written, read again and written once more; both
// writings must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../bo/boframe/frame_var_cont_doubles.h"
#include "base/fs/fs_mem.h"
#include "bo/boframe/frame_const_table.h"

namespace {

using frame_test::bytesOf;
using frame_test::sectionOf;

template <class Table, class Load, class Save>
void roundTrip(const std::string& input, bool binary, Load load, Save save) {
  auto in = sectionOf(input, binary);
  Table first;
  if (!load(first, *in)) return;
  FsSecClMem out1;
  out1.setBinary(binary);
  save(first, out1);
  const std::string bytes1 = bytesOf(out1);
  auto in2 = sectionOf(bytes1, binary);
  Table second;
  if (!load(second, *in2)) std::abort();
  FsSecClMem out2;
  out2.setBinary(binary);
  save(second, out2);
  if (bytesOf(out2) != bytes1) std::abort();
}

void cfgTables(const std::string& input, bool binary) {
  roundTrip<frame_test::TypeDouble>(
      input, binary, [](auto& t, FsSecCl& s) { return t.loadCfgTables(s) == BO_VC_OK; },
      [](auto& t, FsSecCl& s) {
        if (t.saveCfgTables(s) != BO_VC_OK) std::abort();
      });
}

void constTable(const std::string& input, bool binary) {
  roundTrip<CBOFrameConstValTable>(
      input, binary,
      [](auto& t, FsSecCl& s) {
        s >> t;
        return s.getError() == FS_SEC_OK;
      },
      [](auto& t, FsSecCl& s) {
        s << t;
        if (s.getError() != FS_SEC_OK) std::abort();
      });
}

void units(const std::string& input, bool binary) {
  frame_test::TypeDouble type;
  frame_test::InstDouble inst(&type);
  auto in = sectionOf(input, binary);
  (void)inst.readDefVal(*in);
}

void sysVarTab(const std::string& input, bool binary) {
  frame_test::TypeDouble type;
  frame_test::InstDouble inst(&type);
  auto in = sectionOf(input, binary);
  if (inst.loadSysVarTab(*in) == BO_VC_OK) (void)inst.getTypeIdByAdr(0x10000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 4) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] & 3) {
    case 0:
      cfgTables(input, binary);
      break;
    case 1:
      constTable(input, binary);
      break;
    case 2:
      units(input, binary);
      break;
    default:
      sysVarTab(input, binary);
      break;
  }
  return 0;
}
