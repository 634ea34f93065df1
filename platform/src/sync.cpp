/*
 * Provides critical sections, events, waits, handle calls and sleeping in the Win32 style. A
 * critical section lives wholly in the caller's structure: an atomic word arbitrates between
 * threads, while the owner's id and a depth count let the owner enter again. Events are kernel
 * objects reached through handles, and their state is read and changed under the kernel mutex. The
 * waits resolve their handles under that mutex and pass the held lock on to the kernel's wait.
 */
#include "platform/sync.h"

#include <chrono>
#include <thread>

#include "kernel.h"
#include "platform/hresult.h"
#include "platform/wintime.h"

using platform::kernel::KernelLock;
using platform::kernel::KernelObject;

namespace {

class Event final : public KernelObject {
 public:
  // The state needs no atomic: SetEvent and ResetEvent change it with the kernel mutex held.
  Event(bool manualReset, bool initialState) : manualReset_(manualReset), state_(initialState) {}
  bool isSignalled() const override { return state_; }
  // Uses up the signal of an auto-reset event; a manual-reset event stays signalled until reset.
  void acquire() override {
    if (!manualReset_) state_ = false;
  }
  // Sets are not counted: setting an event that is already signalled leaves one signal.
  void set(platform::kernel::DeferredWakeups& wakeups) {
    state_ = true;
    wakeWaitersLater(wakeups);
  }
  void reset() { state_ = false; }

 private:
  const bool manualReset_;
  bool state_;
};

// REQUIRES kernelMutex: the event is used under the same lock that found it.
Event* findEventLocked(HANDLE handle) {
  // The cast also yields null for a handle to another kind of object, so that fails like an
  // unknown handle.
  auto* event = dynamic_cast<Event*>(platform::kernel::findHandleLocked(handle));
  if (event == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  cs->OwningThread.store(0, std::memory_order_relaxed);
  cs->RecursionCount.store(0, std::memory_order_relaxed);
  cs->SpinCount = 0;
  cs->LockWord.store(0, std::memory_order_relaxed);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  InitializeCriticalSection(cs);
  // Stored after the initialisation, which sets the count to 0.
  cs->SpinCount = spinCount;
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION) {}

namespace {
// Lock word states.
constexpr int kFree = 0;
constexpr int kHeld = 1;
// Means that there may be sleepers; at worst it costs a needless notify.
constexpr int kHeldWithSleepers = 2;

constexpr int kEnterSpins = 200;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The acquire order pairs with the release in LeaveCriticalSection, so the new owner sees what the
// last one wrote.
bool tryTake(LPCRITICAL_SECTION cs) {
  int expected = kFree;
  return cs->LockWord.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
}

// Sections guard short stretches (pool refills): spin briefly, watching the word with plain
// loads so waiting threads do not bounce its cache line, then sleep in the kernel. A thread
// that sleeps marks the word so the owner knows to wake one on leaving.
void takeContended(LPCRITICAL_SECTION cs) {
  for (int spin = 0; spin < kEnterSpins; ++spin) {
    cpuRelax();
    if (cs->LockWord.load(std::memory_order_relaxed) == kFree && tryTake(cs)) return;
  }
  // The thread takes the lock with the sleepers mark even if it never slept, because others may
  // still be asleep. Taking it as kHeld would lose the mark, and the next leave would wake nobody.
  while (cs->LockWord.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree)
    cs->LockWord.wait(kHeldWithSleepers, std::memory_order_relaxed);
}

// The owner alone reads and writes the count, so no read-modify-write is needed.
void setOwner(LPCRITICAL_SECTION cs, DWORD self) {
  cs->OwningThread.store(self, std::memory_order_relaxed);
  cs->RecursionCount.store(1, std::memory_order_relaxed);
}

// Only for the thread that already owns the section; the lock word stays as it is.
void enterAgain(LPCRITICAL_SECTION cs) {
  cs->RecursionCount.store(cs->RecursionCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
}  // namespace

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  const DWORD self = GetCurrentThreadId();
  // Only the owner itself can have stored its own id, so this read needs no ordering.
  if (cs->OwningThread.load(std::memory_order_relaxed) == self) {
    enterAgain(cs);
    return;
  }
  if (!tryTake(cs)) takeContended(cs);
  setOwner(cs, self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  const DWORD self = GetCurrentThreadId();
  if (cs->OwningThread.load(std::memory_order_relaxed) == self) {
    enterAgain(cs);
    return TRUE;
  }
  // One attempt without spinning or sleeping; the strong exchange does not fail spuriously, so
  // FALSE means the section was held.
  if (!tryTake(cs)) return FALSE;
  setOwner(cs, self);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs->OwningThread.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
  const LONG depth = cs->RecursionCount.load(std::memory_order_relaxed);
  cs->RecursionCount.store(depth - 1, std::memory_order_relaxed);
  // Entered twice, the depth is 2: the first leave stores 1 and returns here, the second stores 0
  // and frees the lock.
  if (depth > 1) return;
  // The owner must be cleared before the word is freed; afterwards this store could wipe out the
  // id of the next owner.
  cs->OwningThread.store(0, std::memory_order_relaxed);
  if (cs->LockWord.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) cs->LockWord.notify_one();
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  // Events are unnamed only, so a name is refused rather than ignored.
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return platform::kernel::insertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
  // Declared before the lock because locals are destroyed in reverse order.
  platform::kernel::DeferredWakeups wakeups;  // given after the lock below is released
  std::lock_guard lock(platform::kernel::kernelMutex());
  Event* e = findEventLocked(event);
  if (e == nullptr) return FALSE;
  e->set(wakeups);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::lock_guard lock(platform::kernel::kernelMutex());
  Event* e = findEventLocked(event);
  if (e == nullptr) return FALSE;
  e->reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Shared references keep the objects alive during the wait even if another thread closes their
  // handles.
  std::vector<std::shared_ptr<KernelObject>> objects;
  KernelLock lock(platform::kernel::kernelMutex());
  if (!platform::kernel::resolveHandles(count, handles, waitAll != FALSE, objects)) return WAIT_FAILED;
  return platform::kernel::waitLocked(lock, objects, waitAll != FALSE, milliseconds, nullptr, 0);
}

BOOL CloseHandle(HANDLE handle) {
  // The pseudo-handle has no table entry, so closing it succeeds without doing anything.
  if (handle == GetCurrentProcess()) return TRUE;
  if (!platform::kernel::removeHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

// The new handle refers to the same object, not to a copy of it. The access and inheritance
// arguments are ignored.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD, BOOL,
                     DWORD options) {
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = platform::kernel::findHandle(source);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = platform::kernel::insertHandle(std::move(object));
  // The source goes only after the new handle holds the object, so the object outlives the switch.
  if (options & DUPLICATE_CLOSE_SOURCE) platform::kernel::removeHandle(source);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  // INFINITE must not be taken as a number of milliseconds, which would end after about 49.7 days.
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SIZE_T PlatformOpenHandleCount() { return platform::kernel::handleCount(); }
