// Threads of the tests that play a host with many clients: starting one, the process's global
// interface table, and the host's wait for its clients, which serves their calls meanwhile and
// ends the process when they deadlock.
// Called from the host's (the test's) thread; a started thread is the caller's to join.
#pragma once

#include <vector>

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"

namespace test_support {

// A thread running run(arg); a null handle when it could not be started.
[[nodiscard]] UniqueHandle startThread(unsigned (*run)(void*), void* arg);

// The process's global interface table (null when it cannot be had).
[[nodiscard]] CComPtr<IGlobalInterfaceTable> globalTable();

// Waits for every event while serving the calls made into this apartment; a run past
// `watchdogMs` in all has deadlocked and ends the process (its threads cannot be unwound).
void waitServingOrDie(const std::vector<HANDLE>& events, DWORD watchdogMs);

}  // namespace test_support
