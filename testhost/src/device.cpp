#include "testhost/device.h"

#include <filesystem>
#include <system_error>

#include "platform/wintime.h"

namespace testhost {

bool CHostDevice::init(const std::string& runtimeDatabaseFolder) {
  std::error_code error;
  std::filesystem::create_directories(runtimeDatabaseFolder, error);
  if (error) return false;
  m_folder = runtimeDatabaseFolder;
  return true;
}

std::vector<OnlineBinding> CHostDevice::bindings() const {
  std::lock_guard lock(m_mutex);
  return m_bindings;
}

unsigned CHostDevice::onlineInterfaceRequests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

STDMETHODIMP CHostDevice::setOnlineInterface(DWORD protect, IUnknown* pOnline, DWORD mode, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_bindings.push_back(OnlineBinding{protect, pOnline != nullptr, mode, GetCurrentThreadId()});
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostDevice::getOnlineInterface(DWORD, IUnknown** ppOnline, DWORD* pdwRet) {
  if (ppOnline == nullptr || pdwRet == nullptr) return E_POINTER;
  {
    std::lock_guard lock(m_mutex);
    ++m_requests;
  }
  *pdwRet = 0;
  *ppOnline = static_cast<IJ6Online*>(this);
  (*ppOnline)->AddRef();
  return S_OK;
}

}  // namespace testhost
