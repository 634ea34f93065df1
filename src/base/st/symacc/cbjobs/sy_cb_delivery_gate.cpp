#include "base/st/symacc/cbjobs/sy_cb_delivery_gate.h"

#include <algorithm>

#include "co/trace/trace.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/wintime.h"

bool SyCBDeliveryGate::calledFromThread() const {
  const DWORD threadId = m_threadId;
  return threadId != 0 && (threadId == GetCurrentThreadId() || PlatformIsServingCallFrom(threadId));
}

void SyCBDeliveryGate::advanceLocked(DWORD jobID, JobState state) {
  Job& job = m_jobs[jobID];
  if (state > job.state) job.state = state;
}

SyCBDeliveryGate::JobState SyCBDeliveryGate::stateLocked(DWORD jobID) const {
  const auto it = m_jobs.find(jobID);
  return it != m_jobs.end() ? it->second.state : JobState::HandedOut;
}

void SyCBDeliveryGate::stop(DWORD jobID) {
  std::lock_guard<std::mutex> lock(m_lock);
  advanceLocked(jobID, JobState::Stopped);
}

void SyCBDeliveryGate::cancel(DWORD jobID) {
  std::lock_guard<std::mutex> lock(m_lock);
  advanceLocked(jobID, JobState::Cancelled);
  m_jobs[jobID].byClient = true;
}

bool SyCBDeliveryGate::close(DWORD jobID, const CCoThreadJoin& join, DWORD ms) {
  const bool inChain = calledFromThread();
  auto returned = std::make_shared<CCoHandle>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  {
    std::lock_guard<std::mutex> lock(m_lock);
    advanceLocked(jobID, JobState::Closed);
    if (inChain || m_delivering.count(jobID) == 0) return true;
    if (returned->get() == nullptr) return false;
    m_closers.emplace_back(jobID, returned);
  }
  if (join.waitForEvent(returned->get(), ms)) return true;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_closers, [&](const auto& closer) { return closer.second == returned; });
  }
  TraceCtx ctx("sy_cb_delivery_gate.cpp", "SyCBDeliveryGate::close");
  traceAt(ctx, TRACE_ERROR, __LINE__, "delivery of job %u not returned within %u ms", jobID, ms);
  return false;
}

bool SyCBDeliveryGate::endJob(DWORD jobID) {
  std::lock_guard<std::mutex> lock(m_lock);
  const bool ends = stateLocked(jobID) < JobState::Ended;
  advanceLocked(jobID, JobState::Ended);
  m_jobs[jobID].ended = true;
  return ends;
}

void SyCBDeliveryGate::moveJob(DWORD from, DWORD to) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (from == to) return;
  const auto it = m_jobs.find(from);
  if (it == m_jobs.end()) return;
  const Job job = it->second;
  m_jobs.erase(it);
  m_jobs[to] = job;
}

bool SyCBDeliveryGate::hasEnded(DWORD jobID) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find(jobID);
  return it != m_jobs.end() && it->second.ended;
}

bool SyCBDeliveryGate::closeByClient(DWORD jobID) {
  std::lock_guard<std::mutex> lock(m_lock);
  Job& job = m_jobs[jobID];
  if (job.ended || job.closed) return false;
  job.byClient = true;
  job.closed = true;
  advanceLocked(jobID, JobState::Closed);
  return true;
}

bool SyCBDeliveryGate::closedByClient(DWORD jobID) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find(jobID);
  return it != m_jobs.end() && it->second.closed;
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
  std::lock_guard<std::mutex> lock(m_gate.m_lock);
  const JobState state = m_gate.stateLocked(jobID);
  m_admitted = kind == Kind::notice ? state != JobState::Closed : state == JobState::HandedOut;
  if (m_admitted) m_gate.m_delivering.insert(jobID);
}

SyCBDeliveryGate::Callback::~Callback() {
  if (!m_admitted) return;
  std::lock_guard<std::mutex> lock(m_gate.m_lock);
  m_gate.m_delivering.erase(m_gate.m_delivering.find(m_jobID));
  m_gate.releaseClosersLocked(m_jobID);
}

bool SyCBDeliveryGate::Callback::givenUp() const {
  std::lock_guard<std::mutex> lock(m_gate.m_lock);
  const auto it = m_gate.m_jobs.find(m_jobID);
  return it != m_gate.m_jobs.end() && it->second.byClient;
}
