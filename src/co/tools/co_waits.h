// Waits that keep a thread's messages flowing: for threads that own windows (single-threaded
// apartments, the high-priority and callback threads), so that COM calls into the thread and
// posted window messages are served while the thread waits. Any thread may call them; they
// dispatch only the calling thread's own messages.
#pragma once

#include "platform/types.h"

// Waits for one handle, dispatching the caller's messages meanwhile; time-out in ms or
// INFINITE. 1 when the handle is signalled, 0 on time-out or failure (a wrapped tick
// counter counts as time-out).
int waitWithMessageLoop(HANDLE handle, DWORD timeoutMs);

// Waits for all handles, dispatching queued messages between slices of the time-out (200 ms
// at most). 0 when all are signalled, WAIT_TIMEOUT (258) otherwise (also when the wait
// itself fails, e.g. for an invalid handle).
DWORD waitForAllWithMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs);
