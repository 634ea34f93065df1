/*
 * Binds the trace library at run time and sends it messages as a header, a format and an argument
 * list. The free functions capture the variable arguments and hand them to the one main client,
 * which asks the library whether the level is wanted before it formats anything. Binding must come
 * first: the constructor fills the entry points and switches, and the const trace methods only
 * read them. Exceptions thrown while binding or tracing through a client stop inside its methods.
 */
#include "co/trace/trace.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/wintime.h"

namespace {

constexpr int kToolLocation = 18;
constexpr int kToolBase = 1;

// Copies the start of `src` into a fixed field, cut to fit and terminated.
template <std::size_t N>
void copyCut(char (&dst)[N], const char* src) {
  // A null source counts as empty text. With N = 4, "abcdef" is cut to three characters and stored
  // as "abc" plus the terminator.
  std::size_t n = src ? std::strlen(src) : 0;
  if (n > N - 1) n = N - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Printing a null pointer with "%s" is undefined, so header fields pass through here first.
const char* orEmpty(const char* s) { return s ? s : ""; }

// The platform has no debugger output channel; the standard error stream stands in for it.
void debugOutput(const char* text) { std::fputs(text, stderr); }

// Reads one DWORD setting through the tool library; false when the read fails.
bool readSetting(PFN_J6TL_SettingGetValue get, const std::string& key, DWORD& value) {
  std::u16string wide(key.begin(), key.end());  // keys are plain ASCII
  DWORD v = 0;
  // The tool library reports success as 0. On failure `value` keeps its old content, so callers
  // must test the result before using it.
  if (get(kToolLocation, kToolBase, wide.c_str(), &v) != 0) return false;
  value = v;
  return true;
}

}  // namespace

TraceClient::TraceClient(DWORD componentId, DWORD subId, const ModuleLoader& loader)
    : m_componentId(componentId), m_subId(subId), m_loader(loader) {
  try {
    HMODULE lib = m_loader.loadLibrary(kTraceLibraryName);
    if (!lib) return;
    m_init = findProc<PFN_traceapi_Init2>(m_loader, lib, "traceapi_Init2");
    // Init2 reports failure as 0 and fills m_handle, which every later call into the library
    // passes back. m_bound is still false on this return, so the destructor skips the
    // de-initialisation.
    if (!m_init || m_init(0, 0, &m_handle, 0) == 0) {
      m_init = nullptr;
      return;  // the library stays loaded, as it would after a successful bind
    }
    // Any of these lookups may give null without undoing the bind; the trace methods test the
    // pointers they need before calling them.
    m_vtraceMsg = findProc<PFN_VTraceMsg2>(m_loader, lib, "VTraceMsg2");
    m_isTraceReleased = findProc<PFN_IsTraceReleased2>(m_loader, lib, "IsTraceReleased2");
    m_deinit = findProc<PFN_traceapi_DeInit2>(m_loader, lib, "traceapi_DeInit2");
    m_processDetach = findProc<PFN_traceapi_ProcessDetach>(m_loader, lib, "traceapi_ProcessDetach");
    m_traceMsgSilent = findProc<PFN_TraceMsgSilent>(m_loader, lib, "TraceMsgSilent");
    m_bound = true;
    readModuleName();
    readSettings();
  } catch (...) {
    // A trace library that throws while binding leaves the client as far as it got.
  }
}

TraceClient::~TraceClient() {
  try {
    if (m_bound && m_deinit && m_deinit(&m_handle) == 0)
      debugOutput("warning: calling traceapi_DeInit2 failed\n");
    // The constructor keeps no module handle, so the library is looked up by name. This comes
    // after DeInit2 because freeing may unload the code that m_deinit points to.
    if (HMODULE lib = m_loader.getModuleHandle(kTraceLibraryName)) m_loader.freeLibrary(lib);
  } catch (...) {
  }
}

void TraceClient::readModuleName() {
  char path[MAX_PATH] = {};
  HMODULE self = nullptr;
  // The address of getTraceClient selects the module that contains this code, which may be a DLL
  // rather than the executable. The reference count stays unchanged, so there is nothing to free
  // afterwards.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&getTraceClient), &self))
    return;
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  // A result equal to the buffer size means the path was cut, and its last part would not be the
  // file name. The name then stays empty.
  if (n == 0 || n >= MAX_PATH) return;
  copyCut(m_moduleFileName, PathFindFileNameA(path));
}

void TraceClient::readSettings() {
  HMODULE tool = m_loader.loadLibrary(kToolLibraryName);
  if (!tool) return;
  auto get = findProc<PFN_J6TL_SettingGetValue>(m_loader, tool, "J6TL_SettingGetValue");
  if (get) {
    DWORD value = 0;
    if (readSetting(get, "silent-trace", value) && value != 0) m_silentTrace = true;
    char id1[16];
    char id2[16];
    // The component fills the upper 16 bits and the sub id the lower: ids 1 and 10 give "1000a",
    // and the component-wide key is "10000".
    std::snprintf(id1, sizeof id1, "%x", m_componentId * 65536u + m_subId);
    std::snprintf(id2, sizeof id2, "%x", m_componentId * 65536u);
    // The second key is read only when the first cannot be read. A readable 0 under the specific
    // key therefore switches debug tracing off even if the component-wide key is nonzero.
    if (readSetting(get, std::string("debug-trace\\") + id1, value) ||
        readSetting(get, std::string("debug-trace\\") + id2, value))
      m_debugTrace = value != 0;
  }
  // The library is needed only during the reads; the switches were copied into members, and `get`
  // must not be called after this.
  m_loader.freeLibrary(tool);
}

bool TraceClient::isTraceReleased(int level) const {
  return m_bound && m_vtraceMsg && m_isTraceReleased &&
         m_isTraceReleased(m_handle, m_componentId, m_subId, level) != 0;
}

void TraceClient::formatHeader(TraceCtx& ctx) const {
  // snprintf writes at most kTextSize - 1 characters and always terminates.
  std::snprintf(ctx.text, TraceCtx::kTextSize, "%s [%s (%d), module: %s, thread: 0x%X]", orEmpty(ctx.functionName),
                orEmpty(ctx.sourcePath), ctx.line, m_moduleFileName, static_cast<unsigned>(GetCurrentThreadId()));
}

void TraceClient::traceV(TraceCtx& ctx, const char* format, va_list args) const {
  try {
    // A true answer also guarantees that m_vtraceMsg is not null, so the call below needs no test
    // of its own.
    if (isTraceReleased(ctx.level)) {
      formatHeader(ctx);
      va_list copy;
      // The library consumes the copy, which leaves the caller's list untouched for its own
      // va_end.
      va_copy(copy, args);
      m_vtraceMsg(m_handle, m_componentId, m_subId, ctx.level, &ctx, format, copy);
      va_end(copy);
    } else if (m_silentTrace && m_traceMsgSilent) {
      // The record holds the raw format, not the formatted message, and text too long for its
      // fields is cut.
      TraceSilentRecord record{};
      record.level = ctx.level;
      record.line = ctx.line;
      copyCut(record.sourcePath, ctx.sourcePath);
      copyCut(record.functionName, ctx.functionName);
      copyCut(record.format, format);
      m_traceMsgSilent(&record);
    }
  } catch (...) {
    // A trace failure never reaches the caller.
  }
}

namespace {

// Forwards a fixed text through VTraceMsg2 as the argument of "%s", so percent signs in it
// are written as they are.
void forwardText(PFN_VTraceMsg2 fn, DWORD handle, DWORD comp, DWORD sub, TraceCtx& ctx, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  fn(handle, comp, sub, ctx.level, &ctx, fmt, args);
  va_end(args);
}

}  // namespace

void TraceClient::traceLastErrorV(TraceCtx& ctx, DWORD lastError, const char* format, va_list args) const {
  try {
    if (!m_bound || !m_isTraceReleased || m_isTraceReleased(m_handle, m_componentId, m_subId, ctx.level) == 0)
      return;
    char* sysText = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, lastError, 0, reinterpret_cast<LPSTR>(&sysText), 0, nullptr);
    // Copied before the system buffer is released. When the system has no text for the code, the
    // pointer is still null and the quoted text stays empty.
    std::string text = sysText ? sysText : "";
    if (sysText) LocalFree(sysText);
    if (!m_vtraceMsg) return;
    formatHeader(ctx);
    va_list copy;
    va_copy(copy, args);
    m_vtraceMsg(m_handle, m_componentId, m_subId, ctx.level, &ctx, format, copy);
    va_end(copy);
    // System texts end in "\r\n". For "Not found.\r\n" the last '\r' is at index 10, so resizing
    // to 10 drops both characters.
    if (auto cr = text.rfind('\r'); cr != std::string::npos) text.resize(cr);
    char second[512];
    std::snprintf(second, sizeof second, "GetLastError() returns \"%s\"", text.c_str());
    forwardText(m_vtraceMsg, m_handle, m_componentId, m_subId, ctx, "%s", second);
  } catch (...) {
  }
}

const TraceClient& getTraceClient() {
  // The loader current at the first call is bound for the life of this client; a later
  // setModuleLoader does not rebind it.
  static const TraceClient client(1, 10);
  return client;
}

void traceMsg(TraceCtx& ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  getTraceClient().traceV(ctx, format, args);
  va_end(args);
}

void traceNamedV(TraceCtx& ctx, int level, int line, const char* kind, const char* name, const char* format,
                 va_list args) {
  // The message is formatted first, cut to 511 characters, and then passed as a "%s" argument, so
  // percent signs in it are not interpreted again.
  char message[TraceCtx::kTextSize];
  std::vsnprintf(message, sizeof message, format, args);
  traceAt(ctx, level, line, "%s(%s): %s", kind, name, message);
}

void traceLastWin32Error(TraceCtx& ctx, const char* format, ...) {
  DWORD lastError = GetLastError();  // before anything below can change it
  va_list args;
  va_start(args, format);
  getTraceClient().traceLastErrorV(ctx, lastError, format, args);
  va_end(args);
}

HResultText::HResultText(HRESULT hr) {
  m_text[0] = '\0';
  if (hr == 0) {
    copyCut(m_text, "S_OK");
    return;
  }
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(hr), 0, m_text, sizeof m_text, nullptr);
  // A result of 0 means no text was found or it did not fit; the fallback texts below then
  // overwrite the buffer.
  if (n > 0 && n < sizeof m_text) {
    m_text[n] = '\0';
    while (n > 0 && (m_text[n - 1] == '\n' || m_text[n - 1] == '\r')) m_text[--n] = '\0';
    return;
  }
  // Without a system text, 0x80040205 has the interface facility and low word 0x205, giving
  // "IDispatch error #5". A low word below 0x200 gives the "Unknown error" form.
  DWORD code = static_cast<DWORD>(hr);
  if (HRESULT_FACILITY(hr) == FACILITY_ITF && (code & 0xFFFFu) >= 0x0200u)
    std::snprintf(m_text, sizeof m_text, "IDispatch error #%d", static_cast<int>((code & 0xFFFFu) - 0x200u));
  else
    std::snprintf(m_text, sizeof m_text, "Unknown error 0x%0X", static_cast<unsigned>(code));
}
