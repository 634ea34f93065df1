// Value jobs of several loaded instances under load, as a host's project and its clients use
// them: the instances live in the host's single-threaded apartment on one device double, whose
// collection-job server merges reads of the same period across instances. Clients of three
// kinds start cyclic and one-time reads and cancel them: free-threaded (their callbacks run on
// the component's threads), bound to an apartment of their own (callbacks come through it), and
// in the host's apartment (callbacks come to the host's thread, which also makes their calls).
// From inside callbacks they cancel their own job, cancel another, start a new read or end all
// jobs. Meanwhile the host ends all jobs of an instance and takes instances offline and online
// again, the device refuses a variable now and then, and the server answers a removal "retry
// later" now and then or goes silent for a while. At the end each instance is shut down, taken
// offline and shut down, or released by the host without either.
//
// What the run counts, per job and call (the report names the job, its client's kind, its
// instance and what happened in its life, in order):
// - end notices: exactly one unless its client's cancel answered success (then at most the one
//   the cancel itself tells before it returns, and none told before the cancel began);
// - callbacks of a job after its cancel returned success, or still running when it returned;
// - calls (from outside and from inside callbacks, the host's included) slower than kBoundMs;
// - what is left after the end: jobs on the device, collection jobs at the server, threads.
// Seeded (QVX_STRESS_SEED overrides; the seed is printed) and bounded in time: the clients stop
// acting after the shape's time, the waits for the jobs' last notices and for the threads' ends
// are bounded, and a watchdog ends a run that hangs, printing what the run saw until then. Each
// category is a test of its own over one shared run per shape and iteration; the calm shape (no
// interference, every job cancelled from outside) is the control.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hostif/ident.h"
#include "hostif/online.h"
#include "hostif/shadow.h"
#include "hostif/symbol.h"
#include "hostif/symbol_access.h"
#include "online_symbol.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "testhost/device.h"
#include "testhost/progress_sink.h"
#include "testhost/read_var_callback.h"
#include "test_support/threads.h"
#include "test_support/variants.h"

namespace value_jobs_stress {

using online_symbol::kOnline;
using test_support::bitsOf;
using test_support::globalTable;
using test_support::startThread;

// A call that ends or starts a job returns within about a second: the component's own bound,
// with room for a loaded machine and the sanitizers.
constexpr ULONGLONG kBoundMs = 1500;
// A call the host's apartment keeps refusing "retry later" for longer is as slow as one that
// blocks.
constexpr ULONGLONG kRefusedBoundMs = 3000;
constexpr DWORD kRetryAfterMs = 50;
// After the instances' ends, the jobs' last notices come within this.
constexpr DWORD kSettleMs = 3000;
// Threads of the component end within this after the end.
constexpr DWORD kThreadsEndMs = 2000;
// The host's waits serve its apartment in steps of this.
constexpr DWORD kServeStepMs = 20;
constexpr DWORD kCycleMs = 100;
constexpr std::array<DWORD, 2> kPeriods{100, 200};
constexpr DWORD kOneTime = 0;      // the period of a one-time read
constexpr DWORD kNotAccessed = 5;  // the device's access result of a variable it refuses
// The silent server holds this many calls at most (until it answers again).
constexpr DWORD kSilentCalls = 1000;
constexpr DWORD kSilenceMs = 1200;
constexpr ULONGLONG kBetweenSilencesMs = 2500;
// LREAL variables of every controller version.
constexpr std::array<const char*, 2> kVariables{"setpoint", "gain"};
constexpr unsigned kDefaultSeed = 0x5EED2;
constexpr size_t kLinesShown = 15;

enum class ClientKind { freeThreaded, ownApartment, hostApartment };
const char* kindName(ClientKind kind) {
  switch (kind) {
    case ClientKind::freeThreaded:
      return "free-threaded";
    case ClientKind::ownApartment:
      return "own apartment";
    case ClientKind::hostApartment:
      return "host's apartment";
  }
  return "?";
}
constexpr std::array<ClientKind, 3> kKinds{ClientKind::freeThreaded, ClientKind::ownApartment,
                                           ClientKind::hostApartment};

// How an instance ends once the clients are done.
enum class InstanceEnd { shutDown, offlineThenShutDown, release };
const char* endName(InstanceEnd end) {
  switch (end) {
    case InstanceEnd::shutDown:
      return "shut-down";
    case InstanceEnd::offlineThenShutDown:
      return "offline, then shut-down";
    case InstanceEnd::release:
      return "released by the host";
  }
  return "?";
}

// A run's size.
struct Shape {
  const char* name;
  std::vector<InstanceEnd> instances;  // one each, in order
  int clientsPerKind;
  int actionsPerClient;
  int reactionsPerClient;  // calls from inside callbacks, at most
  DWORD actingMs;          // the clients stop acting after this
  DWORD watchdogMs;
  unsigned seed = kDefaultSeed;  // unless QVX_STRESS_SEED names one
  bool trouble = true;           // the host's ends of all jobs and switches, the device's and server's faults
  bool cancelAllAtEnd = false;   // else the clients leave about half of their jobs to the instances' ends
};
const Shape kFull{.name = "Full",
                  .instances = {InstanceEnd::shutDown, InstanceEnd::offlineThenShutDown, InstanceEnd::release},
                  .clientsPerKind = 2,
                  .actionsPerClient = 40,
                  .reactionsPerClient = 8,
                  .actingMs = 6000,
                  .watchdogMs = 120000};
// The quick diagnostic: fewer instances, clients and actions.
const Shape kQuick{.name = "Quick",
                   .instances = {InstanceEnd::shutDown, InstanceEnd::offlineThenShutDown},
                   .clientsPerKind = 1,
                   .actionsPerClient = 16,
                   .reactionsPerClient = 4,
                   .actingMs = 3000,
                   .watchdogMs = 60000,
                   .seed = 3};
// The control: the same clients over instances whose reads share collection jobs, starting and
// cancelling from outside only, with nothing else going on; each cancels all it runs.
const Shape kCalm{.name = "Calm",
                  .instances = {InstanceEnd::shutDown, InstanceEnd::shutDown},
                  .clientsPerKind = 1,
                  .actionsPerClient = 12,
                  .reactionsPerClient = 0,
                  .actingMs = 2000,
                  .watchdogMs = 60000,
                  .trouble = false,
                  .cancelAllAtEnd = true};

unsigned runSeed(const Shape& shape) {
  const char* text = std::getenv("QVX_STRESS_SEED");
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 0)) : shape.seed;
}

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// The callbacks the calling thread is inside, innermost last: a cancel made there is made from
// inside their chain.
thread_local std::vector<DWORD> t_callbacks;

// What the run saw of every job and call; any thread. Calls nothing out under its lock.
class Ledger {
 public:
  // The violations of one kind: a line each, and how many of each fault by client kind and by
  // what ended the job (or which call it was).
  struct Category {
    std::vector<std::string> lines;
    std::map<std::string, int> tally;
    void add(std::string line, const std::string& key) {
      lines.push_back(std::move(line));
      ++tally[key];
    }
    bool empty() const { return lines.empty(); }
  };
  struct Verdict {
    Category endNotices;
    Category afterCancel;
    Category slowCalls;
    Category leftovers;
    std::string figures;
  };

  void handedOut(DWORD job, int client, ClientKind kind, int instance, int variable, DWORD period, const char* where) {
    std::lock_guard guard(m_lock);
    Life& life = m_jobs[job];
    life.handedOut = true;
    life.client = client;
    life.kind = kind;
    life.instance = instance;
    life.variable = variable;
    life.period = period;
    note(life, std::string("started ") + where);
  }
  // A start that handed out no job, by what it answered.
  void refusedStart(HRESULT hr, DWORD ret) {
    std::lock_guard guard(m_lock);
    ++m_startsRefused;
    ++m_refusals["hr " + hex(static_cast<DWORD>(hr)) + " result " + hex(ret)];
  }
  int instanceOf(DWORD job) {
    std::lock_guard guard(m_lock);
    const auto it = m_jobs.find(job);
    return it != m_jobs.end() ? it->second.instance : -1;
  }
  // A callback of the job begins; `end` for its end notice.
  void entered(DWORD job, bool end) {
    std::lock_guard guard(m_lock);
    Life& life = m_jobs[job];
    ++life.active;
    if (life.cancelled) {
      ++life.late;
      note(life, end ? "end notice after the cancel returned" : "values after the cancel returned");
    } else {
      note(life, end ? "end notice" : "values");
    }
    ++(end ? life.ends : life.values);
    ++m_callbacks;
  }
  void left(DWORD job) {
    std::lock_guard guard(m_lock);
    --m_jobs[job].active;
  }
  // A cancel of the job begins: the ends the job was told before it (for cancelReturned).
  [[nodiscard]] int cancelBegins(DWORD job, const char* where) {
    std::lock_guard guard(m_lock);
    Life& life = m_jobs[job];
    note(life, std::string("cancel ") + where + " under way");
    return life.told();
  }
  void cancelReturned(DWORD job, const char* where, HRESULT hr, DWORD ret, int toldBefore) {
    const int own = static_cast<int>(std::count(t_callbacks.begin(), t_callbacks.end(), job));
    std::lock_guard guard(m_lock);
    Life& life = m_jobs[job];
    const bool success = hr == S_OK && ret == 0;
    note(life, std::string("cancel ") + where +
                   (success ? " -> success" : " -> hr " + hex(static_cast<DWORD>(hr)) + " result " + hex(ret)));
    ++(success ? m_cancelsDone : m_cancelsRefused);
    if (!success || life.cancelled) return;
    life.cancelled = true;
    life.toldBeforeCancel = toldBefore;
    life.toldAtCancel = life.told();
    life.runningAtCancel = life.active - own;
  }
  // Something that may end the instance's (or every instance's: -1) live jobs, or those reading
  // the variable (-1: any).
  void happened(int instance, int variable, const std::string& what) {
    std::lock_guard guard(m_lock);
    ++m_events;
    for (auto& [job, life] : m_jobs)
      if (life.live() && (instance < 0 || life.instance == instance) && (variable < 0 || life.variable == variable))
        note(life, what);
  }
  // The host's end of an instance (or its switch), which ends its own jobs only: noted in the
  // other instances' live jobs too, whose reads may share its collection jobs.
  void happenedToInstance(int instance, const std::string& what) {
    happened(instance, -1, what);
    std::lock_guard guard(m_lock);
    for (auto& [job, life] : m_jobs)
      if (life.live() && life.instance != instance)
        note(life, "another instance (" + std::to_string(instance) + "): " + what);
  }
  // A call and how long it took; `who` adds to `what` the caller that made it.
  void timed(const std::string& what, const std::string& who, ULONGLONG ms, bool refusedThroughout = false) {
    std::lock_guard guard(m_lock);
    ++m_calls;
    m_slowest = std::max(m_slowest, ms);
    if (refusedThroughout ? ms <= kRefusedBoundMs : ms <= kBoundMs) return;
    const char* how = refusedThroughout ? "refused \"retry later\" throughout" : "blocked";
    m_slow.add(what + who + ": " + how + " for " + std::to_string(ms) + " ms", what + ": " + how);
  }
  bool settled() {
    std::lock_guard guard(m_lock);
    return std::all_of(m_jobs.begin(), m_jobs.end(), [](const auto& job) { return !job.second.live(); });
  }
  void leftover(std::string what, const std::string& kind) {
    std::lock_guard guard(m_lock);
    m_leftovers.add(std::move(what), kind);
  }

  Verdict judge(const Shape& shape, unsigned seed, ULONGLONG ms) {
    std::lock_guard guard(m_lock);
    Verdict verdict;
    int handed = 0, oneTime = 0;
    for (const auto& [job, life] : m_jobs) {
      if (!life.handedOut) {
        if (life.told() + life.values > 0)
          verdict.endNotices.add(
              "job " + std::to_string(job) + ": callbacks of a job no start handed out; " + lifeText(life),
              "callbacks of a job no start handed out");
        continue;
      }
      ++handed;
      oneTime += life.period == kOneTime;
      judgeEnds(job, life, verdict.endNotices);
      const std::string key = std::string(" / ") + kindName(life.kind) + " / ended by: " + enderOf(life);
      if (life.late > 0)
        verdict.afterCancel.add(describe(job, life) + ": " + std::to_string(life.late) +
                                    " callbacks after its cancel returned success; " + lifeText(life),
                                "callbacks after the cancel returned" + key);
      if (life.cancelled && life.runningAtCancel > 0)
        verdict.afterCancel.add(
            describe(job, life) + ": its cancel returned success while a callback of it still ran; " + lifeText(life),
            "the cancel returned while a callback ran" + key);
    }
    verdict.slowCalls = m_slow;
    verdict.leftovers = m_leftovers;
    char text[512];
    std::snprintf(text, sizeof text,
                  "shape %s seed 0x%X: %d jobs handed out (%d one-time reads), %d starts refused, %d cancels "
                  "answered success, %d refused; %d callbacks; %d calls, slowest %llu ms; %d host and device "
                  "events; %llu ms in all",
                  shape.name, seed, handed, oneTime, m_startsRefused, m_cancelsDone, m_cancelsRefused, m_callbacks,
                  m_calls, static_cast<unsigned long long>(m_slowest), m_events, static_cast<unsigned long long>(ms));
    verdict.figures = text;
    if (!m_refusals.empty()) {
      verdict.figures += "; starts refused with";
      for (const auto& [answer, count] : m_refusals) verdict.figures += " " + answer + " x" + std::to_string(count);
    }
    return verdict;
  }
  // What the run saw so far, for a watchdog's report: the jobs not yet ended or cancelled.
  void printLive() {
    std::lock_guard guard(m_lock);
    size_t shown = 0;
    for (const auto& [job, life] : m_jobs)
      if (life.live() && shown++ < kLinesShown)
        std::fprintf(stderr, "  live: %s: %s\n", describe(job, life).c_str(), lifeText(life).c_str());
    for (const std::string& slow : m_slow.lines) std::fprintf(stderr, "  slow: %s\n", slow.c_str());
  }

 private:
  struct Life {
    bool handedOut = false;
    int client = -1;
    ClientKind kind = ClientKind::freeThreaded;
    int instance = -1;
    int variable = -1;
    DWORD period = 0;
    int ends = 0;
    int values = 0;
    int active = 0;            // callbacks under way
    bool cancelled = false;    // a cancel answered success
    int toldBeforeCancel = 0;  // before the cancel that answered success began
    int toldAtCancel = 0;      // when it returned (its own end notice, told while it ran, included)
    int runningAtCancel = 0;   // callbacks on other threads under way when it returned
    int late = 0;
    std::vector<std::pair<std::string, int>> events;  // in order, repeats counted

    // A one-time read's end is its one delivery (values, or an end notice).
    int told() const { return period == kOneTime ? ends + values : ends; }
    bool live() const { return handedOut && !cancelled && told() == 0; }
  };
  static constexpr size_t kEventsKept = 40;

  static void note(Life& life, const std::string& what) {
    if (!life.events.empty() && life.events.back().first == what) {
      ++life.events.back().second;
      return;
    }
    if (life.events.size() < kEventsKept) life.events.emplace_back(what, 1);
  }
  static std::string describe(DWORD job, const Life& life) {
    std::string text = "job " + std::to_string(job) + " (client " + std::to_string(life.client) + ", " +
                       kindName(life.kind) + ", instance " + std::to_string(life.instance) + ", ";
    text += life.period == kOneTime ? std::string("one-time read") : "cyclic " + std::to_string(life.period) + " ms";
    return text + " of '" + (life.variable >= 0 ? kVariables[static_cast<size_t>(life.variable)] : "?") + "')";
  }
  static std::string lifeText(const Life& life) {
    std::string text = "its life: ";
    for (size_t i = 0; i < life.events.size(); ++i) {
      if (i > 0) text += ", ";
      text += life.events[i].first;
      if (life.events[i].second > 1) text += " x" + std::to_string(life.events[i].second);
    }
    return text;
  }
  // What ended the job, as far as its life shows: the last thing before its first end notice
  // (without one: the last of all) that can end a job.
  static std::string enderOf(const Life& life) {
    static constexpr std::array<const char*, 7> kEnders{
        "another instance", "end of all jobs", "instance offline", "instance's end", "variable refused",
        "cancel",           "server"};
    std::string ender = "nothing seen";
    for (const auto& [what, count] : life.events) {
      if (life.told() > 0 && what.rfind("end notice", 0) == 0) break;
      for (const char* kind : kEnders)
        if (what.rfind(kind, 0) == 0) ender = what;
    }
    return ender;
  }
  static void judgeEnds(DWORD job, const Life& life, Category& out) {
    const char* fault = nullptr;
    // A cancel that answers success may tell the end while it runs, once; an end told before it
    // began had ended the job already, so that a cancel then must fail.
    if (life.cancelled && life.toldBeforeCancel > 0)
      fault = "told its end, then a later cancel answered success (two ends)";
    else if (life.cancelled && life.toldAtCancel > 1)
      fault = "told its end more than once before its cancel returned";
    else if (!life.cancelled && life.told() == 0)
      fault = "never told its end, and no cancel of it answered success";
    else if (!life.cancelled && life.told() > 1)
      fault = "told its end more than once";
    if (fault != nullptr)
      out.add(describe(job, life) + ": " + fault + " (" + std::to_string(life.told()) + " ends); " + lifeText(life),
              std::string(fault) + " / " + kindName(life.kind) + " / ended by: " + enderOf(life));
  }

  std::mutex m_lock;
  std::map<DWORD, Life> m_jobs;  // guarded by m_lock
  Category m_slow;               // guarded
  Category m_leftovers;          // guarded
  int m_startsRefused = 0, m_cancelsDone = 0, m_cancelsRefused = 0, m_callbacks = 0, m_calls = 0, m_events = 0;
  ULONGLONG m_slowest = 0;                // guarded
  std::map<std::string, int> m_refusals;  // guarded
};

// An instance as the clients reach it: through the global interface table. The host revokes
// the entries when it releases the instance (0 then).
struct InstanceRef {
  std::atomic<DWORD> symbolCookie{0};  // IMC_SymbolExt
  std::atomic<DWORD> onlineCookie{0};  // IMC_OnlineInit
  std::array<testhost::DeviceVar, 2> vars{};
};

// What every party of a run shares; kept alive by whoever may still use it (a callback that
// comes late included).
struct Run {
  explicit Run(const Shape& s) : shape(s), seed(runSeed(s)), instances(s.instances.size()) {}
  Shape shape;
  unsigned seed = 0;
  Ledger ledger;
  std::vector<InstanceRef> instances;         // sized once, filled before the clients start
  std::atomic<size_t> mostInstancesInACJ{0};  // seen in one collection job at the server
  ULONGLONG stopActingAt = 0;
  std::atomic<bool> reacting{true};
  UniqueHandle over{CreateEventA(nullptr, TRUE, FALSE, nullptr)};   // the clients may go
  UniqueHandle never{CreateEventA(nullptr, TRUE, FALSE, nullptr)};  // the host's waits
};

// Waits serving the calls made into the calling thread's apartment; a client's wait ends early
// once the run is over.
void pause(const Run& run, DWORD ms) {
  HANDLE over = run.over.get();
  DWORD index = 0;
  CoWaitForMultipleHandles(0, ms, 1, &over, &index);
}
void serve(const Run& run, DWORD ms) {
  HANDLE never = run.never.get();
  DWORD index = 0;
  CoWaitForMultipleHandles(0, ms, 1, &never, &index);
}

template <class Interface>
CComPtr<Interface> fromTable(DWORD cookie) {
  CComPtr<Interface> p;
  if (cookie != 0)
    (void)globalTable()->GetInterfaceFromGlobal(cookie, uuidof<Interface>(), reinterpret_cast<void**>(&p));
  return p;
}

// One client: its reads, a generator of its own, and its callback (which reacts through it).
class Client {
 public:
  Client(std::shared_ptr<Run> run, int index, ClientKind kind)
      : m_run(std::move(run)),
        m_index(index),
        m_kind(kind),
        m_random(m_run->seed * 7919u + static_cast<unsigned>(index)) {
    m_reactionsLeft = m_run->shape.reactionsPerClient;
    m_actionsLeft = m_run->shape.actionsPerClient;
  }
  ClientKind kind() const { return m_kind; }
  int index() const { return m_index; }
  void setReader(DWORD cookie) { m_readerCookie = cookie; }
  DWORD readerCookie() const { return m_readerCookie; }

  // One action; false once the client has acted enough (then it has finished).
  bool act() {
    if (m_actionsLeft-- <= 0 || GetTickCount64() >= m_run->stopActingAt) {
      finish();
      return false;
    }
    std::unique_lock guard(m_lock);
    const unsigned choice = m_random() % 10;
    if (m_jobs.empty() || choice < 7) {
      const bool once = m_random() % 6 == 0;
      const int instance = static_cast<int>(m_random() % m_run->instances.size());
      const int variable = static_cast<int>(m_random() % kVariables.size());
      const DWORD period = once ? kOneTime : kPeriods[m_random() % kPeriods.size()];
      guard.unlock();
      start(instance, variable, period, "from outside");
    } else {
      const DWORD job = takeJob(m_random() % m_jobs.size());
      guard.unlock();
      cancel(job, "from outside");
    }
    return true;
  }

  // From inside a callback of job: now and then a call of the client's own.
  void react(DWORD job, bool end) {
    if (!m_run->reacting) return;
    std::unique_lock guard(m_lock);
    if (m_reactionsLeft <= 0 || m_random() % 5 != 0) return;
    --m_reactionsLeft;
    // Another job to cancel is one whose callback is not reacting itself: two callbacks that
    // cancel each other's job would each wait for the other's delivery. Without one, a new read.
    std::vector<size_t> others;
    for (size_t i = 0; i < m_jobs.size(); ++i)
      if (m_reacting.count(m_jobs[i].job) == 0) others.push_back(i);
    const unsigned drawn = m_random() % 4;
    const unsigned choice = drawn == 1 && others.empty() ? 2 : drawn;
    const int instance = std::max(m_run->ledger.instanceOf(job), 0);
    const auto reacting = m_reacting.insert(job);
    if (choice == 0) {
      removeJob(job);
      guard.unlock();
      cancel(job, end ? "inside its end notice" : "inside its own callback");
    } else if (choice == 1) {
      const DWORD other = takeJob(others[m_random() % others.size()]);
      guard.unlock();
      cancel(other, "inside another job's callback");
    } else if (choice == 2) {
      const int variable = static_cast<int>(m_random() % kVariables.size());
      const DWORD period = kPeriods[m_random() % kPeriods.size()];
      guard.unlock();
      start(instance, variable, period, "inside a callback");
    } else {
      guard.unlock();
      endAllJobs(instance);
    }
    guard.lock();
    m_reacting.erase(reacting);
  }

 private:
  struct Held {
    DWORD job = 0;
  };

  // Cancels about half of what it still runs; the rest is left to the instances' ends.
  void finish() {
    std::vector<DWORD> cancels;
    {
      std::lock_guard guard(m_lock);
      for (size_t i = m_jobs.size(); i-- > 0;)
        if (m_run->shape.cancelAllAtEnd || m_random() % 2 == 0) cancels.push_back(takeJob(i));
    }
    for (DWORD job : cancels) cancel(job, "at the client's end");
  }

  DWORD takeJob(size_t at) {  // caller holds m_lock
    const DWORD job = m_jobs[at].job;
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(at));
    return job;
  }
  void removeJob(DWORD job) {  // caller holds m_lock
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), [job](const Held& h) { return h.job == job; }),
                 m_jobs.end());
  }
  // A call as the tally counts it, and the client that made it.
  std::string what(const char* call, const char* where) const {
    return std::string(call) + " " + where + " (" + kindName(m_kind) + ")";
  }
  std::string who() const { return " by client " + std::to_string(m_index); }

  // The call, again while the host's apartment answers "retry later" (which did nothing).
  template <class Call>
  HRESULT taken(const std::string& what, Call call) {
    const ULONGLONG first = GetTickCount64();
    for (;;) {
      const ULONGLONG before = GetTickCount64();
      const HRESULT hr = call();
      m_run->ledger.timed(what, who(), GetTickCount64() - before);
      if (hr != RPC_E_SERVERCALL_RETRYLATER) return hr;
      if (GetTickCount64() - first > kRefusedBoundMs) {
        m_run->ledger.timed(what, who(), GetTickCount64() - first, true);
        return hr;
      }
      pause(*m_run, kRetryAfterMs);
    }
  }

  void start(int instance, int variable, DWORD period, const char* where) {
    CComPtr<IMC_SymbolExt> symbol =
        fromTable<IMC_SymbolExt>(m_run->instances[static_cast<size_t>(instance)].symbolCookie);
    if (!symbol) return m_run->ledger.refusedStart(E_NOINTERFACE, 0);
    LPCSTR name = kVariables[static_cast<size_t>(variable)];
    DWORD job = 0, ret = 0;
    const HRESULT hr = taken(what("start", where), [&] {
      job = 0;
      ret = online_symbol::kDirty;
      return symbol->readAsynchByName(1, &name, kOnline, period, m_readerCookie, &job, &ret);
    });
    if (hr != S_OK || ret != 0 || job == 0) return m_run->ledger.refusedStart(hr, ret);
    m_run->ledger.handedOut(job, m_index, m_kind, instance, variable, period, where);
    // A one-time read ends by itself; the client keeps only what it may cancel.
    std::lock_guard guard(m_lock);
    if (period != kOneTime) m_jobs.push_back({job});
  }

  void cancel(DWORD job, const char* where) {
    const int instance = m_run->ledger.instanceOf(job);
    CComPtr<IMC_SymbolExt> symbol =
        instance >= 0 ? fromTable<IMC_SymbolExt>(m_run->instances[static_cast<size_t>(instance)].symbolCookie)
                      : nullptr;
    DWORD ret = 0;
    HRESULT hr = E_NOINTERFACE;
    const int toldBefore = m_run->ledger.cancelBegins(job, where);
    if (symbol)
      hr = taken(what("cancel", where), [&] {
        ret = online_symbol::kDirty;
        return symbol->cancelAsynchService(job, &ret);
      });
    m_run->ledger.cancelReturned(job, where, hr, ret, toldBefore);
  }

  void endAllJobs(int instance) {
    CComPtr<IMC_OnlineInit> online =
        fromTable<IMC_OnlineInit>(m_run->instances[static_cast<size_t>(instance)].onlineCookie);
    if (!online) return;
    m_run->ledger.happened(instance, -1, "end of all jobs from inside a callback");
    DWORD ret = 0;
    (void)taken(what("end of all jobs", "inside a callback"),
                [&] { return online->setOnlineInterface(ESProtectBuild, nullptr, 1, &ret); });
  }

  std::shared_ptr<Run> m_run;
  int m_index;
  ClientKind m_kind;
  DWORD m_readerCookie = 0;
  int m_actionsLeft = 0;  // the acting thread's
  std::mutex m_lock;
  std::minstd_rand m_random;        // guarded by m_lock
  std::vector<Held> m_jobs;         // guarded
  std::multiset<DWORD> m_reacting;  // guarded: jobs whose callback reacts now
  int m_reactionsLeft = 0;          // guarded
};

// A client's callback: tells the ledger, and lets the client react.
class CStressReader : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT, VARIANT vQualities, VARIANT vClientHandles) override {
    const DWORD job = vClientHandles.vt == VT_UI4 ? vClientHandles.ulVal : 0;
    const bool end = vQualities.vt == VT_I2 && vQualities.iVal == kQualityJobEnded;
    std::shared_ptr<Run> run;
    std::shared_ptr<Client> client;
    {
      std::lock_guard guard(m_lock);
      run = m_run;
      client = m_client;
    }
    if (!client) return S_OK;
    run->ledger.entered(job, end);
    t_callbacks.push_back(job);
    client->react(job, end);
    t_callbacks.pop_back();
    run->ledger.left(job);
    return S_OK;
  }
  void attach(std::shared_ptr<Run> run, std::shared_ptr<Client> client) {
    std::lock_guard guard(m_lock);
    m_run = std::move(run);
    m_client = std::move(client);
  }

 private:
  std::mutex m_lock;
  std::shared_ptr<Run> m_run;        // guarded by m_lock
  std::shared_ptr<Client> m_client;  // guarded
};

CComPtr<CStressReader> makeReader(const std::shared_ptr<Run>& run, const std::shared_ptr<Client>& client) {
  CComPtr<CStressReader> reader = testhost::make<CStressReader>();
  if (client->kind() == ClientKind::freeThreaded) reader->makeFreeThreaded();
  reader->attach(run, client);
  DWORD cookie = 0;
  if (SUCCEEDED(
          globalTable()->RegisterInterfaceInGlobal(reader->GetUnknown(), uuidof<IReadVarAsyncCallback>(), &cookie)))
    client->setReader(cookie);
  return reader;
}

// A client on a thread of its own: its apartment lives until the run is over, so that its
// callbacks can still reach it at the instances' ends.
struct ClientThread {
  std::shared_ptr<Run> run;
  std::shared_ptr<Client> client;
  UniqueHandle acted{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned main(void* arg) {
    auto& self = *static_cast<ClientThread*>(arg);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      CComPtr<CStressReader> reader = makeReader(self.run, self.client);
      std::minstd_rand pace(self.run->seed + static_cast<unsigned>(self.client->index()));
      while (self.client->act()) pause(*self.run, 10 + pace() % 50);
      SetEvent(self.acted.get());
      HANDLE over = self.run->over.get();
      DWORD index = 0;
      CoWaitForMultipleHandles(0, INFINITE, 1, &over, &index);
      globalTable()->RevokeInterfaceFromGlobal(self.client->readerCookie());
    }
    CoUninitialize();
    return 0;
  }
};

// The device's runtime: values change, cycles run at the jobs' pace. Notes how many instances'
// reads one collection job at the server carried at most (the run's sharing).
struct CycleRunner {
  testhost::CHostDevice* device = nullptr;
  Run* run = nullptr;
  std::vector<testhost::DeviceVar> vars;
  UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned main(void* arg) {
    auto& self = *static_cast<CycleRunner*>(arg);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    double value = 0;
    do {
      value += 1;
      for (const testhost::DeviceVar& var : self.vars) self.device->setVariable(var, bitsOf(value));
      self.device->runCycle();
      self.noteSharing();
    } while (WaitForSingleObject(self.stop.get(), kCycleMs) == WAIT_TIMEOUT);
    CoUninitialize();
    return 0;
  }
  void noteSharing() {
    for (const auto& [cj, job] : device->cjServerJobs()) {
      std::set<int> instances;
      for (DWORD member : job.members) instances.insert(run->ledger.instanceOf(member));
      instances.erase(-1);
      size_t most = run->mostInstancesInACJ;
      while (instances.size() > most && !run->mostInstancesInACJ.compare_exchange_weak(most, instances.size())) {
      }
    }
  }
};

// The device and its server misbehaving now and then: a variable refused (and accepted again),
// the next removal answered "retry later", the server silent for a while.
struct DeviceTrouble {
  testhost::CHostDevice* device = nullptr;
  Run* run = nullptr;
  UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::vector<UniqueHandle> gates;  // the silences' events, alive to the end
  std::map<std::pair<int, int>, bool> refused;
  ULONGLONG quietUntil = 0;  // no silence before

  static unsigned main(void* arg) {
    auto& self = *static_cast<DeviceTrouble*>(arg);
    std::minstd_rand random(self.run->seed ^ 0xDE71CEu);
    while (WaitForSingleObject(self.stop.get(), 30 + random() % 60) == WAIT_TIMEOUT) self.once(random);
    self.device->holdNextCall("removeJob", nullptr, nullptr, 0);
    for (const auto& [at, on] : self.refused)
      if (on)
        self.device->failVariable(
            self.run->instances[static_cast<size_t>(at.first)].vars[static_cast<size_t>(at.second)], 0);
    return 0;
  }
  void once(std::minstd_rand& random) {
    const unsigned choice = random() % 10;
    if (choice < 3) {
      const int instance = static_cast<int>(random() % run->instances.size());
      const int variable = static_cast<int>(random() % kVariables.size());
      bool& on = refused[{instance, variable}];
      on = !on;
      if (on) run->ledger.happened(instance, variable, "variable refused by the device");
      device->failVariable(run->instances[static_cast<size_t>(instance)].vars[static_cast<size_t>(variable)],
                           on ? kNotAccessed : 0);
    } else if (choice < 5) {
      if (device->nextAnswersLeft("removeJob") != 0) return;
      run->ledger.happened(-1, -1, "server: next removal \"retry later\"");
      device->answerNextCall("removeJob", RPC_E_SERVERCALL_RETRYLATER, 0);
    } else if (choice == 5 && GetTickCount64() >= quietUntil) {
      const char* method = random() % 2 == 0 ? "removeJob" : "refreshJob";
      gates.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
      gates.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
      HANDLE release = gates.back().get();
      run->ledger.happened(-1, -1, std::string("server silent at ") + method);
      device->holdNextCall(method, gates[gates.size() - 2].get(), release, kSilentCalls);
      WaitForSingleObject(stop.get(), kSilenceMs);
      SetEvent(release);
      run->ledger.happened(-1, -1, "server answers again");
      quietUntil = GetTickCount64() + kBetweenSilencesMs;
    }
  }
};

// One run per shape and iteration, shared by the shape's tests.
std::map<std::string, Ledger::Verdict>& verdicts() {
  static std::map<std::string, Ledger::Verdict> kept;
  return kept;
}
class ForgetVerdicts : public ::testing::EmptyTestEventListener {
 public:
  void OnTestIterationStart(const ::testing::UnitTest&, int) override { verdicts().clear(); }
};
const bool g_forgetVerdicts = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetVerdicts);
  return true;
}();

// The fixture's instance online and downloaded; the run places the others beside it. A test
// whose shape has run in this iteration only reads the verdict: it sets up nothing.
class ValueJobsStress : public online_symbol::OnlineSymbol<IMC_SymbolExt> {
 protected:
  void SetUp() override {
    if (verdicts().count(shapeOfTest().name) != 0) return;
    m_setUp = true;
    OnlineSymbol::SetUp();
  }
  void TearDown() override {
    if (m_setUp) OnlineSymbol::TearDown();
  }
  // The shape a test names (its name begins with the shape's, after the gate's prefix).
  static const Shape& shapeOfTest() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const Shape* shape : {&kQuick, &kCalm})
      if (name.find(shape->name) != std::string::npos) return *shape;
    return kFull;
  }
  // The verdict of the shape's run in this iteration (run by the first test that asks).
  const Ledger::Verdict& verdict();
  friend class StressRun;

 private:
  bool m_setUp = false;
};

// The instances beyond the fixture's.
constexpr std::array<GUID, 3> kFurther{platform::makeGuid("5B0E7C22-9A44-4E0B-8C61-2F3D4E5F6072"),
                                       platform::makeGuid("5B0E7C23-9A44-4E0B-8C61-2F3D4E5F6073"),
                                       platform::makeGuid("5B0E7C24-9A44-4E0B-8C61-2F3D4E5F6074")};

// One run of a shape, on the host's (the test's) thread.
class StressRun {
 public:
  StressRun(ValueJobsStress& fixture, const Shape& shape) : m_fixture(fixture), m_run(std::make_shared<Run>(shape)) {}

  Ledger::Verdict go() {
    std::printf("value jobs stress, shape %s: seed 0x%X (QVX_STRESS_SEED overrides)\n", m_run->shape.name, m_run->seed);
    std::fflush(stdout);
    const ULONGLONG began = GetTickCount64();
    std::shared_ptr<Run> run = m_run;
    {
      const test_support::Watchdog watchdog(m_run->shape.watchdogMs, "the value jobs stress run",
                                            [run] { run->ledger.printLive(); });
      if (!watchdog.armed() || !placeInstances()) {
        end();
        return {};
      }
      act();
      endInstances();
      settle();
      collectLeftovers();
      end();
    }
    if (!threadsEnd())
      m_run->ledger.leftover(
          "threads of the component still run " + std::to_string(kThreadsEndMs) + " ms after the end", "threads");
    Ledger::Verdict verdict = m_run->ledger.judge(m_run->shape, m_run->seed, GetTickCount64() - began);
    verdict.figures += "; one collection job carried reads of up to " +
                       std::to_string(m_run->mostInstancesInACJ.load()) + " instances";
    return verdict;
  }

 private:
  struct Placed {
    GUID id{};
    WORD number = 0;
    InstanceEnd end = InstanceEnd::shutDown;
    CComPtr<IUnknown> type;
    CComPtr<IMC_Ident> ident;
    bool online = true;
  };

  // The component's threads end while the host serves its apartment (a thread may still call
  // into it on its way out); false when some still runs after kThreadsEndMs.
  bool threadsEnd() {
    const ULONGLONG until = GetTickCount64() + kThreadsEndMs;
    for (;;) {
      if (PlatformWaitForThreads(0)) return true;
      if (GetTickCount64() >= until) return false;
      serve(*m_run, kServeStepMs);
    }
  }

  bool placeInstances() {
    for (size_t i = 0; i < m_run->shape.instances.size(); ++i) {
      Placed placed;
      placed.end = m_run->shape.instances[i];
      if (i == 0) {
        placed.id = loaded_component::kObject;
        placed.number = online_object::kObjectNumber;
        placed.ident = m_fixture.ident;
      } else {
        placed.id = kFurther[i - 1];
        placed.number = static_cast<WORD>(online_object::kObjectNumber + i);
        const std::string name = "Heater_" + std::to_string(i + 1);
        placed.ident = m_fixture.placeFurther(placed.id, name.c_str(), placed.number, placed.type);
        if (!placed.ident) return false;
        m_fixture.downloadAndRecord(placed.ident, placed.id);
        if (::testing::Test::HasFatalFailure()) return false;
      }
      InstanceRef& ref = m_run->instances[i];
      CComPtr<IMC_SymbolExt> symbol = CComQIPtr<IMC_SymbolExt>(placed.ident);
      CComPtr<IMC_OnlineInit> online = CComQIPtr<IMC_OnlineInit>(placed.ident);
      if (!symbol || !online) return false;
      DWORD symbolCookie = 0, onlineCookie = 0;
      const bool registered =
          SUCCEEDED(globalTable()->RegisterInterfaceInGlobal(symbol, uuidof<IMC_SymbolExt>(), &symbolCookie)) &&
          SUCCEEDED(globalTable()->RegisterInterfaceInGlobal(online, uuidof<IMC_OnlineInit>(), &onlineCookie));
      ref.symbolCookie = symbolCookie;
      ref.onlineCookie = onlineCookie;
      if (!registered) return false;
      for (size_t v = 0; v < kVariables.size(); ++v)
        ref.vars[v] = ValueJobsStress::deviceVar(placed.ident, placed.number, kVariables[v]);
      m_placed.push_back(std::move(placed));
    }
    return true;
  }

  // The clients act while the host and the device do their part.
  void act() {
    m_run->stopActingAt = GetTickCount64() + m_run->shape.actingMs;
    startClients();
    startDevice();
    hostLoop();
    SetEvent(m_trouble.stop.get());
    if (m_troubling) WaitForSingleObject(m_troubling.get(), INFINITE);
  }

  void startClients() {
    int index = 0;
    for (int round = 0; round < m_run->shape.clientsPerKind; ++round) {
      for (ClientKind kind : kKinds) {
        auto client = std::make_shared<Client>(m_run, index++, kind);
        if (kind == ClientKind::hostApartment) {
          m_hostReaders.push_back(makeReader(m_run, client));
          m_hostClients.push_back(client);
          continue;
        }
        auto thread = std::make_unique<ClientThread>();
        thread->run = m_run;
        thread->client = client;
        m_handles.push_back(startThread(&ClientThread::main, thread.get()));
        m_threads.push_back(std::move(thread));
      }
    }
  }

  void startDevice() {
    m_cycles.device = m_fixture.device;
    m_cycles.run = m_run.get();
    for (const InstanceRef& ref : m_run->instances)
      m_cycles.vars.insert(m_cycles.vars.end(), ref.vars.begin(), ref.vars.end());
    m_cycling = startThread(&CycleRunner::main, &m_cycles);
    m_trouble.device = m_fixture.device;
    m_trouble.run = m_run.get();
    if (m_run->shape.trouble) m_troubling = startThread(&DeviceTrouble::main, &m_trouble);
  }

  // The host's thread: serves its apartment, makes the calls of its own clients and (with
  // trouble) ends all jobs of an instance or switches one, until every client has acted.
  void hostLoop() {
    std::minstd_rand random(m_run->seed ^ 0x4057u);
    std::vector<HANDLE> acted;
    for (const auto& thread : m_threads) acted.push_back(thread->acted.get());
    std::vector<bool> hostActing(m_hostClients.size(), true);
    for (;;) {
      const bool hostDone = std::none_of(hostActing.begin(), hostActing.end(), [](bool b) { return b; });
      if (hostDone && (acted.empty() || WaitForMultipleObjects(static_cast<DWORD>(acted.size()), acted.data(), TRUE,
                                                               0) == WAIT_OBJECT_0))
        break;
      serve(*m_run, 40 + random() % 80);
      for (size_t c = 0; c < m_hostClients.size(); ++c)
        if (hostActing[c] && random() % 2 == 0) hostActing[c] = m_hostClients[c]->act();
      if (m_run->shape.trouble && random() % 2 == 0) hostAction(random);
    }
  }

  // The host ends all jobs of an instance, or takes it offline or online again.
  void hostAction(std::minstd_rand& random) {
    const size_t at = random() % m_placed.size();
    Placed& placed = m_placed[at];
    if (random() % 10 < 7 && placed.online) {
      m_run->ledger.happened(static_cast<int>(at), -1, "end of all jobs by the host");
      CComPtr<IMC_OnlineInit> online = CComQIPtr<IMC_OnlineInit>(placed.ident);
      DWORD ret = 0;
      timedHost("the host's end of all jobs", at,
                [&] { (void)online->setOnlineInterface(ESProtectBuild, nullptr, 1, &ret); });
    } else {
      switchOnline(at, !placed.online);
    }
  }

  void switchOnline(size_t at, bool online) {
    Placed& placed = m_placed[at];
    if (online)
      m_run->ledger.happened(static_cast<int>(at), -1, "instance online again");
    else
      m_run->ledger.happenedToInstance(static_cast<int>(at), "instance offline");
    CComPtr<IMC_InternalIdent> internal = CComQIPtr<IMC_InternalIdent>(placed.ident);
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    DWORD ret = 0;
    timedHost(online ? "the host's enableOnline(TRUE)" : "the host's enableOnline(FALSE)", at,
              [&] { (void)internal->enableOnline(online ? TRUE : FALSE, ESProtectProject, sink, &ret); });
    placed.online = online;
  }

  template <class Call>
  void timedHost(const char* what, size_t at, Call call) {
    const ULONGLONG before = GetTickCount64();
    call();
    m_run->ledger.timed(what, " of instance " + std::to_string(at), GetTickCount64() - before);
  }

  // Each instance ends its way, one after another, as a host closes a project.
  void endInstances() {
    for (size_t at = 0; at < m_placed.size(); ++at) {
      Placed& placed = m_placed[at];
      if (!placed.online) switchOnline(at, true);
      m_run->ledger.happenedToInstance(static_cast<int>(at), std::string("instance's end: ") + endName(placed.end));
      if (placed.end == InstanceEnd::offlineThenShutDown) switchOnline(at, false);
      if (placed.end == InstanceEnd::release) {
        release(at);
        continue;
      }
      CComPtr<IMC_PersistObject> persist = CComQIPtr<IMC_PersistObject>(placed.ident);
      timedHost("the host's shut-down", at, [&] { (void)persist->shutDown(ESProtectProject); });
    }
  }

  // The host lets go of everything it holds of the instance: no cancel, no shut-down.
  void release(size_t at) {
    Placed& placed = m_placed[at];
    InstanceRef& ref = m_run->instances[at];
    const ULONGLONG before = GetTickCount64();
    globalTable()->RevokeInterfaceFromGlobal(ref.symbolCookie.exchange(0));
    globalTable()->RevokeInterfaceFromGlobal(ref.onlineCookie.exchange(0));
    m_fixture.forgetObject(placed.id);
    placed.ident.Release();
    placed.type.Release();
    m_run->ledger.timed("the host's release", " of instance " + std::to_string(at), GetTickCount64() - before);
  }

  // The jobs' last notices, serving the host's apartment meanwhile.
  void settle() {
    const ULONGLONG until = GetTickCount64() + kSettleMs;
    while (!m_run->ledger.settled() && GetTickCount64() < until) serve(*m_run, kServeStepMs);
    m_run->reacting = false;
    SetEvent(m_cycles.stop.get());
    WaitForSingleObject(m_cycling.get(), INFINITE);
  }

  void collectLeftovers() {
    testhost::CHostDevice& device = *m_fixture.device;
    for (const auto& [job, cyclic] : device.cyclicJobs())
      m_run->ledger.leftover("the device still runs job " + std::to_string(job) +
                                 (cyclic.cj != 0 ? " of collection job " + std::to_string(cyclic.cj) : std::string()),
                             "jobs on the device");
    for (const auto& [cj, job] : device.cjServerJobs())
      m_run->ledger.leftover("the server still holds collection job " + std::to_string(cj) + " (period " +
                                 std::to_string(job.period) + ", " + std::to_string(job.members.size()) + " members)",
                             "collection jobs at the server");
    for (const auto& [cj, cycle] : device.collectionJobs())
      m_run->ledger.leftover("the device still holds collection job " + std::to_string(cj),
                             "collection jobs on the device");
    for (const auto& [cj, job] : device.cjTelegramJobs())
      m_run->ledger.leftover("the server still holds collection job " + std::to_string(cj) + " of telegrams",
                             "collection jobs at the server");
    for (const auto& [id, job] : device.cjSingleJobs())
      m_run->ledger.leftover("the server still holds job " + std::to_string(id) + " of its own", "jobs at the server");
  }

  // The clients go; the host lets go of its instances' table entries.
  void end() {
    SetEvent(m_run->over.get());
    std::vector<HANDLE> handles;
    for (const UniqueHandle& h : m_handles) handles.push_back(h.get());
    if (!handles.empty()) test_support::waitServingOrDie(handles, m_run->shape.watchdogMs);
    for (const std::shared_ptr<Client>& client : m_hostClients)
      globalTable()->RevokeInterfaceFromGlobal(client->readerCookie());
    for (CComPtr<CStressReader>& reader : m_hostReaders) reader.Release();
    for (InstanceRef& ref : m_run->instances)
      for (std::atomic<DWORD>* cookie : {&ref.symbolCookie, &ref.onlineCookie})
        if (const DWORD held = cookie->exchange(0); held != 0) globalTable()->RevokeInterfaceFromGlobal(held);
    m_placed.clear();
  }

  ValueJobsStress& m_fixture;
  std::shared_ptr<Run> m_run;
  std::vector<Placed> m_placed;
  std::vector<std::shared_ptr<Client>> m_hostClients;  // in the host's apartment
  std::vector<CComPtr<CStressReader>> m_hostReaders;
  std::vector<std::unique_ptr<ClientThread>> m_threads;
  std::vector<UniqueHandle> m_handles;
  CycleRunner m_cycles;
  UniqueHandle m_cycling;
  DeviceTrouble m_trouble;
  UniqueHandle m_troubling;
};

std::string shown(const Ledger::Category& category) {
  std::string text = std::to_string(category.lines.size()) + " in all";
  for (const auto& [key, count] : category.tally) text += "\n  " + std::to_string(count) + " x " + key;
  text += "\nthe first of them:";
  for (size_t i = 0; i < category.lines.size() && i < kLinesShown; ++i) text += "\n  " + category.lines[i];
  return text;
}

const Ledger::Verdict& ValueJobsStress::verdict() {
  const Shape& shape = shapeOfTest();
  auto& kept = verdicts();
  auto it = kept.find(shape.name);
  if (it == kept.end()) {
    StressRun run(*this, shape);
    it = kept.emplace(shape.name, run.go()).first;
    std::printf("%s\n", it->second.figures.c_str());
  }
  return it->second;
}

// No line of the category; else the lines (the first of them) and the run's figures.
void expectNone(const Ledger::Verdict& verdict, const Ledger::Category& category, const char* what) {
  ASSERT_FALSE(verdict.figures.empty()) << "the run could not be set up";
  EXPECT_TRUE(category.empty()) << what << ": " << shown(category) << "\n" << verdict.figures;
}

// The control (starts and cancels from outside, nothing else): it keeps the harness from
// reporting a fault where there is none.
TEST_P(ValueJobsStress, CalmEveryJobIsToldItsEndOnceUnlessItsCancelSucceeded) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.endNotices, "jobs not told their end exactly once");
}
TEST_P(ValueJobsStress, CalmNoCallbackOfAJobComesAfterItsCancelReturned) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.afterCancel, "callbacks after a cancel returned success");
}
TEST_P(ValueJobsStress, CalmNoCallIsSlowerThanTheBound) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.slowCalls, "calls slower than the bound");
}
TEST_P(ValueJobsStress, CalmNothingIsLeftAfterTheEnd) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.leftovers, "left after the end");
}

// The shapes with interference.
TEST_P(ValueJobsStress, QuickEveryJobIsToldItsEndOnceUnlessItsCancelSucceeded) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.endNotices, "jobs not told their end exactly once");
}
TEST_P(ValueJobsStress, QuickNoCallbackOfAJobComesAfterItsCancelReturned) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.afterCancel, "callbacks after a cancel returned success");
}
TEST_P(ValueJobsStress, QuickNoCallIsSlowerThanTheBound) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.slowCalls, "calls slower than the bound");
}
TEST_P(ValueJobsStress, QuickNothingIsLeftAfterTheEnd) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.leftovers, "left after the end");
}
TEST_P(ValueJobsStress, FullEveryJobIsToldItsEndOnceUnlessItsCancelSucceeded) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.endNotices, "jobs not told their end exactly once");
}
TEST_P(ValueJobsStress, FullNoCallbackOfAJobComesAfterItsCancelReturned) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.afterCancel, "callbacks after a cancel returned success");
}
TEST_P(ValueJobsStress, FullNoCallIsSlowerThanTheBound) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.slowCalls, "calls slower than the bound");
}
TEST_P(ValueJobsStress, FullNothingIsLeftAfterTheEnd) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.leftovers, "left after the end");
}

INSTANTIATE_TEST_SUITE_P(Versions, ValueJobsStress, ::testing::Values(loaded_component::kComponentVersions[3]),
                         loaded_component::versionName);

}  // namespace value_jobs_stress
