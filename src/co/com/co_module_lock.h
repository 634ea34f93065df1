// The module lock count of the library: CComModuleVirtLocking is the module class of the DLL
// (its entry code declares one and calls Init on it), and lockModule/unlockModule raise and
// lower the count of the module of the binary they are linked into. CoInit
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

// Lock and Unlock of this binary's module (the built-in one until its Init).
LONG lockModule();
LONG unlockModule();
