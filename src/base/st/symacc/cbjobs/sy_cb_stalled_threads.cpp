#include "base/st/symacc/cbjobs/sy_cb_stalled_threads.h"

#include <utility>

SyCBStalledThreads& SyCBStalledThreads::instance() {
  static SyCBStalledThreads* stalled = new SyCBStalledThreads;  // never destroyed: threads may outlive static destruction
  return *stalled;
}

void SyCBStalledThreads::add(std::shared_ptr<const CCoThreadJoin> join) {
  if (!join || join->ended()) return;
  SyCBStalledThreads& stalled = instance();
  std::lock_guard<std::mutex> lock(stalled.m_lock);
  stalled.m_threads.push_back(std::move(join));
}

bool SyCBStalledThreads::any() {
  SyCBStalledThreads& stalled = instance();
  std::lock_guard<std::mutex> lock(stalled.m_lock);
  std::erase_if(stalled.m_threads, [](const auto& join) { return join->ended(); });
  return !stalled.m_threads.empty();
}
