#include "base/st/symacc/cbjobs/sy_client_cancel.h"

#include <atomic>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_stalled_threads.h"
#include "base/st/symacc/cbjobs/sy_job_entry.h"

namespace {

constexpr const char* kCancelSource = "sy_client_cancel.cpp";
// A thread of its own that deletes itself. Its start serves only its own calls: a host thread
// serving its clients' cancels would otherwise nest one in another's start.
constexpr DWORD kRemovalThreadFlags =
    CO_THREAD_WORKER | CO_THREAD_MTA | CO_THREAD_AUTODELETE | CO_THREAD_START_SERVES_OWN;

std::atomic<DWORD> g_answerWaitMs{SyServerRemoval::kAnswerWaitMs};

// The request with the server's answer goes back to the state, for whoever makes the rest.
void handOver(SyServerRemoval::State& state, std::unique_ptr<SyRemovalRequest> request) {
  {
    std::lock_guard<std::mutex> lock(state.lock);
    state.request = std::move(request);
    state.answered = true;
  }
  SetEvent(state.serverAnswered->get());
}

// The thread of one removal: takes the request from the state, asks the server, then hands the
// answer to the waiting cancel or, once the cancel has left it the rest, finishes the cancel.
class SyServerRemovalThread : public CCoThread {
 public:
  explicit SyServerRemovalThread(std::shared_ptr<SyServerRemoval::State> state) : m_state(std::move(state)) {}
  ~SyServerRemovalThread() override { stopThread(); }

  String getThreadName() const override { return "SyServerRemoval"; }

  DWORD threadProc() override {
    SyServerRemoval::State& state = *m_state;
    std::unique_ptr<SyRemovalRequest> request;
    {
      std::lock_guard<std::mutex> lock(state.lock);
      request = std::move(state.request);
    }
    // None: a start given up, whose caller asked the server itself.
    if (!request) return 0;
    request->askServer();
    handOver(state, std::move(request));
    // The caller decides at once once it has the answer or has closed the job (a close waits
    // only for a delivery to its client under way).
    static_cast<void>(WaitForSingleObject(state.decided.get(), INFINITE));
    {
      std::lock_guard<std::mutex> lock(state.lock);
      if (state.rest != SyServerRemoval::Rest::thread) return 0;
      request = std::move(state.request);
    }
    request->finishOnThread();
    return 0;
  }

 private:
  std::shared_ptr<SyServerRemoval::State> m_state;
};

}  // namespace

SyCancelAnswer::SyCancelAnswer(DWORD jobID) {
  VariantInit(&record.value);
  record.kind = kJobKindSingle;
  record.jobId = jobID;
}

SyCancelAnswer::~SyCancelAnswer() { freeRequestEntries(record); }

SyMemberRemoval::SyMemberRemoval(std::unique_ptr<OnlVarServices> backEnd, DWORD jobID, bool drive, SyJobsRef jobs)
    : m_backEnd(std::move(backEnd)), m_jobID(jobID), m_drive(drive), m_jobs(std::move(jobs)), m_answer(jobID) {}

SyOrphanRemoval::SyOrphanRemoval(std::unique_ptr<OnlVarServices> backEnd, DWORD cj, DWORD kind)
    : m_backEnd(std::move(backEnd)), m_answer(cj) {
  m_answer.record.kind = kind;
  m_answer.record.state = 1;
}

void SyOrphanRemoval::askServer() {
  m_answer.hr = m_backEnd->cancelASynch(m_answer.record.jobId, &m_answer.answer, m_answer.record);
}

void SyMemberRemoval::askServer() {
  m_answer.hr = m_backEnd->cancelMember(m_jobID, &m_answer.answer, m_answer.cancel, m_answer.record);
}

void SyMemberRemoval::finishOnThread() {
  TraceCtx ctx(kCancelSource, "SyMemberRemoval::finishOnThread");
  traceAt(ctx, TRACE_NOTE, __LINE__, "cancel of job %u returned before its removal: finished here", m_jobID);
  DWORD result = 0;
  if (FAILED(finishClientCancel(m_jobs, *m_backEnd, m_jobID, m_drive, m_answer, result)) || result != 0)
    traceAt(ctx, TRACE_WARNING, __LINE__, "cancel of job %u finished with 0x%X", m_jobID, result);
}

void SyServerRemoval::setAnswerWaitForTests(DWORD ms) { g_answerWaitMs = ms; }

SyServerRemoval::SyServerRemoval(std::unique_ptr<SyRemovalRequest> request) {
  m_state->request = std::move(request);
  // Auto-delete: a start that fails has deleted the object.
  auto* thread = new SyServerRemovalThread(m_state);
  CCoThreadClient client;
  if (thread->startThread(&client, kRemovalThreadFlags)) {
    m_join = std::make_shared<const CCoThreadJoin>(client.takeThreadJoin());
    return;
  }
  TraceCtx ctx(kCancelSource, "SyServerRemoval::SyServerRemoval");
  std::unique_ptr<SyRemovalRequest> own;
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    own = std::move(m_state->request);
  }
  // A start given up may still run and have taken it: its answer comes as any other's.
  if (!own) return;
  traceAt(ctx, TRACE_ERROR, __LINE__, "no thread for a removal: asked on the caller's thread");
  own->askServer();
  handOver(*m_state, std::move(own));
}

SyServerRemoval::~SyServerRemoval() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (m_state->rest == Rest::undecided) decideLocked(Rest::thread);
}

void SyServerRemoval::decideLocked(Rest rest) {
  m_state->rest = rest;
  SetEvent(m_state->decided.get());
}

std::unique_ptr<SyRemovalRequest> SyServerRemoval::waitForRequest() {
  // No wait at a server known silent: a removal an earlier end left there still waits.
  const CCoWaitBudget budget(SyCBStalledThreads::any() ? 0 : g_answerWaitMs.load());
  const HANDLE answered = m_state->serverAnswered->get();
  if (m_join)
    static_cast<void>(m_join->waitForEvent(answered, budget.remainingMs()));
  else
    static_cast<void>(WaitForSingleObject(answered, budget.remainingMs()));
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (!m_state->answered) {
    // Held at a silent server: every end from now on (also one served inside this cancel's close)
    // does not wait for it. A wait an enclosing one cut short tells nothing of the server.
    if (m_join && !budget.shortened()) SyCBStalledThreads::add(m_join, m_state->serverAnswered);
    return nullptr;
  }
  if (m_state->rest != Rest::undecided) return nullptr;
  decideLocked(Rest::caller);
  return std::move(m_state->request);
}

void SyServerRemoval::leaveToThread() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (m_state->rest != Rest::undecided) return;
  decideLocked(Rest::thread);
}
