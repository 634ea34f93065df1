// Locks of the framework: CCoCriticalSection, a recursive critical section whose lock traces
// (level 1) when a thread has to wait and for whom; CCoSynchronize, the scoped lock on it or
// on a plain critical section; CCoScopeGuard, which runs a stored callable when its scope is
// left without being dismissed.
//
// An uncontended lock costs one TryEnterCriticalSection and writes no trace. Waits never time
// out: in a lock cycle the traces "thread 0x%X is waiting for thread 0x%X" are the record of
// who waits for whom. Lock order across objects is the users' business.
#pragma once

#include <functional>
#include <mutex>

#include "platform/compiler.h"
#include "platform/sync.h"

class CCoCriticalSection {
 public:
  CCoCriticalSection() { InitializeCriticalSection(&m_cs); }
  ~CCoCriticalSection() { DeleteCriticalSection(&m_cs); }
  CCoCriticalSection(const CCoCriticalSection&) = delete;
  CCoCriticalSection& operator=(const CCoCriticalSection&) = delete;

  // Enters the section; when another thread holds it, traces the wait and its end.
  void Lock();
  void Unlock() { LeaveCriticalSection(&m_cs); }
  LPCRITICAL_SECTION get() { return &m_cs; }

 private:
  CRITICAL_SECTION m_cs;
};

// Holds a critical section for its scope. There is no early release.
class CCoSynchronize {
 public:
  // A null section neither locks nor unlocks.
  explicit CCoSynchronize(LPCRITICAL_SECTION cs);
  explicit CCoSynchronize(CCoCriticalSection& cs);
  ~CCoSynchronize();
  CCoSynchronize(const CCoSynchronize&) = delete;
  CCoSynchronize& operator=(const CCoSynchronize&) = delete;

 private:
  LPCRITICAL_SECTION m_cs;
};

// A non-recursive mutex the thread-safety analysis knows; BasicLockable, so that a
// std::condition_variable_any can wait on it.
class QVX_CAPABILITY("mutex") CCoMutex {
 public:
  CCoMutex() = default;
  CCoMutex(const CCoMutex&) = delete;
  CCoMutex& operator=(const CCoMutex&) = delete;

  void lock() QVX_ACQUIRE() { m_mutex.lock(); }
  void unlock() QVX_RELEASE() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

// Holds a CCoMutex for its scope.
class QVX_SCOPED_CAPABILITY CCoMutexLock {
 public:
  explicit CCoMutexLock(CCoMutex& mutex) QVX_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~CCoMutexLock() QVX_RELEASE() { m_mutex.unlock(); }
  CCoMutexLock(const CCoMutexLock&) = delete;
  CCoMutexLock& operator=(const CCoMutexLock&) = delete;

 private:
  CCoMutex& m_mutex;
};

// Runs the callable at scope exit unless dismissed. An exception from the callable (or an
// empty callable) ends in the diagnostics report; the destructor always returns normally.
class CCoScopeGuard {
 public:
  explicit CCoScopeGuard(std::function<void()> fn) : m_fn(std::move(fn)) {}
  ~CCoScopeGuard();
  CCoScopeGuard(const CCoScopeGuard&) = delete;
  CCoScopeGuard& operator=(const CCoScopeGuard&) = delete;

  // Called once the guarded operation has succeeded.
  void dismiss() { m_dismissed = true; }

 private:
  std::function<void()> m_fn;
  bool m_dismissed = false;
};
