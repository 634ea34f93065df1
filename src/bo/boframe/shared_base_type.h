// CSharedBaseObjectType: the type-side shared base object, a virtual base of every type
// object. It brings the type identity (IMC_TypeIdent), aggregates the framework's inner object
// (CLSID_CCorviaOemObj) with the type object as its controlling object, takes the host's
// project-handle holder through IMC_InternalPrjHdlInit and passes it on to the inner object,
// and on final release asks the host to drop the type object from its cache of type objects.
//
// The concrete COM class supplies IUnknown and GetControllingUnknown, and calls FinalConstruct
// and FinalRelease from its own; each runs at most once per object.
// Threads: type objects live in the host's single-threaded apartment; nothing here is locked.
#pragma once

#include "bo/boframe/type_ident.h"
#include "hostif/host_objects.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

class CSharedBaseObjectType : public CBoTypeIdentImpl, public IMC_InternalPrjHdlInit {
 public:
  virtual IUnknown* GetControllingUnknown() = 0;

  HRESULT FinalConstruct();
  void FinalRelease();

  // IMC_InternalPrjHdlInit: keeps the holder (null clears it) and passes it on to the inner
  // object.
  STDMETHOD(initPrjHdl)(IUnknown* pHolder) override;

 protected:
  CSharedBaseObjectType() = default;
  ~CSharedBaseObjectType() override = default;

  // The aggregated inner object's own IUnknown; null outside FinalConstruct..FinalRelease.
  CComPtr<IUnknown> m_spIInnerUnkOEM;

 private:
  // Asks the project's type-object cache to drop this type object; failures are traced only.
  void removeFromTypeCache();

  bool m_bFinalConstructed = false;
};
