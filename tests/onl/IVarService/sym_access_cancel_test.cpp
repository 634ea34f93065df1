// The cancel of a job of the collection-job path, against the device double and its
// collection-job server: the server is asked the job's count before anything else, then plans
// (and makes) the removal; the back-end stops on the device what the plan says, by the stop
// request and the end of the job's asynchronous service, and answers by the outcome. The
// delete of a job whose device job ended leaves the end to the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../bo/trace_log.h"
#include "hostif/cj_server.h"
#include "onl/IVarService/sym_access.h"
#include "platform/taskmem.h"
#include "dint_request.h"
#include "sent_requests.h"
#include "recording_decode.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

using sytest::dintAt;
using sytest::oneDint;
using sytest::kCodeAt;
using sytest::kLimitsSectionHigh;
using sytest::kStopCode;

constexpr WORD kCancelObject = 0x41;
constexpr DWORD kCancelPeriod = 100;
constexpr DWORD kOwnJob = 301;
constexpr DWORD kCancelRetServiceFailed = 0xBE090030;
constexpr DWORD kCancelRetCannotCarry = 0xBE09FFFF;
constexpr DWORD kNoSuchJob = 0x0D;
constexpr WORD kReplyBadRequest = 4;

// What the server and the device answer, and what the cancel then does.
struct CancelCase {
  const char* name;
  DWORD job;   // the job cancelled
  bool start;  // started on its own first (else the server alone names it)
  // The server's answer to the count (used when scriptCount), and to the plan (scriptPlan).
  bool scriptCount;
  HRESULT countHr;
  DWORD countRet;
  DWORD count;
  bool scriptPlan;
  HRESULT planHr;
  DWORD planRet;
  DWORD planAction;
  // The device's answer to the stop: a failed send, or a reply code.
  HRESULT sendFailure;
  WORD replyCode;
  // Expected.
  HRESULT result;
  DWORD pRet;
  bool planned;   // the server was asked to remove the job
  bool stopSent;  // the stop request (code 6) for the job
  bool ended;     // the end of the job's asynchronous service
  const char* trace;
};

class CancelFixture : public ::testing::Test {
 protected:
  CancelFixture() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    decode = testhost::make<sytest::CRecordingDecode>();
  }
  ~CancelFixture() override {
    decode.Release();
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }

  // A cyclic read of one variable started on its own through the collection-job path.
  void startOwnJob(DWORD job) {
    sytest::startOwnJob(online(), dintAt(kCancelObject, 4), kCancelPeriod, job, decode);
    ASSERT_EQ(device->cjSingleJobs().count(job), 1u);
  }
  // The codes of the job requests the device received from `from` on (the device's job limits
  // that every new back-end asks are none).
  std::vector<BYTE> codesSince(size_t from) const {
    std::vector<BYTE> out;
    const std::vector<std::vector<BYTE>> bytes = device->ydbRequestBytes();
    for (size_t i = from; i < bytes.size(); ++i)
      if (bytes[i].size() > kCodeAt && bytes[i][0] != kLimitsSectionHigh) out.push_back(bytes[i][kCodeAt]);
    return out;
  }
  size_t count(const char* method, DWORD job) const {
    const std::vector<testhost::DeviceRequest> requests = device->requests();
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const testhost::DeviceRequest& r) {
      return r.method == method && r.job == job;
    }));
  }
  // The server's calls of a method for the job from the `from`th call on (the start before asks
  // the job's kind).
  size_t serverCalls(const char* method, DWORD job, size_t from) const {
    const std::vector<testhost::CJServerCall> calls = device->cjServerCalls();
    return static_cast<size_t>(
        std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())), calls.end(),
                      [&](const testhost::CJServerCall& c) { return c.method == method && c.job == job; }));
  }

  CComPtr<testhost::CHostDevice> device;
  CComPtr<sytest::CRecordingDecode> decode;
};

class SymAccessCancelTest : public CancelFixture, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(SymAccessCancelTest, OutcomeByWhatTheServerAndTheDeviceAnswer) {
  const CancelCase& c = GetParam();
  if (c.start) startOwnJob(c.job);
  SymAccess access(online());
  if (c.scriptCount) device->answerNextCall("getJobProperties", c.countHr, c.countRet, c.count);
  if (c.scriptPlan) device->answerNextCall("removeJob", c.planHr, c.planRet, c.planAction);
  if (c.sendFailure != S_OK) device->failNextSend(c.sendFailure);
  if (c.replyCode != 0) device->setReplyCode(c.replyCode);
  const size_t before = device->ydbRequestBytes().size();
  const size_t calls = device->cjServerCalls().size();
  tracelog::clear();

  DWORD ret = 0x55;
  DWORD cj = 0x66;
  DWORD action = 0x77;
  CJEntry entry{};
  VariantInit(&entry.value);
  EXPECT_EQ(access.cancelASynch(c.job, ret, cj, action, entry), c.result);
  device->setReplyCode(0);

  EXPECT_EQ(ret, c.pRet);
  EXPECT_EQ(serverCalls("getJobProperties", c.job, calls), 1u) << "the count is asked first";
  EXPECT_EQ(serverCalls("removeJob", c.job, calls), c.planned ? 1u : 0u);
  EXPECT_EQ(codesSince(before), c.stopSent ? std::vector<BYTE>{kStopCode} : std::vector<BYTE>{});
  EXPECT_EQ(count("finishAsync", c.job), c.ended ? 1u : 0u);
  if (c.trace != nullptr) {
    EXPECT_EQ(tracelog::count(c.trace), 1) << tracelog::text();
  }
}

constexpr HRESULT kOk = S_OK;
constexpr bool kAsk = true;
constexpr bool kAsIs = false;
constexpr bool kStarted = true;
constexpr DWORD kOnItsOwn = CJ_ACTION_CANCEL_SINGLES;

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SymAccessCancelTest,
    ::testing::Values(
        // The server cannot tell the job's count: nothing more is done, pRet 0.
        CancelCase{"CountRefused", kOwnJob, kStarted, kAsk, kOk, kNoSuchJob, 1, kAsIs, kOk, 0, 0, kOk, 0, S_OK, 0,
                   false, false, false, "getJobProperties error: 0x0000000D"},
        CancelCase{"CountCallFails", kOwnJob, kStarted, kAsk, E_FAIL, 0, 1, kAsIs, kOk, 0, 0, kOk, 0, S_OK, 0, false,
                   false, false, "getJobProperties error: 0x80004005"},
        CancelCase{"NoneToCount", kOwnJob, kStarted, kAsk, kOk, 0, 0, kAsIs, kOk, 0, 0, kOk, 0, S_OK, 0, false, false,
                   false, nullptr},
        // The plan fails: 0xBE090030 when the call failed, else the server's code.
        CancelCase{"PlanCallFails", kOwnJob, kStarted, kAsIs, kOk, 0, 0, kAsk, E_FAIL, 0, 0, kOk, 0, S_OK,
                   kCancelRetServiceFailed, true, false, false,
                   "error occured during preparation of collection job: 0xBE090030"},
        CancelCase{"PlanRefused", kOwnJob, kStarted, kAsIs, kOk, 0, 0, kAsk, kOk, kNoSuchJob, 0, kOk, 0, S_OK,
                   kNoSuchJob, true, false, false, "error occured during preparation of collection job: 0x0000000D"},
        // A job on its own (action bit 1): stopped and its service ended, for runtime jobs only.
        CancelCase{"StopsJob", kOwnJob, kStarted, kAsIs, kOk, 0, 0, kAsIs, kOk, 0, 0, kOk, 0, S_OK, 0, true, true,
                   true, "cancelASynch done for RT-job: 301"},
        CancelCase{"StopsFirstRuntimeJob", 40, kStarted, kAsIs, kOk, 0, 0, kAsIs, kOk, 0, 0, kOk, 0, S_OK, 0, true,
                   true, true, "cancelASynch done for RT-job: 40"},
        CancelCase{"StopsLastRuntimeJob", 65535, kStarted, kAsIs, kOk, 0, 0, kAsIs, kOk, 0, 0, kOk, 0, S_OK, 0, true,
                   true, true, "cancelASynch done for RT-job: 65535"},
        CancelCase{"NoRuntimeJobBelow", 39, kStarted, kAsIs, kOk, 0, 0, kAsIs, kOk, 0, 0, kOk, 0, S_OK, 0, true, false,
                   false, nullptr},
        // No device job can be 65536: the server alone names it.
        CancelCase{"NoRuntimeJobAbove", 65536, false, kAsk, kOk, 0, 1, kAsk, kOk, 0, kOnItsOwn, kOk, 0, S_OK, 0, true,
                   false, false, nullptr},
        // The device refuses the stop: the service ends all the same, the refusal is answered.
        CancelCase{"StopRefused", kOwnJob, kStarted, kAsIs, kOk, 0, 0, kAsIs, kOk, 0, 0, kOk, kReplyBadRequest,
                   static_cast<HRESULT>(kReplyBadRequest), kCancelRetCannotCarry, true, true, true,
                   "cancelASynch failed for RT-job: 301 with hRes:0x4"},
        // The stop's call fails: nothing more, unless it was aborted.
        CancelCase{"StopCallFails", kOwnJob, kStarted, kAsIs, kOk, 0, 0, kAsIs, kOk, 0, 0, E_FAIL, 0, S_OK,
                   kCancelRetCannotCarry, true, true, false, "cancelASynch failed for RT-job: 301 with hRes:0x80004005"},
        CancelCase{"StopAborted", kOwnJob, kStarted, kAsIs, kOk, 0, 0, kAsIs, kOk, 0, 0, E_ABORT, 0, S_OK, 0, true,
                   true, true, "cancelASynch failed for RT-job: 301 with hRes:0x80004004"}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A job deleted: what the server answers, and what the delete then does.
struct DeleteCase {
  const char* name;
  bool start;     // the job was started on its own first (else nothing knows it)
  bool support;   // the runtime runs collection jobs
  HRESULT endHr;  // the server's answer to the end (kServerEnds: its own)
  DWORD endRet;
  DWORD pRet;
  bool stopSent;  // the server stopped the job on the device
  const char* trace;
};

constexpr HRESULT kServerEnds = S_FALSE;

class SymAccessDeleteTest : public CancelFixture, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(SymAccessDeleteTest, RemovedAtTheServerAndEndedThere) {
  const DeleteCase& c = GetParam();
  if (c.start) startOwnJob(kOwnJob);
  if (!c.support) device->setCJSupport(0);
  SymAccess access(online());
  if (c.endHr != kServerEnds) device->answerNextCall("endJob", c.endHr, c.endRet);
  const size_t before = device->ydbRequestBytes().size();
  const size_t calls = device->cjServerCalls().size();
  tracelog::clear();

  DWORD ret = 0x55;
  EXPECT_EQ(access.DeleteAsynchJob(kOwnJob, &ret), S_OK);

  EXPECT_EQ(ret, c.pRet);
  if (!c.support) {
    EXPECT_EQ(device->cjServerCalls().size(), calls) << "without collection jobs nothing is asked";
    EXPECT_TRUE(codesSince(before).empty());
    return;
  }
  EXPECT_EQ(serverCalls("getJobProperties", kOwnJob, calls), 1u);
  EXPECT_EQ(serverCalls("removeJob", kOwnJob, calls), 1u);
  EXPECT_EQ(serverCalls("endJob", kOwnJob, calls), 1u);
  // The component sends no stop of its own; the server's stop reaches a job the device runs.
  EXPECT_EQ(codesSince(before), c.stopSent ? std::vector<BYTE>{kStopCode} : std::vector<BYTE>{});
  EXPECT_EQ(count("finishAsync", kOwnJob), 0u);
  // A job the server does not hold may be one the item form started: ended by the item call.
  EXPECT_EQ(count("stopCyclicRead", kOwnJob), c.start ? 0u : 1u);
  EXPECT_EQ(device->cyclicJobs().count(kOwnJob), c.start && !c.stopSent ? 1u : 0u);
  EXPECT_EQ(device->cjSingleJobs().count(kOwnJob), 0u);
  EXPECT_EQ(tracelog::count("Asynch-Job 301 cancelled!"), ret == 0 ? 1 : 0) << tracelog::text();
  if (c.trace != nullptr) {
    EXPECT_EQ(tracelog::count(c.trace), 1) << tracelog::text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SymAccessDeleteTest,
    ::testing::Values(
        DeleteCase{"RunningJob", true, true, kServerEnds, 0, 0, true, nullptr},
        // A job the device and the server ended already: both fail, the end finds nothing to do.
        DeleteCase{"EndedAlready", false, true, kServerEnds, 0, 0, true, "cancel of asynch-job 301 failed: 0x0000000D"},
        DeleteCase{"EndedAlreadyCount", false, true, kServerEnds, 0, 0, true, "getJobProperties error: 0x0000000D"},
        DeleteCase{"EndRefused", true, true, S_OK, kNoSuchJob, kCancelRetCannotCarry, false, nullptr},
        DeleteCase{"EndCallFails", true, true, E_FAIL, 0, kCancelRetCannotCarry, false, nullptr},
        DeleteCase{"NoCollectionJobs", false, false, kServerEnds, 0, 0, false, nullptr}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

}  // namespace
