// Doubles of the host's trace, tool and diagnostics libraries behind a ModuleLoader: every
// entry point records what it receives, and switches make libraries or entry points missing.
// Shared by the trace, diagnostics and lock tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "co/trace/module_loader.h"
#include "co/trace/trace.h"
#include "platform/sync.h"
#include "platform/wintime.h"

namespace fake {

// One message as vtrace2 received it: header is the text the client had put in the context,
// message is the format expanded with its arguments, and thread is the id of the calling thread.
struct TraceRecord {
  int level;
  std::string header;
  std::string message;
  DWORD thread;
};

// The doubles lock mu around their access to these fields, while tests set and read most of them
// directly, which relies on no other thread tracing at that moment. The mutex is not recursive, so
// reset() and takeRecords() must not be called with it held.
struct State {
  std::mutex mu;
  // Trace library.
  bool traceLibrary = true;
  // Looked up before the module is considered, so a listed name is refused whichever library is
  // asked.
  std::set<std::string> missing;  // entry points looked up in vain
  int initResult = 1;
  int deinitResult = 1;
  // Level 7 is left out, so isReleased2 refuses it unless a test adds it.
  std::set<int> released{1, 2, 3, 4, 5, 6, 8};
  std::vector<TraceRecord> records;
  // Borrowed: reset() only forgets the handle, so whoever created the event closes it.
  HANDLE recordEvent = nullptr;  // set on every released record, when given
  std::vector<TraceSilentRecord> silent;
  int deinitCalls = 0;
  // Tool library: settings keys (ASCII) and their values.
  bool toolLibrary = true;
  // The match is exact and case-sensitive, so hexadecimal digits in a key must be lower case, as
  // in debug-trace\1000a.
  std::map<std::string, DWORD> settings;
  // Diagnostics library.
  bool diagnosticsLibrary = true;
  int reports = 0;
  // Loader bookkeeping.
  int loads = 0;
  int frees = 0;

  void reset() {
    std::lock_guard lock(mu);
    traceLibrary = toolLibrary = diagnosticsLibrary = true;
    missing.clear();
    initResult = deinitResult = 1;
    released = {1, 2, 3, 4, 5, 6, 8};
    records.clear();
    silent.clear();
    settings.clear();
    deinitCalls = reports = loads = frees = 0;
    recordEvent = nullptr;
  }
  // Returns a copy and leaves the records in place, so a second call returns them again; reset()
  // empties them.
  std::vector<TraceRecord> takeRecords() {
    std::lock_guard lock(mu);
    return records;
  }
};

// Built on first use, so the doubles also work when called during static initialisation.
inline State& state() {
  static State s;
  return s;
}

// Invented handles that are never dereferenced; they only have to be non-null and distinct,
// because getProc tells the libraries apart by them.
inline HMODULE const kTraceModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x1000});
inline HMODULE const kToolModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x2000});
inline HMODULE const kDiagModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x3000});

// Hands out the handle even when initResult is 0, so only the return value tells a client that it
// failed.
inline INT init2(DWORD, DWORD, DWORD* handle, DWORD) {
  std::lock_guard lock(state().mu);
  *handle = 0x77;
  return state().initResult;
}
// Accepts only the handle given out by init2, so a client that loses it finds every level
// unreleased.
inline INT isReleased2(DWORD handle, DWORD, DWORD, INT level) {
  std::lock_guard lock(state().mu);
  return handle == 0x77 && state().released.count(level) ? 1 : 0;
}
inline void vtrace2(DWORD, DWORD, DWORD, INT level, const void* context, const char* format, va_list args) {
  const auto* ctx = static_cast<const TraceCtx*>(context);
  char message[1024];
  // Messages longer than 1023 characters are cut here.
  std::vsnprintf(message, sizeof message, format, args);
  std::lock_guard lock(state().mu);
  state().records.push_back({level, ctx->text, message, GetCurrentThreadId()});
  // Set after the record is stored, so a thread woken by the event finds it.
  if (state().recordEvent) SetEvent(state().recordEvent);
}
inline INT deinit2(DWORD*) {
  std::lock_guard lock(state().mu);
  ++state().deinitCalls;
  return state().deinitResult;
}
inline void processDetach() {}
inline void traceSilent(const TraceSilentRecord* record) {
  std::lock_guard lock(state().mu);
  state().silent.push_back(*record);
}
inline LONG settingGetValue(DWORD location, DWORD base, const WCHAR* key, DWORD* value) {
  std::string k;
  // Narrowing by cast is enough because the keys are ASCII.
  for (; *key; ++key) k += static_cast<char>(*key);
  std::lock_guard lock(state().mu);
  auto it = state().settings.find(k);
  // On failure the value is left untouched and the result is nonzero.
  if (location != 18 || base != 1 || it == state().settings.end()) return 2;
  *value = it->second;
  return 0;
}
inline LONG diagnosticsReport() {
  std::lock_guard lock(state().mu);
  ++state().reports;
  return 0;
}

inline HMODULE load(LPCSTR name) {
  std::lock_guard lock(state().mu);
  // Counts attempts, so a load that returns null is included.
  ++state().loads;
  if (std::strcmp(name, kTraceLibraryName) == 0 && state().traceLibrary) return kTraceModule;
  if (std::strcmp(name, kToolLibraryName) == 0 && state().toolLibrary) return kToolModule;
  if (std::strcmp(name, "j6bt03ax.dll") == 0 && state().diagnosticsLibrary) return kDiagModule;
  return nullptr;
}
inline LibProc getProc(HMODULE module, LPCSTR name) {
  {
    std::lock_guard lock(state().mu);
    if (state().missing.count(name)) return nullptr;
  }
  std::string n = name;
  if (module == kTraceModule) {
    // The cast drops the signature, so the caller must cast back to the exact type before calling.
    if (n == "traceapi_Init2") return reinterpret_cast<LibProc>(&init2);
    if (n == "VTraceMsg2") return reinterpret_cast<LibProc>(&vtrace2);
    if (n == "IsTraceReleased2") return reinterpret_cast<LibProc>(&isReleased2);
    if (n == "traceapi_DeInit2") return reinterpret_cast<LibProc>(&deinit2);
    if (n == "traceapi_ProcessDetach") return reinterpret_cast<LibProc>(&processDetach);
    if (n == "TraceMsgSilent") return reinterpret_cast<LibProc>(&traceSilent);
  }
  if (module == kToolModule && n == "J6TL_SettingGetValue") return reinterpret_cast<LibProc>(&settingGetValue);
  if (module == kDiagModule && n == "Do_DiagnosticsReport") return reinterpret_cast<LibProc>(&diagnosticsReport);
  return nullptr;
}
inline BOOL freeLib(HMODULE) {
  std::lock_guard lock(state().mu);
  ++state().frees;
  return TRUE;
}
// Knows the trace library alone and leaves the load count unchanged.
inline HMODULE getHandle(LPCSTR name) {
  std::lock_guard lock(state().mu);
  return std::strcmp(name, kTraceLibraryName) == 0 && state().traceLibrary ? kTraceModule : nullptr;
}

inline const ModuleLoader g_loader{load, getProc, freeLib, getHandle};

// Installs the doubles as the process's loader before anything traces, so the main trace
// client of the test executable binds to them. Define one in a test source file.
struct InstallAsProcessLoader {
  InstallAsProcessLoader() { setModuleLoader(&g_loader); }
};

}  // namespace fake
