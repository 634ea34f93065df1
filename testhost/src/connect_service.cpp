/*
 * Stands in for a connection service whose open and close calls a test can log, hold back and
 * answer as it likes. A registration object creates the one service and registers a factory that
 * returns it for every creation, so the test and the code under test meet on the same object.
 * Calls, holds and results share m_mutex, and m_changed signals both new calls and the end of a
 * hold.
 */
#include "testhost/connect_service.h"

#include "platform/com_runtime.h"
#include "platform/wintime.h"
#include "testhost/objects.h"

namespace testhost {

namespace {

// Hands out the one service it was given for every creation.
class CSharedServiceFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(CSharedServiceFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  void setService(IJ6ServiceObject* service) { m_service = service; }
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    // The service already exists, so it cannot be built into an outer object.
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    // QueryInterface adds the caller's reference, and m_service keeps the factory's own.
    return m_service->QueryInterface(riid, ppvObject);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }

 private:
  CComPtr<IJ6ServiceObject> m_service;
};

}  // namespace

STDMETHODIMP CHostConnectService::callServiceAlt(VARIANT, IUnknown*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CHostConnectService::callService(VARIANT, IUnknown*, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CHostConnectService::OpenHighPrioConnection(IUnknown* pOnline, DWORD options, DWORD conType,
                                                         DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::unique_lock lock(m_mutex);
  m_calls.push_back({"open", pOnline, options, conType, GetCurrentThreadId()});
  // The call is announced before it blocks, so waitForCalls can see an open that is still held.
  m_changed.notify_all();
  // Waiting gives up the mutex, which lets release() in. The result is read afterwards, so a
  // setOpenResult made during the hold still counts.
  m_changed.wait(lock, [&] { return !m_held; });
  *pdwRet = m_openCode;
  return m_openHr;
}

STDMETHODIMP CHostConnectService::CloseHighPrioConnection(IUnknown* pOnline, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::unique_lock lock(m_mutex);
  m_calls.push_back({"close", pOnline, 0, 0, GetCurrentThreadId()});
  m_changed.notify_all();
  // Closing has its own flag, so holdOpen alone does not block it.
  m_changed.wait(lock, [&] { return !m_closeHeld; });
  *pdwRet = 0;
  return S_OK;
}

std::vector<ConnectCall> CHostConnectService::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

bool CHostConnectService::waitForCalls(size_t count, DWORD ms) const {
  std::unique_lock lock(m_mutex);
  // The count covers opens and closes together since the service was created; false means the time
  // ran out first.
  return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_calls.size() >= count; });
}

void CHostConnectService::setOpenResult(HRESULT hr, DWORD code) {
  std::lock_guard lock(m_mutex);
  m_openHr = hr;
  m_openCode = code;
}

void CHostConnectService::holdOpen() {
  std::lock_guard lock(m_mutex);
  m_held = true;
}

void CHostConnectService::holdClose() {
  std::lock_guard lock(m_mutex);
  m_closeHeld = true;
}

void CHostConnectService::release() {
  std::lock_guard lock(m_mutex);
  m_held = false;
  m_closeHeld = false;
  m_changed.notify_all();
}

CHostConnectRegistration::CHostConnectRegistration() : m_service(make<CHostConnectService>()) {
  CComPtr<CSharedServiceFactory> factory = make<CSharedServiceFactory>();
  if (!factory || !m_service) return;
  // The service must be set before registration, because CreateInstance uses it without a null
  // check.
  factory->setService(m_service);
  if (FAILED(CoRegisterClassObject(CLSID_J6ServiceObject, static_cast<IClassFactory*>(factory.p),
                                   CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie))) {
    m_cookie = 0;
  }
}

CHostConnectRegistration::~CHostConnectRegistration() {
  // Held calls are let go before the factory is revoked, so no thread stays blocked on a hold the
  // test forgot to end.
  if (m_service) m_service->release();
  if (m_cookie != 0) CoRevokeClassObject(m_cookie);
}

}  // namespace testhost
