// Fuzz target of the I/O data entry's section reader. The first byte picks the encoding (bit 0
// binary). The rest is read as one entry; when that succeeds the entry is written, read again and
// written once more, and both writings must be equal. The entry then goes through the host's record
// and back, and must come out equal (unless a text holds a NUL, which the record cannot carry).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_accept.h"
#include "bo/bf/bo_io_data_entry.h"
#include "section_bytes.h"

namespace {

bool readEntry(const std::string& bytes, bool binary, BoIODataEntry& entry) {
  const std::unique_ptr<FsSecCl> section = fuzz::plainSectionOn(bytes, binary);
  *section >> entry;
  return section->getError() == FS_SEC_OK;
}

std::string writeEntry(const BoIODataEntry& entry, bool binary) {
  return fuzz::bytesWritten(binary, [&](FsSecCl& section) { section << entry; });
}

// The host's record holds zero-terminated texts: a text with a NUL inside cannot come back.
bool fitsTheRecord(const BoIODataEntry& entry) {
  auto plain = [](const String& text) { return std::strlen(text.chars()) == static_cast<size_t>(text.length()); };
  if (!plain(entry.m_name)) return false;
  for (const auto& [name, value] : entry.m_exceptions)
    if (!plain(name)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  BoIODataEntry first;
  if (!readEntry(input, binary, first)) return 0;
  fuzzAccepted();
  const std::string bytes1 = writeEntry(first, binary);
  BoIODataEntry second;
  fuzz::check(readEntry(bytes1, binary, second));
  fuzz::check(second == first);
  fuzz::check(writeEntry(second, binary) == bytes1);

  if (!fitsTheRecord(first)) return 0;
  ESIOData record{};
  fuzz::check(first.makeOutParam(&record) == S_OK);
  BoIODataEntry back;
  fuzz::check(back.setFromOutParam(&record) == S_OK);
  fuzz::check(back == first);
  return 0;
}
