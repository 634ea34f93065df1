// Fuzz target of two small records of object storages: the trace condition of an object file
// and the module-version section "mod_ver". The first byte picks the record (bit 1: module
// version, else trace condition) and, for the trace condition, the encoding (bit 0 binary).
//
// A trace condition that reads is written, read again and written once more: the records and
// both writings must be equal. In the text encoding it is also read through an object file.
// The module-version update must leave a section it cannot read unchanged, otherwise make it
// begin with the framework's text while keeping everything behind the old text, and a second
// update must change nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_fileman.h"
#include "base/fs/fs_names.h"
#include "base/fs/fs_seman.h"
#include "base/fs/obj/fs_objfile.h"
#include "co/settings/module_version.h"
#include "platform/guid.h"
#include "section_bytes.h"

namespace {

using fuzz::check;

CComPtr<IStorage> memStorage() {
  CComPtr<IStorage> storage;
  check(FsFileMan::createMemStorage(&storage.p));
  return storage;
}

void putSection(FsSectMan& sections, const char* name, const std::string& bytes) {
  FsSecCl* s = nullptr;
  check(sections.OpenSect(name, s, FS_OPEN_CREATE) == FS_OK);
  if (!bytes.empty()) s->writeBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  check(sections.CloseSect(s) == FS_OK);
}

std::string sectionBytes(FsSectMan& sections, const char* name) {
  FsSecCl* s = nullptr;
  check(sections.OpenSect(name, s, 0) == FS_OK);
  const std::string bytes = fuzz::bytesOf(*s);
  check(sections.CloseSect(s) == FS_OK);
  return bytes;
}

// ---- trace condition

bool sameCondition(const FsTraceCondition& a, const FsTraceCondition& b) {
  for (int i = 0; i < 4; ++i)
    if (!(a.ids[i] == b.ids[i])) return false;
  for (int i = 0; i < 3; ++i)
    if (a.numbers[i] != b.numbers[i]) return false;
  return a.version == b.version;
}

bool readCondition(const std::string& bytes, bool binary, FsTraceCondition& c) {
  auto s = fuzz::sectionOn<FsSecCl>(bytes, binary);
  *s >> c;
  return s->getError() == FS_SEC_OK;
}

std::string writeCondition(const FsTraceCondition& c, bool binary) {
  auto s = fuzz::sectionOn<FsSecCl>("", binary);
  *s << c;
  return fuzz::bytesOf(*s);
}

class MemObjFile : public FsObjFileBase {
 public:
  explicit MemObjFile(IStorage* storage) : FsSectMan(storage) {}
};

void traceCondition(const std::string& bytes, bool binary) {
  if (!binary) {
    MemObjFile file(memStorage());
    putSection(file, g_sect_trace_condition, bytes);
    FsTraceCondition c;
    file.readTraceCondition(c);
  }
  FsTraceCondition first;
  if (!readCondition(bytes, binary, first)) return;
  fuzzAccepted();
  const std::string written = writeCondition(first, binary);
  FsTraceCondition second;
  check(readCondition(written, binary, second) && sameCondition(first, second));
  check(writeCondition(second, binary) == written);
}

// ---- module version

// The bytes behind the first counted text, or false when that text cannot be read.
bool restAfterText(const std::string& bytes, String& text, std::string& rest) {
  auto s = fuzz::sectionOn<FsSecCl>(bytes, false);
  *s >> text;
  if (s->getError() != FS_SEC_OK) return false;
  rest = bytes.substr(s->position());
  return true;
}

void moduleVersion(const std::string& bytes) {
  FsSectMan sections(memStorage());
  putSection(sections, g_sect_mod_ver, bytes);
  const DWORD result = updateModuleVersionSection(sections);
  const std::string after = sectionBytes(sections, g_sect_mod_ver);
  String oldText;
  std::string oldRest;
  if (!bytes.empty() && !restAfterText(bytes, oldText, oldRest)) {
    check(result == MODVER_READ_FAILED && after == bytes);
    return;
  }
  check(result == 0);
  fuzzAccepted();
  String newText;
  std::string newRest;
  check(restAfterText(after, newText, newRest) && newText == kModuleVersionText && newRest == oldRest);
  check(updateModuleVersionSection(sections) == 0 && sectionBytes(sections, g_sect_mod_ver) == after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 2) != 0)
    moduleVersion(bytes);
  else
    traceCondition(bytes, (data[0] & 1) != 0);
  return 0;
}
