// SyCollectionJobs: the collection jobs of the process that a callback thread serves, and which
// instance's reads each one carries. Instances on one device share the server's collection jobs:
// the thread of one belongs to the instance whose read set it up (its callback handler) and
// serves every instance's reads in it. The end of that instance's jobs (a shut-down, going
// offline, its release) does not end such a collection job while it carries other instances'
// reads: it goes on, served by its thread, which this registry then holds (adopt), and is
// removed only with its last member.
//
// A collection job is known by the device scope (the online interface its handler gives its
// threads) and its identifier. A start asks whether any thread serves a collection job of the
// identifier (served): one none serves is an orphan, which it does not join.
//
// Drive collection jobs (the drive back-end's) are held here from their start on: the server
// replans their members at any instance's start or removal of a drive read of the period, and a
// removal that leaves the collection job going on replaces it by one of a new identifier, so no
// instance owns their thread. Whoever removes a member tells the collection job's thread here
// what the server planned: the replacement's description (updateDrive) or its end (endDrive).
// The thread also ends once its last member has left (leaveDrive: a member leaves as its job
// leaves its instance's bookkeeping, before or after the server's removal). Only jobs that an
// instance holds (enterDrive) count as members.
//
// Threads: any thread; one lock, never held across a call out (a post to a thread only).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_client_entry.h"
#include "base/st/symacc/cbjobs/sy_cb_messages.h"

class SyCollectionJobs {
 public:
  using Owner = const void*;  // the callback handler of an instance
  using Scope = const void*;  // the online interface of the device
  using EntryPtr = std::shared_ptr<SyCBClientEntry>;

  static SyCollectionJobs& instance();

  // The thread of collection job cj, held by owner, serves it; decode is its sink's holder.
  void serve(Scope scope, DWORD cj, Owner owner, SyDecodeHolder decode);
  // Member job of owner runs in cj, and has left it (its job left the owner).
  void join(Scope scope, DWORD cj, Owner owner, DWORD job);
  void leave(Scope scope, DWORD cj, Owner owner, DWORD job);
  // The collection job left its owner's bookkeeping (not adopted): nothing serves it any more.
  void drop(Scope scope, DWORD cj, Owner owner);
  // When cj carries members of other owners than owner: the entry of its thread is held here from
  // now on and true (the thread goes on for them; the last member's leave ends it). Else false.
  bool adoptIfShared(Scope scope, DWORD cj, Owner owner, EntryPtr entry);
  // The sink holder of cj's thread; null when none serves it.
  SyDecodeHolder decodeOf(Scope scope, DWORD cj) const;
  // The entry of an adopted cj (null when it is not adopted).
  EntryPtr adopted(Scope scope, DWORD cj) const;
  // Whether a thread serves a collection job of identifier cj on any device.
  bool served(DWORD cj) const;

  // ---- drive collection jobs
  // Client job `job` of a drive read is held by its instance.
  void enterDrive(Scope scope, DWORD job);
  // The thread of drive collection job cj (entry) is held here; its members are the held client
  // jobs of its description, which leave any other drive collection job of the device (a job runs
  // in one; a new one takes over the members of the one it replaces, which then ends).
  void holdDrive(Scope scope, DWORD cj, EntryPtr entry, const CJEntry& description);
  // The thread of cj takes the description, which may name a new identifier (a replacement): it
  // is known by that one from now on, its members those of the description that have not left.
  // False when none is held for cj.
  bool updateDrive(Scope scope, DWORD cj, const CJEntry& description);
  // The server removed cj: its thread ends (cancelling it on the drive, where it went already).
  // False when none is held for cj.
  bool endDrive(Scope scope, DWORD cj);
  // Client job `job` left its instance: it leaves the drive collection job it ran in, which ends
  // when none is left, as does any other of the device without members.
  void leaveDrive(Scope scope, DWORD job);
  // --- inspection ---
  bool holdsDrive(Scope scope, DWORD cj) const;

 private:
  struct Record {
    Owner owner = nullptr;
    SyDecodeHolder decode;
    std::set<std::pair<Owner, DWORD>> members;
    EntryPtr adopted;  // set once its owner's jobs ended while it carried others' members
  };
  using Key = std::pair<Scope, DWORD>;
  struct DriveRecord {
    EntryPtr entry;
    std::set<DWORD> members;
  };
  // Its thread ends: asked to delete cj (the record has left the map; called unlocked).
  static void endDriveThread(const EntryPtr& entry, DWORD cj, const char* why);

  mutable std::mutex m_lock;
  std::map<Key, Record> m_jobs;            // guarded by m_lock
  std::map<Key, DriveRecord> m_driveJobs;  // guarded by m_lock
  std::set<Key> m_driveReads;              // guarded by m_lock: (scope, client job) held
};
