/*
 * Plays a device whose tasks, alarms, packages and object ids are set by a test and then read back
 * through COM-style queries. Setters and queries share m_mutex, and most queries log themselves
 * through record() so that calls() can show what was asked. Lists and strings are returned in task
 * memory, and alarm data as a BSTR, for the caller to free. An unknown task, alarm or proxy is
 * reported in pdwRet while the HRESULT stays S_OK.
 */
#include "testhost/decode_device.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "platform/text.h"

namespace testhost {

namespace {

LPSTR taskMemText(const std::string& text) {
  // The extra byte holds the terminator, so even an empty text gives a real allocation; null means
  // memory ran out.
  auto* copy = static_cast<LPSTR>(CoTaskMemAlloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

BSTR bstrOf(const std::string& text) {
  // One UTF-16 unit per input byte is enough room, since a multi-byte character never needs more
  // units than it has bytes.
  std::u16string wide(text.size(), u'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                         static_cast<int>(wide.size()));
  // The converted length is used rather than wide.size(), because a two-byte character may shrink
  // to one unit. An empty text converts to length 0 and gives an empty BSTR.
  return SysAllocStringLen(wide.data(), static_cast<UINT>(length));
}

std::string number(DWORD value) {
  // The largest DWORD, 4294967295, takes 10 digits and a terminator, so 16 bytes suffice.
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  return text;
}

// The one task level, and a task's engineering id.
constexpr GUID kTaskLevel{0x1E7E1, 0, 0, {}};
// Goes into Data2 of a task's GUID while Data1 carries the runtime id, so task 7 becomes {7,
// 0x7A5C, 0, {}}.
constexpr WORD kTaskIdMark = 0x7A5C;

template <class T>
T* taskMemArray(const std::vector<T>& items) {
  // An empty list still gets room for one item, so a null pointer means only that memory ran out.
  // The items are copied as raw bytes, so T must be a plain struct, and pointers inside it pass to
  // whoever receives the array.
  auto* copy = static_cast<T*>(CoTaskMemAlloc((items.empty() ? 1 : items.size()) * sizeof(T)));
  if (copy != nullptr && !items.empty()) std::memcpy(copy, items.data(), items.size() * sizeof(T));
  return copy;
}

}  // namespace

void CHostDecodeDevice::setLevelListResult(DWORD result) {
  std::lock_guard lock(m_mutex);
  m_levelListResult = result;
}

STDMETHODIMP CHostDecodeDevice::getLevelIDList(DWORD /*filter*/, DWORD* pCount, GUID** ppLevelIDs, DWORD* pdwRet) {
  if (pCount == nullptr || ppLevelIDs == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getLevelIDList");
  *pCount = 0;
  *ppLevelIDs = nullptr;
  *pdwRet = m_levelListResult;
  // A forced result leaves count 0 and a null list.
  if (*pdwRet != 0) return S_OK;
  *ppLevelIDs = taskMemArray(std::vector<GUID>{kTaskLevel});
  *pCount = 1;
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getTaskIDList(GUID levelID, DWORD /*filter*/, DWORD* pCount, GUID** ppTaskIDs,
                                              DWORD* pdwRet) {
  if (pCount == nullptr || ppTaskIDs == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTaskIDList");
  std::vector<GUID> ids;
  // Another level is not an error: it gives count 0, with an array that still has to be freed.
  if (levelID == kTaskLevel)
    for (const auto& [name, task] : m_tasks) ids.push_back(GUID{task.id, kTaskIdMark, 0, {}});
  *ppTaskIDs = taskMemArray(ids);
  *pCount = static_cast<DWORD>(ids.size());
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getTaskPropsByID(GUID taskID, QVX_TaskProps* pProps, DWORD* pdwRet) {
  if (pProps == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTaskPropsByID " + number(taskID.Data1));
  *pProps = QVX_TaskProps{};
  *pdwRet = kUnknownTask;
  for (const auto& [name, task] : m_tasks) {
    // The whole GUID is compared, so the right runtime id without kTaskIdMark does not match.
    if (taskID != GUID{task.id, kTaskIdMark, 0, {}}) continue;
    pProps->lpszName = taskMemText(name);
    pProps->lpszText = taskMemText("");
    *pdwRet = 0;
  }
  return S_OK;
}

void CHostDecodeDevice::setIdentity(const GUID& id, std::string name) {
  std::lock_guard lock(m_mutex);
  m_id = id;
  m_name = std::move(name);
}

void CHostDecodeDevice::addTask(const std::string& name, DWORD rtTaskID, bool onlineConsistent) {
  std::lock_guard lock(m_mutex);
  // Adding a name again replaces its id and online flag.
  m_tasks[name] = Task{rtTaskID, onlineConsistent};
}

void CHostDecodeDevice::addAlarm(const std::string& name, DWORD alarmID) {
  std::lock_guard lock(m_mutex);
  // m_alarmOrder keeps ids in the order their names were first added, which getAlarmIdList
  // returns, while m_alarms serves lookup by name.
  if (m_alarms.find(name) == m_alarms.end()) m_alarmOrder.push_back(alarmID);
  m_alarms[name] = alarmID;
}

void CHostDecodeDevice::setTObjects(std::vector<GUID> ids, HRESULT result) {
  std::lock_guard lock(m_mutex);
  m_tobjects = std::move(ids);
  m_tobjectsResult = result;
}

STDMETHODIMP CHostDecodeDevice::getAlarmIdList(DWORD* pCount, DWORD** ppIds) {
  if (pCount == nullptr || ppIds == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getAlarmIdList");
  *ppIds = taskMemArray(m_alarmOrder);
  *pCount = static_cast<DWORD>(m_alarmOrder.size());
  return S_OK;
}

// Succeeds with a null device, so callers have to check the pointer as well as the codes.
STDMETHODIMP CHostDecodeDevice::getPhysicalDevice(IUnknown** ppDevice, DWORD* pdwRet) {
  if (ppDevice == nullptr || pdwRet == nullptr) return E_POINTER;
  *ppDevice = nullptr;
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getTObjectIDList(DWORD* pCount, GUID** ppIds) {
  if (pCount == nullptr || ppIds == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTObjectIDList");
  *pCount = 0;
  *ppIds = nullptr;
  // A forced failure travels in the HRESULT here, as this method has no pdwRet; the outputs are
  // already cleared.
  if (m_tobjectsResult != S_OK) return m_tobjectsResult;
  *ppIds = taskMemArray(m_tobjects);
  *pCount = static_cast<DWORD>(m_tobjects.size());
  return S_OK;
}

void CHostDecodeDevice::setProxyAddress(const GUID& toID, DWORD address) {
  std::lock_guard lock(m_mutex);
  m_proxies[toID] = address;
}

void CHostDecodeDevice::setOfferAlarmContainer(bool offer) {
  std::lock_guard lock(m_mutex);
  m_offerAlarms = offer;
}

std::vector<std::string> CHostDecodeDevice::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

// Takes no lock, so the caller must already hold m_mutex, as the queries above and below do. The
// plain getters for name, id and type do not call it and leave no trace in calls().
void CHostDecodeDevice::record(const std::string& call) { m_calls.push_back(call); }

STDMETHODIMP CHostDecodeDevice::getName(LPSTR* pszName) {
  if (pszName == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pszName = taskMemText(m_name);
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getID(GUID* pObjId) {
  if (pObjId == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pObjId = m_id;
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getTypeName(LPSTR* pszName) {
  if (pszName == nullptr) return E_POINTER;
  *pszName = taskMemText("device");
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getTypeId(GUID* pTypeId) {
  if (pTypeId == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pTypeId = m_typeID;
  return S_OK;
}

void CHostDecodeDevice::setTypeId(const GUID& typeID) {
  std::lock_guard lock(m_mutex);
  m_typeID = typeID;
}

void CHostDecodeDevice::setProcessingUnit(const GUID& puID, DWORD result) {
  std::lock_guard lock(m_mutex);
  // The GUID is stored even with a nonzero result, but getProcessingUnit then hands out a zero
  // GUID instead.
  m_processingUnit = puID;
  m_processingUnitResult = result;
}

void CHostDecodeDevice::addPackage(const GUID& packageType, const std::string& name) {
  std::lock_guard lock(m_mutex);
  // Nothing is replaced, so adding the same type twice lists it twice.
  m_packages.emplace_back(packageType, name);
}

STDMETHODIMP CHostDecodeDevice::getProcessingUnit(GUID* pPuID, DWORD* pdwRet) {
  if (pPuID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getProcessingUnit");
  *pdwRet = m_processingUnitResult;
  *pPuID = m_processingUnitResult == 0 ? m_processingUnit : GUID{};
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getPackageList(DWORD* pCount, QVX_DevPackage** ppPackages, DWORD* pdwRet) {
  if (pCount == nullptr || ppPackages == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getPackageList");
  std::vector<QVX_DevPackage> records;
  // Each record's name is its own allocation. Copying the records below copies just the pointers,
  // so the caller frees the names as well as the array.
  for (const auto& [type, name] : m_packages) records.push_back(QVX_DevPackage{type, taskMemText(name), {}});
  *ppPackages = taskMemArray(records);
  *pCount = static_cast<DWORD>(records.size());
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getTaskInfo(LPCSTR name, DWORD* pRtTaskID, QVX_TaskProps* pProps, DWORD* pdwRet) {
  if (name == nullptr || pRtTaskID == nullptr || pProps == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record(std::string("getTaskInfo ") + name);
  *pProps = QVX_TaskProps{};
  auto it = m_tasks.find(name);
  *pdwRet = it == m_tasks.end() ? kUnknownTask : 0;
  // For an unknown name *pRtTaskID is not written, so the caller must look at *pdwRet first; the
  // properties are already cleared.
  if (it == m_tasks.end()) return S_OK;
  *pRtTaskID = it->second.id;
  pProps->lpszName = taskMemText(it->first);
  pProps->lpszText = taskMemText("");
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getTaskNameByRtTaskID(DWORD rtTaskID, LPSTR* pszName, DWORD* pdwRet) {
  if (pszName == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTaskNameByRtTaskID " + number(rtTaskID));
  *pszName = nullptr;
  *pdwRet = kUnknownTask;
  // Tasks are keyed by name, so finding one by runtime id takes a scan.
  for (const auto& [name, task] : m_tasks) {
    if (task.id != rtTaskID) continue;
    *pszName = taskMemText(name);
    *pdwRet = 0;
  }
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::decodeRtTaskIDOnline(DWORD rtTaskID, GUID* pTaskID, DWORD* pdwRet) {
  if (pTaskID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("decodeRtTaskIDOnline " + number(rtTaskID));
  *pTaskID = GUID{};
  *pdwRet = kUnknownTask;
  // Three answers are possible: 0 for a task added as online consistent, kNotOnline for one that
  // was not, and kUnknownTask when no task has the id.
  for (const auto& entry : m_tasks)
    if (entry.second.id == rtTaskID) *pdwRet = entry.second.online ? 0 : kNotOnline;
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getAlarmContainerInterface(IUnknown** ppContainer, DWORD* pdwRet) {
  if (ppContainer == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getAlarmContainerInterface");
  *pdwRet = 0;
  *ppContainer = nullptr;
  // With no container offered the call still succeeds, code 0 included, and only the null pointer
  // tells. Otherwise the device itself is the container. The cast picks one base to reach IUnknown
  // through, and the added reference belongs to the caller.
  if (!m_offerAlarms) return S_OK;
  *ppContainer = static_cast<IMC_Alarm_S_Navigate*>(this);
  (*ppContainer)->AddRef();
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getAlarmIdByName(LPCSTR name, DWORD* pAlarmID, DWORD* pdwRet) {
  if (name == nullptr || pAlarmID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record(std::string("getAlarmIdByName ") + name);
  auto it = m_alarms.find(name);
  *pdwRet = it == m_alarms.end() ? kUnknownAlarm : 0;
  // *pAlarmID is left as it was for an unknown name.
  if (it != m_alarms.end()) *pAlarmID = it->second;
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::GetAlarm(DWORD alarmID, BSTR* pData, DWORD* pdwRet) {
  if (pData == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("GetAlarm " + number(alarmID));
  *pData = nullptr;
  *pdwRet = kUnknownAlarm;
  // The reverse of getAlarmIdByName: the alarm's data is simply its name, looked up by id.
  for (const auto& [name, id] : m_alarms) {
    if (id != alarmID) continue;
    *pData = bstrOf(name);
    *pdwRet = 0;
  }
  return S_OK;
}

STDMETHODIMP CHostDecodeDevice::getProxyTOAdr(GUID toID, IMC_PmObjectAccessor* /*pAccessor*/, DWORD* pAddr,
                                              DWORD* pdwRet) {
  if (pAddr == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getProxyTOAdr");
  auto it = m_proxies.find(toID);
  *pdwRet = it == m_proxies.end() ? kUnknownProxy : 0;
  // An address is written only for an id given to setProxyAddress; otherwise *pAddr keeps its old
  // content.
  if (it != m_proxies.end()) *pAddr = it->second;
  return S_OK;
}

}  // namespace testhost
