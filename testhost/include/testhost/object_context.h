// The host's context of one object of a simulated project (CHostProject::contextOf): its
// stored data (getObjectStorage), the project handle (getInterfaceByCLSID with
// CLSID_CQVXProjectHdl; other classes go to the project's components), and - by
// QueryInterface - the project services, the links it makes from its object
// (IMC_InternalLink), the project's notification recorder (IMC_Notify) and notification
// service (IMC_NotifySubscribe, IMC_InternalSignalSubscribe, IMC_InternalSignal), unless the
// context was made without them, the attributes of installed types and the installation's
// classes of tools (IMC_InternalInstallation of a project handle).
//
// Every context of an object shares the object's one storage; it can be open in one holder at
// a time, as a storage opened exclusively (result kNoStorage while another holds it).
//
// Threads: of the multithreaded model; every method may be called from any thread.
#pragma once

#include "hostif/context.h"
#include "hostif/host_objects.h"
#include "hostif/installation.h"
#include "hostif/notify_subscribe.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

class CHostProject;

class CObjectContext : public CComObjectRootEx<CComMultiThreadModel>, public IMC_Context, public IMC_InternalLink {
 public:
  BEGIN_COM_MAP(CObjectContext)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMC_InternalLink)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InternalInstallation>(), m_installation.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_ProjectNavigate>(), m_services)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_Link>(), m_services)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InstallNavigate>(), m_services)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InstallationDetails>(), m_services)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_PmObjectData>(), m_services)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InternalPmObjectData>(), m_services)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_PmCreateObjectAccessor>(), m_services)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_Notify>(), m_notify)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_NotifySubscribe>(), m_notifications)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InternalSignalSubscribe>(), m_notifications)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InternalSignal>(), m_notifications)
  END_COM_MAP()

  // Binds the context to the project's object; without offerNotify it answers neither
  // IMC_Notify nor the notification service's subscriptions and signals. Called once, before
  // the context is handed out.
  void init(CHostProject* project, const GUID& id, bool offerNotify);
  const GUID& objectId() const { return m_id; }

  // The object's storage (result 0), or none with result kNoStorage.
  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override;
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override;
  // IMC_InternalLink: links from the context's object (CHostProject::createLink, removeLink).
  STDMETHOD(internalCreateLink)(GUID destination, LONG sort, DWORD type, VARIANT data, DWORD* pLinkID,
                                DWORD* pdwRet) override;
  STDMETHOD(internalRemoveLink)(DWORD linkID, DWORD* pdwRet) override;

 private:
  CComPtr<CHostProject> m_project;  // set by init, constant afterwards
  IUnknown* m_services = nullptr;   // the project's identity, kept alive by m_project
  IUnknown* m_notify = nullptr;     // the same, or null without IMC_Notify
  IUnknown* m_notifications = nullptr;  // the project's notification service (kept by it), or null
  CComPtr<IUnknown> m_installation;  // a project handle, made by init
  GUID m_id{};
};

// The context as the project hands it out. Its QueryInterface refuses an interface that no row
// of the map names by an index of the rows' IIDs, and starts the walk for every other one at
// the first row that may name it, so it answers exactly what the map answers: the component
// asks its context for the memory checker, which this one does not offer, and for the
// project's object data hundreds of times per object it creates, and a host answers each in a
// few compares, not in a walk past all its rows.
class CIndexedObjectContext : public CObjectContext {
 public:
  HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject);
};

}  // namespace testhost
