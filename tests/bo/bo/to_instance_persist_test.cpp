// The instance object's save and load with the section "ParentInfo", the parent link after a
// deleted link, and the switch online through the device in the simulated project.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/fs/fs_seman.h"
#include "to_instance_fixture.h"

namespace bo_test {
namespace {

// The parent link as the section "ParentInfo" of the storage holds it, or nullopt when the
// section is missing or holds anything but exactly one value.
std::optional<ULONG> storedParent(IStorage* storage) {
  FsSectMan sections(storage);
  FsSecCl* section = nullptr;
  // A failed open returns before CloseSect, because there is no section to close.
  if (sections.OpenSect(kSectParentInfo, section, 0) != FS_OK) return std::nullopt;
  ULONG link = 0;
  *section >> link;
  // The error state is taken before the second read, which sets it anew.
  const bool ok = section->getError() == FS_SEC_OK;
  // The second read has to fail. A section holding 1111111111 and 2222222222 reads its first value
  // well, but the second read succeeds too, so the result is nullopt and not 1111111111.
  ULONG more = 0;
  *section >> more;
  const bool single = section->getError() != FS_SEC_OK;
  sections.CloseSect(section);
  return ok && single ? std::optional<ULONG>(link) : std::nullopt;
}

// Saves and loads go through the project's storage of the instance, so a load sees what an earlier
// save or a direct section edit in the same test left there. stored() reads the section without
// the object's help, which keeps the check independent of loadObjectData.
class TOPersistTest : public TOInstanceTest {
 protected:
  // setParent with the device linked in the project.
  void setParentLink() {
    // The link has to exist in the project first: setParent with a link the project does not know
    // answers 1 and sets nothing.
    linkToDevice();
    // Starting at 1 makes the later 0 proof that setParent wrote the result.
    DWORD ret = 1;
    ASSERT_EQ(to->setParent(kParentLink, ESProtectParent, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // Expects S_OK even for a refused save, since the refusal is in the returned result word. The
  // start value 0x12345678 shows up in the caller's comparison if the method leaves the word
  // unwritten.
  DWORD save(DWORD flags, DWORD token = ESProtectProject, IMC_ProcessProgress* callback = nullptr) {
    CComPtr<IStorage> storage = project->objectStorage(kInstanceId);
    DWORD ret = 0x12345678;
    EXPECT_EQ(to->saveObjectData(storage, flags, callback, token, &ret), S_OK) << tracelog::text();
    return ret;
  }
  // Counterpart of save() with the same split: the HRESULT must be S_OK, and the caller judges the
  // result word.
  DWORD load(DWORD flags, DWORD token = ESProtectProject, IMC_ProcessProgress* callback = nullptr) {
    CComPtr<IStorage> storage = project->objectStorage(kInstanceId);
    DWORD ret = 0x12345678;
    EXPECT_EQ(to->loadObjectData(storage, flags, callback, token, &ret), S_OK) << tracelog::text();
    return ret;
  }
  std::optional<ULONG> stored() { return storedParent(project->objectStorage(kInstanceId)); }
  // ASSERT_EQ needs a void function and leaves just this helper, so a failure here is recorded but
  // the calling test runs on.
  void dropParentSection() {
    FsSectMan sections(project->objectStorage(kInstanceId));
    ASSERT_EQ(sections.DeleteSect(kSectParentInfo), FS_OK);
  }
};

// setParent has turned GS_Exclusive into GS_ExclusiveModified, so ending in GS_Exclusive is the
// work of the save.
TEST_F(TOPersistTest, SaveWritesTheParentLinkAndMakesTheObjectUnchanged) {
  makeTO();
  setParentLink();
  EXPECT_EQ(save(0, ESProtectProject, callback()), 0u);
  EXPECT_EQ(to->getState(), GS_Exclusive);
  EXPECT_EQ(stored(), kParentLink);
  // The caller hears once, through the entities.
  ASSERT_TRUE(progress->waitFinished(5000));
  // The whole list is compared, so a second report fails the test as well as a wrong code.
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
}

// Both saves really write, as the stored link shows, yet the object still counts as modified
// afterwards.
TEST_F(TOPersistTest, SavingForUseAndSavingAShadowKeepTheModifiedState) {
  struct Case {
    const char* name;
    GlobState state;
    bool shadow;
    DWORD flags;
  };
  const std::array<Case, 2> cases{{
      {"flag 0x1", GS_ExclusiveModified, false, kLsSaveForUse},
      {"shadow", GS_ShadowExclusiveModified, true, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTO(c.state, c.shadow);
    EXPECT_EQ(save(c.flags), 0u);
    EXPECT_EQ(to->getState(), c.state);
    // No parent was set. The section is written with the value 0 and not left out, which would
    // give nullopt.
    EXPECT_EQ(stored(), 0u);
    // The object is shut down before the next round's makeTO replaces it.
    to->shutDown(ESProtectProject);
  }
}

// The first two cases fail on the token in a state that could be saved, the last on the state with
// a token that would do. The results are 0x10 and 0x0E, each with 0xBE060000 added.
TEST_F(TOPersistTest, RefusedSavesLeaveTheSectionAlone) {
  struct Case {
    const char* name;
    GlobState state;
    DWORD token;
    DWORD ret;
  };
  const std::array<Case, 3> cases{{
      {"parent token", GS_Exclusive, ESProtectParent, 0xBE060010},
      {"build token", GS_Exclusive, ESProtectBuild, 0xBE060010},
      {"new object", GS_New, ESProtectProject, 0xBE06000E},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTO(c.state);
    EXPECT_EQ(save(0, c.token, callback()), c.ret);
    // No save has succeeded in this test, so the section must not exist at all; an optional
    // holding 0 would mean that a refused save had written.
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(to->getState(), c.state);
    to->shutDown(ESProtectProject);
  }
  ASSERT_TRUE(progress->waitFinished(5000));
  // The first report belongs to the parent token case and carries the same code as its result
  // word.
  EXPECT_EQ(progress->finishedResults().front(), 0xBE060010u);
}

// A null pointer is answered by the HRESULT itself, unlike refusals by token or state, which
// return S_OK and a result word.
TEST_F(TOPersistTest, NullArguments) {
  makeTO();
  DWORD ret = 0;
  EXPECT_EQ(to->saveObjectData(nullptr, 0, nullptr, ESProtectProject, &ret), E_POINTER);
  EXPECT_EQ(to->loadObjectData(nullptr, 0, nullptr, ESProtectProject, &ret), E_POINTER);
  // With a callback, the caller does not hear success for a save that did not happen.
  EXPECT_EQ(to->saveObjectData(nullptr, 0, callback(), ESProtectProject, &ret), E_POINTER);
  ASSERT_TRUE(progress->waitFinished(5000));
  // The two calls before passed no callback, so the list holds the single report of the third
  // call.
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE06FFFF});
  CComPtr<IStorage> storage = project->objectStorage(kInstanceId);
  EXPECT_EQ(to->saveObjectData(storage, 0, nullptr, ESProtectProject, nullptr), E_POINTER);
}

TEST_F(TOPersistTest, LoadReadsTheParentLinkBack) {
  makeTO();
  setParentLink();
  ASSERT_EQ(save(0), 0u);
  DWORD ret = 1;
  // Clearing the link in memory makes sure that the value found after the load comes from the
  // storage.
  ASSERT_EQ(to->resetParent(ESProtectParent, &ret), S_OK);
  ASSERT_EQ(to->getParentLink(), 0u);
  EXPECT_EQ(load(0), 0u);
  EXPECT_EQ(to->getParentLink(), kParentLink);
  // The object now matches its storage, so the load ends in the unmodified state.
  EXPECT_EQ(to->getState(), GS_Exclusive);
}

// A normal object refuses the object token that a shadow accepts; the project token works for the
// shadow too.
TEST_F(TOPersistTest, LoadTokens) {
  struct Case {
    const char* name;
    bool shadow;
    DWORD token;
    DWORD ret;
  };
  const std::array<Case, 3> cases{{
      {"object token on a normal object", false, ESProtectObject, 0xBE060010},
      {"object token on a shadow", true, ESProtectObject, 0},
      {"project token on a shadow", true, ESProtectProject, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTO(c.shadow ? GS_ShadowExclusive : GS_Exclusive, c.shadow);
    // Saving with the project token first puts the section in place, so a failing load can be
    // blamed on the token.
    ASSERT_EQ(save(0), 0u);
    // Drops what makeTO and save traced, so the search below sees the load's lines alone.
    tracelog::clear();
    EXPECT_EQ(load(0, c.token), c.ret);
    // Compares two truth values: the protection line must be traced when the load is refused and
    // must be absent when it succeeds.
    EXPECT_EQ(tracelog::text().find("protection error") != std::string::npos, c.ret != 0);
    to->shutDown(ESProtectProject);
  }
}

// The same storage is loaded twice, and the flag alone turns the failure into success. The link in
// memory survives because there is no stored value to replace it.
TEST_F(TOPersistTest, AMissingParentSectionFailsUnlessItIsOptional) {
  makeTO();
  setParentLink();
  ASSERT_EQ(save(0), 0u);
  dropParentSection();
  EXPECT_EQ(load(0), 0xBE06001Bu);
  EXPECT_EQ(load(kLsParentOptional), 0u);
  EXPECT_EQ(to->getParentLink(), kParentLink);  // kept
}

TEST_F(TOPersistTest, ALoadedLinkThatIsGoneBecomesZeroAndMarksTheObjectModified) {
  makeTO();
  setParentLink();
  ASSERT_EQ(save(0), 0u);
  // The project forgets the link while the section still holds kParentLink, so both loads below
  // read the same stale value.
  deleteLink();
  EXPECT_EQ(load(kLsKeepParentLink), 0u);  // not checked
  EXPECT_EQ(to->getParentLink(), kParentLink);
  EXPECT_EQ(to->getState(), GS_Exclusive);
  // Without the flag the link is checked. The load still succeeds, but the zero link differs from
  // what the storage holds, hence the modified state.
  EXPECT_EQ(load(0), 0u);
  EXPECT_EQ(to->getParentLink(), 0u);
  EXPECT_EQ(to->getState(), GS_ExclusiveModified);
}

TEST_F(TOPersistTest, ALinkServiceFailureOnLoadIsWidened) {
  makeTO();
  ASSERT_EQ(save(0), 0u);
  {
    // A link id that is not the object's: the service answers kUnknownLink.
    FsSectMan sections(project->objectStorage(kInstanceId));
    // The inner scope ends the section manager before the load opens the same storage.
    FsSecCl* section = nullptr;
    ASSERT_EQ(sections.OpenSect(kSectParentInfo, section, FS_OPEN_WRITE), FS_OK);
    // Cuts the link that the save wrote, so that 0x77 becomes the first and sole value.
    section->setSize(0);
    *section << ULONG{0x77};
    ASSERT_EQ(sections.CloseSect(section), FS_OK);
  }
  // A link that was deleted loads as zero with success, but an error of the link service fails the
  // load. The service's code goes into the low bits below 0xBE060000.
  EXPECT_EQ(load(0), 0xBE060000u | testhost::kUnknownLink);
  EXPECT_NE(tracelog::text().find("error updateLink - 0xBE060007"), std::string::npos);
}

TEST_F(TOPersistTest, AnUnreadableParentSectionFailsTheLoad) {
  makeTO();
  ASSERT_EQ(save(0), 0u);
  {
    FsSectMan sections(project->objectStorage(kInstanceId));
    FsSecCl* section = nullptr;
    ASSERT_EQ(sections.OpenSect(kSectParentInfo, section, FS_OPEN_WRITE), FS_OK);
    // The old number has to go first, or the load could still find a readable link in front of the
    // text.
    section->setSize(0);
    *section << "no number";
    ASSERT_EQ(sections.CloseSect(section), FS_OK);
  }
  // The code is the same as for a missing section, and kLsParentOptional does not excuse it.
  EXPECT_EQ(load(kLsParentOptional), 0xBE06001Bu);  // present but unreadable: not optional
  EXPECT_EQ(to->getState(), GS_Exclusive);
}

TEST_F(TOPersistTest, SaveReplacesTheWholeParentSection) {
  makeTO();
  {
    FsSectMan sections(project->objectStorage(kInstanceId));
    FsSecCl* section = nullptr;
    // Nothing was saved before, so the section is created here and not opened for writing as in
    // the tests above.
    ASSERT_EQ(sections.OpenSect(kSectParentInfo, section, FS_OPEN_CREATE), FS_OK);
    *section << ULONG{1111111111} << ULONG{2222222222} << ULONG{3333333333};
    ASSERT_EQ(sections.CloseSect(section), FS_OK);
  }
  ASSERT_EQ(save(0), 0u);
  // If the save overwrote the start without cutting the rest, stored() would find a second value
  // and return nullopt.
  EXPECT_EQ(stored(), 0u);  // one value, nothing of the longer content left behind
}

TEST_F(TOPersistTest, ADeletedParentLinkFollowsOnLinkDeleted) {
  makeTO();
  setParentLink();
  // The save brings the object back to GS_Exclusive, so the modified state at the end can come
  // only from the notification.
  ASSERT_EQ(save(0), 0u);
  deleteLink();
  // The object learns of the deletion through this call, without a load, and ends as it does after
  // loading a stale link: link zero, object modified.
  EXPECT_EQ(to->prjInfoChanged(kPrjInfoLinkDeleted), S_OK);
  EXPECT_EQ(to->getParentLink(), 0u);
  EXPECT_EQ(to->getState(), GS_ExclusiveModified);
}

// ---- online ----

class TOOnlineTest : public TOInstanceTest {
 protected:
  // The result word comes back without the component bits that the callback's report carries, for
  // example 0x10 here and 0xBE060010 in reported().
  DWORD enable(BOOL on, DWORD token = ESProtectProject) {
    DWORD ret = 0x12345678;
    EXPECT_EQ(to->enableOnline(on, token, callback(), &ret), S_OK);
    return ret;
  }
  // Reads the latest report without waiting, so it counts on enableOnline having reported by the
  // time it returns. 0xDEADBEEF stands for no report and equals none of the expected codes.
  DWORD reported() {
    const std::vector<DWORD> results = progress->finishedResults();
    return results.empty() ? 0xDEADBEEF : results.back();
  }
  // Both steps are needed: the project names the device as super object, and it holds the device's
  // interface under that id.
  void deviceAsSuperObject() {
    changeObject([](testhost::ProjectObject& o) { o.super = kDeviceId; });
    project->setObjectInterface(kDeviceId, static_cast<IMC_OnlineInit*>(device));
  }
};

TEST_F(TOOnlineTest, TheTokenMustHoldTheProjectTokensBits) {
  // ESProtectProject consists of several bits, and the token must contain all of them. Further
  // bits do no harm, but the part of the project token inside kModifyProtectionMask is refused.
  struct Case {
    const char* name;
    DWORD token;
    bool accepted;
  };
  // Callers may pass the project token alone or combined with other tokens' bits.
  const std::array<Case, 6> cases{{
      {"project", ESProtectProject, true},
      {"project and object", ESProtectProject | ESProtectObject, true},
      {"object", ESProtectObject, false},
      {"parent", ESProtectParent, false},
      {"zero", 0, false},
      {"the project bit alone", ESProtectProject & kModifyProtectionMask, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTO();
    to->setOnline(static_cast<IMC_ProcessProgress*>(progress));  // no device needed
    EXPECT_EQ(enable(TRUE, c.token), c.accepted ? 0u : 0x10u);
    EXPECT_EQ(reported(), c.accepted ? 0u : 0xBE060010u);
    EXPECT_EQ(to->getState(), c.accepted ? GS_ExclusiveOnline : GS_Exclusive);
    to->shutDown(ESProtectProject);
  }
}

TEST_F(TOOnlineTest, AnObjectAlreadyOnlineIsRefused) {
  makeTO(GS_ExclusiveOnline);
  EXPECT_EQ(enable(TRUE), 0x0Eu);
  EXPECT_EQ(reported(), 0xBE06000Eu);
}

TEST_F(TOOnlineTest, AHeldOnlineInterfaceIsUsedWithoutAskingTheDevice) {
  makeTO();
  // The device could be reached here, so the zero request count at the end means that it was not
  // asked, not that it was missing.
  deviceAsSuperObject();
  to->setOnline(static_cast<IMC_ProcessProgress*>(progress));
  EXPECT_EQ(enable(TRUE), 0u);
  EXPECT_EQ(to->getState(), GS_ExclusiveOnline);
  EXPECT_EQ(device->onlineInterfaceRequests(), 0u);
}

TEST_F(TOOnlineTest, OnlineThroughTheSuperObjectOrTheParentLink) {
  for (bool throughParent : {false, true}) {
    SCOPED_TRACE(throughParent ? "parent link" : "super object");
    makeTO();
    project->setObjectInterface(kDeviceId, static_cast<IMC_OnlineInit*>(device));
    // setParent leaves the object modified, and going online keeps that, so the two paths end in
    // different online states.
    GlobState online = GS_ExclusiveOnline;
    if (throughParent) {
      linkToDevice();
      DWORD ret = 1;
      ASSERT_EQ(to->setParent(kParentLink, ESProtectParent, &ret), S_OK);
      online = GS_ExclusiveModifiedOnline;
    } else {
      changeObject([](testhost::ProjectObject& o) { o.super = kDeviceId; });
    }
    // The device and its counter live through both rounds, so the difference is checked and not
    // the total.
    const unsigned before = device->onlineInterfaceRequests();
    EXPECT_EQ(enable(TRUE), 0u) << tracelog::text();
    EXPECT_EQ(reported(), 0u);
    EXPECT_EQ(to->getState(), online);
    EXPECT_EQ(device->onlineInterfaceRequests(), before + 1);
    CComPtr<IUnknown> expected;
    // getOnline must return the device's own IJ6Online pointer, which is fetched here for an
    // address comparison.
    device->QueryInterface(uuidof<IJ6Online>(), reinterpret_cast<void**>(&expected));
    EXPECT_EQ(to->getOnline(), expected.p);
    // And offline again: the interface is dropped.
    EXPECT_EQ(enable(FALSE), 0u);
    EXPECT_EQ(to->getOnline(), nullptr);
    // Going offline takes away just the online part of the state; the change made by setParent
    // remains.
    EXPECT_EQ(to->getState(), throughParent ? GS_ExclusiveModified : GS_Exclusive);
    to->shutDown(ESProtectProject);
  }
}

TEST_F(TOOnlineTest, WithoutTheDeviceTheObjectStaysOffline) {
  struct Case {
    const char* name;
    bool super;    // the project names the device as super object
    bool open;     // the project holds the device open
    DWORD ret;
  };
  const std::array<Case, 2> cases{{
      {"device not open", true, false, testhost::kObjectNotOpen},
      {"no super object", false, false, testhost::kUnknownObject},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTO();
    // The empty GUID in the second round also removes the device id that the first round entered.
    changeObject([&](testhost::ProjectObject& o) { o.super = c.super ? kDeviceId : GUID{}; });
    if (c.open) project->setObjectInterface(kDeviceId, static_cast<IMC_OnlineInit*>(device));
    // The project's own code is passed on as it is, and the callback gets it with 0xBE060000
    // added.
    EXPECT_EQ(enable(TRUE), c.ret);
    EXPECT_EQ(reported(), 0xBE060000u | c.ret);
    EXPECT_EQ(to->getState(), GS_Exclusive);
    EXPECT_EQ(to->getOnline(), nullptr);
    to->shutDown(ESProtectProject);
  }
}

// A device that is not online: it has no online interface to hand out.
class OfflineDevice : public CComObjectRootEx<CComSingleThreadModel>, public IMC_OnlineInit {
 public:
  BEGIN_COM_MAP(OfflineDevice)
    COM_INTERFACE_ENTRY(IMC_OnlineInit)
  END_COM_MAP()
  STDMETHOD(setOnlineInterface)(DWORD, IUnknown*, DWORD, DWORD* pdwRet) override {
    *pdwRet = 0;
    return S_OK;
  }
  // Reports full success with a null pointer, so the caller can notice the missing interface only
  // by testing the pointer.
  STDMETHOD(getOnlineInterface)(DWORD, IUnknown** ppOnline, DWORD* pdwRet) override {
    *ppOnline = nullptr;
    *pdwRet = 0;
    return S_OK;
  }
};

TEST_F(TOOnlineTest, ADeviceWithoutOnlineInterfaceIsNotOnline) {
  makeTO();
  changeObject([](testhost::ProjectObject& o) { o.super = kDeviceId; });
  CComPtr<OfflineDevice> offline = testhost::make<OfflineDevice>();
  project->setObjectInterface(kDeviceId, static_cast<IMC_OnlineInit*>(offline));
  EXPECT_EQ(enable(TRUE), 0x18u);
  EXPECT_EQ(reported(), 0xBE060018u);
  EXPECT_EQ(to->getState(), GS_Exclusive);
  EXPECT_NE(tracelog::text().find("got zero online interface pointer"), std::string::npos);
  // The project gives up the interface before the test's local device goes out of scope.
  project->setObjectInterface(kDeviceId, nullptr);
}

TEST_F(TOOnlineTest, NullCallbackOrResult) {
  makeTO();
  DWORD ret = 0;
  // Called directly, because enable() passes both a callback and a result pointer.
  EXPECT_EQ(to->enableOnline(TRUE, ESProtectProject, nullptr, &ret), E_POINTER);
  EXPECT_EQ(to->enableOnline(TRUE, ESProtectProject, callback(), nullptr), E_POINTER);
}

}  // namespace
}  // namespace bo_test
