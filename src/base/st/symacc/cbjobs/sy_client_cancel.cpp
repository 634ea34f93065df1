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

// The server's answer for the waiting cancel; false once the cancel has left the rest to the
// thread that asked (which then has the answer and the back-end still).
bool handOver(SyServerRemoval::State& state, std::unique_ptr<SyCancelAnswer>& answer,
              std::unique_ptr<OnlVarServices>& backEnd) {
  std::lock_guard<std::mutex> lock(state.lock);
  if (state.left) return false;
  state.answer = std::move(answer);
  state.backEnd = std::move(backEnd);
  state.answered = true;
  return true;
}

std::unique_ptr<SyCancelAnswer> askServer(OnlVarServices& backEnd, DWORD jobID) {
  auto answer = std::make_unique<SyCancelAnswer>(jobID);
  answer->hr = backEnd.cancelMember(jobID, &answer->answer, answer->cancel, answer->record);
  return answer;
}

// The thread of one removal: takes the back-end from the state, asks the server, then hands the
// answer to the waiting cancel or, once the cancel has left it the rest, finishes the cancel.
class SyServerRemovalThread : public CCoThread {
 public:
  SyServerRemovalThread(std::shared_ptr<SyServerRemoval::State> state, DWORD jobID, bool drive, SyJobsRef jobs)
      : m_state(std::move(state)), m_jobID(jobID), m_drive(drive), m_jobs(std::move(jobs)) {}
  ~SyServerRemovalThread() override { stopThread(); }

  String getThreadName() const override { return "SyServerRemoval"; }

  DWORD threadProc() override {
    SyServerRemoval::State& state = *m_state;
    std::unique_ptr<OnlVarServices> backEnd;
    {
      std::lock_guard<std::mutex> lock(state.lock);
      backEnd = std::move(state.backEnd);
    }
    // None: a start given up, whose caller asked the server itself.
    if (!backEnd) return 0;
    std::unique_ptr<SyCancelAnswer> answer = askServer(*backEnd, m_jobID);
    const bool handed = handOver(state, answer, backEnd);
    SetEvent(state.serverAnswered->get());
    if (handed) return 0;
    TraceCtx ctx(kCancelSource, "SyServerRemovalThread::threadProc");
    traceAt(ctx, TRACE_NOTE, __LINE__, "server answered the removal of job %u after its cancel returned", m_jobID);
    DWORD result = 0;
    if (FAILED(finishClientCancel(m_jobs, *backEnd, m_jobID, m_drive, *answer, result)) || result != 0)
      traceAt(ctx, TRACE_WARNING, __LINE__, "cancel of job %u finished with 0x%X", m_jobID, result);
    return 0;
  }

 private:
  std::shared_ptr<SyServerRemoval::State> m_state;
  DWORD m_jobID;
  bool m_drive;
  SyJobsRef m_jobs;
};

}  // namespace

SyCancelAnswer::SyCancelAnswer(DWORD jobID) {
  VariantInit(&record.value);
  record.kind = kJobKindSingle;
  record.jobId = jobID;
}

SyCancelAnswer::~SyCancelAnswer() { freeRequestEntries(record); }

void SyServerRemoval::setAnswerWaitForTests(DWORD ms) { g_answerWaitMs = ms; }

SyServerRemoval::SyServerRemoval(std::unique_ptr<OnlVarServices>& backEnd, DWORD jobID, bool drive, SyJobsRef jobs)
    : m_callerBackEnd(backEnd) {
  m_state->backEnd = std::move(backEnd);
  // Auto-delete: a start that fails has deleted the object.
  auto* thread = new SyServerRemovalThread(m_state, jobID, drive, std::move(jobs));
  CCoThreadClient client;
  if (thread->startThread(&client, kRemovalThreadFlags)) {
    m_join = std::make_shared<const CCoThreadJoin>(client.takeThreadJoin());
    return;
  }
  TraceCtx ctx(kCancelSource, "SyServerRemoval::SyServerRemoval");
  std::unique_ptr<OnlVarServices> own;
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    own = std::move(m_state->backEnd);
  }
  // A start given up may still run and have taken it: its answer comes as any other's.
  if (!own) return;
  traceAt(ctx, TRACE_ERROR, __LINE__, "no thread for the removal of job %u: asked on the caller's thread", jobID);
  std::unique_ptr<SyCancelAnswer> answer = askServer(*own, jobID);
  static_cast<void>(handOver(*m_state, answer, own));
  SetEvent(m_state->serverAnswered->get());
}

bool SyServerRemoval::waitForAnswer() {
  // No wait at a server known silent: a removal an earlier end left there still waits.
  const DWORD bound = SyCBStalledThreads::any() ? 0 : g_answerWaitMs.load();
  const HANDLE answered = m_state->serverAnswered->get();
  if (m_join)
    static_cast<void>(m_join->waitForEvent(answered, bound));
  else
    static_cast<void>(WaitForSingleObject(answered, bound));
  return takeAnswer();
}

bool SyServerRemoval::leaveToThread() {
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    if (!m_state->answered) {
      m_state->left = true;
      if (m_join) SyCBStalledThreads::add(m_join, m_state->serverAnswered);
      return true;
    }
  }
  return !takeAnswer();
}

bool SyServerRemoval::takeAnswer() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (!m_state->answered) return false;
  if (m_state->backEnd) m_callerBackEnd = std::move(m_state->backEnd);
  return true;
}
