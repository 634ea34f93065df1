// A library made of the framework's threads is not unloaded while one of them runs: the host
// lets the library go (its last FreeLibrary) while a thread of it waits, and the library stays
// mapped until that thread has left its code; then it goes. Control: without a running thread
// the last FreeLibrary unloads it at once.
#include <gtest/gtest.h>

#include <string>

#include "platform/module.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "threadmodule.h"

namespace {

constexpr DWORD kWaitMs = 20000;

const std::string kModulePath = std::string(QVX_STANDIN_LIBRARY_DIR) + "/" + kThreadModuleFile;

bool loaded() { return GetModuleHandleA(kThreadModuleName) != nullptr; }

TEST(CoThreadModule, TheLibraryStaysLoadedUntilItsRunningThreadHasEnded) {
  struct Case {
    const char* name;
    bool threadRuns;
  };
  const Case cases[] = {{"no thread runs (control)", false}, {"a thread of it runs", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(loaded());
    HMODULE module = LoadLibraryA(kModulePath.c_str());
    ASSERT_NE(module, nullptr) << PlatformLastLoadError();
    const auto start = reinterpret_cast<StartWaitingThreadFn>(GetProcAddress(module, kStartWaitingThread));
    ASSERT_NE(start, nullptr);
    UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (c.threadRuns) { ASSERT_TRUE(start(release.get())); }

    ASSERT_TRUE(FreeLibrary(module));
    if (!c.threadRuns) {
      EXPECT_FALSE(loaded());
      continue;
    }
    // Unmapped now, the thread would return into nothing once released: the test stops here.
    ASSERT_TRUE(loaded()) << "the library went while its thread runs";
    SetEvent(release.get());
    ASSERT_TRUE(PlatformWaitForThreads(kWaitMs));
    EXPECT_FALSE(loaded()) << "the library stayed after its thread ended";
  }
}

}  // namespace
