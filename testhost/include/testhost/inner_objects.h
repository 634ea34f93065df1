// The host objects that the system's type and instance objects aggregate: the extension
// object (CLSID_CExtensionObj, IMC_ExtensionInit) and the framework's inner object
// (CLSID_CCorviaOemObj, IMC_InternalPrjHdlInit). The system creates them through
// CoCreateInstance with itself as the outer object; CHostClassRegistration makes both classes
// creatable for the life of a test (in the registering thread's apartment).
//
// Every call is recorded in one process-wide log (innerObjectCalls) with the object that
// received it, so a test can assert on what the system passed without holding the objects.
// saveExtensions writes a stream "extension" into the object's storage; loadExtensions opens it
// when present (absent: nothing to load, result 0). A token other than ESProtectObject gives
// E_ACCESSDENIED.
//
// Threads: of the multithreaded model; every method may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "hostif/context.h"
#include "hostif/host_objects.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

struct InnerObjectCall {
  std::string method;         // e.g. "initInstance", "initPrjHdl"
  const void* object = nullptr;  // the inner object that received it
  GUID typeId{};              // initInstance
  bool hadArgument = false;   // initInstance: a context; initPrjHdl: a holder; save/load: a storage
  DWORD protect = 0;          // saveExtensions, loadExtensions
  DWORD threadId = 0;
};

std::vector<InnerObjectCall> innerObjectCalls();
void clearInnerObjectCalls();

class CExtensionObject : public CComObjectRootEx<CComMultiThreadModel>,
                         public CComCoClass<CExtensionObject, &CLSID_CExtensionObj>,
                         public IMC_ExtensionInit {
 public:
  BEGIN_COM_MAP(CExtensionObject)
    COM_INTERFACE_ENTRY(IMC_ExtensionInit)
  END_COM_MAP()

  STDMETHOD(initInstance)(GUID typeID, IMC_Context* pContext) override;
  STDMETHOD(saveExtensions)(IStorage* pStg, DWORD flags, DWORD protect, DWORD* pdwRet) override;
  STDMETHOD(loadExtensions)(IStorage* pStg, DWORD flags, DWORD protect, DWORD* pdwRet) override;
};

class COemObject : public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<COemObject, &CLSID_CCorviaOemObj>,
                   public IMC_InternalPrjHdlInit {
 public:
  BEGIN_COM_MAP(COemObject)
    COM_INTERFACE_ENTRY(IMC_InternalPrjHdlInit)
  END_COM_MAP()

  STDMETHOD(initPrjHdl)(IUnknown* pHolder) override;

 private:
  std::mutex m_mutex;
  CComPtr<IUnknown> m_holder;  // guarded by m_mutex: kept as the inner object keeps it
};

// Registers both classes with CoRegisterClassObject on construction and revokes them on
// destruction. The thread must be in an apartment.
class CHostClassRegistration {
 public:
  CHostClassRegistration();
  ~CHostClassRegistration();
  CHostClassRegistration(const CHostClassRegistration&) = delete;
  CHostClassRegistration& operator=(const CHostClassRegistration&) = delete;
  bool ok() const { return m_extension != 0 && m_oem != 0; }

 private:
  DWORD m_extension = 0;
  DWORD m_oem = 0;
};

}  // namespace testhost
