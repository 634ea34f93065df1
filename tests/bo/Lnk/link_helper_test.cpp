// The link helpers against the simulated project: links made and removed, the object at either
// end of a link, links that were deleted (also after the project was saved and opened again),
// and the parent link with the online-consistency flags it resets.
#include "bo/Lnk/link_helper.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>

#include "../../platform/scratch.h"
#include "hostif/protection.h"
#include "platform/apartment_proxy.h"
#include "platform/combstr.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

const GUID kDevice{0x10, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kDevice in the first field alone, and kObjectLink below has that same number.
const GUID kObject{0x20, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// The object's link, in the project's convention.
constexpr DWORD kObjectLink = 0x20;
// The flags the project starts with: the online-consistency ones and others.
constexpr DWORD kStartFlags = 0xFFFFFFFF;

// Starts each test with a new project of two objects, kObject linked to kDevice as its parent, and
// with the context of kObject, through which the helpers reach the project.
class LinkHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = testhost::make<CHostProject>();
    project->setObject(kDevice, ProjectObject{});
    ProjectObject object;
    object.linkedParent = kDevice;
    object.stateFlags = kStartFlags;
    project->setObject(kObject, object);
    context = project->contextOf(kObject);
  }
  // Reads the object, empties the parent and writes the whole object back, so its flags stay as
  // they were.
  void deleteLink() {
    ProjectObject object;
    project->object(kObject, object);
    object.linkedParent = GUID{};
    project->setObject(kObject, object);
  }
  DWORD flags() const {
    ProjectObject object;
    project->object(kObject, object);
    return object.stateFlags;
  }

  CComPtr<CHostProject> project;
  CComPtr<IMC_Context> context;
};

TEST_F(LinkHelperTest, ObjectAtTheOtherEndOfTheLink) {
  CLinkHelper helper(kObject, context, ESProtectObject);
  // The value is set to something that is neither end of the link, so that success must overwrite
  // it and a failure can be seen to leave it alone.
  GUID other{1, 1, 1, {}};
  EXPECT_EQ(helper.getObjectID(kObjectLink, other), 0u);
  EXPECT_EQ(other, kDevice);
  other = GUID{1, 1, 1, {}};
  EXPECT_EQ(helper.getObjectID(0x77, other), testhost::kUnknownLink);
  EXPECT_EQ(other, (GUID{1, 1, 1, {}}));
}

TEST_F(LinkHelperTest, WithoutServicesEveryCallFailsInternally) {
  CMappingHelper helper(kObject, nullptr, ESProtectObject);
  GUID other{};
  DWORD link = kObjectLink;
  EXPECT_EQ(helper.getObjectID(kObjectLink, other), kLinkInternal);
  EXPECT_EQ(helper.updateLink(link), kLinkInternal);
  EXPECT_EQ(link, kObjectLink);
  EXPECT_EQ(helper.resetOnlineConsistencyFlags(), kLinkInternal);
  EXPECT_EQ(helper.removeLink(kObjectLink), kLinkInternal);
  // createLink() sets its output to kInvalidLink even when it fails at once, whereas updateLink()
  // above leaves the caller's link untouched. The starting value 0x1234 makes the difference
  // visible.
  DWORD made = 0x1234;
  EXPECT_EQ(helper.createLink(kDevice, 1, 2, made), kLinkInternal);
  EXPECT_EQ(made, kInvalidLink);
}

// Three outcomes must be told apart: an existing link is kept with code 0, an unknown one is kept
// with an error, and a deleted one also gives code 0 but is replaced by kInvalidLink.
TEST_F(LinkHelperTest, UpdateLinkDropsDeletedLinksOnly) {
  CLinkHelper helper(kObject, context, ESProtectObject);
  DWORD link = kObjectLink;
  EXPECT_EQ(helper.updateLink(link), 0u);
  EXPECT_EQ(link, kObjectLink);
  link = 0x77;
  EXPECT_EQ(helper.updateLink(link), testhost::kUnknownLink);
  EXPECT_EQ(link, 0x77u);
  deleteLink();
  link = kObjectLink;
  EXPECT_EQ(helper.updateLink(link), 0u);
  EXPECT_EQ(link, kInvalidLink);
  // The instance's parent link knows no invalid id: a gone parent link is its null link.
  CMappingHelper mapping(kObject, context, ESProtectObject);
  link = kObjectLink;
  EXPECT_EQ(mapping.updateMappingLink(link), 0u);
  EXPECT_EQ(link, kNoLink);
}

TEST_F(LinkHelperTest, TheNullLinkIsNotAskedFor) {
  CLinkHelper helper(kObject, context, ESProtectObject);
  DWORD link = kNoLink;
  // The project records the calls it gets, so an unchanged count proves that the helper answered
  // for the null link by itself.
  const size_t before = project->calls().size();
  EXPECT_EQ(helper.updateLink(link), 0u);
  EXPECT_EQ(project->calls().size(), before);
}

TEST_F(LinkHelperTest, SettingAndClearingTheParentLink) {
  struct Case {
    const char* name;
    DWORD start;
    bool deleted;      // the link is gone in the project
    bool clear;        // clearMappingLink instead of setMappingLink
    DWORD code;
    DWORD link;
    bool flagsReset;
  };
  // The flags are reset just when the link really changes. A link that is already set stays at
  // 0x33 instead of being replaced, and a deleted one is refused with kLinkDropped and not stored.
  const std::array<Case, 5> cases{{
      {"set", kNoLink, false, false, 0, kObjectLink, true},
      {"set twice", 0x33, false, false, kLinkAlreadySet, 0x33, false},
      {"set a deleted link", kNoLink, true, false, kLinkDropped, kNoLink, false},
      {"clear", kObjectLink, false, true, 0, kNoLink, true},
      {"clear without link", kNoLink, false, true, kLinkNotSet, kNoLink, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each row to get a fresh project, since an earlier row may have deleted the
    // link or reset the flags.
    SetUp();
    if (c.deleted) deleteLink();
    CMappingHelper helper(kObject, context, ESProtectParent);
    DWORD link = c.start;
    EXPECT_EQ(c.clear ? helper.clearMappingLink(link) : helper.setMappingLink(link, kObjectLink), c.code);
    EXPECT_EQ(link, c.link);
    // All bits are set at the start, so clearing one bit too many shows up as well as clearing one
    // too few.
    EXPECT_EQ(flags(), c.flagsReset ? kStartFlags & ~kOnlineConsistencyFlags : kStartFlags);
  }
}

// Links between objects of the simulated project, made through the objects' contexts.
class MadeLinkTest : public LinkHelperTest {
 protected:
  void SetUp() override {
    LinkHelperTest::SetUp();
    project->setObject(kThird, ProjectObject{});
  }
  DWORD link(const GUID& from, const GUID& to) {
    CLinkHelper helper(from, project->contextOf(from), ESProtectObject);
    DWORD id = kInvalidLink;
    // EXPECT and not ASSERT, because ASSERT cannot leave a function that returns a value. After a
    // failure the caller gets kInvalidLink.
    EXPECT_EQ(helper.createLink(to, kSort, kType, id), 0u);
    return id;
  }
  static constexpr LONG kSort = 1;
  static constexpr DWORD kType = 2;
  const GUID kThird{0x30, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
};

TEST_F(MadeLinkTest, BothEndsFollowTheLinkAndAThirdObjectIsNoEnd) {
  VARIANT data;
  VariantInit(&data);
  data.vt = VT_BSTR;
  data.bstrVal = SysAllocString(u"{8A3F5D43-A164-4F54-8D43-000000000010}");
  CLinkHelper fromObject(kObject, context, ESProtectObject);
  DWORD id = kInvalidLink;
  ASSERT_EQ(fromObject.createLink(kDevice, kSort, kType, data, id), 0u);
  // The test owns the string and frees it right after the call. The data text compared below must
  // therefore come from a copy that the project made.
  VariantClear(&data);
  ASSERT_NE(id, kInvalidLink);

  const auto links = project->links();
  ASSERT_EQ(links.count(id), 1u);
  const testhost::ProjectLink& made = links.at(id);
  EXPECT_EQ(made.source, kObject);  // the context's object
  EXPECT_EQ(made.destination, kDevice);
  EXPECT_EQ(made.sort, kSort);
  EXPECT_EQ(made.type, kType);
  EXPECT_EQ(made.dataText, u"{8A3F5D43-A164-4F54-8D43-000000000010}");

  GUID other{};
  EXPECT_EQ(fromObject.getObjectID(id, other), 0u);
  EXPECT_EQ(other, kDevice);
  CLinkHelper fromDevice(kDevice, project->contextOf(kDevice), ESProtectObject);
  EXPECT_EQ(fromDevice.getObjectID(id, other), 0u);
  EXPECT_EQ(other, kObject);
  // An object that is neither source nor destination gets an error and its output stays as set, so
  // the helper must not simply return one of the two ends.
  CLinkHelper fromThird(kThird, project->contextOf(kThird), ESProtectObject);
  other = kThird;
  EXPECT_EQ(fromThird.getObjectID(id, other), kLinkInternal);
  EXPECT_EQ(other, kThird);
}

TEST_F(MadeLinkTest, RemovedLinksAreGoneForUpdatesAndFollowing) {
  const DWORD first = link(kObject, kDevice);
  const DWORD second = link(kObject, kThird);
  const DWORD third = link(kThird, kObject);
  CLinkHelper helper(kObject, context, ESProtectObject);
  ASSERT_EQ(helper.removeLink(second), 0u);
  // Removing is not repeatable without notice: unlike updateLink(), it hands on the code for a
  // link that is gone.
  EXPECT_EQ(helper.removeLink(second), testhost::kLinkGone);  // a second time: the host's code

  DWORD gone = second;
  EXPECT_EQ(helper.updateLink(gone), 0u);
  EXPECT_EQ(gone, kInvalidLink);
  GUID other{};
  EXPECT_EQ(helper.getObjectID(second, other), testhost::kLinkGone);  // for following, gone is an error

  std::list<DWORD> ids{first, second, third};
  EXPECT_EQ(helper.updateLinkList(ids), 0u);
  EXPECT_EQ(ids, (std::list<DWORD>{first, third}));
  // Starts with an entry to prove that the list is replaced and not added to. Of the three links
  // the first leads to kDevice, the removed second is skipped without an error, and the third
  // leads back to its source, kThird.
  std::list<GUID> ends{kThird};
  EXPECT_EQ(helper.getObjectIDList({first, second, third}, ends), 0u);
  EXPECT_EQ(ends, (std::list<GUID>{kDevice, kThird}));
  EXPECT_EQ(helper.getObjectIDList({}, ends), 0u);
  EXPECT_TRUE(ends.empty());

  // A list stops at the first error, keeping what it has not reached.
  std::list<DWORD> withUnknown{first, 0x77, second};
  EXPECT_EQ(helper.updateLinkList(withUnknown), testhost::kUnknownLink);
  EXPECT_EQ(withUnknown, (std::list<DWORD>{first, 0x77, second}));
}

TEST_F(MadeLinkTest, CreatingTowardsAnObjectOutsideTheProjectFails) {
  CLinkHelper helper(kObject, context, ESProtectObject);
  DWORD id = 0x1234;
  EXPECT_EQ(helper.createLink(GUID{0x99, 0, 0, {}}, kSort, kType, id), testhost::kUnknownObject);
  EXPECT_EQ(id, kInvalidLink);
  // The parent link set up by the fixture does not count among links(), so the list is empty when
  // no link was made.
  EXPECT_TRUE(project->links().empty());
}

TEST_F(MadeLinkTest, LinksSurviveTheProjectFile) {
  scratch::TempDir dir;
  const std::string file = dir.file("links.qvx");
  const DWORD kept = link(kObject, kDevice);
  // Made last, so its id is the newest one when the project is saved. It is then removed, to show
  // that ids of removed links are not given out again either.
  const DWORD removed = link(kDevice, kThird);
  {
    CLinkHelper helper(kDevice, project->contextOf(kDevice), ESProtectObject);
    ASSERT_EQ(helper.removeLink(removed), 0u);
  }
  ASSERT_EQ(project->save(file), S_OK);

  CComPtr<CHostProject> reopened = testhost::make<CHostProject>();
  ASSERT_EQ(reopened->load(file), S_OK);
  CLinkHelper helper(kDevice, reopened->contextOf(kDevice), ESProtectObject);
  GUID other{};
  EXPECT_EQ(helper.getObjectID(kept, other), 0u);
  EXPECT_EQ(other, kObject);
  DWORD gone = removed;
  EXPECT_EQ(helper.updateLink(gone), 0u);  // still known as removed
  EXPECT_EQ(gone, kInvalidLink);
  // New links do not reuse the ids of the saved ones.
  DWORD next = kInvalidLink;
  ASSERT_EQ(helper.createLink(kThird, kSort, kType, next), 0u);
  EXPECT_GT(next, removed);
  // The kept link and the new one; the removed link is remembered but not listed.
  ASSERT_EQ(reopened->links().size(), 2u);
}

// A link service of our own for the answers the simulated project never gives.
class FailingLinks : public IMC_Link {
 public:
  // Hands out the pointer without counting, since the object lives on the stack of the test.
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    if (iid != uuidof<IMC_Link>() && iid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IMC_Link*>(this);
    return S_OK;
  }
  // Fixed counts: no Release can bring the object to zero, and its lifetime is that of the local
  // variable.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  // Answers with what the test stored in hr and ret. The string is handed over even when hr is a
  // failure, so the receiver has to clear the data on that path too.
  STDMETHOD(getLinkData)(GUID, DWORD, QVX_LinkData* pData, DWORD* pdwRet) override {
    // Link data the receiver must clear: ASan reports it when it is not.
    pData->data.vt = VT_BSTR;
    pData->data.bstrVal = SysAllocString(u"data");
    *pdwRet = ret;
    return hr;
  }
  STDMETHOD(findLinks)(QVX_LinkData, DWORD, DWORD*, DWORD**) override { return E_NOTIMPL; }
  STDMETHOD(reservedLink3)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedLink4)(DWORD*) override { return E_NOTIMPL; }
  HRESULT hr = S_OK;
  DWORD ret = 0;
};

TEST(LinkHelperAnswers, UpdateLinkReadsTheGoneCodeInTheLowWord) {
  struct Case {
    const char* name;
    HRESULT hr;
    DWORD ret;
    DWORD code;
    DWORD link;
  };
  // The low word decides: 0xBE120005 ends in 5 and counts as gone, while 0xBE120007 is passed on
  // whole as an error. In the last row the call itself failed, so the 5 in ret must not be read
  // and the link is kept.
  const std::array<Case, 5> cases{{
      {"exists", S_OK, 0, 0, 0x42},
      {"gone", S_OK, 5, 0, kInvalidLink},
      {"gone with component bits", S_OK, 0xBE120005, 0, kInvalidLink},
      {"other code", S_OK, 0xBE120007, 0xBE120007, 0x42},
      {"failed call", E_FAIL, 5, kLinkInternal, 0x42},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the helper, so it is destroyed after it and the helper's pointer stays
    // valid.
    FailingLinks links;
    links.hr = c.hr;
    links.ret = c.ret;
    CLinkHelper helper(kObject, &links, ESProtectObject);
    DWORD link = 0x42;
    EXPECT_EQ(helper.updateLink(link), c.code);
    EXPECT_EQ(link, c.link);
  }
}

// The host calls IMC_Link through its own vtable: each method must stand at the host's slot
// (after IUnknown's three), whatever its name here.
struct VtableSlot : platform::ApartmentProxyCore {
  using ApartmentProxyCore::vtableIndex;
};

TEST(LinkInterfaceLayout, MethodsStandAtTheHostsSlots) {
  // The slot follows from the order of declaration in IMC_Link. Inserting or moving a method there
  // would make a caller that goes by slot number reach the wrong one, and the compiler would not
  // notice.
  EXPECT_EQ(VtableSlot::vtableIndex(&IMC_Link::getLinkData), 3);
  EXPECT_EQ(VtableSlot::vtableIndex(&IMC_Link::findLinks), 4);
  EXPECT_EQ(VtableSlot::vtableIndex(&IMC_Link::reservedLink3), 5);
  EXPECT_EQ(VtableSlot::vtableIndex(&IMC_Link::reservedLink4), 6);
}

}  // namespace
