#include "base/st/symacc/cbjobs/sy_cb_delivery_gate.h"

#include <algorithm>
#include <cassert>

#include "co/trace/trace.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/wintime.h"

namespace {

// The deliveries the calling thread runs now (nested ones count).
thread_local int t_deliveries = 0;

}  // namespace

bool SyCBDeliveryGate::insideADelivery() { return t_deliveries > 0 || PlatformIsServingACall(); }

bool SyCBDeliveryGate::calledFromThread() const {
  const DWORD threadId = m_threadId;
  return threadId != 0 && (threadId == GetCurrentThreadId() || PlatformIsServingCallFrom(threadId));
}

void SyCBDeliveryGate::advanceLocked(DWORD jobID, JobState state) {
  // A job's state only moves forward; asking for an earlier one (a stop of a closed job) moves
  // nothing.
  Job& job = m_jobs[jobID];
  if (state > job.state) job.state = state;
}

SyCBDeliveryGate::JobState SyCBDeliveryGate::stateLocked(DWORD jobID) const {
  const auto it = m_jobs.find(jobID);
  return it != m_jobs.end() ? it->second.state : JobState::HandedOut;
}

void SyCBDeliveryGate::stop(DWORD jobID) {
  CCoMutexLock lock(m_lock);
  advanceLocked(jobID, JobState::Stopped);
}

void SyCBDeliveryGate::cancel(DWORD jobID) {
  CCoMutexLock lock(m_lock);
  advanceLocked(jobID, JobState::Cancelled);
  m_jobs[jobID].byClient = true;
}

bool SyCBDeliveryGate::close(DWORD jobID, const CCoThreadJoin& join, DWORD ms) {
  {
    CCoMutexLock lock(m_lock);
    advanceLocked(jobID, JobState::Closed);
  }
  return awaitReturn(jobID, join, ms);
}

bool SyCBDeliveryGate::awaitReturn(DWORD jobID, const CCoThreadJoin& join, DWORD ms) {
  const bool inChain = calledFromThread();
  auto returned = std::make_shared<CCoHandle>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  {
    CCoMutexLock lock(m_lock);
    if (inChain || m_delivering.count(jobID) == 0) return true;
    if (returned->get() == nullptr) return false;
    m_closers.emplace_back(jobID, returned);
  }
  if (join.waitForEvent(returned->get(), ms)) return true;
  {
    CCoMutexLock lock(m_lock);
    std::erase_if(m_closers, [&](const auto& closer) { return closer.second == returned; });
  }
  TraceCtx ctx("sy_cb_delivery_gate.cpp", "SyCBDeliveryGate::close");
  traceAt(ctx, TRACE_ERROR, __LINE__, "delivery of job %u not returned within %u ms", jobID, ms);
  return false;
}

bool SyCBDeliveryGate::cancelByClient(DWORD jobID, const CCoThreadJoin& join, DWORD ms,
                                      const std::function<void()>& tell) {
  {
    CCoMutexLock lock(m_lock);
    Job& job = m_jobs[jobID];
    if (job.ended || job.state == JobState::Closed) return false;
    advanceLocked(jobID, JobState::Cancelled);
    job.byClient = true;
  }
  // A canceller that runs inside a delivery itself (its client's callback) may be what that other
  // delivery waits for: it waits the short bound only. One wait in all: the end's own notice, or
  // the one the thread tells when it made the end first, counts as under way from the move on.
  const ULONGLONG end = GetTickCount64() + (insideADelivery() ? std::min(ms, kNestedWaitMs) : ms);
  const auto left = [end] {
    const ULONGLONG now = GetTickCount64();
    return now < end ? static_cast<DWORD>(end - now) : 0;
  };
  // Past the bound the delivery still runs: a notice now would call the client beside it, and
  // before the values it is giving. The job's thread tells the end instead, once that delivery
  // has returned (its delete follows the cancel), and nothing of the job comes after that.
  if (!awaitReturn(jobID, join, left())) return true;
  if (endJob(jobID)) {
    tell();
    endTold(jobID);
  }
  static_cast<void>(close(jobID, join, left()));
  return true;
}

bool SyCBDeliveryGate::endJob(DWORD jobID) {
  CCoMutexLock lock(m_lock);
  Job& job = m_jobs[jobID];
  const bool ends = job.state < JobState::Ended;
  // The one move into "ended" happens once: a job that made it is at least ended.
  assert(!ends || !job.ended);
  advanceLocked(jobID, JobState::Ended);
  job.ended = true;
  if (ends) {
    // Its teller's notice counts as under way from now on: a close waits for it.
    job.teller = GetCurrentThreadId();
    m_delivering.insert(jobID);
  }
  return ends;
}

void SyCBDeliveryGate::endTold(DWORD jobID) {
  CCoMutexLock lock(m_lock);
  Job& job = m_jobs[jobID];
  assert(job.teller == GetCurrentThreadId());  // only the move's maker tells
  if (job.teller == 0) return;
  job.teller = 0;
  m_delivering.erase(m_delivering.find(jobID));
  releaseClosersLocked(jobID);
}

void SyCBDeliveryGate::moveJob(DWORD from, DWORD to) {
  CCoMutexLock lock(m_lock);
  if (from == to) return;
  const auto it = m_jobs.find(from);
  if (it == m_jobs.end()) return;
  const Job job = it->second;
  m_jobs.erase(it);
  m_jobs[to] = job;
}

bool SyCBDeliveryGate::hasEnded(DWORD jobID) const {
  CCoMutexLock lock(m_lock);
  const auto it = m_jobs.find(jobID);
  return it != m_jobs.end() && it->second.ended;
}

void SyCBDeliveryGate::releaseClosersLocked(DWORD jobID) {
  if (m_delivering.count(jobID) != 0) return;
  std::erase_if(m_closers, [&](const auto& closer) {
    if (closer.first != jobID) return false;
    SetEvent(closer.second->get());
    return true;
  });
}

SyCBDeliveryGate::Callback::Callback(SyCBDeliveryGate& gate, DWORD jobID, Kind kind) : m_gate(gate), m_jobID(jobID) {
  {
    CCoMutexLock lock(m_gate.m_lock);
    const JobState state = m_gate.stateLocked(jobID);
    const auto job = m_gate.m_jobs.find(jobID);
    // The maker of the end move tells its end even when a cancel has closed the job meanwhile:
    // that close waits for it.
    const bool teller = job != m_gate.m_jobs.end() && job->second.teller == GetCurrentThreadId();
    m_admitted = kind == Kind::notice ? state != JobState::Closed || teller : state == JobState::HandedOut;
    if (m_admitted) m_gate.m_delivering.insert(jobID);
  }
  if (m_admitted) ++t_deliveries;
}

SyCBDeliveryGate::Callback::~Callback() {
  if (!m_admitted) return;
  --t_deliveries;
  CCoMutexLock lock(m_gate.m_lock);
  m_gate.m_delivering.erase(m_gate.m_delivering.find(m_jobID));
  m_gate.releaseClosersLocked(m_jobID);
}

bool SyCBDeliveryGate::Callback::givenUp() const {
  CCoMutexLock lock(m_gate.m_lock);
  const auto it = m_gate.m_jobs.find(m_jobID);
  return it != m_gate.m_jobs.end() && it->second.byClient;
}
