/*
 * Forwards the module lock calls to CComModule and to the platform's module functions.
 */
#include "co/com/co_module_lock.h"

LONG CComModuleVirtLocking::Lock() { return CComModule::Lock(); }
LONG CComModuleVirtLocking::Unlock() { return CComModule::Unlock(); }

LONG lockModule() { return platform::comModuleLock(); }
LONG unlockModule() { return platform::comModuleUnlock(); }
