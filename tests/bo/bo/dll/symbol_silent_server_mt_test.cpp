// What ends the loaded instance's value jobs while the collection-job server does not answer, as
// a host meets it on its thread: a shut-down and going offline return within the short bound
// (about a second), whatever the server does; the read's thread, left waiting at the server,
// gets on by itself once the server answers: the client hears the end once and the device keeps
// nothing of the read. Control: the same with the server answering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostif/ident.h"
#include "hostif/shadow.h"
#include "hostif/symbol_access.h"
#include "online_symbol.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/wintime.h"
#include "testhost/device.h"
#include "testhost/progress_sink.h"
#include "testhost/read_var_callback.h"

namespace symbol_silent_server {

using online_symbol::kDirty;
using online_symbol::kOnline;

constexpr DWORD kPeriod = 100;
constexpr DWORD kWaitMs = 20000;
// The short bound of an end of jobs (a second) and slack for a loaded machine.
constexpr ULONGLONG kPromptMs = 2500;
constexpr const char* kVariable = "setpoint";
using testhost::isEndNotice;

// The server's removal of a job held until the scope ends (or release()).
class HeldRemoval {
 public:
  explicit HeldRemoval(testhost::CHostDevice& device) { device.holdNextCall("removeJob", m_entered.get(), m_release.get()); }
  ~HeldRemoval() { release(); }
  HeldRemoval(const HeldRemoval&) = delete;
  HeldRemoval& operator=(const HeldRemoval&) = delete;
  bool reached() const { return WaitForSingleObject(m_entered.get(), kWaitMs) == WAIT_OBJECT_0; }
  void release() const { SetEvent(m_release.get()); }

 private:
  UniqueHandle m_entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle m_release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

enum class Ending { shutDown, offline };

class SymbolSilentServer : public online_symbol::OnlineSymbol<IMC_SymbolExt> {
 protected:
  void SetUp() override {
    OnlineSymbol::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(reader->makeFreeThreaded(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&table)),
              S_OK);
    ASSERT_EQ(table->RegisterInterfaceInGlobal(reader->GetUnknown(), uuidof<IReadVarAsyncCallback>(), &handle), S_OK);
  }
  void TearDown() override {
    if (table != nullptr && handle != 0) EXPECT_EQ(table->RevokeInterfaceFromGlobal(handle), S_OK);
    table.Release();
    OnlineSymbol::TearDown();
  }

  // A running cyclic read; its job.
  DWORD startRead() {
    LPCSTR name = kVariable;
    DWORD job = 0;
    DWORD ret = kDirty;
    EXPECT_EQ(symbol->readAsynchByName(1, &name, kOnline, kPeriod, handle, &job, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    device->runCycle();
    EXPECT_TRUE(reader->waitForCallsDispatching(1, kWaitMs)) << "the read delivers nothing";
    return job;
  }
  // The host's end of the instance's jobs on its thread; its time.
  ULONGLONG end(Ending how) {
    const ULONGLONG before = GetTickCount64();
    if (how == Ending::shutDown) {
      CComPtr<IMC_PersistObject> persist = CComQIPtr<IMC_PersistObject>(ident);
      EXPECT_NE(persist, nullptr);
      if (persist) EXPECT_EQ(persist->shutDown(ESProtectProject), S_OK);
    } else {
      CComPtr<IMC_InternalIdent> internal = CComQIPtr<IMC_InternalIdent>(ident);
      CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
      DWORD ret = kDirty;
      EXPECT_NE(internal, nullptr);
      if (internal) EXPECT_EQ(internal->enableOnline(FALSE, ESProtectProject, sink, &ret), S_OK);
      EXPECT_EQ(ret, 0u);
    }
    return GetTickCount64() - before;
  }
  // Until the client heard the job's end, serving the host's apartment; then how often it heard
  // it, and that the device keeps nothing once the owner of its collection jobs has made the
  // removal the server answered.
  void expectEndedOnce(DWORD job) {
    const auto ends = [&] {
      size_t n = 0;
      for (const testhost::ReadVarCall& call : reader->calls()) n += call.handle == job && isEndNotice(call) ? 1 : 0;
      return n;
    };
    for (size_t seen = reader->calls().size(); ends() == 0 && reader->waitForCallsDispatching(seen + 1, kWaitMs);)
      seen = reader->calls().size();
    EXPECT_EQ(ends(), 1u) << "the read did not end once for its client";
    const ULONGLONG until = GetTickCount64() + kWaitMs;
    while (!device->cyclicJobs().empty() && GetTickCount64() < until) Sleep(5);
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_EQ(device->runCycle(), 0u);
  }
  void endWhileTheServerIs(Ending how, bool silent) {
    const DWORD job = startRead();
    ASSERT_NE(job, 0u);
    ULONGLONG took = 0;
    {
      HeldRemoval held(*device);
      if (!silent) held.release();
      took = end(how);
      EXPECT_TRUE(held.reached()) << "the removal never reached the server";
    }
    EXPECT_LT(took, kPromptMs) << "the host's call waited for the silent server";
    expectEndedOnce(job);
  }

  CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
  CComPtr<IGlobalInterfaceTable> table;
  DWORD handle = 0;
};

TEST_P(SymbolSilentServer, AShutDownWhileTheServerIsSilentReturnsWithinTheShortBound) {
  endWhileTheServerIs(Ending::shutDown, true);
}

TEST_P(SymbolSilentServer, GoingOfflineWhileTheServerIsSilentReturnsWithinTheShortBound) {
  endWhileTheServerIs(Ending::offline, true);
}

TEST_P(SymbolSilentServer, AShutDownWithTheServerAnsweringReturnsAndEndsTheReadOnce) {
  endWhileTheServerIs(Ending::shutDown, false);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolSilentServer, ::testing::Values(loaded_component::kComponentVersions[3]),
                         loaded_component::versionName);

}  // namespace symbol_silent_server
