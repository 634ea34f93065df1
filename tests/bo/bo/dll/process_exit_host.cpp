// A host that ends its process while it holds an instance whose cyclic reads run: no cancel, no
// shut-down, the device still cycling. It ends from the main thread with exit(0), as returning
// from main does, holding everything it set up. Its CTest entry passes when the process ends
// with status 0 and no sanitizer report: the platform stops the component's threads before any
// static object of the component (its trace client among them) is destroyed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hostif/symbol_access.h"
#include "online_symbol.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "testhost/device.h"
#include "testhost/read_var_callback.h"
#include "test_support/variants.h"

namespace process_exit {

constexpr DWORD kPeriod = 100;
using online_symbol::kDirty;
using online_symbol::kOnline;
using test_support::bitsOf;
constexpr DWORD kWaitMs = 20000;
constexpr int kReads = 4;
// Reports each read has delivered before the host returns from main.
constexpr size_t kReportsBeforeExit = 3 * kReads;
constexpr const char* kVariable = "setpoint";

// Runs the device's cycles without end, a new value in each: the component's threads are busy
// reporting when the process exits.
struct CycleRunner {
  testhost::CHostDevice* device = nullptr;
  testhost::DeviceVar var{};

  static unsigned run(void* arg) {
    auto& self = *static_cast<CycleRunner*>(arg);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    UniqueHandle never{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    for (double value = 0;; value += 1) {
      self.device->setVariable(self.var, bitsOf(value));
      self.device->runCycle();
      WaitForSingleObject(never.get(), kPeriod);  // the device's cycle time
    }
  }
};

// What the host still holds when the process ends: never released.
struct Held {
  CComPtr<IMC_Ident> instance;
  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CHostProject> project;
  CComPtr<IUnknown> type;
  CComPtr<testhost::CRecordingReadVarCallback> reader;
  CycleRunner cycles;
};
Held* g_held = nullptr;

using ProcessExit = online_symbol::OnlineSymbol<IMC_Symbol>;

TEST_P(ProcessExit, TheHostReturnsFromMainWhileCyclicReadsRun) {
  g_held = new Held{ident, device, project, type, testhost::make<testhost::CRecordingReadVarCallback>(), {}};
  ASSERT_EQ(g_held->reader->makeFreeThreaded(), S_OK);
  CComPtr<IGlobalInterfaceTable> table;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                             reinterpret_cast<void**>(&table)),
            S_OK);
  DWORD client = 0;
  ASSERT_EQ(table->RegisterInterfaceInGlobal(g_held->reader->GetUnknown(), uuidof<IReadVarAsyncCallback>(), &client),
            S_OK);
  for (int i = 0; i < kReads; ++i) {
    LPCSTR name = kVariable;
    DWORD job = 0, ret = kDirty;
    ASSERT_EQ(symbol->readAsynchByName(1, &name, kOnline, kPeriod, client, &job, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  g_held->cycles.device = device;
  g_held->cycles.var = deviceVar(kVariable);
  const auto cycling = _beginthreadex(nullptr, 0, &CycleRunner::run, &g_held->cycles, 0, nullptr);
  ASSERT_NE(cycling, 0u);
  CloseHandle(reinterpret_cast<HANDLE>(cycling));
  // The reads report (their threads reach the device through this apartment meanwhile).
  ASSERT_TRUE(g_held->reader->waitForCallsDispatching(kReportsBeforeExit, kWaitMs));
  std::exit(0);  // the host's end, everything still held and running
}

INSTANTIATE_TEST_SUITE_P(Versions, ProcessExit, ::testing::Values(loaded_component::kComponentVersions[3]),
                         loaded_component::versionName);

}  // namespace process_exit
