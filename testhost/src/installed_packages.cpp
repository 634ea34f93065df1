/*
 * Answers queries about installed packages, device types and programs from lists filled
 * beforehand. Setters and queries share m_mutex, and the list and program lookups note their name
 * in a call list that calls() returns as a copy. Names and arrays go out in task memory, which the
 * caller frees, while *pdwRet, where a method has one, carries the logical outcome beside an S_OK
 * HRESULT.
 */
#include "testhost/installed_packages.h"

#include <cstring>

#include "platform/crt.h"
#include "platform/taskmem.h"
#include "task_mem_text.h"

namespace testhost {

namespace {

// Copies the items bytewise into one CoTaskMemAlloc block, so T must be trivially copyable. An
// empty list still asks for a block of one element, whose contents are left unset: the caller then
// sees a non-null pointer with a count of 0 and frees it like any other.
template <class T>
T* installedArray(const std::vector<T>& items) {
  auto* copy = static_cast<T*>(CoTaskMemAlloc((items.empty() ? 1 : items.size()) * sizeof(T)));
  if (copy != nullptr && !items.empty()) std::memcpy(copy, items.data(), items.size() * sizeof(T));
  return copy;
}


}  // namespace

// ---- identity ----

void CHostInstalledIdent::setIdentity(const GUID& id, std::string name) {
  std::lock_guard lock(m_mutex);
  m_id = id;
  m_name = std::move(name);
}

std::vector<std::string> CHostInstalledIdent::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

// Takes no lock itself; the caller must already hold m_mutex.
void CHostInstalledIdent::record(const std::string& call) { m_calls.push_back(call); }

STDMETHODIMP CHostInstalledIdent::getName(LPSTR* pszName) {
  if (pszName == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pszName = taskMemCopy(m_name);
  return S_OK;
}

STDMETHODIMP CHostInstalledIdent::getID(GUID* pObjId) {
  if (pObjId == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pObjId = m_id;
  return S_OK;
}

// The type name is a fixed text, so no lock is needed.
STDMETHODIMP CHostInstalledIdent::getTypeName(LPSTR* pszName) {
  if (pszName == nullptr) return E_POINTER;
  *pszName = taskMemCopy("installed");
  return S_OK;
}

STDMETHODIMP CHostInstalledIdent::getTypeId(GUID* pTypeId) {
  if (pTypeId == nullptr) return E_POINTER;
  // The same GUID serves as object ID and type ID.
  std::lock_guard lock(m_mutex);
  *pTypeId = m_id;
  return S_OK;
}

// ---- package type ----

void CHostPackageType::addTOType(const std::string& name, const QVX_VersionStamp& runtimeID) {
  std::lock_guard lock(m_mutex);
  m_toTypes.emplace_back(name, runtimeID);
}

void CHostPackageType::addTypeID(const GUID& typeID) {
  std::lock_guard lock(m_mutex);
  m_typeIDs.push_back(typeID);
}

// A nonzero result makes getTOTypeList return it with a count of 0 and a null list; 0 restores the
// normal answer.
void CHostPackageType::setTOTypeListResult(DWORD result) {
  std::lock_guard lock(m_mutex);
  m_toTypeListResult = result;
}

STDMETHODIMP CHostPackageType::getTOTypeList(DWORD* pCount, QVX_TOTypeRecord** ppTypes, DWORD* pdwRet) {
  if (pCount == nullptr || ppTypes == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTOTypeList");
  *pCount = 0;
  *ppTypes = nullptr;
  *pdwRet = m_toTypeListResult;
  if (*pdwRet != 0) return S_OK;
  std::vector<QVX_TOTypeRecord> records;
  // Each name is its own task memory block, so the caller frees the names one by one before the
  // array itself.
  for (const auto& [name, runtimeID] : m_toTypes) records.push_back(QVX_TOTypeRecord{taskMemCopy(name), runtimeID, 0});
  *ppTypes = installedArray(records);
  *pCount = static_cast<DWORD>(records.size());
  return S_OK;
}

STDMETHODIMP CHostPackageType::getTypeIDList(DWORD* pCount, GUID** ppTypeIDs, DWORD* pdwRet) {
  if (pCount == nullptr || ppTypeIDs == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTypeIDList");
  *ppTypeIDs = installedArray(m_typeIDs);
  *pCount = static_cast<DWORD>(m_typeIDs.size());
  *pdwRet = 0;
  return S_OK;
}

// ---- device type ----

void CHostDeviceType::setPackages(std::vector<GUID> packageTypes) {
  std::lock_guard lock(m_mutex);
  m_packages = std::move(packageTypes);
}

STDMETHODIMP CHostDeviceType::getMappablePackages(DWORD* pCount, GUID** ppPackageTypes) {
  if (pCount == nullptr || ppPackageTypes == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getMappablePackages");
  *ppPackageTypes = installedArray(m_packages);
  *pCount = static_cast<DWORD>(m_packages.size());
  return S_OK;
}

// ---- library ----

void CHostLibraryObject::setDeviceTypes(std::vector<GUID> deviceTypes) {
  std::lock_guard lock(m_mutex);
  m_deviceTypes = std::move(deviceTypes);
}

// Replaces an earlier list for the same device type. An empty vector still makes the type known,
// so the query then gives result 0 with count 0 rather than kUnknownDeviceType.
void CHostLibraryObject::setPackagesFor(const GUID& deviceType, std::vector<GUID> packageTypes) {
  std::lock_guard lock(m_mutex);
  m_packages[deviceType] = std::move(packageTypes);
}

std::vector<GUID> CHostLibraryObject::askedDeviceTypes() const {
  std::lock_guard lock(m_mutex);
  return m_asked;
}

STDMETHODIMP CHostLibraryObject::getDeviceTypeList(DWORD* pCount, GUID** ppDeviceTypes) {
  if (pCount == nullptr || ppDeviceTypes == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getDeviceTypeList");
  *ppDeviceTypes = installedArray(m_deviceTypes);
  *pCount = static_cast<DWORD>(m_deviceTypes.size());
  return S_OK;
}

STDMETHODIMP CHostLibraryObject::getPackageListForDevType(GUID deviceType, DWORD* pCount, GUID** ppPackageTypes,
                                                          DWORD* pdwRet) {
  if (pCount == nullptr || ppPackageTypes == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getPackageListForDevType");
  // Noted before the lookup, so unknown device types appear in askedDeviceTypes() as well.
  m_asked.push_back(deviceType);
  *pCount = 0;
  *ppPackageTypes = nullptr;
  const auto it = m_packages.find(deviceType);
  *pdwRet = it == m_packages.end() ? kUnknownDeviceType : 0;
  if (it == m_packages.end()) return S_OK;
  *ppPackageTypes = installedArray(it->second);
  *pCount = static_cast<DWORD>(it->second.size());
  return S_OK;
}

// ---- processing unit ----

void CHostProgramContainer::addProgram(const std::string& name, const GUID& programID) {
  std::lock_guard lock(m_mutex);
  m_programs.emplace_back(name, programID);
}

// Names are compared without regard to case, and the first match in order of addition wins: after
// adding "Main" and then "MAIN", asking for "main" gives the ID of "Main". With no match, the ID
// stays all zeros and *pdwRet stays kUnknownProgram.
STDMETHODIMP CHostProgramContainer::findProgramByName(LPCSTR name, GUID* pProgramID, DWORD* pdwRet) {
  if (name == nullptr || pProgramID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record(std::string("findProgramByName ") + name);
  *pProgramID = GUID{};
  *pdwRet = kUnknownProgram;
  for (const auto& [programName, id] : m_programs) {
    if (_stricmp(programName.c_str(), name) != 0) continue;
    *pProgramID = id;
    *pdwRet = 0;
    break;
  }
  return S_OK;
}

}  // namespace testhost
