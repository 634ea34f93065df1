// Classes of an in-process server found through the registry: the test module registers itself
// the way the system's DllRegisterServer does, CoCreateInstance loads it, and
// CoFreeUnusedLibraries unloads it once its lock count says so.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "scratch.h"
#include "testmodule/testmodule.h"

namespace {

const std::string kModulePath = std::string(QVX_STANDIN_LIBRARY_DIR) + "/" + kTestModuleFile;

// A scratch registry that both this program and the module's own copy of the platform read.
class ComServerTest : public ::testing::Test {
 protected:
  ComServerTest() : registry_("QVX_REGISTRY_FILE", dir_.file("registry.reg").c_str()) {
    PlatformSetRegistryFile(nullptr);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  ~ComServerTest() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  // Calls one of the module's exports through a load of our own.
  HRESULT callExport(const char* name) {
    HMODULE module = LoadLibraryA(kModulePath.c_str());
    if (module == nullptr) return E_FAIL;
    auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
    const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
    FreeLibrary(module);
    return hr;
  }

  scratch::TempDir dir_;
  scratch::EnvVar registry_;
};

TEST_F(ComServerTest, RegisteredClassIsCreatedFromItsLibrary) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  CComPtr<ITestCounter> counter;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, uuidof<ITestCounter>(),
                             reinterpret_cast<void**>(&counter)),
            S_OK);
  EXPECT_EQ(PlatformLoadedServerCount(), 1u);
  EXPECT_EQ(counter->add(5), S_OK);
  LONG value = 0;
  EXPECT_EQ(counter->get(&value), S_OK);
  EXPECT_EQ(value, 5);

  // The same class by its ProgID, from the library already loaded.
  CComPtr<ITestCounter> second;
  const std::u16string progId(kTestCounterProgId, kTestCounterProgId + sizeof kTestCounterProgId - 1);
  ASSERT_EQ(second.CoCreateInstance(progId.c_str()), S_OK);
  EXPECT_EQ(PlatformLoadedServerCount(), 1u);

  // The module stays while its objects live: its lock count goes up and down with them.
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_FALSE);
  CoFreeUnusedLibraries();
  EXPECT_EQ(PlatformLoadedServerCount(), 1u);
  counter.Release();
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_FALSE);
  second.Release();
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_EQ(PlatformLoadedServerCount(), 0u);
}

TEST_F(ComServerTest, FailuresOfRegisteredServers) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  struct Case {
    const char* name;
    const char* inprocPath;  // null: keep what DllRegisterServer wrote
    bool outer;
    DWORD context;
    HRESULT expected;
  };
  const std::string missing = dir_.file("libmissing.so");
  const std::array<Case, 4> cases{{
      {"aggregation refused by the class", nullptr, true, CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION},
      {"only a local server asked for", nullptr, false, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"library missing", missing.c_str(), false, CLSCTX_ALL, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"unregistered", "", false, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
  }};
  CComPtr<ITestCounter> outerObject;
  ASSERT_EQ(outerObject.CoCreateInstance(CLSID_TestCounter), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inprocPath != nullptr && c.inprocPath[0] != 0) {
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{0B7E4F2C-91A6-4D3B-8C5E-7A2F6E1D4C33}\\InprocServer32", 0,
                              KEY_SET_VALUE, &key),
                ERROR_SUCCESS);
      RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.inprocPath),
                     static_cast<DWORD>(std::strlen(c.inprocPath) + 1));
      RegCloseKey(key);
    } else if (c.inprocPath != nullptr) {
      ASSERT_EQ(callExport("DllUnregisterServer"), S_OK);
    }
    CComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, c.outer ? outerObject.p : nullptr, c.context,
                               c.outer ? IID_IUnknown : uuidof<ITestCounter>(), reinterpret_cast<void**>(&object)),
              c.expected);
    EXPECT_EQ(object, nullptr);
  }
}

}  // namespace
