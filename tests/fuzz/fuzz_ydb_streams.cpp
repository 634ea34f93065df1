// Fuzz target of the runtime-database readers. The first byte picks the reading: even, the
// rest is a device's reply to a system-header inquiry, to a header read by path, to a
// remote-file command, to activations, configuration-data requests, upload inquiries, object,
// connection and machine queries and requests, read by the configuration stream and the object
// loader, and to the system-header reads of several files at once; odd, the rest is a
// runtime-database file of an object (also its alarm file and the loader's creation and
// connection files) that the device double holds and answers inquiries, header reads and file
// reads from, uploaded in both ways, and that, read from a file medium, the section and record
// readers walk, and the header of the section after the walk read as the reader takes it up.
// No reader may crash, leak, loop or allocate more than the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "fuzz_input_file.h"
#include "onl/YDBservice/config_loader.h"
#include "onl/YDBservice/config_to_stream.h"
#include "onl/YDBservice/ydb_file_service.h"
#include "platform/com_runtime.h"
#include "platform/storage.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr WORD kObject = 0x21;
constexpr char kMediumFile[] = "file.ydb";

void check(bool ok) {
  if (!ok) std::abort();
}

// An SVS section of two records, the template of the file upload.
struct FuzzSvsSection {
  FuzzSvsSection() {
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    section.attach(stream, 1);
    section.setBinary(true);
    FsSecDataValue record;
    record.type = 8;
    record.address = 0x00050002;
    record.size = 1;
    record.setFloat(1.0f);
    section.writeValue(record);
    record.type = 5;
    record.size = 2;
    record.setULong(7);
    section.writeValue(record);
    section.flush();
  }
  CComPtr<IStream> stream;
  FsSecData section;
};

// The alarms of the object's alarm file against two alarm types.
void uploadAlarms(ConfigTOStream& stream, DWORD mode) {
  YdbAlarmConfig config;
  config.count = 2;
  const YdbAlarmTranslation table{{1, 1}, {2, 2}, {3, 0xFF}, {4, 0x0102}};
  YdbAlarmTypes types;
  types[5] = YdbAlarmTypeInfo{{4}, {1}, {2}, {3}, {{0, 0}}, {{1, 0}}, {{0, {4}}}, {{1, {1, 2}}}};
  types[7] = YdbAlarmTypeInfo{{4, 1}, {1, 2}, {2}, {3}, {{2, 0}}, {}, {{2, {1}}}, {}};
  stream.getAlarmConfig(config, table, types, mode);
}

// Every upload of the object in the mode.
void uploadAll(ConfigTOStream& stream, DWORD mode) {
  LONG first = 0;
  LONG second = 0;
  stream.getHeader(first, second, mode);
  YdbUnitInfoList units;
  YdbUnitPairMap pairs;
  stream.getUnitTabel(units, pairs, mode);
  FuzzSvsSection svs;
  QVX_VersionStamp stamp{};
  stream.getSVSDataSection(svs.section, mode, &stamp, &stamp);
  bool active = false;
  stream.getMachineCfg(active, mode);
  uploadAlarms(stream, mode);
}

// The telegrams of the object's configuration file on a template of two telegrams.
void uploadTelegrams(ConfigTOStream& stream) {
  FsSecBootTels templ;
  FsBootTel* tel = templ.addTel(0x0105, 1);
  tel->addVal(TEL_UCHAR);
  tel->addVal(TEL_STRING);
  tel->addVal(TEL_STRING2);
  templ.addTel(0x0200, 2)->addVal(TEL_DOUBLE);
  FsSecBootTels out;
  stream.setYDBType(YDB_CFGVAR_STRUCT);
  stream.getConfigData(out, templ);
}

void queryObjects(IJ6Online* online) {
  ConfigLoader loader(online);
  ConfigLoaderIdentity identity{CLogAddr(3, kObject), GUID{}, 0};
  ConfigLoaderObject found;
  bool exists = false;
  loader.existTO(identity, found, exists);
  std::vector<ConfigLoaderObject> objects;
  loader.getTOList(objects);
}

// The connection, machine and request queries, each answered with the bytes.
void queryLoader(testhost::CHostDevice* device, const std::vector<BYTE>& bytes) {
  ConfigLoader loader(static_cast<IJ6Online*>(device));
  const ConfigLoaderIdentity identity{CLogAddr(3, kObject), GUID{}, 0};
  std::vector<ConfigLoaderConnection> connections;
  device->answerNextWith(bytes);
  loader.getTOConnections(connections);
  bool found = false;
  device->answerNextWith(bytes);
  loader.existTOConnection(identity, identity, found);
  std::vector<ConfigLoaderMachine> machines;
  device->answerNextWith(bytes);
  loader.getMachineCfg(machines);
  device->answerNextWith(bytes);
  loader.sendEmptyRequest();
}

// The loader files read by path: device info lists and the version section. True when a device
// info list read.
bool readLoaderFiles(IJ6Online* online) {
  bool read = false;
  for (BYTE type : {YDB_CREATION, YDB_CONNECT}) {
    ConfigLoader loader(online);
    loader.setYDBType(type);
    std::vector<ConfigLoaderDeviceInfo> list;
    if (loader.getRemoteData(list)) read = true;
    QVX_VersionStamp stamps[3]{};
    bool found = false;
    loader.getRemoteData(stamps[0], stamps[1], stamps[2], found);
  }
  ConfigLoader loader(online);
  const ConfigLoaderIdentity identity{CLogAddr(3, kObject), GUID{}, 0};
  std::vector<ConfigLoaderConnection> connections;
  loader.getTOConnections(connections);
  bool found = false;
  loader.existTOConnection(identity, identity, found);
  return read;
}

void readAsActivationReplies(testhost::CHostDevice* device, const std::vector<BYTE>& bytes) {
  for (DWORD phase : {0u, 3u, 4u}) {
    ConfigTOStream stream(static_cast<IJ6Online*>(device));
    stream.setObjLogAddr(CLogAddr(3, kObject));
    stream.setTOSysHeader(YDB_ACTIVATE, QVX_VersionStamp{}, {});
    device->answerNextWith(bytes);
    stream.activateConfig(phase, nullptr, nullptr);
  }
  ConfigTOStream stream(static_cast<IJ6Online*>(device));
  stream.setObjLogAddr(CLogAddr(3, kObject));
  device->answerNextWith(bytes);
  stream.ConfigData(ConfigTOStream::CFGDATA_ACTIVATE);
  device->answerNextWith(bytes);
  uploadAll(stream, ConfigTOStream::kUploadOnline);
  device->answerNextWith(bytes);
  uploadTelegrams(stream);
  device->answerNextWith(bytes);
  queryObjects(static_cast<IJ6Online*>(device));
  queryLoader(device, bytes);
}

// The system headers of three of the object's files read at once.
void readSysHeaders(testhost::CHostDevice* device, const std::vector<BYTE>& bytes) {
  YDB_Contents contents(static_cast<IJ6Online*>(device));
  std::vector<YdbDeviceFile> files;
  for (BYTE type : {YDB_CFG_HEADER, YDB_UNITS, YDB_CFGVAR}) {
    YdbDeviceFile file;
    file.path = String(testhost::CHostDevice::objectFilePath(kObject, type).c_str());
    files.push_back(file);
  }
  device->answerNextWith(bytes);
  contents.getSysHeader(files);
}

void readAsReply(testhost::CHostDevice* device, const std::vector<BYTE>& bytes) {
  readAsActivationReplies(device, bytes);
  readSysHeaders(device, bytes);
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

// The file transport's read of the bytes, held as a file on the medium, into the container: it
// must hold exactly the file's bytes.
void uploadFromMedium(const std::vector<BYTE>& bytes, testhost::CHostYDBContainer* container) {
  fuzz_input::writeInput(kMediumFile, bytes.data(), bytes.size());
  const std::string folder = fuzz_input::scratch().str();
  YDBFileService files(String(folder.c_str()), kMediumFiles);
  check(files.isValid());
  files.SetPath(String(folder.c_str()));
  files.SetFileName(String(kMediumFile));
  check(files.UploadSync(container) == 0 && container->bytes() == bytes);
}

// True when the file begins with a system header the device's header read finds, or reads as a
// loader file.
bool readAsFile(testhost::CHostDevice* device, const std::vector<BYTE>& bytes) {
  for (BYTE type : {YDB_CFG_HEADER, YDB_UNITS, YDB_SYSVAR, YDB_ACTIVATION, YDB_CFGVAR_STRUCT, YDB_CFGVAR})
    device->writeFile(testhost::CHostDevice::objectFilePath(kObject, type), bytes);
  device->writeFile(testhost::CHostDevice::objectFilePath(kObject, YDB_ALMCFG), bytes);
  device->writeFile(testhost::CHostDevice::objectFilePath(0, YDB_CREATION), bytes);
  device->writeFile(testhost::CHostDevice::objectFilePath(0, YDB_CONNECT), bytes);
  ConfigTOStream stream(static_cast<IJ6Online*>(device));
  stream.setObjLogAddr(CLogAddr(3, kObject));
  uploadAll(stream, ConfigTOStream::kUploadFile);
  uploadAll(stream, ConfigTOStream::kUploadOnline);
  uploadTelegrams(stream);
  queryObjects(static_cast<IJ6Online*>(device));
  const bool loaderFile = readLoaderFiles(static_cast<IJ6Online*>(device));
  QVX_VersionStamp stamp{};
  YdbFileRefList files;
  const bool header = stream.getTOSysHeader(YDB_UNITS, stamp, files);
  stream.setYDBType(YDB_CFGVAR);
  stream.uploadTOSysHeader(true, stamp, files);

  // The same bytes as a file on a medium, uploaded into a container and walked section by section.
  CComPtr<testhost::CHostYDBContainer> container = testhost::make<testhost::CHostYDBContainer>();
  uploadFromMedium(bytes, container);
  YDB_Contents walker;
  if (!walker.attachYDB(static_cast<IJ6YDB*>(container.p))) return header;
  Ydb_SectionHeader section;
  const auto total = static_cast<DWORD>(bytes.size());
  while (walker.GetNextDataSectionHdr(section, total) && walker.SkipData(section.length, total)) {
  }
  container->commit();
  walker.attachYDB(static_cast<IJ6YDB*>(container.p));
  walker.GetDataSectionHdr(1, true);
  Ydb_RecordHeader record;
  Ydb_SysHeader sysHeader;
  *walker.stream() >> record >> sysHeader;
  walker.readNextSectionHdr(true);
  return header || loaderFile;
}

// Whether the bytes are whole sections, at least one: a reply or file of the device's format.
bool wholeSections(const std::vector<BYTE>& bytes) {
  CComPtr<testhost::CHostYDBContainer> container = testhost::make<testhost::CHostYDBContainer>();
  container->setRawData(static_cast<DWORD>(bytes.size()), bytes.data());
  YDB_Contents walker;
  if (!walker.attachYDB(static_cast<IJ6YDB*>(container.p))) return false;
  Ydb_SectionHeader header;
  const auto total = static_cast<DWORD>(bytes.size());
  int sections = 0;
  while (walker.GetNextDataSectionHdr(header, total) && walker.SkipData(header.length, total)) ++sections;
  DWORD at = 0;
  container->Seek(0, YDB_SEEK_CUR, &at);
  return sections > 0 && at == total && walker.stream()->good();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size == 0) return 0;
  const std::vector<BYTE> bytes(data + 1, data + size);
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  if ((data[0] & 1) == 0) {
    readAsReply(device, bytes);
    if (wholeSections(bytes)) fuzzAccepted();
  } else if (readAsFile(device, bytes)) {
    fuzzAccepted();
  }
  return 0;
}
