// Doubles and helpers for the tests of the type classes: an instance object that records its
// initialisation and can fail its final construction, the configuration folder pointed at the
// generated type descriptions, and an inner object that answers the interface the type object
// leaves to it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../trace_log.h"
#include "bo/boframe/frame/frame_type.h"
#include "bo/bo/to_type.h"
#include "co/settings/cached_settings.h"
#include "hostif/ident.h"
#include "platform/com_module.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"

namespace type_test {

// The instance object the type classes make in these tests.
class TestInstance : public CComObjectRootEx<CComSingleThreadModel>, public IMC_Ident, public IBOFrameInstInit {
 public:
  BEGIN_COM_MAP(TestInstance)
    COM_INTERFACE_ENTRY(IMC_Ident)
  END_COM_MAP()

  TestInstance() { ++s_live; }
  ~TestInstance() { --s_live; }
  HRESULT FinalConstruct() { return s_failFinalConstruct ? E_FAIL : S_OK; }

  STDMETHOD(getName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getID)(GUID*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }

  bool initInstance(CBOFrameType* type, const GUID&, std::unique_ptr<CBOFrameBaseInst> data, IMC_Context*) override {
    s_initType = type;
    m_data = std::move(data);
    return true;
  }
  CBOFrameBaseInst* data() const { return m_data.get(); }

  static inline int s_live = 0;
  static inline bool s_failFinalConstruct = false;
  static inline CBOFrameType* s_initType = nullptr;

 private:
  std::unique_ptr<CBOFrameBaseInst> m_data;
};

// The configuration folder "<scratch>/p" + "c" with the generated files of the four versions,
// linked in the folder tree.
inline void linkConfigFolder(const std::filesystem::path& scratchDir) {
  namespace fs = std::filesystem;
  const std::string product = (scratchDir / "p").string();
  for (const char* folder : {"V2.1", "V3.0", "V3.1", "V3.2"}) {
    const fs::path generated = fs::path(QVX_COMPONENT_DIR) / folder;
    fs::create_directories(scratchDir / "p" / "c" / folder);
    for (const auto& entry : fs::directory_iterator(generated))
      fs::create_symlink(entry.path(), scratchDir / "p" / "c" / folder / entry.path().filename());
  }
  tracelog::setString("SOFTWARE\\Vantrel\\QVX\\4.1", "ProductDir", product);
  tracelog::setString("SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", "ConfigDir", "c");
  resetCachedSettings();
}

// The framework's inner object as a host may install it: also answers the interface that the
// type object passes on.
struct DECLSPEC_NOVTABLE ITypeOemExtension : IUnknown {
 protected:
  ~ITypeOemExtension() = default;
};

class OemWithExtension : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<OemWithExtension, &CLSID_CCorviaOemObj>,
                         public IMC_InternalPrjHdlInit,
                         public ITypeOemExtension {
 public:
  BEGIN_COM_MAP(OemWithExtension)
    COM_INTERFACE_ENTRY(IMC_InternalPrjHdlInit)
    COM_INTERFACE_ENTRY_IID(kIID_TypeOemExtension, ITypeOemExtension)
  END_COM_MAP()
  STDMETHOD(initPrjHdl)(IUnknown*) override { return S_OK; }
};

// A class factory that makes OemWithExtension, aggregated or alone.
class OemFactory : public CComObjectRootEx<CComSingleThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(OemFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    return OemWithExtension::_CreatorClass::CreateInstance(pUnkOuter, riid, ppvObject);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

// Makes OemWithExtension the framework's inner object while it lives.
class OemRegistration {
 public:
  OemRegistration() {
    CComObject<OemFactory>* factory = nullptr;
    if (SUCCEEDED(CComObject<OemFactory>::CreateInstance(&factory))) {
      m_factory = factory;
      CoRegisterClassObject(CLSID_CCorviaOemObj, static_cast<IClassFactory*>(factory), CLSCTX_INPROC_SERVER,
                            REGCLS_MULTIPLEUSE, &m_cookie);
    }
  }
  ~OemRegistration() {
    if (m_cookie != 0) CoRevokeClassObject(m_cookie);
  }
  OemRegistration(const OemRegistration&) = delete;
  OemRegistration& operator=(const OemRegistration&) = delete;

 private:
  CComPtr<IUnknown> m_factory;
  DWORD m_cookie = 0;
};

// The lock count of the installed module.
inline LONG moduleLocks() { return _pAtlModule->GetLockCount(); }

}  // namespace type_test
