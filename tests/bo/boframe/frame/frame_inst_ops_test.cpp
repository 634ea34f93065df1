/*
 * Exercises the operations a host calls on a frame instance: configuration and units, build jobs,
 * online work and the upload and download streams. Each test binds an instance to an object of a
 * simulated project, calls an operation and compares the result code, the object state and the
 * recorded events. Most refusals travel in the last out parameter while the HRESULT stays S_OK, so
 * tests look at both. Jobs go to a recording thread, and the callback either passes to the started
 * job or receives the refusal at once. The instance owns its data part; the fixture only keeps a
 * plain pointer to steer it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/fs/fs_data.h"
#include "base/fs/fs_defs.h"
#include "bo/boframe/units_section.h"
#include "bo/boframe/frame/frame_inst.h"
#include "frame_inst_probe.h"
#include "hostif/protection.h"
#include "platform/com_runtime.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"
#include "../../trace_log.h"

namespace {

using frame_test::FrameInstProbe;
using frame_test::FrameTypeForInst;
using frame_test::LoggingInstProbe;

constexpr GUID kOpsObject = platform::makeGuid("2B7D4E10-6C3A-4F58-9E21-7A0B1C2D3E4F");

// One bound frame instance whose data is built from the type and stored, with a worker-job
// double, in a chosen object state.
class FrameInstOpsTest : public ::testing::Test {
 protected:
  // The class registration is held in an optional so that it can begin after CoInitializeEx and
  // end before CoUninitialize. The type's default configuration is fixed at 1, the value that
  // later tests take as the starting point.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registration.emplace();
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_2";
    project->setObject(kOpsObject, object);
    CComObject<FrameTypeForInst>* madeType = nullptr;
    ASSERT_EQ(CComObject<FrameTypeForInst>::CreateInstance(&madeType), S_OK);
    // CreateInstance hands out an object without a reference; this assignment takes the first one.
    type = madeType;
    type->typeData().setDefaultConfiguration(1);
    progress = testhost::make<testhost::CRecordingProgress>();
    tracelog::clear();
  }
  void TearDown() override {
    // A test may already have shut the instance down, so the state is checked first. The pointers
    // are then released before the COM runtime ends.
    if (inst && inst->getState() != GS_ShutDown) inst->shutDown(ESProtectProject);
    inst.Release();
    progress.Release();
    type.Release();
    project.Release();
    registration.reset();
    CoUninitialize();
  }

  // Binds a new instance in the given state and loads its data from the type. It can be called
  // again within a test, but the previous instance must be shut down first, since TearDown sees
  // only the last one.
  void makeInst(GlobState state = GS_Exclusive) {
    CComObject<FrameInstProbe>* made = nullptr;
    ASSERT_EQ(CComObject<FrameInstProbe>::CreateInstance(&made), S_OK);
    inst = made;
    inst->startIn(state);
    auto part = std::make_unique<LoggingInstProbe>(&type->typeData());
    // Taken before the part is moved into the instance, and valid only while that instance keeps
    // it.
    data = part.get();
    ASSERT_TRUE(inst->initInstance(type, kOpsObject, std::move(part), project->contextOf(kOpsObject)));
    ASSERT_EQ(data->loadData(0x1FFFFFFF, 0, nullptr), 0);
    // Binding and loading may record events of their own; clearing them lets a test compare the
    // complete list.
    inst->events.clear();
  }
  IMC_ProcessProgress* callback() { return static_cast<IMC_ProcessProgress*>(progress.p); }
  bool hasEvent(const std::string& event) const {
    return std::find(inst->events.begin(), inst->events.end(), event) != inst->events.end();
  }

  std::optional<testhost::CHostClassRegistration> registration;
  CComPtr<testhost::CHostProject> project;
  CComPtr<FrameTypeForInst> type;
  CComPtr<FrameInstProbe> inst;
  CComPtr<testhost::CRecordingProgress> progress;
  LoggingInstProbe* data = nullptr;
};

TEST_F(FrameInstOpsTest, TheHostInterfacesReachTheFrame) {
  makeInst();
  const IID iids[] = {uuidof<IMC_PersistObject>(),  uuidof<IMC_TObject>(),        uuidof<IMC_OnlineLoadable>(),
                      uuidof<IMC_Configuration>(),  uuidof<IMC_PhysDimUnits>(),   uuidof<IMC_CheckAndBuild>(),
                      uuidof<IMC_OnlineInit>(),     uuidof<IMC_ObjectOnline>(),   uuidof<IMC_InternalDownload>(),
                      uuidof<IMC_InternalUpload>(), uuidof<IMC_InternalUpdate>(), uuidof<IMC_InternalObjVersion>(),
                      uuidof<IMC_OnlineLoadableAE>(), uuidof<IMC_ObjectInstance>(), uuidof<IMC_InternalSysVar>(),
                      uuidof<IMC_InternalConsistency>()};
  // The smart pointer lives for one round, so each reference obtained is released before the next
  // query.
  for (const IID& iid : iids) {
    CComPtr<IUnknown> part;
    ASSERT_EQ(inst->GetUnknown()->QueryInterface(iid, reinterpret_cast<void**>(&part)), S_OK);
  }
  // Both initialisation interfaces reach the same operation.
  CComQIPtr<IMC_TObject> tobject(inst->GetUnknown());
  CComQIPtr<IMC_ObjectInstance> instance(inst->GetUnknown());
  // The odd start value shows that the call really wrote its result, as a 0 could otherwise be
  // left over.
  DWORD ret = 0xAA;
  ASSERT_EQ(tobject->setInitial(&ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(instance->setInitial(&ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(std::count(inst->events.begin(), inst->events.end(), "createEntries"), 2);
}

// ---- configuration ----

TEST_F(FrameInstOpsTest, ActConfigurationIsDescribedFromTheType) {
  makeInst();
  ConfigurationDsc dsc{7, nullptr};
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getCfgActConfiguration(&dsc, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(dsc.id, 1u);
  ASSERT_NE(dsc.text, nullptr);
  EXPECT_STREQ(dsc.text, "cfg1");
  // The text is allocated for the caller, who frees it. That also holds in the failing case below,
  // where an empty text is handed out and not a null pointer.
  CoTaskMemFree(dsc.text);

  type->typeData().undescribed.insert(1);
  ASSERT_EQ(inst->getCfgActConfiguration(&dsc, &ret), S_OK);
  EXPECT_EQ(ret, kRetNoConfigurationText);
  ASSERT_NE(dsc.text, nullptr);
  EXPECT_STREQ(dsc.text, "");
  CoTaskMemFree(dsc.text);
}

TEST_F(FrameInstOpsTest, SettingTheCurrentConfigurationChangesNothing) {
  makeInst();
  DWORD ret = 0xAA;
  // 1 is already the current configuration, so the call succeeds with no events and no change of
  // state.
  ASSERT_EQ(inst->setCfgActConfiguration(1, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(tracelog::count("is already set"), 1);
  EXPECT_TRUE(inst->events.empty());
  EXPECT_EQ(inst->getState(), GS_Exclusive);
}

TEST_F(FrameInstOpsTest, AnUnknownConfigurationIsRefusedWithoutTransition) {
  makeInst();
  DWORD ret = 0;
  ASSERT_EQ(inst->setCfgActConfiguration(200, &ret), S_OK);
  // The number is checked before any transition, so both the old configuration and the exclusive
  // state survive.
  EXPECT_EQ(ret, kRetInvalidConfiguration);
  EXPECT_EQ(data->getConfiguration(), 1u);
  EXPECT_EQ(inst->getState(), GS_Exclusive);
}

TEST_F(FrameInstOpsTest, ANewConfigurationMarksModifiedNotifiesAndDropsValueJobs) {
  makeInst();
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->setCfgActConfiguration(3, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(data->getConfiguration(), 3u);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  // Events before the first notification are left out. If "notify 30" were missing, the range
  // would be empty and the comparison would fail. The value jobs are dropped after the
  // notifications.
  const auto from = std::find(inst->events.begin(), inst->events.end(), "notify 30");
  EXPECT_EQ(std::vector<std::string>(from, inst->events.end()),
            (std::vector<std::string>{"notify 30", "notify 33", "notify 55", "notify 17", "removeAll"}));
}

TEST_F(FrameInstOpsTest, CurrentUnitOfADimensionWithoutOneIsAnError) {
  makeInst();
  data->unitsNow = {{3, 7}};
  LONG unit = 0;
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getCurrentUnit(3, &unit, &ret), S_OK);
  EXPECT_EQ(unit, 7);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(data->loadFlags.back(), kLoadMaskUnits);
  ASSERT_EQ(inst->getCurrentUnit(4, &unit, &ret), S_OK);
  // The caller gets -1 as well as the error code, so an old 7 is not mistaken for a unit of
  // dimension 4.
  EXPECT_EQ(unit, -1);
  EXPECT_EQ(ret, kRetNoPhysDim);
  EXPECT_EQ(tracelog::count("4 is not an physikal dimension"), 1);
}

TEST_F(FrameInstOpsTest, ChangedUnitMarksModifiedAndTellsTheInstance) {
  makeInst();
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->changeUnit(3, 9, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // A unit change needs far more than the units: 0xF3FFD is the union of 0xD, 0x71, 0xF00FC and
  // 0x3FF5.
  EXPECT_EQ(data->loadFlags.back(), 0xF3FFDu);
  EXPECT_EQ(data->unitsNow[3], 9);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  // Here the value jobs go first and the notifications follow, the reverse of a configuration
  // change.
  const auto from = std::find(inst->events.begin(), inst->events.end(), "removeAll");
  EXPECT_EQ(std::vector<std::string>(from, inst->events.end()),
            (std::vector<std::string>{"removeAll", "notify 31", "notify 17", "notify 55"}));
}

TEST_F(FrameInstOpsTest, FailedUnitChangeKeepsTheState) {
  makeInst();
  data->changeResult = 5;
  DWORD ret = 0;
  ASSERT_EQ(inst->changeUnit(3, 9, &ret), S_OK);
  // The data part's 5 is returned in the low word under the frame's component 0xBE13. As the
  // change failed, the object is not marked modified and nobody is notified.
  EXPECT_EQ(ret, 0xBE130005u);
  EXPECT_EQ(inst->getState(), GS_Exclusive);
  EXPECT_TRUE(inst->events.empty());
}

TEST_F(FrameInstOpsTest, ConvertValueHandsOutAConvertedCopy) {
  makeInst();
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = 1.5;
  // Passed without initialisation, so convertValue must treat it as pure output and set its type
  // itself.
  VARIANT result;
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->convertValue(value, 99, 4, 1, &result, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 18.0);
  EXPECT_EQ(value.dblVal, 1.5);  // the caller's value stays
  value.vt = VT_I4;
  value.lVal = 1;
  ASSERT_EQ(inst->convertValue(value, 0, 4, 1, &result, &ret), S_OK);
  // The 32-bit integer is refused with 13, which is 0x0D in the low word. The result is emptied,
  // so the 18.0 from the first call does not remain.
  EXPECT_EQ(ret, 0xBE13000Du);
  EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST_F(FrameInstOpsTest, WithoutInstanceVariableContainerTheUnitServicesAreNotSupported) {
  makeInst();
  // The qualified calls below bypass virtual dispatch and reach the base class's own answers, not
  // those of the probe.
  CBOFrameBaseInst& frameData = *data;
  UnitConvList list;
  CurrentUnitMap units;
  EXPECT_EQ(frameData.CBOFrameBaseInst::currentUnitOf(3), -1);
  EXPECT_EQ(frameData.CBOFrameBaseInst::changeCurrentUnit(3, 1), BOF_NOT_SUPPORTED);
  EXPECT_EQ(frameData.CBOFrameBaseInst::unitConversions(list), BOF_NOT_SUPPORTED);
  EXPECT_EQ(frameData.CBOFrameBaseInst::currentUnitTable(units), BOF_NOT_SUPPORTED);
}

TEST_F(FrameInstOpsTest, CompatibleIndexFollowsTheType) {
  makeInst();
  LONG compatible = 0;
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getCompatibleIdx(12, &compatible, &ret), S_OK);
  EXPECT_EQ(compatible, 12);  // the type probe's rule
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(data->loadFlags.back(), kLoadMaskUnits);
  ASSERT_EQ(inst->getCompatibleIdx(-1, &compatible, &ret), S_OK);
  EXPECT_EQ(compatible, -1);
  EXPECT_EQ(ret, kRetNoCompatibleIdx);
  // A failed load is reported as an internal error of the instance; the 27 itself does not reach
  // the caller.
  data->loadDataResult = 27;
  ASSERT_EQ(inst->getCompatibleIdx(12, &compatible, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstInternal);
}

// ---- check, build, clean ----

enum class BuildOp { Check, Build, Clean };

// Lets one table of cases drive the three build operations, which take the same arguments.
HRESULT callBuild(FrameInstProbe& inst, BuildOp op, IMC_ProcessProgress* cb, DWORD option, DWORD token, DWORD* ret) {
  switch (op) {
    case BuildOp::Check: return inst.checkAll(cb, option, token, ret);
    case BuildOp::Build: return inst.buildAll(cb, option, token, ret);
    case BuildOp::Clean: return inst.cleanAll(cb, option, token, ret);
  }
  return E_UNEXPECTED;
}

TEST_F(FrameInstOpsTest, BuildJobsStartWithTheBuildTokenAndTheVersionConstant) {
  // Static because the type is given its address. The job receives the value, and 0x31 appears as
  // 49 in the recorded start.
  static constexpr DWORD kConstant = 0x31;
  type->setVersionConstant(&kConstant);
  const struct {
    BuildOp op;
    const char* start;
  } cases[] = {{BuildOp::Check, "check 4 49"}, {BuildOp::Build, "build 4 49"}, {BuildOp::Clean, "clean 4 49"}};
  for (const auto& c : cases) {
    makeInst();
    DWORD ret = 0xAA;
    ASSERT_EQ(callBuild(*inst, c.op, callback(), 4, ESProtectBuild, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(inst->thread.starts, std::vector<std::string>{c.start});
    EXPECT_EQ(inst->getState(), GS_Exclusive);
    // The next round replaces this instance, and TearDown would shut down only the last one.
    inst->shutDown(ESProtectProject);
  }
  EXPECT_TRUE(progress->finishedResults().empty());  // each job took the callback over
}

TEST_F(FrameInstOpsTest, RefusedBuildJobsReportToTheCallback) {
  makeInst();
  DWORD ret = 0;
  // Without a callback there is nobody to report to, so this refusal comes as an HRESULT and is
  // absent from the finished results below.
  EXPECT_EQ(inst->buildAll(nullptr, 0, ESProtectBuild, &ret), E_POINTER);
  ASSERT_EQ(inst->buildAll(callback(), 0, ESProtectProject, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
  inst->thread.answer = 5;
  ASSERT_EQ(inst->checkAll(callback(), 0, ESProtectBuild, &ret), S_OK);
  // The worker's 5 is returned under 0xBE06, not under the frame's 0xBE13.
  EXPECT_EQ(ret, 0xBE060005u);  // the job's component
  inst->withThread = false;
  ASSERT_EQ(inst->cleanAll(callback(), 0, ESProtectBuild, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstInternal);
  // Each refused job still ends at the callback with the code the caller got, so a host waiting on
  // the callback is not left hanging.
  EXPECT_EQ(progress->finishedResults(), (std::vector<DWORD>{kRetInstProtection, 0xBE060005u, kRetInstInternal}));
}

TEST_F(FrameInstOpsTest, CleanAllRenewsTheRuntimeIdentification) {
  makeInst();
  DWORD ret = 0;
  ASSERT_EQ(inst->cleanAll(callback(), 0, ESProtectBuild, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto calls = project->calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                          [](const testhost::ProjectCall& c) { return c.method == "changeInstanceIdentification"; }));
}

TEST_F(FrameInstOpsTest, ExtraBuildDependenciesAreNotSupported) {
  makeInst();
  // The count and the list pointer start with meaningless values to prove that both are reset
  // although the call is not supported. The pointer must not be followed before that.
  DWORD count = 3;
  LPSTR* names = reinterpret_cast<LPSTR*>(&count);
  DWORD ret = 0;
  EXPECT_EQ(inst->getExtraBuildDepsObjNameList(0, 0, &count, &names, &ret), E_NOTIMPL);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(ret, kRetInstNotSupported);
}

// ---- online ----

TEST_F(FrameInstOpsTest, OnlineInterfaceTakesTheObjectOnlineAndOffline) {
  makeInst();
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  DWORD ret = 0;
  // A wrong token is an E_FAIL here in addition to the code, unlike the build jobs, which answer
  // S_OK.
  EXPECT_EQ(inst->setOnlineInterface(ESProtectProject, device->GetUnknown(), 0, &ret), E_FAIL);
  EXPECT_EQ(ret, kRetInstProtection);
  ASSERT_EQ(inst->setOnlineInterface(ESProtectBuild, device->GetUnknown(), 0, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->getState(), GS_ExclusiveOnline);
  EXPECT_EQ(inst->getOnline(), device->GetUnknown());
  EXPECT_EQ(inst->setOnlineInterface(ESProtectBuild, device->GetUnknown(), 0, &ret), E_FAIL);  // already online
  EXPECT_EQ(ret, kRetInstState);

  // A null interface takes the object offline: the state returns to exclusive and the device
  // pointer is dropped.
  ASSERT_EQ(inst->setOnlineInterface(ESProtectBuild, nullptr, 0, &ret), S_OK);
  EXPECT_EQ(inst->getState(), GS_Exclusive);
  EXPECT_EQ(inst->getOnline(), nullptr);
  EXPECT_EQ(tracelog::count("o.k. - zero interface pointer"), 1);

  inst->events.clear();
  ASSERT_EQ(inst->setOnlineInterface(ESProtectBuild, device->GetUnknown(), 1, &ret), S_OK);
  // With flag 1 the value jobs are dropped, but the device is neither kept nor the state changed.
  EXPECT_EQ(inst->events, std::vector<std::string>{"removeAll"});
  EXPECT_EQ(inst->getOnline(), nullptr);  // flag 1 binds nothing
  EXPECT_EQ(inst->getState(), GS_Exclusive);

  // A borrowed pointer with no reference added; it is there to show that the call overwrites it
  // with null.
  IUnknown* out = device->GetUnknown();
  ASSERT_EQ(inst->getOnlineInterface(ESProtectBuild, &out, &ret), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ret, kRetInstNotSupported);
}

TEST_F(FrameInstOpsTest, UploadContentsNeedsAnOnlineObjectThatIsNoProxy) {
  makeInst();
  DWORD ret = 0;
  // A missing callback is refused before the online state is looked at, so the code is the
  // internal error and not kRetNotOnline.
  EXPECT_EQ(inst->uploadContents(ESDataContents_Unit, nullptr, &ret), E_FAIL);
  EXPECT_EQ(ret, kRetInstInternal);
  ASSERT_EQ(inst->uploadContents(ESDataContents_Unit, callback(), &ret), S_OK);
  EXPECT_EQ(ret, kRetNotOnline);

  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  ASSERT_EQ(inst->setOnlineInterface(ESProtectBuild, device->GetUnknown(), 0, &ret), S_OK);
  type->typeData().setHeader(1);  // a proxy
  ASSERT_EQ(inst->uploadContents(ESDataContents_Unit, callback(), &ret), S_OK);
  // For a proxy the upload counts as done: no job starts and the callback receives 0 at once.
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(inst->thread.starts.empty());
  EXPECT_EQ(tracelog::count("onlineCopy not supported for proxys"), 1);
  EXPECT_EQ(progress->finishedResults(), (std::vector<DWORD>{kRetNotOnline, 0u}));
}

TEST_F(FrameInstOpsTest, UploadContentsAndOnlineCopyStartTheirJobs) {
  makeInst();
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  DWORD ret = 0;
  ASSERT_EQ(inst->setOnlineInterface(ESProtectBuild, device->GetUnknown(), 0, &ret), S_OK);
  ASSERT_EQ(inst->uploadContents(ESDataContents_Unit, callback(), &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(inst->onlineCopy(1, 2, 3, callback(), &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // Both operations go through the same worker and differ in the job they start.
  EXPECT_EQ(inst->thread.starts, (std::vector<std::string>{"upload null 0 1 2 0", "onlineCopy 3 1 2 0"}));
  EXPECT_TRUE(progress->finishedResults().empty());
  // The successful starts have marked the object modified while it stays online.
  EXPECT_EQ(inst->getState(), GS_ExclusiveModifiedOnline);

  inst->thread.answer = 0x22;
  ASSERT_EQ(inst->onlineCopy(1, 2, 3, callback(), &ret), S_OK);
  EXPECT_EQ(ret, 0xBE130022u);  // the frame's component
}

TEST_F(FrameInstOpsTest, LoadsWithExecuterPassToTheInstancesDownloadAndUpload) {
  makeInst();
  DWORD ret = 0xAA;
  // The callback is checked before the token; the wrong token alone gives kRetInstProtection in
  // the next call.
  EXPECT_EQ(inst->downloadAE(ESProtectProject, nullptr, 1, 2, nullptr, &ret), E_POINTER);
  ASSERT_EQ(inst->downloadAE(ESProtectObject, callback(), 1, 2, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
  ASSERT_EQ(inst->downloadAE(ESProtectProject, callback(), 1, 2, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  inst->loadResult = 0xBE130022;
  ASSERT_EQ(inst->uploadAE(ESProtectBuild, callback(), 3, 4, nullptr, &ret), S_OK);
  // The instance's own result already carries its component and is passed on unchanged.
  EXPECT_EQ(ret, 0xBE130022u);
  EXPECT_EQ(inst->events, (std::vector<std::string>{"download 0 1 2", "upload 1 3 4"}));
}

TEST_F(FrameInstOpsTest, AnExecuterNeedsTheJobsCallbackThread) {
  makeInst();
  inst->withThread = false;
  // A non-null value that must not be used; it shows that the failing call sets the out pointer to
  // null.
  IMC_AsyncExecute* executer = reinterpret_cast<IMC_AsyncExecute*>(&executer);
  DWORD ret = 0;
  ASSERT_EQ(inst->uploadAE(ESProtectProject, callback(), 0, 0, &executer, &ret), S_OK);
  EXPECT_EQ(executer, nullptr);
  EXPECT_EQ(ret, 0xFFFFu);
  EXPECT_EQ(tracelog::count("markAsAsyncExecute failed"), 1);
  // Without the thread the request ends before the upload itself is reached.
  EXPECT_TRUE(inst->events.empty());
}

TEST_F(FrameInstOpsTest, TheWorkerHandsOutAnExecuterForItsNextJob) {
  makeInst();
  CComPtr<IMC_AsyncExecute> executer;
  DWORD ret = 0xAA;
  // The address of the raw member lets the call store the pointer directly, and the smart pointer
  // later releases the reference.
  ASSERT_EQ(inst->uploadAE(ESProtectProject, callback(), 0, 0, &executer.p, &ret), S_OK);
  EXPECT_NE(executer, nullptr);
  EXPECT_EQ(tracelog::count("markAsAsyncExecute failed"), 0);
}

TEST_F(FrameInstOpsTest, UpdateStartsWithTheProjectTokenForAllContents) {
  makeInst();
  DWORD ret = 0;
  // The build token that starts check, build and clean is refused here.
  ASSERT_EQ(inst->update(9, callback(), ESProtectBuild, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
  ASSERT_EQ(inst->update(9, callback(), ESProtectProject, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The 95 is 0x5F, the contents mask handed to the job next to the caller's 9.
  EXPECT_EQ(inst->thread.starts, std::vector<std::string>{"update 9 95"});
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
}

// ---- streams ----

TEST_F(FrameInstOpsTest, HeaderStreamHoldsTheConfigurationId) {
  makeInst();
  CComPtr<IStream> stream;
  // TRUE ties the memory to the stream, so the last release frees both.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  DWORD ret = 0;
  ASSERT_EQ(inst->getHeaderStream(ESProtectProject, stream, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
  ASSERT_EQ(inst->getHeaderStream(ESProtectObject, stream, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  // Configuration 1 is written as text, one character with no terminator and no line end.
  ASSERT_EQ(stat.cbSize.QuadPart, 1u);
  LARGE_INTEGER zero{};
  // Writing left the position at the end, so reading without this step would return nothing.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char digit = 0;
  ULONG read = 0;
  ASSERT_EQ(stream->Read(&digit, 1, &read), S_OK);
  EXPECT_EQ(digit, '1');
}

// The whole stream as text.
std::string streamText(IStream* stream) {
  // Takes the size from the stream and not from its position, so it works right after a write.
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string text(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  // An empty stream is answered with an empty text and no read.
  if (!text.empty()) stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
  return text;
}

TEST_F(FrameInstOpsTest, UnitStreamHoldsConversionsAndCurrentUnits) {
  makeInst();
  data->conversions = {{5, 1.0, 0.0}};
  data->unitsNow = {{3, 7}};
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getUnitStream(ESProtectObject, stream, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // Each line has a leading 1 before its single entry: the conversion 5 with 1 and 0, then
  // dimension 3 with unit 7.
  EXPECT_EQ(streamText(stream), std::string("1 5 1 0 \r\n1 3 7 "));
}

TEST_F(FrameInstOpsTest, FailedUnitTableLeavesTheUnitStreamUntouched) {
  makeInst();
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0;
  // Existing contents show whether a failed call has touched the stream. The units are gathered
  // before anything is written, so "old" survives.
  ASSERT_EQ(stream->Write("old", 3, &written), S_OK);
  data->conversionsResult = 10;
  DWORD ret = 0;
  ASSERT_EQ(inst->getUnitStream(ESProtectObject, stream, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE13000Au);
  EXPECT_EQ(streamText(stream), "old");
  EXPECT_EQ(tracelog::count("get getUnitTable failed"), 1);
}

TEST_F(FrameInstOpsTest, SysVarStreamHoldsTheDefaultValues) {
  makeInst();
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->getSysVarStream(ESProtectProject, stream, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
  ASSERT_EQ(inst->getSysVarStream(ESProtectObject, stream, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  FsSecData section;
  // Mode 0 opens the section for reading; sysVarStream uses 1 when it writes one.
  ASSERT_EQ(section.attach(stream, 0), 0);
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  ASSERT_EQ(section.readAll(records, total), 0);
  ASSERT_EQ(records.size(), 1u);
  // The number is in the high word and the index in the low word, so this is number 1, index 2.
  EXPECT_EQ(records[0].address, 0x00010002);
  EXPECT_EQ(records[0].getLong(), 42);

  data->writeDefaultsResult = 21;
  ASSERT_EQ(inst->getSysVarStream(ESProtectObject, stream, &ret), S_OK);
  // The failing write's 21 is 0x15 in the low word under the frame's component.
  EXPECT_EQ(ret, 0xBE130015u);
}

TEST_F(FrameInstOpsTest, UnitsUploadNotifiesAndDropsValueJobsEvenWhenRefused) {
  // The shared state does not permit the change, which makes the upload fail before the units are
  // applied.
  makeInst(GS_Shared);
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  DWORD ret = 0;
  ASSERT_EQ(inst->processUnitsUploadStream(0, stream, 0, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstState);
  EXPECT_EQ(inst->events, (std::vector<std::string>{"notify 31", "removeAll"}));
  EXPECT_EQ(inst->getState(), GS_Shared);
}

TEST_F(FrameInstOpsTest, UnitsUploadAppliesTheUnitsAndMarksModified) {
  makeInst();
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  {
    // The inner scope ends the writing section before the stream is rewound and given to the
    // upload.
    FsSecCl section(stream);
    writeUnitsSection(section, UnitConvList{{5, 1.0, 0.0}}, CurrentUnitMap{{3, 7}});
    ASSERT_EQ(section.getError(), 0);
  }
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->processUnitsUploadStream(0, stream, 0, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  EXPECT_TRUE(hasEvent("notify 31"));
  EXPECT_TRUE(hasEvent("removeAll"));
}

// A data-section stream with one 32-bit value at the address.
CComPtr<IStream> sysVarStream(LONG address) {
  CComPtr<IStream> stream;
  // A null result signals the failure, which the callers that check it report through their own
  // assertion.
  if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return nullptr;
  {
    FsSecData section;
    section.attach(stream, 1);
    FsSecDataValue record;
    record.type = FS_DATA_LONG_FIRST;
    record.address = address;
    record.size = 1;
    record.setLong(42);
    // writeValue answers zero on success, hence the negative check.
    EXPECT_FALSE(section.writeValue(record));
  }
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

TEST_F(FrameInstOpsTest, SysVarUploadReportsAValueWithoutVariable) {
  makeInst();
  // Number 3, index 7 matches no variable of the probe.
  CComPtr<IStream> stream = sysVarStream(0x00030007);
  ASSERT_NE(stream, nullptr);
  DWORD ret = 0xAA;
  ASSERT_EQ(inst->processSysVarsUploadStream(1, stream, static_cast<IMC_ProcessProgress*>(progress.p), &ret), S_OK);
  // The first argument 1 selects the loose handling: the value is skipped with one message, and
  // the object still becomes modified.
  EXPECT_EQ(ret, 0u);  // loose: the value is only reported
  const auto messages = progress->messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::u16string& text = messages[0].text;
  // The display's default mode 1 shows prefix, severity and number, not the text.
  EXPECT_EQ(text.rfind(u"Heater_2", 0), 0u);
  EXPECT_NE(text.find(u"4179"), std::u16string::npos);
  EXPECT_EQ(inst->getState(), GS_ExclusiveModified);
  EXPECT_FALSE(hasEvent("notify 26"));
}

// The host's display in mode 2 shows prefix, severity, number and the text of the shipped
// English library with both parameters in place.
TEST_F(FrameInstOpsTest, SysVarUploadShowsTheExpandedMessageOnTheHostDisplay) {
  makeInst();
  // The language has to be in the registry before the message text is looked up. The size of 2
  // includes the terminating zero.
  HKEY tools = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QVX\\Tools", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &tools,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(tools, "Language", 0, REG_SZ, reinterpret_cast<const BYTE*>("a"), 2);
  RegCloseKey(tools);
  progress->setMsgMode(2, FALSE);
  CComPtr<IStream> stream = sysVarStream(0x00030007);
  ASSERT_NE(stream, nullptr);
  // Goes through the queried interface, the way a host would, and not through the class directly.
  CComQIPtr<IMC_InternalUpload> upload(inst->GetUnknown());
  ASSERT_NE(upload, nullptr);
  DWORD ret = 0xAA;
  ASSERT_EQ(upload->processSysVarsUploadStream(1, stream, callback(), &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto messages = progress->messages();
  ASSERT_EQ(messages.size(), 1u);
  // The address 0x00030007 splits into 3 and 7, which fill the two parameters of the text.
  EXPECT_EQ(messages[0].text,
            u"Heater_2: Error 4179 Uploaded system-variable value (Nr 3, Idx 7) matches no system variable of the object");
  EXPECT_EQ(messages[0].type, static_cast<DWORD>(CM_KIND_ERROR));
}

TEST_F(FrameInstOpsTest, StrictSysVarUploadFailsOnAValueWithoutVariable) {
  makeInst(GS_Shared);
  CComPtr<IStream> stream = sysVarStream(0x00030007);
  DWORD ret = 0;
  ASSERT_EQ(inst->processSysVarsUploadStream(0, stream, static_cast<IMC_ProcessProgress*>(progress.p), &ret), S_OK);
  EXPECT_EQ(ret, kRetInstState);  // refused before reading
  EXPECT_TRUE(progress->messages().empty());
  // Shut down by hand because the next makeInst replaces this instance.
  inst.p->shutDown(ESProtectProject);

  makeInst();
  stream = sysVarStream(0x00030007);
  ASSERT_EQ(inst->processSysVarsUploadStream(0, stream, static_cast<IMC_ProcessProgress*>(progress.p), &ret), S_OK);
  // In strict handling the same value makes the upload fail with 0xFFFF in the low word, and the
  // message is still shown.
  EXPECT_EQ(ret, 0xBE13FFFFu);
  EXPECT_EQ(progress->messages().size(), 1u);
}

TEST_F(FrameInstOpsTest, CheckSysVarAllAnswersTheSymbolCheck) {
  makeInst();
  DWORD ret = 0;
  // This check wants the object token, so the project token is refused and the callback is told.
  ASSERT_EQ(inst->checkSysVarAll(ESProtectProject, callback(), 0, &ret), S_OK);
  EXPECT_EQ(ret, kRetInstProtection);
  ASSERT_EQ(inst->checkSysVarAll(ESProtectObject, callback(), 0, &ret), S_OK);
  EXPECT_EQ(ret, 0u);  // the probe's tables hold no value outside its limits
  EXPECT_EQ(progress->finishedResults(), (std::vector<DWORD>{kRetInstProtection, 0u}));
  EXPECT_TRUE(progress->messages().empty());
  // Checking reads only, so the object is not marked modified.
  EXPECT_EQ(inst->getState(), GS_Exclusive);
}

}  // namespace
