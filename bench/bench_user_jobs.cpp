// The user's jobs on projects of 1, 10, 100 and 1,000 instances of version 3.2, through the
// loaded component and the simulated host: creating instances with their full default tree,
// the whole plausibility check of every instance, saving and loading the project, and the
// download and upload of single instances to the device double (all of a small project, ten
// spread over a large one). No peer does these jobs, so each
// benchmark reports the time per instance, and the table after the run sets the cost per
// instance at 1,000 instances beside that at 10: it must stay within 1.5x. The time the device
// double spends storing its files is left out of each job's time and shown as the counter
// device_files_us. Each iteration of the check starts with caches holding other data (see
// evictCaches). Goals per instance: creating at most 500 us, checking at most 300 us,
// downloading at most 3,000 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.h"
#include "bench_instructions.h"
#include "bench_pairs.h"
#include "hostif/online.h"
#include "hostif/parent.h"
#include "hostif/type_config.h"
#include "onl/YDBservice/config_loader.h"
#include "platform/guid.h"
#include "platform/variant.h"
#include "testhost/device.h"
#include "testhost/device_file_time.h"
#include "testhost/interface_cookie.h"
#include "testhost/peer_objects.h"
#include "testhost/progress_sink.h"

namespace {

using bench_host::BM_CreateInstances;
using bench_host::emptyProjectFile;
using bench_host::host;
using bench_host::objectId;
using bench_host::query;

constexpr int kSizes[] = {1, 10, 100, 1000};
constexpr int kRatioFrom = 10;
constexpr int kRatioTo = 1000;
constexpr int kLargest = 1000;
constexpr int kLargestRepetitions = 3;
constexpr double kGrowthGoal = 1.5;

// Iterations per size: the largest take seconds, and each reports its time per instance.
int iterationsFor(int count) { return count >= kLargest ? 1 : count >= 100 ? 2 : count >= 10 ? 5 : 20; }

// The device the controllers sit on, with one input and output range, and the controllers'
// device addresses inside it (which the plausibility check asks the device about).
const GUID kDeviceId = platform::makeGuid("7D1C0A52-3B6E-4F19-9E27-0000000000D0");
constexpr WORD kFirstIOAddress = 64;
constexpr WORD kIOLength = 64;
constexpr DWORD kBothDirections = 2;
constexpr DWORD kAnyHostArea = 5;
constexpr DWORD kAccessOffline = 0x2;  // the host's access word: the engineering value
constexpr const char* kInputAddress = "input.device.logicAddress";
constexpr const char* kOutputAddress = "output.out.PWM_.binaryDevice.logicAddress";
constexpr ULONG kInputAddressValue = 64;
constexpr ULONG kOutputAddressValue = 72;
// Objects on the device: first address part fixed, the second numbers the object.
constexpr SHORT kFirstPart = 3;
constexpr SHORT kSecondPartBase = 5;
constexpr DWORD kJobWaitMs = 60000;
constexpr int kJobSample = 10;  // instances downloaded and uploaded per iteration
constexpr DWORD kMessagesWithTexts = 2;

CLogAddr deviceAddress(int i) { return CLogAddr(kFirstPart, static_cast<SHORT>(kSecondPartBase + i)); }

GUID runtimeIdentification(int i) {
  GUID id = platform::makeGuid("6E1F2A3B-4C5D-4E6F-8091-000000000000");
  id.Data1 = static_cast<DWORD>(i + 1);
  return id;
}

bool setAddress(IMC_Ident* ident, const char* name, ULONG value) {
  CComPtr<IMC_Config> config = query<IMC_Config>(ident);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
  DWORD ret = 0;
  return config && config->setCfgActValByName(name, kAccessOffline, v, &ret) == S_OK && ret == 0;
}

// A job the call starts, waited for while serving the job's calls; true when it ended with 0.
bool runJob(const std::function<HRESULT(IMC_ProcessProgress*, DWORD&)>& start) {
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  if (FAILED(sink->makeFreeThreaded())) return false;
  sink->setMsgMode(kMessagesWithTexts, FALSE);
  DWORD ret = 0;
  if (start(sink, ret) != S_OK || ret != 0) return false;
  return sink->waitFinishedDispatching(kJobWaitMs) && sink->finishedResults() == std::vector<DWORD>{0};
}

// A project of `count` instances placed on one device with valid device addresses, each bound
// to the device double that holds its object; and a second project that loads the first's file.
struct Fixture : bench_host::SavedProject {
  CComPtr<testhost::CHostPeerObject> deviceObject = testhost::make<testhost::CHostPeerObject>();
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  CComPtr<testhost::CHostObjectAccessor> accessor = testhost::make<testhost::CHostObjectAccessor>();
  std::unique_ptr<testhost::CHostInterfaceCookie> accessorCookie;  // the download's way to the accessor

  bool placeOnDevice(const std::string& deviceFolder) {
    CComPtr<testhost::CHostPhysicalDevice> physical = testhost::make<testhost::CHostPhysicalDevice>();
    physical->setIOAreas(kAnyHostArea, {testhost::ioArea(kFirstIOAddress, kIOLength, kBothDirections)});
    deviceObject->setIdentity(kDeviceId, "PLC_1", "Device");
    deviceObject->setPhysicalDevice(physical);
    accessor->addObject(kDeviceId, deviceObject);
    if (!device->init(deviceFolder) || !registerAccessor(accessor)) return false;
    for (int i = 0; i < static_cast<int>(saver.instances.size()); ++i)
      if (!placeInstance(i)) return false;
    return true;
  }

  bool registerAccessor(IMC_PmObjectAccessor* accessor) {
    accessorCookie = std::make_unique<testhost::CHostInterfaceCookie>(accessor, uuidof<IMC_PmObjectAccessor>());
    return accessorCookie->word() != 0;
  }

  bool placeInstance(int i) {
    IMC_Ident* ident = saver.instances[i];
    testhost::ProjectObject object;
    saver.project->object(objectId(i), object);
    object.linkedParent = kDeviceId;
    const CLogAddr addr = deviceAddress(i);
    object.logicalAddress = static_cast<WORD>(addr.getFirst()) | (static_cast<DWORD>(addr.getSecond()) << 16);
    object.instanceIdent = runtimeIdentification(i);
    saver.project->setObject(objectId(i), object);
    accessor->addObject(objectId(i), ident);
    CComPtr<IMC_InternalParent> parent = query<IMC_InternalParent>(ident);
    CComPtr<IMC_OnlineInit> online = query<IMC_OnlineInit>(ident);
    DWORD ret = 0;
    if (!parent || parent->setParent(objectId(i).Data1, ESProtectParent, &ret) != S_OK || ret != 0) return false;
    if (!setAddress(ident, kInputAddress, kInputAddressValue) || !setAddress(ident, kOutputAddress, kOutputAddressValue))
      return false;
    if (!online || online->setOnlineInterface(ESProtectBuild, device->GetUnknown(), 0, &ret) != S_OK || ret != 0)
      return false;
    return deviceCreates(i);
  }

  // The device holds the object with the type's runtime identifier, as the host's creation of
  // the object would leave it.
  bool deviceCreates(int i) {
    QVX_VersionStamp rtid{};
    CComPtr<IMC_RtTypeIdent> typeIdent = query<IMC_RtTypeIdent>(saver.type);
    if (!typeIdent || typeIdent->getRuntimeID(&rtid) != S_OK) return false;
    const ConfigLoaderIdentity identity{deviceAddress(i), runtimeIdentification(i), 0};
    ConfigLoader loader(device->GetUnknown());
    return loader.setTOIdentity(identity) &&
           loader.setTOSysHeader(YDB_CREATION, CVersionStamp(runtimeIdentification(i), 1, 0), {}) &&
           loader.addCreateRecord(Ydb_VersionStamp{}, rtid, identity, ("loop" + std::to_string(i)).c_str()) &&
           loader.endConfigTO();
  }

  // The whole plausibility check of every instance, each clean.
  bool checkAll() {
    IUnknown* objects = static_cast<IMC_PmObjectAccessor*>(accessor);
    for (IMC_Ident* ident : saver.instances) {
      CComPtr<IMC_InternalConfig> config = query<IMC_InternalConfig>(ident);
      CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
      DWORD ret = 0;
      if (!config || config->checkCfgAll(ESProtectObject, sink, objects, &ret) != S_OK || ret != 0) return false;
    }
    return true;
  }

  // The instances the download and upload benchmarks take, spread over the project: one job
  // takes tens of milliseconds, so a project of 1,000 sends ten of them, not all.
  std::vector<IMC_Ident*> sample() const {
    const int count = static_cast<int>(saver.instances.size());
    const int taken = std::min(count, kJobSample);
    std::vector<IMC_Ident*> picked;
    for (int k = 0; k < taken; ++k) picked.push_back(saver.instances[k * count / taken]);
    return picked;
  }

  bool download(const std::vector<IMC_Ident*>& instances) {
    const DWORD cookie = accessorCookie->word();
    for (IMC_Ident* ident : instances) {
      CComPtr<IMC_OnlineLoadable> loadable = query<IMC_OnlineLoadable>(ident);
      if (!loadable || !runJob([&](IMC_ProcessProgress* sink, DWORD& ret) {
            return loadable->download(ESProtectBuild, sink, cookie, 0, &ret);
          }))
        return false;
    }
    return true;
  }

  bool upload(const std::vector<IMC_Ident*>& instances) {
    for (IMC_Ident* ident : instances) {
      CComPtr<IMC_OnlineLoadable> loadable = query<IMC_OnlineLoadable>(ident);
      if (!loadable || !runJob([&](IMC_ProcessProgress* sink, DWORD& ret) {
            return loadable->upload(ESProtectBuild, sink, 0, 0, &ret);
          }))
        return false;
    }
    return true;
  }

  void release() {
    SavedProject::release();
    accessorCookie.reset();
  }
};

Fixture& fixture(int count) {
  return bench_host::fixtureFor<Fixture>(count, [count](Fixture& f) {
    const std::string name = std::to_string(count);
    if (!f.saver.create(count) || !f.saver.initialise()) f.failed = "creating the instances";
    else if (!f.placeOnDevice(host().file("device" + name))) f.failed = "placing the instances on the device";
    else if (!f.checkAll()) f.failed = "checking the instances";
    else if (!f.saver.persistAll(true) || FAILED(f.saver.project->save(f.file))) f.failed = "saving the project";
    else if (FAILED(f.loader.project->load(f.file)) || !f.loader.instantiate(count)) f.failed = "loading the project";
    else if (!f.loader.persistAll(false)) f.failed = "loading the instances";
    else if (!f.download(f.sample())) f.failed = "downloading the instances";
  });
}

using Clock = std::chrono::steady_clock;

// Runs one job over the fixture of the benchmark's size, reporting the time per instance of
// the `instances` it takes (all of the project unless given); `prepare` runs outside the time.
void perInstance(benchmark::State& state, const std::function<bool(Fixture&)>& job,
                 const std::function<bool(Fixture&)>& prepare = nullptr, int instances = 0) {
  const int count = instances > 0 ? instances : static_cast<int>(state.range(0));
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  if (f.failed != nullptr) {
    state.SkipWithError(f.failed);
    return;
  }
  double deviceFileSeconds = 0;
  for (auto _ : state) {
    if (prepare && !prepare(f)) {
      state.SkipWithError("preparing failed");
      return;
    }
    const auto filesBefore = testhost::deviceFileTime();
    const auto start = Clock::now();
    bench_instructions::Part counted(static_cast<std::uint64_t>(count));
    const bool ok = job(f);
    counted.end();
    const double files = std::chrono::duration<double>(testhost::deviceFileTime() - filesBefore).count();
    // The device double's own file work is not the component's: reported apart.
    state.SetIterationTime((std::chrono::duration<double>(Clock::now() - start).count() - files) / count);
    deviceFileSeconds += files / count;
    if (!ok) {
      state.SkipWithError("the job failed");
      return;
    }
  }
  state.counters["device_files_us"] =
      benchmark::Counter(deviceFileSeconds * 1e6 / static_cast<double>(state.iterations()));
  state.SetLabel("per instance, without the device's file time");
}

// Each instance's check reads some 50 KB of its own data. The 1,000 instances' data is larger
// than the last-level cache, so a large project's check finds none of it there; a small one,
// checked again and again, would find all of it there from the second iteration on and look
// cheaper per instance only for that. So every iteration starts with the caches filled with
// other data, as a user's check of a project after other work does.
// Twice the largest last-level cache of the machines we measure on.
constexpr std::size_t kCacheEvictBytes = std::size_t{64} << 20;
constexpr std::size_t kCacheLine = 64;

bool evictCaches(Fixture&) {
  static std::vector<unsigned char> other(kCacheEvictBytes);
  for (std::size_t i = 0; i < other.size(); i += kCacheLine) other[i] = static_cast<unsigned char>(other[i] + 1);
  benchmark::DoNotOptimize(other.data());
  benchmark::ClobberMemory();
  return true;
}

void BM_CheckAll(benchmark::State& state) {
  perInstance(state, [](Fixture& f) { return f.checkAll(); }, evictCaches);
}

void BM_SaveProject(benchmark::State& state) {
  perInstance(state, [](Fixture& f) { return f.saver.persistAll(true) && SUCCEEDED(f.saver.project->save(f.file)); });
}

// The project loaded before is closed first, outside the time: letting go of its data belongs
// to closing a project, not to loading the next one.
void BM_LoadProject(benchmark::State& state) {
  perInstance(
      state, [](Fixture& f) { return SUCCEEDED(f.loader.project->load(f.file)) && f.loader.persistAll(false); },
      [](Fixture& f) { return SUCCEEDED(f.loader.project->load(emptyProjectFile())); });
}

int sampled(const benchmark::State& state) { return std::min(static_cast<int>(state.range(0)), kJobSample); }

void BM_Download(benchmark::State& state) {
  perInstance(state, [](Fixture& f) { return f.download(f.sample()); }, nullptr, sampled(state));
}

// The upload takes back what the fixture downloaded.
void BM_Upload(benchmark::State& state) {
  perInstance(state, [](Fixture& f) { return f.upload(f.sample()); }, nullptr, sampled(state));
}

struct Operation {
  const char* name;
  void (*run)(benchmark::State&);
  double goalUs;  // the most per instance at every size; 0: none
};

const Operation kOperations[] = {
    {"BM_CreateInstances", BM_CreateInstances, 500}, {"BM_CheckAll", BM_CheckAll, 300},
    {"BM_SaveProject", BM_SaveProject, 0},           {"BM_LoadProject", BM_LoadProject, 0},
    {"BM_Download", BM_Download, 3000},              {"BM_Upload", BM_Upload, 0},
};

// Instructions do not vary from run to run: counted, the largest project runs once.
int largestRepetitions() { return bench_instructions::counting() ? 1 : kLargestRepetitions; }

std::string runName(const char* bench, int count) {
  const std::string repeats = count == kLargest ? "/repeats:" + std::to_string(largestRepetitions()) : "";
  return std::string(bench) + "/" + std::to_string(count) + "/iterations:" + std::to_string(iterationsFor(count)) +
         repeats + "/manual_time";
}

// The largest project runs three times whatever repetitions the command line asks for (its
// creation takes seconds), once under callgrind; the smaller ones as asked.
void registerBenchmarks() {
  for (const Operation& op : kOperations)
    for (int count : kSizes) {
      benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(op.name, op.run)
                                              ->Arg(count)
                                              ->Iterations(iterationsFor(count))
                                              ->UseManualTime()
                                              ->Unit(benchmark::kMicrosecond);
      if (count == kLargest) b->Repetitions(largestRepetitions());
    }
}

// Under callgrind: per operation, the instructions per instance at each size and the ratio of
// 1,000 to 10.
void printInstructionGrowth(const bench_pairs::MedianReporter& medians) {
  bool any = false;
  for (const Operation& op : kOperations)
    for (int count : kSizes) any = any || medians.instructions(runName(op.name, count)) >= 0;
  if (!any) return;
  std::printf("\n%-20s", "per instance (instr)");
  for (int count : kSizes) std::printf(" %12d", count);
  std::printf(" %10s\n", "1000/10");
  for (const Operation& op : kOperations) {
    std::printf("%-20s", op.name + 3);
    for (int count : kSizes) {
      const double counted = medians.instructions(runName(op.name, count));
      if (counted < 0) std::printf(" %12s", "-");
      else std::printf(" %12.0f", counted);
    }
    const double from = medians.instructions(runName(op.name, kRatioFrom));
    const double to = medians.instructions(runName(op.name, kRatioTo));
    if (from > 0 && to >= 0) std::printf(" %10.2f", to / from);
    std::printf("\n");
  }
}

// Per operation: the median time per instance at each size, and the ratio of 1,000 to 10.
void printGrowth(const bench_pairs::MedianReporter& medians) {
  std::printf("\n%-20s", "per instance (us)");
  for (int count : kSizes) std::printf(" %12d", count);
  std::printf(" %10s %8s  %s\n", "1000/10", "goal", "met");
  for (const Operation& op : kOperations) {
    std::printf("%-20s", op.name + 3);
    for (int count : kSizes) {
      const double nanos = medians.median(runName(op.name, count));
      if (nanos < 0) std::printf(" %12s", "-");
      else std::printf(" %12.1f", nanos / 1e3);
    }
    const double from = medians.median(runName(op.name, kRatioFrom));
    const double to = medians.median(runName(op.name, kRatioTo));
    if (from > 0 && to >= 0) std::printf(" %10.2f %8.2f  %s", to / from, kGrowthGoal, to / from <= kGrowthGoal ? "yes" : "NO");
    std::printf("\n");
  }
  printInstructionGrowth(medians);
  for (const Operation& op : kOperations) {
    double worst = -1;
    for (int count : kSizes) worst = std::max(worst, medians.median(runName(op.name, count)) / 1e3);
    if (op.goalUs <= 0 || worst < 0) continue;
    std::printf("%-20s worst size %.1f us per instance, goal %.0f us: %s\n", op.name + 3, worst, op.goalUs,
                worst <= op.goalUs ? "yes" : "NO");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  registerBenchmarks();
  std::vector<bench_pairs::Pair> pairs;
  for (const Operation& op : kOperations)
    pairs.push_back({std::string(op.name + 3) + " per instance: 1,000 vs 10 instances", runName(op.name, kRatioTo),
                     runName(op.name, kRatioFrom), kGrowthGoal});
  const int result = bench_pairs::runAndCompare(argc, argv, pairs, printGrowth);
  bench_host::releaseFixtures<Fixture>();
  return result;
}
