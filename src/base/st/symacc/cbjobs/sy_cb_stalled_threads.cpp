/*
 * Keeps one process-wide list of callback threads that outlived a bounded wait. Each query first
 * drops the threads that have got on and then answers whether one remains.
 */
#include "base/st/symacc/cbjobs/sy_cb_stalled_threads.h"

#include <utility>

#include "platform/sync.h"

SyCBStalledThreads& SyCBStalledThreads::instance() {
  static SyCBStalledThreads* stalled = new SyCBStalledThreads;  // never destroyed: threads may outlive static destruction
  return *stalled;
}

bool SyCBStalledThreads::Stalled::gotOn() const {
  // The zero timeout only polls the event, so any() can run this under the list's lock.
  return !join || join->ended() || (done && WaitForSingleObject(done->get(), 0) == WAIT_OBJECT_0);
}

void SyCBStalledThreads::add(std::shared_ptr<const CCoThreadJoin> join, std::shared_ptr<CCoHandle> done) {
  Stalled thread{std::move(join), std::move(done)};
  // A thread that got on just after its wait ran out is not listed.
  if (thread.gotOn()) return;
  SyCBStalledThreads& stalled = instance();
  std::lock_guard<std::mutex> lock(stalled.m_lock);
  stalled.m_threads.push_back(std::move(thread));
}

bool SyCBStalledThreads::any() {
  SyCBStalledThreads& stalled = instance();
  std::lock_guard<std::mutex> lock(stalled.m_lock);
  std::erase_if(stalled.m_threads, [](const Stalled& thread) { return thread.gotOn(); });
  return !stalled.m_threads.empty();
}
