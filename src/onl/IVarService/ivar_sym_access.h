// IVarSymAccess: the online variable-access back-end for variables that live on a drive. It
// reads and writes them through the host's drive variable service IVar (its IVarService part),
// which the host object's IJ6Online hands out. The symbol access engine makes one per request
// when the object's table says that its online access goes through the drive service, and
// deletes it afterwards; the high-priority process-data accessor makes one per write.
//
// Batches: a request of several variables is built over calls curr = 1 .. currLast, one
// variable per call; the call with curr = 1 discards what the object collected before, the
// call with curr = currLast sends the whole batch in one IVar call and distributes the results.
// The back-end takes at most getMaxVarCount() variables per batch; keeping within it is the
// caller's part. A read batch and a write batch must not be interleaved on one object.
//
// Each variable goes to IVar as a request item (hostif/drive_var.h) with the 10-byte online
// address of its SyAddrDescr, unchanged. Results: the HRESULT reports only a failed IVar call
// (passed on as it is); dwRet carries the rest: 0, kRetServiceFailed when IVar reported an
// error for at least one variable, kRetInternal for array failures and refused types.
//
// Threads: one thread at a time (the engine's, or the high-priority accessor's).
#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "base/st/symacc/table/sy_addr_descr.h"
#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "base/st/symacc/cbjobs/sy_mc_var_variant.h"
#include "base/st/symacc/conv/sy_owned_variant.h"
#include "base/str/string.h"
#include "hostif/symbol.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "onl/IVarService/ivar_service.h"
#include "platform/safearray.h"

struct TraceCtx;

class IVarSymAccess : public IVarService, public OnlVarServices {
 public:
  static constexpr DWORD kRetServiceFailed = 0xBE090030;  // IVar failed for a variable
  static constexpr DWORD kRetInternal = 0xBE09FFFF;       // array handling, refused type
  static constexpr DWORD kRetSetpointType = 0xBE09000A;   // main setpoint not a VT_UI4
  static constexpr DWORD kRetVariantFormat = 0xBE04001D;  // telegram data vector not made
  static constexpr DWORD kMaxVarCount = 8000;

  // messageFile1/2: a pair of message files of drive error texts, relative to the
  // installation's configuration folder; empty when the creator has none.
  IVarSymAccess(IUnknown* hostObject, const String& messageFile1 = String(), const String& messageFile2 = String());
  ~IVarSymAccess() override = default;

  // Reads one variable; at currLast `values` receives the decoded items, qualities (may be
  // null) the VT_I2 qualities and valuesOut (may be null) the values IVar returned.
  HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* dwRet, DWORD curr,
                            DWORD currLast, VARIANT* qualities, VARIANT* valuesOut) override;
  // Writes one variable; at currLast results (may be null) receives the result codes. The
  // text count and texts are zeroed when given.
  HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* dwRet, DWORD curr,
                            DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                            IUnknown* display) override;
  // As setSynchValOnline through the drive's exclusive write.
  HRESULT setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* dwRet, DWORD curr,
                                DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                                IUnknown* display) override;
  // Writes asynchronously: collects one value; at currLast starts the IVar write, whose end
  // goes to callback; jobId receives its job.
  using OnlVarServices::setASynchValOnline;
  HRESULT setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD period,
                             IUnknown* callback, DWORD* jobId, DWORD* dwRet, DWORD curr, DWORD currLast);
  // The engine's asynchronous write: the drive's own form with period 0. The caller's client
  // value is a 32-bit word, not an interface the drive could report to, so the write goes
  // without callback; jobID (may be null) receives the drive's job.
  HRESULT setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD client, DWORD* jobID,
                             DWORD* dwRet, DWORD curr, DWORD currLast) override;
  static constexpr DWORD getMaxVarCount() { return kMaxVarCount; }
  DWORD getMaxReadCount() const override { return getMaxVarCount(); }

  // ---- slots of the back-ends' interface that the drive has no work for: S_OK at once, dwRet
  // untouched (the replies and collection jobs of the device's debug services are not the
  // drive's); the read's resolve without runtime data sets dwRet to 0.
  HRESULT resolveASynchValOnline(MCVarVariantList& list, DWORD jobID, IUnknown* pYDB, DWORD* dwRet) override;
  HRESULT extractCJobResponse(DWORD jobID, IUnknown* pYDB, const CJEntry& entry, DWORD* dwRet) override;
  HRESULT DeleteAsynchJob(DWORD jobID, DWORD* dwRet) override;
  HRESULT getNewESJobID(DWORD* pJobID, DWORD* pStatus) override;
  HRESULT assignCJob(DWORD period, DWORD flags, DWORD jobID, DWORD* pCJ, DWORD* pStatus) override;
  HRESULT initCJService(DWORD period, DWORD flags, DWORD jobID, DWORD cjID, IMC_YDBDecode* pDecode,
                        IReadVarAsyncCallback* pCallback, DWORD* dwRet) override;
  HRESULT startService(DWORD period, DWORD flags, DWORD jobID, DWORD cjID, IMC_YDBDecode* pDecode,
                       IReadVarAsyncCallback* pCallback, DWORD* dwRet) override;

  // ---- drive read jobs (ivar_sym_access_jobs.cpp)
  // The period of an event read: no job in advance, no collection job.
  static constexpr DWORD kPeriodEvent = 0x110000;
  // The fetch result when the host's collection-job server cannot be had.
  static constexpr DWORD kNoCJServer = 0xFFFF;
  // Fields of a collection job's job entry (CJAsyncSymRQEntry, 48 bytes), by byte offset.
  static constexpr size_t kJobEntryState = 8;        // 16-bit
  static constexpr size_t kJobEntryClientJob = 12;   // 32-bit
  static constexpr size_t kJobEntryCollection = 20;  // 32-bit
  static constexpr size_t kJobEntryCount = 28;       // 32-bit: its elements
  static constexpr size_t kJobEntryCookie = 32;      // 32-bit: the client callback's cookie
  static constexpr size_t kJobEntryCookieSet = 36;   // 32-bit: nonzero when the cookie is set
  static constexpr WORD kJobStateNoData = 4;

  // Prepares a read, one call per variable: at currLast the drive creates the read job (none
  // for kPeriodEvent, whose start creates it); a job with a period is then registered at the
  // host's collection-job server. The drive has no triggered reads: the trigger form is this
  // one.
  using OnlVarServices::getASynchValOnlineCreate;
  HRESULT getASynchValOnlineCreate(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD period, DWORD flags,
                                   DWORD* jobId, DWORD curr, DWORD currLast, DWORD* dwRet) override;
  // Hands a collection job's merged values and qualities (in the order of its merged address
  // list) to the callbacks of the jobs it serves: the entry's LookupTbl row of each element
  // gives its position, offset and count in the merged values.
  HRESULT extractCJobResponse(DWORD CJServ, const VARIANT& values, const VARIANT& qualities, const VARIANT&,
                              const CJEntry& entry, DWORD* dwRet) override;
  // Copies count elements of source from sourceIndex into target from targetIndex (see the
  // implementation for the single-element forms).
  static HRESULT VariantSafeArrayCopyRange(VARIANT& target, LONG targetIndex, const VARIANT& source,
                                           LONG sourceIndex, UINT dims, LONG count);
  // The trace text of a quality ("good", "out of service", ... or the number).
  static String qualityText(SHORT quality);

  // ---- starts, cancellations and updates of drive read jobs (ivar_sym_access_cj.cpp); every
  // one fetches the host's collection-job server first (E_FAIL, dwRet the fetch result, without).
  // The parameter watch's period, and the setting whose bit 0 lets a cancellation replace a
  // collection job by one of the jobs left in it (1 when missing).
  static constexpr DWORD kPeriodParameterWatch = 1001;
  static constexpr const char* kReplaceCJSetting = "Software\\Vantrel\\QVX\\4.1\\Corvia\\Collection\\REPLACECJ";
  // Starts the prepared read on its own: the event read created and started in one IVar call
  // (*pRTService receives its job), another period's job *pRTService announced at the server and
  // started, reporting to pICB.
  HRESULT getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD flags,
                                  DWORD* pRTService, DWORD* pdwRet) override;
  // Starts job start.rtService as the server plans it: on its own, or (with a period) folded with
  // the running jobs of its period into a new collection job made over their merged items: the
  // single jobs it replaces and the collection job it replaces are cancelled first, then the new
  // one is created (not started) and bound at the server; start.cjService names it, start.cjOld
  // the one before, entry its jobs. start.action counts only with CJ_ACTION_VALID (else 1).
  HRESULT getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD flags,
                                  OnlStartResult& start, CJEntry& entry, DWORD* pdwRet) override;
  // Cancels the drive job; E_INVALIDARG (dwRet 0) when it is already gone.
  HRESULT cancelASynch(DWORD jobID, DWORD* pdwRet, const CJEntry& current) override;
  // Removes the job as the server plans it: a job on its own is cancelled; the collection job it
  // ran in is cancelled when it was the last job in it, or replaced by a new collection job of
  // the jobs left (started with entry's callback) when the server allows it and the setting does.
  HRESULT cancelMember(DWORD jobID, DWORD* pdwRet, OnlCancelResult& cancel, CJEntry& entry) override;
  HRESULT updateJob(DWORD cjService, DWORD* pdwRet) override;
  // The callback of a new collection job's merged values (the entry's word1, set when word2 is),
  // with which its caller starts it.
  static CComPtr<IReadVarAsyncCallback> CallbackICB_Interface(const CJEntry& entry);
  // The two watch reads, each of one item of value 2: the fixed word as an event read, drive
  // parameter 2120 with the period kPeriodParameterWatch; jobId receives the job.
  HRESULT startFixedAddressRead(IUnknown* callback, DWORD* jobId, DWORD* dwRet);
  HRESULT startParameterRead(IUnknown* callback, DWORD* jobId, DWORD* dwRet);

  // Writes the value 2 (UI1) to the drive's fixed address; the result word is dropped.
  HRESULT writeFixedAddress(DWORD, DWORD);
  // Ends the event read of the fixed address, or the parameter watch: dwRet 0 when IVar ended it.
  HRESULT cancelFixedAddressRead(DWORD jobId, DWORD* dwRet);
  HRESULT cancelParameterRead(DWORD jobId, DWORD* dwRet);
  // The drive's 32-byte process-data block: control word, main setpoint (VT_UI4) and third
  // word, big-endian, through the exclusive write.
  HRESULT QD7_PZD_DB101(WORD controlWord, VARIANT mainSetpoint, WORD thirdWord, DWORD* dwRet);
  // The drive's 16-bit watchdog word, big-endian.
  HRESULT WriteWatchdog(WORD watchdog, DWORD* dwRet);

  // The parameter number and index of request item i when its address is a drive parameter.
  bool GetParameter(int i, WORD* number, WORD* index);

 private:
  // One VARIANT value to a runtime item by its VARIANT type (multi-variable reads); false and
  // the item invalid for a type it cannot take.
  static bool CheckValue(const VARIANT& value, MCVarVariant& item);
  // The values of a single-value or STRING read into the existing items; false when IVar
  // reported an error for an item.
  static bool CheckValue1(const VARIANT& values, const VARIANT& results, MCVarVariantList& list);

  // Starts a new batch: discards the pending variables and the last batch's lists.
  void beginBatch();
  // Adds the variable's address to the pending batch; false when memory runs out.
  bool addRequestItem(const SyAddrDescr& addr);
  // A read's request item and the items (type and offset) the caller gave for it.
  bool addReadVariable(const SyAddrDescr& addr, const MCVarVariantList& values);
  // The batch's lists for IVar: request items, and with `indexed` (writes) the index list and
  // the collected values; false (traced) when an array cannot be made.
  bool buildLists(bool indexed);
  // The collecting step of every write; dwRet is left kRetInternal. At currLast it builds the
  // lists: a failure then means there is nothing to send.
  HRESULT setWriteParameter(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD curr, DWORD currLast,
                            DWORD* dwRet);
  // The write value of one variable (VT_EMPTY for a refused type).
  static void buildWriteValue(const SyAddrDescr& addr, const MCVarVariantList& values, VARIANT& out);
  enum class WriteKind { plain, exclusive };
  HRESULT writeSynch(WriteKind kind, const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* dwRet,
                     DWORD curr, DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                     IUnknown* display);
  // dwRet from the result codes of the batch: kRetServiceFailed when one is nonzero, each
  // traced.
  DWORD checkWriteResults();
  // The drive's texts of the batch's failed writes (ivar_sym_access_texts.cpp): reported to
  // the error display when one is given, else handed out as one text per variable of the batch
  // when the count and texts are given. E_OUTOFMEMORY when the texts cannot be allocated.
  HRESULT decodeWriteErrors(DWORD* textCount, LPSTR** texts, IUnknown* display);
  // Decodes the read batch whose last variable is addr into the list and the qualities.
  DWORD decodeRead(const SyAddrDescr& addr, MCVarVariantList& list, VARIANT& qualities);
  using IVarAddress = std::array<BYTE, 10>;
  // One variable's value into its items [first, last): 0 or the failure's code.
  using VariableDecoder = DWORD (*)(const IVarAddress& address, const VARIANT& value,
                                    MCVarVariantList::iterator first, MCVarVariantList::iterator last);
  // Every variable's value into its own items by decode, each with its own quality (raw-bytes
  // reads, 0xA1, and batches of STRINGs).
  DWORD decodeEachVariable(MCVarVariantList& list, VARIANT& qualities, LONG count, VariableDecoder decode);
  // A value of a STRING batch into the variable's first item, a counted string for a STRING address.
  static DWORD decodeStringBatchValue(const IVarAddress& address, const VARIANT& value,
                                      MCVarVariantList::iterator first, MCVarVariantList::iterator last);
  // True when every read call of the batch passed the same list, grown by its variable's items.
  bool readListShared(const MCVarVariantList& list) const;
  // The items (type code, offset) the caller laid out for read variable v: in a shared list
  // those it added for v; none for a variable beyond the batch.
  std::span<const std::pair<LONG, DWORD>> layoutOf(size_t v, bool shared) const;
  // The items of a value, one per element of an array, each converted by CheckValue; false
  // when one did not convert (its item is invalid).
  static bool itemsOfValue(const VARIANT& value, MCVarVariantList& items);
  // Every variable's value into items of its own by its VARIANT type, with its quality. A
  // variable IVar refused, or whose value has more or fewer elements than the caller laid out
  // items for it, is bad and gets that many invalid items (one without a layout).
  DWORD decodePerVariable(MCVarVariantList& list, VARIANT& qualities, LONG count);
  // A fixed telegram of `data` to the drive address through the exclusive or plain write.
  HRESULT writeTelegram(const BYTE (&address)[10], const BYTE* data, ULONG size, WriteKind kind, DWORD* dwRet);
  HRESULT cancelWatch(DWORD jobId, DWORD* dwRet);
  HRESULT startSingle(DWORD period, IUnknown* callback, DWORD* jobId, DWORD* dwRet);
  HRESULT startWatch(const BYTE (&address)[10], LONG typeCode, DWORD period, IUnknown* callback, DWORD* jobId,
                     DWORD* dwRet);
  // The planned collection job: the jobs it replaces cancelled, the new one created and bound.
  HRESULT createCollectionJob(IMC_CollectionJobSymAcc& server, DWORD period, const VARIANT& merged, DWORD action,
                              OnlStartResult& start, CJEntry& entry, DWORD* dwRet);
  HRESULT replaceCollectionJob(IMC_CollectionJobSymAcc& server, DWORD jobID, OnlCancelResult& cancel, CJEntry& entry,
                               DWORD* dwRet);
  // A replacement bound with no member (the last one left meanwhile): removed from the drive and
  // the server; the old one went with the removal that emptied it, so the caller has nothing left to do.
  HRESULT dropEmptyReplacement(IMC_CollectionJobSymAcc& server, const OnlStartResult& start, OnlCancelResult& cancel,
                               DWORD* dwRet);
  HRESULT cancelDriveJob(DWORD jobID);
  // A server call that failed or answered a code: traced; dwRet kRetServiceFailed when the call
  // itself failed. S_OK.
  static HRESULT serverFailed(TraceCtx& ctx, HRESULT call, DWORD* dwRet, const char* step);
  // The client callback of a job entry, through its global-interface-table cookie.
  static CComPtr<IReadVarAsyncCallback> CallbackICB_Interface(const CJAsyncSymRQEntry& entry);
  static CComPtr<IReadVarAsyncCallback> callbackOf(DWORD cookie, const char* name);
  // The values and qualities of one job entry from the merged ones, its rows starting at `row`,
  // handed to its callback; `last` is the result of the last call made. False when the job's
  // arrays cannot be made, which ends the distribution.
  static bool distributeEntry(const VARIANT& values, const VARIANT& qualities, const VARIANT& lookup,
                              const CJAsyncSymRQEntry& entry, LONG row, HRESULT& last);

  // The pending batch, collected here and turned into the lists at its last call: growing a
  // SAFEARRAY per variable would copy the whole list every time.
  std::vector<IVarAddress> m_pendingAddrs;
  std::vector<OwnedVariant> m_pendingValues;
  // Per read variable: the list the caller passed (compared, never followed), its size then and
  // its items' type codes and offsets.
  struct ReadVariable {
    const MCVarVariantList* list = nullptr;
    size_t size = 0;
    std::vector<std::pair<LONG, DWORD>> items;
  };
  std::vector<ReadVariable> m_readVariables;
  OwnedVariant m_addrList;
  OwnedVariant m_serviceData;
  OwnedVariant m_indexList;
  OwnedVariant m_valueList;
  OwnedVariant m_results;
  OwnedVariant m_extErrors;
  String m_messageFile1;
  String m_messageFile2;
};
