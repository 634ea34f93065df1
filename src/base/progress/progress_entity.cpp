#include "base/progress/progress_entity.h"

#include <utility>

#include "base/progress/progress_conc.h"
#include "base/progress/progress_trace.h"
#include "platform/com_runtime.h"

using progress_detail::traceAt;

namespace {
constexpr const char* kEntitySrc = "base/progress/progress_entity";

IUnknown* unknownOf(CProgressConcentrator* conc) { return static_cast<IMC_ProcessProgress*>(conc); }
}  // namespace

CProgressEntity::ConcRef::ConcRef(CProgressConcentrator* conc) : m_conc(conc) {
  if (m_conc) unknownOf(m_conc)->AddRef();
}

CProgressEntity::ConcRef::ConcRef(ConcRef&& other) noexcept : m_conc(std::exchange(other.m_conc, nullptr)) {}

CProgressEntity::ConcRef& CProgressEntity::ConcRef::operator=(ConcRef&& other) noexcept {
  ConcRef old(std::move(*this));
  m_conc = std::exchange(other.m_conc, nullptr);
  return *this;
}

CProgressEntity::ConcRef::~ConcRef() {
  if (m_conc) unknownOf(m_conc)->Release();
}

CProgressEntity::CProgressEntity() {
  constexpr const char* fn = "CProgressEntity::CProgressEntity";
  if (FAILED(CoCreateGuid(&m_guid))) {
    traceAt(kEntitySrc, fn, TRACE_ERROR, __LINE__, "CoCreateGuid failed");
    m_guid = GUID{};
  }
  traceAt(kEntitySrc, fn, TRACE_CTORDTOR, __LINE__, "CTOR");
}

CProgressEntity::~CProgressEntity() {
  constexpr const char* fn = "CProgressEntity::~CProgressEntity";
  TraceCtx ctx(kEntitySrc, fn);
  guardCall(ctx, [&] {
    detachAndUnregister(fn);
    traceAt(kEntitySrc, fn, TRACE_CTORDTOR, __LINE__, "DTOR");
  });
}

void CProgressEntity::FinalRelease() { detachAndUnregister("CProgressEntity::FinalRelease"); }

void CProgressEntity::detachAndUnregister(const char* function) {
  ConcRef conc;
  {
    CCoSynchronize sync(m_lock);
    conc = std::move(m_pConc);
  }
  if (conc && !conc->unregisterEntity(this)) {
    traceAt(kEntitySrc, function, TRACE_ERROR, __LINE__, "error calling unregisterEntity");
  }
}

void CProgressEntity::registerConcentrator(CProgressConcentrator* conc) {
  ConcRef fresh(conc);
  ConcRef old;  // released after the lock
  String name;
  {
    CCoSynchronize sync(m_lock);
    old = std::move(m_pConc);
    m_pConc = std::move(fresh);
    name = m_name;
  }
  traceAt(kEntitySrc, "CProgressEntity::registerConcentrator", TRACE_NOTE, __LINE__, "concentrator registred for \"%s\"",
          name.chars());
}

void CProgressEntity::unregisterConcentrator() {
  ConcRef conc;  // released after the lock
  String name;
  {
    CCoSynchronize sync(m_lock);
    conc = std::move(m_pConc);
    name = m_name;
  }
  traceAt(kEntitySrc, "CProgressEntity::unregisterConcentrator", TRACE_NOTE, __LINE__, "concentrator unregistred for \"%s\"",
          name.chars());
}

void CProgressEntity::setName(const String& name) {
  CCoSynchronize sync(m_lock);
  m_name = name;
}

String CProgressEntity::getName() {
  CCoSynchronize sync(m_lock);
  return m_name;
}

void CProgressEntity::setMsgTypeFiltered(DWORD msgType, bool filtered) {
  if (msgType < 4) m_msgTypeFiltered[msgType] = filtered;
}

bool CProgressEntity::isMsgTypeFiltered(DWORD msgType) const { return msgType < 4 && m_msgTypeFiltered[msgType]; }

DWORD CProgressEntity::getMsgCount(DWORD msgType) const { return msgType < 4 ? m_msgCount[msgType].load() : 0; }

CProgressEntity::ConcRef CProgressEntity::fetchConcentrator() {
  CCoSynchronize sync(m_lock);
  return ConcRef(m_pConc.get());
}

bool CProgressEntity::isFiltered(DWORD msgType) const { return m_muted || isMsgTypeFiltered(msgType); }

void CProgressEntity::countMsg(DWORD msgType) {
  if (msgType < 4) ++m_msgCount[msgType];
}

STDMETHODIMP CProgressEntity::showMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) {
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kEntitySrc, "CProgressEntity::showMsg");
  return guardCall(ctx, E_FAIL, [&] {
    countMsg(msgType);
    ConcRef conc = fetchConcentrator();
    if (!conc || isFiltered(msgType)) return S_OK;
    return conc->showMsg(pMsg, msgType, dwHlpId, pHlpFileName);
  });
}

STDMETHODIMP CProgressEntity::showMsgExt(ErrorDisplayMsgInfo msgInfo) {
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kEntitySrc, "CProgressEntity::showMsgExt");
  return guardCall(ctx, E_FAIL, [&] {
    countMsg(msgInfo.msgType);
    ConcRef conc = fetchConcentrator();
    if (!conc || isFiltered(msgInfo.msgType)) return S_OK;
    return conc->showMsgExt(msgInfo);
  });
}

STDMETHODIMP CProgressEntity::getMsgMode(DWORD* pmode, BOOL* warntoerr) {
  constexpr const char* fn = "CProgressEntity::getMsgMode";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kEntitySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    if (pmode == nullptr || warntoerr == nullptr) {
      traceAt(kEntitySrc, fn, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
      return E_POINTER;
    }
    ConcRef conc = fetchConcentrator();
    return conc ? conc->getMsgMode(pmode, warntoerr) : S_OK;
  });
}

STDMETHODIMP CProgressEntity::isUsingExtension(BOOL* pUsesExtension) {
  constexpr const char* fn = "CProgressEntity::getUsesExtension";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kEntitySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    if (pUsesExtension == nullptr) {
      traceAt(kEntitySrc, fn, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
      return E_POINTER;
    }
    ConcRef conc = fetchConcentrator();
    return conc ? conc->isUsingExtension(pUsesExtension) : S_OK;
  });
}

STDMETHODIMP CProgressEntity::canContinue(BOOL* pbContinue) {
  constexpr const char* fn = "CProgressEntity::canContinue";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kEntitySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    if (pbContinue == nullptr) {
      traceAt(kEntitySrc, fn, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
      return E_POINTER;
    }
    ConcRef conc = fetchConcentrator();
    return conc ? conc->canContinue(pbContinue) : S_OK;
  });
}

STDMETHODIMP CProgressEntity::processProgress(SHORT nPercent, BSTR pMsg) {
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kEntitySrc, "CProgressEntity::processProgress");
  return guardCall(ctx, E_FAIL, [&] {
    ConcRef conc = fetchConcentrator();
    if (!conc || m_muted) return S_OK;
    // A negative percentage becomes a large one, which the concentrator rejects.
    return conc->progress(this, static_cast<WORD>(nPercent), pMsg);
  });
}

STDMETHODIMP CProgressEntity::processFinished(DWORD dwRet) {
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kEntitySrc, "CProgressEntity::processFinished");
  return guardCall(ctx, E_FAIL, [&] {
    ConcRef conc = fetchConcentrator();
    if (!conc) return S_OK;
    return conc->finished(this, dwRet);
  });
}

STDMETHODIMP CProgressEntity::getNativeCallback(DWORD dwKind, IUnknown** ppCallback) {
  constexpr const char* fn = "CProgressEntity::getNativeCallback";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kEntitySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    if (dwKind != kNativeCallbackProgress) {
      traceAt(kEntitySrc, fn, TRACE_ERROR, __LINE__, "protection error");
      return E_FAIL;
    }
    ConcRef conc = fetchConcentrator();
    if (conc) return conc->getNativeCallback(kNativeCallbackProgress, ppCallback);
    if (ppCallback != nullptr) *ppCallback = nullptr;
    return S_OK;
  });
}
