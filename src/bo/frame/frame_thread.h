// The worker-job object of an instance as the frame starts its jobs: CBOFrameThread starts
// download, upload, update, check, build, clean and online copy on a worker thread of its own;
// CBOThread adds the export and import of online data and knows its instance. A starter that answers 0 has taken the
// caller's progress callback over and reports the end itself (processFinished).
//
// The jobs themselves belong to the component's worker-job library above the frame; until it
// supplies them every starter answers kJobNotStarted and takes nothing over.
//
// Threads: starters run on the caller's thread; jobs on their own.
#pragma once

#include "base/str/string.h"
#include "co/cbthread/co_cbthread.h"
#include "hostif/process_progress.h"
#include "platform/types.h"

class CBOFrameInst;

class CBOFrameThread {
 public:
  // The answer of a starter that could not start its job.
  static constexpr DWORD kJobNotStarted = 0xFFFF;
  // The answer of download and upload when the instance has no frame interface.
  static constexpr DWORD kNoFrameInterface = 24;

  CBOFrameThread() = default;
  virtual ~CBOFrameThread() = default;
  CBOFrameThread(const CBOFrameThread&) = delete;
  CBOFrameThread& operator=(const CBOFrameThread&) = delete;

  virtual DWORD download(IMC_ProcessProgress* /*callback*/, DWORD /*arg1*/, DWORD /*contents*/, DWORD /*arg2*/,
                         DWORD /*versionConstant*/, DWORD /*zero*/) {
    return kJobNotStarted;
  }
  virtual DWORD upload(IMC_ProcessProgress* /*callback*/, IMC_ProcessProgress* /*second*/, DWORD /*contents*/,
                       DWORD /*arg*/, DWORD /*versionConstant*/, DWORD /*flag*/) {
    return kJobNotStarted;
  }
  // The instance class's upload: the host's two values where the frame passes a second
  // callback and 0 (the job's flag 0).
  virtual DWORD uploadWithValues(IMC_ProcessProgress* /*callback*/, DWORD /*arg1*/, DWORD /*contents*/,
                                 DWORD /*arg2*/, DWORD /*versionConstant*/) {
    return kJobNotStarted;
  }
  virtual DWORD update(IMC_ProcessProgress* /*callback*/, DWORD /*option*/, DWORD /*contents*/) {
    return kJobNotStarted;
  }
  virtual DWORD check(IMC_ProcessProgress* /*callback*/, DWORD /*option*/, DWORD /*versionConstant*/, DWORD /*zero*/) {
    return kJobNotStarted;
  }
  virtual DWORD build(IMC_ProcessProgress* /*callback*/, DWORD /*option*/, DWORD /*versionConstant*/, DWORD /*zero*/) {
    return kJobNotStarted;
  }
  virtual DWORD clean(IMC_ProcessProgress* /*callback*/, DWORD /*option*/, DWORD /*versionConstant*/, DWORD /*zero*/) {
    return kJobNotStarted;
  }
  virtual DWORD onlineCopy(IMC_ProcessProgress* /*callback*/, DWORD /*arg1*/, DWORD /*arg2*/, DWORD /*arg3*/) {
    return kJobNotStarted;
  }
  // The callback thread that runs the next job, through which an asynchronous executer is
  // handed to the host (markAsAsyncExecute); null while the jobs are not supplied.
  virtual CCoCbThread* callbackThread() { return nullptr; }
};

class CBOThread : public CBOFrameThread {
 public:
  // The answer of export and import when the object is not online.
  static constexpr DWORD kNotOnline = 24;

  // instance: the instance whose jobs this object starts (not owned; null for none).
  explicit CBOThread(CBOFrameInst* instance = nullptr) : m_pBOInstance(instance) {}

  // Export (job 8) and import (job 9) of the online data as a file; the two values are the
  // host's and not used by the jobs.
  virtual DWORD exportOnlineData(IMC_ProcessProgress* /*callback*/, const String& /*fileName*/, DWORD /*arg1*/,
                                 DWORD /*arg2*/) {
    return kJobNotStarted;
  }
  virtual DWORD importOnlineData(IMC_ProcessProgress* /*callback*/, const String& /*fileName*/, DWORD /*arg1*/,
                                 DWORD /*arg2*/) {
    return kJobNotStarted;
  }

  CBOFrameInst* instance() const { return m_pBOInstance; }

 private:
  CBOFrameInst* m_pBOInstance;
};
