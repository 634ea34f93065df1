// Threads: the runtime's _beginthreadex and the few thread calls the system makes on the
// handle it returns. The handle is a kernel-object handle (sync.h): it is signalled when the
// thread has ended, its thread-exit destructors included; it may be waited on, duplicated and
// closed; closing it does not affect the thread.
//
// Differences from Windows (docs/platform/threads-and-messages.md):
// - TerminateThread does not stop the thread; nothing on Linux can do that without leaving
//   its locks and memory in an undefined state. It gives the thread up: the handle is
//   signalled at once with the given exit code, the next message retrieval of the thread
//   yields WM_QUIT, and the thread's code runs on until it returns by itself, keeping valid
//   whatever it uses. A thread still held by CREATE_SUSPENDED never runs its function.
// - A stack size is a minimum: the default stack is used when it is larger.
// - Threads end only by returning from their function (there is no _endthreadex, nor
//   FreeLibraryAndExitThread): a library keeps its code mapped under its threads by starting
//   them with PlatformBeginThreadInModule.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "platform/types.h"

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr unsigned CREATE_SUSPENDED = 0x4;

// Starts `startAddress(argList)` on a new thread. Returns the thread handle (cast it to
// HANDLE), or 0 on failure with errno and the last error set. *threadId (when given)
// receives the id that GetCurrentThreadId returns on that thread.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*startAddress)(void*), void* argList,
                              unsigned initFlag, unsigned* threadId);

// _beginthreadex whose thread holds a reference to `module` from this call until its function
// has returned and its apartment and messaging have ended, so the module, whose code the thread
// runs, is not unloaded under it: a FreeLibrary of what seemed the last reference leaves it
// loaded, and the thread's own release then unloads it on that thread (its DllMain detach
// included). A library on Windows does this with a LoadLibrary of itself for the thread and
// FreeLibraryAndExitThread at its end, which this platform cannot offer. A module that
// LoadLibrary did not map (the executable, a linked library) is held by nothing.
std::uintptr_t PlatformBeginThreadInModule(HMODULE module, unsigned stackSize, unsigned (*startAddress)(void*),
                                           void* argList, unsigned initFlag, unsigned* threadId);

// Lowers the suspend count; returns the previous count, or 0xFFFFFFFF for a bad handle.
DWORD ResumeThread(HANDLE thread);

// STILL_ACTIVE while the thread runs; then its function's result, or the code given to
// TerminateThread.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// The stand-in described above. TRUE also for a thread that has ended already (its exit
// code stays).
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

// Diagnostics of this platform: waits until every thread given up by TerminateThread has
// really returned; FALSE when some still runs after `milliseconds`.
BOOL PlatformWaitForStrayThreads(DWORD milliseconds);

// Diagnostics of this platform: waits until every thread started by `_beginthreadex`, other
// than the caller, has ended, its thread-exit destructors included (auto-deleting thread objects go on
// after their owners stop waiting for them); FALSE when some still runs after `milliseconds`.
BOOL PlatformWaitForThreads(DWORD milliseconds);
