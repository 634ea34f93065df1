// OnlVarServices: the one interface of the online back-ends through which the symbol access
// reaches variables on the device: the engine's online values, segments and program-unit values
// and the callback threads of the value jobs. The back-ends live in a layer above the symbol
// access (ivarservice: SymAccess over the device runtime's debug services), so the symbol access
// declares here what it calls. The engine gets one back-end per request from its instance
// (ISyInstanceAccess::createOnlVarServices); a callback thread makes its own through the factory
// that the layer owning the back-ends installs once (setOnlVarServicesFactory); without a
// factory a thread has no back-end and traces so.
//
// A request of several variables is built over calls curr = 1 .. currLast, one variable each,
// and sent at the call with curr = currLast. Every operation answers an HRESULT (S_OK when the
// call itself ran) and writes its result word: 0, or 0xBE09xxxx whose low 16 bits are the
// device's cause (0x0030 a failed service, an element not accessed or an incomplete job,
// 0x0047 a collection-job response not complete yet, 0x0061 a refused service or a job the
// device no longer has). An operation a back-end does not serve answers E_NOTIMPL and leaves
// the result word alone.
//
// Threads: one object per request, made, used and deleted on one thread.
#pragma once

#include <memory>

#include "base/st/symacc/table/sy_addr_descr.h"
#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "base/st/symacc/cbjobs/sy_mc_var_variant.h"
#include "base/str/string.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

struct IMC_YDBDecode;
struct IReadVarAsyncCallback;

// Low 16 bits of the back-ends' result words that the callers act on.
inline constexpr DWORD kOnlRetIncomplete = 0x0030;
inline constexpr DWORD kOnlRetCJPending = 0x0047;
inline constexpr DWORD kOnlRetJobGone = 0x0061;

// The result words of a job's reply after which the back-end has ended the job (a failed
// service or an element not accessed, a refused service, a value no telegram carries): its
// thread then ends it for the client too.
inline constexpr DWORD kOnlRetServiceFailed = 0xBE090030;
inline constexpr DWORD kOnlRetRefused = 0xBE090061;
inline constexpr DWORD kOnlRetCannotCarry = 0xBE09FFFF;
[[nodiscard]] constexpr bool onlReplyEndsJob(DWORD ret) {
  return ret == kOnlRetServiceFailed || ret == kOnlRetRefused || ret == kOnlRetCannotCarry;
}

// The start of a cyclic job in a collection job, as the back-end answers it.
struct OnlStartResult {
  DWORD rtService = 0;  // the device's service of the job
  DWORD cjService = 0;  // in: the collection job asked for; out: the one joined
  DWORD cjOld = 0;
  DWORD action = 0;     // 0x08: push the collection job's request set; 0x10: start it too
};

// The trigger of a triggered read or write: the device reads or writes the job's variables when
// it fires instead of every period. The words P, Q and S go into the request's trigger as they
// are; their meaning is the device's.
struct OnlTrigger {
  static constexpr DWORD kProgramLocation = 2;  // at the program location `name`
  static constexpr DWORD kCondition = 3;        // on a further condition (Q and S)
  DWORD kind = kProgramLocation;
  String name;
  DWORD p = 0;
  DWORD q = 0;
  DWORD s = 0;
};

// The cancel of one member of a collection job.
struct OnlCancelResult {
  DWORD cjService = 0;
  DWORD action = 0;  // 0x20: the collection job is empty and goes; 0x80: it goes on
  // The server put the removal off ("retry later"): nothing was done, the job goes on.
  bool putOff = false;
};

class OnlVarServices {
 public:
  // Action bits of a start and of a member's cancel.
  static constexpr DWORD kActionUpdateCJ = 0x08;
  static constexpr DWORD kActionStartCJ = 0x10;
  static constexpr DWORD kActionRemoveCJ = 0x20;
  static constexpr DWORD kActionCJGoesOn = 0x80;

  virtual ~OnlVarServices() = default;

  // ---- synchronous access, served by every back-end
  // Writes one variable's items. results, textCount and texts (may be null) receive what the
  // back-end reports per variable (qualities, extended error texts in task memory).
  [[nodiscard]] virtual HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet,
                                                  DWORD curr, DWORD currLast, VARIANT* results, DWORD* textCount,
                                                  LPSTR** texts, IUnknown* display) = 0;
  // As setSynchValOnline, with the device's exclusive (high-priority) access.
  [[nodiscard]] virtual HRESULT setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values,
                                                      DWORD* pRet, DWORD curr, DWORD currLast, VARIANT* results,
                                                      DWORD* textCount, LPSTR** texts, IUnknown* display) = 0;
  // Reads one variable: values gives the items to read (their type codes and offsets); at the
  // last call it holds the decoded items of every variable of the request, in request order.
  // qualities and valuesOut (may be null) are the drive-parameter back-end's; others only
  // initialise them.
  [[nodiscard]] virtual HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet,
                                                  DWORD curr, DWORD currLast, VARIANT* qualities,
                                                  VARIANT* valuesOut) = 0;

  // ---- asynchronous access of the value jobs
  // Adds one variable to a cyclic read of the period; jobID (may be null) receives the job.
  [[nodiscard]] virtual HRESULT getASynchValOnlineCreate(const SyAddrDescr& addr, const MCVarVariantList& values,
                                                         DWORD period, DWORD flags, DWORD* jobID, DWORD curr,
                                                         DWORD currLast, DWORD* pRet);
  // The same for a read that runs when trigger (may be null: none) fires. A back-end without
  // triggered reads takes it as the form above and leaves the trigger unused.
  [[nodiscard]] virtual HRESULT getASynchValOnlineCreate(const SyAddrDescr& addr, const MCVarVariantList& values,
                                                         DWORD period, DWORD flags, DWORD* jobID, DWORD curr,
                                                         DWORD currLast, DWORD* pRet, const OnlTrigger* trigger);
  // Writes one variable without waiting; the end is reported with the caller's client value.
  [[nodiscard]] virtual HRESULT setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values,
                                                   DWORD client, DWORD* jobID, DWORD* pRet, DWORD curr, DWORD currLast);
  // The same for a write made when trigger (may be null: at once) fires. A back-end without
  // triggered writes takes it as the form above and leaves the trigger unused.
  [[nodiscard]] virtual HRESULT setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values,
                                                   DWORD client, DWORD* jobID, DWORD* pRet, DWORD curr, DWORD currLast,
                                                   const OnlTrigger* trigger);
  // The job that the next calls concern.
  virtual void setJobID(DWORD jobID);
  // The most values one synchronous read may carry.
  virtual DWORD getMaxReadCount() const;
  // Extended start: the job in its collection job; entry receives the collection job's record.
  [[nodiscard]] virtual HRESULT getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB,
                                                        IReadVarAsyncCallback* pICB, DWORD flags, OnlStartResult& start,
                                                        CJEntry& entry, DWORD* pdwRet);
  // Short start of the job *pRTService names, not of the one setJobID set: the drive back-end,
  // the one that serves it, reads only *pRTService. A read of the event period is made here
  // and *pRTService receives its job.
  [[nodiscard]] virtual HRESULT getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB,
                                                        IReadVarAsyncCallback* pICB, DWORD flags, DWORD* pRTService,
                                                        DWORD* pdwRet);
  [[nodiscard]] virtual HRESULT updateJob(DWORD cjService, DWORD* pdwRet);
  // Cancels a job (a whole one, or a collection job with its record).
  [[nodiscard]] virtual HRESULT cancelASynch(DWORD jobID, DWORD* pdwRet, const CJEntry& current);
  // Cancels one member of a collection job; entry receives the collection job's new record.
  [[nodiscard]] virtual HRESULT cancelMember(DWORD jobID, DWORD* pdwRet, OnlCancelResult& cancel, CJEntry& entry);
  // Values of a collection job: the back-end delivers the members' values itself.
  [[nodiscard]] virtual HRESULT extractCJobResponse(DWORD jobID, const VARIANT& vValues, const VARIANT& vQualities,
                                                    const VARIANT& vClientHandles, const CJEntry& entry, DWORD* pdwRet);
  // Runtime data of a collection job (pYDB may be null: the form without object).
  [[nodiscard]] virtual HRESULT extractCJobResponse(DWORD jobID, IUnknown* pYDB, const CJEntry& entry, DWORD* pdwRet);
  // Fills the raw values of the address list from runtime data (pYDB may be null).
  [[nodiscard]] virtual HRESULT resolveASynchValOnline(MCVarVariantList& list, DWORD jobID, IUnknown* pYDB,
                                                       DWORD* pdwRet);
  [[nodiscard]] virtual HRESULT DeleteAsynchJob(DWORD jobID, DWORD* pdwRet);
  // The collection job that the back-end ended along with a job whose reply ended it (the job
  // was its last: stopped on the device and gone at the server), as of the latest reply
  // resolved; 0 for none.
  virtual DWORD endedCollectionJob() const { return 0; }
  // ---- the host's collection-job server (the device back-end only)
  // A new job identifier; *pStatus: in 5, out 0 or the server's code.
  [[nodiscard]] virtual HRESULT getNewESJobID(DWORD* pJobID, DWORD* pStatus);
  // The collection job a cyclic read of the period joins (flags: the high-priority bit);
  // *pStatus 4 when none fits and the caller sets one up (getNewESJobID, initCJService).
  [[nodiscard]] virtual HRESULT assignCJob(DWORD period, DWORD flags, DWORD jobID, DWORD* pCJ, DWORD* pStatus);
  // Sets the new collection job up on the device; pDecode and pCallback are its thread's sinks.
  [[nodiscard]] virtual HRESULT initCJService(DWORD period, DWORD flags, DWORD jobID, DWORD cjID,
                                              IMC_YDBDecode* pDecode, IReadVarAsyncCallback* pCallback, DWORD* pRet);
  // Starts the read gathered by getASynchValOnlineCreate as job jobID in the collection job;
  // its values go to pCallback every cycle.
  [[nodiscard]] virtual HRESULT startService(DWORD period, DWORD flags, DWORD jobID, DWORD cjID, IMC_YDBDecode* pDecode,
                                             IReadVarAsyncCallback* pCallback, DWORD* pRet);

 protected:
  OnlVarServices() = default;
  OnlVarServices(const OnlVarServices&) = default;
  OnlVarServices& operator=(const OnlVarServices&) = default;
};

using OnlVarServicesPtr = std::unique_ptr<OnlVarServices>;

// Makes a back-end on the online interface (may be null); drive: the drive-parameter one.
using OnlVarServicesFactory = OnlVarServicesPtr (*)(IUnknown* pOnline, bool drive);

// Installs the factory of every later callback thread (null removes it); returns the old one.
OnlVarServicesFactory setOnlVarServicesFactory(OnlVarServicesFactory factory);
OnlVarServicesPtr makeOnlVarServices(IUnknown* pOnline, bool drive);
