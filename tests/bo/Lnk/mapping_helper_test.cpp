// The parent's side of mapping against the simulated project: mapping a child (the link, the
// child's setParent, its logical address), the undo of a failed mapping, unmapping, and the
// reset of an object's online-consistency flags per version entry.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "bo/Lnk/link_helper.h"
#include "hostif/protection.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

// The two ids differ only in their first field, 0x41 against 0x42, which is enough for the project
// to keep parent and child as separate objects.
const GUID kParent{0x41, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kChild{0x42, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// A child that records the parent calls it gets and answers setParent with a chosen result.
class RecordingChild : public CComObjectRootEx<CComMultiThreadModel>, public IMC_InternalParent {
 public:
  BEGIN_COM_MAP(RecordingChild)
    COM_INTERFACE_ENTRY(IMC_InternalParent)
  END_COM_MAP()
  STDMETHOD(setParent)(DWORD dwLinkID, DWORD dwProtect, DWORD* pdwRet) override {
    // The call is logged before the answer is given, so a refused setParent also shows up in
    // calls.
    calls.push_back("setParent");
    // The link is taken over even when setParentResult refuses it, so after a refusal a test has
    // to look at calls and not at link.
    link = dwLinkID;
    *pdwRet = setParentResult;
    // A refusal travels in pdwRet only; the HRESULT stays S_OK, so the code under test must look
    // at both.
    return S_OK;
  }
  STDMETHOD(resetParent)(DWORD dwProtect, DWORD* pdwRet) override {
    calls.push_back("resetParent");
    link = kNoLink;
    *pdwRet = 0;
    return S_OK;
  }
  std::vector<std::string> calls;
  DWORD link = kNoLink;
  DWORD setParentResult = 0;
};

class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = testhost::make<CHostProject>();
    project->setObject(kParent, ProjectObject{});
    ProjectObject child;
    // An address unlike any the mapping writes: a test can tell an untouched child (still
    // 0x12345678) from a mapped or unmapped one.
    child.logicalAddress = 0x12345678;
    // With all bits set, here and in the entries' 0xFFFF, a cleared flag is visible and so is one
    // cleared by mistake.
    child.stateFlags = 0xFFFFFFFF;
    child.versionEntries = {testhost::VersionEntry("cfg", QVX_VersionStamp{{1, 0, 0, {}}, 1, 1}, {}, 0xFFFF),
                            testhost::VersionEntry("alarms", QVX_VersionStamp{{2, 0, 0, {}}, 1, 1}, {}, 0xFFFF)};
    project->setObject(kChild, child);
    // The local ProjectObject hides the fixture member of the same name, hence this->child.
    this->child = testhost::make<RecordingChild>();
    project->setObjectInterface(kChild, static_cast<IMC_InternalParent*>(this->child.p));
  }
  // Returns a copy of the object as it is now, so it has to be called again after every step whose
  // effect a test wants to see.
  ProjectObject childObject() {
    ProjectObject o;
    project->object(kChild, o);
    return o;
  }

  CComPtr<CHostProject> project;
  CComPtr<RecordingChild> child;
};

TEST_F(MappingTest, MappingLinksSetsTheParentAndTheAddress) {
  CMappingHelper parent(kParent, project->contextOf(kParent), ESProtectParent);
  std::list<DWORD> links;
  DWORD made = 7;
  ASSERT_EQ(parent.mapObject(links, kChild, 0x0003, &made), 0u);
  ASSERT_EQ(links, std::list<DWORD>{made});
  const testhost::ProjectLink link = project->links().at(made);
  EXPECT_EQ(link.source, kParent);
  EXPECT_EQ(link.destination, kChild);
  EXPECT_EQ(link.sort, 1);
  EXPECT_EQ(link.type, 1u);
  EXPECT_EQ(child->link, made);
  // The number goes to the high word and the low word becomes 0: 0x0003 gives 0x00030000, and
  // nothing of the old 0x12345678 is left.
  EXPECT_EQ(childObject().logicalAddress, 0x00030000u);
  // Mapped once: the same object again is refused.
  EXPECT_EQ(parent.mapObject(links, kChild, 0x0004), kLinkAlreadySet);

  ASSERT_EQ(parent.unmapObject(links, kChild), 0u);
  EXPECT_TRUE(links.empty());
  EXPECT_TRUE(project->links().empty());
  EXPECT_EQ(child->link, kNoLink);
  // Unmapping does not bring the old address back; it writes the high word 0xFFFF over a low word
  // of 0.
  EXPECT_EQ(childObject().logicalAddress, 0xFFFF0000u);
  EXPECT_EQ(parent.unmapObject(links, kChild), kLinkNotSet);
}

// A failed mapping undoes all it did: the child's parent as well as the link.
TEST_F(MappingTest, AFailedAddressUndoesTheParentAndTheLink) {
  // The simulated call succeeds as a COM call but reports 0x4711, and mapObject has to hand just
  // that code to its caller.
  project->failCall("setInstAddrByID", S_OK, 0x4711);
  CMappingHelper parent(kParent, project->contextOf(kParent), ESProtectParent);
  DWORD stored = kInvalidLink;
  EXPECT_EQ(parent.mapObject(stored, kChild, 3), 0x4711u);
  EXPECT_EQ(stored, kInvalidLink);
  EXPECT_TRUE(project->links().empty());
  // The order shows that the parent was set before the address failed and was taken back
  // afterwards.
  EXPECT_EQ(child->calls, (std::vector<std::string>{"setParent", "resetParent"}));
  EXPECT_EQ(child->link, kNoLink);
}

TEST_F(MappingTest, ARefusedParentRemovesTheLinkAndLeavesTheChildAlone) {
  child->setParentResult = 0x22;
  CMappingHelper parent(kParent, project->contextOf(kParent), ESProtectParent);
  DWORD stored = kInvalidLink;
  EXPECT_EQ(parent.mapObject(stored, kChild, 3), 0x22u);
  EXPECT_TRUE(project->links().empty());
  EXPECT_EQ(child->calls, std::vector<std::string>{"setParent"});
  // The address is written only after the child has accepted its parent, so a refusal leaves the
  // initial value.
  EXPECT_EQ(childObject().logicalAddress, 0x12345678u);
}

TEST_F(MappingTest, AStoredLinkThatExistsRefusesAnotherMapping) {
  CMappingHelper parent(kParent, project->contextOf(kParent), ESProtectParent);
  DWORD stored = kInvalidLink;
  ASSERT_EQ(parent.mapObject(stored, kChild, 3), 0u);
  EXPECT_EQ(parent.canMap(stored), kLinkAlreadySet);
  // unmapObject sets stored back to kInvalidLink, so the old link id is kept here to ask about it
  // afterwards.
  DWORD gone = stored;
  ASSERT_EQ(parent.unmapObject(stored, kChild), 0u);
  EXPECT_EQ(stored, kInvalidLink);
  EXPECT_EQ(parent.canMap(gone), 0u);  // the service reports the link gone
}

TEST_F(MappingTest, TheResetClearsTheStateFlagsAndEveryVersionEntry) {
  project->failCall("setObjVersionEntryFlags", S_OK, 0x31);
  CMappingHelper helper(kChild, project->contextOf(kChild), ESProtectParent);
  // A failing entry does not stop the walk: both online stamps are reset all the same.
  EXPECT_EQ(helper.resetOnlineConsistencyFlags(), 0x31u);
  // The loop binds to a member of the returned copy, which keeps the whole copy alive until the
  // loop ends.
  for (const testhost::VersionEntry& e : childObject().versionEntries) {
    EXPECT_EQ(e.flags, 0xFFFFu);
    EXPECT_EQ(e.onlineStamp.major, 0xFFFF);
  }
  // Code 0 replaces the injected 0x31, so the second pass can clear the flags the first one had to
  // leave at 0xFFFF.
  project->failCall("setObjVersionEntryFlags", S_OK, 0);
  EXPECT_EQ(helper.resetOnlineConsistencyFlags(), 0u);
  const ProjectObject o = childObject();
  EXPECT_EQ(o.stateFlags, 0xFFFFFFFFu & ~kOnlineConsistencyFlags);
  ASSERT_EQ(o.versionEntries.size(), 2u);
  for (const testhost::VersionEntry& e : o.versionEntries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.flags, 0xFFFFu & ~kOnlineConsistencyFlags);
    EXPECT_EQ(e.onlineStamp.major, 0xFFFF);
    EXPECT_EQ(e.onlineStamp.guid.Data1, 0xFFFFFFFFu);
  }
}

}  // namespace
