// Reporting to a caller's IMC_ProcessProgress: three functions that make one report each and
// absorb the caller's failures (traced at level 4), and CProcessFinishedCaller, which reports
// an operation's result exactly once, when it leaves scope, whatever path it takes.
//
// Callers: every long operation (object workers, callback threads, configuration worker).
// Threads: the interface must be valid in the calling thread's apartment (fetched from a
// holder); nothing here keeps state between calls.
#pragma once

#include "base/str/string.h"
#include "hostif/process_progress.h"

// processFinished(dwRet); false for a null interface or a failed call.
bool processFinished(IMC_ProcessProgress* pICB, DWORD dwRet);
// processProgress(nPercent, text), the text as a BSTR or null when empty; false for a null
// interface or a failed call.
bool processProgress(IMC_ProcessProgress* pICB, SHORT nPercent, const String& msg);
bool processProgress(IMC_ProcessProgress* pICB, SHORT nPercent);
// The caller's answer; true for a null interface and when the call fails.
bool canContinue(IMC_ProcessProgress* pICB);

// At scope exit reports *pResult to the interface: a short code (0 < r < 0x10000) becomes
// 0xBE000000 | componentPart | r, 0 and full codes pass unchanged. componentPart is the
// component number already shifted into bits 16 to 23 (0x60000 for component 6).
class CProcessFinishedCaller {
 public:
  CProcessFinishedCaller(IMC_ProcessProgress* pICB, const DWORD* pResult, DWORD componentPart);
  ~CProcessFinishedCaller();
  CProcessFinishedCaller(const CProcessFinishedCaller&) = delete;
  CProcessFinishedCaller& operator=(const CProcessFinishedCaller&) = delete;

  // Drops the interface: nothing is reported at scope exit.
  void detach();

  // The code reported for `result`.
  static DWORD widenResult(DWORD result, DWORD componentPart);

 private:
  IMC_ProcessProgress* m_pICB;  // one reference, or null
  const DWORD* m_pResult;
  DWORD m_componentPart;
};
