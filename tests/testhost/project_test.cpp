// The simulated project answers from its contents, gives the host's codes for what it lacks
// and records every call with its thread.
#include "testhost/project.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "co/version_stamp.h"
#include "platform/taskmem.h"
#include "platform/wintime.h"
#include "testhost/objects.h"

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

const GUID kRoot{1, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kChild{2, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// Never set as an object, and also used as a class id that no component has.
const GUID kUnknown{99, 0, 0, {}};

CComPtr<CHostProject> twoObjects() {
  CComPtr<CHostProject> project = testhost::make<CHostProject>();
  ProjectObject root;
  root.name = "Device";
  root.type = GUID{20, 0, 0, {}};
  project->setObject(kRoot, root);
  ProjectObject child;
  child.name = "Folder";
  // This parent is the one link in the project. The root has none, which the tests use for the
  // answer about an object without a link.
  child.linkedParent = kRoot;
  project->setObject(kChild, child);
  return project;
}

TEST(TesthostProject, NavigationAndLinksAnswerFromTheContents) {
  CComPtr<CHostProject> project = twoObjects();
  ASSERT_TRUE(project);
  IMC_ProjectNavigate* nav = project;
  LPSTR name = nullptr;
  DWORD ret = 1;
  ASSERT_EQ(nav->getObjectNameByID(kChild, &name, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Folder");
  CoTaskMemFree(name);

  IMC_Link* link = project;
  QVX_LinkData pattern{};
  pattern.second = kChild;
  DWORD count = 0;
  DWORD* ids = nullptr;
  // The mask says which fields of the pattern count. Here the second end alone is compared, so the
  // empty first end and type do not matter.
  ASSERT_EQ(link->findLinks(pattern, QVX_LINKMASK_SECOND, &count, &ids), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], kChild.Data1);  // a link's id is its object's number
  QVX_LinkData data{};
  ASSERT_EQ(link->getLinkData(kChild, ids[0], &data, &ret), S_OK);
  EXPECT_EQ(data.first, kRoot);
  CoTaskMemFree(ids);
  // The parent's end finds the same link; a pattern that names no end is refused.
  pattern.first = kRoot;
  pattern.type = testhost::kParentLinkType;
  // The pattern still holds kChild as its second end, but the mask leaves that out; the link is
  // found by its parent and type.
  ASSERT_EQ(link->findLinks(pattern, QVX_LINKMASK_FIRST | QVX_LINKMASK_TYPE, &count, &ids), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], kChild.Data1);
  // Each search hands out a new array that the caller frees, so the one from the first search was
  // freed before ids was used again.
  CoTaskMemFree(ids);
  EXPECT_EQ(link->findLinks(pattern, QVX_LINKMASK_KIND, &count, &ids), E_INVALIDARG);

  IMC_InstallNavigate* install = project;
  LONG typeClass = 0;
  ASSERT_EQ(install->getTypeClass(GUID{20, 0, 0, {}}, &typeClass, &ret), S_OK);
  // The class expected equals the first field of the type's id, 20.
  EXPECT_EQ(typeClass, 20);
}

// The two link methods the system never calls are the host's, not served by the simulated
// one: each is recorded and answers E_NOTIMPL with the result word left alone.
TEST(TesthostProject, TheUncalledLinkMethodsAreRecordedAndNotServed) {
  CComPtr<CHostProject> project = twoObjects();
  IMC_Link* link = project;
  DWORD ret = 0xAA;
  EXPECT_EQ(link->reservedLink3(&ret), E_NOTIMPL);
  EXPECT_EQ(link->reservedLink4(&ret), E_NOTIMPL);
  EXPECT_EQ(ret, 0xAAu);
  const auto calls = project->calls();
  // Guards the two accesses from the end of the list, which would be out of range with fewer
  // records.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].method, "reservedLink3");
  EXPECT_EQ(calls.back().method, "reservedLink4");
}

TEST(TesthostProject, HostCodesForWhatIsMissing) {
  CComPtr<CHostProject> project = twoObjects();
  IMC_ProjectNavigate* nav = project;
  IMC_Link* link = project;
  IMC_Context* context = project;
  IMC_QvxZip* zip = project;
  struct Case {
    const char* name;
    std::function<HRESULT(DWORD*)> call;
    DWORD code;
  };
  // Similar rows get different codes. Link id 77 is unknown, while the root's own number is a
  // valid id whose link is gone; a known object that is not open differs from an unknown one.
  const std::array<Case, 8> cases{{
      {"unknown object", [&](DWORD* r) { LONG c = 0; return nav->getObjClass(kUnknown, &c, r); },
       testhost::kUnknownObject},
      {"foreign link id", [&](DWORD* r) { QVX_LinkData d{}; return link->getLinkData(kChild, 77, &d, r); },
       testhost::kUnknownLink},
      {"class that is no component",
       [&](DWORD* r) {
         CComPtr<IUnknown> unk;
         return context->getInterfaceByCLSID(kUnknown, &unk, r);
       },
       testhost::kNoComponent},
      {"zip without a target", [&](DWORD* r) { return zip->compressOrUncompressStream(nullptr, nullptr, TRUE, r); },
       testhost::kMissingStream},
      {"known object", [&](DWORD* r) { LONG c = 0; return nav->getObjClass(kRoot, &c, r); }, 0},
      {"link of an object without one",
       [&](DWORD* r) { QVX_LinkData d{}; return link->getLinkData(kRoot, kRoot.Data1, &d, r); },
       testhost::kLinkGone},
      {"object no one holds open",
       [&](DWORD* r) {
         CComPtr<IUnknown> unk;
         return nav->getObjectByID(kRoot, &unk, r);
       },
       testhost::kObjectNotOpen},
      {"open object of an unknown id",
       [&](DWORD* r) {
         CComPtr<IUnknown> unk;
         return nav->getObjectByID(kUnknown, &unk, r);
       },
       testhost::kUnknownObject},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no row expects, so the known object's 0 also has to be written by the
    // call.
    DWORD ret = 0xFFFFFFFF;
    EXPECT_EQ(c.call(&ret), S_OK);
    EXPECT_EQ(ret, c.code);
  }
  // Null output pointers are refused through the HRESULT, unlike the rows above, which return S_OK
  // with a code.
  EXPECT_EQ(nav->getObjClass(kRoot, nullptr, nullptr), E_POINTER);
}

TEST(TesthostProject, OpenObjectsAreHandedOutByTheirIds) {
  CComPtr<CHostProject> project = twoObjects();
  CComPtr<CHostProject> other = testhost::make<CHostProject>();
  // A second project serves as the open object. The cast picks one of its interfaces, since a
  // class with several has no single conversion to IUnknown.
  project->setObjectInterface(kRoot, static_cast<IMC_Context*>(other));
  IMC_ProjectNavigate* nav = project;
  CComPtr<IUnknown> object;
  DWORD ret = 1;
  ASSERT_EQ(nav->getObjectByID(kRoot, &object, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  CComPtr<IUnknown> expected;
  // COM guarantees the same pointer for one object only when IUnknown is asked for through
  // QueryInterface, so the comparison needs this form.
  other->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&expected));
  EXPECT_EQ(object.p, expected.p);
  // A null interface closes the object again. It stays known to the project, so the answer becomes
  // kObjectNotOpen and not kUnknownObject.
  project->setObjectInterface(kRoot, nullptr);
  object.Release();
  ASSERT_EQ(nav->getObjectByID(kRoot, &object, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kObjectNotOpen);
  EXPECT_EQ(object.p, nullptr);
}

TEST(TesthostProject, ComponentsAreHandedOutAndCallsRecorded) {
  CComPtr<CHostProject> project = twoObjects();
  // The two values come back through GetTimeStamp as its time and its result.
  project->setTimeStamp(86400, 0);
  IMC_Context* context = project;
  CComPtr<IUnknown> unknown;
  DWORD ret = 1;
  ASSERT_EQ(context->getInterfaceByCLSID(uuidof<QVXTavioApi>(), &unknown, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  CComQIPtr<IMC_TavioClassicInternals> api(unknown);
  ASSERT_TRUE(api);
  LONG time = 0;
  LONG result = 1;
  ASSERT_EQ(api->GetTimeStamp(1, 2, 3, 4, 5, 6, &time, &result), S_OK);
  EXPECT_EQ(time, 86400);
  EXPECT_EQ(result, 0);

  project->setOfferComponents(false);
  unknown.Release();
  ASSERT_EQ(context->getInterfaceByCLSID(uuidof<BeQvxZip>(), &unknown, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kNoComponent);
  EXPECT_FALSE(unknown);

  // The second class was refused, yet it is listed: requests are recorded whether or not a
  // component is handed out.
  EXPECT_EQ(project->requestedClasses(), (std::vector<CLSID>{uuidof<QVXTavioApi>(), uuidof<BeQvxZip>()}));
  const std::vector<testhost::ProjectCall> calls = project->calls();
  // The component's GetTimeStamp lands in the same list as the project's own calls, in the order
  // made. The setters and the interface queries leave no record, or there would be more than
  // three.
  ASSERT_EQ(calls.size(), 3u);
  const std::array<const char*, 3> methods{"getInterfaceByCLSID", "GetTimeStamp", "getInterfaceByCLSID"};
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(methods[i]);
    EXPECT_EQ(calls[i].method, methods[i]);
    EXPECT_EQ(calls[i].threadId, GetCurrentThreadId());
  }
}

TEST(TesthostProject, VersionEntriesNeedTheProtectionToken) {
  CComPtr<CHostProject> project = twoObjects();
  const QVX_VersionStamp stamp{kChild, 1, 2};
  project->setVersionEntries(kRoot, {{"entry", stamp}});
  IMC_InternalPmObjectData* data = project;
  DWORD count = 0;
  LPSTR* names = nullptr;
  DWORD ret = 1;
  // Without the token the list is denied through the HRESULT; the same call with ESProtectObject
  // succeeds.
  EXPECT_EQ(data->getObjVersionEntryList(kRoot, 0, &count, &names, &ret), E_ACCESSDENIED);
  ASSERT_EQ(data->getObjVersionEntryList(kRoot, ESProtectObject, &count, &names, &ret), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(names[0], "entry");
  // Each name and the array are separate allocations owned by the caller. The names go first,
  // because the array holds the pointers to them.
  CoTaskMemFree(names[0]);
  CoTaskMemFree(names);

  // Sets the result word of entry reads without holding back the data: the call below reports 0x42
  // and still fills in the stamp.
  project->setEntryResult(0x42);
  QVX_VersionStamp read{};
  FILETIME ft{};
  ASSERT_EQ(data->getObjVersionEntry(kRoot, ESProtectObject, "entry", &read, &ft, &ret), S_OK);
  EXPECT_EQ(ret, 0x42u);
  EXPECT_EQ(read, stamp);
  // Listing the entries does not count as reading one, so the name appears once, from the single
  // read above.
  EXPECT_EQ(project->entriesRead(), (std::vector<std::string>{"entry"}));
}

}  // namespace
