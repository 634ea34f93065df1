/*
 * Provides two COM objects that log the calls made on them, and registers their classes for as
 * long as a CHostClassRegistration lives. Both objects write to one process-wide list, which is
 * read as a copy and can be cleared at any time.
 */
#include "testhost/inner_objects.h"

#include <mutex>

#include "class_factory.h"
#include "hostif/protection.h"
#include "platform/com_runtime.h"
#include "platform/storage.h"
#include "platform/wintime.h"
#include "testhost/objects.h"

namespace testhost {

namespace {

constexpr char16_t kExtensionStream[] = u"extension";

std::mutex g_logMutex;
std::vector<InnerObjectCall> g_log;  // guarded by g_logMutex

// Stamps the calling thread here, so callers leave that field out. g_logMutex is taken inside, so
// the caller must not hold it.
void log(InnerObjectCall call) {
  call.threadId = GetCurrentThreadId();
  std::lock_guard lock(g_logMutex);
  g_log.push_back(std::move(call));
}

}  // namespace

std::vector<InnerObjectCall> innerObjectCalls() {
  std::lock_guard lock(g_logMutex);
  return g_log;
}

void clearInnerObjectCalls() {
  std::lock_guard lock(g_logMutex);
  g_log.clear();
}

STDMETHODIMP CExtensionObject::initInstance(GUID typeID, IMC_Context* pContext) {
  log({"initInstance", this, typeID, pContext != nullptr, 0, 0});
  return S_OK;
}

// The call is logged before protect and pStg are checked, so refused calls show up too; only a
// null pdwRet goes unlogged.
STDMETHODIMP CExtensionObject::saveExtensions(IStorage* pStg, DWORD, DWORD protect, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  log({"saveExtensions", this, GUID{}, pStg != nullptr, protect, 0});
  *pdwRet = 0;
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  if (pStg == nullptr) return E_POINTER;
  CComPtr<IStream> stream;
  // STGM_CREATE replaces a stream left by an earlier save, so saving twice into one storage works.
  HRESULT hr = pStg->CreateStream(kExtensionStream, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  const DWORD saves = 1;
  return stream->Write(&saves, sizeof saves, nullptr);
}

STDMETHODIMP CExtensionObject::loadExtensions(IStorage* pStg, DWORD, DWORD protect, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  log({"loadExtensions", this, GUID{}, pStg != nullptr, protect, 0});
  *pdwRet = 0;
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  if (pStg == nullptr) return E_POINTER;
  CComPtr<IStream> stream;
  const HRESULT hr = pStg->OpenStream(kExtensionStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  // A storage without the stream counts as loaded, since nothing may have been saved there yet.
  // The stream's contents aren't read.
  return hr == STG_E_FILENOTFOUND ? S_OK : hr;
}

STDMETHODIMP COemObject::initPrjHdl(IUnknown* pHolder) {
  log({"initPrjHdl", this, GUID{}, pHolder != nullptr, 0, 0});
  std::lock_guard lock(m_mutex);
  m_holder = pHolder;
  return S_OK;
}

CHostClassRegistration::CHostClassRegistration()
    : m_extension(registerHostClass<CExtensionObject>(CLSID_CExtensionObj)),
      m_oem(registerHostClass<COemObject>(CLSID_CCorviaOemObj)) {}

// A zero token means there is no registration to revoke.
CHostClassRegistration::~CHostClassRegistration() {
  if (m_extension != 0) CoRevokeClassObject(m_extension);
  if (m_oem != 0) CoRevokeClassObject(m_oem);
}

}  // namespace testhost
