// The host's side of packages and programs as the scoped-name parser meets them: an installed
// package type (its identity, its technology-object types with their runtime identifiers and
// the installed types it holds), a device type (the packages it can map), a library object (the
// device types it is made for and the packages it may use on each) and a processing unit (its
// programs by name). Tests register them with the project (setObjectInterface) under the ids
// the host would open them by. Every call is recorded as "<method>" or "<method> <name>".
//
// Threads: of the multithreaded model; set up before handing out, read records afterwards.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "hostif/packages.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

// Identity and call record shared by the objects below.
class CHostInstalledIdent : public IMC_Ident {
 public:
  static constexpr DWORD kUnknownName = 0x30;
  void setIdentity(const GUID& id, std::string name);
  std::vector<std::string> calls() const;

  STDMETHOD(getName)(LPSTR* pszName) override;
  STDMETHOD(getID)(GUID* pObjId) override;
  STDMETHOD(getTypeName)(LPSTR* pszName) override;
  STDMETHOD(getTypeId)(GUID* pTypeId) override;

 protected:
  ~CHostInstalledIdent() = default;
  void record(const std::string& call);
  mutable std::mutex m_mutex;
  GUID m_id{};
  std::string m_name;
  std::vector<std::string> m_calls;
};

class CHostPackageType : public CComObjectRootEx<CComMultiThreadModel>,
                         public CHostInstalledIdent,
                         public IMC_PackageTOTypes,
                         public IMC_PackageTypeIDs {
 public:
  BEGIN_COM_MAP(CHostPackageType)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_PackageTOTypes)
    COM_INTERFACE_ENTRY(IMC_PackageTypeIDs)
  END_COM_MAP()

  // A technology-object type of the package, listed in the order added.
  void addTOType(const std::string& name, const QVX_VersionStamp& runtimeID);
  // An installed type the package holds, listed in the order added.
  void addTypeID(const GUID& typeID);
  // getTOTypeList answers this result word while it is nonzero (default 0).
  void setTOTypeListResult(DWORD result);

  STDMETHOD(getTOTypeList)(DWORD* pCount, QVX_TOTypeRecord** ppTypes, DWORD* pdwRet) override;
  STDMETHOD(getTypeIDList)(DWORD* pCount, GUID** ppTypeIDs, DWORD* pdwRet) override;

 private:
  std::vector<std::pair<std::string, QVX_VersionStamp>> m_toTypes;
  std::vector<GUID> m_typeIDs;
  DWORD m_toTypeListResult = 0;
};

class CHostDeviceType : public CComObjectRootEx<CComMultiThreadModel>,
                        public CHostInstalledIdent,
                        public IMC_DeviceTypePackages {
 public:
  BEGIN_COM_MAP(CHostDeviceType)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_DeviceTypePackages)
  END_COM_MAP()

  void setPackages(std::vector<GUID> packageTypes);
  STDMETHOD(getMappablePackages)(DWORD* pCount, GUID** ppPackageTypes) override;

 private:
  std::vector<GUID> m_packages;
};

class CHostLibraryObject : public CComObjectRootEx<CComMultiThreadModel>,
                           public CHostInstalledIdent,
                           public IMC_LibraryDevTypes {
 public:
  BEGIN_COM_MAP(CHostLibraryObject)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_LibraryDevTypes)
  END_COM_MAP()

  static constexpr DWORD kUnknownDeviceType = 0x31;
  void setDeviceTypes(std::vector<GUID> deviceTypes);
  // The packages the library may use on a device type; other device types answer
  // kUnknownDeviceType.
  void setPackagesFor(const GUID& deviceType, std::vector<GUID> packageTypes);
  // The device types getPackageListForDevType was asked for, in order.
  std::vector<GUID> askedDeviceTypes() const;

  STDMETHOD(getDeviceTypeList)(DWORD* pCount, GUID** ppDeviceTypes) override;
  STDMETHOD(getPackageListForDevType)(GUID deviceType, DWORD* pCount, GUID** ppPackageTypes, DWORD* pdwRet) override;

 private:
  std::vector<GUID> m_deviceTypes;
  std::map<GUID, std::vector<GUID>> m_packages;
  std::vector<GUID> m_asked;
};

class CHostProgramContainer : public CComObjectRootEx<CComMultiThreadModel>,
                              public CHostInstalledIdent,
                              public IMC_ProgContNav {
 public:
  BEGIN_COM_MAP(CHostProgramContainer)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_ProgContNav)
  END_COM_MAP()

  static constexpr DWORD kUnknownProgram = 0x32;
  // A program of the unit; names are matched ignoring case, as the host matches them.
  void addProgram(const std::string& name, const GUID& programID);
  STDMETHOD(findProgramByName)(LPCSTR name, GUID* pProgramID, DWORD* pdwRet) override;

 private:
  std::vector<std::pair<std::string, GUID>> m_programs;
};

}  // namespace testhost
