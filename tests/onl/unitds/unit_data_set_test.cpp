#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../co/trace/fake_trace_library.h"
#include "../../platform/scratch.h"
#include "../../platform/system_temp.h"
#include "../YDBservice/ydb_fixture.h"
#include "base/fs/fs_beside.h"
#include "onl/unitds/unit_data_helper.h"
#include "onl/unitds/zip_check.h"
#include "platform/combstr.h"
#include "platform/files_faults.h"
#include "testhost/device.h"
#include "test_support/open_watch.h"
#include "testhost/project.h"
#include "variant_text.h"

namespace {

using Bytes = std::vector<BYTE>;

const GUID kDeviceType = platform::makeGuid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
const GUID kStampA = platform::makeGuid("11111111-2222-3333-4444-555555555555");
const GUID kStampB = platform::makeGuid("66666666-7777-8888-9999-AAAAAAAAAAAA");
constexpr char kUnit[] = "Unit1";
constexpr char kFile[] = "ds000001.DAT";
constexpr char kRootA[] = "A:\\USER\\ARKANTIS\\USER_DIR\\UPP\\UNITDS";
constexpr char kRootB[] = "B:\\USER\\ARKANTIS\\USER_DIR\\UPP\\UNITDS";

void setText(VARIANT& v, const char* text) {
  VariantClear(&v);
  v.vt = VT_BSTR;
  v.bstrVal = CComBSTR(text).Detach();
}

Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  Bytes bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Three variables of a segment: a DINT, a STRING of 10 bytes and an LREAL, with values made
// from `seed` when asked for.
UnitDsSegment segment(DWORD kind, DWORD id, const GUID& stamp, int seed, bool withValues) {
  UnitDsSegment s;
  s.kind = kind;
  s.id = id;
  s.dataLength = 24;
  s.further = 0x5000 + id;
  s.stamp = QVX_VersionStamp{stamp, 1, 2};
  const struct {
    LONG typeSpec;
    DWORD size;
    LONG offset;
    std::string value;
  } vars[] = {{UDS_DINT, 4, 0, std::to_string(-100 * seed)},
              {UDS_STRING, 10, 4, "s" + std::to_string(seed)},
              {UDS_LREAL, 8, 16, std::to_string(seed) + ".25"}};
  for (const auto& v : vars) {
    UnitDsVariable var;
    var.name = ("v" + std::to_string(v.offset)).c_str();
    var.typeSpec = v.typeSpec;
    var.size = v.size;
    var.offset = v.offset;
    var.write = true;
    var.value.typeSpec = v.typeSpec;
    var.value.stringSize = v.typeSpec == UDS_STRING ? v.size : 0;
    if (withValues) setText(var.value.value.get(), v.value.c_str());
    s.variables.push_back(std::move(var));
  }
  return s;
}

std::vector<std::string> valuesOf(const UnitDsSegmentList& segments) {
  std::vector<std::string> out;
  for (const UnitDsSegment& s : segments)
    for (const UnitDsVariable& v : s.variables) out.push_back(textOf(v.value.value.get()));
  return out;
}

// Hands out empty copies of the segments it knows, by kind number and id, and records each
// question.
class Resolver : public UnitDsSegmentResolver {
 public:
  struct Known {
    DWORD kind;
    DWORD id;
    GUID stamp;
  };
  explicit Resolver(std::vector<Known> known) : m_known(std::move(known)) {}
  DWORD resolveSegment(DWORD kindNumber, DWORD segmentId, UnitDsSegmentList& out) override {
    asked.emplace_back(kindNumber, segmentId);
    for (const Known& k : m_known)
      if (k.id == segmentId) out.push_back(segment(k.kind, k.id, k.stamp, 0, false));
    return 0;
  }
  std::vector<std::pair<DWORD, DWORD>> asked;

 private:
  std::vector<Known> m_known;
};

// A device double on a scratch folder whose type the project knows, the project as the
// context.
class UnitDataSetTest : public YdbFixture {
 protected:
  UnitDataSetTest() {
    device = testhost::make<testhost::CHostDevice>();
    device->init((folder / "device").string());
    project = testhost::make<testhost::CHostProject>();
    project->setTypeName(kDeviceType, "CPU");
    setMultiple(false);
    device->setSzlList(0x6001, 0, testhost::SzlList{0, 40, 1, deviceTypeList()});
    fake::state().reset();
  }
  ~UnitDataSetTest() override {
    project.Release();
    device.Release();
  }
  IUnknown* host() const { return static_cast<IJ6Online*>(device.p); }
  IUnknown* context() const { return static_cast<IMC_Context*>(project.p); }
  void setMultiple(bool multiple) { project->setAttribute(kDeviceType, "BI_VALUESECT_DOWNLOAD", multiple ? "Yes" : "no"); }
  // The device-type list: the type's stamp at byte 20, as the device keeps it.
  static Bytes deviceTypeList() {
    Bytes b(20, 0);
    const GUID& g = kDeviceType;
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<BYTE>(g.Data1 >> (8 * i)));
    b.push_back(static_cast<BYTE>(g.Data2 >> 8));
    b.push_back(static_cast<BYTE>(g.Data2));
    b.push_back(static_cast<BYTE>(g.Data3 >> 8));
    b.push_back(static_cast<BYTE>(g.Data3));
    b.insert(b.end(), g.Data4, g.Data4 + 8);
    b.insert(b.end(), {0, 1, 0, 0});
    return b;
  }
  std::string devicePath(const char* file = kFile, const char* root = kRootA) const {
    return std::string(root) + "\\" + kUnit + "\\" + file;
  }
  Bytes deviceFile(const char* file = kFile) const {
    Bytes bytes;
    EXPECT_TRUE(device->readFile(devicePath(file), bytes)) << file;
    return bytes;
  }
  WORD write(const UnitDsSegmentList& segments, DWORD flags = kUdsCardA) {
    bool all = false;
    return CUnitDataHelper::writeUnitDataSet(host(), String(kUnit), flags, String(kFile), context(), nullptr, segments,
                                             all);
  }
  WORD read(UnitDsSegmentList& segments, Resolver& resolver, DWORD flags = kUdsCardA) {
    return CUnitDataHelper::readUnitDataSet(host(), String(kUnit), flags, String(kFile), context(), nullptr, segments,
                                            resolver);
  }
  static std::vector<std::string> traces(int level) {
    std::vector<std::string> out;
    for (const fake::TraceRecord& r : fake::state().takeRecords())
      if (r.level == level) out.push_back(r.message);
    fake::state().reset();
    return out;
  }

  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CHostProject> project;
};

TEST_F(UnitDataSetTest, ADataSetReadsBackEqualWithOneSegmentOrSeveralInEitherByteOrder) {
  struct Case {
    bool multiple;
    DWORD order;
  };
  for (const Case c : {Case{false, YDB_ORDER_LITTLE}, Case{false, YDB_ORDER_BIG}, Case{true, YDB_ORDER_LITTLE},
                       Case{true, YDB_ORDER_BIG}}) {
    SCOPED_TRACE(std::string(c.multiple ? "several segments" : "one segment") +
                 (c.order == YDB_ORDER_BIG ? ", big-endian device" : ", little-endian device"));
    setMultiple(c.multiple);
    device->setRemoteEndian(c.order);
    UnitDsSegmentList written;
    written.push_back(segment(3, 7, kStampA, 1, true));
    if (c.multiple) written.push_back(segment(2, 9, kStampB, 2, true));
    ASSERT_EQ(write(written), 0);
    const Bytes file = deviceFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], c.order == YDB_ORDER_BIG ? 1 : 0) << "the start record names the order of the file";

    UnitDsSegmentList read;
    Resolver resolver({{3, c.multiple ? 7u : 0u, kStampA}, {2, 9, kStampB}});
    ASSERT_EQ(this->read(read, resolver), 0);
    EXPECT_EQ(valuesOf(read), valuesOf(written));
    EXPECT_EQ(resolver.asked.size(), written.size());
    if (c.multiple)
      EXPECT_EQ(resolver.asked, (std::vector<std::pair<DWORD, DWORD>>{{3, 7}, {2, 9}})) << "kind numbers and ids";
    else
      EXPECT_EQ(resolver.asked, (std::vector<std::pair<DWORD, DWORD>>{{0, 0}}));
    for (const UnitDsSegment& s : read) EXPECT_EQ(s.dataLength, 24u);

    // The same map again: every segment is found, none asked for.
    resolver.asked.clear();
    ASSERT_EQ(this->read(read, resolver), 0);
    EXPECT_TRUE(resolver.asked.empty());
    EXPECT_EQ(read.size(), written.size());
  }
}

TEST_F(UnitDataSetTest, TheFileLayoutOfASingleSegmentSet) {
  device->setRemoteEndian(YDB_ORDER_LITTLE);
  UnitDsSegmentList segments;
  segments.push_back(segment(1, 5, kStampB, 1, true));  // kind 1: passed over
  segments.push_back(segment(0, 7, kStampA, 2, true));
  segments.push_back(segment(3, 8, kStampB, 3, true));
  bool all = true;
  ASSERT_EQ(CUnitDataHelper::writeUnitDataSet(host(), String(kUnit), kUdsCardA, String(kFile), context(), nullptr,
                                              segments, all),
            0);
  EXPECT_FALSE(all) << "a segment was passed over";
  const Bytes file = deviceFile();
  // start record, header section: flags 0, name, the taken segment's GUID in wire order.
  Bytes expected = {0, 1, 0, 0, 0, 0xD0, 0xBB, 0, 0, 4 + 4 + 5 + 16, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};
  expected.insert(expected.end(), kUnit, kUnit + 5);
  expected.insert(expected.end(), {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x55,
                                   0x55, 0x55, 0x55});
  // one block: reserved, length, the bytes; then the end section.
  expected.insert(expected.end(), {0xB0, 0xDA, 0, 0, 8 + 24, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0});
  ASSERT_GE(file.size(), expected.size() + 24 + 8);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_EQ(Bytes(file.end() - 8, file.end()), (Bytes{0xEE, 0xEE, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(file.size(), expected.size() + 24 + 8) << "only the taken segment has a block";

  segments.clear();
  segments.push_back(segment(1, 5, kStampB, 1, true));
  EXPECT_EQ(write(segments), 141) << "no segment of kind 0 or 3";
}

TEST_F(UnitDataSetTest, AStampOtherThanTheSegmentsIsRefused) {
  for (const bool multiple : {false, true}) {
    setMultiple(multiple);
    UnitDsSegmentList written;
    written.push_back(segment(3, 7, kStampA, 1, true));
    ASSERT_EQ(write(written), 0);
    UnitDsSegmentList read;
    Resolver resolver({{3, multiple ? 7u : 0u, kStampB}});
    traces(TRACE_ERROR);
    EXPECT_EQ(this->read(read, resolver), 25) << multiple;
    EXPECT_EQ(traces(TRACE_ERROR), std::vector<std::string>{"error version mismatch of interface stamps, cannot export"});
    EXPECT_EQ(read.front().variables[0].value.value.get().vt, VT_EMPTY) << "no value taken";
  }
}

TEST_F(UnitDataSetTest, AHeaderFollowedByTheEndIsAnEmptyDataSet) {
  Bytes file = {0, 1, 0, 0, 0, 0xD0, 0xBB, 0, 0, 4 + 4 + 1 + 16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'U'};
  file.reserve(file.size() + 16 + 8);  // g++ 12 at -O3 warns wrongly on a growing fill insert
  file.insert(file.end(), 16, 0x11);
  file.insert(file.end(), {0xEE, 0xEE, 0, 0, 0, 0, 0, 0});
  device->writeFile(devicePath(), file);
  UnitDsSegmentList read;
  Resolver resolver({});
  EXPECT_EQ(this->read(read, resolver), 0);
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(resolver.asked.empty());
  EXPECT_EQ(traces(TRACE_NOTE).back(), "Empty data set encountered - skipping import");
}

TEST_F(UnitDataSetTest, DamagedFilesAreRefusedWith27) {
  setMultiple(true);
  UnitDsSegmentList written;
  written.push_back(segment(3, 7, kStampA, 1, true));
  ASSERT_EQ(write(written), 0);
  const Bytes good = deviceFile();
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes cut(good.begin(), good.end() - 8);
  Bytes wrongFirst = good;
  wrongFirst[5] = 0x12;
  const std::vector<Case> cases = {
      {"no end section", cut},
      {"another first section", wrongFirst},
      {"nothing", Bytes{}},
  };
  for (const Case& c : cases) {
    device->writeFile(devicePath(), c.file);
    UnitDsSegmentList read;
    Resolver resolver({{3, 7, kStampA}});
    EXPECT_EQ(this->read(read, resolver), 27) << c.what;
  }
  Resolver none({});
  EXPECT_EQ(CUnitDataHelper::readUnitDataSet(host(), String(kUnit), kUdsCardA, String("ds999999.DAT"), context(),
                                             nullptr, written, none),
            27)
      << "no such file";
}

TEST_F(UnitDataSetTest, RootsFollowTheFlagsAndNamesThatBreakACommandLineAreRefused) {
  UnitDsSegmentList segments;
  segments.push_back(segment(3, 7, kStampA, 1, true));
  EXPECT_EQ(write(segments, 0), 12);
  EXPECT_EQ(write(segments, kUdsCardA | kUdsCardB), 0);
  Bytes bytes;
  EXPECT_TRUE(device->readFile(devicePath(kFile, kRootA), bytes)) << "A wins";
  EXPECT_EQ(write(segments, kUdsCardB), 0);
  EXPECT_TRUE(device->readFile(devicePath(kFile, kRootB), bytes));

  const size_t requests = device->ydbRequestBytes().size();
  Resolver resolver({});
  for (const char* bad : {"Unit 1", "Unit\n1", "Unit\\1", "Unit/1", "..\\x"}) {
    bool all = true;
    EXPECT_EQ(CUnitDataHelper::writeUnitDataSet(host(), String(bad), kUdsCardA, String(kFile), context(), nullptr,
                                                segments, all),
              0x32)
        << bad;
    EXPECT_EQ(CUnitDataHelper::writeUnitDataSet(host(), String(kUnit), kUdsCardA, String(bad), context(), nullptr,
                                                segments, all),
              0x32)
        << bad;
    EXPECT_EQ(CUnitDataHelper::readUnitDataSet(host(), String(kUnit), kUdsCardA, String(bad), context(), nullptr,
                                               segments, resolver),
              0x32)
        << bad;
    EXPECT_EQ(CUnitDataHelper::uploadUnitDataSetList(host(), String(bad), kUdsCardA, 0), 0x32) << bad;
    EXPECT_EQ(CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(bad), String(folder.c_str()),
                                                     kUdsCardA, String(kFile)),
              0x32)
        << bad;
  }
  EXPECT_EQ(device->ydbRequestBytes().size(), requests) << "nothing reached the device";
  const std::vector<std::string> errors = traces(TRACE_ERROR);
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "invalid name 'Unit 1': no blank, control character, path separator or character a device "
                      "folder refuses allowed"),
            errors.end());
}

// Names the device's folders do not take never reach a device command line: the empty name
// (the data sets' own folder), the folder's own and parent entries, names ending in a dot or a
// blank, the device names, control characters that end or split the line, characters a
// folder name may not hold; a data set's name must be its pattern as a whole.
TEST_F(UnitDataSetTest, NamesOutsideTheDevicesFolderRulesNeverReachTheDevice) {
  UnitDsSegmentList segments;
  segments.push_back(segment(3, 7, kStampA, 1, true));
  Resolver resolver({});
  struct Case {
    const char* name;
    std::string unit;
    std::string file;
  };
  const std::array<Case, 25> cases{{
      {"no unit", "", kFile},
      {"parent folder", "..", kFile},
      {"own folder", ".", kFile},
      {"only dots", "...", kFile},
      {"trailing dot", "Unit1.", kFile},
      {"trailing blank", "Unit1 ", kFile},
      {"console", "CON", kFile},
      {"printer in lower case", "prn", kFile},
      {"auxiliary", "Aux", kFile},
      {"null device", "NUL", kFile},
      {"first serial port", "COM1", kFile},
      {"last serial port", "com9", kFile},
      {"first parallel port", "LPT1", kFile},
      {"last parallel port with an extension", "LPT9.DAT", kFile},
      {"null device with two extensions", "nul.tar.gz", kFile},
      {"carriage return", "Unit\r1", kFile},
      {"tab", "Unit\t1", kFile},
      {"escape", "Unit\x1b", kFile},
      {"delete", "Unit\x7f", kFile},
      {"drive colon", "A:Unit", kFile},
      {"wildcard", "Unit*", kFile},
      {"file as parent folder", kUnit, ".."},
      {"file with more behind the pattern", kUnit, "ds000001.DATX"},
      {"file with more before the pattern", kUnit, "xds000001.DAT"},
      {"file with a carriage return", kUnit, "ds000001.DAT\r"},
  }};
  const size_t requests = device->ydbRequestBytes().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool all = true;
    EXPECT_EQ(CUnitDataHelper::writeUnitDataSet(host(), String(c.unit.c_str()), kUdsCardA, String(c.file.c_str()),
                                                context(), nullptr, segments, all),
              kUdsInvalidName);
    EXPECT_EQ(CUnitDataHelper::readUnitDataSet(host(), String(c.unit.c_str()), kUdsCardA, String(c.file.c_str()),
                                               context(), nullptr, segments, resolver),
              kUdsInvalidName);
    EXPECT_EQ(CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(c.unit.c_str()),
                                                     String(folder.c_str()), kUdsCardA, String(c.file.c_str())),
              kUdsInvalidName);
    if (c.unit == kUnit) continue;
    EXPECT_EQ(CUnitDataHelper::uploadUnitDataSetList(host(), String(c.unit.c_str()), kUdsCardA, 0), kUdsInvalidName);
    EXPECT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(c.unit.c_str()),
                                                      String((folder / "ds000001.XML").string().c_str()), kUdsCardA),
              kUdsInvalidName);
  }
  EXPECT_EQ(device->ydbRequestBytes().size(), requests) << "nothing reached the device";
  for (const testhost::ProjectCall& call : project->calls()) EXPECT_NE(call.method, "zipFiles");
}

// Names a unit's folder may take, though they resemble the refused ones, reach the device.
TEST_F(UnitDataSetTest, NamesThatOnlyResembleRefusedOnesAreTaken) {
  UnitDsSegmentList segments;
  segments.push_back(segment(3, 7, kStampA, 1, true));
  for (const char* unit : {"CONSOLE", "COM10", "LPT0", "NULL.x", "xCON", ".Unit1", "Unit.1", "A"}) {
    SCOPED_TRACE(unit);
    bool all = false;
    EXPECT_EQ(CUnitDataHelper::writeUnitDataSet(host(), String(unit), kUdsCardA, String(kFile), context(), nullptr,
                                                segments, all),
              0);
    Bytes bytes;
    EXPECT_TRUE(device->readFile(std::string(kRootA) + "\\" + unit + "\\" + kFile, bytes));
  }
}

TEST_F(UnitDataSetTest, WithoutHostObjectNothingHappens) {
  UnitDsSegmentList segments;
  Resolver resolver({});
  bool all = false;
  EXPECT_EQ(CUnitDataHelper::writeUnitDataSet(nullptr, String(kUnit), kUdsCardA, String(kFile), context(), nullptr,
                                              segments, all),
            24);
  EXPECT_EQ(CUnitDataHelper::readUnitDataSet(nullptr, String(kUnit), kUdsCardA, String(kFile), context(), nullptr,
                                             segments, resolver),
            24);
  EXPECT_EQ(CUnitDataHelper::uploadUnitDataSetList(nullptr, String(kUnit), kUdsCardA, 0), 24);
  EXPECT_EQ(CUnitDataHelper::readZippedUnitDataSet(nullptr, context(), String(kUnit), String("x"), kUdsCardA,
                                                   String(kFile)),
            24);
  EXPECT_EQ(CUnitDataHelper::writeZippedUnitDataSet(nullptr, context(), String(kUnit), String("ds000001.XML"),
                                                    kUdsCardA),
            24);
}

TEST_F(UnitDataSetTest, TheListingAsksForTheUnitsFolder) {
  device->writeFile(devicePath(), {1});
  EXPECT_EQ(CUnitDataHelper::uploadUnitDataSetList(host(), String(kUnit), 0, 0), 0);
  EXPECT_EQ(CUnitDataHelper::uploadUnitDataSetList(host(), String(kUnit), kUdsCardA, 0), 0);
  std::vector<std::string> lines;
  for (const Bytes& request : device->ydbRequestBytes()) {
    const std::string text(request.begin() + 8, request.end());
    lines.push_back(text.substr(0, text.find('\n')));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("ls ") + kRootB + "\\" + kUnit,
                                             std::string("ls ") + kRootA + "\\" + kUnit}))
      << "without 0x400 the listing takes the B card";
}

TEST(UnitDataSetNames, DatAndXmlPatterns) {
  struct Case {
    const char* name;
    bool dat;
    bool xml;
  };
  const Case cases[] = {
      {"ds000001.DAT", true, false},  {"DS123456.dat", true, false},   {"dS000001.Dat", true, false},
      {"ds000001.XML", false, true},  {"Ds999999.xml", false, true},   {"ds00001.DAT", false, false},
      {"ds0000001.DAT", false, false}, {"ds00000a.DAT", false, false}, {"dx000001.DAT", false, false},
      {"ds000001_DAT", false, false},  {"ds000001.DA", false, false},  {"path\\ds000001.XML", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CUnitDataHelper::isDatName(String(c.name)), c.dat) << c.name;
    EXPECT_EQ(CUnitDataHelper::isXmlName(String(c.name)), c.xml) << c.name;
  }
}

// ---- zipped data sets ----

class ZippedUnitDataSetTest : public UnitDataSetTest {
 protected:
  ZippedUnitDataSetTest() {
    std::filesystem::create_directories(folder / "xml");
    std::filesystem::create_directories(folder / "back");
    xml = "<?xml version=\"1.0\"?>\r\n<UnitDataSet unit=\"Unit1\">\r\n  <v name=\"a\">12</v>\r\n</UnitDataSet>\r\n";
    std::ofstream(folder / "xml" / "ds000042.XML", std::ios::binary) << xml;
  }
  std::string xmlPath() const { return (folder / "xml" / "ds000042.XML").string(); }
  std::filesystem::path hostFile() const {
    return folder / "device" / "USER" / "ARKANTIS" / "USER_DIR" / "UPP" / "UNITDS" / kUnit / "ds000042.DAT";
  }

  std::string xml;
};

TEST_F(ZippedUnitDataSetTest, AZippedSetIsAnOrdinaryZipArchiveAndReadsBackTheSameXml) {
  ASSERT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(kUnit), String(xmlPath().c_str()),
                                                    kUdsCardA),
            0);
  ASSERT_TRUE(std::filesystem::is_regular_file(hostFile()));

  // Any zip tool lists it.
  const std::string command = "unzip -l '" + hostFile().string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string listing;
  char line[256];
  while (fgets(line, sizeof line, pipe.get()) != nullptr) listing += line;
  EXPECT_NE(listing.find("ds000042.XML"), std::string::npos) << listing;

  // The library opens it without the component.
  int error = 0;
  zip_t* archive = zip_open(hostFile().c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(zip_get_num_entries(archive, 0), 1);
  zip_file_t* entry = zip_fopen(archive, "ds000042.XML", 0);
  ASSERT_NE(entry, nullptr);
  std::string packed(xml.size() + 16, '\0');
  const zip_int64_t got = zip_fread(entry, packed.data(), packed.size());
  zip_fclose(entry);
  zip_discard(archive);
  packed.resize(static_cast<size_t>(got < 0 ? 0 : got));
  EXPECT_EQ(packed, xml);

  // Back through the component, into another folder.
  ASSERT_EQ(CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(kUnit),
                                                   String((folder / "back").string().c_str()), kUdsCardA,
                                                   String("ds000042.DAT")),
            0);
  const Bytes back = fileBytes(folder / "back" / "ds000042.XML");
  EXPECT_EQ(std::string(back.begin(), back.end()), xml);
  std::vector<std::string> zipCalls;
  for (const testhost::ProjectCall& call : project->calls())
    if (call.method == "zipFiles" || call.method == "unzipFiles") zipCalls.push_back(call.method);
  EXPECT_EQ(zipCalls, (std::vector<std::string>{"zipFiles", "unzipFiles"}));
  EXPECT_EQ(traces(TRACE_NOTE).back(), "zipped unit data set ds000042.DAT of unit Unit1 sucessfully read");
}

TEST_F(ZippedUnitDataSetTest, AZippedSetReadAsDatIsRecognised) {
  ASSERT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(kUnit), String(xmlPath().c_str()),
                                                    kUdsCardA),
            0);
  UnitDsSegmentList read;
  Resolver resolver({});
  traces(TRACE_NOTE);
  EXPECT_EQ(CUnitDataHelper::readUnitDataSet(host(), String(kUnit), kUdsCardA, String("ds000042.DAT"), context(),
                                             nullptr, read, resolver),
            138);
  EXPECT_EQ(traces(TRACE_NOTE).back(), "zip archive detected");
}

// The data set is the file the path's last component names, whatever folders above it are
// called, and goes to the device under its ".DAT" name whatever the case of its extension.
TEST_F(ZippedUnitDataSetTest, TheDataSetIsThePathsLastComponentStoredUnderItsDatName) {
  const struct {
    const char* folder;
    const char* xmlName;
    const char* datName;
  } cases[] = {
      {"ds000041.XML.old", "ds000042.XML", "ds000042.DAT"},
      {"lower", "ds000009.xml", "ds000009.DAT"},
      {"mixed", "DS000010.Xml", "DS000010.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xmlName);
    const std::filesystem::path local = folder / "xml" / c.folder / c.xmlName;
    std::filesystem::create_directories(local.parent_path());
    std::ofstream(local, std::ios::binary) << xml;
    ASSERT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(kUnit), String(local.string().c_str()),
                                                      kUdsCardA),
              0);
    EXPECT_TRUE(std::filesystem::is_regular_file(hostFile().parent_path() / c.datName));
    ASSERT_EQ(CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(kUnit),
                                                     String((folder / "back").string().c_str()), kUdsCardA,
                                                     String(c.datName)),
              0);
    const Bytes back = fileBytes(folder / "back" / c.xmlName);
    EXPECT_EQ(std::string(back.begin(), back.end()), xml);
  }
  std::vector<std::string> stored;
  for (const auto& entry : std::filesystem::directory_iterator(hostFile().parent_path()))
    stored.push_back(entry.path().filename().string());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"DS000010.DAT", "ds000009.DAT", "ds000042.DAT"}));
}

// A path whose last component is not a data set's XML name as a whole is refused before the
// zip component or the device is asked, though a data set's name appears in it.
TEST_F(ZippedUnitDataSetTest, APathNotEndingInADataSetsXmlNameIsRefused) {
  const std::filesystem::path xmlFolder = folder / "xml";
  std::ofstream(xmlFolder / "ds000042.XML.old", std::ios::binary) << xml;
  const std::string paths[] = {
      (xmlFolder / "ds000042.XML.old").string(),
      (xmlFolder / "ds000042.XML").string() + "/",
      (xmlFolder / "xds000042.XML").string(),
      (xmlFolder / "ds000042.XMLx").string(),
      (xmlFolder / "ds000042.XML.old" / "notes.txt").string(),
      "",
  };
  const size_t requests = device->ydbRequestBytes().size();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(kUnit), String(path.c_str()),
                                                      kUdsCardA),
              kUdsInvalidName);
  }
  EXPECT_EQ(device->ydbRequestBytes().size(), requests) << "nothing reached the device";
  for (const testhost::ProjectCall& call : project->calls()) EXPECT_NE(call.method, "zipFiles");
}

TEST_F(ZippedUnitDataSetTest, FailuresOfTheComponentAndOfTheDeviceFile) {
  project->setZipResult(0x77);
  EXPECT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(kUnit), String(xmlPath().c_str()),
                                                    kUdsCardA),
            0x77)
      << "the component's result";
  EXPECT_FALSE(std::filesystem::exists(hostFile()));
  project->setZipResult(0);
  EXPECT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(kUnit), String(xmlPath().c_str()), 0),
            12);
  EXPECT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), nullptr, String(kUnit), String(xmlPath().c_str()),
                                                    kUdsCardA),
            0xFFFF)
      << "no context";
  project->setOfferComponents(false);
  EXPECT_EQ(CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(kUnit), String(folder.c_str()),
                                                   kUdsCardA, String("ds000042.DAT")),
            0xFFFF)
      << "no zip component";
  project->setOfferComponents(true);
  EXPECT_EQ(CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(kUnit), String(folder.c_str()),
                                                   kUdsCardA, String("ds000043.DAT")),
            27)
      << "no such device file";
  EXPECT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(kUnit),
                                                    String((folder / "notes.txt").string().c_str()), kUdsCardA),
            0x32)
      << "no XML data set name";
}

// A zip archive of the entries (name, contents, stored instead of deflated), as bytes.
struct ZipEntry {
  std::string name;
  std::string contents;
  bool stored = false;
};
Bytes zipOf(const std::filesystem::path& scratchFile, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(scratchFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  if (archive == nullptr) return {};
  for (const ZipEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << entry.name;
    if (entry.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return fileBytes(scratchFile);
}

// The uncompressed size of the entry in its local header and in the directory set to `size`.
Bytes withDeclaredSize(Bytes bytes, DWORD size) {
  const auto put = [&bytes, size](size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(size >> (8 * i));
  };
  put(22);  // the first local header is at the start
  const std::string text(bytes.begin(), bytes.end());
  put(text.rfind("PK\x01\x02") + 24);
  return bytes;
}

// The component checks an archive from the device before the zip component sees it: only the
// data set's own XML file, within the caps by its directory and by what it really inflates to.
// A refused archive writes nothing into the folder and never reaches the zip component.
TEST_F(ZippedUnitDataSetTest, ArchivesOtherThanTheDataSetsOwnAreRefusedBeforeUnpacking) {
  const std::filesystem::path scratch = folder / "made.zip";
  std::string random(unitds::kMaxZippedDataSet + 1, '\0');
  std::mt19937 engine(7);
  for (size_t i = 0; i + sizeof(std::uint32_t) <= random.size(); i += sizeof(std::uint32_t)) {
    const std::uint32_t word = engine();
    std::memcpy(random.data() + i, &word, sizeof word);
  }
  const Bytes forged = withDeclaredSize(zipOf(scratch, {{"ds000042.XML", std::string(100000, 'x')}}), 1000);
  struct Case {
    const char* name;
    Bytes archive;
  };
  const std::vector<Case> cases{
      {"unpacks past the cap", zipOf(scratch, {{"ds000042.XML", std::string(unitds::kMaxUnpackedDataSet + 1, '\0')}})},
      {"another file besides", zipOf(scratch, {{"ds000042.XML", xml}, {"objdata.xml", "theirs"}})},
      {"another data set's name", zipOf(scratch, {{"ds000043.XML", xml}})},
      {"a path", zipOf(scratch, {{"../ds000042.XML", xml}})},
      {"inflates past its declared size", forged},
      {"archive past the cap", zipOf(scratch, {{"ds000042.XML", random, true}})},
      {"no archive", Bytes{'P', 'K', 3, 4, 'n', 'o'}},
  };
  std::ofstream(folder / "back" / "objdata.xml", std::ios::binary) << "mine";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->writeFile(devicePath("ds000042.DAT"), c.archive);
    EXPECT_EQ(CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(kUnit),
                                                     String((folder / "back").string().c_str()), kUdsCardA,
                                                     String("ds000042.DAT")),
              kUdsReadError);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "back"))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"objdata.xml"});
    const Bytes mine = fileBytes(folder / "back" / "objdata.xml");
    EXPECT_EQ(std::string(mine.begin(), mine.end()), "mine");
  }
  for (const testhost::ProjectCall& call : project->calls()) EXPECT_NE(call.method, "unzipFiles");
}

// ---- archives laid out by hand ----

// One entry's records as a zip writer lays them out; a forged archive sets a field apart from
// the truth, or lays out the local header from another entry than its directory record.
struct RawEntry {
  std::string name = "ds000042.XML";
  std::string data;  // as it lies in the archive
  WORD method = 0;
  WORD flags = 0;
  DWORD crc = 0;
  DWORD packedSize = 0;
  DWORD size = 0;
  std::string extra;  // in both records
};

DWORD crcOf(const std::string& text) {
  return static_cast<DWORD>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                                  static_cast<uInt>(text.size())));
}

RawEntry storedEntry(const std::string& name, const std::string& contents) {
  const auto size = static_cast<DWORD>(contents.size());
  return RawEntry{name, contents, 0, 0, crcOf(contents), size, size, {}};
}

RawEntry deflatedEntry(const std::string& name, const std::string& contents) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string packed(deflateBound(&z, static_cast<uLong>(contents.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.data()));
  z.avail_in = static_cast<uInt>(contents.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return RawEntry{name, packed, 8, 0, crcOf(contents), static_cast<DWORD>(packed.size()),
                  static_cast<DWORD>(contents.size()), {}};
}

// Little-endian numbers and texts, appended.
class RawZip {
 public:
  RawZip& word(DWORD v) { return put(v, 2); }
  RawZip& dword(DWORD v) { return put(v, 4); }
  RawZip& text(const std::string& t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    return *this;
  }
  RawZip& local(const RawEntry& e) {
    dword(0x04034B50).word(20).word(e.flags).word(e.method).word(0).word(0).dword(e.crc);
    dword(e.packedSize).dword(e.size).word(static_cast<DWORD>(e.name.size())).word(static_cast<DWORD>(e.extra.size()));
    return text(e.name).text(e.extra).text(e.data);
  }
  RawZip& central(const RawEntry& e, size_t offset, const std::string& comment = {}) {
    dword(0x02014B50).word(20).word(20).word(e.flags).word(e.method).word(0).word(0).dword(e.crc);
    dword(e.packedSize).dword(e.size).word(static_cast<DWORD>(e.name.size())).word(static_cast<DWORD>(e.extra.size()));
    word(static_cast<DWORD>(comment.size())).word(0).word(0).dword(0).dword(static_cast<DWORD>(offset));
    return text(e.name).text(e.extra).text(comment);
  }
  // `base`: where these bytes will lie in the file, for an archive hidden inside another.
  RawZip& end(DWORD count, size_t directory, const std::string& comment = {}, size_t base = 0) {
    const auto directorySize = static_cast<DWORD>(bytes.size() - directory);
    dword(0x06054B50).word(0).word(0).word(count).word(count);
    dword(directorySize).dword(static_cast<DWORD>(base + directory));
    return word(static_cast<DWORD>(comment.size())).text(comment);
  }
  std::string str() const { return std::string(bytes.begin(), bytes.end()); }
  Bytes bytes;

 private:
  RawZip& put(DWORD v, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    return *this;
  }
};

// The entry alone, as a zip writer lays it out.
Bytes plainArchive(const RawEntry& e) {
  RawZip zip;
  zip.local(e);
  const size_t directory = zip.bytes.size();
  return zip.central(e, 0).end(1, directory).bytes;
}

// A Unicode Path extra field that renames the entry `raw` to `name` for the readers that honour it.
std::string unicodePath(const std::string& raw, const std::string& name) {
  RawZip field;
  field.word(0x7075).word(static_cast<DWORD>(1 + 4 + name.size())).text(std::string(1, '\1'));
  return field.dword(crcOf(raw)).text(name).str();
}

// The benign entry first, then an archive of `hidden` whose end record's comment holds the
// benign entry's directory and an end record of its own at the file's end: a reader that takes
// the last end record sees the benign entry, one that takes the first sees `hidden`.
Bytes hiddenEndRecord(const RawEntry& benign, const RawEntry& hidden) {
  RawZip zip;
  zip.local(benign);
  const size_t hiddenAt = zip.bytes.size();
  zip.local(hidden);
  const size_t directory = zip.bytes.size();
  zip.central(hidden, hiddenAt);
  RawZip tail;
  tail.central(benign, 0);
  const size_t tailAt = zip.bytes.size() + 22;
  const size_t benignDirectorySize = tail.bytes.size();
  tail.dword(0x06054B50).word(0).word(0).word(1).word(1).dword(static_cast<DWORD>(benignDirectorySize));
  tail.dword(static_cast<DWORD>(tailAt)).word(0);
  return zip.end(1, directory, tail.str()).bytes;
}

// A complete archive of `hidden` alone, as it will lie at offset `at` of another file: a reader
// that finds its end record there reads `hidden`.
std::string archiveAt(const RawEntry& hidden, size_t at) {
  RawZip zip;
  zip.local(hidden);
  const size_t directory = zip.bytes.size();
  return zip.central(hidden, at).end(1, directory, {}, at).str();
}

// Extra field kinds the check lets through, and room in one field for its payload.
constexpr WORD kNoField = 0;
constexpr WORD kNtfsTimes = 0x000A;
constexpr WORD kTimeStamp = 0x5455;
constexpr WORD kUnixOwner = 0x7875;
constexpr size_t kMaxFieldPayload = 0xFFFF - 4;

// An archive with a complete other archive inside, and the bytes of that other archive.
struct Hiding {
  Bytes archive;
  std::string hidden;
};

// The benign entry alone, and in its directory record a complete archive of `hidden`: in the
// payload of an extra field of kind `field` as far as it fits there, the rest in the record's
// comment (all of it without a field).
Hiding hidingArchive(const RawEntry& benign, WORD field, const RawEntry& hidden) {
  RawZip zip;
  zip.local(benign);
  const size_t directory = zip.bytes.size();
  const size_t fieldHeader = field == kNoField ? 0 : 4;
  const std::string inside = archiveAt(hidden, directory + 46 + benign.name.size() + fieldHeader);
  const size_t inField = field == kNoField ? 0 : std::min(inside.size(), kMaxFieldPayload);
  RawEntry listed = benign;
  if (field != kNoField)
    listed.extra = RawZip().word(field).word(static_cast<DWORD>(inField)).str() + inside.substr(0, inField);
  EXPECT_LE(inside.size() - inField, 0xFFFFu) << "the hidden archive fits the record";
  return {zip.central(listed, 0, inside.substr(inField)).end(1, directory).bytes, inside};
}

// The benign deflated entry with a complete archive of `hidden` behind the end of its
// deflated data, within the size the records declare.
Hiding hiddenBehindData(RawEntry benign, const RawEntry& hidden) {
  const std::string inside = archiveAt(hidden, 30 + benign.name.size() + benign.data.size());
  benign.data += inside;
  benign.packedSize = static_cast<DWORD>(benign.data.size());
  return {plainArchive(benign), inside};
}

// The local records of `front` (not listed), then those of `listed`, then `between`; the
// directory lists only `listed`.
Bytes withUnlisted(const std::vector<RawEntry>& front, const RawEntry& listed, const std::string& between) {
  RawZip zip;
  for (const RawEntry& e : front) zip.local(e);
  const size_t at = zip.bytes.size();
  zip.local(listed).text(between);
  const size_t directory = zip.bytes.size();
  return zip.central(listed, at).end(1, directory).bytes;
}

// Local header from `local`, directory record from `central`, both at offset 0.
Bytes disagreeing(const RawEntry& local, const RawEntry& central) {
  RawZip zip;
  zip.local(local);
  const size_t directory = zip.bytes.size();
  return zip.central(central, 0).end(1, directory).bytes;
}

class CraftedZipTest : public ZippedUnitDataSetTest {
 protected:
  CraftedZipTest() : tmp("TMP", (folder / "tmp").c_str()) {
    std::filesystem::create_directories(folder / "tmp");
    std::filesystem::permissions(folder / "tmp", std::filesystem::perms::all);  // as a shared folder
    std::ofstream(folder / "back" / "objdata.xml", std::ios::binary) << "mine";
  }
  WORD read(const Bytes& archive) {
    device->writeFile(devicePath("ds000042.DAT"), archive);
    return CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(kUnit),
                                                  String((folder / "back").string().c_str()), kUdsCardA,
                                                  String("ds000042.DAT"));
  }
  static std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
      names.push_back(std::filesystem::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The caller's folder holds its own file unchanged and nothing else; nothing is left in TMP.
  void expectUntouched() {
    EXPECT_EQ(namesIn(folder / "back"), std::vector<std::string>{"objdata.xml"});
    const Bytes mine = fileBytes(folder / "back" / "objdata.xml");
    EXPECT_EQ(std::string(mine.begin(), mine.end()), "mine");
    EXPECT_EQ(namesIn(folder / "tmp"), std::vector<std::string>{});
  }
  // The data set's own XML file has joined the caller's file there, and is taken away again;
  // nothing is left in TMP.
  void expectDeliveredAndRemove() {
    const Bytes back = fileBytes(folder / "back" / "ds000042.XML");
    EXPECT_EQ(std::string(back.begin(), back.end()), xml);
    EXPECT_EQ(namesIn(folder / "back"), (std::vector<std::string>{"ds000042.XML", "objdata.xml"}));
    EXPECT_EQ(namesIn(folder / "tmp"), std::vector<std::string>{});
    std::filesystem::remove(folder / "back" / "ds000042.XML");
  }
  // The largest file under `dir`, links not followed.
  static std::uintmax_t largestFileIn(const std::filesystem::path& dir) {
    std::uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
      if (entry.is_regular_file() && !entry.is_symlink()) largest = std::max(largest, entry.file_size());
    return largest;
  }

  scratch::EnvVar tmp;
};

// Archives that one zip reader reads otherwise than another, or that leave room for it: each is
// refused before anything reaches the caller's folder, or, where a complete second archive
// hides in bytes the check lets through, read as the check read it: the zip component is
// handed none of the hidden bytes and writes nothing but the data set's own XML file.
TEST_F(CraftedZipTest, ArchivesReadOtherwiseByAnotherReaderAreRefused) {
  const RawEntry benign = deflatedEntry("ds000042.XML", xml);
  const RawEntry theirs = storedEntry("objdata.xml", "theirs");
  const auto renamed = [&](const std::string& name) {
    RawEntry e = benign;
    e.extra = unicodePath(e.name, name);
    return plainArchive(e);
  };
  RawEntry hugeHidden = deflatedEntry("ds000042.XML", std::string(2 * unitds::kMaxUnpackedDataSet, '\0'));
  RawEntry storedXml = storedEntry("ds000042.XML", xml);
  RawEntry saysDeflated = storedXml;
  saysDeflated.method = 8;
  RawEntry otherLocalName = benign;
  otherLocalName.name = "ds000042.XMX";
  RawEntry lyingSize = deflatedEntry("ds000042.XML", std::string(2 * unitds::kMaxUnpackedDataSet, '\0'));
  lyingSize.size = 1000;
  RawEntry declaredBomb = deflatedEntry("ds000042.XML", std::string(unitds::kMaxUnpackedDataSet + 1, '\0'));
  RawEntry localSaysHuge = benign;
  localSaysHuge.size = 2 * unitds::kMaxUnpackedDataSet;
  RawZip twoEntries;
  twoEntries.local(benign);
  const size_t theirsAt = twoEntries.bytes.size();
  twoEntries.local(theirs);
  const size_t directory = twoEntries.bytes.size();
  twoEntries.central(benign, 0).central(theirs, theirsAt).end(2, directory);
  RawZip commented;
  commented.local(benign);
  const size_t commentedDirectory = commented.bytes.size();
  commented.central(benign, 0).end(1, commentedDirectory, "a comment");
  // What a reader finds in the hidden archives: another XML file, stored so that a reader
  // weighing the archives by the size of their data prefers it; one of half the unpacked cap,
  // small enough deflated for a record's comment alone; one of twice the cap, deflated across
  // an extra field and the comment.
  const RawEntry otherXml = storedEntry("ds000042.XML", "<?xml version=\"1.0\"?>\r\n<UnitDataSet unit=\"Theirs\">" +
                                                            std::string(2000, ' ') + "</UnitDataSet>\r\n");
  const RawEntry largeXml = deflatedEntry("ds000042.XML", std::string(unitds::kMaxUnpackedDataSet / 2, ' '));

  struct Case {
    const char* name;
    Bytes archive;
    WORD result = kUdsReadError;
    std::string hidden{};  // an archive hidden inside
  };
  const auto readAsChecked = [](const char* name, Hiding hiding) {
    return Case{name, std::move(hiding.archive), 0, std::move(hiding.hidden)};
  };
  const std::vector<Case> cases{
      readAsChecked("another archive in the directory record's comment", hidingArchive(benign, kNoField, otherXml)),
      readAsChecked("another archive in the comment, large hidden entry", hidingArchive(benign, kNoField, largeXml)),
      readAsChecked("another archive in a time stamp field", hidingArchive(benign, kTimeStamp, otherXml)),
      readAsChecked("another archive in an owner field", hidingArchive(benign, kUnixOwner, otherXml)),
      readAsChecked("another archive in an NTFS times field", hidingArchive(benign, kNtfsTimes, otherXml)),
      readAsChecked("another archive across a time stamp field and the comment, entry past the cap",
                    hidingArchive(benign, kTimeStamp, hugeHidden)),
      readAsChecked("another archive behind the end of the deflated data", hiddenBehindData(benign, otherXml)),
      {"Unicode Path naming the caller's file", renamed("objdata.xml")},
      {"Unicode Path naming a sub-folder", renamed("sub/x.txt")},
      {"Unicode Path naming the parent folder", renamed("../x")},
      {"second end record in the comment", hiddenEndRecord(benign, theirs)},
      {"second end record in the comment, large hidden entry", hiddenEndRecord(benign, hugeHidden)},
      {"unlisted local entry before the data set", withUnlisted({theirs}, benign, "")},
      {"bytes between the data and the directory", withUnlisted({}, benign, "PK\3\4 hidden")},
      {"local header deflated, directory stored", disagreeing(saysDeflated, storedXml)},
      {"local name differs", disagreeing(otherLocalName, benign)},
      {"local sizes differ", disagreeing(localSaysHuge, benign)},
      {"two entries", twoEntries.bytes},
      {"declared bomb", plainArchive(declaredBomb)},
      {"lying bomb", plainArchive(lyingSize)},
      {"archive comment", commented.bytes},
  };
  std::string handed;
  std::uintmax_t largestUnpacked = 0;
  project->setAfterUnzip([&](const std::string& archive, const std::string& unpacked) {
    const Bytes bytes = fileBytes(archive);
    handed.assign(bytes.begin(), bytes.end());
    largestUnpacked = largestFileIn(unpacked);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handed.clear();
    largestUnpacked = 0;
    EXPECT_EQ(read(c.archive), c.result);
    if (c.result == 0)
      expectDeliveredAndRemove();
    else
      expectUntouched();
    EXPECT_LE(largestUnpacked, xml.size()) << "nothing larger than the data set's XML file is written";
    if (!c.hidden.empty()) EXPECT_EQ(handed.find(c.hidden), std::string::npos) << "the hidden archive is handed over";
  }
}

// What the strict layout still lets through: stored or deflated, and the extra fields of times
// and owners that zip tools write.
TEST_F(CraftedZipTest, PlainArchivesOfTheDataSetAreRead) {
  RawEntry stamped = deflatedEntry("ds000042.XML", xml);
  RawZip fields;
  fields.word(0x5455).word(5).text(std::string(1, '\1')).dword(0x5F000000);
  fields.word(0x7875).word(11).text(std::string(1, '\1')).text(std::string(1, '\4')).dword(1000);
  fields.text(std::string(1, '\4')).dword(1000);
  stamped.extra = fields.str();
  RawEntry utf8 = deflatedEntry("ds000042.XML", xml);
  utf8.flags = 0x0800;
  const std::filesystem::path scratch = folder / "made.zip";
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"stored", plainArchive(storedEntry("ds000042.XML", xml))},
      {"deflated", plainArchive(deflatedEntry("ds000042.XML", xml))},
      {"time and owner fields, UTF-8 flag", plainArchive(stamped)},
      {"UTF-8 flag", plainArchive(utf8)},
      {"made by a zip library, stored", zipOf(scratch, {{"ds000042.XML", xml, true}})},
      {"made by a zip library, deflated", zipOf(scratch, {{"ds000042.XML", xml}})},
  };
  for (const auto& [name, archive] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(read(archive), 0) << ::testing::PrintToString(traces(TRACE_ERROR));
    expectDeliveredAndRemove();
  }
}

// A caller's folder that does not exist yet is made, as the unpacker made it before the
// unpack went through a folder of the component's own.
TEST_F(CraftedZipTest, AMissingCallersFolderIsMade) {
  const std::filesystem::path target = folder / "new" / "deeper";
  device->writeFile(devicePath("ds000042.DAT"), plainArchive(deflatedEntry("ds000042.XML", xml)));
  ASSERT_EQ(CUnitDataHelper::readZippedUnitDataSet(host(), context(), String(kUnit), String(target.string().c_str()),
                                                   kUdsCardA, String("ds000042.DAT")),
            0)
      << ::testing::PrintToString(traces(TRACE_ERROR));
  const Bytes back = fileBytes(target / "ds000042.XML");
  EXPECT_EQ(std::string(back.begin(), back.end()), xml);
  EXPECT_EQ(namesIn(folder / "tmp"), std::vector<std::string>{});
}

// The archive waits in a folder only its owner may enter, is unpacked into a new folder of
// the same kind, and only then does the one XML file go on into the caller's folder, replacing
// the file of its name there; both folders are gone afterwards.
TEST_F(CraftedZipTest, TheArchiveIsUnpackedInAPrivateFolderAndOnlyTheDataSetMovesOn) {
  std::ofstream(folder / "back" / "ds000042.XML", std::ios::binary) << "older";
  std::filesystem::create_directories(folder / "system");
  const scratch::SystemTempFolder systemTemp((folder / "system").string());
  std::string archiveFolder;
  std::string unpackFolder;
  struct stat archiveStat {};
  struct stat unpackStat {};
  project->setAfterUnzip([&](const std::string& archive, const std::string& unpacked) {
    archiveFolder = std::filesystem::path(archive).parent_path().string();
    unpackFolder = unpacked;
    EXPECT_EQ(::lstat(archiveFolder.c_str(), &archiveStat), 0);
    EXPECT_EQ(::lstat(unpacked.c_str(), &unpackStat), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(unpacked) / "ds000042.XML"));
  });
  ASSERT_EQ(read(plainArchive(deflatedEntry("ds000042.XML", xml))), 0);
  EXPECT_EQ(std::filesystem::path(archiveFolder).parent_path(), folder / "system")
      << "a folder of its own in the system's temporary folder: others may rename entries in TMP";
  EXPECT_TRUE(S_ISDIR(archiveStat.st_mode));
  EXPECT_EQ(archiveStat.st_mode & 07777, 0700u);
  EXPECT_EQ(archiveStat.st_uid, ::getuid());
  EXPECT_TRUE(S_ISDIR(unpackStat.st_mode));
  EXPECT_EQ(unpackStat.st_mode & 07777, 0700u);
  EXPECT_NE(std::filesystem::path(unpackFolder), folder / "back");
  EXPECT_FALSE(std::filesystem::exists(archiveFolder));
  EXPECT_FALSE(std::filesystem::exists(unpackFolder));
  const Bytes back = fileBytes(folder / "back" / "ds000042.XML");
  EXPECT_EQ(std::string(back.begin(), back.end()), xml);
  EXPECT_EQ(namesIn(folder / "tmp"), std::vector<std::string>{});
}

// What the zip component really wrote decides: an unpacker that reads the archive otherwise
// than the check (stood in for by additions after an honest unpacking) gets nothing into the
// caller's folder unless it wrote exactly the one regular XML file, within the cap.
TEST_F(CraftedZipTest, OnlyExactlyTheOneRegularFileUnpackedMovesOn) {
  std::ofstream(folder / "secret.txt", std::ios::binary) << "secret";
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Case> cases{
      {"another file besides", [](const fs::path& dir) { std::ofstream(dir / "objdata.xml") << "theirs"; }},
      {"a folder besides",
       [](const fs::path& dir) {
         fs::create_directories(dir / "sub");
         std::ofstream(dir / "sub" / "x.txt") << "x";
       }},
      {"another name", [](const fs::path& dir) { fs::rename(dir / "ds000042.XML", dir / "objdata.xml"); }},
      {"a link in its place",
       [this](const fs::path& dir) {
         fs::remove(dir / "ds000042.XML");
         fs::create_symlink(folder / "secret.txt", dir / "ds000042.XML");
       }},
      {"a folder in its place",
       [](const fs::path& dir) {
         fs::remove(dir / "ds000042.XML");
         fs::create_directories(dir / "ds000042.XML");
       }},
      {"past the unpacked cap",
       [](const fs::path& dir) { fs::resize_file(dir / "ds000042.XML", unitds::kMaxUnpackedDataSet + 1); }},
      {"nothing", [](const fs::path& dir) { fs::remove(dir / "ds000042.XML"); }},
  };
  const Bytes archive = plainArchive(deflatedEntry("ds000042.XML", xml));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project->setAfterUnzip([&c](const std::string&, const std::string& unpacked) { c.change(unpacked); });
    EXPECT_EQ(read(archive), kUdsReadError);
    expectUntouched();
  }
}

// With no folder in which other users cannot rename entries (TMP is writable by all, and so is
// the system's temporary folder here) an archive has nowhere to wait: writing and reading are
// refused, and the refusal is traced, before the zip component, the device's file or the
// caller's folder is touched.
TEST_F(CraftedZipTest, WithoutAFolderOthersCannotRenameEntriesInNoArchiveIsMade) {
  const scratch::SystemTempFolder systemTemp((folder / "tmp").string());
  std::ofstream(folder / "back" / "ds000042.XML", std::ios::binary) << xml;
  EXPECT_EQ(CUnitDataHelper::writeZippedUnitDataSet(host(), context(), String(kUnit),
                                                    String((folder / "back" / "ds000042.XML").string().c_str()),
                                                    kUdsCardA),
            kUdsWriteError);
  EXPECT_FALSE(std::filesystem::exists(hostFile()));
  std::filesystem::remove(folder / "back" / "ds000042.XML");
  EXPECT_EQ(read(plainArchive(deflatedEntry("ds000042.XML", xml))), kUdsWriteError);
  EXPECT_TRUE(project->zipCalls().empty());
  expectUntouched();
  const std::vector<std::string> errors = traces(TRACE_ERROR);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.rfind("no temporary folder", 0) == 0; }));
}

// The data set's XML file on a failing file system, one fault at a time, at its put-in-place in
// the caller's folder: a failed write-back at the sync or the close (the data kept or lost) fails
// the read with the caller's file of that name byte for byte; a folder that cannot be synced
// fails it with the data set's file in place; a rename reported failed though done, and a file
// system without rename flags, deliver it. Nothing is left beside it or in TMP. The control has
// no fault.
TEST_F(CraftedZipTest, OnAFailingFileSystemTheDataSetIsDeliveredOrTheOlderFileStays) {
  struct Fault {
    const char* name;
    std::function<void(bool on)> arm;
    WORD result;
    bool delivered;
  };
  const std::array<Fault, 7> faults{{
      {"the sync fails", [](bool on) { PlatformFilesFailNextSyncs(on ? 1 : 0, EIO); }, kUdsWriteError, false},
      {"the close fails, the data kept", [](bool on) { PlatformFilesFailNextCloses(on ? 1 : 0, EIO); }, kUdsWriteError,
       false},
      {"the close fails, the data lost", [](bool on) { PlatformFilesFailNextClosesLosingData(on ? 1 : 0, EIO); },
       kUdsWriteError, false},
      {"the folder's sync fails", [](bool on) { PlatformFilesFailNextFolderSyncs(on ? 1 : 0, EIO); }, kUdsWriteError,
       true},
      {"a rename reported failed though done", [](bool on) { PlatformFilesFailNextRenamesDone(on ? 1 : 0, EIO); }, 0,
       true},
      {"rename flags refused", [](bool on) { PlatformFilesRefuseRenameFlags(on); }, 0, true},
      {"no fault (control)", [](bool) {}, 0, true},
  }};
  const std::filesystem::path target = folder / "back" / "ds000042.XML";
  const std::string beside = (folder / "back" / ".~").string();
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    std::ofstream(target, std::ios::binary) << "older";
    // Armed when the data set's own file in the caller's folder is about to be synced.
    PlatformFilesWatchSaves([&](const char* step, const char* name) {
      if (std::string(step) == "sync" && std::string(name).rfind(beside, 0) == 0) fault.arm(true);
    });
    const WORD result = read(plainArchive(deflatedEntry("ds000042.XML", xml)));
    PlatformFilesWatchSaves(nullptr);
    fault.arm(false);
    EXPECT_EQ(result, fault.result);
    const Bytes back = fileBytes(target);
    EXPECT_EQ(std::string(back.begin(), back.end()), fault.delivered ? xml : "older");
    EXPECT_EQ(namesIn(folder / "back"), (std::vector<std::string>{"ds000042.XML", "objdata.xml"}));
    EXPECT_EQ(namesIn(folder / "tmp"), std::vector<std::string>{});
  }
}

// The data set's copy beside its place in the caller's folder is its owner's alone while it is
// written, whatever the file it replaces allows (a file only its owner may read must not be
// readable through a descriptor opened meanwhile); the data set then has that file's
// permission bits.
TEST_F(CraftedZipTest, TheCopyBesideTheCallersFileIsPrivateWhileWritten) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  const fs::path target = folder / "back" / "ds000042.XML";
  std::ofstream(target, std::ios::binary) << "older";
  fs::permissions(target, kPrivate, fs::perm_options::replace);
  std::vector<unsigned> modes;
  WORD result = kUdsInternal;
  {
    test_support::OpenWatch watch((folder / "back").string(), kFsBesidePrefix,
                                  [&](const std::string&, unsigned mode) { modes.push_back(mode); });
    if (!watch.active()) GTEST_SKIP() << "no watch on the folder (" << watch.why() << "): it needs CAP_SYS_ADMIN";
    result = read(plainArchive(deflatedEntry("ds000042.XML", xml)));
  }
  ASSERT_EQ(result, 0) << ::testing::PrintToString(traces(TRACE_ERROR));
  EXPECT_EQ(modes, std::vector<unsigned>{0600}) << "one copy, its owner's alone while written";
  const Bytes back = fileBytes(target);
  EXPECT_EQ(std::string(back.begin(), back.end()), xml);
  EXPECT_EQ(fs::status(target).permissions(), kPrivate);
}

}  // namespace
