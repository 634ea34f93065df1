// The generated data classes of the four versions over the build's type descriptions: the
// creation functions, the version's instance data part and its boot-function instances.
#include "gen/tem/tem_types.h"
#include "gen/tem/tem_v3_1.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "../../bo/trace_log.h"
#include "tem_controller.h"

namespace {

// Checks four controller versions through one table, whose rows pair a description folder with a
// creation function and a class check. A creation function turns a description into a type object,
// whose status tells whether reading it worked, and that object then makes the instance data the
// tests cast and query. The boot-function test loads further data into the type before it makes
// the instance.
struct VersionCase {
  const char* folder;
  CreateTypeBaseFn create;
  bool (*isOwnInstance)(CBOFrameBaseInst* data);
};

template <class Inst>
bool isInstanceOf(CBOFrameBaseInst* data) {
  // The cast gives null for a foreign class and for null data, so a failed createInstance also
  // shows up as a failed check.
  return dynamic_cast<Inst*>(data) != nullptr;
}

const std::array<VersionCase, 4> kVersions{{
    {"V2.1", createCTOTem_v2_1TypeBase, isInstanceOf<CTOTem_v2_1InstBase>},
    {"V3.0", createCTOTem_v3_0TypeBase, isInstanceOf<CTOTem_v3_0InstBase>},
    {"V3.1", createCTOTem_v3_1TypeBase, isInstanceOf<CTOTem_v3_1InstBase>},
    {"V3.2", createCTOTem_v3_2TypeBase, isInstanceOf<CTOTem_v3_2InstBase>},
}};

TEST(TemTypesTest, EachVersionMakesItsOwnInstanceDataWithImplementationVersion51) {
  for (const VersionCase& v : kVersions) {
    SCOPED_TRACE(v.folder);
    std::unique_ptr<BaseObjectType> type = v.create(tem_test::descriptionOf(v.folder));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getStatus(), 0);
    EXPECT_FALSE(type->connectors().empty());  // read at construction
    std::unique_ptr<CBOFrameBaseInst> data = type->createInstance();
    ASSERT_TRUE(v.isOwnInstance(data.get()));
    for (const VersionCase& other : kVersions) {
      // Both loops take references into kVersions, so comparing addresses is enough to skip the
      // row under test.
      if (&other != &v) {
        EXPECT_FALSE(other.isOwnInstance(data.get())) << other.folder;
      }
    }
    WORD major = 0;
    WORD minor = 0;
    // A reference cast throws std::bad_cast on a mismatch, so no null pointer can be used here.
    dynamic_cast<BaseObjectInstance&>(*data).getImplVersion(major, minor);
    EXPECT_EQ(major, kTemImplMajor);
    EXPECT_EQ(minor, kTemImplMinor);
  }
}

TEST(TemTypesTest, BootFunctionInstancesAreTheVersionsGeneratedClasses) {
  std::unique_ptr<BaseObjectType> type = createCTOTem_v3_1TypeBase(tem_test::descriptionOf("V3.1"));
  ASSERT_EQ(type->loadData(DWORD{TD_BFSYMB | TD_BOOT}, DWORD{0}), 0);
  std::unique_ptr<CBOFrameBaseInst> data = type->createInstance();
  auto& instance = dynamic_cast<BaseObjectInstance&>(*data);
  instance.setHooks(false);
  // Emptied just before init, so the count below covers only messages logged from here on.
  tracelog::clear();
  ASSERT_TRUE(instance.CBfBootFktInstCont::init());
  ASSERT_NE(instance.getMainInst(), nullptr);
  const auto& mainInst = *instance.getMainInst();
  // typeid compares the exact dynamic class; an instance of a base class would fail here.
  EXPECT_EQ(typeid(mainInst), typeid(CTem_v3_1BfInst264));
  EXPECT_EQ(tracelog::count("No class for ID("), 0);
}

TEST(TemTypesTest, AMissingDescriptionLeavesItsStatus) {
  // Creation still has to return an object for a path that does not exist, as the failure is read
  // from its status.
  std::unique_ptr<BaseObjectType> type = createCTOTem_v2_1TypeBase({{kFileKeyDescription, String("/no/such/file.qrd")}});
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->getStatus(), 0);
}

}  // namespace
