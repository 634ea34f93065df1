#include "co/co_lock.h"

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/wintime.h"

namespace {

// Enters `cs`, tracing the wait when another thread holds it.
void enterTraced(LPCRITICAL_SECTION cs, const char* functionName) {
  if (!cs) return;
  if (TryEnterCriticalSection(cs)) return;
  TraceCtx ctx("co/co_lock", functionName);
  // The owner is read without synchronisation with the section; it serves the trace only.
  ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
  traceMsg(ctx, "thread 0x%X is waiting for thread 0x%X", static_cast<unsigned>(GetCurrentThreadId()),
           static_cast<unsigned>(cs->OwningThread.load(std::memory_order_relaxed)));
  EnterCriticalSection(cs);
  ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
  traceMsg(ctx, "thread 0x%X continued", static_cast<unsigned>(GetCurrentThreadId()));
}

}  // namespace

void CCoCriticalSection::Lock() { enterTraced(&m_cs, "CCoCriticalSection::Lock"); }

CCoSynchronize::CCoSynchronize(LPCRITICAL_SECTION cs) : m_cs(cs) {
  enterTraced(m_cs, "CCoSynchronize::CCoSynchronize(LPCRITICAL_SECTION)");
}

CCoSynchronize::CCoSynchronize(CCoCriticalSection& cs) : m_cs(cs.get()) { cs.Lock(); }

CCoSynchronize::~CCoSynchronize() {
  if (m_cs) LeaveCriticalSection(m_cs);
}

CCoScopeGuard::~CCoScopeGuard() {
  if (!m_dismissed) {
    try {
      m_fn();  // an empty callable throws std::bad_function_call
    } catch (...) {
      reportDiagnostics();
    }
  }
  try {
    m_fn = nullptr;
  } catch (...) {
  }
}
