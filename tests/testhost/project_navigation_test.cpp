// The project's navigation and installation methods the symbol checker calls: sub-objects,
// look-ups by name and class, name maps, installed tools and the per-method failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostif/compiler.h"
#include "platform/taskmem.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

const GUID kDevice{0x10, 1, 1, {}};
const GUID kSubA{0x11, 1, 1, {}};
const GUID kSubB{0x12, 1, 1, {}};
const GUID kLib1{0x21, 1, 1, {}};
const GUID kLib2{0x22, 1, 1, {}};

ProjectObject object(const char* name, LONG objClass, const GUID& super = {}) {
  ProjectObject o;
  o.name = name;
  o.objClass = objClass;
  o.super = super;
  return o;
}

class ProjectNavigationTest : public ::testing::Test {
 protected:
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
  ids = nullptr;
  ASSERT_EQ(project->getSubObjectIDList(GUID{9, 9, 9, {}}, &count, &ids, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kUnknownObject);
}

TEST_F(ProjectNavigationTest, NamesCompareIgnoringCase) {
  GUID id{};
  DWORD ret = 7;
  ASSERT_EQ(project->getObjectIdByNameAndClass("util", 8, &id, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(id, kLib1);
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
  EXPECT_STREQ(map[1].name, "UTIL");
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(map[i].name);
  CoTaskMemFree(map);
}

TEST_F(ProjectNavigationTest, ToolsByToolTypeAndInjectedFailures) {
  CComPtr<IUnknown> tool;
  DWORD ret = 0;
  ASSERT_EQ(project->getToolByToolTypeID(TTID_MC_CompilerDetails, &tool, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kNoTool);
  EXPECT_EQ(tool, nullptr);
  project->setTool(TTID_MC_CompilerDetails, project->GetUnknown());
  ASSERT_EQ(project->getToolByToolTypeID(TTID_MC_CompilerDetails, &tool, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(tool.p, project->GetUnknown());
  tool.Release();
  project->setTool(TTID_MC_CompilerDetails, nullptr);

  project->failCall("getObjClass", E_ACCESSDENIED, 0x42);
  LONG cls = 7;
  EXPECT_EQ(project->getObjClass(kDevice, &cls, &ret), E_ACCESSDENIED);
  EXPECT_EQ(ret, 0x42u);
  EXPECT_EQ(cls, 7);
  project->failCall("getObjClass", S_OK, 0);
  EXPECT_EQ(project->getObjClass(kDevice, &cls, &ret), S_OK);
  EXPECT_EQ(cls, 3);
}

}  // namespace
