// CTOThread: the worker-job object of the technology-object instance COM class. It starts the
// same jobs as CBOThread and keeps the COM instance beside the frame instance the jobs use.
//
// Threads: as CBOThread.
#pragma once

#include "bo/bo/bo_thread.h"

class CTOInstance;

class CTOThread : public CBOThread {
 public:
  // instance: the COM instance; frame: the same object as its frame instance (not owned).
  CTOThread(CTOInstance* instance, CBOFrameInst* frame) : CBOThread(frame), m_pTOInstance(instance) {}
  // The most derived part ends the thread first: the job runs in every part of this object. A
  // shared-owned object (the instance's hold) is its thread's while it runs: stopThread then only
  // comes on the thread itself at its end, or after it, and does nothing.
  ~CTOThread() override { stopThread(); }

  CTOInstance* toInstance() const { return m_pTOInstance; }

 private:
  CTOInstance* m_pTOInstance;
};
