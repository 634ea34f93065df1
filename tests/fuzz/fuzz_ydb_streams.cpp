// Fuzz target of the runtime-database readers. The first byte picks the reading: even, the
// rest is a device's reply to a system-header inquiry, to a header read by path and to a
// remote-file command, read by the configuration accessor; odd, the rest is a runtime-database
// file of an object that the device double holds and answers inquiries and header reads from,
// and that the section and record readers walk. No reader may crash, leak, loop or allocate
// more than the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "onl/YDBservice/config_to_stream.h"
#include "platform/com_runtime.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr WORD kObject = 0x21;

void readAsReply(testhost::CHostDevice* device, const std::vector<BYTE>& bytes) {
  ConfigTOStream stream(static_cast<IJ6Online*>(device));
  stream.setObjLogAddr(CLogAddr(3, kObject));
  QVX_VersionStamp stamp{};
  YdbFileRefList files;
  device->answerNextWith(bytes);
  stream.getTOSysHeader(YDB_CAM, stamp, files);
  device->answerNextWith(bytes);
  stream.getTOSysHeader(YDB_UNITS, stamp, files);
  stream.setYDBType(YDB_CFGVAR);
  device->answerNextWith(bytes);
  stream.uploadTOSysHeader(true, stamp, files);
}

void readAsFile(testhost::CHostDevice* device, const std::vector<BYTE>& bytes) {
  for (BYTE type : {YDB_UNITS, YDB_CFGVAR})
    device->writeFile(testhost::CHostDevice::objectFilePath(kObject, type), bytes);
  ConfigTOStream stream(static_cast<IJ6Online*>(device));
  stream.setObjLogAddr(CLogAddr(3, kObject));
  QVX_VersionStamp stamp{};
  YdbFileRefList files;
  stream.getTOSysHeader(YDB_UNITS, stamp, files);
  stream.setYDBType(YDB_CFGVAR);
  stream.uploadTOSysHeader(true, stamp, files);

  // The same bytes as a container walked section by section.
  CComPtr<testhost::CHostYDBContainer> container = testhost::make<testhost::CHostYDBContainer>();
  container->setRawData(static_cast<DWORD>(bytes.size()), bytes.data());
  YDB_Contents walker;
  if (!walker.attachYDB(static_cast<IJ6YDB*>(container.p))) return;
  Ydb_SectionHeader header;
  const auto total = static_cast<DWORD>(bytes.size());
  while (walker.GetNextDataSectionHdr(header, total) && walker.SkipData(header.length, total)) {
  }
  container->commit();
  walker.attachYDB(static_cast<IJ6YDB*>(container.p));
  walker.GetDataSectionHdr(1, true);
  Ydb_RecordHeader record;
  Ydb_SysHeader sysHeader;
  *walker.stream() >> record >> sysHeader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size == 0) return 0;
  const std::vector<BYTE> bytes(data + 1, data + size);
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  if ((data[0] & 1) == 0)
    readAsReply(device, bytes);
  else
    readAsFile(device, bytes);
  return 0;
}
