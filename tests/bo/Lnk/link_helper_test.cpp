// The link helpers against the simulated project: the object at the other end of a link, links
// that were deleted, and the parent link with the online-consistency flags it resets.
#include "bo/Lnk/link_helper.h"

#include <gtest/gtest.h>

#include <array>

#include "hostif/protection.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

const GUID kDevice{0x10, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kObject{0x20, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// The object's link, in the project's convention.
constexpr DWORD kObjectLink = 0x20;
// The flags the project starts with: the online-consistency ones and others.
constexpr DWORD kStartFlags = 0xFFFFFFFF;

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
  GUID other{1, 1, 1, {}};
  EXPECT_EQ(helper.getObjectID(kObjectLink, other), 0u);
  EXPECT_EQ(other, kDevice);
  EXPECT_EQ(helper.getObjectID(0x77, other), testhost::kUnknownLink);
  EXPECT_EQ(other, GUID{});
}

TEST_F(LinkHelperTest, WithoutServicesEveryCallFailsInternally) {
  CMappingHelper helper(kObject, nullptr, ESProtectObject);
  GUID other{};
  DWORD link = kObjectLink;
  EXPECT_EQ(helper.getObjectID(kObjectLink, other), kLinkInternal);
  EXPECT_EQ(helper.updateLink(link), kLinkInternal);
  EXPECT_EQ(link, kObjectLink);
  EXPECT_EQ(helper.resetOnlineConsistencyFlags(), kLinkInternal);
}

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
  EXPECT_EQ(link, kNoLink);
}

TEST_F(LinkHelperTest, TheNullLinkIsNotAskedFor) {
  CLinkHelper helper(kObject, context, ESProtectObject);
  DWORD link = kNoLink;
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
  const std::array<Case, 5> cases{{
      {"set", kNoLink, false, false, 0, kObjectLink, true},
      {"set twice", 0x33, false, false, kLinkAlreadySet, 0x33, false},
      {"set a deleted link", kNoLink, true, false, kLinkDropped, kNoLink, false},
      {"clear", kObjectLink, false, true, 0, kNoLink, true},
      {"clear without link", kNoLink, false, true, kLinkNotSet, kNoLink, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.deleted) deleteLink();
    CMappingHelper helper(kObject, context, ESProtectParent);
    DWORD link = c.start;
    EXPECT_EQ(c.clear ? helper.clearMappingLink(link) : helper.setMappingLink(link, kObjectLink), c.code);
    EXPECT_EQ(link, c.link);
    EXPECT_EQ(flags(), c.flagsReset ? kStartFlags & ~kOnlineConsistencyFlags : kStartFlags);
  }
}

}  // namespace
