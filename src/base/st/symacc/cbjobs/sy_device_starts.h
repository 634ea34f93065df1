// The starts of a cyclic read in a collection job of its device, each made by the device's owner
// (SyDeviceJobs) as one change, so that no other change of the device's collection jobs comes
// between the server's plan and what it leaves to make:
//
// - SyCollectionStart: a read of the device back-end. The server names the collection job of the
//   period the read joins; one that no thread of the owner's serves (left by an earlier owner)
//   would never deliver, so it is removed and the server asked again, and the start fails while
//   one is still named. When the server says none fits, the start sets one up (its identifier,
//   its thread, its set-up at the server). Then the read starts in it; a collection job set up
//   for a start that failed is removed again.
// - SyDriveStart: a read of the drive back-end, which plans the read's collection job with the
//   server itself and says whether one is made for it (then started here with a thread of the
//   owner's) and whether it replaces another (whose thread ends).
//
// The read's job and its thread are the caller's (its instance's bookkeeping): a start that
// answers a failure, or that its caller no longer waited for, is removed by the caller through
// the same owner, after this change.
//
// Threads: made on the caller's thread, run on the owner's, read by the caller once the change ran.
#pragma once

#include <memory>

#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "hostif/symbol.h"
#include "hostif/ydb_decode.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

// What a start gets: the read's back-end (its request prepared), its period, high-priority flag
// and job, and the sinks of the job's thread (free-threaded) for the back-end.
struct SyReadStart {
  std::shared_ptr<OnlVarServices> backEnd;
  DWORD period = 0;
  DWORD highPrio = 0;
  DWORD jobID = 0;
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  // The answer: hr of a look-up the server failed or refused (nothing done), and result 0 or the code.
  HRESULT hr = S_OK;
  DWORD result = 0;
};

class SyCollectionStart {
 public:
  // The job kinds of a collection job's record, by the high-priority flag.
  static DWORD collectionKind(DWORD highPrio);
  explicit SyCollectionStart(SyReadStart start) : m_start(std::move(start)) {}
  void run(SyDeviceJobs::Jobs& jobs);
  const SyReadStart& answer() const { return m_start; }

 private:
  // The collection job the read joins (setUp: one set up for it); false when none (hr or result set).
  bool find(SyDeviceJobs::Jobs& jobs);
  bool setUp(SyDeviceJobs::Jobs& jobs);
  // A collection job's record: kind by the high-priority flag, state 1, the period.
  CJEntry record() const;

  SyReadStart m_start;
  DWORD m_cj = 0;
  bool m_setUp = false;
};

class SyDriveStart {
 public:
  explicit SyDriveStart(SyReadStart start) : m_start(std::move(start)) {}
  void run(SyDeviceJobs::Jobs& jobs);
  const SyReadStart& answer() const { return m_start; }

 private:
  // The collection job the drive back-end made for the read, started by its thread's sinks.
  void startCollectionJob(SyDeviceJobs::Jobs& jobs, DWORD cj, const CJEntry& record);

  SyReadStart m_start;
};
