// The simulated host's project as the runtime identifier decoders see it, for the tests of
// the decoders and of the checks that reach the host through them.
#pragma once

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_decodehlp.h"
#include "testhost/decode_device.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"
#include "testhost/project.h"

namespace sytest {

inline const GUID kDevice{0xD1, 0, 0, {}};
inline const GUID kOtherDevice{0xD2, 0, 0, {}};
inline const GUID kFolder{0xF1, 0, 0, {}};
inline const GUID kSelf{0x51, 0, 0, {}};
inline const GUID kAxis{0xA1, 0, 0, {}};
inline const GUID kRemoteAxis{0xA2, 0, 0, {}};
inline const GUID kTwin{0xA3, 0, 0, {}};
// Technology-object types: type class 1 (the project's types carry their class in Data1).
inline const GUID kControllerType{1, 0x7C, 0, {}};
inline const GUID kAxisType{1, 0x7A, 0, {}};

inline constexpr DWORD address(USHORT device, USHORT object) { return static_cast<DWORD>(object) << 16 | device; }

// One device "D1" (device part 1) holding the current object "self" (1.5) below a folder, the
// technology object "Axis" (1.7, identical online) and its tasks and alarms; a second device
// "D2" (device part 2) with "Remote" (2.3, not identical online) and a second "Axis" (2.4).
// The technology objects hang below their devices by mapping links.
// "Axis" and "Remote" are temperature controllers ("TO_TempCtrl.3.2"), the second "Axis" is of
// the type "TOaxis.1.0".
class DecodeWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    project = testhost::make<testhost::CHostProject>();
    device = testhost::make<testhost::CHostDecodeDevice>();
    remoteDevice = testhost::make<testhost::CHostDecodeDevice>();
    remoteDevice->setIdentity(kOtherDevice, "D2");
    self = testhost::make<testhost::CHostPeerObject>();
    folder = testhost::make<testhost::CHostPeerObject>();
    device->setIdentity(kDevice, "D1");
    self->setIdentity(kSelf, "self", "TO_TempCtrl.3.2");
    self->setParent(kFolder);
    folder->setIdentity(kFolder, "folder", "");
    addObject(kDevice, "D1", PmObjCl_Device, address(1, 0));
    addObject(kOtherDevice, "D2", PmObjCl_Device, address(2, 0));
    addObject(kFolder, "folder", QVX_OBJCLASS_SUBOBJECT, 0, kDevice);
    addObject(kSelf, "self", PmObjCl_TObject, address(1, 5));
    addObject(kAxis, "Axis", PmObjCl_TObject, address(1, 7), {}, kOnline, kControllerType);
    addObject(kRemoteAxis, "Remote", PmObjCl_TObject, address(2, 3), {}, 0, kControllerType);
    addObject(kTwin, "Axis", PmObjCl_TObject, address(2, 4), {}, kOnline, kAxisType);
    project->setTypeName(kControllerType, "TO_TempCtrl.3.2");
    project->setTypeName(kAxisType, "TOaxis.1.0");
    project->setObjectInterface(kDevice, static_cast<IMC_Ident*>(device.p));
    project->setObjectInterface(kOtherDevice, static_cast<IMC_Ident*>(remoteDevice.p));
    project->setObjectInterface(kFolder, static_cast<IMC_Ident*>(folder.p));
    device->addTask("ServoTask", 3);
    device->addTask("IpoTask", 4, false);
    device->addAlarm("Overheat", 17);
    mapTo(kDevice, kAxis);
    mapTo(kOtherDevice, kRemoteAxis);
    mapTo(kOtherDevice, kTwin);
    device->setProxyAddress(kAxis, address(1, 7));
    remoteDevice->setProxyAddress(kRemoteAxis, address(2, 3));
  }

  void addObject(const GUID& id, const char* name, LONG objectClass, DWORD logical, const GUID& super = {},
                 DWORD flags = 0, const GUID& type = {}) {
    testhost::ProjectObject object;
    object.name = name;
    object.objClass = objectClass;
    object.logicalAddress = logical;
    object.super = super;
    // A technology object's parent link leads to the device of its address.
    if (objectClass == PmObjCl_TObject) object.linkedParent = (logical & 0xFFFF) == 2 ? kOtherDevice : kDevice;
    object.stateFlags = flags;
    object.type = type;
    project->setObject(id, object);
  }

  // A mapping link from `parent` to `child`.
  void mapTo(const GUID& parent, const GUID& child) {
    VARIANT none;
    VariantInit(&none);
    DWORD link = 0;
    DWORD ret = 0;
    ASSERT_EQ(project->createLink(parent, child, 0, kMappingLinkType, none, &link, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }

  IUnknown* object() { return static_cast<IMC_Ident*>(self.p); }
  IUnknown* host() { return static_cast<IMC_ProjectNavigate*>(project.p); }

  static constexpr DWORD kOnline = CSyDecodeHelper::kOnlineIdentical;
  static constexpr DWORD kMappingLinkType = 1;
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostDecodeDevice> device;
  CComPtr<testhost::CHostDecodeDevice> remoteDevice;
  CComPtr<testhost::CHostPeerObject> self;
  CComPtr<testhost::CHostPeerObject> folder;
};

}  // namespace sytest
