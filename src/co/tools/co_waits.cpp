/*
 * Alternates between blocking on handles and draining the calling thread's message queue: the
 * single-handle wait is itself woken by new input, while the wait for all handles polls in slices.
 */
#include "co/tools/co_waits.h"

#include "platform/sync.h"
#include "platform/window.h"
#include "platform/wintime.h"

namespace {

constexpr DWORD kMaxSlice = 200;

// Dispatches queued messages; stops early (true) once `handle` is signalled, when given.
bool dispatchQueued(HANDLE handle) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    // Tested after each message, so a steady stream of messages cannot hide the signal. This zero
    // wait consumes an auto-reset event, so a true result must end the caller's wait.
    if (handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return true;
  }
  return false;
}

}  // namespace

int waitWithMessageLoop(HANDLE handle, DWORD timeoutMs) {
  const DWORD deadline = GetTickCount() + timeoutMs;
  for (;;) {
    DWORD wait = INFINITE;
    if (timeoutMs != INFINITE) {
      // The signed difference survives a tick wrap: 10 ms past the deadline gives -10, which ends
      // the wait.
      const LONG remaining = static_cast<LONG>(deadline - GetTickCount());
      if (remaining < 0 || static_cast<DWORD>(remaining) > timeoutMs) return 0;
      wait = static_cast<DWORD>(remaining);
    }
    const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, wait, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) return 1;
    if (result != WAIT_OBJECT_0 + 1) return 0;
    if (dispatchQueued(handle)) return 1;
  }
}

DWORD waitForAllWithMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs) {
  const DWORD slice = timeoutMs >= kMaxSlice ? kMaxSlice : timeoutMs;
  const DWORD start = GetTickCount();
  for (;;) {
    dispatchQueued(nullptr);
    const DWORD result = WaitForMultipleObjects(count, handles, TRUE, slice);
    if (result == WAIT_OBJECT_0) return 0;
    // A failing wait fails again at once: looping would spin until the time-out (forever
    // for INFINITE).
    if (result == WAIT_FAILED) return WAIT_TIMEOUT;
    // Unsigned subtraction also holds across a wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
    if (GetTickCount() - start >= timeoutMs) return WAIT_TIMEOUT;
  }
}
