// Fuzz target of the constant table's readers. The first byte picks the reader: bit 0 binary
// encoding, bit 1 the text-stream copy form instead of the section stream. The rest is read
// into a table; when that succeeds the table is written, read again and written once more,
// and both writings must be equal. Then every query runs over the constants read, so no
// damaged section may leave a constant that crashes or misbehaves later.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_constlayout.h"
#include "base/st/stsymtab/st_consttable.h"
#include "base/st/stsymtab/st_typetable.h"
#include "platform/com_ptr.h"
#include "section_bytes.h"

namespace {

bool readSection(const std::string& bytes, bool binary, StSyConstValTable& table) {
  const std::unique_ptr<FsSecCl> section = fuzz::plainSectionOn(bytes, binary);
  *section >> table;
  return section->getError() == FS_SEC_OK;
}

std::string writeSection(const StSyConstValTable& table, bool binary) {
  return fuzz::bytesWritten(binary, [&](FsSecCl& section) { section << table; });
}

void exercise(StSyConstValTable& table) {
  std::ostringstream os;
  table.dump(os);
  StSyTypeTable types;
  for (const auto& [id, value] : table.constants()) {
    StConstantValPtr copy = value->clone();
    // Equivalent rather than equal: a REAL NaN is not equal to itself.
    if (lessConstantVal(*copy, *value) || lessConstantVal(*value, *copy)) std::abort();
    if (value->isShared() && !table.findShared(*value).isValid()) std::abort();
    std::ostringstream literal;
    value->printLiteral(literal);
    (void)table.compareConst(id, table.constants().begin()->first);
    for (bool countMode : {false, true}) {
      layoutElements(*copy, types, countMode);
      (void)findConstantAt(copy.get(), types, countMode, 4, StTypeID{8}, copy->getAddress());
    }
    for (int i = 0; i < 4; ++i) (void)value->getElement(i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  StSyConstValTable first;
  if ((data[0] & 2) != 0) {
    std::istringstream in(input);
    in >> first;
    if (in.fail()) return 0;
    fuzzAccepted();
    std::ostringstream out1;
    out1 << first;
    StSyConstValTable second;
    std::istringstream in2(out1.str());
    in2 >> second;
    std::ostringstream out2;
    out2 << second;
    if (out1.str() != out2.str()) std::abort();
  } else {
    if (!readSection(input, binary, first)) return 0;
    fuzzAccepted();
    std::string bytes1 = writeSection(first, binary);
    StSyConstValTable second;
    if (!readSection(bytes1, binary, second)) std::abort();
    if (writeSection(second, binary) != bytes1) std::abort();
  }
  exercise(first);
  return 0;
}
