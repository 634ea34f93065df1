// The type object's connector interface (IMC_ConnectorProps): which connectors the instances
// of a type have, before any instance exists. Methods keep the host's slot order; the last
// parameter is the framework result.
//
// Records and arrays out come from CoTaskMemAlloc; the caller frees each record's name, then
// the array. Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// One connector's properties as they cross the host interfaces. An in-memory record only (its
// name pointer is 64 bits wide here); truth words are 1 or 0, and any nonzero word read from
// the host counts as true.
struct ESConProps {
  char* name;  // zero-terminated, CoTaskMemAlloc; the receiver frees it
  USHORT id;
  USHORT padding;
  GUID interfaceGuid;
  DWORD incoming;
  DWORD outgoing;
  DWORD remote;
  DWORD multipoint;
  DWORD required;
  LONG exclusiveGroup;
  USHORT major;
  USHORT minor;
};

struct DECLSPEC_NOVTABLE IMC_ConnectorProps : IUnknown {
  STDMETHOD(getConnectorCount)(DWORD* pdwCount, DWORD* pdwRet) PURE;
  // All connector ids, ascending.
  STDMETHOD(getConnectorIfIDList)(DWORD* pdwCount, USHORT** ppIDs, DWORD* pdwRet) PURE;
  // Fills the caller's record; an unknown id leaves it unchanged.
  STDMETHOD(getConnectorPropsByIfID)(USHORT id, ESConProps* pProps, DWORD* pdwRet) PURE;
  // The records of all connectors, ascending by id.
  STDMETHOD(getConnectorPropsList)(DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ConnectorProps() = default;
};
QVX_DECLARE_UUID(IMC_ConnectorProps, "96666E5D-BB97-429F-8632-3D8EAB79D0F2");
