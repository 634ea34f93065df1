#include "co/com/co_send_gate.h"

#include <algorithm>
#include <new>

#include "co/com/co_wait_budget.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/wintime.h"

void CCoSendGate::Pass::leave() {
  if (CCoSendGate* gate = std::exchange(m_gate, nullptr)) gate->left();
}

CCoSendGate::CCoSendGate() : m_idle(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}

CCoSendGate::Pass CCoSendGate::pass() {
  std::lock_guard lock(m_mutex);
  if (m_closed) return Pass(nullptr, false);
  try {
    m_sending.push_back(GetCurrentThreadId());
  } catch (const std::bad_alloc&) {
    return Pass(nullptr, false);  // a request that cannot be counted is not sent
  }
  if (m_sending.size() == 1 && m_idle) ResetEvent(m_idle.get());
  return Pass(this, true);
}

void CCoSendGate::left() {
  std::lock_guard lock(m_mutex);
  const auto own = std::find(m_sending.begin(), m_sending.end(), GetCurrentThreadId());
  if (own != m_sending.end()) m_sending.erase(own);
  if (m_sending.empty() && m_idle) SetEvent(m_idle.get());
}

bool CCoSendGate::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    if (m_sending.empty()) return true;
    // A request of the closing thread itself (a call made from inside it) ends only after the
    // close: waiting for it would only take the bound.
    if (std::find(m_sending.begin(), m_sending.end(), GetCurrentThreadId()) != m_sending.end()) return false;
  }
  if (!m_idle) return false;
  HANDLE idle = m_idle.get();
  DWORD index = 0;
  const CCoWaitBudget budget(kCloseWaitMs);
  return CoWaitForMultipleHandles(0, budget.remainingMs(), 1, &idle, &index) == S_OK;
}
