// The shadow context object from several threads at once: it is of the multi-threaded model
// and is called on the caller's thread, so shared use must neither race nor lose calls.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/taskmem.h"
#include "shadow_context_probe.h"
#include "source_context_double.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

constexpr GUID kObj = platform::makeGuid("5D1E0C2B-7A44-4E10-8F3A-6B2C9D0E1F23");
// Sets both the latch count and the number of threads started. The two must agree: with fewer
// threads than the latch expects, the started ones would wait forever.
constexpr int kContextThreads = 6;
constexpr int kContextRounds = 200;

// Calls body once on each thread with its index, 0 to 5. The latch holds the threads back until
// the last has arrived, so their calls overlap instead of running one after another. It returns
// only after joining them, which lets body refer to the caller's locals.
template <class Body>
void runTogether(Body body) {
  std::latch start(kContextThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kContextThreads; ++t) {
    // The index is captured by copy because the loop goes on changing t. The latch and body are
    // captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(ShadowContextMtTest, SharedShadowForwardsEveryCallOfEveryThread) {
  CComObject<CSourceContextDouble>* raw = nullptr;
  ASSERT_EQ(CComObject<CSourceContextDouble>::CreateInstance(&raw), S_OK);
  CComPtr<CComObject<CSourceContextDouble>> source(raw);
  CComPtr<IMC_Context> shadow = makeShadowContext(source);
  // Threads only count mismatches here. The assertion runs once, on the test's own thread, after
  // all have been joined.
  std::atomic<int> wrong{0};

  runTogether([&](int) {
    for (int i = 0; i < kContextRounds; ++i) {
      // Each thread takes its own references, as callers on different threads do.
      ShadowItfs itfs(shadow);
      DWORD ret = 0;
      LONG value = 0;
      FILETIME time{};
      if (itfs.navigate->getObjClass(kObj, &value, &ret) != sourceAnswer(kSrcProjectNavigate, 9)) ++wrong;
      if (itfs.data->getLastModifyTimeByID(kObj, &time, &ret) != pmSlotAnswer(9)) ++wrong;
      if (itfs.data->setFlagsByID(kObj, PmStateFlags, 1, 1, &ret) != E_NOTIMPL) ++wrong;
      // The storage pointer may be null here: the call still succeeds and reports through ret. ret
      // is compared only once the call has returned S_OK.
      if (itfs.context->getObjectStorage(nullptr, &ret) != S_OK || ret != SHADOWCTX_RET_NO_STORAGE) ++wrong;
    }
  });

  EXPECT_EQ(wrong.load(), 0);
  // Of the four calls in a round, only getObjClass and getLastModifyTimeByID reach the source, so
  // 6 * 200 * 2 = 2400 are expected. A lower total means a lost call or a lost count, a higher one
  // a repeated or wrongly forwarded call.
  EXPECT_EQ(source->calls(), kContextThreads * kContextRounds * 2) << "forwarded calls only, each once";
}

TEST(ShadowContextMtTest, ThreadsReadTheProjectThroughTheirOwnShadows) {
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  testhost::ProjectObject object;
  object.name = "Heater_1";
  object.stateFlags = 0x5;
  project->setObject(kObj, object);
  CComPtr<IMC_Context> source = project->contextOf(kObj, false);
  CComPtr<IMC_Context> shared = makeShadowContext(source);
  std::atomic<int> wrong{0};

  // Threads 0, 2 and 4 use the shared shadow. Threads 1, 3 and 5 build one per round, 3 * 50 = 150
  // in all, so shadows are created and released over one source while others read through it.
  runTogether([&](int t) {
    for (int i = 0; i < kContextRounds / 4; ++i) {
      // Half the threads share one shadow; the others make and drop their own.
      CComPtr<IMC_Context> shadow = (t % 2 == 0) ? shared : makeShadowContext(source);
      CComPtr<IMC_ProjectNavigate> navigate = CComQIPtr<IMC_ProjectNavigate>(shadow);
      CComPtr<IMC_PmObjectData> data = CComQIPtr<IMC_PmObjectData>(shadow);
      LPSTR name = nullptr;
      // Starts at 1 so that the comparison with 0 shows the call really wrote its result.
      DWORD ret = 1;
      if (navigate->getObjectNameByID(kObj, &name, &ret) != S_OK || ret != 0 || name == nullptr ||
          std::string(name) != "Heater_1")
        ++wrong;
      // The caller owns the returned string and frees it each round. CoTaskMemFree accepts null,
      // so a failed call needs no separate path.
      CoTaskMemFree(name);
      DWORD flags = 0;
      if (data->getFlagsByID(kObj, PmStateFlags, &flags, &ret) != S_OK || flags != 0x5) ++wrong;
      if (data->setFlagsByID(kObj, PmStateFlags, 0xFF, 0, &ret) != E_NOTIMPL) ++wrong;
    }
  });

  EXPECT_EQ(wrong.load(), 0);
  testhost::ProjectObject now;
  ASSERT_TRUE(project->object(kObj, now));
  EXPECT_EQ(now.stateFlags, 0x5u);
}

}  // namespace
