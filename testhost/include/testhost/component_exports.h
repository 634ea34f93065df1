// The host's calls of a loaded component's exports (DllRegisterServer, DllUnregisterServer,
// DllCanUnloadNow, and the count of the component's threads that its tests read): each through a
// load of the host's own, released again after the call.
#pragma once

#include "platform/types.h"

namespace testhost {

// The export's answer; E_FAIL when the file does not load or has no such export.
HRESULT callComponentExport(const char* componentFile, const char* exportName);

// The component's threads still running (its QvxComponentThreadCount): its own count, which the
// host's copy of the framework does not see. -1 when the file does not load or has no such export.
LONG componentThreadCount(const char* componentFile);

}  // namespace testhost
