// The high-priority symbol accessor's thread, client and handler. An object's handler owns at
// most one accessor: createHighPrioSymAcc starts a CHighPrioSymAccThread (a message thread in
// a single-threaded apartment of its own) whose answer to message 1034 creates a
// CHighPrioSymAcc there, opens its connection and publishes its IMC_HighPrioSymAcc through the
// global interface table; removeHighPrioSymAcc has it shut down (1035) and the thread ends.
//
// Threads: the handler and the client run on the object's thread; the thread object deletes
// itself when its thread ends, which only the client's destructor asks for (WM_QUIT).
#pragma once

#include <memory>

#include "base/st/symhpacc/hp_thread_base.h"
#include "hostif/high_prio.h"
#include "platform/com_ptr.h"

class CHighPrioSymAccThread : public CHighPrioAccThreadBase<IMC_HighPrioSymAcc, IMC_HighPrioSymAccInit> {
 public:
  ~CHighPrioSymAccThread() override;
  // Messages 1034 and 1035; false for any other.
  bool onMessage(const MSG& msg) override;
  String getThreadName() const override { return "CHighPrioSymAccThread"; }
  // Shuts a published accessor down: 0xFFFF when that failed, else the base's result.
  DWORD onDeinitThread() override;

 private:
  void onCreate(TraceCtx& ctx);
};

class CHighPrioSymAccClient : public CHighPrioAccClientBase<CHighPrioSymAccThread> {
 public:
  CHighPrioSymAccClient();
  bool createHighPrioSymAcc(IUnknown* online, IMC_Context* context) { return createAcc(online, context); }
  bool deleteHighPrioSymAcc() { return deleteAcc(); }
};

class CHighPrioSymAccHandler {
 public:
  CHighPrioSymAccHandler() = default;
  virtual ~CHighPrioSymAccHandler();
  CHighPrioSymAccHandler(const CHighPrioSymAccHandler&) = delete;
  CHighPrioSymAccHandler& operator=(const CHighPrioSymAccHandler&) = delete;

  // 0 with the accessor in out (valid here); kHpHandlerNotOnline without online service;
  // kHpHandlerExists (out untouched) while one exists; kHpHandlerFailed.
  DWORD createHighPrioSymAcc(IUnknown* online, IMC_Context* context, CComPtr<IUnknown>& out);
  // 0, or kHpHandlerFailed when the thread did not answer; the client goes in both cases.
  DWORD removeHighPrioSymAcc();
  bool hasAccessor() const { return m_client != nullptr; }

 private:
  std::unique_ptr<CHighPrioSymAccClient> m_client;
  HpEndingThreads m_ending;  // the threads of clients let go, joined when the handler goes
};
