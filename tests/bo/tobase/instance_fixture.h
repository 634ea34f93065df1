// The instance side of the description fixture: an owner, a generated-like instance class
// and a type that makes it, and a test fixture with one initialised instance data part in a
// simulated project.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "../boframe/frame/frame_probes.h"
#include "../trace_log.h"
#include "base/fs/fs_tostore.h"
#include "bo/tobase/base_object_instance.h"
#include "description_fixture.h"
#include "platform/com_runtime.h"
#include "platform/registry.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace tobase_test {


inline constexpr GUID kObject = platform::makeGuid("3A6F0C2E-71B4-4D58-9E21-B5C8D04F7A19");
inline constexpr QVX_VersionStamp kStampA{platform::makeGuid("11111111-2222-3333-4444-555555555555"), 1, 0};
inline constexpr DWORD kParts = 0x0FFFFFFF;
inline constexpr DWORD kVfOne = 0x50000001;
inline constexpr DWORD kVfStruct = 0x50000002;

// The owner as the instance class is: the frame's owner double that also records the
// configuration's hook.
class Owner : public frame_test::OwnerProbe, public IBOCfgVarOwner {
 public:
  void onCfgVarChanged(const StASMBfOperand&) override { ++cfgVarChanges; }
  int cfgVarChanges = 0;
};

// The runtime stand-ins without the unit-text library the build makes: a folder of links to
// every other file of the stand-in folder, on the library path while this lives.
class StandinsWithoutUnitTexts {
 public:
  StandinsWithoutUnitTexts() {
    for (const auto& entry : std::filesystem::directory_iterator(QVX_STANDIN_LIBRARY_DIR)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("j6bx01a", 0) != 0) std::filesystem::create_symlink(entry.path(), dir_.file(name));
    }
    path_.emplace("QVX_LIBRARY_PATH", dir_.str().c_str());
  }

 private:
  scratch::TempDir dir_;
  std::optional<scratch::EnvVar> path_;
};

// The generated instance class of a version: the description's "symb" section is not a
// system-variable table, so the operands and array shapes come from here as in the variable
// container's tests.
class TestInstance : public BaseObjectInstance {
 public:
  explicit TestInstance(CBOFrameBaseType* type) : CBOFrameInstVarCont(type), BaseObjectInstance(type) {}

  // A unit-text library given by the test instead of the framework's.
  HINSTANCE getUnitResInst() override { return unitModule != nullptr ? unitModule : BaseObjectInstance::getUnitResInst(); }
  HINSTANCE unitModule = nullptr;

 protected:
  bool getOnlineRef(LONG adr, LONG& reference) override {
    reference = adr == var_cont_test::kCountVar ? kNoOnlineRef : adr;
    return true;
  }
  bool getArrayShape(LONG array, LONG& nodes, LONG& lower, LONG& upper) override {
    if (array != var_cont_test::kArray) return false;
    nodes = 6;
    lower = 1;
    upper = 5;
    return true;
  }
  bool modifyArraySize(LONG, LONG) override { return true; }
};

class InstType : public TestType {
 public:
  explicit InstType(TOFileMap files)
      : CBOFrameTypeVarCont(CBOFrameConstValHolder::m_constValTable), TestType(std::move(files)) {}
  std::unique_ptr<CBOFrameBaseInst> createInstance() override { return std::make_unique<TestInstance>(this); }
};

inline bool sameStamp(const QVX_VersionStamp& a, const QVX_VersionStamp& b) { return a == b; }

class BaseObjectInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    setLanguage("a");
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "tem";
    project->setObject(kObject, object);
    owner.context = project->contextOf(kObject);
    writeDescription(dir.file("type.dsc"), content);
    type = std::make_unique<InstType>(TOFileMap{{kFileKeyDescription, String(dir.file("type.dsc").c_str())},
                                                {kFileKeyResources, String(dir.file("resa.dll").c_str())}});
    writeText(dir.file("resa.strings"), "1 variable text\n2 bf text\n");
    inst = makeInstance(owner);
    tracelog::clear();
  }
  void TearDown() override {
    for (auto* i : {&inst, &other}) {
      if (*i) (*i)->terminate();
      i->reset();
    }
    owner.context.Release();
    project.Release();
    CoUninitialize();
  }

  static void setLanguage(const char* language) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QVX\\Tools", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(language),
                   static_cast<DWORD>(std::strlen(language) + 1));
    RegCloseKey(key);
  }

  std::unique_ptr<BaseObjectInstance> makeInstance(IBOFrameInstOwner& by) {
    std::unique_ptr<CBOFrameBaseInst> made = type->createInstance();
    auto* data = dynamic_cast<BaseObjectInstance*>(made.get());
    EXPECT_NE(data, nullptr);
    if (data == nullptr) return nullptr;
    made.release();
    std::unique_ptr<BaseObjectInstance> result(data);
    EXPECT_EQ(result->init(&by), 0);
    return result;
  }

  // Every part built from the type, without storage.
  void initialise(BaseObjectInstance& target) {
    ASSERT_EQ(target.loadData(DF_NO_STORAGE | kParts, 0, nullptr), 0) << tracelog::text();
  }

  CComPtr<IStorage> storage() { return project->objectStorage(kObject); }

  // Replaces a section of the stored object data by the bytes, or deletes it (null).
  void replaceSection(const char* name, const char* bytes) {
    CComPtr<IStorage> stg = storage();
    FsTOStore store(stg);
    if (bytes == nullptr) {
      store.DeleteSect(name);
      return;
    }
    FsSecCl* s = store.openOrCreateSect(name, FS_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    s->setSize(0);
    s->writeBytes(bytes, static_cast<DWORD>(std::strlen(bytes)));
    store.CloseSect(s);
  }

  std::vector<QVX_VersionStamp> readStamps(const char* name, int count) {
    CComPtr<IStorage> stg = storage();
    FsTOStore store(stg);
    std::vector<QVX_VersionStamp> stamps;
    FsSecCl* s = store.openSectPtr(name, 0);
    if (s == nullptr) return stamps;
    for (int i = 0; i < count; ++i) {
      QVX_VersionStamp stamp{};
      *s >> stamp;
      if (s->getError() != FS_SEC_OK) break;
      stamps.push_back(stamp);
    }
    store.CloseSect(s);
    return stamps;
  }

  // The eight stamps in the order of "versionstamp".
  static std::vector<QVX_VersionStamp> stampsOf(BaseObjectInstance& i) {
    return {i.getConfigurationVersion(kVfOne),     i.getUnitVersion(kVfOne),     i.getSysVarVersion(0x60000001),
            i.getSysVarVersion(0x50000001),        i.getCfgVarVersion(kVfOne),   i.getCfgVarVersion(kVfStruct),
            i.getAlmCfgVersion(kVfOne),            i.getActivationVersion(kVfOne)};
  }

  scratch::TempDir dir;
  DescriptionContent content;
  CComPtr<testhost::CHostProject> project;
  Owner owner;
  std::unique_ptr<InstType> type;
  std::unique_ptr<BaseObjectInstance> inst;
  std::unique_ptr<BaseObjectInstance> other;
};

}  // namespace tobase_test
