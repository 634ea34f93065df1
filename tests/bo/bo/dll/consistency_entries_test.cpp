// The version entries each controller version keeps in the project, as the host meets them
// through the loaded component: a new instance writes one entry per kind of its data, each
// holding the stamp the instance reports for that kind, and checks them by its own count;
// rebuilding the entries marks the object modified exactly when its version list changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "loaded_component.h"

namespace {

using loaded_component::kObject;

// Version kinds and flags of the host's version interface.
constexpr DWORD kKindConfiguration = 1;
constexpr DWORD kKindUnits = 2;
constexpr DWORD kKindSystemVariables = 4;
constexpr DWORD kKindConfigurationVariables = 8;
constexpr DWORD kKindAlarms = 16;
constexpr DWORD kKindActivation = 64;
constexpr DWORD kOnlineDataStamp = 0x50000001;
constexpr DWORD kOnlineStructureStamp = 0x50000002;

constexpr char kHmiEntry[] = "OFFL_OBJ:HMI_STAMP";
constexpr char kOnlineEntryPrefix[] = "ONL_YDB:";

// Object states the host reads, and the widened result of a missing entry.
constexpr DWORD kStateExclusive = 1;
constexpr DWORD kStateExclusiveModified = 3;
constexpr DWORD kEntryMissing = 0xBE130005;

std::string bytesOf(const QVX_VersionStamp& stamp) {
  return std::string(reinterpret_cast<const char*>(&stamp), sizeof stamp);
}

class ConsistencyEntries : public loaded_component::LoadedComponent {
 protected:
  ConsistencyEntries() {
    testhost::ProjectObject object;
    object.name = "oven";
    project_->setObject(kObject, object);
  }

  // A new object as the host makes one: opened exclusively, then given its initial data.
  CComPtr<IMC_Ident> createNewObject() {
    EXPECT_EQ(loaded_component::callExport("DllRegisterServer"), S_OK);
    CComPtr<IMC_Ident> ident = instantiate(project_, type_);
    DWORD ret = 0;
    CComPtr<IMC_InternalObjectState> access = CComQIPtr<IMC_InternalObjectState>(ident);
    CComPtr<IMC_TObject> placed = CComQIPtr<IMC_TObject>(ident);
    if (!access || !placed) {
      ADD_FAILURE() << "no instance";
      return nullptr;
    }
    EXPECT_EQ(access->setAccessMode(ESProtectProject, AccessExclusive, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(placed->setInitial(&ret), S_OK);
    EXPECT_EQ(ret, 0u);
    return ident;
  }

  std::vector<testhost::VersionEntry> entries() const {
    testhost::ProjectObject object;
    EXPECT_TRUE(project_->object(kObject, object));
    return object.versionEntries;
  }

  static std::vector<std::string> sortedStamps(const std::vector<testhost::VersionEntry>& list) {
    std::vector<std::string> stamps;
    for (const testhost::VersionEntry& e : list) stamps.push_back(bytesOf(e.stamp));
    std::sort(stamps.begin(), stamps.end());
    return stamps;
  }

  // The stamps the entries must hold, sorted: one per online kind of the version, and the HMI
  // entry's, which is the configuration variables' structure stamp.
  std::vector<std::string> expectedStamps(IMC_Ident* ident) const {
    std::vector<std::pair<DWORD, DWORD>> kinds{{kKindConfiguration, kOnlineDataStamp},
                                               {kKindUnits, kOnlineDataStamp},
                                               {kKindSystemVariables, kOnlineDataStamp},
                                               {kKindConfigurationVariables, kOnlineStructureStamp},
                                               {kKindAlarms, kOnlineDataStamp},
                                               {kKindConfigurationVariables, kOnlineStructureStamp}};
    if (GetParam().activation) kinds.emplace_back(kKindActivation, kOnlineDataStamp);
    CComPtr<IMC_InternalObjVersion> versions = CComQIPtr<IMC_InternalObjVersion>(ident);
    std::vector<std::string> stamps;
    for (const auto& [kind, flags] : kinds) {
      QVX_VersionStamp stamp{};
      DWORD ret = 0;
      if (versions) versions->getContainerVersion(ESProtectObject, kind, flags, &stamp, &ret);
      EXPECT_EQ(ret, 0u) << kind;
      stamps.push_back(bytesOf(stamp));
    }
    std::sort(stamps.begin(), stamps.end());
    return stamps;
  }

  static DWORD objectState(IMC_Ident* ident) {
    DWORD state = 0;
    EXPECT_EQ(CComQIPtr<IMC_ObjectState>(ident)->getObjectState(&state), S_OK);
    return state;
  }

  DWORD saveObject(IMC_Ident* ident) {
    DWORD ret = 0;
    EXPECT_EQ(persist(ident, project_, true, ret), S_OK);
    return ret;
  }

  static void shutDown(IMC_Ident* ident) {
    EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
  }

  CComPtr<testhost::CHostProject> project_ = testhost::make<testhost::CHostProject>();
  CComPtr<IUnknown> type_;
};

TEST_P(ConsistencyEntries, ANewInstanceWritesOneEntryPerKindHoldingItsStamp) {
  CComPtr<IMC_Ident> ident = createNewObject();
  ASSERT_NE(ident, nullptr);

  const std::vector<testhost::VersionEntry> written = entries();
  ASSERT_EQ(written.size(), GetParam().consistencyEntries);
  std::set<std::string> names;
  for (const testhost::VersionEntry& e : written) {
    names.insert(e.name);
    if (e.name != kHmiEntry) {
      EXPECT_EQ(e.name.rfind(kOnlineEntryPrefix, 0), 0u) << e.name;
    }
  }
  EXPECT_EQ(names.size(), written.size());
  EXPECT_EQ(names.count(kHmiEntry), 1u);
  EXPECT_EQ(sortedStamps(written), expectedStamps(ident));

  // The instance checks the entries by its own count and finds each with its stamp.
  CComPtr<IMC_InternalConsistency> consistency = CComQIPtr<IMC_InternalConsistency>(ident);
  ASSERT_NE(consistency, nullptr);
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  IMC_ProcessProgress* display = sink;
  DWORD ret = 1;
  ASSERT_EQ(consistency->checkConsistencyEntriesAndCount(ESProtectObject, display, &ret), S_OK);
  EXPECT_EQ(ret, 0u);

  // One entry less in the project is one the instance misses.
  project_->setVersionEntries(kObject, std::vector<testhost::VersionEntry>(written.begin() + 1, written.end()));
  ASSERT_EQ(consistency->checkConsistencyEntriesAndCount(ESProtectObject, display, &ret), S_OK);
  EXPECT_EQ(ret, kEntryMissing);
  shutDown(ident);
}

TEST_P(ConsistencyEntries, RebuildingMarksTheObjectModifiedOnlyWhenItsVersionListChanged) {
  CComPtr<IMC_Ident> ident = createNewObject();
  ASSERT_NE(ident, nullptr);
  CComPtr<IMC_CheckAndBuild> build = CComQIPtr<IMC_CheckAndBuild>(ident);
  ASSERT_NE(build, nullptr);

  // A configuration stamp that no calculation gives: the entry takes it at once.
  const QVX_VersionStamp foreign{platform::makeGuid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1"), 7, 9};
  DWORD ret = 0;
  ASSERT_EQ(CComQIPtr<IMC_InternalObjVersion>(ident)->setHeaderVersion(ESProtectObject, kKindConfiguration,
                                                                   kOnlineDataStamp, foreign, &ret),
            S_OK);
  ASSERT_EQ(ret, 0u);
  const std::vector<std::string> withForeign = sortedStamps(entries());
  EXPECT_NE(std::find(withForeign.begin(), withForeign.end(), bytesOf(foreign)), withForeign.end());

  // Rebuilding without removing first rewrites the same versions: no change, no modification.
  ASSERT_EQ(saveObject(ident), 0u);
  ASSERT_EQ(objectState(ident), kStateExclusive);
  ASSERT_EQ(build->buildConsistencyEntries(ESProtectProject, FALSE, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(objectState(ident), kStateExclusive);

  // Removing first makes every version be calculated anew: the foreign stamp leaves the list.
  ASSERT_EQ(build->buildConsistencyEntries(ESProtectProject, TRUE, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(objectState(ident), kStateExclusiveModified);
  const std::vector<testhost::VersionEntry> rebuilt = entries();
  EXPECT_EQ(rebuilt.size(), GetParam().consistencyEntries);
  EXPECT_EQ(sortedStamps(rebuilt), expectedStamps(ident));
  shutDown(ident);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, ConsistencyEntries, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
