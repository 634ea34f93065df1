/*
 * Brackets a measured scope with a BEGIN and an END trace record, as long as one module-wide flag,
 * read from the settings at load, is on. The constructor asks the flag once and leaves its answer
 * in the copied texts for the destructor.
 */
#include "co/settings/rtmm.h"

#include <atomic>
#include <cstring>

#include "co/settings/co_settings.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

namespace {

// Constant-initialised, so it already holds false before any dynamic initialiser runs, the one
// below included.
std::atomic<bool> g_rtmmActive{false};

const char* orEmpty(const char* s) { return s ? s : ""; }

// Null becomes a one-byte empty copy, so a started scope has a non-null m_id even without an id.
char* duplicate(const char* text) {
  const char* s = orEmpty(text);
  const std::size_t n = std::strlen(s) + 1;
  char* copy = new char[n];
  std::memcpy(copy, s, n);
  return copy;
}

// The module's static initialiser of the switch.
[[maybe_unused]] const bool g_rtmmSwitchRead = (readRtmmSwitch(), true);

}  // namespace

void readRtmmSwitch() {
  g_rtmmActive.store(false, std::memory_order_relaxed);
  DWORD value = 0;
  const bool on = CCoCorviaSettings::getValue(SETTINGS_ROOT_MACHINE, "rtmm\\active", value) == 0 && value == 1;
  g_rtmmActive.store(on, std::memory_order_relaxed);
}

bool RTMMTracer::isActive() { return g_rtmmActive.load(std::memory_order_relaxed); }

void RTMMTracer::trace(const char* phase, const char* id, const char* name) {
  TraceCtx ctx(__FILE__, "RTMMTracer::trace");
  ctx.setLevelAndLine(TRACE_RTMM, __LINE__);
  traceMsg(ctx, "RTMM+%s+%s+%s", orEmpty(id), orEmpty(phase), orEmpty(name));
}

RTMMTraceScope::RTMMTraceScope(const char* id, const char* name) {
  if (!RTMMTracer::isActive()) return;
  m_id = duplicate(id);
  // No destructor runs after a throwing constructor, so the first copy must be freed here.
  try {
    m_name = duplicate(name);
  } catch (...) {
    delete[] m_id;
    m_id = nullptr;
    throw;
  }
  RTMMTracer::trace("BEGIN", m_id, m_name);
}

RTMMTraceScope::~RTMMTraceScope() {
  try {
    // The copies, not the switch, say whether BEGIN was traced.
    if (m_id) RTMMTracer::trace("END", m_id, m_name);
  } catch (...) {
    reportDiagnostics();
  }
  delete[] m_id;
  delete[] m_name;
}
