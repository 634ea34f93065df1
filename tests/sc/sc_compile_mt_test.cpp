// The compile thread and the result store of a program's symbol checker, end to end: requests
// from the host's thread (the test's), compiles by the compiler double on "SymbolCheckerThread",
// results stored through the request on the host's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/fs_names.h"
#include "co/com/co_thread.h"
#include "platform/taskmem.h"
#include "sc/sc_thread.h"
#include "test_support/threads.h"
#include "testhost/peer_objects.h"
#include "sc_compile_fixture.h"

namespace sctest {
namespace {

using testhost::CRecordingProgress;

constexpr DWORD kMaxEntries = 1000;

// A callback that, at the first message the compile shows it (on the host's thread, while the
// compile runs), does what the test asks.
class CActingProgress : public CRecordingProgress {
 public:
  std::function<void()> atFirstMessage;
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override {
    if (std::function<void()> act = std::exchange(atFirstMessage, nullptr)) act();
    return CRecordingProgress::showMsgExt(msgInfo);
  }
};

// A callback of a third apartment: lives on its own thread and hands every call on to the
// host's sink through the sink's proxies, so the job reaches the host only through it.
class CRelayProgress : public CComObjectRootEx<CComSingleThreadModel>,
                       public IMC_ProcessProgress,
                       public IMC_ErrorDisplayExt {
 public:
  BEGIN_COM_MAP(CRelayProgress)
    COM_INTERFACE_ENTRY(IMC_ProcessProgress)
    COM_INTERFACE_ENTRY2(IMC_ErrorDisplay, IMC_ProcessProgress)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplayExt)
  END_COM_MAP()

  // The host's sink registered under `sinkCookie`; calls its thread.
  HRESULT relayTo(DWORD sinkCookie) {
    const HRESULT hr = test_support::globalTable()->GetInterfaceFromGlobal(
        sinkCookie, uuidof<IMC_ProcessProgress>(), reinterpret_cast<void**>(&m_sink));
    if (FAILED(hr)) return hr;
    return m_sink->QueryInterface(uuidof<IMC_ErrorDisplayExt>(), reinterpret_cast<void**>(&m_sinkExt));
  }

  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override {
    return m_sink->showMsg(pMsg, msgType, dwHlpId, pHlpFileName);
  }
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override { return m_sink->getMsgMode(pmode, warntoerr); }
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override { return m_sink->processProgress(nPercent, pMsg); }
  STDMETHOD(processFinished)(DWORD dwRet) override { return m_sink->processFinished(dwRet); }
  STDMETHOD(canContinue)(BOOL* pbContinue) override { return m_sink->canContinue(pbContinue); }
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override { return m_sinkExt->showMsgExt(msgInfo); }
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) override { return m_sinkExt->isUsingExtension(pUsesExtension); }

 private:
  CComPtr<IMC_ProcessProgress> m_sink;
  CComPtr<IMC_ErrorDisplayExt> m_sinkExt;
};

// The relay's thread: a single-threaded apartment that makes the relay, registers it in the
// global interface table and serves its calls until the object goes.
class RelayThread {
 public:
  // Waits until the relay is registered, serving the calls it makes into this apartment.
  explicit RelayThread(DWORD sinkCookie) : m_sinkCookie(sinkCookie) {
    m_thread = test_support::startThread(&RelayThread::run, this);
    if (!m_thread) return;
    HANDLE waits[] = {m_ready.get(), m_thread.get()};
    DWORD index = 0;
    (void)CoWaitForMultipleHandles(0, kCompileWaitMs, 2, waits, &index);
  }
  // Lets the thread go and joins it, serving what it still calls here.
  ~RelayThread() {
    if (!m_thread) return;
    SetEvent(m_stop.get());
    HANDLE thread = m_thread.get();
    DWORD index = 0;
    (void)CoWaitForMultipleHandles(0, INFINITE, 1, &thread, &index);
  }
  RelayThread(const RelayThread&) = delete;
  RelayThread& operator=(const RelayThread&) = delete;

  // The relay's cookie (IMC_ProcessProgress), 0 when it was not made.
  DWORD cookie() const { return m_cookie; }

 private:
  static unsigned run(void* arg) {
    auto* self = static_cast<RelayThread*>(arg);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    {
      CComPtr<CRelayProgress> relay = testhost::make<CRelayProgress>();
      if (relay && SUCCEEDED(relay->relayTo(self->m_sinkCookie)) &&
          SUCCEEDED(test_support::globalTable()->RegisterInterfaceInGlobal(
              static_cast<IMC_ProcessProgress*>(relay), uuidof<IMC_ProcessProgress>(), &self->m_cookie))) {
        SetEvent(self->m_ready.get());
        HANDLE stop = self->m_stop.get();
        DWORD index = 0;
        (void)CoWaitForMultipleHandles(0, INFINITE, 1, &stop, &index);
        (void)test_support::globalTable()->RevokeInterfaceFromGlobal(self->m_cookie);
      }
    }
    CoUninitialize();
    return 0;
  }

  DWORD m_sinkCookie;
  DWORD m_cookie = 0;  // written before m_ready is set
  UniqueHandle m_ready{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle m_stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle m_thread;
};

// An entry of that name in the table (the program's variables sit in its own range).
bool hasVariable(SyStSymbTable* table, const char* name) {
  if (table == nullptr) return false;
  StSymbEntryIDVect ids;
  table->getEntryIDsBetween(ids, StSymbEntryID{0}, StSymbEntryID{kMaxEntries});
  return std::any_of(ids.begin(), ids.end(), [&](StSymbEntryID id) {
    const String* entryName = table->getEntryName(id);
    return entryName != nullptr && *entryName == name;
  });
}

class CompileThreadTest : public CompileFixture {};

TEST_F(CompileThreadTest, FirstUpdateOfAProgramStartsTheThreadAndLaterOnesReuseIt) {
  EXPECT_EQ(CScThread(nullptr, GUID{}).getThreadName(), String("SymbolCheckerThread"));
  const LONG before = CCoThread::liveThreadCount();
  makeChecker();  // the accessor's reset is the first update
  EXPECT_EQ(CCoThread::liveThreadCount(), before + 1);
  EXPECT_EQ(compile(), 0u);
  EXPECT_EQ(compile(), 0u);
  EXPECT_EQ(CCoThread::liveThreadCount(), before + 1);
  checker.Release();
  EXPECT_TRUE(CCoThread::waitForLiveThreads(kCompileWaitMs));
  EXPECT_EQ(CCoThread::liveThreadCount(), before);
}

TEST_F(CompileThreadTest, CompileGetsTheContextTextAndItsResultIsTheStandardTable) {
  makeChecker();
  EXPECT_EQ(compile(), 0u);
  EXPECT_EQ(compiler->compileContexts(), std::vector<std::string>{"SymbolChecker| -n"});
  EXPECT_EQ(compiler->compileCalls(), std::vector<std::string>{"CompileProg 00000020"});
  EXPECT_TRUE(hasVariable(impl()->getLoadedStab(0), "counter"));
  EXPECT_EQ(reloadNotifications().size(), 1u);
  DWORD state = 7;
  EXPECT_EQ(checker->getState(&state), S_OK);
  EXPECT_EQ(state, 0u);  // the stored result completed its request
}

TEST_F(CompileThreadTest, RequestOvertakenInTheQueueIsRevokedUncompiled) {
  makeChecker();
  CComPtr<CRecordingProgress> first = request();
  CComPtr<CRecordingProgress> second = request();
  DWORD state = 0;
  EXPECT_EQ(checker->getState(&state), S_OK);
  EXPECT_EQ(state, kScRetCompiling);
  EXPECT_EQ(finished(first), 0xBE040006u);
  EXPECT_EQ(finished(second), 0u);
  EXPECT_EQ(compiler->compileCalls().size(), 1u);
}

TEST_F(CompileThreadTest, RequestOvertakenWhileCompilingHasItsResultRefused) {
  compiler->setProgramSource(kObject, kSourceWithError);
  makeChecker();
  CComPtr<CActingProgress> first = testhost::make<CActingProgress>();
  CComPtr<CRecordingProgress> second;
  first->atFirstMessage = [&] { second = request(); };
  DWORD ret = 7;
  ASSERT_EQ(checker->updateTempSource(nullptr, first, &ret), S_OK);
  EXPECT_EQ(finished(first), 0xBE040005u);
  ASSERT_NE(second, nullptr);
  // A compile that reports errors but writes its symbols is stored.
  EXPECT_EQ(finished(second), 0u);
  EXPECT_EQ(compiler->compileCalls().size(), 2u);
  EXPECT_EQ(reloadNotifications().size(), 1u);
}

TEST_F(CompileThreadTest, OutputWithoutSymbolsAnswersInternalErrorAndChangesNothing) {
  makeChecker();
  ASSERT_EQ(compile(), 0u);
  compiler->setProgramSource(kObject, kSourceB);
  compiler->failWith(E_FAIL);  // the compiler writes nothing
  EXPECT_EQ(compile(), 0xBE04FFFFu);
  EXPECT_FALSE(hasVariable(impl()->getLoadedStab(0), "speed"));
  EXPECT_TRUE(hasVariable(impl()->getLoadedStab(0), "counter"));
  EXPECT_EQ(reloadNotifications().size(), 1u);
}

TEST_F(CompileThreadTest, UnchangedSymbolsAreNotReloadedChangedOnesAreAndNotified) {
  makeChecker();
  ASSERT_EQ(compile(), 0u);
  ASSERT_EQ(reloadNotifications().size(), 1u);
  ASSERT_EQ(compile(), 0u);
  EXPECT_EQ(reloadNotifications().size(), 1u);
  compiler->setProgramSource(kObject, kSourceB);
  ASSERT_EQ(compile(), 0u);
  EXPECT_EQ(reloadNotifications().size(), 2u);
  EXPECT_TRUE(hasVariable(impl()->getLoadedStab(0), "speed"));
}

// Updates from the host's thread while compiles run, and the checker released in the middle of
// a compile: every request is answered once, none reaches the released checker (ASan would
// see it), no thread, cookie or request is left behind.
TEST_F(CompileThreadTest, UpdatesAndReleaseWhileCompilingLeaveNothingBehind) {
  compiler->setProgramSource(kObject, kSourceWithError);
  const LONG threadsBefore = CCoThread::liveThreadCount();
  const SIZE_T cookiesBefore = PlatformGlobalInterfaceTableCount();
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    makeChecker();
    std::vector<CComPtr<CRecordingProgress>> sinks;
    for (int i = 0; i < 3; ++i) sinks.push_back(request());
    CComPtr<CActingProgress> last = testhost::make<CActingProgress>();
    sinks.push_back(last.p);
    // More requests while the last one compiles, then the host drops the checker.
    std::vector<CComPtr<CRecordingProgress>> during;
    last->atFirstMessage = [&] {
      during.push_back(request());
      during.push_back(request());
      checker.Release();
    };
    DWORD ret = 7;
    ASSERT_EQ(checker->updateTempSource(nullptr, last, &ret), S_OK);
    ASSERT_EQ(finished(last), 0xBE040005u);
    ASSERT_EQ(during.size(), 2u);
    sinks.insert(sinks.end(), during.begin(), during.end());
    for (const CComPtr<CRecordingProgress>& sink : sinks) {
      const DWORD result = finished(sink);
      EXPECT_TRUE(result == 0xBE040005u || result == 0xBE040006u) << std::hex << result;
    }
    EXPECT_EQ(accessor->symbolChecker(), nullptr);
    // The thread ends by itself once its revoked jobs are done; they need nothing more of us.
    EXPECT_TRUE(CCoThread::waitForLiveThreads(kCompileWaitMs));
    EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore);
  }
  pumpHostQueue();
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), cookiesBefore);
}

// The host drops the checker while the thread's job waits for a call into the host's apartment
// (the release is not inside one of that job's calls): the release returns without waiting for
// the thread, the job's call is served afterwards, the request is answered once and the thread
// ends by itself.
TEST_F(CompileThreadTest, ReleaseWhileAJobWaitsForTheHostLeavesTheThreadToEndByItself) {
  const LONG threadsBefore = CCoThread::liveThreadCount();
  makeChecker();
  CComPtr<CRecordingProgress> sink = request();
  // Nothing else runs: the first message queued here is a call of the thread's running job.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, kCompileWaitMs, QS_ALLINPUT), WAIT_OBJECT_0);
  checker.Release();
  EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore + 1) << "the release waited for the thread";
  const DWORD result = finished(sink);
  EXPECT_TRUE(result == 0xBE040005u || result == 0xBE040006u) << std::hex << result;
  EXPECT_TRUE(threadsEnded());
  EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore);
}

// The job calls an object of a third apartment that calls into the host's thread, and that
// call drops the checker: the job waits for the third thread, which waits for the host, so the
// release must not wait for the job's thread. It returns, and the thread ends by itself.
TEST_F(CompileThreadTest, ReleaseInACallTheJobWaitsForThroughAThirdApartmentReturns) {
  compiler->setProgramSource(kObject, kSourceWithError);  // the compile shows its messages
  const LONG threadsBefore = CCoThread::liveThreadCount();
  makeChecker();
  CComPtr<CActingProgress> sink = testhost::make<CActingProgress>();
  bool released = false;
  sink->atFirstMessage = [&] {
    checker.Release();
    released = true;
  };
  DWORD sinkCookie = 0;
  ASSERT_EQ(test_support::globalTable()->RegisterInterfaceInGlobal(static_cast<IMC_ProcessProgress*>(sink),
                                                                   uuidof<IMC_ProcessProgress>(), &sinkCookie),
            S_OK);
  {
    RelayThread relay(sinkCookie);
    ASSERT_NE(relay.cookie(), 0u);
    CComPtr<IMC_ProcessProgress> callback;  // this thread's proxy of the relay
    ASSERT_EQ(test_support::globalTable()->GetInterfaceFromGlobal(relay.cookie(), uuidof<IMC_ProcessProgress>(),
                                                                  reinterpret_cast<void**>(&callback)),
              S_OK);
    {
      test_support::Watchdog watchdog(kCompileWaitMs, "the checker's release inside the relayed callback");
      ASSERT_TRUE(watchdog.armed());
      DWORD ret = 7;
      ASSERT_EQ(checker->updateTempSource(nullptr, callback, &ret), S_OK);
      ASSERT_EQ(ret, 0u);
      // The checker went during the compile: its result is refused.
      EXPECT_EQ(finished(sink), 0xBE040005u);
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(accessor->symbolChecker(), nullptr);
    EXPECT_TRUE(CCoThread::waitForLiveThreads(kCompileWaitMs));
    EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore);
  }
  EXPECT_EQ(test_support::globalTable()->RevokeInterfaceFromGlobal(sinkCookie), S_OK);
  pumpHostQueue();
}

// The host reacts to "symbols reloaded", which the store of a compile result sends, by dropping
// its last reference to the checker, or by dropping it and then getting and using a checker at
// once. The store goes on in a checker that lives until the store is done (the sanitizer sees
// any use of a freed one), the request is answered once and the thread ends. The control makes
// the same calls after the result was stored.
enum class AtReload { drop, dropAndGetAnother };

struct ReloadCase {
  const char* name;
  AtReload action;
  bool insideNotification;
};

const ReloadCase kReloadCases[] = {
    {"dropInside", AtReload::drop, true},
    {"dropAfter", AtReload::drop, false},
    {"dropAndGetAnotherInside", AtReload::dropAndGetAnother, true},
    {"dropAndGetAnotherAfter", AtReload::dropAndGetAnother, false},
};

class CheckerDroppedAtReload : public CompileFixture, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(CheckerDroppedAtReload, TheStoreEndsInALiveCheckerAndTheThreadEnds) {
  const ReloadCase& c = GetParam();
  makeChecker();
  ASSERT_EQ(compile(), 0u);
  compiler->setProgramSource(kObject, kSourceB);  // the next store reloads the symbols
  bool reacted = false;
  HRESULT checked = E_UNEXPECTED;
  DWORD checkRet = 7;
  const auto react = [&] {
    reacted = true;
    checker.Release();
    if (c.action != AtReload::dropAndGetAnother) return;
    DWORD ret = 7;
    if (accessor->getMainSymbolChecker(&checker, &ret) != S_OK || ret != 0 || !checker) return;
    DWORD strKind = 0, kwdInfo = 0, idKind = 0;
    LPSTR info = nullptr;
    checked = checker->checkString("200", "ST", &strKind, &kwdInfo, &idKind, &info, &checkRet);
    CoTaskMemFree(info);
  };
  if (c.insideNotification) context->reactToNotification(kNfSymbolsReloaded, react);
  EXPECT_EQ(compile(), 0u);
  if (!c.insideNotification) react();
  EXPECT_TRUE(reacted);
  if (c.action == AtReload::dropAndGetAnother) {
    // A bound checker answers; one with a compile under way says it is busy.
    EXPECT_EQ(checked, S_OK);
    EXPECT_TRUE(checkRet == 0 || checkRet == kScRetNotFree) << std::hex << checkRet;
  }
  checker.Release();
  EXPECT_EQ(accessor->symbolChecker(), nullptr);
  EXPECT_TRUE(threadsEnded());
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckerDroppedAtReload, ::testing::ValuesIn(kReloadCases),
                         [](const ::testing::TestParamInfo<ReloadCase>& info) { return std::string(info.param.name); });

// The host's side takes its time, and the host drops the checker while the job is inside one of
// its calls into the host: the compile (the compiler takes long to answer) or the interface query
// of the installation's compiler object before it (the object answers late). The release returns
// at once (waiting would hold the host's thread for the host's whole silence), the request is told
// its end once when the host answers, and the thread then ends by itself. The control: nothing is
// held. A host that never answers would hold a waiting release for ever, so the test's compiler
// answers after kSilentMs whatever happens.
enum class HeldAt { nothing, compile, compilerQuery };

struct CompilerCase {
  const char* name;
  HeldAt held;
};

const CompilerCase kCompilerCases[] = {
    {"compilerSilent", HeldAt::compile},
    {"compilerQueryAnsweredLate", HeldAt::compilerQuery},
    {"compilerAnswering", HeldAt::nothing},
};

// A compiler that holds its compiles, and the host's wait for one to be held.
class HeldCompileFixture : public CompileFixture {
 protected:
  // Until a compile waits in the compiler's hold, serving the job's calls meanwhile.
  bool compileHeld() {
    const ULONGLONG end = GetTickCount64() + kCompileWaitMs;
    while (!compiler->waitHeld(kPumpMs)) {
      pumpHostQueue();
      if (GetTickCount64() >= end) return false;
    }
    return true;
  }
};

class CheckerDroppedAtTheCompiler : public HeldCompileFixture, public ::testing::WithParamInterface<CompilerCase> {
 protected:
  static constexpr DWORD kSilentMs = 3000;
  static constexpr DWORD kAtOnceMs = 1000;

  // Lets the held compiles and the held query go after kSilentMs, or at once when told.
  static unsigned answerLate(void* arg) {
    auto* self = static_cast<CheckerDroppedAtTheCompiler*>(arg);
    WaitForSingleObject(self->m_answerNow.get(), kSilentMs);
    self->compiler->release();
    SetEvent(self->m_queryRelease.get());
    return 0;
  }
  UniqueHandle m_answerNow{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle m_queryEntered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle m_queryRelease{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

TEST_P(CheckerDroppedAtTheCompiler, TheReleaseReturnsAtOnceAndTheThreadEndsByItself) {
  const CompilerCase& c = GetParam();
  const LONG threadsBefore = CCoThread::liveThreadCount();
  makeChecker();
  ASSERT_EQ(compile(), 0u);  // the accessor's first request
  if (c.held == HeldAt::compile) compiler->hold();
  if (c.held == HeldAt::compilerQuery) compiler->holdNextQuery(m_queryEntered.get(), m_queryRelease.get());
  CComPtr<CRecordingProgress> sink = request();
  if (c.held == HeldAt::compile) ASSERT_TRUE(compileHeld());
  if (c.held == HeldAt::compilerQuery) test_support::waitServingOrDie({m_queryEntered.get()}, kCompileWaitMs);
  UniqueHandle answerer = test_support::startThread(&CheckerDroppedAtTheCompiler::answerLate, this);
  ASSERT_TRUE(answerer);
  const ULONGLONG start = GetTickCount64();
  checker.Release();
  const ULONGLONG took = GetTickCount64() - start;
  const LONG threadsAtRelease = CCoThread::liveThreadCount();
  SetEvent(m_answerNow.get());
  compiler->holdNextQuery(nullptr, nullptr);
  EXPECT_LT(took, kAtOnceMs);
  // A job held at the host is left to end by itself.
  if (c.held != HeldAt::nothing) EXPECT_EQ(threadsAtRelease, threadsBefore + 1);
  // Refused (the checker went during the compile) or revoked before it began: told once.
  const DWORD result = finished(sink);
  EXPECT_TRUE(result == 0xBE040005u || result == 0xBE040006u) << std::hex << result;
  if (c.held == HeldAt::compile) EXPECT_EQ(result, 0xBE040005u);
  HANDLE thread = answerer.get();
  DWORD index = 0;
  EXPECT_EQ(CoWaitForMultipleHandles(0, kCompileWaitMs, 1, &thread, &index), S_OK);
  EXPECT_TRUE(threadsEnded());
  EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckerDroppedAtTheCompiler, ::testing::ValuesIn(kCompilerCases),
                         [](const ::testing::TestParamInfo<CompilerCase>& info) { return std::string(info.param.name); });

// The instance shuts down while a check compiles inside the host's compiler, or while one waits
// in the queue behind it: the check the shut-down overtook ends with the state error that every
// check posted after the shut-down gets (the control), not with a stored result.
struct OvertakenCase {
  const char* name;
  bool queued;  // the check waits behind another one held in the compiler
};

const OvertakenCase kOvertakenCases[] = {
    {"inTheCompiler", false},
    {"inTheQueue", true},
};

class CheckOvertakenByTheShutDown : public HeldCompileFixture, public ::testing::WithParamInterface<OvertakenCase> {};

TEST_P(CheckOvertakenByTheShutDown, EndsWithTheShutDownsCode) {
  makeChecker();
  ASSERT_EQ(compile(), 0u);
  compiler->hold();
  CComPtr<CRecordingProgress> held = request();
  ASSERT_TRUE(compileHeld());
  CComPtr<CRecordingProgress> overtaken = GetParam().queued ? request() : held;
  accessor->shutDown();
  compiler->release();
  EXPECT_EQ(finished(overtaken), kScRetState);
  if (GetParam().queued) EXPECT_EQ(finished(held), 0xBE040005u);  // overtaken by the next check
  CComPtr<CRecordingProgress> after = testhost::make<CRecordingProgress>();
  DWORD ret = 7;
  EXPECT_EQ(checker->updateTempSource(nullptr, after, &ret), S_OK);
  EXPECT_EQ(ret, kScRetState);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckOvertakenByTheShutDown, ::testing::ValuesIn(kOvertakenCases),
                         [](const ::testing::TestParamInfo<OvertakenCase>& info) { return std::string(info.param.name); });

// ---- the result store, fed directly on the host's thread ----

class ResultStoreTest : public CompileFixture {};

TEST_F(ResultStoreTest, StoringTakesExactlyTheFiveResultSections) {
  makeChecker();
  CComPtr<IStorage> result = compiledResult(kSourceA);
  {
    ScStorageObjectFile file(result);
    for (const char* name : kObjSections) {
      if (!file.isSectEmpty(name)) continue;
      FsSecCl* section = file.openSectPtr(name, FS_OPEN_WRITE);
      ASSERT_NE(section, nullptr) << name;
      section->writeBytes(name, 4);
      ASSERT_EQ(file.CloseSect(section), FS_OK);
    }
    ASSERT_EQ(file.getNonEmptyMask(), 0x1FFFFu);
    file.CloseAll();
  }
  DWORD ret = 0;  // the store does not reset it
  ASSERT_EQ(impl()->saveIntStorage(result, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ScStorageObjectFile internal(internalCopy());
  EXPECT_EQ(internal.getNonEmptyMask(), 0x5A40u);
  internal.CloseAll();
}

// The interface flag of the stored header travels into every later one, and a changed
// interface stamp is signalled for the checker's object only once the flag is set.
TEST_F(ResultStoreTest, ChangedInterfaceIsSignalledOnceTheStoredHeaderIsFlagged) {
  const char* const withInput = "PROGRAM prog VAR_INPUT level : INT; END_VAR VAR counter : INT; END_VAR END_PROGRAM";
  struct Case {
    const char* name;
    BYTE storedFlag;
    const char* next;
    size_t signals;
  };
  const Case cases[] = {
      {"no flag, new stamp", 0, withInput, 0},
      {"flag, same stamp", 1, kSourceB, 0},
      {"flag, new stamp", 1, withInput, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeChecker();
    const size_t before = context->signals().size();
    DWORD ret = 0;  // the store does not reset it
    ASSERT_EQ(impl()->saveIntStorage(compiledResult(kSourceA, c.storedFlag), &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(context->signals().size(), before);
    CComPtr<IStorage> next = compiledResult(c.next);
    ASSERT_EQ(impl()->saveIntStorage(next, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    const std::vector<std::pair<DWORD, GUID>> signals = context->signals();
    ASSERT_EQ(signals.size() - before, c.signals);
    if (c.signals != 0) {
      EXPECT_EQ(signals.back(), std::make_pair(SigCl_SCInterfaceChanged, kObject));
    }
    EXPECT_EQ(headerOf(internalCopy()).flag2, c.storedFlag);
    EXPECT_EQ(headerOf(internalCopy()).interfaceStamp, headerOf(next).interfaceStamp);
    checker.Release();
  }
}

TEST_F(ResultStoreTest, FailingSignalStoresNothingAndAnswersItsFailure) {
  makeChecker();
  DWORD ret = 0;  // the store does not reset it
  ASSERT_EQ(impl()->saveIntStorage(compiledResult(kSourceA, 1), &ret), S_OK);
  context->failWith(E_ACCESSDENIED);
  ret = 0;
  EXPECT_EQ(impl()->saveIntStorage(compiledResult(
                                       "PROGRAM prog VAR_INPUT level : INT; END_VAR VAR speed : REAL; END_VAR END_PROGRAM"),
                                   &ret),
            E_ACCESSDENIED);
  EXPECT_EQ(context->signals().size(), 1u);
  EXPECT_FALSE(hasVariable(impl()->getLoadedStab(0), "speed"));
  EXPECT_TRUE(hasVariable(impl()->getLoadedStab(0), "counter"));
}

TEST_F(ResultStoreTest, TheInternalStorageIsHandedOutAsACopy) {
  makeChecker();
  DWORD ret = 0;  // the store does not reset it
  ASSERT_EQ(impl()->saveIntStorage(compiledResult(kSourceA), &ret), S_OK);
  CComPtr<IStorage> first = internalCopy();
  {
    ScStorageObjectFile copy(first);
    ASSERT_EQ(copy.deleteSects(0x5A40), FS_OK);
    copy.CloseAll();
  }
  CComPtr<IStorage> second = internalCopy();
  EXPECT_FALSE(scSameObject(first, second));
  ScStorageObjectFile again(second);
  // "header", "symb" and "unitused": the double leaves "externrefs" and "unitinterf" empty.
  EXPECT_EQ(again.getNonEmptyMask(), 0x4A00u);
  StSymbTable table;
  EXPECT_EQ(again.readSymbTab(&table), FS_OK);
  again.CloseAll();
}

// The units a stored result uses, by the kind their names show: a library by its name without
// ".lib" (entered under the full name), a package not at all, a program through the PU's
// program container (none here: the id stays null); a name listed twice keeps its first id.
TEST_F(ResultStoreTest, UsedUnitsAreResolvedByTheKindTheirNamesShow) {
  const GUID lib{0x88, 1, 1, {}};
  testhost::ProjectObject library;
  library.name = "MyLib";
  library.objClass = kPmObjClLib;
  project->setObject(lib, library);
  testhost::ProjectObject pu;
  pu.name = "PU_1";
  project->setObject(kPU, pu);
  CComPtr<testhost::CHostPeerObject> puIdentity = testhost::make<testhost::CHostPeerObject>();
  puIdentity->setIdentity(kPU, "PU_1", "ProcUnit");
  project->setObjectInterface(kPU, puIdentity->GetUnknown());
  accessor->parent = kPU;
  makeChecker();
  CComPtr<IStorage> result = compiledResult(kSourceA);
  {
    std::list<FsUnitUseEntry> entries;
    for (const char* name : {"MyLib.lib", "std_fct.pck", "Other_Prog", "MyLib.lib"}) {
      FsUnitUseEntry entry;
      entry.name = String(name);
      entry.sequence = static_cast<USHORT>(entries.size() + 1);
      entries.push_back(entry);
    }
    ScStorageObjectFile file(result);
    ASSERT_EQ(file.writeUnitUseTable(entries), FS_OK);
    file.CloseAll();
  }
  DWORD ret = 0;  // the store does not reset it
  ASSERT_EQ(impl()->saveIntStorage(result, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const std::map<String, GUID> expected{{String("MyLib.lib"), lib}, {String("Other_Prog"), GUID{}}};
  EXPECT_EQ(impl()->usedUnits(), expected);
}

}  // namespace
}  // namespace sctest
