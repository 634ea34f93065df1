// An instance object on the shared base object for tests: the concrete COM class that
// aggregates the host's extension and inner objects (routing one interface to each) and whose
// object state can start in any state. A shadow double stands for shadows in the table.
#pragma once

#include <optional>

#include "../boframe/shadow_probe.h"
#include "bo/sharedbo/shared_base_object.h"
#include "platform/com_object.h"
#include "testhost/objects.h"

class CSharedProbe : public CComObjectRootEx<CComMultiThreadModel>, public CSharedBaseObject {
 public:
  BEGIN_COM_MAP(CSharedProbe)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_ObjectState)
    COM_INTERFACE_ENTRY(IMC_InternalObjectState)
    COM_INTERFACE_ENTRY(IMC_ShadowObjectAccess)
    COM_INTERFACE_ENTRY(IMC_InternalShadow)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_ExtensionInit>(), m_spIInnerUnkExt.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InternalPrjHdlInit>(), m_spIInnerUnkOEM.p)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  HRESULT FinalConstruct() { return CSharedBaseObject::FinalConstruct(); }
  void FinalRelease() { CSharedBaseObject::FinalRelease(); }

  // REQUIRES: before the first call that reads the state.
  void startIn(GlobState state) { m_start = state; }

  bool getExtensionClsid(CLSID* pClsid) override {
    if (!withExtension) return false;
    if (extensionClsid && pClsid != nullptr) *pClsid = *extensionClsid;
    return extensionClsid ? true : CSharedBaseObject::getExtensionClsid(pClsid);
  }

  IUnknown* extension() const { return m_spIInnerUnkExt; }
  IUnknown* oem() const { return m_spIInnerUnkOEM; }

  bool withExtension = true;
  std::optional<CLSID> extensionClsid;  // another class as the extension

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  std::optional<GlobState> m_start;
};

