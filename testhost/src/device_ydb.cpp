// The device double's runtime-database service: requests arrive as containers, the device
// keeps its files at their device paths and answers into the same container.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/combstr.h"
#include "device_bytes.h"
#include "file_in_place.h"
#include "platform/sync.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/device_file_time.h"

namespace testhost {

namespace {

// Header values of the requests the device serves.
constexpr DWORD kInquiryService = 17;
constexpr WORD kInquirySection = 0x0200;
constexpr WORD kInquiryRecord = 0xFF00;
// The record word of the configuration upload's inquiries.
constexpr WORD kDataInquiryRecord = 0xFFFF;
constexpr DWORD kRemoteFileService = 0;
constexpr WORD kRemoteFileKind = 5;
constexpr WORD kRemoteFileRamSection = 0x0200;
constexpr WORD kDownloadReplySection = 0x0100;
constexpr WORD kReplySection = 1;
constexpr DWORD kSectionHeaderSize = 8;
constexpr BYTE kCamType = 153;
constexpr BYTE kActivateType = 152;
// The start activation ("actbegin.ydb") opens an object's download, also its first one.
constexpr WORD kActivateStartSection = 0x0300;
constexpr BYTE kCreationType = 145;
constexpr WORD kCreationSection = 0xC100;
constexpr BYTE kConnectType = 146;
constexpr WORD kConnectionSection = 0xC200;
constexpr BYTE kHeaderType = 147;
constexpr BYTE kMachinesType = 155;
constexpr BYTE kConfigValuesType = 200;
constexpr WORD kMachineBitSection = 0x2100;
constexpr DWORD kCfgDataService = 19;
constexpr WORD kMachineListSection = 0xCD00;
constexpr DWORD kRequestService = 128;
// Data block kinds of the creation file: a creation record, a destruction.
constexpr WORD kDestructionKind = 2;
// Offsets of a record's object address inside its data block: a creation record has its two
// stamps first, a destruction starts with the address.
constexpr size_t kCreationAddressAt = 10 + 2 * 20;
constexpr size_t kDestructionAddressAt = 10;
constexpr size_t kAddressSize = 4;
// The data block in front of a configuration-data request's object number: value, kind, length.
constexpr size_t kDataBlockHeaderSize = 10;
constexpr char kRuntimeFolder[] = "A:\\RT_DIR\\";
constexpr char kRfaOk[] = "RFA_OK";
constexpr char kRfaError[] = "RFA_ERROR: ";
// Largest offset of "wr_guid_offs" the device takes.
constexpr size_t kMaxSegmentOffset = 0x10000000;

struct TypeFile {
  BYTE type;
  const char* name;
  bool perObject;  // in the object's configuration folder
  bool addressInHeader;
};
constexpr TypeFile kTypeFiles[] = {
    {145, "creation.ydb", false, false}, {146, "connect.ydb", false, false},  {147, "header.ydb", true, true},
    {148, "units.ydb", true, true},      {149, "default.ydb", true, true},    {150, "alarm.ydb", true, true},
    {151, "config.ydb", true, true},     {152, "activate.ydb", false, false}, {153, "cam0001.ydb", true, true},
    {154, "satopo.ydb", false, false},   {155, "machines.ydb", true, true},   {200, "cfgval.ydb", true, false},
};

const TypeFile* typeFile(BYTE type) {
  for (const TypeFile& entry : kTypeFiles)
    if (entry.type == type) return &entry;
  return nullptr;
}

std::string objectFolder(WORD toNumber) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%.5X", static_cast<unsigned>(toNumber));
  return std::string("A:\\RT_DIR\\CFG\\TOCON\\TO") + digits;
}

void appendBytes(std::vector<BYTE>& out, const BYTE* data, size_t n) { out.insert(out.end(), data, data + n); }

// A reply section: header with value word 1, then the data.
void appendSection(std::vector<BYTE>& out, WORD id, const std::vector<BYTE>& data) {
  putBig(out, id, 2);
  putBig(out, kReplySection, 2);
  putBig(out, static_cast<DWORD>(data.size()), 4);
  appendBytes(out, data.data(), data.size());
}

// The 10-byte reply head of a reply section.
std::vector<BYTE> replyHead(DWORD service, WORD code) {
  std::vector<BYTE> out;
  putBig(out, service, 4);
  putBig(out, 0, 2);
  putBig(out, code, 2);
  putBig(out, 0, 2);
  return out;
}

std::vector<BYTE> responseText(const std::string& text) {
  std::vector<BYTE> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// A reply of one section holding the reply head {service, 0, code, 0}.
std::vector<BYTE> headSection(WORD id, DWORD service, WORD code) {
  std::vector<BYTE> out;
  appendSection(out, id, replyHead(service, code));
  return out;
}

// The id of a request's first section; the download reply's for a request too short for one.
WORD firstSectionId(const std::vector<BYTE>& request) {
  Reader in(request.data(), request.size());
  const auto id = static_cast<WORD>(in.big(2));
  return in.ok() ? id : kDownloadReplySection;
}

// One data section of a request or file as it stands.
struct RawSection {
  WORD id = 0;
  std::vector<BYTE> data;
};

// The sections after a system header of the given length; stops at the first one cut short.
std::vector<RawSection> splitSections(const std::vector<BYTE>& bytes, size_t from) {
  std::vector<RawSection> out;
  Reader in(bytes.data(), bytes.size());
  in.skip(from);
  while (in.ok() && in.left() >= kSectionHeaderSize) {
    const auto id = static_cast<WORD>(in.big(2));
    in.big(2);
    const DWORD length = in.big(4);
    if (length > in.left()) break;
    out.push_back(RawSection{id, std::vector<BYTE>(in.here(), in.here() + length)});
    in.skip(length);
  }
  return out;
}

void appendDataSection(std::vector<BYTE>& out, const RawSection& section) {
  putBig(out, section.id, 2);
  putBig(out, 0, 2);
  putBig(out, static_cast<DWORD>(section.data.size()), 4);
  appendBytes(out, section.data.data(), section.data.size());
}

// Refused remote-file commands: each section answered as a command that failed, the copy to
// permanent memory by its empty section.
std::vector<BYTE> refusedRemoteFiles(const std::vector<BYTE>& request) {
  std::vector<BYTE> reply;
  for (const RawSection& section : splitSections(request, 0))
    appendSection(reply, section.id,
                  section.id == kRemoteFileRamSection ? std::vector<BYTE>{}
                                                      : responseText(std::string(kRfaError) + "refused"));
  return reply;
}

// A refused loader file: each creation or destruction answered by its reply section 0xC100, a
// file without one by a section 0x0100.
std::vector<BYTE> refusedLoaderFile(BYTE type, const std::vector<BYTE>& request, WORD code) {
  std::vector<BYTE> reply;
  for (const RawSection& section : splitSections(request, sysHeaderLength(request)))
    if (section.id == kCreationSection) appendSection(reply, kCreationSection, replyHead(type, code));
  if (reply.empty()) appendSection(reply, kDownloadReplySection, replyHead(type, code));
  return reply;
}

// The object address of a creation-file section, empty when the section is too short.
std::vector<BYTE> addressOf(const RawSection& section, size_t at) {
  if (section.data.size() < at + kAddressSize) return {};
  return std::vector<BYTE>(section.data.begin() + static_cast<std::ptrdiff_t>(at),
                           section.data.begin() + static_cast<std::ptrdiff_t>(at + kAddressSize));
}

bool isDestruction(const RawSection& section) {
  return section.id == kCreationSection && section.data.size() >= kDataBlockHeaderSize &&
         ((section.data[4] << 8) | section.data[5]) == kDestructionKind;
}

// A stand-alone version file (the configuration values' stamp file): its 24-byte record header,
// then the stamp with its counters, the count of the files it depends on and their names, all
// little-endian, without stamps of their own.
constexpr WORD kRecordTag = 0x7070;
constexpr size_t kRecordHeaderSize = 24;
constexpr size_t kGuidSize = 16;

constexpr BYTE kRecordOne = 1;
constexpr BYTE kRecordMarker = 0xF0;

bool hasRecordHeader(const std::vector<BYTE>& file) {
  return file.size() >= kRecordHeaderSize && ((file[0] << 8) | file[1]) == kRecordTag && file[2] == kRecordOne &&
         file[5] == kRecordMarker;
}

// The system header of a version file as the device answers "rdsyhd": its stamp and names in
// system-header form (big-endian, each name with the zero stamp, which the file does not
// keep); empty when the file is cut short.
std::vector<BYTE> versionFileSysHeader(const std::vector<BYTE>& file) {
  Reader in(file.data(), file.size());
  in.skip(kRecordHeaderSize);
  const BYTE* guid = in.here();
  in.skip(kGuidSize);
  std::vector<BYTE> out;
  if (in.ok()) appendBytes(out, guid, kGuidSize);
  putBig(out, in.little(2), 2);
  putBig(out, in.little(2), 2);
  const DWORD count = in.little(2);
  putBig(out, count, 2);
  for (DWORD i = 0; i < count && in.ok(); ++i) {
    const DWORD length = in.little(4);
    const BYTE* name = in.here();
    if (!in.skip(length)) break;
    putBig(out, length, 4);
    appendBytes(out, name, length);
    out.insert(out.end(), kStampSize, 0);
  }
  return in.ok() ? out : std::vector<BYTE>{};
}

// The system header "rdsyhd" answers for a file: the one it starts with, or a version file's
// in that form; empty when it holds none.
std::vector<BYTE> sysHeaderOf(const std::vector<BYTE>& file) {
  if (hasRecordHeader(file)) return versionFileSysHeader(file);
  return std::vector<BYTE>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(sysHeaderLength(file)));
}

// The folder below the device's folder that holds the second card "B:".
constexpr char kCardBFolder[] = "card_B/";

// A path of this machine for a device path below the device's folder; "" for paths that
// leave it.
std::string relativeDevicePath(const std::string& devicePath) {
  std::string path = devicePath;
  std::string card;
  if (path.rfind("A:", 0) == 0) path.erase(0, 2);
  if (path.rfind("B:", 0) == 0) {
    path.erase(0, 2);
    card = kCardBFolder;
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty() || path.find("..") != std::string::npos || path.find(':') != std::string::npos) return {};
  return card + path;
}

}  // namespace

std::string CHostDevice::objectFolderPath(WORD toNumber) { return objectFolder(toNumber); }

std::string CHostDevice::objectFilePath(WORD toNumber, BYTE ydbType) {
  const TypeFile* file = typeFile(ydbType);
  if (file == nullptr) return {};
  if (file->perObject) return objectFolder(toNumber) + "\\" + file->name;
  return std::string("A:\\RT_DIR\\CFG\\") + file->name;
}

std::string CHostDevice::hostPath(const std::string& devicePath) const {
  const std::string relative = relativeDevicePath(devicePath);
  if (relative.empty()) return {};
  return m_folder + "/" + relative;
}

bool CHostDevice::load(const std::string& devicePath, std::vector<BYTE>& data) const {
  if (m_folder.empty()) {
    const auto it = m_memoryFiles.find(relativeDevicePath(devicePath));
    if (it == m_memoryFiles.end()) return false;
    data = it->second;
    return true;
  }
  const std::string path = hostPath(devicePath);
  if (path.empty() || !std::filesystem::is_regular_file(path)) return false;
  // Read whole, not byte by byte: tests keep files of many mebibytes here.
  std::ifstream in(path, std::ios::binary);
  data.resize(static_cast<size_t>(std::filesystem::file_size(path)));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  return true;
}

bool CHostDevice::store(const std::string& devicePath, const std::vector<BYTE>& data) {
  const DeviceFileTimer timer;
  const std::string relative = relativeDevicePath(devicePath);
  if (relative.empty()) return false;
  if (m_folder.empty()) {
    m_memoryFiles[relative] = data;
    return true;
  }
  const std::filesystem::path path(m_folder + "/" + relative);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return putFileInPlace(path.string(), data);
}

bool CHostDevice::erase(const std::string& devicePath) {
  const DeviceFileTimer timer;
  const std::string relative = relativeDevicePath(devicePath);
  if (relative.empty()) return false;
  if (m_folder.empty()) return m_memoryFiles.erase(relative) != 0;
  std::error_code ec;
  return std::filesystem::remove(m_folder + "/" + relative, ec);
}

bool CHostDevice::readFile(const std::string& devicePath, std::vector<BYTE>& data) const {
  std::lock_guard lock(m_mutex);
  return load(devicePath, data);
}

void CHostDevice::writeFile(const std::string& devicePath, const std::vector<BYTE>& data) {
  std::lock_guard lock(m_mutex);
  // A test's own setup: a file not written shows in what the test then reads or is answered.
  (void)store(devicePath, data);
}

void CHostDevice::setReplyCode(WORD code) {
  std::lock_guard lock(m_mutex);
  m_replyCode = code;
}

void CHostDevice::setEndlessSegments(bool endless) {
  std::lock_guard lock(m_mutex);
  m_endlessSegments = endless;
}

std::vector<std::vector<BYTE>> CHostDevice::ydbRequestBytes() const {
  std::lock_guard lock(m_mutex);
  return m_ydbRequests;
}

void CHostDevice::answerNextWith(std::vector<BYTE> reply, std::string method) {
  std::lock_guard lock(m_mutex);
  m_cannedReply = std::move(reply);
  m_cannedFor = std::move(method);
}

void CHostDevice::failNextSend(HRESULT hr) {
  std::lock_guard lock(m_mutex);
  m_sendFailure = hr;
}

void CHostDevice::refuseNext(std::vector<WORD> codes) {
  std::lock_guard lock(m_mutex);
  m_refusals = std::move(codes);
}

namespace {

// The GUID's first three fields big-endian, as the device stores GUIDs and stamps.
constexpr int kGuidOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

void putGuid(std::vector<BYTE>& out, const GUID& id) {
  const BYTE* g = reinterpret_cast<const BYTE*>(&id);
  for (int i : kGuidOrder) out.push_back(g[i]);
}

void putStamp(std::vector<BYTE>& out, const QVX_VersionStamp& stamp) {
  putGuid(out, stamp.guid);
  putBig(out, stamp.major, 2);
  putBig(out, stamp.minor, 2);
}

QVX_VersionStamp takeStamp(Reader& in) {
  QVX_VersionStamp stamp{};
  BYTE* g = reinterpret_cast<BYTE*>(&stamp.guid);
  for (int i : kGuidOrder) g[i] = static_cast<BYTE>(in.big(1));
  stamp.major = static_cast<WORD>(in.big(2));
  stamp.minor = static_cast<WORD>(in.big(2));
  return stamp;
}

// How an object's system header names the file of a type it depends on: by its file name, the
// configuration values by their path below the runtime folder.
std::string dependencyName(WORD toNumber, BYTE ydbType) {
  const TypeFile* file = typeFile(ydbType);
  if (file == nullptr) return {};
  if (ydbType != kConfigValuesType) return file->name;
  constexpr char kRuntimeRoot[] = "A:\\RT_DIR\\";
  return CHostDevice::objectFilePath(toNumber, ydbType).substr(sizeof kRuntimeRoot - 1);
}

// The type of the file a dependency entry names (its last path part); 0 for none the device
// knows.
BYTE dependencyType(const std::string& name) {
  const size_t slash = name.find_last_of('\\');
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  for (const TypeFile& entry : kTypeFiles)
    if (file == entry.name) return entry.type;
  return 0;
}

// A creation record's data block: its kind and the loader file's type ahead of the length.
constexpr WORD kCreationKind = 1;

}  // namespace

void CHostDevice::setSysHeader(WORD toNumber, BYTE ydbType, const QVX_VersionStamp& stamp,
                               const std::vector<DeviceDependency>& dependencies) {
  std::vector<BYTE> file;
  putStamp(file, stamp);
  putBig(file, static_cast<DWORD>(dependencies.size()), 2);
  for (const DeviceDependency& dependency : dependencies) {
    const std::string name = dependencyName(toNumber, dependency.ydbType);
    putBig(file, static_cast<DWORD>(name.size()), 4);
    appendBytes(file, reinterpret_cast<const BYTE*>(name.data()), name.size());
    putStamp(file, dependency.stamp);
  }
  const TypeFile* type = typeFile(ydbType);
  if (type != nullptr && type->addressInHeader) putBig(file, toNumber, 2);
  writeFile(objectFilePath(toNumber, ydbType), file);
}

bool CHostDevice::sysHeader(WORD toNumber, BYTE ydbType, DeviceSysHeader& out) const {
  std::vector<BYTE> file;
  if (!readFile(objectFilePath(toNumber, ydbType), file) || sysHeaderLength(file) == 0) return false;
  Reader in(file.data(), file.size());
  out.stamp = takeStamp(in);
  out.dependencies.clear();
  const DWORD count = in.big(2);
  for (DWORD i = 0; i < count && in.ok(); ++i) {
    const DWORD length = in.big(4);
    const BYTE* at = in.here();
    if (!in.skip(length)) break;
    const std::string name(reinterpret_cast<const char*>(at), length);
    const QVX_VersionStamp stamp = takeStamp(in);
    out.dependencies.push_back(DeviceDependency{dependencyType(name), stamp});
  }
  return in.ok();
}

void CHostDevice::holdObject(WORD first, WORD toNumber, const GUID& identification, const QVX_VersionStamp& runtimeId,
                             const std::string& name) {
  std::vector<BYTE> record;
  putStamp(record, QVX_VersionStamp{});  // the creation's own stamp: none
  putStamp(record, runtimeId);
  putBig(record, first, 2);
  putBig(record, toNumber, 2);
  putGuid(record, identification);
  putBig(record, static_cast<DWORD>(name.size()), 4);
  record.insert(record.end(), name.begin(), name.end());
  std::vector<BYTE> block;
  putBig(block, kCreationType, 4);
  putBig(block, kCreationKind, 2);
  putBig(block, static_cast<DWORD>(record.size()), 4);
  appendBytes(block, record.data(), record.size());
  // A request as the device's download brings it: a system header of the creation file's own
  // stamp (the object's identification), then the record.
  std::vector<BYTE> request;
  putStamp(request, QVX_VersionStamp{identification, 1, 0});
  putBig(request, 0, 2);
  appendDataSection(request, RawSection{kCreationSection, block});
  std::lock_guard lock(m_mutex);
  WORD code = 0;
  mergeLoaderFile(kCreationType, request, code);
}

// The records the device holds in a loader file ("creation.ydb" sections 0xC100,
// "connect.ydb" sections 0xC200, each a data block around one record) behind an accepted reply
// head; reply 7 without the file.
std::vector<BYTE> CHostDevice::loaderRecords(BYTE type, WORD sectionId, WORD& code) const {
  std::vector<BYTE> file;
  if (!load(objectFilePath(0, type), file) || sysHeaderLength(file) == 0) {
    code = kReplyNotFound;
    return replyHead(type, code);
  }
  std::vector<BYTE> out = replyHead(type, 0);
  for (const RawSection& section : splitSections(file, sysHeaderLength(file)))
    if (section.id == sectionId && section.data.size() > kDataBlockHeaderSize)
      appendBytes(out, section.data.data() + kDataBlockHeaderSize, section.data.size() - kDataBlockHeaderSize);
  return out;
}

// Creation or connection data: the device keeps what earlier downloads brought. A creation
// replaces the record of its address, a destruction removes it with the object's files (reply
// 2 for an object the device does not hold); creations and destructions are answered one
// reply section each.
std::vector<BYTE> CHostDevice::mergeLoaderFile(BYTE type, const std::vector<BYTE>& request, WORD& code) {
  const std::string path = objectFilePath(0, type);
  std::vector<BYTE> file;
  if (!load(path, file) || sysHeaderLength(file) == 0)
    file.assign(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(sysHeaderLength(request)));
  std::vector<RawSection> kept = splitSections(file, sysHeaderLength(file));
  std::vector<BYTE> reply;
  for (const RawSection& section : splitSections(request, sysHeaderLength(request))) {
    if (section.id != kCreationSection) {
      kept.push_back(section);
      continue;
    }
    const bool destruction = isDestruction(section);
    const std::vector<BYTE> address = addressOf(section, destruction ? kDestructionAddressAt : kCreationAddressAt);
    const auto same = [&](const RawSection& k) {
      return k.id == kCreationSection && !address.empty() && addressOf(k, kCreationAddressAt) == address;
    };
    const auto held = std::remove_if(kept.begin(), kept.end(), same);
    WORD sectionCode = 0;
    if (address.empty())
      sectionCode = kReplyBadRequest;
    else if (destruction && held == kept.end())
      sectionCode = kReplyNoSuchFile;
    kept.erase(held, kept.end());
    if (destruction && sectionCode == 0) eraseObjectFiles(static_cast<WORD>((address[2] << 8) | address[3]));
    if (!destruction && sectionCode == 0) kept.push_back(section);
    if (code == 0) code = sectionCode;
    appendSection(reply, kCreationSection, replyHead(type, sectionCode));
  }
  file.resize(sysHeaderLength(file));
  for (const RawSection& section : kept) appendDataSection(file, section);
  if (!store(path, file) && code == 0) code = kReplyCannotPlace;
  if (reply.empty()) appendSection(reply, kDownloadReplySection, replyHead(type, code));
  return reply;
}

void CHostDevice::eraseObjectFiles(WORD toNumber) {
  for (const TypeFile& entry : kTypeFiles)
    if (entry.perObject) erase(objectFilePath(toNumber, entry.type));
}

// Every object of the creation file with whether its activation bit set has the bit on.
std::vector<BYTE> CHostDevice::machineList() const {
  std::vector<BYTE> file;
  std::vector<std::vector<BYTE>> addresses;
  if (load(objectFilePath(0, kCreationType), file))
    for (const RawSection& section : splitSections(file, sysHeaderLength(file)))
      if (section.id == kCreationSection && !addressOf(section, kCreationAddressAt).empty())
        addresses.push_back(addressOf(section, kCreationAddressAt));
  std::vector<BYTE> out = replyHead(kCfgDataService, 0);
  putBig(out, static_cast<DWORD>(addresses.size()), 4);
  for (const std::vector<BYTE>& address : addresses) {
    appendBytes(out, address.data(), address.size());
    putBig(out, machineBit(static_cast<WORD>((address[2] << 8) | address[3])) ? 1 : 0, 4);
  }
  return out;
}

// Bit 0 of the object's activation bit set ("machines.ydb": system header, object number,
// stamp, section 0x2100 with the data block, mask, bit count and the word).
bool CHostDevice::machineBit(WORD toNumber) const {
  std::vector<BYTE> file;
  if (!load(objectFilePath(toNumber, kMachinesType), file) || sysHeaderLength(file) == 0) return false;
  for (const RawSection& section : splitSections(file, sysHeaderLength(file) + 2 + kStampSize)) {
    if (section.id != kMachineBitSection) continue;
    Reader in(section.data.data(), section.data.size());
    in.skip(kDataBlockHeaderSize + 4 + 4);
    return (in.big(4) & 1) != 0;
  }
  return false;
}

std::vector<BYTE> CHostDevice::serveInquiry(const std::vector<BYTE>& request, WORD& code) {
  Reader in(request.data(), request.size());
  const DWORD section = in.big(2);
  in.skip(6);
  const DWORD record = in.big(2);
  const auto type = static_cast<BYTE>(in.big(1));
  const auto toNumber = static_cast<WORD>(in.big(2));
  in.big(2);  // cam mode
  std::vector<BYTE> data;
  if (!in.ok() || section != kInquirySection || (record != kInquiryRecord && record != kDataInquiryRecord)) {
    code = kReplyBadRequest;
    data = replyHead(0, code);
  } else if (type == kCreationType) {
    data = loaderRecords(kCreationType, kCreationSection, code);
  } else if (type == kConnectType) {
    data = loaderRecords(kConnectType, kConnectionSection, code);
  } else if (!load(objectFilePath(toNumber, type), data) || sysHeaderLength(data) == 0) {
    code = kReplyNotFound;
    data = replyHead(type, code);
  } else {
    const size_t header = sysHeaderLength(data);
    std::vector<BYTE> body = replyHead(type, 0);
    appendBytes(body, data.data(), header);
    // The object the file names itself, where its header names one.
    const TypeFile* file = typeFile(type);
    const bool named = file != nullptr && file->addressInHeader && data.size() >= header + 2;
    putBig(body, named ? static_cast<WORD>((data[header] << 8) | data[header + 1]) : toNumber, 2);
    if (type == kCamType) putBig(body, 0, 2);
    const size_t rest = header + 2;
    if (named && type != kCamType && data.size() >= rest + kStampSize) {
      // A downloaded file: its own second stamp and its data sections.
      appendBytes(body, data.data() + rest, data.size() - rest);
    } else {
      appendBytes(body, data.data(), kStampSize);
    }
    data = std::move(body);
  }
  std::vector<BYTE> reply;
  appendSection(reply, kInquirySection, data);
  return reply;
}

std::vector<BYTE> CHostDevice::runCommand(const std::string& line, const BYTE* payload, size_t size, WORD& code) {
  const size_t blank = line.find(' ');
  const std::string command = line.substr(0, blank);
  const std::string args = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  const size_t second = args.find(' ');
  const std::string first = args.substr(0, second);
  const std::string rest = second == std::string::npos ? std::string() : args.substr(second + 1);
  std::vector<BYTE> file;
  auto fail = [&code](const std::string& why) {
    code = kReplyNoSuchFile;
    return responseText(kRfaError + why);
  };
  if (command == "rdsyhd" || command == "rd" || command == "rd_seg") {
    if (!load(first, file)) return fail("no such file " + first);
    if (command == "rd") return file;
    if (command == "rd_seg") {
      code = m_endlessSegments ? kReplyMoreSegments : kReplyLastSegment;
      return file;
    }
    std::vector<BYTE> header = sysHeaderOf(file);
    if (header.empty()) return fail("no system header in " + first);
    return header;
  }
  if (command == "wr" || command == "wr_seg") {
    if (command == "wr_seg") load(first, file);
    file.insert(file.end(), payload, payload + size);
    if (relativeDevicePath(first).empty()) return fail("bad path " + first);
    if (!store(first, file)) return fail("cannot write " + first);
    return responseText(kRfaOk);
  }
  if (command == "wr_guid_offs") {
    // path, GUID text, decimal offset: the bytes land at the offset.
    const size_t blank = rest.find(' ');
    const size_t offset = blank == std::string::npos ? 0 : std::strtoul(rest.c_str() + blank + 1, nullptr, 10);
    if (relativeDevicePath(first).empty() || offset > kMaxSegmentOffset) return fail("bad path or offset");
    load(first, file);
    if (file.size() < offset + size) file.resize(offset + size);
    std::copy(payload, payload + size, file.begin() + static_cast<std::ptrdiff_t>(offset));
    if (!store(first, file)) return fail("cannot write " + first);
    return responseText(kRfaOk);
  }
  if (command == "rm" || command == "rmdir" || command == "rmdir_r")
    return erase(first) ? responseText(kRfaOk) : fail("no such file " + first);
  if (command == "mv" || command == "ren" || command == "cp") {
    if (!load(first, file)) return fail("no such file " + first);
    const std::string target = command == "ren" ? first.substr(0, first.rfind('\\') + 1) + rest : rest;
    if (relativeDevicePath(target).empty()) return fail("bad path " + target);
    if (!store(target, file)) return fail("cannot write " + target);
    if (command != "cp") erase(first);
    return responseText(kRfaOk);
  }
  if (command == "ls") {
    const std::string text = listing(first);
    return std::vector<BYTE>(text.begin(), text.end());
  }
  if (command == "set_seg_size") return responseText(kRfaOk);
  return fail("unknown command " + command);
}

std::string CHostDevice::listing(const std::string& devicePath) const {
  std::string text;
  const std::string prefix = relativeDevicePath(devicePath);
  if (m_folder.empty()) {
    for (const auto& [path, bytes] : m_memoryFiles)
      if (path.rfind(prefix, 0) == 0) text += path.substr(prefix.size()) + "\n";
  } else if (!prefix.empty()) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/" + prefix, ec))
      text += entry.path().filename().string() + "\n";
  }
  return text;
}

std::vector<std::string> CHostDevice::listFolder(const std::string& devicePath) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  std::istringstream lines(listing(devicePath));
  for (std::string name; std::getline(lines, name);)
    if (!name.empty()) names.push_back(name);
  return names;
}

std::vector<BYTE> CHostDevice::serveRemoteFiles(const std::vector<BYTE>& request, WORD& code) {
  std::vector<BYTE> reply;
  Reader in(request.data(), request.size());
  while (in.left() >= kSectionHeaderSize) {
    const auto id = static_cast<WORD>(in.big(2));
    in.big(2);
    const DWORD length = in.big(4);
    if (length > in.left()) {
      code = kReplyBadRequest;
      break;
    }
    const BYTE* data = in.here();
    in.skip(length);
    const BYTE* end = static_cast<const BYTE*>(std::memchr(data, '\n', length));
    if (end == nullptr) {
      code = kReplyBadRequest;
      appendSection(reply, id, responseText(std::string(kRfaError) + "no command line"));
      continue;
    }
    const std::string line(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
    if (id == kRemoteFileRamSection) {  // working memory to permanent memory: nothing to keep
      appendSection(reply, id, {});
      continue;
    }
    WORD commandCode = 0;
    const size_t used = static_cast<size_t>(end - data) + 1;
    appendSection(reply, id, runCommand(line, data + used, length - used, commandCode));
    if (commandCode != 0 && code == 0) code = commandCode;
  }
  return reply;
}

std::vector<DeviceActivation> CHostDevice::activations() const {
  std::lock_guard lock(m_mutex);
  return m_activations;
}

// An object the device knows: its header file is there.
bool CHostDevice::holdsObject(WORD toNumber) const {
  std::vector<BYTE> file;
  return load(objectFilePath(toNumber, kHeaderType), file);
}

// Sections each holding an object number; an object without its header file is refused, but
// for the start activation, which comes before any file of a first download.
std::vector<BYTE> CHostDevice::serveActivation(const std::vector<BYTE>& request, WORD& code) {
  Reader in(request.data(), request.size());
  in.skip(sysHeaderLength(request));
  std::vector<DeviceActivation> done;
  while (in.ok() && in.left() >= kSectionHeaderSize && code == 0) {
    const auto id = static_cast<WORD>(in.big(2));
    in.big(2);
    const DWORD length = in.big(4);
    const auto toNumber = static_cast<WORD>(in.big(2));
    if (!in.ok() || length != 2) {
      code = kReplyBadRequest;
    } else if (id != kActivateStartSection && !holdsObject(toNumber)) {
      code = kReplyNoSuchFile;
    } else {
      done.push_back(DeviceActivation{toNumber, id, kActivateType});
    }
  }
  if (code == 0) m_activations.insert(m_activations.end(), done.begin(), done.end());
  std::vector<BYTE> reply;
  appendSection(reply, kDownloadReplySection, replyHead(kActivateType, code));
  return reply;
}

// One section: a data block holding the object number; an object the device lacks: reply 7.
std::vector<BYTE> CHostDevice::serveCfgData(const std::vector<BYTE>& request, WORD& code) {
  Reader in(request.data(), request.size());
  const auto id = static_cast<WORD>(in.big(2));
  if (in.ok() && id == kMachineListSection) {
    std::vector<BYTE> reply;
    appendSection(reply, kMachineListSection, machineList());
    return reply;
  }
  in.skip(6);
  in.skip(kDataBlockHeaderSize);
  const auto toNumber = static_cast<WORD>(in.big(2));
  if (!in.ok()) {
    code = kReplyBadRequest;
  } else if (!holdsObject(toNumber)) {
    code = kReplyNotFound;
  } else {
    m_activations.push_back(DeviceActivation{toNumber, id, kCfgDataService});
  }
  std::vector<BYTE> reply;
  appendSection(reply, in.ok() ? id : kDownloadReplySection, replyHead(kCfgDataService, code));
  return reply;
}

std::vector<BYTE> CHostDevice::storeDownload(BYTE type, WORD, const std::vector<BYTE>& request, WORD& code) {
  if (type == kCreationType || type == kConnectType) return mergeLoaderFile(type, request, code);
  const TypeFile* file = typeFile(type);
  std::string path;
  if (file != nullptr && !file->perObject) {
    path = objectFilePath(0, type);
  } else if (file != nullptr && file->addressInHeader) {
    // The object number follows the system header.
    const size_t header = sysHeaderLength(request);
    if (header != 0 && request.size() >= header + 2)
      path = objectFilePath(static_cast<WORD>((request[header] << 8) | request[header + 1]), type);
  }
  if (path.empty() || !store(path, request)) code = kReplyCannotPlace;
  std::vector<BYTE> reply;
  appendSection(reply, kDownloadReplySection, replyHead(type, code));
  return reply;
}

// The reply sections the service answers in, each reply head carrying the code; the sections
// are found as the service finds them, not by the request's first bytes: a download file and
// an activation begin with their stamp.
std::vector<BYTE> CHostDevice::refusal(DWORD service, WORD word, const std::vector<BYTE>& request, WORD code) {
  if (service == kInquiryService) return headSection(kInquirySection, service, code);
  if (service == kRemoteFileService && word == kRemoteFileKind) return refusedRemoteFiles(request);
  if (service == kCfgDataService) return headSection(firstSectionId(request), service, code);
  if (service == kCreationType || service == kConnectType)
    return refusedLoaderFile(static_cast<BYTE>(service), request, code);
  const bool fileService =
      service == kRequestService || (service <= 0xFF && typeFile(static_cast<BYTE>(service)) != nullptr);
  // A debug service refuses by the reply code alone, as it refuses a request itself.
  if (!fileService && isDebugRequest(request)) return {};
  return headSection(kDownloadReplySection, service, code);
}

std::vector<BYTE> CHostDevice::serve(DWORD service, WORD word, DWORD job, const std::vector<BYTE>& request,
                                     WORD& code, WORD& replyWord) {
  code = m_replyCode;
  if (!m_refusals.empty()) {
    code = m_refusals.front();
    m_refusals.erase(m_refusals.begin());
  }
  if (code != 0) return refusal(service, word, request, code);
  // The service decides first: a download file or an activation begins with its stamp, whose
  // first bytes may read as a debug section.
  if (service == kInquiryService) return serveInquiry(request, code);
  if (service == kRemoteFileService && word == kRemoteFileKind) return serveRemoteFiles(request, code);
  if (service == kCfgDataService) {
    bool retain = false;
    std::vector<BYTE> retainReply = serveRetain(request, retain);
    if (retain) return retainReply;
    return serveCfgData(request, code);
  }
  if (service == kActivateType) {
    std::vector<BYTE> reply = serveActivation(request, code);
    // The activation has run (the device's record holds it); its file is a copy kept for the
    // host's listing, and a copy not written does not undo the activation.
    if (code == 0) (void)store(objectFilePath(0, kActivateType), request);
    return reply;
  }
  if (service == kRequestService) {
    std::vector<BYTE> reply;
    appendSection(reply, kDownloadReplySection, replyHead(service, 0));
    return reply;
  }
  if (service <= 0xFF && typeFile(static_cast<BYTE>(service)) != nullptr)
    return storeDownload(static_cast<BYTE>(service), word, request, code);
  bool debug = false;
  std::vector<BYTE> debugReply = serveDebug(request, job, debug, code, replyWord);
  if (debug) return debugReply;
  code = kReplyUnknownService;
  std::vector<BYTE> reply;
  appendSection(reply, kDownloadReplySection, replyHead(service, code));
  return reply;
}

// The value a request of type 128 carries besides its bytes; 0 for other requests.
DWORD CHostDevice::requestValue(IUnknown* pContainer, DWORD service) {
  CComQIPtr<IJ6YDBRequestValue> request(pContainer);
  DWORD value = 0;
  if (service != kRequestService || !request || FAILED(request->getRequestValue(&value))) return 0;
  return value;
}

DWORD CHostDevice::requestJob(IUnknown* pContainer) {
  CComQIPtr<IHostYDBRequestJob> request(pContainer);
  DWORD job = 0;
  if (!request || FAILED(request->getRequestJob(&job))) return 0;
  return job;
}

HRESULT CHostDevice::answer(const char* method, IUnknown* pContainer) {
  CComQIPtr<IJ6YDB> container(pContainer);
  if (!container) return E_NOINTERFACE;
  DWORD service = 0;
  WORD word = 0;
  DWORD mode = 0;
  DWORD length = 0;
  BYTE* raw = nullptr;
  if (FAILED(container->getHeader(&service, &word, &mode)) || FAILED(container->getRawData(&length, &raw)))
    return E_FAIL;
  const std::vector<BYTE> request(raw, raw + length);
  CoTaskMemFree(raw);
  // Asked before the lock: the container may be a proxy whose apartment waits for the device.
  const DWORD value = requestValue(pContainer, service);
  const DWORD job = requestJob(pContainer);
  std::vector<BYTE> reply;
  WORD code = 0;
  WORD replyWord = 0;
  {
    std::lock_guard lock(m_mutex);
    record(DeviceRequest{method, {}, value != 0 ? value : job, service, 0});
    m_ydbRequests.push_back(request);
    if (m_sendFailure && std::strcmp(method, "sendSync") == 0) {
      const HRESULT failed = *m_sendFailure;
      m_sendFailure.reset();
      return failed;
    }
    if (m_cannedReply && (m_cannedFor.empty() || m_cannedFor == method)) {
      reply = std::move(*m_cannedReply);
      m_cannedReply.reset();
    } else {
      reply = serve(service, word, job, request, code, replyWord);
    }
  }
  // The word names the job a request registered; else whether reply sections follow.
  if (replyWord == 0) replyWord = reply.empty() ? 0 : 1;
  BYTE head[YDB_REPLY_HEAD_SIZE] = {};
  head[YDB_REPLY_HEAD_SERVICE] = static_cast<BYTE>(service >> 8);
  head[YDB_REPLY_HEAD_SERVICE + 1] = static_cast<BYTE>(service);
  head[YDB_REPLY_HEAD_WORD] = static_cast<BYTE>(replyWord >> 8);
  head[YDB_REPLY_HEAD_WORD + 1] = static_cast<BYTE>(replyWord);
  head[YDB_REPLY_HEAD_CODE] = static_cast<BYTE>(code >> 8);
  head[YDB_REPLY_HEAD_CODE + 1] = static_cast<BYTE>(code);
  const HRESULT hr = container->setRawData(static_cast<DWORD>(reply.size()), reply.data());
  return FAILED(hr) ? hr : container->setReplyHead(head);
}

void CHostDevice::holdNextSendSync(HANDLE entered, HANDLE release) {
  std::lock_guard lock(m_mutex);
  m_sendGate = {entered, release};
}

void CHostDevice::holdNextQuery(REFIID iid, HANDLE entered, HANDLE release) {
  std::lock_guard lock(m_mutex);
  m_queryGate = {iid, entered, release};
}

void CHostDevice::passQueryGate(REFIID iid) {
  QueryGate gate;
  {
    std::lock_guard lock(m_mutex);
    if (m_queryGate.release == nullptr || !IsEqualIID(m_queryGate.iid, iid)) return;
    gate = std::exchange(m_queryGate, QueryGate{});
  }
  SetEvent(gate.entered);
  WaitForSingleObject(gate.release, kGateWaitMs);
}

STDMETHODIMP CHostDevice::sendSync(VARIANT, IUnknown* pContainer) {
  std::pair<HANDLE, HANDLE> gate;
  {
    std::lock_guard lock(m_mutex);
    gate = std::exchange(m_sendGate, {nullptr, nullptr});
  }
  if (gate.second != nullptr) {
    SetEvent(gate.first);
    WaitForSingleObject(gate.second, kGateWaitMs);
  }
  return answer("sendSync", pContainer);
}

STDMETHODIMP CHostDevice::prepareAsync(IUnknown* pContainer, DWORD, DWORD onlineCallback, DWORD service, DWORD,
                                       DWORD* pJob) {
  if (pContainer != nullptr && (service == kServiceJobStart || service == kServiceCJStart || service == kServiceOnceStart))
    return prepareJobStart(onlineCallback, service, pJob);
  std::lock_guard lock(m_mutex);
  if (pContainer != nullptr && pJob != nullptr && armTriggeredWrite(service, *pJob)) return S_OK;
  if (pContainer == nullptr) {
    // The next service of a running job: nothing to send yet.
    if (pJob == nullptr) return E_POINTER;
    record(DeviceRequest{"prepareAsync", {}, *pJob, service, 0});
    return S_OK;
  }
  record(DeviceRequest{"prepareAsync", {}, m_nextAsyncJob, 0, 0});
  if (pJob != nullptr) *pJob = m_nextAsyncJob;
  ++m_nextAsyncJob;
  return S_OK;
}

STDMETHODIMP CHostDevice::sendAsync(VARIANT, IUnknown* pContainer, DWORD, DWORD) {
  const HRESULT hr = answer("sendAsync", pContainer);
  replyStartedOnce();
  return hr;
}

void CHostDevice::replyStartedOnce() {
  std::vector<std::pair<DWORD, CComPtr<IMC_YDBDecode>>> started;
  {
    std::lock_guard lock(m_mutex);
    started.swap(m_onceStarted);
  }
  for (auto& [job, decode] : started) {
    std::vector<DWORD> counts;
    CComPtr<IJ6YDB> reply;
    const std::vector<BYTE> bytes = readReply({job}, counts, true);
    DWORD ret = 0;
    if (decode && SUCCEEDED(reply.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL)) &&
        SUCCEEDED(reply->setByteOrder(YDB_ORDER_BIG)) &&
        SUCCEEDED(reply->setRawData(static_cast<DWORD>(bytes.size()), bytes.data())))
      decode->decodeYDB(job, reply, &ret);
  }
}

HRESULT CHostDevice::prepareJobStart(DWORD onlineCallback, DWORD service, DWORD* pJob) {
  if (pJob == nullptr) return E_POINTER;
  // Fetched before the lock: the callback may be a proxy whose apartment waits for the device.
  CComPtr<IMC_YDBDecode> callback;
  CComPtr<IGlobalInterfaceTable> table;
  if (onlineCallback != 0 &&
      SUCCEEDED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table))))
    table->GetInterfaceFromGlobal(onlineCallback, uuidof<IMC_YDBDecode>(), reinterpret_cast<void**>(&callback));
  std::lock_guard lock(m_mutex);
  record(DeviceRequest{"prepareAsync", {}, *pJob, service, 0});
  m_pendingStarts[*pJob] = DevicePendingStart{callback, service};
  return S_OK;
}

STDMETHODIMP CHostDevice::finishAsync(DWORD code, DWORD service) {
  CComPtr<IMC_YDBDecode> ended;  // released outside the lock
  std::lock_guard lock(m_mutex);
  record(DeviceRequest{"finishAsync", {}, service, code, 0});
  // The job's asynchronous service ends: no more replies.
  if (const auto job = m_jobs.find(service); code == kFinishAsync && job != m_jobs.end() &&
      !job->second.requested.empty())
    ended = std::move(job->second.decoder);
  return S_OK;
}

STDMETHODIMP CHostDevice::uploadAsync(IUnknown* pContainer, DWORD) { return answer("uploadAsync", pContainer); }

STDMETHODIMP CHostDevice::getRemoteEndian(DWORD* pOrder) {
  if (pOrder == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pOrder = m_remoteOrder;
  return S_OK;
}

void CHostDevice::setRemoteEndian(DWORD order) {
  std::lock_guard lock(m_mutex);
  m_remoteOrder = order;
}

STDMETHODIMP CHostDevice::getRuntimeFolder(BSTR* pPath) {
  if (pPath == nullptr) return E_POINTER;
  *pPath = CComBSTR(kRuntimeFolder).Detach();
  return *pPath == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace testhost
