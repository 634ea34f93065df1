// CBfThread: the configuration object's worker that activates (mode 1) or clears (mode 2) the
// configuration data on the device for a caller, reporting to the caller's callback. The
// object is reused: each job sets the mode.
//
// activate and clear start a job when none runs: the object's online-service interface is kept
// in a holder for the worker, the object's logical address is looked up on the owner's thread,
// the object itself kept alive until the job's end has been reported (so a caller may let it
// go from inside the job's reports), the mode set and the callback thread started. The job bodies send CFGDATA_ACTIVATE
// respectively CFGDATA_CLEAN through the object's configuration stream, report progress 5, 15
// and 20 (also after a failure) and finish the callback with the short code: 0, 24 (no
// device), 48 (the device refused the request), 76 (the caller declined) or the address
// lookup's code (0xFFFF without one). The caller hears no message: failures are traced.
//
// Threads: activate and clear on the owner's thread; threadProc and the job bodies in the
// worker, which reaches the online interface only through the holder and the object only
// through what activate and clear took for it.
#pragma once

#include "base/fs/log_addr.h"
#include "base/str/string.h"
#include "co/cbthread/co_cbthread.h"
#include "co/com/co_ifcookie.h"
#include "platform/types.h"

class CBoConfig;
class ConfigTOStream;
struct TraceCtx;

class CBfThread : public CCoCbThread {
 public:
  enum Mode : DWORD { kModeNone = 0, kModeActivate = 1, kModeClear = 2 };
  static constexpr DWORD kUnknownMode = 0xFFFF;
  // Results of the job bodies besides 0.
  static constexpr DWORD kRequestFailed = 48;
  static constexpr DWORD kJobNotOnline = 24;
  static constexpr DWORD kCancelled = 76;
  static constexpr DWORD kNoAddress = 0xFFFF;
  // The progress a job reports on its way, in percent.
  static constexpr SHORT kProgressStarted = 5;
  static constexpr SHORT kProgressAddressed = 15;
  static constexpr SHORT kProgressReady = 20;
  // Answers of activate and clear.
  static constexpr DWORD kStarted = 0;
  static constexpr DWORD kFailed = 0xFFFF;
  static constexpr DWORD kNotOnline = 24;
  static constexpr DWORD kRunning = 77;
  // Reported to the callback when the job threw.
  static constexpr DWORD kJobException = 0xBE13FFFF;

  explicit CBfThread(CBoConfig* pBoConfig) : m_pBoConfig(pBoConfig) {}
  ~CBfThread() override;
  CBfThread(const CBfThread&) = delete;
  CBfThread& operator=(const CBfThread&) = delete;

  // Starts the activation (clearing) of the configuration on the device for pCallback: 0
  // started, 24 without online-service interface, 77 while a job runs, 0xFFFF otherwise.
  [[nodiscard]] DWORD activate(IUnknown* pCallback);
  [[nodiscard]] DWORD clear(IUnknown* pCallback);

  // "BfActivateThread", "BfClearThread", else "BfThread".
  String getThreadName() const override;
  // Runs the job of the mode: its result, 0xFFFF for no mode.
  DWORD threadProc() override;

  Mode getMode() const { return m_mode; }
  void setMode(Mode mode) { m_mode = mode; }
  CBoConfig* getBoConfig() const { return m_pBoConfig; }

 protected:
  // The job bodies; each reports its result to the callback.
  [[nodiscard]] virtual DWORD internalActivate();
  [[nodiscard]] virtual DWORD internalClear();
  // The online-service interface kept for the job.
  CComPtr<IUnknown> getOnlineInterface() { return m_online.getInterface(); }

 private:
  [[nodiscard]] DWORD startJob(Mode mode, IUnknown* pCallback, const char* fn);
  [[nodiscard]] DWORD createThreadHelper(Mode mode, IUnknown* pCallback);
  // The job of the mode: its result, 0xFFFF for no mode.
  [[nodiscard]] DWORD runJob();
  // Reports result to the job's callback.
  void finish(DWORD result);
  // Sends request to the device and reports the result; errorText traces a refusal.
  [[nodiscard]] DWORD runCfgDataRequest(const char* fn, DWORD request, const char* errorText);
  // The steps before the request on a stream: the address and the caller's consent, each
  // followed by its progress report; 0 or the step's code.
  [[nodiscard]] DWORD prepareRequest(TraceCtx& ctx, IMC_ProcessProgress* callback, ConfigTOStream& stream,
                                     DWORD result);

  CBoConfig* m_pBoConfig;
  Mode m_mode = kModeNone;
  CCoIfHolderPtr<IUnknown> m_online;
  // Looked up on the owner's thread for the job: the address, valid when the code is 0.
  CLogAddr m_logAddr;
  DWORD m_logAddrResult = kNoAddress;
};
