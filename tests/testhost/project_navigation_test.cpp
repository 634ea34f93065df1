// The project's navigation and installation methods the symbol checker calls: sub-objects,
// look-ups by name and class, name maps, installed tools and the per-method failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/scratch.h"
#include "hostif/compiler.h"
#include "platform/taskmem.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

// A small project answers questions about its objects: which lie below another, which bear a name
// within a class, which tool is installed. The objects are stored out of ID order and two share a
// name but for its case, so the tests can tell sorted answers from insertion order and see how
// ties are settled. After a change or a load the same searches run again and must show the new
// state. Lists come back in task memory that the caller frees, and a search without a hit shows in
// the result word while the HRESULT stays S_OK.
const GUID kDevice{0x10, 1, 1, {}};
const GUID kSubA{0x11, 1, 1, {}};
const GUID kSubB{0x12, 1, 1, {}};
const GUID kLib1{0x21, 1, 1, {}};
const GUID kLib2{0x22, 1, 1, {}};
// The first word 0x20 lies below that of kLib1, so this object takes the lead from it when both
// have the same name.
const GUID kLibBefore{0x20, 1, 1, {}};
const GUID kPump{0x30, 1, 1, {}};

// Without a super object the null GUID stays, so the object lies below no other.
ProjectObject object(const char* name, LONG objClass, const GUID& super = {}) {
  ProjectObject o;
  o.name = name;
  o.objClass = objClass;
  o.super = super;
  return o;
}

class ProjectNavigationTest : public ::testing::Test {
 protected:
  // Also called by hand from a test to start over: assigning the new project releases the one
  // before.
  void SetUp() override {
    project = testhost::make<CHostProject>();
    project->setObject(kDevice, object("Dev", 3));
    project->setObject(kSubB, object("B", QVX_OBJCLASS_SUBOBJECT, kDevice));
    project->setObject(kSubA, object("A", QVX_OBJCLASS_SUBOBJECT, kDevice));
    project->setObject(kLib1, object("Util", 8));
    project->setObject(kLib2, object("UTIL", 8));
  }
  CComPtr<CHostProject> project;
};

TEST_F(ProjectNavigationTest, SubObjectsInIdOrder) {
  DWORD count = 0;
  DWORD ret = 7;
  GUID* ids = nullptr;
  ASSERT_EQ(project->getSubObjectIDList(kDevice, &count, &ids, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(ids[0], kSubA);
  EXPECT_EQ(ids[1], kSubB);
  CoTaskMemFree(ids);
  // Cleared because it still holds the address just freed.
  ids = nullptr;
  ASSERT_EQ(project->getSubObjectIDList(GUID{9, 9, 9, {}}, &count, &ids, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kUnknownObject);
}

TEST_F(ProjectNavigationTest, NamesCompareIgnoringCase) {
  GUID id{};
  DWORD ret = 7;
  // Both libraries match. The single search names the one with the lower ID, 0x21 before 0x22.
  ASSERT_EQ(project->getObjectIdByNameAndClass("util", 8, &id, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(id, kLib1);
  // The name exists, but not in class 5: name and class have to match together.
  ASSERT_EQ(project->getObjectIdByNameAndClass("util", 5, &id, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kUnknownObject);
  DWORD count = 0;
  GUID* ids = nullptr;
  ASSERT_EQ(project->getObjectIdListByNameAndClass("Util", 8, &count, &ids, &ret), S_OK);
  EXPECT_EQ(count, 2u);
  CoTaskMemFree(ids);
  QVX_ObjectName* map = nullptr;
  ASSERT_EQ(project->getObjectNameMapByClass(8, &count, &map), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(map[0].id, kLib1);
  // The map gives the name as it was stored, not folded to one case.
  EXPECT_STREQ(map[1].name, "UTIL");
  // The names are blocks of their own and have to go before the array that holds their addresses.
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(map[i].name);
  CoTaskMemFree(map);
}

// What the searches by name answer: the list, checked against the single search, which names
// its first object or kUnknownObject.
std::vector<GUID> idsByName(CHostProject& project, const char* name, LONG objClass) {
  DWORD count = 0;
  DWORD ret = 7;
  GUID* ids = nullptr;
  EXPECT_EQ(project.getObjectIdListByNameAndClass(name, objClass, &count, &ids, &ret), S_OK);
  // An empty list counts as an answer, so the result word is 0 even then. The single search
  // differs: without a hit it says kUnknownObject.
  EXPECT_EQ(ret, 0u);
  std::vector<GUID> found(ids, ids + count);
  CoTaskMemFree(ids);
  GUID first{};
  EXPECT_EQ(project.getObjectIdByNameAndClass(name, objClass, &first, &ret), S_OK);
  EXPECT_EQ(ret, found.empty() ? testhost::kUnknownObject : 0u) << name;
  if (!found.empty()) {
    EXPECT_EQ(first, found.front()) << name;
  }
  return found;
}

TEST_F(ProjectNavigationTest, SearchesByNameFollowEveryChangeOfTheObjects) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*change)(CHostProject&);
    const char* name;
    LONG objClass;
    std::vector<GUID> found;
  };
  const auto addBefore = [](CHostProject& p) { p.setObject(kLibBefore, object("uTIL", 8)); };
  const auto rename = [](CHostProject& p) { p.setObject(kLib1, object("Other", 8)); };
  const auto reclass = [](CHostProject& p) { p.setObject(kLib2, object("UTIL", 5)); };
  // Stores the same name and class again. A search that kept the old entry beside the new one
  // would list kLib1 twice.
  const auto replaceSame = [](CHostProject& p) { p.setObject(kLib1, object("Util", 8)); };
  const auto renameCase = [](CHostProject& p) { p.setObject(kLib2, object("utiL", 8)); };
  // The two bytes are U+00DC in UTF-8. The second escape ends before the t because that is no
  // hexadecimal digit.
  const auto addAccented = [](CHostProject& p) { p.setObject(kLibBefore, object("\xC3\x9Ctil", 8)); };
  // With the object 0x20 added as uTIL, a search for Util must give 0x20, 0x21, 0x22. With kLib1
  // renamed to Other, util leaves kLib2 alone.
  const Case cases[] = {
      {"an added object, in id order", addBefore, "Util", 8, {kLibBefore, kLib1, kLib2}},
      {"a renamed object leaves its old name", rename, "util", 8, {kLib2}},
      {"a renamed object is found by its new name", rename, "OTHER", 8, {kLib1}},
      {"an object of another class leaves the old class", reclass, "util", 8, {kLib1}},
      {"an object of another class is found in the new class", reclass, "Util", 5, {kLib2}},
      {"an object replaced unchanged is found once", replaceSame, "UTIL", 8, {kLib1, kLib2}},
      {"a change of case only", renameCase, "uTiL", 8, {kLib1, kLib2}},
      // Only ASCII letters compare ignoring case: U+00DC is not U+00FC.
      {"letters beyond ASCII keep their case", addAccented, "\xC3\xBCtil", 8, {}},
      {"letters beyond ASCII as written", addAccented, "\xC3\x9CTIL", 8, {kLibBefore}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture has already run this once for the test; the repeat gives the case an unchanged
    // project.
    SetUp();
    c.change(*project);
    EXPECT_EQ(idsByName(*project, c.name, c.objClass), c.found);
  }
}

// A loaded project replaces every object: the names of the objects before are gone, the loaded
// ones are found and change as any other.
TEST_F(ProjectNavigationTest, SearchesByNameFollowALoadedProject) {
  scratch::TempDir dir;
  const std::string file = dir.file("project.qvx");
  CComPtr<CHostProject> saved = testhost::make<CHostProject>();
  // The file holds kPump and kLib2, the latter now spelled Util. The fixture's project shares
  // kLib2 with it, while Dev and kLib1 are not in the file and must be gone after the load.
  saved->setObject(kPump, object("Pump", 8));
  saved->setObject(kLib2, object("Util", 8));
  ASSERT_EQ(saved->save(file), S_OK);

  ASSERT_EQ(project->load(file), S_OK);
  EXPECT_EQ(idsByName(*project, "util", 8), std::vector<GUID>{kLib2});
  EXPECT_EQ(idsByName(*project, "dev", 3), std::vector<GUID>{});
  EXPECT_EQ(idsByName(*project, "PUMP", 8), std::vector<GUID>{kPump});
  // Renames a loaded object, to show that the search by name follows changes after a load too.
  project->setObject(kPump, object("Valve", 8));
  EXPECT_EQ(idsByName(*project, "pump", 8), std::vector<GUID>{});
  EXPECT_EQ(idsByName(*project, "valve", 8), std::vector<GUID>{kPump});
  // A load that fails leaves the objects and their names as they were.
  EXPECT_EQ(project->load(dir.file("none.qvx")), STG_E_FILENOTFOUND);
  EXPECT_EQ(idsByName(*project, "valve", 8), std::vector<GUID>{kPump});
}

TEST_F(ProjectNavigationTest, ToolsByToolTypeAndInjectedFailures) {
  CComPtr<IUnknown> tool;
  DWORD ret = 0;
  ASSERT_EQ(project->getToolByToolTypeID(TTID_MC_CompilerDetails, &tool, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kNoTool);
  EXPECT_EQ(tool, nullptr);
  // The project serves as its own tool, as any IUnknown will do here; the look-up must return this
  // very pointer.
  project->setTool(TTID_MC_CompilerDetails, project->GetUnknown());
  ASSERT_EQ(project->getToolByToolTypeID(TTID_MC_CompilerDetails, &tool, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(tool.p, project->GetUnknown());
  tool.Release();
  // Takes the entry out again, so that the project is no longer listed as a tool of itself.
  project->setTool(TTID_MC_CompilerDetails, nullptr);

  // Failures are set by method name. The call then returns the given HRESULT and result word and
  // leaves the output alone, so cls keeps its 7.
  project->failCall("getObjClass", E_ACCESSDENIED, 0x42);
  LONG cls = 7;
  EXPECT_EQ(project->getObjClass(kDevice, &cls, &ret), E_ACCESSDENIED);
  EXPECT_EQ(ret, 0x42u);
  EXPECT_EQ(cls, 7);
  // Setting S_OK and 0 lifts the failure: the method answers again with 3, the class the fixture
  // gave the device.
  project->failCall("getObjClass", S_OK, 0);
  EXPECT_EQ(project->getObjClass(kDevice, &cls, &ret), S_OK);
  EXPECT_EQ(cls, 3);
}

}  // namespace
