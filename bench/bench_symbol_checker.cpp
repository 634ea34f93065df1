// The name checks of a program editor on projects of 10 and 1,000 controller instances (version
// 3.2, created through the loaded component), all on the device "PLC_1" that runs the program:
// the program's symbol checker, made through the component's accessor class and compiled once
// with the host's compiler, checks a controller's variable by its scoped name
// (`checkIdentifierInScope` of "plc_1.<controller>.setpoint") and completes a
// controller's name followed by "." (`findSymbolsInContext`), each call for a controller drawn
// at random. No peer does these checks, so the table after the run sets the cost per call at
// 1,000 instances beside that at 10: it must stay within 1.3x. The simulated project's searches
// by name that the calls make (through its name index) are measured apart, and the
// calls are shown without them too. The projects are built before the time runs, one at a time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_host.h"
#include "bench_pairs.h"
#include "hostif/compiler.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "hostif/symbol_checker.h"
#include "platform/guid.h"
#include "platform/taskmem.h"
#include "sc/symbol_checker_accessor.h"
#include "testhost/compiler_details.h"
#include "testhost/peer_objects.h"
#include "testhost/progress_sink.h"
#include "testhost/st_compiler.h"
#include "testhost/tool_class.h"

namespace {

using bench_host::host;
using bench_host::objectId;

constexpr int kSmall = 10;
constexpr int kLarge = 1000;
constexpr double kGrowthGoal = 1.3;

const GUID kDeviceId = platform::makeGuid("7D1C0A52-3B6E-4F19-9E27-0000000000D0");
const GUID kProcessingUnitId = platform::makeGuid("7D1C0A52-3B6E-4F19-9E27-0000000000D1");
const GUID kProgramId = platform::makeGuid("7D1C0A52-3B6E-4F19-9E27-0000000000D2");
const GUID kCompilerClass = platform::makeGuid("7D1C0A52-3B6E-4F19-9E27-0000000000C0");
// The simulated project's type ids carry their type class in Data1: 3 is a processing unit.
const GUID kProcessingUnitType{3, 0x7, 0x7, {}};
constexpr const char* kDeviceName = "PLC_1";
constexpr LONG kProgramClass = 5;
constexpr DWORD kCompileWaitMs = 60000;
// Every kind of symbol the tables hold.
constexpr DWORD kListAll = 0x8DFFFFFF;
// The language's elementary type names, as the compiler's details know them.
const char* const kTypeNames[] = {"BOOL", "BYTE", "WORD", "DWORD", "LWORD", "SINT", "INT", "DINT", "LINT",
                                  "USINT", "UINT", "UDINT", "ULINT", "REAL", "LREAL", "TIME", "STRING"};
constexpr const char* kProgramSource =
    "PROGRAM Prog_1 VAR setpoint : LREAL; heating : BOOL; END_VAR setpoint := 120.0; END_PROGRAM";
// The project's searches by name that one call makes: the device's name as an object's and as
// a device's, then the controller's; a completion only the controller's.
const std::map<std::string, int> kCheckSearches = {{"getObjectIdListByNameAndClass", 2},
                                                   {"getObjectIdByNameAndClass", 1}};
const std::map<std::string, int> kCompletionSearches = {{"getObjectIdListByNameAndClass", 1}};
// The controllers the calls name, drawn once: the same sequence at every size.
constexpr int kDrawn = 4096;
constexpr unsigned kSeed = 20261216;

// The host's program editor reaches the checker through the accessor of its program object,
// whose parent is the device.
class CEditorAccessor : public CComObjectRootEx<CComSingleThreadModel>, public CSymbolCheckerAccessor {
 public:
  BEGIN_COM_MAP(CEditorAccessor)
    COM_INTERFACE_ENTRY(IMC_SymbolCheckerAccessor)
  END_COM_MAP()
  GUID getCheckerParentID() override { return kDeviceId; }
};

std::string hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// The device's name scopes the controller's: the compiler's tables of this host hold no
// namespace words ("_project", "_to") for the longer form.
std::string scopedName(int i) { return "plc_1.loop" + std::to_string(i) + ".setpoint"; }
std::string memberFragment(int i) { return "loop" + std::to_string(i) + "."; }

// A project of `count` controllers on the device, the program beside them, and the program's
// checker, compiled.
struct Editor {
  bench_host::Project project;
  CComPtr<testhost::CHostPeerObject> device = testhost::make<testhost::CHostPeerObject>();
  CComPtr<testhost::CHostCompilerDetails> details = testhost::make<testhost::CHostCompilerDetails>();
  CComPtr<testhost::CHostSTCompiler> compiler = testhost::make<testhost::CHostSTCompiler>();
  std::unique_ptr<testhost::CHostToolClass> toolClass;
  CComPtr<CComObject<CEditorAccessor>> accessor;
  CComPtr<IMC_SymbolChecker> checker;
  std::vector<int> drawn;  // the controllers the calls name, in turn
  std::string failed;  // the step that failed, with what it answered

  void make(int count) {
    if (!host().ok()) failed = "registering the component";
    else if (!project.create(count) || !project.initialise()) failed = "creating the instances";
    else if (!placeOnDevice()) failed = "placing the controllers on the device";
    else if (!installCompiler()) failed = "installing the compiler";
    else if (!openChecker()) failed = "making and compiling the program's checker";
    else if (const DWORD ret = check(scopedName(count - 1)); ret != 0)
      failed = "the scoped name is not accepted: " + hex(ret);
    else if (complete(memberFragment(count - 1)) == 0) failed = "no members completed";
    else if (searchesOf([&] { check(scopedName(0)); }) != kCheckSearches)
      failed = "the check searches the project by name otherwise than the host benchmark does";
    else if (searchesOf([&] { complete(memberFragment(0)); }) != kCompletionSearches)
      failed = "the completion searches the project by name otherwise than the host benchmark does";
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> pick(0, count - 1);
    for (int i = 0; i < kDrawn; ++i) drawn.push_back(pick(random));
  }

  // The project's searches by name that `call` makes, by method.
  template <class Call>
  std::map<std::string, int> searchesOf(Call call) {
    const size_t before = project.project->calls().size();
    call();
    const std::vector<testhost::ProjectCall> calls = project.project->calls();
    std::map<std::string, int> searches;
    for (size_t i = before; i < calls.size(); ++i)
      if (calls[i].method.find("ByNameAndClass") != std::string::npos) ++searches[calls[i].method];
    return searches;
  }

  // The controllers as the host's project lists them: technology objects of the type object's
  // type on the device, each open as its instance; the device lists them all.
  bool placeOnDevice() {
    CComPtr<IMC_Ident> first = project.instances.front();
    GUID typeId{};
    if (FAILED(first->getTypeId(&typeId))) return false;
    project.project->setObjectInterface(typeId, project.type);
    std::vector<GUID> ids;
    for (int i = 0; i < static_cast<int>(project.instances.size()); ++i) {
      testhost::ProjectObject object;
      project.project->object(objectId(i), object);
      object.objClass = PmObjCl_TObject;
      object.type = typeId;
      object.linkedParent = kDeviceId;
      project.project->setObject(objectId(i), object);
      project.project->setObjectInterface(objectId(i), project.instances[i]);
      ids.push_back(objectId(i));
    }
    testhost::ProjectObject deviceObject;
    deviceObject.name = kDeviceName;
    deviceObject.objClass = PmObjCl_Device;
    project.project->setObject(kDeviceId, deviceObject);
    device->setIdentity(kDeviceId, kDeviceName, "Device");
    device->setTObjects(std::move(ids));
    project.project->setObjectInterface(kDeviceId, static_cast<IMC_Ident*>(device.p));
    testhost::ProjectObject unit;
    unit.name = "PU";
    unit.objClass = QVX_OBJCLASS_SUBOBJECT;
    unit.super = kDeviceId;
    unit.type = kProcessingUnitType;
    project.project->setObject(kProcessingUnitId, unit);
    testhost::ProjectObject program;
    program.name = "Prog_1";
    program.objClass = kProgramClass;
    program.linkedParent = kDeviceId;
    project.project->setObject(kProgramId, program);
    return true;
  }

  bool installCompiler() {
    for (const char* name : kTypeNames) details->addName(name, kLangKindType);
    project.project->setTool(TTID_MC_CompilerDetails, details->GetUnknown());
    compiler->setProgramSource(kProgramId, kProgramSource);
    project.project->setTool(TTID_MC_CompilerComObject, compiler->GetUnknown());
    toolClass = std::make_unique<testhost::CHostToolClass>(project.project, TTID_MC_CompilerComObject,
                                                           kCompilerClass, compiler->GetUnknown());
    return toolClass->registered();
  }

  // The editor opens: the checker, made through the accessor, compiles the program.
  bool openChecker() {
    CComObject<CEditorAccessor>* raw = nullptr;
    if (CComObject<CEditorAccessor>::CreateInstance(&raw) != S_OK) return false;
    accessor = raw;
    accessor->init(kProgramId);
    accessor->setContext(project.project->contextOf(kProgramId));
    DWORD ret = 0;
    if (accessor->getMainSymbolChecker(&checker, &ret) != S_OK || ret != 0 || !checker) return false;
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    if (checker->updateTempSource(nullptr, sink, &ret) != S_OK || ret != 0) return false;
    return sink->waitFinishedDispatching(kCompileWaitMs) && sink->finishedResults() == std::vector<DWORD>{0};
  }

  // The check's result word.
  DWORD check(const std::string& name) {
    BOOL own = FALSE;
    ESIdentResult result{};
    LPSTR fullName = nullptr;
    LPSTR resolved = nullptr;
    DWORD ret = 0;
    const HRESULT hr =
        checker->checkIdentifierInScope(name.c_str(), "", FALSE, &own, &result, &fullName, &resolved, &ret);
    CoTaskMemFree(fullName);
    CoTaskMemFree(resolved);
    return hr == S_OK ? ret : static_cast<DWORD>(hr);
  }

  // The number of candidates completed; 0 also when the call failed.
  DWORD complete(const std::string& fragment) {
    CComQIPtr<IMC_SymbolAutoComplete> completion(checker);
    DWORD count = 0;
    DWORD ret = 0;
    ESCompletionElement* elements = nullptr;
    if (!completion) return 0;
    const HRESULT hr = completion->findSymbolsInContext("", fragment.c_str(), 0, kListAll, &count, &elements, &ret);
    for (DWORD i = 0; elements != nullptr && i < count; ++i) {
      CoTaskMemFree(elements[i].name);
      CoTaskMemFree(elements[i].text2);
      CoTaskMemFree(elements[i].text3);
    }
    CoTaskMemFree(elements);
    return hr == S_OK && ret == 0 ? count : 0;
  }

  void release() {
    checker.Release();
    if (accessor) accessor->shutDown();
    accessor.Release();
    toolClass.reset();
    project.release();
  }
};

// One project at a time: a project of another size lets the one before go first, so the larger
// one is not measured beside the smaller one's instances.
std::unique_ptr<Editor>& current() {
  static std::unique_ptr<Editor> editor;
  return editor;
}

Editor& editor(int count) {
  static int made = 0;
  std::unique_ptr<Editor>& e = current();
  if (e && made == count) return *e;
  if (e) e->release();
  e = std::make_unique<Editor>();
  e->make(count);
  made = count;
  return *e;
}

// Calls `call` with the names of the drawn controllers in turn, one per iteration.
template <class Call>
void perCall(benchmark::State& state, const char* what, std::string (*name)(int), Call call) {
  Editor& e = editor(static_cast<int>(state.range(0)));
  if (!e.failed.empty()) {
    state.SkipWithError(e.failed.c_str());
    return;
  }
  std::vector<std::string> names;
  for (int i : e.drawn) names.push_back(name(i));
  size_t next = 0;
  for (auto _ : state) {
    if (!call(e, names[next])) {
      state.SkipWithError(what);
      return;
    }
    next = (next + 1) % names.size();
  }
  state.SetLabel("per call");
}

void BM_CheckScopedName(benchmark::State& state) {
  perCall(state, "the scoped name was refused", scopedName,
          [](Editor& e, const std::string& n) { return e.check(n) == 0; });
}

void BM_CompleteMembers(benchmark::State& state) {
  perCall(state, "nothing was completed", memberFragment,
          [](Editor& e, const std::string& n) { return e.complete(n) > 0; });
}

// The simulated host's part of the calls: the project's searches by name that one check makes
// (through the double's name index), or one completion. Measured apart, so that
// the table can show the checker's own cost per call without them.
bool hostSearches(Editor& e, const std::string& controller, bool check) {
  IMC_ProjectNavigate* navigation = e.project.project;
  DWORD count = 0, ret = 0;
  GUID* ids = nullptr;
  GUID device{};
  bool ok = true;
  if (check) {
    ok = navigation->getObjectIdListByNameAndClass("plc_1", PmObjCl_TObject, &count, &ids, &ret) == S_OK;
    CoTaskMemFree(std::exchange(ids, nullptr));
    ok = ok && navigation->getObjectIdByNameAndClass("plc_1", PmObjCl_Device, &device, &ret) == S_OK && ret == 0;
  }
  ok = ok && navigation->getObjectIdListByNameAndClass(controller.c_str(), PmObjCl_TObject, &count, &ids, &ret) == S_OK &&
       count == 1;
  CoTaskMemFree(ids);
  return ok;
}

std::string controllerName(int i) { return "loop" + std::to_string(i); }

void BM_HostSearchesOfACheck(benchmark::State& state) {
  perCall(state, "the host's search failed", controllerName,
          [](Editor& e, const std::string& n) { return hostSearches(e, n, true); });
}

void BM_HostSearchesOfACompletion(benchmark::State& state) {
  perCall(state, "the host's search failed", controllerName,
          [](Editor& e, const std::string& n) { return hostSearches(e, n, false); });
}

// By size, so that each project is built once.
void registerBenchmarks() {
  for (int count : {kSmall, kLarge}) {
    benchmark::RegisterBenchmark("BM_CheckScopedName", BM_CheckScopedName)->Arg(count)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_CompleteMembers", BM_CompleteMembers)->Arg(count)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_HostSearchesOfACheck", BM_HostSearchesOfACheck)
        ->Arg(count)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_HostSearchesOfACompletion", BM_HostSearchesOfACompletion)
        ->Arg(count)
        ->Unit(benchmark::kMicrosecond);
  }
}

std::string runName(const char* bench, int count) { return std::string(bench) + "/" + std::to_string(count); }

// The calls less the simulated host's searches by name, per size, and the ratio of 1,000 to 10.
void printWithoutHostSearches(const bench_pairs::MedianReporter& medians) {
  struct Row {
    const char* what;
    const char* call;
    const char* searches;
  };
  const Row rows[] = {{"scoped-name check", "BM_CheckScopedName", "BM_HostSearchesOfACheck"},
                      {"member completion", "BM_CompleteMembers", "BM_HostSearchesOfACompletion"}};
  std::printf("\nless the simulated host's searches by name (us per call)       10     1000    ratio\n");
  for (const Row& row : rows) {
    const double small = medians.median(runName(row.call, kSmall)) - medians.median(runName(row.searches, kSmall));
    const double large = medians.median(runName(row.call, kLarge)) - medians.median(runName(row.searches, kLarge));
    if (small <= 0 || large <= 0) continue;
    std::printf("%-58s %8.1f %8.1f %8.2f\n", row.what, small / 1e3, large / 1e3, large / small);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  registerBenchmarks();
  const std::vector<bench_pairs::Pair> pairs = {
      {"scoped-name check per call: 1,000 vs 10 instances", runName("BM_CheckScopedName", kLarge),
       runName("BM_CheckScopedName", kSmall), kGrowthGoal},
      {"member completion per call: 1,000 vs 10 instances", runName("BM_CompleteMembers", kLarge),
       runName("BM_CompleteMembers", kSmall), kGrowthGoal},
  };
  const int result = bench_pairs::runAndCompare(argc, argv, pairs, printWithoutHostSearches);
  // Everything of the component is let go while it still runs: at exit its statics may be gone.
  if (current()) current()->release();
  current().reset();
  host().removeFolder();
  // As in the symbol-facade benchmark: the component and this process each hold a copy of the
  // system, whose trace clients would free the trace library twice at exit.
  std::fflush(nullptr);
  std::_Exit(result);
}
