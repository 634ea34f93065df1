// Calls a client makes from inside the engine's callbacks, and the end of all jobs while a read
// still starts. A client may cancel, start a new read or end all jobs from inside any callback
// (the values of a job its reply ended, its end notice, the end notice of a failed merged
// reply), free-threaded (on the job's thread) or in the host's single-threaded apartment (the
// callback marshalled to the host thread while the job's thread waits): the call returns, the
// job ends for its client once, and nothing of it stays. Ending all jobs while a one-time read
// waits at the device for its thread's start frees nothing the start still uses and returns at
// once; the read then fails. Each fault row has a control: the same call made outside the
// callback, or the read finished first.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "sy_access_instances.h"
#include "sy_access_online_fixture.h"
#include "test_support/threads.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

namespace {

constexpr DWORD kReentryWait = 20000;
// A call from inside a callback that has not returned by then hangs for good.
constexpr DWORD kReturnBound = 30000;
constexpr DWORD kAccessRefused = 5;  // the device's access result of a variable it refuses
constexpr WORD kDeviceFailed = 5;    // the reply code of a merged reply the device failed
constexpr DWORD kServeSliceMs = 20;  // a wait for threads serves the host's apartment in slices

using sytest::CReactingReader;
using sytest::isEndNotice;

struct Client {
  const char* name;
  DWORD apartment;  // of the host thread, which makes the engine and the client
  bool freeThreaded;
};
const Client kClients[] = {
    {"a free-threaded client", COINIT_MULTITHREADED, true},
    {"a client in the host's single-threaded apartment", COINIT_APARTMENTTHREADED, false},
};

class EngineReentry : public ::testing::TestWithParam<Client>, public sytest::OnlineEngineFixture {
 protected:
  EngineReentry() : OnlineEngineFixture(GetParam().apartment) {}
  ~EngineReentry() override { reader.Release(); }

  void newReader() {
    reader = testhost::make<CReactingReader>();
    if (GetParam().freeThreaded) ASSERT_EQ(reader->makeFreeThreaded(), S_OK);
  }
  DWORD read(const char* name, DWORD period) {
    VARIANT hdl = handle(name);
    DWORD job = 0;
    DWORD result = 0xDEAD;
    EXPECT_EQ(engine.readAsynchByHdl(1, &hdl, 1, period, reader, job, result), S_OK);
    VariantClear(&hdl);
    EXPECT_EQ(result, 0u);
    return result == 0 ? job : 0;
  }
  size_t endNotices(DWORD job) const {
    size_t n = 0;
    for (const testhost::ReadVarCall& call : reader->calls()) n += call.handle == job && isEndNotice(call) ? 1 : 0;
    return n;
  }
  // Waits for count calls, serving the calls marshalled to the host thread meanwhile.
  bool waitForCalls(size_t count) { return reader->waitForCallsDispatching(count, kReentryWait); }
  // Until every thread of the component has ended, serving the host's apartment as a host does
  // (a thread that leaves a callback to it may still release its proxy through it).
  static bool waitForThreadsServing() {
    CCoHandle tick(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    HANDLE h = tick.get();
    const ULONGLONG end = GetTickCount64() + kReentryWait;
    for (DWORD index = 0; !PlatformWaitForThreads(0); CoWaitForMultipleHandles(0, kServeSliceMs, 1, &h, &index))
      if (GetTickCount64() >= end) return false;
    return true;
  }

  CComPtr<CReactingReader> reader;
};

// What the client does from inside the callback, or (control) after the end.
enum class Reaction { cancel, newRead, endAll };
const char* reactionName(Reaction call) {
  return call == Reaction::cancel    ? "a cancel of the job"
         : call == Reaction::newRead ? "a new read"
                                     : "the end of all jobs";
}

}  // namespace

// A job the device's reply ends (its one variable not accessed): bad values, then the end
// notice. The client cancels it, starts a new read or ends all jobs from inside either callback;
// the call returns, the job ends once, its threads go and nothing stays on the device or at the
// server; a new read delivers. Control: the same call after the end, outside every callback.
TEST_P(EngineReentry, ACallFromInsideTheCallbackOfAJobEndedByItsReplyReturns) {
  struct Case {
    const char* at;
    std::function<bool(const testhost::ReadVarCall&)> when;  // null: after the end (control)
  };
  const Case cases[] = {
      {"at its bad values", [](const testhost::ReadVarCall& call) { return call.qualitiesType != VT_I2; }},
      {"at its end notice", isEndNotice},
      {"after the end, outside the callback", nullptr},
  };
  device->setVariable(var(0), 41);
  for (const Reaction call : {Reaction::cancel, Reaction::newRead, Reaction::endAll}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << reactionName(call) << ", " << c.at);
      ASSERT_NO_FATAL_FAILURE(newReader());
      device->failVariable(var(1), kAccessRefused);
      const DWORD job = read("temp", 100);
      ASSERT_NE(job, 0u);
      DWORD fresh = 0;
      const auto react = [&] {
        DWORD result = 0xDEAD;
        if (call == Reaction::cancel) EXPECT_EQ(engine.cancelAsynchService(job, result), S_OK);
        if (call == Reaction::newRead) fresh = read("pos", 100);
        if (call == Reaction::endAll) EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
      };
      if (c.when) reader->reactOnce(c.when, react);
      const CReactingReader::Armed armed{*reader};
      ASSERT_EQ(device->runCycle(), 1u);
      {
        const test_support::Watchdog guard(kReturnBound, "the call from inside the callback");
        ASSERT_TRUE(waitForCalls(2)) << "no values or no end notice";
        if (c.when) ASSERT_TRUE(reader->waitReacted(kReentryWait)) << "the call did not return";
      }
      if (!c.when) react();
      EXPECT_EQ(endNotices(job), 1u) << "the job did not end once";
      if (call == Reaction::newRead) {
        ASSERT_NE(fresh, 0u);
        device->failVariable(var(1), 0);
        const size_t before = reader->calls().size();
        ASSERT_EQ(device->runCycle(), 1u);
        ASSERT_TRUE(waitForCalls(before + 1)) << "the new read does not deliver";
        const testhost::ReadVarCall next = reader->calls()[before];
        EXPECT_EQ(next.handle, fresh);
        EXPECT_EQ(next.qualities, std::vector<SHORT>{kQualityGood});
        DWORD result = 0xDEAD;
        ASSERT_EQ(engine.cancelAsynchService(fresh, result), S_OK);
        EXPECT_EQ(result, 0u);
      }
      DWORD again = 0xDEAD;
      EXPECT_EQ(engine.cancelAsynchService(job, again), S_OK);
      EXPECT_EQ(again, CSyAsyncServiceHandler::kNoSuchJob) << "the job stays in the bookkeeping";
      EXPECT_TRUE(device->cyclicJobs().empty());
      EXPECT_TRUE(device->cjServerJobs().empty());
      EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
      EXPECT_TRUE(waitForThreadsServing()) << "a thread of the jobs still runs";
      EXPECT_EQ(endNotices(job), 1u) << "the job's end was told again";
    }
  }
}

// A merged reply the device fails ends both reads of the collection job, each told by its end
// notice. From inside the first end notice the client cancels the other read, cancels the one
// told, or starts a new read: the call returns and each job ends once. Control: after both ends.
TEST_P(EngineReentry, ACallFromInsideTheEndNoticeOfAFailedMergedReplyReturns) {
  struct Case {
    const char* name;
    bool inside;
    Reaction call;
    bool other;  // the cancel is of the other job
  };
  const Case cases[] = {
      {"a cancel of the other read, inside", true, Reaction::cancel, true},
      {"a cancel of the read told, inside", true, Reaction::cancel, false},
      {"a new read, inside", true, Reaction::newRead, false},
      {"a cancel of the other read, after both ends", false, Reaction::cancel, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(newReader());
    const DWORD first = read("pos", 100);
    const DWORD second = read("temp", 100);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(device->cjServerJobs().size(), 1u);
    ASSERT_EQ(device->runCycle(), 1u);
    ASSERT_TRUE(waitForCalls(2)) << "no values";
    const size_t good = reader->calls().size();
    DWORD fresh = 0;
    DWORD told = 0;
    const auto react = [&] {
      DWORD result = 0xDEAD;
      const DWORD target = told == 0 ? first : (c.other ? (told == first ? second : first) : told);
      if (c.call == Reaction::cancel) EXPECT_EQ(engine.cancelAsynchService(target, result), S_OK);
      if (c.call == Reaction::newRead) fresh = read("pos", 200);
    };
    if (c.inside)
      reader->reactOnce(
          [&](const testhost::ReadVarCall& call) {
            if (!isEndNotice(call)) return false;
            told = call.handle;
            return true;
          },
          react);
    const CReactingReader::Armed armed{*reader};
    device->setCycleReplyCode(kDeviceFailed);
    ASSERT_EQ(device->runCycle(), 1u);
    device->setCycleReplyCode(0);
    {
      const test_support::Watchdog guard(kReturnBound, "the call from inside the end notice");
      ASSERT_TRUE(waitForCalls(good + 2)) << "no end notices";
      if (c.inside) ASSERT_TRUE(reader->waitReacted(kReentryWait)) << "the call did not return";
    }
    if (!c.inside) {
      told = first;
      react();
    }
    if (c.call == Reaction::newRead) {
      ASSERT_NE(fresh, 0u);
      const size_t before = reader->calls().size();
      ASSERT_EQ(device->runCycle(), 1u);
      ASSERT_TRUE(waitForCalls(before + 1)) << "the new read does not deliver";
      DWORD result = 0xDEAD;
      ASSERT_EQ(engine.cancelAsynchService(fresh, result), S_OK);
    }
    EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
    EXPECT_TRUE(waitForThreadsServing()) << "a thread of the jobs still runs";
    EXPECT_EQ(endNotices(first), 1u);
    EXPECT_EQ(endNotices(second), 1u);
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->cjServerJobs().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, EngineReentry, ::testing::ValuesIn(kClients),
                         [](const ::testing::TestParamInfo<Client>& info) {
                           return info.param.freeThreaded ? std::string("FreeThreaded") : std::string("HostApartment");
                         });

namespace {

class EngineEndAll : public ::testing::Test, public sytest::OnlineEngineFixture {
 protected:
  EngineEndAll() : OnlineEngineFixture(COINIT_MULTITHREADED) {}
  ~EngineEndAll() override { reader.Release(); }
  CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
};

}  // namespace

// A one-time read whose thread's start waits at the device (held by a gate) while another thread
// ends all jobs: the end returns at once, nothing the start still uses is freed under it (the
// sanitizer watches), and once the device answers the read fails and delivers nothing. Control:
// the read finished before the end, and delivered once.
TEST_F(EngineEndAll, EndingAllJobsWhileAOneTimeReadStartsFreesNothingUnderIt) {
  for (const bool readFirst : {false, true}) {
    SCOPED_TRACE(readFirst ? "the read finished first" : "the end meets the start");
    reader = testhost::make<testhost::CRecordingReadVarCallback>();
    ASSERT_EQ(reader->makeFreeThreaded(), S_OK);
    CCoHandle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CCoHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CCoHandle readDone(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    device->holdNextSendSync(entered.get(), release.get());
    DWORD job = 0;
    DWORD result = 0xDEAD;
    HRESULT hr = E_FAIL;
    std::thread reading([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      VARIANT hdl = handle("pos");
      hr = engine.readAsynchByHdl(1, &hdl, 1, 0, reader, job, result);
      VariantClear(&hdl);
      CoUninitialize();
      SetEvent(readDone.get());
    });
    const bool held = WaitForSingleObject(entered.get(), kReentryWait) == WAIT_OBJECT_0;
    EXPECT_TRUE(held) << "the read's start did not reach the device";
    if (readFirst) {
      SetEvent(release.get());
      EXPECT_EQ(WaitForSingleObject(readDone.get(), kReentryWait), WAIT_OBJECT_0);
      EXPECT_TRUE(reader->waitForCalls(1, kReentryWait));
    }
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
    EXPECT_LT(GetTickCount64() - before, ULONGLONG{2000}) << "the end waited for the device";
    SetEvent(release.get());
    reading.join();
    EXPECT_EQ(hr, S_OK);
    if (readFirst) {
      EXPECT_EQ(result, 0u);
      ASSERT_EQ(reader->calls().size(), 1u);
      EXPECT_EQ(reader->calls()[0].handle, job);
    } else {
      EXPECT_NE(result, 0u) << "a read that all jobs' end met started";
    }
    EXPECT_TRUE(PlatformWaitForThreads(kReentryWait)) << "the read's thread still runs";
    if (!readFirst) EXPECT_TRUE(reader->calls().empty());
  }
}
