// Fuzz target of the type part of the symbol-table section. The first byte picks the reader:
// bit 0 binary encoding, bit 1 the text-stream form instead of the section stream. The rest is
// read into an empty type table; when that succeeds the table is written, read again and
// written once more, and both writings must be equal. The layout queries then walk every
// node, so a damaged (even cyclic) type part must neither crash nor run away, and no count
// read from the bytes may allocate more than the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_typetable.h"
#include "platform/com_ptr.h"
#include "section_bytes.h"

namespace {

bool readSection(const std::string& bytes, bool binary, StSyTypeTable& table) {
  const std::unique_ptr<FsSecCl> section = fuzz::plainSectionOn(bytes, binary);
  table.read(*section);
  return section->getError() == FS_SEC_OK;
}

std::string writeSection(const StSyTypeTable& table, bool binary) {
  return fuzz::bytesWritten(binary, [&](FsSecCl& section) { table.write(section); });
}

void sectionRoundTrip(const std::string& input, bool binary) {
  StSyTypeTable first(StSyTypeTable::EMPTY);
  if (!readSection(input, binary, first)) return;
  fuzzAccepted();
  std::string bytes1 = writeSection(first, binary);
  StSyTypeTable second(StSyTypeTable::EMPTY);
  if (!readSection(bytes1, binary, second)) std::abort();
  if (writeSection(second, binary) != bytes1) std::abort();
}

void textRoundTrip(const std::string& input) {
  StSyTypeTable first(StSyTypeTable::EMPTY);
  std::istringstream in(input);
  in >> first;
  if (in.fail()) return;
  fuzzAccepted();
  std::ostringstream out1;
  out1 << first;
  StSyTypeTable second(StSyTypeTable::EMPTY);
  std::istringstream again(out1.str());
  again >> second;
  std::ostringstream out2;
  out2 << second;
  if (again.fail() || out2.str() != out1.str()) std::abort();
}

// Every query over every node of what the reader left, whatever the error.
void walkLayout(const std::string& input, bool binary) {
  StSyTypeTable table(StSyTypeTable::EMPTY);
  readSection(input, binary, table);
  std::ostringstream dump;
  table.dump(dump);
  for (DWORD id = 0; id < 64; ++id) {
    StTypeID t{id};
    table.getNodeCount(t);
    for (LONG pos = 0; pos < 8; ++pos) table.getFlatNodeType(t, pos);
    table.alignedSize(t, 3, 4);
    table.getArrayElemOffset(t, 2, true);
    table.getArrayElemOffset(t, 2, false);
    table.getTypeWord(t);
    table.markForExport(t, true);
  }
  StSymbEntryIDList owners;
  table.collectMarkedFunctionOwners(owners);
  table.getStringType(10);
  table.allocateTypeID();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  bool binary = (data[0] & 1) != 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 2) != 0) {
    textRoundTrip(input);
  } else {
    sectionRoundTrip(input, binary);
    walkLayout(input, binary);
  }
  return 0;
}
