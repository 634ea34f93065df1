// SymbolAccessImpl: asynchronous reads by handle (online through a collection job of the
// device, once on a thread of their own, or offline from the system-variable server) and the
// cancel of a job.
#include <memory>
#include <utility>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "base/st/symacc/cbjobs/sy_client_cancel.h"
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
constexpr DWORD kAsyncStatusNewCJ = 4;
constexpr DWORD kAsyncTypesRefused = 0xFFFF;
// A stored value's watch whose variable has no address description.
constexpr DWORD kAsyncNoAddress = 0xFFFF;
// The bookkeeping's drive-parameter flag of a job of the drive back-end.
constexpr BYTE kDriveJob = 1;
// How often a start looks for another collection job when the one it found ended meanwhile.
constexpr int kCJobRetries = 3;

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

// A client's cancel whose server did not answer within the bound: the job is closed for its
// client and the rest left to the removal's thread.
void cancelPastTheBound(CSyAsyncServiceHandler& jobs, SyServerRemoval& removal, DWORD jobID, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "cancelPastTheBound");
  // Refused for a job ended for its client already: the end it heard (or the cancel that closed
  // it) stands.
  if (jobs.closeForClient(jobID) != 0) result = CSyAsyncServiceHandler::kNoSuchJob;
  removal.leaveToThread();
  traceAt(ctx, TRACE_WARNING, __LINE__, "server silent on the removal of job %u - finished when it answers", jobID);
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
  std::unique_ptr<OnlVarServices> backEnd = createOnlVarServices(list);
  if (!backEnd) {
    result = kSyRetFailed;
    return S_OK;
  }
  if (!list.empty() && servedByDrive(list))
    return readAsynchDrive(*backEnd, list, option, period, client, jobID, result);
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
    hr = startInCollectionJob(*backEnd, list, option, period, client, jobID, result);
  }
  if (FAILED(hr)) jobID = 0;  // a failed start gives its caller no job
  return hr;
}

HRESULT SymbolAccessImpl::readAsynchDrive(OnlVarServices& backEnd, const std::vector<OperandEntryAuto>& list,
                                          DWORD option, DWORD period, IUnknown* client, DWORD& jobID, DWORD& result) {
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
      getActValOnline(list, option, values, false, true, &backEnd, nullptr, result, period, &jobID, nullptr);
  VariantClear(&values);
  if (FAILED(hr) || result != 0) return hr;
  startDriveJob(backEnd, client, jobID, period, std::move(decode), result);
  return S_OK;
}

HRESULT SymbolAccessImpl::startInCollectionJob(OnlVarServices& backEnd, const std::vector<OperandEntryAuto>& list,
                                               DWORD option, DWORD period, IUnknown* client, DWORD jobID,
                                               DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::startInCollectionJob");
  CSyAsyncServiceHandler* jobs = owner().getInstanceAccess()->getAsyncServiceHandler();
  SyDecodeList decode;
  if (jobs == nullptr || !makeCValList(list, decode)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error makeCValList");
    result = kSyRetFailed;
    return S_OK;
  }
  const DWORD highPrio = option & kOptionHighPrio;
  DWORD cj = 0;
  bool setUp = false;
  HRESULT hr = S_OK;
  if (!findCollectionJob(backEnd, *jobs, period, highPrio, client, jobID, cj, setUp, hr, result))
    return FAILED(hr) ? hr : S_OK;
  traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying createAsyncService for collection job: %u", static_cast<unsigned>(cj));
  CJEntry record = asyncJobRecord(kJobKindSingle, jobID, period);
  CComPtr<IMC_YDBDecode> spDecode;
  CComPtr<IReadVarAsyncCallback> spSink;
  // The job's thread learns its collection job before the device can reply to the job: a reply
  // that ends the job may end the collection job with it.
  result = jobs->createAsyncService(client, jobID, 0, std::move(decode), &spDecode, &spSink, &record, cj);
  if (result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createAsyncService: 0x%08X", static_cast<unsigned>(result));
    result = kSyRetFailed;
    if (setUp) jobs->removeAsyncService(cj);
    return S_OK;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying startService collection job: %u", static_cast<unsigned>(cj));
  // The back-end answers a start that failed in the result word, which decides below.
  static_cast<void>(backEnd.startService(period, highPrio, jobID, cj, spDecode, spSink, &result));
  // The collection job found may have ended before the start reached it (its last member was
  // cancelled meanwhile): the start then joins the live one or makes a new one.
  for (int retry = 0; result == CJ_RET_NO_SUCH_JOB && retry < kCJobRetries; ++retry) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "collection job %u ended meanwhile: joining another", static_cast<unsigned>(cj));
    if (setUp) jobs->removeAsyncService(cj);
    if (!findCollectionJob(backEnd, *jobs, period, highPrio, client, jobID, cj, setUp, hr, result)) {
      setUp = false;
      break;
    }
    if (jobs->createAsyncService(client, jobID, 0, SyDecodeList{}, nullptr, nullptr, &record, cj) != 0)
      traceAt(ctx, TRACE_WARNING, __LINE__, "job %u not told its collection job %u", static_cast<unsigned>(jobID),
              static_cast<unsigned>(cj));
    static_cast<void>(backEnd.startService(period, highPrio, jobID, cj, spDecode, spSink, &result));
  }
  if (result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error startService: 0x%08X", static_cast<unsigned>(result));
    // A job the device does not run would never deliver: it does not stay in the bookkeeping,
    // nor does the collection job set up for it alone (its thread ends it at the server as it
    // leaves). The job's sinks go first: the thread, left without jobs, waits for them.
    spDecode.Release();
    spSink.Release();
    jobs->removeAsyncService(jobID);
    if (setUp) jobs->removeAsyncService(cj);
  }
  return hr;
}

bool SymbolAccessImpl::findCollectionJob(OnlVarServices& backEnd, CSyAsyncServiceHandler& jobs, DWORD period,
                                         DWORD highPrio, IUnknown* client, DWORD jobID, DWORD& cj, bool& setUp,
                                         HRESULT& hr, DWORD& result) {
  DWORD status = kAsyncStatusAsk;
  hr = backEnd.assignCJob(period, highPrio, jobID, &cj, &status);
  // A look-up that failed, or that the server's apartment refused ("retry later"), found no
  // collection job: the start goes no further and answers that.
  setUp = false;
  if (FAILED(hr)) return false;
  // A collection job that no thread serves would never deliver: it goes, and the look-up is made
  // again. While the server does not take its removal within the bound, or keeps it (refused or
  // failed), the start fails rather than join it.
  const auto servedByNoThread = [&] { return status != kAsyncStatusNewCJ && !jobs.servesCollectionJob(cj); };
  if (servedByNoThread()) {
    const bool removed = removeOrphan(cj, highPrio);
    if (removed) {
      status = kAsyncStatusAsk;
      hr = backEnd.assignCJob(period, highPrio, jobID, &cj, &status);
      if (FAILED(hr)) return false;
    }
    if (!removed || servedByNoThread()) {
      result = kSyRetFailed;
      return false;
    }
  }
  setUp = status == kAsyncStatusNewCJ;
  return !setUp || setUpCollectionJob(backEnd, jobs, period, highPrio, client, jobID, cj, result);
}

bool SymbolAccessImpl::removeOrphan(DWORD cj, DWORD highPrio) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::removeOrphan");
  traceAt(ctx, TRACE_WARNING, __LINE__, "collection job %u is served by no thread: removed", static_cast<unsigned>(cj));
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  std::unique_ptr<OnlVarServices> backEnd = instance != nullptr ? instance->createOnlVarServices(false) : nullptr;
  if (!backEnd) return false;
  // Asked on a thread of its own: a silent server (the collection job's removal may be held there
  // already) holds the start at most the bound; the thread gets on by itself once it answers.
  const DWORD kind = highPrio != 0 ? kJobKindCollection : kJobKindCollectionThread;
  SyServerRemovalOf<SyOrphanRemoval> removal(std::make_unique<SyOrphanRemoval>(std::move(backEnd), cj, kind));
  const std::unique_ptr<SyOrphanRemoval> answered = removal.waitForAnswer();
  if (!answered) {
    removal.leaveToThread();
    traceAt(ctx, TRACE_WARNING, __LINE__, "server silent on the removal of collection job %u: start refused",
            static_cast<unsigned>(cj));
    return false;
  }
  const SyCancelAnswer& answer = answered->answer();
  if (FAILED(answer.hr) || answer.answer != 0)
    traceAt(ctx, TRACE_WARNING, __LINE__, "deletion of collection job %u failed", static_cast<unsigned>(cj));
  return true;
}

bool SymbolAccessImpl::setUpCollectionJob(OnlVarServices& backEnd, CSyAsyncServiceHandler& jobs, DWORD period,
                                          DWORD highPrio, IUnknown* client, DWORD jobID, DWORD& cj, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::setUpCollectionJob");
  DWORD status = kAsyncStatusAsk;
  // A collection job without an ID is refused by its set-up at the server (initCJService) below.
  static_cast<void>(backEnd.getNewESJobID(&cj, &status));
  CJEntry record = asyncJobRecord(highPrio != 0 ? kJobKindCollection : kJobKindCollectionThread, cj, period);
  traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying createAsyncService for collection job: %u", static_cast<unsigned>(cj));
  CComPtr<IMC_YDBDecode> spDecode;
  CComPtr<IReadVarAsyncCallback> spSink;
  const DWORD created = jobs.createAsyncService(client, cj, 0, SyDecodeList{}, &spDecode, &spSink, &record);
  if (created != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createAsyncService: 0x%08X", static_cast<unsigned>(created));
    result = kSyRetFailed;
    return false;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying initCJService for collection job: %u", static_cast<unsigned>(cj));
  // The back-end answers a set-up that failed in the result word, which decides below.
  static_cast<void>(backEnd.initCJService(period, highPrio, jobID, cj, spDecode, spSink, &result));
  if (result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error initCJService: 0x%08X", static_cast<unsigned>(result));
    jobs.removeAsyncService(cj);
    return false;
  }
  return true;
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

void SymbolAccessImpl::startDriveJob(OnlVarServices& backEnd, IUnknown* client, DWORD jobID, DWORD period,
                                     SyDecodeList decode, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::startDriveJob");
  CSyAsyncServiceHandler* jobs = owner().getInstanceAccess()->getAsyncServiceHandler();
  if (jobs == nullptr) {
    result = kSyRetNotCreated;
    return;
  }
  CJEntry record = asyncJobRecord(kJobKindSingle, jobID, period);
  CComPtr<IMC_YDBDecode> spDecode;
  CComPtr<IReadVarAsyncCallback> spSink;
  result = jobs->createAsyncService(client, jobID, kDriveJob, std::move(decode), &spDecode, &spSink, &record);
  if (result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createAsyncService");
    return;
  }
  // The drive back-end takes the job to start from the start record, not from setJobID.
  OnlStartResult start;
  start.rtService = jobID;
  CJEntry cjRecord{};
  VariantInit(&cjRecord.value);
  backEnd.setJobID(jobID);
  if (backEnd.getASynchValOnlineStart(period, spDecode, spSink, 0, start, cjRecord, &result) != S_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error start cyclic job %d: ", static_cast<int>(jobID));
    result = kSyRetFailed;
  }
  // A job the back-end does not run would never deliver: it does not stay in the bookkeeping.
  if (result != 0)
    jobs->removeAsyncService(jobID);
  else if ((start.action & OnlVarServices::kActionStartCJ) != 0)
    startDriveCollectionJob(backEnd, *jobs, client, start.cjService, period, cjRecord, result);
  freeRequestEntries(cjRecord);
}

void SymbolAccessImpl::startDriveCollectionJob(OnlVarServices& backEnd, CSyAsyncServiceHandler& jobs, IUnknown* client,
                                               DWORD cj, DWORD period, CJEntry& record, DWORD& result) {
  TraceCtx ctx(kEngineAsyncSource, "SymbolAccessImpl::startDriveCollectionJob");
  CComPtr<IMC_YDBDecode> spDecode;
  CComPtr<IReadVarAsyncCallback> spSink;
  result = jobs.createAsyncService(client, cj, kDriveJob, SyDecodeList{}, &spDecode, &spSink, &record);
  if (result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createAsyncService");
    return;
  }
  backEnd.setJobID(cj);
  DWORD rtService = cj;
  if (backEnd.getASynchValOnlineStart(period, spDecode, spSink, 0, &rtService, &result) != S_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error start cyclic job %d: ", static_cast<int>(cj));
    result = kSyRetFailed;
    static_cast<void>(jobs.removeDriveCollectionService(cj));
    return;
  }
  // The registration keeps the request entries: the collection job's thread hands the merged
  // values out by them. The thread copies them; the caller frees its own.
  if (jobs.updateDriveCollectionService(cj, record) != 0) result = CSyAsyncServiceHandler::kRetFailed;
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
  // Its cancel answered success already, its removal still under way: that removal finishes it.
  if (jobs->closedForClient(jobID)) {
    result = CSyAsyncServiceHandler::kNoSuchJob;
    return S_OK;
  }
  const bool drive = jobs->useIVarService(jobID);
  std::unique_ptr<OnlVarServices> backEnd = instance->createOnlVarServices(drive);
  if (instance->getOnlineInterface() == nullptr || !backEnd) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "not online - skipping online cancel");
    result = jobs->removeAsyncService(jobID);
    if (result != 0 && result != CSyAsyncServiceHandler::kNoSuchJob)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error removeAsyncService");
    return S_OK;
  }
  // The server goes first. A client's cancel is final for its client: a server that does not
  // answer within the bound, or puts the removal off, takes the job from the client all the
  // same, and the rest is made once it answers, so nothing stays there or on the device.
  SyServerRemovalOf<SyMemberRemoval> removal(
      std::make_unique<SyMemberRemoval>(std::move(backEnd), jobID, drive, jobs->jobsRef()));
  if (const std::unique_ptr<SyMemberRemoval> answered = removal.waitForAnswer())
    return finishClientCancel(*jobs, answered->backEnd(), jobID, drive, answered->answer(), result);
  cancelPastTheBound(*jobs, removal, jobID, result);
  return S_OK;
}
