// The framework's global tools, second half: host queries that many subsystems need - the
// hardware-configuration type name of a device, the last modification of an object
// (engineering object or PLC object), compression through the host's zip component, the OA
// applications in an object's version entries, and the expanded (path-qualified) name of an
// object in the project.
//
// Every host call runs in its own catch-all (a caught exception is reported and counts as
// E_FAIL); a failing HRESULT or nonzero host result is traced at level 4 as "error calling
// <call> hr = 0x%X (%s), ret=0x%X" and the function returns the host's result code, or
// 0xFFFF when the host gave none. Missing interfaces are traced and give 0xFFFF.
//
// Thread rules: stateless; call on the thread that holds the interfaces passed in.
#pragma once

#include <vector>

#include "base/str/string.h"
#include "co/tools/co_globtools.h"
#include "hostif/context.h"
#include "hostif/host_components.h"
#include "hostif/project_services.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"

// The device-independent hardware configuration.
inline constexpr GUID g_guidDeviceIndependent{0x0B77C3C0, 0x79ED, 0x11D5, {0xAE, 0x65, 0x00, 0x40, 0xC7, 0x99, 0x8E, 0x91}};

// "INDEPENDENT" for the device-independent type (without asking the host); else the
// "typeinfo"/"desc_a" attribute from the tool library; "" when there is none.
String getDeviceHwCfgTypeName(const GUID& deviceType);

// Kind 0 through getLastModifiedTime (the context as project object), kind 1 through
// getZ4TimeStampAsFileTime; true when that returns 0. False for other kinds.
bool getObjLastModifiedTime(IMC_Context* context, const ObjIdent& ident, FILETIME* out);
// IMC_PmObjectData::getLastModifyTimeByID of the project object.
DWORD getLastModifiedTime(IUnknown* project, const GUID& objID, FILETIME* out);
// The PLC-tool API's time stamp as FILETIME; 5 when the object has none (-1 from the API).
DWORD getZ4TimeStampAsFileTime(IMC_Context* context, const Z4OD& od, FILETIME* out);
// Packs or unpacks `source` into `target` with the host's zip component.
DWORD compressOrUncompressStream(IMC_Context* context, IStream* source, IStream* target, BOOL compress);
// The OA applications among the object's version entries, with their stamps. An entry name
// that does not decode stays in the list with its stamp and empty fields.
DWORD getOAAppList(const GUID& objID, IUnknown* project, std::vector<OAAppEntry>& out);

// The object's name preceded by the expanded name of its parent (the super object for
// sub-objects of class 6, else the object its first link leads to) and `separator`.
// Objects whose type class is in `stopClasses` (ended by QVX_TYPECLASS_END) do not appear
// themselves. "" when the object has no name; a cycle of parents also gives "" (traced).
String getExpandedObjName(IMC_ProjectNavigate* nav, const GUID& objID, const int* stopClasses, const char* separator);
