// The module lock count of the library: CComModuleVirtLocking is the module class of the DLL
// (its entry code declares one and calls Init on it), and lockModule/unlockModule raise and
// lower the count of whatever module is installed as the process-wide _pAtlModule. CoInit
// holds one lock while a thread's COM apartment exists, so the library is not unloaded
// (DllCanUnloadNow answers S_FALSE) while any of its threads still runs in COM.
//
// Threads: every operation may be called from any thread; the count changes atomically.
#pragma once

#include "platform/com_module.h"

class CComModuleVirtLocking : public CComModule {
 public:
  // Interlocked increment / decrement of the lock count; both return the new count.
  LONG Lock() override;
  LONG Unlock() override;
};

// Lock and Unlock of the installed module (_pAtlModule; never null on this platform).
LONG lockModule();
LONG unlockModule();
