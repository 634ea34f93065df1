// The host's way from an object to the I/O areas of the device it runs on: the project's object
// accessor (IMC_PmObjectAccessor) opens an object by id, a device object's IMC_DevNavigate hands
// out its physical device, its technology objects, its processing unit and its installed
// packages, a processing unit's IMC_ProgContNav finds its programs by name, and the physical
// device's IMC_PhysicalDeviceDetails lists the I/O areas of one area type. Only the methods the system calls are declared; their positions among the
// host's other methods are not known to us, so each interface starts with them.
//
// Arrays and texts handed out are in task memory (CoTaskMemFree); *pdwRet is the host's result code
// (0 success). Called on the thread that holds the interface.
#pragma once

#include "hostif/ident.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// Access mode of getObjectByIDAndAccessMode that the checks use.
inline constexpr DWORD AccessAsync = 0;

struct DECLSPEC_NOVTABLE IMC_PmObjectAccessor : IUnknown {
  // The identity of the object with the id (a new reference), opened in the access mode.
  STDMETHOD(getObjectByIDAndAccessMode)
  (GUID objID, DWORD dwAccessMode, IMC_Ident** ppIdent, DWORD* pdwRet) PURE;

 protected:
  ~IMC_PmObjectAccessor() = default;
};
QVX_DECLARE_UUID(IMC_PmObjectAccessor, "A26A53F0-42EC-11D5-AE48-0040C7998E91");
// A worker job's checks reach the caller's accessor through this proxy of the host's apartment.
class CPmObjectAccessorProxy final : public platform::ApartmentProxy<IMC_PmObjectAccessor> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getObjectByIDAndAccessMode)(GUID objID, DWORD dwAccessMode, IMC_Ident** ppIdent, DWORD* pdwRet) override {
    return call(&IMC_PmObjectAccessor::getObjectByIDAndAccessMode, objID, dwAccessMode, ppIdent, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_PmObjectAccessor, CPmObjectAccessorProxy);

// One package installed on a device (40 bytes): the package's type and its name (task memory);
// the rest of the host's record is not read here.
struct QVX_DevPackage {
  GUID typeID;
  LPSTR name;
  BYTE reserved[16];
};
static_assert(sizeof(QVX_DevPackage) == 40);

struct DECLSPEC_NOVTABLE IMC_DevNavigate : IUnknown {
  // The physical device of a device object (a new reference; null without one).
  STDMETHOD(getPhysicalDevice)(IUnknown** ppDevice, DWORD* pdwRet) PURE;
  // The technology objects of the device, in the device's order (task memory).
  STDMETHOD(getTObjectIDList)(DWORD* pCount, GUID** ppIds) PURE;
  // The device's processing unit, the object that holds its programs.
  STDMETHOD(getProcessingUnit)(GUID* pPuID, DWORD* pdwRet) PURE;
  // The packages installed on the device, in the device's order (the array and each name in
  // task memory).
  STDMETHOD(getPackageList)(DWORD* pCount, QVX_DevPackage** ppPackages, DWORD* pdwRet) PURE;

 protected:
  ~IMC_DevNavigate() = default;
};
QVX_DECLARE_UUID(IMC_DevNavigate, "8B599A9C-177D-4009-99BB-F40B3D5A0304");

// The programs of a processing unit (or of a device that holds them itself).
struct DECLSPEC_NOVTABLE IMC_ProgContNav : IUnknown {
  // The program of that name (the host's matching of names).
  STDMETHOD(findProgramByName)(LPCSTR name, GUID* pProgramID, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ProgContNav() = default;
};
QVX_DECLARE_UUID(IMC_ProgContNav, "8EEAF8A0-66E3-11D5-AE58-0040C7998E91");

// Direction of an I/O area.
inline constexpr DWORD kIOAreaDirection0 = 0;
inline constexpr DWORD kIOAreaDirection1 = 1;

// One I/O area of a device (32 bytes): first address, length in bytes, direction; the other bytes
// are the host's and not read here.
struct ESIOAddrInfo {
  WORD firstAddress;
  WORD length;
  DWORD reserved1;
  DWORD direction;
  BYTE reserved2[20];
};
static_assert(sizeof(ESIOAddrInfo) == 32);

struct DECLSPEC_NOVTABLE IMC_PhysicalDeviceDetails : IUnknown {
  // The areas of one area type (the host's numbering 0..5). pdwDetail is a further output the
  // system does not read.
  STDMETHOD(GetIOAddrInfo)
  (DWORD dwAreaType, WORD* pwCount, ESIOAddrInfo** ppAreas, DWORD* pdwDetail, DWORD* pdwRet) PURE;

 protected:
  ~IMC_PhysicalDeviceDetails() = default;
};
QVX_DECLARE_UUID(IMC_PhysicalDeviceDetails, "01953937-C585-4F67-8C46-51FD071D2112");
