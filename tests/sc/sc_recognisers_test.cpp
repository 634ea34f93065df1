// The scoped-name parser's recognisers over a project with two devices, technology objects on
// both (one name on each), a program, a library, the project's alarm holder, and tasks and
// alarms on the checker's device: names walked through the check and completion tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "hostif/type_info.h"
#include "platform/bstr.h"
#include "platform/com_object.h"
#include "platform/taskmem.h"
#include "sc/sc_codes.h"
#include "sc/scopeacc.h"
#include "testhost/decode_device.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "sc_scope_fixture.h"

namespace {

const GUID kRecDev1{0x10, 2, 1, {}};
const GUID kRecDev2{0x10, 2, 2, {}};
const GUID kRecOven{0x20, 2, 1, {}};  // the checker's object, on dev1
const GUID kRecMyTO{0x20, 2, 2, {}};
const GUID kRecTwin1{0x20, 2, 3, {}};
const GUID kRecHeater{0x20, 2, 4, {}};  // on dev2
const GUID kRecTwin2{0x20, 2, 5, {}};
const GUID kRecUnit{0x50, 2, 1, {}};
const GUID kRecLib{0x80, 2, 1, {}};
const GUID kRecAlarmHolder{0x70, 2, 1, {}};
const GUID kRecControllerType{1, 0x7C, 32, {}};

// A type whose one data file is the generated description of version 3.2.
class CRecogniserTypeFiles : public CComObjectRootEx<CComSingleThreadModel>, public IMC_TypeInfo {
 public:
  BEGIN_COM_MAP(CRecogniserTypeFiles)
    COM_INTERFACE_ENTRY(IMC_TypeInfo)
  END_COM_MAP()
  STDMETHOD(getDataFileInfo)(DWORD* pdwCount, TypeDataFileInfo** ppInfo, DWORD* pdwRet) override {
    const std::string path = QVX_COMPONENT_DIR "/V3.2/j6bo0btx.qrd";
    const std::u16string wide(path.begin(), path.end());
    *pdwRet = 0;
    *pdwCount = 1;
    *ppInfo = static_cast<TypeDataFileInfo*>(CoTaskMemAlloc(sizeof(TypeDataFileInfo)));
    **ppInfo = TypeDataFileInfo{SysAllocString(wide.c_str()), nullptr, nullptr};
    return S_OK;
  }
  STDMETHOD(getResFileInfo)(BSTR*, DWORD*) override { return E_NOTIMPL; }
};

// The name a candidate was made with, or the engine's name of a found symbol.
std::string candidateName(sctest::ScopeEngine& tables, const OperandEntry& entry) {
  if (entry.getOperand() != nullptr && entry.getOperand()->getOperandKind() == ST_OPK_VIRTUAL &&
      !static_cast<const StASMVirtualOperand*>(entry.getOperand())->getName().empty())
    return static_cast<const StASMVirtualOperand*>(entry.getOperand())->getName().chars();
  return tables.nameOf(entry);
}

class RecogniserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = testhost::make<testhost::CHostProject>();
    add(kRecDev1, "dev1", kPmObjClDevice);
    add(kRecDev2, "dev2", kPmObjClDevice);
    add(kRecOven, "oven", kPmObjClTObject, kRecControllerType);
    add(kRecMyTO, "MyTO", kPmObjClTObject, kRecControllerType);
    add(kRecTwin1, "twin", kPmObjClTObject);
    add(kRecHeater, "heater", kPmObjClTObject);
    add(kRecTwin2, "twin", kPmObjClTObject);
    add(kRecUnit, "MyUnit", kPmObjClProgram);
    add(kRecLib, "lib1", 8);
    add(kRecAlarmHolder, "alarms", 7);
    dev1 = makeDevice(kRecDev1, "dev1", {kRecOven, kRecMyTO, kRecTwin1});
    dev2 = makeDevice(kRecDev2, "dev2", {kRecHeater, kRecTwin2});
    dev1->addTask("MotionTask_1", 1);
    dev1->addTask("Background", 2);
    dev1->addAlarm("overTemperature", 11);
    dev1->addAlarm("OverTemperature", 12);
    dev1->addAlarm("underTemperature", 13);
    CComObject<CRecogniserTypeFiles>* files = nullptr;
    ASSERT_EQ(CComObject<CRecogniserTypeFiles>::CreateInstance(&files), S_OK);
    project->setObjectInterface(kRecControllerType, files->GetUnknown());
    make(kPmObjClDevice);
  }
  void add(const GUID& id, const char* name, LONG objClass, const GUID& type = {}) {
    testhost::ProjectObject object;
    object.name = name;
    object.objClass = objClass;
    object.type = type;
    project->setObject(id, object);
  }
  CComPtr<testhost::CHostDecodeDevice> makeDevice(const GUID& id, const char* name, std::vector<GUID> tos) {
    auto device = testhost::make<testhost::CHostDecodeDevice>();
    device->setIdentity(id, name);
    device->setTObjects(std::move(tos));
    project->setObjectInterface(id, static_cast<IMC_Ident*>(device.p));
    return device;
  }
  void make(LONG parentClass) {
    parser = std::make_unique<CScScopeAcc>(static_cast<IMC_ProjectNavigate*>(project.p), &tables.engine,
                                           &tables.owner.loader, kRecOven, kPmObjClTObject, kRecDev1, parentClass);
  }
  DWORD check(const char* name, CScScopeAcc::CheckResult& result) {
    return parser->findScopedSymbol(String(name), OperandEntry(), false, result);
  }
  std::vector<std::string> complete(const char* name) {
    ScOperandList list;
    parser->findScopedSymbol(String(name), OperandEntry(), CScScopeAcc::kCheckFilter, &list);
    std::vector<std::string> names;
    for (const OperandEntryAuto& entry : list) names.push_back(candidateName(tables, entry));
    return names;
  }

  sctest::ScopeEngine tables;
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostDecodeDevice> dev1;
  CComPtr<testhost::CHostDecodeDevice> dev2;
  std::unique_ptr<CScScopeAcc> parser;
};

TEST_F(RecogniserTest, CheckedNamesOfProjectObjects) {
  struct Case {
    const char* name;
    DWORD result;
    GUID object;  // checked only for result 0
    LONG scopeKind;
  };
  const Case cases[] = {
      // Technology objects of the checker's device, named alone, after "_to." or after the device.
      {"MyTO", 0, kRecMyTO, SC_SCOPE_OTHER_TO},
      {"MYTO", 0, kRecMyTO, SC_SCOPE_OTHER_TO},
      {"_to.myto", 0, kRecMyTO, SC_SCOPE_OTHER_TO},
      {"dev1.MyTO", 0, kRecMyTO, SC_SCOPE_OTHER_TO},
      {"dev1._to.twin", 0, kRecTwin1, SC_SCOPE_OTHER_TO},
      // A named device's objects, not the checker's device's.
      {"dev2.heater", 0, kRecHeater, SC_SCOPE_OTHER_TO},
      {"dev2.twin", 0, kRecTwin2, SC_SCOPE_OTHER_TO},
      {"_project.dev2.heater", 0, kRecHeater, SC_SCOPE_OTHER_TO},
      {"heater", kScRetSyntax, {}, 0},
      {"dev1.heater", kScRetSyntax, {}, 0},
      // Project-wide, a name must be unique.
      {"_project.twin", kScRetSyntax, {}, 0},
      // The library binds as the current object.
      {"lib1", 0, kRecLib, SC_SCOPE_OWN},
      {"LIB1", 0, kRecLib, SC_SCOPE_OWN},
      // A device alone is not a complete name.
      {"dev1", kScRetSyntax, {}, 0},
      {"nosuchdev.x", kScRetSyntax, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScScopeAcc::CheckResult result;
    ASSERT_EQ(check(c.name, result), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(result.objectID, c.object);
    EXPECT_EQ(result.scopeKind, c.scopeKind);
    EXPECT_FALSE(result.ownObject);
  }
  CScScopeAcc::CheckResult result;
  EXPECT_EQ(check("_project.heater", result), 0u);  // unique in the project
}

TEST_F(RecogniserTest, TasksAndAlarmsOfTheDevice) {
  CScScopeAcc::CheckResult result;
  ASSERT_EQ(check("_task.MotionTask_1", result), 0u);
  EXPECT_EQ(result.objectID, kRecDev1);
  EXPECT_EQ(result.remainder, "_task.MotionTask_1");
  ASSERT_NE(result.operand.getOperand(), nullptr);
  EXPECT_EQ(candidateName(tables, result.operand), "MotionTask_1");
  EXPECT_EQ(result.operand.getOperand()->getOperandType(), StTypeID{static_cast<DWORD>(tables.table->getTypeCode(0x1017))});
  EXPECT_EQ(check("_task.nosuch", result), kScRetSyntax);

  ASSERT_EQ(check("_alarm.overTemperature", result), 0u);
  EXPECT_EQ(result.objectID, kRecAlarmHolder);
  EXPECT_EQ(result.remainder, "_alarm.overTemperature");
  EXPECT_EQ(check("_alarm.nosuch", result), kScRetSyntax);
  // A second alarm holder: no single object to bind.
  add({0x70, 2, 2, {}}, "alarms2", 7);
  EXPECT_EQ(check("_alarm.overTemperature", result), kScRetSyntax);
  // Below a library there is no device to ask.
  make(8);
  EXPECT_EQ(check("_task.MotionTask_1", result), kScRetSyntax);
}

TEST_F(RecogniserTest, CompletionCandidates) {
  struct Case {
    const char* name;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      // Every technology object of the device, in its order and own case.
      {"_to.", {"oven", "MyTO", "twin"}},
      // After a device and its dot the "_to" word comes first.
      {"dev2.", {"_to", "heater", "twin"}},
      // The lower-case object name is compared with the prefix as typed.
      {"_to.my", {"MyTO"}},
      {"_to.My", {}},
      // Tasks in lower case, by the rest as typed.
      {"_task.", {"background", "motiontask_1"}},
      {"_task.mot", {"motiontask_1"}},
      {"_task.Mot", {}},
      // Alarms as the device names them, no case folding.
      {"_alarm.over", {"overTemperature"}},
      {"_alarm.Over", {"OverTemperature"}},
      {"_alarm.", {"overTemperature", "OverTemperature", "underTemperature"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(complete(c.name), c.offered);
  }
}

// Every symbol of a type's table, those without variable-container values included.
constexpr DWORD kAllSubSymbols = ~SymbolAccessImpl::kFilterWithValues;

// User text goes into the fragment's pattern as text: regular-expression characters are
// looked for, not interpreted (an unbalanced bracket used to end the search with an error).
TEST_F(RecogniserTest, VariableFragmentsOfAnotherObject) {
  struct Case {
    const char* fragment;
    bool anyOffered;
    const char* expected;  // a name that must be among them, "" for none
  };
  const Case cases[] = {
      {"", true, "setpoint"}, {"setp", true, "setpoint"}, {"SETP", false, ""}, {"set(", false, ""},
      {"set[", false, ""},    {".*", false, ""},         {"(", false, ""},    {"\\", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    ScOperandList list;
    ASSERT_TRUE(parser->offerObjectVariables(kRecMyTO, String(c.fragment), kAllSubSymbols, list));
    EXPECT_EQ(!list.empty(), c.anyOffered);
    bool found = *c.expected == 0;
    for (const OperandEntryAuto& entry : list) {
      const StSyBaseSymbEntry* symbol = entry.getSymEntry() != nullptr ? entry.getSymEntry() : entry.getVarEntry();
      if (symbol != nullptr && symbol->getName() != nullptr && *symbol->getName() == c.expected) found = true;
    }
    EXPECT_TRUE(found);
  }
  ScOperandList list;
  EXPECT_FALSE(parser->offerObjectVariables({0x99, 1, 1, {}}, String(""), CScScopeAcc::kCheckFilter, list));
}

}  // namespace
