// The host objects around a project: the project handle with its holder and type-object
// cache, the aggregated inner objects, and the device double.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../platform/scratch.h"
#include "hostif/memory_checker.h"
#include "hostif/protection.h"
#include "platform/bstr.h"
#include "platform/com_runtime.h"
#include "platform/storage.h"
#include "testhost/device.h"
#include "testhost/inner_objects.h"
#include "testhost/object_context.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"
#include "platform/taskmem.h"
#include "testhost/project.h"
#include "testhost/project_handle.h"

namespace {

using testhost::CHostProject;

// The tests drive a project double and the objects it hands out through their COM interfaces, as a
// client would. The fixture stores a single object, kObject of type kType; most tests take its
// context or the project itself and query on from one interface to the next. A call reports in two
// places, the HRESULT and a separate result word, and the tests check both. What the doubles
// received is read back afterwards from their records, in the order of the calls. The record of
// inner object calls is shared by all inner objects, so the fixture clears it before a test body
// runs.
const GUID kObject{0x10, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kType{0x30, 0, 0, {9}};

// Fetches the project handle by class ID through the context. The result word starts at 1, so
// reading 0 shows that the call wrote it. A failed check here does not stop the caller; the ASSERT
// after its next query does.
CComPtr<IUnknown> projectHandleOf(IMC_Context* context) {
  CComPtr<IUnknown> handle;
  DWORD ret = 1;
  EXPECT_EQ(context->getInterfaceByCLSID(CLSID_CQVXProjectHdl, &handle, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  return handle;
}

class TesthostHostObjects : public ::testing::Test {
 protected:
  // COM must be initialised before the project is made. The project knows kObject before a test
  // asks for its context, and the call record is emptied last, so index 0 in a test is that test's
  // own first call.
  TesthostHostObjects() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    project_ = testhost::make<CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater";
    object.type = kType;
    project_->setObject(kObject, object);
    testhost::clearInnerObjectCalls();
  }
  // Members are destroyed after this body has run. Without the explicit Release the project would
  // let go of its objects after CoUninitialize had already closed the apartment.
  ~TesthostHostObjects() override {
    project_.Release();
    CoUninitialize();
  }

  CComPtr<CHostProject> project_;
};

// Walks the chain handle, internal handle, holder and back to the handle, then uses the returned
// handle for its cache and its attributes, and at the end closes it.
TEST_F(TesthostHostObjects, ProjectHandleLeadsToItsHolderAndBack) {
  CComPtr<IUnknown> handle = projectHandleOf(project_->contextOf(kObject));
  CComPtr<IMC_InternalProjectHdl> internal = CComQIPtr<IMC_InternalProjectHdl>(handle);
  ASSERT_TRUE(internal);
  CComPtr<IUnknown> holderObject;
  ASSERT_EQ(internal->getHolder(&holderObject), S_OK);
  CComPtr<IMC_ProjectHdlHolder> holder = CComQIPtr<IMC_ProjectHdlHolder>(holderObject);
  ASSERT_TRUE(holder);
  CComPtr<IUnknown> again;
  ASSERT_EQ(holder->getProjectHdl(&again), S_OK);
  EXPECT_TRUE(CComQIPtr<IMC_InternalInstallation>(again));

  // The handle's type-object cache records removals in the project.
  CComPtr<IMC_InternalInstallation> cache = CComQIPtr<IMC_InternalInstallation>(again);
  DWORD ret = 1;
  EXPECT_EQ(cache->removeTypeObjectFromCache(kType, ESProtectType, nullptr, &ret), S_OK);
  // The object protection level is refused, yet the attempt is recorded as well, which is why the
  // project lists two removals below.
  EXPECT_EQ(cache->removeTypeObjectFromCache(kType, ESProtectObject, nullptr, &ret), E_ACCESSDENIED);
  ASSERT_EQ(project_->typeCacheRemovals().size(), 2u);
  EXPECT_EQ(project_->typeCacheRemovals()[0], std::make_pair(kType, ESProtectType));

  // Attributes of installed types come from the project.
  project_->setAttribute(kType, "BI_UPLOAD_SUPPORTED", "1");
  CComPtr<IMC_InstallationDetails> details = CComQIPtr<IMC_InstallationDetails>(again);
  ASSERT_TRUE(details);
  BSTR name = SysAllocString(u"BI_UPLOAD_SUPPORTED");
  BSTR value = nullptr;
  ASSERT_EQ(details->getAttributeByTypeID(kType, name, &value, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(std::u16string(value), u"1");
  SysFreeString(value);
  // An unknown type is no failed call: the HRESULT stays S_OK and the result word says
  // kNoSuchAttribute. At this point value still holds the address freed one line before, so the
  // null check below proves that the call overwrote it.
  ASSERT_EQ(details->getAttributeByTypeID(GUID{}, name, &value, &ret), S_OK);
  EXPECT_EQ(ret, kNoSuchAttribute);
  EXPECT_EQ(value, nullptr);
  SysFreeString(name);

  // The downcast holds because the object behind this interface is the host's own CProjectHandle.
  // After the close the holder still answers S_OK but hands out null.
  static_cast<testhost::CProjectHandle*>(internal.p)->closeProject();
  // The next call writes through the address of this pointer, so the reference it holds has to be
  // given up first.
  again.Release();
  ASSERT_EQ(holder->getProjectHdl(&again), S_OK);
  EXPECT_FALSE(again);
}

TEST_F(TesthostHostObjects, InnerObjectsAreAggregatedAndRecordWhatTheyReceive) {
  // Kept in a local for the whole test, because the CoCreateInstance calls below depend on the
  // classes it registers.
  testhost::CHostClassRegistration classes;
  ASSERT_TRUE(classes.ok());
  // Any object may be the outer one; the project stands in for a type object.
  IUnknown* outer = static_cast<IMC_Context*>(project_.p);
  CComPtr<IUnknown> extension;
  // With an outer object COM lets a client ask for IID_IUnknown alone. The pointer that comes back
  // is the inner object's own IUnknown, through which its other interfaces are queried below.
  ASSERT_EQ(CoCreateInstance(CLSID_CExtensionObj, outer, CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&extension)),
            S_OK);
  CComPtr<IUnknown> oem;
  ASSERT_EQ(CoCreateInstance(CLSID_CCorviaOemObj, outer, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&oem)),
            S_OK);
  CComPtr<IUnknown> refused;
  // The same class and outer object, but asking for another interface than IUnknown: the creation
  // is refused.
  EXPECT_EQ(CoCreateInstance(CLSID_CCorviaOemObj, outer, CLSCTX_ALL, uuidof<IMC_InternalPrjHdlInit>(),
                             reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION);

  CComPtr<IMC_ExtensionInit> init = CComQIPtr<IMC_ExtensionInit>(extension);
  ASSERT_TRUE(init);
  CComPtr<IMC_Context> context = project_->contextOf(kObject);
  EXPECT_EQ(init->initInstance(kType, context), S_OK);
  CComPtr<IStorage> storage;
  DWORD ret = 1;
  ASSERT_EQ(context->getObjectStorage(&storage, &ret), S_OK);
  EXPECT_EQ(init->saveExtensions(storage, 0, ESProtectObject, &ret), S_OK);
  EXPECT_EQ(init->loadExtensions(storage, 0, ESProtectObject, &ret), S_OK);
  // A refused save still enters the record. It is the entry at index 3, which moves the first
  // initPrjHdl to index 4.
  EXPECT_EQ(init->saveExtensions(storage, 0, ESProtectProject, &ret), E_ACCESSDENIED);

  CComPtr<IMC_InternalPrjHdlInit> prjHdlInit = CComQIPtr<IMC_InternalPrjHdlInit>(oem);
  ASSERT_TRUE(prjHdlInit);
  EXPECT_EQ(prjHdlInit->initPrjHdl(projectHandleOf(context)), S_OK);
  // A null handle is accepted and recorded with hadArgument false.
  EXPECT_EQ(prjHdlInit->initPrjHdl(nullptr), S_OK);

  const std::vector<testhost::InnerObjectCall> calls = testhost::innerObjectCalls();
  // One initInstance, two saves, one load and two initPrjHdl make six.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].method, "initInstance");
  EXPECT_EQ(calls[0].typeId, kType);
  EXPECT_TRUE(calls[0].hadArgument);
  EXPECT_EQ(calls[1].method, "saveExtensions");
  EXPECT_EQ(calls[1].protect, ESProtectObject);
  EXPECT_EQ(calls[2].method, "loadExtensions");
  EXPECT_EQ(calls[4].method, "initPrjHdl");
  EXPECT_TRUE(calls[4].hadArgument);
  EXPECT_FALSE(calls[5].hadArgument);
  EXPECT_NE(calls[0].object, calls[4].object);
}

// An object's context answers the interfaces of its map and refuses every other one, whether
// the index of its rows or the walk of the map decides; IUnknown is its identity.
struct ContextQuery {
  const char* name;
  GUID iid;
  // Handed to contextOf; with false the context must refuse the notification and signal
  // interfaces.
  bool offerNotify;
  HRESULT hr;
};

// IMC_Context's IID with another last byte: its first word is that of a row, so the walk decides.
GUID besideContext() {
  GUID iid = uuidof<IMC_Context>();
  // Flipping all eight bits can never give the same byte back: 0x01 becomes 0xFE. Data1 stays as
  // it was, so a look-up by the first word alone would wrongly match.
  iid.Data4[7] = static_cast<BYTE>(iid.Data4[7] ^ 0xFF);
  return iid;
}

TEST_F(TesthostHostObjects, AnObjectsContextAnswersTheInterfacesOfItsMapAndNoOther) {
  const ContextQuery queries[] = {
      {"IUnknown", IID_IUnknown, true, S_OK},
      {"IMC_Context", uuidof<IMC_Context>(), true, S_OK},
      {"IMC_InternalLink", uuidof<IMC_InternalLink>(), true, S_OK},
      {"IMC_ProjectNavigate", uuidof<IMC_ProjectNavigate>(), true, S_OK},
      {"IMC_InternalInstallation", uuidof<IMC_InternalInstallation>(), true, S_OK},
      {"IMC_Notify", uuidof<IMC_Notify>(), true, S_OK},
      {"IMC_Notify without notifications", uuidof<IMC_Notify>(), false, E_NOINTERFACE},
      {"IMC_InternalSignal without notifications", uuidof<IMC_InternalSignal>(), false, E_NOINTERFACE},
      {"IMemoryChecker", uuidof<IMemoryChecker>(), true, E_NOINTERFACE},
      {"IStorage", uuidof<IStorage>(), true, E_NOINTERFACE},
      {"a first word of a row, another IID", besideContext(), true, E_NOINTERFACE},
  };
  for (const ContextQuery& query : queries) {
    SCOPED_TRACE(query.name);
    CComPtr<IMC_Context> context = project_->contextOf(kObject, query.offerNotify);
    ASSERT_TRUE(context);
    // Starts as a non-null dummy, so a refusal passes only if QueryInterface itself writes null.
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(context->QueryInterface(query.iid, &answer), query.hr);
    EXPECT_EQ(answer != nullptr, query.hr == S_OK);
    // A successful query added a reference, which has to be returned here.
    if (answer != nullptr) static_cast<IUnknown*>(answer)->Release();
    // The null pointer is refused for the IIDs of refused rows too, so E_POINTER takes precedence
    // over E_NOINTERFACE.
    EXPECT_EQ(context->QueryInterface(query.iid, nullptr), E_POINTER);
  }
  CComPtr<IMC_Context> context = project_->contextOf(kObject);
  CComPtr<IUnknown> identity;
  ASSERT_EQ(context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity.p, static_cast<IUnknown*>(context.p));
}

// The context's indexed QueryInterface answers every IID of its map, and each such IID with
// another last byte, exactly as the walk of the whole map does: the same result, the same
// interface pointer.
TEST_F(TesthostHostObjects, AnObjectsContextAnswersAsTheWalkOfItsMap) {
  for (bool offerNotify : {true, false}) {
    SCOPED_TRACE(offerNotify ? "with notifications" : "without notifications");
    CComPtr<IMC_Context> context = project_->contextOf(kObject, offerNotify);
    ASSERT_TRUE(context);
    auto* walked = static_cast<testhost::CObjectContext*>(context.p);
    std::vector<GUID> iids{IID_IUnknown};
    // The map ends at the row whose piid is null. A row adds two IIDs, its own and a neighbour
    // that differs in the last byte.
    for (const platform::ComMapEntry* row = testhost::CObjectContext::_GetEntries(); row->piid != nullptr; ++row) {
      iids.push_back(*row->piid);
      GUID beside = *row->piid;
      beside.Data4[7] = static_cast<BYTE>(beside.Data4[7] ^ 0xFF);
      iids.push_back(beside);
    }
    for (const GUID& iid : iids) {
      SCOPED_TRACE(testing::Message() << std::hex << iid.Data1 << "-" << static_cast<int>(iid.Data4[7]));
      void* indexed = nullptr;
      void* expected = nullptr;
      const HRESULT hr = context->QueryInterface(iid, &indexed);
      // The qualified name calls the walk of the class directly, so its answer can be held against
      // that of the public QueryInterface.
      EXPECT_EQ(hr, walked->CObjectContext::_InternalQueryInterface(iid, &expected));
      EXPECT_EQ(indexed, expected);
      // Both ways add a reference of their own when they succeed, so both are released.
      if (indexed != nullptr) static_cast<IUnknown*>(indexed)->Release();
      if (expected != nullptr) static_cast<IUnknown*>(expected)->Release();
    }
  }
}

TEST_F(TesthostHostObjects, DeviceHandsOutItsOnlineServiceAndKeepsItsDatabaseFolder) {
  // Declared before the device, so the folder is removed after the device has been destroyed.
  scratch::TempDir dir;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  ASSERT_TRUE(device->init(dir.file("device/ydb")));
  EXPECT_TRUE(std::filesystem::is_directory(device->runtimeDatabaseFolder()));

  CComPtr<IMC_OnlineInit> online = CComQIPtr<IMC_OnlineInit>(static_cast<IJ6Online*>(device.p));
  ASSERT_TRUE(online);
  CComPtr<IUnknown> service;
  DWORD ret = 1;
  ASSERT_EQ(online->getOnlineInterface(ESProtectBuild, &service, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(CComQIPtr<IJ6Online>(service));
  EXPECT_EQ(online->setOnlineInterface(ESProtectBuild, service, 1, &ret), S_OK);
  // Taking the interface away is a call with null; it is recorded as a second binding rather than
  // refused.
  EXPECT_EQ(online->setOnlineInterface(ESProtectBuild, nullptr, 0, &ret), S_OK);
  ASSERT_EQ(device->bindings().size(), 2u);
  EXPECT_TRUE(device->bindings()[0].hadInterface);
  EXPECT_EQ(device->bindings()[0].mode, 1u);
  EXPECT_FALSE(device->bindings()[1].hadInterface);
  // Counts the one successful request so far; the call with a null pointer comes after this check.
  EXPECT_EQ(device->onlineInterfaceRequests(), 1u);
  EXPECT_EQ(online->getOnlineInterface(ESProtectBuild, nullptr, &ret), E_POINTER);
}

// A device lists the technology objects it was given, in that order, in task memory the
// caller frees; without any it lists none.
TEST_F(TesthostHostObjects, PeerDeviceListsItsTechnologyObjects) {
  CComPtr<testhost::CHostPeerObject> device = testhost::make<testhost::CHostPeerObject>();
  CComQIPtr<IMC_DevNavigate> navigation(static_cast<IMC_Ident*>(device.p));
  ASSERT_NE(navigation, nullptr);
  DWORD count = 7;
  // A dummy that is neither null nor task memory: it must not be freed, and the null check below
  // shows that the call replaced it. The count of 7 serves the same end.
  GUID* ids = reinterpret_cast<GUID*>(&count);
  ASSERT_EQ(navigation->getTObjectIDList(&count, &ids), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ids, nullptr);
  device->setTObjects({kType, kObject});
  ASSERT_EQ(navigation->getTObjectIDList(&count, &ids), S_OK);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(ids, nullptr);
  // kType comes first although its first word 0x30 is above the 0x10 of kObject: the list keeps
  // the given order and is not sorted by ID.
  EXPECT_EQ(ids[0], kType);
  EXPECT_EQ(ids[1], kObject);
  CoTaskMemFree(ids);
}

}  // namespace
