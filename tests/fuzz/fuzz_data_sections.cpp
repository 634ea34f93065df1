// Fuzz target of the data sections: the typed value records of "data" and "bss_seg" and the
// data description "unittoadrrefs". The first byte picks the encoding (bit 0 binary) and the
// reader (bit 1: data description, else value records). What reads to the end is written
// into a new section, read again and written once more: the readings must agree and both
// writings must be equal. Value records in the text encoding are also read as the "data"
// and "bss_seg" sections of an object file in memory.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "base/fs/fs_data.h"
#include "base/fs/fs_datadescr.h"
#include "base/fs/fs_fileman.h"
#include "base/fs/fs_names.h"
#include "base/fs/obj/fs_objfile.h"
#include "section_bytes.h"

namespace {

using fuzz::check;

// ---- value records

bool readRecords(const std::string& bytes, bool binary, std::vector<FsSecDataValue>& records) {
  auto section = fuzz::sectionOn<FsSecData>(bytes, binary, [] { return static_cast<FsSecData*>(FsSecData::create()); });
  LONG total = 0;
  return section->readAll(records, total) == 0;
}

std::string writeRecords(const std::vector<FsSecDataValue>& records, bool binary) {
  auto section = fuzz::sectionOn<FsSecData>("", binary, [] { return static_cast<FsSecData*>(FsSecData::create()); });
  for (const FsSecDataValue& r : records) check(!section->writeValue(r));
  return fuzz::bytesOf(*section);
}

bool sameRecords(const std::vector<FsSecDataValue>& a, const std::vector<FsSecDataValue>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].type != b[i].type || a[i].address != b[i].address || a[i].size != b[i].size) return false;
  return true;
}

// An object file whose sections live in a memory compound file.
class MemObjFile : public FsObjFileBase {
 public:
  explicit MemObjFile(IStorage* storage) : FsSectMan(storage) {}
};

void readThroughObjectFile(const std::string& bytes) {
  IStorage* raw = nullptr;
  check(FsFileMan::createMemStorage(&raw));
  MemObjFile file(raw);
  raw->Release();
  for (const char* name : {g_sect_data, g_sect_bss_seg}) {
    FsSecCl* s = nullptr;
    check(file.OpenSect(name, s, FS_OPEN_CREATE) == FS_OK);
    if (!bytes.empty()) s->writeBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
    check(file.CloseSect(s) == FS_OK);
  }
  for (FsSecData* section : {file.getDataSect(0), file.getBssSect(0)}) {
    check(section != nullptr);
    std::vector<FsSecDataValue> records;
    LONG total = 0;
    section->readAll(records, total);
  }
  check(file.closeDataSect() == FS_OK && file.closeBssSect() == FS_OK);
}

void valueRecords(const std::string& bytes, bool binary) {
  if (!binary) readThroughObjectFile(bytes);
  std::vector<FsSecDataValue> first;
  if (!readRecords(bytes, binary, first)) return;
  fuzzAccepted();
  const std::string written = writeRecords(first, binary);
  std::vector<FsSecDataValue> second;
  check(readRecords(written, binary, second) && sameRecords(first, second));
  check(writeRecords(second, binary) == written);
}

// ---- data description

struct Description {
  std::vector<ULONG> addresses;
  std::vector<std::pair<String, std::list<ULONG>>> entries;
  LONG count2 = 0;
};

bool readDescription(const std::string& bytes, bool binary, Description& d) {
  auto section = fuzz::sectionOn<FsSecDataDescr>(bytes, binary);
  ULONG count1 = 0;
  if (!section->begin(false, count1)) return false;
  // Every read consumes input or fails, so a count beyond the input ends on an error.
  for (ULONG i = 0; i < count1; ++i) {
    ULONG address = 0;
    if (!section->getAddr(address)) return false;
    d.addresses.push_back(address);
  }
  if (!section->beginDescr(d.count2)) return false;
  for (LONG i = 0; i < d.count2; ++i) {
    String name;
    std::list<ULONG> numbers;
    if (!section->getDescr(name, numbers)) return false;
    d.entries.emplace_back(name, numbers);
  }
  return !section->hasError();
}

std::string writeDescription(const Description& d, bool binary) {
  auto section = fuzz::sectionOn<FsSecDataDescr>("", binary);
  ULONG count1 = static_cast<ULONG>(d.addresses.size());
  check(section->begin(true, count1));
  for (ULONG address : d.addresses) check(section->addAddr(address));
  LONG count2 = d.count2;
  check(section->beginDescr(count2));
  for (const auto& [name, numbers] : d.entries) check(section->addDescr(name, numbers));
  return fuzz::bytesOf(*section);
}

void dataDescription(const std::string& bytes, bool binary) {
  Description first;
  if (!readDescription(bytes, binary, first)) return;
  fuzzAccepted();
  const std::string written = writeDescription(first, binary);
  Description second;
  check(readDescription(written, binary, second));
  check(second.addresses == first.addresses && second.entries == first.entries &&
        (second.count2 == first.count2 || (first.count2 <= 0 && second.count2 <= 0)));
  check(writeDescription(second, binary) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 2) != 0)
    dataDescription(bytes, binary);
  else
    valueRecords(bytes, binary);
  return 0;
}
