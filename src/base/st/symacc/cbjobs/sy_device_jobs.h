// SyDeviceJobs: the collection jobs of one device and their one owner. A device's
// collection-job server numbers its jobs for that device, merges the cyclic reads of a period
// into collection jobs and plans every change of them; the component runs each collection job's
// callback thread and makes the changes the server plans. All of that is made here, one change at
// a time in the order posted, on the owner's own thread: a read joining a collection job (one set
// up for it when the server says so), a member's removal and what the server's answer leaves (the
// collection job removed, updated, or replaced by one of a new identifier), a collection job a
// reply ended, and a removal the server put off, made again. Nothing else asks the server to
// change a collection job, and nothing about one is judged across devices.
//
// The owner holds the collection jobs' threads (no instance does) and ends one once the server
// has removed its job, whichever read was last. An instance owns its member jobs (its callback
// handler, SyCallbackHandler) and posts every change of them at the server here.
//
// Waits: a caller posts a change and waits for it within its bound, serving the owner thread's
// calls into its apartment meanwhile. The wait also ends as soon as the owner has been held in
// one change for kSilentMs (its server does not answer), and while that lasts no later wait waits
// at all: the changes stay queued and are made once the server answers. A change holds what it
// uses; it never waits for a callback thread (it posts to them).
//
// A removal the server puts off ("retry later") is made again every kRemovalRetryMs for
// kRemovalRetryBoundMs, and after that at every later change posted here (a start, an end, a
// reply's notice), until the server takes it; the job stays at the server meanwhile.
//
// A device is its online interface's COM identity. The owner holds a counted reference to it, so
// the identity stays unique while the owner lives; which owner a device has (a directory of weak
// references) is the only thing known across devices. The handles (SyDeviceJobs) count their
// holders: callback handlers with online jobs and callback threads that may post removals. Once
// none is left the owner makes the removals still put off within one more bound, ends the threads
// of collection jobs the server never removed (traced) and its thread ends by itself.
//
// Threads: any thread posts and waits. What the owner holds is its thread's alone (Jobs).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/st/symacc/cbjobs/sy_cb_client_entry.h"
#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "co/trace/trace.h"
#include "hostif/symbol.h"
#include "hostif/ydb_decode.h"
#include "platform/com_ptr.h"
#include "platform/types.h"
#include "platform/unknown.h"

// The server's answer to the removal of one job (a member of a collection job, or one of its own).
struct SyRemovalAnswer {
  HRESULT hr = S_OK;
  DWORD result = 0;     // 0, or the back-end's result word
  bool putOff = false;  // the server put it off: made again later
};

class SyDeviceJobs {
 public:
  // One change held this long: the owner's server is taken as silent.
  static constexpr DWORD kSilentMs = 250;
  // A start in a collection job waits this long for the owner (less while its server is silent):
  // the owner makes the starts of every instance on the device one at a time.
  static constexpr DWORD kStartWaitMs = 1000;
  static constexpr DWORD kRemovalRetryMs = 50;
  static constexpr DWORD kRemovalRetryBoundMs = 5000;

  class Jobs;
  using Change = std::function<void(Jobs&)>;

  // The owner of the device whose online interface is pOnline (any interface of it), made on first
  // use; null for null or when its thread cannot be started.
  static std::shared_ptr<SyDeviceJobs> of(IUnknown* pOnline);

  ~SyDeviceJobs();
  SyDeviceJobs(const SyDeviceJobs&) = delete;
  SyDeviceJobs& operator=(const SyDeviceJobs&) = delete;

  // Posts change: it runs on the owner's thread after every change posted before it.
  void post(Change change);
  // Posts change and waits for it at most ms (see Waits above); true when it has run. Past that
  // it still runs later, unless skipIfLate: a change that has not begun by then does not run.
  [[nodiscard]] bool submit(Change change, DWORD ms, bool skipIfLate = false);
  // The owner is held in one change at a silent server now.
  [[nodiscard]] bool silent() const;
  // The device, as a key only (never followed).
  const void* key() const;
  // --- inspection (tests) ---
  // The collection jobs whose threads the owner holds, and the removals put off, after every
  // change posted before.
  [[nodiscard]] std::vector<DWORD> collectionJobs();
  [[nodiscard]] size_t putOffCount();
  // The state word of the description collection job cj's thread was given last (0xFFFF: none held).
  [[nodiscard]] WORD describedState(DWORD cj);

  // The bound of every later wait for the server to be taken as silent, and of the retries of a
  // removal put off (tests).
  static void setBoundsForTests(DWORD silentMs, DWORD retryBoundMs);

  struct Owner;

 private:
  explicit SyDeviceJobs(std::shared_ptr<Owner> owner) : m_owner(std::move(owner)) {}
  std::shared_ptr<Owner> m_owner;
};

// What the owner holds, and the changes it makes: only on the owner's thread (a change's
// argument), never stored by a caller. A collection job is known by its kind and identifier: the
// server numbers the collection jobs it runs, the drive numbers the drive's (drive), and one of
// each may have the same number.
class SyDeviceJobs::Jobs {
 public:
  // A back-end on the device for one change (null without a factory or an online interface).
  [[nodiscard]] OnlVarServicesPtr backEnd(bool drive);
  // The device's online interface on the owner's thread, for a change that makes a back-end of
  // its own kind.
  [[nodiscard]] CComPtr<IUnknown> online();

  // A thread serves collection job cj (a running thread of the owner's).
  [[nodiscard]] bool served(DWORD cj, bool drive = false);
  // The sinks of a collection job's thread, for the server and the back-end.
  struct Sinks {
    CComPtr<IMC_YDBDecode> decode;
    CComPtr<IReadVarAsyncCallback> callback;
  };
  // A thread of its own for collection job cj, serving it by record (its description); false
  // (nothing made) when it cannot be started.
  [[nodiscard]] bool setUp(DWORD cj, const CJEntry& record, bool drive, Sinks& sinks);
  // The collection job is gone at the server and on the device: its thread lets it go and ends.
  void end(DWORD cj, bool drive, const char* why);
  // The collection job's thread takes the description, which may name a new identifier (a
  // replacement): it is known by that one from now on. False when no thread of it is held.
  bool update(DWORD cj, bool drive, const CJEntry& description);
  // The collection job stopped at the device and removed at the server with record (its kind and
  // runtime job), then ended here. onl (null: one of the owner's) asks the server.
  void removeCollectionJob(DWORD cj, bool drive, const CJEntry& record, OnlVarServices* onl = nullptr);
  // The same with the description its thread was given last; false (nothing done) when no
  // thread of it is held.
  bool removeCollectionJob(DWORD cj, bool drive);
  // Member jobID's removal at the server (drive: the drive back-end's) and what the answer leaves:
  // its collection job removed or updated or replaced. One the server puts off is kept and made
  // again (answer.putOff). onl (null: one of the owner's) is the back-end of the instance that
  // cancels, which asks the server.
  void removeMember(DWORD jobID, bool drive, SyRemovalAnswer& answer, std::shared_ptr<OnlVarServices> onl = nullptr);
  // What the server's answer to a member's removal leaves (drive: by the drive back-end, which
  // stopped a removed collection job on the drive itself): its collection job removed (action
  // 0x20, stopped at the device here unless drive) or given the description (0x80).
  void applyRemoval(const OnlCancelResult& cancel, const CJEntry& description, bool drive, OnlVarServices& backEnd);
  // A removal the server put off, made again (again answers true while it is still put off) as
  // removeMember's are; jobID names it in traces.
  using Again = std::function<bool(Jobs&)>;
  void keepPutOff(DWORD jobID, Again again);

  // --- inspection (tests) ---
  [[nodiscard]] std::vector<DWORD> collectionJobs();
  [[nodiscard]] size_t putOffCount() const { return m_putOff.size(); }
  // The state word (the count of jobs) of the description cj's thread was given last; false when
  // no thread of it is held.
  [[nodiscard]] bool describedState(DWORD cj, bool drive, WORD& state);

 private:
  friend struct SyDeviceJobs::Owner;
  using Key = std::pair<bool, DWORD>;  // (drive, identifier)
  struct CollectionJob {
    std::shared_ptr<SyCBClientEntry> thread;
    std::shared_ptr<SyOwnedJobEntry> record;  // the description its thread was given last
  };
  struct PutOff {
    DWORD jobID = 0;
    Again again;
    ULONGLONG since = 0;    // its first refusal
    ULONGLONG lastTry = 0;  // its latest
  };

  explicit Jobs(SyDeviceJobs::Owner& owner) : m_owner(owner) {}
  // Threads that ended by themselves (a reply ended their collection job) are forgotten.
  void forgetEnded();
  // The removal of member jobID once: true when the server put it off.
  bool tryRemoveMember(DWORD jobID, bool drive, SyRemovalAnswer& answer, std::shared_ptr<OnlVarServices> onl);
  // The removals put off, made again: true when one is still put off.
  bool retryPutOff();
  // Milliseconds until the next retry of a removal put off; INFINITE when none is due.
  DWORD nextRetryMs() const;
  // The owner closes (no handle left): the removals put off made again within one more bound,
  // then every collection job left removed at the server and its thread ended. False when a
  // handle came back meanwhile (nothing more is done then).
  [[nodiscard]] bool close();

  SyDeviceJobs::Owner& m_owner;
  std::map<Key, CollectionJob> m_jobs;
  std::vector<PutOff> m_putOff;
};
