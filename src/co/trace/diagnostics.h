// The diagnostics report of every catch-all handler and the memory-check guard of host-called
// methods. Neither ever throws nor changes the outcome of the method that uses it.
//
// Method frame of a host-called method: open a TraceCtx; construct a CSmartFreeMemChecker on
// the object; zero the out-parameters and check the arguments; do the work inside guardCall,
// whose catch-all calls reportDiagnostics and traces "caught any unhandled exception" at
// level 4.
//
// Thread rules: all run on the calling thread and share no state.
#pragma once

#include <type_traits>

#include "co/trace/context_holder.h"
#include "co/trace/trace.h"
#include "hostif/memory_checker.h"
#include "platform/com_ptr.h"
#include "platform/makerlibs.h"

inline constexpr const char* kDiagnosticsLibraryName = "j6bt03ax.dll";

// Asks the host's diagnostics library for a report; returns at once when it is missing.
// The library is loaded on every call and never freed (the loader counts the loads).
void reportDiagnostics();

// What a catch-all at a COM boundary does with the exception it caught: asks for the
// diagnostics report, then traces "caught any unhandled exception" at TRACE_ERROR with `line`.
// Never throws.
void traceCaughtAny(TraceCtx& ctx, int line);

// Runs `body` so that no exception leaves a method that the host or another apartment calls:
// an exception is handled as traceCaughtAny does (with the line of the guard, which
// __builtin_LINE gives where std::source_location is missing: clang 14 on libstdc++) and the
// guard returns `onException` instead.
template <class F>
std::invoke_result_t<F&> guardCall(TraceCtx& ctx, std::type_identity_t<std::invoke_result_t<F&>> onException,
                                   F&& body, int line = __builtin_LINE()) {
  try {
    return body();
  } catch (...) {
    traceCaughtAny(ctx, line);
    return onException;
  }
}

// The same for a body without result.
template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
void guardCall(TraceCtx& ctx, F&& body, int line = __builtin_LINE()) {
  try {
    body();
  } catch (...) {
    traceCaughtAny(ctx, line);
  }
}

// Brackets a host-called method with the host's memory checker: checkMemory on entry,
// endCheckingFrame on exit. Objects that are not context holders, or have no context or no
// checker, make no checker calls.
class CSmartFreeMemChecker {
 public:
  explicit CSmartFreeMemChecker(const CContextHolder* holder);
  // Any business object: converted to its CContextHolder base at run time (null otherwise).
  template <class T>
    requires(!std::is_convertible_v<const T*, const CContextHolder*>)
  explicit CSmartFreeMemChecker(const T* object) : CSmartFreeMemChecker(asContextHolder(object)) {}
  // Inline: without a checker (a context that offers none) nothing is left to do.
  ~CSmartFreeMemChecker() {
    if (m_checker) endCheckingFrame();
  }
  CSmartFreeMemChecker(const CSmartFreeMemChecker&) = delete;
  CSmartFreeMemChecker& operator=(const CSmartFreeMemChecker&) = delete;

 private:
  void endCheckingFrame();
  template <class T>
  static const CContextHolder* asContextHolder(const T* object) {
    if constexpr (std::is_polymorphic_v<T>)
      return dynamic_cast<const CContextHolder*>(object);
    else
      return nullptr;
  }

  CComPtr<IMemoryChecker> m_checker;  // one reference held while the guard lives, released last
};
