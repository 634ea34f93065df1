// CHostDriveVars: the drive side of the device double, the host's drive variable service IVar
// (hostif/drive_var.h) that the device's online service hands out by QueryInterface. It keeps
// the drive values by 10-byte online address as VARIANTs (an address never written reads VT_I4
// 0), answers each request item with a result code and a quality (a code a test set with
// failDriveValue: VT_EMPTY, quality 0), keeps the read jobs it created, and records every call
// in arrival order with the addresses it named.
//
// The service checks what it receives: an address list that is not a VT_ARRAY|VT_VARIANT of
// 12-byte items beginning 0x12 0x0A, more than kMaxItems items, or write values that are not one
// VT_VARIANT element per item refuse the whole call with E_INVALIDARG, nothing done (the call is
// recorded as refused). Values are stored and answered as they came: the service converts
// nothing.
//
// Threads: of the device's multithreaded model; any thread may call. runDriveCycle calls the
// jobs' callbacks outside the lock.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostif/drive_var.h"
#include "platform/com_ptr.h"
#include "platform/variant.h"

namespace testhost {

using DriveAddress = std::array<BYTE, 10>;

// One IVar call as the service received it.
struct DriveCall {
  std::string method;
  std::vector<DriveAddress> addresses;
  DWORD job = 0;
  LONG updateRate = 0;  // the first item's update rate of a cyclic read (0 for others)
  VARTYPE deadbandType = VT_EMPTY;
  bool hadCallback = false;
  DWORD threadId = 0;
  bool refused = false;
};

// A drive read job: its addresses, rate and callback; started once StartCyclic (or ReadCyclic)
// ran.
struct DriveJob {
  std::vector<DriveAddress> addresses;
  LONG updateRate = 0;
  CComPtr<IUnknown> callback;
  bool started = false;
};

class CHostDriveVars : public IVar {
 public:
  // The most request items one call takes (the service's batch limit).
  static constexpr size_t kMaxItems = 8000;
  // Result code of an item whose value does not fit the service's forms.
  static constexpr LONG kNoValue = 0x4A;

  CHostDriveVars() = default;
  ~CHostDriveVars();
  CHostDriveVars(const CHostDriveVars&) = delete;
  CHostDriveVars& operator=(const CHostDriveVars&) = delete;

  // The value a read of the address answers (a copy is kept).
  void setDriveValue(const DriveAddress& address, const VARIANT& value);
  // A copy of the value held for the address (VT_I4 0 when never written).
  void driveValue(const DriveAddress& address, VARIANT* out) const;
  // Every read and write of the address answers code (0 clears it).
  void failDriveValue(const DriveAddress& address, LONG code);
  // The StartCyclic after the next `after` ones answers hr and starts nothing (a drive that
  // refuses a job's start).
  void failStartCyclic(HRESULT hr, unsigned after = 0);
  std::vector<DriveCall> driveCalls() const;
  std::map<DWORD, DriveJob> driveJobs() const;
  // The identifier of the next job the service creates; later ones follow it (a drive whose
  // numbers meet those another party of the device gives, as they do on a long-running station).
  void setNextDriveJob(DWORD next);
  // One cycle: every started job reports its values (VT_ARRAY|VT_VARIANT), qualities
  // (VT_ARRAY|VT_I2) and its job id (VT_UI4) to its callback's
  // IReadVarAsyncCallback::OnDataChanged. Answers the number of reports made.
  unsigned runDriveCycle();

  STDMETHOD(Read)
  (VARIANT addresses, VARIANT* serviceData, LONG reserved, VARIANT* values, VARIANT* results,
   VARIANT* qualities) override;
  STDMETHOD(Write)(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results, VARIANT options) override;
  STDMETHOD(WriteExclusive)
  (VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results, VARIANT options) override;
  STDMETHOD(WriteExtended)
  (VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results, VARIANT* extendedErrors) override;
  STDMETHOD(WriteAsync)
  (VARIANT addresses, VARIANT* serviceData, VARIANT indices, VARIANT values, IUnknown* callback, LONG reserved,
   DWORD* jobId, VARIANT* results) override;
  STDMETHOD(ReadCyclic)
  (VARIANT addresses, VARIANT* serviceData, VARIANT indices, IUnknown* callback, LONG reserved, VARIANT deadbands,
   VARIANT updateRates, VARIANT* revisedRates, DWORD* jobId, VARIANT* results, VARIANT options) override;
  STDMETHOD(CreateCyclic)
  (VARIANT addresses, VARIANT* serviceData, VARIANT indices, VARIANT deadbands, VARIANT updateRates,
   VARIANT* revisedRates, DWORD* jobId, VARIANT* results, VARIANT options) override;
  STDMETHOD(StartCyclic)(DWORD jobId, IUnknown* callback, LONG reserved) override;
  STDMETHOD(CancelCyclic)(DWORD jobId) override;

 private:
  // A stored value: owns its VARIANT.
  class Value {
   public:
    Value() { VariantInit(&m_v); }
    explicit Value(const VARIANT& v) : Value() { VariantCopy(&m_v, &v); }
    Value(const Value& other) : Value(other.m_v) {}
    Value& operator=(const Value& other) {
      if (this != &other) VariantCopy(&m_v, &other.m_v);
      return *this;
    }
    ~Value() { VariantClear(&m_v); }
    const VARIANT& get() const { return m_v; }

   private:
    VARIANT m_v;
  };

  // The request items' addresses; false for a malformed list.
  static bool parseAddresses(const VARIANT& list, std::vector<DriveAddress>& out);
  // The write values, one per address; false when they are not one element per address.
  static bool parseValues(const VARIANT& list, size_t count, std::vector<Value>& out);
  // Stores the values; the per-item codes. Caller holds m_mutex.
  std::vector<LONG> store(const std::vector<DriveAddress>& addresses, const std::vector<Value>& values);
  HRESULT write(const char* method, const VARIANT& addresses, VARIANT* serviceData, const VARIANT& values,
                VARIANT* results, VARIANT* extendedErrors);
  // Creates a read job (started with a callback when start); its id.
  HRESULT createJob(const char* method, const VARIANT& addresses, VARIANT* serviceData, const VARIANT& deadbands,
                    const VARIANT& updateRates, IUnknown* callback, bool start, DWORD* jobId, VARIANT* results);
  // The values and codes of the addresses as read now. Caller holds m_mutex.
  void readNow(const std::vector<DriveAddress>& addresses, std::vector<Value>& values, std::vector<LONG>& codes) const;
  void record(DriveCall call);  // caller holds m_mutex
  HRESULT refuse(const char* method);
  // The opaque service data of the next call. Caller holds m_mutex.
  void fillServiceData(VARIANT* serviceData);

  mutable std::mutex m_mutex;
  std::map<DriveAddress, Value> m_values;   // guarded by m_mutex
  std::map<DriveAddress, LONG> m_failures;  // guarded
  std::vector<DriveCall> m_calls;           // guarded
  std::map<DWORD, DriveJob> m_jobs;         // guarded
  DWORD m_nextJob = 1;                      // guarded
  LONG m_serviceCounter = 0;                // guarded
  HRESULT m_startFailure = S_OK;            // guarded
  unsigned m_startsBeforeFailure = 0;       // guarded
};

}  // namespace testhost
