// A thread's COM apartment, kept on the stack of a thread procedure: initApartment enters it
// from the thread flag word (0x4 single-threaded with the message filter, else 0x8 the
// multithreaded apartment, neither: no COM), and holds a module lock while the apartment
// exists, so the library is not unloaded under a running thread. The destructor leaves the
// apartment and lowers the lock.
//
// Threads: one object per thread, used only by that thread.
#pragma once

#include "platform/types.h"

class CoInit {
 public:
  CoInit() = default;
  ~CoInit();
  CoInit(const CoInit&) = delete;
  CoInit& operator=(const CoInit&) = delete;

  // A failed CoInitializeEx leaves the thread without COM (traced); its later COM calls fail
  // on their own. A second call on one object only traces "COM already initialized".
  void initApartment(DWORD dwThreadFlags);
  bool isInitialized() const { return m_bInitialized; }

 private:
  bool m_bInitialized = false;
};
