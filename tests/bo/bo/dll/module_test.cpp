// The component as the host meets it: registered by its DllRegisterServer into a scratch
// registry, its four type classes created by ProgID through CoCreateInstance, its refusals,
// its lock count and its unregistration. The class ids and names here are the component's
// public contract, written out independently of its sources.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../../../platform/scratch.h"
#include "hostif/ident.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "hostif/type_config.h"
#include "hostif/type_object.h"
#include "platform/com_module.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "testhost/component_exports.h"
#include "testhost/inner_objects.h"

namespace {

// Drives the built component library from outside, through its exports, the COM creation calls and
// the registry. A table of versions feeds the tests, small helpers derive the registry names from
// a row, and the registry readers fetch what registration wrote for comparison. The fixture gives
// each test its own registry file and a COM apartment; each test then calls DllRegisterServer
// first, because creation looks the classes up in that registry. Several tests follow the
// library's lock count through DllCanUnloadNow, which answers S_FALSE while an object or a server
// lock holds the module and S_OK once all are gone.
struct Version {
  const char* name;
  // Compared character by character with the registered CLSID value, so letter case counts: V2_1
  // has "11d5" here but "11D5" in the text given to makeGuid.
  const char* clsidText;  // as the registry scripts write it
  CLSID clsid;
};

// Both ids of a row must name the same class: key paths are built from the text, while creation
// and the CLSIDFromProgID check use the binary form. The tests take their loop bounds from this
// array, so a new row, with the array size raised, is covered by the loops.
const std::array<Version, 4> kVersions{{
    {"V2_1", "{96531082-7437-11d5-AE4E-00105A378704}", platform::makeGuid("96531082-7437-11D5-AE4E-00105A378704")},
    {"V3_0", "{7C78DF75-83AC-411e-9883-7A43C1F8A771}", platform::makeGuid("7C78DF75-83AC-411E-9883-7A43C1F8A771")},
    {"V3_1", "{F53176C0-AB17-4269-9174-F9DDE529E7CF}", platform::makeGuid("F53176C0-AB17-4269-9174-F9DDE529E7CF")},
    {"V3_2", "{59B33352-0AF3-43D6-B6E8-977FC15C8ACD}", platform::makeGuid("59B33352-0AF3-43D6-B6E8-977FC15C8ACD")},
}};

std::string className(const Version& v) { return std::string("CTOHeatLoop_") + v.name + "_Type"; }
// For V2_1 this gives "CTOHeatLoop_V2_1_Type.CTOHeatLoop_V2_1_Type"; progId appends ".1" to it.
std::string versionIndependentProgId(const Version& v) { return className(v) + "." + className(v); }
std::string progId(const Version& v) { return versionIndependentProgId(v) + ".1"; }
// Widens char by char, which is right for ASCII text such as the ProgIDs.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads the key's default value when name is null. A missing key, a missing value and a type other
// than REG_SZ all give nullopt, so a comparison with expected text fails instead of meeting an
// empty string.
std::optional<std::string> registryText(const std::string& path, const char* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  // The zero fill ends the string even if the stored data has no terminator. A value larger than
  // the buffer makes the query fail and so gives nullopt.
  char buffer[4096] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::string(buffer);
}

bool registryKeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void setSetting(const char* key, const char* name, const std::string& value) {
  HKEY k = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  // REG_SZ data includes its terminating zero, hence the size plus one.
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
}

// The configuration folder is the component's own, where the build puts the versions' type
// descriptions (as an installation would).
void linkConfigFolder() {
  setSetting("SOFTWARE\\Vantrel\\QVX\\4.1", "ProductDir", std::filesystem::path(QVX_COMPONENT_FILE).parent_path().string());
  setSetting("SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", "ConfigDir", ".");
}

class ComponentTest : public ::testing::Test {
 protected:
  // The environment variable is set in the initializer list, before linkConfigFolder and the host
  // classes write their entries, so these land in the scratch registry.
  ComponentTest() : registry_("QVX_REGISTRY_FILE", dir_.file("registry.reg").c_str()) {
    PlatformSetRegistryFile(nullptr);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    linkConfigFolder();
    hostClasses_ = std::make_unique<testhost::CHostClassRegistration>();
  }
  ~ComponentTest() override {
    // The host classes go while COM is still initialised, and unused libraries are freed before
    // the apartment closes. The environment variable and the folder follow as members, after this
    // body.
    hostClasses_.reset();
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  // Calls one of the component's exports through a load of our own.
  static HRESULT callExport(const char* name) { return testhost::callComponentExport(QVX_COMPONENT_FILE, name); }

  static HRESULT createByProgId(const Version& v, CComPtr<IMC_TObjectType>& type) {
    return type.CoCreateInstance(wide(progId(v)).c_str(), nullptr, CLSCTX_INPROC_SERVER);
  }

  // Must stay declared before registry_, whose initial value is a path in this folder. Destruction
  // runs the other way, so the folder outlives the variable that points into it.
  scratch::TempDir dir_;
  scratch::EnvVar registry_;
  std::unique_ptr<testhost::CHostClassRegistration> hostClasses_;
};

TEST_F(ComponentTest, RegistrationWritesEachClassAndUnregistrationRemovesIt) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    const std::string description = className(v) + " Class";
    const std::string classKey = std::string("CLSID\\") + v.clsidText;
    EXPECT_EQ(registryText(progId(v)), description);
    EXPECT_EQ(registryText(progId(v) + "\\CLSID"), v.clsidText);
    EXPECT_EQ(registryText(versionIndependentProgId(v)), description);
    EXPECT_EQ(registryText(versionIndependentProgId(v) + "\\CurVer"), progId(v));
    EXPECT_EQ(registryText(classKey), description);
    EXPECT_EQ(registryText(classKey + "\\ProgID"), progId(v));
    EXPECT_EQ(registryText(classKey + "\\VersionIndependentProgID"), versionIndependentProgId(v));
    EXPECT_EQ(registryText(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    const std::optional<std::string> server = registryText(classKey + "\\InprocServer32");
    ASSERT_TRUE(server.has_value());
    // Compares the files, not the path texts, so the registered path may be spelled differently
    // from the build's.
    EXPECT_TRUE(std::filesystem::equivalent(*server, QVX_COMPONENT_FILE)) << *server;
    CLSID fromProgId{};
    EXPECT_EQ(CLSIDFromProgID(wide(progId(v)).c_str(), &fromProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromProgId, v.clsid));
  }

  ASSERT_EQ(callExport("DllUnregisterServer"), S_OK);
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    EXPECT_FALSE(registryKeyExists(progId(v)));
    EXPECT_FALSE(registryKeyExists(versionIndependentProgId(v)));
    EXPECT_FALSE(registryKeyExists(std::string("CLSID\\") + v.clsidText));
    CComPtr<IMC_TObjectType> type;
    EXPECT_EQ(type.CoCreateInstance(v.clsid, nullptr, CLSCTX_INPROC_SERVER), REGDB_E_CLASSNOTREG);
  }
  // Unregistration may remove the component's own class keys but not their shared parent.
  EXPECT_TRUE(registryKeyExists("CLSID"));
}

TEST_F(ComponentTest, EachVersionIsCreatedByProgIdAndHoldsTheModuleWhileItLives) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  // Keeps the four type objects alive together, so that the release loop below can take the holds
  // away one at a time.
  std::array<CComPtr<IMC_TObjectType>, kVersions.size()> types;
  for (std::size_t i = 0; i < kVersions.size(); ++i) {
    SCOPED_TRACE(kVersions[i].name);
    ASSERT_EQ(createByProgId(kVersions[i], types[i]), S_OK);
    ASSERT_NE(types[i], nullptr);
    CComPtr<IUnknown> identity;
    EXPECT_EQ(types[i]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  }
  // Four classes served by one library count as one loaded server.
  EXPECT_EQ(PlatformLoadedServerCount(), 1u);

  for (std::size_t i = 0; i < kVersions.size(); ++i) {
    // Checked before the release in each round: the first round has four objects alive, the last
    // has one, and even that one must keep the library loaded.
    EXPECT_EQ(callExport("DllCanUnloadNow"), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_EQ(PlatformLoadedServerCount(), 1u);
    types[i].Release();
  }
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
  // DllCanUnloadNow only reports; this call does the unloading, so the loaded count drops to 0
  // after it.
  CoFreeUnusedLibraries();
  EXPECT_EQ(PlatformLoadedServerCount(), 0u);
  EXPECT_EQ(callExport("DllUnregisterServer"), S_OK);
}

TEST_F(ComponentTest, EachVersionMakesInstancesThroughItsTypeObject) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    CComPtr<IMC_TObjectType> type;
    ASSERT_EQ(createByProgId(v, type), S_OK);
    CComPtr<IMC_Instantiate> instantiate;
    ASSERT_EQ(type->QueryInterface(uuidof<IMC_Instantiate>(), reinterpret_cast<void**>(&instantiate)), S_OK);
    CComPtr<IMC_Ident> ident;
    // Starts at 1 so that the check for 0 shows createObject wrote the result.
    DWORD ret = 1;
    const GUID object = platform::makeGuid("6A0B2C4D-8E1F-4A3B-9C5D-7E0F1A2B3C4D");
    ASSERT_EQ(instantiate->createObject(object, ESProtectObject, nullptr, &ident, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    ASSERT_NE(ident, nullptr);
    CComPtr<IMC_TObjectType> notAType;
    // The instance is an object apart from its type object and must not answer for the type's
    // interface.
    EXPECT_EQ(ident->QueryInterface(uuidof<IMC_TObjectType>(), reinterpret_cast<void**>(&notAType)), E_NOINTERFACE);
    // Both references to the type object have to go first; otherwise they would hold the module
    // and the next check would say nothing about the instance.
    type.Release();
    instantiate.Release();
    EXPECT_EQ(callExport("DllCanUnloadNow"), S_FALSE);  // the instance holds the module
    ident.Release();
    EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
  }
}

TEST_F(ComponentTest, RefusalsCreateNothingAndLeaveNoLock) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  // Serves as the outer object in the aggregation cases. It holds the module itself, so it is
  // released before the final unload check.
  CComPtr<IMC_TObjectType> outer;
  ASSERT_EQ(createByProgId(kVersions[0], outer), S_OK);

  struct Case {
    const char* name;
    CLSID clsid;
    bool aggregated;
    IID iid;
    HRESULT expected;
  };
  const CLSID unknownClass = platform::makeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  const std::array<Case, 4> cases{{
      {"unknown class id", unknownClass, false, uuidof<IMC_TObjectType>(), REGDB_E_CLASSNOTREG},
      {"aggregation asking IUnknown", kVersions[1].clsid, true, IID_IUnknown, CLASS_E_NOAGGREGATION},
      {"aggregation asking the type", kVersions[2].clsid, true, uuidof<IMC_TObjectType>(), CLASS_E_NOAGGREGATION},
      {"interface the type lacks", kVersions[3].clsid, false, IID_IClassFactory, E_NOINTERFACE},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-null so that the null check below shows the failed creation cleared the pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, c.aggregated ? outer.p : nullptr, CLSCTX_INPROC_SERVER, c.iid, &object),
              c.expected);
    EXPECT_EQ(object, nullptr);
  }

  // Straight at the library: its class-object lookup refuses a class it does not have.
  HMODULE module = LoadLibraryA(QVX_COMPONENT_FILE);
  ASSERT_NE(module, nullptr);
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  ASSERT_NE(getClassObject, nullptr);
  CComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(unknownClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  ASSERT_EQ(getClassObject(kVersions[0].clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->CreateInstance(nullptr, uuidof<IMC_TObjectType>(), nullptr), E_POINTER);
  // Releasing the factory runs code in the library, so it comes before FreeLibrary.
  factory.Release();
  FreeLibrary(module);

  outer.Release();
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
}

TEST_F(ComponentTest, LockServerHoldsTheModuleUntilUnlocked) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kVersions[1].clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // With the factory gone, only the two server locks can hold the module.
  factory.Release();
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_FALSE);

  ASSERT_EQ(CoGetClassObject(kVersions[1].clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // Takes the count of locks from two to one, so the module is still held; the second unlock below
  // brings it to zero.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Release();
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_FALSE);
  ASSERT_EQ(CoGetClassObject(kVersions[1].clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Release();
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
}

// An object of the host's own, as the host's project or progress sink.
class HostObject : public CComObjectRootEx<CComSingleThreadModel>, public IUnknown {
 public:
  // The map has no entries: the test needs only an object that is counted and held through
  // IUnknown.
  BEGIN_COM_MAP(HostObject)
  END_COM_MAP()
};

TEST_F(ComponentTest, TheHostsOwnObjectsDoNotHoldTheComponent) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  CComObject<HostObject>* before = nullptr;  // made before the component is loaded
  ASSERT_EQ(CComObject<HostObject>::CreateInstance(&before), S_OK);
  // CreateInstance hands out an object with no reference yet; this pointer takes the first one and
  // later deletes the object by releasing it.
  CComPtr<IUnknown> madeBefore(before);
  CComPtr<IMC_TObjectType> type;
  ASSERT_EQ(createByProgId(kVersions[0], type), S_OK);
  CComObject<HostObject>* during = nullptr;  // made while it is loaded
  ASSERT_EQ(CComObject<HostObject>::CreateInstance(&during), S_OK);
  CComPtr<IUnknown> madeDuring(during);
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_FALSE);

  type.Release();
  // Both host objects are still alive here, so S_OK shows that the type object alone was holding
  // the component.
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_EQ(PlatformLoadedServerCount(), 0u);
  // Both outlive the component without touching its count.
  madeDuring.Release();
  madeBefore.Release();
}

TEST_F(ComponentTest, RegisteringTwiceLeavesOneCleanClassKey) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  // Plants a subkey that registration does not write, standing for a leftover under the class key.
  const std::string stale = std::string("CLSID\\") + kVersions[2].clsidText + "\\Stale";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, stale.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  // The leftover is gone only if the second registration replaces the whole class key instead of
  // writing over it; the creation below shows that the rewritten key still works.
  EXPECT_FALSE(registryKeyExists(stale));
  CComPtr<IMC_TObjectType> type;
  EXPECT_EQ(createByProgId(kVersions[2], type), S_OK);
}

}  // namespace
