// Fuzz target of the remote file access's reading of the device's replies (RemFileAccess). Byte
// 0 bit 0 makes the device big-endian; the rest is the reply container's bytes, with which the
// device answers each command once: the response text of the file commands, the data of a file
// read, of a segmented read (whose further segments the device serves itself) and of a folder
// listing. No reply may crash the reader, make it loop or write more than the reply holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "onl/YDBservice/rem_file_access.h"
#include "platform/com_runtime.h"
#include "platform/storage.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr char kFile[] = "A:\\USER\\FILE.DAT";
constexpr char kOther[] = "A:\\USER\\OTHER.DAT";
constexpr char kFolder[] = "A:\\USER";
constexpr DWORD kSegmentSize = 512;

void check(bool ok) {
  if (!ok) std::abort();
}

ULONGLONG sizeOf(IStream* stream) {
  STATSTG stat{};
  return SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : 0;
}

// The command's answer is the reply; what the command reads must fit into the reply.
template <class Command>
bool answered(testhost::CHostDevice* device, const std::vector<BYTE>& reply, Command&& command) {
  device->answerNextWith(reply, "sendSync");
  RemFileAccess files(static_cast<IJ6Online*>(device));
  CComPtr<IStream> output;
  check(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &output)));
  const bool ok = command(files, output.p);
  check(sizeOf(output) <= reply.size() + 1);  // a listing ends with a zero byte of its own
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size == 0) return 0;
  const std::vector<BYTE> reply(data + 1, data + size);
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  device->setRemoteEndian((data[0] & 1) != 0 ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
  const String file(kFile);
  const String other(kOther);
  const String folder(kFolder);
  const bool read = answered(device, reply, [&](RemFileAccess& f, IStream* out) { return f.ReadFile(file, out); });
  const bool deleted = answered(device, reply, [&](RemFileAccess& f, IStream*) { return f.DelFile(file); });
  answered(device, reply, [&](RemFileAccess& f, IStream*) { return f.MoveFile(file, other); });
  answered(device, reply, [&](RemFileAccess& f, IStream*) { return f.CopyFile(file, other); });
  answered(device, reply, [&](RemFileAccess& f, IStream*) { return f.RemoveDirRec(folder); });
  answered(device, reply, [&](RemFileAccess& f, IStream*) {
    bool supported = false;
    return f.SetSegSize(kSegmentSize, supported);
  });
  answered(device, reply, [&](RemFileAccess& f, IStream* out) { return f.ReadFileSeg(file, out); });
  answered(device, reply, [&](RemFileAccess& f, IStream* out) { return f.Dir(folder, out); });
  answered(device, reply, [&](RemFileAccess& f, IStream*) { return f.Ram2Rom(0); });
  if (read || deleted) fuzzAccepted();
  return 0;
}
