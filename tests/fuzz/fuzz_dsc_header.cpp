// Fuzz target of the type-description header. The first byte picks the encoding (bit 0
// binary); the rest is read as the header record from a section and, in a memory compound
// file, as section "header" through readHeader with the stamp check. A record that reads
// without error is written, read again and written once more: the records and both writings
// must be equal. No count read from the bytes may allocate more than the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_dsc.h"
#include "base/fs/fs_fileman.h"
#include "base/fs/fs_mem.h"
#include "base/fs/fs_names.h"
#include "platform/com_ptr.h"

namespace {

CComPtr<IStream> streamOf(const void* data, size_t size) {
  CComPtr<IStream> s;
  FsStream::create(&s.p);
  ULONG n = 0;
  if (size > 0) s->Write(data, static_cast<ULONG>(size), &n);
  return s;
}

bool readRecord(const void* data, size_t size, bool binary, FsDscHeader& h) {
  CComPtr<IStream> stream = streamOf(data, size);
  FsSecCl s(stream);
  s.setBinary(binary);
  s >> h;
  return s.getError() == FS_SEC_OK;
}

std::string writeRecord(const FsDscHeader& h, bool binary) {
  FsSecClMem s;
  s.setBinary(binary);
  s << h;
  if (s.getError() != FS_SEC_OK || !s.flush()) std::abort();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

// A description access on a compound file in memory.
class MemDsc : public FsDsc {
 public:
  explicit MemDsc(IStorage* storage) : FsSectMan(storage) {}
};

void readThroughFile(const uint8_t* data, size_t size) {
  IStorage* raw = nullptr;
  if (!FsFileMan::createMemStorage(&raw)) std::abort();
  MemDsc dsc(raw);
  raw->Release();
  FsSecCl* s = nullptr;
  if (dsc.OpenSect(g_sect_header, s, FS_OPEN_CREATE) != FS_OK) std::abort();
  if (size > 0) s->writeBytes(data, static_cast<DWORD>(size));
  if (dsc.closeSect(g_sect_header) != FS_OK) std::abort();
  FsDscHeader h;
  if (dsc.readHeader(&h) == FS_OK) dsc.isOwnStamp(h.fileStamp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  if (!binary) readThroughFile(data + 1, size - 1);
  FsDscHeader first;
  if (!readRecord(data + 1, size - 1, binary, first)) return 0;
  fuzzAccepted();
  const std::string bytes1 = writeRecord(first, binary);
  FsDscHeader second;
  if (!readRecord(bytes1.data(), bytes1.size(), binary, second) || !(second == first)) std::abort();
  if (writeRecord(second, binary) != bytes1) std::abort();
  return 0;
}
