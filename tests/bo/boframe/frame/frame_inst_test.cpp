/*
 * Drives a frame instance against a simulated host project and checks result codes, object state,
 * recorded events and stored version entries. The fixture prepares COM, the project and the frame
 * type; a test then normally calls makeInst to choose the start state, and initialiseData or
 * storeData where parts must be built or stored first. Failures are injected through result fields
 * on the probes. Many operations answer S_OK and put the real outcome into ret, so tests look at
 * both. The instance owns its data part, and the fixture's raw pointer to it ends with shutDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bo/boframe/frame/frame_inst.h"
#include "frame_inst_probe.h"
#include "hostif/protection.h"
#include "platform/com_runtime.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"
#include "../../trace_log.h"

namespace {

using frame_test::FrameInstProbe;
using frame_test::FrameTypeForInst;
using frame_test::LoggingInstProbe;

constexpr GUID kInstObject = platform::makeGuid("7E3A9C21-5B4D-4F60-9A1B-2C3D4E5F6A7B");
constexpr DWORD kLogAddrWord = 0x00050003;  // first part 3, second part 5

// One frame instance bound to a frame type, a data part and its context in a simulated
// project, started in a chosen object state.
class FrameInstTest : public ::testing::Test {
 protected:
  // COM has to be initialised before the registration, the project and the type are made, and the
  // logged traces are cleared last so that a test counts its own traces only.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Held in an optional so that its life can begin after CoInitializeEx and end before
    // CoUninitialize, which a plain member could not do.
    registration.emplace();
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    // The name and the address reach the instance through its project context; the first life test
    // expects to find both there.
    object.name = "Heater_1";
    object.logicalAddress = kLogAddrWord;
    project->setObject(kInstObject, object);
    CComObject<FrameTypeForInst>* madeType = nullptr;
    ASSERT_EQ(CComObject<FrameTypeForInst>::CreateInstance(&madeType), S_OK);
    type = madeType;
    // The configuration that setInitial is expected to return to.
    type->typeData().setDefaultConfiguration(1);
    tracelog::clear();
  }
  void TearDown() override {
    // A test may end without an instance or with one already shut down; a second shutDown would
    // only add a failure trace. The instance has to be ended while the project and the type are
    // still there.
    if (inst && inst->getState() != GS_ShutDown) inst->shutDown(ESProtectProject);
    // The COM references go before CoUninitialize, the instance first because it was bound to the
    // type and to a context of the project.
    inst.Release();
    type.Release();
    project.Release();
    registration.reset();
    CoUninitialize();
  }

  // The assertions in here leave just this helper when they fail, not the calling test. Each call
  // replaces inst and data.
  void makeInst(GlobState state = GS_Exclusive, bool shadow = false) {
    CComObject<FrameInstProbe>* made = nullptr;
    ASSERT_EQ(CComObject<FrameInstProbe>::CreateInstance(&made), S_OK);
    inst = made;
    // The start state and the shadow flag are set before initInstance, since the initial state is
    // taken up at the first read of the state and a later choice would come too late.
    inst->startIn(state);
    if (shadow) inst->setShadowFlag();
    auto part = std::make_unique<LoggingInstProbe>(&type->typeData());
    // The raw pointer has to be taken before the move hands ownership to the instance.
    data = part.get();
    ASSERT_TRUE(inst->initInstance(type, kInstObject, std::move(part), project->contextOf(kInstObject)));
    // Drops what initInstance itself recorded, so tests can compare the whole event list.
    inst->events.clear();
  }
  // Every part of the instance data built from the type.
  void initialiseData() { ASSERT_EQ(data->loadData(0x1FFFFFFF, 0, nullptr), 0); }

  // Builds every part and stores it in the object's data, the state staying as it is.
  void storeData() {
    // The save uses mode 1, which keeps the state; with mode 0 a modified object would run the
    // save transition and tests that start in GS_ExclusiveModified would lose their start state.
    initialiseData();
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    // A value that no success code has, so that a ret of 0 afterwards proves the call wrote it.
    DWORD ret = 0xAA;
    ASSERT_EQ(inst->saveObjectData(storage, 1, nullptr, ESProtectProject, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // The tail of the events from the first match on. It is empty when the event never came, which
  // tests also use to prove absence.
  std::vector<std::string> eventsFrom(const std::string& first) const {
    auto it = std::find(inst->events.begin(), inst->events.end(), first);
    return std::vector<std::string>(it, inst->events.end());
  }
  // Reads a fresh copy of the object from the project at each call. An unknown object and an
  // unknown entry name both give nullopt.
  std::optional<testhost::VersionEntry> entry(const std::string& name) const {
    testhost::ProjectObject object;
    if (!project->object(kInstObject, object)) return std::nullopt;
    for (const auto& e : object.versionEntries)
      if (e.name == name) return e;
    return std::nullopt;
  }

  std::optional<testhost::CHostClassRegistration> registration;
  CComPtr<testhost::CHostProject> project;
  CComPtr<FrameTypeForInst> type;
  CComPtr<FrameInstProbe> inst;
  LoggingInstProbe* data = nullptr;  // owned by inst until shutDown
};

// ---- life ----

TEST_F(FrameInstTest, InitInstanceBindsDataPartAddressAndNoStandardTable) {
  // The pointer comparisons below use static_cast because a base inside an object with several
  // bases can lie at another address than the object itself.
  makeInst();
  EXPECT_EQ(inst->getBOFrameBaseInst(), data);
  EXPECT_EQ(data->getOwner(), static_cast<IBOFrameInstOwner*>(inst.p));
  EXPECT_EQ(inst->getConInstCont(), static_cast<CBoConInstCont*>(data));
  EXPECT_EQ(inst->getLogicalAddress(), kLogAddrWord);
  // The tables' container keeps the parts as the host gave them: the second names the object.
  EXPECT_EQ(inst->getLogAddr().getFirst(), 3);
  EXPECT_EQ(inst->getLogAddr().getSecond(), 5);
  // Binding alone loads no parts, so there is no standard table yet.
  EXPECT_EQ(inst->peekStab(SyStabCont::kStandardStab), nullptr);
  EXPECT_EQ(inst->getTraceName(), String("Heater_1"));
}

// The instance's jobs (configuration and symbol reads alike) decode names on their callback
// threads with the object's own context and identity; the identity comes through a link that
// stands for the object without counting it.
TEST_F(FrameInstTest, InitInstanceHandsItsContextAndIdentityToItsJobs) {
  makeInst();
  // The address of the instance's context pointer, not the context; both levels are therefore
  // checked for null.
  IMC_Context* const* location = inst->asyncContextLocation();
  ASSERT_NE(location, nullptr);
  EXPECT_EQ(*location, inst->getIContext());
  EXPECT_NE(*location, nullptr);
  CComQIPtr<IMC_Ident> ident(inst->GetUnknown());
  ASSERT_NE(ident, nullptr);
  // A plain pointer that is not released here, as the link does not count the object.
  IMC_Ident* link = inst->asyncIdentity();
  ASSERT_NE(link, nullptr);
  GUID own{};
  GUID linked{};
  // The two are compared by the ID they answer, because the link need not be the same interface
  // pointer as the object's own.
  ASSERT_EQ(ident->getID(&own), S_OK);
  EXPECT_EQ(link->getID(&linked), S_OK);
  EXPECT_EQ(linked, own);
}

TEST_F(FrameInstTest, InitInstanceRefusesMissingTypeOrDataPart) {
  // Built by hand, since makeInst asserts that initInstance succeeds.
  CComObject<FrameInstProbe>* made = nullptr;
  ASSERT_EQ(CComObject<FrameInstProbe>::CreateInstance(&made), S_OK);
  inst = made;
  EXPECT_FALSE(inst->initInstance(nullptr, kInstObject, std::make_unique<LoggingInstProbe>(&type->typeData()),
                                  project->contextOf(kInstObject)));
  EXPECT_FALSE(inst->initInstance(type, kInstObject, nullptr, project->contextOf(kInstObject)));
  // After both refusals no data part is bound; the data part passed with the null type was not
  // kept either.
  EXPECT_EQ(inst->getBOFrameBaseInst(), nullptr);
  EXPECT_GT(tracelog::count("pBOFrameType || pBOFrameBaseInst is invalid"), 0);
}

TEST_F(FrameInstTest, VersionConstantComesFromTheFrameType) {
  makeInst();
  EXPECT_EQ(inst->getVersionConstant(), nullptr);
  // Static because the type keeps the address, not the number, and the type lives on until
  // TearDown, after the locals of this body are gone.
  static constexpr DWORD kConstant = 0x31;
  type->setVersionConstant(&kConstant);
  EXPECT_EQ(inst->getVersionConstant(), &kConstant);
}

TEST_F(FrameInstTest, IsProxyOnlyWhenTheProxyTypeIdIsValid) {
  makeInst();
  EXPECT_FALSE(inst->isProxy());  // the type's third stamp is all 0xFF bytes
  // The same instance changes its answer once the type has a valid stamp, so the question is put
  // to the type at each call and not decided at binding.
  type->typeData().setHeader(1);
  EXPECT_TRUE(inst->isProxy());
}

TEST_F(FrameInstTest, UnitChangeDropsValueJobsThenNotifies) {
  makeInst();
  inst->onChangeUnit(3, 7);
  // The comparison covers the whole list: the jobs go before the first notification is sent, and
  // the three codes come in just this order.
  EXPECT_EQ(inst->events, (std::vector<std::string>{"removeAll", "notify 31", "notify 17", "notify 55"}));
}

TEST_F(FrameInstTest, ReloadSymbolDataServesOnlyTheStandardIndex) {
  makeInst();
  initialiseData();
  EXPECT_FALSE(inst->reloadSymbolData(1));
  EXPECT_TRUE(inst->reloadSymbolData(SyStabCont::kStandardStab));
  // The reload asks for the system variable part alone, not for every part.
  EXPECT_EQ(data->loadFlags.back(), kLoadMaskSysVar);
  // A failing load turns into false; the code 27 itself does not reach the caller.
  data->loadDataResult = 27;
  EXPECT_FALSE(inst->reloadSymbolData(SyStabCont::kStandardStab));
  EXPECT_GT(tracelog::count("m_pBOFrameBaseInst is invalid"), 0);
}

TEST_F(FrameInstTest, ShutDownEndsTheDataPartAndASecondOneFindsNothingToEnd) {
  makeInst();
  // shutDown has no ret argument, so a refused token shows as E_FAIL. The next call succeeds with
  // the project token, so the refusal ended nothing.
  EXPECT_EQ(inst->shutDown(ESProtectObject), E_FAIL);  // the object token only on a shadow
  EXPECT_EQ(tracelog::count("protection error"), 1);
  EXPECT_EQ(inst->shutDown(ESProtectProject), S_OK);
  EXPECT_EQ(inst->getBOFrameBaseInst(), nullptr);
  EXPECT_EQ(inst->getConInstCont(), nullptr);
  EXPECT_EQ(inst->getState(), GS_ShutDown);
  // The counts of 0 here and 1 below tell the two shutdowns apart, since both answer S_OK and
  // leave the same state.
  EXPECT_EQ(tracelog::count("terminate failed"), 0);
  // The state table lets a shut-down object shut down again; there is nothing left to end.
  EXPECT_EQ(inst->shutDown(ESProtectProject), S_OK);
  EXPECT_EQ(tracelog::count("terminate failed"), 1);
  EXPECT_EQ(inst->getState(), GS_ShutDown);
  // Without data part: a state-checked operation is refused by state, an unchecked one by data.
  DWORD ret = 0;
  // From here on data points to a destroyed part and must not be used; the calls go through the
  // instance only.
  EXPECT_EQ(inst->setInitial(&ret), S_OK);
  EXPECT_EQ(ret, kRetInstState);
  QVX_VersionStamp stamp{};
  EXPECT_EQ(inst->getContainerVersion(ESProtectObject, 1, 0x50000001, &stamp, &ret), E_FAIL);
  EXPECT_EQ(ret, kRetInstInternal);
}

// ---- tokens ----

enum class Op { SaveObject, LoadObject, SaveES, LoadES, Unload };
// One call of an operation with a token, on the object itself or on its shadow, and whether the
// token passes.
struct TokenCase {
  Op op;
  bool shadow;
  DWORD token;
  bool accepted;
};

class FrameInstTokenTest : public FrameInstTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(FrameInstTokenTest, TokenIsAcceptedByDirectionOfTheShadow) {
  const TokenCase& c = GetParam();
  // A shadow needs both the flag and a shadow state; with only one of them the object would be
  // neither case.
  makeInst(c.shadow ? GS_ShadowExclusive : GS_Exclusive, c.shadow);
  initialiseData();
  DWORD ret = 0;
  // A value that stays visible if no branch of the switch runs.
  HRESULT hr = E_UNEXPECTED;
  {
    // The storage is released at the end of this block, before the results are checked. Unload
    // takes a turn here too but does not use it.
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    switch (c.op) {
      case Op::SaveObject: hr = inst->saveObjectData(storage, 1, nullptr, c.token, &ret); break;
      case Op::LoadObject: hr = inst->loadObjectData(storage, 0, nullptr, c.token, &ret); break;
      case Op::SaveES: hr = inst->saveESDataContents(storage, 1, 1, c.token, &ret); break;
      case Op::LoadES: hr = inst->loadESDataContents(storage, 1, 0, c.token, &ret); break;
      case Op::Unload: hr = inst->unloadObjectData(0, c.token, &ret); break;
    }
  }
  // A refused token is still S_OK; the refusal stands in ret alone.
  EXPECT_EQ(hr, S_OK);
  if (c.accepted) {
    // Accepted means just that the token passed: the operation may still end with another code,
    // for example when there is nothing stored to load.
    EXPECT_NE(ret, kRetInstProtection);
  } else {
    EXPECT_EQ(ret, kRetInstProtection);
  }
}

// With the object token, data flows one way for each pair: object data is saved from the object
// and loaded into the shadow, while ES data is saved from the shadow and loaded into the object.
// The opposite directions are refused. The project token passes in each row that uses it, and the
// build token does not open loadESDataContents.
INSTANTIATE_TEST_SUITE_P(
    Directions, FrameInstTokenTest,
    ::testing::Values(TokenCase{Op::SaveObject, false, ESProtectProject, true},
                      TokenCase{Op::SaveObject, false, ESProtectObject, true},
                      TokenCase{Op::SaveObject, true, ESProtectObject, false},
                      TokenCase{Op::LoadObject, true, ESProtectProject, true},
                      TokenCase{Op::LoadObject, false, ESProtectObject, false},
                      TokenCase{Op::LoadObject, true, ESProtectObject, true},
                      TokenCase{Op::SaveES, false, ESProtectObject, false},
                      TokenCase{Op::SaveES, true, ESProtectObject, true},
                      TokenCase{Op::LoadES, false, ESProtectObject, true},
                      TokenCase{Op::LoadES, true, ESProtectObject, false},
                      TokenCase{Op::LoadES, false, ESProtectBuild, false},
                      TokenCase{Op::Unload, false, ESProtectProject, true},
                      TokenCase{Op::Unload, false, ESProtectObject, false}));

// ---- persistence ----

TEST_F(FrameInstTest, SaveForUseKeepsTheStateAndAPlainSaveRunsTheSaveTransition) {
  // Starts modified because the two modes differ only there: mode 1 leaves GS_ExclusiveModified,
  // mode 0 leads to GS_Exclusive.
  makeInst(GS_ExclusiveModified);
  initialiseData();
  DWORD ret = 0xAA;
  {
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    ASSERT_EQ(inst->saveObjectData(storage, 1, nullptr, ESProtectProject, &ret), S_OK);
  }
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  {
    // Opened anew for the second save, after the first storage has been released.
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    ASSERT_EQ(inst->saveObjectData(storage, 0, nullptr, ESProtectProject, &ret), S_OK);
  }
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->getState(), GS_Exclusive);
}

TEST_F(FrameInstTest, SaveFailureEndsWithoutTransitionAndTellsTheCallback) {
  makeInst(GS_ExclusiveModified);
  initialiseData();
  // 21 is 0x15, and the caller sees it widened to 0xBE130015: the part's code in the low bits
  // under a fixed upper part.
  data->saveVersionsResult = 21;
  CComPtr<testhost::CRecordingProgress> progress = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  {
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    ASSERT_EQ(inst->saveObjectData(storage, 0, progress, ESProtectProject, &ret), S_OK);
  }
  EXPECT_EQ(ret, 0xBE130015u);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  // The callback is finished once, with the same widened code as ret; a second finish would make
  // this list longer.
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE130015u});
  EXPECT_GT(tracelog::count("error saving CBOFrameBaseInst"), 0);
}

TEST_F(FrameInstTest, LoadFromModifiedReloadsAndModeLoadAtOnceSetsTheSystemVariableTable) {
  makeInst(GS_ExclusiveModified);
  // Stored with the state kept, so the load below really starts from GS_ExclusiveModified and
  // finds data to read.
  storeData();
  inst->events.clear();
  DWORD ret = 0xAA;
  {
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    ASSERT_EQ(inst->loadObjectData(storage, 0, nullptr, ESProtectProject, &ret), S_OK);
  }
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->getState(), GS_Exclusive);
  // The value jobs are dropped before the first notification, and the list must end with code 55:
  // the comparison runs to the end of the events.
  EXPECT_EQ(eventsFrom("removeAll"),
            (std::vector<std::string>{"removeAll", "notify 13", "notify 30", "notify 31", "notify 17", "notify 55"}));
  // Mode 0 leaves the table unset even though the load succeeded.
  EXPECT_EQ(inst->peekStab(SyStabCont::kStandardStab), nullptr);

  {
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    ASSERT_EQ(inst->loadObjectData(storage, 0x2, nullptr, ESProtectProject, &ret), S_OK);
  }
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);  // mode 0x2 loads as a modification
  // Checked first because two null pointers would pass the comparison that follows.
  ASSERT_NE(data->getTypeSysVarTab(), nullptr);
  EXPECT_EQ(inst->peekStab(SyStabCont::kStandardStab), data->getTypeSysVarTab());
}

TEST_F(FrameInstTest, LoadFailureKeepsTheStateAndWidensTheCode) {
  makeInst(GS_ExclusiveModified);
  // 27 is 0x1B, which gives 0xBE13001B below. No data is stored or built here, as the forced
  // result decides the outcome.
  data->loadVersionsResult = 27;
  DWORD ret = 0;
  {
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    ASSERT_EQ(inst->loadObjectData(storage, 0, nullptr, ESProtectProject, &ret), S_OK);
  }
  EXPECT_EQ(ret, 0xBE13001Bu);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
}

TEST_F(FrameInstTest, UnloadNeedsARetAndTheProjectToken) {
  makeInst();
  // Without a place for the code the call is refused by its HRESULT, the one way left to report
  // it.
  EXPECT_EQ(inst->unloadObjectData(0, ESProtectProject, nullptr), E_POINTER);
  initialiseData();
  // Sets the standard table, so that the null pointer after the unload proves it was taken away.
  inst->reloadSymbolData(SyStabCont::kStandardStab);
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->unloadObjectData(0, ESProtectProject, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->peekStab(SyStabCont::kStandardStab), nullptr);
  EXPECT_EQ(inst->getState(), GS_Exclusive);
}

TEST_F(FrameInstTest, SetInitialWithChangedConfigurationNotifiesAndDropsValueJobs) {
  makeInst();
  initialiseData();
  // 3 differs from the default 1, and that difference is what brings the configuration
  // notifications.
  ASSERT_EQ(data->setConfiguration(3), 0);
  // Clears what setConfiguration may have recorded, so the events below belong to setInitial.
  inst->events.clear();
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->setInitial(&ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(data->getConfiguration(), 1u);
  EXPECT_EQ(data->loadFlags.back(), 0x1FFFFFFFu);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  // Here the jobs are removed after the notifications, the reverse of a unit change or a load.
  EXPECT_EQ(eventsFrom("notify 30"),
            (std::vector<std::string>{"notify 30", "notify 33", "notify 55", "notify 17", "removeAll"}));
  // The tail compared above has no createEntries in it, so the entries were rebuilt before
  // notification 30.
  EXPECT_NE(std::find(inst->events.begin(), inst->events.end(), "createEntries"), inst->events.end());
}

TEST_F(FrameInstTest, SetInitialWithTheSameConfigurationSendsNoConfigurationNotifications) {
  makeInst();
  initialiseData();
  // The configuration is already the default 1, so only the rebuild of the entries is left to
  // produce a result.
  inst->createResult = 7;
  DWORD ret = 0;
  ASSERT_EQ(inst->setInitial(&ret), S_OK);
  EXPECT_EQ(ret, 7u);  // createConsistencyEntries answers into ret as it is
  EXPECT_TRUE(eventsFrom("notify 30").empty());
  EXPECT_TRUE(eventsFrom("removeAll").empty());
  // The transition runs although ret holds the failure 7.
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
}

TEST_F(FrameInstTest, EsDataFlagsFollowTheContents) {
  // Contents bits and the load flags each one adds. 0x20000000 is present even for contents 0, and
  // groups overlap, so they are joined with OR and not added.
  struct {
    DWORD contents;
    DWORD flags;
  } const cases[] = {
      {0x0, 0x20000000},  {0x1, 0x2000000D},  {0x40, 0x20000002}, {0x2, 0x20000071},
      {0x4, 0x20003FF5},  {0x8, 0x200F00FC},  {0x10, 0x2070000C},
      {0x5F, 0x20000000 | 0xD | 0x2 | 0x71 | 0x3FF5 | 0xF00FC | 0x70000C},
  };
  // The last case joins the six groups: 0xD, 0x2 and 0x71 give 0x7F, 0x3FF5 makes it 0x3FFF,
  // 0xF00FC 0xF3FFF and 0x70000C 0x7F3FFF, so the result is 0x207F3FFF.
  for (const auto& c : cases) EXPECT_EQ(FrameInstProbe::dataFlagsFromContents(c.contents), c.flags) << c.contents;
}

TEST_F(FrameInstTest, LoadEsDataContentsNotifiesAndTransitionsEvenAfterAFailure) {
  makeInst(GS_ExclusiveModified);
  // The same forced failure as in the loadObjectData test, with the opposite outcome for the
  // state: here the transition to GS_Exclusive runs in spite of it.
  data->loadVersionsResult = 27;
  DWORD ret = 0;
  {
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    ASSERT_EQ(inst->loadESDataContents(storage, ESDataContents_Configuration, 0, ESProtectProject, &ret), S_OK);
  }
  EXPECT_EQ(ret, 0xBE13001Bu);
  // Notification 13 is sent even though the load failed, so a listener cannot take it as a sign of
  // success.
  EXPECT_NE(std::find(inst->events.begin(), inst->events.end(), "notify 13"), inst->events.end());
  EXPECT_EQ(inst->getState(), GS_Exclusive);
  EXPECT_GT(tracelog::count("error loading CBOFrameBaseInst"), 0);
}

TEST_F(FrameInstTest, LoadEsDataContentsRebuildsEntries) {
  makeInst();
  storeData();
  DWORD ret = 0xAA;
  {
    CComPtr<IStorage> storage = project->objectStorage(kInstObject);
    // Mode 0x2 loads as a modification, as it does for loadObjectData, which is why the object
    // ends in GS_ExclusiveModified.
    ASSERT_EQ(inst->loadESDataContents(storage, ESDataContents_Unit, 0x2, ESProtectProject, &ret), S_OK);
  }
  EXPECT_EQ(ret, 0u);
  EXPECT_NE(std::find(inst->events.begin(), inst->events.end(), "createEntries"), inst->events.end());
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
}

// ---- versions and consistency ----

constexpr QVX_VersionStamp kStamp{platform::makeGuid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"), 4, 2};

TEST_F(FrameInstTest, SetHeaderVersionRefusesNullAndInvalidStampsWithoutTransition) {
  makeInst();
  // Both bad stamps run on the same instance, so the second pass also relies on the first having
  // left the state alone.
  for (const QVX_VersionStamp& bad : {g_stampNull, g_stampInvalid}) {
    DWORD ret = 0;
    ASSERT_EQ(inst->setHeaderVersion(ESProtectObject, KIND_CFGVAR, 0x50000001, bad, &ret), S_OK);
    EXPECT_EQ(ret, kRetInvalidVersion);
    EXPECT_EQ(inst->getState(), GS_Exclusive);
  }
  // The stamp is refused before the data part is asked to store anything.
  EXPECT_TRUE(data->setCalls.empty());
}

TEST_F(FrameInstTest, SetHeaderVersionSetsTheKindsStampAndMarksModified) {
  makeInst();
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->setHeaderVersion(ESProtectObject, KIND_CFGVAR, 0x50000001, kStamp, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // Both sides are compared as plain QVX_VersionStamp values, the form in which the stamp was
  // passed in.
  EXPECT_EQ(static_cast<const QVX_VersionStamp&>(data->cfgVarStamp), kStamp);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
}

TEST_F(FrameInstTest, SetHeaderVersionWithAnUnknownKindStillTransitions) {
  makeInst();
  DWORD ret = 0;
  // No kind has the number 32. The stamp itself is valid, so the call gets past the stamp check
  // and runs the transition although nothing was set.
  ASSERT_EQ(inst->setHeaderVersion(ESProtectObject, 32, 0x50000001, kStamp, &ret), S_OK);
  EXPECT_EQ(ret, kRetInvalidVersionType);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  // The header version takes the object token; the project token, which opens most of the calls
  // above, is refused here.
  ASSERT_EQ(inst->setHeaderVersion(ESProtectProject, KIND_CFGVAR, 0x50000001, kStamp, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
}

TEST_F(FrameInstTest, GetContainerVersionAnswersDataKindsOnly) {
  makeInst();
  // Filled beforehand, so the null stamp after the refusal proves that the output is reset and
  // does not keep the caller's value.
  QVX_VersionStamp stamp = kStamp;
  DWORD ret = 0;
  ASSERT_EQ(inst->getContainerVersion(ESProtectObject, KIND_HMI, 0x60000001, &stamp, &ret), S_OK);
  EXPECT_EQ(ret, kRetInvalidVersionType);
  EXPECT_EQ(stamp, g_stampNull);
  ASSERT_EQ(inst->getContainerVersion(ESProtectObject, KIND_CFGVAR, 0x50000001, &stamp, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The 8 is the start value of the probe's cfgVarStamp, so the answer comes from the data part.
  EXPECT_EQ(stamp.major, 8);
}

struct NameCase {
  DWORD kind;
  // As the cases show, 0x40000000 marks a version request, 0x10000000 online, 0x20000000 offline
  // and 0x80000000 a signature; the low bits are 1 for data and 2 for structure. 0x50000001 is
  // therefore the online data version.
  DWORD flags;
  // An empty string means that the combination keeps no entry.
  const char* name;
};

TEST_F(FrameInstTest, ConsistencyEntryNamesByKindAndFlags) {
  makeInst();
  // The %ToAddress% placeholder is part of the name as it stands; the instance does not put its
  // own address there. A name needs exactly one side and one of data or structure, so combined
  // flags give none.
  const NameCase cases[] = {
      {KIND_CFG, 0x50000001, "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\header.ydb"},
      {KIND_UNITS, 0x50000001, "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\units.ydb"},
      {KIND_SYSVAR, 0x50000001, "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\default.ydb"},
      {KIND_CFGVAR, 0x50000001, "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\cfgval.ydb"},
      {KIND_CFGVAR, 0x50000002, "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\config.ydb"},
      {KIND_ALMCFG, 0x50000001, "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\alarm.ydb"},
      {KIND_ACTIVATION, 0x50000001, "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\machines.ydb"},
      {KIND_HMI, 0x60000001, "OFFL_OBJ:HMI_STAMP"},
      {KIND_CFG, 0x50000002, ""},   // structure stamps name kind 8 only
      {KIND_SYSVAR, 0x60000001, ""},  // offline system variables keep no entry
      {KIND_CFG, 0xD0000001, ""},   // signature
      {KIND_CFG, 0x10000001, ""},   // not a version request
      {KIND_CFG, 0x70000001, ""},   // online and offline
      {KIND_HMI, 0x60000003, ""},   // offline data and structure
  };
  // Forward, then backward: a name kept from an earlier question must not answer a later one.
  for (const NameCase& c : cases)
    EXPECT_EQ(std::string(inst->getConsistencyEntryName(c.kind, c.flags).chars()), c.name) << c.kind << " " << c.flags;
  for (auto c = std::rbegin(cases); c != std::rend(cases); ++c)
    EXPECT_EQ(std::string(inst->getConsistencyEntryName(c->kind, c->flags).chars()), c->name) << c->kind << " " << c->flags;
}

TEST_F(FrameInstTest, ChangedVersionAdjustsTheKindsEntry) {
  makeInst();
  // The online side is set as well, yet the call ends with 0 and writes nothing; the count of two
  // entries further down proves it.
  EXPECT_EQ(inst->onChangedVersion(KIND_SYSVAR, 0x70000001), 0u);  // offline system variables: none
  EXPECT_EQ(inst->onChangedVersion(KIND_HMI, 0x60000001), 0u);
  const auto hmi = entry("OFFL_OBJ:HMI_STAMP");
  ASSERT_TRUE(hmi);
  EXPECT_EQ(hmi->stamp.major, 1024);
  EXPECT_EQ(inst->onChangedVersion(KIND_CFGVAR, 0x50000001), 0u);
  const auto cfgVar = entry("ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\cfgval.ydb");
  ASSERT_TRUE(cfgVar);
  EXPECT_EQ(cfgVar->stamp.major, 8);
  testhost::ProjectObject object;
  ASSERT_TRUE(project->object(kInstObject, object));
  // One entry each for KIND_HMI and KIND_CFGVAR, and none from the first call.
  EXPECT_EQ(object.versionEntries.size(), 2u);

  // 0x10000001 has the online bit but lacks 0x40000000, so it names no version.
  EXPECT_EQ(inst->onChangedVersion(KIND_CFG, 0x10000001), kInstInternal);  // without the version bit
  // Offline units have no entry name and count as an error, whereas offline system variables are
  // accepted silently.
  EXPECT_EQ(inst->onChangedVersion(KIND_UNITS, 0x60000001), kInstInternal);
  EXPECT_GT(tracelog::count("invalid version type"), 0);
}

TEST_F(FrameInstTest, ProxiesKeepNoEntries) {
  makeInst();
  // A valid header stamp makes the instance a proxy, the same step as in the isProxy test.
  type->typeData().setHeader(1);
  // The same call stores an entry for an ordinary instance; for a proxy it still reports success.
  EXPECT_EQ(inst->onChangedVersion(KIND_HMI, 0x60000001), 0u);
  EXPECT_FALSE(entry("OFFL_OBJ:HMI_STAMP"));
}

TEST_F(FrameInstTest, CalculateVersionLoadsOnlyWhatIsMissing) {
  makeInst();
  storeData();
  // Empties every part, so both kinds asked for next have to be loaded again.
  ASSERT_EQ(data->freeData(kDataAllParts, 0), 0);
  EXPECT_EQ(inst->calculateVersion(KIND_CFG | KIND_UNITS), 0u);
  // Just the two parts asked for, although all the others are empty too.
  EXPECT_EQ(data->loadFlags.back(), kLoadMaskCfg | kLoadMaskUnits);
  initialiseData();
  data->calls.clear();
  EXPECT_EQ(inst->calculateVersion(KIND_UNITS | KIND_SYSVAR), 0u);
  EXPECT_EQ(data->loadFlags.back(), 0u);  // called even with nothing to load
  // Each kind in the request is calculated on its own, in this order, after the single load.
  EXPECT_EQ(data->calls, (std::vector<std::string>{"calc2", "calc4"}));
  data->loadDataResult = 27;
  // The load fails before any calculation, and its code comes back unchanged from both the inner
  // call and the interface call below.
  EXPECT_EQ(inst->calculateVersion(KIND_UNITS), 27u);
  DWORD ret = 0;
  ASSERT_EQ(inst->calculateContainerVersion(ESProtectObject, KIND_UNITS, &ret), S_OK);
  EXPECT_EQ(ret, 27u);  // not widened
}

TEST_F(FrameInstTest, EntryCountMismatchIsReportedAsNotConsistent) {
  makeInst();
  // One stored entry, against which entryCount is compared: 1 matches, 2 does not.
  project->setVersionEntries(kInstObject, {testhost::VersionEntry("OFFL_OBJ:HMI_STAMP", kStamp)});
  inst->entryCount = 1;
  EXPECT_EQ(inst->checkConsistencyEntriesAndCount(), 0u);
  inst->entryCount = 2;
  EXPECT_EQ(inst->checkConsistencyEntriesAndCount(), kInvalidConsEntryCount);
  // The counts still differ here, but the result of the entry check wins over the count mismatch.
  inst->checkResult = 0xFFFF;
  EXPECT_EQ(inst->checkConsistencyEntriesAndCount(), 0xFFFFu);

  inst->checkResult = 0;
  CComPtr<testhost::CRecordingProgress> progress = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  ASSERT_EQ(inst->checkConsistencyEntriesAndCount(ESProtectObject, static_cast<IMC_ProcessProgress*>(progress.p), &ret), S_OK);
  // The interface call widens the plain code of the inner one and reports the same value to the
  // callback, along with one message.
  EXPECT_EQ(ret, 0xBE130019u);
  EXPECT_EQ(progress->messages().size(), 1u);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE130019u});
  EXPECT_EQ(inst->getState(), GS_Exclusive);
}

TEST_F(FrameInstTest, RemoveConsistencyEntriesRecalculates) {
  makeInst();
  project->setVersionEntries(kInstObject, {testhost::VersionEntry("OFFL_OBJ:HMI_STAMP", kStamp)});
  // Makes the recalculation fail after the removal; the code 7 comes back as 0xBE130007.
  inst->recalculateResult = 7;
  DWORD ret = 0;
  ASSERT_EQ(inst->removeConsistencyEntries(ESProtectObject, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE130007u);
  // The entry is gone in spite of the failure, so the removal is not undone.
  EXPECT_FALSE(entry("OFFL_OBJ:HMI_STAMP"));
  EXPECT_EQ(inst->events, std::vector<std::string>{"recalculate"});
}

TEST_F(FrameInstTest, BuildConsistencyEntriesMarksModifiedOnlyWhenVersionsChanged) {
  makeInst();
  // The two lists differ in one minor number, 2 against 3, which is enough to count as a change.
  const BOVersionList a{{1, 0x50000001, kStamp}};
  BOVersionList b = a;
  b[0].stamp.minor = 3;
  // The list is read before and after the rebuild, and the probe answers these reads in turn: a
  // and a means no change.
  inst->versionLists = {a, a};
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->buildConsistencyEntries(ESProtectProject, 1, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->events, (std::vector<std::string>{"recalculate", "createEntries"}));
  EXPECT_EQ(inst->getState(), GS_Exclusive);

  // Assigning anew restarts the playback; the first read now gives a and the second b, so the
  // object is marked modified.
  inst->versionLists = {a, b};
  ASSERT_EQ(inst->buildConsistencyEntries(ESProtectProject, 0, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);

  // Here the project token is needed, unlike removeConsistencyEntries, which takes the object
  // token.
  ASSERT_EQ(inst->buildConsistencyEntries(ESProtectObject, 0, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
}

TEST_F(FrameInstTest, BuildConsistencyEntriesStopsAtAFailingRemoval) {
  makeInst();
  inst->recalculateResult = 7;
  // The lists differ, so a comparison would mark the object modified; the unchanged state shows
  // that the call stopped before that.
  inst->versionLists = {{}, {{1, 0x50000001, kStamp}}};
  DWORD ret = 0;
  ASSERT_EQ(inst->buildConsistencyEntries(ESProtectProject, 1, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE130007u);
  // No createEntries follows: new entries are not built on a failed removal.
  EXPECT_EQ(inst->events, std::vector<std::string>{"recalculate"});
  EXPECT_EQ(inst->getState(), GS_Exclusive);
}

TEST_F(FrameInstTest, CreateAndSetConsistencyEntriesOnlyTracesAFailure) {
  makeInst();
  inst->createResult = 7;
  // An empty list before and one stamp after, so the versions count as changed.
  inst->versionLists = {{}, {{1, 0x50000001, kStamp}}};
  DWORD value = 0xAA;
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->createAndSetConsistencyEntries(ESProtectObject, &value, &ret), S_OK);
  // Both outputs are overwritten with 0 from 0xAA although the creation answered 7; the trace is
  // the one place where the failure shows.
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ret, 0u);
  // The change of versions decides the transition, not the result of the creation.
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  EXPECT_GT(tracelog::count("createAndSetConsistencyEntries failed"), 0);
}

}  // namespace
