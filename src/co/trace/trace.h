// The one trace function of the framework and its client of the host's trace library.
//
// Every traced function keeps a TraceCtx on its stack (function name, source file, level and
// line of the next message) and writes through traceMsg. The trace library "j6wtrcax.dll" is
// bound on first use; it decides per level whether a message is wanted ("released"). When it
// is not, and the "silent-trace" setting is on, a short record without the arguments goes to
// its silent entry point. Nothing here ever fails its caller: without the library, or with an
// entry point missing, nothing is written.
//
// Thread rules: traceMsg runs on any thread without a lock; it writes only the caller's
// context and reads client fields that are fixed after construction. getTraceClient builds
// the main client exactly once per process.
#pragma once

#include <cstdarg>

#include "co/trace/module_loader.h"
#include "platform/hresult.h"
#include "platform/makerlibs.h"
#include "platform/types.h"

// Trace levels as the code uses them.
inline constexpr int TRACE_NOTE = 1;         // notes, lock waits
inline constexpr int TRACE_THREAD = 2;       // BEGIN/END threadProc
inline constexpr int TRACE_WARNING = 3;
inline constexpr int TRACE_ERROR = 4;        // failed calls, caught exceptions
inline constexpr int TRACE_RTMM = 5;         // run-time measurement
inline constexpr int TRACE_CTORDTOR = 6;
inline constexpr int TRACE_CTORDTOR_SWITCH = 7;  // asked of the ctor/dtor client only
inline constexpr int TRACE_LIFETIME = 8;

// The per-function trace context. The trace library reads the formatted header from `text`,
// so the layout is that of the plain record the library expects.
struct TraceCtx {
  static constexpr int kTextSize = 512;  // first member: the library reads the header here

  char text[kTextSize];
  int level;
  int line;
  const char* sourcePath;
  const char* functionName;

  // Only the first character is set: formatHeader writes the whole header before the library
  // reads it, and a dozen contexts are made per host call, so zeroing 512 bytes each would cost.
  TraceCtx(const char* source, const char* function)
      : level(-1), line(-1), sourcePath(source), functionName(function) {
    text[0] = '\0';
  }

  void setLevelAndLine(int lvl, int ln) {
    level = lvl;
    line = ln;
  }
};

// The entry points of the trace library and the tool library, and the silent record, are
// those of platform/makerlibs.h.
static_assert(TraceCtx::kTextSize == TRACE_CTX_TEXT_CHARS);

inline constexpr const char* kTraceLibraryName = "j6wtrcax.dll";
inline constexpr const char* kToolLibraryName = "j6toolax.dll";

// One binding of the trace library under a pair of trace ids. The process holds the main
// client (ids 1 and 10, getTraceClient) and the constructor/destructor client (1 and 23).
class TraceClient {
 public:
  // Binds through `loader`; stays unbound when the library or traceapi_Init2 is missing or
  // traceapi_Init2 fails. Reads the module name and the switches only when bound.
  TraceClient(DWORD componentId, DWORD subId, const ModuleLoader& loader = currentModuleLoader());
  // De-initialises the library and frees it once when it is loaded in the process.
  ~TraceClient();
  TraceClient(const TraceClient&) = delete;
  TraceClient& operator=(const TraceClient&) = delete;

  // True when bound, VTraceMsg2 and IsTraceReleased2 are present and the library wants
  // messages of `level`.
  bool isTraceReleased(int level) const;

  // Writes one message as traceMsg does, through this client.
  void traceV(TraceCtx& ctx, const char* format, va_list args) const;
  // The caller's message, then "GetLastError() returns "<system text>"".
  void traceLastErrorV(TraceCtx& ctx, DWORD lastError, const char* format, va_list args) const;

  bool isBound() const { return m_bound; }
  bool debugTrace() const { return m_debugTrace; }
  bool silentTrace() const { return m_silentTrace; }
  const char* moduleFileName() const { return m_moduleFileName; }
  DWORD componentId() const { return m_componentId; }
  DWORD subId() const { return m_subId; }

 private:
  void readModuleName();
  void readSettings();
  void formatHeader(TraceCtx& ctx) const;

  PFN_traceapi_Init2 m_init = nullptr;
  PFN_VTraceMsg2 m_vtraceMsg = nullptr;
  PFN_IsTraceReleased2 m_isTraceReleased = nullptr;
  PFN_traceapi_DeInit2 m_deinit = nullptr;
  PFN_traceapi_ProcessDetach m_processDetach = nullptr;
  PFN_TraceMsgSilent m_traceMsgSilent = nullptr;
  char m_moduleFileName[MAX_PATH] = {};
  DWORD m_componentId;
  DWORD m_subId;
  DWORD m_handle = 0;
  bool m_bound = false;
  bool m_debugTrace = false;
  bool m_silentTrace = false;
  const ModuleLoader& m_loader;
};

// The main client (ids 1 and 10), built on the first call.
const TraceClient& getTraceClient();

// Writes one message at ctx.level with ctx.line; printf-style format and arguments.
void traceMsg(TraceCtx& ctx, const char* format, ...);

// Writes one message at `level`, noting `line` (the caller's __LINE__) in the context.
template <class... Args>
void traceAt(TraceCtx& ctx, int level, int line, const char* format, Args... args) {
  ctx.setLevelAndLine(level, line);
  traceMsg(ctx, format, args...);
}

// The host methods' answer to a missing pointer argument: traces "error: NULL pointer argument"
// as an error at `line` and gives E_POINTER.
inline HRESULT traceNullArgument(TraceCtx& ctx, int line) {
  traceAt(ctx, TRACE_ERROR, line, "error: NULL pointer argument");
  return E_POINTER;
}

// Writes "<kind>(<name>): <message>" at `level` with `line`: the form in which business objects
// name themselves ("Type(T1): ...", "Obj(I1): ...").
void traceNamedV(TraceCtx& ctx, int level, int line, const char* kind, const char* name, const char* format,
                 va_list args);

// traceMsg followed by a second message with the system text of the calling thread's last
// Win32 error; for failed Win32 calls ("Failed to call LoadLibrary %s").
void traceLastWin32Error(TraceCtx& ctx, const char* format, ...);

// The "(%s)" text of a failed call's HRESULT: "S_OK" for 0, else the system text without its
// line end, else "IDispatch error #%d" (interface codes from 0x200) or "Unknown error 0x%0lX".
class HResultText {
 public:
  explicit HResultText(HRESULT hr);
  const char* c_str() const { return m_text; }

 private:
  char m_text[256];
};
