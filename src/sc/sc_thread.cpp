/*
 * Compiles a checker's source on a thread of its own and stores the result back through the
 * request object. On the checker's side CScThreadLink starts the thread and postUpdate hands it a
 * request, which travels as a cookie of the global interface table inside a posted message. On the
 * thread, onMessage leads to internalUpdateTempSource, which turns the cookie back into
 * interfaces, and compileAndStore runs the compiler into a memory storage and saves that. Each
 * posted cookie has to be revoked once, by the job that takes it, by the failed post or by the
 * thread's cleanup.
 */
#include "sc/sc_thread.h"

#include <memory>
#include <new>

#include "base/fs/fs_fileman.h"
#include "base/fs/obj/fs_objfile.h"
#include "base/progress/progress_helper.h"
#include "co/co_lock.h"
#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/compiler.h"
#include "hostif/project_services.h"
#include "platform/com_runtime.h"
#include "platform/combstr.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "sc/sc_codes.h"
#include "sc/sc_object_file.h"

namespace {

constexpr const char* kThreadSource = "sc/sctrd";

// A host call that answers only an HRESULT: exceptions count as E_FAIL; failures are traced.
template <class Fn>
HRESULT callTraced(TraceCtx& ctx, int line, const char* callText, Fn&& fn) {
  // An exception leaves two trace lines, the one from the catch block and the general failure line
  // below with E_FAIL.
  HRESULT hr = E_FAIL;
  try {
    hr = fn();
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, line, "caught exception calling %s", callText);
    hr = E_FAIL;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s)", callText, static_cast<unsigned>(hr),
            HResultText(hr).c_str());
  return hr;
}

// The standard table exists once per process, so a cookie registered through one thread's pointer
// can be redeemed through a pointer that another thread created here.
HRESULT createGlobalTable(TraceCtx& ctx, CComPtr<IGlobalInterfaceTable>& spIGIT) {
  return callTraced(ctx, __LINE__, "spIGIT.CoCreateInstance(CLSID_StdGlobalInterfaceTable)", [&] {
    return CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                            reinterpret_cast<void**>(&spIGIT));
  });
}

void revokeCookie(TraceCtx& ctx, IGlobalInterfaceTable* pIGIT, DWORD dwCookie) {
  callTraced(ctx, __LINE__, "spIGIT->RevokeInterfaceFromGlobal(dwCookie)",
             [&] { return pIGIT->RevokeInterfaceFromGlobal(dwCookie); });
}

// The request of a posted cookie, which is used once: revoked right after the fetch.
CComPtr<IMC_SymbolCheckerData> takeRequest(TraceCtx& ctx, DWORD dwCookie) {
  CComPtr<IMC_SymbolCheckerData> spIData;
  CComPtr<IGlobalInterfaceTable> spIGIT;
  if (FAILED(createGlobalTable(ctx, spIGIT))) return spIData;
  callTraced(ctx, __LINE__,
             "spIGIT->GetInterfaceFromGlobal(dwCookie, __uuidof(IMC_SymbolCheckerData), "
             "reinterpret_cast<void**>(&spIData))",
             [&] {
               return spIGIT->GetInterfaceFromGlobal(dwCookie, uuidof<IMC_SymbolCheckerData>(),
                                                     reinterpret_cast<void**>(&spIData));
             });
  // Runs whether or not the fetch worked, since the cookie is not used again. A fetched spIData
  // has its own reference and outlives the table entry.
  revokeCookie(ctx, spIGIT, dwCookie);
  return spIData;
}

// The caller's callback, usable on this thread; null when the request has none.
CComPtr<IMC_ProcessProgress> takeCallback(TraceCtx& ctx, IMC_SymbolCheckerData* pIData) {
  CComPtr<IMC_ProcessProgress> spICB;
  // The request hands out its callback as a table cookie too, not as a pointer, because this
  // thread needs an interface that is valid in its own apartment. A cookie of 0 means that there
  // is none.
  DWORD dwCookie = 0;
  if (FAILED(callTraced(ctx, __LINE__, "spIData->getCallback(&spICB)", [&] { return pIData->getCallback(&dwCookie); })) ||
      dwCookie == 0)
    return spICB;
  // Attach adds no reference; it takes over the one that getFromGlobal returns.
  spICB.Attach(static_cast<IMC_ProcessProgress*>(co_ifcookie::getFromGlobal(dwCookie, uuidof<IMC_ProcessProgress>())));
  return spICB;
}


// Frees a task-memory text at scope exit.
struct TaskMemText {
  // Null until a call fills it in. CoTaskMemFree ignores null, so a call that failed needs no
  // special case.
  LPSTR p = nullptr;
  ~TaskMemText() { CoTaskMemFree(p); }
};

}  // namespace

// Runs on the thread that calls CScThreadLink::start, while compileAndStore reads the context back
// on the worker. That is why it is kept in m_context and not as a plain pointer.
CScThread::CScThread(IMC_Context* pContext, const GUID& objID) : m_objID(objID) { setContextInterface(pContext); }

CScThread::~CScThread() { stopThread(); }

bool CScThread::setContextInterface(IMC_Context* pContext) { return m_context.setInterface(pContext); }

bool CScThread::onMessage(const MSG& msg) {
  if (msg.message != kUpdateMessage) return false;
  // The result of the update is not passed on: true only says that the message was consumed, even
  // when the compilation failed.
  internalUpdateTempSource(static_cast<DWORD>(msg.wParam));
  return true;
}

DWORD CScThread::onDeinitThread() {
  TraceCtx ctx(kThreadSource, "CScThread::~CScThread");
  // Requests posted after WM_QUIT are never compiled: their cookies would hold them for ever.
  MSG msg{};
  CComPtr<IGlobalInterfaceTable> spIGIT;
  // The filter takes update messages only. The table is created when the first one turns up and
  // then reused, so a thread with an empty queue never asks for it.
  while (PeekMessageA(&msg, nullptr, kUpdateMessage, kUpdateMessage, PM_REMOVE))
    if (spIGIT || SUCCEEDED(createGlobalTable(ctx, spIGIT))) revokeCookie(ctx, spIGIT, static_cast<DWORD>(msg.wParam));
  DWORD result = 0;
  if (!setContextInterface(nullptr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling setContextInterface(NULL)");
    result = kScInternal;
  }
  // The base class is deinitialised even after a failure above. The earlier error wins; the base
  // result counts only when result is still 0.
  const DWORD base = CCoThread::onDeinitThread();
  return result != 0 ? result : base;
}

// Runs on the caller's thread. S_OK means that the request is queued, not that it was compiled;
// the outcome reaches the caller through the callback.
HRESULT CScThread::postUpdateMessage(IMC_SymbolCheckerData* pIData) {
  TraceCtx ctx(kThreadSource, "CScThread::postUpdateMessage");
  CComPtr<IGlobalInterfaceTable> spIGIT;
  HRESULT hr = createGlobalTable(ctx, spIGIT);
  if (FAILED(hr)) return hr;
  DWORD dwCookie = 0;
  hr = callTraced(ctx, __LINE__,
                  "spIGIT->RegisterInterfaceInGlobal(pIData, __uuidof(IMC_SymbolCheckerData), &dwCookie)", [&] {
                    return spIGIT->RegisterInterfaceInGlobal(pIData, uuidof<IMC_SymbolCheckerData>(), &dwCookie);
                  });
  if (FAILED(hr)) return hr;
  traceAt(ctx, TRACE_NOTE, __LINE__, "post update temp source message to thread 0x%X",
          static_cast<unsigned>(getThreadId()));
  // From a successful post on, the cookie belongs to the worker, and this method must not touch it
  // again.
  if (postThreadMessage(kUpdateMessage, dwCookie, 0)) return S_OK;
  ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
  // Traced before the cookie is revoked, because the calls made by the revocation could overwrite
  // the thread's last Win32 error.
  traceLastWin32Error(ctx, "postThreadMessage failed");
  // No job will take this cookie: revoked here, or the table would keep the request for ever.
  revokeCookie(ctx, spIGIT, dwCookie);
  return E_FAIL;
}

bool CScThread::internalUpdateTempSource(DWORD dwCookie) {
  TraceCtx ctx(kThreadSource, "CScThread::internalUpdateTempSource");
  CComPtr<IMC_SymbolCheckerData> spIData = takeRequest(ctx, dwCookie);
  // Both interfaces come from the same request object: one supplies the input of the compilation,
  // the other takes the result.
  CComQIPtr<IMC_SymbolCheckerInit> spIInit(spIData);
  if (!spIData || !spIInit) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no data cookie");
    return false;
  }
  CComPtr<IMC_ProcessProgress> spICB = takeCallback(ctx, spIData);
  if (!spICB) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no callback interface");
    return false;
  }
  DWORD dwRet = 0;
  // Gets the address of dwRet and not its value, so the result has to be in dwRet before the scope
  // ends. dwRet is declared first and therefore outlives this object. The exits above have no
  // callback to report to.
  CProcessFinishedCaller finished(spICB, &dwRet, kScComponentPart);
  const HRESULT hr = spIData->beginUpdate(&dwRet);
  if (FAILED(hr) || dwRet != 0) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "Update was revoked or is already running");
    // A call that failed with dwRet still 0 becomes kScInternal, while a code given by the
    // request, such as 5, is kept.
    if (dwRet == 0) dwRet = kScInternal;  // an unanswered call is no success
    return false;
  }
  // The callback serves as the error display as well, so messages about the source go to the same
  // receiver as the final result.
  dwRet = compileAndStore(ctx, spIData, spIInit, spICB);
  return dwRet == 0;
}

// Produces 0 only after the result was stored. Everything that can fail cheaply, from the inputs
// to the output container and the compiler object, comes before the compilation.
DWORD CScThread::compileAndStore(TraceCtx& ctx, IMC_SymbolCheckerData* pIData, IMC_SymbolCheckerInit* pIInit,
                                 IMC_ErrorDisplay* pIErrDisp) {
  CComPtr<IMC_Context> spICxt = m_context.getInterface();
  CComQIPtr<IMC_ProjectNavigate> spIPrjNav(spICxt);
  if (!spIPrjNav) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol checker thread is not correctly initialized");
    return kScRetInitFailed;
  }
  GUID parentID{};
  TaskMemText options;
  if (FAILED(callTraced(ctx, __LINE__, "spIData->getParentId(&parentID)",
                        [&] { return pIData->getParentId(&parentID); })) ||
      FAILED(callTraced(ctx, __LINE__, "spIData->getCompilerOptions(&pOptions)",
                        [&] { return pIData->getCompilerOptions(&options.p); })))
    return kScInternal;
  CComPtr<IStorage> spIIntStg;
  if (!FsFileMan::createMemStorage(&spIIntStg)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error creating temporary storage");
    return kScInternal;
  }
  ScStorageObjectFile output(spIIntStg);
  // The sections must exist in the storage before the compiler gets it; output keeps working on
  // the same storage and is asked about its content afterwards.
  if (output.createSections() != FS_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error creating container for compiler output");
    return kScRetNoContainer;
  }
  CComPtr<IMC_InternalSTCompiler> spIIntComp;
  if (const DWORD code = getCompiler(ctx, spICxt, spIIntComp); code != 0) return code;
  OwnedVariant vCpCxt;
  vCpCxt.v.vt = VT_BSTR;
  // Null options count as an empty text, which leaves just the kScCompileContext prefix. Detach
  // hands the string to the variant; without it the temporary CComBSTR would free the string at
  // the end of this statement.
  vCpCxt.v.bstrVal = CComBSTR((String(kScCompileContext) + (options.p != nullptr ? options.p : "")).chars()).Detach();
  // The compiler reports the source's errors to the display itself; its output decides.
  DWORD dwRetCompile = 0;
  hostCall(ctx, __LINE__,
           "spIIntComp->CompileProg(spIPrjNav, parentID, m_objID(), vCpCxt, spIIntStg, pIErrDisp, &dwRetCompile)",
           dwRetCompile, [&] {
             return spIIntComp->CompileProg(spIPrjNav, parentID, m_objID, vCpCxt.v, spIIntStg, pIErrDisp,
                                            &dwRetCompile);
           });
  // The compiler's own code is not consulted. If dwRetCompile is 3 but symbols were written, the
  // result is still stored and the method returns 0; if it is 0 and the section is empty, the
  // update fails.
  if (output.isSymbSectEmpty()) return kScInternal;
  // Closed before the storage is handed over; when that fails, nothing is saved and the request
  // keeps what it had.
  if (output.CloseAll() != FS_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid fbCompilerOutput");
    return kScRetInternal;
  }
  DWORD dwRet = 0;
  if (hostCall(ctx, __LINE__, "spIInit->saveIntStorage(spIIntStg, &dwRet)", dwRet,
               [&] { return pIInit->saveIntStorage(spIIntStg, &dwRet); }) != 0)
    return dwRet != 0 ? dwRet : kScInternal;
  traceAt(ctx, TRACE_NOTE, __LINE__, "save compile result");
  return 0;
}

DWORD CScThread::getCompiler(TraceCtx& ctx, IMC_Context* pContext, CComPtr<IMC_InternalSTCompiler>& spIIntComp) {
  CComPtr<IUnknown> spIUnk;
  // The compiler is fetched anew for each job and for the apartment of the calling thread, so it
  // has to be requested on the worker itself.
  const DWORD code = CCoThread::getToolForCurrentApartment(TTID_MC_CompilerComObject, pContext, pContext, std::addressof(spIUnk));
  if (code == 0 && spIUnk)
    spIUnk->QueryInterface(uuidof<IMC_InternalSTCompiler>(), reinterpret_cast<void**>(&spIIntComp));
  // The QueryInterface result is not needed: an object without the interface leaves spIIntComp
  // null, and that case ends as kScInternal below.
  if (code == 0 && spIIntComp) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error getting compiler object from installation");
  return code != 0 ? code : kScInternal;
}

// ---- the checker's side ----

CScThreadLink::~CScThreadLink() {
  TraceCtx ctx(kThreadSource, "CScThreadLink::~CScThreadLink");
  guardCall(ctx, [this] { stop(); });
}

bool CScThreadLink::start(IMC_Context* pContext, const GUID& objID) {
  // A thread that ended by itself is joined before the next one starts.
  waitForThreadEnd(INFINITE);
  CScThread* pThread = new (std::nothrow) CScThread(pContext, objID);
  // The thread owns itself from the start on; a failed start has deleted it.
  return pThread != nullptr && pThread->startThread(this, CScThread::kStartFlags);
}

bool CScThreadLink::isLinked() {
  // The answer holds only while the lock does. The thread can end right afterwards, which is why
  // postUpdate looks the pointer up again.
  CCoSynchronize lock(getSharedLock());
  return getThreadPtr() != nullptr;
}

HRESULT CScThreadLink::postUpdate(IMC_SymbolCheckerData* pIData) {
  // Held over both the lookup and the post: the thread object owns itself, so a pointer used
  // outside the lock could refer to a deleted one.
  CCoSynchronize lock(getSharedLock());
  auto* pThread = static_cast<CScThread*>(getThreadPtr());
  return pThread != nullptr ? pThread->postUpdateMessage(pIData) : E_FAIL;
}

void CScThreadLink::stop() {
  CCoSynchronize lock(getSharedLock());
  // Only asks the thread to end and does not wait for it. The request goes through the same queue
  // as the updates, so those posted earlier are still worked off first. Without a thread nothing
  // happens.
  if (auto* pThread = static_cast<CScThread*>(getThreadPtr())) pThread->postThreadMessage(WM_QUIT, 0, 0);
}
