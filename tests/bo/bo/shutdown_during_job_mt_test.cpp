// The host shuts an instance down while one of its jobs runs and then waits for the job's end
// through its apartment. Each job kind is shut down before each of its calls into the host's
// apartment in turn: whatever the job reaches of the instance afterwards answers as a shut-down
// instance does (nothing of the freed data part is touched), the job ends, and its caller hears
// the end once. What of the instance cannot change while it lives (its identifier and its
// type's) no job asks through the host's apartment: each such call costs two thread switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "co/com/co_ifcookie.h"
#include "frame_thread_fixture.h"
#include "job_doubles.h"
#include "onl/YDBservice/config_loader.h"
#include "platform/com_runtime.h"
#include "update_source_stubs.h"

namespace bo_test {
namespace {

constexpr DWORD kEverySection = 0x1000005F;
constexpr DWORD kEveryUpload = 0x5F;
constexpr DWORD kForcedSteps = 0x40000;
constexpr DWORD kEveryUpdate = 0x5F;
constexpr GUID kIdentOnDevice = platform::makeGuid("1D2C3B4A-5968-4778-8A9B-ACBDCEDFE0F1");

// The host thread's message filter: counts the calls that reach its apartment, keeps their
// interfaces and methods, and runs `beforeCall` before the call numbered `at` (from 1) is
// served.
class CallCounter : public CComObjectRootEx<CComSingleThreadModel>, public IMessageFilter {
 public:
  BEGIN_COM_MAP(CallCounter)
    COM_INTERFACE_ENTRY(IMessageFilter)
  END_COM_MAP()

  STDMETHOD_(DWORD, HandleInComingCall)(DWORD, HTASK, DWORD, LPINTERFACEINFO info) override {
    if (info != nullptr) served.emplace_back(info->iid, info->wMethod);
    if (++calls == at && beforeCall) beforeCall();
    return SERVERCALL_ISHANDLED;
  }
  STDMETHOD_(DWORD, RetryRejectedCall)(HTASK, DWORD, DWORD) override { return kCancelCall; }
  STDMETHOD_(DWORD, MessagePending)(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }

  static constexpr DWORD kCancelCall = 0xFFFFFFFF;
  unsigned calls = 0;
  unsigned at = 0;
  std::vector<std::pair<IID, WORD>> served;
  std::function<void()> beforeCall;
};

class ShutDownDuringJobTest : public DeviceJobTest {
 public:
  // The starters of the job kinds, each with every step the job has asked for.
  DWORD startDownload() { return worker->download(callback(), accessorWord, kEverySection, 0, 0, 0); }
  DWORD startUpload() { return worker->uploadWithValues(callback(), accessorWord, kEveryUpload, kForcedSteps, 0); }
  DWORD startUpdate() { return worker->update(callback(), sourceWord, kEveryUpdate); }
  DWORD startCheck() { return worker->check(callback(), accessorWord, kConstantV31, 0); }
  DWORD startBuild() { return worker->build(callback(), accessorWord, kConstantV31, 0); }
  DWORD startExport() { return worker->exportOnlineData(callback(), String(dir.file("retain").c_str()), 0, 0); }

 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    CComObject<UpdateSource>* made = nullptr;
    ASSERT_EQ(CComObject<UpdateSource>::CreateInstance(&made), S_OK);
    source = made;
    ASSERT_TRUE(co_ifcookie::registerInGlobal(static_cast<IMC_Ident*>(source.p), uuidof<IMC_Ident>(), &sourceWord));
    CComObject<CallCounter>* filter = nullptr;
    ASSERT_EQ(CComObject<CallCounter>::CreateInstance(&filter), S_OK);
    counter = filter;
    ASSERT_EQ(CoRegisterMessageFilter(counter, &previousFilter), S_OK);
  }
  void TearDown() override {
    CoRegisterMessageFilter(previousFilter, nullptr);
    if (previousFilter != nullptr) previousFilter->Release();
    if (inst) inst->realJobs = nullptr;  // the instance's shut-down asks its worker to end
    worker.reset();
    co_ifcookie::revokeFromGlobal(sourceWord);
    source.Release();
    DeviceJobTest::TearDown();
  }
  HRESULT createProbe(CComPtr<InstanceProbe>& out) override {
    CComObject<JobInstance>* made = nullptr;
    const HRESULT hr = CComObject<JobInstance>::CreateInstance(&made);
    out = made;
    return hr;
  }

  // A new instance, device, worker and caller, as before the first job.
  void freshInstance() {
    if (inst) inst->realJobs = nullptr;  // the instance's shut-down asks its worker to end
    worker.reset();
    if (inst && inst->getState() != GS_ShutDown) inst->shutDown(ESProtectProject);
    inst.Release();
    makeInstOfType();
    device = testhost::make<testhost::CHostDevice>();
    ASSERT_TRUE(device->init(dir.file("device" + std::to_string(++runs))));
    inst->setOnline(static_cast<IJ6Online*>(device.p));
    // The fixture's alarms name values its type has no runtime codes for.
    inst->alarmStream = alarmsWithIds({});
    worker = std::make_unique<Worker>(inst.p);
    inst->realJobs = worker.get();
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    progress->setMsgMode(2, FALSE);
    deviceHoldsTheObject();
    device->setRetainBlocks(kLogAddrWord, {{3, std::vector<BYTE>(8, 0x5A)}});
    std::filesystem::create_directories(dir.file("retain"));
  }
  // The device holds the object with the type's runtime identifier, so an upload goes past
  // its object checks.
  void deviceHoldsTheObject() {
    testhost::ProjectObject object;
    ASSERT_TRUE(project->object(kInstanceId, object));
    object.instanceIdent = kIdentOnDevice;
    project->setObject(kInstanceId, object);
    QVX_VersionStamp rtid{};
    ASSERT_EQ(type->getRuntimeID(&rtid), S_OK);
    const ConfigLoaderIdentity identity{CLogAddr(3, kObjectNumber), kIdentOnDevice, 0};
    ConfigLoader loader(device->GetUnknown());
    ASSERT_TRUE(loader.setTOIdentity(identity));
    ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, CVersionStamp(kIdentOnDevice, 1, 0), {}));
    ASSERT_TRUE(loader.addCreateRecord(Ydb_VersionStamp{}, rtid, identity, "Heater_1"));
    ASSERT_TRUE(loader.endConfigTO());
  }
  // Runs one job on a fresh instance, shut down before the job's call `at` (0: never): the
  // number of calls the job made into this apartment.
  unsigned runShutDownAt(DWORD (ShutDownDuringJobTest::*start)(), unsigned at) {
    freshInstance();
    counter->calls = 0;
    counter->served.clear();
    counter->at = at;
    counter->beforeCall = [this] { EXPECT_EQ(inst->shutDown(ESProtectProject), S_OK); };
    EXPECT_EQ((this->*start)(), 0u);
    finishJob();
    counter->beforeCall = nullptr;
    const unsigned calls = counter->calls;
    EXPECT_EQ(progress->finishedResults().size(), 1u) << "shut down at call " << at << "\n" << tracelog::text();
    if (at != 0 && at <= calls) EXPECT_EQ(inst->getState(), GS_ShutDown);
    return calls;
  }

  CComPtr<UpdateSource> source;
  DWORD sourceWord = 0;
  CComPtr<CallCounter> counter;
  IMessageFilter* previousFilter = nullptr;
  unsigned runs = 0;
};

struct JobKind {
  const char* name;
  DWORD (ShutDownDuringJobTest::*start)();
};

const JobKind kJobKinds[] = {
    {"download", &ShutDownDuringJobTest::startDownload},   {"upload", &ShutDownDuringJobTest::startUpload},
    {"update", &ShutDownDuringJobTest::startUpdate},       {"check", &ShutDownDuringJobTest::startCheck},
    {"build", &ShutDownDuringJobTest::startBuild},         {"retainExport", &ShutDownDuringJobTest::startExport},
};

class ShutDownDuringEachJob : public ShutDownDuringJobTest, public ::testing::WithParamInterface<JobKind> {};

TEST_P(ShutDownDuringEachJob, TheJobEndsOnceWhereverTheShutDownComes) {
  const unsigned total = runShutDownAt(GetParam().start, 0);
  ASSERT_GT(total, 0u) << "the job made no call into the host's apartment";
  for (unsigned at = 1; at <= total && !HasFailure(); ++at) runShutDownAt(GetParam().start, at);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ShutDownDuringEachJob, ::testing::ValuesIn(kJobKinds),
                         [](const ::testing::TestParamInfo<JobKind>& info) { return std::string(info.param.name); });

// The methods' places in their interfaces (after IUnknown's three).
constexpr WORD kIdentGetId = 4;
constexpr WORD kTypeIdentGetTypeId = 5;

// The jobs of the frame's own steps (the retain export's helper reads the objects itself).
const JobKind kFrameJobs[] = {
    {"download", &ShutDownDuringJobTest::startDownload}, {"upload", &ShutDownDuringJobTest::startUpload},
    {"update", &ShutDownDuringJobTest::startUpdate},     {"check", &ShutDownDuringJobTest::startCheck},
    {"build", &ShutDownDuringJobTest::startBuild},
};

TEST_F(ShutDownDuringJobTest, NoJobAsksTheIdentifiersThroughTheHostsThread) {
  for (const JobKind& job : kFrameJobs) {
    SCOPED_TRACE(job.name);
    runShutDownAt(job.start, 0);
    ASSERT_FALSE(counter->served.empty());
    for (const auto& [iid, method] : counter->served) {
      EXPECT_FALSE(iid == uuidof<IMC_Ident>() && method == kIdentGetId) << "the instance's identifier";
      EXPECT_FALSE(iid == uuidof<IMC_TypeIdent>() && method == kTypeIdentGetTypeId) << "the type's identifier";
    }
  }
}

}  // namespace
}  // namespace bo_test
