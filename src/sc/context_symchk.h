// CContextSymChk: the symbol checker's own host context. The checker and the objects serving
// it never hold the instance's host context directly: they query this object, which answers
// IMC_Context and ten further host interfaces and passes every call on to the same interface
// of the instance's host context (CIfDelegator). The accessor attaches it when it makes a
// checker and detaches it at the instance's shut-down; detached, every passed-on call answers
// E_FAIL, so a checker the host still holds can no longer reach the project. It always
// answers QueryInterface for all eleven interfaces, attached or not.
//
// Threads: single-threaded model, the host's thread.
#pragma once

#include "co/com/co_if_delegator.h"
#include "co/settings/ctordtor_tracer.h"
#include "hostif/context.h"
#include "hostif/host_objects.h"
#include "hostif/installation.h"
#include "hostif/notify_subscribe.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

class CContextSymChk : public CComObjectRootEx<CComSingleThreadModel>,
                       public IMC_Context,
                       public CIfDelegator<IMC_PmCreateObjectAccessor>,
                       public CIfDelegator<IMC_ProjectNavigate>,
                       public CIfDelegator<IMC_Notify>,
                       public CIfDelegator<IMC_NotifySubscribe>,
                       public CIfDelegator<IMC_Link>,
                       public CIfDelegator<IMC_InstallNavigate>,
                       public CIfDelegator<IMC_InstallationDetails>,
                       public CIfDelegator<IMC_InternalInstallation>,
                       public CIfDelegator<IMC_InternalSignalSubscribe>,
                       public CIfDelegator<IMC_InternalSignal> {
 public:
  BEGIN_COM_MAP(CContextSymChk)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMC_PmCreateObjectAccessor)
    COM_INTERFACE_ENTRY(IMC_ProjectNavigate)
    COM_INTERFACE_ENTRY(IMC_Notify)
    COM_INTERFACE_ENTRY(IMC_NotifySubscribe)
    COM_INTERFACE_ENTRY(IMC_Link)
    COM_INTERFACE_ENTRY(IMC_InstallNavigate)
    COM_INTERFACE_ENTRY(IMC_InstallationDetails)
    COM_INTERFACE_ENTRY(IMC_InternalInstallation)
    COM_INTERFACE_ENTRY(IMC_InternalSignalSubscribe)
    COM_INTERFACE_ENTRY(IMC_InternalSignal)
  END_COM_MAP()

  // Attaches to the host context (null: detaches): keeps it and takes each passed-on interface
  // from it; one the host context does not offer leaves that forwarder empty.
  void setContext(IMC_Context* pContext);

  // IMC_Context: the first three are not offered; the other two are passed on.
  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override;
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override;

 protected:
  CContextSymChk() : m_tracer("CContextSymChk") {}
  virtual ~CContextSymChk() = default;

 private:
  template <class I>
  void takeFrom(IMC_Context* pContext);

  CCoCtorDtorTracer m_tracer;
  CComPtr<IMC_Context> m_spIContext;
};
