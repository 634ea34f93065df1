// CBoConTypeBase: the type object's IMC_ConnectorProps, answered from the connector table of
// the type data part. It only reads the table, which the type data part fills when it is
// made and keeps unchanged for the type object's life.
//
// Every method: memory-check guard of the owning object, null out-pointers -> "error: NULL
// pointer argument" and E_POINTER with nothing written, exceptions -> E_FAIL.
//
// Threads: the host's thread; the table is not locked.
#pragma once

#include <list>

#include "bo/cn/con_type_cont.h"
#include "hostif/connector_props.h"
#include "platform/types.h"

// The framework result of an unknown connector id.
inline constexpr DWORD kRetInvalidConnector = 0xBE130001;

// A caller-owned array of the records of list, in list order: S_OK; E_FAIL for a null
// out-pointer; E_OUTOFMEMORY with nothing handed out when an allocation fails.
HRESULT makeCOMConPropsList(const std::list<CBoConProps>& list, DWORD* pdwCount, ESConProps** ppProps);

class CBoConTypeBase : public IMC_ConnectorProps {
 public:
  // table: the type's connector table (not owned); null answers as an empty table.
  explicit CBoConTypeBase(const CBoConTypeCont* table) : m_pConTypeCont(table) {}
  virtual ~CBoConTypeBase() = default;
  CBoConTypeBase(const CBoConTypeBase&) = delete;
  CBoConTypeBase& operator=(const CBoConTypeBase&) = delete;

  STDMETHOD(getConnectorCount)(DWORD* pdwCount, DWORD* pdwRet) override;
  STDMETHOD(getConnectorIfIDList)(DWORD* pdwCount, USHORT** ppIDs, DWORD* pdwRet) override;
  STDMETHOD(getConnectorPropsByIfID)(USHORT id, ESConProps* pProps, DWORD* pdwRet) override;
  STDMETHOD(getConnectorPropsList)(DWORD* pdwCount, ESConProps** ppProps, DWORD* pdwRet) override;

 private:
  const CBoConTypeCont* m_pConTypeCont;
};
