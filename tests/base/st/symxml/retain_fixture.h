// The set-up of the retain-data tests: an apartment, the device double on a scratch folder
// (its retain blocks per object address), the project with the object and its address, the
// object's identity, and the caller's progress sink that records messages and reports.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/st/symxml/symtoxml.h"
#include "platform/com_module.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"

namespace retain_test {

inline constexpr GUID kObjectId{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
// Part 1 (low word) 3, part 2 (object number) 0x1A.
inline constexpr DWORD kAddress = 0x001A0003;

// The object's identity: its name (or a failure) and id.
class TestIdent : public CComObjectRootEx<CComMultiThreadModel>, public IMC_Ident {
 public:
  BEGIN_COM_MAP(TestIdent)
    COM_INTERFACE_ENTRY(IMC_Ident)
  END_COM_MAP()
  STDMETHOD(getName)(LPSTR* name) override {
    if (FAILED(failure)) return failure;
    *name = static_cast<LPSTR>(CoTaskMemAlloc(this->name.size() + 1));
    std::memcpy(*name, this->name.c_str(), this->name.size() + 1);
    return S_OK;
  }
  STDMETHOD(getID)(GUID* id) override {
    *id = kObjectId;
    return S_OK;
  }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }
  std::string name = "Tc_1";
  HRESULT failure = S_OK;
};

class RetainFixture : public ::testing::Test {
 protected:
  RetainFixture() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A random part keeps runs of the suite in other build trees at the same time apart.
    folder = std::filesystem::temp_directory_path() / ("qvx_retain_" + std::string(info->test_suite_name()) + "_" +
                                                       info->name() + "_" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    device = testhost::make<testhost::CHostDevice>();
    device->init((folder / "device").string());
    progress = testhost::make<testhost::CRecordingProgress>();
    ident = testhost::make<TestIdent>();
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Tc_1";
    object.logicalAddress = kAddress;
    project->setObject(kObjectId, object);
  }
  ~RetainFixture() override {
    handler.reset();
    ident.Release();
    progress.Release();
    project.Release();
    device.Release();
    std::filesystem::remove_all(folder);
    CoUninitialize();
  }

  IJ6Online* online() const { return static_cast<IJ6Online*>(device.p); }
  CmMessageHandler* messageHandler() {
    if (!handler) handler = std::make_unique<CmStdMessageHandler>(static_cast<IMC_ProcessProgress*>(progress.p), u"Tc_1");
    return handler.get();
  }
  // A helper with all four interfaces handed over.
  void fill(CSymTOXMLHelper& helper) {
    ASSERT_TRUE(helper.setIdent(ident));
    ASSERT_TRUE(helper.setCallback(progress));
    ASSERT_TRUE(helper.setOnline(static_cast<IJ6Online*>(device.p)));
    ASSERT_TRUE(helper.setObjectData(project));
  }
  // The numbers of the messages shown ("prefix: kind number" in the display's mode).
  std::vector<DWORD> messageNumbers() const {
    std::vector<DWORD> out;
    for (const auto& m : progress->messages()) {
      const size_t at = m.text.find_last_not_of(u"0123456789");
      out.push_back(static_cast<DWORD>(std::stoul(std::string(m.text.begin() + static_cast<long>(at) + 1, m.text.end()))));
    }
    return out;
  }
  std::vector<SHORT> percents() const {
    std::vector<SHORT> out;
    for (const auto& p : progress->progress()) out.push_back(p.percent);
    return out;
  }
  std::string fileText() const {
    std::ifstream in(objdataPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void writeFile(const std::string& text) const { std::ofstream(objdataPath(), std::ios::binary) << text; }
  std::string objdataPath() const { return (folder / "objdata.xml").string(); }
  // The folder text as the host names it: the file is "objdata.xml" in it.
  String folderText() const { return String(folder.string().c_str()); }

  std::filesystem::path folder;
  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CRecordingProgress> progress;
  CComPtr<TestIdent> ident;
  CComPtr<testhost::CHostProject> project;
  std::unique_ptr<CmStdMessageHandler> handler;
};

}  // namespace retain_test
