/*
 * Reports an object's construction and destruction to a function in a trace library, which each
 * tracer loads for itself and frees at the end.
 */
#include "co/settings/ctordtor_tracer.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "co/trace/trace.h"

const TraceClient& getCtorDtorTraceClient() {
  // Built on first use, so tracers in static initialisers can use it too.
  static const TraceClient client(1, 23);
  return client;
}

CCoCtorDtorTracer::CCoCtorDtorTracer(const char* className) : m_className(className ? className : "") {
  if (!isTraceOn()) return;
  const ModuleLoader& loader = currentModuleLoader();
  m_module = loader.loadLibrary(kCtorDtorLibraryName);
  if (!m_module) return;
  m_loader = &loader;
  m_traceFn = findProc<PFN_tuTraceCTORDTOR>(loader, m_module, "tuTraceCTORDTOR");
  trace("CTOR");
}

CCoCtorDtorTracer::~CCoCtorDtorTracer() {
  // The loaded module decides here, not the switch, so turning tracing off meanwhile does not
  // leave the library loaded.
  if (!m_module) return;
  trace("DTOR");
  m_loader->freeLibrary(m_module);
}

bool CCoCtorDtorTracer::isTraceOn() { return getCtorDtorTraceClient().isTraceReleased(TRACE_CTORDTOR_SWITCH); }

void CCoCtorDtorTracer::trace(const char* event) {
  // A library without the function stays silent but is still freed.
  if (!m_traceFn) return;
  // The address as the host's "%p" writes it: upper-case hex, padded to the pointer's width.
  char text[256];
  // The width is two digits per byte, 16 for 8-byte pointers.
  std::snprintf(text, sizeof text, "%s %s (0x%0*" PRIXPTR ")", event ? event : "", m_className.chars(),
                static_cast<int>(2 * sizeof(void*)), reinterpret_cast<std::uintptr_t>(this));
  m_traceFn(text);
}
