#include "co/com/co_module_lock.h"

LONG CComModuleVirtLocking::Lock() { return CComModule::Lock(); }
LONG CComModuleVirtLocking::Unlock() { return CComModule::Unlock(); }

LONG lockModule() { return _pAtlModule->Lock(); }
LONG unlockModule() { return _pAtlModule->Unlock(); }
