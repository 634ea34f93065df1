// SymbolAccessImpl: asynchronous reads by handle (online through a collection job of the
// device, once on a thread of their own, or offline from the system-variable server) and the
// cancel of a job.
#include <memory>
#include <utility>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "base/st/symacc/cbjobs/sy_device_starts.h"
#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "co/settings/co_settings.h"
#include "co/trace/trace.h"
#include "hostif/cj_server.h"
#include "hostif/symbol.h"
#include "platform/com_ptr.h"
#include "platform/combstr.h"
#include "platform/taskmem.h"

namespace {

constexpr const char* kEngineAsyncSource = "sy_access_async.cpp";
// Option bits of the read mode and the status word a collection-job server is first asked with.
constexpr DWORD kAsyncModeBits = 3;
constexpr DWORD kAsyncStatusAsk = 5;
constexpr DWORD kAsyncTypesRefused = 0xFFFF;
// A stored value's watch whose variable has no address description.
constexpr DWORD kAsyncNoAddress = 0xFFFF;
// The bookkeeping's drive-parameter flag of a job of the drive back-end.
constexpr BYTE kDriveJob = SyCBThreadSetup::kDriveJob;

// The description of a job as the bookkeeping keeps it.
CJEntry asyncJobRecord(DWORD kind, DWORD jobID, DWORD period) {
  CJEntry entry{};
  VariantInit(&entry.value);
  entry.kind = kind;
  entry.jobId = jobID;
  entry.state = 1;
  entry.cyclic = period;
  return entry;
}

}  // namespace

SymbolAccessImpl::AsyncMode SymbolAccessImpl::asyncReadMode(DWORD option, bool connected) {
  switch (option & kAsyncModeBits) {
    case 0:
      return connected ? AsyncMode::Online : AsyncMode::Offline;
    case 1:
      return connected ? AsyncMode::Online : AsyncMode::NotOffline;
    case 2:
      return AsyncMode::Offline;
    default:
      return connected ? AsyncMode::NotOnline : AsyncMode::NotOffline;
  }
}

HRESULT SymbolAccessImpl::readAsynchByHdl(DWORD count, const VARIANT* handles, DWORD option, DWORD period,
                                          IUnknown* client, DWORD& jobID, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::readAsynchByHdl");
  if (listMissing(count, handles)) return E_POINTER;
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "operation not supported for types");
    result = kAsyncTypesRefused;
    return S_OK;
  }
  switch (asyncReadMode(option, instance->getOnlineInterface() != nullptr)) {
    case AsyncMode::Online:
      return readAsynchByHdlOnline(count, handles, option, period, client, jobID, result);
    case AsyncMode::NotOnline:
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      result = kRetNotOnline;
      return S_OK;
    case AsyncMode::NotOffline:
      traceAt(ctx, TRACE_ERROR, __LINE__, "not offline");
      result = kSyRetNotSupported;
      return S_OK;
    case AsyncMode::Offline:
      break;
  }
  if (period == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "single asynchronous offline services are not supported");
    DWORD setting = 0;
    if (CCoSettings::getValue(SETTINGS_ROOT_MACHINE, _bstr_t(kSingleAsyncOfflineSetting), setting) >= 0 &&
        setting == 1) {
      result = kSyRetNotSupported;
      return S_OK;
    }
  }
  readAsynchByHdlOffline(count, handles, client, jobID, result);
  return S_OK;
}

HRESULT SymbolAccessImpl::readAsynchByHdlOnline(DWORD count, const VARIANT* handles, DWORD option, DWORD period,
                                                IUnknown* client, DWORD& jobID, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::readAsynchByHdlOnline");
  jobID = 0;
  result = 0;
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "readAsynchByHdlOnline not supported for types");
    return kAsyncTypesRefused;
  }
  std::vector<OperandEntryAuto> list;
  result = makeOperandList(count, handles, list);
  if (result != 0) return S_OK;
  if (static_cast<LONG>(period) < 0) return S_OK;
  if (period == 0) return readAsynchOnce(list, client, jobID, result);
  const DWORD endsAtStart = startMark();
  std::unique_ptr<OnlVarServices> backEnd = createOnlVarServices(list);
  if (!backEnd) {
    result = kSyRetFailed;
    return S_OK;
  }
  if (!list.empty() && servedByDrive(list))
    return readAsynchDrive(std::move(backEnd), list, option, period, client, endsAtStart, jobID, result);
  DWORD status = kAsyncStatusAsk;
  // A server that gives no job ID fails the start's own request to it (assignCJob) below.
  static_cast<void>(backEnd->getNewESJobID(&jobID, &status));
  backEnd->setJobID(jobID);
  VARIANT values;
  VariantInit(&values);
  HRESULT hr =
      getActValOnline(list, option, values, false, true, backEnd.get(), nullptr, result, period, &jobID, nullptr);
  VariantClear(&values);
  if (SUCCEEDED(hr) && result == 0) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying to create single job with id = %u", static_cast<unsigned>(jobID));
    hr = startInCollectionJob(std::move(backEnd), list, option, period, client, jobID, endsAtStart, result);
  }
  if (FAILED(hr)) jobID = 0;  // a failed start gives its caller no job
  return hr;
}

HRESULT SymbolAccessImpl::readAsynchDrive(std::unique_ptr<OnlVarServices> backEnd,
                                          const std::vector<OperandEntryAuto>& list, DWORD option, DWORD period,
                                          IUnknown* client, DWORD endsAtStart, DWORD& jobID, DWORD& result) {
  // The job's thread decodes the drive's raw bytes by the variables' types.
  SyDecodeList decode;
  if (!makeCValList(list, decode)) {
    TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::readAsynchDrive");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error makeCValList");
    result = kSyRetFailed;
    return S_OK;
  }
  VARIANT values;
  VariantInit(&values);
  const HRESULT hr =
      getActValOnline(list, option, values, false, true, backEnd.get(), nullptr, result, period, &jobID, nullptr);
  VariantClear(&values);
  if (FAILED(hr) || result != 0) return hr;
  startDriveJob(std::move(backEnd), client, jobID, period, std::move(decode), endsAtStart, result);
  return S_OK;
}

DWORD SymbolAccessImpl::startMark() const {
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  CSyAsyncServiceHandler* jobs = instance != nullptr ? instance->getAsyncServiceHandler() : nullptr;
  return jobs != nullptr ? jobs->endsSoFar() : 0;
}

HRESULT SymbolAccessImpl::startInCollectionJob(std::unique_ptr<OnlVarServices> backEnd,
                                               const std::vector<OperandEntryAuto>& list, DWORD option, DWORD period,
                                               IUnknown* client, DWORD jobID, DWORD endsAtStart, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::startInCollectionJob");
  CSyAsyncServiceHandler* jobs = owner().getInstanceAccess()->getAsyncServiceHandler();
  if (jobs == nullptr) {
    result = kSyRetFailed;
    return S_OK;
  }
  SyDecodeList decode;
  SyReadStart start{.period = period, .highPrio = option & kOptionHighPrio, .jobID = jobID};
  // The job's request is kept at the server by now: a start that goes no further removes it.
  if (!makeCValList(list, decode) || !startJobThread(*jobs, client, 0, std::move(decode), start, result)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error preparing the job's thread");
    result = kSyRetFailed;
    jobs->removeAtServer(jobID, false);
    return S_OK;
  }
  start.backEnd = std::move(backEnd);
  auto made = std::make_shared<SyCollectionStart>(std::move(start));
  const bool ran = runStart(
      *jobs, [made](SyDeviceJobs::Jobs& device) { made->run(device); }, jobID, result);
  if (ran) result = made->answer().result;
  HRESULT hr = ran ? made->answer().hr : S_OK;
  if (result != 0 || FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error startService: 0x%08X", static_cast<unsigned>(result));
    // A job the device does not run would never deliver: it does not stay in the bookkeeping,
    // nor at the server (its device's owner removes it after the start).
    jobs->dropAsyncService(jobID);
  } else if (!jobs->handOutAsyncService(jobID, false, endsAtStart)) {
    result = kSyRetFailed;
  }
  return hr;
}

bool SymbolAccessImpl::startJobThread(CSyAsyncServiceHandler& jobs, IUnknown* client, BYTE driveParam,
                                      SyDecodeList decode, SyReadStart& start, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::startJobThread");
  CJEntry record = asyncJobRecord(kJobKindSingle, start.jobID, start.period);
  traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying createAsyncService for job: %u", static_cast<unsigned>(start.jobID));
  result =
      jobs.createAsyncService(client, start.jobID, driveParam, std::move(decode), &start.decode, &start.sink, &record);
  if (result == 0) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error createAsyncService: 0x%08X", static_cast<unsigned>(result));
  result = kSyRetFailed;
  return false;
}

bool SymbolAccessImpl::runStart(CSyAsyncServiceHandler& jobs, SyDeviceJobs::Change change, DWORD jobID, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::runStart");
  const std::shared_ptr<SyDeviceJobs> device = jobs.deviceJobs();
  // Not begun within the bound (the owner is held at a silent server): it never begins; begun,
  // it runs to its end and the removal of the job that follows it undoes it.
  if (device && device->submit(std::move(change), SyDeviceJobs::kStartWaitMs, true)) return true;
  traceAt(ctx, TRACE_WARNING, __LINE__, "start of job %u not made within the bound: refused",
          static_cast<unsigned>(jobID));
  result = kSyRetFailed;
  return false;
}

HRESULT SymbolAccessImpl::readAsynchOnce(const std::vector<OperandEntryAuto>& list, IUnknown* client, DWORD& jobID,
                                         DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::readAsynchOnce");
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  CSyAsyncServiceHandler* jobs = instance->getAsyncServiceHandler();
  jobID = jobs != nullptr ? jobs->getNewJobID() : 0;
  if (jobID == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getNewOnlineESJobID");
    result = kSyRetFailed;
    return S_OK;
  }
  SyDecodeList decode;
  SyOnlAddrList addresses;
  result = prepareAddresses(list, decode, addresses);
  if (result == 0)
    result = jobs->startOneTimeAsynchReadThread(client, instance->getOnlineInterface(), jobID, std::move(decode),
                                                std::move(addresses), servedByDrive(list) ? kDriveJob : 0);
  return S_OK;
}

void SymbolAccessImpl::readAsynchByHdlOffline(DWORD count, const VARIANT* handles, IUnknown* client, DWORD& jobID,
                                              DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::readAsynchByHdlOffline");
  std::vector<StConstantValPtr> values;
  SySysVarList vars;
  for (DWORD i = 0; i < count; ++i) {
    LONG stabIndex = 0;
    DWORD address = 0;
    result = getSymbolAddrByHdl(handles[i], stabIndex, address);
    if (result == 0 && stabIndex != SyStabCont::kStandardStab) result = kSyRetNoSysVar;
    if (result != 0) return;
    // Filed under the description a write tells the server, so the watch hears every change.
    SyAddrDescr descr;
    if (sysVarDescr(ctx, address, descr) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "var addr not unique");
      result = kAsyncNoAddress;
      return;
    }
    traceAt(ctx, TRACE_NOTE, __LINE__, "insert with addr %i", static_cast<int>(descr.address));
    StConstantValPtr value;
    if (getActValOfflineSingle(address, stabIndex, value) != 0 || !value) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      result = kSyRetFailed;
      return;
    }
    vars.emplace_back(descr, value.get());
    values.push_back(std::move(value));
  }
  CSyAsyncServiceHandler* jobs = owner().getInstanceAccess()->getAsyncServiceHandler();
  result = jobs != nullptr ? jobs->createAsyncService(client, kJobKindSingle, &jobID, vars) : kSyRetFailed;
}

HRESULT SymbolAccessImpl::readAsynchByName(DWORD count, const char* const* names, DWORD option, DWORD period,
                                           IUnknown* client, DWORD& jobID, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::readAsynchByName");
  result = 0;
  if (listMissing(count, names)) return E_POINTER;
  SyReceivedHandles handles;
  const HRESULT hr = prepareHdlList(count, names, handles.count(), handles.array(), result);
  if (FAILED(hr) || result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error prepareHdlList");
    return hr;
  }
  if (handles.size() != count) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "handlecount not equal namecount");
    result = kSyRetFailed;
    return S_OK;
  }
  return readAsynchByHdl(count, handles.data(), option, period, client, jobID, result);
}

HRESULT SymbolAccessImpl::writeAsynchByName(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                                            DWORD client, DWORD* jobID, DWORD& result) {
  if (listMissing(count, names)) return E_POINTER;
  std::vector<OperandEntryAuto> list;
  result = makeOperandList(count, names, list);
  return result != 0 ? S_OK : writeAsynchOperands(list, option, values, client, jobID, result);
}

HRESULT SymbolAccessImpl::writeAsynchByHdl(DWORD count, const VARIANT* handles, DWORD option, const VARIANT& values,
                                           DWORD client, DWORD* jobID, DWORD& result) {
  if (listMissing(count, handles)) return E_POINTER;
  std::vector<OperandEntryAuto> list;
  result = makeOperandList(count, handles, list);
  return result != 0 ? S_OK : writeAsynchOperands(list, option, values, client, jobID, result);
}

HRESULT SymbolAccessImpl::writeAsynchOperands(const std::vector<OperandEntryAuto>& list, DWORD option,
                                              const VARIANT& values, DWORD client, DWORD* jobID, DWORD& result) {
  return setActValOnline(list, option, values, false, true, nullptr, result, AsyncWrite{client, jobID}, nullptr,
                         ExtErrors{}, false);
}

void SymbolAccessImpl::startDriveJob(std::unique_ptr<OnlVarServices> backEnd, IUnknown* client, DWORD jobID,
                                     DWORD period, SyDecodeList decode, DWORD endsAtStart, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::startDriveJob");
  CSyAsyncServiceHandler* jobs = owner().getInstanceAccess()->getAsyncServiceHandler();
  if (jobs == nullptr) {
    result = kSyRetNotCreated;
    return;
  }
  SyReadStart start{.backEnd = std::move(backEnd), .period = period, .jobID = jobID};
  // The job is kept at the drive's server by now: a start that goes no further removes it.
  if (!startJobThread(*jobs, client, kDriveJob, std::move(decode), start, result)) {
    jobs->removeAtServer(jobID, true);
    return;
  }
  auto made = std::make_shared<SyDriveStart>(std::move(start));
  if (runStart(
          *jobs, [made](SyDeviceJobs::Jobs& device) { made->run(device); }, jobID, result))
    result = made->answer().result;
  // A job the back-end does not run would never deliver, nor one whose collection job did not
  // start: neither stays, in the bookkeeping, at the server or on the drive.
  if (result != 0)
    jobs->dropAsyncService(jobID);
  else if (!jobs->handOutAsyncService(jobID, true, endsAtStart))
    result = kSyRetFailed;
}

HRESULT SymbolAccessImpl::cancelAsynchService(DWORD jobID, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::cancelAsynchService");
  result = 0;
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "cancelAsynchService not supported for types");
    return kAsyncTypesRefused;
  }
  CSyAsyncServiceHandler* jobs = instance->getAsyncServiceHandler();
  if (jobs == nullptr) return S_OK;
  if (instance->getOnlineInterface() == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "not online - skipping online cancel");
    result = jobs->removeAsyncService(jobID);
    if (result != 0 && result != CSyAsyncServiceHandler::kNoSuchJob)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error removeAsyncService");
    return S_OK;
  }
  // Final for its client: it hears the end before this returns, whatever the server does; the
  // removal there is its device owner's, waited for within the short bound, asked with the
  // instance's own back-end. A job not held is not this instance's to remove, and making the
  // back-end already asks the server: none is made for it.
  OnlVarServicesPtr backEnd = jobs->hasJob(jobID) ? instance->createOnlVarServices(jobs->useIVarService(jobID)) : nullptr;
  result = jobs->cancelAsyncService(jobID, std::move(backEnd));
  return S_OK;
}
