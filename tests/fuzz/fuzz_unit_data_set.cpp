// Fuzz target of the unit data set reader: the input is a data set file on the device's card,
// read into a unit whose resolver supplies one segment of a DINT, a STRING of 10 bytes and an
// LREAL for any block. No file may crash the reader, make it read outside a block or answer
// another code than those of a read. The same file is then read as a zipped data set, which the
// project's zip component unpacks into a folder of XML data sets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz_accept.h"
#include "fuzz_input_file.h"
#include "onl/unitds/unit_data_helper.h"
#include "platform/com_runtime.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

constexpr char kDataSetPath[] = "A:\\USER\\ARKANTIS\\USER_DIR\\UPP\\UNITDS\\Fuzz\\ds000001.DAT";
constexpr DWORD kLongestBlock = 1u << 20;

class FuzzResolver : public UnitDsSegmentResolver {
 public:
  DWORD resolveSegment(DWORD kindNumber, DWORD segmentId, UnitDsSegmentList& out) override {
    UnitDsSegment s;
    s.kind = kindNumber;
    s.id = segmentId;
    const struct {
      LONG typeSpec;
      DWORD size;
      LONG offset;
    } vars[] = {{UDS_DINT, 4, 0}, {UDS_STRING, 10, 4}, {UDS_LREAL, 8, 16}};
    for (const auto& v : vars) {
      UnitDsVariable var;
      var.typeSpec = v.typeSpec;
      var.size = v.size;
      var.offset = v.offset;
      var.value.typeSpec = v.typeSpec;
      var.value.stringSize = v.typeSpec == UDS_STRING ? v.size : 0;
      s.variables.push_back(std::move(var));
    }
    out.push_back(std::move(s));
    return 0;
  }
};

bool isReadResult(WORD result) {
  for (const WORD known : {WORD{0}, kUdsWrongType, kUdsVersionMismatch, kUdsReadError, kUdsBufferOverflow,
                           kUdsZipArchive, kUdsInternal})
    if (result == known) return true;
  return false;
}

// The zipped data set into an empty folder; its result.
WORD readZipped(testhost::CHostDevice* device) {
  const CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  const std::filesystem::path folder = fuzz_input::scratch().file("xml");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  const WORD result = CUnitDataHelper::readZippedUnitDataSet(static_cast<IJ6Online*>(device),
                                                             static_cast<IMC_Context*>(project.p), String("Fuzz"),
                                                             String(folder.string().c_str()), kUdsCardA,
                                                             String("ds000001.DAT"));
  std::filesystem::remove_all(folder, ignored);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised) return 0;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  device->setRemoteEndian(size != 0 && (data[0] & 1) != 0 ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
  device->writeFile(kDataSetPath, std::vector<BYTE>(data, data + size));
  UnitDsSegmentList segments;
  FuzzResolver resolver;
  const WORD result = CUnitDataHelper::readUnitDataSet(static_cast<IJ6Online*>(device.p), String("Fuzz"), kUdsCardA,
                                                       String("ds000001.DAT"), nullptr, nullptr, segments, resolver);
  if (!isReadResult(result)) std::abort();
  for (const UnitDsSegment& s : segments)
    if (s.dataLength > size || s.dataLength > kLongestBlock) std::abort();
  const WORD zipped = readZipped(device);
  if (result == 0 || zipped == 0) fuzzAccepted();
  return 0;
}
