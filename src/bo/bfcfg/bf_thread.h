// CBfThread: the configuration object's worker that activates (mode 1) or clears (mode 2) the
// configuration data on the device for a caller, reporting to the caller's callback. The
// object is reused: each job sets the mode.
//
// The job bodies talk to the device through the online services, which are not here yet; in
// this form they answer kJobNotBuilt. Starting the jobs (activate, clear) comes with them.
//
// Threads: threadProc runs in the worker; the owner sets the mode before the start.
#pragma once

#include "co/cbthread/co_cbthread.h"
#include "platform/types.h"

class CBoConfig;

class CBfThread : public CCoCbThread {
 public:
  enum Mode : DWORD { kModeNone = 0, kModeActivate = 1, kModeClear = 2 };
  static constexpr DWORD kUnknownMode = 0xFFFF;
  static constexpr DWORD kJobNotBuilt = 0xFFFF;

  explicit CBfThread(CBoConfig* pBoConfig) : m_pBoConfig(pBoConfig) {}
  ~CBfThread() override = default;

  // "BfActivateThread", "BfClearThread", else "BfThread".
  String getThreadName() const override;
  // Runs the job of the mode: its result, 0xFFFF for no mode.
  DWORD threadProc() override;

  Mode getMode() const { return m_mode; }
  void setMode(Mode mode) { m_mode = mode; }
  CBoConfig* getBoConfig() const { return m_pBoConfig; }

 protected:
  virtual DWORD internalActivate();
  virtual DWORD internalClear();

 private:
  CBoConfig* m_pBoConfig;
  Mode m_mode = kModeNone;
};
