// Synchronisation: critical sections, events, waits on handles, handle duplication and
// closing, interlocked operations and Sleep. Every thread may call every function.
//
// Handles (HANDLE) index one process-wide table of kernel objects (events here, threads in
// thread.h); a handle value is never reused, so a stale handle fails with ERROR_INVALID_HANDLE
// instead of reaching another object. Closing a handle while another thread waits on it
// leaves that wait on the object. Differences from Windows:
// - Objects are unnamed and private to the process: CreateEventA with a name fails
//   (ERROR_NOT_SUPPORTED). Security attributes and access masks are accepted and ignored.
// - The only process handle is GetCurrentProcess(); waiting on it fails (WAIT_FAILED,
//   ERROR_INVALID_HANDLE) rather than blocking forever. It equals INVALID_HANDLE_VALUE, as on
//   Windows.
// - Waits are not alertable and there are no mutexes, so WAIT_ABANDONED never occurs.
// - An auto-reset event set while several threads wait releases exactly one of them, but not
//   necessarily the one that waited longest.
// See docs/platform/threads-and-messages.md.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/types.h"

// A recursive lock. The owner's thread id (GetCurrentThreadId) and the recursion count are
// readable from any thread at any time, e.g. to report who holds a lock: both are atomics,
// so reading them races with nothing. Only the owner writes them, with plain stores, so an
// uncontended enter and leave cost one locked instruction each. Not copyable, like the
// Windows record.
struct CRITICAL_SECTION {
  std::atomic<DWORD> OwningThread{0};  // 0 when free (Windows keeps the id in a HANDLE field)
  std::atomic<LONG> RecursionCount{0};
  ULONG_PTR SpinCount = 0;             // kept for the caller's reading; the spin is the platform's own
  std::atomic<int> LockWord{0};        // platform-private: 0 free, 1 held, 2 held with sleepers
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
// TRUE when the section was free or the caller owns it already (the count goes up).
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
// Leaving a section the caller does not own does nothing (Windows corrupts the section).
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

// Null on failure (last error set).
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Wait-any returns WAIT_OBJECT_0 + the lowest index signalled; wait-all returns
// WAIT_OBJECT_0 once every object is signalled at one moment, acquiring all together.
// A count of 0 or above MAXIMUM_WAIT_OBJECTS, or one object twice in a wait-all, fails with
// ERROR_INVALID_PARAMETER.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Closes any handle of the table (events, threads). The pseudo handle of the process closes
// as a no-op, as on Windows.
BOOL CloseHandle(HANDLE handle);

// The owner of one handle of the table: closes it when the holder goes or is reset. A null
// handle (a failed Create...) is held but never closed.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
HANDLE GetCurrentProcess();
// Both process handles must be GetCurrentProcess(). The new handle reaches the same object.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD desiredAccess,
                     BOOL inheritHandle, DWORD options);

// Sleep(0) yields; Sleep(INFINITE) never returns.
void Sleep(DWORD milliseconds);

// Sequentially consistent, on 32-bit words, as on Windows; each returns the new value except
// the exchanges, which return the old one.
inline LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // the value found
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

// Diagnostics of this platform: the number of open handles of the table (for leak checks).
SIZE_T PlatformOpenHandleCount();
