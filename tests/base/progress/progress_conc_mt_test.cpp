// Entities report from several worker threads while the client lives in the host's
// single-threaded apartment: every call reaches the client on the host's thread, the overall
// percentage never falls, and the job ends with exactly one processFinished.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "../../platform/com_test_threads.h"
#include "base/progress/progress_impl.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

namespace {

using testhost::CRecordingProgress;

constexpr int kWorkers = 4;

// The entity pointer is borrowed, not counted: the test's entities array must keep the object
// alive until the worker has returned.
struct WorkerArg {
  IMC_ProcessProgress* entity;
  HANDLE go;
};

unsigned reportFromWorker(void* p) {
  auto* arg = static_cast<WorkerArg*>(p);
  // Holding the workers here until the event is set lets their reports overlap; otherwise an early
  // thread could be done before a later one starts.
  WaitForSingleObject(arg->go, INFINITE);
  for (SHORT percent = 10; percent <= 100; percent += 10) {
    arg->entity->processProgress(percent, nullptr);
    BOOL cont = FALSE;
    arg->entity->canContinue(&cont);
  }
  arg->entity->processFinished(0);
  return 0;
}

TEST(ProgressConcThreads, EntitiesOnWorkersReachTheClientOnTheHostThreadOnce) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    comtest::ComThread host(COINIT_APARTMENTTHREADED);
    CComPtr<CRecordingProgress> sink;
    std::unique_ptr<CProgressConcManager> manager;
    std::array<CComPtr<IMC_ProcessProgress>, kWorkers> entities;
    host.run([&] {
      sink = testhost::make<CRecordingProgress>();  // an object of the host's thread
      manager = std::make_unique<CProgressConcManager>(sink);
      for (auto& e : entities)
        CProgressEntityManager::createEntity(&e.p, manager->getConcentrator(), String("worker"), 1.0);
    });
    for (auto& e : entities) ASSERT_TRUE(e);

    // Manual reset, so that one SetEvent releases all four workers; an auto-reset event would let
    // a single one through and the wait below would never end.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::array<WorkerArg, kWorkers> args{};
    std::array<HANDLE, kWorkers> threads{};
    for (int i = 0; i < kWorkers; ++i) {
      // The worker reads args[i] by address, so the array must stay in place until the threads
      // have been waited for.
      args[i] = {entities[i], go};
      unsigned id = 0;
      threads[i] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &reportFromWorker, &args[i], 0, &id));
      ASSERT_NE(threads[i], nullptr);
    }
    SetEvent(go);
    EXPECT_EQ(WaitForMultipleObjects(kWorkers, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE h : threads) CloseHandle(h);
    CloseHandle(go);

    EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0});
    auto reports = sink->progress();
    ASSERT_FALSE(reports.empty());
    SHORT last = 0;
    // Equal neighbours pass, only a fall is an error.
    for (const auto& r : reports) {
      EXPECT_EQ(r.threadId, host.id());
      EXPECT_GE(r.percent, last);
      last = r.percent;
    }
    EXPECT_EQ(last, 100);

    // The objects go on the thread that made them, while its apartment still runs: entities before
    // the manager, the sink last.
    host.run([&] {
      for (auto& e : entities) e.Release();
      manager.reset();
      sink.Release();
    });
  }
  CoUninitialize();
}

}  // namespace
