// The simulated host's objects under several threads: free-threaded objects called from two
// threads at once, and host objects of the host's thread reached through apartment proxies,
// whose calls all run on the host's thread.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "../platform/com_test_threads.h"
#include "platform/bstr.h"
#include "testhost/error_display.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

namespace {

using testhost::CRecordingErrorDisplay;
using testhost::CRecordingProgress;

constexpr int kCallsPerThread = 200;

CComPtr<IGlobalInterfaceTable> git() {
  CComPtr<IGlobalInterfaceTable> table;
  table.CoCreateInstance(CLSID_StdGlobalInterfaceTable);
  return table;
}

// Two worker threads (MTA) fetch the display and the sink from the table and call both at once.
void hammer(DWORD displayCookie, DWORD progressCookie) {
  auto worker = [&](SHORT base) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      CComPtr<IMC_ErrorDisplay> display;
      CComPtr<IMC_ProcessProgress> progress;
      ASSERT_EQ(git()->GetInterfaceFromGlobal(displayCookie, uuidof<IMC_ErrorDisplay>(),
                                              reinterpret_cast<void**>(&display)),
                S_OK);
      ASSERT_EQ(git()->GetInterfaceFromGlobal(progressCookie, uuidof<IMC_ProcessProgress>(),
                                              reinterpret_cast<void**>(&progress)),
                S_OK);
      BSTR text = SysAllocString(u"working");
      for (int i = 0; i < kCallsPerThread; ++i) {
        EXPECT_EQ(display->showMsg(text, 0, static_cast<DWORD>(i), nullptr), S_OK);
        EXPECT_EQ(progress->processProgress(static_cast<SHORT>(base + i % 50), text), S_OK);
        BOOL go = FALSE;
        EXPECT_EQ(progress->canContinue(&go), S_OK);
        EXPECT_EQ(go, TRUE);
      }
      SysFreeString(text);
    }
    CoUninitialize();
  };
  std::thread a(worker, SHORT{0});
  std::thread b(worker, SHORT{50});
  a.join();
  b.join();
}

TEST(TesthostThreads, DisplayAndSinkTakeCallsFromTwoThreads) {
  struct Case {
    const char* name;
    bool freeThreaded;  // otherwise the objects live on a host STA and calls come as proxies
  };
  const std::array<Case, 2> cases{{{"free-threaded objects", true}, {"host thread objects", false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comtest::ComThread host(COINIT_APARTMENTTHREADED);
    CComPtr<CRecordingErrorDisplay> display;
    CComPtr<CRecordingProgress> sink;
    DWORD displayCookie = 0;
    DWORD progressCookie = 0;
    host.run([&] {
      display = testhost::make<CRecordingErrorDisplay>();
      sink = testhost::make<CRecordingProgress>();
      if (c.freeThreaded) {
        ASSERT_EQ(display->makeFreeThreaded(), S_OK);
        ASSERT_EQ(sink->makeFreeThreaded(), S_OK);
      }
      ASSERT_EQ(git()->RegisterInterfaceInGlobal(static_cast<IMC_ErrorDisplay*>(display.p),
                                                 uuidof<IMC_ErrorDisplay>(), &displayCookie),
                S_OK);
      ASSERT_EQ(git()->RegisterInterfaceInGlobal(static_cast<IMC_ProcessProgress*>(sink.p),
                                                 uuidof<IMC_ProcessProgress>(), &progressCookie),
                S_OK);
    });
    // The host keeps pumping while the workers call (ComThread's message loop).
    hammer(displayCookie, progressCookie);

    const auto messages = display->messages();
    const auto reports = sink->progress();
    EXPECT_EQ(messages.size(), 2u * kCallsPerThread);
    EXPECT_EQ(reports.size(), 2u * kCallsPerThread);
    EXPECT_EQ(sink->canContinueCalls(), 2u * kCallsPerThread);
    std::size_t onHost = 0;
    for (const auto& m : messages) onHost += m.threadId == host.id() ? 1 : 0;
    for (const auto& r : reports) onHost += r.threadId == host.id() ? 1 : 0;
    EXPECT_EQ(onHost, c.freeThreaded ? 0u : messages.size() + reports.size());
    host.run([&] {
      EXPECT_EQ(git()->RevokeInterfaceFromGlobal(displayCookie), S_OK);
      EXPECT_EQ(git()->RevokeInterfaceFromGlobal(progressCookie), S_OK);
      display.Release();
      sink.Release();
    });
  }
}

}  // namespace
