/*
 * Runs a process-data accessor on a thread of its own and manages it through a handler. The
 * handler makes a client, starts the factory's thread with it and asks for an accessor; on the
 * create message the thread creates one, sets it online and publishes its interface, which the
 * handler then fetches through the client. When the thread ends, the accessor is shut down first.
 * The handler holds at most one client at a time and lets it go through m_ending, which joins the
 * threads later.
 */
#include "base/st/symhpacc/hp_pzd_thread.h"

#include "base/st/symhpacc/hp_pzd_acc.h"
#include "platform/com_object.h"

namespace {

const HpClientTexts kPZDClientTexts{
    .createFailed = "create HighPrioPZDAcc failed",
    .deleteFailed = "delete HighPrioPZDAcc failed",
    .contextFailed = "error calling CxtInterface",
    .traceQuitFailure = false,
};

}  // namespace

// The template is defined in this source file, so a kind implemented elsewhere would need the
// definition in the header. An exception from CreateInstance becomes E_FAIL and is traced twice,
// with caughtText and then with errorText, whose format must take the HRESULT, its text and a
// number.
template <class Acc>
HRESULT CHighPrioPZDAccThread::createAccessor(IMC_HighPrioPZDAccInit** init, const char* caughtText,
                                              const char* errorText) {
  TraceCtx ctx(__FILE__, "CHighPrioPZDAccThread::createThreadComObj");
  if (init == nullptr) return E_POINTER;
  *init = nullptr;
  CComObject<Acc>* created = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = CComObject<Acc>::CreateInstance(&created);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, caughtText);
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, errorText, static_cast<unsigned>(hr), HResultText(hr).c_str(), 0u);
    return hr;
  }
  // CreateInstance gives an object without any reference. The smart pointer takes the first one
  // and Detach hands it on, so the caller owns exactly one and must release it.
  CComPtr<IMC_HighPrioPZDAccInit> owned(created);
  *init = owned.Detach();
  return S_OK;
}

// The derived kinds also stop the thread in their own destructors, because it may call their
// createThreadComObj, which no longer exists once this destructor runs.
CHighPrioPZDAccThread::~CHighPrioPZDAccThread() { stopThread(); }

bool CHighPrioPZDAccThread::onMessage(const MSG& msg) {
  TraceCtx ctx(__FILE__, "CHighPrioPZDAccThread::onMessage");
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

void CHighPrioPZDAccThread::onCreate(TraceCtx& ctx) {
  if (existingInit()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "HighPrioPZDAcc already exist");
    signalDone(ctx);
    return;
  }
  CComPtr<IMC_HighPrioPZDAcc> published;
  if (CComPtr<IUnknown> online = getOnlInterface()) {
    CComPtr<IMC_HighPrioPZDAccInit> init;
    DWORD result = 0;
    const HRESULT hr = createThreadComObj(&init);
    if (hr != S_OK || !init) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "create HighPrioPZDAcc failed %i", static_cast<int>(hr));
      result = kHpHandlerFailed;
    } else if (init->setOnlineAccess(ESProtectObject, online, 0, getCxtInterface(), &result) != S_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "setOnlineAccess failed");
      result = kHpHandlerFailed;
    }
    // S_OK alone is not enough: setOnlineAccess also returns S_OK with a nonzero result when the
    // connection could not be opened, and then nothing is published. Leaving the block drops the
    // reference from the creation, so only a published accessor is kept.
    if (result == 0) init.QueryInterface(&published);
  }
  if (!setHPSymbolIf(published)) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling setHPSymbolIf");
  signalDone(ctx);
}

DWORD CHighPrioPZDAccThread::onDeinitThread() {
  TraceCtx ctx(__FILE__, "CHighPrioPZDAccThread::onDeinitThread");
  // The accessor is shut down before the base cleans up, and the base runs even if that failed;
  // its result is then replaced by kHpHandlerFailed.
  const bool shutDown = shutDownAtEnd(ctx, false);
  const DWORD base = CCoThread::onDeinitThread();
  return shutDown ? base : kHpHandlerFailed;
}

HRESULT CHighPrioPZDAccTODrvThread::createThreadComObj(IMC_HighPrioPZDAccInit** init) {
  return createAccessor<CHighPrioPZDTODrvAcc>(
      init, "caught exception calling CComObject<CHighPrioPZDTODrvAcc>::CreateInstance(&pHPPzdObj)",
      "error calling CComObject<CHighPrioPZDTODrvAcc>::CreateInstance(&pHPPzdObj) hr = 0x%X (%s), ret=0x%X");
}

HRESULT CHighPrioPZDAccSdDvThread::createThreadComObj(IMC_HighPrioPZDAccInit** init) {
  return createAccessor<CHighPrioPZDSdDvAcc>(
      init, "caught exception calling CComObject<CHighPrioPZDSdDvAcc>::CreateInstance(&pHPPzdObj)",
      "error calling CComObject<CHighPrioPZDSdDvAcc>::CreateInstance(&pHPPzdObj) hr = 0x%X (%s), ret=0x%X");
}

// This kind's accessor still needs setVarAccess after it is published; until then its writePZD
// answers kHpRetNoAddress.
HRESULT CHighPrioPZDAccSdTOThread::createThreadComObj(IMC_HighPrioPZDAccInit** init) {
  return createAccessor<CHighPrioPZDSdTOAcc>(
      init, "caught exception calling CComObject<CHighPrioPZDSdTOAcc>::CreateInstance(&pHPPzdObj)",
      "error calling CComObject<CHighPrioPZDSdTOAcc>::CreateInstance(&pHPPzdObj) hr = 0x%X (%s), ret=0x%X");
}

CHighPrioPZDAccClient::CHighPrioPZDAccClient() : CHighPrioAccClientBase(kPZDClientTexts) {}

CHighPrioPZDAccHandler::~CHighPrioPZDAccHandler() {
  TraceCtx ctx(__FILE__, "CHighPrioPZDAccHandler::~CHighPrioPZDAccHandler");
  try {
    // An exception leaving a destructor would terminate the program, hence the catch-all. A
    // handler without a client gets 0 here.
    if (removeHighPrioPZDAcc() != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling removeHighPrioPZDAcc");
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
  m_ending.drop(m_client);
}

DWORD CHighPrioPZDAccHandler::failCreate() {
  // A client left in m_client would make the next create answer kHpHandlerExists.
  m_ending.drop(m_client);
  return kHpHandlerFailed;
}

DWORD CHighPrioPZDAccHandler::createHighPrioPZDAcc(IUnknown* online, IMC_Context* context, CComPtr<IUnknown>& out) {
  TraceCtx ctx(__FILE__, "CHighPrioPZDAccHandler::createHighPrioPZDAcc");
  if (online == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    return kHpHandlerNotOnline;
  }
  if (m_client != nullptr) return kHpHandlerExists;
  std::unique_ptr<CHighPrioPZDAccThread> thread = createPZDAccThread();
  m_client = std::make_unique<CHighPrioPZDAccClient>();
  // Started, the thread owns itself (auto-delete), also when the start fails.
  if (thread == nullptr || !thread.release()->startThread(m_client.get(), kHighPrioThreadFlags)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "createThread failed");
    return failCreate();
  }
  if (!m_client->createHighPrioPZDAcc(online, context)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "createHighPrioPZDAcc failed");
    return failCreate();
  }
  // The thread publishes null when the set-up fails, so a create counts only once an accessor can
  // be fetched. The earlier failures leave out as it was.
  out = m_client->getHPSymbolIf();
  if (!out) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getHPSymbolIf failed");
    return failCreate();
  }
  return 0;
}

DWORD CHighPrioPZDAccHandler::getHighPrioPZDAcc(CComPtr<IUnknown>& out) {
  TraceCtx ctx(__FILE__, "CHighPrioPZDAccHandler::getHighPrioPZDAcc");
  if (m_client != nullptr) out = m_client->getHPSymbolIf();
  if (m_client != nullptr && out) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "getHPSymbolIf failed");
  return kHpHandlerFailed;
}

DWORD CHighPrioPZDAccHandler::removeHighPrioPZDAcc() {
  TraceCtx ctx(__FILE__, "CHighPrioPZDAccHandler::removeHighPrioPZDAcc");
  if (m_client == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "no Entry");
    return 0;
  }
  DWORD result = 0;
  if (!m_client->deleteHighPrioPZDAcc()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "deleteHighPrioPZDAcc failed");
    result = kHpHandlerFailed;
  }
  // The client is let go even when the delete failed; the result still reports that failure.
  m_ending.drop(m_client);
  return result;
}
