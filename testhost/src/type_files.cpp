/*
 * Reports the path given to setDataFile as a list of one data file, or an empty list while no path
 * is set.
 */
#include "testhost/type_files.h"

#include <utility>

#include "platform/taskmem.h"

namespace testhost {

void CHostTypeFiles::setDataFile(std::string path) {
  std::lock_guard lock(m_mutex);
  m_path = std::move(path);
}

STDMETHODIMP CHostTypeFiles::getDataFileInfo(DWORD* pdwCount, TypeDataFileInfo** ppInfo, DWORD* pdwRet) {
  if (pdwCount == nullptr || ppInfo == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pdwRet = 0;
  *pdwCount = 0;
  *ppInfo = static_cast<TypeDataFileInfo*>(CoTaskMemAlloc(sizeof(TypeDataFileInfo)));
  if (*ppInfo == nullptr) return E_OUTOFMEMORY;
  **ppInfo = TypeDataFileInfo{nullptr, nullptr, nullptr};
  // The caller gets a block to free even without a path; *pdwCount 0 marks it as empty.
  if (m_path.empty()) return S_OK;
  // Widens byte by byte without decoding, so only ASCII paths come out unchanged.
  const std::u16string wide(m_path.begin(), m_path.end());
  (*ppInfo)->path = SysAllocString(wide.c_str());
  *pdwCount = 1;
  return S_OK;
}

STDMETHODIMP CHostTypeFiles::getResFileInfo(BSTR* /*pbstrName*/, DWORD* /*pdwRet*/) { return E_NOTIMPL; }

}  // namespace testhost
