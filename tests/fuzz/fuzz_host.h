// A host for whole files of a type and its instances: the host's environment once per process,
// type objects, and per use a fresh project in which an instance of a type is made and opened
// exclusively. Host keeps the newest version's type object over the build's description with
// a second instance that lives as long as it, so the type keeps its description loaded and
// each instance costs no re-reading of it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bo/bo/to_instance.h"
#include "bo/bo/to_types.h"
#include "fuzz_input_file.h"
#include "hostif/object_state.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/settings.h"

namespace fuzz_host {

inline const TOTemFileMap kFiles{{kTypeDescriptionFile, String(QVX_COMPONENT_DIR "/V3.2/j6bo0btx.qrd")},
                                 {kResourceLibrary, String(QVX_COMPONENT_DIR "/V3.2/j6bo0baa.dll")}};
inline constexpr char kTypeName[] = "TOTemperatureControllerType.3.2";
inline constexpr char kNoScript[] = "";
using Type = CToTypeTemplate<createCTOTem_v3_2TypeBase, CTOInstance, &kFiles, kTypeName, &ESTypeID_ToHeatLoop_V3_2,
                             &CLSID_CTOHeatLoop_V3_2_Type, kNoScript>;

inline constexpr GUID kObject = platform::makeGuid("5B0E7C21-9A44-4E0B-8C61-2F3D4E5F6071");
inline constexpr GUID kKeeper = platform::makeGuid("5B0E7C21-9A44-4E0B-8C61-2F3D4E5F6072");

template <class I>
CComPtr<I> query(IUnknown* object) {
  CComPtr<I> out;
  if (object != nullptr) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&out));
  return out;
}

// One instance in its own project, opened exclusively; shut down and released at the end.
class PlacedInstance {
 public:
  PlacedInstance(IUnknown* type, const GUID& id) : m_project(testhost::make<testhost::CHostProject>()) {
    testhost::ProjectObject object;
    object.name = "oven";
    m_project->setObject(id, object);
    CComPtr<IMC_Instantiate> factory = query<IMC_Instantiate>(type);
    DWORD ret = 0;
    if (!factory || factory->createObject(id, ESProtectProject, m_project->contextOf(id), &m_ident, &ret) != S_OK ||
        ret != 0 || !m_ident) {
      m_ident.Release();
      return;
    }
    CComPtr<IMC_InternalObjectState> state = query<IMC_InternalObjectState>(m_ident);
    if (!state || state->setAccessMode(ESProtectProject, AccessExclusive, &ret) != S_OK || ret != 0) m_ident.Release();
  }
  ~PlacedInstance() {
    if (CComPtr<IMC_PersistObject> persist = query<IMC_PersistObject>(m_ident)) persist->shutDown(ESProtectProject);
  }
  PlacedInstance(const PlacedInstance&) = delete;
  PlacedInstance& operator=(const PlacedInstance&) = delete;

  // The persistence of the instance; null when it could not be made.
  CComPtr<IMC_PersistObject> persist() const { return query<IMC_PersistObject>(m_ident); }

 private:
  CComPtr<testhost::CHostProject> m_project;
  CComPtr<IMC_Ident> m_ident;
};

// The maker's runtime stand-ins, loaded for the process's life: the system loads and frees
// them as it needs them, but an instrumented module that is unloaded while the fuzzer runs
// leaves the fuzzer's counters pointing into freed memory.
class PinnedStandIns {
 public:
  PinnedStandIns() {
    for (const char* name : {"j6wtrcax.dll", "j6toolax.dll", "j6bt09ax.dll", "j6bt03ax.dll", "j6cputax.dll"})
      m_modules.emplace_back(LoadLibraryA(name));
  }
  ~PinnedStandIns() {
    for (HMODULE module : m_modules)
      if (module != nullptr) FreeLibrary(module);
  }
  PinnedStandIns(const PinnedStandIns&) = delete;
  PinnedStandIns& operator=(const PinnedStandIns&) = delete;

 private:
  std::vector<HMODULE> m_modules;
};

// The host's side of the process: its thread's apartment, its settings (resource language
// "a", in a settings file of the process's own unless the caller named one), the stand-ins'
// folder and the host's extension and inner objects.
class HostEnvironment {
 public:
  // REQUIRES: on the thread that uses the component, before any other use of it.
  HostEnvironment() {
    // The maker's runtime stand-ins are built beside the type descriptions.
    ::setenv("QVX_LIBRARY_PATH", QVX_COMPONENT_DIR, 0);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (std::getenv("QVX_REGISTRY_FILE") == nullptr) PlatformSetRegistryFile(fuzz_input::scratch().file("registry.reg").c_str());
    testhost::setRegistryString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "Language", "a");
    m_standIns.emplace();
    m_classes.emplace();  // in the apartment
  }
  HostEnvironment(const HostEnvironment&) = delete;
  HostEnvironment& operator=(const HostEnvironment&) = delete;

  bool ready() const { return m_classes && m_classes->ok(); }

 private:

  std::optional<PinnedStandIns> m_standIns;
  std::optional<testhost::CHostClassRegistration> m_classes;
};

// A new type object of class T (a type class over CToTypeTemplate); null when it failed.
template <class T>
CComPtr<IUnknown> makeType() {
  CComObject<T>* made = nullptr;
  CComPtr<IUnknown> type;
  if (CComObject<T>::CreateInstance(&made) == S_OK) type = made->GetUnknown();
  return type;
}

// The newest version's type object over the build's description, and an instance of it kept
// for the host's life.
class Host {
 public:
  Host() : m_type(makeType<Type>()) {
    if (m_type) m_keeper.emplace(m_type, kKeeper);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool ready() const { return m_environment.ready() && m_keeper && m_keeper->persist(); }
  IUnknown* type() const { return m_type; }

 private:
  HostEnvironment m_environment;  // first made, last gone
  CComPtr<IUnknown> m_type;
  std::optional<PlacedInstance> m_keeper;
};

// A compound file in memory over the bytes: its lock bytes and its root storage.
struct MemoryFile {
  CComPtr<ILockBytes> bytes;
  CComPtr<IStorage> root;
};

inline constexpr DWORD kReadOnly = STGM_READ | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kNewFile = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;

// A new empty compound file in memory; root null on failure.
inline MemoryFile newMemoryFile() {
  MemoryFile file;
  if (SUCCEEDED(CreateILockBytesOnHGlobal(nullptr, TRUE, &file.bytes)))
    StgCreateDocfileOnILockBytes(file.bytes, kNewFile, 0, &file.root);
  return file;
}

// The bytes opened as a compound file; root null when they are none.
inline MemoryFile openMemoryFile(const void* data, size_t size) {
  MemoryFile file;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &file.bytes))) return file;
  ULONG put = 0;
  ULARGE_INTEGER at{};
  if (size > 0) file.bytes->WriteAt(at, data, static_cast<ULONG>(size), &put);
  StgOpenStorageOnILockBytes(file.bytes, nullptr, kReadOnly, nullptr, 0, &file.root);
  return file;
}

// The whole content of the lock bytes.
inline std::string contentOf(ILockBytes* bytes) {
  STATSTG st{};
  if (FAILED(bytes->Stat(&st, STATFLAG_NONAME))) return {};
  std::string content(static_cast<size_t>(st.cbSize.QuadPart), '\0');
  ULONG got = 0;
  ULARGE_INTEGER at{};
  if (!content.empty()) bytes->ReadAt(at, content.data(), static_cast<ULONG>(content.size()), &got);
  content.resize(got);
  return content;
}

}  // namespace fuzz_host
