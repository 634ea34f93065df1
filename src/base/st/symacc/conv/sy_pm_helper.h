// Project-manager helpers of the object-name parser: the listing of the objects below a parent
// object (its sub-objects and the destinations of its mapping links, recursively on request)
// and the search for a technology object by name below a device.
//
// Results: 0; a host's result word, or 0xFFFF for a failed call without one or a missing
// project interface (IMC_ProjectNavigate, IMC_Link, IMC_InstallNavigate).
//
// Thread rules: no state; runs on the caller's thread with the host interfaces it is given.
#pragma once

#include <vector>

#include "base/str/string.h"
#include "hostif/project_services.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

using PmObjectList = std::vector<GUID>;

// The link type of a mapping link.
inline constexpr DWORD kPmMappingLink = 1;
// The type class of a technology-object type.
inline constexpr LONG kPmTObjectTypeClass = 1;

// Fills `children` with the objects below `parentID`, each once: the sub-objects, then the
// mapping-link destinations, and when `recursive`, after each of them the objects below it
// (depth first). An object met again on the way (a cycle of relations) is not walked twice.
// On failure the list keeps what was appended before.
DWORD getAllChildObjects(IMC_ProjectNavigate* navigation, const GUID& parentID, PmObjectList& children,
                         bool recursive);

// True when a technology object (or sub-object) of a technology-object type below the device
// bears `name` (ASCII letter case ignored); its ID in `objectID`. `result`: 0, or the code of
// the failed step (then false).
bool isLocalTObjectOrSubObject(IUnknown* project, const GUID& deviceID, const String& name, GUID& objectID,
                               DWORD& result);
