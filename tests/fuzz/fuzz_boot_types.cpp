// Fuzz target of the "boot" section of a type-description file. The bytes are read as the
// section's text; what loads is written, read and written again: both writings must be equal.
// A failed load must leave the container empty. No count read from the bytes may allocate
// more than the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "platform/com_ptr.h"

namespace {

class UsableTypCont : public CBfBootFktTypCont {
 public:
  UsableTypCont() : CBfBootFktTypCont(&m_table) {}
  LONG status() const override { return 0; }

 private:
  CBfSymbTable* m_table = nullptr;
};

CComPtr<IStream> streamOf(const void* data, size_t size) {
  CComPtr<IStream> s;
  FsStream::create(&s.p);
  ULONG n = 0;
  if (size > 0) s->Write(data, static_cast<ULONG>(size), &n);
  return s;
}

std::string save(const CBfBootFktTypCont& cont) {
  CComPtr<IStream> stream = streamOf(nullptr, 0);
  FsSecCl s;
  s.attach(stream, 1);
  if (!cont.saveBfTypCont(s) || !s.flush()) std::abort();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

// Loads the bytes; the saved form when they load, else empty.
std::string loadAndSave(const void* data, size_t size, bool mustLoad) {
  CComPtr<IStream> stream = streamOf(data, size);
  FsSecCl s;
  s.attach(stream, 0);
  UsableTypCont cont;
  if (!cont.loadBfTypCont(s)) {
    if (mustLoad || !cont.types().empty() || !cont.addresses().empty()) std::abort();
    return {};
  }
  return save(cont);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes1 = loadAndSave(data, size, false);
  if (bytes1.empty()) return 0;
  fuzzAccepted();
  const std::string bytes2 = loadAndSave(bytes1.data(), bytes1.size(), true);
  if (bytes1 != bytes2) std::abort();
  return 0;
}
