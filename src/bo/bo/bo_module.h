// The component's module: the lock count that DllCanUnloadNow reads, raised and lowered by
// every type object, every instance object and the class factories' LockServer, and the
// registration of the object map's classes. One static object per loaded component.
//
// Threads: Lock and Unlock are interlocked and may run on any thread; the module is
// initialised and terminated by the loader (DllMain) while no other thread uses it.
#pragma once

#include "co/com/co_module_lock.h"

// The component's one module object.
CComModuleVirtLocking& boModule();
