#include "base/st/symacc/cbjobs/sy_collection_jobs.h"

#include "co/trace/trace.h"

SyCollectionJobs& SyCollectionJobs::instance() {
  static SyCollectionJobs g_collectionJobs;
  return g_collectionJobs;
}

void SyCollectionJobs::serve(Scope scope, DWORD cj, Owner owner, SyDecodeHolder decode) {
  EntryPtr stale;  // of an earlier job of the identifier on a device at the same place: let go unlocked
  {
    std::lock_guard<std::mutex> lock(m_lock);
    Record& record = m_jobs[{scope, cj}];
    stale = std::move(record.adopted);
    record = Record{owner, std::move(decode), {}, nullptr};
  }
}

void SyCollectionJobs::join(Scope scope, DWORD cj, Owner owner, DWORD job) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find({scope, cj});
  if (it != m_jobs.end()) it->second.members.insert({owner, job});
}

void SyCollectionJobs::leave(Scope scope, DWORD cj, Owner owner, DWORD job) {
  EntryPtr last;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_jobs.find({scope, cj});
    if (it == m_jobs.end()) return;
    it->second.members.erase({owner, job});
    if (!it->second.members.empty() || !it->second.adopted) return;
    last = std::move(it->second.adopted);
    m_jobs.erase(it);
  }
  // Its last member is gone: the thread removes it at the server (a removal the member's left
  // to do) and ends.
  TraceCtx ctx("sy_collection_jobs.cpp", "SyCollectionJobs::leave");
  traceAt(ctx, TRACE_NOTE, __LINE__, "collection job %u ends with its last member %u", cj, job);
  if (!last->postDeleteJob(cj, 0))
    traceAt(ctx, TRACE_WARNING, __LINE__, "thread of collection job %u not reached", cj);
}

void SyCollectionJobs::drop(Scope scope, DWORD cj, Owner owner) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find({scope, cj});
  if (it != m_jobs.end() && it->second.owner == owner && !it->second.adopted) m_jobs.erase(it);
}

bool SyCollectionJobs::adoptIfShared(Scope scope, DWORD cj, Owner owner, EntryPtr entry) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find({scope, cj});
  if (it == m_jobs.end() || !entry) return false;
  Record& record = it->second;
  std::erase_if(record.members, [owner](const auto& member) { return member.first == owner; });
  if (record.members.empty()) return false;
  record.adopted = std::move(entry);
  record.owner = nullptr;
  return true;
}

SyDecodeHolder SyCollectionJobs::decodeOf(Scope scope, DWORD cj) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find({scope, cj});
  return it != m_jobs.end() ? it->second.decode : nullptr;
}

SyCollectionJobs::EntryPtr SyCollectionJobs::adopted(Scope scope, DWORD cj) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find({scope, cj});
  return it != m_jobs.end() ? it->second.adopted : nullptr;
}

bool SyCollectionJobs::served(DWORD cj) const {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& [key, record] : m_jobs)
    if (key.second == cj && (record.adopted ? record.adopted->isActive() : true)) return true;
  return false;
}
