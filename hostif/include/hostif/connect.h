// The connector and connection interfaces of an instance: IMC_ConnectorNav lists the
// instance's connectors and what they are connected to, IMC_Connect checks, makes and removes
// connections, IMC_InternalConnect lets the object that started a connection complete it on
// this end and checks all connections. Methods keep the host's slot order; the last parameter
// is the framework result.
//
// Arrays out come from CoTaskMemAlloc and belong to the caller. Called on the thread that holds
// the interface.
#pragma once

#include "hostif/connector_props.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// One connector of one object: the object id and the connector id. It travels by value as 20
// bytes, the last two padding.
struct ESConID {
  GUID objectId;
  USHORT connectorId;
  USHORT padding;
};
static_assert(sizeof(ESConID) == 20);

// The host's accessor of the objects of a project, passed through to the connection check.
struct IMC_PmObjectAccessor;

struct DECLSPEC_NOVTABLE IMC_ConnectorNav : IUnknown {
  STDMETHOD(getConnectorCount)(DWORD* pdwCount, DWORD* pdwRet) PURE;
  // The instance's connectors, ascending by connector id.
  STDMETHOD(getConnectorIDList)(DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) PURE;
  // Fills the caller's record; a connector that is not the instance's leaves it unchanged.
  STDMETHOD(getConnectorPropsByID)(ESConID id, ESConProps* pProps, DWORD* pdwRet) PURE;
  STDMETHOD(getConnectorPropsList)(DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) PURE;
  // The connectors at the other end of the connections of one own connector.
  STDMETHOD(getTargetConnectorIDList)(ESConID id, DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ConnectorNav() = default;
};
QVX_DECLARE_UUID(IMC_ConnectorNav, "DFB268C8-B645-4F03-ABE1-560D1A3D8BA2");

struct DECLSPEC_NOVTABLE IMC_Connect : IUnknown {
  STDMETHOD(canConnect)(ESConID source, ESConID destination, DWORD* pdwRet) PURE;
  STDMETHOD(connect)(ESConID source, ESConID destination, DWORD* pdwRet) PURE;
  STDMETHOD(disconnect)(ESConID source, ESConID destination, DWORD* pdwRet) PURE;

 protected:
  ~IMC_Connect() = default;
};
QVX_DECLARE_UUID(IMC_Connect, "8E5048B3-E230-4396-82DD-31DEDD904174");

struct DECLSPEC_NOVTABLE IMC_InternalConnect : IUnknown {
  // Completes on this end a connection that the object at the other end of the link started.
  STDMETHOD(connectInternal)(ESConID own, DWORD linkID, USHORT otherConnectorId, DWORD dwProtect,
                             DWORD* pdwRet) PURE;
  // Checks all connections; messages and progress go to pCaller.
  STDMETHOD(checkConnections)(DWORD dwProtect, IMC_PmObjectAccessor* pAccessor, IUnknown* pCaller,
                              DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalConnect() = default;
};
QVX_DECLARE_UUID(IMC_InternalConnect, "079C322E-440E-4F5A-8623-C9947D27AA04");
class CInternalConnectProxy final : public platform::ApartmentProxy<IMC_InternalConnect> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(connectInternal)(ESConID own, DWORD linkID, USHORT otherConnectorId, DWORD dwProtect,
                             DWORD* pdwRet) override {
    return call(&IMC_InternalConnect::connectInternal, own, linkID, otherConnectorId, dwProtect, pdwRet);
  }
  STDMETHOD(checkConnections)(DWORD dwProtect, IMC_PmObjectAccessor* pAccessor, IUnknown* pCaller,
                              DWORD* pdwRet) override {
    return call(&IMC_InternalConnect::checkConnections, dwProtect, pAccessor, pCaller, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalConnect, CInternalConnectProxy);
