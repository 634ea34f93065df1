// Saving and loading projects of many instances through the loaded component and the
// simulated host, version 3.2. Saving: every instance writes its data into its storage, then
// the project is written to disk; loading: the project file is read back, then every instance
// loads its data. Each benchmark reports the time per instance, so the project of 100
// instances is the peer of the larger ones: the cost per instance should not grow with the
// project (goal: within 1.3x at 8,000). Creating: the type object creates every instance of
// a fresh project; 1,000 instances beside 100, per instance, for the same growth goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_pairs.h"
#include "hostif/config.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "testhost/component_exports.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"
#include "testhost/settings.h"

namespace {

constexpr const char* kProgId = "CTOHeatLoop_V3_2_Type.CTOHeatLoop_V3_2_Type.1";
constexpr int kSmall = 100;
constexpr int kMedium = 1000;
constexpr int kLarge = 8000;

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

template <class I>
CComPtr<I> query(IUnknown* object) {
  CComPtr<I> out;
  if (object != nullptr) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&out));
  return out;
}

GUID objectId(int i) {
  GUID id = platform::makeGuid("7D1C0A52-3B6E-4F19-9E27-000000000000");
  id.Data1 = static_cast<DWORD>(i + 1);
  return id;
}

// The process as a host sets it up: a registry file of its own, the component registered and
// found through the settings, the host's inner objects creatable. Kept for the whole run.
class HostProcess {
 public:
  HostProcess() {
    std::random_device rd;
    folder_ = std::filesystem::temp_directory_path() / ("qvx-bench-project-" + std::to_string(rd()));
    std::filesystem::create_directories(folder_);
    // The component leaves temporary files in the current folder: keep them in ours.
    std::filesystem::current_path(folder_);
    ::setenv("QVX_REGISTRY_FILE", (folder_ / "registry.reg").c_str(), 1);
    PlatformSetRegistryFile(nullptr);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    testhost::setRegistryString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "Language", "a");
    const std::string lib = std::filesystem::path(QVX_COMPONENT_FILE).parent_path().string();
    testhost::setRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1", "ProductDir", lib.c_str());
    testhost::setRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", "ConfigDir", ".");
    ok_ = callExport("DllRegisterServer") == S_OK;
    hostClasses_ = std::make_unique<testhost::CHostClassRegistration>();
  }
  bool ok() const { return ok_; }
  void removeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string file(const std::string& name) const { return (folder_ / name).string(); }

 private:
  static HRESULT callExport(const char* name) { return testhost::callComponentExport(QVX_COMPONENT_FILE, name); }

  std::filesystem::path folder_;
  bool ok_ = false;
  std::unique_ptr<testhost::CHostClassRegistration> hostClasses_;
};

HostProcess& host() {
  static HostProcess* process = new HostProcess();  // lives until exit: the component stays loaded
  return *process;
}

// A project of `count` objects with one instance each, created by the type object.
struct Project {
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  CComPtr<IUnknown> type;
  std::vector<CComPtr<IMC_Ident>> instances;

  bool create(int count) {
    addObjects(count);
    return instantiate(count);
  }

  void addObjects(int count) {
    for (int i = 0; i < count; ++i) {
      testhost::ProjectObject object;
      object.name = "loop" + std::to_string(i);
      project->setObject(objectId(i), object);
    }
  }

  bool instantiate(int count) {
    if (FAILED(type.CoCreateInstance(wide(kProgId).c_str(), nullptr, CLSCTX_INPROC_SERVER))) return false;
    return createInstances(count);
  }

  bool createInstances(int count) {
    CComPtr<IMC_Instantiate> factory = query<IMC_Instantiate>(type);
    if (!factory) return false;
    for (int i = 0; i < count; ++i) {
      CComPtr<IMC_Ident> ident;
      DWORD ret = 0;
      CComPtr<IMC_Context> context = project->contextOf(objectId(i));
      if (factory->createObject(objectId(i), ESProtectProject, context, &ident, &ret) != S_OK || ret != 0) return false;
      instances.push_back(ident);
    }
    return true;
  }

  // Shuts the instances down and lets them go while the component still runs: at exit its own
  // statics may be gone first.
  void release() {
    for (IMC_Ident* ident : instances)
      if (CComPtr<IMC_PersistObject> persist = query<IMC_PersistObject>(ident)) persist->shutDown(ESProtectProject);
    instances.clear();
  }

  // A new object's first data, as the host gives it.
  bool initialise() {
    for (IMC_Ident* ident : instances) {
      DWORD ret = 0;
      CComPtr<IMC_InternalObjectState> state = query<IMC_InternalObjectState>(ident);
      CComPtr<IMC_TObject> placed = query<IMC_TObject>(ident);
      CComPtr<IMC_InternalConfig> config = query<IMC_InternalConfig>(ident);
      if (!state || !placed || !config) return false;
      if (state->setAccessMode(ESProtectProject, AccessExclusive, &ret) != S_OK || ret != 0) return false;
      if (placed->setInitial(&ret) != S_OK || ret != 0) return false;
      if (config->setCfgInitial(ESProtectObject, &ret) != S_OK || ret != 0) return false;
    }
    return true;
  }

  bool persistAll(bool save) {
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    for (int i = 0; i < static_cast<int>(instances.size()); ++i) {
      CComPtr<IMC_PersistObject> p = query<IMC_PersistObject>(instances[i]);
      CComPtr<IStorage> storage = project->objectStorage(objectId(i));
      if (!p || !storage) return false;
      DWORD ret = 0;
      const HRESULT hr = save ? p->saveObjectData(storage, 0, sink, ESProtectProject, &ret)
                              : p->loadObjectData(storage, 0, sink, ESProtectProject, &ret);
      if (hr != S_OK || ret != 0) return false;
    }
    return true;
  }
};

// Per size: the project that saves, and the project file with a project that loads it.
struct Fixture {
  Project saver;
  Project loader;
  std::string file;
  const char* failed = nullptr;  // the step that failed
};

std::map<int, std::unique_ptr<Fixture>>& fixtures() {
  static std::map<int, std::unique_ptr<Fixture>> made;
  return made;
}

// The type object of the creation benchmark.
CComPtr<IUnknown>& creatingType() {
  static CComPtr<IUnknown> type;
  return type;
}

void releaseFixtures() {
  creatingType().Release();
  for (auto& [count, f] : fixtures())
    for (Project* p : {&f->saver, &f->loader}) p->release();
  fixtures().clear();
  host().removeFolder();
}

Fixture& fixture(int count) {
  auto& f = fixtures()[count];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  f->file = host().file("project" + std::to_string(count) + ".qvxp");
  if (!host().ok()) f->failed = "registering the component";
  else if (!f->saver.create(count)) f->failed = "creating the instances";
  else if (!f->saver.initialise()) f->failed = "initialising the instances";
  else if (!f->saver.persistAll(true)) f->failed = "saving the instances";
  else if (FAILED(f->saver.project->save(f->file))) f->failed = "saving the project";
  else if (FAILED(f->loader.project->load(f->file))) f->failed = "loading the project";
  else if (!f->loader.instantiate(count)) f->failed = "creating the loading instances";
  else if (!f->loader.persistAll(false)) f->failed = "loading the instances";
  return *f;
}

// A project of no objects: loading it closes the project loaded before.
const std::string& emptyProjectFile() {
  static const std::string file = [] {
    const std::string path = host().file("empty.qvxp");
    CComPtr<testhost::CHostProject> empty = testhost::make<testhost::CHostProject>();
    return SUCCEEDED(empty->save(path)) ? path : std::string();
  }();
  return file;
}

using Clock = std::chrono::steady_clock;

void reportPerInstance(benchmark::State& state, Clock::time_point start, int count) {
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / count);
}

void BM_SaveProject(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fixture* f = &fixture(count);
  if (f->failed != nullptr) {
    state.SkipWithError(f->failed);
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!f->saver.persistAll(true) || FAILED(f->saver.project->save(f->file))) {
      state.SkipWithError("save failed");
      return;
    }
    reportPerInstance(state, start, count);
  }
  state.SetLabel("per instance");
}

void BM_LoadProject(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fixture* f = &fixture(count);
  if (f->failed != nullptr) {
    state.SkipWithError(f->failed);
    return;
  }
  for (auto _ : state) {
    // The project loaded before is closed first, outside the time: letting go of its data
    // belongs to closing a project, not to loading the next one.
    if (FAILED(f->loader.project->load(emptyProjectFile()))) {
      state.SkipWithError("closing the project failed");
      return;
    }
    const auto start = Clock::now();
    if (FAILED(f->loader.project->load(f->file)) || !f->loader.persistAll(false)) {
      state.SkipWithError("load failed");
      return;
    }
    reportPerInstance(state, start, count);
  }
  state.SetLabel("per instance");
}

// Each iteration creates the instances of a fresh project through one type object, which
// lives through the run as a host's type cache keeps it.
void BM_CreateInstances(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  if (!host().ok()) {
    state.SkipWithError("registering the component");
    return;
  }
  CComPtr<IUnknown>& type = creatingType();
  if (!type && FAILED(type.CoCreateInstance(wide(kProgId).c_str(), nullptr, CLSCTX_INPROC_SERVER))) {
    state.SkipWithError("creating the type object");
    return;
  }
  for (auto _ : state) {
    Project p;
    p.addObjects(count);
    p.type = type;
    const auto start = Clock::now();
    const bool created = p.createInstances(count) && p.initialise();
    reportPerInstance(state, start, count);
    p.release();
    if (!created) {
      state.SkipWithError("creating the instances");
      return;
    }
  }
  state.SetLabel("per instance");
}

// Few iterations: one of the largest takes seconds, and the time is per instance anyway.
BENCHMARK(BM_SaveProject)->Arg(kSmall)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveProject)->Arg(kMedium)->Iterations(4)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveProject)->Arg(kLarge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProject)->Arg(kSmall)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProject)->Arg(kMedium)->Iterations(4)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProject)->Arg(kLarge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateInstances)->Arg(kSmall)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateInstances)->Arg(kMedium)->Iterations(4)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::string name(const char* bench, int count) {
  return std::string(bench) + "/" + std::to_string(count) + "/iterations:" +
         std::to_string(count == kSmall ? 20 : count == kMedium ? 4 : 1) + "/manual_time";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench_pairs::Pair> pairs = {
      {"save per instance: 1,000 vs 100 instances", name("BM_SaveProject", kMedium), name("BM_SaveProject", kSmall), 1.3},
      {"save per instance: 8,000 vs 100 instances", name("BM_SaveProject", kLarge), name("BM_SaveProject", kSmall), 1.3},
      {"load per instance: 1,000 vs 100 instances", name("BM_LoadProject", kMedium), name("BM_LoadProject", kSmall), 1.3},
      {"load per instance: 8,000 vs 100 instances", name("BM_LoadProject", kLarge), name("BM_LoadProject", kSmall), 1.3},
      {"create per instance: 1,000 vs 100 instances", name("BM_CreateInstances", kMedium),
       name("BM_CreateInstances", kSmall), 1.3},
  };
  const int result = bench_pairs::runAndCompare(argc, argv, pairs);
  releaseFixtures();
  return result;
}
