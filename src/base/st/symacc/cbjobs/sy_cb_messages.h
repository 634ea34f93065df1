// The thread messages of a value job's callback thread (CSyCBThread) and their parameter
// records. wParam carries a heap record that the receiving thread owns and frees (1029 carries
// none); lParam is 0. A record whose post failed stays with the sender, which frees it:
// postRecord takes it as a unique_ptr and hands it over only when the post succeeded.
//
// Threads: records are made on any thread and belong to the callback thread once posted.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "base/st/symacc/cbjobs/sy_onl_addr_list.h"
#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "base/st/symacc/conv/sy_owned_variant.h"
#include "co/com/co_handle.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_thread.h"
#include "platform/types.h"
#include "platform/variant.h"

inline constexpr UINT WM_POSTVALUESMESSAGE = WM_USER + 1;
inline constexpr UINT WM_CB_RESERVED = WM_USER + 2;  // not a callback-thread message
inline constexpr UINT WM_INSERTJOBMESSAGE = WM_USER + 3;
inline constexpr UINT WM_DELETEJOBMESSAGE = WM_USER + 4;
inline constexpr UINT WM_DELETEALLJOBSMESSAGE = WM_USER + 5;
inline constexpr UINT WM_UPDATEJOBMESSAGE = WM_USER + 6;
inline constexpr UINT WM_POSTDECODEYDBMESSAGE = WM_USER + 7;
inline constexpr UINT WM_ONETIMEREADMESSAGE = WM_USER + 8;
inline constexpr UINT WM_STARTSERVICEMESSAGE = WM_USER + 9;

// A copy of src into to; false (to left empty) when it cannot be copied.
inline bool copyVariant(OwnedVariant& to, const VARIANT& src) {
  VariantClear(&to.get());
  return SUCCEEDED(VariantCopy(&to.get(), &src));
}

struct CAsyncCBValuesParams {
  DWORD jobID = 0;
  OwnedVariant values;
  OwnedVariant qualities;
  OwnedVariant clientHandles;
};

// The holder of a thread's decode callback, shared with the thread: emptied when it ends.
using SyDecodeHolder = std::shared_ptr<CCoIfHolder<IMC_YDBDecode>>;

struct CAsyncCBInsertJobParams {
  DWORD jobID = 0;
  SyDecodeList decode;
  SyOwnedJobEntry entry;
  BYTE driveParam = 0;
  // The collection job the job runs in (0: none) and its thread's decode callback.
  DWORD cj = 0;
  SyDecodeHolder cjDecode;
};

// Sets its event when it goes (the record of a handled delete, or one freed unhandled).
class SyDoneSignal {
 public:
  explicit SyDoneSignal(std::shared_ptr<CCoHandle> event) : m_event(std::move(event)) {}
  ~SyDoneSignal() {
    if (m_event) SetEvent(m_event->get());
  }
  SyDoneSignal(const SyDoneSignal&) = delete;
  SyDoneSignal& operator=(const SyDoneSignal&) = delete;

 private:
  std::shared_ptr<CCoHandle> m_event;
};

// The one owner of the lives of a callback thread's jobs, shared by the client entry and the
// thread so that either may go first. A job handed out to a client is in one state: handed out,
// cancelled by its client, or ended; it moves only forward, here, under one lock. Exactly one
// move into "ended" (endJob answering true) tells the client the end; a cancelled job gets no
// value delivery any more. The canceller also learns whether the thread is inside a client callback
// now: it must not wait for the thread then, since that callback may be the very caller, or
// wait for it.
class SyCBDeliveryGate {
 public:
  enum class JobState { HandedOut, Cancelled, Ended };

  // When the thread is inside a callback: the job moves to cancelled (no callback of it begins
  // from now on), and true (the canceller cannot wait for the thread's delete). Else false,
  // nothing changed: the canceller waits, and values on their way before the cancel still go
  // out meanwhile.
  bool cancelInCallback(DWORD jobID) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_inCallback == 0) return false;
    if (stateLocked(jobID) == JobState::HandedOut) m_states[jobID] = JobState::Cancelled;
    return true;
  }
  // The job ends, whoever ends it: true for the one move into "ended", after which its client
  // hears the end (an ended job: false, nothing told again). A cancelled job is still told: a
  // cancel that met the thread inside some callback did not wait, and may come from outside it.
  [[nodiscard]] bool endJob(DWORD jobID) {
    std::lock_guard<std::mutex> lock(m_lock);
    const JobState before = stateLocked(jobID);
    m_states[jobID] = JobState::Ended;
    return before != JobState::Ended;
  }
  // The job moves to another identifier (a description with another job ID).
  void moveJob(DWORD from, DWORD to) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (from == to) return;
    const JobState state = stateLocked(from);
    m_states.erase(from);
    if (state != JobState::HandedOut) m_states[to] = state;
  }
  // The thread has ended the job (its client hears of it from the thread): the bookkeeping no
  // longer holds it, also before the thread has finished telling.
  bool hasEnded(DWORD jobID) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return stateLocked(jobID) == JobState::Ended;
  }
  bool inCallback() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inCallback > 0;
  }

  // A client callback (nested ones count) for its whole call; a value delivery of a job no longer
  // handed out is not made (admitted() false), an end notice always is (its one move into
  // "ended" decided it).
  class Callback {
   public:
    static constexpr DWORD kNotice = 0;
    Callback(SyCBDeliveryGate& gate, DWORD jobID) : m_gate(gate) {
      std::lock_guard<std::mutex> lock(m_gate.m_lock);
      m_admitted = jobID == kNotice || m_gate.stateLocked(jobID) == JobState::HandedOut;
      if (m_admitted) ++m_gate.m_inCallback;
    }
    ~Callback() {
      if (!m_admitted) return;
      std::lock_guard<std::mutex> lock(m_gate.m_lock);
      --m_gate.m_inCallback;
    }
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    bool admitted() const { return m_admitted; }

   private:
    SyCBDeliveryGate& m_gate;
    bool m_admitted = false;
  };

 private:
  JobState stateLocked(DWORD jobID) const {
    const auto it = m_states.find(jobID);
    return it != m_states.end() ? it->second : JobState::HandedOut;
  }

  mutable std::mutex m_lock;
  std::map<DWORD, JobState> m_states;  // guarded by m_lock; a job not in it is handed out
  int m_inCallback = 0;                // guarded by m_lock
};

struct CAsyncCBDeleteJobParams {
  // The job leaves the thread only: whoever posted it cancels it at the back-end itself.
  static constexpr BYTE kLeaveBackEnd = 2;
  DWORD jobID = 0;
  BYTE cancel = 0;
  // The deleting caller's wait ends when the thread is past every message it was handling.
  std::unique_ptr<SyDoneSignal> done;
};

struct CAsyncCBUpdateJobParams {
  DWORD jobID = 0;
  SyOwnedJobEntry entry;
};

struct CAsyncCBDecodeYDBParams {
  DWORD jobID = 0;
  CCoIfHolderPtr<IUnknown> ydb;  // may hold nothing
};

struct CAsyncCBOneTimeParams {
  DWORD jobID = 0;
  SyDecodeList decode;
  SyOnlAddrList addresses;
  BYTE driveParam = 0;
};

struct CAsyncCBStartServiceParams {
  DWORD jobID = 0;
  DWORD cjID = 0;
  DWORD millisec = 0;
  DWORD flags = 0;
};

// Posts msg with the record to the thread; the record goes to the thread only when the post
// succeeded, else it is freed here. False when the thread is null or the post failed.
template <class Record>
bool postRecord(CCoThreadWindow* pThread, UINT msg, std::unique_ptr<Record> record) {
  if (pThread == nullptr) return false;
  if (!pThread->postThreadMessage(msg, reinterpret_cast<WPARAM>(record.get()), 0)) return false;
  (void)record.release();  // the thread owns it now
  return true;
}
