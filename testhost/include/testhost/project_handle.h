// The project handle of a simulated project, as an object's context hands it out for
// CLSID_CQVXProjectHdl: its internal interface (IMC_InternalProjectHdl) gives the project-handle
// holder and creates host objects by class; the holder (IMC_ProjectHdlHolder, answered by the
// same object) leads back to the handle until the project is closed; the type-object cache
// (IMC_InternalInstallation::removeTypeObjectFromCache) records removals in the project; and
// IMC_InstallationDetails answers the project's attributes of installed types. The object
// contexts answer IMC_InternalInstallation through a handle of their own; getClsidByToolTypeID
// names the class of an installed tool (CHostProject::setToolClass; none: kNoTool).
//
// Results: createInterfaceByCLSID gives kNoComponent when the class cannot be created;
// removeTypeObjectFromCache answers E_ACCESSDENIED for a token other than ESProtectType (after
// recording the call). The reserved methods answer E_NOTIMPL.
//
// Threads: of the multithreaded model; every method may be called from any thread.
#pragma once

#include <atomic>

#include "hostif/host_objects.h"
#include "hostif/installation.h"
#include "hostif/project_services.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"
#include "testhost/project.h"

namespace testhost {

class CHostProject;

class CProjectHandle : public CComObjectRootEx<CComMultiThreadModel>,
                       public IMC_InternalProjectHdl,
                       public IMC_ProjectHdlHolder,
                       public IMC_InternalInstallation,
                       public IMC_InstallationDetails {
 public:
  BEGIN_COM_MAP(CProjectHandle)
    COM_INTERFACE_ENTRY(IMC_InternalProjectHdl)
    COM_INTERFACE_ENTRY(IMC_ProjectHdlHolder)
    COM_INTERFACE_ENTRY(IMC_InternalInstallation)
    COM_INTERFACE_ENTRY(IMC_InstallationDetails)
  END_COM_MAP()

  // Called once, before the handle is handed out.
  void init(CHostProject* project);
  // From now on the holder hands out no handle, as for a closed project.
  void closeProject() { m_closed.store(true); }

  // IMC_InternalProjectHdl
  STDMETHOD(reserved1)(DWORD* pdwRet) override;
  STDMETHOD(reserved2)(DWORD* pdwRet) override;
  STDMETHOD(getHolder)(IUnknown** ppHolder) override;
  STDMETHOD(createInterfaceByCLSID)(CLSID clsid, DWORD reserved, IUnknown** ppUnk, DWORD* pdwRet) override;
  // IMC_ProjectHdlHolder
  STDMETHOD(getProjectHdl)(IUnknown** ppHdl) override;
  // IMC_InternalInstallation
  STDMETHOD(reservedMethod1)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override;
  STDMETHOD(removeTypeObjectFromCache)(GUID typeID, DWORD protect, IUnknown* pTypeIdent, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override;
  STDMETHOD(getClsidByToolTypeID)(GUID toolTypeID, DWORD dwProtect, CLSID* pClsid, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod7)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod8)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod9)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod10)(DWORD* pdwRet) override;
  // IMC_InstallationDetails (its other methods E_NOTIMPL)
  STDMETHOD(getAttributeByTypeID)(GUID typeID, BSTR name, BSTR* pValue, DWORD* pdwRet) override;
#define QVX_HOST_RESERVED(name) STDMETHOD(name)(DWORD * pdwRet) override;
  QVX_HOST_DETAILS_RESERVED(QVX_HOST_RESERVED)
#undef QVX_HOST_RESERVED

 private:
  CComPtr<CHostProject> m_project;  // set by init, constant afterwards
  std::atomic<bool> m_closed{false};
};

}  // namespace testhost
