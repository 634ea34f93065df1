// Thread tests run on loaded machines (two cores shared with builds and other tests): their
// threads get a start time-out that only a start that really hangs misses.
#pragma once

#include <cstdio>
#include <string>

#include "../settings/settings_test_env.h"
#include "co/com/co_thread.h"

namespace thread_test {

inline constexpr DWORD kLoadedMachineStartTimeOut = 60000;

// "CreateThreadTimeOut" in the test's own registry file, read at once: the process caches it,
// so a test that rewrites its registry later keeps this time-out.
inline void setStartTimeOut(settings_test::SettingsEnvironment& env, DWORD ms) {
  char value[64];
  std::snprintf(value, sizeof value, "\"CreateThreadTimeOut\"=dword:%08x\n", static_cast<unsigned>(ms));
  env.writeRegistry(std::string(settings_test::kMachineCorvia) + value);
  resetCachedSettings();
  CCoThread::resetThreadStartTimeOut();
  CCoThread::getThreadStartTimeOut();
}

}  // namespace thread_test
