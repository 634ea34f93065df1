// The symbol checker of a program with its compile thread: a simulated project whose program
// object has a source in the compiler double, the compiler installed as a class (so the compile
// thread makes its own compiler object and reaches the test's one), and the instance's host
// context with the host's signal service, which records the signals raised.
//
// The test's thread is the host's: a single-threaded apartment that serves the compile
// thread's calls while it waits for a callback (waitFinishedDispatching).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/fs_fileman.h"
#include "hostif/notify_subscribe.h"
#include "platform/com_runtime.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "platform/wintime.h"
#include "sc/sc_codes.h"
#include "sc/sc_object_file.h"
#include "sc_fixture.h"
#include "testhost/error_display.h"
#include "testhost/progress_sink.h"
#include "testhost/st_compiler.h"
#include "testhost/tool_class.h"

namespace sctest {

inline const CLSID kCompilerClass{0xC0C0, 0x5C, 0x1, {1, 1, 2, 3, 5, 8, 13, 21}};
inline constexpr DWORD kCompileWaitMs = 20000;
inline const char* const kSourceA = "PROGRAM prog VAR counter : INT := 5; END_VAR counter := 1; END_PROGRAM";
inline const char* const kSourceB =
    "PROGRAM prog VAR counter : INT := 5; speed : REAL; END_VAR counter := 1; END_PROGRAM";
// A source whose compile reports an error and still writes its object file.
inline const char* const kSourceWithError = "PROGRAM prog VAR counter : INT; END_VAR unknown := 1; END_PROGRAM";

// The project's context of the instance (with the subscriptions of its notification service),
// plus the host's signal service (IMC_InternalSignal) that records each signal raised: its
// class and first object. A notification goes on to the project, then to what a test hangs
// on it (as a host's own reaction to it); a test may hang a call on the next subscription too.
class CSignalContext : public CComObjectRootEx<CComMultiThreadModel>,
                       public IMC_Context,
                       public IMC_InternalSignal,
                       public IMC_Notify,
                       public IMC_NotifySubscribe {
 public:
  BEGIN_COM_MAP(CSignalContext)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMC_InternalSignal)
    COM_INTERFACE_ENTRY(IMC_Notify)
    COM_INTERFACE_ENTRY(IMC_NotifySubscribe)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_ProjectNavigate>(), m_inner.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InstallNavigate>(), m_inner.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InstallationDetails>(), m_inner.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InternalInstallation>(), m_inner.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_PmCreateObjectAccessor>(), m_inner.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_Link>(), m_inner.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InternalSignalSubscribe>(), m_inner.p)
  END_COM_MAP()

  void init(IMC_Context* inner) { m_inner = inner; }
  void failWith(HRESULT hr) {
    std::lock_guard lock(m_mutex);
    m_answer = hr;
  }
  std::vector<std::pair<DWORD, GUID>> signals() const {
    std::lock_guard lock(m_mutex);
    return m_signals;
  }

  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override { return m_inner->getObjectStorage(ppStg, pdwRet); }
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override { return m_inner->reservedMethod2(pdwRet); }
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override { return m_inner->reservedMethod3(pdwRet); }
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override {
    return m_inner->getInterfaceByCLSID(clsid, ppUnk, pdwRet);
  }
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override { return m_inner->reservedMethod5(pdwRet); }
  STDMETHOD(raiseSignal)(DWORD sigClass, DWORD count, const GUID* ids) override {
    std::lock_guard lock(m_mutex);
    m_signals.emplace_back(sigClass, count > 0 && ids != nullptr ? ids[0] : GUID{});
    return m_answer;
  }
  STDMETHOD(raiseSignalFrom)(DWORD, GUID, DWORD, const GUID*) override { return E_NOTIMPL; }
  STDMETHOD(onNotifyEvent)(DWORD dwSource, DWORD code, DWORD count, const GUID* objIDs) override {
    CComQIPtr<IMC_Notify> inner(m_inner);
    const HRESULT hr = inner ? inner->onNotifyEvent(dwSource, code, count, objIDs) : E_NOINTERFACE;
    std::function<void()> react;
    {
      std::lock_guard lock(m_mutex);
      if (code == m_reactCode) react = std::exchange(m_react, nullptr);
    }
    if (react) react();
    return hr;
  }
  STDMETHOD(reservedSubscribe1)(DWORD* pdwRet) override { return subscriptions()->reservedSubscribe1(pdwRet); }
  STDMETHOD(subscribeByClassAndType)(DWORD nfClass, GUID typeID, IMC_Notify* pSink, DWORD* pCookie,
                                     DWORD* pdwRet) override {
    return subscriptions()->subscribeByClassAndType(nfClass, typeID, pSink, pCookie, pdwRet);
  }
  STDMETHOD(reservedSubscribe3)(DWORD* pdwRet) override { return subscriptions()->reservedSubscribe3(pdwRet); }
  STDMETHOD(subscribeByClassAndIDList)(DWORD nfClass, DWORD count, const GUID* ids, IMC_Notify* pSink,
                                       DWORD* pCookie, DWORD* pdwRet) override {
    std::function<void()> react;
    {
      std::lock_guard lock(m_mutex);
      react = std::exchange(m_atSubscription, nullptr);
    }
    if (react) react();
    return subscriptions()->subscribeByClassAndIDList(nfClass, count, ids, pSink, pCookie, pdwRet);
  }
  STDMETHOD(unsubscribe)(DWORD cookie, DWORD* pdwRet) override { return subscriptions()->unsubscribe(cookie, pdwRet); }
  // Runs `react` inside the next subscription by id list (once), before it is made.
  void reactToNextSubscription(std::function<void()> react) {
    std::lock_guard lock(m_mutex);
    m_atSubscription = std::move(react);
  }
  // Runs `react` inside the next notification `code` (once).
  void reactToNotification(DWORD code, std::function<void()> react) {
    std::lock_guard lock(m_mutex);
    m_reactCode = code;
    m_react = std::move(react);
  }

 private:
  CComQIPtr<IMC_NotifySubscribe> subscriptions() const { return CComQIPtr<IMC_NotifySubscribe>(m_inner); }

  CComPtr<IMC_Context> m_inner;
  mutable std::mutex m_mutex;
  std::vector<std::pair<DWORD, GUID>> m_signals;  // guarded
  HRESULT m_answer = S_OK;                        // guarded
  DWORD m_reactCode = 0;                          // guarded
  std::function<void()> m_react;                  // guarded
  std::function<void()> m_atSubscription;         // guarded
};

class CompileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    project = testhost::make<testhost::CHostProject>();
    details = testhost::make<testhost::CHostCompilerDetails>();
    project->setTool(TTID_MC_CompilerDetails, details->GetUnknown());
    compiler = testhost::make<testhost::CHostSTCompiler>();
    compiler->setProgramSource(kObject, kSourceA);
    toolClass = std::make_unique<testhost::CHostToolClass>(project, TTID_MC_CompilerComObject, kCompilerClass,
                                                           compiler->GetUnknown());
    ASSERT_TRUE(toolClass->registered());
    testhost::ProjectObject object;
    object.name = "Prog_1";
    object.objClass = kPmObjClProgram;
    project->setObject(kObject, object);
    context = testhost::make<CSignalContext>();
    context->init(project->contextOf(kObject));
    CComObject<CTestAccessor>* raw = nullptr;
    ASSERT_EQ(CComObject<CTestAccessor>::CreateInstance(&raw), S_OK);
    accessor = raw;
    accessor->init(kObject);
    accessor->setContext(context);
  }
  void TearDown() override {
    checker.Release();
    accessor.Release();
    context.Release();
    EXPECT_TRUE(threadsEnded());
    toolClass.reset();
    compiler.Release();
    details.Release();
    project.Release();
    CoUninitialize();
  }

  // A checker released inside a call of its thread's running job cannot join that thread: the
  // thread ends by itself once the job is done.
  // Waits for that, serving the calls it makes into this apartment meanwhile.
  static bool threadsEnded() {
    const ULONGLONG end = GetTickCount64() + kThreadsEndMs;
    while (!PlatformWaitForThreads(kPumpMs)) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      if (GetTickCount64() >= end) return false;
    }
    return true;
  }
  static constexpr DWORD kThreadsEndMs = 20000;
  static constexpr DWORD kPumpMs = 10;

  // The main checker, made with result 0. Its first request (the accessor's reset) is queued.
  void makeChecker() {
    DWORD ret = 7;
    ASSERT_EQ(accessor->getMainSymbolChecker(&checker, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_NE(checker, nullptr);
  }
  CSymbolChecker* impl() const { return accessor->symbolChecker(); }

  // Posts a request; the callback says how it ended.
  CComPtr<testhost::CRecordingProgress> request() {
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    DWORD ret = 7;
    EXPECT_EQ(checker->updateTempSource(nullptr, sink, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    return sink;
  }
  // The result the callback got, waiting for it while serving the compile thread's calls.
  static DWORD finished(testhost::CRecordingProgress* sink) {
    if (!sink->waitFinishedDispatching(kCompileWaitMs)) return 0xDEADu;
    const std::vector<DWORD> results = sink->finishedResults();
    return results.size() == 1 ? results.front() : 0xBADu;
  }
  // A request compiled to its end: its result.
  DWORD compile() { return finished(request()); }

  // A copy of the checker's internal storage.
  CComPtr<IStorage> internalCopy() {
    CComPtr<IStorage> copy;
    DWORD ret = 7;
    EXPECT_EQ(impl()->getIntStorage(&copy, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    return copy;
  }
  std::vector<DWORD> reloadNotifications() {
    std::vector<DWORD> codes = project->notificationCodes(kObject);
    std::erase_if(codes, [](DWORD code) { return code != kNfSymbolsReloaded; });
    return codes;
  }
  static constexpr DWORD kNfSymbolsReloaded = 54;

  // Runs what other apartments left queued for the host's thread (releases of its objects).
  static void pumpHostQueue() {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  // A compile result of the program written by the compiler double, its header's interface
  // flag set as given.
  CComPtr<IStorage> compiledResult(const char* source, BYTE interfaceFlag = 0) {
    compiler->setProgramSource(kObject, source);
    CComPtr<IStorage> storage;
    EXPECT_TRUE(FsFileMan::createMemStorage(&storage));
    CComPtr<testhost::CRecordingErrorDisplay> display = testhost::make<testhost::CRecordingErrorDisplay>();
    DWORD ret = 7;
    EXPECT_EQ(compiler->CompileProg(nullptr, GUID{}, kObject, VARIANT{}, storage, display, &ret), S_OK);
    ScStorageObjectFile file(storage);
    FsObjHeadInfo head;
    EXPECT_EQ(file.readObjHeader(head), FS_OK);
    head.flag2 = interfaceFlag;
    EXPECT_EQ(file.writeObjHeader(head), FS_OK);
    file.CloseAll();
    return storage;
  }
  static FsObjHeadInfo headerOf(IStorage* storage) {
    ScStorageObjectFile file(storage);
    FsObjHeadInfo head;
    EXPECT_EQ(file.readObjHeader(head), FS_OK);
    file.CloseAll();
    return head;
  }

  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostCompilerDetails> details;
  CComPtr<testhost::CHostSTCompiler> compiler;
  std::unique_ptr<testhost::CHostToolClass> toolClass;
  CComPtr<CSignalContext> context;
  CComPtr<CComObject<CTestAccessor>> accessor;
  CComPtr<IMC_SymbolChecker> checker;
};

}  // namespace sctest
