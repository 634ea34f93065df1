// Value jobs of several loaded instances under load, as a host's project and its clients use
// them: the instances live in the host's single-threaded apartment on two device doubles, whose
// collection-job servers number their jobs alike (each from the same first identifier, as two
// stations' servers do) and merge reads of the same period across the device's instances.
// Clients of three kinds start cyclic and one-time reads by name and cancel them: free-threaded
// (their callbacks run on the component's threads), bound to an apartment of their own
// (callbacks come through it), and in the host's apartment (callbacks come to the host's thread,
// which also makes their calls); the host's clients also read drive parameters cyclically by HMI
// address, through the drive variable service. From inside callbacks they cancel their own job,
// cancel another, start a new read or end all jobs. Meanwhile one device at a time misbehaves:
// its server answers a removal "retry later" now and then or goes silent for a while. Some
// instances are troubled besides: the host ends all their jobs and takes them offline and online
// again, clients end all their jobs from inside callbacks, their device refuses their variables
// and drive parameters now and then. The others are witnesses: whatever ends one of their reads
// comes from elsewhere. Once the trouble is over, every read nobody ended must still deliver;
// then the clients cancel what they keep, about half of what they run (all, in the calm shape),
// and each instance is shut down, taken offline and shut down, or released by the host without
// either.
//
// What the run counts, per job and call (the report names the job, its client's kind, its
// instance and device and what happened in its life, in order):
// - end notices: exactly one unless its client's cancel answered success (then at most the one
//   the cancel itself tells before it returns, and none told before the cancel began), and each
//   for a cause that concerns the job while it ran: its cancel, its own instance's end of all
//   jobs, switch offline or end, or its device's refusal of what it reads (another instance's
//   end, a server's trouble or a refusal of something else ends no read);
// - callbacks of a job after its cancel returned success, or still running when it returned;
// - calls (from outside and from inside callbacks, the host's included) slower than kBoundMs;
// - starts refused without a cause: each refusal needs one the run saw while the start ran, at
//   the start's own instance or device, that explains its answer (the instance offline, ending
//   all jobs or ending; its device's server silent; what it reads refused);
// - reads nobody ended (no cancel, no end of their instance, no end notice) that deliver nothing
//   more once the trouble is over, within kDeliverMs;
// - what is left after the end: jobs on the devices and drives, jobs and collection jobs at the
//   servers, threads (the process's, and the loaded component's own by its count).
// Seeded (QVX_STRESS_SEED overrides; the seed is printed) and bounded in time: the clients stop
// acting after the shape's time, the waits for the jobs' last notices, the reads' deliveries and
// the threads' ends are bounded, and a watchdog ends a run that hangs, printing what the run saw
// until then. Each category is a test of its own over one shared run per shape and iteration;
// the calm shape (no interference, every job cancelled from outside) is the control.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hmi_address.h"
#include "hostif/ident.h"
#include "hostif/online.h"
#include "hostif/shadow.h"
#include "hostif/symbol.h"
#include "hostif/symbol_access.h"
#include "loaded_component.h"
#include "online_symbol.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/taskmem.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "testhost/device.h"
#include "testhost/drive_vars.h"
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
// Once the trouble is over, a read nobody ended delivers within this (cycles run every kCycleMs).
constexpr DWORD kDeliverMs = 2000;
// The calls from inside callbacks under way when the clients stop reacting end within this.
constexpr DWORD kReactionsEndMs = 3000;
// The host's waits serve its apartment in steps of this.
constexpr DWORD kServeStepMs = 20;
constexpr DWORD kCycleMs = 100;
constexpr std::array<DWORD, 2> kPeriods{100, 200};
constexpr DWORD kOneTime = 0;         // the period of a one-time read
constexpr DWORD kNotAccessed = 5;     // the device's access result of a variable it refuses
constexpr LONG kDriveRefused = 0x15;  // the drive's result of a parameter it refuses
// The component's answers to a start at an instance that is not online: a read by name online
// only (the value option kOnline), and a read by HMI address.
constexpr DWORD kRetNotOffline = 0xBE040009;
constexpr DWORD kRetNotOnline = 0xBE040018;
// The component's answer to a start it could not make (its device's server silent, or all jobs
// ending meanwhile).
constexpr DWORD kRetFailed = 0xBE04FFFF;
// The silent server holds this many calls at most (until it answers again).
constexpr DWORD kSilentCalls = 1000;
constexpr DWORD kSilenceMs = 1200;
constexpr ULONGLONG kBetweenSilencesMs = 2500;
// Once a silent server answers again, the change it held ends within this: a start refused that
// late was still refused for the silence.
constexpr ULONGLONG kSilenceAfterMs = 100;
// The server methods a silence holds: a removal, the first values of a start, a drive collection
// job's set-up and a drive read's removal.
constexpr std::array<const char*, 4> kSilentMethods{"removeJob", "refreshJob", "bindDriveCJob", "planDriveRemoval"};
constexpr int kDevices = 2;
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

// How a read names its variable: by name (the device's runtime database, collection jobs of the
// device's server), or by HMI address (a drive parameter, drive collection jobs of that server).
enum class ReadBy { name, address };
const char* readByName(ReadBy by) { return by == ReadBy::name ? "by name" : "by HMI address"; }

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

// An instance of a run: its device (0 the fixture's), how it ends, and whether it is troubled
// (with trouble): the host ends all its jobs and switches it offline and online, clients end all
// its jobs from inside callbacks, its device refuses its variables and drive parameters. The
// others are witnesses: their reads live through their servers' trouble and the troubled
// instances' ends, and are looked at once the trouble is over.
struct Placement {
  InstanceEnd end;
  int device;
  bool troubled = false;
};

// A run's size.
struct Shape {
  const char* name;
  std::vector<Placement> instances;  // one each, in order; the first is the fixture's (device 0)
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
                  .instances = {{InstanceEnd::shutDown, 0, true},
                                {InstanceEnd::offlineThenShutDown, 1, true},
                                {InstanceEnd::release, 0},
                                {InstanceEnd::shutDown, 1}},
                  .clientsPerKind = 2,
                  .actionsPerClient = 40,
                  .reactionsPerClient = 8,
                  .actingMs = 6000,
                  .watchdogMs = 120000};
// The quick diagnostic: fewer instances, clients and actions.
const Shape kQuick{.name = "Quick",
                   .instances = {{InstanceEnd::shutDown, 0, true}, {InstanceEnd::offlineThenShutDown, 1}},
                   .clientsPerKind = 1,
                   .actionsPerClient = 16,
                   .reactionsPerClient = 4,
                   .actingMs = 3000,
                   .watchdogMs = 60000,
                   .seed = 3};
// The control: the same clients over instances whose reads share collection jobs (two on one
// device), starting and cancelling from outside only, with nothing else going on; each cancels
// all it runs.
const Shape kCalm{.name = "Calm",
                  .instances = {{InstanceEnd::shutDown, 0}, {InstanceEnd::shutDown, 0}, {InstanceEnd::shutDown, 1}},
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

// A job as its client knows it: the two devices' servers number their jobs alike, and a drive
// numbers its own, so a client keeps a callback of its own per device and way of reading, and a
// job is its number at one of them.
struct JobKey {
  int device = 0;
  ReadBy by = ReadBy::name;
  DWORD job = 0;
  auto operator<=>(const JobKey&) const = default;
};

// The callbacks the calling thread is inside, innermost last: a cancel made there is made from
// inside their chain.
thread_local std::vector<JobKey> t_callbacks;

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
    Category refusedStarts;
    Category undelivered;
    Category leftovers;
    std::string figures;
  };

  // What may end a job or refuse a start, at an instance or at a device, for a while (a spell).
  enum class Cause {
    variableRefused,   // the device refuses the instance's variable
    parameterRefused,  // the drive refuses the instance's drive parameter
    serverSilent,      // the device's server holds its calls
    endOfAllJobs,      // a call ends all jobs of the instance
    instanceOffline,   // the instance is offline (from its switch's start to the end of the switch back)
    instanceEnding,    // the instance ends (its shut-down, or its release by the host)
  };
  static const char* causeName(Cause cause) {
    switch (cause) {
      case Cause::variableRefused:
        return "its variable refused by the device";
      case Cause::parameterRefused:
        return "its drive parameter refused by the drive";
      case Cause::serverSilent:
        return "its device's server silent";
      case Cause::endOfAllJobs:
        return "its instance ending all jobs";
      case Cause::instanceOffline:
        return "its instance offline";
      case Cause::instanceEnding:
        return "its instance ending";
    }
    return "?";
  }
  static constexpr size_t kNoSpell = std::numeric_limits<size_t>::max();

  // The device each instance is on, by instance.
  explicit Ledger(std::vector<int> deviceOfInstance) : m_deviceOf(std::move(deviceOfInstance)) {}

  // A start's call, as the client made it.
  struct StartTry {
    int client = -1;
    ClientKind kind = ClientKind::freeThreaded;
    int instance = -1;
    int variable = -1;
    DWORD period = 0;
    ReadBy by = ReadBy::name;
    const char* where = "";
    ULONGLONG began = 0;
    ULONGLONG returned = 0;
    HRESULT hr = S_OK;
    DWORD ret = 0;
  };
  void handedOut(const JobKey& job, const StartTry& start) {
    std::lock_guard guard(m_lock);
    Life& life = m_jobs[job];
    life.handedOut = true;
    life.client = start.client;
    life.kind = start.kind;
    life.instance = start.instance;
    life.variable = start.variable;
    life.period = start.period;
    life.by = start.by;
    life.startBegan = start.began;
    note(life, std::string("started ") + start.where);
    for (const Spell& spell : m_spells)
      if (spell.to >= start.began && concerns(spell, start.instance, start.variable, start.by))
        note(life, std::string("since before: ") + causeName(spell.cause));
  }
  // A start that handed out no job, by what it answered: judged by its cause at the end.
  void refusedStart(const StartTry& start) {
    std::lock_guard guard(m_lock);
    m_refusedStarts.push_back(start);
    ++m_refusals["hr " + hex(static_cast<DWORD>(start.hr)) + " result " + hex(start.ret)];
  }
  int instanceOf(const JobKey& job) {
    std::lock_guard guard(m_lock);
    const auto it = m_jobs.find(job);
    return it != m_jobs.end() ? it->second.instance : -1;
  }
  // A callback of the job begins; `end` for its end notice.
  void entered(const JobKey& job, bool end) {
    const ULONGLONG now = GetTickCount64();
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
    if (end && life.firstEnd == 0) life.firstEnd = now;
    ++m_callbacks;
  }
  void left(const JobKey& job) {
    std::lock_guard guard(m_lock);
    --m_jobs[job].active;
  }
  // A cancel of the job begins: the ends the job was told before it (for cancelReturned).
  [[nodiscard]] int cancelBegins(const JobKey& job, const char* where) {
    const ULONGLONG now = GetTickCount64();
    std::lock_guard guard(m_lock);
    Life& life = m_jobs[job];
    note(life, std::string("cancel ") + where + " under way");
    if (life.firstCancel == 0) life.firstCancel = now;
    return life.told();
  }
  void cancelReturned(const JobKey& job, const char* where, HRESULT hr, DWORD ret, int toldBefore) {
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
  // Something happened to an instance (or every instance: -1), or to those of its jobs that read
  // the variable (-1: any): noted in their live jobs' lives. A cause begins a spell there
  // (kNoSpell: none), which lasts until spellEnds.
  size_t happened(int instance, int variable, const std::string& what, std::optional<Cause> cause = {}) {
    std::lock_guard guard(m_lock);
    ++m_events;
    for (auto& [job, life] : m_jobs)
      if (life.live() && (instance < 0 || life.instance == instance) && (variable < 0 || life.variable == variable))
        note(life, what);
    return cause ? beginSpell(*cause, instance < 0 ? -1 : deviceOf(instance), instance, variable) : kNoSpell;
  }
  // The host's end of an instance (or its switch), which ends its own jobs only: noted in the
  // other instances' live jobs too, whose reads may share its collection jobs (no cause of theirs).
  size_t happenedToInstance(int instance, const std::string& what, Cause cause) {
    const size_t spell = happened(instance, -1, what, cause);
    std::lock_guard guard(m_lock);
    for (auto& [job, life] : m_jobs)
      if (life.live() && life.instance != instance)
        note(life, "another instance (" + std::to_string(instance) + "): " + what);
    return spell;
  }
  // Something happened at a device's server: noted in the live jobs of the device's instances.
  size_t happenedAtDevice(int device, const std::string& what, std::optional<Cause> cause = {}) {
    std::lock_guard guard(m_lock);
    ++m_events;
    for (auto& [job, life] : m_jobs)
      if (life.live() && deviceOf(life.instance) == device)
        note(life, "device " + std::to_string(device) + ": " + what);
    return cause ? beginSpell(*cause, device, -1, -1) : kNoSpell;
  }
  void spellEnds(size_t spell) {
    if (spell == kNoSpell) return;
    std::lock_guard guard(m_lock);
    m_spells[spell].to = GetTickCount64();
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

  // The cyclic reads nobody ended so far (handed out, no cancel answered success, told no end, no
  // end of their instance while they ran), with the values each was told.
  std::map<JobKey, int> unendedReads() {
    std::lock_guard guard(m_lock);
    std::map<JobKey, int> reads;
    for (const auto& [job, life] : m_jobs)
      if (life.live() && life.period != kOneTime && !endedByItsInstance(life)) reads[job] = life.values;
    return reads;
  }
  // Whether each of the reads was told values since (or an end, which is judged on its own).
  bool deliveredSince(const std::map<JobKey, int>& reads) {
    std::lock_guard guard(m_lock);
    return std::all_of(reads.begin(), reads.end(),
                       [&](const auto& read) { return toldSince(read.first, read.second); });
  }
  // The reads that were not: silently orphaned.
  void judgeDelivery(const std::map<JobKey, int>& reads, DWORD ms) {
    std::lock_guard guard(m_lock);
    m_checkedReads = reads.size();
    for (const auto& [job, values] : reads) {
      if (toldSince(job, values)) continue;
      const Life& life = m_jobs[job];
      m_undelivered.add(
          describe(job, life) + ": nobody ended it, and it delivered nothing for " + std::to_string(ms) +
              " ms once the trouble was over; " + lifeText(life),
          std::string("read nobody ended delivers no more / ") + kindName(life.kind) + " / " + readByName(life.by));
    }
  }

  Verdict judge(const Shape& shape, unsigned seed, ULONGLONG ms) {
    std::lock_guard guard(m_lock);
    Verdict verdict;
    int handed = 0, oneTime = 0, byAddress = 0;
    for (const auto& [job, life] : m_jobs) {
      if (!life.handedOut) {
        if (life.told() + life.values > 0)
          verdict.endNotices.add("job " + std::to_string(job.job) + " (device " + std::to_string(job.device) + ", " +
                                     readByName(job.by) + "): callbacks of a job no start handed out; " +
                                     lifeText(life),
                                 "callbacks of a job no start handed out");
        continue;
      }
      ++handed;
      oneTime += life.period == kOneTime;
      byAddress += life.by == ReadBy::address;
      judgeEnds(job, life, verdict.endNotices);
      judgeEndCause(job, life, verdict.endNotices);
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
    std::map<std::string, int> causes;
    for (const StartTry& start : m_refusedStarts) judgeRefusal(start, verdict.refusedStarts, causes);
    verdict.slowCalls = m_slow;
    verdict.undelivered = m_undelivered;
    verdict.leftovers = m_leftovers;
    char text[640];
    std::snprintf(text, sizeof text,
                  "shape %s seed 0x%X: %d jobs handed out (%d one-time reads, %d by HMI address), %zu starts "
                  "refused, %d cancels answered success, %d refused; %d callbacks; %zu reads nobody ended checked "
                  "for values at the end; %d calls, slowest %llu ms; %d host and device events; %llu ms in all",
                  shape.name, seed, handed, oneTime, byAddress, m_refusedStarts.size(), m_cancelsDone, m_cancelsRefused,
                  m_callbacks, m_checkedReads, m_calls, static_cast<unsigned long long>(m_slowest), m_events,
                  static_cast<unsigned long long>(ms));
    verdict.figures = text;
    if (!m_refusals.empty()) {
      verdict.figures += "; starts refused with";
      for (const auto& [answer, count] : m_refusals) verdict.figures += " " + answer + " x" + std::to_string(count);
      verdict.figures += ", for";
      for (const auto& [cause, count] : causes) verdict.figures += " " + cause + " x" + std::to_string(count);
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
    ReadBy by = ReadBy::name;
    int ends = 0;
    int values = 0;
    int active = 0;            // callbacks under way
    bool cancelled = false;    // a cancel answered success
    int toldBeforeCancel = 0;  // before the cancel that answered success began
    int toldAtCancel = 0;      // when it returned (its own end notice, told while it ran, included)
    int runningAtCancel = 0;   // callbacks on other threads under way when it returned
    int late = 0;
    ULONGLONG startBegan = 0;                         // its start's call began
    ULONGLONG firstEnd = 0;                           // its first end notice came (0: none)
    ULONGLONG firstCancel = 0;                        // a cancel of it first began (0: none)
    std::vector<std::pair<std::string, int>> events;  // in order, repeats counted

    // A one-time read's end is its one delivery (values, or an end notice).
    int told() const { return period == kOneTime ? ends + values : ends; }
    bool live() const { return handedOut && !cancelled && told() == 0; }
  };
  struct Spell {
    Cause cause;
    int device;    // -1: any
    int instance;  // -1: any of the device
    int variable;  // -1: any of the instance
    ULONGLONG from;
    ULONGLONG to = std::numeric_limits<ULONGLONG>::max();  // still on
  };
  static constexpr size_t kEventsKept = 40;

  int deviceOf(int instance) const {
    return instance >= 0 && static_cast<size_t>(instance) < m_deviceOf.size()
               ? m_deviceOf[static_cast<size_t>(instance)]
               : -1;
  }
  size_t beginSpell(Cause cause, int device, int instance, int variable) {  // caller holds m_lock
    m_spells.push_back(Spell{cause, device, instance, variable, GetTickCount64()});
    return m_spells.size() - 1;
  }
  // Causes of the instance's state, which end all its jobs.
  static bool endsJobs(Cause cause) {
    return cause == Cause::endOfAllJobs || cause == Cause::instanceOffline || cause == Cause::instanceEnding;
  }
  // Causes that end the jobs they concern: those of the instance's state, and a refusal of what the
  // job reads (the reply that refuses it ends the job).
  static bool endsWhatItConcerns(Cause cause) {
    return endsJobs(cause) || cause == Cause::variableRefused || cause == Cause::parameterRefused;
  }
  // The spell is about the instance's job or start (variable -1: any variable) read as `by`.
  bool concerns(const Spell& spell, int instance, int variable, ReadBy by) const {
    switch (spell.cause) {
      case Cause::variableRefused:
      case Cause::parameterRefused:
        return (spell.cause == Cause::variableRefused) == (by == ReadBy::name) && spell.instance == instance &&
               spell.variable == variable;
      case Cause::serverSilent:
        return spell.device == deviceOf(instance);
      case Cause::endOfAllJobs:
      case Cause::instanceOffline:
      case Cause::instanceEnding:
        return spell.instance == instance;
    }
    return false;
  }
  // Caller holds m_lock: a spell of a cause that `ends` while the job ran (from its start's call
  // to its first end notice, or up to now) concerning it.
  template <class Ends>
  bool endedWhileItRan(const Life& life, Ends ends) const {
    const ULONGLONG until = life.firstEnd != 0 ? life.firstEnd : std::numeric_limits<ULONGLONG>::max();
    return std::any_of(m_spells.begin(), m_spells.end(), [&](const Spell& spell) {
      return ends(spell.cause) && concerns(spell, life.instance, life.variable, life.by) && spell.from <= until &&
             spell.to >= life.startBegan;
    });
  }
  bool endedByItsInstance(const Life& life) const { return endedWhileItRan(life, endsJobs); }
  bool toldSince(const JobKey& job, int values) {  // caller holds m_lock
    const Life& life = m_jobs[job];
    return life.values > values || life.told() > 0;
  }

  static void note(Life& life, const std::string& what) {
    if (!life.events.empty() && life.events.back().first == what) {
      ++life.events.back().second;
      return;
    }
    if (life.events.size() < kEventsKept) life.events.emplace_back(what, 1);
  }
  static std::string describe(const JobKey& job, const Life& life) {
    std::string text = "job " + std::to_string(job.job) + " (client " + std::to_string(life.client) + ", " +
                       kindName(life.kind) + ", instance " + std::to_string(life.instance) + ", ";
    text += life.period == kOneTime ? std::string("one-time read") : "cyclic " + std::to_string(life.period) + " ms";
    return text + " of '" + (life.variable >= 0 ? kVariables[static_cast<size_t>(life.variable)] : "?") + "' " +
           readByName(life.by) + ", device " + std::to_string(job.device) + ")";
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
    static constexpr std::array<const char*, 8> kEnders{
        "another instance", "end of all jobs",         "instance offline", "instance's end",
        "variable refused", "drive parameter refused", "cancel",           "device"};
    std::string ender = "nothing seen";
    for (const auto& [what, count] : life.events) {
      if (life.told() > 0 && what.rfind("end notice", 0) == 0) break;
      for (const char* kind : kEnders)
        if (what.rfind(kind, 0) == 0) ender = what;
    }
    return ender;
  }
  static void judgeEnds(const JobKey& job, const Life& life, Category& out) {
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
  // An end notice needs a cause: a cancel of the job begun before it, an end of the job's own
  // instance, or a refusal of what it reads, while the job ran. Another instance's end, a refusal
  // of another variable or a server's trouble ends no read.
  void judgeEndCause(const JobKey& job, const Life& life, Category& out) const {
    if (life.ends == 0) return;
    if (life.firstCancel != 0 && life.firstCancel <= life.firstEnd) return;
    if (endedWhileItRan(life, endsWhatItConcerns)) return;
    out.add(describe(job, life) + ": told its end with nothing that ends it; " + lifeText(life),
            std::string("told its end with nothing that ends it / ") + kindName(life.kind) + " / " +
                readByName(life.by) + " / last seen: " + enderOf(life));
  }
  // Whether the cause explains the start's answer: a refusal of the instance's state (not online,
  // no interface left) only the instance's state; a start not made (kRetFailed) also its device's
  // server silent; any other answer also a refusal of what it reads. A removal the server put off
  // is no cause: the next change at the device makes it again.
  static bool explains(Cause cause, const StartTry& start) {
    if (endsJobs(cause)) return true;
    if (start.hr == E_NOINTERFACE || start.ret == kRetNotOffline || start.ret == kRetNotOnline) return false;
    if (start.ret == kRetFailed) return cause == Cause::serverSilent;
    return cause == Cause::variableRefused || cause == Cause::parameterRefused;
  }
  // A start refused needs a cause the run saw while it ran, at its instance or device, that
  // explains its answer.
  void judgeRefusal(const StartTry& start, Category& out, std::map<std::string, int>& causes) const {
    if (start.hr == RPC_E_SERVERCALL_RETRYLATER) {  // the host's apartment refused it: a slow call
      ++causes["the host's apartment refusing it throughout"];
      return;
    }
    for (const Spell& spell : m_spells) {
      const ULONGLONG after = spell.cause == Cause::serverSilent ? kSilenceAfterMs : 0;
      if (!concerns(spell, start.instance, start.variable, start.by) || !explains(spell.cause, start) ||
          spell.from > start.returned || spell.to + after < start.began)
        continue;
      ++causes[causeName(spell.cause)];
      return;
    }
    std::string what = std::string("start ") + start.where + " by client " + std::to_string(start.client) + " (" +
                       kindName(start.kind) + ") at instance " + std::to_string(start.instance) + " (device " +
                       std::to_string(deviceOf(start.instance)) + "), ";
    what += start.period == kOneTime ? std::string("one-time read") : "cyclic " + std::to_string(start.period) + " ms";
    what += std::string(" of '") + kVariables[static_cast<size_t>(start.variable)] + "' " + readByName(start.by);
    const std::string answer = "hr " + hex(static_cast<DWORD>(start.hr)) + " result " + hex(start.ret);
    out.add(what + ": refused (" + answer + ") with no cause, " + std::to_string(start.returned - start.began) + " ms",
            "refused with no cause: " + answer + " / " + readByName(start.by));
  }

  const std::vector<int> m_deviceOf;
  std::mutex m_lock;
  std::map<JobKey, Life> m_jobs;          // guarded by m_lock
  std::vector<Spell> m_spells;            // guarded
  std::vector<StartTry> m_refusedStarts;  // guarded
  Category m_slow;                        // guarded
  Category m_undelivered;                 // guarded
  Category m_leftovers;                   // guarded
  int m_cancelsDone = 0, m_cancelsRefused = 0, m_callbacks = 0, m_calls = 0, m_events = 0;
  size_t m_checkedReads = 0;              // guarded
  ULONGLONG m_slowest = 0;                // guarded
  std::map<std::string, int> m_refusals;  // guarded
};

using online_symbol::HmiAddress;

// An instance as the clients reach it: through the global interface table. The host revokes
// the entries when it releases the instance (0 then). Its HMI interface has no apartment proxy:
// only the host's own clients read by address, on the host's thread.
struct InstanceRef {
  int device = 0;
  std::atomic<DWORD> symbolCookie{0};  // IMC_SymbolExt
  std::atomic<DWORD> onlineCookie{0};  // IMC_OnlineInit
  std::atomic<DWORD> hmiCookie{0};     // IMC_HMISymbol
  std::array<testhost::DeviceVar, 2> vars{};
  std::array<HmiAddress, 2> addresses;  // of vars, by HMI address
};

std::vector<int> devicesOf(const Shape& shape) {
  std::vector<int> devices;
  for (const Placement& placement : shape.instances) devices.push_back(placement.device);
  return devices;
}

// What every party of a run shares; kept alive by whoever may still use it (a callback that
// comes late included).
struct Run {
  explicit Run(const Shape& s) : shape(s), seed(runSeed(s)), ledger(devicesOf(s)), instances(s.instances.size()) {}
  Shape shape;
  unsigned seed = 0;
  Ledger ledger;
  std::vector<InstanceRef> instances;                      // sized once, filled before the clients start
  std::array<testhost::CHostDevice*, kDevices> devices{};  // the fixture's, held to the end
  std::atomic<size_t> mostInstancesInACJ{0};               // seen in one collection job at the server
  ULONGLONG stopActingAt = 0;
  std::atomic<bool> reacting{true};
  std::atomic<int> reactionsUnderWay{0};                                // calls from inside callbacks under way
  UniqueHandle finishing{CreateEventA(nullptr, TRUE, FALSE, nullptr)};  // the clients make their last calls
  UniqueHandle over{CreateEventA(nullptr, TRUE, FALSE, nullptr)};       // the clients may go
  UniqueHandle never{CreateEventA(nullptr, TRUE, FALSE, nullptr)};      // the host's waits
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
  // Its last calls once the run has looked at its reads: the cancels of finish().
  void finishUp() { finish(); }
  // The client handle of its callback of the device's jobs read so.
  void setReader(int device, ReadBy by, DWORD cookie) { m_readers[readerAt(device, by)] = cookie; }
  DWORD readerCookie(int device, ReadBy by) const { return m_readers[readerAt(device, by)]; }
  void revokeReaders() {
    for (DWORD& cookie : m_readers)
      if (const DWORD held = std::exchange(cookie, 0); held != 0) globalTable()->RevokeInterfaceFromGlobal(held);
  }

  // One action; false once the client has acted enough.
  bool act() {
    if (m_actionsLeft-- <= 0 || GetTickCount64() >= m_run->stopActingAt) return false;
    std::unique_lock guard(m_lock);
    const unsigned choice = m_random() % 10;
    if (m_jobs.empty() || choice < 7) {
      const bool once = m_random() % 6 == 0;
      const int instance = static_cast<int>(m_random() % m_run->instances.size());
      const int variable = static_cast<int>(m_random() % kVariables.size());
      const DWORD period = once ? kOneTime : kPeriods[m_random() % kPeriods.size()];
      const ReadBy by = once ? ReadBy::name : drawReadBy();
      guard.unlock();
      start(instance, variable, period, by, "from outside");
    } else {
      const JobKey job = takeJob(m_random() % m_jobs.size());
      guard.unlock();
      cancel(job, "from outside");
    }
    return true;
  }

  // From inside a callback of job: now and then a call of the client's own.
  void react(const JobKey& job, bool end) {
    // Counted before the look at `reacting`: who stops the reactions waits for those it counts.
    const ReactionUnderWay underWay(*m_run);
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
      const JobKey other = takeJob(others[m_random() % others.size()]);
      guard.unlock();
      cancel(other, "inside another job's callback");
    } else if (choice == 2) {
      const int variable = static_cast<int>(m_random() % kVariables.size());
      const DWORD period = kPeriods[m_random() % kPeriods.size()];
      const ReadBy by = drawReadBy();
      guard.unlock();
      start(instance, variable, period, by, "inside a callback");
    } else if (m_run->shape.instances[static_cast<size_t>(instance)].troubled) {
      guard.unlock();
      endAllJobs(instance);
    } else {
      guard.unlock();
    }
    guard.lock();
    m_reacting.erase(reacting);
  }

 private:
  struct Held {
    JobKey job;
  };
  static size_t readerAt(int device, ReadBy by) {
    return static_cast<size_t>(device) * 2 + (by == ReadBy::address ? 1 : 0);
  }
  struct ReactionUnderWay {
    explicit ReactionUnderWay(Run& run) : m_run(run) { ++m_run.reactionsUnderWay; }
    ~ReactionUnderWay() { --m_run.reactionsUnderWay; }
    ReactionUnderWay(const ReactionUnderWay&) = delete;
    ReactionUnderWay& operator=(const ReactionUnderWay&) = delete;
    Run& m_run;
  };

  // A cyclic read of the host's clients is by HMI address every other time (the interface has
  // no apartment proxy: only the host's thread reaches it); the others read by name. Caller
  // holds m_lock.
  ReadBy drawReadBy() {
    return m_kind == ClientKind::hostApartment && m_random() % 2 == 0 ? ReadBy::address : ReadBy::name;
  }

  // Cancels about half of what it still runs (all, in the calm shape); the rest is left to the
  // instances' ends.
  void finish() {
    std::vector<JobKey> cancels;
    {
      std::lock_guard guard(m_lock);
      for (size_t i = m_jobs.size(); i-- > 0;)
        if (m_run->shape.cancelAllAtEnd || m_random() % 2 == 0) cancels.push_back(takeJob(i));
    }
    for (const JobKey& job : cancels) cancel(job, "at the client's end");
  }

  JobKey takeJob(size_t at) {  // caller holds m_lock
    const JobKey job = m_jobs[at].job;
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(at));
    return job;
  }
  void removeJob(const JobKey& job) {  // caller holds m_lock
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), [job](const Held& h) { return h.job == job; }),
                 m_jobs.end());
  }
  // A call as the tally counts it, and the client that made it.
  std::string what(const char* call, const char* where) const {
    return std::string(call) + " " + where + " (" + kindName(m_kind) + ")";
  }
  std::string who() const { return " by client " + std::to_string(m_index); }
  static std::string onInstance(int instance) { return " at instance " + std::to_string(instance); }

  // The call, again while the host's apartment answers "retry later" (which did nothing).
  template <class Call>
  HRESULT taken(const std::string& what, const std::string& on, Call call) {
    const ULONGLONG first = GetTickCount64();
    const std::string caller = who() + on;
    for (;;) {
      const ULONGLONG before = GetTickCount64();
      const HRESULT hr = call();
      m_run->ledger.timed(what, caller, GetTickCount64() - before);
      if (hr != RPC_E_SERVERCALL_RETRYLATER) return hr;
      if (GetTickCount64() - first > kRefusedBoundMs) {
        m_run->ledger.timed(what, caller, GetTickCount64() - first, true);
        return hr;
      }
      pause(*m_run, kRetryAfterMs);
    }
  }

  void start(int instance, int variable, DWORD period, ReadBy by, const char* where) {
    Ledger::StartTry start{.client = m_index,
                           .kind = m_kind,
                           .instance = instance,
                           .variable = variable,
                           .period = period,
                           .by = by,
                           .where = where,
                           .began = GetTickCount64()};
    DWORD job = 0;
    start.hr = by == ReadBy::name ? startByName(start, job) : startByAddress(start, job);
    start.returned = GetTickCount64();
    if (start.hr != S_OK || start.ret != 0 || job == 0) return m_run->ledger.refusedStart(start);
    const JobKey key{m_run->instances[static_cast<size_t>(instance)].device, by, job};
    m_run->ledger.handedOut(key, start);
    // A one-time read ends by itself; the client keeps only what it may cancel.
    std::lock_guard guard(m_lock);
    if (period != kOneTime) m_jobs.push_back({key});
  }
  HRESULT startByName(Ledger::StartTry& start, DWORD& job) {
    CComPtr<IMC_SymbolExt> symbol =
        fromTable<IMC_SymbolExt>(m_run->instances[static_cast<size_t>(start.instance)].symbolCookie);
    if (!symbol) return E_NOINTERFACE;
    LPCSTR name = kVariables[static_cast<size_t>(start.variable)];
    const DWORD reader = readerCookie(m_run->instances[static_cast<size_t>(start.instance)].device, ReadBy::name);
    return taken(what("start", start.where), onInstance(start.instance), [&] {
      job = 0;
      start.ret = online_symbol::kDirty;
      return symbol->readAsynchByName(1, &name, kOnline, start.period, reader, &job, &start.ret);
    });
  }
  HRESULT startByAddress(Ledger::StartTry& start, DWORD& job) {
    const InstanceRef& ref = m_run->instances[static_cast<size_t>(start.instance)];
    CComPtr<IMC_HMISymbol> hmi = fromTable<IMC_HMISymbol>(ref.hmiCookie);
    if (!hmi) return E_NOINTERFACE;
    const HmiAddress& at = ref.addresses[static_cast<size_t>(start.variable)];
    ESBubAddr address = at.address;
    const DWORD reader = readerCookie(ref.device, ReadBy::address);
    return taken(what("start by HMI address", start.where), onInstance(start.instance), [&] {
      job = 0;
      start.ret = online_symbol::kDirty;
      return hmi->getActValByAddrAsync(&address, at.words, at.wordList, start.period, 0, reader, &job, &start.ret);
    });
  }

  void cancel(const JobKey& job, const char* where) {
    const int instance = m_run->ledger.instanceOf(job);
    CComPtr<IMC_SymbolExt> symbol =
        instance >= 0 ? fromTable<IMC_SymbolExt>(m_run->instances[static_cast<size_t>(instance)].symbolCookie)
                      : nullptr;
    DWORD ret = 0;
    HRESULT hr = E_NOINTERFACE;
    const int toldBefore = m_run->ledger.cancelBegins(job, where);
    if (symbol)
      hr = taken(what("cancel", where), " of job " + std::to_string(job.job) + onInstance(instance), [&] {
        ret = online_symbol::kDirty;
        return symbol->cancelAsynchService(job.job, &ret);
      });
    m_run->ledger.cancelReturned(job, where, hr, ret, toldBefore);
  }

  void endAllJobs(int instance) {
    CComPtr<IMC_OnlineInit> online =
        fromTable<IMC_OnlineInit>(m_run->instances[static_cast<size_t>(instance)].onlineCookie);
    if (!online) return;
    const size_t spell = m_run->ledger.happenedToInstance(instance, "end of all jobs from inside a callback",
                                                          Ledger::Cause::endOfAllJobs);
    DWORD ret = 0;
    (void)taken(what("end of all jobs", "inside a callback"), onInstance(instance),
                [&] { return online->setOnlineInterface(ESProtectBuild, nullptr, 1, &ret); });
    m_run->ledger.spellEnds(spell);
  }

  std::shared_ptr<Run> m_run;
  int m_index;
  ClientKind m_kind;
  std::array<DWORD, kDevices * 2> m_readers{};  // by readerAt
  int m_actionsLeft = 0;                        // the acting thread's
  std::mutex m_lock;
  std::minstd_rand m_random;         // guarded by m_lock
  std::vector<Held> m_jobs;          // guarded
  std::multiset<JobKey> m_reacting;  // guarded: jobs whose callback reacts now
  int m_reactionsLeft = 0;           // guarded
};

// A client's callback of the jobs of one device read one way: tells the ledger, and lets the
// client react.
class CStressReader : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT, VARIANT vQualities, VARIANT vClientHandles) override {
    const bool end = vQualities.vt == VT_I2 && vQualities.iVal == kQualityJobEnded;
    std::shared_ptr<Run> run;
    std::shared_ptr<Client> client;
    JobKey job;
    {
      std::lock_guard guard(m_lock);
      run = m_run;
      client = m_client;
      job = m_jobs;
    }
    job.job = vClientHandles.vt == VT_UI4 ? vClientHandles.ulVal : 0;
    if (!client) return S_OK;
    run->ledger.entered(job, end);
    t_callbacks.push_back(job);
    client->react(job, end);
    t_callbacks.pop_back();
    run->ledger.left(job);
    return S_OK;
  }
  void attach(std::shared_ptr<Run> run, std::shared_ptr<Client> client, int device, ReadBy by) {
    std::lock_guard guard(m_lock);
    m_run = std::move(run);
    m_client = std::move(client);
    m_jobs = JobKey{device, by, 0};
  }

 private:
  std::mutex m_lock;
  std::shared_ptr<Run> m_run;        // guarded by m_lock
  std::shared_ptr<Client> m_client;  // guarded
  JobKey m_jobs;                     // guarded: whose jobs it hears (job 0)
};

// The client's callbacks, one per device and way of reading, registered under its handles.
std::vector<CComPtr<CStressReader>> makeReaders(const std::shared_ptr<Run>& run,
                                                const std::shared_ptr<Client>& client) {
  std::vector<CComPtr<CStressReader>> readers;
  for (int device = 0; device < kDevices; ++device) {
    for (ReadBy by : {ReadBy::name, ReadBy::address}) {
      CComPtr<CStressReader> reader = testhost::make<CStressReader>();
      if (client->kind() == ClientKind::freeThreaded) reader->makeFreeThreaded();
      reader->attach(run, client, device, by);
      DWORD cookie = 0;
      if (SUCCEEDED(
              globalTable()->RegisterInterfaceInGlobal(reader->GetUnknown(), uuidof<IReadVarAsyncCallback>(), &cookie)))
        client->setReader(device, by, cookie);
      readers.push_back(reader);
    }
  }
  return readers;
}

// A client on a thread of its own: its apartment lives until the run is over, so that its
// callbacks can still reach it at the instances' ends.
struct ClientThread {
  std::shared_ptr<Run> run;
  std::shared_ptr<Client> client;
  UniqueHandle acted{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle finished{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned main(void* arg) {
    auto& self = *static_cast<ClientThread*>(arg);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      const std::vector<CComPtr<CStressReader>> readers = makeReaders(self.run, self.client);
      std::minstd_rand pace(self.run->seed + static_cast<unsigned>(self.client->index()));
      while (self.client->act()) pause(*self.run, 10 + pace() % 50);
      SetEvent(self.acted.get());
      HANDLE waits[2] = {self.run->finishing.get(), self.run->over.get()};
      DWORD index = 0;
      CoWaitForMultipleHandles(0, INFINITE, 2, waits, &index);
      if (index == 0) self.client->finishUp();
      SetEvent(self.finished.get());
      CoWaitForMultipleHandles(0, INFINITE, 1, &waits[1], &index);
      self.client->revokeReaders();
    }
    CoUninitialize();
    return 0;
  }
};

// The devices' runtimes: values and drive parameters change, cycles and drive cycles run at the
// jobs' pace. Notes how many instances' reads one collection job at a server carried at most (the
// run's sharing).
struct CycleRunner {
  Run* run = nullptr;
  UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned main(void* arg) {
    auto& self = *static_cast<CycleRunner*>(arg);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    double value = 0;
    do {
      value += 1;
      self.cycle(value);
      for (int device = 0; device < kDevices; ++device) self.noteSharing(device);
    } while (WaitForSingleObject(self.stop.get(), kCycleMs) == WAIT_TIMEOUT);
    CoUninitialize();
    return 0;
  }
  void cycle(double value) {
    const OwnedVariant parameter = test_support::r8(value);
    for (const InstanceRef& ref : run->instances) {
      testhost::CHostDevice& device = *run->devices[static_cast<size_t>(ref.device)];
      for (const testhost::DeviceVar& var : ref.vars) device.setVariable(var, bitsOf(value));
      for (const HmiAddress& at : ref.addresses) device.setDriveValue(at.drive(), parameter.v);
    }
    for (testhost::CHostDevice* device : run->devices) {
      device->runCycle();
      device->runDriveCycle();
    }
  }
  void noteSharing(int deviceIndex) {
    testhost::CHostDevice& device = *run->devices[static_cast<size_t>(deviceIndex)];
    std::vector<std::pair<ReadBy, std::vector<DWORD>>> memberships;
    for (const auto& [cj, job] : device.cjServerJobs())
      memberships.emplace_back(ReadBy::name, std::vector<DWORD>(job.members.begin(), job.members.end()));
    for (const auto& [cj, job] : device.cjDriveCJobs())
      memberships.emplace_back(ReadBy::address, std::vector<DWORD>(job.members.begin(), job.members.end()));
    for (const auto& [by, members] : memberships) {
      std::set<int> instances;
      for (DWORD member : members) instances.insert(run->ledger.instanceOf(JobKey{deviceIndex, by, member}));
      instances.erase(-1);
      size_t most = run->mostInstancesInACJ;
      while (instances.size() > most && !run->mostInstancesInACJ.compare_exchange_weak(most, instances.size())) {
      }
    }
  }
};

// The devices and their servers misbehaving now and then, one device at a time: a troubled
// instance's variable or drive parameter refused (and accepted again), the next removal answered
// "retry later", the server silent for a while. A refusal and a silence are spells of the ledger
// for as long as they last; a removal put off is made again by the component and is noted only.
struct DeviceTrouble {
  Run* run = nullptr;
  UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::vector<UniqueHandle> gates;  // the silences' events, alive to the end
  // Refused now: (instance, variable, by address) -> its spell.
  std::map<std::tuple<int, int, bool>, size_t> refused;
  ULONGLONG quietUntil = 0;  // no silence before

  static unsigned main(void* arg) {
    auto& self = *static_cast<DeviceTrouble*>(arg);
    std::minstd_rand random(self.run->seed ^ 0xDE71CEu);
    while (WaitForSingleObject(self.stop.get(), 30 + random() % 60) == WAIT_TIMEOUT) self.once(random);
    self.end();
    return 0;
  }
  testhost::CHostDevice& deviceOf(int instance) const {
    return *run->devices[static_cast<size_t>(run->instances[static_cast<size_t>(instance)].device)];
  }
  void once(std::minstd_rand& random) {
    const unsigned choice = random() % 10;
    const int device = static_cast<int>(random() % kDevices);
    if (choice < 3) {
      std::vector<int> troubled;
      for (size_t i = 0; i < run->instances.size(); ++i)
        if (run->instances[i].device == device && run->shape.instances[i].troubled)
          troubled.push_back(static_cast<int>(i));
      if (troubled.empty()) return;
      const int instance = troubled[random() % troubled.size()];
      const int variable = static_cast<int>(random() % kVariables.size());
      toggleRefusal(instance, variable, random() % 2 == 0);
    } else if (choice < 5) {
      testhost::CHostDevice& server = *run->devices[static_cast<size_t>(device)];
      if (server.nextAnswersLeft("removeJob") != 0) return;
      static_cast<void>(run->ledger.happenedAtDevice(device, "next removal \"retry later\""));
      server.answerNextCall("removeJob", RPC_E_SERVERCALL_RETRYLATER, 0);
    } else if (choice == 5 && GetTickCount64() >= quietUntil) {
      silence(device, kSilentMethods[random() % kSilentMethods.size()]);
    }
  }
  void toggleRefusal(int instance, int variable, bool parameter) {
    const InstanceRef& ref = run->instances[static_cast<size_t>(instance)];
    const auto key = std::make_tuple(instance, variable, parameter);
    const auto on = refused.find(key);
    const bool refuse = on == refused.end();
    if (refuse) {
      refused[key] = parameter ? run->ledger.happened(instance, variable, "drive parameter refused by the drive",
                                                      Ledger::Cause::parameterRefused)
                               : run->ledger.happened(instance, variable, "variable refused by the device",
                                                      Ledger::Cause::variableRefused);
    } else {
      run->ledger.spellEnds(on->second);
      refused.erase(on);
    }
    if (parameter)
      deviceOf(instance).failDriveValue(ref.addresses[static_cast<size_t>(variable)].drive(),
                                        refuse ? kDriveRefused : 0);
    else
      deviceOf(instance).failVariable(ref.vars[static_cast<size_t>(variable)], refuse ? kNotAccessed : 0);
  }
  void silence(int device, const char* method) {
    testhost::CHostDevice& server = *run->devices[static_cast<size_t>(device)];
    gates.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    gates.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    HANDLE release = gates.back().get();
    const size_t spell =
        run->ledger.happenedAtDevice(device, std::string("server silent at ") + method, Ledger::Cause::serverSilent);
    server.holdNextCall(method, gates[gates.size() - 2].get(), release, kSilentCalls);
    WaitForSingleObject(stop.get(), kSilenceMs);
    SetEvent(release);
    run->ledger.happenedAtDevice(device, "server answers again");
    run->ledger.spellEnds(spell);
    quietUntil = GetTickCount64() + kBetweenSilencesMs;
  }
  // The trouble is over: no hold left, every refusal taken back, no "retry later" still to come
  // (a removal put off already is made again by the component).
  void end() {
    for (testhost::CHostDevice* device : run->devices) {
      device->holdNextCall("removeJob", nullptr, nullptr, 0);
      device->forgetNextAnswers("removeJob");
    }
    while (!refused.empty()) {
      const auto [instance, variable, parameter] = refused.begin()->first;
      toggleRefusal(instance, variable, parameter);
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

// The second device, and the instances beyond the fixture's.
constexpr GUID kSecondDevice = platform::makeGuid("0D0E0F11-1112-4314-9516-1718191A1B1D");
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
    // The component's own threads before the run, once those of the fixture's set-up have ended.
    static_cast<void>(threadsEnd());
    const LONG componentThreadsBefore = loaded_component::componentThreads();
    std::shared_ptr<Run> run = m_run;
    {
      const test_support::Watchdog watchdog(m_run->shape.watchdogMs, "the value jobs stress run",
                                            [run] { run->ledger.printLive(); });
      if (!watchdog.armed() || !addDevices() || !placeInstances()) {
        end();
        return {};
      }
      act();
      checkUnendedReadsDeliver();
      finishClients();
      endInstances();
      settle();
      collectLeftovers();
      end();
    }
    if (!threadsEnd())
      m_run->ledger.leftover("threads of the process still run " + std::to_string(kThreadsEndMs) + " ms after the end",
                             "threads");
    const LONG componentThreadsAfter = componentThreadsBackTo(componentThreadsBefore);
    if (componentThreadsBefore < 0 || componentThreadsAfter < 0 || componentThreadsAfter > componentThreadsBefore)
      m_run->ledger.leftover("the component's own threads: " + std::to_string(componentThreadsAfter) + " run " +
                                 std::to_string(kThreadsEndMs) + " ms after the end, " +
                                 std::to_string(componentThreadsBefore) + " before the run (-1: not to be read)",
                             "the component's threads");
    Ledger::Verdict verdict = m_run->ledger.judge(m_run->shape, m_run->seed, GetTickCount64() - began);
    verdict.figures += "; one collection job carried reads of up to " +
                       std::to_string(m_run->mostInstancesInACJ.load()) + " instances; the component's threads " +
                       std::to_string(componentThreadsBefore) + " before the run, " +
                       std::to_string(componentThreadsAfter) + " after";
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
    size_t offline = Ledger::kNoSpell;  // the spell of its being offline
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
  // The component's own count of its threads once it is back to `before` or kThreadsEndMs have
  // passed, serving the host's apartment meanwhile (-1: the count cannot be read).
  LONG componentThreadsBackTo(LONG before) {
    const ULONGLONG until = GetTickCount64() + kThreadsEndMs;
    for (;;) {
      const LONG now = loaded_component::componentThreads();
      if (now < 0 || now <= before || GetTickCount64() >= until) return now;
      serve(*m_run, kServeStepMs);
    }
  }

  // The fixture's device and a second one, whose server numbers its jobs as the first's does.
  bool addDevices() {
    m_secondDevice = m_fixture.addDevice(kSecondDevice, "Device_2");
    if (!m_secondDevice) return false;
    m_run->devices = {m_fixture.device.p, m_secondDevice.p};
    return true;
  }

  bool placeInstances() {
    for (size_t i = 0; i < m_run->shape.instances.size(); ++i) {
      const Placement& placement = m_run->shape.instances[i];
      Placed placed;
      placed.end = placement.end;
      if (i == 0) {
        placed.id = loaded_component::kObject;
        placed.number = online_object::kObjectNumber;
        placed.ident = m_fixture.ident;
      } else {
        placed.id = kFurther[i - 1];
        placed.number = static_cast<WORD>(online_object::kObjectNumber + i);
        const std::string name = "Heater_" + std::to_string(i + 1);
        placed.ident = m_fixture.placeFurther(placed.id, name.c_str(), placed.number, placed.type,
                                              placement.device == 0 ? online_object::kDevice : kSecondDevice);
        if (!placed.ident) return false;
        m_fixture.downloadAndRecord(placed.ident, placed.id);
        if (::testing::Test::HasFatalFailure()) return false;
      }
      InstanceRef& ref = m_run->instances[i];
      ref.device = placement.device;
      if (!reach(placed.ident, ref)) return false;
      for (size_t v = 0; v < kVariables.size(); ++v) {
        ref.vars[v] = ValueJobsStress::deviceVar(placed.ident, placed.number, kVariables[v]);
        if (!hmiAddress(placed.ident, kVariables[v], ref.addresses[v])) return false;
      }
      m_placed.push_back(std::move(placed));
    }
    return true;
  }
  // The instance's interfaces in the global interface table, for the clients.
  static bool reach(IMC_Ident* ident, InstanceRef& ref) {
    CComPtr<IMC_SymbolExt> symbol = CComQIPtr<IMC_SymbolExt>(ident);
    CComPtr<IMC_OnlineInit> online = CComQIPtr<IMC_OnlineInit>(ident);
    CComPtr<IMC_HMISymbol> hmi = CComQIPtr<IMC_HMISymbol>(ident);
    if (!symbol || !online || !hmi) return false;
    DWORD symbolCookie = 0, onlineCookie = 0, hmiCookie = 0;
    const bool registered =
        SUCCEEDED(globalTable()->RegisterInterfaceInGlobal(symbol, uuidof<IMC_SymbolExt>(), &symbolCookie)) &&
        SUCCEEDED(globalTable()->RegisterInterfaceInGlobal(online, uuidof<IMC_OnlineInit>(), &onlineCookie)) &&
        SUCCEEDED(globalTable()->RegisterInterfaceInGlobal(hmi, uuidof<IMC_HMISymbol>(), &hmiCookie));
    ref.symbolCookie = symbolCookie;
    ref.onlineCookie = onlineCookie;
    ref.hmiCookie = hmiCookie;
    return registered;
  }
  static bool hmiAddress(IMC_Ident* ident, const char* name, HmiAddress& at) {
    CComPtr<IMC_HMISymbol> hmi = CComQIPtr<IMC_HMISymbol>(ident);
    DWORD ret = online_symbol::kDirty;
    const bool got = hmi && hmi->getAddrByName(name, 0, 0, &at.address, &at.words, &at.wordList, &ret) == S_OK;
    EXPECT_TRUE(got && ret == 0) << "no HMI address of " << name;
    return got && ret == 0;
  }

  // The clients act while the host and the devices do their part.
  void act() {
    m_run->stopActingAt = GetTickCount64() + m_run->shape.actingMs;
    startClients();
    startDevices();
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
          const std::vector<CComPtr<CStressReader>> readers = makeReaders(m_run, client);
          m_hostReaders.insert(m_hostReaders.end(), readers.begin(), readers.end());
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

  void startDevices() {
    m_cycles.run = m_run.get();
    m_cycling = startThread(&CycleRunner::main, &m_cycles);
    m_trouble.run = m_run.get();
    if (m_run->shape.trouble) m_troubling = startThread(&DeviceTrouble::main, &m_trouble);
  }

  // The host's thread: serves its apartment, makes the calls of its own clients and (with
  // trouble) ends all jobs of an instance or switches one, until every client has acted.
  void hostLoop() {
    std::minstd_rand random(m_run->seed ^ 0x4057u);
    std::vector<size_t> troubled;
    for (size_t at = 0; at < m_run->shape.instances.size(); ++at)
      if (m_run->shape.instances[at].troubled) troubled.push_back(at);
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
      if (m_run->shape.trouble && !troubled.empty() && random() % 2 == 0)
        hostAction(troubled[random() % troubled.size()], random);
    }
  }

  // The host ends all jobs of an instance, or takes it offline or online again.
  void hostAction(size_t at, std::minstd_rand& random) {
    Placed& placed = m_placed[at];
    if (random() % 10 < 7 && placed.online) {
      const size_t spell = m_run->ledger.happenedToInstance(static_cast<int>(at), "end of all jobs by the host",
                                                            Ledger::Cause::endOfAllJobs);
      CComPtr<IMC_OnlineInit> online = CComQIPtr<IMC_OnlineInit>(placed.ident);
      DWORD ret = 0;
      timedHost("the host's end of all jobs", at,
                [&] { (void)online->setOnlineInterface(ESProtectBuild, nullptr, 1, &ret); });
      m_run->ledger.spellEnds(spell);
    } else {
      switchOnline(at, !placed.online);
    }
  }

  // An instance is offline from the start of its switch offline to the end of its switch back.
  void switchOnline(size_t at, bool online) {
    Placed& placed = m_placed[at];
    if (online)
      m_run->ledger.happened(static_cast<int>(at), -1, "instance online again");
    else
      placed.offline =
          m_run->ledger.happenedToInstance(static_cast<int>(at), "instance offline", Ledger::Cause::instanceOffline);
    CComPtr<IMC_InternalIdent> internal = CComQIPtr<IMC_InternalIdent>(placed.ident);
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    DWORD ret = 0;
    timedHost(online ? "the host's enableOnline(TRUE)" : "the host's enableOnline(FALSE)", at,
              [&] { (void)internal->enableOnline(online ? TRUE : FALSE, ESProtectProject, sink, &ret); });
    placed.online = online;
    if (online) m_run->ledger.spellEnds(std::exchange(placed.offline, Ledger::kNoSpell));
  }

  template <class Call>
  void timedHost(const char* what, size_t at, Call call) {
    const ULONGLONG before = GetTickCount64();
    call();
    m_run->ledger.timed(what, " of instance " + std::to_string(at), GetTickCount64() - before);
  }

  // Once the trouble is over and nobody reacts any more, every cyclic read nobody ended (no
  // cancel, no end of its instance, no end notice) is told new values within kDeliverMs: one that
  // is not was orphaned without a word. The instances are online again first (going offline
  // ended their reads).
  void checkUnendedReadsDeliver() {
    for (size_t at = 0; at < m_placed.size(); ++at)
      if (!m_placed[at].online) switchOnline(at, true);
    m_run->reacting = false;
    const ULONGLONG quiet = GetTickCount64() + kReactionsEndMs;
    while (m_run->reactionsUnderWay.load() != 0 && GetTickCount64() < quiet) serve(*m_run, kServeStepMs);
    const std::map<JobKey, int> reads = m_run->ledger.unendedReads();
    const ULONGLONG until = GetTickCount64() + kDeliverMs;
    while (!m_run->ledger.deliveredSince(reads) && GetTickCount64() < until) serve(*m_run, kServeStepMs);
    m_run->ledger.judgeDelivery(reads, kDeliverMs);
    m_run->reacting = true;
  }

  // The clients' last calls (their cancels), the host's own clients' on its thread.
  void finishClients() {
    for (const std::shared_ptr<Client>& client : m_hostClients) client->finishUp();
    SetEvent(m_run->finishing.get());
    std::vector<HANDLE> finished;
    for (const auto& thread : m_threads) finished.push_back(thread->finished.get());
    if (!finished.empty()) test_support::waitServingOrDie(finished, m_run->shape.watchdogMs);
  }

  // Each instance ends its way, one after another, as a host closes a project.
  void endInstances() {
    for (size_t at = 0; at < m_placed.size(); ++at) {
      Placed& placed = m_placed[at];
      if (!placed.online) switchOnline(at, true);
      static_cast<void>(m_run->ledger.happenedToInstance(
          static_cast<int>(at), std::string("instance's end: ") + endName(placed.end), Ledger::Cause::instanceEnding));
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
    revoke(ref);
    m_fixture.forgetObject(placed.id);
    placed.ident.Release();
    placed.type.Release();
    m_run->ledger.timed("the host's release", " of instance " + std::to_string(at), GetTickCount64() - before);
  }
  static void revoke(InstanceRef& ref) {
    for (std::atomic<DWORD>* cookie : {&ref.symbolCookie, &ref.onlineCookie, &ref.hmiCookie})
      if (const DWORD held = cookie->exchange(0); held != 0) globalTable()->RevokeInterfaceFromGlobal(held);
  }

  // The jobs' last notices, serving the host's apartment meanwhile.
  void settle() {
    const ULONGLONG until = GetTickCount64() + kSettleMs;
    while (!m_run->ledger.settled() && GetTickCount64() < until) serve(*m_run, kServeStepMs);
    m_run->reacting = false;
    SetEvent(m_cycles.stop.get());
    if (m_cycling) WaitForSingleObject(m_cycling.get(), INFINITE);
  }

  void collectLeftovers() {
    for (size_t d = 0; d < m_run->devices.size(); ++d)
      collectLeftovers(*m_run->devices[d], "device " + std::to_string(d));
  }
  void collectLeftovers(testhost::CHostDevice& device, const std::string& which) {
    for (const auto& [job, cyclic] : device.cyclicJobs())
      m_run->ledger.leftover(which + " still runs job " + std::to_string(job) +
                                 (cyclic.cj != 0 ? " of collection job " + std::to_string(cyclic.cj) : std::string()),
                             "jobs on the device");
    for (const auto& [cj, job] : device.cjServerJobs())
      m_run->ledger.leftover(which + ": the server still holds collection job " + std::to_string(cj) + " (period " +
                                 std::to_string(job.period) + ", " + std::to_string(job.members.size()) + " members)",
                             "collection jobs at the server");
    for (const auto& [cj, cycle] : device.collectionJobs())
      m_run->ledger.leftover(which + " still holds collection job " + std::to_string(cj),
                             "collection jobs on the device");
    for (const auto& [cj, job] : device.cjTelegramJobs())
      m_run->ledger.leftover(which + ": the server still holds collection job " + std::to_string(cj) + " of telegrams",
                             "collection jobs at the server");
    for (const auto& [id, job] : device.cjSingleJobs())
      m_run->ledger.leftover(which + ": the server still holds job " + std::to_string(id) + " of its own",
                             "jobs at the server");
    for (const auto& [id, job] : device.driveJobs())
      m_run->ledger.leftover(which + ": the drive still runs job " + std::to_string(id), "jobs on the drive");
    for (const auto& [id, job] : device.cjDriveJobs())
      m_run->ledger.leftover(which + ": the server still holds drive job " + std::to_string(id),
                             "drive jobs at the server");
    for (const auto& [cj, job] : device.cjDriveCJobs())
      m_run->ledger.leftover(which + ": the server still holds drive collection job " + std::to_string(cj) + " (" +
                                 std::to_string(job.members.size()) + " members)",
                             "drive collection jobs at the server");
  }

  // The clients go; the host lets go of its instances' table entries.
  void end() {
    SetEvent(m_run->over.get());
    std::vector<HANDLE> handles;
    for (const UniqueHandle& h : m_handles) handles.push_back(h.get());
    if (!handles.empty()) test_support::waitServingOrDie(handles, m_run->shape.watchdogMs);
    for (const std::shared_ptr<Client>& client : m_hostClients) client->revokeReaders();
    for (CComPtr<CStressReader>& reader : m_hostReaders) reader.Release();
    for (InstanceRef& ref : m_run->instances) revoke(ref);
    m_placed.clear();
  }

  ValueJobsStress& m_fixture;
  std::shared_ptr<Run> m_run;
  CComPtr<testhost::CHostDevice> m_secondDevice;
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
TEST_P(ValueJobsStress, CalmEveryJobIsToldItsEndOnceForACauseUnlessItsCancelSucceeded) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.endNotices, "jobs not told their end exactly once, or told it without a cause");
}
TEST_P(ValueJobsStress, CalmNoCallbackOfAJobComesAfterItsCancelReturned) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.afterCancel, "callbacks after a cancel returned success");
}
TEST_P(ValueJobsStress, CalmNoCallIsSlowerThanTheBound) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.slowCalls, "calls slower than the bound");
}
TEST_P(ValueJobsStress, CalmNoStartIsRefusedWithoutACause) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.refusedStarts, "starts refused without a cause");
}
TEST_P(ValueJobsStress, CalmEveryReadNobodyEndedStillDelivers) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.undelivered, "reads nobody ended that deliver no more");
}
TEST_P(ValueJobsStress, CalmNothingIsLeftAfterTheEnd) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.leftovers, "left after the end");
}

// The shapes with interference.
TEST_P(ValueJobsStress, QuickEveryJobIsToldItsEndOnceForACauseUnlessItsCancelSucceeded) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.endNotices, "jobs not told their end exactly once, or told it without a cause");
}
TEST_P(ValueJobsStress, QuickNoCallbackOfAJobComesAfterItsCancelReturned) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.afterCancel, "callbacks after a cancel returned success");
}
TEST_P(ValueJobsStress, QuickNoCallIsSlowerThanTheBound) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.slowCalls, "calls slower than the bound");
}
TEST_P(ValueJobsStress, QuickNoStartIsRefusedWithoutACause) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.refusedStarts, "starts refused without a cause");
}
TEST_P(ValueJobsStress, QuickEveryReadNobodyEndedStillDelivers) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.undelivered, "reads nobody ended that deliver no more");
}
TEST_P(ValueJobsStress, QuickNothingIsLeftAfterTheEnd) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.leftovers, "left after the end");
}
TEST_P(ValueJobsStress, FullEveryJobIsToldItsEndOnceForACauseUnlessItsCancelSucceeded) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.endNotices, "jobs not told their end exactly once, or told it without a cause");
}
TEST_P(ValueJobsStress, FullNoCallbackOfAJobComesAfterItsCancelReturned) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.afterCancel, "callbacks after a cancel returned success");
}
TEST_P(ValueJobsStress, FullNoCallIsSlowerThanTheBound) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.slowCalls, "calls slower than the bound");
}
TEST_P(ValueJobsStress, FullNoStartIsRefusedWithoutACause) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.refusedStarts, "starts refused without a cause");
}
TEST_P(ValueJobsStress, FullEveryReadNobodyEndedStillDelivers) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.undelivered, "reads nobody ended that deliver no more");
}
TEST_P(ValueJobsStress, FullNothingIsLeftAfterTheEnd) {
  const Ledger::Verdict& verdict = this->verdict();
  expectNone(verdict, verdict.leftovers, "left after the end");
}

INSTANTIATE_TEST_SUITE_P(Versions, ValueJobsStress, ::testing::Values(loaded_component::kComponentVersions[3]),
                         loaded_component::versionName);

}  // namespace value_jobs_stress
