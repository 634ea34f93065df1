// CFnProgressEntityManager: one named, weighted step of a job. It registers its entity on the
// job's concentrator and, when it goes out of scope still holding the entity, reports the job's
// result as the entity's finish (a short code widened with the job's component), so every
// step the job did not reach or that failed is closed with the job's end. A step that ended
// well is taken out (take) and waited for instead.
//
// Threads: belongs to the thread that made it; the entity is free-threaded.
#pragma once

#include "base/progress/progress_conc.h"
#include "base/str/string.h"
#include "hostif/process_progress.h"
#include "platform/com_ptr.h"

class CFnProgressEntityManager {
 public:
  // result: the job's result word, read at scope exit; componentPart: the component number
  // shifted into bits 16 to 23.
  CFnProgressEntityManager(CProgressConcentrator* conc, const String& name, double weight, const DWORD* result,
                           DWORD componentPart);
  ~CFnProgressEntityManager();
  CFnProgressEntityManager(const CFnProgressEntityManager&) = delete;
  CFnProgressEntityManager& operator=(const CFnProgressEntityManager&) = delete;

  // The entity (null when it could not be made or was taken).
  IMC_ProcessProgress* entity() const { return m_spEntity; }
  // Hands the entity over; nothing is reported for it at scope exit.
  CComPtr<IMC_ProcessProgress> take();

 private:
  CComPtr<IMC_ProcessProgress> m_spEntity;
  const DWORD* m_pResult;
  DWORD m_componentPart;
};
