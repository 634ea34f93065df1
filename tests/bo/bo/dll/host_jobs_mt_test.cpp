// The host's jobs of an online instance of the loaded component, as a host chains them: it
// starts a download directly, or through an executer that runs it on a thread of its own or in
// the calling thread, and inside the job's finish notification (its sink bound to the host's
// apartment, the test's thread) it lets go of everything it holds of the instance, or first
// starts the same job again. Every job ends once, the chained start is taken in every mode, and
// no thread of the jobs stays; the instance is never destroyed under a thread that still runs
// in it (ThreadSanitizer and AddressSanitizer watch).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ios>
#include <string>
#include <utility>

#include "hostif/async_execute.h"
#include "hostif/online_xml.h"
#include "online_object.h"
#include "platform/window.h"
#include "platform/wintime.h"
#include "test_support/threads.h"

namespace host_jobs_test {
namespace {

constexpr DWORD kNotCalled = 0x1234;
// The finish of a job whose executer was dropped unrun.
constexpr DWORD kCancelled = 76;
constexpr DWORD kServeMs = 60000;
constexpr DWORD kPollMs = 10;
// A hang inside a notification blocks the test's own thread: the watchdog ends the process.
constexpr DWORD kWatchdogMs = 120000;
// A switch that waited for the held send would take the device's whole silence.
constexpr DWORD kAtOnceMs = 1000;

// A sink of the host's apartment that does what the test asks inside its first finish
// notification or progress report, or inside every report, before recording it.
class ActingSink : public testhost::CRecordingProgress {
 public:
  std::function<void()> atFirstFinish;
  std::function<void()> atFirstProgress;
  std::function<void()> atEachProgress;
  STDMETHOD(processFinished)(DWORD dwRet) override {
    act(atFirstFinish);
    return CRecordingProgress::processFinished(dwRet);
  }
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override {
    act(atFirstProgress);
    if (atEachProgress) atEachProgress();
    return CRecordingProgress::processProgress(nPercent, pMsg);
  }

 private:
  static void act(std::function<void()>& once) {
    if (std::function<void()> fn = std::exchange(once, nullptr)) fn();
  }
};

// How the host starts the download.
enum class Start { direct, ownThread, callingThread };
// What it does inside the finish notification.
enum class InFinish { letGo, startAgain };
// How the instance stops being online while a job runs (none: the control).
enum class Switch { none, offline, shutDown };
// A host job that sends to the device.
enum class HostJob { download, activate };

struct HostJobCase {
  Start start;
  InFinish inFinish;
};

// The host ends its apartment while the device holds the job's request (or, the control, once
// the device has answered it and the job has ended); it shuts the instance down first or not.
struct ApartmentEndCase {
  HostJob job;
  bool held;
  bool shutDownFirst;
};

// The device's answer to a held request comes this late whatever the component does: a wait for
// it shows as this time.
constexpr DWORD kLateMs = 5000;

class HostJobs : public online_object::OnlineObject {
 protected:
  // The loaded component's threads now, by its own count; a component that cannot be asked
  // fails the test (its threads would pass every check unseen).
  static LONG componentThreads() {
    const LONG threads = loaded_component::componentThreads();
    EXPECT_GE(threads, 0) << "the component's thread count cannot be read";
    return threads;
  }
  // The download's start as the case makes it: the starter's answer, else the executer's.
  DWORD startDownload(Start how, IMC_ProcessProgress* sink) {
    DWORD ret = kNotCalled;
    if (how == Start::direct) {
      CComPtr<IMC_OnlineLoadable> loadable = CComQIPtr<IMC_OnlineLoadable>(ident);
      if (!loadable || FAILED(loadable->download(ESProtectBuild, sink, accessorWord(), 0, &ret))) return kNotCalled;
      return ret;
    }
    CComPtr<IMC_OnlineLoadableAE> loadable = CComQIPtr<IMC_OnlineLoadableAE>(ident);
    CComPtr<IMC_AsyncExecute> executer;
    if (!loadable || FAILED(loadable->downloadAE(ESProtectBuild, sink, accessorWord(), 0, &executer, &ret)))
      return kNotCalled;
    if (ret != 0 || !executer) return ret;
    DWORD result = kNotCalled;
    if (FAILED(executer->executeAction(how == Start::ownThread ? 1 : 0, &result))) return kNotCalled;
    return result;
  }
  // Serves this apartment until the sink (when given) heard `finishes` ends and no thread of the
  // component is left beyond `threads`; false after kServeMs.
  static bool serveUntil(testhost::CRecordingProgress* sink, size_t finishes, LONG threads) {
    const ULONGLONG end = GetTickCount64() + kServeMs;
    while (GetTickCount64() < end) {
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      const bool heard = sink == nullptr || sink->finishedResults().size() >= finishes;
      if (heard && componentThreads() <= threads) return true;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    return false;
  }
  // The component's threads once none of an earlier job runs (a job's threads end shortly after
  // its finish): the count a job's end comes back to.
  static LONG idleThreads() {
    EXPECT_TRUE(serveUntil(nullptr, 0, 0)) << "a thread of an earlier job stays";
    return componentThreads();
  }
  // Serves this apartment until the component holds no object any more (what other apartments
  // release reaches this one as posted calls); false after kServeMs.
  static bool serveUntilFreed() {
    const ULONGLONG end = GetTickCount64() + kServeMs;
    while (loaded_component::callExport("DllCanUnloadNow") != S_OK) {
      if (GetTickCount64() >= end) return false;
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    return true;
  }
  static CComPtr<ActingSink> newSink() {
    CComPtr<ActingSink> sink = testhost::make<ActingSink>();
    sink->setMsgMode(2, FALSE);
    return sink;
  }

  // The instance goes offline or shuts down as the host asks; the call's time in ms.
  ULONGLONG switchOff(Switch how) {
    const ULONGLONG start = GetTickCount64();
    if (how == Switch::offline) {
      CComPtr<IMC_InternalIdent> internal = CComQIPtr<IMC_InternalIdent>(ident);
      CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
      DWORD ret = kNotCalled;
      EXPECT_TRUE(internal && SUCCEEDED(internal->enableOnline(FALSE, ESProtectProject, sink, &ret)));
      EXPECT_EQ(ret, 0u);
    } else if (how == Switch::shutDown) {
      CComPtr<IMC_PersistObject> persist = CComQIPtr<IMC_PersistObject>(ident);
      EXPECT_TRUE(persist && SUCCEEDED(persist->shutDown(ESProtectProject)));
    }
    return GetTickCount64() - start;
  }
  // The device's record from `from` on: the requests of that method.
  size_t requestsSince(size_t from, const char* method) const {
    const std::vector<testhost::DeviceRequest> requests = device->requests();
    size_t count = 0;
    for (size_t i = from; i < requests.size(); ++i) count += requests[i].method == method ? 1 : 0;
    return count;
  }

  void runSwitchDuringSend(Switch how) {
    const LONG threadsBefore = idleThreads();
    const UniqueHandle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    device->holdNextSendSync(entered.get(), release.get());
    CComPtr<ActingSink> sink = newSink();
    ASSERT_EQ(startDownload(Start::direct, sink), 0u);
    test_support::waitServingOrDie({entered.get()}, kWatchdogMs);
    const size_t atSwitch = device->requests().size();
    const ULONGLONG took = switchOff(how);
    SetEvent(release.get());
    ASSERT_TRUE(serveUntil(sink, 1, threadsBefore)) << "the download did not end, or a thread of it stays";
    const std::vector<DWORD> results = sink->finishedResults();
    ASSERT_EQ(results.size(), 1u);
    const size_t sendsAfter = requestsSince(atSwitch, "sendSync");
    if (how == Switch::none) {
      EXPECT_EQ(results.front(), 0u);
      EXPECT_GT(sendsAfter, 1u);
      return;
    }
    EXPECT_LT(took, kAtOnceMs);
    EXPECT_NE(results.front(), 0u);
    EXPECT_EQ(sendsAfter, 1u) << "sent after the switch";  // the held one, answered
  }
  void runSwitchDuringActivation(Switch how) {
    const LONG threadsBefore = idleThreads();
    CComPtr<ActingSink> sink = newSink();
    size_t atSwitch = 0;
    sink->atFirstProgress = [&] {
      atSwitch = device->requests().size();
      switchOff(how);
    };
    CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
    ASSERT_NE(config, nullptr);
    DWORD ret = kNotCalled;
    ASSERT_EQ(config->activateCfgTransactionBuffer(sink, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_TRUE(serveUntil(sink, 1, threadsBefore)) << "the job did not end, or a thread of it stays";
    const std::vector<DWORD> results = sink->finishedResults();
    ASSERT_EQ(results.size(), 1u);
    const size_t requests = requestsSince(atSwitch, "requestCfgData");
    if (how == Switch::none) {
      EXPECT_EQ(results.front(), 0u);
      EXPECT_EQ(requests, 1u);
      return;
    }
    EXPECT_NE(results.front(), 0u);
    EXPECT_EQ(requests, 0u) << "asked after the switch";
  }

  // The job's request after its last look at whether it was ended: the device answers the
  // interface query of that request late, and meanwhile the instance goes offline or shuts down.
  // The download's query is that of its send after the first (held until the download is under
  // way); the activate job's that of its activation request, the query after its last progress
  // report. Once the switch has returned, nothing of the job reaches the device: the late
  // request is not sent, the job ends with a failure and reports that end once.
  void runSwitchDuringALateQuery(HostJob job, Switch how) {
    const LONG threadsBefore = idleThreads();
    const UniqueHandle queried(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle answer(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CComPtr<ActingSink> sink = newSink();
    const char* const method = job == HostJob::download ? "sendSync" : "requestCfgData";
    if (job == HostJob::download) {
      const UniqueHandle sent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
      const UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
      device->holdNextSendSync(sent.get(), release.get());
      ASSERT_EQ(startDownload(Start::direct, sink), 0u);
      test_support::waitServingOrDie({sent.get()}, kWatchdogMs);
      device->holdNextQuery(uuidof<IJ6YDBService>(), queried.get(), answer.get());
      SetEvent(release.get());
    } else {
      // Each report sets the gate again: the query after the last one is the request's.
      sink->atEachProgress = [&] { device->holdNextQuery(uuidof<IJ6Online>(), queried.get(), answer.get()); };
      CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
      ASSERT_NE(config, nullptr);
      DWORD ret = kNotCalled;
      ASSERT_EQ(config->activateCfgTransactionBuffer(sink, &ret), S_OK);
      ASSERT_EQ(ret, 0u);
    }
    test_support::waitServingOrDie({queried.get()}, kWatchdogMs);
    sink->atEachProgress = nullptr;
    const size_t atSwitch = device->requests().size();
    const ULONGLONG took = switchOff(how);
    SetEvent(answer.get());
    device->holdNextQuery(uuidof<IJ6Online>(), nullptr, nullptr);  // a gate set by a later report goes
    ASSERT_TRUE(serveUntil(sink, 1, threadsBefore)) << "the job did not end, or a thread of it stays";
    const std::vector<DWORD> results = sink->finishedResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results.front(), 0u);
    EXPECT_LT(took, kAtOnceMs);
    EXPECT_EQ(requestsSince(atSwitch, method), 0u) << method << " reached the device after the switch returned";
  }

  // The retain data's export or import as the host starts it; the starter's answer.
  DWORD startRetainJob(bool import, IMC_ProcessProgress* sink) {
    CComPtr<IMC_OnlineXMLExImport> xml = CComQIPtr<IMC_OnlineXMLExImport>(ident);
    DWORD ret = kNotCalled;
    const std::string folder = dir_.file("retain");
    if (!xml || FAILED(import ? xml->importOnlineData(folder.c_str(), 0, 0, sink, &ret)
                              : xml->exportOnlineData(folder.c_str(), 0, 0, sink, &ret)))
      return kNotCalled;
    return ret;
  }
  void runSwitchDuringImport(Switch how) {
    const DWORD address = online_object::kFirst | static_cast<DWORD>(online_object::kObjectNumber) << 16;
    const testhost::CHostDevice::RetainBlocks blocks{{3, std::vector<BYTE>(8, 0x5A)}};
    std::filesystem::create_directories(dir_.file("retain"));
    device->setRetainBlocks(address, blocks);
    const LONG threadsBefore = idleThreads();
    CComPtr<ActingSink> exported = newSink();
    ASSERT_EQ(startRetainJob(false, exported), 0u);
    ASSERT_TRUE(serveUntil(exported, 1, threadsBefore)) << "the export did not end";
    ASSERT_EQ(exported->finishedResults(), std::vector<DWORD>{0u});
    device->setRetainBlocks(address, {});
    CComPtr<ActingSink> sink = newSink();
    size_t atSwitch = 0;
    sink->atFirstProgress = [&] {
      atSwitch = device->requests().size();
      switchOff(how);
    };
    ASSERT_EQ(startRetainJob(true, sink), 0u);
    ASSERT_TRUE(serveUntil(sink, 1, threadsBefore)) << "the import did not end, or a thread of it stays";
    const std::vector<DWORD> results = sink->finishedResults();
    ASSERT_EQ(results.size(), 1u);
    const size_t sends = requestsSince(atSwitch, "sendSync");
    if (how == Switch::none) {
      EXPECT_EQ(results.front(), 0u);
      EXPECT_EQ(sends, 1u);
      EXPECT_EQ(device->retainBlocks(address), blocks);
      return;
    }
    EXPECT_NE(results.front(), 0u);
    EXPECT_EQ(sends, 0u) << "sent after the switch";
    EXPECT_TRUE(device->retainBlocks(address).empty()) << "the device took the import after the switch";
  }

  // A download prepared through its executer that the host never runs: it drops the executer
  // before or after it lets go of the instance. The job reports its cancel once, and nothing of
  // it keeps the instance alive.
  void runExecuterNeverRun(bool letGoFirst) {
    const LONG threadsBefore = idleThreads();
    CComPtr<ActingSink> sink = newSink();
    CComPtr<IMC_AsyncExecute> executer;
    {
      CComPtr<IMC_OnlineLoadableAE> loadable = CComQIPtr<IMC_OnlineLoadableAE>(ident);
      ASSERT_NE(loadable, nullptr);
      DWORD ret = kNotCalled;
      ASSERT_EQ(loadable->downloadAE(ESProtectBuild, sink, accessorWord(), 0, &executer, &ret), S_OK);
      ASSERT_EQ(ret, 0u);
      ASSERT_NE(executer, nullptr);
    }
    if (letGoFirst) letGo();
    executer.Release();
    if (!letGoFirst) letGo();
    ASSERT_TRUE(serveUntil(sink, 1, threadsBefore)) << "the job did not end, or a thread of it stays";
    EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{kCancelled});
    EXPECT_TRUE(serveUntilFreed()) << "the instance let go of is not freed";
  }

  // The job's request held by the device (download: its first send; activate: the interface
  // query of its request) as the case says; the host then (shutting the instance down first or
  // not) lets go of everything it holds of the component, frees unused libraries and ends its
  // apartment, which releases the job's hold of the instance, its last. That end returns at once:
  // the job is told to end (nothing more of it reaches the device) and its thread, holding what it
  // uses, ends by itself once the device answers; meanwhile the library stays loaded under it,
  // and afterwards nothing is left.
  void runApartmentEnd(const ApartmentEndCase& c) {
    const LONG threadsBefore = idleThreads();
    const UniqueHandle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    test_support::LateAnswer device(release.get(), kLateMs);
    CComPtr<ActingSink> sink = newSink();
    if (c.job == HostJob::download) {
      this->device->holdNextSendSync(entered.get(), release.get());
      ASSERT_EQ(startDownload(Start::direct, sink), 0u);
    } else {
      // Each report sets the gate again: the query after the last one is the request's.
      sink->atEachProgress = [&] { this->device->holdNextQuery(uuidof<IJ6Online>(), entered.get(), release.get()); };
      CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
      ASSERT_NE(config, nullptr);
      DWORD ret = kNotCalled;
      ASSERT_EQ(config->activateCfgTransactionBuffer(sink, &ret), S_OK);
      ASSERT_EQ(ret, 0u);
    }
    test_support::waitServingOrDie({entered.get()}, kWatchdogMs);
    sink->atEachProgress = nullptr;
    if (!c.held) {
      device.answerNow();
      ASSERT_TRUE(serveUntil(sink, 1, threadsBefore)) << "the job did not end";
    }
    if (c.shutDownFirst) switchOff(Switch::shutDown);
    letGo();
    hostClasses_.reset();
    CoFreeUnusedLibraries();
    const size_t atEnd = this->device->requests().size();
    const ULONGLONG start = GetTickCount64();
    CoUninitialize();
    const ULONGLONG took = GetTickCount64() - start;
    const HRESULT unloadable = loaded_component::callExport("DllCanUnloadNow");
    device.answerNow();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    this->device->holdNextQuery(uuidof<IJ6Online>(), nullptr, nullptr);
    EXPECT_LT(took, kAtOnceMs) << "the end of the apartment waited for the job's thread";
    if (c.held) EXPECT_EQ(unloadable, S_FALSE) << "the library may go while the job's thread runs";
    EXPECT_TRUE(serveUntil(nullptr, 0, threadsBefore)) << "a thread of the job stays";
    EXPECT_TRUE(serveUntilFreed()) << "the instance is not freed";
    // Told to end, the job sends nothing more: only a held send is answered.
    const char* const method = c.job == HostJob::download ? "sendSync" : "requestCfgData";
    const bool heldSend = c.held && c.job == HostJob::download;
    EXPECT_EQ(requestsSince(atEnd, method), heldSend ? 1u : 0u) << method << " reached the device after the end";
  }

  // The case's download; inside its finish the host lets go or starts it again. Every job ends
  // once with success, the chained start is taken, and no thread of the jobs stays.
  void runInFinish(const HostJobCase& c) {
    downloadAndRecord();
    const LONG threadsBefore = idleThreads();
    CComPtr<ActingSink> sink = newSink();
    DWORD againAnswer = kNotCalled;
    sink->atFirstFinish = [&] {
      if (c.inFinish == InFinish::letGo)
        letGo();
      else
        againAnswer = startDownload(c.start, sink);
    };
    test_support::Watchdog watchdog(kWatchdogMs, "a host job with a call inside its finish");
    ASSERT_TRUE(watchdog.armed());
    ASSERT_EQ(startDownload(c.start, sink), 0u);
    ASSERT_TRUE(serveUntil(sink, 1, threadsBefore)) << "the job did not end, or a thread of it stays";
    const size_t finishes = c.inFinish == InFinish::startAgain ? 2u : 1u;
    if (c.inFinish == InFinish::startAgain) EXPECT_EQ(againAnswer, 0u) << std::hex << againAnswer;
    EXPECT_TRUE(serveUntil(sink, finishes, threadsBefore)) << "a job did not end, or a thread of it stays";
    EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>(finishes, 0u));
    EXPECT_EQ(componentThreads(), threadsBefore);
    if (c.inFinish == InFinish::letGo) EXPECT_TRUE(serveUntilFreed()) << "the instance let go of is not freed";
  }
};

// The executer's own thread: the job's object outlives its thread, and the next start is taken.
TEST_P(HostJobs, OnItsOwnThreadTheHostLetsGoInsideTheFinish) { runInFinish({Start::ownThread, InFinish::letGo}); }
TEST_P(HostJobs, OnItsOwnThreadTheHostStartsItAgainInsideTheFinish) {
  runInFinish({Start::ownThread, InFinish::startAgain});
}
// The controls: the executer run in the calling thread, and the direct start.
TEST_P(HostJobs, InTheCallingThreadTheHostLetsGoInsideTheFinish) {
  runInFinish({Start::callingThread, InFinish::letGo});
}
TEST_P(HostJobs, InTheCallingThreadTheHostStartsItAgainInsideTheFinish) {
  runInFinish({Start::callingThread, InFinish::startAgain});
}
TEST_P(HostJobs, StartedDirectlyTheHostLetsGoInsideTheFinish) { runInFinish({Start::direct, InFinish::letGo}); }
TEST_P(HostJobs, StartedDirectlyTheHostStartsItAgainInsideTheFinish) {
  runInFinish({Start::direct, InFinish::startAgain});
}

// An executer the host drops without running it, before or after it lets go of the instance.
TEST_P(HostJobs, AnExecuterNeverRunDroppedLastFreesTheInstance) { runExecuterNeverRun(true); }
TEST_P(HostJobs, AnExecuterNeverRunDroppedFirstFreesTheInstance) { runExecuterNeverRun(false); }

// A download whose send the device holds; meanwhile the instance goes offline or shuts down.
// The switch returns at once, and once it has returned nothing more of the download goes to the
// device: the held send is answered, the job ends with a failure and reports that end once.
// The control: without a switch the download sends on and succeeds. (The shut-down's row held
// before too: the shut-down takes the data part the download's next step needs.)
TEST_P(HostJobs, GoingOfflineWhileTheDeviceHoldsADownloadsSendEndsTheDownload) { runSwitchDuringSend(Switch::offline); }
TEST_P(HostJobs, AShutDownWhileTheDeviceHoldsADownloadsSendEndsTheDownload) { runSwitchDuringSend(Switch::shutDown); }
TEST_P(HostJobs, WithoutASwitchTheDownloadWhoseSendWasHeldGoesOn) { runSwitchDuringSend(Switch::none); }

// The configuration's activate job asks the device for the activation after its first progress
// report; inside that report the instance goes offline or shuts down. The job then asks the
// device nothing, ends with a failure and reports that end once; the control asks and succeeds.
TEST_P(HostJobs, GoingOfflineDuringTheActivateJobEndsItBeforeItsRequest) { runSwitchDuringActivation(Switch::offline); }
TEST_P(HostJobs, AShutDownDuringTheActivateJobEndsItBeforeItsRequest) { runSwitchDuringActivation(Switch::shutDown); }
TEST_P(HostJobs, WithoutASwitchTheActivateJobAsksTheDevice) { runSwitchDuringActivation(Switch::none); }

// The job's request is under way past its last look at whether the job was ended, its interface
// query answered late, when the instance goes offline or shuts down: the request never reaches
// the device, and the job ends with a failure, told once.
TEST_P(HostJobs, GoingOfflineWhileADownloadsSendWaitsForItsInterfaceSendsNothingMore) {
  runSwitchDuringALateQuery(HostJob::download, Switch::offline);
}
TEST_P(HostJobs, AShutDownWhileADownloadsSendWaitsForItsInterfaceSendsNothingMore) {
  runSwitchDuringALateQuery(HostJob::download, Switch::shutDown);
}
TEST_P(HostJobs, GoingOfflineWhileTheActivationRequestWaitsForItsInterfaceAsksNothing) {
  runSwitchDuringALateQuery(HostJob::activate, Switch::offline);
}
TEST_P(HostJobs, AShutDownWhileTheActivationRequestWaitsForItsInterfaceAsksNothing) {
  runSwitchDuringALateQuery(HostJob::activate, Switch::shutDown);
}

// The retain data's import reports its progress while it reads the file, before it writes the
// blocks to the device; inside the first report the instance goes offline or shuts down. The
// import then writes nothing to the device, ends with a failure and reports that end once; the
// control writes the blocks and succeeds.
TEST_P(HostJobs, GoingOfflineDuringARetainImportWritesNothingToTheDevice) { runSwitchDuringImport(Switch::offline); }
TEST_P(HostJobs, AShutDownDuringARetainImportWritesNothingToTheDevice) { runSwitchDuringImport(Switch::shutDown); }
TEST_P(HostJobs, WithoutASwitchTheRetainImportWritesTheBlocks) { runSwitchDuringImport(Switch::none); }

// The host ends its apartment while the device holds the job's request: the end returns at
// once, whether the instance was shut down first or not, and the job's thread ends by itself once
// the device answers. The control: the device answered and the job ended before.
TEST_P(HostJobs, EndingTheApartmentWhileTheDeviceHoldsADownloadsSendReturnsAtOnce) {
  runApartmentEnd({HostJob::download, true, false});
}
TEST_P(HostJobs, EndingTheApartmentAfterAShutDownWhileTheDeviceHoldsADownloadsSendReturnsAtOnce) {
  runApartmentEnd({HostJob::download, true, true});
}
TEST_P(HostJobs, EndingTheApartmentWhileTheDeviceHoldsTheActivationRequestReturnsAtOnce) {
  runApartmentEnd({HostJob::activate, true, false});
}
TEST_P(HostJobs, EndingTheApartmentOnceTheDeviceAnsweredTheDownloadsSendReturnsAtOnce) {
  runApartmentEnd({HostJob::download, false, false});
}

INSTANTIATE_TEST_SUITE_P(Versions, HostJobs, ::testing::Values(loaded_component::kComponentVersions[3]),
                         loaded_component::versionName);

}  // namespace
}  // namespace host_jobs_test
