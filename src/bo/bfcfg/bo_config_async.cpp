// Asynchronous and cyclic configuration access: asynchronous writes and reads on the device,
// asynchronous reads of the offline values, and the cancellation of such a job. The jobs are
// kept by the object's asynchronous service handler; the device traffic goes through an online
// back-end (SymAccess) made for the call.
//
// A one-time online read (cycle 0) is served in the calling thread: the back-end reads the
// values and reports them once through a job of the handler, which is removed after the report.
//
// A cancel takes the job from the bookkeeping first (its client hears the end there), then asks
// the collection-job server to remove it: a change the owner of the device's collection jobs
// makes (SyDeviceJobs), waited for within the short bound. Past it the cancel answers as the
// bookkeeping did, and the owner makes the rest (the collection job removed or updated) once the
// server answers. A cyclic read's start in a collection job is such a change too.
#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "bo/bf/bf_variant_convert.h"
#include "bo/bfcfg/bo_config.h"
#include "co/settings/co_settings.h"
#include "platform/taskmem.h"
#include "platform/safearray.h"

namespace {

// Codes of the asynchronous paths (component 0x04).
constexpr DWORD ASY_RET_BOTH_DIRECTIONS = 0xBE040009;
constexpr DWORD ASY_RET_NOT_ONLINE = 0xBE040018;
constexpr DWORD ASY_RET_INTERNAL = 0xBE04FFFF;
// The system-variable form of an asynchronous service.
constexpr DWORD kSysVarService = 1;
constexpr DWORD kListItemLowAsync = CFG_RET_LIST_ITEM & 0xFFFF;

bool leftCode(HRESULT hr, DWORD ret) { return FAILED(hr) || (ret != 0 && (ret & 0xFFFF) != kListItemLowAsync); }

// The operands of handles in order (null for an invalid handle), owned for the call.
struct OperandsOfHandles {
  std::vector<StASMBfOperandPtr> owned;
  CfgOperandList list;
};

// A job record with its VARIANT cleared at the end.
struct JobRecord {
  JobRecord(DWORD kind, DWORD jobId, DWORD cycle) {
    entry = CJEntry{};
    entry.kind = kind;
    entry.jobId = jobId;
    entry.state = 1;
    entry.cyclic = cycle;
    VariantInit(&entry.value);
  }
  ~JobRecord() {
    VariantClear(&entry.value);
    if (entry.pRqEntries != nullptr) CoTaskMemFree(entry.pRqEntries);
  }
  JobRecord(const JobRecord&) = delete;
  JobRecord& operator=(const JobRecord&) = delete;
  CJEntry entry;
};

// The decode values of a job: clones of the values of a list.
SyDecodeList decodeList(std::vector<StConstantValPtr>& values) {
  SyDecodeList out;
  for (auto& value : values) out.push_back(std::move(value));
  return out;
}

// A cancel's removal of a job at the collection-job server (the back-end's own form) and what
// its answer leaves: the collection job removed, or updated (and ended when that fails). A change
// of the device's owner: it makes its back-end on the owner's thread. One the server puts off is
// kept by the owner and made again until the server takes it.
class CfgServerRemoval {
 public:
  explicit CfgServerRemoval(DWORD jobID) : m_jobID(jobID), m_record(kJobKindSingle, jobID, 0) {}

  void run(SyDeviceJobs::Jobs& jobs) {
    if (!attempt(jobs)) return;
    m_putOff = true;
    // Each try with a record of its own: this one's answer belongs to the cancel.
    const DWORD jobID = m_jobID;
    jobs.keepPutOff(jobID, [jobID](SyDeviceJobs::Jobs& owner) { return CfgServerRemoval(jobID).attempt(owner); });
  }

  // The cancel's HRESULT; result (the bookkeeping's answer) receives the server's error, or the
  // internal one of a collection job that was not held. A removal put off answers as the
  // bookkeeping did: the job left its client there.
  HRESULT finish(DWORD& result) const {
    if (m_putOff) return S_OK;
    if (result == CFG_RET_OK && m_error != 0)
      result = m_error;
    else if (m_failed)
      result = ASY_RET_INTERNAL;
    return m_hr;
  }

 private:
  // One try: true when the server put it off (nothing removed).
  bool attempt(SyDeviceJobs::Jobs& jobs) {
    TraceCtx ctx(__FILE__, "CfgServerRemoval::attempt");
    SymAccess backEnd(jobs.online());
    bool putOff = false;
    m_hr = backEnd.cancelASynch(m_jobID, m_error, m_cj, m_state, m_record.entry, &putOff);
    if (putOff) return true;
    if (m_error != 0) return false;
    if ((m_state & SymAccess::kStateRemoveCJ) != 0) {
      if (!jobs.removeCollectionJob(m_cj, false)) {
        m_failed = true;
        traceAt(ctx, TRACE_ERROR, __LINE__, "error removeAsyncService");
      }
    } else if ((m_state & SymAccess::kStateUpdateCJ) != 0 && !jobs.update(m_cj, false, m_record.entry)) {
      CoTaskMemFree(m_record.entry.pRqEntries);
      m_record.entry.pRqEntries = nullptr;
      bool failed = false;
      m_hr = backEnd.endCJ(m_cj, failed);
      if (FAILED(m_hr) || failed)
        traceAt(ctx, TRACE_WARNING, __LINE__, "update of collection job %u failed", static_cast<unsigned>(m_cj));
    }
    return false;
  }

  DWORD m_jobID;
  JobRecord m_record;
  // The server's answer.
  HRESULT m_hr = S_OK;
  DWORD m_error = 0;
  DWORD m_cj = 0;
  DWORD m_state = 0;
  bool m_failed = false;
  bool m_putOff = false;
};

// A cyclic read's start in a collection job of its cycle, a change of the device's owner: the
// collection job the server names (one set up for the read when it is new), then the read in it.
// A collection job set up for a read that did not start goes again.
class CfgCollectionStart {
 public:
  CfgCollectionStart(DWORD cycle, DWORD jobMode, DWORD jobID, CComPtr<IMC_YDBDecode> decode,
                     CComPtr<IReadVarAsyncCallback> sink)
      : m_cycle(cycle), m_jobMode(jobMode), m_jobID(jobID), m_decode(std::move(decode)), m_sink(std::move(sink)) {}

  void run(SyDeviceJobs::Jobs& jobs) {
    TraceCtx ctx(__FILE__, "CfgCollectionStart::run");
    SymAccess backEnd(jobs.online());
    DWORD cj = 0;
    DWORD state = 0;
    if (!find(jobs, backEnd, cj, state)) return;
    JobRecord cjRecord(collectionKind(), cj, m_cycle);
    const bool setUp = state == SymAccess::kStateNewCJ;
    if (setUp) {
      backEnd.queryCJ(&cj, state);
      cjRecord.entry.jobId = cj;
      traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying to start CJ-cyclic job with id = %u", static_cast<unsigned>(cj));
      // The server hands the collection job's merged replies to its thread, which splits them.
      SyDeviceJobs::Jobs::Sinks sinks;
      if (!jobs.setUp(cj, cjRecord.entry, false, sinks)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error createAsyncService");
        m_result = ASY_RET_INTERNAL;
        return;
      }
      backEnd.initCJService(m_cycle, m_jobMode, m_jobID, cj, sinks.decode, sinks.callback, &m_result);
    }
    backEnd.startService(m_cycle, m_jobMode, m_jobID, cj, m_decode, m_sink, &m_result);
    if (m_result != CFG_RET_OK && setUp) jobs.removeCollectionJob(cj, false, cjRecord.entry);
  }

  HRESULT hr() const { return m_hr; }
  DWORD result() const { return m_result; }

 private:
  DWORD collectionKind() const { return m_jobMode != 0 ? kJobKindCollection : kJobKindCollectionThread; }

  // The collection job of the read's cycle the server names, or a new one (state kStateNewCJ).
  // One that no thread here serves (an owner before this one went without removing it) would
  // never deliver: it is removed and the server asked again; false when the server keeps it.
  bool find(SyDeviceJobs::Jobs& jobs, SymAccess& backEnd, DWORD& cj, DWORD& state) {
    TraceCtx ctx(__FILE__, "CfgCollectionStart::find");
    const auto orphan = [&] { return SUCCEEDED(m_hr) && state != SymAccess::kStateNewCJ && !jobs.served(cj); };
    m_hr = backEnd.prepareCJ(m_cycle, m_jobMode, m_jobID, cj, state);
    if (!orphan()) return true;
    traceAt(ctx, TRACE_WARNING, __LINE__, "collection job %u is served by no thread: removed",
            static_cast<unsigned>(cj));
    const JobRecord orphanRecord(collectionKind(), cj, m_cycle);
    jobs.removeCollectionJob(cj, false, orphanRecord.entry, &backEnd);
    m_hr = backEnd.prepareCJ(m_cycle, m_jobMode, m_jobID, cj, state);
    if (!orphan()) return true;
    m_result = ASY_RET_INTERNAL;
    return false;
  }

  DWORD m_cycle;
  DWORD m_jobMode;
  DWORD m_jobID;
  CComPtr<IMC_YDBDecode> m_decode;
  CComPtr<IReadVarAsyncCallback> m_sink;
  HRESULT m_hr = S_OK;
  DWORD m_result = CFG_RET_OK;
};

}  // namespace

bool CBoConfig::handlesOfNames(TraceCtx& ctx, DWORD dwCount, const char** names, std::vector<CfgHdl>& hdls,
                               DWORD* pdwRet) {
  hdls.clear();
  for (DWORD k = 0; k < dwCount; ++k) {
    StASMBfOperandPtr op = m_pBfInstCont->getOperandByName(String(names[k]));
    if (!op) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "invalid symbol %s", names[k]);
      *pdwRet = CFG_RET_NOT_FOUND;
      return false;
    }
    hdls.push_back(operandToCfgHdl(*op));
  }
  return true;
}

// ---- asynchronous writes ----

STDMETHODIMP CBoConfig::writeCfgAsynchByName(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values,
                                             IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) {
  DWORD access = dwAccess;
  const ComFrame<Gate> frame{.function = "CBoConfig::writeCfgAsynchByName",
                             .result = pdwRet,
                             .inputs = {{names, dwCount > 0}},
                             .gate = {.checkAccess = false, .onlineWrite = &access}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    std::vector<CfgHdl> hdls;
    if (!handlesOfNames(ctx, dwCount, names, hdls, pdwRet)) return S_OK;
    return nestedCall(GA_Use, [&] {
      return writeCfgAsynchByHdl(dwCount, hdls.data(), dwAccess, values, pICallback, dwClient, pdwRet);
    });
  });
}

STDMETHODIMP CBoConfig::writeCfgAsynchByHdl(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values,
                                            IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) {
  DWORD access = dwAccess;
  const ComFrame<Gate> frame{.function = "CBoConfig::writeCfgAsynchByHdl",
                             .result = pdwRet,
                             .inputs = {{pHdl, dwCount > 0}},
                             .gate = {.checkAccess = false, .onlineWrite = &access}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    std::vector<StASMBfOperandPtr> owned;
    CfgOperandList ops;
    for (DWORD k = 0; k < dwCount; ++k) {
      owned.push_back(cfgHdlToOperand(pHdl[k]));
      ops.push_back(owned.back().get());
    }
    const HRESULT hr = setActValOnline(ops, access, &values, pdwRet, pICallback, 0, dwClient);
    if (leftCode(hr, *pdwRet)) traceAt(ctx, TRACE_ERROR, __LINE__, "error setActValOnline");
    return hr;
  });
}

// ---- asynchronous reads ----

STDMETHODIMP CBoConfig::readCfgAsynchByName(DWORD dwCount, const char** names, DWORD dwAccess, DWORD dwCycle,
                                            IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::readCfgAsynchByName",
                             .result = pdwRet,
                             .inputs = {pdwJobID, {names, dwCount > 0}},
                             .gate = {.checkAccess = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    std::vector<CfgHdl> hdls;
    if (!handlesOfNames(ctx, dwCount, names, hdls, pdwRet)) return S_OK;
    return nestedCall(GA_Use, [&] {
      return readCfgAsynchByHdl(dwCount, hdls.data(), dwAccess, dwCycle, pICallback, pdwJobID, pdwRet);
    });
  });
}

STDMETHODIMP CBoConfig::readCfgAsynchByHdl(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle,
                                           IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::readCfgAsynchByHdl",
                             .result = pdwRet,
                             .inputs = {pdwJobID, {pHdl, dwCount > 0}},
                             .gate = {.checkAccess = false, .checkContainer = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    const bool online = (dwAccess & CFG_ACC_ONLINE) != 0;
    const bool offline = (dwAccess & CFG_ACC_OFFLINE) != 0;
    if (online && offline) {
      *pdwRet = ASY_RET_BOTH_DIRECTIONS;
      return S_OK;
    }
    if (getOnline() != nullptr) {
      if (offline) return readCfgAsynchByHdlOffline(dwCount, pHdl, pICallback, pdwJobID, pdwRet);
      return readCfgAsynchByHdlOnline(dwCount, pHdl, dwAccess, dwCycle, pICallback, pdwJobID, pdwRet);
    }
    if (online) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      *pdwRet = ASY_RET_NOT_ONLINE;
      return S_OK;
    }
    return readCfgAsynchByHdlOffline(dwCount, pHdl, pICallback, pdwJobID, pdwRet);
  });
}

HRESULT CBoConfig::readCfgAsynchByHdlOffline(DWORD dwCount, const CfgHdl* pHdl, IUnknown* pICallback,
                                             DWORD* pdwJobID, DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoConfig::readCfgAsynchByHdlOffline");
  if (m_pBfInstCont == nullptr || m_pBfInstCont->symbTable() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    return static_cast<HRESULT>(ASY_RET_INTERNAL);
  }
  // The operands keep the values alive while the server copies them.
  std::vector<StASMBfOperandPtr> ops;
  SySysVarList job;
  // Every handle is visited; after the first failure nothing more is added.
  for (DWORD k = 0; k < dwCount; ++k) {
    StASMBfOperandPtr op = cfgHdlToOperand(pHdl[k]);
    if (!op) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "bad operand");
      *pdwRet = CFG_RET_INTERNAL;
    }
    SyAddrDescr addr;
    if (*pdwRet == CFG_RET_OK && !getTISAddress(op.get(), 0, addr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "var addr not unique");
      *pdwRet = CFG_RET_INTERNAL;
    }
    VARIANT value;
    VariantInit(&value);
    if (*pdwRet == CFG_RET_OK && !CfgVariantConvert::constVal2Variant(value, op->getActVal())) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      *pdwRet = CFG_RET_INTERNAL;
    }
    if (*pdwRet == CFG_RET_OK && (value.vt & VT_ARRAY) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "only single datatypes supported");
      *pdwRet = CFG_RET_INTERNAL;
    }
    VariantClear(&value);
    if (*pdwRet == CFG_RET_OK) {
      job.emplace_back(addr, op->getActVal());
      ops.push_back(std::move(op));
    }
  }
  if (*pdwRet == CFG_RET_OK) *pdwRet = createAsyncService(pICallback, kSysVarService, pdwJobID, job);
  return S_OK;
}

HRESULT CBoConfig::readCfgAsynchByHdlOnline(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle,
                                            IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoConfig::readCfgAsynchByHdlOnline");
  if (m_pBfInstCont == nullptr || m_pBfInstCont->symbTable() == nullptr) return E_FAIL;
  DWORD access = dwAccess;
  if (const std::optional<HRESULT> refusal = admitOnline(ctx, CFG_DIR_READ, access, pdwRet)) return *refusal;
  OperandsOfHandles ops;
  for (DWORD k = 0; k < dwCount; ++k) {
    ops.owned.push_back(cfgHdlToOperand(pHdl[k]));
    ops.list.push_back(ops.owned.back().get());
  }
  SAFEARRAY* array = SafeArrayCreateVectorEx(VT_VARIANT, 0, dwCount, nullptr);
  if (array == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayCreateVectorEx");
    *pdwRet = CFG_RET_INTERNAL;
    return S_OK;
  }
  VARIANT values;
  VariantInit(&values);
  values.vt = VT_ARRAY | VT_VARIANT;
  values.parray = array;
  const DWORD endsAtStart = endsSoFar();
  SymAccess backEnd(getOnline());
  OnlineRead read{ctx, ops.list, access, dwCycle, pICallback, pdwJobID, pdwRet, backEnd, values};
  read.endsAtStart = endsAtStart;
  read.jobMode = access & CFG_ACC_ASYNC_READ;
  DWORD setting = 0;
  const bool haveSetting = CCoSettings::getValue(SETTINGS_ROOT_MACHINE, _bstr_t(kCyclicThreadSetting), setting) >= 0;
  HRESULT kept = S_OK;
  if (static_cast<LONG>(dwCycle) > 0) {
    // The job identifier of a cyclic read is the object's.
    *pdwJobID = getNewJobID();
    if (haveSetting) {
      read.jobMode |= setting;
    } else {
      DWORD state = 0;
      backEnd.queryCJ(pdwJobID, state);
      backEnd.setJobID(*pdwJobID);
    }
    kept = startCyclicRead(read, haveSetting && setting != 0);
  } else if (dwCycle == 0) {
    startOneTimeRead(read);
  }
  VariantClear(&values);
  *pdwRet = widenCfgCode(*pdwRet);
  return kept;
}

HRESULT CBoConfig::startCyclicRead(OnlineRead& read, bool asCyclicJob) {
  TraceCtx& ctx = read.ctx;
  DWORD* pdwRet = read.pdwRet;
  HRESULT kept = getActValOnline(read.ops, read.access, &read.values, pdwRet, &read.backEnd, read.callback,
                                 read.cycle, read.pJobID);
  if (leftCode(kept, *pdwRet)) traceAt(ctx, TRACE_ERROR, __LINE__, "error getActValOnline");
  if (FAILED(kept) || *pdwRet != CFG_RET_OK) return kept;
  const DWORD jobID = *read.pJobID;
  std::vector<StConstantValPtr> values;
  if (!makeCValList(read.ops, values)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error makeCValList");
    *pdwRet = CFG_RET_INTERNAL;
    // The job's request is kept at the server by now: a start that goes no further removes it.
    removeAtServer(jobID, false);
    return kept;
  }
  JobRecord record(kJobKindSingle, jobID, read.cycle);
  if (asCyclicJob) {
    startCyclicJob(read, decodeList(values), record.entry);
    return kept;
  }
  // The cyclic read thread: the job runs in a collection job of its cycle on the device. The
  // job's part of each reply reaches its thread, which decodes it for the client.
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  if (createAsyncService(read.callback, jobID, 0, decodeList(values), &decode, &sink, &record.entry) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error startCyclicReadThread");
    *pdwRet = ASY_RET_INTERNAL;
    removeAtServer(jobID, false);
    return kept;
  }
  const std::shared_ptr<SyDeviceJobs> device = deviceJobs();
  auto start = std::make_shared<CfgCollectionStart>(read.cycle, read.jobMode, jobID, decode, sink);
  // Not begun within the bound (its server is silent): it never begins.
  if (device &&
      device->submit([start](SyDeviceJobs::Jobs& jobs) { start->run(jobs); }, SyDeviceJobs::kStartWaitMs, true)) {
    kept = start->hr();
    *pdwRet = start->result();
  } else {
    traceAt(ctx, TRACE_WARNING, __LINE__, "start of job %u not made within the bound: refused",
            static_cast<unsigned>(jobID));
    *pdwRet = ASY_RET_INTERNAL;
  }
  // A job the device did not start delivers nothing; its device's owner removes it at the server.
  if (*pdwRet != CFG_RET_OK)
    dropAsyncService(jobID);
  else if (!handOutAsyncService(jobID, false, read.endsAtStart))
    *pdwRet = ASY_RET_INTERNAL;
  return kept;
}

void CBoConfig::startCyclicJob(OnlineRead& read, SyDecodeList decode, CJEntry& record) {
  TraceCtx& ctx = read.ctx;
  DWORD* pdwRet = read.pdwRet;
  const DWORD jobID = *read.pJobID;
  // The device's replies reach the job's thread, which decodes them for the client.
  CComPtr<IMC_YDBDecode> sink;
  *pdwRet = createAsyncService(read.callback, jobID, 0, std::move(decode), &sink, nullptr, &record);
  if (*pdwRet != CFG_RET_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createAsyncService");
    removeAtServer(jobID, false);
    return;
  }
  // A job of its own on the device: the interface's single-service start of the read gathered.
  DWORD started = jobID;
  if (FAILED(read.backEnd.getASynchValOnlineStart(read.cycle, sink, nullptr, read.jobMode, &started, pdwRet))) {
    *pdwRet = ASY_RET_INTERNAL;
    traceAt(ctx, TRACE_ERROR, __LINE__, "error start cyclic job %u: ", static_cast<unsigned>(jobID));
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "start job %u", static_cast<unsigned>(started));
  if (*pdwRet != CFG_RET_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getASynchValOnlineStart - job %d", static_cast<int>(jobID));
    // A job the device did not start delivers nothing.
    dropAsyncService(jobID);
  } else if (!handOutAsyncService(jobID, false, read.endsAtStart)) {
    *pdwRet = ASY_RET_INTERNAL;
  }
}

void CBoConfig::startOneTimeRead(OnlineRead& read) {
  TraceCtx& ctx = read.ctx;
  DWORD* pdwRet = read.pdwRet;
  const DWORD jobID = getNewJobID();
  if (jobID == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getNewOnlineESJobID");
    *pdwRet = ASY_RET_INTERNAL;
    return;
  }
  std::vector<StConstantValPtr> values;
  SyOnlItemList items;
  *pdwRet = prepareAddresses(read.ops, values, items);
  if (*pdwRet != CFG_RET_OK) return;
  JobRecord record(kJobKindSingle, jobID, 0);
  CComPtr<IReadVarAsyncCallback> sink;
  *pdwRet = createAsyncService(read.callback, jobID, 0, decodeList(values), nullptr, &sink, &record.entry);
  if (*pdwRet != CFG_RET_OK) return;
  DWORD ret = 0;
  if (FAILED(read.backEnd.readOnce(items, sink, jobID, &ret))) *pdwRet = ASY_RET_INTERNAL;
  // One delivery, posted to the job's thread by now: the job ends after it, no cancel.
  static_cast<void>(finishAsyncService(jobID));
  *read.pJobID = jobID;
}

// ---- cancellation ----

STDMETHODIMP CBoConfig::cancelCfgAsynchService(DWORD dwJobID, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::cancelCfgAsynchService",
                             .result = pdwRet,
                             .gate = {.checkAccess = false, .checkContainer = false}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    std::shared_ptr<SyDeviceJobs> device;
    *pdwRet = cancelForClient(dwJobID, device);
    if (*pdwRet != 0 && *pdwRet != kNoSuchJob) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error removeAsyncService");
      *pdwRet = CFG_RET_INTERNAL;
    }
    if (getOnline() == nullptr) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "not online - skipping online cancel");
      return S_OK;
    }
    // A job the object does not hold (another's, a watch of stored values) is not its to
    // remove at the server.
    if (!device) return S_OK;
    auto removal = std::make_shared<CfgServerRemoval>(dwJobID);
    if (device->submit([removal](SyDeviceJobs::Jobs& jobs) { removal->run(jobs); }, kCancelWaitMs))
      return removal->finish(*pdwRet);
    // The job left its client with the bookkeeping already: the cancel answers as that did.
    traceAt(ctx, TRACE_WARNING, __LINE__, "server silent on the removal of job %u - finished when it answers",
            static_cast<unsigned>(dwJobID));
    return S_OK;
  });
}
