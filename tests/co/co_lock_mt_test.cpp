#include <gtest/gtest.h>

#include <thread>

#include "trace/fake_trace_library.h"
#include "co/co_lock.h"
#include "platform/sync.h"

namespace {

const fake::InstallAsProcessLoader g_install;

// A second thread finds the section taken: two level-1 traces, the first naming both threads.
TEST(LockMtTest, WaiterTracesWhoItWaitsForAndWhenItContinues) {
  fake::state().reset();
  CCoCriticalSection cs;
  HANDLE attempted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE traced = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(attempted, nullptr);
  ASSERT_NE(traced, nullptr);
  {
    std::lock_guard lock(fake::state().mu);
    fake::state().recordEvent = traced;
  }
  cs.Lock();
  DWORD owner = GetCurrentThreadId();
  DWORD waiter = 0;
  std::thread t([&] {
    waiter = GetCurrentThreadId();
    SetEvent(attempted);  // set just before trying; the owner waits for the trace below
    CCoSynchronize lock(cs);
  });
  ASSERT_EQ(WaitForSingleObject(attempted, 10000), WAIT_OBJECT_0);
  // The waiter writes its first trace before blocking: the fake library signals it.
  ASSERT_EQ(WaitForSingleObject(traced, 10000), WAIT_OBJECT_0);
  cs.Unlock();
  t.join();
  CloseHandle(attempted);
  CloseHandle(traced);
  auto records = fake::state().takeRecords();
  ASSERT_EQ(records.size(), 2u);
  char first[128];
  std::snprintf(first, sizeof first, "thread 0x%X is waiting for thread 0x%X", waiter, owner);
  char second[128];
  std::snprintf(second, sizeof second, "thread 0x%X continued", waiter);
  EXPECT_EQ(records[0].message, first);
  EXPECT_EQ(records[1].message, second);
  EXPECT_EQ(records[0].level, TRACE_NOTE);
  EXPECT_EQ(records[1].level, TRACE_NOTE);
  EXPECT_NE(records[0].header.find("CCoCriticalSection::Lock [co/co_lock ("), std::string::npos);
}

}  // namespace
