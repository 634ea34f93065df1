/*
 * Passes the reports of one sub-process to the concentrator it is attached to, applying its own
 * mute switch, type filters and message counters on the way. Each forwarded call takes a counted
 * copy of the concentrator reference under m_lock, leaves the lock and calls through the copy; a
 * detached entity accepts reports with S_OK and drops them. Detaching moves the reference out of
 * the member, so whichever of unregisterConcentrator, FinalRelease and the destructor comes first
 * gets it and the later ones find nothing to do.
 */
#include "base/progress/progress_entity.h"

#include <utility>

#include "base/progress/progress_conc.h"
#include "base/progress/progress_trace.h"
#include "co/trace/com_frame.h"
#include "platform/com_runtime.h"

using progress_detail::traceAt;

namespace {
constexpr const char* kEntitySrc = "base/progress/progress_entity";

// The frame of the IMC_* methods: the outputs are the concentrator's to write, left alone
// without one.
ComFrame<> entityFrame(const char* function, std::initializer_list<ComOut> outputs) {
  ComFrame<> frame{.function = function, .resultRequired = false, .source = kEntitySrc, .zero = ComZero::None};
  frame.takeSlots(outputs);
  return frame;
}

// The concentrator inherits IUnknown through several interface bases, so a direct conversion would
// be ambiguous; the cast picks one of them.
IUnknown* unknownOf(CProgressConcentrator* conc) { return static_cast<IMC_ProcessProgress*>(conc); }
}  // namespace

CProgressEntity::ConcRef::ConcRef(CProgressConcentrator* conc) : m_conc(conc) {
  if (m_conc) unknownOf(m_conc)->AddRef();
}

// Takes over the reference without changing the count: the source is left null, so its destructor
// releases nothing.
CProgressEntity::ConcRef::ConcRef(ConcRef&& other) noexcept : m_conc(std::exchange(other.m_conc, nullptr)) {}

CProgressEntity::ConcRef& CProgressEntity::ConcRef::operator=(ConcRef&& other) noexcept {
  // The previous reference moves into a local that is released on return, after the new pointer is
  // in place. A Release that destroys the concentrator therefore never meets a half-updated
  // member.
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
    // Finds no reference when FinalRelease has already run; it covers an entity destroyed without
    // that step.
    detachAndUnregister(fn);
    traceAt(kEntitySrc, fn, TRACE_CTORDTOR, __LINE__, "DTOR");
  });
}

void CProgressEntity::FinalRelease() { detachAndUnregister("CProgressEntity::FinalRelease"); }

void CProgressEntity::detachAndUnregister(const char* function) {
  ConcRef conc;
  {
    CCoSynchronize sync(m_lock);
    // Only one caller can get the reference, so unregisterEntity is called at most once per
    // attachment. The local keeps the concentrator alive through that call and drops the reference
    // afterwards.
    conc = std::move(m_pConc);
  }
  if (conc && !conc->unregisterEntity(this)) {
    traceAt(kEntitySrc, function, TRACE_ERROR, __LINE__, "error calling unregisterEntity");
  }
}

void CProgressEntity::registerConcentrator(CProgressConcentrator* conc) {
  // Counts the new reference before the lock is entered, which leaves only pointer moves and the
  // name copy inside it.
  ConcRef fresh(conc);
  ConcRef old;  // released after the lock
  String name;
  {
    CCoSynchronize sync(m_lock);
    // Empties the member first, so the next assignment has nothing to release. Overwriting it
    // directly would release the previous concentrator under m_lock and could run its destructor
    // there.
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
    // Unlike detachAndUnregister, this does not call unregisterEntity, and a later FinalRelease
    // will not either, so the caller has to deal with the concentrator's record itself.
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

// msgType is unsigned, so one comparison protects the four-element array. Types from 4 up are
// ignored here, read as unfiltered and have a count of 0.
void CProgressEntity::setMsgTypeFiltered(DWORD msgType, bool filtered) {
  if (msgType < 4) m_msgTypeFiltered[msgType] = filtered;
}

bool CProgressEntity::isMsgTypeFiltered(DWORD msgType) const { return msgType < 4 && m_msgTypeFiltered[msgType]; }

DWORD CProgressEntity::getMsgCount(DWORD msgType) const { return msgType < 4 ? m_msgCount[msgType].load() : 0; }

CProgressEntity::ConcRef CProgressEntity::fetchConcentrator() {
  CCoSynchronize sync(m_lock);
  // Reading the pointer and adding the reference must happen under one lock: with a gap between
  // them, a detach could drop the last reference before the new one is counted.
  return ConcRef(m_pConc.get());
}

// Muting also stops types from 4 up, which cannot be filtered one by one.
bool CProgressEntity::isFiltered(DWORD msgType) const { return m_muted || isMsgTypeFiltered(msgType); }

void CProgressEntity::countMsg(DWORD msgType) {
  if (msgType < 4) ++m_msgCount[msgType];
}

STDMETHODIMP CProgressEntity::showMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) {
  return comFrame(this, entityFrame("CProgressEntity::showMsg", {}), [&]() -> HRESULT {
    // Counts before the message can be dropped, so getMsgCount includes muted and filtered
    // messages and those sent while detached.
    countMsg(msgType);
    ConcRef conc = fetchConcentrator();
    if (!conc || isFiltered(msgType)) return S_OK;
    return conc->showMsg(pMsg, msgType, dwHlpId, pHlpFileName);
  });
}

STDMETHODIMP CProgressEntity::showMsgExt(ErrorDisplayMsgInfo msgInfo) {
  return comFrame(this, entityFrame("CProgressEntity::showMsgExt", {}), [&]() -> HRESULT {
    countMsg(msgInfo.msgType);
    ConcRef conc = fetchConcentrator();
    if (!conc || isFiltered(msgInfo.msgType)) return S_OK;
    return conc->showMsgExt(msgInfo);
  });
}

STDMETHODIMP CProgressEntity::getMsgMode(DWORD* pmode, BOOL* warntoerr) {
  constexpr const char* fn = "CProgressEntity::getMsgMode";
  return comFrame(this, entityFrame(fn, {pmode, warntoerr}), [&]() -> HRESULT {
    ConcRef conc = fetchConcentrator();
    return conc ? conc->getMsgMode(pmode, warntoerr) : S_OK;
  });
}

STDMETHODIMP CProgressEntity::isUsingExtension(BOOL* pUsesExtension) {
  constexpr const char* fn = "CProgressEntity::getUsesExtension";
  return comFrame(this, entityFrame(fn, {pUsesExtension}), [&]() -> HRESULT {
    ConcRef conc = fetchConcentrator();
    return conc ? conc->isUsingExtension(pUsesExtension) : S_OK;
  });
}

STDMETHODIMP CProgressEntity::canContinue(BOOL* pbContinue) {
  constexpr const char* fn = "CProgressEntity::canContinue";
  return comFrame(this, entityFrame(fn, {pbContinue}), [&]() -> HRESULT {
    ConcRef conc = fetchConcentrator();
    // When detached, *pbContinue keeps the caller's value, so a caller that starts with TRUE goes
    // on.
    return conc ? conc->canContinue(pbContinue) : S_OK;
  });
}

STDMETHODIMP CProgressEntity::processProgress(SHORT nPercent, BSTR pMsg) {
  return comFrame(this, entityFrame("CProgressEntity::processProgress", {}), [&]() -> HRESULT {
    ConcRef conc = fetchConcentrator();
    // Muting drops the percentage together with its text. When it is forwarded, -1 arrives as
    // 65535.
    if (!conc || m_muted) return S_OK;
    // A negative percentage becomes a large one, which the concentrator rejects.
    return conc->progress(this, static_cast<WORD>(nPercent), pMsg);
  });
}

STDMETHODIMP CProgressEntity::processFinished(DWORD dwRet) {
  return comFrame(this, entityFrame("CProgressEntity::processFinished", {}), [&]() -> HRESULT {
    ConcRef conc = fetchConcentrator();
    // m_muted is not tested here: a muted entity must still report its end, or its record would
    // stay open until the entity is released.
    if (!conc) return S_OK;
    return conc->finished(this, dwRet);
  });
}

STDMETHODIMP CProgressEntity::getNativeCallback(DWORD dwKind, IUnknown** ppCallback) {
  constexpr const char* fn = "CProgressEntity::getNativeCallback";
  return comFrame(this, entityFrame(fn, {}), [&]() -> HRESULT {
    // The kind is checked before the attachment, so a wrong kind fails on a detached entity too
    // and leaves ppCallback untouched.
    if (dwKind != kNativeCallbackProgress) {
      traceAt(kEntitySrc, fn, TRACE_ERROR, __LINE__, "protection error");
      return E_FAIL;
    }
    ConcRef conc = fetchConcentrator();
    if (conc) return conc->getNativeCallback(kNativeCallbackProgress, ppCallback);
    // Being detached is no error here, so callers have to test the returned pointer as well as the
    // HRESULT.
    if (ppCallback != nullptr) *ppCallback = nullptr;
    return S_OK;
  });
}
