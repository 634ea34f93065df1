// Fuzz target of the type-description sections that the type data part reads beside the
// variable, symbol, boot-function and alarm tables: "connectors" (text or binary), "errmsg"
// (text only) and "almstr" (text or binary). The first byte picks the reader (bits 1 and up,
// modulo the number of readers) and the encoding (bit 0: binary). When the reader accepts the
// rest, what it read is written, read again and written once more: both writings must be equal.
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
#include "bo/alc/alarm_type_cont.h"
#include "bo/alm/err_msg_cont.h"
#include "bo/cn/con_props_section.h"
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

struct Reader {
  bool textOnly;
  // Reads from `in` and writes what it read to `out`; false when the reader refused.
  std::function<bool(FsSecCl& in, FsSecCl& out)> roundTrip;
};

const Reader kReaders[] = {
    {false,
     [](FsSecCl& in, FsSecCl& out) {
       CBoConTypeCont table;
       if (!loadConnectorProps(in, table)) return false;
       require(saveConnectorProps(out, table));
       return true;
     }},
    {true,
     [](FsSecCl& in, FsSecCl& out) {
       CBoErrorMsgCont messages(String(), true);
       if (!messages.loadErrMsg(in)) return false;
       require(messages.saveErrMsg(out));
       return true;
     }},
    {false,
     [](FsSecCl& in, FsSecCl& out) {
       CBoAlmTypeCont types;
       if (!types.loadStringTable(in)) return false;
       require(types.saveStringTable(out));
       return true;
     }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Reader& reader = kReaders[(data[0] >> 1) % std::size(kReaders)];
  const bool binary = (data[0] & 1) != 0 && !reader.textOnly;
  auto in = sectionOf(std::string(reinterpret_cast<const char*>(data + 1), size - 1), binary);
  FsSecClMem first;
  first.setBinary(binary);
  if (!reader.roundTrip(*in, first)) return 0;
  fuzzAccepted();
  const std::string bytes1 = contentOf(first);
  auto again = sectionOf(bytes1, binary);
  FsSecClMem second;
  second.setBinary(binary);
  require(reader.roundTrip(*again, second));
  require(contentOf(second) == bytes1);
  return 0;
}
