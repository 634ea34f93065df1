// One instance of the instance class in a simulated project: a frame type over the type data
// of the description fixture (version constant set per test), an instance data part whose I/O
// list and loads a test sets and reads, a worker-job object that records its starts, and the
// instance started in a chosen object state.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tobase/instance_fixture.h"
#include "bo/bo/bo_instance.h"
#include "hostif/protection.h"
#include "platform/com_object.h"
#include "testhost/inner_objects.h"
#include "testhost/progress_sink.h"

namespace bo_test {

inline constexpr GUID kInstanceId = platform::makeGuid("5C1D7E42-8A36-4B9F-A0E2-6D4C3B2A1F09");
inline constexpr DWORD kLogAddrWord = 0x00050003;  // first part 3, second part 5

// The instance data part of a version with I/O.
class IOInstance : public tobase_test::TestInstance {
 public:
  explicit IOInstance(CBOFrameBaseType* type) : CBOFrameInstVarCont(type), TestInstance(type) {}

  bool getIOList(std::list<BoIODataEntry>& list) override {
    list = ioEntries;
    return ioListResult;
  }
  LONG loadData(DWORD dataFlags, DWORD mode, IStorage* storage) override {
    loads.push_back(dataFlags);
    return BaseObjectInstance::loadData(dataFlags, mode, storage);
  }
  using BaseObjectInstance::loadData;

  std::list<BoIODataEntry> ioEntries;
  bool ioListResult = true;
  std::vector<DWORD> loads;
};

// The worker-job object: records each start and answers as a test sets.
class JobProbe : public CBOThread {
 public:
  explicit JobProbe(CBOFrameInst* instance) : CBOThread(instance) {}

  DWORD download(IMC_ProcessProgress*, DWORD a, DWORD contents, DWORD b, DWORD constant, DWORD zero) override {
    return record("download", {a, contents, b, constant, zero});
  }
  DWORD uploadWithValues(IMC_ProcessProgress*, DWORD a, DWORD contents, DWORD b, DWORD constant) override {
    return record("upload", {a, contents, b, constant});
  }
  DWORD exportOnlineData(IMC_ProcessProgress*, const String& file, DWORD a, DWORD b) override {
    return record(std::string("export ") + file.chars(), {a, b});
  }
  DWORD importOnlineData(IMC_ProcessProgress*, const String& file, DWORD a, DWORD b) override {
    return record(std::string("import ") + file.chars(), {a, b});
  }

  struct Start {
    std::string job;
    std::vector<DWORD> args;
  };
  std::vector<Start> starts;
  DWORD answer = 0;

 private:
  DWORD record(const std::string& job, std::vector<DWORD> args) {
    starts.push_back({job, std::move(args)});
    return answer;
  }
};

class InstanceProbe : public CBOInstance {
 public:
  // The connection check is the instance class's connector side, which the type classes
  // offer; the probe offers it too.
  BEGIN_COM_MAP(InstanceProbe)
    COM_INTERFACE_ENTRY(IMC_InternalConnect)
    COM_INTERFACE_ENTRY_CHAIN(CBOInstance)
  END_COM_MAP()

  // REQUIRES: before the first call that reads the state.
  void startIn(GlobState state) { m_start = state; }

  CBOThread* getBOThreadPtr() override { return withThread ? (realJobs != nullptr ? realJobs : &jobs) : nullptr; }
  // Fails the record of entry number failAt (0-based) after the ones before were made.
  HRESULT makeIORecord(const BoIODataEntry& entry, ESIOData* record) override {
    if (failAt && made == *failAt) return E_OUTOFMEMORY;
    ++made;
    return CBOInstance::makeIORecord(entry, record);
  }

  // Stand-ins a test may give for the instance's own download streams (run on its thread).
  using StreamHook = std::function<HRESULT(IStream* stream, DWORD* ret)>;
  StreamHook sysVarStream;
  StreamHook alarmStream;
  STDMETHOD(getSysVarStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override {
    return sysVarStream ? sysVarStream(pStream, pdwRet) : CBOInstance::getSysVarStream(dwProtect, pStream, pdwRet);
  }
  STDMETHOD(getAlarmStream)(DWORD dwProtect, IStream* pStream, DWORD dwWithTypes, DWORD dwWithAlarms,
                            DWORD* pdwRet) override {
    return alarmStream ? alarmStream(pStream, pdwRet)
                       : CBOInstance::getAlarmStream(dwProtect, pStream, dwWithTypes, dwWithAlarms, pdwRet);
  }

  // Stand-ins for the configuration and system-variable checks; they report their end to the
  // callback as the checks do.
  std::function<DWORD(IUnknown* accessor)> cfgCheck;
  std::function<DWORD()> sysVarCheck;
  STDMETHOD(checkSysVarAll)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwUnused, DWORD* pdwRet) override {
    checksCalled.push_back("sysVar");
    if (!sysVarCheck) return CBOInstance::checkSysVarAll(dwProtect, pICB, dwUnused, pdwRet);
    *pdwRet = sysVarCheck();
    pICB->processFinished(*pdwRet);
    return S_OK;
  }
  STDMETHOD(checkCfgAll)(DWORD dwProtect, IMC_ProcessProgress* pICB, IUnknown* pIExtCheck, DWORD* pdwRet) override {
    checksCalled.push_back("config");
    if (!cfgCheck) return CBOInstance::checkCfgAll(dwProtect, pICB, pIExtCheck, pdwRet);
    *pdwRet = cfgCheck(pIExtCheck);
    pICB->processFinished(*pdwRet);
    return S_OK;
  }

  // Stand-ins for the consistency and connection checks: the call's HRESULT and return code;
  // a call that returns S_OK or a code finishes the display's progress with the code, as the
  // instance's checks do. Each check called is named in checksCalled.
  struct CheckAnswer {
    HRESULT hr = S_OK;
    DWORD ret = 0;
  };
  std::function<CheckAnswer()> consistencyCheck;
  std::function<CheckAnswer()> connectionCheck;
  std::vector<std::string> checksCalled;
  using CBOInstance::checkConsistencyEntriesAndCount;
  STDMETHOD(checkConsistencyEntriesAndCount)(DWORD dwProtect, IUnknown* pDisplay, DWORD* pdwRet) override {
    checksCalled.push_back("consistency");
    if (!consistencyCheck) return CBOInstance::checkConsistencyEntriesAndCount(dwProtect, pDisplay, pdwRet);
    return standIn(consistencyCheck(), pDisplay, pdwRet);
  }
  STDMETHOD(checkConnections)(DWORD dwProtect, IMC_PmObjectAccessor* pAccessor, IUnknown* pCaller,
                              DWORD* pdwRet) override {
    checksCalled.push_back("connections");
    if (!connectionCheck) return CBOInstance::checkConnections(dwProtect, pAccessor, pCaller, pdwRet);
    return standIn(connectionCheck(), pCaller, pdwRet);
  }

  JobProbe jobs{this};
  // A worker that runs the jobs instead of recording them (not owned).
  CBOThread* realJobs = nullptr;
  bool withThread = true;
  std::optional<int> failAt;
  int made = 0;

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  static HRESULT standIn(CheckAnswer answer, IUnknown* display, DWORD* pdwRet) {
    *pdwRet = answer.ret;
    CComQIPtr<IMC_ProcessProgress> progress(display);
    if (progress && (answer.hr == S_OK || answer.ret != 0)) progress->processFinished(answer.ret);
    return answer.hr;
  }

  std::optional<GlobState> m_start;
};

// The type data files the next TypeObject takes.
inline TOFileMap& nextTypeFiles() {
  static TOFileMap files;
  return files;
}

// A frame type over the description fixture's type data; its version constant is set per test.
class TypeObject : public CBOFrameType {
 public:
  BEGIN_COM_MAP(TypeObject)
    COM_INTERFACE_ENTRY(IMC_Instantiate)
    COM_INTERFACE_ENTRY(IMC_TypeIdent)
    COM_INTERFACE_ENTRY(IMC_RtTypeIdent)
    COM_INTERFACE_ENTRY(IMC_InternalPrjHdlInit)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  TypeObject()
      : CBOFrameType(std::make_unique<tobase_test::InstType>(nextTypeFiles()), String("TOTem.1.0"),
                     platform::makeGuid("0000000A-1A2B-4C3D-8E9F-0A1B2C3D4E5F")) {}

  void internalCreateInstance(CComPtr<IUnknown>& object, IBOFrameInstInit*& init) override {
    object.Release();
    init = nullptr;
  }
  CBOFrameBaseType* typeData() { return getBOFrameBaseType(); }
};

class BoInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registration.emplace();
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QVX\\Tools", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "Language", 0, REG_SZ, reinterpret_cast<const BYTE*>("a"), 2);
    RegCloseKey(key);
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    object.logicalAddress = kLogAddrWord;
    project->setObject(kInstanceId, object);
    progress = testhost::make<testhost::CRecordingProgress>();
    content.header.stamp3 = g_stampInvalid;  // no proxy type
    tracelog::clear();
  }
  void TearDown() override {
    if (inst && inst->getState() != GS_ShutDown) inst->shutDown(ESProtectProject);
    inst.Release();
    type.Release();
    progress.Release();
    project.Release();
    registration.reset();
    CoUninitialize();
  }

  // The type with the version constant (none when null), the description written first.
  void makeType(const DWORD* constant) {
    tobase_test::writeDescription(dir.file("type.dsc"), content);
    tobase_test::writeText(dir.file("resa.strings"), "1 variable text\n");
    nextTypeFiles() = TOFileMap{{kFileKeyDescription, String(dir.file("type.dsc").c_str())},
                                {kFileKeyResources, String(dir.file("resa.dll").c_str())}};
    CComObject<TypeObject>* made = nullptr;
    ASSERT_EQ(CComObject<TypeObject>::CreateInstance(&made), S_OK);
    type = made;
    type->setVersionConstant(constant);
  }
  void makeInst(const DWORD* constant, GlobState state = GS_Exclusive) {
    makeType(constant);
    makeInstOfType(state);
  }
  // A new instance of the type made before, started in `state`.
  void makeInstOfType(GlobState state = GS_Exclusive) {
    ASSERT_EQ(createProbe(inst), S_OK);
    inst->startIn(state);
    auto part = std::make_unique<IOInstance>(type->typeData());
    data = part.get();
    ASSERT_TRUE(inst->initInstance(type, kInstanceId, std::move(part), project->contextOf(kInstanceId)))
        << tracelog::text();
    storeData();
    tracelog::clear();
  }
  // The instance object; a fixture gives a probe that offers more of the host's interfaces.
  virtual HRESULT createProbe(CComPtr<InstanceProbe>& out) {
    CComObject<InstanceProbe>* made = nullptr;
    const HRESULT hr = CComObject<InstanceProbe>::CreateInstance(&made);
    out = made;
    return hr;
  }
  // Every part built from the type and stored as the object's data, as after its creation.
  void storeData() {
    ASSERT_EQ(data->loadData(DF_NO_STORAGE | 0x0FFFFFFF, 0, nullptr), 0) << tracelog::text();
    ASSERT_EQ(data->save(project->objectStorage(kInstanceId), DF_ALL, 1), 0) << tracelog::text();
    data->loads.clear();
  }
  // Removes the object's version entries written so far.
  void clearEntries() {
    std::vector<String> names;
    ASSERT_EQ(inst->getLocalConsEntryList(names), 0u);
    ASSERT_EQ(inst->removeConsEntries(names), 0u);
  }
  void goOnline() { inst->setOnline(static_cast<IMC_ProcessProgress*>(progress.p)); }
  IMC_ProcessProgress* callback() { return progress.p; }

  std::optional<testhost::VersionEntry> entry(const String& name) const {
    testhost::ProjectObject object;
    if (!project->object(kInstanceId, object)) return std::nullopt;
    for (const auto& e : object.versionEntries)
      if (e.name == name.chars()) return e;
    return std::nullopt;
  }

  scratch::TempDir dir;
  tobase_test::DescriptionContent content;
  std::optional<testhost::CHostClassRegistration> registration;
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CRecordingProgress> progress;
  CComPtr<TypeObject> type;
  CComPtr<InstanceProbe> inst;
  IOInstance* data = nullptr;  // owned by inst
};

// Version constants of the four versions: 2.1 and 3.0 have none of the bits, 3.1 and 3.2 bit 0.
inline constexpr DWORD kConstantV21 = 0;
inline constexpr DWORD kConstantV31 = 1;

}  // namespace bo_test
