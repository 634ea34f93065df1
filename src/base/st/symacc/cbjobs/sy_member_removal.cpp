/*
 * Passes the outcome between threads by copy under the lock; reading it leaves it in place.
 */
#include "base/st/symacc/cbjobs/sy_member_removal.h"

#include <utility>

void SyMemberRemoval::finish(Outcome outcome) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_outcome = std::move(outcome);
}

std::optional<SyMemberRemoval::Outcome> SyMemberRemoval::outcome() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_outcome;
}
