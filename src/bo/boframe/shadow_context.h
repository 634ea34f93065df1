// CShadowContextObject: the host context of a shadow object (a temporary copy of an instance
// that the host works on in place of its source). It wraps the source object's context: the
// project's reading services are passed on to the source context's interfaces, while the
// calls that would give the shadow a storage of its own, set project flags or change version
// entries are refused (E_NOTIMPL), so a shadow can never alter its source's project data.
// The shadow objects create one per shadow and init it right away.
//
// Threads: a multi-threaded object; init runs before it is handed out and nothing changes
// afterwards, so any thread may call it; each call runs on the caller's thread against the
// source context's interfaces.
#pragma once

#include "co/com/co_if_delegator.h"
#include "hostif/context.h"
#include "hostif/project_services.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

// getObjectStorage's result: a shadow has no storage (the bare not-supported code).
inline constexpr DWORD SHADOWCTX_RET_NO_STORAGE = 9;

// The shadow's IMC_PmObjectData: setting project flags and the other writing methods are refused.
class CShadowPmObjectData : public CIfDelegator<IMC_PmObjectData> {
 public:
  STDMETHOD(reserved1)(DWORD* pdwRet) override;
  STDMETHOD(reserved3)(DWORD* pdwRet) override;
  STDMETHOD(setFlagsByID)(GUID objID, DWORD group, DWORD mask, DWORD value, DWORD* pdwRet) override;
  STDMETHOD(reserved8)(DWORD* pdwRet) override;
  STDMETHOD(reserved11)(DWORD* pdwRet) override;
  STDMETHOD(reserved12)(DWORD* pdwRet) override;
  STDMETHOD(reserved13)(DWORD* pdwRet) override;
  STDMETHOD(setInstAddrByID)(GUID objID, DWORD addr, DWORD* pdwRet) override;
};

// The shadow's IMC_InternalPmObjectData: version entries can be read, not added, removed or set.
class CShadowInternalPmObjectData : public CIfDelegator<IMC_InternalPmObjectData> {
 public:
  STDMETHOD(addObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) override;
  STDMETHOD(removeObjVersionEntryList)(GUID objID, DWORD protect, LONG count, LPSTR* names, DWORD* pdwRet) override;
  STDMETHOD(setObjVersionEntryStamp)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp,
                                     DWORD* pdwRet) override;
  STDMETHOD(setObjVersionEntryTime)(GUID objID, DWORD protect, LPCSTR name, FILETIME time, DWORD* pdwRet) override;
  STDMETHOD(reserved9)(DWORD* pdwRet) override;
  STDMETHOD(setObjVersionEntryFlags)(GUID objID, DWORD protect, LPCSTR name, DWORD mask, DWORD value,
                                     DWORD* pdwRet) override;
  STDMETHOD(setObjOnlVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp, FILETIME time,
                                   DWORD* pdwRet) override;
};

class CShadowContextObject : public CComObjectRootEx<CComMultiThreadModel>,
                             public IMC_Context,
                             public CIfDelegator<IMC_Link>,
                             public CShadowInternalPmObjectData,
                             public CIfDelegator<IMC_ProjectNavigate>,
                             public CShadowPmObjectData,
                             public CIfDelegator<IMC_InstallNavigate>,
                             public CIfDelegator<IMC_InstallationDetails>,
                             public CIfDelegator<IMC_PePhysicalDeviceAccess> {
 public:
  BEGIN_COM_MAP(CShadowContextObject)
    COM_INTERFACE_ENTRY(IMC_Link)
    COM_INTERFACE_ENTRY(IMC_InternalPmObjectData)
    COM_INTERFACE_ENTRY(IMC_PmObjectData)
    COM_INTERFACE_ENTRY(IMC_ProjectNavigate)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMC_InstallNavigate)
    COM_INTERFACE_ENTRY(IMC_InstallationDetails)
    COM_INTERFACE_ENTRY(IMC_PePhysicalDeviceAccess)
  END_COM_MAP()

  // Keeps the source context and takes each forwarded interface from it; an interface it does
  // not offer leaves that forwarder empty (its calls answer E_FAIL).
  void init(IMC_Context* pSourceContext);

  // IMC_Context
  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override;
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override;

 protected:
  CShadowContextObject() = default;
  ~CShadowContextObject() = default;

 private:
  template <class I>
  void takeFromSource();

  CComPtr<IMC_Context> m_spISourceContext;
};
