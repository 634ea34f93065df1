/*
 * Creates the COM objects of the progress concentrator and manages their free-threaded marshalers
 * and first references. Both classes create the marshaler in FinalConstruct and drop it in
 * FinalRelease through the same two helpers. CProgressConcManager makes a concentrator and
 * connects it to the client; createEntity then registers entities with that concentrator, which
 * obtains the objects from createEntityObject.
 */
#include "base/progress/progress_impl.h"

#include "base/progress/progress_trace.h"
#include "platform/com_runtime.h"

using progress_detail::traceAt;

namespace {
constexpr const char* kImplSrc = "base/progress/progress_impl";
}

HRESULT createFreeThreadedMarshaler(IUnknown* controlling, CComPtr<IUnknown>& marshaler, const char* source,
                                    const char* function) {
  if (marshaler) {
    traceAt(source, function, TRACE_ERROR, __LINE__, "internal error aggregated FreeThreadedMarshaler already exists");
    // The old marshaler has to go first: the creation below writes straight into marshaler.p,
    // which would overwrite the pointer without releasing its reference.
    releaseFreeThreadedMarshaler(marshaler, source, function);
  }
  HRESULT hr = E_FAIL;
  try {
    hr = CoCreateFreeThreadedMarshaler(controlling, &marshaler.p);
  } catch (...) {
    reportDiagnostics();
    traceAt(source, function, TRACE_ERROR, __LINE__,
            "caught exeption calling CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spIUnkMarshaler.p)");
    return E_FAIL;
  }
  if (FAILED(hr)) {
    traceAt(source, function, TRACE_ERROR, __LINE__,
            "error calling CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spIUnkMarshaler.p) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  }
  return hr;
}

void releaseFreeThreadedMarshaler(CComPtr<IUnknown>& marshaler, const char* source, const char* function) {
  try {
    // Releasing an empty CComPtr does nothing, so this also works after a failed creation.
    marshaler.Release();
  } catch (...) {
    reportDiagnostics();
    traceAt(source, function, TRACE_ERROR, __LINE__, "caught exeption calling m_spIUnkMarshaler.Release()");
  }
}

HRESULT CProgressConcImpl::FinalConstruct() {
  return createFreeThreadedMarshaler(GetControllingUnknown(), m_spIUnkMarshaler, kImplSrc,
                                     "CProgressConcImpl::FinalConstruct");
}

void CProgressConcImpl::FinalRelease() {
  releaseFreeThreadedMarshaler(m_spIUnkMarshaler, kImplSrc, "CProgressConcImpl::FinalRelease");
}

HRESULT CProgressConcImpl::createEntityObject(CProgressEntity** ppEntity) {
  *ppEntity = nullptr;
  CComObject<CProgressEntityImpl>* entity = nullptr;
  // CreateInstance leaves the reference count at zero and no AddRef follows here, so whoever
  // receives *ppEntity must take the first reference.
  HRESULT hr = CComObject<CProgressEntityImpl>::CreateInstance(&entity);
  if (FAILED(hr)) return hr;
  *ppEntity = entity;
  return S_OK;
}

HRESULT CProgressEntityImpl::FinalConstruct() {
  return createFreeThreadedMarshaler(GetControllingUnknown(), m_spIUnkMarshaler, kImplSrc,
                                     "CProgressEntityImpl::FinalConstruct");
}

void CProgressEntityImpl::FinalRelease() {
  // The base class finishes first, while the marshaler still exists.
  CProgressEntity::FinalRelease();
  releaseFreeThreadedMarshaler(m_spIUnkMarshaler, kImplSrc, "CProgressEntityImpl::FinalRelease");
}

CProgressConcManager::CProgressConcManager(IMC_ProcessProgress* client) {
  CComObject<CProgressConcImpl>* conc = nullptr;
  if (FAILED(CComObject<CProgressConcImpl>::CreateInstance(&conc)) || conc == nullptr) {
    traceAt(kImplSrc, "CProgressConcManager::CProgressConcManager", TRACE_ERROR, __LINE__, "error creating concentrator");
    return;
  }
  m_pConc = conc;
  // This takes the reference that keeps the object alive; m_pConc is an uncounted pointer to the
  // same object. After a failed creation both stay null.
  m_spConc = static_cast<IMC_ProcessProgress*>(conc);
  m_pConc->setProgressInterface(client);
}

CProgressConcManager::~CProgressConcManager() = default;

CProgressConcentrator* CProgressConcManager::detach() {
  CProgressConcentrator* conc = m_pConc;
  m_pConc = nullptr;
  // Detach gives up the pointer without Release, so the reference moves to the returned pointer
  // and the receiver must release it.
  m_spConc.Detach();
  return conc;
}

void CProgressEntityManager::createEntity(IMC_ProcessProgress** ppEntity, CProgressConcentrator* conc,
                                          const String& name, double weight) {
  constexpr const char* fn = "CProgressEntityManager::createEntity";
  if (ppEntity == nullptr) return;
  *ppEntity = nullptr;
  if (conc == nullptr) {
    traceAt(kImplSrc, fn, TRACE_ERROR, __LINE__, "no concetrator pointer");
    return;
  }
  // A failure is only traced; the caller learns of it by testing *ppEntity.
  if (!conc->registerEntity(ppEntity, name, weight))
    traceAt(kImplSrc, fn, TRACE_ERROR, __LINE__, "error calling registerEntity for \"%s\"", name.chars());
}
