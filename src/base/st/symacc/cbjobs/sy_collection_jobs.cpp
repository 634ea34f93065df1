/*
 * Keeps two maps under one lock: collection jobs owned by an instance, and drive collection jobs
 * whose threads are held here from the start. For the first, serve makes the record, join and
 * leave track the members, and the owner's end goes through adoptIfShared or drop. For the second,
 * enterDrive must precede holdDrive, which counts only entered jobs; updateDrive, endDrive and
 * leaveDrive then shrink, rename or end the record. Methods that end or update a thread change the
 * maps first, take the entry out or copy it, and post after unlocking.
 */
#include "base/st/symacc/cbjobs/sy_collection_jobs.h"

#include <cstring>
#include <vector>

#include "co/trace/trace.h"

namespace {

// The client jobs a collection job's description lists.
std::set<DWORD> clientJobsOf(const CJEntry& description) {
  std::set<DWORD> jobs;
  // Copied bytewise out of the raw entry, so the field's offset need not be aligned for a DWORD.
  // The set folds a job listed by several entries into one member.
  for (DWORD k = 0; k < description.rqCount && description.pRqEntries != nullptr; ++k) {
    DWORD job = 0;
    std::memcpy(&job, description.pRqEntries[k].bytes + CJ_RQ_CLIENT_JOB, sizeof job);
    jobs.insert(job);
  }
  return jobs;
}

}  // namespace

SyCollectionJobs& SyCollectionJobs::instance() {
  static SyCollectionJobs g_collectionJobs;
  return g_collectionJobs;
}

void SyCollectionJobs::serve(Scope scope, DWORD cj, Owner owner, SyDecodeHolder decode) {
  EntryPtr stale;  // of an earlier job of the identifier on a device at the same place: let go unlocked
  {
    std::lock_guard<std::mutex> lock(m_lock);
    Record& record = m_jobs[{scope, cj}];
    // Moved out before the assignment below, which would otherwise release the old entry under the
    // lock.
    stale = std::move(record.adopted);
    // Starts with no members, even when the identifier was known: a join made before this call is
    // lost.
    record = Record{owner, std::move(decode), {}, nullptr};
  }
}

void SyCollectionJobs::join(Scope scope, DWORD cj, Owner owner, DWORD job) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find({scope, cj});
  // Without a record the join is ignored; it never creates one.
  if (it != m_jobs.end()) it->second.members.insert({owner, job});
}

void SyCollectionJobs::leave(Scope scope, DWORD cj, Owner owner, DWORD job) {
  EntryPtr last;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_jobs.find({scope, cj});
    if (it == m_jobs.end()) return;
    it->second.members.erase({owner, job});
    // An unadopted record stays even when empty, since its owner still holds the thread and ends
    // it through drop.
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
  // The owner must match, because another instance may have served the same key since; its record
  // has to survive a late drop.
  if (it != m_jobs.end() && it->second.owner == owner && !it->second.adopted) m_jobs.erase(it);
}

bool SyCollectionJobs::adoptIfShared(Scope scope, DWORD cj, Owner owner, EntryPtr entry) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto it = m_jobs.find({scope, cj});
  if (it == m_jobs.end() || !entry) return false;
  Record& record = it->second;
  // The owner's own members go first, so only those of others decide. With members (A,1), (A,2),
  // (B,7) and owner A, (B,7) remains and the entry is adopted; without B the result is false and
  // the emptied record waits for drop.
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
  // Keys sort by scope first, so an identifier alone needs a full scan. A record not adopted
  // counts as served by its presence; an adopted one only while its thread is active.
  for (const auto& [key, record] : m_jobs)
    if (key.second == cj && (record.adopted ? record.adopted->isActive() : true)) return true;
  return false;
}

// ---- drive collection jobs

void SyCollectionJobs::enterDrive(Scope scope, DWORD job) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_driveReads.insert({scope, job});
}

void SyCollectionJobs::holdDrive(Scope scope, DWORD cj, EntryPtr entry, const CJEntry& description) {
  std::vector<std::pair<DWORD, EntryPtr>> emptied;
  EntryPtr stale;  // of an earlier job of the identifier: let go unlocked
  {
    std::lock_guard<std::mutex> lock(m_lock);
    std::set<DWORD> members = clientJobsOf(description);
    // A description may still list a job that has left its instance. Such a job would never leave
    // again, and its membership would keep the thread from ending.
    std::erase_if(members, [&](DWORD job) { return m_driveReads.count({scope, job}) == 0; });
    for (auto it = m_driveJobs.begin(); it != m_driveJobs.end();) {
      if (it->first.first != scope || it->first.second == cj) {
        ++it;
        continue;
      }
      // Example: 40 holds {1,2} and the description of 41 lists 1, 2 and 3, all entered. 40 is
      // emptied and ends, and 41 gets {1,2,3}. Had 40 also held 4, it would go on with {4}.
      for (const DWORD job : members) it->second.members.erase(job);
      if (!it->second.members.empty()) {
        ++it;
        continue;
      }
      emptied.emplace_back(it->first.second, std::move(it->second.entry));
      it = m_driveJobs.erase(it);
    }
    DriveRecord& record = m_driveJobs[{scope, cj}];
    stale = std::exchange(record.entry, std::move(entry));
    // May be empty when no listed job is held; the record then stays until a later sweep of the
    // scope, by leaveDrive or by holdDrive for another identifier, ends it.
    record.members = members;
  }
  for (const auto& [id, thread] : emptied) endDriveThread(thread, id, "its members went to another");
}

bool SyCollectionJobs::updateDrive(Scope scope, DWORD cj, const CJEntry& description) {
  EntryPtr entry;
  bool goesOn = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_driveJobs.find({scope, cj});
    if (it == m_driveJobs.end()) return false;
    const std::set<DWORD> listed = clientJobsOf(description);
    // Only takes members away: {1,2,3} against a list of 2, 3, 4 leaves {2,3}. Job 4 is not added
    // here.
    std::erase_if(it->second.members, [&](DWORD job) { return listed.count(job) == 0; });
    goesOn = !it->second.members.empty();
    if (!goesOn) {
      entry = std::move(it->second.entry);
      m_driveJobs.erase(it);
    } else {
      // A shared copy keeps the entry alive for the post below, even if another thread erases the
      // record after the unlock.
      entry = it->second.entry;
      if (description.jobId != cj) {
        // Changes the key in place, say from 40 to 41, so entry and members move along untouched.
        auto node = m_driveJobs.extract(it);
        node.key() = {scope, description.jobId};
        m_driveJobs.insert(std::move(node));
      }
    }
  }
  if (!goesOn) {
    endDriveThread(entry, cj, "its last member left");
    return true;
  }
  // Posted under the old identifier, though the map may already use the new one. A failed post is
  // only traced: true means that a record was held.
  if (!entry->postUpdateJob(cj, description)) {
    TraceCtx ctx("sy_collection_jobs.cpp", "SyCollectionJobs::updateDrive");
    traceAt(ctx, TRACE_WARNING, __LINE__, "thread of collection job %u not reached", cj);
  }
  return true;
}

bool SyCollectionJobs::endDrive(Scope scope, DWORD cj) {
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_driveJobs.find({scope, cj});
    if (it == m_driveJobs.end()) return false;
    entry = std::move(it->second.entry);
    // The members stay in m_driveReads, as their instances still hold them; leaveDrive takes each
    // out.
    m_driveJobs.erase(it);
  }
  endDriveThread(entry, cj, "removed at the server");
  return true;
}

void SyCollectionJobs::leaveDrive(Scope scope, DWORD job) {
  std::vector<std::pair<DWORD, EntryPtr>> emptied;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Under the same lock as the sweep, so a holdDrive that comes later with a description still
    // listing the job cannot make it a member again.
    m_driveReads.erase({scope, job});
    for (auto it = m_driveJobs.begin(); it != m_driveJobs.end();) {
      if (it->first.first != scope) {
        ++it;
        continue;
      }
      it->second.members.erase(job);
      // Tested for every record of the scope, whether or not the job was in it, so one left
      // without members earlier ends here too.
      if (!it->second.members.empty()) {
        ++it;
        continue;
      }
      emptied.emplace_back(it->first.second, std::move(it->second.entry));
      it = m_driveJobs.erase(it);
    }
  }
  for (const auto& [cj, thread] : emptied) endDriveThread(thread, cj, "its last member left");
}

bool SyCollectionJobs::holdsDrive(Scope scope, DWORD cj) const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_driveJobs.count({scope, cj}) != 0;
}

void SyCollectionJobs::endDriveThread(const EntryPtr& entry, DWORD cj, const char* why) {
  TraceCtx ctx("sy_collection_jobs.cpp", "SyCollectionJobs::endDriveThread");
  traceAt(ctx, TRACE_NOTE, __LINE__, "drive collection job %u ends: %s", cj, why);
  if (!entry || !entry->postDeleteJob(cj, 0))
    traceAt(ctx, TRACE_WARNING, __LINE__, "thread of collection job %u not reached", cj);
}
