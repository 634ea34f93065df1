// Writes the fuzz seeds that the system's own writers make, so that they follow the formats as
// they change: the object data a new instance of the newest version saves (after its initial
// data and one configuration value), replies of the device double and of the device's formats
// written by the component's telegram writers, and the build's type description.
// Usage: make_fuzz_seeds <corpus folder> (tests/fuzz/corpus); each seed goes to <reader>/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../bo/bf/bf_test_support.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "base/st/stsymtab/st_typeword.h"
#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/units_section.h"
#include "fuzz_host.h"
#include "onl/unitds/unit_data_helper.h"
#include "testhost/project.h"
#include "section_bytes.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/config_to_stream.h"
#include "onl/YDBservice/rem_file_access.h"
#include "onl/YDBservice/toc_records.h"
#include "onl/YDBservice/upp_deb_service.h"
#include "onl/YDBservice/ydb_contents.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "testhost/device.h"

namespace {

using namespace fuzz_host;
using Bytes = std::vector<BYTE>;

constexpr DWORD kAccessOffline = 0x2;  // the host's access word: the engineering value
constexpr LONG kMode = 602;            // manual operation

bool fail(const char* step) {
  std::fprintf(stderr, "make_fuzz_seeds: %s failed\n", step);
  return false;
}

class SeedFolder {
 public:
  explicit SeedFolder(std::string root) : m_root(std::move(root)) {}

  bool write(const char* reader, const char* name, const Bytes& bytes) const {
    const std::filesystem::path folder = std::filesystem::path(m_root) / reader;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good() || fail(name);
  }

 private:
  std::string m_root;
};

// ---- object data

constexpr double kSetpoint = 62.5;

// The instance's initial data with the operating mode set (and the setpoint too when asked),
// saved into `file`.
bool saveInitial(IUnknown* type, const MemoryFile& file, bool withSetpoint) {
  const PlacedInstance instance(type, kObject);
  const CComPtr<IMC_PersistObject> persist = instance.persist();
  if (!persist) return fail("making the instance");
  DWORD ret = 0;
  CComPtr<IMC_TObject> placed = query<IMC_TObject>(persist);
  if (!placed || placed->setInitial(&ret) != S_OK || ret != 0) return fail("setInitial");
  CComPtr<IMC_InternalConfig> internal = query<IMC_InternalConfig>(persist);
  if (!internal || internal->setCfgInitial(ESProtectObject, &ret) != S_OK || ret != 0) return fail("setCfgInitial");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = kMode;
  CComPtr<IMC_Config> config = query<IMC_Config>(persist);
  if (!config || config->setCfgActValByName("generalParameter.operatingMode", kAccessOffline, value, &ret) != S_OK ||
      ret != 0)
    return fail("setting the value");
  value.vt = VT_R8;
  value.dblVal = kSetpoint;
  if (withSetpoint &&
      (config->setCfgActValByName("generalParameter.setpoint", kAccessOffline, value, &ret) != S_OK || ret != 0))
    return fail("setting the setpoint");
  if (persist->saveObjectData(file.root, 0, nullptr, ESProtectProject, &ret) != S_OK || ret != 0)
    return fail("saveObjectData");
  return SUCCEEDED(file.root->Commit(STGC_DEFAULT)) || fail("commit");
}

bool objectData(const SeedFolder& seeds, IUnknown* type) {
  for (const bool twoValues : {false, true}) {
    const MemoryFile file = newMemoryFile();
    if (!file.root || !saveInitial(type, file, twoValues)) return false;
    const std::string content = contentOf(file.bytes);
    if (!seeds.write("object_data", twoValues ? "value_of_two_variables.stg" : "initial.stg",
                     Bytes(content.begin(), content.end())))
      return false;
  }
  return true;
}

// ---- section "bfsymb" of the boot-function reader's configuration

// The boot-function tree of the fuzz reader's configuration, as an instance data container
// writes it.
class SeedCont : public CBfBootFktInstCont {
 public:
  using CBfBootFktInstCont::CBfBootFktInstCont;
  void changeVersion(LONG /*phase*/) override {}
  bool changeVersion() override { return false; }
  void onVarChanged(const StASMBfOperand& /*op*/) override {}
};

VARIANT dintValue(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

Bytes savedTree(SeedCont& cont) {
  bftest::TextSection section;
  if (!cont.saveBfInstCont(section.section())) return {};
  const std::string bytes = section.bytes();
  return Bytes(bytes.begin(), bytes.end());
}

bool bootFunctionTrees(const SeedFolder& seeds) {
  bftest::BfTable table;
  bftest::TestTypCont types{&table.holder};
  table.fillWithSymbols(types);
  SeedCont fresh(&table.holder, &types);
  if (!fresh.init()) return fail("the boot-function tree");
  const Bytes mainOnly = savedTree(fresh);
  SeedCont grown(&table.holder, &types);
  if (!grown.init() || grown.createInstance("sub") != BF_OK) return fail("the boot-function sub-tree");
  CBfBootFktInst* main = grown.getMainInst();
  CBfBootFktInst* sub = main != nullptr ? main->getSubInst(&table.sub) : nullptr;
  if (sub == nullptr || !main->setActVal("x", dintValue(-5)) || !main->setMaxVal("x", dintValue(50)) ||
      !sub->setActVal("v", dintValue(33)))
    return fail("the boot-function values");
  return (!mainOnly.empty() || fail("saving the tree")) && seeds.write("bfsymb", "main_only", mainOnly) &&
         seeds.write("bfsymb", "with_sub_and_values", savedTree(grown));
}

// ---- the online back-end's replies

Bytes rawOf(IJ6YDB* container) {
  DWORD length = 0;
  BYTE* raw = nullptr;
  if (container == nullptr || FAILED(container->getRawData(&length, &raw))) return {};
  Bytes bytes(raw, raw + length);
  CoTaskMemFree(raw);
  return bytes;
}

// A reply container as the device sends it (big-endian) holding one reply service of the
// direction and code, with accessed values of the type (32-bit by default) at consecutive
// addresses.
Bytes replyOf(WORD section, LONG direction, LONG code, const std::vector<LONGLONG>& values,
              LONG type = Upp_DataVariant::kInt32) {
  YDB_Contents part;
  if (!part.attachYDB(nullptr)) return {};
  part.ydb()->setByteOrder(YDB_ORDER_BIG);
  part.SetDataSectionHdr(section, nullptr, nullptr, 1);
  Upp_DebVarService reply(direction);
  reply.setResponse();
  reply.setServiceCode(code);
  DWORD address = 0x10;
  for (LONGLONG value : values) {
    Upp_DebVar var;
    var.kind = Upp_AddrVariant::kAreaOffset;
    var.wordA = address;
    address += 4;
    var.setScalar(type, type == Upp_DataVariant::kInt32 ? ULONGLONG{static_cast<DWORD>(value)}
                                                        : static_cast<ULONGLONG>(value));
    var.accessResult = Upp_DataVariant::kAccessed;
    reply.appendVar(var);
  }
  reply.write(*part.stream());
  part.CloseDataSection();
  part.ydb()->commit();
  return rawOf(part.ydb());
}

// The reader's head: the reply kind with a big-endian container, and the request's shape.
Bytes withHead(BYTE kind, BYTE shape, const Bytes& reply, const Bytes& between = {}) {
  constexpr BYTE kBigContainer = 4;
  Bytes out{static_cast<BYTE>(kind | kBigContainer), shape};
  out.insert(out.end(), between.begin(), between.end());
  out.insert(out.end(), reply.begin(), reply.end());
  return out;
}

bool symAccessReplies(const SeedFolder& seeds) {
  constexpr LONG kReadDone = 11;
  constexpr LONG kWriteDone = 83;
  constexpr LONG kRefused = 12;
  constexpr BYTE kTwoInt32 = 2 | (Upp_DataVariant::kInt32 << 3);
  constexpr BYTE kThreeJobs = 2;
  // Per job: bit 0 no data, bits 1-2 elements less one.
  const Bytes jobs{2, 1, 2};
  const Bytes read = replyOf(kUppReadSection, Upp_DebVarService::kRead, kReadDone, {7, -8});
  const Bytes merged = replyOf(kUppReadSection, Upp_DebVarService::kRead, kReadDone, {1, 2, 3, 4, 5});
  return (!read.empty() || fail("a reply container")) && seeds.write("sym_access_replies", "read_two_values", withHead(0, kTwoInt32, read)) &&
         seeds.write("sym_access_replies", "bad_read_refused",
                     withHead(0, kTwoInt32, replyOf(kUppReadSection, Upp_DebVarService::kRead, kRefused, {}))) &&
         seeds.write("sym_access_replies", "write_done",
                     withHead(1, 0, replyOf(kUppWriteSection, Upp_DebVarService::kWrite, kWriteDone, {}))) &&
         seeds.write("sym_access_replies", "split_three_jobs", withHead(2, kThreeJobs, merged, jobs)) &&
         seeds.write("sym_access_replies", "first_values",
                     withHead(3, 0, replyOf(kUppReadSection, Upp_DebVarService::kRead, kReadDone, {42})));
}

// The callback thread's decodings (fuzz_cb_decoders.cpp): a head byte, the job's decode list
// (count byte, per variable its kind and type code) and the reply.
Bytes withDecodeList(BYTE head, const Bytes& decodeList, const Bytes& reply) {
  Bytes out{head};
  out.insert(out.end(), decodeList.begin(), decodeList.end());
  out.insert(out.end(), reply.begin(), reply.end());
  return out;
}

bool callbackDecodings(const SeedFolder& seeds) {
  constexpr LONG kReadDone = 11;
  constexpr BYTE kRuntimeData = 0;
  constexpr BYTE kOneTimeRead = 1;
  constexpr BYTE kDriveValues = 2;
  constexpr BYTE kBigContainer = 4;
  constexpr BYTE kDriveJob = 0x10;
  constexpr BYTE kThroughThread = 0x20;
  constexpr BYTE kUploaded = 0x40;
  constexpr BYTE kElementary = 0;
  constexpr BYTE kStructure = 2;
  const Bytes twoDints{1, kElementary, ST_DINT, kElementary, ST_DINT};
  const Bytes oneDint{0, kElementary, ST_DINT};
  const Bytes dintStructure{0, kStructure, ST_DINT, ST_DINT};
  const Bytes oneUint{0, kElementary, ST_UINT};
  // The drive's values as VARIANTs: a DINT's four raw bytes (a byte array, lower bound 0), and
  // a parameter as VT_UI2 (eight value bytes).
  constexpr BYTE kByteArray = 0x80;
  constexpr BYTE kFourFromZero = 0x84;
  constexpr BYTE kUI2 = 5;
  const Bytes rawDint{kByteArray, kFourFromZero, 0, 0, 0, 42};
  const Bytes parameter{kUI2, 0x34, 0x12, 0, 0, 0, 0, 0, 0};
  const Bytes read = replyOf(kUppReadSection, Upp_DebVarService::kRead, kReadDone, {7, -8});
  const Bytes one = replyOf(kUppReadSection, Upp_DebVarService::kRead, kReadDone, {42});
  constexpr BYTE kRuntimeReply = kRuntimeData | kBigContainer;
  return (!read.empty() || fail("a reply container")) &&
         seeds.write("cb_decoders", "runtime_two_dints", withDecodeList(kRuntimeReply, twoDints, read)) &&
         seeds.write("cb_decoders", "runtime_structure", withDecodeList(kRuntimeReply, dintStructure, read)) &&
         seeds.write("cb_decoders", "runtime_uploaded_two_dints", withDecodeList(kRuntimeData | kUploaded, twoDints, read)) &&
         seeds.write("cb_decoders", "runtime_thread_two_dints",
                     withDecodeList(kRuntimeReply | kThroughThread, twoDints, read)) &&
         seeds.write("cb_decoders", "runtime_thread_uploaded_structure",
                     withDecodeList(kThroughThread | kUploaded, dintStructure, read)) &&
         seeds.write("cb_decoders", "one_time_dint", withDecodeList(kOneTimeRead, oneDint, one)) &&
         seeds.write("cb_decoders", "one_time_two_dints", withDecodeList(kOneTimeRead, twoDints, read)) &&
         seeds.write("cb_decoders", "one_time_drive_dint", withDecodeList(kOneTimeRead | kDriveJob, oneDint, one)) &&
         seeds.write("cb_decoders", "drive_raw_dint", withDecodeList(kDriveValues, oneDint, rawDint)) &&
         seeds.write("cb_decoders", "drive_parameter", withDecodeList(kDriveValues, oneUint, parameter));
}

// The object's files of the version check's kinds as a download writes them to the device (its
// system header, dependencies and the runtime identifier), and the device's reply to the
// header inquiry of the units file (fuzz_device_header.cpp: kind byte, failing-stamps byte).
bool deviceHeaders(const SeedFolder& seeds) {
  constexpr WORD kObject = 0x21;
  constexpr BYTE kFileInput = 0x08;
  constexpr BYTE kNoneFailing = 0;
  struct File {
    BYTE kindIndex;
    BYTE type;
    const char* name;
  };
  const File files[] = {{0, YDB_CFG_HEADER, "file_header"},
                        {1, YDB_UNITS, "file_units"},
                        {4, YDB_CFGVAR_STRUCT, "file_config_structure"}};
  const QVX_VersionStamp stamp{platform::makeGuid("11111111-2222-3333-4444-555555555555"), 1, 2};
  const QVX_VersionStamp units{platform::makeGuid("66666666-7777-8888-9999-AAAAAAAAAAAA"), 3, 4};
  const CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  for (const File& f : files) {
    ConfigTOStream stream(static_cast<IJ6Online*>(device.p));
    stream.setObjLogAddr(CLogAddr(3, kObject));
    const YdbFileRefList dependencies =
        f.type == YDB_CFG_HEADER ? YdbFileRefList{} : YdbFileRefList{{units, YDB_UNITS}};
    if (!stream.setTOSysHeader(f.type, stamp, dependencies) || !stream.writeVersionStamp(g_stampNull) ||
        stream.sendYDB() != 0)
      return fail("sending an object file");
    Bytes bytes;
    if (!device->readFile(testhost::CHostDevice::objectFilePath(kObject, f.type), bytes))
      return fail("reading an object file");
    Bytes seed{static_cast<BYTE>(f.kindIndex | kFileInput), kNoneFailing};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    if (!seeds.write("device_header", f.name, seed)) return false;
  }
  ConfigTOStream inquiry(static_cast<IJ6Online*>(device.p));
  inquiry.setObjLogAddr(CLogAddr(3, kObject));
  QVX_VersionStamp read = g_stampNull;
  YdbFileRefList list;
  if (!inquiry.getTOSysHeader(YDB_UNITS, read, list)) return fail("the header inquiry");
  const Bytes reply = rawOf(inquiry.ydb());
  if (reply.empty()) return fail("the header inquiry's reply");
  Bytes seed{1, kNoneFailing};
  seed.insert(seed.end(), reply.begin(), reply.end());
  // The same with the project's units stamp unreadable.
  Bytes unreadable = seed;
  unreadable[1] = 1;
  return seeds.write("device_header", "reply_units", seed) &&
         seeds.write("device_header", "reply_units_local_failing", unreadable);
}

// The device's replies to the read of a program unit's pointers: one pointer (variable "p1",
// the first of the reader's variables after "speed"), and the address register with a pointer
// ("reg" and "p1"), each pointer a memory address and a second word.
bool poeOnlineValues(const SeedFolder& seeds) {
  constexpr LONG kReadDone = 11;
  constexpr BYTE kOneVariable = 0;
  constexpr BYTE kTwoVariables = 1;
  constexpr BYTE kP1 = 1;
  constexpr BYTE kReg = 3;
  const Bytes one = replyOf(kUppReadSection, Upp_DebVarService::kRead, kReadDone, {0x0000000700ABCD00LL},
                            Upp_DataVariant::kTwoWords);
  const Bytes two = replyOf(kUppReadSection, Upp_DebVarService::kRead, kReadDone,
                            {0x0000000200001234LL, 0x0000000300005678LL}, Upp_DataVariant::kTwoWords);
  Bytes first{kOneVariable, kP1, 0};
  first.insert(first.end(), one.begin(), one.end());
  Bytes second{kTwoVariables, kP1, 0, kReg, 0};
  second.insert(second.end(), two.begin(), two.end());
  return seeds.write("poe_online_values", "pointer_read", first) &&
         seeds.write("poe_online_values", "register_and_pointer_read", second);
}

// ---- the device's remote file access

constexpr char kDeviceFile[] = "A:\\USER\\FILE.DAT";

// The device double's reply to a command of the remote file access, with the device's byte
// order bit before it.
template <class Command>
Bytes deviceReply(testhost::CHostDevice* device, Command&& command) {
  RemFileAccess files(static_cast<IJ6Online*>(device));
  command(files);
  Bytes out{0};
  const Bytes reply = rawOf(files.ydb());
  out.insert(out.end(), reply.begin(), reply.end());
  return out;
}

bool remoteFiles(const SeedFolder& seeds, const std::string& scratch) {
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  if (!device->init(scratch)) return fail("the device double");
  device->writeFile(kDeviceFile, Bytes{'d', 'a', 't', 'a', 0, 1, 2, 3});
  CComPtr<IStream> out;
  CreateStreamOnHGlobal(nullptr, TRUE, &out);
  const Bytes read = deviceReply(device, [&](RemFileAccess& f) { f.ReadFile(String(kDeviceFile), out); });
  const Bytes removed = deviceReply(device, [&](RemFileAccess& f) { f.DelFile(String(kDeviceFile)); });
  const Bytes missing = deviceReply(device, [&](RemFileAccess& f) { f.DelFile(String(kDeviceFile)); });
  return seeds.write("remote_files", "read_file", read) && seeds.write("remote_files", "delete_done", removed) &&
         seeds.write("remote_files", "bad_no_such_file", missing);
}

// ---- an activation's reply with the kept element list of the end of a download

bool keptActivationReply(const SeedFolder& seeds) {
  constexpr WORD kActivateV2Section = 0x0402;
  constexpr SHORT kReplyKind = 3;
  constexpr ULONG kServiceHandle = 7;
  YDB_Contents part;
  if (!part.attachYDB(nullptr)) return fail("a container");
  part.ydb()->setByteOrder(YDB_ORDER_BIG);
  part.SetDataSectionHdr(kActivateV2Section, nullptr, nullptr, kYdbReplySection);
  Gen_ExStream& out = *part.stream();
  out << Ydb_ReplyHeader{};
  out << kServiceHandle << kReplyKind;
  Toc_SysServiceReplyExtEnd list;
  for (WORD code : {WORD{0}, WORD{0x21}}) {
    auto element = std::make_unique<CTocErrorElem3>();
    element->replyCode = code;
    element->parameter = 4;
    element->index = 1;
    element->fourth = 2;
    list.append(std::move(element));
  }
  list.write(out);
  part.CloseDataSection();
  part.ydb()->commit();
  Bytes seed{0};  // the reader's even first byte: a device's reply
  const Bytes reply = rawOf(part.ydb());
  seed.insert(seed.end(), reply.begin(), reply.end());
  return seeds.write("ydb_streams", "reply_activation_kept_list", seed);
}

// ---- the symbol table's copy form, written from each version's text section seed

bool symbolTableCopies(const SeedFolder& seeds, const std::string& corpus) {
  constexpr char kCopyForm = 2;
  for (int version = 0; version <= 5; ++version) {
    const std::string base = corpus + "/symbol_table/seed_v" + std::to_string(version);
    std::ifstream in(base + "_text", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return fail("reading a symbol-table seed");
    // The reader's first byte (0: text) goes before the section.
    const std::unique_ptr<FsSecCl> section = fuzz::plainSectionOn(text.substr(1), false);
    StSymbTable table;
    *section >> table;
    if (section->getError() != FS_SEC_OK || table.hasError()) return fail("reading a symbol-table section");
    std::ostringstream copy;
    copy << kCopyForm << table;
    const std::string bytes = copy.str();
    if (!seeds.write("symbol_table", ("seed_v" + std::to_string(version) + "_copy").c_str(),
                     Bytes(bytes.begin(), bytes.end())))
      return false;
  }
  return true;
}

// ---- the frame's constant-value table and "Units" section

Bytes withReaderByte(char first, const std::string& section) {
  Bytes out{static_cast<BYTE>(first)};
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

bool frameSections(const SeedFolder& seeds, const std::string& corpus) {
  // The reader's first byte: bits 0-1 the table (1 the constant table), bit 2 binary, bit 3 the
  // second group (0: the "Units" section).
  constexpr char kConstTable = 1;
  constexpr char kUnitsSection = 8;
  constexpr char kBinary = 4;
  CBOFrameConstValTable table;
  table.appendConstantVal(ST_DINT, LONG{7});
  table.appendConstantVal(ST_LREAL, 2.5);
  table.appendConstantVal(ST_BOOL, LONG{1});
  for (const bool binary : {false, true}) {
    const std::string bytes = fuzz::bytesWritten(binary, [&](FsSecCl& s) { s << table; });
    if (!seeds.write("frame_var_cont", binary ? "binary_const_table" : "text_const_table",
                     withReaderByte(binary ? kConstTable | kBinary : kConstTable, bytes)))
      return false;
  }
  // The text form of the binary "Units" section seed.
  std::ifstream in(corpus + "/frame_var_cont/binary_units_section", std::ios::binary);
  const std::string binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (binary.empty()) return fail("reading the units section seed");
  const std::unique_ptr<FsSecCl> section = fuzz::plainSectionOn(binary.substr(1), true);
  UnitConvList list;
  CurrentUnitMap units;
  readUnitsSection(*section, list, units);
  if (section->getError() != FS_SEC_OK) return fail("reading the units section");
  const std::string text = fuzz::bytesWritten(false, [&](FsSecCl& s) { writeUnitsSection(s, list, units); });
  return seeds.write("frame_var_cont", "text_units_section", withReaderByte(kUnitsSection, text));
}

// ---- a zipped unit data set on the device's card, as the component writes it

bool zippedUnitDataSet(const SeedFolder& seeds, const std::string& scratch) {
  constexpr char kDevicePath[] = "A:\\USER\\ARKANTIS\\USER_DIR\\UPP\\UNITDS\\Fuzz\\ds000001.DAT";
  const std::filesystem::path folder = std::filesystem::path(scratch) / "xml";
  std::filesystem::create_directories(folder);
  const std::filesystem::path xml = folder / "ds000001.XML";
  std::ofstream(xml, std::ios::binary)
      << "<?xml version=\"1.0\"?>\r\n<UnitDataSet unit=\"Fuzz\">\r\n  <v name=\"a\">12</v>\r\n</UnitDataSet>\r\n";
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  const CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  if (!device->init((std::filesystem::path(scratch) / "card").string())) return fail("the device double");
  if (CUnitDataHelper::writeZippedUnitDataSet(static_cast<IJ6Online*>(device.p), static_cast<IMC_Context*>(project.p),
                                              String("Fuzz"), String(xml.string().c_str()), kUdsCardA) != 0)
    return fail("writing the zipped data set");
  Bytes bytes;
  if (!device->readFile(kDevicePath, bytes)) return fail("reading the zipped data set");
  return seeds.write("unit_data_set", "zipped_xml_set", bytes);
}

// ---- the build's resource library

bool resourceLibrary(const SeedFolder& seeds) {
  std::ifstream in(QVX_COMPONENT_DIR "/V3.2/j6bo0baa.strings", std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return (!bytes.empty() || fail("reading the resource library")) &&
         seeds.write("resource_texts", "library_v3.2", bytes);
}

// ---- the build's type description

bool typeDescription(const SeedFolder& seeds) {
  std::ifstream in(QVX_COMPONENT_DIR "/V3.2/j6bo0btx.qrd", std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return (!bytes.empty() || fail("reading the type description")) &&
         seeds.write("stab_loader", "description_v3.2.qrd", bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const SeedFolder seeds(argv[1]);
  const Host host;
  if (!host.ready()) return fail("making the type"), 1;
  const std::string scratch = fuzz_input::scratch().file("device");
  // The device double registers the host's container classes, which the writers make.
  const CComPtr<testhost::CHostDevice> classes = testhost::make<testhost::CHostDevice>();
  const bool ok = objectData(seeds, host.type()) && bootFunctionTrees(seeds) && symAccessReplies(seeds) && poeOnlineValues(seeds) &&
                  remoteFiles(seeds, scratch) &&
                  keptActivationReply(seeds) && typeDescription(seeds) && callbackDecodings(seeds) &&
                  deviceHeaders(seeds) && resourceLibrary(seeds) && symbolTableCopies(seeds, argv[1]) &&
                  frameSections(seeds, argv[1]) && zippedUnitDataSet(seeds, fuzz_input::scratch().file("zip"));
  return ok ? 0 : 1;
}
