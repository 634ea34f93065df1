// The type class of one controller version: what the object map creates for the version's
// class id, and what registers the class from the version's registry script. The type object
// answers the type marker IMC_TObjectType, holds a module lock for its life (as every object
// of the component does) and refuses aggregation.
//
// Threads: apartment model; the host creates and calls it on its own thread.
#pragma once

#include "bo/bo/bo_module.h"
#include "hostif/type_object.h"
#include "platform/com_object.h"

template <const CLSID* pclsid, const char* registryScript>
class CToTypeTemplate : public CComObjectRootEx<CComSingleThreadModel>,
                        public CComCoClass<CToTypeTemplate<pclsid, registryScript>, pclsid>,
                        public IMC_TObjectType {
 public:
  DECLARE_NOT_AGGREGATABLE(CToTypeTemplate)
  BEGIN_COM_MAP(CToTypeTemplate)
    COM_INTERFACE_ENTRY(IMC_TObjectType)
  END_COM_MAP()

  // The object map's registration hook: applies the version's registry script.
  static HRESULT UpdateRegistry(BOOL bRegister) {
    return boModule().UpdateRegistryFromScript(registryScript, bRegister);
  }

 protected:
  CToTypeTemplate() = default;
  ~CToTypeTemplate() = default;
};
