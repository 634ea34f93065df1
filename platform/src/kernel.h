// Private to platform/: the kernel-object table behind HANDLE, the message queues and window
// table behind HWND, and the one wait loop that events, threads and message waits share.
//
// One process-wide mutex (kernelMutex) guards every object's state, every queue, both tables
// and every waiter list. Object state changes are rare and short next to the work of their
// users, and a single lock makes wait-all and "objects or input" waits atomic without a lock
// order. Nothing calls out to user code (window procedures, thread functions) under it.
//
// Other platform sources that add waitable objects (anything CloseHandle must accept) derive
// from KernelObject and register it with insertHandle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

namespace platform::kernel {

std::mutex& kernelMutex();
using KernelLock = std::unique_lock<std::mutex>;

// A thread blocked in a wait. Shared with whoever is about to wake it, so that a wake-up given
// after the lock is released never reaches a waiter that has gone; a stale one only makes a
// later wait of that thread test its objects once more.
struct Waiter {
  std::condition_variable cv;
};

// Wake-ups collected under kernelMutex and given when this goes, which must be after the lock
// is released: the woken thread then finds the lock free instead of waking only to wait for it.
class DeferredWakeups {
 public:
  DeferredWakeups() = default;
  ~DeferredWakeups() {
    for (const auto& w : waiters_) w->cv.notify_one();
  }
  DeferredWakeups(const DeferredWakeups&) = delete;
  DeferredWakeups& operator=(const DeferredWakeups&) = delete;
  void add(const std::shared_ptr<Waiter>& w) { waiters_.push_back(w); }

 private:
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

// Something whose change of state wakes waiters. REQUIRES kernelMutex for every member.
class Waitable {
 public:
  void addWaiter(const std::shared_ptr<Waiter>& w) { waiters_.push_back(w); }
  void removeWaiter(const Waiter* w);
  // Wakes the waiters at once, under the lock.
  void wakeWaiters();
  // Wakes them when `later` goes, after the lock: for the frequent changes (events, posts).
  void wakeWaitersLater(DeferredWakeups& later);

 private:
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

// A kernel object reachable through handles. The table holds one reference per handle;
// waiters hold their own while they wait, so closing a handle never frees an object under a
// waiting thread.
class KernelObject : public Waitable {
 public:
  virtual ~KernelObject() = default;
  // REQUIRES kernelMutex.
  virtual bool isSignalled() const = 0;
  // Called when a wait is satisfied by this object (auto-reset events reset here).
  // REQUIRES kernelMutex.
  virtual void acquire() {}
};

// A new handle for `object` (never a value used before). Takes the lock itself.
HANDLE insertHandle(std::shared_ptr<KernelObject> object);
// The object behind `handle`, or null (last error untouched). Takes the lock itself.
std::shared_ptr<KernelObject> findHandle(HANDLE handle);
// The same under the caller's lock, without a reference. REQUIRES kernelMutex.
KernelObject* findHandleLocked(HANDLE handle);
// Removes the handle; false when it was not open. Takes the lock itself.
bool removeHandle(HANDLE handle);
std::size_t handleCount();

// A thread started by _beginthreadex.
class ThreadObject final : public KernelObject {
 public:
  bool isSignalled() const override { return signalled; }

  unsigned (*start)(void*) = nullptr;
  void* arg = nullptr;
  DWORD threadId = 0;       // set by the thread itself before _beginthreadex returns
  DWORD suspendCount = 0;   // CREATE_SUSPENDED holds the thread before its start function
  bool signalled = false;   // the handle's state: the thread ended or was terminated
  bool abandoned = false;   // TerminateThread gave it up; its code may still run
  bool killedSuspended = false;  // terminated while still suspended: its code never runs
  bool running = false;     // its start function has been entered (never for a thread terminated while suspended)
  bool exited = false;      // the thread's own code has returned
  DWORD exitCode = 0;
  HMODULE heldModule = nullptr;  // the module it holds until its code has returned; its own

  std::condition_variable changed;  // threadId reported, resumed, abandoned
};

// The posted-message queue of one thread.
class MessageQueue final : public Waitable {
 public:
  DWORD threadId = 0;
  std::deque<MSG> posted;
  bool quitPending = false;  // PostQuitMessage: WM_QUIT once no posted message is left
  WPARAM quitCode = 0;
  bool quitFirst = false;    // TerminateThread: WM_QUIT before anything else
  WPARAM quitFirstCode = 0;

  // REQUIRES kernelMutex.
  bool hasInput(DWORD wakeMask) const;
};

// The calling thread's queue, created when `create` (null otherwise when it has none).
// REQUIRES kernelMutex.
MessageQueue* currentQueue(bool create);
// The queue of thread `threadId`, or null. REQUIRES kernelMutex.
MessageQueue* queueOfThread(DWORD threadId);

struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  ATOM atom = 0;
  unsigned windows = 0;  // live windows of this class
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD threadId = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  bool destroying = false;  // DestroyWindow is sending WM_DESTROY / WM_NCDESTROY
};

// REQUIRES kernelMutex for all of these.
std::vector<std::shared_ptr<WindowClass>>& windowClasses();
std::shared_ptr<Window> findWindow(HWND hwnd);
HWND insertWindow(std::shared_ptr<Window> window);
void eraseWindow(HWND hwnd);
// Forgets every window of `threadId` without messages, as the thread is gone.
void eraseWindowsOfThread(DWORD threadId);

// The one wait: until one (or, with waitAll, every) object is signalled, or - with `queue` -
// the queue has input of `wakeMask`, or the time-out passes. Returns WAIT_OBJECT_0 + index,
// WAIT_OBJECT_0 + objects.size() for input, or WAIT_TIMEOUT. REQUIRES lock holds kernelMutex.
DWORD waitLocked(KernelLock& lock, const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
                 DWORD milliseconds, MessageQueue* queue, DWORD wakeMask);

// Resolves handles for a wait; false (last error set) for a bad count or handle.
// REQUIRES kernelMutex, so that the wait that follows sees the same objects.
bool resolveHandles(DWORD count, const HANDLE* handles, bool waitAll, std::vector<std::shared_ptr<KernelObject>>& out);

// The ThreadObject of the calling thread when _beginthreadex started it, else null.
ThreadObject* currentThreadObject();
void setCurrentThreadObject(ThreadObject* thread);

// Ends the calling thread's messaging: its windows and its queue are gone.
void endThreadMessaging();

// Threads that TerminateThread gave up and whose code still runs. REQUIRES kernelMutex.
int& strayThreadCount();
std::condition_variable& strayThreadsChanged();

// Threads between _beginthreadex and the end of their thread-exit destructors, and the change
// signal of that count and of the stops below. REQUIRES kernelMutex.
int& liveThreadCount();
std::condition_variable& threadsChanged();

// Process exit. The exiting thread, before any static object is destroyed, stops every other
// thread as the process's end on Windows does: a thread that waits in the platform (or comes
// to wait) is stopped there for good, its handle signalled as that of an ended thread. The
// exiting thread goes on once every thread started by _beginthreadex is stopped, held
// suspended or ended, or after kExitStopWaitMs (a thread that never waits again is left).
inline constexpr DWORD kExitStopWaitMs = 5000;
void stopOtherThreadsForExit();
// Stops the calling thread for good when the process exits and it is not the exiting thread.
// REQUIRES lock holds kernelMutex.
void stopHereIfExiting(KernelLock& lock);
// A _beginthreadex thread held by CREATE_SUSPENDED before its function. REQUIRES kernelMutex.
void holdSuspended(bool held);

// A wait of the calling thread for `waiter`, which the process's exit interrupts to stop the
// thread. REQUIRES lock holds kernelMutex; the waiter is woken as usual otherwise.
class StoppableWait {
 public:
  StoppableWait(KernelLock& lock, std::shared_ptr<Waiter> waiter);
  ~StoppableWait();
  StoppableWait(const StoppableWait&) = delete;
  StoppableWait& operator=(const StoppableWait&) = delete;
  void wait() {
    waiter_->cv.wait(lock_);
    stopHereIfExiting(lock_);
  }
  bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    const bool timedOut = waiter_->cv.wait_until(lock_, deadline) == std::cv_status::timeout;
    stopHereIfExiting(lock_);
    return timedOut;
  }

 private:
  KernelLock& lock_;
  std::shared_ptr<Waiter> waiter_;
};

}  // namespace platform::kernel
