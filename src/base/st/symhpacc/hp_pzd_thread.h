// The high-priority process-data accessors' threads, client and handler: the protocol of the
// symbol accessor (hp_sym_thread.h) with an abstract thread whose kind creates the accessor
// (createThreadComObj) - CHighPrioPZDAccTODrvThread, CHighPrioPZDAccSdDvThread,
// CHighPrioPZDAccSdTOThread - and a handler whose factory (createPZDAccThread) decides the
// kind. The handler's own factory makes none, and no object of the system overrides it, so
// here no process-data thread is ever started: the factory is the extension point.
//
// Threads: as for the symbol accessor.
#pragma once

#include <memory>

#include "base/st/symhpacc/hp_thread_base.h"
#include "hostif/high_prio.h"
#include "platform/com_ptr.h"

class CHighPrioPZDAccThread : public CHighPrioAccThreadBase<IMC_HighPrioPZDAcc, IMC_HighPrioPZDAccInit> {
 public:
  ~CHighPrioPZDAccThread() override;
  bool onMessage(const MSG& msg) override;
  String getThreadName() const override = 0;
  // Shuts a published accessor down: 0xFFFF when that failed, else the base's result.
  DWORD onDeinitThread() override;
  // A new accessor of the kind, its set-up interface with one reference in *init.
  virtual HRESULT createThreadComObj(IMC_HighPrioPZDAccInit** init) = 0;

 protected:
  // createThreadComObj of the accessor class Acc; the texts name it in the traces.
  template <class Acc>
  static HRESULT createAccessor(IMC_HighPrioPZDAccInit** init, const char* caughtText, const char* errorText);

 private:
  void onCreate(TraceCtx& ctx);
};

class CHighPrioPZDAccTODrvThread : public CHighPrioPZDAccThread {
 public:
  ~CHighPrioPZDAccTODrvThread() override { stopThread(); }
  String getThreadName() const override { return "CHighPrioPZDAccTODrvThread"; }
  HRESULT createThreadComObj(IMC_HighPrioPZDAccInit** init) override;
};

class CHighPrioPZDAccSdDvThread : public CHighPrioPZDAccThread {
 public:
  ~CHighPrioPZDAccSdDvThread() override { stopThread(); }
  String getThreadName() const override { return "CHighPrioPZDAccSdDvThread"; }
  HRESULT createThreadComObj(IMC_HighPrioPZDAccInit** init) override;
};

class CHighPrioPZDAccSdTOThread : public CHighPrioPZDAccThread {
 public:
  ~CHighPrioPZDAccSdTOThread() override { stopThread(); }
  String getThreadName() const override { return "CHighPrioPZDAccSdTOThread"; }
  HRESULT createThreadComObj(IMC_HighPrioPZDAccInit** init) override;
};

class CHighPrioPZDAccClient : public CHighPrioAccClientBase<CHighPrioPZDAccThread> {
 public:
  CHighPrioPZDAccClient();
  bool createHighPrioPZDAcc(IUnknown* online, IMC_Context* context) { return createAcc(online, context); }
  bool deleteHighPrioPZDAcc() { return deleteAcc(); }
};

class CHighPrioPZDAccHandler {
 public:
  CHighPrioPZDAccHandler() = default;
  virtual ~CHighPrioPZDAccHandler();
  CHighPrioPZDAccHandler(const CHighPrioPZDAccHandler&) = delete;
  CHighPrioPZDAccHandler& operator=(const CHighPrioPZDAccHandler&) = delete;

  // A new, not started thread of some kind, or null; this handler's makes none.
  virtual std::unique_ptr<CHighPrioPZDAccThread> createPZDAccThread() { return nullptr; }

  // As CHighPrioSymAccHandler::createHighPrioSymAcc, the thread from createPZDAccThread.
  DWORD createHighPrioPZDAcc(IUnknown* online, IMC_Context* context, CComPtr<IUnknown>& out);
  // The published accessor: 0, or kHpHandlerFailed without one.
  DWORD getHighPrioPZDAcc(CComPtr<IUnknown>& out);
  DWORD removeHighPrioPZDAcc();

 private:
  // Drops the client after a failed create; kHpHandlerFailed.
  DWORD failCreate();

  std::unique_ptr<CHighPrioPZDAccClient> m_client;
  HpEndingThreads m_ending;  // the threads of clients let go, joined when the handler goes
};
