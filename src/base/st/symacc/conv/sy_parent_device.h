// The one place where the identifier decoders ask for the device that holds a project object.
// The decoders and the object-name parser call syGetParentDevice only; the device navigation
// of the connections answers it once it is wired in here.
//
// Result: 0 with the device's ID; otherwise a nonzero code (the device ID then null) that the
// callers pass on unchanged.
//
// Thread rules: no state; runs on the caller's thread.
#pragma once

#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

DWORD syGetParentDevice(const GUID& objectID, IUnknown* project, GUID& deviceID);
