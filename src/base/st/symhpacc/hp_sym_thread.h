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
  CHighPrioSymAccThread();
  ~CHighPrioSymAccThread() override;
  String getThreadName() const override { return "CHighPrioSymAccThread"; }

 private:
  HRESULT createInit(CComPtr<IMC_HighPrioSymAccInit>& init) override;
};

class CHighPrioSymAccClient : public CHighPrioAccClientBase<CHighPrioSymAccThread> {
 public:
  CHighPrioSymAccClient();
  bool createHighPrioSymAcc(IUnknown* online, IMC_Context* context) { return createAcc(online, context); }
  bool deleteHighPrioSymAcc() { return deleteAcc(); }
};

class CHighPrioSymAccHandler : public CHighPrioAccHandlerBase<CHighPrioSymAccClient> {
 public:
  CHighPrioSymAccHandler() : CHighPrioAccHandlerBase("HighPrioSymAcc") {}

  // 0 with the accessor in out (valid here); kHpHandlerNotOnline without online service;
  // kHpHandlerExists (out untouched) while one exists; kHpHandlerFailed.
  DWORD createHighPrioSymAcc(IUnknown* online, IMC_Context* context, CComPtr<IUnknown>& out) {
    return create(online, context, out, [] { return std::make_unique<CHighPrioSymAccThread>(); });
  }
  // 0, or kHpHandlerFailed when the thread did not answer; the client goes in both cases.
  DWORD removeHighPrioSymAcc() { return remove(); }
};
