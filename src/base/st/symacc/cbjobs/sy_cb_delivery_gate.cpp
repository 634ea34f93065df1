#include "base/st/symacc/cbjobs/sy_cb_delivery_gate.h"

#include <algorithm>
#include <cassert>

#include "co/trace/trace.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/wintime.h"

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
  // Traced when it runs out; the end notice then waits no longer for the delivery.
  static_cast<void>(awaitReturn(jobID, join, ms));
  if (endJob(jobID)) tell();
  static_cast<void>(close(jobID, join, ms));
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
  return ends;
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
  CCoMutexLock lock(m_gate.m_lock);
  const JobState state = m_gate.stateLocked(jobID);
  m_admitted = kind == Kind::notice ? state != JobState::Closed : state == JobState::HandedOut;
  if (m_admitted) m_gate.m_delivering.insert(jobID);
}

SyCBDeliveryGate::Callback::~Callback() {
  if (!m_admitted) return;
  CCoMutexLock lock(m_gate.m_lock);
  m_gate.m_delivering.erase(m_gate.m_delivering.find(m_jobID));
  m_gate.releaseClosersLocked(m_jobID);
}

bool SyCBDeliveryGate::Callback::givenUp() const {
  CCoMutexLock lock(m_gate.m_lock);
  const auto it = m_gate.m_jobs.find(m_jobID);
  return it != m_gate.m_jobs.end() && it->second.byClient;
}
