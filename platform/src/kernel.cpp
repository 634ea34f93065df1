/*
 * Holds the process-wide state behind an emulation of Win32 handles, message queues, windows and
 * waits, all in one Kernel guarded by one mutex. A wait runs in two steps: resolveHandles turns
 * handles into owning pointers, then waitLocked checks them, sleeps on a Waiter and checks again
 * after each wake-up. The handle functions, endThreadMessaging and stopOtherThreadsForExit lock
 * the non-recursive mutex themselves, except findHandleLocked, so a caller already holding it
 * would deadlock. The queue, window and wait functions don't lock, so their caller must hold it.
 * At process exit, threads that enter a wait are parked for good.
 */
#include "kernel.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

#include "platform/hresult.h"
#include "platform/sync.h"
#include "platform/wintime.h"

namespace platform::kernel {

namespace {

// Never destroyed: threads given up by TerminateThread may still use the tables while the
// process's static objects are being torn down.
struct Kernel {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> handles;
  // Handle values step by 4 (0x100, 0x104, 0x108) and removal doesn't give them back, so a stale
  // handle doesn't find a newer object.
  std::uintptr_t nextHandle = 0x100;
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
  std::map<std::uintptr_t, std::shared_ptr<Window>> windows;
  std::uintptr_t nextWindow = 0x20000;
  std::vector<std::shared_ptr<WindowClass>> classes;
  int strayThreads = 0;
  std::condition_variable strayChanged;
  int liveThreads = 0;
  int stoppedThreads = 0;  // _beginthreadex threads stopped by the process's exit
  int heldThreads = 0;     // _beginthreadex threads held suspended before their function
  std::condition_variable threadsChanged;
  // Raw pointers: each entry is kept alive by the StoppableWait that added it and takes it out
  // again.
  std::vector<Waiter*> activeWaits;  // every thread's current wait, for the exit to interrupt
  bool exiting = false;
  DWORD exitingThread = 0;
  std::condition_variable stopped;  // never notified: the wait of the stopped threads
};

Kernel& kernel() {
  static Kernel* k = new Kernel;
  return *k;
}

// Tears down the messaging of threads that _beginthreadex did not start (it does so itself).
struct ThreadMessaging {
  bool hasQueue = false;
  // Runs at thread exit and locks the kernel mutex. An earlier endThreadMessaging clears the flag,
  // which makes this a no-op.
  ~ThreadMessaging() {
    if (hasQueue) endThreadMessaging();
  }
};
thread_local ThreadMessaging t_messaging;
thread_local ThreadObject* t_threadObject = nullptr;

}  // namespace

std::mutex& kernelMutex() { return kernel().mutex; }

// Erases at most one entry and ignores a waiter that isn't there. A wait-any may list one object
// twice, and waitLocked then calls this twice for it.
void Waitable::removeWaiter(const Waiter* w) {
  auto it = std::find_if(waiters_.begin(), waiters_.end(), [w](const auto& p) { return p.get() == w; });
  if (it != waiters_.end()) waiters_.erase(it);
}

void Waitable::wakeWaiters() {
  for (const auto& w : waiters_) w->cv.notify_one();
}

void Waitable::wakeWaitersLater(DeferredWakeups& later) {
  for (const auto& w : waiters_) later.add(w);
}

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
  Kernel& k = kernel();
  std::lock_guard lock(k.mutex);
  const std::uintptr_t value = k.nextHandle;
  k.nextHandle += 4;
  k.handles.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> findHandle(HANDLE handle) {
  Kernel& k = kernel();
  std::lock_guard lock(k.mutex);
  auto it = k.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == k.handles.end() ? nullptr : it->second;
}

// The raw pointer is good only while the mutex stays held: removeHandle on another thread may drop
// the last reference.
KernelObject* findHandleLocked(HANDLE handle) {
  Kernel& k = kernel();
  auto it = k.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == k.handles.end() ? nullptr : it->second.get();
}

bool removeHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> last;  // released after the lock: a destructor may need it
  Kernel& k = kernel();
  std::lock_guard lock(k.mutex);
  auto it = k.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == k.handles.end()) return false;
  // Moved out first, so that the erase destroys only an empty pointer while the lock is held.
  last = std::move(it->second);
  k.handles.erase(it);
  return true;
}

std::size_t handleCount() {
  Kernel& k = kernel();
  std::lock_guard lock(k.mutex);
  return k.handles.size();
}

// Input means posted messages or a quit, so a mask with neither posted-message bit is never
// satisfied here, even when a quit is pending.
bool MessageQueue::hasInput(DWORD wakeMask) const {
  if ((wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) == 0) return false;
  return quitFirst || quitPending || !posted.empty();
}

// The map owns the queue and the caller gets a bare pointer. With `create` false, a thread that
// has no queue yet gets null.
MessageQueue* currentQueue(bool create) {
  Kernel& k = kernel();
  const DWORD tid = GetCurrentThreadId();
  auto it = k.queues.find(tid);
  if (it != k.queues.end()) return it->second.get();
  if (!create) return nullptr;
  auto queue = std::make_shared<MessageQueue>();
  queue->threadId = tid;
  // A thread given up before it made its queue must still leave its first message loop.
  if (t_threadObject != nullptr && t_threadObject->abandoned) {
    queue->quitFirst = true;
    queue->quitFirstCode = t_threadObject->exitCode;
  }
  // Only a thread without a ThreadObject is marked, so that its thread-local destructor erases its
  // queue and windows.
  if (t_threadObject == nullptr) t_messaging.hasQueue = true;
  MessageQueue* raw = queue.get();
  k.queues.emplace(tid, std::move(queue));
  return raw;
}

MessageQueue* queueOfThread(DWORD threadId) {
  Kernel& k = kernel();
  auto it = k.queues.find(threadId);
  return it == k.queues.end() ? nullptr : it->second.get();
}

std::vector<std::shared_ptr<WindowClass>>& windowClasses() { return kernel().classes; }

std::shared_ptr<Window> findWindow(HWND hwnd) {
  Kernel& k = kernel();
  auto it = k.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == k.windows.end() ? nullptr : it->second;
}

HWND insertWindow(std::shared_ptr<Window> window) {
  Kernel& k = kernel();
  const std::uintptr_t value = k.nextWindow;
  k.nextWindow += 2;
  window->hwnd = reinterpret_cast<HWND>(value);
  // Counts the live windows of a class. Both erase functions take the count back, so a window must
  // enter and leave the table through these functions.
  if (window->cls) ++window->cls->windows;
  k.windows.emplace(value, std::move(window));
  return reinterpret_cast<HWND>(value);
}

void eraseWindow(HWND hwnd) {
  Kernel& k = kernel();
  auto it = k.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == k.windows.end()) return;
  if (it->second->cls) --it->second->cls->windows;
  k.windows.erase(it);
}

void eraseWindowsOfThread(DWORD threadId) {
  Kernel& k = kernel();
  for (auto it = k.windows.begin(); it != k.windows.end();) {
    if (it->second->threadId == threadId) {
      if (it->second->cls) --it->second->cls->windows;
      it = k.windows.erase(it);
    } else {
      ++it;
    }
  }
}

void endThreadMessaging() {
  std::shared_ptr<MessageQueue> queue;  // dropped after the lock
  Kernel& k = kernel();
  std::lock_guard lock(k.mutex);
  const DWORD tid = GetCurrentThreadId();
  eraseWindowsOfThread(tid);
  auto it = k.queues.find(tid);
  if (it != k.queues.end()) {
    queue = std::move(it->second);
    k.queues.erase(it);
  }
  t_messaging.hasQueue = false;
}

ThreadObject* currentThreadObject() { return t_threadObject; }
void setCurrentThreadObject(ThreadObject* thread) { t_threadObject = thread; }

// These accessors return references into the shared state, so counts are to be read and changed
// with the mutex held.
int& strayThreadCount() { return kernel().strayThreads; }
std::condition_variable& strayThreadsChanged() { return kernel().strayChanged; }
int& liveThreadCount() { return kernel().liveThreads; }
std::condition_variable& threadsChanged() { return kernel().threadsChanged; }

void holdSuspended(bool held) {
  Kernel& k = kernel();
  k.heldThreads += held ? 1 : -1;
  // The count is part of the condition stopOtherThreadsForExit sleeps on, so a change must wake it
  // to look again.
  k.threadsChanged.notify_all();
}

// Returns at once unless another thread is ending the process; otherwise it never returns, and no
// destructor on this thread's stack runs. Only threads with a ThreadObject are counted as stopped.
void stopHereIfExiting(KernelLock& lock) {
  Kernel& k = kernel();
  if (!k.exiting || GetCurrentThreadId() == k.exitingThread) return;
  if (ThreadObject* self = t_threadObject) {
    // As a thread the process's end stopped: ended for whoever waits for it.
    if (!self->signalled) {
      self->signalled = true;
      self->wakeWaiters();
    }
    ++k.stoppedThreads;
    k.threadsChanged.notify_all();
  }
  // Waiting releases the mutex so that other threads can go on, and the loop absorbs spurious
  // wake-ups.
  for (;;) k.stopped.wait(lock);
}

void stopOtherThreadsForExit() {
  Kernel& k = kernel();
  KernelLock lock(k.mutex);
  k.exiting = true;
  k.exitingThread = GetCurrentThreadId();
  for (Waiter* w : k.activeWaits) w->cv.notify_all();
  const int self = t_threadObject != nullptr ? 1 : 0;
  // With 4 live threads including the caller, 3 others remain, so 2 stopped and 1 held suspended
  // end the wait. The time limit keeps a thread that never reaches a wait from blocking the exit,
  // which then goes ahead regardless.
  k.threadsChanged.wait_for(lock, std::chrono::milliseconds(kExitStopWaitMs), [&] {
    return k.liveThreads - self <= k.stoppedThreads + k.heldThreads;
  });
}

StoppableWait::StoppableWait(KernelLock& lock, std::shared_ptr<Waiter> waiter) : lock_(lock), waiter_(std::move(waiter)) {
  // Comes before the registration, so a thread parked here leaves no entry in activeWaits.
  stopHereIfExiting(lock_);
  kernel().activeWaits.push_back(waiter_.get());
}

// Must run with the mutex held, and relies on the constructor having added the entry: the result
// of the search isn't checked.
StoppableWait::~StoppableWait() {
  auto& waits = kernel().activeWaits;
  waits.erase(std::find(waits.begin(), waits.end(), waiter_.get()));
}

// On success `out` owns the objects, so closing a handle during the wait doesn't destroy them; on
// failure it is left empty. A count of 0 is accepted, even with null `handles`.
bool resolveHandles(DWORD count, const HANDLE* handles, bool waitAll, std::vector<std::shared_ptr<KernelObject>>& out) {
  out.clear();
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Kernel& k = kernel();
  for (DWORD i = 0; i < count; ++i) {
    auto it = k.handles.find(reinterpret_cast<std::uintptr_t>(handles[i]));
    if (it == k.handles.end()) {
      out.clear();
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // Acquiring one object twice in a wait-all has no meaning; Windows refuses it too.
    if (waitAll && std::find(out.begin(), out.end(), it->second) != out.end()) {
      out.clear();
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    out.push_back(it->second);
  }
  return true;
}

DWORD waitLocked(KernelLock& lock, const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
                 DWORD milliseconds, MessageQueue* queue, DWORD wakeMask) {
  const auto count = static_cast<DWORD>(objects.size());
  // Acquires and returns the result, or gives WAIT_FAILED as an internal "not yet" that waitLocked
  // never returns. With 3 objects, a signalled objects[1] gives WAIT_OBJECT_0 + 1, the lowest
  // signalled index winning, and queue input gives WAIT_OBJECT_0 + 3.
  auto satisfied = [&]() -> DWORD {
    // An empty wait-all must not count as done, which all_of over no objects would report. Nothing
    // is acquired until every object is signalled, so a partial match takes nothing.
    if (waitAll && count > 0) {
      if (std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o->isSignalled(); })) {
        for (const auto& o : objects) o->acquire();
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->isSignalled()) {
          objects[i]->acquire();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (queue != nullptr && queue->hasInput(wakeMask)) return WAIT_OBJECT_0 + count;
    return WAIT_FAILED;  // not yet
  };

  DWORD result = satisfied();
  // A zero timeout only polls: no waiter is registered.
  if (result != WAIT_FAILED || milliseconds == 0) return result == WAIT_FAILED ? WAIT_TIMEOUT : result;

  const auto waiter = std::make_shared<Waiter>();
  // One waiter is shared by all objects and the queue, so any of them can wake this thread. The
  // mutex has been held since the failed check, so no change made under it is missed.
  for (const auto& o : objects) o->addWaiter(waiter);
  if (queue != nullptr) queue->addWaiter(waiter);
  // Fixed once, so wake-ups that satisfy nothing don't lengthen the wait. It goes unused for
  // INFINITE.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  StoppableWait wait(lock, waiter);
  for (;;) {
    if (milliseconds == INFINITE) {
      wait.wait();
    } else if (wait.waitUntil(deadline)) {
      // A last check at the deadline, so an object signalled just in time counts as success
      // instead of a timeout.
      result = satisfied();
      if (result == WAIT_FAILED) result = WAIT_TIMEOUT;
      break;
    }
    // A wake-up is only a hint: another thread may have acquired the object first, and then the
    // loop sleeps again.
    result = satisfied();
    if (result != WAIT_FAILED) break;
  }
  for (const auto& o : objects) o->removeWaiter(waiter.get());
  if (queue != nullptr) queue->removeWaiter(waiter.get());
  return result;
}

}  // namespace platform::kernel
