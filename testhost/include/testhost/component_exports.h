// The host's calls of a loaded component's exports (DllRegisterServer, DllUnregisterServer,
// DllCanUnloadNow): each through a load of the host's own, released again after the call.
#pragma once

#include "platform/types.h"

namespace testhost {

// The export's answer; E_FAIL when the file does not load or has no such export.
HRESULT callComponentExport(const char* componentFile, const char* exportName);

}  // namespace testhost
