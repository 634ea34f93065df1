/*
 * Merges the progress, messages and results of several weighted child processes into one
 * IMC_ProcessProgress client. registerEntity creates a child entity with a record in m_entities.
 * The entity then reports through progress and finished, which update the record under m_lock and
 * queue reports that sendPendingReports delivers with the lock released. The IMC_* methods forward
 * to the client, and processFinished, which gets through once, also signals the event behind
 * waitForFinished. A client must be set before entities are registered, and result mappings must
 * be in place before an entity finishes, because the overall result is taken at that moment.
 */
#include "base/progress/progress_conc.h"

#include <cmath>
#include <utility>

#include "base/progress/progress_entity.h"
#include "base/progress/progress_trace.h"
#include "co/trace/com_frame.h"
#include "platform/window.h"
#include "platform/wintime.h"

using progress_detail::callTraced;
using progress_detail::caughtAny;
using progress_detail::traceAt;

namespace {

constexpr const char* kConcSrc = "base/progress/progress_conc";
constexpr DWORD kCanContinueInterval = 1000;  // ms between two questions to the client

// Shared by all concentrators of the process; null selects GetTickCount.
std::atomic<CProgressConcentrator::TickSource> g_tickSource{nullptr};

DWORD currentTick() {
  CProgressConcentrator::TickSource source = g_tickSource.load();
  return source ? source() : GetTickCount();
}

// The frame of the IMC_* methods: every output zeroed once the pointers are there.
ComFrame<> concFrame(const char* function, std::initializer_list<ComOut> outputs) {
  ComFrame<> frame{.function = function, .resultRequired = false, .source = kConcSrc};
  frame.takeSlots(outputs);
  return frame;
}

// Polls without waiting; a null handle counts as not signalled, so a concentrator without a cancel
// event is not cancelled. The poll would reset an auto-reset event, so events tested here must be
// manual-reset for the signal to last.
bool isSignalled(HANDLE event) { return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// COM identity of `p` (null for null). The caller holds a reference on `p`.
CComPtr<IUnknown> identityOf(IUnknown* p) {
  // COM guarantees a stable pointer per object only for IID_IUnknown, so other interface pointers
  // must be converted before they are compared.
  CComPtr<IUnknown> unk;
  if (p != nullptr) p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk.p));
  return unk;
}

// Holds a reference on the concentrator for operations that may detach the entity holding
// the last one.
class SelfRef {
 public:
  explicit SelfRef(IUnknown* self) : m_self(self) { m_self->AddRef(); }
  ~SelfRef() { m_self->Release(); }
  SelfRef(const SelfRef&) = delete;
  SelfRef& operator=(const SelfRef&) = delete;

 private:
  IUnknown* m_self;
};

}  // namespace

// A detached record (entity null) counts as finished even when its event could not be signalled.
bool CProgressConcentrator::CEntityData::isFinished() const {
  return entity == nullptr || isSignalled(finishedEvent.get());
}

// Only the low word of the result is looked up and replaced, the high word stays: with 5 mapped to
// 7, 0x00020005 becomes 0x00020007. A mapping to 0 means success and clears the high word too, so
// 5 mapped to 0 turns the same result into 0.
DWORD CProgressConcentrator::CEntityData::mappedResult() const {
  if (ignoreErrors) return 0;
  auto it = resultMapping.find(static_cast<WORD>(result & 0xFFFF));
  if (it == resultMapping.end()) return result;
  if (it->second == 0) return 0;
  return (result & 0xFFFF0000u) | it->second;
}

void CProgressConcentrator::setTickSource(TickSource source) { g_tickSource = source; }

CProgressConcentrator::CProgressConcentrator() {
  // Manual-reset and initially unsignalled: once set it stays set, so each later waitForFinished
  // returns at once.
  m_finishedEvent.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  traceAt(kConcSrc, "CProgressConcentrator::CProgressConcentrator", TRACE_CTORDTOR, __LINE__, "CTOR");
}

// Last chance to tell the client about the end. The records are examined under the lock, the
// report is made after it is released, and the client and the handles go last because
// processFinished still needs them. Exceptions are caught here, as one leaving a destructor would
// end the process.
CProgressConcentrator::~CProgressConcentrator() {
  constexpr const char* fn = "CProgressConcentrator::~CProgressConcentrator";
  try {
    bool unfinished = false;
    bool empty = true;
    {
      CCoSynchronize sync(m_lock);
      empty = m_entities.empty();
      for (auto& [guid, data] : m_entities) {
        // Attached entities hold a reference, so none can be left here; kept for safety.
        if (data.entity != nullptr) data.entity->unregisterConcentrator();
        if (!data.isFinished()) {
          traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "process not finished: \"%s\"",
                  data.entity ? data.entity->getName().chars() : "???");
          unfinished = true;
          break;
        }
      }
    }
    // Records finished only by unregistering never reported the end: the client still waits
    // for it, so report it here unless the last finished() did (processFinished reports once).
    if (empty || unfinished || !m_finishReported.load()) {
      CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
      if (client) {
        if (unfinished) {
          traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "unfinished processes left when concentrator is destroyed");
          DWORD expected = 0;
          // 0xFFFF stands in only where no error was recorded; an earlier non-zero result is kept.
          m_result.compare_exchange_strong(expected, 0xFFFF);
        }
        // The pointer only served to test for a client; processFinished fetches its own.
        client.Release();
        if (FAILED(CProgressConcentrator::processFinished(m_result.load())))
          traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "error calling processFinished");
      }
    }
    m_entities.clear();
    m_client.setInterface(nullptr);
    m_finishedEvent.reset();
    m_cancelEvent.reset();
    traceAt(kConcSrc, fn, TRACE_CTORDTOR, __LINE__, "DTOR");
  } catch (...) {
    caughtAny(kConcSrc, fn);
  }
}

// --- management ---

bool CProgressConcentrator::setProgressInterface(IMC_ProcessProgress* client) {
  constexpr const char* fn = "CProgressConcentrator::setProgressInterface";
  if (!m_client.setInterface(client)) traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "error calling setProgressInterface");
  {
    // A refusal cached from an earlier client must not bind the new one. With the ask time at 0
    // the next canContinue normally asks at once instead of waiting out the interval.
    CCoSynchronize sync(m_lock);
    m_lastAnswer = true;
    m_lastAskTime = 0;
  }
  traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "client interface set");
  return true;
}

bool CProgressConcentrator::registerEntity(IMC_ProcessProgress** ppEntity, double weight) {
  return registerEntity(ppEntity, String("unnamed entity"), weight);
}

// Hands the caller a new entity with one reference, or null and false. The record keeps only a
// plain pointer: the entity refers to the concentrator, and detachRecord clears the pointer when
// the entity is unregistered.
bool CProgressConcentrator::registerEntity(IMC_ProcessProgress** ppEntity, const String& name, double weight) {
  constexpr const char* fn = "CProgressConcentrator::registerEntity";
  if (ppEntity == nullptr) {
    traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
    return false;
  }
  *ppEntity = nullptr;
  // Written as a negation so that NaN is refused along with zero and negative weights; progress
  // divides by sums of these weights.
  if (!(weight > 0)) return false;
  {
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    if (!client) return false;
  }
  CProgressEntity* entity = nullptr;
  if (FAILED(createEntityObject(&entity)) || entity == nullptr) {
    traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "error creating CProgressEntity-object: \"%s\"", name.chars());
    return false;
  }
  // The entity's reference from here on; dropping it destroys a refused entity.
  CComPtr<IMC_ProcessProgress> spEntity(static_cast<IMC_ProcessProgress*>(entity));
  entity->setName(name);
  entity->registerConcentrator(this);

  UniqueHandle finishedEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  bool inserted = false;
  // Without the event the record could not be seen as finished while its entity is attached, so
  // the entity is refused instead.
  if (finishedEvent != nullptr) {
    CCoSynchronize sync(m_lock);
    CEntityData data;
    data.entity = entity;
    data.weight = weight;
    data.finishedEvent = std::move(finishedEvent);
    // A record added midway leaves m_overallPercent as it is and only enlarges the work still to
    // go. With one entity of weight 1 at 50 and a second of weight 1 added, the first one's step
    // to 100 moves the overall value from 50 to 50 + 50 * 50 / 150, about 67.
    inserted = m_entities.emplace(entity->getGuid(), std::move(data)).second;
  }
  if (!inserted) {
    traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "internal error inserting new entity in map");
    // registerConcentrator has already tied the entity to this object; the tie is undone before
    // spEntity drops the entity.
    entity->unregisterConcentrator();
    return false;
  }
  *ppEntity = spEntity.Detach();
  traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "entry inserted: \"%s\"", name.chars());
  return true;
}

// Setting the percentage to 100 takes the record's weight out of the work still to go. The caller
// holds m_lock.
void CProgressConcentrator::markFinished(CEntityData& data, const char* function) {
  data.percent = 100;
  if (!SetEvent(data.finishedEvent.get())) traceAt(kConcSrc, function, TRACE_ERROR, __LINE__, "error calling SetEvent");
}

// Ends a record without removing it: it stays in the map with its weight and result but can no
// longer be found by identity. The overall percentage is not touched here; the other entities'
// later steps simply count for more. With two entities of weight 1 at 0 and one detached, the
// other's step to 50 gives 100 * 50 / 100 = 50. The caller holds m_lock and has checked that the
// entity is set.
void CProgressConcentrator::detachRecord(CEntityData& data, const char* function) {
  markFinished(data, function);
  CProgressEntity* entity = data.entity;
  // Cleared before the call below, so that nothing reached from there finds the record still
  // attached.
  data.entity = nullptr;
  entity->unregisterConcentrator();
}

bool CProgressConcentrator::unregisterEntity(CProgressEntity* entity) {
  constexpr const char* fn = "CProgressConcentrator::unregisterEntity";
  if (entity == nullptr) return false;
  // Declared before the lock guard and so destroyed after it: if the entity held the last
  // reference, the concentrator goes only once m_lock has been released.
  SelfRef keep(selfUnknown());
  String name = entity->getName();
  CCoSynchronize sync(m_lock);
  auto it = m_entities.find(entity->getGuid());
  // The second test catches an entity that was unregistered before, as its record is still in the
  // map under its GUID.
  if (it == m_entities.end() || it->second.entity == nullptr) {
    traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "entity not registred: \"%s\"", name.chars());
    return false;
  }
  detachRecord(it->second, fn);
  traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "entry removed: \"%s\"", name.chars());
  return true;
}

void CProgressConcentrator::unregisterAllEntities() {
  constexpr const char* fn = "CProgressConcentrator::unregisterAllEntities";
  SelfRef keep(selfUnknown());
  CCoSynchronize sync(m_lock);
  for (auto& [guid, data] : m_entities) {
    if (data.entity != nullptr) detachRecord(data, fn);
  }
  traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "all entries removed");
}

// Looks up by GUID, so it also finds detached records, which internalFindEntity does not. The
// caller holds m_lock, and the iterator is good only that long.
CProgressConcentrator::EntityTable::iterator CProgressConcentrator::findByGuid(CProgressEntity* entity) {
  return entity == nullptr ? m_entities.end() : m_entities.find(entity->getGuid());
}

// Takes over an entity's new percentage and queues a report if the client would notice a
// difference. Returns E_FAIL for an unknown entity and RPC_E_DISCONNECTED when the bookkeeping was
// done but no client was there, which finished treats as good enough to go on.
HRESULT CProgressConcentrator::progress(CProgressEntity* entity, WORD percent, BSTR text) {
  constexpr const char* fn = "CProgressConcentrator::progress";
  CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
  String name = entity ? entity->getName() : String();
  BSTR passedText = nullptr;
  bool report = false;
  SHORT rounded = 0;
  {
    CCoSynchronize sync(m_lock);
    auto it = findByGuid(entity);
    if (it == m_entities.end()) {
      if (client)
        traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "entity not registred: \"%s\"", name.chars());
      else
        traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "no progress interface set");
      return E_FAIL;
    }
    // Without a client (its apartment has ended) the bookkeeping goes on, so waits for the
    // entities end; only the reports go nowhere.
    if (!client) traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "no progress interface set");
    double done = 0;    // sum of weight x percent before this change
    double weights = 0;
    for (const auto& [guid, data] : m_entities) {
      done += data.weight * data.percent;
      weights += data.weight;
    }
    CEntityData& data = it->second;
    double change = 0;
    // A refused percentage leaves change at 0, so the overall value stands, but a text that came
    // with it can still be reported.
    if (percent < data.percent) {
      traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "don't reduce process-percents (%s)", name.chars());
    } else if (percent <= 100) {
      change = data.weight * (percent - data.percent);
      data.percent = percent;
    } else {
      traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "invalid value for process progress percents (%s)", name.chars());
    }
    if (!entity->isMuted()) passedText = text;

    if (weights <= 0) weights = 1;
    // This entity's share of the percentage still to go is its share of the weighted work
    // still to do, so the overall value never decreases and reaches 100 with the last entity.
    const double remaining = 100 * weights - done;
    const double old = m_overallPercent;
    // Example with weights 1 and 3, both at 0: the first going to 50 gives 0 + 100 * 50 / 400 =
    // 12.5, reported as 13. The second going to 100 gives 12.5 + 87.5 * 300 / 350 = 87.5, reported
    // as 88. The first going on to 100 gives 87.5 + 12.5 * 50 / 50 = 100. With nothing left to do
    // the division is avoided.
    m_overallPercent = remaining != 0 ? old + (100 - old) * change / remaining : 100;
    const int oldRounded = static_cast<int>(std::lround(old));
    rounded = static_cast<SHORT>(std::lround(m_overallPercent));
    // Steps that vanish in rounding are not sent, so many small changes cause few client calls; a
    // non-empty text is sent even at an unchanged percentage.
    report = client && (rounded != oldRounded || (passedText != nullptr && SysStringLen(passedText) > 0));
    if (report) {
      PendingReport pending;
      pending.percent = rounded;
      // Copied because another thread may send the report after this call has returned and the
      // caller has freed its text.
      if (passedText != nullptr) pending.text.Attach(SysAllocStringLen(passedText, SysStringLen(passedText)));
      m_pending.push_back(std::move(pending));
    }
  }
  // Noted before the release, which empties the pointer.
  const bool disconnected = !client;
  client.Release();
  if (report) sendPendingReports(fn);
  traceAt(kConcSrc, fn, TRACE_THREAD, __LINE__, "processProgress (%s)", name.chars());
  return disconnected ? RPC_E_DISCONNECTED : S_OK;
}

// Brings the entity to 100 percent, records its result and, when no unfinished record remains,
// queues the final report. The result RPC_E_DISCONNECTED from progress is passed on to the caller
// after the bookkeeping is complete.
HRESULT CProgressConcentrator::finished(CProgressEntity* entity, DWORD result) {
  constexpr const char* fn = "CProgressConcentrator::finished";
  String name = entity ? entity->getName() : String();
  // Outside the lock: progress calls the client. Without a client the entity still finishes.
  const HRESULT reported = progress(entity, 100, nullptr);
  if (FAILED(reported) && reported != RPC_E_DISCONNECTED) return reported;

  size_t remaining = 0;
  DWORD overall = 0;
  {
    CCoSynchronize sync(m_lock);
    auto it = findByGuid(entity);
    if (it == m_entities.end()) return E_FAIL;
    CEntityData& data = it->second;
    // A repeated call is only traced: its result still replaces the stored one. It may also queue
    // another final report, which processFinished drops.
    if (data.isFinished()) {
      if (m_result.load() != 0 || data.result != 0)
        traceAt(kConcSrc, fn, TRACE_WARNING, __LINE__, "finish already called for entity(%s) with previous error",
                name.chars());
      else
        traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "finish already called for entity(%s) without previous error",
                name.chars());
    }
    markFinished(data, fn);
    data.result = result;
    DWORD expected = 0;
    // The mapping is applied here, once; mappings or ignoreErrors set later change what
    // waitForEntityReady returns, not the overall result. A mapped 0 leaves m_result open for the
    // next entity's error.
    m_result.compare_exchange_strong(expected, data.mappedResult());  // the first non-zero one wins
    for (const auto& [guid, d] : m_entities) {
      if (!d.isFinished()) ++remaining;
    }
    overall = m_result.load();
    if (remaining == 0) {
      PendingReport pending;
      pending.finish = true;
      pending.result = overall;
      m_pending.push_back(std::move(pending));  // after every progress report queued so far
    }
  }
  if (remaining == 0) {
    traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "finish reported for last entity");
    sendPendingReports(fn);
  }
  traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "single process finished: \"%s\" remaining: %d", name.chars(),
          static_cast<int>(remaining));
  return reported;
}

// Sends the queue in order with one sender at a time and m_lock released during each client call.
// The client may therefore call back into this object, or other threads may queue more, without
// blocking on the lock.
void CProgressConcentrator::sendPendingReports(const char* function) {
  m_lock.Lock();
  // Whoever is sending already takes the newly queued report too. This also covers a client that
  // reenters on the same thread; the report may then go out after the caller has returned.
  if (m_sending) {
    m_lock.Unlock();
    return;
  }
  m_sending = true;
  while (!m_pending.empty()) {
    PendingReport report = std::move(m_pending.front());
    m_pending.pop_front();
    m_lock.Unlock();
    if (report.finish) {
      HRESULT hr = CProgressConcentrator::processFinished(report.result);
      if (FAILED(hr))
        traceAt(kConcSrc, function, TRACE_ERROR, __LINE__, "error calling processFinished %s", HResultText(hr).c_str());
    } else if (FAILED(CProgressConcentrator::processProgress(report.percent, report.text.m_str))) {
      traceAt(kConcSrc, function, TRACE_ERROR, __LINE__, "error calling processProgress");
    }
    m_lock.Lock();
  }
  // Cleared under the same lock hold that saw the queue empty. Otherwise a report queued in
  // between would find m_sending set and stay behind.
  m_sending = false;
  m_lock.Unlock();
}

// Searches linearly, since the map is keyed by GUID while callers hold only an interface pointer.
// The caller must hold m_lock for the search and for as long as it uses the iterator.
CProgressConcentrator::EntityTable::iterator CProgressConcentrator::internalFindEntity(IUnknown* entity,
                                                                                      const char* function) {
  CComPtr<IUnknown> wanted = identityOf(entity);
  for (auto it = m_entities.begin(); it != m_entities.end(); ++it) {
    // A record's entity is alive while its pointer is set: it clears it (under m_lock) before
    // it is destroyed. Its identity is read without a reference, which a dying object could
    // not take.
    IUnknown* known = it->second.entity ? it->second.entity->identity() : nullptr;
    if (known == wanted.p) return it;
  }
  traceAt(kConcSrc, function, TRACE_ERROR, __LINE__, "entity not found");
  return m_entities.end();
}

// Waits until the entity has finished and returns its mapped result, or 0xFFFF when it is not
// found. The lock is held only before and after the wait, as finished needs it to signal the
// event.
DWORD CProgressConcentrator::waitForEntityReady(IUnknown* entity) {
  constexpr const char* fn = "CProgressConcentrator::waitForEntityReady";
  UniqueHandle event;
  {
    CCoSynchronize sync(m_lock);
    auto it = internalFindEntity(entity, fn);
    if (it == m_entities.end()) return 0xFFFF;
    // A duplicate, so the wait outlives a record that goes meanwhile.
    HANDLE dup = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), it->second.finishedEvent.get(), GetCurrentProcess(), &dup, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
      event.reset(dup);
  }
  bool waitFailed = event == nullptr;
  if (event != nullptr) {
    // The message loop keeps window messages and incoming calls of this apartment running, which
    // the entity may depend on to finish. It is skipped when the event is already set.
    if (!isSignalled(event.get())) waitFailed = !AtlWaitWithMessageLoop(event.get());
    event.reset();
  }
  CProgressEntity* toFinish = nullptr;
  String name;
  {
    CCoSynchronize sync(m_lock);
    // Searched again because the map may have changed during the wait. An entity that was
    // unregistered meanwhile is no longer found by identity and gives 0xFFFF.
    auto it = internalFindEntity(entity, fn);
    if (it == m_entities.end()) return 0xFFFF;
    if (!waitFailed) return it->second.mappedResult();
    toFinish = it->second.entity;
    name = toFinish->getName();
  }
  traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "timeout for cancel child process \"%s\"", name.chars());
  if (!finished(toFinish, kProgressResultCancelled))
    traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "error calling finished for child process \"%s\"", name.chars());
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, fn);
  return it == m_entities.end() ? 0xFFFF : it->second.mappedResult();
}

bool CProgressConcentrator::entityFinished(IUnknown* entity) {
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, "CProgressConcentrator::entityFinished");
  return it != m_entities.end() && it->second.isFinished();
}

// Makes mappedResult return 0 for this entity whatever its result or mappings. To keep an error
// out of the overall result it must be called before the entity finishes.
bool CProgressConcentrator::ignoreAllErrorsForEntity(IUnknown* entity) {
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, "CProgressConcentrator::ignoreAllErrorsForEntity");
  if (it == m_entities.end()) return false;
  it->second.ignoreErrors = true;
  return true;
}

// Both codes are cut to their low words, matching the lookup in mappedResult. A second mapping for
// the same code replaces the first.
bool CProgressConcentrator::mapRetCodeForEntity(IUnknown* entity, DWORD fromCode, DWORD toCode) {
  constexpr const char* fn = "CProgressConcentrator::mapRetCodeForEntity";
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, fn);
  if (it == m_entities.end()) return false;
  const WORD from = static_cast<WORD>(fromCode & 0xFFFF);
  auto& mapping = it->second.resultMapping;
  if (mapping.count(from) != 0) traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "overwriting of retcode mapping?");
  mapping[from] = static_cast<WORD>(toCode & 0xFFFF);
  return true;
}

// Gives the result as the entity reported it, without mappings or ignoreErrors. When the entity is
// not found, *pCode is left untouched.
bool CProgressConcentrator::getOriginalRetCode(IUnknown* entity, DWORD* pCode) {
  constexpr const char* fn = "CProgressConcentrator::getOriginalRetCode";
  if (pCode == nullptr) {
    traceAt(kConcSrc, fn, TRACE_ERROR, __LINE__, "NULL pointer argument");
    return false;
  }
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, fn);
  if (it == m_entities.end()) return false;
  *pCode = it->second.result;
  return true;
}

bool CProgressConcentrator::setEntityMuted(IUnknown* entity, bool muted) {
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, "CProgressConcentrator::setEntityMuted");
  if (it == m_entities.end()) return false;
  it->second.entity->setMuted(muted);
  return true;
}

bool CProgressConcentrator::isEntityMuted(IUnknown* entity) {
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, "CProgressConcentrator::isEntityMuted");
  return it != m_entities.end() && it->second.entity->isMuted();
}

bool CProgressConcentrator::setEntityMsgTypeFilter(IUnknown* entity, DWORD msgType, bool filtered) {
  // Filters exist for message types 0 to 3.
  if (msgType > 3) return false;
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, "CProgressConcentrator::setEntityMsgTypeFilter");
  if (it == m_entities.end()) return false;
  it->second.entity->setMsgTypeFiltered(msgType, filtered);
  return true;
}

bool CProgressConcentrator::isEntityMsgTypeFiltered(IUnknown* entity, DWORD msgType) {
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, "CProgressConcentrator::isEntityMsgTypeFiltered");
  return it != m_entities.end() && it->second.entity->isMsgTypeFiltered(msgType);
}

// An unknown entity also gives 0, so the count alone does not tell the two cases apart.
DWORD CProgressConcentrator::getEntityMsgCount(IUnknown* entity, DWORD msgType) {
  CCoSynchronize sync(m_lock);
  auto it = internalFindEntity(entity, "CProgressConcentrator::getEntityMsgCount");
  return it == m_entities.end() ? 0 : it->second.entity->getMsgCount(msgType);
}

// Returns the overall result once processFinished has run. With no record there is nothing to wait
// for and the current result is returned at once.
DWORD CProgressConcentrator::waitForFinished() {
  bool empty = true;
  {
    CCoSynchronize sync(m_lock);
    empty = m_entities.empty();
  }
  if (!empty && !isSignalled(m_finishedEvent.get())) AtlWaitWithMessageLoop(m_finishedEvent.get());
  return m_result.load();
}

// Takes ownership of the handle and closes the one it replaces. The swap happens under m_lock
// because canContinue polls the handle under it, so a handle is not closed in the middle of a
// poll.
void CProgressConcentrator::setCancelEvent(HANDLE hCancel) {
  UniqueHandle old;  // closed outside the lock
  {
    CCoSynchronize sync(m_lock);
    if (m_cancelEvent.get() == hCancel) return;  // already held: keep it open
    old = std::exchange(m_cancelEvent, UniqueHandle(hCancel));
  }
}

// Types from 4 up have no filter of their own and are held back only by muting; the range test
// also keeps the array access in bounds.
bool CProgressConcentrator::isMsgFiltered(DWORD msgType) const {
  return m_muted.load() || (msgType < 4 && m_msgTypeFiltered[msgType].load());
}

// --- IMC_* ---

STDMETHODIMP CProgressConcentrator::showMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) {
  constexpr const char* fn = "CProgressConcentrator::showMsg";
  return comFrame(this, concFrame(fn, {}), [&]() -> HRESULT {
    if (isMsgFiltered(msgType)) return S_OK;
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    if (!client) return S_OK;
    // Counted once the message has passed the filter and a client is there, whether or not the
    // client then accepts it.
    if (msgType < 4) ++m_msgCount[msgType];
    return callTraced(kConcSrc, fn, "spConcentratedProgress->showMsg(pMsg, msgType, dwHlpId, pHlpFileName)",
                      [&] { return client->showMsg(pMsg, msgType, dwHlpId, pHlpFileName); });
  });
}

STDMETHODIMP CProgressConcentrator::getMsgMode(DWORD* pmode, BOOL* warntoerr) {
  constexpr const char* fn = "CProgressConcentrator::getMsgMode";
  return comFrame(this, concFrame(fn, {pmode, warntoerr}), [&]() -> HRESULT {
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    // Success with both outputs still zero from the frame; a missing client is no error here.
    if (!client) return S_OK;
    return callTraced(kConcSrc, fn, "spConcentratedProgress->getMsgMode(pmode, warntoerr)",
                      [&] { return client->getMsgMode(pmode, warntoerr); });
  });
}

STDMETHODIMP CProgressConcentrator::showMsgExt(ErrorDisplayMsgInfo msgInfo) {
  constexpr const char* fn = "CProgressConcentrator::showMsgExt";
  return comFrame(this, concFrame(fn, {}), [&]() -> HRESULT {
    if (isMsgFiltered(msgInfo.msgType)) return S_OK;
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    if (!client) return S_OK;
    CComQIPtr<IMC_ErrorDisplayExt> ext(client);
    if (msgInfo.msgType < 4) ++m_msgCount[msgInfo.msgType];
    if (ext) {
      return callTraced(kConcSrc, fn, "spConcentratedDisplayExt->showMsgExt(msgInfo)",
                        [&] { return ext->showMsgExt(msgInfo); });
    }
    // A client without the extension gets the message through plain showMsg, reduced to the four
    // fields that call takes.
    return callTraced(kConcSrc, fn,
                      "spConcentratedProgress->showMsg(msgInfo.msg, msgInfo.msgType, msgInfo.dwHlpId, "
                      "msgInfo.hlpFileName)",
                      [&] { return client->showMsg(msgInfo.msg, msgInfo.msgType, msgInfo.dwHlpId, msgInfo.hlpFileName); });
  });
}

STDMETHODIMP CProgressConcentrator::isUsingExtension(BOOL* pUsesExtension) {
  constexpr const char* fn = "CProgressConcentrator::getUsesExtension";
  return comFrame(this, concFrame(fn, {pUsesExtension}), [&]() -> HRESULT {
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    // A null client gives a null ext as well, so one test covers both cases and the answer stays
    // FALSE.
    CComQIPtr<IMC_ErrorDisplayExt> ext(client);
    if (!ext) return S_OK;
    return callTraced(kConcSrc, fn, "spConcentratedDisplayExt->isUsingExtension(pUsesExtension)",
                      [&] { return ext->isUsingExtension(pUsesExtension); });
  });
}

STDMETHODIMP CProgressConcentrator::processProgress(SHORT nPercent, BSTR pMsg) {
  constexpr const char* fn = "CProgressConcentrator::processProgress";
  return comFrame(this, concFrame(fn, {}), [&]() -> HRESULT {
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    if (!client) return S_OK;
    // Muting drops only the text; the percentage still reaches the client.
    BSTR text = m_muted.load() ? nullptr : pMsg;
    return callTraced(kConcSrc, fn, "spConcentratedProgress->processProgress(nPercent, bShowMessage ? pMsg : NULL)",
                      [&] { return client->processProgress(nPercent, text); });
  });
}

STDMETHODIMP CProgressConcentrator::processFinished(DWORD dwRet) {
  constexpr const char* fn = "CProgressConcentrator::processFinished";
  return comFrame(this, concFrame(fn, {}), [&]() -> HRESULT {
    // Set before the client is called, so from here on canContinue answers FALSE.
    if (m_finishReported.exchange(true)) {  // concurrent finishers report once
      traceAt(kConcSrc, fn, TRACE_WARNING, __LINE__, "processFinished called but already finished");
      return S_OK;
    }
    // Set once the client has the report (or has none): waitForFinished returns after it.
    CCoScopeGuard setFinished([this, name = fn] {
      if (!SetEvent(m_finishedEvent.get())) traceAt(kConcSrc, name, TRACE_ERROR, __LINE__, "error calling SetEvent");
    });
    // Declared after the guard and so released before it: the reference on the client is gone when
    // waiters wake up.
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    if (!client) return S_OK;
    return callTraced(kConcSrc, fn, "spConcentratedProgress->processFinished(dwRet)",
                      [&] { return client->processFinished(dwRet); });
  });
}

// Answers from the cache and asks the client at most about once per interval. A refusal is final
// until setProgressInterface resets it, and a signalled cancel event or a missing client refuses
// without asking.
STDMETHODIMP CProgressConcentrator::canContinue(BOOL* pbContinue) {
  constexpr const char* fn = "CProgressConcentrator::canContinue";
  return comFrame(this, concFrame(fn, {pbContinue}), [&]() -> HRESULT {
    if (m_finishReported.load()) {
      traceAt(kConcSrc, fn, TRACE_WARNING, __LINE__, "canContinue called from child-process but already finished");
      *pbContinue = FALSE;
      return S_OK;
    }
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    bool ask = false;
    {
      CCoSynchronize sync(m_lock);
      if (isSignalled(m_cancelEvent.get()) || !client) {
        *pbContinue = FALSE;
        return S_OK;
      }
      *pbContinue = m_lastAnswer ? TRUE : FALSE;
      const DWORD now = currentTick();
      // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
      // 0x00000300 it is 0x400, or 1024 ms, so the client is asked.
      if (m_lastAnswer && now - m_lastAskTime >= kCanContinueInterval) {
        m_lastAskTime = now;  // taken now, so concurrent callers do not ask as well
        ask = true;
      }
    }
    if (!ask) return S_OK;
    BOOL answer = TRUE;
    HRESULT hr = callTraced(kConcSrc, fn, "spConcentratedProgress->canContinue(&bContinue)",
                            [&] { return client->canContinue(&answer); });
    // A client that can't be reached counts as a refusal, and the failure is returned as well.
    if (FAILED(hr)) answer = FALSE;
    {
      CCoSynchronize sync(m_lock);
      // The conjunction keeps a refusal that another thread stored while this one was asking.
      m_lastAnswer = m_lastAnswer && answer != FALSE;
      // The interval starts again at the answer, so a slow client is not asked again right away.
      m_lastAskTime = currentTick();
    }
    *pbContinue = answer != FALSE ? TRUE : FALSE;
    return hr;
  });
}

STDMETHODIMP CProgressConcentrator::getNativeCallback(DWORD dwKind, IUnknown** ppCallback) {
  constexpr const char* fn = "CProgressConcentrator::getNativeCallback";
  return comFrame(this, concFrame(fn, {ppCallback}), [&]() -> HRESULT {
    if (dwKind != kNativeCallbackProgress) return E_FAIL;
    CComPtr<IMC_ProcessProgress> client = m_client.getInterface();
    if (!client) return E_FAIL;
    // A client that is itself able to answer this query passes it further up, so nested
    // concentrators lead to the callback at the top.
    CComQIPtr<IMC_QueryNativeCallback> upper(client);
    if (upper) {
      traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "calling upper concentrator");
      return callTraced(kConcSrc, fn, "spQueryNative->getNativeCallback(dwKind, ppCallback)",
                        [&] { return upper->getNativeCallback(kNativeCallbackProgress, ppCallback); });
    }
    // End of the chain: the client itself is the callback, and Detach hands its reference to the
    // caller, who must release it.
    traceAt(kConcSrc, fn, TRACE_NOTE, __LINE__, "delivering original callback");
    *ppCallback = client.Detach();
    return S_OK;
  });
}
