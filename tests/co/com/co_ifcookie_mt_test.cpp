#include <gtest/gtest.h>

#include <thread>

#include "co/com/co_ifcookie.h"
#include "com_test_util.h"
#include "platform/atlwin.h"
#include "platform/sync.h"

namespace {

// The host's thread (an STA) registers its display; a worker fetches it through the holder and
// gets a proxy whose calls run on the host's thread while the host pumps.
TEST(IfHolderMtTest, WorkerFetchesAProxyThatCallsOnTheRegisteringThread) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  const SIZE_T baseCookies = PlatformGlobalInterfaceTableCount();
  CComObject<com_test::CDisplay>* display = com_test::makeDisplay();
  ASSERT_NE(display, nullptr);
  auto holder = std::make_shared<CCoIfHolderPtr<IMC_ErrorDisplay>>();
  ASSERT_TRUE(holder->setInterface(display));

  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  bool gotProxy = false;
  HRESULT callResult = E_FAIL;
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      CComPtr<IMC_ErrorDisplay> sp = holder->getInterface();
      gotProxy = sp && sp.p != static_cast<IMC_ErrorDisplay*>(display);
      if (sp) callResult = sp->showMsg(nullptr, 2, 0, nullptr);
    }
    CoUninitialize();
    SetEvent(done);
  });
  AtlWaitWithMessageLoop(done);  // serves the worker's call
  worker.join();
  CloseHandle(done);

  EXPECT_TRUE(gotProxy);
  EXPECT_EQ(callResult, S_OK);
  EXPECT_EQ(display->lastType, 2u);
  EXPECT_EQ(display->callThread, GetCurrentThreadId());
  holder.reset();  // the last holder revokes
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), baseCookies);
  display->Release();
  CoUninitialize();
}

// Replacing and fetching at once from several threads: every fetch gets one of the two
// objects or nothing, and every cookie is revoked in the end.
TEST(IfHolderMtTest, ConcurrentReplaceAndFetchRevokeEveryCookie) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  const SIZE_T baseCookies = PlatformGlobalInterfaceTableCount();
  CComObject<com_test::CDisplay>* a = com_test::makeDisplay();
  CComObject<com_test::CDisplay>* b = com_test::makeDisplay();
  {
    CCoIfHolder<IMC_ErrorDisplay> holder;
    std::atomic<bool> bad{false};
    std::thread setter([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int i = 0; i < 200; ++i) holder.setInterface(i % 3 == 2 ? nullptr : (i % 2 ? a : b));
      CoUninitialize();
    });
    std::thread getter([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int i = 0; i < 200; ++i) {
        CComPtr<IMC_ErrorDisplay> sp = holder.getInterface();
        if (sp && sp.p != static_cast<IMC_ErrorDisplay*>(a) && sp.p != static_cast<IMC_ErrorDisplay*>(b)) bad = true;
      }
      CoUninitialize();
    });
    setter.join();
    getter.join();
    EXPECT_FALSE(bad.load());
  }
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), baseCookies);
  a->Release();
  b->Release();
  CoUninitialize();
}

}  // namespace
