// CProgressConcentrator: sits between the sub-processes of one long operation and the
// caller's progress interface (the client). Each sub-process reports through its own
// CProgressEntity, registered here with a weight; the concentrator merges the entities'
// percentages into one never-decreasing overall percentage, forwards messages, throttles
// cancellation queries, maps the entities' result codes and reports one processFinished
// when the last entity has finished. Its COM form is CProgressConcImpl (progress_impl.h).
//
// Callers: the object workers and the callback threads create it through
// CProgressConcManager, register entities (CProgressEntityManager::createEntity) and wait
// with waitForEntityReady; the entities call progress and finished.
//
// Threads: entities report from any thread. The entity table, the percentages, the results
// and the throttle state are guarded by m_lock; the client is fetched through a
// cross-apartment holder and called outside m_lock. m_lock may be held while an entity's own
// lock is taken (never the other way round).
#pragma once

#include <atomic>
#include <deque>
#include <map>

#include "base/str/string.h"
#include "co/co_lock.h"
#include "co/com/co_ifcookie.h"
#include "platform/combstr.h"
#include "hostif/process_progress.h"
#include "platform/guid.h"
#include "platform/sync.h"

class CProgressEntity;

// The result code of a job whose process was cancelled, or whose wait failed.
inline constexpr DWORD kProgressResultCancelled = 76;

class CProgressConcentrator : public IMC_ProcessProgress, public IMC_ErrorDisplayExt, public IMC_QueryNativeCallback {
 public:
  // Bookkeeping of one registered entity.
  struct CEntityData {
    CProgressEntity* entity = nullptr;  // not counted; null once the entity has unregistered
    WORD percent = 0;                   // 0 to 100, never decreasing
    double weight = 0;                  // > 0
    DWORD result = 0;                   // as the entity reported it (unmapped)
    UniqueHandle finishedEvent;         // manual-reset
    bool ignoreErrors = false;
    std::map<WORD, WORD> resultMapping;

    bool isFinished() const;
    // 0 with ignoreErrors; else the result with its low word mapped (a mapping to 0 gives 0).
    DWORD mappedResult() const;
  };

  CProgressConcentrator();
  virtual ~CProgressConcentrator();
  CProgressConcentrator(const CProgressConcentrator&) = delete;
  CProgressConcentrator& operator=(const CProgressConcentrator&) = delete;

  // --- management ---
  bool setProgressInterface(IMC_ProcessProgress* client);
  // Creates a new entity, named and attached; *ppEntity gets its progress interface with one
  // reference. False without a client, for a weight <= 0 or a null out pointer.
  bool registerEntity(IMC_ProcessProgress** ppEntity, const String& name, double weight);
  bool registerEntity(IMC_ProcessProgress** ppEntity, double weight);
  bool unregisterEntity(CProgressEntity* entity);
  void unregisterAllEntities();

  // Called by the entities. E_FAIL for an entity not registered; RPC_E_DISCONNECTED when the
  // client is gone (its apartment has ended): the entity's percentage and end are still kept.
  HRESULT progress(CProgressEntity* entity, WORD percent, BSTR text);
  HRESULT finished(CProgressEntity* entity, DWORD result);

  // Lookups by COM identity of any interface of the entity.
  // Waits (dispatching messages) until the entity has finished; its mapped result, or
  // 0xFFFF when it is not registered.
  DWORD waitForEntityReady(IUnknown* entity);
  bool entityFinished(IUnknown* entity);
  bool ignoreAllErrorsForEntity(IUnknown* entity);
  bool mapRetCodeForEntity(IUnknown* entity, DWORD fromCode, DWORD toCode);
  bool getOriginalRetCode(IUnknown* entity, DWORD* pCode);

  // Per-entity message filters and counters (types 0 to 3).
  bool setEntityMuted(IUnknown* entity, bool muted);
  bool isEntityMuted(IUnknown* entity);
  bool setEntityMsgTypeFilter(IUnknown* entity, DWORD msgType, bool filtered);
  bool isEntityMsgTypeFiltered(IUnknown* entity, DWORD msgType);
  DWORD getEntityMsgCount(IUnknown* entity, DWORD msgType);

  // Waits (dispatching messages) for processFinished when any entity was registered, until
  // the client has received it; returns the result reported. Returns early, leaving it queued,
  // when the waiting thread is asked to quit (WM_QUIT).
  DWORD waitForFinished();
  // Takes ownership of `hCancel` (closing the previous one); while it is signalled,
  // canContinue answers false.
  void setCancelEvent(HANDLE hCancel);

  DWORD getResult() const { return m_result.load(); }
  DWORD getMsgCount(DWORD msgType) const { return msgType < 4 ? m_msgCount[msgType].load() : 0; }

  // Replaces the millisecond clock of the canContinue throttle (tests); null restores it.
  using TickSource = DWORD (*)();
  static void setTickSource(TickSource source);

  // --- IMC_ProcessProgress / IMC_ErrorDisplay(Ext) / IMC_QueryNativeCallback ---
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override;
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override;
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override;
  STDMETHOD(processFinished)(DWORD dwRet) override;
  STDMETHOD(canContinue)(BOOL* pbContinue) override;
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override;
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) override;
  STDMETHOD(getNativeCallback)(DWORD dwKind, IUnknown** ppCallback) override;

 protected:
  // Makes the COM object of a new entity, without reference (CProgressConcImpl).
  virtual HRESULT createEntityObject(CProgressEntity** ppEntity) = 0;

 private:
  using EntityTable = std::map<GUID, CEntityData>;

  // A report of the merged progress (or the final processFinished) waiting for the client.
  struct PendingReport {
    bool finish = false;
    SHORT percent = 0;
    CComBSTR text;  // a copy; null when none is passed on
    DWORD result = 0;
  };
  // Sends queued reports in queue order. The thread that finds nobody sending becomes the
  // sender until the queue is empty; others only queue. So reports computed under m_lock
  // reach the client in that order, and no thread waits on a lock during a client call.
  void sendPendingReports(const char* function);

  // Both under m_lock. Lookups by COM identity trace "entity not found" when absent.
  EntityTable::iterator internalFindEntity(IUnknown* entity, const char* function);
  EntityTable::iterator findByGuid(CProgressEntity* entity);
  bool isMsgFiltered(DWORD msgType) const;
  void markFinished(CEntityData& data, const char* function);
  void detachRecord(CEntityData& data, const char* function);
  // The concentrator's own IUnknown, for the self-reference of operations that may detach
  // the last entity holding it.
  IUnknown* selfUnknown() { return static_cast<IMC_ProcessProgress*>(this); }

  EntityTable m_entities;                          // guarded by m_lock
  std::deque<PendingReport> m_pending;             // guarded by m_lock
  bool m_sending = false;                          // guarded by m_lock
  CCoIfHolderPtr<IMC_ProcessProgress> m_client;
  double m_overallPercent = 0;                     // guarded by m_lock
  std::atomic<bool> m_muted{false};
  std::atomic<bool> m_msgTypeFiltered[4] = {};
  std::atomic<DWORD> m_msgCount[4] = {};
  std::atomic<DWORD> m_result{0};
  std::atomic<bool> m_finishReported{false};       // processFinished has begun its one report
  UniqueHandle m_finishedEvent;                    // manual-reset, set after that report
  UniqueHandle m_cancelEvent;                      // guarded by m_lock
  bool m_lastAnswer = true;                        // guarded by m_lock
  DWORD m_lastAskTime = 0;                         // guarded by m_lock
  CCoCriticalSection m_lock;
};
