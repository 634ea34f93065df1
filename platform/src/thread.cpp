#include "platform/thread.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "com_runtime_internal.h"
#include "kernel.h"
#include "module_internal.h"
#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/window.h"
#include "platform/wintime.h"

using platform::kernel::KernelLock;
using platform::kernel::ThreadObject;

namespace {

std::shared_ptr<ThreadObject> findThread(HANDLE handle) {
  auto thread = std::dynamic_pointer_cast<ThreadObject>(platform::kernel::findHandle(handle));
  if (!thread) SetLastError(ERROR_INVALID_HANDLE);
  return thread;
}

thread_local bool t_counted = false;

// REQUIRES kernelMutex.
void threadEnded() {
  --platform::kernel::liveThreadCount();
  platform::kernel::threadsChanged().notify_all();
}

// The thread's end as others see it: the handle signalled and the thread no longer counted.
// Built before anything else the thread keeps per thread, its destructor runs after theirs (a
// pool cache giving back its memory among them), so whoever waited for the thread - on its
// handle or for every thread - may then tear down what they use, as a thread handle is
// signalled only once the thread has ended.
struct ThreadEnd {
  bool armed = false;
  std::shared_ptr<ThreadObject> self;  // the thread's own reference, until its end
  unsigned result = 0;
  bool ran = false;
  ~ThreadEnd() {
    if (!armed) return;
    {
      KernelLock lock(platform::kernel::kernelMutex());
      signalEnd();
      threadEnded();
    }
    t_counted = false;
    platform::kernel::setCurrentThreadObject(nullptr);
    self.reset();
  }
  // REQUIRES kernelMutex.
  void signalEnd() {
    self->exited = true;
    if (!self->signalled) {
      self->signalled = true;
      self->exitCode = result;
      self->wakeWaiters();
    } else if (self->abandoned && ran) {
      --platform::kernel::strayThreadCount();
      platform::kernel::strayThreadsChanged().notify_all();
    }
  }
};
thread_local ThreadEnd t_threadEnd;

void* threadMain(void* param) {
  ThreadEnd& end = t_threadEnd;  // registered first: its destructor runs last
  end.armed = true;
  // The thread's own reference: the object outlives every handle while the code runs.
  end.self = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(param));
  delete static_cast<std::shared_ptr<ThreadObject>*>(param);
  ThreadObject* self = end.self.get();
  platform::kernel::setCurrentThreadObject(self);

  bool run = false;
  {
    KernelLock lock(platform::kernel::kernelMutex());
    self->threadId = GetCurrentThreadId();
    self->changed.notify_all();
    const bool held = self->suspendCount > 0;
    if (held) platform::kernel::holdSuspended(true);
    self->changed.wait(lock, [&] { return self->suspendCount == 0 || self->killedSuspended; });
    if (held) platform::kernel::holdSuspended(false);
    platform::kernel::stopHereIfExiting(lock);
    // Terminated while suspended: its code never runs, as on Windows. A thread resumed before
    // it was terminated runs even when it had not been scheduled yet.
    run = !self->killedSuspended;
    self->running = run;
  }

  t_counted = true;
  end.ran = run;
  end.result = run ? self->start(self->arg) : 0;

  // The apartment, the queue and the windows go before the thread-exit destructors: whoever
  // waited for the end finds the thread's apartment ended and its messaging gone.
  platform::com::endThreadApartment();
  platform::kernel::endThreadMessaging();
  // The module's code has returned, and what the apartment's end released ran: the module may
  // go now (its last reference unloads it on this thread).
  if (const HMODULE held = std::exchange(self->heldModule, nullptr)) FreeLibrary(held);
  return nullptr;  // the handle is signalled by t_threadEnd, after the exit destructors
}

std::uintptr_t beginThread(HMODULE held, unsigned stackSize, unsigned (*startAddress)(void*), void* argList,
                           unsigned initFlag, unsigned* threadId) {
  auto thread = std::make_shared<ThreadObject>();
  thread->start = startAddress;
  thread->arg = argList;
  thread->suspendCount = (initFlag & CREATE_SUSPENDED) ? 1 : 0;
  thread->heldModule = held;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  std::size_t defaultSize = 0;
  pthread_attr_getstacksize(&attr, &defaultSize);
  if (stackSize > defaultSize) pthread_attr_setstacksize(&attr, stackSize);

  auto* param = new std::shared_ptr<ThreadObject>(thread);
  {
    KernelLock lock(platform::kernel::kernelMutex());
    ++platform::kernel::liveThreadCount();
  }
  pthread_t pthread;
  const int rc = pthread_create(&pthread, &attr, threadMain, param);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    {
      KernelLock lock(platform::kernel::kernelMutex());
      threadEnded();
    }
    delete param;
    if (held) FreeLibrary(held);
    errno = rc;
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return 0;
  }
  {
    // The id is the thread's own GetCurrentThreadId, which only the thread can tell.
    KernelLock lock(platform::kernel::kernelMutex());
    thread->changed.wait(lock, [&] { return thread->threadId != 0; });
    if (threadId != nullptr) *threadId = thread->threadId;
  }
  return reinterpret_cast<std::uintptr_t>(platform::kernel::insertHandle(std::move(thread)));
}

bool validStart(unsigned (*startAddress)(void*)) {
  if (startAddress != nullptr) return true;
  errno = EINVAL;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

std::uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned (*startAddress)(void*), void* argList,
                              unsigned initFlag, unsigned* threadId) {
  return validStart(startAddress) ? beginThread(nullptr, stackSize, startAddress, argList, initFlag, threadId) : 0;
}

std::uintptr_t PlatformBeginThreadInModule(HMODULE module, unsigned stackSize, unsigned (*startAddress)(void*),
                                           void* argList, unsigned initFlag, unsigned* threadId) {
  if (!validStart(startAddress)) return 0;
  const HMODULE held = platform::detail::HoldModule(module) ? module : nullptr;
  return beginThread(held, stackSize, startAddress, argList, initFlag, threadId);
}

DWORD ResumeThread(HANDLE handle) {
  auto thread = findThread(handle);
  if (!thread) return 0xFFFFFFFFu;
  KernelLock lock(platform::kernel::kernelMutex());
  const DWORD previous = thread->suspendCount;
  if (previous > 0 && --thread->suspendCount == 0) thread->changed.notify_all();
  return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto thread = findThread(handle);
  if (!thread) return FALSE;
  KernelLock lock(platform::kernel::kernelMutex());
  *exitCode = thread->signalled ? thread->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
  auto thread = findThread(handle);
  if (!thread) return FALSE;
  KernelLock lock(platform::kernel::kernelMutex());
  if (thread->signalled) return TRUE;
  thread->abandoned = true;
  thread->signalled = true;
  thread->exitCode = exitCode;
  thread->wakeWaiters();
  if (thread->suspendCount > 0 && !thread->running) {
    thread->killedSuspended = true;
    thread->changed.notify_all();  // it wakes only to end without running its code
  } else {
    ++platform::kernel::strayThreadCount();  // running, or resumed and about to run
  }
  // Its message loop ends at the next retrieval; the queue otherwise stays as it is.
  if (auto* queue = platform::kernel::queueOfThread(thread->threadId)) {
    queue->quitFirst = true;
    queue->quitFirstCode = exitCode;
    queue->wakeWaiters();
  }
  return TRUE;
}

BOOL PlatformWaitForStrayThreads(DWORD milliseconds) {
  KernelLock lock(platform::kernel::kernelMutex());
  auto none = [] { return platform::kernel::strayThreadCount() == 0; };
  if (milliseconds == INFINITE) {
    platform::kernel::strayThreadsChanged().wait(lock, none);
    return TRUE;
  }
  return platform::kernel::strayThreadsChanged().wait_for(lock, std::chrono::milliseconds(milliseconds), none) ? TRUE
                                                                                                             : FALSE;
}

BOOL PlatformWaitForThreads(DWORD milliseconds) {
  const int self = t_counted ? 1 : 0;
  KernelLock lock(platform::kernel::kernelMutex());
  auto done = [&] { return platform::kernel::liveThreadCount() <= self; };
  if (milliseconds == INFINITE) {
    platform::kernel::threadsChanged().wait(lock, done);
    return TRUE;
  }
  return platform::kernel::threadsChanged().wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? TRUE
                                                                                                        : FALSE;
}
