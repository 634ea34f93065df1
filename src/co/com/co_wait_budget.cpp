/*
 * Keeps a thread-local stack of budgets: the constructor pushes and the destructor pops, so
 * budgets must be destroyed in reverse order of construction.
 */
#include "co/com/co_wait_budget.h"

#include <utility>

#include "platform/wintime.h"

namespace {
thread_local CCoWaitBudget* t_innermost = nullptr;
}  // namespace

CCoWaitBudget::CCoWaitBudget(DWORD boundMs) : m_outer(std::exchange(t_innermost, this)) {
  m_end = GetTickCount64() + boundMs;
  // With 200 ms left in the enclosing budget, a request for 500 ms ends after 200 ms.
  if (m_outer != nullptr && m_outer->m_end < m_end) {
    m_end = m_outer->m_end;
    m_shortened = true;
  }
}

CCoWaitBudget::~CCoWaitBudget() { t_innermost = m_outer; }

DWORD CCoWaitBudget::remainingMs() const {
  const ULONGLONG now = GetTickCount64();
  return now < m_end ? static_cast<DWORD>(m_end - now) : 0;
}
