// Fuzz target of the boot-telegram section. The first byte picks the encoding (bit 0 binary);
// the rest is read as a telegram section. What reads without failure is written again, read
// and written once more: both writings must be equal, and every value must answer exactly the
// getter of its type. No count read from the bytes may allocate more than the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_boottel.h"
#include "base/fs/fs_mem.h"
#include "platform/com_ptr.h"

namespace {

CComPtr<IStream> streamOf(const void* data, size_t size) {
  CComPtr<IStream> s;
  FsStream::create(&s.p);
  ULONG n = 0;
  if (size > 0) s->Write(data, static_cast<ULONG>(size), &n);
  return s;
}

// Writes the list read over the section's own bytes and returns them.
std::string rewrite(FsSecBootTels& s) {
  s.setModified(true);
  if (s.write() != FS_OK || !s.flush()) std::abort();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

void checkGetters(CTelConstVal& v) {
  char c;
  signed char sc;
  BYTE uc;
  SHORT sh;
  USHORT ush;
  LONG l;
  ULONG ul;
  float f;
  double d;
  String text;
  const LONG answers[] = {v.getSChar(sc), v.getChar(c),   v.getShort(sh),   v.getLong(l),
                          v.getUChar(uc), v.getUShort(ush), v.getULong(ul), v.getFloat(f),
                          v.getDouble(d), v.getString(text), v.getString2(text)};
  for (LONG type = 0; type < 11; ++type) {
    if ((answers[type] == 0) != (type == v.getType())) std::abort();
  }
}

std::string readAndRewrite(const void* data, size_t size, bool binary, bool mustRead) {
  CComPtr<IStream> stream = streamOf(data, size);
  FsSecBootTels s(stream);
  s.setBinary(binary);
  if (s.read() != FS_OK) {
    if (mustRead) std::abort();
    return {};
  }
  for (FsBootTel* t = s.getNextTel(true); t != nullptr; t = s.getNextTel(false)) {
    for (CTelConstVal* v = t->getNextVal(true); v != nullptr; v = t->getNextVal(false)) checkGetters(*v);
  }
  return rewrite(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string bytes1 = readAndRewrite(data + 1, size - 1, binary, false);
  if (bytes1.empty()) return 0;
  fuzzAccepted();
  const std::string bytes2 = readAndRewrite(bytes1.data(), bytes1.size(), binary, true);
  if (bytes1 != bytes2) std::abort();
  return 0;
}
