// SymAccess: the online variable-access back-end. A caller makes one on an object's
// online-service interface for one call and deletes it at the end; it keeps only what that
// call gathers.
//
// Items are {online address record SyAddrDescr, device value MCVar}. Before an item goes to the
// device, the back-end fills the record's 10-byte online-address part from its value class,
// object number and address word (syntax 0xA1, big-endian; the device's form, hostif/online.h)
// and hands the value as raw bytes.
//
// Every operation answers an HRESULT (the device call's; E_NOINTERFACE without the device's
// IJ6Online) and writes its result word: 0, or the device's code of the first item that failed
// (e.g. 0x30). The list forms take the item's position (1-based) of the total:
// - synchronous read: reads the items now and gathers their values; at the last position the
//   item list is replaced by the values of all positions, in order;
// - asynchronous read: reads the items now (their values stay in the list) and gathers them for
//   the cyclic job that getASynchValOnlineStart starts on the device; at the last position the
//   read request of a job that goes into a collection job is kept at the collection-job server,
//   which startService then runs.
// The service values of a cyclic read are the value sink of the job bookkeeping
// (IReadVarAsyncCallback), which the device reports to every cycle, and its drive parameter.
// Collection jobs group cyclic jobs of one cycle on the device; the host's collection-job server
// (IMC_CollectionJobSymAcc, fetched again through IJ6Online::getCJServerIf for every operation
// that needs it) issues their identifiers, assigns a job to one and tells what becomes of it
// when a job ends: cancelASynch reports with state bit 0x20 that the collection job of the
// cancelled job is empty and was ended, with 0x80 that it goes on with other jobs (the job record
// then describes the collection job for the bookkeeping). The server only plans a removal: the
// back-end stops the device's job itself (stop request, code 6, then the end of the job's
// asynchronous service). Without the server those operations answer E_FAIL with the fetch's
// code as result word.
//
// Threads: one object per call, on the caller's thread.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/st/symacc/cbjobs/sy_mc_var_variant.h"
#include "base/st/symacc/table/sy_addr_descr.h"
#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "hostif/cj_server.h"
#include "hostif/online.h"
#include "onl/YDBservice/upp_deb_service.h"
#include "onl/YDBservice/ydb_contents.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

// The device form of one value: value class, eight value bytes, address (16 bytes).
struct MCVar {
  DWORD valClass = 0;
  BYTE value[8] = {};
  DWORD address = 0;
};
static_assert(sizeof(MCVar) == 16);

struct SyOnlItem {
  SyAddrDescr addr;
  MCVar var;
};
using SyOnlItemList = std::vector<SyOnlItem>;

class SymAccess : public OnlVarServices {
 public:
  // Collection-job states and state-word bits.
  static constexpr DWORD kStateNewCJ = 4;
  static constexpr DWORD kStateRemoveCJ = 0x20;
  static constexpr DWORD kStateUpdateCJ = 0x80;
  static constexpr DWORD kFailed = 0xFFFF;

  explicit SymAccess(IUnknown* pOnline);
  ~SymAccess() override = default;
  SymAccess(const SymAccess&) = delete;
  SymAccess& operator=(const SymAccess&) = delete;

  bool isValid() const { return m_online != nullptr; }

  HRESULT getSynchValOnline(SyOnlItemList& items, DWORD position, DWORD total, DWORD* pdwRet);
  HRESULT setSynchValOnline(SyOnlItemList& items, DWORD position, DWORD total, DWORD* pdwRet);
  HRESULT getASynchValOnline(SyOnlItemList& items, DWORD position, DWORD total, DWORD cycle, DWORD jobMode,
                             DWORD* pJobID, DWORD* pdwRet);
  // The device's own forms of the job operations below sit beside the interface's.
  using OnlVarServices::cancelASynch;
  using OnlVarServices::initCJService;
  using OnlVarServices::startService;
  // Writes the items on the device; the device reports the end to pCallback with `client`.
  HRESULT setASynchValOnline(DWORD first, IUnknown* pCallback, DWORD client, DWORD position, DWORD total,
                             SyOnlItemList& items, DWORD* pdwRet);

  // Sets up a new collection job (prepared by prepareCJ): 0, or 0xFFFF without one.
  DWORD initCJService(DWORD cycle, DWORD jobMode, DWORD jobID, DWORD cjID, IUnknown* pSink, DWORD driveParam,
                      DWORD* pdwRet);
  // Starts the job's read request, kept at the collection-job server, in the collection job;
  // pSink is the job's decode callback: 0 or the server's code (0xFFFF when it cannot be asked).
  DWORD startService(DWORD cycle, DWORD jobMode, DWORD jobID, DWORD cjID, IUnknown* pSink, DWORD driveParam,
                     DWORD* pdwRet);
  // Ends a cyclic job at the server and stops on the device what its plan says (the job, or its
  // collection job when that is left empty); state receives the plan's action. A job the
  // server cannot tell the count of, or one of none, is left alone with error 0; error is the
  // server's code when the plan is refused (0xBE090030 when the call failed), 0xBE09FFFF with
  // the device's code answered when the device refused the stop. putOff receives whether the
  // server's apartment put the removal off ("retry later"): nothing was removed, ask again.
  HRESULT cancelASynch(DWORD jobID, DWORD& error, DWORD& cjID, DWORD& state, CJEntry& record,
                       bool* putOff = nullptr);
  // A one-time read: reads the items now and reports their values once to pSink with jobID.
  HRESULT readOnce(SyOnlItemList& items, IUnknown* pSink, DWORD jobID, DWORD* pdwRet);
  // The VARIANT of an item's device value by its value class; false for a class without one.
  static bool toVariant(const SyOnlItem& item, VARIANT& out);

  // The collection job of a cycle: its id, state 4 when it is new (the id is a new one then).
  HRESULT prepareCJ(DWORD cycle, DWORD jobMode, DWORD jobID, DWORD& cjID, DWORD& state);
  // The collection-job state of a job; this back-end keeps none: 0.
  HRESULT queryCJ(const DWORD* pJobID, DWORD& state);
  // Ends a collection job with its jobs; failed when the device did not.
  HRESULT endCJ(DWORD cjID, bool& failed);

  // ---- the value jobs of the engine and its callback threads through the collection-job
  // server. The job kind the server gets: 8 for a high-priority read, else 18.
  static constexpr DWORD kRetNoServer = 0xFFFF;
  static DWORD cjKind(DWORD flags) { return flags != 0 ? kJobKindCollection : kJobKindCollectionThread; }
  HRESULT getNewESJobID(DWORD* pJobID, DWORD* pStatus) override;
  HRESULT assignCJob(DWORD period, DWORD flags, DWORD jobID, DWORD* pCJ, DWORD* pStatus) override;
  HRESULT initCJService(DWORD period, DWORD flags, DWORD jobID, DWORD cjID, IMC_YDBDecode* pDecode,
                        IReadVarAsyncCallback* pCallback, DWORD* pRet) override;
  HRESULT startService(DWORD period, DWORD flags, DWORD jobID, DWORD cjID, IMC_YDBDecode* pDecode,
                       IReadVarAsyncCallback* pCallback, DWORD* pRet) override;
  // Gathers one elementary variable of the read that startService or getASynchValOnlineStart
  // starts (0xBE09FFFF for a variable of no device value class) and builds its debug-service
  // read request (service code 2 for a cyclic job or one in a collection job: with the trigger
  // given, else a cyclic trigger of the period). At currLast: with kFlagSendAtOnce the request
  // goes to the device now (the reply word names the job; 0xBE090030 when it cannot be sent; the
  // device's code 17 has it asked once more with the trigger's option byte 1, and
  // kRetRefusedTwice answers 17 or 18 to that); jobID receives the job, or kOneTimeJob for a
  // one-time read outside collection jobs. The server keeps the request of a cyclic read as it
  // was built (before any send; the first form when asked once more), a triggered read of
  // collection jobs with the kind's bit 0x100, by which its start (code 60) goes without a
  // first reply. A job sent at once that the server then refuses is stopped on the device: the
  // caller, told only the failure, would never start or stop it.
  // E_INVALIDARG for a trigger of another kind, nothing built.
  HRESULT getASynchValOnlineCreate(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD period,
                                   DWORD flags, DWORD* jobID, DWORD curr, DWORD currLast, DWORD* pRet,
                                   const OnlTrigger* trigger) override;
  // The form without trigger.
  HRESULT getASynchValOnlineCreate(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD period,
                                   DWORD flags, DWORD* jobID, DWORD curr, DWORD currLast, DWORD* pRet) override {
    return getASynchValOnlineCreate(addr, values, period, flags, jobID, curr, currLast, pRet, nullptr);
  }
  // A send-at-once request refused twice.
  static constexpr DWORD kRetRefusedTwice = 0xBE090097;
  // ---- the start of the gathered read (sym_access_start.cpp). flags: kFlagSendAtOnce, then the
  // job mode; a mode with a period keeps the job out of collection jobs (kind kJobKindOwn), as
  // does a server without collection-job support. A failed start answers the device's result
  // with pRet kRetServiceFailed and ends the job (CheckAbort).
  static constexpr DWORD kFlagSendAtOnce = 0x20000;
  static constexpr DWORD kOneTimeJob = 999;
  static constexpr DWORD kJobKindOwn = 8;
  // A single service: a one-time read outside collection jobs hands the request container of
  // getASynchValOnlineCreate to pOnlCB (its answer is returned); any other read starts as a job
  // of its own whose replies go to pOnlCB. *pRTService: in the job unless setJobID named one
  // (with kFlagSendAtOnce always the job, the one the create answered); out the job.
  HRESULT getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD flags,
                                  DWORD* pRTService, DWORD* pdwRet) override;
  // The collection-job path. A read kept out of collection jobs starts as the short form
  // (action CJ_ACTION_START_SINGLE). Else the server plans the start (planStart) and places the
  // registration that this back-end sends: on its own (CJ_ACTION_START_SINGLE: its own request;
  // the reply word names the runtime job, which the server is told; its first reply is read at
  // once and handed to pOnlCB through the server's entry, which entry receives), or as a new
  // collection job of the merged request of the period's jobs (CJ_ACTION_CREATE_CJ: with
  // CJ_ACTION_CANCEL_SINGLES the single jobs it replaces, with CJ_ACTION_CANCEL_OLD_CJ the
  // period's previous collection job, start.cjOld, stopped first; the reply word names the new
  // collection job, start.cjService, which the server binds, CJ_ACTION_CJ_CREATED, and entry
  // receives). The start request then goes asynchronously (service 1242, code 9; replies to
  // pOnlCB). With kFlagSendAtOnce the create's request registered the job on the device, and
  // start.rtService names it whatever job setJobID set: on its own only the start request goes
  // (no registration, no runtime job told); merged into a new collection job it is stopped on
  // the device before the new one is registered, and a replaced collection job is also ended at
  // the server (CJ_SERVICE_END).
  HRESULT getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD flags,
                                  OnlStartResult& start, CJEntry& entry, DWORD* pdwRet) override;
  // A member of a collection job leaves it: 0x20 the collection job went with it, 0x80 it goes
  // on (entry then describes it).
  HRESULT cancelMember(DWORD jobID, DWORD* pdwRet, OnlCancelResult& cancel, CJEntry& entry) override;
  // Ends a job or a whole collection job at the server and on the device.
  HRESULT cancelASynch(DWORD jobID, DWORD* pdwRet, const CJEntry& current) override;
  HRESULT updateJob(DWORD cjService, DWORD* pdwRet) override;
  // Removes a job whose device job ended at the server and ends it there with CJ_SERVICE_END
  // (the collection job instead when the removal left it empty): pRet kRetCannotCarry when the
  // end failed. No stop request of its own.
  HRESULT DeleteAsynchJob(DWORD jobID, DWORD* pdwRet) override;
  void setJobID(DWORD jobID) override { m_jobID = jobID; }
  DWORD getJobID() const { return m_jobID; }

  // ---- the replies of asynchronous jobs (sym_access_replies.cpp), on the job's callback
  // thread. pRet as above; a reply the transport reports failed answers its reply code with
  // pRet kRetServiceFailed. A reply whose result is kRetServiceFailed, kRetRefused or
  // kRetCannotCarry (onlReplyEndsJob) ends its job (CheckAbort), also one that cannot be read or
  // that the transport reports failed; a collection job's jobs then learn the end from their
  // decode callbacks: the whole failed reply after a split, else their job deleted (endJobs).
  // A removal the server puts off ("retry later") keeps the job until its next reply, which
  // tries it again first (CheckAbort).
  // The merged values of a drive collection job are the drive back-end's: S_OK, nothing done,
  // pdwRet untouched.
  HRESULT extractCJobResponse(DWORD, const VARIANT&, const VARIANT&, const VARIANT&, const CJEntry&,
                              DWORD*) override {
    return S_OK;
  }
  // The reply of an asynchronous write: pRet 0 when the device wrote (code 83), else kRetRefused.
  HRESULT resolveASynchValOnline(DWORD unused, IUnknown* pYDB, DWORD* pRet);
  // The reply of an asynchronous read decoded into list (pYDB null: uploaded from the device).
  HRESULT resolveASynchValOnline(MCVarVariantList& list, DWORD jobID, IUnknown* pYDB, DWORD* pRet) override;
  HRESULT resolveASynchValOnline(MCVarVariantList& list, DWORD jobID, DWORD* pRet);
  // A collection job's merged reply (pYDB null: uploaded), split over the jobs of entry; pYDB
  // goes back to its length and start. A reply the transport reports failed cancels the job
  // and answers the reply code (pRet 0), one that cannot be uploaded answers the upload's
  // result (pRet kRetCannotCarry): either way the jobs' decode callbacks delete them first.
  HRESULT extractCJobResponse(DWORD jobID, IUnknown* pYDB, const CJEntry& entry, DWORD* pRet) override;
  HRESULT extractCJobResponse(DWORD jobID, const CJEntry& entry, DWORD* pRet);
  // Splits the merged reply: every job entry with data (state other than CJ_RQ_STATE_NO_DATA,
  // whose elements are passed over) gets a container of its elements (or, after a failed
  // reply, of the whole reply) through its decode callback. A cycle reply of code 15 is asked
  // again first (code 60, condition flags 1). *split (may be null) is set once the split began.
  HRESULT extractYDB(DWORD jobID, IUnknown* pYDB, const CJEntry& entry, DWORD* pRet, bool* split = nullptr);
  // The decode callback of a job entry from the global interface table; null without one.
  static CComPtr<IMC_YDBDecode> CallbackIYDBDecode(const CJAsyncSymRQEntry& entry);
  // Ends the job when ret is kRetServiceFailed, kRetRefused or kRetCannotCarry; keeps the
  // collection job that the cancel ended with it (endedCollectionJob). False when the server
  // put the removal off ("retry later"): nothing was done, the job goes on and its next reply
  // tries the removal again first (the reply's result word is then the server's refusal, which
  // ends nothing: its values go out bad).
  bool CheckAbort(DWORD jobID, DWORD ret);
  DWORD endedCollectionJob() const override { return m_endedCJ; }
  // A collection job's reply result: CheckAbort; when it ends the job and no split handed the
  // failure on, its jobs are told (endJobs). False when the removal was put off (jobs untold).
  bool endCollectionJob(DWORD cjID, const CJEntry& entry, DWORD ret, bool split);
  // A collection job's next reply after its removal was put off: removedAtLast, and when it
  // went through its jobs are told (endJobs). True then.
  bool endsAtLast(DWORD cjID, const CJEntry& entry, DWORD& ret);
  // The jobs of a collection job with their decode callbacks (null without one): those of
  // entry, without any those of the collection job's latest data at the server, or when the
  // server cannot give them those its latest split named; none (traced) when they cannot be
  // had. Taken before the collection job's cancel revokes the callbacks.
  using JobCallbacks = std::vector<std::pair<DWORD, CComPtr<IMC_YDBDecode>>>;
  JobCallbacks callbacksOf(DWORD cjID, const CJEntry& entry);
  // The jobs of a collection job that ended without their part of a reply: each one's decode
  // callback deletes its job, so that its thread ends it for the client.
  static void endJobs(const JobCallbacks& jobs);

  // The device's job limits for the collection-job server, asked once per server (limit
  // requests in section 0xC601): E_FAIL without the server; pRet (may be null) kRetServiceFailed
  // when a request could not be sent. The constructor runs it.
  HRESULT initJobLimits(DWORD* pRet);
  DWORD cjSupport() const { return m_cjSupport; }

  // The 10-byte online-address part of addr from its other fields.
  static void fillOnlineAddress(SyAddrDescr& addr);

  // ---- the device runtime's debug services (sym_access_debug.cpp). A request of several
  // variables is built over calls curr = 1 .. currLast and sent at the last one; pRet is 0 or
  // one of the codes below, the answer an HRESULT (E_OUTOFMEMORY without a pending request,
  // E_FAIL when no request container can be made).
  static constexpr DWORD kRetServiceFailed = kOnlRetServiceFailed;  // device service failed, item not accessed
  static constexpr DWORD kRetRefused = kOnlRetRefused;              // the device refused the service
  static constexpr DWORD kRetCannotCarry = kOnlRetCannotCarry;      // a value or address a telegram cannot carry
  // Access modes of write requests: plain, exclusive (high priority).
  static constexpr BYTE kAccessPlain = 2;
  static constexpr BYTE kAccessExclusive = 8;
  // Reads one variable; at currLast values holds the decoded items of every variable of the
  // request, in order. The two VARIANTs (may be null) are only initialised.
  HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr, DWORD currLast,
                            VARIANT* qualities, VARIANT* valuesOut) override;
  // Writes one variable; the result VARIANT, text count and texts (may be null) are cleared:
  // this back-end produces no texts.
  HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                            IUnknown* display) override;
  HRESULT setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                                IUnknown* display) override;
  // Writes one variable without waiting for the runtime's job: the variables gather in one
  // write telegram sent at the last call; the reply word names the runtime's job, which an
  // asynchronous start request (service 1228, the client value as its callback) then starts;
  // jobID (may be null) receives the job as the runtime answers it. With a trigger the telegram
  // (code 1) carries it and registers the write, which the device makes when the trigger
  // fires: the asynchronous service of the job is only prepared, no start request goes. pRet 0
  // (also for a variable gathered before the last call); a device that
  // refused a variable its code, as a synchronous write (no job started); 0xBE09FFFF when a
  // send failed; the preparation's code for a variable the telegram cannot carry.
  // E_INVALIDARG for a trigger of another kind, nothing built.
  HRESULT setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD client, DWORD* jobID,
                             DWORD* pRet, DWORD curr, DWORD currLast, const OnlTrigger* trigger) override;
  // The form without trigger.
  HRESULT setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD client, DWORD* jobID,
                             DWORD* pRet, DWORD curr, DWORD currLast) override {
    return setASynchValOnline(addr, values, client, jobID, pRet, curr, currLast, nullptr);
  }
  // The runtime's version text ("x.4.0" and later carry counted strings as such).
  void setRuntimeVersion(const char* text);
  // The most variables one synchronous request may carry.
  static constexpr DWORD getMaxVarCount() { return 0x7FFFFFFF; }
  DWORD getMaxReadCount() const override { return getMaxVarCount(); }

 private:
  HRESULT transfer(SyOnlItemList& items, bool write, DWORD* pdwRet);
  std::vector<J6VarItem> deviceItems(SyOnlItemList& items) const;
  // The job's decode callback alone, as the device and the server get it: a sink that also
  // takes values would get them undecoded.
  static CComPtr<IUnknown> decodeSink(IMC_YDBDecode* pDecode);
  // The collection-job server; E_FAIL with *pRet the fetch's code without it.
  HRESULT cjServer(CComPtr<IMC_CollectionJobSymAcc>& server, DWORD* pRet) const;
  // Starts the gathered read at the server: the server's result word, kFailed when the call
  // itself failed.
  DWORD startAtServer(DWORD cycle, DWORD kind, DWORD jobID, DWORD cjID, IUnknown* pSink, DWORD* pdwRet);
  // Removes a job at the server: its collection job, the action bits, the jobs left.
  HRESULT removeAtServer(DWORD jobID, DWORD& error, DWORD& cjID, DWORD& action, DWORD& remaining);
  // The kind the server gives a collection job; a collection thread's when it gives none.
  DWORD collectionKind(DWORD cjID) const;

  // Debug services: a new request (pending service and container), the variable of one call,
  // the decoding of the reply into the gathered items.
  HRESULT beginRequest(LONG direction, DWORD headerValue, WORD section);
  bool setTypAndValue(const SyAddrDescr& addr, const MCVarVariantList& values, bool write, Upp_DebVar& var, DWORD& ret);
  HRESULT getTypAndValue(MCVarVariantList& items, DWORD& ret, Upp_DebVarService& reply);
  // The reply's elements into the items (a refusal sets ret to kRetRefused, nothing taken).
  void takeValues(MCVarVariantList& items, bool reverse, const Upp_DebVarService& reply, DWORD& ret);
  // A reply of code 12, or of code 15 with cycle byte 7.
  static bool isRefusal(const Upp_DebVarService& reply);
  // Replies: the container of a reply (traced without one), the decoding of a read's reply
  // from the current stream, the upload of a job's reply into a new current container, the
  // transport's preparation of the job's next service.
  static CComPtr<IJ6YDB> replyContainer(IUnknown* pYDB);
  // Makes the runtime-database part on first use; false without a transport.
  bool haveTransport();
  HRESULT decodeReply(MCVarVariantList& list, DWORD jobID, DWORD& ret);
  // The reply from the current stream into list; a cycle reply of code 15 is asked again first.
  HRESULT decodeCycleReply(MCVarVariantList& list, DWORD jobID, DWORD& ret);
  HRESULT uploadReply(DWORD jobID);
  void prepareNextService(DWORD jobID);
  // The server's latest reply of the collection job (now the current stream, in temporary) and
  // the entries it holds data of, refreshed first from a reply of the device when source names
  // one; false (ret set when the call failed) without them.
  bool refreshFromServer(IMC_CollectionJobSymAcc& server, DWORD jobID, SyOwnedJobEntry& latest,
                         CComPtr<IJ6YDB>& temporary, DWORD& ret, IUnknown* source = nullptr);
  // The repeated request of a cycle reply with its condition flags and value; its reply service
  // as the server refreshed the job's data from it, null when there is none (ret set when the
  // request or the refresh failed). A collection job's asks with flags 1; a single job's as
  // repeatCondition says.
  std::unique_ptr<Upp_DebVarService> askAgain(DWORD jobID, DWORD& ret, BYTE flags, DWORD value);
  // The condition of a single job's repeat as the server's job properties give it: a triggered
  // job (kind with bit 0x100) flags 2 and its count, flags and value left for any other. False,
  // ret the server's word, when the properties cannot be had: the reply is not decoded then.
  // Without collection-job support nothing is asked.
  [[nodiscard]] bool repeatCondition(DWORD jobID, BYTE& flags, DWORD& value, DWORD& ret) const;
  DWORD requestRepeat(BYTE conditionFlags, DWORD conditionValue);
  bool splitReply(const Upp_DebVarService& reply, WORD section, DWORD order, const CJEntry& entry, DWORD ret);
  static CComPtr<IJ6YDB> perJobContainer(const CJAsyncSymRQEntry& job, WORD section, DWORD order,
                                         const Upp_DebVarService& service);
  // One limit request (code, selector) and the count of 32-bit values after its reply telegram;
  // false when it could not be sent.
  bool askLimits(LONG code, LONG selector, size_t count, std::vector<ULONG>& values, DWORD* pRet);
  DWORD currentJob(DWORD given) const { return m_jobID != 0 ? m_jobID : given; }
  // The job a start names: a read sent at once the job given (the one its create answered),
  // any other the current job when one is set.
  DWORD startJob(DWORD given, DWORD flags) const;
  HRESULT initJobLimits(IMC_CollectionJobSymAcc& server, DWORD* pRet);
  // The runtime's version and collection-job support as the server reports them.
  void readRuntimeInfo(IMC_CollectionJobSymAcc& server);
  // Collection jobs for a job of the period and flags (kFlagSendAtOnce taken out).
  bool usesCollectionJobs(DWORD period, DWORD flags) const;
  // The read request of getASynchValOnlineCreate: one variable; at currLast closed and, with
  // kFlagSendAtOnce, sent (the job from the reply word).
  bool appendReadRequest(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD curr, DWORD currLast,
                         bool cyclic, DWORD period, const OnlTrigger* trigger, DWORD* pRet);
  // The request's trigger: the one given (kind 2 with the location and P, Q, S; a condition as
  // kind 6 with Q, S and no flags; validTrigger), else a cyclic one of the period.
  static void setTrigger(Upp_DebTrigger& out, const OnlTrigger* trigger, DWORD period);
  static bool validTrigger(const OnlTrigger* trigger) {
    return trigger == nullptr || trigger->kind == OnlTrigger::kProgramLocation ||
           trigger->kind == OnlTrigger::kCondition;
  }
  // The job's kind at the collection-job server; fallback when the server does not tell it.
  DWORD serverKind(DWORD jobID, DWORD fallback) const;
  DWORD sendReadRequestNow(DWORD* pRet);
  // The request container handed to a one-time read's decode callback.
  HRESULT handOverRequest(IMC_YDBDecode* pOnlCB, DWORD jobID, DWORD* pRet);
  // Starts the gathered read as the device's job of its own, whose replies go to pOnlCB: the
  // read request registers it when it was not sent at once (job: the reply word), then its start
  // request goes as an asynchronous send. A failure ends the job.
  // A read gathered by the item form starts by the device's item call instead, with the job mode.
  HRESULT startOwnJob(DWORD period, DWORD mode, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD& job,
                      DWORD* pRet);
  // The device's own form of a start, for a read gathered by its item form (getASynchValOnline):
  // the device's code in pdwRet.
  HRESULT startGathered(DWORD jobID, DWORD cycle, DWORD jobMode, IUnknown* pSink, DWORD* pdwRet);
  // A new read-section request naming the job in its header; false without a container.
  bool newJobRequest(DWORD job);
  // The registration of the kept cyclic read request under job (0 without one): the device's
  // result, job the reply word.
  DWORD registerCyclicRead(DWORD& job);
  // The start request of the job, sent asynchronously with the callbacks: the device's result.
  DWORD sendJobStart(DWORD period, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD job);
  // Starts the gathered read where the server plans it (start.action): on its own (its first
  // reply read at once), or in a new collection job that replaces what ran in its period; a
  // one-time read (period 0, kind CJ_KIND_ONCE) on its own, started by service 1227.
  // sentAtOnce: the read's request went to the device at its create (kFlagSendAtOnce), which
  // registered the job: a start on its own sends the start request alone.
  HRESULT startInCJ(DWORD period, DWORD kind, bool sentAtOnce, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB,
                    DWORD jobID, OnlStartResult& start, CJEntry& entry, DWORD* pRet);
  HRESULT planStart(IMC_CollectionJobSymAcc& server, DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB, DWORD jobID,
                    IJ6YDB& registration, DWORD& cj, DWORD& action, SyOwnedJobEntry& planned, DWORD* pRet);
  // A planned job on its own: the registration the server placed, the runtime job of its reply
  // told to the server, then the start request.
  HRESULT startPlannedSingle(IMC_CollectionJobSymAcc& server, DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB,
                             IReadVarAsyncCallback* pICB, DWORD jobID, IJ6YDB& registration, OnlStartResult& start,
                             CJEntry& entry, DWORD* pRet);
  // A planned single job whose request was sent at once: its start request, then its first reply.
  HRESULT startSentAtOnce(IMC_CollectionJobSymAcc& server, DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB,
                          IReadVarAsyncCallback* pICB, DWORD jobID, OnlStartResult& start, CJEntry& entry,
                          DWORD* pRet);
  // A started job reads its first reply at once: a cyclic one on its own (action exactly
  // CJ_ACTION_START_SINGLE), not triggered.
  static bool readsFirstReply(DWORD action, DWORD period, DWORD kind);
  // What a planned new collection job replaces, removed and stopped: the single jobs of planned,
  // the old collection job (start.cjOld), which the server also ends when sentAtOnce.
  void replaceRunning(IMC_CollectionJobSymAcc& server, DWORD kind, bool sentAtOnce, DWORD oldCJ,
                      const CJEntry& planned, OnlStartResult& start);
  // A planned new collection job after replaceRunning: its registration (the reply word names
  // it), the server told, then its start request.
  HRESULT startPlannedCJ(IMC_CollectionJobSymAcc& server, DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB,
                         IReadVarAsyncCallback* pICB, DWORD jobID, IJ6YDB& registration, OnlStartResult& start,
                         CJEntry& entry, DWORD* pRet);
  void cancelReplaced(const CJEntry& planned);
  // Sends a registration synchronously: the device's result, job the reply word.
  DWORD sendRegistration(IJ6YDB& registration, DWORD& job);
  // The runtime job of a planned single job to the server; false when the start ends there.
  bool tellRuntimeJob(IMC_CollectionJobSymAcc& server, DWORD jobID, DWORD rtJob, DWORD* pRet);
  // The start request of a planned job (one-time, cyclic or triggered by the kind), sent
  // asynchronously with the callbacks: the device's result.
  DWORD sendPlannedStart(DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD job);
  // The asynchronous send of the start request in the current container.
  DWORD sendStartRequest(DWORD period, DWORD service, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD job);
  // Hands the copy of the closed request (currentCopy, taken before any send; null when it
  // could not be made) to the collection-job server, which keeps it for the job's start.
  void registerAtServer(DWORD period, DWORD kind, IJ6YDB* request, DWORD job, DWORD* pRet);
  // The current container's bytes in a new container (of the byte order, when one is given);
  // null, traced "temporary YDB invalid" for the caller, when it cannot be made.
  CComPtr<IJ6YDB> currentCopy(const char* caller, std::optional<DWORD> order = std::nullopt);
  // The kind of a kept request: a one-time read's (period 0), a collection job's, or a job's of
  // its own (its mode keeps it out of collection jobs).
  // A triggered job of collection jobs is kept with the kind's triggered bit.
  DWORD requestKind(DWORD period, DWORD mode, bool triggered = false) const;
  // The read request of the items the item form gathered, kept at the server (pdwRet set when
  // it cannot be).
  void registerItemRequest(DWORD cycle, DWORD jobMode, DWORD* pdwRet);
  // The stop request of a runtime job (jobs from 40 to 65535 only) and the end of its
  // asynchronous service; failures are traced. False when the stop failed.
  bool stopRuntimeJob(DWORD job);
  // A cancel's stop of the job on the device: with count above 0 the stop request, then the end
  // of the job's asynchronous service (jobs from 40 to 65535 only). pRet 0 and the result of
  // the last call made (last without one) when it went through; pRet kRetCannotCarry when the
  // stop failed: a stop the device refused answers its code (the service ended all the same), a
  // failed call 0 (nothing ended), an aborted one goes on to the end of the service.
  HRESULT stopAtDevice(DWORD job, DWORD count, HRESULT last, DWORD& pRet);
  // The stop request of the job, traced; false when no request container could be made.
  bool sendStop(DWORD job, DWORD& sent);
  HRESULT endAsyncService(DWORD job);
  // The collection-job path of a cancel: the job's count at the server (a failure or none ends
  // it, pRet 0), the server's plan of the removal (which removes the job: a failed call sets
  // pRet kRetServiceFailed), then the stop of the job, or of its collection job when that goes
  // with it. pRet 0 once it went through.
  struct CancelPlan {
    DWORD cj = 0;
    DWORD action = 0;
    DWORD remaining = 0;
    HRESULT refusal = S_OK;  // the server's "retry later" of the count or the removal
  };
  HRESULT cancelInCJ(DWORD jobID, DWORD& pRet, CancelPlan& plan);
  // A job that the server does not hold (error CJ_RET_NO_SUCH_JOB, its answer) may be one the
  // item form started on its own (startGathered): it ends by the item call that started it,
  // whose result word error then receives. Any other answer leaves it alone.
  HRESULT stopIfItemJob(DWORD jobID, DWORD& error);
  // The job's count (and kind) at the server; false, traced, when it cannot be asked.
  static bool jobCount(IMC_CollectionJobSymAcc& server, DWORD jobID, DWORD& count, DWORD& pRet, DWORD* pKind = nullptr,
                       const char* caller = "SymAccess::cancelASynch", HRESULT* pAsked = nullptr);
  // A call the server refused for now ("retry later"): it has done nothing.
  static bool refusedForNow(HRESULT hr) { return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER; }
  // The removal of a job whose reply ended it, put off by the server: the job (0: none), whether
  // it is a collection job removed with its jobs (cancelASynch) or a job of CheckAbort, and the
  // refusal.
  struct DueRemoval {
    DWORD job = 0;
    bool whole = false;
    HRESULT refusal = S_OK;
  };
  // Keeps the removal of job due when the server put it off (hr), else forgets any due one;
  // true when put off.
  bool putOff(DWORD job, bool whole, HRESULT hr);
  // The result word of a reply whose job's removal was put off: the refusal, which ends nothing.
  DWORD putOffWord() const { return static_cast<DWORD>(m_due.refusal); }
  // A job's next reply: a removal that is due goes first. True when it went through now: the
  // reply then ends the job (ret kRetServiceFailed) and is not decoded.
  bool removedAtLast(DWORD& ret);
  // DeleteAsynchJob's removal at the server (stopIfItemJob for a job it does not hold): the job
  // to end (its collection job when the removal left that empty).
  DWORD removeForDelete(IMC_CollectionJobSymAcc& server, DWORD jobID);
  // The server's removal of the job with its plan: true when it answered 0. A removal that
  // failed only in registering the jobs left anew (the device's code, CJ_ACTION_CJ_GOES_ON)
  // keeps its plan: the job is gone from the collection job all the same.
  static bool planRemoval(IMC_CollectionJobSymAcc& server, DWORD jobID, CancelPlan& plan, DWORD& pRet, HRESULT& hr);
  // The job's first values, which the start's reply carries: refreshed at the server from a
  // copy and split over the entry it fills (the job's decode callback).
  void readFirstReply(IMC_CollectionJobSymAcc& server, DWORD jobID, CJEntry& entry, DWORD* pRet);
  // The start's reply in a new container of the device's byte order, at its data; null when
  // the order or the copy fails.
  CComPtr<IJ6YDB> firstReplyCopy();
  // The device's result of a start: pRet kRetServiceFailed and the job ended when it failed.
  HRESULT endFailedStart(DWORD jobID, HRESULT hr, DWORD code, DWORD* pRet);
  // endFailedStart of a send's combined result: above 0xFFFF a failed call's HRESULT, else the
  // device's code.
  HRESULT endSentStart(DWORD jobID, DWORD sent, DWORD* pRet);
  // Adds a variable to the pending write telegram; false (pRet set, traced) when it cannot go.
  bool appendWriteVar(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet);
  // The device's answer to a write telegram: 0, kRetRefused or kRetServiceFailed.
  DWORD writeReplyCode();
  // The last call of an asynchronous write: the telegram, then the start of the runtime's job.
  HRESULT sendAsynchWrite(DWORD client, bool triggered, DWORD* jobID, DWORD* pRet);
  bool deviceOrderDiffers(DWORD& ret);
  bool countedStringsAsBlocks() const;

  CComPtr<IJ6Online> m_online;
  std::unique_ptr<YDB_Contents> m_ydb;
  std::unique_ptr<Upp_DebVarService> m_pending;
  MCVarVariantList m_results;
  BYTE m_accessMode = kAccessPlain;
  bool m_oldRuntime = false;
  SyOnlItemList m_gathered;
  SyOnlItemList m_jobItems;
  DWORD m_jobID = 0;
  DWORD m_cjSupport = 1;
  // The collection job the latest CheckAbort's cancel ended (stopped and forgotten), or 0.
  DWORD m_endedCJ = 0;
  DueRemoval m_due;
  // The job entries of the collection job's latest split that the server gave (refreshJob):
  // its jobs are told its end by them when the server can no longer name them.
  SyOwnedJobEntry m_splitJobs;
  // The read request of the gathered job is complete (getASynchValOnlineCreate at currLast).
  bool m_requestClosed = false;
  // The cyclic read request that was not sent at once: the job's start registers it.
  std::unique_ptr<Upp_DebVarService> m_cyclicRequest;
  // The gathered read came through the item form (getASynchValOnline), which builds no telegram.
  bool m_itemRead = false;
};
