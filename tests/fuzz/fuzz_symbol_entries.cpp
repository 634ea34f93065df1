// Fuzz target of the symbol-entry bodies. The first byte picks the reader: bit 0 binary
// encoding, bit 1 the text-stream form instead of the section stream. The rest is read as the
// entry table reads one entry: the kind word (kind | version << 16), then the body of a
// default entry of that kind. A kind outside 1..21 creates nothing. When the body reads
// without error, the entry is written, read again into a fresh entry and written once more:
// both writings and both dumps must be equal. A damaged body must only leave the error in the
// stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "platform/com_ptr.h"

namespace {

CComPtr<IStream> streamOf(const std::string& bytes) {
  CComPtr<IStream> s;
  FsStream::create(&s.p);
  ULONG n = 0;
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
  return s;
}

std::string writeEntry(const StSyBaseSymbEntry& e, LONG version, bool binary) {
  FsSecClMem s;
  s.setBinary(binary);
  e.write(s, version);
  if (s.getError() != FS_SEC_OK || !s.flush()) std::abort();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

std::string dumpOf(const StSyBaseSymbEntry& e) {
  std::ostringstream os;
  e.dump(os);
  return os.str();
}

void splitKindWord(LONG word, LONG& kind, LONG& version) {
  kind = static_cast<LONG>(static_cast<ULONG>(word) & 0xFFFF);
  version = static_cast<LONG>(static_cast<ULONG>(word) >> 16);
}

void sectionRoundTrip(const std::string& input, bool binary) {
  CComPtr<IStream> stream = streamOf(input);
  FsSecCl s(stream);
  s.setBinary(binary);
  LONG word = 0;
  s >> word;
  LONG kind = 0, version = 0;
  splitKindWord(word, kind, version);
  StSymbEntryPtr first = stCreateSymbEntry(kind);
  if (s.getError() != FS_SEC_OK || !first) return;
  first->read(s, version);
  std::string dump = dumpOf(*first);
  if (s.getError() != FS_SEC_OK) return;
  fuzzAccepted();

  std::string bytes1 = writeEntry(*first, version, binary);
  CComPtr<IStream> again = streamOf(bytes1);
  FsSecCl s2(again);
  s2.setBinary(binary);
  StSymbEntryPtr second = stCreateSymbEntry(kind);
  second->read(s2, version);
  if (s2.getError() != FS_SEC_OK) std::abort();
  if (writeEntry(*second, version, binary) != bytes1 || dumpOf(*second) != dump) std::abort();
}

void textRoundTrip(const std::string& input) {
  std::istringstream in(input);
  long long word = 0;
  if (!(in >> word)) return;
  LONG kind = 0, version = 0;
  splitKindWord(static_cast<LONG>(word), kind, version);
  StSymbEntryPtr first = stCreateSymbEntry(kind);
  if (!first) return;
  first->read(in, version);
  if (in.fail()) return;
  fuzzAccepted();
  std::ostringstream out1;
  first->write(out1, version);
  std::istringstream again(out1.str());
  StSymbEntryPtr second = stCreateSymbEntry(kind);
  second->read(again, version);
  std::ostringstream out2;
  second->write(out2, version);
  if (again.fail() || out2.str() != out1.str() || dumpOf(*second) != dumpOf(*first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 2) != 0) {
    textRoundTrip(input);
  } else {
    sectionRoundTrip(input, (data[0] & 1) != 0);
  }
  return 0;
}
