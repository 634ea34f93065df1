// Fuzz target of the variable-table sections and the comment section. The first byte picks
// the reader (bits 1 and up, modulo the number of readers) and the encoding (bit 0: binary).
// The rest is read as that section; when that succeeds the tables are written, read again and
// written once more, and both writings must be equal. Lookups then run over what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/boframe/var_comments.h"
#include "bo/boframe/var_value_tables.h"
#include "platform/com_ptr.h"

namespace {

std::unique_ptr<FsSecCl> sectionOf(const std::string& bytes, bool binary) {
  CComPtr<IStream> stream;
  FsStream::create(&stream.p);
  ULONG n = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
  auto s = std::make_unique<FsSecCl>(stream.p);
  s->setBinary(binary);
  s->seek(0, 0);
  return s;
}

std::string contentOf(FsSecCl& s) {
  if (s.getError() != FS_SEC_OK || !s.flush()) std::abort();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

// Reads a section into fresh tables; on success writes them and answers the bytes written.
using RoundTrip = std::function<bool(FsSecCl& in, FsSecCl& out)>;

template <class Table>
RoundTrip oneTable() {
  return [](FsSecCl& in, FsSecCl& out) {
    Table table;
    if (readVarTable(in, table) != VAR_OK) return false;
    for (const auto& entry : table) (void)findApplicableEntry(table, entry.first.adr, entry.first.cfg);
    (void)findApplicableEntry(table, 0, 0);
    if (writeVarTable(out, table) != VAR_OK) std::abort();
    return true;
  };
}

const RoundTrip kReaders[] = {
    oneTable<CVarInstValueTable>(),
    [](FsSecCl& in, FsSecCl& out) {
      CUnitEntryTable current;
      if (readInstUnits(in, current) != VAR_OK) return false;
      if (writeInstUnits(out, current, current) != VAR_OK) std::abort();
      return true;
    },
    [](FsSecCl& in, FsSecCl& out) {
      LONG size = 0;
      CResolveTable resolve;
      CUsedUnitTable used;
      CUnitEntryTable defaults;
      if (readUnitTables(in, size, resolve, used, defaults) != VAR_OK) return false;
      if (writeUnitTables(out, size, resolve, used, defaults) != VAR_OK) std::abort();
      return true;
    },
    oneTable<CVarTypeValueTable>(),
    oneTable<CDynArrayTable>(),
    oneTable<CAttribTable>(),
    [](FsSecCl& in, FsSecCl& out) {
      CBitTypeTable types;
      CBitFieldTable fields;
      if (readBitFieldTables(in, types, fields) != VAR_OK) return false;
      if (writeBitFieldTables(out, types, fields) != VAR_OK) std::abort();
      return true;
    },
    [](FsSecCl& in, FsSecCl& out) {
      CBoVarComment comments(nullptr);
      if (!comments.loadComments(in)) return false;
      String text;
      for (const auto& [key, id] : comments.varTexts()) (void)comments.getText(key.adr, key.cfg, text);
      for (const auto& [key, id] : comments.typeTexts()) (void)comments.getText(key.name, key.cfg, text);
      if (!comments.saveComments(out)) std::abort();
      return true;
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const RoundTrip& roundTrip = kReaders[(data[0] >> 1) % std::size(kReaders)];
  auto in = sectionOf(std::string(reinterpret_cast<const char*>(data + 1), size - 1), binary);
  FsSecClMem first;
  first.setBinary(binary);
  if (!roundTrip(*in, first)) return 0;
  fuzzAccepted();
  const std::string bytes1 = contentOf(first);
  auto again = sectionOf(bytes1, binary);
  FsSecClMem second;
  second.setBinary(binary);
  if (!roundTrip(*again, second)) std::abort();
  if (contentOf(second) != bytes1) std::abort();
  return 0;
}
