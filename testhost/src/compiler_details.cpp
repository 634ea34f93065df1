/*
 * Answers name and literal checks from tables that a test fills beforehand. The setters and both
 * checks share m_mutex, so answers can be changed while another thread is asking. A forced failure
 * comes before anything else, then a forced name status, then the tables.
 */
#include "testhost/compiler_details.h"

#include <algorithm>
#include <cctype>

namespace testhost {

namespace {

std::string lower(std::string text) {
  // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
  // char above 0x7F can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

void CHostCompilerDetails::addName(const std::string& name, DWORD kind) {
  std::lock_guard lock(m_mutex);
  // The lowered key makes "Motor" and "MOTOR" one entry, and the later kind wins.
  m_names[lower(name)] = kind;
}

void CHostCompilerDetails::refuseLiteral(const std::string& literal) {
  std::lock_guard lock(m_mutex);
  // Literals are matched exactly as written, unlike names.
  m_refused.insert(literal);
}

void CHostCompilerDetails::setNameStatus(DWORD status) {
  std::lock_guard lock(m_mutex);
  m_nameStatus = status;
}

void CHostCompilerDetails::failWith(HRESULT hr) {
  std::lock_guard lock(m_mutex);
  m_failure = hr;
}

std::vector<std::string> CHostCompilerDetails::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

STDMETHODIMP CHostCompilerDetails::checkLangNameProps(LPCSTR /*language*/, LPCSTR name, DWORD* pKind,
                                                      DWORD* pStatus) {
  if (name == nullptr || pKind == nullptr || pStatus == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_calls.push_back(std::string("checkLangNameProps ") + name);
  // The call is already logged here, so a forced failure still shows up in calls(), with the
  // outputs untouched.
  if (m_failure != S_OK) return m_failure;
  *pKind = 0;
  // A nonzero status overrides the table, and the kind stays 0.
  if (m_nameStatus != 0) {
    *pStatus = m_nameStatus;
    return S_OK;
  }
  auto it = m_names.find(lower(name));
  *pStatus = it == m_names.end() ? kLangNameFree : kLangNameTaken;
  if (it != m_names.end()) *pKind = it->second;
  return S_OK;
}

STDMETHODIMP CHostCompilerDetails::isLangValidConstValue(LPCSTR /*language*/, LPCSTR literal, DWORD* pStatus) {
  if (literal == nullptr || pStatus == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_calls.push_back(std::string("isLangValidConstValue ") + literal);
  if (m_failure != S_OK) return m_failure;
  *pStatus = m_refused.count(literal) != 0 ? 1 : 0;
  return S_OK;
}

}  // namespace testhost
