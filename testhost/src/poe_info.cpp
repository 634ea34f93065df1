/*
 * Answers where a unit's source starts from entries set with addUnit, and logs each query with its
 * thread.
 */
#include "testhost/poe_info.h"

#include <cstring>
#include <utility>

#include "platform/taskmem.h"
#include "platform/wintime.h"
#include "task_mem_text.h"

namespace testhost {

void CHostPOEInfo::addUnit(const std::string& name, POESource source) {
  std::lock_guard lock(m_mutex);
  m_units[name] = std::move(source);
}

void CHostPOEInfo::failWith(HRESULT hr) {
  std::lock_guard lock(m_mutex);
  m_failure = hr;
}

std::vector<POEInfoCall> CHostPOEInfo::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

STDMETHODIMP CHostPOEInfo::getStartLineOfPOE(const char* pszName, ESPOEInfo* info, DWORD* pdwRet) {
  if (pszName == nullptr || info == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  // Logged before the set failure and the lookup, so failing queries count too.
  m_calls.push_back(POEInfoCall{pszName, GetCurrentThreadId()});
  if (FAILED(m_failure)) return m_failure;
  const auto unit = m_units.find(pszName);
  if (unit == m_units.end()) {
    *pdwRet = kUnknownPOE;
    return S_OK;
  }
  // Both copies are made before info is touched, so running out of memory leaves the caller's
  // struct as it was. CoTaskMemFree ignores null, which lets one branch free whichever copy
  // succeeded.
  char* source = taskMemCopy(unit->second.sourceName);
  char* language = taskMemCopy(unit->second.languageName);
  if (source == nullptr || language == nullptr) {
    CoTaskMemFree(source);
    CoTaskMemFree(language);
    return E_OUTOFMEMORY;
  }
  info->startLine = unit->second.startLine;
  info->sourceName = source;
  info->languageName = language;
  *pdwRet = 0;
  return S_OK;
}

}  // namespace testhost
