// The device and name scope of the object whose retain data move: a device is its own device
// ("_device" scope), a technology object's device is its parent, an object below another one
// has the super object of its parent as device; anything else, or a parent that is not there,
// gives the null id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/st/symxml/symtoxml.h"
#include "hostif/instance.h"
#include "hostif/parent.h"
#include "hostif/sub_object.h"
#include "testhost/decode_device.h"
#include "testhost/objects.h"
#include "platform/taskmem.h"
#include "testhost/project.h"

namespace {

constexpr GUID kObject{0x11111111, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kParent{0x22222222, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kDevice{0x33333333, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// An object's identity and parent, as technology objects and objects below others give them.
class IdentWithParent : public IMC_Ident, public IMC_ParentInfo {
 public:
  STDMETHOD(getName)(LPSTR* name) override {
    *name = static_cast<LPSTR>(CoTaskMemAlloc(m_name.size() + 1));
    std::memcpy(*name, m_name.c_str(), m_name.size() + 1);
    return S_OK;
  }
  STDMETHOD(getID)(GUID* id) override { return *id = kObject, S_OK; }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }
  STDMETHOD(getParent)(GUID* parent, BOOL* hasParent) override {
    *parent = kParent;
    *hasParent = m_hasParent;
    return m_parentResult;
  }
  std::string m_name = "MyTo_1";
  BOOL m_hasParent = TRUE;
  HRESULT m_parentResult = S_OK;
};

class TechnologyObject : public CComObjectRootEx<CComMultiThreadModel>, public IdentWithParent, public IMC_TObject {
 public:
  BEGIN_COM_MAP(TechnologyObject)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_ParentInfo)
    COM_INTERFACE_ENTRY(IMC_TObject)
  END_COM_MAP()
  STDMETHOD(setInitial)(DWORD*) override { return E_NOTIMPL; }
};

class SubObject : public CComObjectRootEx<CComMultiThreadModel>, public IdentWithParent, public IMC_SubObject {
 public:
  BEGIN_COM_MAP(SubObject)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_ParentInfo)
    COM_INTERFACE_ENTRY(IMC_SubObject)
  END_COM_MAP()
};

class PlainObject : public CComObjectRootEx<CComMultiThreadModel>, public IdentWithParent {
 public:
  BEGIN_COM_MAP(PlainObject)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_ParentInfo)
  END_COM_MAP()
};

class SymXmlDeviceTest : public ::testing::Test {
 protected:
  SymXmlDeviceTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject parent;
    parent.name = "Axis";
    parent.objClass = QVX_OBJCLASS_SUBOBJECT;
    parent.super = kDevice;
    project->setObject(kParent, parent);
  }
  ~SymXmlDeviceTest() override {
    project.Release();
    CoUninitialize();
  }
  // The helper on an object.
  void on(CSymXMLHelperBase& helper, IMC_Ident* ident) {
    ASSERT_TRUE(helper.setIdent(ident));
    ASSERT_TRUE(helper.setObjectData(project));
  }
  CComPtr<testhost::CHostProject> project;
};

}  // namespace

TEST_F(SymXmlDeviceTest, ADeviceIsItsOwnDeviceWithTheDeviceScope) {
  CComPtr<testhost::CHostDecodeDevice> device = testhost::make<testhost::CHostDecodeDevice>();
  device->setIdentity(kDevice, "D435");
  CSymXMLHelperBase helper;
  on(helper, device);
  EXPECT_EQ(helper.getMyDeviceID(), kDevice);
  String scope;
  EXPECT_STREQ(helper.getScopePrefix(scope).chars(), "_device");
}

TEST_F(SymXmlDeviceTest, ATechnologyObjectsDeviceIsItsParentAndItsScopeItsNameInLowerCase) {
  CComPtr<TechnologyObject> to = testhost::make<TechnologyObject>();
  CSymXMLHelperBase helper;
  on(helper, to);
  EXPECT_EQ(helper.getMyDeviceID(), kParent);
  String scope;
  EXPECT_STREQ(helper.getScopePrefix(scope).chars(), "myto_1");
  // A parent flag other than 1, or a failed call: no device.
  to->m_hasParent = 2;
  EXPECT_EQ(helper.getMyDeviceID(), GUID{});
  to->m_hasParent = TRUE;
  to->m_parentResult = S_FALSE;
  EXPECT_EQ(helper.getMyDeviceID(), GUID{});
}

TEST_F(SymXmlDeviceTest, AnObjectBelowAnotherHasTheSuperObjectOfItsParentAsDevice) {
  CComPtr<SubObject> sub = testhost::make<SubObject>();
  CSymXMLHelperBase helper;
  on(helper, sub);
  EXPECT_EQ(helper.getMyDeviceID(), kDevice);
  project->failSuperObject(0x0D);
  EXPECT_EQ(helper.getMyDeviceID(), GUID{});
}

TEST_F(SymXmlDeviceTest, AnObjectOfNoKnownKindHasNoDevice) {
  CComPtr<PlainObject> plain = testhost::make<PlainObject>();
  CSymXMLHelperBase helper;
  on(helper, plain);
  EXPECT_EQ(helper.getMyDeviceID(), GUID{});
  CSymXMLHelperBase empty;
  EXPECT_EQ(empty.getMyDeviceID(), GUID{});
}
