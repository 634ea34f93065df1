// Bounded stress of the concentrator's end: the waiter returns only once the client has the
// final report, and a client whose apartment ends mid-job leaves the bookkeeping intact.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "../../platform/com_test_threads.h"
#include "base/progress/progress_impl.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

namespace {

using testhost::CRecordingProgress;

// A job of one entity, made on the client's own (single-threaded) host thread.
struct Job {
  CComPtr<CRecordingProgress> sink;
  std::unique_ptr<CProgressConcManager> manager;
  CComPtr<IMC_ProcessProgress> entity;

  void make(comtest::ComThread& host) {
    host.run([&] {
      sink = testhost::make<CRecordingProgress>();
      manager = std::make_unique<CProgressConcManager>(sink);
      CProgressEntityManager::createEntity(&entity.p, manager->getConcentrator(), String("worker"), 1.0);
    });
  }
  CProgressConcentrator* conc() const { return manager->getConcentrator(); }
};

class ProgressStressTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ProgressStressTest, WaitForFinishedReturnsAfterTheClientHasTheReport) {
  comtest::ComThread host(COINIT_APARTMENTTHREADED);
  for (int round = 0; round < 200; ++round) {
    Job job;
    job.make(host);
    ASSERT_TRUE(job.entity);
    std::thread worker([entity = job.entity.p] { entity->processFinished(0); });
    EXPECT_EQ(job.conc()->waitForFinished(), 0u);
    EXPECT_EQ(job.sink->finishedResults(), std::vector<DWORD>{0}) << "round " << round;
    worker.join();
    host.run([&] {
      job.entity.Release();
      job.manager.reset();
      job.sink.Release();
    });
  }
}

// The host's apartment ends while a worker reports: every call answers S_OK or
// RPC_E_DISCONNECTED, and the entity still finishes for those who wait on it.
TEST_F(ProgressStressTest, EntitiesFinishWhenTheClientsApartmentHasEnded) {
  for (int round = 0; round < 50; ++round) {
    Job job;
    HRESULT lastProgress = S_OK;
    HRESULT finish = E_UNEXPECTED;
    {
      comtest::ComThread host(COINIT_APARTMENTTHREADED);
      job.make(host);
      ASSERT_TRUE(job.entity);
      std::thread worker([&, entity = job.entity.p] {
        for (SHORT percent = 1; percent < 100; ++percent) {
          const HRESULT hr = entity->processProgress(percent, nullptr);
          if (hr != S_OK) lastProgress = hr;
        }
        finish = entity->processFinished(0);
      });
      if (round % 2) Sleep(0);
      host.stop();  // leaves the apartment: the client is gone
      worker.join();
    }
    EXPECT_TRUE(lastProgress == S_OK || lastProgress == RPC_E_DISCONNECTED) << std::hex << lastProgress;
    EXPECT_TRUE(finish == S_OK || finish == RPC_E_DISCONNECTED) << std::hex << finish;
    EXPECT_TRUE(job.conc()->entityFinished(job.entity));
    EXPECT_EQ(job.conc()->waitForEntityReady(job.entity), 0u);
    EXPECT_EQ(job.entity->processProgress(50, nullptr), RPC_E_DISCONNECTED);
    job.entity.Release();
    job.manager.reset();
    job.sink.Release();
  }
}

}  // namespace
