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

 private:
  struct Record {
    Owner owner = nullptr;
    SyDecodeHolder decode;
    std::set<std::pair<Owner, DWORD>> members;
    EntryPtr adopted;  // set once its owner's jobs ended while it carried others' members
  };
  using Key = std::pair<Scope, DWORD>;

  mutable std::mutex m_lock;
  std::map<Key, Record> m_jobs;  // guarded by m_lock
};
