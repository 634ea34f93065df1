// CBfThread: the configuration object's worker that activates (mode 1) or clears (mode 2) the
// configuration data on the device for a caller, reporting to the caller's callback. The
// object is reused: each job sets the mode.
//
// activate and clear start a job when none runs: the object's online-service interface is kept
// in a holder for the worker, the object's name and logical address are taken on the owner's
// thread, the mode set and the callback thread started. The job bodies send CFGDATA_ACTIVATE
// respectively CFGDATA_CLEAN through the object's configuration stream and report 0, 0x30 (the
// device refused the request) or 0x18 (no device) to the callback.
//
// Threads: activate and clear on the owner's thread; threadProc and the job bodies in the
// worker, which reaches the online interface only through the holder and the object only
// through what activate and clear took for it.
#pragma once

#include "base/fs/log_addr.h"
#include "base/str/wstring.h"
#include "co/cbthread/co_cbthread.h"
#include "co/com/co_ifcookie.h"
#include "platform/types.h"

class CBoConfig;

class CBfThread : public CCoCbThread {
 public:
  enum Mode : DWORD { kModeNone = 0, kModeActivate = 1, kModeClear = 2 };
  static constexpr DWORD kUnknownMode = 0xFFFF;
  // Results of the job bodies besides 0.
  static constexpr DWORD kRequestFailed = 0x30;
  static constexpr DWORD kJobNotOnline = 0x18;
  static constexpr DWORD kNoAddress = 0xFFFF;
  // Answers of activate and clear.
  static constexpr DWORD kStarted = 0;
  static constexpr DWORD kFailed = 0xFFFF;
  static constexpr DWORD kNotOnline = 0x18;
  static constexpr DWORD kRunning = 0x4D;
  // Reported to the callback when the job threw.
  static constexpr DWORD kJobException = 0xBE13FFFF;

  explicit CBfThread(CBoConfig* pBoConfig) : m_pBoConfig(pBoConfig) {}
  ~CBfThread() override;
  CBfThread(const CBfThread&) = delete;
  CBfThread& operator=(const CBfThread&) = delete;

  // Starts the activation (clearing) of the configuration on the device for pCallback: 0
  // started, 0x18 without online-service interface, 0x4D while a job runs, 0xFFFF otherwise.
  DWORD activate(IUnknown* pCallback);
  DWORD clear(IUnknown* pCallback);

  // "BfActivateThread", "BfClearThread", else "BfThread".
  String getThreadName() const override;
  // Runs the job of the mode: its result, 0xFFFF for no mode.
  DWORD threadProc() override;

  Mode getMode() const { return m_mode; }
  void setMode(Mode mode) { m_mode = mode; }
  CBoConfig* getBoConfig() const { return m_pBoConfig; }

 protected:
  // The job bodies; each reports its result to the callback.
  virtual DWORD internalActivate();
  virtual DWORD internalClear();
  // The online-service interface kept for the job.
  CComPtr<IUnknown> getOnlineInterface() { return m_online.getInterface(); }

 private:
  DWORD startJob(Mode mode, IUnknown* pCallback, const char* fn);
  DWORD createThreadHelper(Mode mode, IUnknown* pCallback);
  // The job of the mode: its result, 0xFFFF for no mode.
  DWORD runJob();
  // Reports result to the job's callback.
  void finish(DWORD result);
  // Sends request to the device and reports the result; errorText traces a refusal.
  DWORD runCfgDataRequest(const char* fn, DWORD request, const char* errorText);

  CBoConfig* m_pBoConfig;
  Mode m_mode = kModeNone;
  CCoIfHolderPtr<IUnknown> m_online;
  // Taken on the owner's thread for the job.
  WString m_prefix;
  CLogAddr m_logAddr;
  bool m_hasLogAddr = false;
};
