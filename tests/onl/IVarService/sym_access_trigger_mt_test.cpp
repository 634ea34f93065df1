// A triggered read's values on their way to the client: the job's callback thread (made by the
// callback handler, its back-end from the factory the component installs) is the read's decode
// callback; when the device double fires the trigger, its reply reaches the thread, whose
// back-end decodes it, and the client's IReadVarAsyncCallback gets the device's value.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/cbjobs/sy_callback_handler.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "onl/IVarService/sym_access.h"
#include "platform/taskmem.h"
#include "platform/thread.h"
#include "dint_request.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr WORD kFiredObject = 0x42;
constexpr DWORD kFiredAddress = 12;
constexpr DWORD kFiredPeriod = 100;
constexpr DWORD kFiredJob = 402;

class SymAccessTriggerFiredTest : public ::testing::Test {
 protected:
  SymAccessTriggerFiredTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    client = testhost::make<testhost::CRecordingReadVarCallback>();
    previousFactory = setOnlVarServicesFactory(&createOnlVarServices);
  }
  ~SymAccessTriggerFiredTest() override {
    handler.reset();
    client.Release();
    device.Release();
    EXPECT_TRUE(PlatformWaitForThreads(20000));  // the auto-deleting callback threads
    setOnlVarServicesFactory(previousFactory);
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }

  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CRecordingReadVarCallback> client;
  OnlVarServicesFactory previousFactory = nullptr;
  std::unique_ptr<SyCallbackHandler> handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
};

TEST_F(SymAccessTriggerFiredTest, TheFiredTriggersValuesReachTheClient) {
  // The job's thread, decoding one DINT for the client.
  SyDecodeList decodeList;
  decodeList.push_back(std::make_unique<StStdConstantVal>(ST_DINT, false));
  CJEntry job{};
  VariantInit(&job.value);
  job.kind = kJobKindSingle;
  job.jobId = kFiredJob;
  job.cyclic = 1;
  CComPtr<IMC_YDBDecode> sink;
  CComPtr<IReadVarAsyncCallback> values;
  ASSERT_TRUE(handler->insertClientAndMakeThread(static_cast<IReadVarAsyncCallback*>(client.p), online(), kFiredJob, 0,
                                                 std::move(decodeList), &sink, &values, &job));
  ASSERT_TRUE(job.cyclic == 0 || handler->handOut(kFiredJob));

  OnlTrigger trigger;
  trigger.kind = OnlTrigger::kProgramLocation;
  trigger.name = "STEP";
  {
    SymAccess access(online());
    DWORD created = kFiredJob;
    DWORD ret = 0xDEAD;
    ASSERT_EQ(access.getASynchValOnlineCreate(sytest::dintAt(kFiredObject, kFiredAddress), sytest::oneDint(),
                                              kFiredPeriod, 0, &created, 1, 1, &ret, &trigger),
              S_OK);
    ASSERT_EQ(ret, 0u);
    OnlStartResult started;
    started.rtService = kFiredJob;
    CJEntry entry{};
    VariantInit(&entry.value);
    ASSERT_EQ(access.getASynchValOnlineStart(kFiredPeriod, sink, values, 0, started, entry, &ret), S_OK);
    VariantClear(&entry.value);
    CoTaskMemFree(entry.pRqEntries);
    ASSERT_EQ(ret, 0u);
  }
  EXPECT_EQ(device->runCycle(), 0u) << "a triggered job does not reply every cycle";

  device->setVariable({kFiredObject, kFiredAddress}, static_cast<ULONG>(-4711));
  ASSERT_EQ(device->fireTrigger(kFiredJob), 1u);
  ASSERT_TRUE(client->waitForCalls(1, kWaitMs));
  const testhost::ReadVarCall call = client->calls().front();
  EXPECT_EQ(call.handle, kFiredJob);
  EXPECT_EQ(call.numbers, std::vector<double>{-4711});
  EXPECT_EQ(call.qualities, std::vector<SHORT>{kQualityGood});

  // The cancel ends the job on the device: its thread's sink is let go there.
  SymAccess canceller(online());
  DWORD ret = 0xDEAD;
  EXPECT_EQ(canceller.cancelASynch(kFiredJob, &ret, CJEntry{}), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->cyclicJobs().count(kFiredJob), 0u);
  VariantClear(&job.value);
}

}  // namespace
