// The host's collection-job server: it merges the cyclic reads of several clients of one period
// into one collection job on the device, issues the job identifiers of the online back-end and
// tells the back-end what becomes of a collection job when one of its jobs ends. The device's
// online service hands it out (IJ6Online::getCJServerIf); the back-end fetches it again for
// every operation and keeps no reference.
//
// A cyclic read joins a collection job in three steps: assignCJob names the collection job of
// its period and kind, or answers status CJ_STATUS_NEW when none fits; then the caller takes an
// identifier for a new one (getNewESJobID) and sets it up (initCJService); startService starts
// the read in it. A read of period 0 is a one-time read: its values are reported once when it
// starts and nothing is kept. The values of a running read go every cycle to its sink
// (IReadVarAsyncCallback::OnDataChanged, the job identifier as client handle).
//
// Every method answers an HRESULT (E_POINTER for a null out-parameter) and writes a result word:
// 0, or one of the CJ_RET codes.
//
// Threads: called on the thread that holds the interface.
#pragma once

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
// Action bits of removeJob.
inline constexpr DWORD CJ_ACTION_REMOVE_CJ = 0x20;  // the collection job was empty and is gone
inline constexpr DWORD CJ_ACTION_CJ_GOES_ON = 0x80;  // the collection job goes on with other jobs

struct DECLSPEC_NOVTABLE IMC_CollectionJobSymAcc : IUnknown {
  // A new job identifier, never one in use. *pStatus: in CJ_STATUS_ASK, out CJ_STATUS_DONE, or
  // CJ_RET_NO_ID when none is left (*pJobID 0).
  STDMETHOD(getNewESJobID)(DWORD* pJobID, DWORD* pStatus) PURE;
  // The collection job that a cyclic read of the period and kind joins: *pStatus CJ_STATUS_DONE
  // with *pCJ, or CJ_STATUS_NEW with *pCJ 0.
  STDMETHOD(assignCJob)(DWORD period, DWORD kind, DWORD jobID, DWORD* pCJ, DWORD* pStatus) PURE;
  // Sets the collection job cjID (an identifier of getNewESJobID) up on the device; pDecode is
  // its thread's sink (IMC_YDBDecode of the symbol access), kept while the collection job runs.
  // CJ_RET_JOB_TAKEN for an identifier in use, CJ_RET_MISMATCH for period 0.
  STDMETHOD(initCJService)(DWORD period, DWORD kind, DWORD cjID, IUnknown* pDecode, DWORD* pdwRet) PURE;
  // Starts the read of the items as job jobID in the collection job cjID (0 for a one-time read
  // of period 0), reporting to pSink. CJ_RET_NO_SUCH_JOB for a collection job not set up,
  // CJ_RET_MISMATCH for another period or kind, CJ_RET_JOB_TAKEN for a job that runs already;
  // else the device's code.
  STDMETHOD(startService)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD count, const J6VarItem* items,
                          IUnknown* pSink, DWORD* pdwRet) PURE;
  // A job's kind and count: the jobs in it for a collection job, else its variables.
  // CJ_RET_NO_SUCH_JOB for a job the server does not hold.
  STDMETHOD(getJobProperties)(DWORD jobID, DWORD* pKind, DWORD* pCount, DWORD* pdwRet) PURE;
  // Ends a job on the device (also one the device runs outside collection jobs). *pCJ: its
  // collection job (0 when none), *pAction: CJ_ACTION_REMOVE_CJ when that collection job was left
  // empty and was ended, CJ_ACTION_CJ_GOES_ON with *pRemaining jobs left in it, else 0.
  // CJ_RET_NO_SUCH_JOB when the device has no such job.
  STDMETHOD(removeJob)(DWORD jobID, DWORD* pCJ, DWORD* pAction, DWORD* pRemaining, DWORD* pdwRet) PURE;
  // The collection job's request is rebuilt from the jobs left in it (flags: the job kind's).
  STDMETHOD(updateJob)(DWORD cjID, DWORD flags, DWORD* pdwRet) PURE;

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
  STDMETHOD(startService)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD count, const J6VarItem* items,
                          IUnknown* pSink, DWORD* pdwRet) override {
    return call(&IMC_CollectionJobSymAcc::startService, period, kind, jobID, cjID, count, items, pSink, pdwRet);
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
};
QVX_APARTMENT_PROXY(IMC_CollectionJobSymAcc, CCollectionJobSymAccProxy);
