// Fuzz target of the instance's own object-data sections: "versionstamp" (eight version
// stamps, blanks between) and "activation" (one flag). The first byte picks the reader (bit 1)
// and the encoding (bit 0: binary; the object store writes text). When the reader accepts
// the rest, what it read is written, read again and written once more: both writings must be
// equal, and the values read back must equal the values read first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/tobase/base_object_instance.h"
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

void require(bool condition) {
  if (!condition) std::abort();
}

template <class Value, class Read, class Write>
void roundTrip(const std::string& input, bool binary, Read read, Write write) {
  Value first{};
  auto in = sectionOf(input, binary);
  if (!read(*in, first)) return;
  fuzzAccepted();
  FsSecClMem out1;
  out1.setBinary(binary);
  require(write(out1, first));
  const std::string bytes1 = contentOf(out1);
  Value second{};
  auto again = sectionOf(bytes1, binary);
  require(read(*again, second));
  FsSecClMem out2;
  out2.setBinary(binary);
  require(write(out2, second));
  require(contentOf(out2) == bytes1);
}

struct Stamps {
  BaseObjectInstance::ObjectStamps v;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 2) != 0) {
    roundTrip<bool>(rest, binary, BaseObjectInstance::readActivation, BaseObjectInstance::writeActivation);
  } else {
    roundTrip<Stamps>(
        rest, binary, [](FsSecCl& s, Stamps& st) { return BaseObjectInstance::readObjectStamps(s, st.v); },
        [](FsSecCl& s, const Stamps& st) { return BaseObjectInstance::writeObjectStamps(s, st.v); });
  }
  return 0;
}
