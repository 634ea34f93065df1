// CScThread ("SymbolCheckerThread"): the compile thread of a program's symbol checker. A
// message thread in a single-threaded apartment of its own that deletes itself when it ends;
// each message 1026 (WM_USER + 2) runs one compile job, in posting order. The message carries
// a one-shot cookie of the request's IMC_SymbolCheckerData (CSCThreadData): the job takes the
// request from the global interface table, revokes the cookie, compiles the program with the
// host's compiler into an object file in memory and stores it through the request, whose
// calls all run on the host's thread. The callback gets the job's finished report.
//
// CScThreadLink is the checker's side: it starts the thread, posts to it while it runs, and
// at the checker's end posts WM_QUIT. Jobs queued before WM_QUIT still run and find their
// requests revoked. The link never waits for the thread: a running job may be inside any of its
// calls into the host (the compiler object's creation or its interface query, the host's object
// cache, the project navigation, the compile, the request's calls on the host's thread), which
// the host answers when it will, or the checker's release may be nested in one of them. The
// thread ends by itself after its jobs; it holds nothing of the checker (what its jobs use they
// take from the global interface table), and the library stays loaded under it.
//
// Threads: the link and the thread's constructor on the host's thread; the jobs on the thread.
#pragma once

#include "base/str/string.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_thread.h"
#include "co/trace/trace.h"
#include "hostif/compiler.h"
#include "hostif/context.h"
#include "hostif/error_display.h"
#include "hostif/symbol_checker.h"
#include "platform/guid.h"
#include "platform/window.h"

class CScThread : public CCoThread {
 public:
  static constexpr UINT kUpdateMessage = WM_USER + 2;
  static constexpr DWORD kStartFlags = CO_THREAD_MESSAGE | CO_THREAD_STA | CO_THREAD_AUTODELETE;

  // Registers the checker's context for the thread (on the creator's thread).
  CScThread(IMC_Context* pContext, const GUID& objID);
  ~CScThread() override;

  String getThreadName() const override { return "SymbolCheckerThread"; }
  // 1026 runs the job of its cookie; other messages are not handled.
  bool onMessage(const MSG& msg) override;
  // Revokes the cookies still queued and clears the context registration: 0, or 0xFFFF.
  DWORD onDeinitThread() override;

  // Registers the context for use from the thread (null clears it); false when that fails.
  bool setContextInterface(IMC_Context* pContext);
  // Registers the request in the global interface table and posts its cookie (any thread).
  // A cookie that is not posted is revoked again.
  HRESULT postUpdateMessage(IMC_SymbolCheckerData* pIData);
  // The compile job of one request; false when it ended early.
  bool internalUpdateTempSource(DWORD dwCookie);

 private:
  // The compile and the store, on the request: the job's result word.
  DWORD compileAndStore(TraceCtx& ctx, IMC_SymbolCheckerData* pIData, IMC_SymbolCheckerInit* pIInit,
                        IMC_ErrorDisplay* pIErrDisp);
  // The compiler's object for this thread: 0 and the interface, else the result word.
  DWORD getCompiler(TraceCtx& ctx, IMC_Context* pContext, CComPtr<IMC_InternalSTCompiler>& spIIntComp);

  CCoIfHolderPtr<IMC_Context> m_context;
  GUID m_objID{};
};

class CScThreadLink : public CCoThreadClient {
 public:
  CScThreadLink() = default;
  ~CScThreadLink() override;

  // Makes and starts the thread; false when it could not be made or did not start (a thread
  // that did not start has deleted itself).
  bool start(IMC_Context* pContext, const GUID& objID);
  // A started thread that has not ended.
  bool isLinked();
  // CScThread::postUpdateMessage; E_FAIL when no thread runs.
  HRESULT postUpdate(IMC_SymbolCheckerData* pIData);
  // Posts WM_QUIT; the thread ends by itself once its jobs are done.
  void stop();
};
