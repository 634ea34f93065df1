// SyCBClientEntry: the owner's side of one callback thread (CSyCBThread): a callback handler's
// for a client's jobs, the device's owner's (SyDeviceJobs) for a collection job's own thread.
// Every action on a job becomes a message posted through the entry, under the lock block it
// shares with its thread; the record goes to the thread only when the post succeeded and is freed
// here otherwise. The entry's destructor asks a still linked thread to delete all its jobs, which
// ends it; it does not join the thread: its owner takes the join first (takeThreadJoin) and
// waits for it only outside the thread's call chain (SyCBDeliveryGate::calledFromThread), so a
// call from inside a callback never waits for the thread the callback runs on.
//
// Threads: the owners' operations make, use and drop entries (from any thread, each holding the
// entry it works on); the thread clears the active flag (setInactive) under the shared lock
// when its last job is gone.
#pragma once

#include <atomic>
#include <memory>

#include "base/st/symacc/cbjobs/sy_cb_delivery_gate.h"
#include "base/st/symacc/cbjobs/sy_cb_messages.h"
#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_thread.h"
#include "hostif/context.h"
#include "hostif/ident.h"
#include "hostif/symbol.h"
#include "platform/com_ptr.h"

class CSyCBThread;
class SyDeviceJobs;

// What a new callback thread gets: its client (null: none, as for a collection job's thread), the
// host context and identity its decodings use (null: none), the device (its online interface;
// null: none) and the owner of the device's collection jobs (null: none), which the thread tells
// of a collection job a reply ended with its job, and which it keeps while it runs.
struct SyCBThreadSetup {
  // The drive-parameter flag of a job of the drive back-end.
  static constexpr BYTE kDriveJob = 1;
  IUnknown* client = nullptr;
  IMC_Context* context = nullptr;
  IMC_Ident* ident = nullptr;
  IUnknown* online = nullptr;
  std::shared_ptr<SyDeviceJobs> device;
};

class SyCBClientEntry : public CCoThreadClient {
 public:
  SyCBClientEntry() = default;
  ~SyCBClientEntry() override;

  // A started callback thread linked to a new entry; null (nothing left behind) on failure.
  static std::shared_ptr<SyCBClientEntry> startThread(const SyCBThreadSetup& setup);

  // 1025: values of job jobID (the client handle is the job ID).
  bool onDataChanged(DWORD jobID, const VARIANT& values, const VARIANT& qualities);
  // 1027: the decode list goes to the thread with the record (or with it when the post fails).
  bool postInsertJob(DWORD jobID, SyDecodeList decode, const CJEntry& entry, BYTE driveParam);
  // 1032
  bool postOneTimeRead(DWORD jobID, SyDecodeList decode, SyOnlAddrList addresses, BYTE driveParam);
  // 1030: the record gets its own copy of the entry's request entries.
  bool postUpdateJob(DWORD jobID, const CJEntry& entry);
  // 1028
  bool postDeleteJob(DWORD jobID);
  // 1028, a delete the caller waits for: no value of the job begins from now on, and a delivery of
  // it that the client's apartment puts off is given up. Unless the caller is in the thread's call
  // chain (the thread or a call it waits for), waits until the thread is done with the delete (or
  // has ended), at most kDeleteWaitMs, serving the thread's calls; short of that (a thread busy
  // with its client, or the caller in its chain) the job is closed for its client (gate). Either
  // way no callback of the job comes after the return. False when the post failed.
  bool deleteJobAndWait(DWORD jobID);
  // A client's cancel: no value of the job begins from now on, a delivery of it already under way
  // is waited for (not by a caller in the thread's call chain, which it may be), and the job's
  // one move into "ended" is made here: a cyclic job's client hears its end (values empty,
  // quality 28) on the caller's thread now, before the return, and nothing of the job after it.
  // The thread's delete comes after and tells nothing. False, and nothing done, when the job has
  // ended for its client already (its thread ended it, or a cancel did).
  [[nodiscard]] bool endForClient(DWORD jobID, bool cyclic);
  // The job of a start that failed, which its client was never handed: closed (nothing of it
  // reaches the client from now on, not even an end notice, once a delivery under way has
  // returned), then 1028. False when the post failed.
  bool dropForClient(DWORD jobID);
  // 1028 for an end nobody waits for (the end of all jobs): the thread tells the client the end;
  // a caller in the thread's call chain stops the job's values first, as the thread gets to the
  // delete only once it has returned. False when the post failed.
  bool postEndJob(DWORD jobID);
  // 1028, the end of a job after its last values (a one-time read's one delivery), posted to the
  // thread before: no cancel, so those values still reach the client (the delete comes after
  // them). Waits for the delete as deleteJobAndWait does; past the bound the thread gets on by
  // itself, values first. False when the post failed.
  [[nodiscard]] bool endJobAfterValues(DWORD jobID);
  static constexpr DWORD kDeleteWaitMs = 500;
  // The bound of a close's wait for a delivery to the client already under way (the client's
  // own callback, not a server).
  static constexpr DWORD kDeliveryWaitMs = 10000;
  // 1029
  bool postDeleteAllJobs();

  // The thread's sink interfaces, null when the thread is gone.
  CComPtr<IMC_YDBDecode> getYDBDecode();
  CComPtr<IReadVarAsyncCallback> getReadVarCallback();
  // The shared holder of the thread's IMC_YDBDecode (null when the thread is gone).
  SyDecodeHolder getYDBDecodeHolder();
  // The active flag is set and the linked thread runs.
  bool isActive();
  void setInactive() { m_active = false; }
  // The holder of the thread's client callback (null for a thread without one), from its start on.
  const std::shared_ptr<CCoIfHolder<IUnknown>>& clientHolder() const { return m_client; }
  // Shared with the thread (set up before its start).
  const std::shared_ptr<SyCBDeliveryGate>& gate() const { return m_gate; }
  // Takes over the join the start kept (right after the start, before the entry is shared).
  void adoptThreadJoin() { m_threadJoin = std::make_shared<const CCoThreadJoin>(takeThreadJoin()); }
  // The thread's join, shared with the owner that waits for the thread's end.
  const std::shared_ptr<const CCoThreadJoin>& threadJoin() const { return m_threadJoin; }

 private:
  template <class Record>
  bool post(UINT msg, std::unique_ptr<Record> record);
  // 1028 whose handling sets done, which stays null when no wait is due (the caller is in the
  // thread's call chain). False when the post failed.
  bool postDeleteSignalled(DWORD jobID, std::shared_ptr<CCoHandle>& done);
  // The bounded wait for a delete posted (done null: none due); false when it ran out or was not made.
  bool awaitDelete(DWORD jobID, const std::shared_ptr<CCoHandle>& done);
  // At most ms, serving the thread's calls; false (traced) when it ran out.
  bool waitForDelete(DWORD jobID, const CCoHandle& done, DWORD ms) const;
  // The linked callback thread, for a caller that holds the shared lock.
  CSyCBThread* linkedThread();

  std::atomic<bool> m_active{true};
  std::shared_ptr<SyCBDeliveryGate> m_gate = std::make_shared<SyCBDeliveryGate>();
  std::shared_ptr<const CCoThreadJoin> m_threadJoin = std::make_shared<const CCoThreadJoin>();
  std::shared_ptr<CCoIfHolder<IUnknown>> m_client;
};
