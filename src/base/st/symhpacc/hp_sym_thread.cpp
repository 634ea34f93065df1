/*
 * Runs the accessor's life across two threads. A create call on the handler starts a thread, hands
 * its client the online service and the context, and waits while the thread's message handler
 * builds, connects and publishes the accessor. The result travels back through the thread's
 * accessor holder, with the done event as the only signal that it may be read. Removal takes the
 * same path with the delete message, and letting the client go is what ends the thread.
 */
#include "base/st/symhpacc/hp_sym_thread.h"

#include "base/st/symhpacc/hp_sym_acc.h"
#include "platform/com_object.h"

namespace {

const HpClientTexts kSymClientTexts{
    .createFailed = "create HighPrioSymAcc failed",
    .deleteFailed = "delete HighPrioSymAcc failed",
    .contextFailed = "error calling setCxtInterface",
    .traceQuitFailure = true,
};

}  // namespace

// Called here rather than left to a base destructor, because virtual calls still reach this
// class's overrides only until this body ends.
CHighPrioSymAccThread::~CHighPrioSymAccThread() { stopThread(); }

bool CHighPrioSymAccThread::onMessage(const MSG& msg) {
  TraceCtx ctx(__FILE__, "CHighPrioSymAccThread::onMessage");
  if (msg.message == kHighPrioCreateMessage) {
    onCreate(ctx);
    return true;
  }
  if (msg.message == kHighPrioDeleteMessage) {
    onDelete(ctx);
    return true;
  }
  return false;
}

void CHighPrioSymAccThread::onCreate(TraceCtx& ctx) {
  if (existingInit()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "HighPrioSymAcc already exist");
    // Signalled on this path too, or the client would sit out its full 3000 ms wait.
    signalDone(ctx);
    return;
  }
  CComPtr<IUnknown> online = getOnlInterface();
  CComPtr<IMC_Context> context = getCxtInterface();
  CComPtr<IMC_HighPrioSymAcc> published;
  if (online) {
    CComObject<CHighPrioSymAcc>* created = nullptr;
    DWORD result = 0;
    const HRESULT hr = CComObject<CHighPrioSymAcc>::CreateInstance(&created);
    CComPtr<IMC_HighPrioSymAccInit> init(created);  // owns the new object from here
    if (FAILED(hr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "create HighPrioSymAcc failed");
      result = kHpHandlerFailed;
    } else if (init->setOnlineAccess(ESProtectObject, online, 0, context, &result) != S_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "setOnlineAccess failed");
      result = kHpHandlerFailed;
    }
    // S_OK alone does not mean success: a refused token, for example, returns S_OK with result
    // 0xBE130010, so the result word decides whether the accessor is published.
    if (result == 0) init.QueryInterface(&published);
  }
  // Must come before the done event, since the woken client reads the holder at once. A null
  // pointer stored here is how it learns of a failure.
  if (!setHPSymbolIf(published)) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling setHPSymbolIf");
  signalDone(ctx);
}

DWORD CHighPrioSymAccThread::onDeinitThread() {
  TraceCtx ctx(__FILE__, "CHighPrioSymAccThread::onDeinitThread");
  // Kept in a variable so that the base clean-up runs even after a failed shut-down. After an
  // answered delete message the holder is empty, and this yields true.
  const bool shutDown = shutDownAtEnd(ctx, true);
  const DWORD base = CCoThread::onDeinitThread();
  return shutDown ? base : kHpHandlerFailed;
}

CHighPrioSymAccClient::CHighPrioSymAccClient() : CHighPrioAccClientBase(kSymClientTexts) {}

CHighPrioSymAccHandler::~CHighPrioSymAccHandler() {
  TraceCtx ctx(__FILE__, "CHighPrioSymAccHandler::~CHighPrioSymAccHandler");
  try {
    if (removeHighPrioSymAcc() != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling removeHighPrioSymAcc");
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
  m_ending.drop(m_client);
}

DWORD CHighPrioSymAccHandler::createHighPrioSymAcc(IUnknown* online, IMC_Context* context, CComPtr<IUnknown>& out) {
  TraceCtx ctx(__FILE__, "CHighPrioSymAccHandler::createHighPrioSymAcc");
  if (online == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    return kHpHandlerNotOnline;
  }
  // The client is stored before the wait below, which keeps dispatching messages, so a create call
  // re-entering during that wait gets 4 here instead of starting a second thread.
  if (m_client != nullptr) return kHpHandlerExists;
  auto thread = std::make_unique<CHighPrioSymAccThread>();
  m_client = std::make_unique<CHighPrioSymAccClient>();
  // Started, the thread owns itself (auto-delete), also when the start fails.
  if (!thread.release()->startThread(m_client.get(), kHighPrioThreadFlags)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "createThread failed");
    m_ending.drop(m_client);
    return kHpHandlerFailed;
  }
  DWORD result = 0;
  if (!m_client->createHighPrioSymAcc(online, context)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "createHighPrioSymAcc failed");
    result = kHpHandlerFailed;
  }
  if (result == 0) {
    out = m_client->getHPSymbolIf();
    if (!out) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "getHPSymbolIf failed");
      result = kHpHandlerFailed;
    }
  }
  if (result != 0) m_ending.drop(m_client);  // the client's destructor tells the thread to quit
  return result;
}

DWORD CHighPrioSymAccHandler::removeHighPrioSymAcc() {
  TraceCtx ctx(__FILE__, "CHighPrioSymAccHandler::removeHighPrioSymAcc");
  // Nothing to remove counts as success, so the destructor reports no error after an earlier
  // explicit removal.
  if (m_client == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "no Entry");
    return 0;
  }
  DWORD result = 0;
  if (!m_client->deleteHighPrioSymAcc()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "deleteHighPrioSymAcc failed");
    result = kHpHandlerFailed;
  }
  m_ending.drop(m_client);
  return result;
}
