// CSyCBThread: the thread that serves the asynchronous value jobs of one client callback of a
// symbol-access object, or a collection job of a device. The callback handler (SyCallbackHandler)
// makes one per client entry (SyCBClientEntry), the device's owner (SyDeviceJobs) one per
// collection job, and starts it as an auto-deleting message thread in a single-threaded
// apartment; every request arrives as a thread message (sy_cb_messages.h). The thread talks to
// the online back-ends (OnlVarServices) for its replies and values, and calls the client's
// IReadVarAsyncCallback::OnDataChanged in its own apartment (only a client's cancel tells the end
// on the cancel's thread, SyCBClientEntry::endForClient). A job's removal at the server is never
// the thread's: whoever ends the job hands it to the device's owner.
//
// Message queue: a handler that waits on a COM call pumps messages, which re-enters onMessage.
// Every accepted message is appended to one queue that the outermost and every nested call
// drain front first, so messages are handled in arrival order, none twice and none lost.
//
// End: the last job deleted, WM_DELETEALLJOBSMESSAGE or the end of a one-time read posts
// WM_QUIT; onDeinitThread drops the thread's hold on its sink (CSyAsyncCallBack) and waits for
// the sink's release by the back-ends, at most kReleaseWaitMs (traced when it runs out: the
// sink is then unlinked and answers its callers "invalid thread pointer"); records still queued
// are freed.
//
// Threads: the constructor and the holder set-up run on the maker's thread before the start;
// everything else on this thread, except the post operations (any thread).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/st/symacc/cbjobs/sy_async_callback.h"
#include "base/st/symacc/cbjobs/sy_cb_decode.h"
#include "base/st/symacc/cbjobs/sy_cb_delivery_gate.h"
#include "base/st/symacc/cbjobs/sy_cb_messages.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "co/com/co_handle.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_thread.h"
#include "co/trace/trace.h"
#include "hostif/context.h"
#include "hostif/ident.h"
#include "hostif/symbol.h"

class SyDeviceJobs;

class CSyCBThread : public CCoThread {
 public:
  // Message thread, single-threaded apartment, the object deletes itself at the end. The
  // start serves only the new thread's calls: a host thread that serves its clients' starts
  // while it waits would otherwise nest one start in the other without bound.
  static constexpr DWORD kStartFlags =
      CO_THREAD_AUTODELETE | CO_THREAD_STA | CO_THREAD_MESSAGE | CO_THREAD_START_SERVES_OWN;
  static constexpr DWORD kReleaseWaitMs = 3000;
  static constexpr DWORD kNoJob = 0xFFFFFFFF;
  static constexpr DWORD kFailed = 0xFFFF;

  explicit CSyCBThread(IUnknown* pCallback);
  ~CSyCBThread() override;

  String getThreadName() const override { return "CSyCBThread"; }
  DWORD onInitThread() override;
  DWORD onDeinitThread() override;
  bool onMessage(const MSG& msg) override;

  // Holders filled before the start.
  bool setCxtInterface(IMC_Context* pContext) { return m_context.setInterface(pContext); }
  bool setIdentInterface(IMC_Ident* pIdent) { return m_ident.setInterface(pIdent); }
  bool setOnlInterface(IUnknown* pOnline) { return m_online.setInterface(pOnline); }
  // The gate its client entry shares (before the start).
  void setDeliveryGate(std::shared_ptr<SyCBDeliveryGate> gate) { m_gate = std::move(gate); }
  // The owner of the device's collection jobs, which makes the removals of the thread's jobs at
  // the server (before the start; null: none).
  void setDevice(std::shared_ptr<SyDeviceJobs> device) { m_device = std::move(device); }

  // The sink's interfaces, valid in the calling apartment (null before the start or after the end).
  CComPtr<IMC_YDBDecode> getYDBDecodeIF() { return m_sinkDecode.getInterface(); }
  // The holder of the sink's IMC_YDBDecode, shared: it holds nothing once the thread ends.
  SyDecodeHolder getYDBDecodeHolder() { return m_sinkDecode.getHolder(); }
  CComPtr<IReadVarAsyncCallback> getReadVarCallbackIF() { return m_sinkCallback.getInterface(); }
  SyCallbackHolder getReadVarCallbackHolder() { return m_sinkCallback.getHolder(); }
  // The holder of the client's callback, shared: a canceller fetches it in its own apartment.
  std::shared_ptr<CCoIfHolder<IUnknown>> getClientHolder() { return m_client.getHolder(); }

  // Post 1025 or 1031 to this thread; false when the post failed (the record is then freed).
  bool postValues(std::unique_ptr<CAsyncCBValuesParams> record);
  bool postDecodeYDB(std::unique_ptr<CAsyncCBDecodeYDBParams> record);

  // The release wait of every later thread (tests).
  static void setReleaseWaitForTests(DWORD ms);

  // The end notice of job jobID (values empty, quality VT_I2 28, its handle) to the client that
  // holder holds, in the caller's apartment, through the job's gate: not made once the job is
  // closed. The thread's own and a client's cancel's (on the cancel's thread).
  static void tellEnd(SyCBDeliveryGate& gate, const std::shared_ptr<CCoIfHolder<IUnknown>>& client, DWORD jobID);

 private:
  static bool isCollectionJob(const CJEntry& entry) {
    return entry.kind == kJobKindCollection || entry.kind == kJobKindCollectionThread;
  }
  const CJEntry& current() const { return m_current.get(); }
  bool serviceRuns() const { return m_rtService != 0; }
  BYTE driveFlag(DWORD jobID) const;
  OnlVarServices* backEnd(bool drive) const { return drive ? m_drive.get() : m_onl.get(); }
  CComPtr<IReadVarAsyncCallback> clientCallback();
  // The client's IReadVarAsyncCallback from holder (may be null) in the caller's apartment.
  static CComPtr<IReadVarAsyncCallback> callbackOf(CCoIfHolder<IUnknown>* client);
  // The client callbacks go through here or deliver: the gate knows which job's delivery runs.
  // An end notice (a failed start, a one-time read's values) of job jobID, not made once its
  // client has closed it.
  void callClient(TraceCtx& ctx, DWORD jobID, IReadVarAsyncCallback* pICB, VARIANT& values, VARIANT& qualities,
                  VARIANT& handles);
  // callClient with the client's callback, or traced "no valid callbackinterface" without one:
  // values of job jobID, not passed on (false) once the job is stopped or closed; its end notice
  // (kind notice) goes out until the job is closed.
  bool deliver(TraceCtx& ctx, DWORD jobID, VARIANT& values, VARIANT& qualities, VARIANT& handles,
               SyCBDeliveryGate::Kind kind = SyCBDeliveryGate::Kind::values);
  static bool deliverThrough(TraceCtx& ctx, SyCBDeliveryGate& gate, CCoIfHolder<IUnknown>* client, DWORD jobID,
                             VARIANT& values, VARIANT& qualities, VARIANT& handles, SyCBDeliveryGate::Kind kind);
  static void invokeClient(TraceCtx& ctx, IReadVarAsyncCallback* pICB, VARIANT& values, VARIANT& qualities,
                           VARIANT& handles);

  void processMessage(const MSG& msg);
  void onValuesMessage(CAsyncCBValuesParams& record);
  void onDeleteMessage(const CAsyncCBDeleteJobParams& record);
  void onUpdateMessage(CAsyncCBUpdateJobParams& record);
  void onDecodeYDBMessage(CAsyncCBDecodeYDBParams& record);

  // Own job bookkeeping.
  // The record's decode list and collection job go to the thread.
  bool insertJob(CAsyncCBInsertJobParams& record);
  bool updateJob(DWORD jobID, const CJEntry& entry);
  // The job leaves the thread's lists. Its removal at the server is not the thread's: whoever
  // ends a job hands that to the device's owner (SyDeviceJobs), which makes it one at a time with
  // every other change of the device's collection jobs.
  void forgetJob(DWORD jobID) { m_decodeLists.erase(jobID); }
  // The job ends, whatever ended it: its client hears the end when the job's one move into
  // "ended" happens now (SyCBDeliveryGate::endJob) and it is a client's cyclic job.
  void endForClient(TraceCtx& ctx, DWORD jobID);
  void deleteAllJobs();
  void onLastJobDeleted();
  void freeQueuedRecords();
  void unlinkSink();

  // Online services and value delivery (sy_cb_thread_services.cpp).
  void handleStartCyclicJobMsg(const CAsyncCBStartServiceParams& record);
  void handleValuesMsg(CAsyncCBValuesParams& record);
  // A drive job's values as the one-time read gives them: raw bytes (0xA1) decoded by the job's
  // decode list (a value that cannot be decoded is empty, its quality 0), VT_UI2 widened to VT_I4.
  void decodeDriveValues(TraceCtx& ctx, CAsyncCBValuesParams& record);
  void handleCJobMsg(CAsyncCBValuesParams& record);
  void handleCJobMsg(CAsyncCBDecodeYDBParams& record);
  void handleDecodeYDBMsg(CAsyncCBDecodeYDBParams& record);
  void handleOneTimeJobMsg(CAsyncCBOneTimeParams& record);
  // The end notice to the client: values empty, quality VT_I2 28, the job's handle.
  void tellJobEnded(TraceCtx& ctx, DWORD jobID);
  // The back-end ended the job's collection job with the job: its owner ends that one's thread.
  void endCollectionJob(TraceCtx& ctx);
  const SyDecodeList* findDecodeList(DWORD jobID) const;
  const SyDecodeList* getDecodeList(TraceCtx& ctx, DWORD jobID) const;
  // The host's name-lookup proxies the decodings (sy_cb_decode.h) fetch when they need them.
  SyLookupHolders lookup() { return {m_ident, m_context}; }

  int m_depth = 0;
  std::map<DWORD, BYTE> m_jobs;
  std::map<DWORD, SyDecodeList> m_decodeLists;
  SyOwnedJobEntry m_current;
  CCoIfHolderPtr<IUnknown> m_client;
  CCoIfHolderPtr<IMC_Context> m_context;
  CCoIfHolderPtr<IMC_Ident> m_ident;
  CCoIfHolderPtr<IUnknown> m_online;
  CComPtr<CComObject<CSyAsyncCallBack>> m_sink;
  std::shared_ptr<SyCBSinkLink> m_sinkLink = std::make_shared<SyCBSinkLink>();
  CCoIfHolderPtr<IMC_YDBDecode> m_sinkDecode;
  CCoIfHolderPtr<IReadVarAsyncCallback> m_sinkCallback;
  std::unique_ptr<OnlVarServices> m_onl;
  std::unique_ptr<OnlVarServices> m_drive;
  CCoHandle m_releaseEvent;
  DWORD m_cjService = 0;
  DWORD m_rtService = 0;
  std::shared_ptr<SyDeviceJobs> m_device;
  std::deque<MSG> m_queue;
  // Deletes handled while an outer message's handling still runs (their callers wait).
  std::vector<std::unique_ptr<CAsyncCBDeleteJobParams>> m_handledDeletes;
  // The cyclic jobs of clients, which hear their ends (not a collection job's own entry).
  std::set<DWORD> m_clientJobs;
  std::shared_ptr<SyCBDeliveryGate> m_gate = std::make_shared<SyCBDeliveryGate>();
};
