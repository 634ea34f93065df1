/*
 * Simulates a device that holds variables, runs cyclic read jobs and logs the requests made to it.
 * Reads, writes and job starts first go through parseItems, which turns raw addresses into
 * variable keys and refuses a malformed batch as a whole. State sits behind m_mutex, and sinks and
 * callbacks are called only after it is released. Time does not pass by itself: a test calls
 * runCycle, which gathers the due reports under the lock and then delivers them.
 */
#include "testhost/device.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "hostif/symbol.h"
#include "platform/safearray.h"
#include "platform/wintime.h"

namespace testhost {

namespace {

// Sizes of the transport types a variable address may carry; 0 for unknown ones.
DWORD transportSize(BYTE transport) {
  // Besides sizing copies, this decides which addresses parseItems accepts, as a size of 0 is
  // refused there.
  switch (transport) {
    case 1:  // BOOL
    case 2:  // BYTE
    case 3:  // SINT
      return 1;
    case 4:  // WORD
    case 5:  // INT
      return 2;
    case 6:  // DWORD
    case 7:  // DINT
    case 8:  // REAL
      return 4;
    case 48:  // LREAL
    case 49:  // LWORD
    case 50:  // LINT
      return 8;
    default:
      return 0;
  }
}

DWORD bigEndian(const BYTE* p, size_t n) {
  DWORD v = 0;
  // The bytes 01 02 give 0x0102, or 258. Four bytes are the most a DWORD can hold.
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

ULONGLONG rawOf(const J6VarItem& item, DWORD size) {
  ULONGLONG raw = 0;
  // Only size bytes are copied and the rest stay zero, so on a little-endian machine an INT of -1
  // becomes 0xFFFF, not a sign-extended value. The size must not exceed 8.
  std::memcpy(&raw, item.value, size);
  return raw;
}

// The VARIANT of raw bytes of a transport type.
VARIANT variantOf(BYTE transport, ULONGLONG raw) {
  VARIANT v;
  VariantInit(&v);
  // The casts keep the low bytes and give them back their sign: raw 0xFFFF as transport 5 becomes
  // the SHORT -1.
  switch (transport) {
    case 1:
    case 2:
      v.vt = VT_UI1;
      v.bVal = static_cast<BYTE>(raw);
      break;
    case 3:
      v.vt = VT_I1;
      v.cVal = static_cast<CHAR>(raw);
      break;
    case 4:
      v.vt = VT_UI2;
      v.uiVal = static_cast<USHORT>(raw);
      break;
    case 5:
      v.vt = VT_I2;
      v.iVal = static_cast<SHORT>(raw);
      break;
    case 6:
      v.vt = VT_UI4;
      v.ulVal = static_cast<ULONG>(raw);
      break;
    case 7:
      v.vt = VT_I4;
      v.lVal = static_cast<LONG>(raw);
      break;
    case 8: {
      // The bits are copied, not converted: 0x3F800000 becomes 1.0, where a cast would give
      // 1065353216.0.
      const auto bits = static_cast<DWORD>(raw);
      v.vt = VT_R4;
      std::memcpy(&v.fltVal, &bits, sizeof(bits));
      break;
    }
    case 48:
      v.vt = VT_R8;
      std::memcpy(&v.dblVal, &raw, sizeof(raw));
      break;
    default:
      break;
  }
  return v;
}

// A one-dimensional array VARIANT of `count` elements of type vt.
VARIANT arrayVariant(VARTYPE vt, ULONG count) {
  VARIANT v;
  VariantInit(&v);
  v.parray = SafeArrayCreateVector(vt, 0, count);
  // The type is set only once the array exists; otherwise the VARIANT stays empty and VariantClear
  // has nothing to free.
  if (v.parray != nullptr) v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  return v;
}

}  // namespace

CHostDevice::CHostDevice() = default;

bool CHostDevice::init(const std::string& runtimeDatabaseFolder) {
  std::error_code error;
  // With an error_code this overload reports file system errors without throwing. A folder that
  // already exists is no error.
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

void CHostDevice::setVariable(DeviceVar var, ULONGLONG raw) {
  std::lock_guard lock(m_mutex);
  // Sets no width, so an entry in m_widths from an earlier access stays in force.
  m_values[var] = raw;
  mirrorIntoSysVarFile(var, raw);
}

void CHostDevice::setVariable(DeviceVar var, ULONGLONG raw, DWORD width) {
  std::lock_guard lock(m_mutex);
  changeVariable(var, raw, width);
}

// Expects m_mutex to be held; both setVariable with a width and transfer come through here.
void CHostDevice::changeVariable(DeviceVar var, ULONGLONG raw, DWORD width) {
  m_values[var] = raw;
  m_widths[var] = width;
  mirrorIntoSysVarFile(var, raw);
}

ULONGLONG CHostDevice::variable(DeviceVar var) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_values.find(var);
  // A variable that was never set reads as 0.
  return it == m_values.end() ? 0 : it->second;
}

void CHostDevice::failVariable(DeviceVar var, DWORD code) {
  std::lock_guard lock(m_mutex);
  // Code 0 lifts the failure, so the variable works again with the value it held.
  if (code == 0)
    m_failures.erase(var);
  else
    m_failures[var] = code;
}


void CHostDevice::setCfgDataResult(DWORD code) {
  std::lock_guard lock(m_mutex);
  m_cfgDataResult = code;
}

std::vector<DeviceRequest> CHostDevice::requests() const {
  std::lock_guard lock(m_mutex);
  return m_log.all();
}

std::map<DWORD, DeviceCyclicJob> CHostDevice::cyclicJobs() const {
  std::lock_guard lock(m_mutex);
  return m_jobs;
}

std::map<DWORD, DWORD> CHostDevice::collectionJobs() const {
  std::lock_guard lock(m_mutex);
  return m_collections;
}

void CHostDevice::record(DeviceRequest request) {
  // Overwrites whatever thread id the request was built with, which is why callers pass 0. The
  // caller holds m_mutex.
  request.threadId = GetCurrentThreadId();
  m_log.push_back(std::move(request));
}

HRESULT CHostDevice::refuse(const char* method) {
  // Locks for itself, so it must be called before the caller takes m_mutex. The refused batch is
  // logged without its variables, and *pdwRet is not written.
  std::lock_guard lock(m_mutex);
  DeviceRequest request{method, {}, 0, 0, 0};
  request.refused = true;
  record(std::move(request));
  return E_INVALIDARG;
}

STDMETHODIMP CHostDevice::setOnlineInterface(DWORD protect, IUnknown* pOnline, DWORD mode, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  // Only whether an interface was passed is kept, not a reference to it.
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

// ---- variables ----

bool CHostDevice::parseItems(DWORD count, const J6VarItem* items, std::vector<std::pair<DeviceVar, BYTE>>& out) {
  out.clear();
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* a = items[i].address;
    const DWORD size = transportSize(a[1]);
    // The length in bytes 2 and 3 must fit the type: transport 5 (INT) needs 00 02. One bad item
    // fails the batch before any value is touched, and callers then drop the partly filled out.
    if (a[0] != J6_ADDR_SYNTAX_VAR || size == 0 || bigEndian(a + 2, 2) != size) return false;
    // Bytes 4 and 5 form the key's first part and bytes 6 to 9 its second, both big-endian: 00 0A
    // 00 00 00 04 gives {10, 4}.
    out.emplace_back(DeviceVar{static_cast<WORD>(bigEndian(a + 4, 2)), bigEndian(a + 6, 4)}, a[1]);
  }
  return true;
}

// Expects m_mutex to be held and vars to come from parseItems for the same items, since both are
// indexed alike. One item's failure does not stop the others. The first nonzero result is
// returned, so results of 0, 5 and 7 give 5.
DWORD CHostDevice::transfer(const char* method, DWORD count, J6VarItem* items, bool write,
                            const std::vector<std::pair<DeviceVar, BYTE>>& vars) {
  DeviceRequest request{method, {}, 0, count, 0};
  DWORD first = 0;
  for (DWORD i = 0; i < count; ++i) {
    const auto& [var, transport] = vars[i];
    const DWORD size = transportSize(transport);
    request.vars.push_back(var);
    const auto failure = m_failures.find(var);
    items[i].result = failure == m_failures.end() ? 0 : failure->second;
    // A failing item is neither stored nor read, so its value bytes stay as the caller passed
    // them.
    if (items[i].result == 0) {
      if (write) {
        changeVariable(var, rawOf(items[i], size), size);
      } else {
        // A read notes the width too, so m_widths holds the size of the latest access.
        m_widths[var] = size;
        const ULONGLONG raw = m_values.count(var) != 0 ? m_values[var] : 0;
        // The whole buffer is cleared first, so no old bytes remain behind a value shorter than
        // the buffer.
        std::memset(items[i].value, 0, sizeof(items[i].value));
        std::memcpy(items[i].value, &raw, size);
      }
    }
    if (first == 0) first = items[i].result;
  }
  record(std::move(request));
  return first;
}

STDMETHODIMP CHostDevice::readVariables(DWORD count, J6VarItem* items, DWORD* pdwRet) {
  if (pdwRet == nullptr || (count != 0 && items == nullptr)) return E_POINTER;
  std::vector<std::pair<DeviceVar, BYTE>> vars;
  // Parsing comes before the lock because refuse takes the same mutex.
  if (!parseItems(count, items, vars)) return refuse("readVariables");
  std::lock_guard lock(m_mutex);
  *pdwRet = transfer("readVariables", count, items, false, vars);
  return S_OK;
}

STDMETHODIMP CHostDevice::writeVariables(DWORD count, J6VarItem* items, DWORD* pdwRet) {
  if (pdwRet == nullptr || (count != 0 && items == nullptr)) return E_POINTER;
  std::vector<std::pair<DeviceVar, BYTE>> vars;
  if (!parseItems(count, items, vars)) return refuse("writeVariables");
  std::lock_guard lock(m_mutex);
  *pdwRet = transfer("writeVariables", count, items, true, vars);
  return S_OK;
}

STDMETHODIMP CHostDevice::writeVariablesAsynch(DWORD count, J6VarItem* items, IUnknown* pCallback, DWORD client,
                                               DWORD position, DWORD total, DWORD* pdwRet) {
  if (pdwRet == nullptr || (count != 0 && items == nullptr)) return E_POINTER;
  // Checked before anything is parsed or logged, so a call without a usable callback leaves no
  // request behind.
  CComQIPtr<IJ6OnlineCallback> callback(pCallback);
  if (!callback) return E_NOINTERFACE;
  std::vector<std::pair<DeviceVar, BYTE>> vars;
  if (!parseItems(count, items, vars)) return refuse("writeVariablesAsynch");
  DWORD result = 0;
  {
    std::lock_guard lock(m_mutex);
    result = transfer("writeVariablesAsynch", count, items, true, vars);
    // The last log entry is the one transfer has just added, which holds only because the lock has
    // not been released in between.
    m_log.back().job = client;
  }
  *pdwRet = 0;
  // Called without the lock, so the callback may use the device again. It runs before this method
  // returns, and the write's result goes only to it; *pdwRet just says the request was accepted.
  callback->writeFinished(client, position, total, result);
  return S_OK;
}

// ---- cyclic jobs ----

STDMETHODIMP CHostDevice::startCyclicRead(DWORD jobID, DWORD cjID, DWORD cycle, DWORD mode, DWORD count,
                                          const J6VarItem* items, IUnknown* pSink, DWORD* pdwRet) {
  if (pdwRet == nullptr || (count != 0 && items == nullptr)) return E_POINTER;
  std::vector<std::pair<DeviceVar, BYTE>> vars;
  if (!parseItems(count, items, vars)) return refuse("startCyclicRead");
  // Asked before the lock: a proxied sink's apartment may be waiting for the device.
  DeviceCyclicJob job{cjID, cycle, mode, vars, pSink, CComQIPtr<IReadVarAsyncCallback>(pSink), nullptr, {}};
  // The decoder is asked for only when the sink takes no values, so a job never reports both ways.
  if (!job.valueSink) job.decoder = CComQIPtr<IMC_YDBDecode>(pSink);
  std::lock_guard lock(m_mutex);
  DeviceRequest request{"startCyclicRead", {}, jobID, cjID, 0};
  for (const auto& entry : vars) request.vars.push_back(entry.first);
  record(std::move(request));
  // A cjID of 0 means the job belongs to no collection; another one must have been opened first.
  // If the job id is also taken, kJobTaken wins. The request is logged either way.
  if (m_jobs.count(jobID) != 0 || (cjID != 0 && m_collections.count(cjID) == 0)) {
    *pdwRet = m_jobs.count(jobID) != 0 ? kJobTaken : kNoSuchJob;
    return S_OK;
  }
  m_jobs[jobID] = std::move(job);
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostDevice::openCollectionJob(DWORD cycle, DWORD mode, DWORD* pCJ, BOOL* pbNew, DWORD* pdwRet) {
  if (pCJ == nullptr || pbNew == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record(DeviceRequest{"openCollectionJob", {}, cycle, mode, 0});
  *pdwRet = 0;
  // Collections are shared by cycle time: opening cycle 100 twice gives the same id, with *pbNew
  // FALSE the second time. The mode is logged but plays no part in the match.
  for (const auto& [id, jobCycle] : m_collections) {
    if (jobCycle == cycle) {
      *pCJ = id;
      *pbNew = FALSE;
      return S_OK;
    }
  }
  *pCJ = nextServerID();
  m_collections[*pCJ] = cycle;
  *pbNew = TRUE;
  return S_OK;
}

STDMETHODIMP CHostDevice::stopCyclicRead(DWORD jobID, DWORD* pCJ, DWORD* pRemaining, DWORD* pdwRet) {
  if (pCJ == nullptr || pRemaining == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record(DeviceRequest{"stopCyclicRead", {}, jobID, 0, 0});
  *pCJ = 0;
  *pRemaining = 0;
  const auto it = m_jobs.find(jobID);
  if (it == m_jobs.end()) {
    *pdwRet = kNoSuchJob;
    return S_OK;
  }
  *pCJ = it->second.cj;
  // The collection id was copied out first, since erasing invalidates the iterator. Erasing before
  // the count leaves this job out, so stopping one of two jobs in a collection gives *pRemaining
  // 1. The collection itself stays, even at 0, until endCollectionJob.
  m_jobs.erase(it);
  if (*pCJ != 0)
    for (const auto& entry : m_jobs) *pRemaining += entry.second.cj == *pCJ ? 1 : 0;
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostDevice::endCollectionJob(DWORD cjID, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record(DeviceRequest{"endCollectionJob", {}, cjID, 0, 0});
  if (m_collections.erase(cjID) == 0) {
    *pdwRet = kNoSuchJob;
    return S_OK;
  }
  // The collection's jobs go with it, so none is left pointing at an id that no longer exists.
  std::erase_if(m_jobs, [cjID](const auto& entry) { return entry.second.cj == cjID; });
  *pdwRet = 0;
  return S_OK;
}

// What one job reports in one cycle. The sink reference keeps the receiver alive once the lock is
// gone. The VARIANTs own their arrays but are copied as plain structs, so just one copy may be
// cleared, and deliver does that.
struct CHostDevice::CycleReport {
  CComPtr<IReadVarAsyncCallback> sink;
  VARIANT values;
  VARIANT qualities;
  VARIANT handle;
};

// Expects m_mutex to be held. Both arrays have one element per variable, in the order the job
// named them, and the handle carries the job id.
std::vector<CHostDevice::CycleReport> CHostDevice::collectReports() {
  std::vector<CycleReport> reports;
  for (const auto& [id, job] : m_jobs) {
    if (!job.valueSink) continue;
    CycleReport report{job.valueSink, arrayVariant(VT_VARIANT, static_cast<ULONG>(job.vars.size())),
                       arrayVariant(VT_I2, static_cast<ULONG>(job.vars.size())), VARIANT{}};
    VariantInit(&report.handle);
    report.handle.vt = VT_UI4;
    report.handle.ulVal = id;
    for (LONG k = 0; k < static_cast<LONG>(job.vars.size()); ++k) {
      const auto& [var, transport] = job.vars[static_cast<size_t>(k)];
      // A failing variable keeps its place as an empty value with kQualityBad, so the positions of
      // the others do not shift.
      const bool failing = m_failures.count(var) != 0;
      VARIANT value = failing ? VARIANT{} : variantOf(transport, m_values.count(var) != 0 ? m_values[var] : 0);
      SHORT quality = failing ? kQualityBad : kQualityGood;
      SafeArrayPutElement(report.values.parray, &k, &value);
      SafeArrayPutElement(report.qualities.parray, &k, &quality);
      // SafeArrayPutElement stored its own copy, so the local one can be cleared.
      VariantClear(&value);
    }
    reports.push_back(report);
  }
  return reports;
}

// Must run without m_mutex, since a sink may call back into the device. The handle holds a plain
// number and needs no clearing.
void CHostDevice::deliver(std::vector<CycleReport>& reports) {
  for (CycleReport& report : reports) {
    report.sink->OnDataChanged(report.values, report.qualities, report.handle);
    VariantClear(&report.values);
    VariantClear(&report.qualities);
  }
}

// Expects m_mutex to be held. Jobs inside a collection are left out, and the returned references
// keep the decoders alive after the lock is released.
std::vector<std::pair<DWORD, CComPtr<IMC_YDBDecode>>> CHostDevice::decodeJobs() const {
  std::vector<std::pair<DWORD, CComPtr<IMC_YDBDecode>>> jobs;
  for (const auto& [id, job] : m_jobs) {
    // A triggered job replies when its trigger fires (fireTrigger), not every cycle.
    if (job.cj == 0 && job.decoder && !job.trigger.fires()) jobs.emplace_back(id, job.decoder);
  }
  return jobs;
}

void CHostDevice::setCycleReplyCode(WORD code) {
  std::lock_guard lock(m_mutex);
  m_cycleReplyCode = code;
}

void CHostDevice::setCycleServiceCode(BYTE code, BYTE cycleByte) {
  std::lock_guard lock(m_mutex);
  m_cycleServiceCode = code;
  m_cycleByte = cycleByte;
}

unsigned CHostDevice::runCycle() {
  std::vector<CycleReport> reports;
  std::vector<std::pair<DWORD, CComPtr<IMC_YDBDecode>>> decoders;
  WORD code = 0;
  {
    // Everything needed is copied here so that the calls below run unlocked. A job stopped by
    // another thread in the meantime therefore still gets this cycle's report.
    std::lock_guard lock(m_mutex);
    reports = collectReports();
    decoders = decodeJobs();
    code = m_cycleReplyCode;
    // The entry counts value reports only, as the decoder replies have not been made yet.
    m_log.push_back(DeviceRequest{"runCycle", {}, 0, static_cast<DWORD>(reports.size()), GetCurrentThreadId()});
  }
  deliver(reports);
  unsigned replies = 0;
  for (auto& [id, decode] : decoders) replies += replyToDecoder(id, *decode, code) ? 1 : 0;
  // Counts value reports delivered plus decoder replies that succeeded: 2 reports and 3 decoders,
  // one of which fails, give 4.
  return static_cast<unsigned>(reports.size()) + replies;
}

void CHostDevice::offerCJServer(bool offered) {
  std::lock_guard lock(m_mutex);
  m_cjServerOffered = offered;
}

STDMETHODIMP CHostDevice::getCJServerIf(IUnknown** ppServer, DWORD* pdwRet) {
  if (ppServer == nullptr || pdwRet == nullptr) return E_POINTER;
  *ppServer = nullptr;
  {
    std::lock_guard lock(m_mutex);
    record(DeviceRequest{"getCJServerIf", {}, 0, 0, 0});
    *pdwRet = m_cjServerOffered ? 0 : kNoCJServer;
    // Without an offered server the pointer stays null and *pdwRet holds kNoCJServer, but the call
    // itself succeeds.
    if (!m_cjServerOffered) return S_OK;
  }
  *ppServer = static_cast<IMC_CollectionJobSymAcc*>(this);
  (*ppServer)->AddRef();
  return S_OK;
}

// ---- runtime-database files ----


STDMETHODIMP CHostDevice::requestCfgData(WORD toNumber, DWORD request, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  // Any other request is turned away before the log, so requests() does not show it.
  if (request != J6_CFGDATA_ACTIVATE && request != J6_CFGDATA_CLEAN) return E_INVALIDARG;
  std::lock_guard lock(m_mutex);
  record(DeviceRequest{"requestCfgData", {DeviceVar{toNumber, 0}}, 0, request, 0});
  *pdwRet = m_cfgDataResult;
  return S_OK;
}

// ---- write callback ----

std::vector<WriteEnd> CRecordingWriteCallback::ends() const {
  std::lock_guard lock(m_mutex);
  return m_ends;
}

STDMETHODIMP CRecordingWriteCallback::writeFinished(DWORD client, DWORD position, DWORD total, DWORD result) {
  // Guards the list against a test reading ends() on one thread while a write finishes on another.
  std::lock_guard lock(m_mutex);
  m_ends.push_back(WriteEnd{client, position, total, result});
  return S_OK;
}

}  // namespace testhost
