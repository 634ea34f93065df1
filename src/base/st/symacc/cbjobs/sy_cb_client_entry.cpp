#include "base/st/symacc/cbjobs/sy_cb_client_entry.h"

#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "co/co_lock.h"
#include "co/com/co_wait_budget.h"
#include "co/trace/trace.h"

SyCBClientEntry::~SyCBClientEntry() {
  try {
    // The thread ends by itself; its owner holds its join (the handler's ending threads).
    postDeleteAllJobs();
    // The thread reaches its entry as one (setInactive): never while it is half destroyed.
    unlinkThread();
  } catch (...) {
    TraceCtx ctx("sy_cb_client_entry.cpp", "SyCBClientEntry::~SyCBClientEntry");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
}

std::shared_ptr<SyCBClientEntry> SyCBClientEntry::startThread(const SyCBThreadSetup& setup) {
  TraceCtx ctx("sy_cb_client_entry.cpp", "SyCBClientEntry::startThread");
  auto entry = std::make_shared<SyCBClientEntry>();
  auto thread = std::make_unique<CSyCBThread>(setup.client);
  entry->m_client = thread->getClientHolder();
  thread->setDeliveryGate(entry->gate());
  thread->setDevice(setup.device);
  if (!thread->setCxtInterface(setup.context) || !thread->setIdentInterface(setup.ident) ||
      !thread->setOnlInterface(setup.online)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "create thread failed");
    return nullptr;
  }
  // The thread owns itself from the start on; a failed start has deleted it.
  if (!thread.release()->startThread(entry.get(), CSyCBThread::kStartFlags)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "create thread failed");
    return nullptr;
  }
  entry->adoptThreadJoin();
  return entry;
}

CSyCBThread* SyCBClientEntry::linkedThread() { return dynamic_cast<CSyCBThread*>(getThreadPtr()); }

template <class Record>
bool SyCBClientEntry::post(UINT msg, std::unique_ptr<Record> record) {
  CCoSynchronize lock(getSharedLock());
  return postRecord(linkedThread(), msg, std::move(record));
}

bool SyCBClientEntry::onDataChanged(DWORD jobID, const VARIANT& values, const VARIANT& qualities) {
  auto record = std::make_unique<CAsyncCBValuesParams>();
  record->jobID = jobID;
  VARIANT handle;
  VariantInit(&handle);
  handle.vt = VT_UI4;
  handle.ulVal = jobID;
  if (!copyVariant(record->values, values) || !copyVariant(record->qualities, qualities) ||
      !copyVariant(record->clientHandles, handle)) {
    TraceCtx ctx("sy_cb_client_entry.cpp", "SyCBClientEntry::onDataChanged");
    traceAt(ctx, TRACE_ERROR, __LINE__, "new CAsyncCBValuesParams failed");
    return false;
  }
  return post(WM_POSTVALUESMESSAGE, std::move(record));
}

bool SyCBClientEntry::postInsertJob(DWORD jobID, SyDecodeList decode, const CJEntry& entry, BYTE driveParam) {
  auto record = std::make_unique<CAsyncCBInsertJobParams>();
  record->jobID = jobID;
  record->decode = std::move(decode);
  record->driveParam = driveParam;
  if (!record->entry.assign(entry)) return false;
  return post(WM_INSERTJOBMESSAGE, std::move(record));
}

bool SyCBClientEntry::postOneTimeRead(DWORD jobID, SyDecodeList decode, SyOnlAddrList addresses, BYTE driveParam) {
  auto record = std::make_unique<CAsyncCBOneTimeParams>();
  record->jobID = jobID;
  record->decode = std::move(decode);
  record->addresses = std::move(addresses);
  record->driveParam = driveParam;
  return post(WM_ONETIMEREADMESSAGE, std::move(record));
}

bool SyCBClientEntry::postUpdateJob(DWORD jobID, const CJEntry& entry) {
  auto record = std::make_unique<CAsyncCBUpdateJobParams>();
  record->jobID = jobID;
  if (!record->entry.assign(entry)) return false;
  return post(WM_UPDATEJOBMESSAGE, std::move(record));
}

bool SyCBClientEntry::postDeleteJob(DWORD jobID) {
  auto record = std::make_unique<CAsyncCBDeleteJobParams>();
  record->jobID = jobID;
  return post(WM_DELETEJOBMESSAGE, std::move(record));
}

bool SyCBClientEntry::deleteJobAndWait(DWORD jobID) {
  m_gate->cancel(jobID);
  std::shared_ptr<CCoHandle> done;
  if (!postDeleteSignalled(jobID, done)) return false;
  // Past the delete nothing of the job can come; short of it, the job is closed for its client.
  if (awaitDelete(jobID, done)) return true;
  static_cast<void>(m_gate->close(jobID, *m_threadJoin, kDeliveryWaitMs));  // traced when it runs out
  return true;
}

bool SyCBClientEntry::endForClient(DWORD jobID, bool cyclic) {
  return m_gate->cancelByClient(jobID, *m_threadJoin, kDeliveryWaitMs, [&] {
    if (cyclic) CSyCBThread::tellEnd(*m_gate, m_client, jobID);
  });
}

bool SyCBClientEntry::dropForClient(DWORD jobID) {
  static_cast<void>(m_gate->close(jobID, *m_threadJoin, kDeliveryWaitMs));  // traced when it runs out
  return postDeleteJob(jobID);
}

bool SyCBClientEntry::postEndJob(DWORD jobID) {
  // The thread gets to the delete only once the caller has returned: no value of the job
  // begins meanwhile instead.
  if (m_gate->calledFromThread()) m_gate->stop(jobID);
  return postDeleteJob(jobID);
}

bool SyCBClientEntry::endJobAfterValues(DWORD jobID) {
  // Neither stopped nor closed: the values ahead of the delete in the thread's queue go out.
  std::shared_ptr<CCoHandle> done;
  if (!postDeleteSignalled(jobID, done)) return false;
  static_cast<void>(awaitDelete(jobID, done));
  return true;
}

bool SyCBClientEntry::awaitDelete(DWORD jobID, const std::shared_ptr<CCoHandle>& done) {
  if (!done) return false;
  // Bounded: a thread busy with its client must not hold the caller.
  const CCoWaitBudget budget(kDeleteWaitMs);
  const DWORD bound = budget.remainingMs();
  return bound != 0 && waitForDelete(jobID, *done, bound);
}

bool SyCBClientEntry::postDeleteSignalled(DWORD jobID, std::shared_ptr<CCoHandle>& done) {
  done.reset();
  const bool inChain = m_gate->calledFromThread();
  auto signal = std::make_shared<CCoHandle>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!signal->get()) return postDeleteJob(jobID);
  auto record = std::make_unique<CAsyncCBDeleteJobParams>();
  record->jobID = jobID;
  record->done = std::make_unique<SyDoneSignal>(signal);
  // A caller in the thread's call chain must not wait: that would wait for itself.
  if (!post(WM_DELETEJOBMESSAGE, std::move(record))) return false;
  if (!inChain) done = std::move(signal);
  return true;
}

bool SyCBClientEntry::waitForDelete(DWORD jobID, const CCoHandle& done, DWORD ms) const {
  if (m_threadJoin->waitForEvent(done.get(), ms)) return true;
  TraceCtx ctx("sy_cb_client_entry.cpp", "SyCBClientEntry::waitForDelete");
  traceAt(ctx, TRACE_ERROR, __LINE__, "delete of job %u not done within %u ms", jobID, ms);
  return false;
}

bool SyCBClientEntry::postDeleteAllJobs() {
  CCoSynchronize lock(getSharedLock());
  CSyCBThread* pThread = linkedThread();
  return pThread != nullptr && pThread->postThreadMessage(WM_DELETEALLJOBSMESSAGE, 0, 0);
}

CComPtr<IMC_YDBDecode> SyCBClientEntry::getYDBDecode() {
  CCoSynchronize lock(getSharedLock());
  CSyCBThread* pThread = linkedThread();
  return pThread != nullptr ? pThread->getYDBDecodeIF() : CComPtr<IMC_YDBDecode>();
}

CComPtr<IReadVarAsyncCallback> SyCBClientEntry::getReadVarCallback() {
  CCoSynchronize lock(getSharedLock());
  CSyCBThread* pThread = linkedThread();
  return pThread != nullptr ? pThread->getReadVarCallbackIF() : CComPtr<IReadVarAsyncCallback>();
}

SyDecodeHolder SyCBClientEntry::getYDBDecodeHolder() {
  CCoSynchronize lock(getSharedLock());
  CSyCBThread* pThread = linkedThread();
  return pThread != nullptr ? pThread->getYDBDecodeHolder() : nullptr;
}

bool SyCBClientEntry::isActive() {
  if (!m_active) return false;
  CCoSynchronize lock(getSharedLock());
  CCoThread* pThread = getThreadPtr();
  return pThread != nullptr && pThread->isRunning();
}
