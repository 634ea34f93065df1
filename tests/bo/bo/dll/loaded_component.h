// The loaded component as the host meets it, for the tests that run each controller version
// end to end: a scratch registry holding the installation's settings, the host's extension
// and inner objects, the component registered through its own export, and an instance of one
// version's type made for an object of a simulated project.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "../../../platform/scratch.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "testhost/component_exports.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"
#include "testhost/settings.h"

namespace loaded_component {

struct ComponentVersion {
  const char* name;
  const char* progId;
  size_t consistencyEntries;  // the version entries an instance keeps in the project
  bool activation;            // the version has the activation data
};

inline const std::array<ComponentVersion, 4> kComponentVersions{{
    {"V2_1", "CTOHeatLoop_V2_1_Type.CTOHeatLoop_V2_1_Type.1", 6, false},
    {"V3_0", "CTOHeatLoop_V3_0_Type.CTOHeatLoop_V3_0_Type.1", 6, false},
    {"V3_1", "CTOHeatLoop_V3_1_Type.CTOHeatLoop_V3_1_Type.1", 7, true},
    {"V3_2", "CTOHeatLoop_V3_2_Type.CTOHeatLoop_V3_2_Type.1", 7, true},
}};

inline std::string versionName(const ::testing::TestParamInfo<ComponentVersion>& info) { return info.param.name; }

inline constexpr GUID kObject = platform::makeGuid("5B0E7C21-9A44-4E0B-8C61-2F3D4E5F6071");

inline std::u16string wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

inline HRESULT callExport(const char* name) { return testhost::callComponentExport(QVX_COMPONENT_FILE, name); }
// The loaded component's threads still running, by its own count (the test program's copy of the
// framework counts only the threads it starts itself); -1 when it cannot be asked.
inline LONG componentThreads() { return testhost::componentThreadCount(QVX_COMPONENT_FILE); }

class LoadedComponent : public ::testing::TestWithParam<ComponentVersion> {
 protected:
  LoadedComponent() : registry_("QVX_REGISTRY_FILE", dir_.file("registry.reg").c_str()) {
    PlatformSetRegistryFile(nullptr);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // As an installation would: resource language "a", the type descriptions where the build
    // puts them, beside the component.
    testhost::setRegistryString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "Language", "a");
    const std::string folder = std::filesystem::path(QVX_COMPONENT_FILE).parent_path().string();
    testhost::setRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1", "ProductDir", folder.c_str());
    testhost::setRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", "ConfigDir", ".");
    hostClasses_ = std::make_unique<testhost::CHostClassRegistration>();
  }
  ~LoadedComponent() override {
    hostClasses_.reset();
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  // A new type object of the version and an instance of it for the project's object.
  CComPtr<IMC_Ident> instantiate(testhost::CHostProject* project, CComPtr<IUnknown>& type,
                                 const GUID& object = kObject) {
    EXPECT_EQ(type.CoCreateInstance(wide(GetParam().progId).c_str(), nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CComPtr<IMC_Instantiate> factory = CComQIPtr<IMC_Instantiate>(type);
    EXPECT_NE(factory, nullptr);
    CComPtr<IMC_Ident> ident;
    DWORD ret = 0;
    if (factory) {
      CComPtr<IMC_Context> context = project->contextOf(object);
      EXPECT_EQ(factory->createObject(object, ESProtectProject, context, &ident, &ret), S_OK);
      EXPECT_EQ(ret, 0u);
    }
    return ident;
  }

  // A new object as the host opens it: exclusively, then with its initial data.
  static void openAsNew(IMC_Ident* ident) {
    CComPtr<IMC_InternalObjectState> state = CComQIPtr<IMC_InternalObjectState>(ident);
    CComPtr<IMC_TObject> placed = CComQIPtr<IMC_TObject>(ident);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(placed, nullptr);
    DWORD ret = 0;
    ASSERT_EQ(state->setAccessMode(ESProtectProject, AccessExclusive, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(placed->setInitial(&ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }

  static HRESULT persist(IMC_Ident* ident, testhost::CHostProject* project, bool save, DWORD& ret,
                         const GUID& object = kObject) {
    CComPtr<IMC_PersistObject> p = CComQIPtr<IMC_PersistObject>(ident);
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    CComPtr<IStorage> storage = project->objectStorage(object);
    if (!p || !storage) return E_NOINTERFACE;
    return save ? p->saveObjectData(storage, 0, sink, ESProtectProject, &ret)
                : p->loadObjectData(storage, 0, sink, ESProtectProject, &ret);
  }

  scratch::TempDir dir_;
  scratch::EnvVar registry_;
  std::unique_ptr<testhost::CHostClassRegistration> hostClasses_;  // the host's extension and inner objects
};

}  // namespace loaded_component
