// The host's project, simulated in memory: objects with names, classes, super objects, links,
// types, modification times and version entries, reached through the project services
// (IMC_ProjectNavigate, IMC_Link, IMC_InstallNavigate, IMC_PmObjectData,
// IMC_InternalPmObjectData) and the object context (IMC_Context), which hands out the zip
// component (IMC_QvxZip) and the PLC-tool API (IMC_TavioClassicInternals) - both the project
// object itself. Tests fill the project and configure answers; every call is recorded in
// arrival order with the thread it ran on.
//
// Conventions of the simulated project: a link's id is the Data1 of the object it starts
// from; a type id's Data1 is its type class; each object has at most one link (to
// `linkedParent`). Host result codes: kUnknownObject for an object not in the project,
// kUnknownLink for a link id that is not the object's, kNoComponent when components are
// switched off or the class is none of the two, kMissingStream for a null zip stream.
//
// Threads: of the multithreaded model; every method may be called from any thread. The
// object behaves as a host object of the host's thread: the system calls the project
// services on the thread that holds them, and only IMC_Context has an apartment proxy.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hostif/context.h"
#include "hostif/host_components.h"
#include "hostif/project_services.h"
#include "hostif/version_stamp.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

// One object of the project.
struct ProjectObject {
  std::string name;
  LONG objClass = 1;
  GUID super{};         // for class QVX_OBJCLASS_SUBOBJECT: the super object
  GUID linkedParent{};  // for other classes: the object its link leads to (null: no link)
  GUID type{};
  FILETIME modified{};
  std::vector<std::pair<std::string, QVX_VersionStamp>> versionEntries;
};

// One call as the project received it.
struct ProjectCall {
  std::string method;  // the interface method's name, e.g. "getObjectNameByID"
  GUID object{};       // the object asked about; null for calls about none
  DWORD threadId = 0;  // the thread the call ran on
};

// One call of the zip component.
struct ZipCall {
  BOOL compress = FALSE;
  bool hadSource = false;
  bool hadTarget = false;
  DWORD threadId = 0;
};

inline constexpr DWORD kUnknownObject = 0x0D;
inline constexpr DWORD kUnknownLink = 7;
inline constexpr DWORD kNoComponent = 0x1234;
inline constexpr DWORD kMissingStream = 3;

class CHostProject : public CComObjectRootEx<CComMultiThreadModel>,
                     public IMC_Context,
                     public IMC_ProjectNavigate,
                     public IMC_Link,
                     public IMC_InstallNavigate,
                     public IMC_PmObjectData,
                     public IMC_InternalPmObjectData,
                     public IMC_QvxZip,
                     public IMC_TavioClassicInternals {
 public:
  BEGIN_COM_MAP(CHostProject)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMC_ProjectNavigate)
    COM_INTERFACE_ENTRY(IMC_Link)
    COM_INTERFACE_ENTRY(IMC_InstallNavigate)
    COM_INTERFACE_ENTRY(IMC_PmObjectData)
    COM_INTERFACE_ENTRY(IMC_InternalPmObjectData)
    COM_INTERFACE_ENTRY(IMC_QvxZip)
    COM_INTERFACE_ENTRY(IMC_TavioClassicInternals)
  END_COM_MAP()

  // ---- contents ----
  // Adds or replaces an object.
  void setObject(const GUID& id, ProjectObject object);
  // Change one field of an existing object (nothing happens for an unknown one).
  void setLastModified(const GUID& id, FILETIME time);
  void setVersionEntries(const GUID& id, std::vector<std::pair<std::string, QVX_VersionStamp>> entries);

  // ---- answers ----
  // getInterfaceByCLSID hands out the components (default true); off, it gives kNoComponent.
  void setOfferComponents(bool offer);
  // The host result of getObjVersionEntry for a known object (default 0).
  void setEntryResult(DWORD result);
  // GetTimeStamp's time (seconds since 1970) and result (default 0 and 0).
  void setTimeStamp(LONG seconds, LONG result);
  // GetTimeStamp throws instead of answering (default false), as a broken component would.
  void setThrowInGetTimeStamp(bool throws);

  // ---- records ----
  std::vector<ProjectCall> calls() const;
  // Class ids asked of getInterfaceByCLSID, in order.
  std::vector<CLSID> requestedClasses() const;
  // Names asked of getObjVersionEntry, in order.
  std::vector<std::string> entriesRead() const;
  std::vector<ZipCall> zipCalls() const;

  // IMC_Context
  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override;
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override;
  // IMC_ProjectNavigate
  STDMETHOD(getObjectNameByID)(GUID objID, LPSTR* pszName, DWORD* pdwRet) override;
  STDMETHOD(getObjClass)(GUID objID, LONG* plClass, DWORD* pdwRet) override;
  STDMETHOD(getSuperObject)(GUID objID, GUID* pSuperID, DWORD* pdwRet) override;
  STDMETHOD(getTypeIDByObjectID)(GUID objID, GUID* pTypeID, DWORD* pdwRet) override;
  // IMC_Link: only the mask QVX_LINKMASK_SECOND is served (others: E_INVALIDARG).
  STDMETHOD(findLinks)(QVX_LinkData pattern, DWORD mask, DWORD* pCount, DWORD** ppIds) override;
  STDMETHOD(getLinkData)(GUID objID, DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) override;
  // IMC_InstallNavigate
  STDMETHOD(getTypeClass)(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) override;
  // IMC_PmObjectData
  STDMETHOD(getLastModifyTimeByID)(GUID objID, FILETIME* pTime, DWORD* pdwRet) override;
  // IMC_InternalPmObjectData: a protect token other than ESProtectObject is E_ACCESSDENIED.
  STDMETHOD(getObjVersionEntryList)(GUID objID, DWORD protect, DWORD* pCount, LPSTR** ppNames,
                                    DWORD* pdwRet) override;
  STDMETHOD(getObjVersionEntry)(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp, FILETIME* pTime,
                                DWORD* pdwRet) override;
  // IMC_QvxZip: records the call and leaves the streams as they are.
  STDMETHOD(compressOrUncompressStream)(IStream* pSource, IStream* pTarget, BOOL bCompress, DWORD* pdwRet) override;
  // IMC_TavioClassicInternals
  STDMETHOD(GetTimeStamp)(LONG f0, LONG f1, LONG f2, LONG f3, LONG f4, LONG f5, LONG* pTime, LONG* pResult) override;

 private:
  // Records the call; the caller holds m_mutex.
  void record(const char* method, const GUID& object);
  // The object, or null with *pdwRet = kUnknownObject; the caller holds m_mutex.
  const ProjectObject* find(const GUID& id, DWORD* pdwRet) const;

  mutable std::mutex m_mutex;
  std::map<GUID, ProjectObject> m_objects;  // guarded by m_mutex
  bool m_offerComponents = true;            // guarded
  DWORD m_entryResult = 0;                  // guarded
  LONG m_timeStamp = 0;                     // guarded
  LONG m_timeStampResult = 0;               // guarded
  bool m_throwInGetTimeStamp = false;       // guarded
  std::vector<ProjectCall> m_calls;         // guarded
  std::vector<CLSID> m_requestedClasses;    // guarded
  std::vector<std::string> m_entriesRead;   // guarded
  std::vector<ZipCall> m_zipCalls;          // guarded
};

}  // namespace testhost
