// The host side of the benchmarks that load the component as a host does: the process set up
// once (a registry file of its own, the component registered and found through the settings,
// the host's inner objects creatable) and a project of many objects whose instances one type
// object creates, version 3.2; the fixtures by project size and the creation benchmark that the
// project and user-job benchmarks share. Needs QVX_COMPONENT_FILE, the component's path.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

namespace bench_host {

inline constexpr const char* kProgId = "CTOHeatLoop_V3_2_Type.CTOHeatLoop_V3_2_Type.1";

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

template <class I>
CComPtr<I> query(IUnknown* object) {
  CComPtr<I> out;
  if (object != nullptr) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&out));
  return out;
}

inline GUID objectId(int i) {
  GUID id = platform::makeGuid("7D1C0A52-3B6E-4F19-9E27-000000000000");
  id.Data1 = static_cast<DWORD>(i + 1);
  return id;
}

class HostProcess {
 public:
  HostProcess() {
    std::random_device rd;
    folder_ = std::filesystem::temp_directory_path() / ("qvx-bench-host-" + std::to_string(rd()));
    std::filesystem::create_directories(folder_);
    // The component leaves temporary files in the current folder: keep them in ours.
    std::filesystem::current_path(folder_);
    ::setenv("QVX_REGISTRY_FILE", (folder_ / "registry.reg").c_str(), 1);
    PlatformSetRegistryFile(nullptr);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    testhost::setRegistryString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "Language", "a");
    testhost::setRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1", "ProductDir", libraryFolder().c_str());
    testhost::setRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", "ConfigDir", ".");
    ok_ = testhost::callComponentExport(QVX_COMPONENT_FILE, "DllRegisterServer") == S_OK;
    hostClasses_ = std::make_unique<testhost::CHostClassRegistration>();
  }
  bool ok() const { return ok_; }
  void removeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string file(const std::string& name) const { return (folder_ / name).string(); }
  // Where the build puts the component and the versions' type descriptions.
  static std::string libraryFolder() { return std::filesystem::path(QVX_COMPONENT_FILE).parent_path().string(); }

 private:
  std::filesystem::path folder_;
  bool ok_ = false;
  std::unique_ptr<testhost::CHostClassRegistration> hostClasses_;
};

inline HostProcess& host() {
  static HostProcess* process = new HostProcess();  // lives until exit: the component stays loaded
  return *process;
}

// A project of no objects: loading it closes the project loaded before.
inline const std::string& emptyProjectFile() {
  static const std::string file = [] {
    const std::string path = host().file("empty.qvxp");
    CComPtr<testhost::CHostProject> empty = testhost::make<testhost::CHostProject>();
    return SUCCEEDED(empty->save(path)) ? path : std::string();
  }();
  return file;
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

  // Every instance saves its data into its storage, or loads it from there.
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
};

// Per size: a project of instances that saves, and a second project that loads the first's file.
struct SavedProject {
  Project saver;
  Project loader;
  std::string file;
  const char* failed = nullptr;  // the step that failed

  void release() {
    for (Project* p : {&saver, &loader}) p->release();
  }
};

// The fixtures of one benchmark by project size; made on first use, as the largest take seconds.
template <class F>
std::map<int, std::unique_ptr<F>>& fixtures() {
  static std::map<int, std::unique_ptr<F>> made;
  return made;
}

// The fixture of `count` instances: with its project file named, built by `build` once the
// component is registered (`build` sets `failed` at the first step that fails).
template <class F, class Build>
F& fixtureFor(int count, Build build) {
  std::unique_ptr<F>& f = fixtures<F>()[count];
  if (f) return *f;
  // The process first: the fixture's host objects (the device double) register their classes
  // in its apartment as they are made.
  HostProcess& process = host();
  f = std::make_unique<F>();
  f->file = process.file("project" + std::to_string(count) + ".qvxp");
  if (!process.ok()) f->failed = "registering the component";
  else build(*f);
  return *f;
}

// The type object of the creation benchmark, kept through the run.
CComPtr<IUnknown>& creatingType();

// Lets the fixtures and the creating type go while the component still runs (at exit its own
// statics may be gone first), then removes the run's folder.
template <class F>
void releaseFixtures() {
  creatingType().Release();
  for (auto& [count, f] : fixtures<F>()) f->release();
  fixtures<F>().clear();
  host().removeFolder();
}

// Each iteration creates the instances of a fresh project through one type object, which
// lives through the run as a host's type cache keeps it; the time is per instance.
void BM_CreateInstances(benchmark::State& state);

}  // namespace bench_host
