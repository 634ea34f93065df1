// IVarSymAccess: the starts, cancellations and updates of drive read jobs, and their collection
// jobs at the host's collection-job server, which plans how the jobs of a period merge; the
// drive runs every job, a collection job being a drive job of the merged request items.
#include <cstring>

#include "co/settings/co_settings.h"
#include "co/trace/trace.h"
#include "onl/IVarService/ivar_sym_access.h"

namespace {

// The drive's fixed addresses of the two watch reads, and the item value they carry.
constexpr BYTE kWatchedWordAddress[10] = {0x10, 0x60, 0x00, 0x01, 0x00, 0x60, 0x60, 0x00, 0x00, 0x00};
constexpr BYTE kWatchedParameterAddress[10] = {0xA2, 0x05, 0x00, 0x01, 0x00, 0x01, 0x08, 0x48, 0x00, 0x00};
constexpr ULONGLONG kWatchValue = 2;

// The entry is a raw byte block, so the field is copied out with memcpy, which needs no alignment
// at the offset.
WORD rqState(const CJAsyncSymRQEntry& entry) {
  WORD state = 0;
  std::memcpy(&state, entry.bytes + CJ_RQ_STATE, sizeof state);
  return state;
}

DWORD rqClientJob(const CJAsyncSymRQEntry& entry) {
  DWORD job = 0;
  std::memcpy(&job, entry.bytes + CJ_RQ_CLIENT_JOB, sizeof job);
  return job;
}

// Bit 0 of the setting lets a cancellation replace a collection job; a missing one counts as 1.
bool replaceAllowed() {
  // Preset to 1 before the read. Only bit 0 counts: a setting of 2 forbids the replacement, 3
  // allows it.
  DWORD value = 1;
  CCoSettings::getValue(SETTINGS_ROOT_MACHINE, IVarSymAccess::kReplaceCJSetting, value);
  return (value & 1) != 0;
}

}  // namespace

// ---- starts

HRESULT IVarSymAccess::getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode*, IReadVarAsyncCallback* pICB, DWORD,
                                               DWORD* pRTService, DWORD* pdwRet) {
  // The job number is input as well as output: for a cyclic period it must already hold the job
  // made by getASynchValOnlineCreate.
  if (pRTService == nullptr || pdwRet == nullptr) return E_POINTER;
  return startSingle(millisec, pICB, pRTService, pdwRet);
}

// Starts one job by one of two routes. An event read has no drive job yet, so ReadVarCyclic
// creates and starts it from the lists that getASynchValOnlineCreate left in the members, and
// writes jobId. For another period *jobId names an existing drive job, which is entered at the
// server and then started. On failure *dwRet stays non-zero unless getCJServer changes it.
HRESULT IVarSymAccess::startSingle(DWORD period, IUnknown* callback, DWORD* jobId, DWORD* dwRet) {
  *dwRet = kRetInternal;
  // Fetched before the branch, so an event read also fails when no server can be had, although it
  // does not use it.
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(getCJServer(server, dwRet))) return E_FAIL;
  HRESULT hr = S_OK;
  if (period == kPeriodEvent) {
    hr = ReadVarCyclic(m_addrList.get(), &m_serviceData.get(), m_indexList.get(), period, callback, jobId,
                       &m_results.get());
  } else {
    DWORD entered = 0;  // the server's answer does not stop the start
    // Entered before the drive start, so the server has been told of the job and its callback
    // before values can arrive.
    server->enterDriveJob(period, CJ_KIND_DRIVE, *jobId, callback, &entered);
    hr = ReadVarCyclicStart(callback, *jobId);
  }
  if (SUCCEEDED(hr)) *dwRet = 0;
  return hr;
}

// Starts a job under the server's plan: the plan may ask for a start of the single job, for a new
// collection job, or for both. Server failures come back as S_OK with a non-zero *pdwRet, so a
// caller has to check both results.
HRESULT IVarSymAccess::getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode*, IReadVarAsyncCallback* pICB, DWORD,
                                               OnlStartResult& start, CJEntry& entry, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  TraceCtx ctx(__FILE__, "IVarSymAccess::getASynchValOnlineStart");
  *pdwRet = kRetInternal;
  // An action without CJ_ACTION_VALID is dropped and becomes a plain single start.
  // replaceCollectionJob sets that bit so that its own request reaches the server.
  DWORD action = (start.action & CJ_ACTION_VALID) != 0 ? start.action : CJ_ACTION_START_SINGLE;
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(getCJServer(server, pdwRet))) return E_FAIL;
  OwnedVariant merged;
  // Period 0 has no plan: merged stays empty, entry is left as it came, and the action chosen
  // above decides alone.
  if (millisec != 0) {
    const HRESULT planned = server->planDriveStart(millisec, CJ_KIND_DRIVE, pICB, &start.rtService, &start.cjService,
                                                   &merged.get(), &entry, &action, pdwRet);
    if (FAILED(planned) || *pdwRet != 0) return serverFailed(ctx, planned, pdwRet, "preparation of collection job");
  }
  // CJ_ACTION_VALID suppresses the single start. The replacement path depends on this, as it
  // passes a null callback for a job that is not to be started here.
  if ((action & CJ_ACTION_START_SINGLE) != 0 && (action & CJ_ACTION_VALID) == 0) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "Start SingleService: %d", static_cast<int>(start.rtService));
    const HRESULT hr = ReadVarCyclicStart(pICB, start.rtService);
    if (FAILED(hr)) return hr;
  }
  if ((action & CJ_ACTION_CREATE_CJ) == 0) {
    *pdwRet = 0;
    return S_OK;
  }
  return createCollectionJob(*server, millisec, merged.get(), action, start, entry, pdwRet);
}

// Carries out the plan in a fixed order: cancel the replaced single jobs, cancel the old
// collection job, create the drive job of the merged items, then bind it at the server. The new
// drive job is created but not started here; replaceCollectionJob does that itself for its
// replacement.
HRESULT IVarSymAccess::createCollectionJob(IMC_CollectionJobSymAcc& server, DWORD period, const VARIANT& merged,
                                           DWORD action, OnlStartResult& start, CJEntry& entry, DWORD* dwRet) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::getASynchValOnlineStart");
  const CJEntry none{};
  if ((action & CJ_ACTION_CANCEL_SINGLES) != 0) {
    // The entries come from the server's plan. Only those marked CJ_RQ_STATE_REPLACE are
    // cancelled; a null list is passed over whatever rqCount says.
    for (DWORD k = 0; k < entry.rqCount && entry.pRqEntries != nullptr; ++k) {
      if (rqState(entry.pRqEntries[k]) != CJ_RQ_STATE_REPLACE) continue;
      const DWORD single = rqClientJob(entry.pRqEntries[k]);
      traceAt(ctx, TRACE_NOTE, __LINE__, "Cancel SingleService %d and create CollectionJob", static_cast<int>(single));
      // The result is not examined, so a single job that is already gone does not stop the
      // creation.
      cancelASynch(single, dwRet, none);
    }
  }
  // Saved before cjService is overwritten with the new job, because the cancellation below and
  // replaceCollectionJob both still need the old number.
  start.cjOld = start.cjService;
  if ((action & CJ_ACTION_CANCEL_OLD_CJ) != 0) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "Cancel old CollectionJob %d", static_cast<int>(start.cjOld));
    cancelASynch(start.cjOld, dwRet, none);
    // The drive job is cancelled first, then its bookkeeping at the server is ended; cancelASynch
    // alone does not tell the server.
    server.endJob(start.cjOld, CJ_KIND_DRIVE, CJ_SERVICE_END, dwRet);
  }
  OwnedVariant indices;
  OwnedVariant serviceData;
  DWORD created = 0;
  // A vector of length 0: the call below gets a real but empty VT_I4 array as its index list, not
  // an empty VARIANT.
  HRESULT hr = makeVariantVector(indices.get(), VT_I4, 0) ? S_OK : E_OUTOFMEMORY;
  if (FAILED(hr)) traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
  if (SUCCEEDED(hr))
    hr = ReadVarCyclicCreate(merged, &serviceData.get(), indices.get(), period, &created, &m_results.get());
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getASynchValOnlineCreate failed:0x%X", static_cast<unsigned>(hr));
    *dwRet = kRetInternal;
    return S_OK;
  }
  action |= CJ_ACTION_CJ_CREATED;
  // Set only after the drive job exists, so a failed creation leaves the old number in
  // start.cjService.
  start.cjService = created;
  start.action = action;
  // Ties the new drive job to the single job in rtService. The action goes in by pointer, so the
  // server can change what the caller sees afterwards.
  const HRESULT bound =
      server.bindDriveCJob(period, CJ_KIND_DRIVE, start.rtService, start.cjService, &start.action, &entry, dwRet);
  if (FAILED(bound) || *dwRet != 0) {
    // The server took no collection job: the drive job made for it would run for nobody.
    static_cast<void>(cancelDriveJob(created));
    return serverFailed(ctx, bound, dwRet, "updating of collection job");
  }
  *dwRet = 0;
  return S_OK;
}

// Turns a server failure into the S_OK plus *dwRet form. If the call itself succeeded, the
// server's own code is kept, for example 5 stays 5; if the call failed, that code means nothing
// and kRetServiceFailed replaces it. The trace comes first and so shows the value before
// replacement.
HRESULT IVarSymAccess::serverFailed(TraceCtx& ctx, HRESULT call, DWORD* dwRet, const char* step) {
  traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during %s: 0x%08X", step, static_cast<unsigned>(*dwRet));
  if (FAILED(call)) *dwRet = kRetServiceFailed;
  return S_OK;
}

// ---- cancellations

HRESULT IVarSymAccess::cancelASynch(DWORD jobID, DWORD* pdwRet, const CJEntry&) {
  if (pdwRet == nullptr) return E_POINTER;
  *pdwRet = kRetInternal;
  // The server is only a precondition here: without one the method returns before the drive job is
  // touched.
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(getCJServer(server, pdwRet))) return E_FAIL;
  // A failed cancellation is reported by the HRESULT alone; *pdwRet is 0 once this point is
  // passed.
  const HRESULT hr = cancelDriveJob(jobID);
  *pdwRet = 0;
  return hr;
}

HRESULT IVarSymAccess::cancelDriveJob(DWORD jobID) {
  const HRESULT hr = CancelReadVarCyclic(jobID);
  // E_INVALIDARG is returned but not traced, since cancelMember reads it as a job that has already
  // ended.
  if (FAILED(hr) && hr != E_INVALIDARG) {
    TraceCtx ctx(__FILE__, "IVarSymAccess::cancelASynch");
    traceAt(ctx, TRACE_ERROR, __LINE__, "job: %u cancelASynch failed:0x%X", static_cast<unsigned>(jobID),
            static_cast<unsigned>(hr));
  }
  return hr;
}

// Takes one job out of the bookkeeping. The server plans the removal and fills cancel and entry,
// then the drive is brought into line: the single's own job is cancelled, or the collection job is
// cancelled and, if it still has members, rebuilt without this one.
HRESULT IVarSymAccess::cancelMember(DWORD jobID, DWORD* pdwRet, OnlCancelResult& cancel, CJEntry& entry) {
  if (pdwRet == nullptr) return E_POINTER;
  TraceCtx ctx(__FILE__, "IVarSymAccess::cancelASynch");
  *pdwRet = kRetInternal;
  // Cleared first, so a caller that sees an early failure finds no action to follow.
  cancel.action = 0;
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(getCJServer(server, pdwRet))) return E_FAIL;
  const HRESULT planned = server->planDriveRemoval(jobID, &cancel.cjService, &entry, &cancel.action, pdwRet);
  if (FAILED(planned) || *pdwRet != 0) return serverFailed(ctx, planned, pdwRet, "preparation of collection job");
  // With the setting switched off, a collection job that goes on is left running as it is, and
  // only the bookkeeping changes.
  const bool replace = (cancel.action & CJ_ACTION_CJ_GOES_ON) != 0 && replaceAllowed();
  // The job's own drive job, or the collection job it ran in when that goes or is replaced.
  HRESULT last = S_OK;
  if ((cancel.action & CJ_ACTION_CANCEL_SINGLES) != 0)
    last = cancelDriveJob(jobID);
  else if ((cancel.action & CJ_ACTION_REMOVE_CJ) != 0 || replace)
    last = cancelDriveJob(cancel.cjService);
  // CJ_ACTION_REMOVE_CJ rules out a replacement even when CJ_ACTION_CJ_GOES_ON is also set.
  if (replace && (cancel.action & CJ_ACTION_REMOVE_CJ) == 0)
    return replaceCollectionJob(*server, jobID, cancel, entry, pdwRet);
  *pdwRet = 0;
  // A drive job already gone (the job's callback thread cancels it as the job leaves the
  // bookkeeping) has ended as asked.
  return last == E_INVALIDARG ? S_OK : last;
}

HRESULT IVarSymAccess::replaceCollectionJob(IMC_CollectionJobSymAcc& server, DWORD jobID, OnlCancelResult& cancel,
                                            CJEntry& entry, DWORD* dwRet) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::cancelASynch");
  // Copied now, because the start below hands entry to the server, which can fill it anew.
  const DWORD period = entry.cyclic;
  VARIANT none;
  VariantInit(&none);
  const HRESULT registered = server.registerDriveJob(period, CJ_KIND_DRIVE, none, jobID, dwRet);
  if (FAILED(registered) || *dwRet != 0)
    return serverFailed(ctx, registered, dwRet, "preparation of collection job data");
  OnlStartResult start;
  start.rtService = jobID;
  start.cjService = cancel.cjService;
  // CJ_ACTION_VALID gets the request past the default action, and CJ_ACTION_CREATE_CJ asks for the
  // new job. The other bits of the removal plan are kept.
  start.action = cancel.action | CJ_ACTION_VALID | CJ_ACTION_CREATE_CJ;
  const HRESULT started = getASynchValOnlineStart(period, nullptr, nullptr, 0, start, entry, dwRet);
  if (FAILED(started) || *dwRet != 0) return serverFailed(ctx, started, dwRet, "preparation of collection job data");
  if (entry.rqCount == 0) return dropEmptyReplacement(server, start, cancel, dwRet);
  // The caller must still learn that the collection job goes on (under the new job).
  cancel.action = start.action | CJ_ACTION_CJ_GOES_ON;
  traceAt(ctx, TRACE_NOTE, __LINE__, "new collection job: %u created", static_cast<unsigned>(start.cjService));
  // The replacement exists but does not run yet. It is started with the callback whose cookie is
  // stored in the refilled entry, as no callback was passed to the start above.
  if (CComPtr<IReadVarAsyncCallback> callback = CallbackICB_Interface(entry)) {
    if (FAILED(ReadVarCyclicStart(callback, start.cjService))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during start of collection job : %u",
              static_cast<unsigned>(start.cjService));
      *dwRet = kRetServiceFailed;
      return S_OK;
    }
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "new collection job: %u started", static_cast<unsigned>(start.cjService));
  // The caller gets the number of the old collection job; the new one appears only in the trace.
  cancel.cjService = start.cjOld;
  *dwRet = 0;
  return S_OK;
}

HRESULT IVarSymAccess::dropEmptyReplacement(IMC_CollectionJobSymAcc& server, const OnlStartResult& start,
                                            OnlCancelResult& cancel, DWORD* dwRet) {
  // The last member left while the replacement was being made: nothing would ever remove it.
  TraceCtx ctx(__FILE__, "IVarSymAccess::cancelASynch");
  traceAt(ctx, TRACE_NOTE, __LINE__, "new collection job: %u has no member left: removed",
          static_cast<unsigned>(start.cjService));
  // The drive job goes first and the bookkeeping second, the same order as for an old collection
  // job.
  static_cast<void>(cancelDriveJob(start.cjService));
  // A separate result: a failed end is traced but does not turn the caller's cancellation into a
  // failure.
  DWORD ended = 0;
  if (FAILED(server.endJob(start.cjService, CJ_KIND_DRIVE, CJ_SERVICE_END, &ended)) || ended != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "end of collection job %u failed: 0x%08X",
            static_cast<unsigned>(start.cjService), static_cast<unsigned>(ended));
  // The old collection job was removed by the removal that emptied it: nothing is left to do.
  cancel.action = 0;
  // The number is zeroed together with the action, so the caller is not handed a job that has
  // gone.
  cancel.cjService = 0;
  *dwRet = 0;
  return S_OK;
}

HRESULT IVarSymAccess::updateJob(DWORD cjService, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  *pdwRet = 0;
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(getCJServer(server, pdwRet))) return E_FAIL;
  // Passed straight to the server; no drive job is touched here, and both results go back
  // unchanged.
  return server->updateJob(cjService, CJ_KIND_DRIVE, pdwRet);
}

// ---- the two watch reads

HRESULT IVarSymAccess::startFixedAddressRead(IUnknown* callback, DWORD* jobId, DWORD* dwRet) {
  // With kPeriodEvent the create step only builds the lists, and the drive job comes into being in
  // startSingle.
  return startWatch(kWatchedWordAddress, MCVarVariant::kUSInt, kPeriodEvent, callback, jobId, dwRet);
}

HRESULT IVarSymAccess::startParameterRead(IUnknown* callback, DWORD* jobId, DWORD* dwRet) {
  return startWatch(kWatchedParameterAddress, MCVarVariant::kInt, kPeriodParameterWatch, callback, jobId, dwRet);
}

// Runs the create and start steps for one fixed address. The array reference fixes the length at
// ten bytes at compile time, so the memcpy below cannot read past a shorter address.
HRESULT IVarSymAccess::startWatch(const BYTE (&address)[10], LONG typeCode, DWORD period, IUnknown* callback,
                                  DWORD* jobId, DWORD* dwRet) {
  if (jobId == nullptr || dwRet == nullptr) return E_POINTER;
  SyAddrDescr addr;
  std::memcpy(addr.onlineAddr, address, sizeof address);
  MCVarVariantList items;
  items.emplace_back(typeCode, 0);
  items.front().setValueBits(kWatchValue);
  // Item 1 of 1: this single call opens the batch and also completes it.
  const HRESULT created = getASynchValOnlineCreate(addr, items, period, 0, jobId, 1, 1, dwRet);
  if (FAILED(created)) return created;
  *dwRet = 0;
  return startSingle(period, callback, jobId, dwRet);
}
