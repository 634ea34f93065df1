/*
 * Checks an instance object against the data part it is bound to and the host project that stores
 * its consistency entries. Most cases go through makeInst, which takes a version constant, and
 * then compare what inst answers with the stamps and counters in data or with the entries read
 * back from project. Those three are fixture state, so a case that loops over several constants
 * tears the fixture down and sets it up again in each pass. Cases about a failed or absent binding
 * create the COM object by hand instead.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "bo_instance_fixture.h"

namespace bo_test {
namespace {

// ---- interface map ----

TEST_F(BoInstanceTest, OwnInterfacesComeFirstInTheMap) {
  // The order of this array is part of the expectation: entry i of the map must carry own[i], so
  // moving a row in either place fails the comparison.
  const std::array<IID, 6> own = {uuidof<IMC_Activation>(),     uuidof<IMC_Config>(),
                                  uuidof<IMC_InternalConfig>(), uuidof<IMC_InternalBO>(),
                                  uuidof<IMC_HMIVersionInfo>(), uuidof<IMC_OnlineXMLExImport>()};
  const platform::ComMapEntry* entries = CBOInstance::_GetEntries();
  for (size_t i = 0; i < own.size(); ++i) {
    // This has to be an assertion that stops the case, because the next line dereferences piid.
    ASSERT_NE(entries[i].piid, nullptr);
    EXPECT_TRUE(IsEqualGUID(*entries[i].piid, own[i])) << "entry " << i;
  }
  // No frame interface before them.
  EXPECT_TRUE(IsEqualGUID(*entries[own.size()].piid, uuidof<IMC_PersistObject>()));
}

TEST_F(BoInstanceTest, QueryInterfaceAnswersOwnAndFrameInterfaces) {
  makeInst(&kConstantV31);
  CComPtr<IMC_Activation> activation;
  ASSERT_EQ(inst->QueryInterface(uuidof<IMC_Activation>(), reinterpret_cast<void**>(&activation)), S_OK);
  // With several interface bases, each base has its own address inside the object. Comparing with
  // the static_cast pointer catches a map row that answers S_OK but hands out the wrong base.
  EXPECT_EQ(activation.p, static_cast<IMC_Activation*>(inst.p));
  CComPtr<IMC_Config> config;
  ASSERT_EQ(inst->QueryInterface(uuidof<IMC_Config>(), reinterpret_cast<void**>(&config)), S_OK);
  EXPECT_EQ(config.p, static_cast<IMC_Config*>(inst.p));
  CComPtr<IMC_OnlineLoadable> loadable;
  ASSERT_EQ(inst->QueryInterface(uuidof<IMC_OnlineLoadable>(), reinterpret_cast<void**>(&loadable)), S_OK);
  EXPECT_EQ(loadable.p, static_cast<IMC_OnlineLoadable*>(inst.p));
  // The alarm configuration is the COM instance object's to add.
  CComPtr<IUnknown> alarms;
  EXPECT_EQ(inst->QueryInterface(uuidof<IMC_AlarmConfig>(), reinterpret_cast<void**>(&alarms)), E_NOINTERFACE);
}

// A plain instance answers every frame interface the instance COM object answers through the
// rows the two share: the connection, symbol and symbol-checker ones too.
TEST_F(BoInstanceTest, APlainInstanceAnswersTheFrameInstancesInterfaces) {
  struct Case {
    const char* name;
    IID iid;
  };
  const std::array<Case, 13> cases = {{
      {"IMC_ObjectOnline", uuidof<IMC_ObjectOnline>()},
      {"IMC_Connect", uuidof<IMC_Connect>()},
      {"IMC_InternalConnect", uuidof<IMC_InternalConnect>()},
      {"IMC_ConnectorNav", uuidof<IMC_ConnectorNav>()},
      {"IMC_SymbolExt", uuidof<IMC_SymbolExt>()},
      {"IMC_Symbol", uuidof<IMC_Symbol>()},
      {"IMC_InternalSymbol", uuidof<IMC_InternalSymbol>()},
      {"IMC_PeSymbol", uuidof<IMC_PeSymbol>()},
      {"IMC_HMISymbol", uuidof<IMC_HMISymbol>()},
      {"IMC_HighPrioProvider", uuidof<IMC_HighPrioProvider>()},
      {"IMC_StoreStream", uuidof<IMC_StoreStream>()},
      {"IMC_DriveSymbol", uuidof<IMC_DriveSymbol>()},
      {"IMC_SymbolCheckerAccessor", uuidof<IMC_SymbolCheckerAccessor>()},
  }};
  CComObject<CBOInstance>* made = nullptr;
  ASSERT_EQ(CComObject<CBOInstance>::CreateInstance(&made), S_OK);
  // CreateInstance leaves the reference count at zero. This smart pointer takes the first
  // reference and destroys the object when it goes out of scope, so made must not be used after
  // that.
  CComPtr<IUnknown> object = made->GetUnknown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IUnknown> itf;
    EXPECT_EQ(object->QueryInterface(c.iid, reinterpret_cast<void**>(&itf)), S_OK);
    EXPECT_NE(itf.p, nullptr);
  }
  // IMC_Symbol is the extended symbol interface's pointer, as on the instance COM object.
  CComPtr<IMC_Symbol> symbol;
  ASSERT_EQ(object->QueryInterface(uuidof<IMC_Symbol>(), reinterpret_cast<void**>(&symbol)), S_OK);
  // The inner cast selects the route: the expected pointer is the IMC_Symbol part reached through
  // IMC_SymbolExt, not one reached through another base.
  EXPECT_EQ(symbol.p, static_cast<IMC_Symbol*>(static_cast<IMC_SymbolExt*>(made)));
}

// ---- life and binding ----

TEST_F(BoInstanceTest, TheGenericClassIsAComObjectOfItsOwn) {
  CComObject<CBOInstance>* made = nullptr;
  ASSERT_EQ(CComObject<CBOInstance>::CreateInstance(&made), S_OK);
  CComPtr<IUnknown> object = made->GetUnknown();
  CComPtr<IMC_HMIVersionInfo> hmi;
  ASSERT_EQ(object->QueryInterface(uuidof<IMC_HMIVersionInfo>(), reinterpret_cast<void**>(&hmi)), S_OK);
  EXPECT_EQ(made->getBOThread(), made->getBOThreadPtr());
  EXPECT_EQ(made->getBOThread()->instance(), static_cast<CBOFrameInst*>(made));
  // initInstance has not run on this object, so the getter must answer null rather than rely on a
  // bound data part.
  EXPECT_EQ(made->getBOFrameBaseInst(), nullptr);
}

TEST_F(BoInstanceTest, InitInstanceBindsConfigurationAlarmsAndUnitsToTheDataPart) {
  makeInst(&kConstantV31);
  BaseObjectInstance* base = inst->getBOFrameBaseInst();
  ASSERT_EQ(base, data);
  // The boot-function container and the alarm container are base classes of the one data object.
  // The casts adjust the address to the matching base, so all these getters lead to the same
  // object.
  EXPECT_EQ(inst->getBfInstCont(), static_cast<CBfBootFktInstCont*>(base));
  EXPECT_EQ(inst->getAlarmCont(), static_cast<CBoAlmCont*>(base));
  EXPECT_EQ(inst->getUnitReference(), base);
  EXPECT_EQ(inst->getBOThread(), &inst->jobs);
}

TEST_F(BoInstanceTest, InitInstanceWithAnotherDataClassFailsAfterTheFrameRan) {
  makeType(&kConstantV21);
  CComObject<InstanceProbe>* made = nullptr;
  ASSERT_EQ(CComObject<InstanceProbe>::CreateInstance(&made), S_OK);
  // The raw pointer from CreateInstance holds no reference yet; storing it in inst takes one,
  // which keeps the object alive through the calls below.
  inst = made;
  inst->startIn(GS_Exclusive);
  // The frame accepts this part, but it is not the data class that CBOInstance needs, so the
  // frame's step succeeds and the one after it fails.
  auto part = std::make_unique<frame_test::InstProbe>(type->typeData());
  // The address is saved before the move because part is empty afterwards.
  CBOFrameBaseInst* raw = part.get();
  EXPECT_FALSE(inst->initInstance(type, kInstanceId, std::move(part), project->contextOf(kInstanceId)));
  // The qualified call skips the getter of the derived class and reads what the frame holds. A
  // false return therefore doesn't mean that nothing was bound: the frame keeps the part while the
  // derived getters answer null.
  EXPECT_EQ(inst->CBOFrameInst::getBOFrameBaseInst(), raw);  // bound by the frame
  EXPECT_EQ(inst->getBOFrameBaseInst(), nullptr);
  EXPECT_EQ(inst->getBfInstCont(), nullptr);
  EXPECT_EQ(inst->getAlarmCont(), nullptr);
  EXPECT_GT(tracelog::count("m_pBOFrameBaseInst is invalid"), 0);
}

TEST_F(BoInstanceTest, InitInstanceRefusesMissingTypeOrData) {
  makeType(&kConstantV21);
  CComObject<InstanceProbe>* made = nullptr;
  ASSERT_EQ(CComObject<InstanceProbe>::CreateInstance(&made), S_OK);
  inst = made;
  EXPECT_FALSE(inst->initInstance(nullptr, kInstanceId, std::make_unique<IOInstance>(type->typeData()),
                                  project->contextOf(kInstanceId)));
  EXPECT_FALSE(inst->initInstance(type, kInstanceId, nullptr, project->contextOf(kInstanceId)));
  // Each of the two calls lacks one argument, first the type and then the data, so a count of 2
  // shows that either one missing is enough to be refused and traced.
  EXPECT_EQ(tracelog::count("pBOFrameType || pBOFrameBaseInst is invalid"), 2);
}

TEST_F(BoInstanceTest, UnitChangeNotifiesThroughTheFrame) {
  makeInst(&kConstantV31);
  // Notifications may already have been recorded while the instance was made. Only the codes after
  // this position are compared, and they must be exactly these three in this order.
  const size_t before = project->notificationCodes(kInstanceId).size();
  inst->onChangeUnit(3, 7);
  const std::vector<DWORD> codes = project->notificationCodes(kInstanceId);
  EXPECT_EQ(std::vector<DWORD>(codes.begin() + static_cast<std::ptrdiff_t>(before), codes.end()),
            (std::vector<DWORD>{31, 17, 55}));
}

// ---- version filter ----

struct ChangedVersionCase {
  const char* name;
  DWORD constant;
  DWORD kind;
  DWORD flags;
  std::optional<DWORD> reachedFlags;  // the entry the frame adjusted; none when filtered out
};

TEST_F(BoInstanceTest, OnChangedVersionFiltersByVersionConstant) {
  // The result depends on constant and kind together. Kind 8 with flags 0x50000001 is stored under
  // 0x50000002 for constant 0 but keeps 0x50000001 for constant 4, while kind 64 is dropped for
  // constant 0 and passes for constant 1.
  static constexpr ChangedVersionCase kCases[] = {
      {"activation on 2.1 and 3.0", 0, 64, 0x50000001, std::nullopt},
      {"activation on 3.1 and 3.2", 1, 64, 0x50000001, 0x50000001},
      {"configuration-variable data becomes structure", 0, 8, 0x50000001, 0x50000002},
      {"configuration-variable structure stays", 1, 8, 0x50000002, 0x50000002},
      {"separate data stamp stays data", 4, 8, 0x50000001, 0x50000001},
      {"units pass unchanged", 0, 2, 0x50000001, 0x50000001},
  };
  for (const ChangedVersionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The framework calls SetUp and TearDown once per test, not per loop pass. Calling them here
    // gives each row a fresh fixture, and the framework's final TearDown matches the last SetUp.
    TearDown();
    SetUp();
    makeInst(&c.constant);
    // Without this, entries left from making the instance would be counted as the result of
    // onChangedVersion.
    clearEntries();
    // A filtered change also returns 0, so the return value can't tell the two outcomes apart;
    // only the stored entries can.
    EXPECT_EQ(inst->onChangedVersion(c.kind, c.flags), 0u) << tracelog::text();
    testhost::ProjectObject object;
    ASSERT_TRUE(project->object(kInstanceId, object));
    if (!c.reachedFlags) {
      EXPECT_TRUE(object.versionEntries.empty());
      // reachedFlags is empty here, so the code below must not dereference it.
      continue;
    }
    ASSERT_EQ(object.versionEntries.size(), 1u);
    EXPECT_EQ(object.versionEntries[0].name, inst->getConsistencyEntryName(c.kind, *c.reachedFlags).chars());
  }
}

// ---- version list and consistency entries ----

TEST_F(BoInstanceTest, EntryCountFollowsTheVersionConstant) {
  struct Case {
    DWORD constant;
    DWORD count;
  };
  // The counts add up by bit: 6 entries for constant 0, one more for bit 1, one more for bit 4,
  // and so 8 for constant 5, which has both.
  for (const Case c : {Case{0, 6}, Case{1, 7}, Case{4, 7}, Case{5, 8}}) {
    SCOPED_TRACE(c.constant);
    TearDown();
    SetUp();
    makeInst(&c.constant);
    EXPECT_EQ(inst->getConsistencyEntryCount(), c.count);
  }
}

TEST_F(BoInstanceTest, AProxyHasNoEntriesAndNothingToCheck) {
  // The stamp must be in the content before makeInst, since the instance is made from it. The
  // assertion on isProxy confirms that it took effect.
  content.header.stamp3 = {GUID{9, 10, 11, {12}}, 5, 6};
  makeInst(&kConstantV31);
  ASSERT_TRUE(inst->isProxy());
  EXPECT_EQ(inst->getConsistencyEntryCount(), 0u);
  EXPECT_EQ(inst->checkConsistencyEntries(), 0u);
  // The list starts with one entry so that an empty list afterwards proves getVersionList cleared
  // it, rather than merely added nothing.
  BOVersionList list{{1, 1, {}}};
  EXPECT_EQ(inst->getVersionList(list), 0u);
  EXPECT_TRUE(list.empty());
}

TEST_F(BoInstanceTest, VersionListHoldsThePresentKindsInOrder) {
  makeInst(&kConstantV31);
  BOVersionList list;
  ASSERT_EQ(inst->getVersionList(list), 0u);
  std::vector<std::pair<DWORD, DWORD>> keys;
  for (const BOVersionEntry& e : list) keys.emplace_back(e.kind, e.flags);
  // Kinds come in ascending order, and each carries the flags of the variant in use: kind 8
  // appears once, as 0x50000002, and not also as 0x50000001.
  EXPECT_EQ(keys, (std::vector<std::pair<DWORD, DWORD>>{{1, 0x50000001},
                                                        {2, 0x50000001},
                                                        {4, 0x50000001},
                                                        {8, 0x50000002},
                                                        {16, 0x50000001},
                                                        {64, 0x50000001},
                                                        {1024, 0x60000001}}));
  for (const BOVersionEntry& e : list) EXPECT_EQ(e.stamp, data->getVersion(e.kind, e.flags));
}

TEST_F(BoInstanceTest, CreatedEntriesPassTheCheck) {
  makeInst(&kConstantV31);
  clearEntries();
  ASSERT_EQ(inst->createConsistencyEntries(), 0u) << tracelog::text();
  EXPECT_EQ(inst->checkConsistencyEntries(), 0u) << tracelog::text();
  testhost::ProjectObject object;
  ASSERT_TRUE(project->object(kInstanceId, object));
  // Seven matches the number of rows in the version list for the same constant; the entries were
  // cleared first, so they all come from this creation.
  EXPECT_EQ(object.versionEntries.size(), 7u);
}

TEST_F(BoInstanceTest, CheckAnswersTheFirstProblemInTableOrder) {
  makeInst(&kConstantV31);
  ASSERT_EQ(inst->createConsistencyEntries(), 0u);
  // Row 6 (configuration-variable structure) missing, row 7 (alarm configuration) differing.
  const String structure = inst->getConsistencyEntryName(8, 0x50000002);
  const String alarms = inst->getConsistencyEntryName(16, 0x50000001);
  ASSERT_EQ(inst->removeConsEntries({structure}), 0u);
  // This stamp differs from the one the data part reports, so writing it leaves the alarm entry
  // present but unequal.
  const QVX_VersionStamp other{platform::makeGuid("0F0E0D0C-0B0A-0908-0706-050403020100"), 7, 7};
  const FILETIME noTime{};
  ASSERT_EQ(inst->adjustConsistencyEntry(alarms.chars(), &other, &noTime), 0u);
  // Both problems exist at this point. Getting the missing-entry answer shows that the check stops
  // at row 6 and does not go on to the mismatch in row 7.
  EXPECT_EQ(inst->checkConsistencyEntries(), SHAREDBO_RET_ENTRY_MISSING);
  // With row 6 back, the differing row 7 is the answer.
  const QVX_VersionStamp stamp = data->getVersion(8, 0x50000002);
  ASSERT_EQ(inst->adjustConsistencyEntry(structure.chars(), &stamp, &noTime), 0u);
  EXPECT_EQ(inst->checkConsistencyEntries(), SHAREDBO_RET_INTERNAL);
}

// The object's reset builds the boot-function tree its creation built only when something
// changed since: an unchanged one is taken back, with the same consistency entries.
TEST_F(BoInstanceTest, TheResetTakesBackTheTreeItsCreationBuilt) {
  makeInst(&kConstantV31);
  ASSERT_EQ(inst->createConsistencyEntries(), 0u);
  const size_t builds = data->buildCount();
  const size_t instances = data->instanceCount();
  const size_t signings = data->signingCount();
  // Guards the comparison below: if nothing had been built before the reset, an unchanged build
  // count would prove nothing.
  ASSERT_GE(builds, 1u);
  // Starts at a value other than 0 so that a 0 afterwards must have been written by setInitial.
  DWORD ret = 1;
  ASSERT_EQ(inst->setInitial(&ret), S_OK);
  EXPECT_EQ(ret, 0u) << tracelog::text();
  EXPECT_EQ(data->buildCount(), builds);
  EXPECT_EQ(data->signingCount(), signings) << "the reset's consistency entries sign the same tree";
  EXPECT_EQ(data->instanceCount(), instances);
  EXPECT_EQ(inst->checkConsistencyEntries(), 0u) << tracelog::text();
}

// Whatever changed the tree or where it came from since it was built, the reset builds the
// initial tree anew.
TEST_F(BoInstanceTest, TheResetBuildsAnewAfterTheTreeChanged) {
  struct Case {
    const char* change;
    std::function<void(IOInstance&, testhost::CHostProject&)> apply;
  };
  const Case kCases[] = {
      {"a sub-instance created", [](IOInstance& d, testhost::CHostProject&) { EXPECT_EQ(d.createInstance(String("sub")), BF_OK); }},
      {"the tree read from the stored data",
       [](IOInstance& d, testhost::CHostProject& p) {
         // The configuration variables are freed first, so the tree present afterwards is the one
         // loadData read from the project's storage.
         EXPECT_EQ(d.freeData(kLoadMaskCfgVar, 0), 0);
         EXPECT_EQ(d.loadData(kLoadMaskCfgVar | DF_STORAGE_GIVEN, 0, p.objectStorage(kInstanceId)), 0);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.change);
    TearDown();
    SetUp();
    makeInst(&kConstantV31);
    // Both counters are taken before the change is applied, so the single extra build expected
    // below covers the change and the reset together.
    const size_t builds = data->buildCount();
    const size_t instances = data->instanceCount();
    c.apply(*data, *project);
    ASSERT_NE(data->getMainInst(), nullptr);
    DWORD ret = 1;
    ASSERT_EQ(inst->setInitial(&ret), S_OK);
    EXPECT_EQ(ret, 0u) << tracelog::text();
    EXPECT_EQ(data->buildCount(), builds + 1);
    // The count is back at its value from before the change, so a sub-instance added by the first
    // case does not survive the reset.
    EXPECT_EQ(data->instanceCount(), instances);
  }
}

TEST_F(BoInstanceTest, RecalculationMarksEveryKindForRenewal) {
  struct Case {
    DWORD constant;
    DWORD marked;
  };
  // The masks are sums of kinds: 0x1F is 1+2+4+8+16, and 0x5F adds 64. For constant 0, kind 64
  // must therefore stay unmarked.
  for (const Case c : {Case{0, 0x1F}, Case{1, 0x5F}}) {
    SCOPED_TRACE(c.constant);
    TearDown();
    SetUp();
    makeInst(&c.constant);
    // Clears all flags first, so that any flag found set below comes from the recalculation.
    data->clearModifyFlag(0xFFFFFFFF);
    EXPECT_EQ(inst->recalculateConsistencyEntries(), 0u);
    for (DWORD kind : {1u, 2u, 4u, 8u, 16u, 64u})
      EXPECT_EQ(!data->isModifyFlagClear(kind), (c.marked & kind) != 0) << "kind " << kind;
  }
}

}  // namespace
}  // namespace bo_test
