// A controller's own setpoint described through its symbol checker's scoped lookup, for each
// version of the loaded component: the checker (made by an accessor that gives the controller
// its device) finds the system variable in the description of the controller's type (the
// project's type object) and asks the project's object, the controller instance itself, to
// describe it with its type, unit and limits.
#include <gtest/gtest.h>

#include "../../../sc/sc_fixture.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/symbol.h"
#include "hostif/symbol_checker.h"
#include "loaded_component.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "testhost/compiler_details.h"
#include "testhost/decode_device.h"
#include "test_support/records.h"

namespace {

using loaded_component::kObject;

const GUID kDescribedDevice = platform::makeGuid("5B0E7C21-9A44-4E0B-8C61-2F3D4E5F6073");
const GUID kDescribedType = platform::makeGuid("5B0E7C21-9A44-4E0B-8C61-2F3D4E5F6074");

class ScopedDescription : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded_component::callExport("DllRegisterServer"), S_OK);
    project = testhost::make<testhost::CHostProject>();
    details = testhost::make<testhost::CHostCompilerDetails>();
    project->setTool(TTID_MC_CompilerDetails, details->GetUnknown());
    testhost::ProjectObject device;
    device.name = "dev1";
    device.objClass = 3;
    project->setObject(kDescribedDevice, device);
    testhost::ProjectObject object;
    object.name = "Heater_A";
    object.objClass = 2;
    object.type = kDescribedType;
    project->setObject(kObject, object);
    dev = testhost::make<testhost::CHostDecodeDevice>();
    dev->setIdentity(kDescribedDevice, "dev1");
    dev->setTObjects({kObject});
    project->setObjectInterface(kDescribedDevice, static_cast<IMC_Ident*>(dev.p));
    ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    openAsNew(ident);
    project->setObjectInterface(kDescribedType, type);
    project->setObjectInterface(kObject, ident);
    CComObject<sctest::CTestAccessor>* raw = nullptr;
    ASSERT_EQ(CComObject<sctest::CTestAccessor>::CreateInstance(&raw), S_OK);
    accessor = raw;
    accessor->parent = kDescribedDevice;
    accessor->init(kObject);
    accessor->setContext(project->contextOf(kObject));
    DWORD ret = 7;
    ASSERT_EQ(accessor->getMainSymbolChecker(&checker, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  void TearDown() override {
    checker.Release();
    accessor.Release();
    project->setObjectInterface(kObject, nullptr);
    project->setObjectInterface(kDescribedType, nullptr);
    project->setObjectInterface(kDescribedDevice, nullptr);
    ident.Release();
    type.Release();
    project.Release();
  }

  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostCompilerDetails> details;
  CComPtr<testhost::CHostDecodeDevice> dev;
  CComPtr<IUnknown> type;
  CComPtr<IMC_Ident> ident;
  CComPtr<CComObject<sctest::CTestAccessor>> accessor;
  CComPtr<IMC_SymbolChecker> checker;
};

TEST_P(ScopedDescription, TheSetpointHasItsTypeUnitAndLimits) {
  for (const char* name : {"Heater_A.setpoint", " dev1 . HEATER_A . SetPoint "}) {
    SCOPED_TRACE(name);
    DWORD count = 0;
    ESSymDsc* dsc = nullptr;
    DWORD ret = 7;
    ASSERT_EQ(checker->getDscByScopedName(name, 0xFFFFFFFF, &count, &dsc, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(dsc, nullptr);
    ASSERT_NE(dsc[0].typeName, nullptr);
    EXPECT_STREQ(dsc[0].typeName, "LREAL");
    EXPECT_GE(dsc[0].ids[0], 0);  // the unit entry
    VARIANT minimum{};
    VARIANT maximum{};
    ASSERT_EQ(VariantChangeType(&minimum, &dsc[0].value2, 0, VT_R8), S_OK);
    ASSERT_EQ(VariantChangeType(&maximum, &dsc[0].value3, 0, VT_R8), S_OK);
    EXPECT_LT(minimum.dblVal, maximum.dblVal);
    test_support::freeSymDscs(dsc, count);
  }
  // Another controller's variable is not described: only the own object's symbols are.
  DWORD count = 7;
  ESSymDsc* dsc = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(checker->getDscByScopedName("dev1.heater_a.nosuch", 0xFFFFFFFF, &count, &dsc, &ret), S_OK);
  EXPECT_NE(ret, 0u);
  EXPECT_EQ(count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Versions, ScopedDescription, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
