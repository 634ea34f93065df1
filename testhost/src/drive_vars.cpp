/*
 * Simulates a drive's variable service in memory: values, forced failures and cyclic jobs sit in
 * maps guarded by m_mutex, and a log of calls is kept beside them. Read, write and job-creation
 * requests arrive as VARIANT arrays, are parsed before the lock is taken, are served under it, and
 * have their per-item results packed into new arrays once it is released. Cyclic jobs send nothing
 * by themselves; runDriveCycle reports the current values to the callbacks of started jobs. The
 * helpers readNow, store, record and fillServiceData take no lock and rely on the caller holding
 * it.
 */
#include "testhost/drive_vars.h"

#include <cstring>
#include <utility>

#include "hostif/symbol.h"
#include "platform/safearray.h"
#include "platform/thread.h"
#include "platform/wintime.h"

namespace testhost {

namespace {

// A vector VARIANT of vt holding the elements; VT_EMPTY when it cannot be made.
template <class T>
void toVector(VARTYPE vt, const std::vector<T>& elements, VARIANT* out) {
  VariantInit(out);
  // The lower bound is 0, so the loop index below doubles as the array index.
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(elements.size()));
  if (array == nullptr) return;
  // SafeArrayPutElement copies what it is given, VARIANT contents included, so the vector keeps
  // ownership of its elements and can be destroyed afterwards. The const_cast is needed only
  // because the parameter is a non-const pointer.
  for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i)
    SafeArrayPutElement(array, &i, const_cast<T*>(&elements[static_cast<size_t>(i)]));
  out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  out->parray = array;
}

// Takes ownership of value: it is either moved into out or cleared when the caller passed no
// pointer. Because the old content of out is cleared first, out must already be an initialized
// VARIANT.
void setOut(VARIANT* out, VARIANT value) {
  if (out == nullptr) {
    VariantClear(&value);
    return;
  }
  VariantClear(out);
  *out = value;
}

bool isVector(const VARIANT& v, VARTYPE element) {
  return v.vt == (VT_ARRAY | element) && v.parray != nullptr && SafeArrayGetDim(v.parray) == 1;
}

// The starting bounds 0 and -1 make a failed bounds query count as empty. Bounds 0 to 2 give 2 - 0
// + 1 = 3.
size_t elementCount(SAFEARRAY* array) {
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  return upper >= lower ? static_cast<size_t>(upper - lower + 1) : 0;
}

// The 12 bytes of one request item; false when it is not a three-element VT_I4 array.
bool itemBytes(const VARIANT& item, BYTE (&bytes)[kIVarItemSize]) {
  // Three 4-byte LONGs are exactly the 12 bytes copied below, so this test keeps the memcpy inside
  // the array.
  if (!isVector(item, VT_I4) || elementCount(item.parray) != 3) return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(item.parray, &data))) return false;
  std::memcpy(bytes, data, kIVarItemSize);
  SafeArrayUnaccessData(item.parray);
  return true;
}

// Returns 0 when rates is not a VT_I4 vector or is empty; entries after the first are ignored.
LONG firstRate(const VARIANT& rates) {
  if (!isVector(rates, VT_I4) || elementCount(rates.parray) == 0) return 0;
  LONG index = 0;
  SafeArrayGetLBound(rates.parray, 1, &index);
  LONG rate = 0;
  SafeArrayGetElement(rates.parray, &index, &rate);
  return rate;
}

}  // namespace

CHostDriveVars::~CHostDriveVars() = default;

void CHostDriveVars::setDriveValue(const DriveAddress& address, const VARIANT& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_values[address] = Value(value);
}

// Initializes out without clearing it, so out must not own anything on entry. An address that was
// never set reads as VT_I4 zero, as it does in readNow.
void CHostDriveVars::driveValue(const DriveAddress& address, VARIANT* out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  VariantInit(out);
  const auto it = m_values.find(address);
  if (it != m_values.end()) {
    VariantCopy(out, &it->second.get());
    return;
  }
  out->vt = VT_I4;
  out->lVal = 0;
}

// A non-zero code makes reads and writes of this address fail until it is replaced or removed by
// passing 0. The stored value is left alone and is visible again once the failure is gone.
void CHostDriveVars::failDriveValue(const DriveAddress& address, LONG code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (code == 0)
    m_failures.erase(address);
  else
    m_failures[address] = code;
}

std::vector<DriveCall> CHostDriveVars::driveCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::map<DWORD, DriveJob> CHostDriveVars::driveJobs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_jobs;
}

// Moving the counter back can hand out an id that is still in m_jobs; createJob then overwrites
// that job.
void CHostDriveVars::setNextDriveJob(DWORD next) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nextJob = next;
}

// On false, out may already hold the items before the bad one, so callers drop it. An empty list
// is valid and gives no addresses.
bool CHostDriveVars::parseAddresses(const VARIANT& list, std::vector<DriveAddress>& out) {
  if (!isVector(list, VT_VARIANT)) return false;
  const size_t count = elementCount(list.parray);
  if (count > kMaxItems) return false;
  LONG index = 0;
  SafeArrayGetLBound(list.parray, 1, &index);
  // The array may have any lower bound, so index starts there while i only counts.
  for (size_t i = 0; i < count; ++i, ++index) {
    VARIANT element;
    VariantInit(&element);
    if (FAILED(SafeArrayGetElement(list.parray, &index, &element))) return false;
    BYTE bytes[kIVarItemSize] = {};
    const bool ok = itemBytes(element, bytes);
    // SafeArrayGetElement returned a copy that this function owns, so it is released before any
    // early return below.
    VariantClear(&element);
    // Byte 0 holds the item kind and byte 1 the address length; the address itself starts at byte
    // 2.
    if (!ok || bytes[0] != kIVarItemVarSpec || bytes[1] != kIVarItemAddrLength) return false;
    DriveAddress address;
    std::memcpy(address.data(), bytes + 2, address.size());
    out.push_back(address);
  }
  return true;
}

// The count must match the number of addresses, because store pairs the two lists by position.
bool CHostDriveVars::parseValues(const VARIANT& list, size_t count, std::vector<Value>& out) {
  if (!isVector(list, VT_VARIANT) || elementCount(list.parray) != count) return false;
  LONG index = 0;
  SafeArrayGetLBound(list.parray, 1, &index);
  for (size_t i = 0; i < count; ++i, ++index) {
    VARIANT element;
    VariantInit(&element);
    if (FAILED(SafeArrayGetElement(list.parray, &index, &element))) return false;
    out.emplace_back(element);
    VariantClear(&element);
  }
  return true;
}

// Appends one value and one code per address, keeping both lists in step with addresses. A forced
// failure wins over a stored value and yields a default Value with the failure code.
void CHostDriveVars::readNow(const std::vector<DriveAddress>& addresses, std::vector<Value>& values,
                             std::vector<LONG>& codes) const {
  for (const DriveAddress& address : addresses) {
    const auto failure = m_failures.find(address);
    const auto value = m_values.find(address);
    if (failure != m_failures.end()) {
      values.emplace_back();
      codes.push_back(failure->second);
    } else if (value != m_values.end()) {
      values.push_back(value->second);
      codes.push_back(0);
    } else {
      VARIANT zero;
      VariantInit(&zero);
      zero.vt = VT_I4;
      values.emplace_back(zero);
      codes.push_back(0);
    }
  }
}

// Works item by item, so one request can be partly applied. A forced failure or a VT_EMPTY value
// leaves the old value in place and reports its code; with a repeated address, the last stored
// value stays.
std::vector<LONG> CHostDriveVars::store(const std::vector<DriveAddress>& addresses, const std::vector<Value>& values) {
  std::vector<LONG> codes;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const auto failure = m_failures.find(addresses[i]);
    if (failure != m_failures.end()) {
      codes.push_back(failure->second);
    } else if (values[i].get().vt == VT_EMPTY) {
      codes.push_back(kNoValue);
    } else {
      m_values[addresses[i]] = values[i];
      codes.push_back(0);
    }
  }
  return codes;
}

// Stamps the calling thread's id, so it has to run on the thread that made the request.
void CHostDriveVars::record(DriveCall call) {
  call.threadId = GetCurrentThreadId();
  m_calls.push_back(std::move(call));
}

// Locks m_mutex itself, so it must be called before the caller takes the lock. The call is logged
// without addresses, and no output parameter or service counter is touched.
HRESULT CHostDriveVars::refuse(const char* method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  DriveCall call;
  call.method = method;
  call.refused = true;
  record(std::move(call));
  return E_INVALIDARG;
}

// The counter advances only when the caller asked for service data, so successive values number
// those calls alone.
void CHostDriveVars::fillServiceData(VARIANT* serviceData) {
  if (serviceData == nullptr) return;
  VARIANT data;
  VariantInit(&data);
  data.vt = VT_I4;
  data.lVal = ++m_serviceCounter;
  setOut(serviceData, data);
}

STDMETHODIMP CHostDriveVars::Read(VARIANT addresses, VARIANT* serviceData, LONG, VARIANT* values, VARIANT* results,
                                  VARIANT* qualities) {
  std::vector<DriveAddress> parsed;
  if (!parseAddresses(addresses, parsed)) return refuse("Read");
  std::vector<Value> read;
  std::vector<LONG> codes;
  std::vector<SHORT> quality;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    readNow(parsed, read, codes);
    fillServiceData(serviceData);
    record({.method = "Read", .addresses = parsed});
  }
  quality.reserve(codes.size());
  for (LONG code : codes) quality.push_back(code == 0 ? kQualityGood : kQualityBad);
  // These are shallow copies still owned by read, so they must not be cleared here, and read has
  // to outlive the toVector call.
  std::vector<VARIANT> raw;
  raw.reserve(read.size());
  for (const Value& value : read) raw.push_back(value.get());
  VARIANT out;
  toVector(VT_VARIANT, raw, &out);
  setOut(values, out);
  toVector(VT_I4, codes, &out);
  setOut(results, out);
  toVector(VT_I2, quality, &out);
  setOut(qualities, out);
  return S_OK;
}

// Shared body of the three synchronous writes. It returns S_OK even if single items failed; their
// codes are in results.
HRESULT CHostDriveVars::write(const char* method, const VARIANT& addresses, VARIANT* serviceData, const VARIANT& values,
                              VARIANT* results, VARIANT* extendedErrors) {
  std::vector<DriveAddress> parsed;
  std::vector<Value> given;
  if (!parseAddresses(addresses, parsed) || !parseValues(values, parsed.size(), given)) return refuse(method);
  std::vector<LONG> codes;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    codes = store(parsed, given);
    fillServiceData(serviceData);
    record({.method = method, .addresses = parsed});
  }
  VARIANT out;
  if (extendedErrors != nullptr) {
    // The codes are packed separately for each output, since setOut gives the array away and two
    // VARIANTs must not own the same one.
    toVector(VT_I4, codes, &out);
    setOut(extendedErrors, out);
  }
  toVector(VT_I4, codes, &out);
  setOut(results, out);
  return S_OK;
}

STDMETHODIMP CHostDriveVars::Write(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results, VARIANT) {
  return write("Write", addresses, serviceData, values, results, nullptr);
}

STDMETHODIMP CHostDriveVars::WriteExclusive(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results,
                                            VARIANT) {
  return write("WriteExclusive", addresses, serviceData, values, results, nullptr);
}

STDMETHODIMP CHostDriveVars::WriteExtended(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results,
                                           VARIANT* extendedErrors) {
  return write("WriteExtended", addresses, serviceData, values, results, extendedErrors);
}

// The values are stored before the call returns. The callback is only noted in the log and never
// called, and the job id gets no entry in m_jobs, so runDriveCycle has nothing to report for it.
STDMETHODIMP CHostDriveVars::WriteAsync(VARIANT addresses, VARIANT* serviceData, VARIANT, VARIANT values,
                                        IUnknown* callback, LONG, DWORD* jobId, VARIANT* results) {
  if (jobId == nullptr) return E_POINTER;
  std::vector<DriveAddress> parsed;
  std::vector<Value> given;
  if (!parseAddresses(addresses, parsed) || !parseValues(values, parsed.size(), given)) return refuse("WriteAsync");
  std::vector<LONG> codes;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    codes = store(parsed, given);
    fillServiceData(serviceData);
    *jobId = m_nextJob++;
    record({.method = "WriteAsync", .addresses = parsed, .job = *jobId, .hadCallback = callback != nullptr});
  }
  VARIANT out;
  toVector(VT_I4, codes, &out);
  setOut(results, out);
  return S_OK;
}

// Registers a cyclic job without reading anything, so the results are all 0 even for addresses
// with a forced failure; those show up later as bad quality in runDriveCycle. Of the deadbands
// only the VARIANT type is logged, and of the rates only the first is kept.
HRESULT CHostDriveVars::createJob(const char* method, const VARIANT& addresses, VARIANT* serviceData,
                                  const VARIANT& deadbands, const VARIANT& updateRates, IUnknown* callback, bool start,
                                  DWORD* jobId, VARIANT* results) {
  if (jobId == nullptr) return E_POINTER;
  std::vector<DriveAddress> parsed;
  if (!parseAddresses(addresses, parsed)) return refuse(method);
  const LONG rate = firstRate(updateRates);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    *jobId = m_nextJob++;
    DriveJob& job = m_jobs[*jobId];
    job.addresses = parsed;
    job.updateRate = rate;
    job.callback = callback;
    job.started = start;
    fillServiceData(serviceData);
    record({.method = method,
            .addresses = parsed,
            .job = *jobId,
            .updateRate = rate,
            .deadbandType = deadbands.vt,
            .hadCallback = callback != nullptr});
  }
  VARIANT out;
  toVector(VT_I4, std::vector<LONG>(parsed.size(), 0), &out);
  setOut(results, out);
  return S_OK;
}

STDMETHODIMP CHostDriveVars::ReadCyclic(VARIANT addresses, VARIANT* serviceData, VARIANT, IUnknown* callback, LONG,
                                        VARIANT deadbands, VARIANT updateRates, VARIANT* revisedRates, DWORD* jobId,
                                        VARIANT* results, VARIANT) {
  // The requested rates are handed back unchanged as the revised ones, before the addresses are
  // checked.
  if (revisedRates != nullptr) VariantCopy(revisedRates, &updateRates);
  return createJob("ReadCyclic", addresses, serviceData, deadbands, updateRates, callback, true, jobId, results);
}

STDMETHODIMP CHostDriveVars::CreateCyclic(VARIANT addresses, VARIANT* serviceData, VARIANT, VARIANT deadbands,
                                          VARIANT updateRates, VARIANT* revisedRates, DWORD* jobId, VARIANT* results,
                                          VARIANT) {
  if (revisedRates != nullptr) VariantCopy(revisedRates, &updateRates);
  // With no callback and started false, the job is skipped by runDriveCycle until StartCyclic
  // supplies both.
  return createJob("CreateCyclic", addresses, serviceData, deadbands, updateRates, nullptr, false, jobId, results);
}

// Arms a single failure; after is the number of starts that still succeed first.
void CHostDriveVars::failStartCyclic(HRESULT hr, unsigned after) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_startFailure = hr;
  m_startsBeforeFailure = after;
}

STDMETHODIMP CHostDriveVars::StartCyclic(DWORD jobId, IUnknown* callback, LONG) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_jobs.find(jobId);
  if (it == m_jobs.end()) return E_INVALIDARG;
  // With after = 2, the first two starts see 2 and 1 and pass, and the third sees 0 and fails.
  // Unknown job ids return earlier and do not use up a count.
  if (FAILED(m_startFailure) && m_startsBeforeFailure-- == 0) {
    // Resetting to S_OK makes the failure happen once; the job itself is unchanged, so a later
    // start can succeed.
    const HRESULT failure = std::exchange(m_startFailure, S_OK);
    DriveCall call;
    call.method = "StartCyclic";
    call.job = jobId;
    call.refused = true;
    record(std::move(call));
    return failure;
  }
  it->second.callback = callback;
  it->second.started = true;
  DriveCall call;
  call.method = "StartCyclic";
  call.job = jobId;
  call.hadCallback = callback != nullptr;
  record(std::move(call));
  return S_OK;
}

// The call is logged even when the id is unknown and E_INVALIDARG is returned.
STDMETHODIMP CHostDriveVars::CancelCyclic(DWORD jobId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  DriveCall call;
  call.method = "CancelCyclic";
  call.job = jobId;
  record(std::move(call));
  return m_jobs.erase(jobId) == 1 ? S_OK : E_INVALIDARG;
}

// Works in two phases: reports are built under the lock, then delivered on the calling thread
// after it is released. A callback can therefore call back into this object, for example
// CancelCyclic, without deadlocking on the non-recursive mutex. Returns the number of reports
// delivered.
unsigned CHostDriveVars::runDriveCycle() {
  struct Report {
    // Holds its own reference, so the callback survives if its job is cancelled during delivery.
    // Such a job still receives the report already built for it.
    CComPtr<IReadVarAsyncCallback> callback;
    VARIANT values;
    VARIANT qualities;
    DWORD job;
  };
  std::vector<Report> reports;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [id, job] : m_jobs) {
      // The pointer is null when the job has no callback or the object does not support this
      // interface, and the job is then skipped.
      CComQIPtr<IReadVarAsyncCallback> callback(job.callback);
      if (!job.started || !callback) continue;
      std::vector<Value> read;
      std::vector<LONG> codes;
      readNow(job.addresses, read, codes);
      std::vector<VARIANT> raw;
      std::vector<SHORT> quality;
      for (size_t i = 0; i < read.size(); ++i) {
        raw.push_back(read[i].get());
        quality.push_back(codes[i] == 0 ? kQualityGood : kQualityBad);
      }
      Report report{callback, {}, {}, id};
      // Deep copies go into the report, because raw only borrows from read, which ends with this
      // iteration.
      toVector(VT_VARIANT, raw, &report.values);
      toVector(VT_I2, quality, &report.qualities);
      reports.push_back(std::move(report));
    }
  }
  for (Report& report : reports) {
    VARIANT handle;
    VariantInit(&handle);
    handle.vt = VT_UI4;
    handle.ulVal = report.job;
    report.callback->OnDataChanged(report.values, report.qualities, handle);
    // Report has no destructor that frees its VARIANTs, so the arrays are released here once the
    // callback has returned.
    VariantClear(&report.values);
    VariantClear(&report.qualities);
  }
  return static_cast<unsigned>(reports.size());
}

}  // namespace testhost
