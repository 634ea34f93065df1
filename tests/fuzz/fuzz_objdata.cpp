// Fuzz target of the retain-data import: the input is the file "objdata.xml" of an object on
// the device double. Whatever the file holds, the import must end with a result; when it
// writes blocks without failure, exporting them and importing that file again must leave the
// device's blocks as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_accept.h"
#include "base/st/symxml/symtoxml.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "platform/wintime.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"

namespace {

constexpr std::size_t kMaxInput = 16384;
constexpr GUID kFuzzObjectId{0x0B7EC7, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr DWORD kFuzzAddress = 0x00050001;

void check(bool ok) {
  if (!ok) std::abort();
}

class FuzzIdent : public CComObjectRootEx<CComMultiThreadModel>, public IMC_Ident {
 public:
  BEGIN_COM_MAP(FuzzIdent)
    COM_INTERFACE_ENTRY(IMC_Ident)
  END_COM_MAP()
  STDMETHOD(getName)(LPSTR* name) override {
    *name = static_cast<LPSTR>(CoTaskMemAlloc(sizeof "Tc_1"));
    std::memcpy(*name, "Tc_1", sizeof "Tc_1");
    return S_OK;
  }
  STDMETHOD(getID)(GUID* id) override {
    *id = kFuzzObjectId;
    return S_OK;
  }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }
};

// The host of every input, made once.
struct FuzzRetainHost {
  FuzzRetainHost() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    folder = std::filesystem::temp_directory_path() / ("qvx_fuzz_objdata_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    device = testhost::make<testhost::CHostDevice>();
    device->init((folder / "device").string());
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Tc_1";
    object.logicalAddress = kFuzzAddress;
    project->setObject(kFuzzObjectId, object);
    ident = testhost::make<FuzzIdent>();
  }
  DWORD run(bool exportFirst) {
    CComPtr<testhost::CRecordingProgress> progress = testhost::make<testhost::CRecordingProgress>();
    CSymTOXMLHelper helper;
    check(helper.setIdent(ident) && helper.setCallback(progress) &&
          helper.setOnline(static_cast<IJ6Online*>(device.p)) && helper.setObjectData(project));
    const String where(folder.string().c_str());
    return exportFirst ? helper.exportRetainData(where) : helper.importRetainData(where);
  }

  std::filesystem::path folder;
  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CHostProject> project;
  CComPtr<FuzzIdent> ident;
};

FuzzRetainHost& fuzzHost() {
  static FuzzRetainHost* host = new FuzzRetainHost();  // lives for the whole run
  return *host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  FuzzRetainHost& host = fuzzHost();
  std::ofstream(host.folder / "objdata.xml", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  host.device->setRetainBlocks(kFuzzAddress, {});
  if (host.run(false) != 0) return 0;
  fuzzAccepted();
  const testhost::CHostDevice::RetainBlocks imported = host.device->retainBlocks(kFuzzAddress);
  check(host.run(true) == 0);
  host.device->setRetainBlocks(kFuzzAddress, {});
  check(host.run(false) == 0);
  check(host.device->retainBlocks(kFuzzAddress) == imported);
  return 0;
}
