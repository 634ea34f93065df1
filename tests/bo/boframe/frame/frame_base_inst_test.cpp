/*
 * Drives an instance data part through loading, saving, versioning and unloading, with a simulated
 * project supplying the object's storage. Data reaches the instance from the type or from that
 * storage through load and loadData, and goes back through save and saveData; storedWord then
 * reads the storage without asking the instance. The fixture's type and owner probes are shared by
 * the instances that makeInst builds, so a test prepares them before it makes a fresh instance.
 * Failures show in up to three places: the returned code, the status the instance keeps and the
 * trace log. The log is shared too, which is why some tests clear it again after their own
 * preparation.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "base/fs/fs_tostore.h"
#include "bo/boframe/frame/frame_base_inst.h"
#include "frame_probes.h"
#include "platform/com_runtime.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "../../trace_log.h"

namespace {

using frame_test::InstProbe;
using frame_test::OwnerProbe;
using frame_test::StorageAnswerContext;
using frame_test::TypeProbe;

constexpr GUID kObject = platform::makeGuid("5D2B7C41-8E3A-4F19-A6D0-2C7E9B1F4A63");
// The two stamps differ in both identifier and major number, so a comparison shows which of them
// was set last.
constexpr QVX_VersionStamp kStampA{platform::makeGuid("11111111-2222-3333-4444-555555555555"), 1, 0};
constexpr QVX_VersionStamp kStampB{platform::makeGuid("66666666-7777-8888-9999-AAAAAAAAAAAA"), 2, 0};
constexpr DWORD kVfStamp = 0x50000001;

// One instance data part over a type data part, owned by a probe whose context is the
// object's context in a simulated project.
class FrameBaseInstTest : public ::testing::Test {
 protected:
  // The COM runtime starts before the project, which is a COM object. The owner has its context
  // and the type its default configuration before makeInst runs, and the trace is cleared last so
  // that lines written during preparation are not counted.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "probe";
    project->setObject(kObject, object);
    owner.context = project->contextOf(kObject);
    type.setDefaultConfiguration(1);
    inst = makeInst();
    tracelog::clear();
  }
  // The order matters: the instance was given the addresses of the type and the owner, so it goes
  // first. The COM pointers are released by hand because the fixture's own destructor runs only
  // after CoUninitialize.
  void TearDown() override {
    inst.reset();
    owner.context.Release();
    project.Release();
    CoUninitialize();
  }

  // Uses EXPECT instead of ASSERT because a fatal assertion returns without a value and cannot be
  // used in a function that returns one. A successful init also takes a reference on the type's
  // description.
  std::unique_ptr<InstProbe> makeInst() {
    auto made = std::make_unique<InstProbe>(&type);
    EXPECT_EQ(made->init(&owner), 0);
    return made;
  }

  // Every frame part present, built from the type.
  void initialiseAll(InstProbe& target) { ASSERT_EQ(target.loadData(0x1FFFFFFF, 0, nullptr), 0); }

  // The section's first DWORD in the object's stored data; -1 when it is missing.
  LONGLONG storedWord(const char* name) {
    CComPtr<IStorage> storage = project->objectStorage(kObject);
    // Declared after the storage pointer, so the store is destroyed before the storage it works on
    // is released.
    FsTOStore store(storage);
    FsSecCl* section = store.openSectPtr(name, 0);
    // Tests rely on this answer to show that a part was not written.
    if (section == nullptr) return -1;
    DWORD word = 0;
    *section >> word;
    return section->getError() == 0 ? word : -1;
  }

  CComPtr<testhost::CHostProject> project;
  OwnerProbe owner;
  TypeProbe type;
  // Declared last and so destroyed first, before the type and owner it refers to.
  std::unique_ptr<InstProbe> inst;
};

TEST_F(FrameBaseInstTest, SaveWritesChangedPartsThatALaterLoadReadsOnDemand) {
  initialiseAll(*inst);
  // Configuration 3 differs from the type's default of 1, so a later 3 can only have come from the
  // stored data.
  ASSERT_EQ(inst->setConfiguration(3), 0);
  {
    // The inner scope releases this reference before storedWord and the second instance open the
    // same storage.
    CComPtr<IStorage> storage = project->objectStorage(kObject);
    ASSERT_EQ(inst->save(storage, DF_ALL, 0), 0);
  }
  EXPECT_EQ(storedWord(kSectCfgHead), 3);
  EXPECT_EQ(storedWord(kSectUnits), InstProbe::kUnitMarker);
  EXPECT_EQ(storedWord(kSectVarVal), InstProbe::kValueMarker);
  EXPECT_NE(storedWord(kSectConst), -1);
  EXPECT_EQ(inst->calls.back(), "arrangeSysVar(true)");
  // The version stamps are saved once, with the mode that was given to save.
  EXPECT_EQ(inst->savedVersionModes, std::vector<DWORD>{0});

  // Mode 0: only the version stamps are read and nothing is in memory afterwards.
  auto second = makeInst();
  {
    CComPtr<IStorage> storage = project->objectStorage(kObject);
    ASSERT_EQ(second->load(storage, DF_ALL, 0), 0);
  }
  EXPECT_EQ(second->calls, std::vector<std::string>{"loadVersions"});
  EXPECT_FALSE(second->isConfigurationLoaded());

  // The first use fetches the storage through the context and reads "cfghead" only.
  ASSERT_EQ(second->loadData(kLoadMaskCfg, 0, nullptr), 0);
  EXPECT_TRUE(second->isConfigurationLoaded());
  EXPECT_EQ(second->getConfiguration(), 3u);
  // The request for the configuration does not pull in the units or the constant values, although
  // both are in the storage.
  EXPECT_FALSE(second->isUnitLoaded());
  EXPECT_EQ(second->getConstValTable(), nullptr);
}

TEST_F(FrameBaseInstTest, LoadInAReadNowModeReadsTheDataAndMarksCompleteKindsChanged) {
  initialiseAll(*inst);
  {
    CComPtr<IStorage> storage = project->objectStorage(kObject);
    ASSERT_EQ(inst->save(storage, DF_ALL, 0), 0);
  }
  auto second = makeInst();
  // Cleared first, so the bits found at the end were set by this load.
  second->setChangedKinds(0);
  {
    CComPtr<IStorage> storage = project->objectStorage(kObject);
    // Complete data of the configuration (0xD), the units (0x71) and the configuration
    // variables (0xF00FC), not of the system variables (0x3FF5).
    ASSERT_EQ(second->load(storage, kLoadMaskCfgVar | kLoadMaskUnits, 0x2), 0);
  }
  EXPECT_TRUE(second->isConfigurationLoaded());
  EXPECT_TRUE(second->isUnitLoaded());
  EXPECT_TRUE(second->isActValLoaded());
  EXPECT_NE(second->getConstValTable(), nullptr);
  // The sum is 0xB. Bit 0x4 stays clear because the mask covers the system variables only in part,
  // and a partly loaded kind must not count as changed.
  EXPECT_EQ(second->changedKinds(), DWORD{0x1 | 0x2 | 0x8});
}

TEST_F(FrameBaseInstTest, ReinitialisingLoadBuildsThePartsFromTheType) {
  // Mode 0x4 needs no storage, hence the null pointer. The configuration becomes the type's
  // default 1, and the recorded calls contain no "loadVersions".
  ASSERT_EQ(inst->load(nullptr, DF_ALL, 0x4), 0);
  EXPECT_TRUE(inst->isConfigurationLoaded());
  EXPECT_EQ(inst->getConfiguration(), 1u);
  EXPECT_TRUE(inst->isUnitLoaded());
  EXPECT_NE(inst->getConstValTable(), nullptr);
  EXPECT_EQ(inst->calls, (std::vector<std::string>{"initUnit", "initSysVar(type)"}));
}

TEST_F(FrameBaseInstTest, StorageAnswersOfTheHost) {
  struct Case {
    const char* name;
    HRESULT hr;
    DWORD result;
    LONG expected;  // answer of loadData (0xD) and the status afterwards
  };
  // The low word of the host's result decides: 0xBE130005 carries 5 there and is answered like a
  // plain 5, which means no storage yet and is no failure. A 9 is passed on as the status, and a
  // failed HRESULT becomes 0xFFFF even though the result is 0.
  const std::array<Case, 5> cases{{
      {"stored data without storage", S_OK, 0, 0},
      {"no storage yet", S_OK, 5, 0},
      {"no storage yet, with a component part", S_OK, 0xBE130005, 0},
      {"refused", S_OK, 9, 9},
      {"failed call without result", E_FAIL, 0, 0xFFFF},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = testhost::make<StorageAnswerContext>();
    context->hr = c.hr;
    context->result = c.result;
    // The new context has to be in the owner before makeInst, since the owner is shared and the
    // instance from SetUp plays no part here.
    owner.context = context;
    auto fresh = makeInst();
    // Cleared in each round, because the expected count of 0 or 1 applies to one case.
    tracelog::clear();
    EXPECT_EQ(fresh->loadData(kLoadMaskCfg, 0, nullptr), c.expected);
    EXPECT_EQ(fresh->getStatus(), c.expected);
    // Without storage the configuration comes from the type.
    EXPECT_EQ(fresh->isConfigurationLoaded(), c.expected == 0);
    EXPECT_EQ(tracelog::count("error calling getObjectStorage"), c.expected == 0 ? 0 : 1);
  }
}

TEST_F(FrameBaseInstTest, NullStorageOutPointerAndMissingOwner) {
  // A null out pointer is refused with 0xFFFF but leaves the status at 0, so the caller's mistake
  // does not disable the instance. A missing owner is different: it also becomes the status.
  EXPECT_EQ(inst->getStorage(nullptr), 0xFFFF);
  EXPECT_EQ(inst->getStatus(), 0);
  // No init is called, so this instance has no owner to ask for a context.
  InstProbe orphan(&type);
  IStorage* storage = nullptr;
  EXPECT_EQ(orphan.getStorage(&storage), 0xFFFF);
  EXPECT_EQ(orphan.getStatus(), 0xFFFF);
  EXPECT_EQ(tracelog::count("m_pBOFrameInst is invalid"), 1);
}

TEST_F(FrameBaseInstTest, APartThatFailsIsDroppedAndStopsTheDataPart) {
  // The object's storage exists but holds no "cfghead".
  ASSERT_EQ(inst->loadData(kLoadMaskCfg, 0, nullptr), 57);
  EXPECT_FALSE(inst->isConfigurationLoaded());
  EXPECT_EQ(tracelog::count("Obj(probe): openCfgHeader failed"), 1);
  EXPECT_EQ(inst->getStatus(), 57);
  // The status 57 from the first failure sticks: a request for another part is answered with it,
  // and so is the save that follows, each with its own trace line.
  EXPECT_EQ(inst->loadData(0x40, 0, nullptr), 57);
  EXPECT_EQ(tracelog::count("Obj(probe): status"), 1);
  EXPECT_EQ(inst->save(nullptr, DF_ALL, 0), 57);
  EXPECT_EQ(tracelog::count("Obj(probe): bad status"), 1);
}

TEST_F(FrameBaseInstTest, TypeDataFailuresStopTheDataPart) {
  struct Case {
    const char* name;
    LONG typeLoad;
    bool typeTable;
    LONG expected;
    const char* trace;
  };
  // The type's own error 27 is handed through unchanged, while a type that loads but has no table
  // gives 5. Both become the status of the instance.
  const std::array<Case, 2> cases{{
      {"type cannot load", 27, true, 27, "Obj(probe): m_pBOFrameBaseType->loadData failed"},
      {"type without system-variable table", 0, false, 5, "Obj(probe): m_pBOFrameBaseType->getSysVarTab failed"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The type probe is shared, so both settings are written in each round and nothing carries
    // over from the case before.
    type.loadResult = c.typeLoad;
    type.withSysVarTab = c.typeTable;
    auto fresh = makeInst();
    tracelog::clear();
    EXPECT_EQ(fresh->loadData(DF_SYSVARTAB, 0, nullptr), c.expected);
    EXPECT_EQ(fresh->getStatus(), c.expected);
    EXPECT_EQ(tracelog::count(c.trace), 1);
    // The caller one level up adds this line to the specific one, so each failure leaves two
    // traces.
    EXPECT_EQ(tracelog::count("Obj(probe): loadTypeData failed"), 1);
  }
}

TEST_F(FrameBaseInstTest, InstanceWithoutTypeTableUsesTheTypesTable) {
  ASSERT_EQ(inst->loadData(DF_SYSVARTAB, 0, nullptr), 0);
  ASSERT_NE(type.getSysVarTab(), nullptr);
  // Pointer equality shows that the instance borrows the type's table and makes no copy. After
  // freeData the borrowed pointer is null again.
  EXPECT_EQ(inst->getTypeSysVarTab(), type.getSysVarTab());
  ASSERT_EQ(inst->freeData(DF_SYSVARTAB, 0), 0);
  EXPECT_EQ(inst->getTypeSysVarTab(), nullptr);
}

TEST_F(FrameBaseInstTest, OwnSystemVariableTableComesFromTheDescription) {
  // With this flag the instance reads a table of its own and does not borrow the type's, so the
  // load now depends on the description file.
  inst->ownSysVars = true;
  // The description file is not open here: its section "symb" cannot be opened.
  EXPECT_EQ(inst->loadData(DF_SYSVARTAB, 0, nullptr), 57);
  EXPECT_EQ(tracelog::count("Obj(probe): openSys failed"), 1);
  EXPECT_FALSE(inst->isSysVarTabLoaded());
}

TEST_F(FrameBaseInstTest, SaveDataReportsAPartNotInMemoryAndWritesTheOthers) {
  // The bit 0x10000000 makes loadData build the configuration from the type; a plain kLoadMaskCfg
  // load from this empty storage would fail with 57.
  ASSERT_EQ(inst->loadData(0x10000001, 0, nullptr), 0);  // configuration only
  // The missing units give 21, yet the configuration is still written, and the status stays 0. A
  // failed load, by contrast, blocks the data part.
  EXPECT_EQ(inst->saveData(DF_CFGHEAD | DF_UNITS, 0, nullptr), 21);
  EXPECT_EQ(tracelog::count("Obj(probe): saveUnit requested but not possible"), 1);
  EXPECT_EQ(storedWord(kSectCfgHead), 1);
  EXPECT_EQ(storedWord(kSectUnits), -1);
  EXPECT_EQ(inst->getStatus(), 0);
}

TEST_F(FrameBaseInstTest, SaveModeDecidesWhichChangedKindsAreCleared) {
  initialiseAll(*inst);
  struct Case {
    const char* name;
    DWORD mode;
    DWORD after;
  };
  // Mode 1 leaves 0x5F as it was. Mode 0 removes the bits 0x47, and 0x5F without 0x47 is 0x18.
  const std::array<Case, 2> cases{{{"keep", 1, 0x5F}, {"clear", 0, 0x18}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again in each round, since a save may clear bits of it.
    inst->setChangedKinds(0x5F);
    CComPtr<IStorage> storage = project->objectStorage(kObject);
    ASSERT_EQ(inst->save(storage, 0x1, c.mode), 0);
    EXPECT_EQ(inst->changedKinds(), c.after);
  }
}

TEST_F(FrameBaseInstTest, UnloadKeepsTheDataOfChangedKinds) {
  struct Case {
    const char* name;
    DWORD changed;
    bool valuesKept;
    bool cfgVarKept;
    bool almCfgKept;
  };
  // Bit 0x1 protects both the values and the configuration variables, bit 0x10 the alarm
  // configuration alone. With no bit set all three are dropped, because they can be loaded again
  // without losing a change.
  const std::array<Case, 3> cases{{
      {"configuration changed", 0x1, true, true, false},
      {"nothing changed", 0x0, false, false, false},
      {"alarm configuration changed", 0x10, false, false, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = makeInst();
    initialiseAll(*fresh);
    // Set by hand because initialiseAll leaves the probe's configuration variables unloaded;
    // without this the test could not tell kept from dropped.
    fresh->cfgVarLoaded = fresh->almCfgLoaded = true;
    fresh->setChangedKinds(c.changed);
    ASSERT_EQ(fresh->unloadData(DF_ALL, 0), 0);
    EXPECT_EQ(fresh->isActValLoaded(), c.valuesKept);
    EXPECT_EQ(fresh->cfgVarLoaded, c.cfgVarKept);
    EXPECT_EQ(fresh->almCfgLoaded, c.almCfgKept);
  }
}

TEST_F(FrameBaseInstTest, VersionTrackingOffStopsChangesButNotSets) {
  inst->setVersionTracking(false);
  EXPECT_FALSE(inst->getVersionTracking());
  const CVersionStamp before = inst->getConfigurationVersion(kVfStamp);
  // With tracking off this neither alters the stamp nor tells the owner; an explicit set below
  // does both.
  inst->changeConfigurationVersion(0x10000001);
  EXPECT_EQ(inst->getConfigurationVersion(kVfStamp), before);
  EXPECT_TRUE(owner.changedVersions.empty());

  inst->setConfigurationVersion(kStampA, kVfStamp);
  EXPECT_EQ(inst->getConfigurationVersion(kVfStamp), kStampA);
  ASSERT_EQ(owner.changedVersions.size(), 1u);
  // The owner receives the flags with 0x40000000 added. kVfStamp already holds that bit and stays
  // the same, whereas 0x10000001 in the unit change below arrives as 0x50000001.
  EXPECT_EQ(owner.changedVersions[0], std::make_pair(DWORD{1}, DWORD{kVfStamp | 0x40000000}));

  inst->setVersionTracking(true);
  inst->changeUnitVersion(0x10000001);
  ASSERT_EQ(owner.changedVersions.size(), 2u);
  EXPECT_EQ(owner.changedVersions[1], std::make_pair(DWORD{2}, DWORD{0x50000001}));
}

TEST_F(FrameBaseInstTest, CompareSnapshotNotifiesChangedKindsAndDropsValueJobsAfterEach) {
  std::unique_ptr<CVersionSnapshot> snapshot;
  ASSERT_EQ(inst->createVersionSnapshot(0x2, &snapshot), 0);
  ASSERT_NE(snapshot, nullptr);

  // No stamp has changed since the snapshot, so there is no notification, but the value jobs are
  // dropped all the same.
  ASSERT_EQ(inst->compareVersionSnapshot(0x2, snapshot.get()), 0);
  EXPECT_EQ(owner.events, (std::vector<std::string>{"removeAll", "removeAll"}));

  owner.events.clear();
  inst->setConfigurationVersion(kStampA, kVfStamp);
  // The configuration stamp is now newer than the snapshot's, which brings the three notifications
  // ahead of the removals.
  ASSERT_EQ(inst->compareVersionSnapshot(0x8 | 0x1 | 0x4, snapshot.get()), 0);
  EXPECT_EQ(owner.events, (std::vector<std::string>{"notify 17", "notify 55", "notify 30", "removeAll",
                                                    "removeAll"}));

  owner.events.clear();
  owner.removeResult = 0xFFFF;
  // The first failing removal ends the comparison: one "removeAll" is recorded where the earlier
  // calls had two, and its code is returned.
  EXPECT_EQ(inst->compareVersionSnapshot(0x3, snapshot.get()), 0xFFFF);
  EXPECT_EQ(owner.events, (std::vector<std::string>{"notify 30", "removeAll"}));

  EXPECT_EQ(inst->compareVersionSnapshot(0x3, nullptr), 0xFFFF);
  EXPECT_EQ(tracelog::count("Obj(probe): error no snapshot object"), 1);
  // A null out pointer gives 12, unlike the 0xFFFF for a null snapshot.
  EXPECT_EQ(inst->createVersionSnapshot(0, nullptr), 12);
}

TEST_F(FrameBaseInstTest, CompareWithoutOwnerIsAnInternalError) {
  InstProbe orphan(&type);
  CVersionSnapshot snapshot(0);
  EXPECT_EQ(orphan.compareVersionSnapshot(0xF, &snapshot), 0xFFFF);
  EXPECT_EQ(tracelog::count("m_pBOFrameInst is invalid"), 1);
}

TEST_F(FrameBaseInstTest, RestoreSetsTheKindsTheFlagsDoNotCover) {
  inst->setConfigurationVersion(kStampA, kVfStamp);
  inst->setUnitVersion(kStampA, kVfStamp);
  inst->setSysVarVersion(kStampA, kVfStamp);
  std::unique_ptr<CVersionSnapshot> snapshot;
  ASSERT_EQ(inst->createVersionSnapshot(0, &snapshot), 0);
  inst->setConfigurationVersion(kStampB, kVfStamp);
  inst->setUnitVersion(kStampB, kVfStamp);
  inst->setSysVarVersion(kStampB, kVfStamp);
  // Forgets the six sets made so far, so that the two entries counted below belong to the restore.
  owner.changedVersions.clear();

  // Flag 0x4 covers the system variables, so their stamp stays at B while the configuration and
  // the units go back to A.
  ASSERT_EQ(inst->restoreUnusedVerStamps(0x4, snapshot.get()), 0);
  EXPECT_EQ(inst->getConfigurationVersion(kVfStamp), kStampA);
  EXPECT_EQ(inst->getUnitVersion(kVfStamp), kStampA);
  EXPECT_EQ(inst->getSysVarVersion(kVfStamp), kStampB);
  EXPECT_EQ(owner.changedVersions.size(), 2u);

  // A kind missing in the snapshot: 13, the others are still restored.
  CVersionSnapshot partial(0);
  partial.add(kStampB, KIND_CFG);
  EXPECT_EQ(inst->restoreUnusedVerStamps(0x4, &partial), 13);
  // The stamp was A after the first restore, so B proves that the configuration was restored
  // despite the returned 13.
  EXPECT_EQ(inst->getConfigurationVersion(kVfStamp), kStampB);
}

TEST_F(FrameBaseInstTest, VersionsByKind) {
  EXPECT_EQ(inst->getVersion(8, 0).major, 8);
  EXPECT_EQ(inst->getVersion(1024, 0).major, 1024);
  // An unknown kind gives the invalid stamp and a trace line, not an error code, so callers have
  // to compare.
  EXPECT_EQ(inst->getVersion(32, 0), g_stampInvalid);
  EXPECT_EQ(tracelog::count("Obj(probe): invalid version type"), 1);
}

TEST_F(FrameBaseInstTest, InstancesOfATypeWhoseDescriptionFailedRefuseWithItsStatus) {
  TypeProbe broken;
  broken.openResult = 141;
  InstProbe first(&broken);
  EXPECT_EQ(first.init(&owner), 141);
  EXPECT_EQ(first.getStatus(), 141);
  InstProbe second(&broken);
  EXPECT_EQ(second.init(&owner), 141);
  // The second instance is refused from the type's remembered status; the description is not
  // opened a second time.
  EXPECT_EQ(broken.openCalls, 1);

  InstProbe typeless(nullptr);
  // Without a type the status is already 10 after construction, and terminate repeats it.
  EXPECT_EQ(typeless.getStatus(), 10);
  EXPECT_EQ(typeless.terminate(), 10);
}

TEST_F(FrameBaseInstTest, TerminateGivesTheDescriptionBack) {
  EXPECT_EQ(type.getDescriptionRefs(), 1);
  auto second = makeInst();
  EXPECT_EQ(type.getDescriptionRefs(), 2);
  initialiseAll(*second);
  // Terminate gives back one description reference, drops the loaded data and detaches the type.
  // The fixture's instance still holds its own reference, so the count ends at 1 and not 0.
  EXPECT_EQ(second->terminate(), 0);
  EXPECT_EQ(type.getDescriptionRefs(), 1);
  EXPECT_EQ(second->getConstValTable(), nullptr);
  EXPECT_FALSE(second->isConfigurationLoaded());
  EXPECT_EQ(second->getBOFrameBaseType(), nullptr);
}

TEST_F(FrameBaseInstTest, LoadNeededOnlyForPartsNotInMemory) {
  // This bit alone names no part, so there is nothing to load.
  EXPECT_FALSE(inst->isLoadNeeded(0x10000000));
  EXPECT_TRUE(inst->isLoadNeeded(kLoadMaskCfg));
  initialiseAll(*inst);
  EXPECT_FALSE(inst->isLoadNeeded(kLoadMaskCfg | kLoadMaskUnits | 0x100));
  EXPECT_TRUE(inst->isLoadNeeded(kLoadMaskCfgVar));
  inst->cfgVarLoaded = true;
  EXPECT_FALSE(inst->isLoadNeeded(kLoadMaskCfgVar));
  tracelog::clear();
  // Asking again for a loaded part succeeds without work, so callers may request what they need
  // each time.
  EXPECT_EQ(inst->loadData(kLoadMaskCfg, 0, nullptr), 0);
  EXPECT_EQ(tracelog::count("nothing to load"), 1);
}

}  // namespace
