// The host's collection-job server: it merges the cyclic reads of several clients of one period
// into one collection job on the device, issues the job identifiers of the online back-end and
// tells the back-end what becomes of a collection job when one of its jobs ends. The device's
// online service hands it out (IJ6Online::getCJServerIf); the back-end fetches it again for
// every operation and keeps no reference.
//
// A cyclic read joins a collection job in three steps: assignCJob names the collection job of
// its period and kind, or answers status CJ_STATUS_NEW when none fits; then the caller takes an
// identifier for a new one (getNewESJobID) and sets it up (initCJService); startService starts
// the read in it. The read's request is the one the caller keeps at the server (registerJob):
// the server runs every collection job as one job of the device under the collection job's
// identifier, registered with the merged request of its jobs and started by the server's own
// telegrams, and registers it anew whenever a job joins or leaves it. Every cycle the device's
// merged reply goes to the collection job's decode callback (decodeYDB, IMC_YDBDecode of the
// symbol access), which splits it over its jobs with the entry of refreshJob. A read of period
// 0 is a one-time read: the device replies once to the read's own decode callback and nothing
// is kept.
//
// Drive read jobs (kind CJ_KIND_DRIVE) run in the drive variable service (IVar,
// hostif/drive_var.h), not in the device runtime: the server keeps their request items and plans
// how they merge. A job is registered when the drive creates it (registerDriveJob), runs on its
// own (enterDriveJob) or, when jobs of its period run already, is folded with them into a
// collection job that is itself a drive read job of the merged request items (planDriveStart,
// then bindDriveCJob with the new job); its removal is planned too (planDriveRemoval). The caller
// starts and cancels the drive's jobs; the server only plans and records.
//
// Every method answers an HRESULT (E_POINTER for a null out-parameter) and writes a result word:
// 0, or one of the CJ_RET codes.
//
// Threads: called on the thread that holds the interface.
#pragma once

#include "hostif/cj_entry.h"
#include "hostif/online.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// Status words of getNewESJobID and assignCJob: what the caller asks, and the answers.
inline constexpr DWORD CJ_STATUS_ASK = 5;
inline constexpr DWORD CJ_STATUS_DONE = 0;
inline constexpr DWORD CJ_STATUS_NEW = 4;  // no collection job fits: set one up
// Result words.
inline constexpr DWORD CJ_RET_JOB_TAKEN = 0x0C;    // the identifier is in use already
inline constexpr DWORD CJ_RET_NO_SUCH_JOB = 0x0D;  // no such job or collection job
inline constexpr DWORD CJ_RET_MISMATCH = 0x0E;     // period or kind are not the collection job's
inline constexpr DWORD CJ_RET_NO_ID = 0x0F;        // no identifier left
inline constexpr DWORD CJ_RET_LIMIT = 0x11;        // a job limit of the device would be passed
// Action bits of removeJob.
inline constexpr DWORD CJ_ACTION_REMOVE_CJ = 0x20;  // the collection job was empty and is gone
inline constexpr DWORD CJ_ACTION_CJ_GOES_ON = 0x80;  // the collection job goes on with other jobs
// The job kind of drive read jobs, and the action bits of their plans.
inline constexpr DWORD CJ_KIND_DRIVE = 8;
inline constexpr DWORD CJ_ACTION_START_SINGLE = 0x001;    // start the job on its own
inline constexpr DWORD CJ_ACTION_CANCEL_SINGLES = 0x002;  // cancel the entries of state CJ_RQ_STATE_REPLACE
inline constexpr DWORD CJ_ACTION_CREATE_CJ = 0x004;       // make the planned collection job
inline constexpr DWORD CJ_ACTION_CJ_CREATED = 0x008;      // the caller made it
inline constexpr DWORD CJ_ACTION_START_CJ = 0x010;        // bound: the caller starts it (short start)
inline constexpr DWORD CJ_ACTION_CANCEL_OLD_CJ = 0x040;   // the planned one replaces the collection job named
inline constexpr DWORD CJ_ACTION_VALID = 0x100;           // the caller's action word counts
// The job kind of a one-time read.
inline constexpr DWORD CJ_KIND_ONCE = 1001;
// The service number with which a collection job is ended.
inline constexpr DWORD CJ_SERVICE_END = 1226;

struct DECLSPEC_NOVTABLE IMC_CollectionJobSymAcc : IUnknown {
  // A new job identifier, never one in use. *pStatus: in CJ_STATUS_ASK, out CJ_STATUS_DONE, or
  // CJ_RET_NO_ID when none is left (*pJobID 0).
  STDMETHOD(getNewESJobID)(DWORD* pJobID, DWORD* pStatus) PURE;
  // The collection job that a cyclic read of the period and kind joins: *pStatus CJ_STATUS_DONE
  // with *pCJ, or CJ_STATUS_NEW with *pCJ 0.
  STDMETHOD(assignCJob)(DWORD period, DWORD kind, DWORD jobID, DWORD* pCJ, DWORD* pStatus) PURE;
  // Sets the collection job cjID (an identifier of getNewESJobID) up; pDecode is its thread's
  // sink (IMC_YDBDecode of the symbol access), kept while the collection job runs, which gets
  // the device's merged replies. The device runs it from its first job on (startService).
  // CJ_RET_JOB_TAKEN for an identifier in use, CJ_RET_MISMATCH for period 0.
  STDMETHOD(initCJService)(DWORD period, DWORD kind, DWORD cjID, IUnknown* pDecode, DWORD* pdwRet) PURE;
  // Starts the kept read request of job jobID (registerJob) in the collection job cjID (0 for a
  // one-time read of period 0); pDecode (may be null) is the job's decode callback, whose cookie
  // the collection job's entry carries (a one-time read's reply goes to it). The collection job
  // then runs on the device with the merged request of its jobs in start order.
  // CJ_RET_NO_SUCH_JOB for a collection job not set up, CJ_RET_MISMATCH for another period or
  // kind or a job without a kept request of them, CJ_RET_JOB_TAKEN for a job that runs already;
  // else the device's reply code. E_NOINTERFACE for a sink that is no decode callback.
  STDMETHOD(startService)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, IUnknown* pDecode, DWORD* pdwRet) PURE;
  // A job's kind and count: the jobs in it for a collection job, else its variables.
  // CJ_RET_NO_SUCH_JOB for a job the server does not hold.
  STDMETHOD(getJobProperties)(DWORD jobID, DWORD* pKind, DWORD* pCount, DWORD* pdwRet) PURE;
  // Removes a job. A job started by the caller's telegrams (planStart) is only planned, the
  // caller stops it on the device: CJ_ACTION_CANCEL_SINGLES for a job on its own (stop the
  // job; so for a cyclic read whose request is kept only, which the caller runs on its own),
  // CJ_ACTION_REMOVE_CJ with *pCJ its collection job when it was the last one in it or is the
  // collection job itself (stop the collection job), CJ_ACTION_CJ_GOES_ON with *pRemaining
  // jobs left in *pCJ (its replies keep the job's elements, its entry marks them
  // CJ_RQ_STATE_NO_DATA). A job of startService: *pCJ its collection job; CJ_ACTION_CJ_GOES_ON
  // with *pRemaining jobs left, which the server has registered and started anew on the device
  // (else the device's code), or CJ_ACTION_REMOVE_CJ when it was the last (or is the collection
  // job itself): the caller stops the collection job on the device. CJ_RET_NO_SUCH_JOB for a
  // job unknown.
  STDMETHOD(removeJob)(DWORD jobID, DWORD* pCJ, DWORD* pAction, DWORD* pRemaining, DWORD* pdwRet) PURE;
  // The collection job's request is rebuilt from the jobs left in it (flags: the job kind's).
  STDMETHOD(updateJob)(DWORD cjID, DWORD flags, DWORD* pdwRet) PURE;
  // The device's job limits as the back-end found them (initJobLimits): the first two and
  // whether they are known (*pDone nonzero), then setting them; the third and fourth. Once
  // known, the server keeps within them (CJ_RET_LIMIT): the first bounds the collection jobs
  // set up at once, the second the variables of one collection job, the third those of one job,
  // the fourth the jobs of one collection job. A limit of 0 bounds nothing.
  STDMETHOD(getJobLimits)(DWORD* pFirst, DWORD* pSecond, DWORD* pDone) PURE;
  STDMETHOD(setJobLimits)(DWORD first, DWORD second, DWORD done) PURE;
  STDMETHOD(setJobLimitsEx)(DWORD third, DWORD fourth) PURE;
  // The latest merged read reply of collection job cjID (its data sections, in the device's byte
  // order) into the container pTarget (may be null), and in *pEntry the jobs it holds data of,
  // in reply order: one request entry each with its element count and the cookie of its decode
  // callback (the buffer is the caller's to free). For a single job of planStart and a
  // collection job of bindCJob: the device's reply of the job now (a removed job's elements
  // marked CJ_RQ_STATE_NO_DATA). pSource (may be null) is a reply of the device to the job that
  // the caller received (the first values of its start, a repeated request's): the job's data
  // are refreshed from it, and a collection job the server runs keeps it as its latest reply.
  // CJ_RET_NO_SUCH_JOB for a collection job without a reply, CJ_RET_MISMATCH for a source that
  // does not fit the job's elements.
  STDMETHOD(refreshJob)(DWORD cjID, IUnknown* pSource, IUnknown* pTarget, CJEntry* pEntry, DWORD* pdwRet) PURE;
  // Keeps the read request of job jobID (the raw data of the container pRequest, in the
  // device's request format: one read section with a cyclic read telegram) for its start;
  // kind CJ_KIND_ONCE for a one-time read of period 0. A request kept before under the
  // identifier is replaced. CJ_RET_MISMATCH for a container without a request.
  STDMETHOD(registerJob)(DWORD period, DWORD kind, IUnknown* pRequest, DWORD jobID, DWORD* pdwRet) PURE;
  // Plans the start of the registered job jobID of the period and kind (pDecode its decode
  // callback, IMC_YDBDecode) and places in the container pRegistration the registration request
  // the caller sends to the device; *pAction says what the caller does:
  // CJ_ACTION_START_SINGLE when no job of the period and kind runs (and for a one-time read):
  // the registration is the job's own request under its identifier; the caller sends it, tells
  // the runtime job of the reply (setRuntimeJob) and starts it. Else CJ_ACTION_CREATE_CJ: the
  // registration is the merged request of every job of the period and kind (their variables in
  // start order), under no identifier (the device names the new collection job in its reply);
  // with CJ_ACTION_CANCEL_SINGLES the period's single jobs in *pEntry (state
  // CJ_RQ_STATE_REPLACE; the buffer the caller's to free), with CJ_ACTION_CANCEL_OLD_CJ the
  // period's collection job in *pCJ, which the caller removes (removeJob) and stops before it
  // sends the registration and names the new collection job (bindCJob).
  // CJ_RET_NO_SUCH_JOB for a job not registered.
  STDMETHOD(planStart)(DWORD period, DWORD kind, DWORD jobID, IUnknown* pDecode, IUnknown* pRegistration, DWORD* pCJ,
                       CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) PURE;
  // The runtime job that the device's reply to a planned single job's registration named.
  // CJ_RET_NO_SUCH_JOB for a job not planned.
  STDMETHOD(setRuntimeJob)(DWORD jobID, DWORD rtJob, DWORD* pdwRet) PURE;
  // The collection job of jobID's plan is cjID (the reply word of its registration, the
  // device's runtime job too); *pAction the caller's action word (CJ_ACTION_CJ_CREATED), *pEntry
  // receives the collection job's entry: its jobs in reply order with their element counts and
  // decode callbacks (the buffer the caller's to free). CJ_RET_NO_SUCH_JOB without a plan.
  STDMETHOD(bindCJob)(DWORD jobID, DWORD cjID, DWORD* pAction, CJEntry* pEntry, DWORD* pdwRet) PURE;
  // The device runtime's version text (a dotted version name; CoTaskMemAlloc, the caller's to
  // free) and whether collection jobs are run (*pSupport nonzero).
  STDMETHOD(getRuntimeInfo)(LPSTR* ppVersion, DWORD* pSupport) PURE;

  // ---- drive read jobs
  // Registers the drive read job jobID of the period with its request items (VT_ARRAY |
  // VT_VARIANT). An empty VARIANT registers the jobs left in the collection job that jobID left
  // as the data of that collection job's replacement. CJ_RET_MISMATCH for another kind or
  // period 0, CJ_RET_NO_SUCH_JOB for an empty VARIANT when no such collection job is left.
  STDMETHOD(registerDriveJob)(DWORD period, DWORD kind, VARIANT addresses, DWORD jobID, DWORD* pdwRet) PURE;
  // The registered job jobID runs on its own, reporting to pCallback (IReadVarAsyncCallback).
  // For a bound collection job, pCallback becomes the callback of its merged values (its
  // replacement reports there too).
  STDMETHOD(enterDriveJob)(DWORD period, DWORD kind, DWORD jobID, IUnknown* pCallback, DWORD* pdwRet) PURE;
  // Plans the start of the registered job *pJobID (pCallback: its client callback, may be null
  // for a replacement). *pAction in: the caller's action word; out: its CJ_ACTION_VALID bit and
  // the plan: CJ_ACTION_START_SINGLE when no other job of the period runs; else
  // CJ_ACTION_CREATE_CJ with *pAddresses the merged request items of every job of the period and
  // *pEntry its job entries (one per job, state CJ_RQ_STATE_REPLACE for a job running on its own,
  // with CJ_ACTION_CANCEL_SINGLES) and LookupTbl (the entry's buffer is the caller's to free), and
  // CJ_ACTION_CANCEL_OLD_CJ with *pCJ the collection job that the new one replaces.
  STDMETHOD(planDriveStart)(DWORD period, DWORD kind, IUnknown* pCallback, DWORD* pJobID, DWORD* pCJ,
                            VARIANT* pAddresses, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) PURE;
  // Binds the drive job cjID, made over the planned request items, as the collection job of the
  // plan of jobID: the entry's jobs belong to it, its word1/word2 the cookie of the callback that
  // receives the collection job's merged values (the planning caller's); *pAction gains
// CJ_ACTION_START_CJ: the caller starts the bound job.
  STDMETHOD(bindDriveCJob)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD* pAction, CJEntry* pEntry,
                           DWORD* pdwRet) PURE;
  // Plans the removal of job jobID and forgets it: a job on its own CJ_ACTION_CANCEL_SINGLES
  // (*pCJ 0); in collection job *pCJ CJ_ACTION_REMOVE_CJ when it was the last (the collection job
  // is to be stopped), else CJ_ACTION_CJ_GOES_ON with *pEntry describing the jobs left (its cyclic
  // the period; the buffer the caller's). CJ_RET_NO_SUCH_JOB for a job not registered.
  STDMETHOD(planDriveRemoval)(DWORD jobID, DWORD* pCJ, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) PURE;
  // Ends job jobID of the kind with the service CJ_SERVICE_END once the caller removed it
  // (removeJob, planDriveRemoval): a drive collection job is forgotten; a job of the device
  // runtime is stopped on the device when the device runs one under the identifier, and what
  // the server still keeps of it is forgotten. CJ_RET_MISMATCH for another service; else 0 or
  // the device's code of the stop.
  STDMETHOD(endJob)(DWORD jobID, DWORD kind, DWORD service, DWORD* pdwRet) PURE;

 protected:
  ~IMC_CollectionJobSymAcc() = default;
};
QVX_DECLARE_UUID(IMC_CollectionJobSymAcc, "0C8E3D52-7A41-4B9F-A3E6-5D21F08B7C19");
// A callback thread's back-end reaches the server through the device's holder: the calls run on
// the thread that bound the device.
class CCollectionJobSymAccProxy final : public platform::ApartmentProxy<IMC_CollectionJobSymAcc> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getNewESJobID)(DWORD* pJobID, DWORD* pStatus) override {
    return call(&IMC_CollectionJobSymAcc::getNewESJobID, pJobID, pStatus);
  }
  STDMETHOD(assignCJob)(DWORD period, DWORD kind, DWORD jobID, DWORD* pCJ, DWORD* pStatus) override {
    return call(&IMC_CollectionJobSymAcc::assignCJob, period, kind, jobID, pCJ, pStatus);
  }
  STDMETHOD(initCJService)(DWORD period, DWORD kind, DWORD cjID, IUnknown* pDecode, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::initCJService, period, kind, cjID, pDecode, pdwRet);
  }
  STDMETHOD(startService)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, IUnknown* pDecode,
                          DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::startService, period, kind, jobID, cjID, pDecode, pdwRet);
  }
  STDMETHOD(getJobProperties)(DWORD jobID, DWORD* pKind, DWORD* pCount, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::getJobProperties, jobID, pKind, pCount, pdwRet);
  }
  STDMETHOD(removeJob)(DWORD jobID, DWORD* pCJ, DWORD* pAction, DWORD* pRemaining, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::removeJob, jobID, pCJ, pAction, pRemaining, pdwRet);
  }
  STDMETHOD(updateJob)(DWORD cjID, DWORD flags, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::updateJob, cjID, flags, pdwRet);
  }
  STDMETHOD(getJobLimits)(DWORD* pFirst, DWORD* pSecond, DWORD* pDone) override {
    return call(&IMC_CollectionJobSymAcc::getJobLimits, pFirst, pSecond, pDone);
  }
  STDMETHOD(setJobLimits)(DWORD first, DWORD second, DWORD done) override {
    return call(&IMC_CollectionJobSymAcc::setJobLimits, first, second, done);
  }
  STDMETHOD(setJobLimitsEx)(DWORD third, DWORD fourth) override {
    return call(&IMC_CollectionJobSymAcc::setJobLimitsEx, third, fourth);
  }
  STDMETHOD(refreshJob)(DWORD cjID, IUnknown* pSource, IUnknown* pTarget, CJEntry* pEntry, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::refreshJob, cjID, pSource, pTarget, pEntry, pdwRet);
  }
  STDMETHOD(registerJob)(DWORD period, DWORD kind, IUnknown* pRequest, DWORD jobID, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::registerJob, period, kind, pRequest, jobID, pdwRet);
  }
  STDMETHOD(planStart)(DWORD period, DWORD kind, DWORD jobID, IUnknown* pDecode, IUnknown* pRegistration, DWORD* pCJ,
                       CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::planStart, period, kind, jobID, pDecode, pRegistration, pCJ, pEntry,
                pAction, pdwRet);
  }
  STDMETHOD(setRuntimeJob)(DWORD jobID, DWORD rtJob, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::setRuntimeJob, jobID, rtJob, pdwRet);
  }
  STDMETHOD(bindCJob)(DWORD jobID, DWORD cjID, DWORD* pAction, CJEntry* pEntry, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::bindCJob, jobID, cjID, pAction, pEntry, pdwRet);
  }
  STDMETHOD(getRuntimeInfo)(LPSTR* ppVersion, DWORD* pSupport) override {
    return call(&IMC_CollectionJobSymAcc::getRuntimeInfo, ppVersion, pSupport);
  }
  STDMETHOD(registerDriveJob)(DWORD period, DWORD kind, VARIANT addresses, DWORD jobID, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::registerDriveJob, period, kind, addresses, jobID, pdwRet);
  }
  STDMETHOD(enterDriveJob)(DWORD period, DWORD kind, DWORD jobID, IUnknown* pCallback, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::enterDriveJob, period, kind, jobID, pCallback, pdwRet);
  }
  STDMETHOD(planDriveStart)(DWORD period, DWORD kind, IUnknown* pCallback, DWORD* pJobID, DWORD* pCJ,
                            VARIANT* pAddresses, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::planDriveStart, period, kind, pCallback, pJobID, pCJ, pAddresses, pEntry,
                pAction, pdwRet);
  }
  STDMETHOD(bindDriveCJob)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD* pAction, CJEntry* pEntry,
                           DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::bindDriveCJob, period, kind, jobID, cjID, pAction, pEntry, pdwRet);
  }
  STDMETHOD(planDriveRemoval)(DWORD jobID, DWORD* pCJ, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::planDriveRemoval, jobID, pCJ, pEntry, pAction, pdwRet);
  }
  STDMETHOD(endJob)(DWORD jobID, DWORD kind, DWORD service, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::endJob, jobID, kind, service, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_CollectionJobSymAcc, CCollectionJobSymAccProxy);
