// Fuzz target of a download's version check as the worker job reads it (frame_device_header.h):
// the project's stamps of a section kind and the system header of the object's file of the kind
// on the device. Byte 0: bits 0-2 the kind (header, units, system variables, configuration
// values, configuration structure, alarms, activation; 7 as 0), bit 3 the rest is the object's
// file of the kind that the device holds (else the device's reply to the header inquiry), bit
// 4 a big-endian device. Byte 1: the project's stamps that cannot be read (bit i: the i-th read
// of the kind). A header that cannot be read is reported through a message handler as the job
// reports it; the configuration kinds also read the values header by path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "base/cm/msg_handler.h"
#include "bo/boframe/frame/frame_device_header.h"
#include "fuzz_accept.h"
#include "onl/YDBservice/ydb_contents.h"
#include "platform/com_runtime.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr WORD kObject = 0x21;
constexpr BYTE kFileInput = 0x08;
constexpr BYTE kBigDevice = 0x10;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Kind {
  DWORD kind;
  bool structurePart;
  BYTE type;
};

constexpr Kind kKinds[] = {
    {frame_header::kKindHeader, false, YDB_CFG_HEADER},    {frame_header::kKindUnits, false, YDB_UNITS},
    {frame_header::kKindSysVar, false, YDB_SYSVAR},        {frame_header::kKindConfig, false, YDB_CFGVAR},
    {frame_header::kKindConfig, true, YDB_CFGVAR_STRUCT},  {frame_header::kKindAlarms, false, YDB_ALMCFG},
    {frame_header::kKindActivation, false, YDB_ACTIVATION}, {frame_header::kKindHeader, false, YDB_CFG_HEADER},
};

// A project stamp of its own per kind and part, so that a stamp read into the wrong place shows.
CVersionStamp projectStamp(DWORD kind, bool structurePart) {
  QVX_VersionStamp stamp = g_stampNull;
  stamp.guid.Data1 = kind;
  stamp.guid.Data2 = structurePart ? 1 : 0;
  return CVersionStamp(stamp);
}

// The project's stamps of the kind; the reads the mask names fail. Every stamp read lands in
// its own place, the others stay invalid, and the read fails exactly when a failed read was asked.
void readLocal(DWORD kind, BYTE failing) {
  int reads = 0;
  bool failed = false;
  frame_header::LocalStamps local;
  const bool ok = frame_header::readLocalStamps(kind, local, [&](DWORD entryKind, bool structurePart) {
    const bool fails = reads < 8 && (failing & (1u << reads)) != 0;
    ++reads;
    failed = failed || fails;
    return fails ? CVersionStamp(g_stampInvalid) : projectStamp(entryKind, structurePart);
  });
  check(ok == !failed);
  const CVersionStamp* placed[] = {&local.header, &local.activation, &local.units, &local.sysVar,
                                   &local.cfgValues, &local.cfgStruct, &local.alarms};
  const Kind owners[] = {{frame_header::kKindHeader, false, 0},     {frame_header::kKindActivation, false, 0},
                         {frame_header::kKindUnits, false, 0},      {frame_header::kKindSysVar, false, 0},
                         {frame_header::kKindConfig, false, 0},     {frame_header::kKindConfig, true, 0},
                         {frame_header::kKindAlarms, false, 0}};
  for (size_t i = 0; i < std::size(placed); ++i) {
    const bool valid = !(*placed[i] == CVersionStamp(g_stampInvalid));
    check(!valid || *placed[i] == projectStamp(owners[i].kind, owners[i].structurePart));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size < 2) return 0;
  const uint8_t head = data[0];
  const Kind& kind = kKinds[head & 7];
  readLocal(kind.kind, data[1]);
  const std::vector<BYTE> bytes(data + 2, data + size);
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  device->setRemoteEndian((head & kBigDevice) != 0 ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
  const bool file = (head & kFileInput) != 0;
  if (file) device->writeFile(testhost::CHostDevice::objectFilePath(kObject, kind.type), bytes);

  ConfigTOStream stream(static_cast<IJ6Online*>(device.p));
  stream.setObjLogAddr(CLogAddr(3, kObject));
  CVersionStamp deviceStamp(g_stampInvalid);
  YdbFileRefList deviceList;
  if (!file) device->answerNextWith(bytes);
  if (frame_header::readDeviceHeader(stream, kind.type, deviceStamp, deviceList)) {
    fuzzAccepted();
  } else {
    CmMessageHandler handler;
    stream.reportLastError(&handler, nullptr);
  }
  if (kind.kind != frame_header::kKindConfig) return 0;
  // The values header, read by path.
  if (file) {
    device->writeFile(testhost::CHostDevice::objectFilePath(kObject, YDB_CFGVAR), bytes);
  } else {
    device->answerNextWith(bytes);
  }
  ConfigTOStream values(static_cast<IJ6Online*>(device.p));
  values.setObjLogAddr(CLogAddr(3, kObject));
  CVersionStamp valuesStamp(g_stampInvalid);
  YdbFileRefList valuesList;
  frame_header::readValuesHeader(values, valuesStamp, valuesList);
  return 0;
}
