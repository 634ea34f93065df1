// The host's installed packages of technology-object types: which packages a device type can
// map (IMC_DeviceTypePackages, asked of a device type's identity), which device types a
// library is made for and which packages it may use on one (IMC_LibraryDevTypes, asked of a
// library object's identity), and what a package holds (IMC_PackageTOTypes and
// IMC_PackageTypeIDs, asked of a package type's identity). The host gives these interfaces no
// names known to us; the names are ours, the interface ids the host's. Only the methods the
// system calls are declared.
//
// Arrays and texts handed out are in task memory (CoTaskMemFree); *pdwRet is the host's result
// code (0 success). Called on the thread that holds the interface.
#pragma once

#include "hostif/version_stamp.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// One technology-object type of a package: its full name ("TO_Heater.3.1"; task memory), its
// runtime type identifier and a word not read here.
struct QVX_TOTypeRecord {
  LPSTR name;
  QVX_VersionStamp runtimeID;
  DWORD reserved;
};

struct DECLSPEC_NOVTABLE IMC_DeviceTypePackages : IUnknown {
  // The package types that can be mapped on the device type.
  STDMETHOD(getMappablePackages)(DWORD* pCount, GUID** ppPackageTypes) PURE;

 protected:
  ~IMC_DeviceTypePackages() = default;
};
QVX_DECLARE_UUID(IMC_DeviceTypePackages, "C8CFC5CC-97AC-11D5-BC71-000102AF7B23");

struct DECLSPEC_NOVTABLE IMC_LibraryDevTypes : IUnknown {
  // The device types the library is made for (may be none).
  STDMETHOD(getDeviceTypeList)(DWORD* pCount, GUID** ppDeviceTypes) PURE;
  // The package types the library may use on that device type.
  STDMETHOD(getPackageListForDevType)(GUID deviceType, DWORD* pCount, GUID** ppPackageTypes, DWORD* pdwRet) PURE;

 protected:
  ~IMC_LibraryDevTypes() = default;
};
QVX_DECLARE_UUID(IMC_LibraryDevTypes, "9F41D25C-5C2D-11D5-AE67-000102B575F9");

struct DECLSPEC_NOVTABLE IMC_PackageTOTypes : IUnknown {
  // The technology-object types of the package, in the package's order (the array and each
  // name in task memory).
  STDMETHOD(getTOTypeList)(DWORD* pCount, QVX_TOTypeRecord** ppTypes, DWORD* pdwRet) PURE;

 protected:
  ~IMC_PackageTOTypes() = default;
};
QVX_DECLARE_UUID(IMC_PackageTOTypes, "E195E236-5F81-492E-BA11-DC9F091ED40E");

struct DECLSPEC_NOVTABLE IMC_PackageTypeIDs : IUnknown {
  // The installed types the package holds (their names through IMC_InstallNavigate).
  STDMETHOD(getTypeIDList)(DWORD* pCount, GUID** ppTypeIDs, DWORD* pdwRet) PURE;

 protected:
  ~IMC_PackageTypeIDs() = default;
};
QVX_DECLARE_UUID(IMC_PackageTypeIDs, "C8985395-4F51-4D3C-BE4A-035184EDAB43");
