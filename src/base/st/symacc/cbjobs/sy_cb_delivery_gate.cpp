#include "base/st/symacc/cbjobs/sy_cb_delivery_gate.h"

#include <algorithm>

#include "co/trace/trace.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"

bool SyCBDeliveryGate::calledFromThread() const {
  const DWORD threadId = m_threadId;
  return threadId != 0 && (threadId == GetCurrentThreadId() || PlatformIsServingCallFrom(threadId));
}

void SyCBDeliveryGate::stop(DWORD jobID) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_stopped.insert(jobID);
}

void SyCBDeliveryGate::cancel(DWORD jobID) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_stopped.insert(jobID);
  m_cancelled.insert(jobID);
}

bool SyCBDeliveryGate::close(DWORD jobID, const CCoThreadJoin& join, DWORD ms) {
  const bool inChain = calledFromThread();
  auto returned = std::make_shared<CCoHandle>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed.insert(jobID);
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

void SyCBDeliveryGate::forget(DWORD jobID) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_stopped.erase(jobID);
  m_cancelled.erase(jobID);
  m_closed.erase(jobID);
}

void SyCBDeliveryGate::ended(DWORD jobID) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ended.insert(jobID);
}

bool SyCBDeliveryGate::hasEnded(DWORD jobID) const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ended.count(jobID) != 0;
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
  m_admitted = m_gate.m_closed.count(jobID) == 0 && (kind == Kind::notice || m_gate.m_stopped.count(jobID) == 0);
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
  return m_gate.m_cancelled.count(m_jobID) != 0;
}
