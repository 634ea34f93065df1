// CCoDvNavHelper::getParentDevice against the simulated project: a device holds itself, a
// sub-object is held where its super object is, another object where its parent link leads,
// and a project whose parents form a cycle answers as for a missing parent.
#include "h/co_parent_dv.h"

#include <gtest/gtest.h>

#include "hostif/runtime_ids.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::ProjectObject;

const GUID kDevice{0xD0, 1, 2, {}};
const GUID kObject{0xA0, 1, 2, {}};
const GUID kSub{0xB0, 1, 2, {}};
const GUID kLoose{0xC0, 1, 2, {}};
constexpr GUID kInvalid{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

ProjectObject objectOf(LONG objClass, const GUID& parent = {}, const GUID& super = {}) {
  ProjectObject o;
  o.objClass = objClass;
  o.linkedParent = parent;
  o.super = super;
  return o;
}

class ParentDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    project = testhost::make<testhost::CHostProject>();
    project->setObject(kDevice, objectOf(PmObjCl_Device));
    project->setObject(kObject, objectOf(PmObjCl_TObject, kDevice));
    project->setObject(kSub, objectOf(QVX_OBJCLASS_SUBOBJECT, {}, kObject));
    project->setObject(kLoose, objectOf(PmObjCl_TObject));
  }
  DWORD deviceOf(const GUID& id, GUID& device) {
    return CCoDvNavHelper::getParentDevice(id, static_cast<IMC_ProjectNavigate*>(project.p), device);
  }
  CComPtr<testhost::CHostProject> project;
};

TEST_F(ParentDevice, DevicesSubObjectsAndLinkedObjectsFindTheirDevice) {
  for (const GUID& id : {kDevice, kObject, kSub}) {
    GUID device{};
    EXPECT_EQ(deviceOf(id, device), 0u);
    EXPECT_EQ(device, kDevice);
  }
  GUID device{};
  EXPECT_EQ(deviceOf(kLoose, device), CCoDvNavHelper::kParentNotFound);
  EXPECT_EQ(device, kInvalid);
}

// Two objects whose parent links lead to each other: the walk ends.
TEST_F(ParentDevice, ACycleOfParentsAnswersAsAMissingParent) {
  const GUID other{0xE0, 1, 2, {}};
  project->setObject(kLoose, objectOf(PmObjCl_TObject, other));
  project->setObject(other, objectOf(PmObjCl_TObject, kLoose));
  GUID device{};
  EXPECT_EQ(deviceOf(kLoose, device), CCoDvNavHelper::kParentNotFound);
  EXPECT_EQ(device, kInvalid);
  // A sub-object that is its own super object, too.
  project->setObject(kSub, objectOf(QVX_OBJCLASS_SUBOBJECT, {}, kSub));
  EXPECT_EQ(deviceOf(kSub, device), CCoDvNavHelper::kParentNotFound);
}

TEST_F(ParentDevice, AFailingHostCallGivesItsCode) {
  project->failCall("getObjClass", S_OK, 0x66);
  GUID device{};
  EXPECT_EQ(deviceOf(kObject, device), 0x66u);
  EXPECT_EQ(device, kInvalid);
  EXPECT_EQ(CCoDvNavHelper::getParentDevice(kObject, nullptr, device), 0xFFFFu);
}

}  // namespace
