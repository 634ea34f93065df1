// The component's entry points: the loader's DllMain and the four exports of an in-process
// server, over the module object and the object map of the four type classes, and the count of
// the component's threads for a host's tests. While loaded, the callback threads of value jobs
// make their online back-ends with the instance's maker.
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "bo/bo/bo_module.h"
#include "bo/bo/clsids.h"
#include "bo/bo/to_instance.h"
#include "bo/bo/to_types.h"
#include "co/com/co_thread.h"
#include "co/trace/trace.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "platform/module.h"

namespace {

using InstanceClass = CTOInstance;

BEGIN_OBJECT_MAP(ObjectMap)
  OBJECT_ENTRY(CLSID_CTOHeatLoop_V2_1_Type, CTOHeatLoop_V2_1_Type<InstanceClass>)
  OBJECT_ENTRY(CLSID_CTOHeatLoop_V3_0_Type, CTOHeatLoop_V3_0_Type<InstanceClass>)
  OBJECT_ENTRY(CLSID_CTOHeatLoop_V3_1_Type, CTOHeatLoop_V3_1_Type<InstanceClass>)
  OBJECT_ENTRY(CLSID_CTOHeatLoop_V3_2_Type, CTOHeatLoop_V3_2_Type<InstanceClass>)
END_OBJECT_MAP()

}  // namespace

extern "C" {

// The result of the module's initialisation is not looked at: loading never fails here.
BOOL DllMain(HINSTANCE hInstance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    boModule().Init(ObjectMap, hInstance);
    setOnlVarServicesFactory(&createOnlVarServices);
  }
  if (reason == DLL_PROCESS_DETACH) {
    // Every thread of the component holds the module until it has left the component's code
    // (CCoThread starts them so), so the detach comes only once none runs; one still counted
    // would run on in unmapped code: the unload waits for it, however long.
    if (CCoThread::liveThreadCount() != 0) {
      TraceCtx ctx("bo_entry.cpp", "DllMain");
      traceAt(ctx, TRACE_ERROR, __LINE__, "%d thread(s) of the component still running at unload",
              static_cast<int>(CCoThread::liveThreadCount()));
      static_cast<void>(CCoThread::waitForLiveThreads(INFINITE));  // INFINITE always answers true
    }
    setOnlVarServicesFactory(nullptr);
    boModule().Term();
  }
  return TRUE;
}

// Not while a thread of the component runs, whether or not it holds an object.
HRESULT DllCanUnloadNow() { return CCoThread::liveThreadCount() != 0 ? S_FALSE : boModule().DllCanUnloadNow(); }

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return boModule().GetClassObject(rclsid, riid, ppv); }

// The component's threads still inside their procedure (the library's own count, which no host
// reaches otherwise: the component keeps its libraries private). For a host's tests; no host
// call needs it.
LONG QvxComponentThreadCount() { return CCoThread::liveThreadCount(); }

HRESULT DllRegisterServer() { return boModule().RegisterServer(FALSE); }

HRESULT DllUnregisterServer() { return boModule().UnregisterServer(FALSE); }

}  // extern "C"
