// Fuzz target of the symbol-table section reader. The first byte picks the reader: bit 0
// binary encoding, bit 1 the text-stream copy form instead of the section stream. The rest
// is read into a table; when that succeeds the table is written, read again and written once
// more, and both writings must be equal. Then lookups, range queries, removal, renaming and
// a filtered write run over what was read, so no damaged section may leave a table that
// crashes, loops or misbehaves later.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "platform/com_ptr.h"
#include "section_bytes.h"

namespace {

bool readSection(const std::string& bytes, bool binary, StSymbTable& table) {
  const std::unique_ptr<FsSecCl> section = fuzz::plainSectionOn(bytes, binary);
  *section >> table;
  return section->getError() == FS_SEC_OK && !table.hasError();
}

std::string writeSection(StSymbTable& table, bool binary) {
  return fuzz::bytesWritten(binary, [&](FsSecCl& section) { section << table; });
}

void exercise(StSymbTable& table) {
  std::ostringstream os;
  table.dump(os);
  (void)table.getStoreSizeEstimate();
  std::vector<std::pair<StRangeID, StRangeID>> scopes;
  for (const auto& [id, e] : table.entries().entries()) scopes.emplace_back(e->getVR(), e->getNR());
  if (scopes.size() > 16) scopes.resize(16);
  std::vector<std::string> names;
  for (const auto& [name, record] : table.strings().names()) names.emplace_back(name->chars(), name->length());
  if (names.size() > 16) names.resize(16);
  for (const auto& [vr, nr] : scopes) {
    for (const std::string& name : names) {
      (void)table.findVisibleEntryID(name, vr, nr);
      (void)table.getEntryIDByName(name, vr, nr, ST_KIND_TOTYPE);
    }
    StSymbEntryIDVect ids;
    table.getEntryIDsInRange(ids, vr, nr, true);
  }
  for (const std::string& name : names) {
    std::list<StPOUMember> members;
    table.getPOUInterface(name, members);
  }
  // Changes over damaged chains, then a filtered write with everything marked.
  if (!table.entries().entries().empty()) {
    const StSymbEntryID first = table.entries().entries().begin()->first;
    String renamed("renamed");
    table.renameEntry(first, &renamed);
    table.removeEntry(table.entries().entries().rbegin()->first);
  }
  table.setExportMarking(true);
  for (const auto& [vr, nr] : scopes) table.markRange(vr, false);
  if (!table.entries().entries().empty()) table.markEntry(table.entries().entries().begin()->first, false);
  table.setWriteOptions(StSymbTable::FILTER_INTERFACES, StSymbTable::VERSION_V41);
  (void)writeSection(table, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  StSymbTable first;
  if ((data[0] & 2) != 0) {
    std::istringstream in(input);
    in >> first;
    if (in.fail() || first.hasError()) return 0;
    fuzzAccepted();
    std::ostringstream out1;
    out1 << first;
    StSymbTable second;
    std::istringstream in2(out1.str());
    in2 >> second;
    std::ostringstream out2;
    out2 << second;
    if (out1.str() != out2.str()) std::abort();
  } else {
    if (!readSection(input, binary, first)) return 0;
    fuzzAccepted();
    const std::string bytes1 = writeSection(first, binary);
    StSymbTable second;
    if (!readSection(bytes1, binary, second)) std::abort();
    if (writeSection(second, binary) != bytes1) std::abort();
  }
  exercise(first);
  return 0;
}
