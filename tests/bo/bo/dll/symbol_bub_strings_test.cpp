// Whether the device's HMI takes STRING addresses is the device type's attribute, which the
// instance's symbol interfaces ask of the host once, however many HMI addresses follow: the
// instance is linked to a parent object under a device of the simulated project.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostif/object_state.h"
#include "hostif/parent.h"
#include "hostif/symbol_access.h"
#include "loaded_component.h"
#include "testhost/decode_device.h"
#include "testhost/peer_objects.h"
#include "platform/taskmem.h"

namespace symbol_bub_strings {

using loaded_component::kObject;

constexpr GUID kDevice = platform::makeGuid("1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9");
constexpr GUID kParent = platform::makeGuid("2A3B4C5D-6E7F-4081-9203-A4B5C6D7E8F9");
// A link's id in the project's convention: the Data1 of the object it starts from.
constexpr DWORD kParentLink = kObject.Data1;
// The shift binds tighter than the OR, so the value is 0x001A0000 | 3 = 0x001A0003: 0x1A in the
// high word, 3 in the low word.
constexpr DWORD kObjectAddress = 3 | 0x1Au << 16;
// Put in a result word before a call, so that a call which returns S_OK but never writes the word
// still fails the comparison with 0.
constexpr DWORD kDirty = 0xDEADBEEF;
constexpr const char* kAttribute = "BI_SUPPORTS_BUBSTRINGS";
constexpr const char* kVariable = "setpoint";

class SymbolBubStrings : public loaded_component::LoadedComponent {
 protected:
  // Builds the chain object, parent, device in the project (linkedParent, then super) and
  // registers doubles for the upper two, so that the linked instance has a device whose type can
  // carry the attribute. The project is filled before the instance is made and linked.
  void SetUp() override {
    ASSERT_EQ(loaded_component::callExport("DllRegisterServer"), S_OK);
    project = testhost::make<testhost::CHostProject>();
    project->setObject(kDevice, testhost::ProjectObject{});
    testhost::ProjectObject parentObject;
    parentObject.super = kDevice;
    project->setObject(kParent, parentObject);
    testhost::ProjectObject object;
    object.linkedParent = kParent;
    object.logicalAddress = kObjectAddress;
    project->setObject(kObject, object);
    device = testhost::make<testhost::CHostDecodeDevice>();
    device->setIdentity(kDevice, "Device");
    parent = testhost::make<testhost::CHostPeerObject>();
    parent->setIdentity(kParent, "Parent", "ParentType");
    project->setObjectInterface(kDevice, static_cast<IMC_Ident*>(device.p));
    project->setObjectInterface(kParent, static_cast<IMC_Ident*>(parent.p));
    project->setAttribute(GUID{}, kAttribute, "yes");  // the device double's type is the null id

    ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    // A fatal failure inside a helper only leaves that helper; the wrapper also ends SetUp, so the
    // link is never tried on an instance that failed to open.
    ASSERT_NO_FATAL_FAILURE(openAsNew(ident));
    DWORD ret = 0;
    CComPtr<IMC_InternalParent> link = CComQIPtr<IMC_InternalParent>(ident);
    ASSERT_NE(link, nullptr);
    // The link is named by its id, not by the parent's GUID: kParentLink is the Data1 of kObject,
    // whose project entry names kParent as linkedParent.
    ASSERT_EQ(link->setParent(kParentLink, ESProtectParent, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    hmi = CComQIPtr<IMC_HMISymbol>(ident);
    ASSERT_NE(hmi, nullptr);
  }
  // Runs after a failed SetUp too; releasing an empty CComPtr does nothing. The fixture's
  // interfaces go before the server is unregistered.
  void TearDown() override {
    hmi.Release();
    ident.Release();
    type.Release();
    parent.Release();
    device.Release();
    project.Release();
    EXPECT_EQ(loaded_component::callExport("DllUnregisterServer"), S_OK);
  }

  // Counts over the project's whole call record, so results are cumulative. It matches the method
  // name alone: a query for another attribute would count as well.
  size_t attributeAsks() const {
    size_t asks = 0;
    for (const testhost::ProjectCall& call : project->calls()) asks += call.method == "getAttributeByTypeID" ? 1 : 0;
    return asks;
  }
  DWORD addressByName(const char* name) {
    ESBubAddr address;
    std::memset(&address, 0, sizeof(address));
    DWORD words = 0, ret = kDirty;
    DWORD* wordList = nullptr;
    EXPECT_EQ(hmi->getAddrByName(name, 0, 0, &address, &words, &wordList, &ret), S_OK);
    CoTaskMemFree(wordList);
    return ret;
  }

  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostDecodeDevice> device;
  CComPtr<testhost::CHostPeerObject> parent;
  CComPtr<IUnknown> type;
  CComPtr<IMC_Ident> ident;
  CComPtr<IMC_HMISymbol> hmi;
};

TEST_P(SymbolBubStrings, TheDeviceTypesAttributeIsAskedOnceForEveryAddress) {
  // Opening and linking have asked nothing yet, so the single ask counted below belongs to the
  // first address.
  ASSERT_EQ(attributeAsks(), 0u);
  EXPECT_EQ(addressByName(kVariable), 0u);
  EXPECT_EQ(attributeAsks(), 1u);
  EXPECT_EQ(addressByName(kVariable), 0u);
  // A second variable leaves the count at 1, so the answer is kept for the instance and not per
  // name.
  EXPECT_EQ(addressByName("controlword"), 0u);
  EXPECT_EQ(attributeAsks(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolBubStrings, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace symbol_bub_strings
