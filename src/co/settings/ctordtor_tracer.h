// The constructor/destructor tracer: a member of the framework's type and instance classes
// that reports "CTOR <class> (0x<address>)" when it is built and "DTOR ..." when it goes,
// through the host's library "j6bt09ax.dll" (tuTraceCTORDTOR).
//
// Whether an object is traced is decided once, at its construction: the trace library is asked
// through a second trace client (ids 1 and 23, built on first use and kept to process exit)
// whether level 7 is released. Without the trace library, the ctor/dtor library or its entry
// point, nothing is written.
//
// Thread rules: each tracer belongs to its object; the second client is built once and then
// only read, so objects may be made and destroyed on any thread.
#pragma once

#include "base/str/string.h"
#include "co/trace/module_loader.h"
#include "platform/makerlibs.h"

inline constexpr const char* kCtorDtorLibraryName = "j6bt09ax.dll";

class TraceClient;

// The trace client of the ctor/dtor tracer (ids 1 and 23), built on the first call.
const TraceClient& getCtorDtorTraceClient();

class CCoCtorDtorTracer {
 public:
  explicit CCoCtorDtorTracer(const char* className);
  ~CCoCtorDtorTracer();
  CCoCtorDtorTracer(const CCoCtorDtorTracer&) = delete;
  CCoCtorDtorTracer& operator=(const CCoCtorDtorTracer&) = delete;

  // Hands "<event> <class> (0x<address of this tracer>)" (at most 255 characters) to the
  // library; nothing when its entry point is missing.
  void trace(const char* event);
  // True when the trace library wants level 7 of the second client.
  static bool isTraceOn();

 private:
  String m_className;
  PFN_tuTraceCTORDTOR m_traceFn = nullptr;
  HMODULE m_module = nullptr;
  const ModuleLoader* m_loader = nullptr;  // the loader that loaded m_module
};
