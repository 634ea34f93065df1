// OnlVarServices: what a callback thread asks of an online back-end (the plain variable
// back-end and the drive-parameter back-end). The back-ends live in a layer above the symbol
// access, so the thread makes them through a factory that the layer which owns them installs
// once (setOnlVarServicesFactory); without a factory a thread has no back-end and traces so.
//
// Result words: the low 16 bits 0x0030 mean incomplete, 0x0047 a collection-job response not
// complete yet, 0x0061 a job the device no longer has.
//
// Threads: a back-end is made, used and deleted on one callback thread.
#pragma once

#include <memory>

#include "base/st/symacc/sy_addr_descr.h"
#include "base/st/symacc/sy_job_entry.h"
#include "base/st/symacc/sy_mc_var_variant.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

struct IMC_YDBDecode;
struct IReadVarAsyncCallback;

// Low 16 bits of the back-ends' result words that the callback thread acts on.
inline constexpr DWORD kOnlRetIncomplete = 0x0030;
inline constexpr DWORD kOnlRetCJPending = 0x0047;
inline constexpr DWORD kOnlRetJobGone = 0x0061;

// The start of a cyclic job in a collection job, as the back-end answers it.
struct OnlStartResult {
  DWORD rtService = 0;  // the device's service of the job
  DWORD cjService = 0;  // in: the collection job asked for; out: the one joined
  DWORD cjOld = 0;
  DWORD action = 0;     // 0x08: push the collection job's request set; 0x10: start it too
};

// The cancel of one member of a collection job.
struct OnlCancelResult {
  DWORD cjService = 0;
  DWORD action = 0;  // 0x20: the collection job is empty and goes; 0x80: it goes on
};

class OnlVarServices {
 public:
  // Action bits of a start and of a member's cancel.
  static constexpr DWORD kActionUpdateCJ = 0x08;
  static constexpr DWORD kActionStartCJ = 0x10;
  static constexpr DWORD kActionRemoveCJ = 0x20;
  static constexpr DWORD kActionCJGoesOn = 0x80;

  virtual ~OnlVarServices() = default;

  virtual void setJobID(DWORD jobID) = 0;
  // The most values one synchronous read may carry.
  virtual DWORD getMaxReadCount() const = 0;
  // Extended start: the job in its collection job; entry receives the collection job's record.
  virtual HRESULT getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB,
                                          DWORD flags, OnlStartResult& start, CJEntry& entry, DWORD* pdwRet) = 0;
  // Short start of the collection job set by setJobID.
  virtual HRESULT getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB,
                                          DWORD flags, DWORD* pRTService, DWORD* pdwRet) = 0;
  virtual HRESULT updateJob(DWORD cjService, DWORD* pdwRet) = 0;
  // Cancels a job (a whole one, or a collection job with its record).
  virtual HRESULT cancelASynch(DWORD jobID, DWORD* pdwRet, const CJEntry& current) = 0;
  // Cancels one member of a collection job; entry receives the collection job's new record.
  virtual HRESULT cancelMember(DWORD jobID, DWORD* pdwRet, OnlCancelResult& cancel, CJEntry& entry) = 0;
  // Values of a collection job: the back-end delivers the members' values itself.
  virtual HRESULT extractCJobResponse(DWORD jobID, const VARIANT& vValues, const VARIANT& vQualities,
                                      const VARIANT& vClientHandles, const CJEntry& entry, DWORD* pdwRet) = 0;
  // Runtime data of a collection job (pYDB may be null: the form without object).
  virtual HRESULT extractCJobResponse(DWORD jobID, IUnknown* pYDB, const CJEntry& entry, DWORD* pdwRet) = 0;
  // Fills the raw values of the address list from runtime data (pYDB may be null).
  virtual HRESULT resolveASynchValOnline(MCVarVariantList& list, DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) = 0;
  virtual HRESULT DeleteAsynchJob(DWORD jobID, DWORD* pdwRet) = 0;
  // Reads one variable as call curr of currLast; at currLast every list holds its values.
  virtual HRESULT getSynchValOnline(const SyAddrDescr& base, MCVarVariantList& items, DWORD* pdwRet, DWORD curr,
                                    DWORD currLast) = 0;
};

// Makes a back-end on the online interface (may be null); drive: the drive-parameter one.
using OnlVarServicesFactory = std::unique_ptr<OnlVarServices> (*)(IUnknown* pOnline, bool drive);

// Installs the factory of every later callback thread (null removes it); returns the old one.
OnlVarServicesFactory setOnlVarServicesFactory(OnlVarServicesFactory factory);
std::unique_ptr<OnlVarServices> makeOnlVarServices(IUnknown* pOnline, bool drive);
