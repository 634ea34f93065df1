/*
 * Reads and writes device variables over an object's online interface, once or cyclically, and
 * registers cyclic reads with the collection-job server that the same interface hands out. An
 * asynchronous read is gathered call by call into m_jobItems, and the call for the last position
 * registers, sends or keeps the request, so positions must run in order from 1 to the total.
 * Cancelling has two stages: the server plans the removal, then the device job named by the plan
 * is stopped. Results come as an HRESULT for the call and a return word for the answer; a good
 * HRESULT with a nonzero word is still a refusal.
 */
#include "onl/IVarService/sym_access.h"

#include <cstring>
#include <memory>

#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "co/trace/trace.h"
#include "hostif/symbol.h"
#include "onl/IVarService/sym_access_telegrams.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace {

// Byte size of a value of a value class on the device; 0 for classes without device form.
DWORD valClassSize(DWORD valClass) {
  switch (valClass) {
    case ST_VC_SINT:
    case ST_VC_USINT:
      return 1;
    case ST_VC_INT:
    case ST_VC_UINT:
      return 2;
    case ST_VC_DINT:
    case ST_VC_UDINT:
    case ST_VC_REAL:
      return 4;
    case ST_VC_LINT:
    case ST_VC_ULINT:
    case ST_VC_LREAL:
      return 8;
    default:
      // getASynchValOnlineCreate tests for this 0 to turn a variable down before it enters the
      // job's item list.
      return 0;
  }
}

// The address kind of an item's variable in a telegram: an area address.
constexpr DWORD kItemAddressKind = 0;

// The job's decode callback and nothing else: the collection-job server hands a sink that is
// no value sink (IReadVarAsyncCallback) the device's replies, which the component decodes.
class CDecodeOnly : public CComObjectRootEx<CComMultiThreadModel>, public IMC_YDBDecode {
 public:
  BEGIN_COM_MAP(CDecodeOnly)
    COM_INTERFACE_ENTRY(IMC_YDBDecode)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_marshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  // The target is free-threaded (it only posts to its job's thread): so is the forwarder.
  HRESULT FinalConstruct() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_marshaler.p); }
  // The marshaler is aggregated on this object, so it is let go here, before the object itself is
  // destroyed.
  void FinalRelease() { m_marshaler.Release(); }
  // Must be called before the forwarder is handed out: the methods below use m_target without a
  // null check.
  void setTarget(IMC_YDBDecode* target) { m_target = target; }

  STDMETHOD(decodeYDB)(DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) override {
    return m_target->decodeYDB(jobID, pYDB, pdwRet);
  }
  STDMETHOD(deleteJob)(DWORD jobID, DWORD unused, DWORD* pdwRet) override {
    return m_target->deleteJob(jobID, unused, pdwRet);
  }
  STDMETHOD(updateJob)(DWORD jobID, CJEntry entry, DWORD* pdwRet) override {
    return m_target->updateJob(jobID, entry, pdwRet);
  }
  STDMETHOD(startService)(DWORD millisec, DWORD flags, DWORD jobID, DWORD cjID, DWORD* pdwRet) override {
    return m_target->startService(millisec, flags, jobID, cjID, pdwRet);
  }

 private:
  // Holds a reference, so the target lives at least as long as a server keeps the forwarder.
  CComPtr<IMC_YDBDecode> m_target;
  CComPtr<IUnknown> m_marshaler;
};

// Gives null when there is no target or the forwarder cannot be created. CreateInstance returns an
// object with a reference count of 0, so held takes the first reference before anything else
// touches it.
CComPtr<IUnknown> decodeOnly(IMC_YDBDecode* target) {
  CComObject<CDecodeOnly>* forwarder = nullptr;
  if (target == nullptr || FAILED(CComObject<CDecodeOnly>::CreateInstance(&forwarder))) return CComPtr<IUnknown>();
  CComPtr<IUnknown> held(static_cast<IMC_YDBDecode*>(forwarder));
  forwarder->setTarget(target);
  return held;
}

}  // namespace

CComPtr<IUnknown> SymAccess::decodeSink(IMC_YDBDecode* pDecode) { return decodeOnly(pDecode); }

// Without an online interface or a server the object still comes into being; the transfer methods
// then answer E_NOINTERFACE. The job limits are read only after readRuntimeInfo, because
// m_cjSupport decides whether they are needed.
SymAccess::SymAccess(IUnknown* pOnline) {
  if (pOnline != nullptr) pOnline->QueryInterface(uuidof<IJ6Online>(), reinterpret_cast<void**>(&m_online));
  CComPtr<IMC_CollectionJobSymAcc> server;
  DWORD fetched = 0;
  if (!m_online || FAILED(cjServer(server, &fetched))) return;
  readRuntimeInfo(*server);
  if (m_cjSupport != 0) initJobLimits(*server, nullptr);
}

// The support word goes in with its present value and is taken over only if the call succeeds, so
// a failed call changes nothing.
void SymAccess::readRuntimeInfo(IMC_CollectionJobSymAcc& server) {
  LPSTR version = nullptr;
  DWORD support = m_cjSupport;
  if (SUCCEEDED(server.getRuntimeInfo(&version, &support))) {
    m_cjSupport = support;
    if (version != nullptr) setRuntimeVersion(version);
  }
  // The version string is task memory owned by the caller. It is freed on failure too, and
  // CoTaskMemFree accepts null.
  CoTaskMemFree(version);
}

// Builds the address record from value class, object number, address and byte size, and stores it
// in the item itself. A variable of class ST_VC_REAL, for example, goes in with size 4.
void SymAccess::fillOnlineAddress(SyAddrDescr& addr) {
  const LONG valClass = static_cast<LONG>(addr.valClass);
  BubAnyPointer record;
  record.setExtendedStd(typeSpecOfTransportType(transportTypeOfValClass(valClass)), addr.objNumber, addr.address,
                        valClassSize(addr.valClass));
  std::memcpy(addr.onlineAddr, record.bytes(), BubAnyPointer::kSize);
}

// Element i of the result belongs to items[i], and transfer relies on that order to copy values
// back. The items are changed as well: each gets its onlineAddr filled.
std::vector<J6VarItem> SymAccess::deviceItems(SyOnlItemList& items) const {
  std::vector<J6VarItem> out(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    fillOnlineAddress(items[i].addr);
    std::memcpy(out[i].address, items[i].addr.onlineAddr, sizeof(out[i].address));
    std::memcpy(out[i].value, items[i].var.value, sizeof(out[i].value));
  }
  return out;
}

// Sends all items in one call. *pdwRet is written only when the call itself succeeds, so after a
// failed HRESULT the caller must not read it as an answer.
HRESULT SymAccess::transfer(SyOnlItemList& items, bool write, DWORD* pdwRet) {
  if (!m_online) return E_NOINTERFACE;
  std::vector<J6VarItem> device = deviceItems(items);
  DWORD ret = 0;
  const DWORD count = static_cast<DWORD>(device.size());
  const HRESULT hr =
      write ? m_online->writeVariables(count, device.data(), &ret) : m_online->readVariables(count, device.data(), &ret);
  if (FAILED(hr)) return hr;
  // An item whose own result is not 0 keeps the value it had before the read; the others take the
  // device's value.
  if (!write)
    for (size_t i = 0; i < items.size(); ++i)
      if (device[i].result == 0) std::memcpy(items[i].var.value, device[i].value, sizeof(items[i].var.value));
  *pdwRet = ret;
  return hr;
}

// Collects a read that is split over several calls. With total 3, calls 1 and 2 return just their
// own items, and call 3 replaces its list with the items of all three. A failed call adds nothing
// to the collection.
HRESULT SymAccess::getSynchValOnline(SyOnlItemList& items, DWORD position, DWORD total, DWORD* pdwRet) {
  if (position <= 1) m_gathered.clear();
  const HRESULT hr = transfer(items, false, pdwRet);
  if (FAILED(hr)) return hr;
  m_gathered.insert(m_gathered.end(), items.begin(), items.end());
  if (position >= total) items = m_gathered;
  return hr;
}

// A write needs no gathering: each call transfers its own items at once, so position and total
// play no part.
HRESULT SymAccess::setSynchValOnline(SyOnlItemList& items, DWORD /*position*/, DWORD /*total*/, DWORD* pdwRet) {
  return transfer(items, true, pdwRet);
}

// Reads the items at once for their first values and also remembers them for the cyclic job. Only
// the last call, and only after a read without error, registers the request for a collection job.
HRESULT SymAccess::getASynchValOnline(SyOnlItemList& items, DWORD position, DWORD total, DWORD cycle,
                                      DWORD jobMode, DWORD* pJobID, DWORD* pdwRet) {
  // A new series drops the items of the one before. The flag marks the job as gathered from items;
  // getASynchValOnlineCreate clears it for its own series.
  if (position <= 1) {
    m_jobItems.clear();
    m_itemRead = true;
  }
  // Kept before the read, since the registration at the end of the series takes its job number
  // from currentJob.
  if (pJobID != nullptr) m_jobID = *pJobID;
  const HRESULT hr = transfer(items, false, pdwRet);
  if (SUCCEEDED(hr)) m_jobItems.insert(m_jobItems.end(), items.begin(), items.end());
  // A read that goes into a collection job starts there by the request the server keeps.
  if (SUCCEEDED(hr) && *pdwRet == 0 && position >= total && usesCollectionJobs(cycle, jobMode))
    registerItemRequest(cycle, jobMode, pdwRet);
  return hr;
}

// Rebuilds the gathered items as one read request and registers it under the current job. Three
// items are appended as 1 of 3, 2 of 3 and 3 of 3. If one cannot be appended, nothing is
// registered and the reason stays in *pdwRet.
void SymAccess::registerItemRequest(DWORD cycle, DWORD jobMode, DWORD* pdwRet) {
  const DWORD last = static_cast<DWORD>(m_jobItems.size());
  for (DWORD i = 0; i < last; ++i) {
    // An item names its variable by object number and address word, as the device's area
    // address does; its value class gives the read's data code.
    SyAddrDescr addr = m_jobItems[i].addr;
    addr.word5 = kItemAddressKind;
    addr.word4 = addr.objNumber;
    const MCVarVariantList values{MCVarVariant(static_cast<LONG>(addr.valClass), 0)};
    if (!appendReadRequest(addr, values, i + 1, last, true, cycle, nullptr, pdwRet)) return;
  }
  registerAtServer(cycle, requestKind(cycle, jobMode), currentCopy("SymAccess::getASynchValOnlineCreate"),
                   currentJob(0), pdwRet);
  // currentCopy has already supplied the request for the server, so the working request is dropped
  // and cannot leak into the next series.
  m_pending.reset();
}

// Position and total are passed on to the device interface instead of being gathered here. *pdwRet
// is left alone when the call fails.
HRESULT SymAccess::setASynchValOnline(DWORD /*first*/, IUnknown* pCallback, DWORD client, DWORD position, DWORD total,
                                      SyOnlItemList& items, DWORD* pdwRet) {
  if (!m_online) return E_NOINTERFACE;
  std::vector<J6VarItem> device = deviceItems(items);
  DWORD ret = 0;
  const HRESULT hr = m_online->writeVariablesAsynch(static_cast<DWORD>(device.size()), device.data(), pCallback,
                                                    client, position, total, &ret);
  if (SUCCEEDED(hr)) *pdwRet = ret;
  return hr;
}

// Starts the items gathered in m_jobItems as a cyclic read of the online interface, without the
// collection-job server. The gathering calls must therefore have come first, and the list stays in
// place for another start.
HRESULT SymAccess::startGathered(DWORD jobID, DWORD cycle, DWORD jobMode, IUnknown* pSink, DWORD* pdwRet) {
  if (!m_online) return E_NOINTERFACE;
  std::vector<J6VarItem> device = deviceItems(m_jobItems);
  DWORD ret = 0;
  const HRESULT hr = m_online->startCyclicRead(jobID, 0, cycle, jobMode, static_cast<DWORD>(device.size()),
                                               device.data(), pSink, &ret);
  if (SUCCEEDED(hr)) *pdwRet = ret;
  return hr;
}

HRESULT SymAccess::cjServer(CComPtr<IMC_CollectionJobSymAcc>& server, DWORD* pRet) const {
  TraceCtx ctx(__FILE__, "SymAccess::cjServer");
  // Preset to an error so that a missing online interface, for which no call is made, is reported
  // as no server.
  DWORD ret = kRetNoServer;
  CComPtr<IUnknown> host;
  if (m_online) m_online->getCJServerIf(&host, &ret);
  if (pRet != nullptr) *pRet = ret;
  if (ret != 0 || !host) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to call getCJServerIf");
    return E_FAIL;
  }
  if (FAILED(host->QueryInterface(uuidof<IMC_CollectionJobSymAcc>(), reinterpret_cast<void**>(&server)))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to get interface IMC_CollectionJobSymAcc");
    // What the host handed out is no server: a word left 0 would read as done.
    if (pRet != nullptr) *pRet = kRetNoServer;
    return E_FAIL;
  }
  return S_OK;
}

// The word is both returned and stored. Every failure of a call, including a missing server,
// becomes kFailed, which replaces the more exact word from cjServer; the server's own refusals
// pass through unchanged.
DWORD SymAccess::startAtServer(DWORD cycle, DWORD kind, DWORD jobID, DWORD cjID, IUnknown* pSink, DWORD* pdwRet) {
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(cjServer(server, pdwRet))) return *pdwRet = kFailed;
  // The server starts the request it keeps for the job (registered when it was created).
  if (FAILED(server->startService(cycle, kind, jobID, cjID, pSink, pdwRet))) *pdwRet = kFailed;
  return *pdwRet;
}

// Takes a job out of the server's bookkeeping and then stops what the plan leaves without use on
// the device. The outputs are zeroed first, so a caller sees an empty plan if no server is
// reached.
HRESULT SymAccess::removeAtServer(DWORD jobID, DWORD& error, DWORD& cjID, DWORD& action, DWORD& remaining) {
  error = 0;
  cjID = 0;
  action = 0;
  remaining = 0;
  CComPtr<IMC_CollectionJobSymAcc> server;
  HRESULT hr = cjServer(server, &error);
  if (SUCCEEDED(hr)) hr = server->removeJob(jobID, &cjID, &action, &remaining, &error);
  // Runs before the check of error, because it may turn the server's answer that it knows no such
  // job into the result of stopping a device read.
  if (SUCCEEDED(hr)) hr = stopIfItemJob(jobID, error);
  if (FAILED(hr) || error != 0) return hr;
  // The server only plans: the device job goes by the stop request.
  if ((action & CJ_ACTION_REMOVE_CJ) != 0)
    stopRuntimeJob(cjID);
  else if ((action & CJ_ACTION_CANCEL_SINGLES) != 0)
    stopRuntimeJob(jobID);
  return hr;
}

// Here error is input and output. If the server did not know the job, the number may belong to a
// read started by startGathered, so the online interface is asked to stop it and its answer
// replaces error. With any other word nothing happens.
HRESULT SymAccess::stopIfItemJob(DWORD jobID, DWORD& error) {
  if (error != CJ_RET_NO_SUCH_JOB) return S_OK;
  DWORD ofItemCJ = 0;
  DWORD itemsLeft = 0;
  return m_online ? m_online->stopCyclicRead(jobID, &ofItemCJ, &itemsLeft, &error) : E_NOINTERFACE;
}

bool SymAccess::stopRuntimeJob(DWORD job) {
  // Preset to an error because stopAtDevice returns S_OK without touching the word when no stop
  // telegram could be built; that must not count as stopped.
  DWORD ret = kRetCannotCarry;
  const HRESULT hr = stopAtDevice(job, 1, S_OK, ret);
  return hr == S_OK && ret == 0;
}

// Stops a runtime job and ends its replies. A number outside the runtime range has nothing to stop
// on the device: the word becomes 0 and the caller's last result is handed back. The HRESULT alone
// does not tell success, since a failed send also returns S_OK and shows only in pRet.
HRESULT SymAccess::stopAtDevice(DWORD job, DWORD count, HRESULT last, DWORD& pRet) {
  using namespace sym_telegram;
  if (job < kFirstRuntimeJob || job > kLastRuntimeJob) {
    pRet = 0;
    return last;
  }
  // With a count of 0 only the replies are ended and no telegram is sent. cancelInCJ returns
  // earlier in that case, and stopRuntimeJob passes 1.
  if (count > 0) {
    DWORD sent = 0;
    if (!sendStop(job, sent)) return S_OK;
    last = static_cast<HRESULT>(sent);
    if (sent != 0) pRet = kRetCannotCarry;
    // The device refused the stop: its replies end all the same, the refusal is the answer.
    if (sent != 0 && sent <= kLastRuntimeJob) {
      // sent is read by its size: a nonzero value up to kLastRuntimeJob is the device's refusal, a
      // larger one a failed call. After a refusal pRet keeps kRetCannotCarry, and the result of
      // ending the replies is not used.
      endAsyncService(job);
      return last;
    }
    // A failed call leaves the job as it was, unless the call was aborted.
    if (sent != 0 && last != E_ABORT) return S_OK;
  }
  // Reached after an accepted stop, an aborted call or a count of 0. The word is set to 0 even if
  // ending the replies fails; that failure shows in the returned HRESULT.
  last = endAsyncService(job);
  pRet = 0;
  return last;
}

// False means that no telegram went out; true means only that one was sent. Whether the device
// accepted it stands in sent, where 0 is success.
bool SymAccess::sendStop(DWORD job, DWORD& sent) {
  using namespace sym_telegram;
  TraceCtx ctx(__FILE__, "SymAccess::cancelASynch");
  if (!haveTransport() || !m_ydb->createYDB(kReadRequest, kRequestWord, 0, job, 0, kUppReadSection) ||
      m_ydb->stream() == nullptr)
    return false;
  // The stop code is written into the open data section, which has to be closed before the
  // container is sent.
  Upp_DebVarService(Upp_DebVarService::kRead).request(*m_ydb->stream(), kCodeStop);
  m_ydb->CloseDataSection();
  sent = m_ydb->transport()->SendSync(m_ydb->ydb());
  if (sent == 0)
    traceAt(ctx, TRACE_NOTE, __LINE__, "cancelASynch done for RT-job: %u", static_cast<unsigned>(job));
  else
    traceAt(ctx, TRACE_ERROR, __LINE__, "cancelASynch failed for RT-job: %u with hRes:0x%X",
            static_cast<unsigned>(job), static_cast<unsigned>(sent));
  return true;
}

// Ends the replies of an asynchronous job at the transport. An exception from there is turned into
// E_FAIL, so callers deal with an HRESULT alone. It uses m_ydb as it stands, so the container and
// its transport must already exist.
HRESULT SymAccess::endAsyncService(DWORD job) {
  TraceCtx ctx(__FILE__, "SymAccess::cancelASynch");
  HRESULT hr = E_FAIL;
  try {
    hr = static_cast<HRESULT>(m_ydb->transport()->SendASyncEnd(m_ydb->ydb(), job));
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling m_pYDBrwServices->SendASyncEnd(m_pYDB, tmpService)");
    return E_FAIL;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pYDBrwServices->SendASyncEnd(m_pYDB, tmpService) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  return hr;
}

// Common path of cancelASynch and cancelMember. It asks for the job's variable count, lets the
// server remove the job, then stops the device job the plan names. The plan is emptied first, so
// on an early return callers find action 0 and leave their records alone.
HRESULT SymAccess::cancelInCJ(DWORD jobID, DWORD& pRet, CancelPlan& plan) {
  pRet = kRetCannotCarry;
  plan = CancelPlan{};
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(cjServer(server, &pRet))) return E_FAIL;
  DWORD count = 0;
  if (!jobCount(*server, jobID, count, pRet, nullptr, "SymAccess::cancelASynch", &plan.refusal) || count == 0) {
    // A refusal for now means the job still exists. The caller gets an error word and, through
    // plan.refusal, the sign that the cancel is put off and not done.
    if (refusedForNow(plan.refusal)) {
      pRet = kRetServiceFailed;
      return S_OK;
    }
    // A job the server does not know, or one without variables, may still be a cyclic read of the
    // online interface. After that attempt the word is set to 0, so cancelling an unknown job
    // counts as done.
    stopIfItemJob(jobID, pRet);
    pRet = 0;
    return S_OK;
  }
  HRESULT hr = S_OK;
  if (!planRemoval(*server, jobID, plan, pRet, hr)) return S_OK;
  // The server removed the job with its plan; the device's job goes by the stop request.
  if ((plan.action & (CJ_ACTION_CANCEL_SINGLES | CJ_ACTION_REMOVE_CJ)) == 0) {
    pRet = 0;
    return hr;
  }
  // Say job 7 belongs to collection job 40. If its removal ends the collection job, 40 is stopped;
  // if only its single reads are to be cancelled, 7 is.
  const DWORD stop = (plan.action & CJ_ACTION_REMOVE_CJ) != 0 ? plan.cj : jobID;
  return stopAtDevice(stop, count, hr, pRet);
}

// True only if the call succeeded and the answer word is 0. pKind and pAsked may be null; pAsked
// receives the bare HRESULT, from which cancelInCJ tells a refusal for now from an unknown job.
bool SymAccess::jobCount(IMC_CollectionJobSymAcc& server, DWORD jobID, DWORD& count, DWORD& pRet, DWORD* pKind,
                         const char* caller, HRESULT* pAsked) {
  DWORD kind = 0;
  const HRESULT hr = server.getJobProperties(jobID, &kind, &count, &pRet);
  if (pKind != nullptr) *pKind = kind;
  if (pAsked != nullptr) *pAsked = hr;
  if (SUCCEEDED(hr) && pRet == 0) return true;
  TraceCtx ctx(__FILE__, caller);
  traceAt(ctx, TRACE_NOTE, __LINE__, "getJobProperties error: 0x%08X",
          static_cast<unsigned>(FAILED(hr) ? static_cast<DWORD>(hr) : pRet));
  return false;
}

// Lets the server remove the job and fill the plan. On false the caller stops nothing on the
// device, and pRet holds the reason.
bool SymAccess::planRemoval(IMC_CollectionJobSymAcc& server, DWORD jobID, CancelPlan& plan, DWORD& pRet,
                            HRESULT& hr) {
  hr = server.removeJob(jobID, &plan.cj, &plan.action, &plan.remaining, &pRet);
  if (SUCCEEDED(hr) && pRet == 0) return true;
  if (FAILED(hr)) pRet = kRetServiceFailed;
  TraceCtx ctx(__FILE__, "SymAccess::cancelASynch");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of collection job: 0x%08X",
          static_cast<unsigned>(pRet));
  // Even with an error word the job may have left a collection job that goes on. That plan is
  // kept, since the caller needs the collection job's number and remaining count; any other plan
  // is emptied.
  const bool left = SUCCEEDED(hr) && plan.cj != 0 && (plan.action & CJ_ACTION_CJ_GOES_ON) != 0;
  if (!left) plan = CancelPlan{};
  // Set after the plan is emptied, which would wipe it out.
  if (refusedForNow(hr)) plan.refusal = hr;
  return false;
}

// This form reports through the return word alone: kFailed for a missing server or a failed call,
// otherwise the server's own word.
DWORD SymAccess::initCJService(DWORD cycle, DWORD jobMode, DWORD /*jobID*/, DWORD cjID, IUnknown* pSink,
                               DWORD /*driveParam*/, DWORD* pdwRet) {
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(cjServer(server, pdwRet))) return *pdwRet = kFailed;
  if (FAILED(server->initCJService(cycle, cjKind(jobMode), cjID, pSink, pdwRet))) *pdwRet = kFailed;
  return *pdwRet;
}

DWORD SymAccess::startService(DWORD cycle, DWORD jobMode, DWORD jobID, DWORD cjID, IUnknown* pSink,
                              DWORD /*driveParam*/, DWORD* pdwRet) {
  return startAtServer(cycle, cjKind(jobMode), jobID, cjID, pSink, pdwRet);
}

// Cancels a job and tells the caller what became of its collection job. record is filled only if
// the collection job goes on; in every other case it keeps its old content, so state has to be
// checked first.
HRESULT SymAccess::cancelASynch(DWORD jobID, DWORD& error, DWORD& cjID, DWORD& state, CJEntry& record,
                                bool* putOff) {
  CancelPlan plan;
  const HRESULT hr = cancelInCJ(jobID, error, plan);
  if (putOff != nullptr) *putOff = refusedForNow(plan.refusal);
  cjID = plan.cj;
  state = plan.action;
  if ((plan.action & CJ_ACTION_CJ_GOES_ON) != 0) {
    record.kind = kJobKindCollection;
    record.jobId = plan.cj;
    record.rtJobId = plan.cj;
    record.state = static_cast<WORD>(plan.remaining);
  }
  return hr;
}

// Finds a collection job for the request. If the server answers done, the number from assignCJob
// stands and state stays 0. If it answers that a new one is needed, a fresh number is fetched into
// cjID and state becomes kStateNewCJ. Any other status gives E_FAIL.
HRESULT SymAccess::prepareCJ(DWORD cycle, DWORD jobMode, DWORD jobID, DWORD& cjID, DWORD& state) {
  cjID = 0;
  state = 0;
  m_jobID = jobID;
  DWORD status = CJ_STATUS_ASK;
  HRESULT hr = assignCJob(cycle, jobMode, jobID, &cjID, &status);
  if (FAILED(hr) || status != CJ_STATUS_NEW) return FAILED(hr) || status == CJ_STATUS_DONE ? hr : E_FAIL;
  status = CJ_STATUS_ASK;
  hr = getNewESJobID(&cjID, &status);
  if (FAILED(hr) || status != CJ_STATUS_DONE) return FAILED(hr) ? hr : E_FAIL;
  state = kStateNewCJ;
  return hr;
}

// Asks no server: state is 0 for every job, and only a null pointer is an error.
HRESULT SymAccess::queryCJ(const DWORD* pJobID, DWORD& state) {
  state = 0;
  return pJobID == nullptr ? E_POINTER : S_OK;
}

// Ends a collection job by the same removal as a single job. failed covers both a failed call and
// an error word, so it says more than the returned HRESULT.
HRESULT SymAccess::endCJ(DWORD cjID, bool& failed) {
  DWORD error = 0;
  DWORD ofJob = 0;
  DWORD action = 0;
  DWORD remaining = 0;
  const HRESULT hr = removeAtServer(cjID, error, ofJob, action, remaining);
  failed = FAILED(hr) || error != 0;
  return hr;
}

HRESULT SymAccess::getNewESJobID(DWORD* pJobID, DWORD* pStatus) {
  if (pJobID == nullptr || pStatus == nullptr) return E_POINTER;
  CComPtr<IMC_CollectionJobSymAcc> server;
  const HRESULT hr = cjServer(server, pStatus);
  return FAILED(hr) ? hr : server->getNewESJobID(pJobID, pStatus);
}

HRESULT SymAccess::assignCJob(DWORD period, DWORD flags, DWORD jobID, DWORD* pCJ, DWORD* pStatus) {
  if (pCJ == nullptr || pStatus == nullptr) return E_POINTER;
  CComPtr<IMC_CollectionJobSymAcc> server;
  const HRESULT hr = cjServer(server, pStatus);
  return FAILED(hr) ? hr : server->assignCJob(period, cjKind(flags), jobID, pCJ, pStatus);
}

// Returns S_OK even if the server refuses or its call fails, so callers must look at *pRet; only a
// null pRet or a missing server gives a failed HRESULT. Unlike in startService, the decode
// callback is passed on directly.
HRESULT SymAccess::initCJService(DWORD period, DWORD flags, DWORD /*jobID*/, DWORD cjID, IMC_YDBDecode* pDecode,
                                 IReadVarAsyncCallback* /*pCallback*/, DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::initCJService");
  if (pRet == nullptr) return E_POINTER;
  CComPtr<IMC_CollectionJobSymAcc> server;
  HRESULT hr = cjServer(server, pRet);
  if (FAILED(hr)) return hr;
  hr = server->initCJService(period, cjKind(flags), cjID, pDecode, pRet);
  if (FAILED(hr)) *pRet = kRetServiceFailed;
  if (*pRet != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of collection job: 0x%08X",
            static_cast<unsigned>(*pRet));
  return S_OK;
}

HRESULT SymAccess::startService(DWORD period, DWORD flags, DWORD jobID, DWORD cjID, IMC_YDBDecode* pDecode,
                                IReadVarAsyncCallback* /*pCallback*/, DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::startService");
  if (pRet == nullptr) return E_POINTER;
  // The job's replies reach its thread through its decode callback, handed on its own: the
  // device's replies carry its bytes, which a value sink (pCallback) cannot take.
  CComPtr<IUnknown> decode = decodeOnly(pDecode);
  // kFailed is the internal mark of startAtServer; callers of this form get kRetServiceFailed in
  // its place, for a missing server too.
  if (startAtServer(period, cjKind(flags), jobID, cjID, decode, pRet) == kFailed) *pRet = kRetServiceFailed;
  if (*pRet != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of collection job: 0x%08X",
            static_cast<unsigned>(*pRet));
  return S_OK;
}

// Called once per variable, with curr running from 1 to currLast. Each call adds its variable to
// the item list and the pending request, and the last one decides what happens to the request.
// Refusals are reported in *pRet with S_OK; failed HRESULTs are kept for invalid arguments.
HRESULT SymAccess::getASynchValOnlineCreate(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD period,
                                            DWORD flags, DWORD* jobID, DWORD curr, DWORD currLast, DWORD* pRet,
                                            const OnlTrigger* trigger) {
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineCreate");
  if (pRet == nullptr) return E_POINTER;
  if (!validTrigger(trigger)) return E_INVALIDARG;
  if (curr <= 1) {
    m_jobItems.clear();
    m_cyclicRequest.reset();
    m_itemRead = false;
  }
  *pRet = 0;
  if (valClassSize(addr.valClass) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of read service: 0x%08X",
            static_cast<unsigned>(kRetCannotCarry));
    *pRet = kRetCannotCarry;
    return S_OK;
  }
  m_jobItems.push_back(SyOnlItem{addr, MCVar{addr.valClass, {}, addr.address}});
  const bool sendAtOnce = (flags & kFlagSendAtOnce) != 0;
  const DWORD mode = flags & ~kFlagSendAtOnce;
  // A read is cyclic if it may run in a collection job or has a period. Period 500 is cyclic
  // either way; period 0 outside collection jobs is a one-time read.
  const bool collection = usesCollectionJobs(period, mode);
  const bool cyclic = collection || period > 0;
  // The request itself reaches the device only when sent at once or handed to a one-time
  // read's callback; otherwise a variable it cannot carry does not stop the read.
  const bool requestCounts = sendAtOnce || !cyclic;
  const bool built =
      appendReadRequest(addr, values, curr, currLast, cyclic, period, trigger, requestCounts ? pRet : nullptr);
  // Ends the call if the request counts and could not be built, or if more variables follow. With
  // curr 2 of 3 it returns here, leaving the pending request for the third call.
  if ((requestCounts && !built) || curr < currLast) return S_OK;
  DWORD job = currentJob(jobID != nullptr ? *jobID : 0);
  // The collection-job server keeps the request of every job that may run in a collection job:
  // it places the registration that a start through it sends, or runs it in a collection job
  // that its caller set up (startService), which may take a read kept out by its mode too. A
  // start of the job on its own registers the request itself. The copy is taken before a send
  // at once, which leaves the device's reply in the container.
  CComPtr<IJ6YDB> kept;
  if (cyclic && built) {
    kept = currentCopy("SymAccess::getASynchValOnlineCreate");
    if (!kept) {
      *pRet = kRetServiceFailed;
      m_pending.reset();
      return S_OK;
    }
  }
  // The job number now comes from the send and replaces the one the caller proposed.
  if (sendAtOnce) job = sendReadRequestNow(pRet);
  const bool registeredOnDevice = sendAtOnce && *pRet == 0;
  if (kept && *pRet == 0) registerAtServer(period, requestKind(period, mode, trigger != nullptr), kept, job, pRet);
  // The server refused the job the send registered: its caller is not told the job, so nobody
  // would ever start or stop it.
  if (registeredOnDevice && *pRet != 0) stopRuntimeJob(job);
  // A cyclic request that was not sent is kept for the later start of the job; moving it leaves
  // m_pending free for the next series.
  if (cyclic && !sendAtOnce && built) m_cyclicRequest = std::move(m_pending);
  m_pending.reset();
  if (*pRet == 0 && jobID != nullptr) *jobID = cyclic ? job : kOneTimeJob;
  return S_OK;
}

// Takes one job out of its collection job and describes the outcome for the job's thread. If the
// plan holds no action, entry stays unchanged and only cancel and the word tell the result.
HRESULT SymAccess::cancelMember(DWORD jobID, DWORD* pdwRet, OnlCancelResult& cancel, CJEntry& entry) {
  if (pdwRet == nullptr) return E_POINTER;
  CancelPlan plan;
  const HRESULT hr = cancelInCJ(jobID, *pdwRet, plan);
  cancel.cjService = plan.cj;
  cancel.action = plan.action;
  cancel.putOff = refusedForNow(plan.refusal);
  if (plan.action == 0) return hr;
  // The thread ends a collection job that went with an empty record: nothing is left to stop.
  entry.jobId = cancel.cjService;
  // If collection job 40 went with its last member, the entry gets job 40 and runtime job 0; if it
  // goes on, both are 40.
  entry.rtJobId = (cancel.action & kActionRemoveCJ) != 0 ? 0 : cancel.cjService;
  entry.state = static_cast<WORD>(plan.remaining);
  // A collection job that goes on keeps being one: its thread splits its merged replies by
  // that kind, and would hand them to its own client as a single job's otherwise.
  if ((cancel.action & kActionCJGoesOn) != 0) entry.kind = collectionKind(cancel.cjService);
  return hr;
}

// Asks the server for the kind. If there is no server or no clean answer, the kind of a collection
// thread is assumed, so the entry still counts as a collection job.
DWORD SymAccess::collectionKind(DWORD cjID) const {
  CComPtr<IMC_CollectionJobSymAcc> server;
  DWORD ret = 0;
  DWORD kind = 0;
  DWORD count = 0;
  if (FAILED(cjServer(server, &ret)) || FAILED(server->getJobProperties(cjID, &kind, &count, &ret)) || ret != 0)
    return kJobKindCollectionThread;
  return kind;
}

// Only jobs other than single ones reach the server here. The plan that removeAtServer returns is
// not needed, since it has already made the device stop itself.
HRESULT SymAccess::cancelASynch(DWORD jobID, DWORD* pdwRet, const CJEntry& current) {
  if (pdwRet == nullptr) return E_POINTER;
  // A single job leaves its collection job through cancelMember, which whoever cancels it makes;
  // its thread's cancel as the job leaves the bookkeeping must not remove it first.
  if (current.kind == kJobKindSingle) {
    *pdwRet = 0;
    return S_OK;
  }
  DWORD cj = 0;
  DWORD action = 0;
  DWORD remaining = 0;
  return removeAtServer(jobID, *pdwRet, cj, action, remaining);
}

HRESULT SymAccess::updateJob(DWORD cjService, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  CComPtr<IMC_CollectionJobSymAcc> server;
  const HRESULT hr = cjServer(server, pdwRet);
  return FAILED(hr) ? hr : server->updateJob(cjService, kJobKindCollectionThread, pdwRet);
}

// Ends a job for good at the server. Without collection-job support there is nothing to end.
// Results come in *pdwRet, and the HRESULT fails only for a null pointer.
HRESULT SymAccess::DeleteAsynchJob(DWORD jobID, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  *pdwRet = 0;
  if (m_cjSupport == 0) return S_OK;
  TraceCtx ctx(__FILE__, "SymAccess::DeleteAsynchJob");
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(cjServer(server, pdwRet))) return S_OK;
  DWORD kind = 0;
  DWORD count = 0;
  // The kind is fetched before the removal because endJob needs it afterwards. A job without
  // properties is no error for a delete, so the word is reset.
  if (!jobCount(*server, jobID, count, *pdwRet, &kind, "SymAccess::DeleteAsynchJob")) *pdwRet = 0;
  const DWORD ended = removeForDelete(*server, jobID);
  DWORD ret = 0;
  if (FAILED(server->endJob(ended, kind, CJ_SERVICE_END, &ret)) || ret != 0) *pdwRet = kRetCannotCarry;
  if (*pdwRet == 0) traceAt(ctx, TRACE_NOTE, __LINE__, "Asynch-Job %d cancelled!", static_cast<int>(jobID));
  return S_OK;
}

// Removes the job and returns the number that endJob must be given. A failed removal is only
// traced, and the delete goes on. If job 7 was the last of collection job 40, the result is 40,
// otherwise 7.
DWORD SymAccess::removeForDelete(IMC_CollectionJobSymAcc& server, DWORD jobID) {
  DWORD cj = 0;
  DWORD action = 0;
  DWORD remaining = 0;
  DWORD removed = 0;
  const HRESULT hr = server.removeJob(jobID, &cj, &action, &remaining, &removed);
  if (FAILED(hr) || removed != 0) {
    TraceCtx ctx(__FILE__, "SymAccess::DeleteAsynchJob");
    traceAt(ctx, TRACE_WARNING, __LINE__, "cancel of asynch-job %d failed: 0x%08X", static_cast<int>(jobID),
            static_cast<unsigned>(FAILED(hr) ? static_cast<DWORD>(hr) : removed));
  }
  if (SUCCEEDED(hr)) stopIfItemJob(jobID, removed);
  // A collection job that the removal left empty is the job that ends.
  return (action & CJ_ACTION_REMOVE_CJ) != 0 ? cj : jobID;
}

// Converts an item's raw bytes to the matching variant type. The output is cleared first, so it is
// empty when the result is false. ST_VC_LINT and ST_VC_ULINT have a device size but no case here,
// so they give false.
bool SymAccess::toVariant(const SyOnlItem& item, VARIANT& out) {
  VariantClear(&out);
  const BYTE* b = item.var.value;
  switch (item.addr.valClass) {
    case ST_VC_SINT:
      out.vt = VT_I1;
      std::memcpy(&out.cVal, b, 1);
      return true;
    case ST_VC_USINT:
      out.vt = VT_UI1;
      std::memcpy(&out.bVal, b, 1);
      return true;
    case ST_VC_INT:
      out.vt = VT_I2;
      std::memcpy(&out.iVal, b, 2);
      return true;
    case ST_VC_UINT:
      out.vt = VT_UI2;
      std::memcpy(&out.uiVal, b, 2);
      return true;
    case ST_VC_DINT:
      out.vt = VT_I4;
      std::memcpy(&out.lVal, b, 4);
      return true;
    case ST_VC_UDINT:
      out.vt = VT_UI4;
      std::memcpy(&out.ulVal, b, 4);
      return true;
    case ST_VC_REAL:
      out.vt = VT_R4;
      std::memcpy(&out.fltVal, b, 4);
      return true;
    case ST_VC_LREAL:
      out.vt = VT_R8;
      std::memcpy(&out.dblVal, b, 8);
      return true;
    default:
      return false;
  }
}

// Reads the items once and hands them to the sink as two parallel arrays, values and qualities,
// with the job number as handle. The sink is queried first, so nothing is read for an object that
// cannot take the result.
HRESULT SymAccess::readOnce(SyOnlItemList& items, IUnknown* pSink, DWORD jobID, DWORD* pdwRet) {
  CComQIPtr<IReadVarAsyncCallback> sink(pSink);
  if (!sink) return E_NOINTERFACE;
  const HRESULT hr = transfer(items, false, pdwRet);
  if (FAILED(hr)) return hr;
  const ULONG count = static_cast<ULONG>(items.size());
  VARIANT values;
  VARIANT qualities;
  VARIANT handle;
  VariantInit(&values);
  VariantInit(&qualities);
  VariantInit(&handle);
  values.parray = SafeArrayCreateVector(VT_VARIANT, 0, count);
  qualities.parray = SafeArrayCreateVector(VT_I2, 0, count);
  // The type tags are still empty here, so VariantClear would not free the arrays; whichever one
  // was created is destroyed directly.
  if (values.parray == nullptr || qualities.parray == nullptr) {
    if (values.parray != nullptr) SafeArrayDestroy(values.parray);
    if (qualities.parray != nullptr) SafeArrayDestroy(qualities.parray);
    return E_OUTOFMEMORY;
  }
  values.vt = VT_ARRAY | VT_VARIANT;
  qualities.vt = VT_ARRAY | VT_I2;
  handle.vt = VT_UI4;
  handle.ulVal = jobID;
  for (LONG k = 0; k < static_cast<LONG>(count); ++k) {
    VARIANT value;
    VariantInit(&value);
    // A nonzero word for the whole read makes every quality bad and leaves every value empty.
    // Otherwise an item is bad if its class has no variant form.
    SHORT quality = *pdwRet == 0 && toVariant(items[static_cast<size_t>(k)], value) ? kQualityGood : kQualityBad;
    SafeArrayPutElement(values.parray, &k, &value);
    SafeArrayPutElement(qualities.parray, &k, &quality);
    // SafeArrayPutElement stored a copy, so the local variant can be cleared in each round.
    VariantClear(&value);
  }
  const HRESULT reported = sink->OnDataChanged(values, qualities, handle);
  // With the tags set, this destroys the arrays along with their elements. The handle holds a
  // plain number and needs no clearing.
  VariantClear(&values);
  VariantClear(&qualities);
  return reported;
}
