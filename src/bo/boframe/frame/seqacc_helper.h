// CSeqAccPause: pauses the host's sequential access to an object for the life of the guard.
// The constructor switches the access off when it is on; the destructor switches it on again
// only when this guard switched it off, so an access that was off stays off. Failures are
// traced and kept in result(), never thrown or reported otherwise.
//
// Threads: built and destroyed on the same thread (the job's), which holds the object.
#pragma once

#include "hostif/seq_access.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

class CSeqAccPause {
 public:
  // object: whose sequential access is paused; nothing happens when it does not offer it.
  explicit CSeqAccPause(IUnknown* object);
  ~CSeqAccPause();
  CSeqAccPause(const CSeqAccPause&) = delete;
  CSeqAccPause& operator=(const CSeqAccPause&) = delete;

  bool paused() const { return m_bPaused; }
  // The result code of the last failed call, 0 when none failed.
  DWORD result() const { return m_dwRet; }

 private:
  bool m_bPaused = false;
  DWORD m_dwRet = 0;
  CComPtr<IMC_SequentialAccess> m_spISeqAcc;
};
