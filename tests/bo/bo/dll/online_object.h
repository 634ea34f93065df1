// An instance of the loaded component on the device double, as a host sets it up for online
// work: the object is a sub-object of the device in the project and linked to it as its
// parent, the device's runtime database
// lies in the scratch folder, the object has its initial data and device addresses inside the
// device's I/O range (so its configuration check is clean), is saved and online. The host's
// object accessor opens the instance and the device for the checks; the jobs get it as its
// cookie. download() runs the host's download and waits for its end; placeFurther() sets up a
// further instance on the same device or on another one addDevice() put into the project (a
// project of several devices).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostif/config.h"
#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/parent.h"
#include "loaded_component.h"
#include "platform/variant.h"
#include "testhost/device.h"
#include "testhost/interface_cookie.h"
#include "testhost/peer_objects.h"

namespace online_object {

using loaded_component::kObject;

inline constexpr GUID kDevice = platform::makeGuid("0D0E0F10-1112-4314-9516-1718191A1B1C");
inline constexpr WORD kFirst = 3;
inline constexpr WORD kObjectNumber = 0x1A;
inline constexpr DWORD kWaitMs = 60000;
// The device's inputs and outputs, and the addresses the controller's devices get in them.
inline constexpr WORD kFirstIOAddress = 64;
inline constexpr WORD kIOLength = 64;
inline constexpr DWORD kBothDirections = 2;
inline constexpr DWORD kAnyHostArea = 5;
inline constexpr const char* kInputAddress = "input.device.logicAddress";
inline constexpr const char* kOutputAddress = "output.out.PWM_.binaryDevice.logicAddress";
inline constexpr ULONG kInputAddressValue = 64;
inline constexpr ULONG kOutputAddressValue = 72;
inline constexpr DWORD kAccessOffline = 0x2;

// What the host's display heard of one job.
struct JobEnd {
  std::vector<DWORD> results;
  std::string messages;  // one a line
};

class OnlineObject : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded_component::callExport("DllRegisterServer"), S_OK);
    device = testhost::make<testhost::CHostDevice>();
    ASSERT_TRUE(device->init(dir_.file("device")));
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject deviceObject;
    deviceObject.name = "Device";
    project->setObject(kDevice, deviceObject);
    project->setObjectInterface(kDevice, static_cast<IMC_OnlineInit*>(device.p));
    testhost::ProjectObject object;
    object.name = "Heater_1";
    object.super = kDevice;
    object.linkedParent = kDevice;
    object.logicalAddress = kFirst | static_cast<DWORD>(kObjectNumber) << 16;
    project->setObject(kObject, object);
    ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    ASSERT_NO_FATAL_FAILURE(openAsNew(ident));
    DWORD ret = 0;
    giveDeviceAddresses(ident);
    linkToDevice(ident, kObject);
    ASSERT_EQ(persist(ident, project, true, ret), S_OK);
    ASSERT_EQ(ret, 0u);
    makeAccessor();
    goOnline(ident);
  }
  void TearDown() override {
    cookie.reset();
    accessor.Release();
    peerDevice.Release();
    furtherPeers.clear();
    ident.Release();
    type.Release();
    project.Release();
    device.Release();
    EXPECT_EQ(loaded_component::callExport("DllUnregisterServer"), S_OK);
  }

  // The host's download of the instance with the given accessor word.
  JobEnd download(DWORD accessorWord) { return download(ident, accessorWord); }
  JobEnd download(IMC_Ident* instance, DWORD accessorWord) {
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    EXPECT_EQ(sink->makeFreeThreaded(), S_OK);
    sink->setMsgMode(2, FALSE);  // texts shown
    DWORD ret = 0xAA;
    CComPtr<IMC_OnlineLoadable> loadable = CComQIPtr<IMC_OnlineLoadable>(instance);
    EXPECT_NE(loadable, nullptr);
    const HRESULT hr = loadable ? loadable->download(ESProtectBuild, sink, accessorWord, 0, &ret) : E_NOINTERFACE;
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_TRUE(sink->waitFinishedDispatching(kWaitMs));
    JobEnd end{sink->finishedResults(), {}};
    for (const testhost::ShownMessage& m : sink->messages()) {
      for (char16_t c : m.text) end.messages += c < 0x80 ? static_cast<char>(c) : '?';
      end.messages += '\n';
    }
    return end;
  }
  DWORD accessorWord() const { return cookie->word(); }
  // The host lets go of everything it holds of the instance (its accessor holds it too).
  void letGo() {
    cookie.reset();
    accessor.Release();
    peerDevice.Release();
    ident.Release();
    type.Release();
  }
  // The download a host runs before online work, and the host's record of it in the project
  // (its tables are then online-consistent).
  void downloadAndRecord() { downloadAndRecord(ident, kObject); }
  void downloadAndRecord(IMC_Ident* instance, const GUID& id) {
    const JobEnd end = download(instance, accessorWord());
    ASSERT_EQ(end.results, std::vector<DWORD>{0}) << end.messages;
    ASSERT_TRUE(project->markDownloaded(id));
  }
  // The host's accessor forgets the object, as it does for one the host closed.
  void forgetObject(const GUID& id) { accessor->removeObject(id); }
  // A further instance of the version on the device, set up as SetUp sets up the first (online,
  // not downloaded): a sub-object of the device with an object number of its own. Its type
  // object goes to `typeOf`; the host releases both.
  // deviceId names its device (the fixture's by default).
  CComPtr<IMC_Ident> placeFurther(const GUID& id, const char* name, WORD objectNumber, CComPtr<IUnknown>& typeOf,
                                  const GUID& deviceId = kDevice) {
    testhost::ProjectObject object;
    object.name = name;
    object.super = deviceId;
    object.linkedParent = deviceId;
    object.logicalAddress = kFirst | static_cast<DWORD>(objectNumber) << 16;
    project->setObject(id, object);
    CComPtr<IMC_Ident> further = instantiate(project, typeOf, id);
    if (!further) return nullptr;
    openAsNew(further);
    giveDeviceAddresses(further);
    linkToDevice(further, id);
    DWORD ret = 0;
    EXPECT_EQ(persist(further, project, true, ret, id), S_OK);
    EXPECT_EQ(ret, 0u);
    accessor->addObject(id, further);
    goOnline(further);
    return further;
  }

  // A further device of the project, set up as SetUp sets up the fixture's: a device double of its
  // own (its runtime database in the scratch folder, its own collection-job server, whose
  // identifiers start where every server's do) and its device object with the same I/O areas.
  // The fixture keeps the device object; the caller holds the double.
  CComPtr<testhost::CHostDevice> addDevice(const GUID& id, const char* name) {
    CComPtr<testhost::CHostDevice> further = testhost::make<testhost::CHostDevice>();
    if (!further->init(dir_.file(name))) return nullptr;
    testhost::ProjectObject deviceObject;
    deviceObject.name = name;
    project->setObject(id, deviceObject);
    project->setObjectInterface(id, static_cast<IMC_OnlineInit*>(further.p));
    CComPtr<testhost::CHostPeerObject> peer = peerDeviceOf(id, name);
    accessor->addObject(id, peer);
    furtherPeers.push_back(peer);
    return further;
  }

  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CHostProject> project;
  CComPtr<IUnknown> type;
  CComPtr<IMC_Ident> ident;

 private:
  // The controller's input and output devices inside the device's I/O range.
  static void giveDeviceAddresses(IMC_Ident* instance) {
    CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(instance);
    ASSERT_NE(config, nullptr);
    for (const auto& [name, address] : {std::pair{kInputAddress, kInputAddressValue}, {kOutputAddress, kOutputAddressValue}}) {
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_UI4;
      value.ulVal = address;
      DWORD ret = 0;
      ASSERT_EQ(config->setCfgActValByName(name, kAccessOffline, value, &ret), S_OK);
      ASSERT_EQ(ret, 0u) << name;
    }
  }
  // The instance's parent link leads to the device (the project numbers a link by the id of the
  // object it starts from): the configuration check compares the addresses with its I/O areas.
  static void linkToDevice(IMC_Ident* instance, const GUID& id) {
    CComPtr<IMC_InternalParent> parent = CComQIPtr<IMC_InternalParent>(instance);
    ASSERT_NE(parent, nullptr);
    DWORD ret = 0;
    ASSERT_EQ(parent->setParent(id.Data1, ESProtectParent, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // A device object as the host's accessor opens it: its identity and its I/O areas.
  static CComPtr<testhost::CHostPeerObject> peerDeviceOf(const GUID& id, const char* name) {
    CComPtr<testhost::CHostPhysicalDevice> physical = testhost::make<testhost::CHostPhysicalDevice>();
    physical->setIOAreas(kAnyHostArea, {testhost::ioArea(kFirstIOAddress, kIOLength, kBothDirections)});
    CComPtr<testhost::CHostPeerObject> peer = testhost::make<testhost::CHostPeerObject>();
    peer->setIdentity(id, name, "Device");
    peer->setPhysicalDevice(physical);
    return peer;
  }
  void makeAccessor() {
    peerDevice = peerDeviceOf(kDevice, "Device");
    accessor = testhost::make<testhost::CHostObjectAccessor>();
    accessor->addObject(kObject, ident);
    accessor->addObject(kDevice, peerDevice);
    cookie = std::make_unique<testhost::CHostInterfaceCookie>(static_cast<IMC_PmObjectAccessor*>(accessor),
                                                             uuidof<IMC_PmObjectAccessor>());
    ASSERT_NE(cookie->word(), 0u);
  }
  static void goOnline(IMC_Ident* instance) {
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    DWORD ret = 0xDEADBEEF;
    CComPtr<IMC_InternalIdent> internal = CComQIPtr<IMC_InternalIdent>(instance);
    ASSERT_NE(internal, nullptr);
    ASSERT_EQ(internal->enableOnline(TRUE, ESProtectProject, sink, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }

  CComPtr<testhost::CHostPeerObject> peerDevice;
  std::vector<CComPtr<testhost::CHostPeerObject>> furtherPeers;  // of addDevice
  CComPtr<testhost::CHostObjectAccessor> accessor;
  std::unique_ptr<testhost::CHostInterfaceCookie> cookie;
};

}  // namespace online_object
