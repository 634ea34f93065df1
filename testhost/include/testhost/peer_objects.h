// Objects of the project as the extended checks meet them: CHostPeerObject is an object with an
// identity, connectors, a parent, a configuration and (for a device object) a physical device;
// CHostObjectAccessor opens such objects by id; CHostPhysicalDevice lists the I/O areas a test sets
// per area type. Each records what it is asked; tests assert on the record.
//
// Texts and arrays handed out are task memory. Null out-pointers give E_POINTER. Host result codes:
// kUnknownObject (0x0D) for an id the accessor does not know.
//
// Threads: of the multithreaded model; set up before handing out, read records afterwards.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostif/config.h"
#include "hostif/connect.h"
#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/parent.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"
#include "platform/variant.h"

namespace testhost {

// An I/O area of a physical device.
inline ESIOAddrInfo ioArea(WORD firstAddress, WORD length, DWORD direction) {
  ESIOAddrInfo area{};
  area.firstAddress = firstAddress;
  area.length = length;
  area.direction = direction;
  return area;
}

class CHostPhysicalDevice : public CComObjectRootEx<CComMultiThreadModel>, public IMC_PhysicalDeviceDetails {
 public:
  BEGIN_COM_MAP(CHostPhysicalDevice)
  COM_INTERFACE_ENTRY(IMC_PhysicalDeviceDetails)
  END_COM_MAP()

  // The areas of one host area type (0..5); a type without areas answers an empty list.
  void setIOAreas(DWORD hostAreaType, std::vector<ESIOAddrInfo> areas);
  // What GetIOAddrInfo answers instead of the areas (default S_OK, 0).
  void setResult(HRESULT hr, DWORD ret);
  // The host area types asked, in order.
  std::vector<DWORD> areaTypesAsked() const;

  STDMETHOD(GetIOAddrInfo)
  (DWORD dwAreaType, WORD* pwCount, ESIOAddrInfo** ppAreas, DWORD* pdwDetail, DWORD* pdwRet) override;

 private:
  mutable std::mutex m_mutex;
  std::map<DWORD, std::vector<ESIOAddrInfo>> m_areas;
  HRESULT m_hr = S_OK;
  DWORD m_ret = 0;
  std::vector<DWORD> m_asked;
};

// One connection a peer completed through connectInternal.
struct PeerConnection {
  USHORT ownConnector = 0;
  DWORD linkId = 0;
  ESConID other{};
};

class CHostPeerObject : public CComObjectRootEx<CComMultiThreadModel>,
                        public IMC_Ident,
                        public IMC_ConnectorNav,
                        public IMC_InternalConnect,
                        public IMC_ParentInfo,
                        public IMC_DevNavigate,
                        public IMC_Configuration,
                        public IMC_Config {
 public:
  BEGIN_COM_MAP(CHostPeerObject)
  COM_INTERFACE_ENTRY(IMC_Ident)
  COM_INTERFACE_ENTRY(IMC_ConnectorNav)
  COM_INTERFACE_ENTRY(IMC_InternalConnect)
  COM_INTERFACE_ENTRY(IMC_ParentInfo)
  COM_INTERFACE_ENTRY(IMC_DevNavigate)
  COM_INTERFACE_ENTRY(IMC_Configuration)
  COM_INTERFACE_ENTRY(IMC_Config)
  END_COM_MAP()

  void setIdentity(const GUID& id, std::string name, std::string typeName);
  // getTypeName answers this HRESULT (default S_OK).
  void setTypeNameResult(HRESULT hr);
  // An own connector; `targets` are the connectors at the other end of its connections.
  void addConnector(USHORT connectorId, std::vector<ESConID> targets = {});
  // The properties getConnectorPropsByID answers for an own connector (version 1.0, no
  // exclusive group); a connector without them answers kUnknownObject.
  void setConnectorProps(USHORT connectorId, const std::string& name, const GUID& interfaceGuid, bool incoming,
                         bool outgoing, bool remote, bool multipoint);
  // The project whose links connectInternal follows to the object at the other end (null:
  // connectInternal answers kUnknownObject).
  void setLinkService(IUnknown* project);
  // connectInternal refuses with this result word (default 0: it completes the connection).
  void setConnectResult(DWORD ret);
  // The connections completed through connectInternal, in order.
  std::vector<PeerConnection> connections() const;
  // getConnectorIDList answers with this (default S_OK, 0) instead of the list.
  void setConnectorListResult(HRESULT hr, DWORD ret);
  void setParent(const GUID& parentId);
  // A device object's physical device (null: none).
  void setPhysicalDevice(IUnknown* device);
  void setActiveConfiguration(DWORD configuration);
  // A device object's technology objects, as getTObjectIDList lists them, in this order.
  void setTObjects(std::vector<GUID> ids);
  // The offline value of a variable; variables not set answer VT_EMPTY.
  void setValue(const std::string& name, const VARIANT& value);
  // Accesses asked of getCfgActValByName, in order.
  std::vector<DWORD> valueAccesses() const;
  void FinalRelease();

  // IMC_Ident
  STDMETHOD(getName)(LPSTR* pszName) override;
  STDMETHOD(getID)(GUID* pObjId) override;
  STDMETHOD(getTypeName)(LPSTR* pszName) override;
  STDMETHOD(getTypeId)(GUID* pTypeId) override;
  // IMC_ConnectorNav
  STDMETHOD(getConnectorCount)(DWORD* pdwCount, DWORD* pdwRet) override;
  STDMETHOD(getConnectorIDList)
  (DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) override;
  STDMETHOD(getConnectorPropsByID)
  (ESConID id, ESConProps* pProps, DWORD* pdwRet) override;
  STDMETHOD(getConnectorPropsList)
  (DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) override;
  STDMETHOD(getTargetConnectorIDList)
  (ESConID id, DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) override;
  // IMC_InternalConnect: the other end is read from the link (getLinkData of the project set by
  // setLinkService); a token other than ESProtectObject is E_ACCESSDENIED. The new target
  // joins the connector's list. checkConnections: E_NOTIMPL.
  STDMETHOD(connectInternal)(ESConID own, DWORD linkID, USHORT otherConnectorId, DWORD dwProtect,
                             DWORD* pdwRet) override;
  STDMETHOD(checkConnections)(DWORD, IMC_PmObjectAccessor*, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  // IMC_ParentInfo
  STDMETHOD(getParent)(GUID* pParentID, BOOL* pbHasParent) override;
  // IMC_DevNavigate
  STDMETHOD(getPhysicalDevice)(IUnknown** ppDevice, DWORD* pdwRet) override;
  // A peer lists the technology objects given by setTObjects (none by default), no packages
  // and has no processing unit (kUnknownObject).
  STDMETHOD(getTObjectIDList)(DWORD* pCount, GUID** ppIds) override;
  STDMETHOD(getProcessingUnit)(GUID* pPuID, DWORD* pdwRet) override;
  STDMETHOD(getPackageList)(DWORD* pCount, QVX_DevPackage** ppPackages, DWORD* pdwRet) override;
  // IMC_Configuration
  STDMETHOD(getCfgActConfiguration)
  (ConfigurationDsc* pDsc, DWORD* pdwRet) override;
  STDMETHOD(setCfgActConfiguration)(DWORD, DWORD*) override { return E_NOTIMPL; }
  // IMC_Config: offline values by name; everything else E_NOTIMPL.
  STDMETHOD(getCfgActValByName)
  (const char* name, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) override;
  STDMETHOD(activateCfgTransactionBuffer)
  (IMC_ProcessProgress*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(clearCfgTransactionBuffer)
  (IMC_ProcessProgress*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(checkCfgByHdl)
  (CfgHdl, DWORD, IMC_ErrorDisplay*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(checkCfgByName)
  (const char*, DWORD, IMC_ErrorDisplay*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgGlobalSymbHdl)(BYTE, DWORD*, CfgHdl**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgSubSymbHdlByHdl)
  (CfgHdl, BYTE, DWORD*, CfgHdl**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgSubSymbHdlByName)
  (const char*, BYTE, DWORD*, CfgHdl**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgHdlByName)
  (DWORD, const char**, DWORD*, CfgHdl**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getAvailableLongDscMasks)(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgDscByHdl)
  (DWORD, DWORD, const CfgHdl*, DWORD*, ESSymDsc**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgDscByName)
  (DWORD, DWORD, const char**, DWORD*, ESSymDsc**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(setCfgActValByName)
  (const char*, DWORD, VARIANT, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgActValByNameList)
  (DWORD, const char**, DWORD, VARIANT*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(setCfgActValByNameList)
  (DWORD, const char**, DWORD, VARIANT, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgActValByHdl)(CfgHdl, DWORD, VARIANT*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(setCfgActValByHdl)(CfgHdl, DWORD, VARIANT, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgActValByHdlList)
  (DWORD, const CfgHdl*, DWORD, VARIANT*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(setCfgActValByHdlList)
  (DWORD, const CfgHdl*, DWORD, VARIANT, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(writeCfgAsynchByName)
  (DWORD, const char**, DWORD, VARIANT, IUnknown*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(writeCfgAsynchByHdl)
  (DWORD, const CfgHdl*, DWORD, VARIANT, IUnknown*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(readCfgAsynchByName)
  (DWORD, const char**, DWORD, DWORD, IUnknown*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(readCfgAsynchByHdl)
  (DWORD, const CfgHdl*, DWORD, DWORD, IUnknown*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(cancelCfgAsynchService)(DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgArrayBoundsByHdl)(CfgHdl, LONG*, LONG*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgArrayBoundsByName)
  (const char*, LONG*, LONG*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgEnumEntryListByHdl)
  (CfgHdl, DWORD*, CfgEnumEntry**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgEnumEntryListByName)
  (const char*, DWORD*, CfgEnumEntry**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgBubAdrByName)
  (const char*, DWORD, DWORD, BYTE*, DWORD*, DWORD**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgBubAdrByHdl)
  (CfgHdl, DWORD, DWORD, BYTE*, DWORD*, DWORD**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgIDByName)(const char*, DWORD*, DWORD*) override { return E_NOTIMPL; }

 private:
  mutable std::mutex m_mutex;
  GUID m_id{};
  std::string m_name;
  std::string m_typeName;
  HRESULT m_typeNameResult = S_OK;
  std::map<USHORT, std::vector<ESConID>> m_connectors;
  std::map<USHORT, ESConProps> m_props;  // names null: setConnectorProps keeps them in m_propNames
  std::map<USHORT, std::string> m_propNames;
  CComPtr<IUnknown> m_linkService;
  DWORD m_connectResult = 0;
  std::vector<PeerConnection> m_connections;
  HRESULT m_connectorListHr = S_OK;
  DWORD m_connectorListRet = 0;
  bool m_hasParent = false;
  std::vector<GUID> m_tobjects;  // guarded
  GUID m_parent{};
  CComPtr<IUnknown> m_device;
  DWORD m_configuration = 0;
  std::map<std::string, VARIANT> m_values;
  std::vector<DWORD> m_valueAccesses;
};

class CHostObjectAccessor : public CComObjectRootEx<CComMultiThreadModel>, public IMC_PmObjectAccessor {
 public:
  BEGIN_COM_MAP(CHostObjectAccessor)
  COM_INTERFACE_ENTRY(IMC_PmObjectAccessor)
  END_COM_MAP()

  static constexpr DWORD kUnknownObject = 0x0D;

  void addObject(const GUID& id, IMC_Ident* object);
  // Forgets the object (its reference too), as the host's accessor does for an object it closed:
  // it is then unknown.
  void removeObject(const GUID& id);
  // Ids asked, in order, and the access mode of each.
  std::vector<GUID> idsAsked() const;
  std::vector<DWORD> modesAsked() const;
  void FinalRelease();

  STDMETHOD(getObjectByIDAndAccessMode)
  (GUID objID, DWORD dwAccessMode, IMC_Ident** ppIdent, DWORD* pdwRet) override;

 private:
  mutable std::mutex m_mutex;
  std::map<GUID, CComPtr<IMC_Ident>> m_objects;
  std::vector<GUID> m_ids;
  std::vector<DWORD> m_modes;
};

}  // namespace testhost
