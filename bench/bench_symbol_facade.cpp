// A value by name through the instance's symbol interface, as a host reads it from the loaded
// component (version 3.2): the path of an array element of a system variable (the listed name
// with an index; the instance's symbols are elementary or arrays, so no member path exists),
// resolved to a handle (`getHdlByName`), then its stored value read by that handle
// (`getActValByHdl`, offline). The peer, the floor, reads the same variable straight from the
// variable container of an instance built in the process, as a VARIANT. Goals: the read by a
// handle the host holds at most 2.5x the floor, the whole road from the name at most 10x. The
// same read in projects of 1, 100 and 1,000 instances (the last one created is read) must cost
// the same per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "bench_host.h"
#include "bench_instructions.h"
#include "bench_pairs.h"
#include "gen/tem/tem_types.h"
#include "hostif/symbol_access.h"
#include "platform/taskmem.h"
#include "platform/variant.h"

namespace {

using bench_host::host;
using bench_host::query;

constexpr DWORD kAllSymbols = 0xFFFFFFFF;
constexpr DWORD kOffline = 0x2;  // value option: the stored values
constexpr DWORD kAddressMask = 0x00FFFFFF;  // the address without its segment byte
constexpr const char* kArray = "samples";
constexpr const char* kElement = "[2]";
constexpr int kOne = 1;
constexpr int kHundred = 100;
constexpr int kThousand = 1000;

// A task-memory handle list as getHdlByName hands it out.
struct HandleList {
  HandleList() = default;
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    for (DWORD i = 0; array != nullptr && i < count; ++i) VariantClear(&array[i]);
    CoTaskMemFree(array);
  }
  DWORD count = 0;
  VARIANT* array = nullptr;
};

// The host's step: name to handle, handle to stored value. False when a step fails.
bool resolveAndRead(IMC_Symbol* symbol, const char* name, VARIANT& value) {
  LPCSTR names[] = {name};
  HandleList handles;
  DWORD ret = 0;
  if (symbol->getHdlByName(1, names, &handles.count, &handles.array, &ret) != S_OK || ret != 0 ||
      handles.count != 1)
    return false;
  return symbol->getActValByHdl(handles.array[0], kOffline, &value, &ret) == S_OK && ret == 0;
}

// The listed name of the array variable with the element's index behind it.
std::string elementPath(IMC_Symbol* symbol) {
  DWORD count = 0, ret = 0;
  LPSTR* names = nullptr;
  std::string found;
  if (symbol->getGlobalSymbNames(kAllSymbols, &count, &names, &ret) != S_OK || ret != 0) return found;
  for (DWORD i = 0; i < count; ++i) {
    const std::string listed(names[i]);
    const size_t dot = listed.rfind('.');
    if (listed.compare(dot == std::string::npos ? 0 : dot + 1, std::string::npos, kArray) == 0)
      found = listed + kElement;
    CoTaskMemFree(names[i]);
  }
  CoTaskMemFree(names);
  return found;
}

// A project of `count` instances and the symbol interface of the last one.
struct Facade {
  bench_host::Project project;
  CComPtr<IMC_Symbol> symbol;
  std::string name;
  const char* failed = nullptr;  // the step that failed

  void make(int count) {
    if (!host().ok()) failed = "registering the component";
    else if (!project.create(count)) failed = "creating the instances";
    else if (!project.initialise()) failed = "initialising the instances";
    else if (!(symbol = query<IMC_Symbol>(project.instances.back()))) failed = "no symbol interface";
    else if ((name = elementPath(symbol)).empty()) failed = "the array variable is not listed";
  }
  void release() {
    symbol.Release();
    project.release();
  }
};

// One project at a time: a project of another size lets the one before go first, so the
// larger ones are not measured beside the smaller ones' instances.
std::unique_ptr<Facade>& current() {
  static std::unique_ptr<Facade> facade;
  return facade;
}

Facade& facade(int count) {
  static int made = 0;
  std::unique_ptr<Facade>& f = current();
  if (f && made == count) return *f;
  if (f) f->release();
  f = std::make_unique<Facade>();
  f->make(count);
  made = count;
  return *f;
}

// The generated instance data of version 3.2 with its variable container, made in this
// process from the build's type descriptions, with the configuration's initial values.
class ContainerSide : public IBOFrameInstOwner {
 public:
  ContainerSide() {
    const std::string dir = bench_host::HostProcess::libraryFolder() + "/V3.2/";
    type_ = createCTOTem_v3_2TypeBase({{kFileKeyDescription, String((dir + "j6bo0btx.qrd").c_str())},
                                       {kFileKeyResources, String((dir + "j6bo0baa.dll").c_str())}});
    if (type_) data_ = type_->createInstance();
    instance_ = dynamic_cast<BaseObjectInstance*>(data_.get());
    ok_ = instance_ != nullptr && instance_->init(this) == 0 && data_->loadData(DF_NO_STORAGE | 0x0FFFFFFF, 0, nullptr) == 0;
  }
  bool ok() const { return ok_; }

  // The variable's value at `address` as a VARIANT; false when the container has none.
  bool read(LONG address, VARIANT& value) {
    bool callerOwns = false;
    StConstantVal* current = instance_->getActVal(address, callerOwns);
    const StConstantValPtr owned(callerOwns ? current : nullptr);
    return current != nullptr && SyVariantConvert::constVal2Variant(value, false, current) == 0;
  }

  void getObjName(String& name) const override { name = "bench"; }
  IMC_Context* getFrameContext() const override { return nullptr; }
  DWORD onChangedVersion(DWORD, DWORD) override { return 0; }
  void notify(DWORD) override {}
  DWORD removeAllAsyncServices() override { return 0; }
  void onConfigurationChanged(ULONG, ULONG) override {}
  void onDynArrayChanged(LONG) override {}

 private:
  std::unique_ptr<BaseObjectType> type_;
  std::unique_ptr<CBOFrameBaseInst> data_;
  BaseObjectInstance* instance_ = nullptr;
  bool ok_ = false;
};

constexpr int kCountedCallsPerIteration = 64;

void BM_ResolveAndReadByHandle(benchmark::State& state) {
  Facade& f = facade(static_cast<int>(state.range(0)));
  if (f.failed != nullptr) {
    state.SkipWithError(f.failed);
    return;
  }
  // The project's first resolve fills its caches once; uncounted, so that a count over the few
  // iterations callgrind affords a large project is not that one call's.
  VARIANT first;
  VariantInit(&first);
  const bool warmed = resolveAndRead(f.symbol, f.name.c_str(), first);
  VariantClear(&first);
  if (!warmed) {
    state.SkipWithError("resolving or reading failed");
    return;
  }
  // Under callgrind an iteration takes long enough that the library runs one: the count is
  // then taken over a fixed number of calls per iteration instead of over one call.
  const int calls = bench_instructions::counting() ? kCountedCallsPerIteration : 1;
  bench_instructions::Part counted(0);
  for (auto _ : state) {
    for (int call = 0; call < calls; ++call) {
      VARIANT value;
      VariantInit(&value);
      if (!resolveAndRead(f.symbol, f.name.c_str(), value)) {
        state.SkipWithError("resolving or reading failed");
        return;
      }
      benchmark::DoNotOptimize(value);
      VariantClear(&value);
    }
  }
  counted.setOperations(static_cast<std::uint64_t>(state.iterations()) * static_cast<std::uint64_t>(calls));
  state.SetLabel(f.name);
}

void BM_ContainerRead(benchmark::State& state) {
  Facade& f = facade(kOne);
  if (f.failed != nullptr) {
    state.SkipWithError(f.failed);
    return;
  }
  // The element's address from the component, and the value both sides read (an LREAL),
  // compared once.
  CComPtr<IMC_InternalSymbol> internal = query<IMC_InternalSymbol>(f.project.instances.back());
  ESTisAddress address{};
  DWORD ret = 0;
  if (!internal || internal->getVarAddressByName(f.name.c_str(), &address, &ret) != S_OK || ret != 0) {
    state.SkipWithError("no address of the element");
    return;
  }
  const LONG at = static_cast<LONG>(address.address & kAddressMask);
  ContainerSide side;
  VARIANT ours, peer;
  VariantInit(&ours);
  VariantInit(&peer);
  const bool same = side.ok() && resolveAndRead(f.symbol, f.name.c_str(), ours) && side.read(at, peer) &&
                    ours.vt == VT_R8 && peer.vt == VT_R8 && ours.dblVal == peer.dblVal;
  VariantClear(&ours);
  VariantClear(&peer);
  if (!same) {
    state.SkipWithError("the container's value is not the facade's");
    return;
  }
  bench_instructions::Part counted(0);
  for (auto _ : state) {
    VARIANT value;
    VariantInit(&value);
    if (!side.read(at, value)) {
      state.SkipWithError("reading the container failed");
      return;
    }
    benchmark::DoNotOptimize(value);
    VariantClear(&value);
  }
  counted.setOperations(static_cast<std::uint64_t>(state.iterations()));
}

// What no work of the engine can take away: the two method frames of a round trip (the host's
// memory checker asked on entry and exit, outputs zeroed, the exception barrier), measured as
// two calls of a method whose work is a constant.
void BM_TwoFramesAlone(benchmark::State& state) {
  Facade& f = facade(kOne);
  if (f.failed != nullptr) {
    state.SkipWithError(f.failed);
    return;
  }
  bench_instructions::Part counted(0);
  for (auto _ : state) {
    DWORD masks = 0, ret = 0;
    if (f.symbol->getAvailableSymbDscMasks(&masks, &ret) != S_OK ||
        f.symbol->getAvailableSymbDscMasks(&masks, &ret) != S_OK) {
      state.SkipWithError("the masks were not answered");
      return;
    }
    benchmark::DoNotOptimize(masks);
  }
  counted.setOperations(static_cast<std::uint64_t>(state.iterations()));
}

// The read alone, by a handle the host resolved once and holds (`getActValByHdl`, offline).
void BM_ReadByHeldHandle(benchmark::State& state) {
  Facade& f = facade(kOne);
  if (f.failed != nullptr) {
    state.SkipWithError(f.failed);
    return;
  }
  LPCSTR names[] = {f.name.c_str()};
  HandleList handles;
  DWORD ret = 0;
  if (f.symbol->getHdlByName(1, names, &handles.count, &handles.array, &ret) != S_OK || ret != 0 ||
      handles.count != 1) {
    state.SkipWithError("no handle of the element");
    return;
  }
  bench_instructions::Part counted(0);
  for (auto _ : state) {
    VARIANT value;
    VariantInit(&value);
    if (f.symbol->getActValByHdl(handles.array[0], kOffline, &value, &ret) != S_OK || ret != 0) {
      state.SkipWithError("reading by the handle failed");
      return;
    }
    benchmark::DoNotOptimize(value);
    VariantClear(&value);
  }
  counted.setOperations(static_cast<std::uint64_t>(state.iterations()));
}

BENCHMARK(BM_ContainerRead);
BENCHMARK(BM_ReadByHeldHandle);
BENCHMARK(BM_TwoFramesAlone);
BENCHMARK(BM_ResolveAndReadByHandle)->Arg(kOne)->Arg(kHundred)->Arg(kThousand);

}  // namespace

int main(int argc, char** argv) {
  const int result = bench_pairs::runAndCompare(
      argc, argv,
      {{"held handle -> offline value / container", "BM_ReadByHeldHandle", "BM_ContainerRead", 2.5},
       {"element path -> handle -> offline value / container", "BM_ResolveAndReadByHandle/1", "BM_ContainerRead", 10.0},
       {"the same in 100 instances / in 1 instance", "BM_ResolveAndReadByHandle/100", "BM_ResolveAndReadByHandle/1",
        1.3},
       {"the same in 1,000 instances / in 1 instance", "BM_ResolveAndReadByHandle/1000", "BM_ResolveAndReadByHandle/1",
        1.3}},
      [](const bench_pairs::MedianReporter& medians) {
        const double frames = medians.median("BM_TwoFramesAlone");
        const double floor = medians.median("BM_ContainerRead");
        if (frames > 0 && floor > 0)
          std::printf("the two method frames alone (no engine work) / container: %.2f\n", frames / floor);
      });
  // Everything of the component is let go while it still runs: at exit its statics may be gone.
  if (current()) current()->release();
  current().reset();
  host().removeFolder();
  // The component and this process each hold a copy of the system; at exit their trace
  // clients free the trace library once too often between them (a crash in the later one), so
  // the process ends without running its statics' destructors.
  std::fflush(nullptr);
  std::_Exit(result);
}
