// The scoped-name parser's recognisers over a project with two devices, technology objects on
// both (one name on each), a program, a library, the project's alarm holder, and tasks and
// alarms on the checker's device: names walked through the check and completion tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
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
#include "co/tools/co_hosttools.h"
#include "testhost/decode_device.h"
#include "testhost/installed_packages.h"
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

// A type whose one data file is the generated description of a version (3.2 unless set).
class CRecogniserTypeFiles : public CComObjectRootEx<CComSingleThreadModel>, public IMC_TypeInfo {
 public:
  BEGIN_COM_MAP(CRecogniserTypeFiles)
    COM_INTERFACE_ENTRY(IMC_TypeInfo)
  END_COM_MAP()
  STDMETHOD(getDataFileInfo)(DWORD* pdwCount, TypeDataFileInfo** ppInfo, DWORD* pdwRet) override {
    const std::string path = QVX_COMPONENT_DIR "/" + version + "/j6bo0btx.qrd";
    const std::u16string wide(path.begin(), path.end());
    *pdwRet = 0;
    *pdwCount = 1;
    *ppInfo = static_cast<TypeDataFileInfo*>(CoTaskMemAlloc(sizeof(TypeDataFileInfo)));
    **ppInfo = TypeDataFileInfo{SysAllocString(wide.c_str()), nullptr, nullptr};
    return S_OK;
  }
  STDMETHOD(getResFileInfo)(BSTR*, DWORD*) override { return E_NOTIMPL; }
  std::string version = "V3.2";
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
    typeFiles = files;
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
  void make(LONG parentClass, const GUID& parent = kRecDev1) {
    parser = std::make_unique<CScScopeAcc>(static_cast<IMC_ProjectNavigate*>(project.p), &tables.engine,
                                           &tables.owner.loader, kRecOven, kPmObjClTObject, parent, parentClass);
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
  CComPtr<CComObject<CRecogniserTypeFiles>> typeFiles;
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


// ---- configuration data and system variables of another controller, per version ----

// A controller of each version: its system variables come from the section "symb" of the
// version's generated description, its configuration paths from the section "bfsymb".
TEST_F(RecogniserTest, ScopedPathsIntoEachVersionsDescription) {
  struct Version {
    const char* dir;
    GUID type;
    bool cascadeRatio;  // a system variable of 3.0 and later
  };
  const Version versions[] = {{"V2.1", {1, 0x7C, 21, {}}, false},
                              {"V3.0", {1, 0x7C, 30, {}}, true},
                              {"V3.1", {1, 0x7C, 31, {}}, true},
                              {"V3.2", {1, 0x7C, 32, {}}, true}};
  struct Case {
    const char* name;
    DWORD result;
    LONG scopeKind;
    const char* remainder;
  };
  const Case cases[] = {
      {"MyTO.setpoint", 0, SC_SCOPE_SYSVAR, "setpoint"},
      {"dev1.MyTO.processvalue", 0, SC_SCOPE_SYSVAR, "processvalue"},
      {"MyTO.activeconfigdata.generalparameter.setpoint", 0, SC_SCOPE_CONFIG,
       "activeconfigdata.generalparameter.setpoint"},
      {"MyTO.setconfigdata.limits.general.mintemperature", 0, SC_SCOPE_CONFIG,
       "setconfigdata.limits.general.mintemperature"},
      {"MyTO.activeconfigdata", 0, SC_SCOPE_CONFIG, "activeconfigdata"},
      {"MyTO.activeconfigdata.nosuch", CScScopeAcc::kNotAccepted, 0, ""},
      {"MyTO.nosuch", kScRetSyntax, 0, ""},
  };
  for (const Version& v : versions) {
    SCOPED_TRACE(v.dir);
    typeFiles->version = v.dir;
    add(kRecMyTO, "MyTO", kPmObjClTObject, v.type);
    project->setObjectInterface(v.type, typeFiles->GetUnknown());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      CScScopeAcc::CheckResult result;
      ASSERT_EQ(check(c.name, result), c.result);
      if (c.result != 0) continue;
      EXPECT_EQ(result.objectID, kRecMyTO);
      EXPECT_EQ(result.scopeKind, c.scopeKind);
      EXPECT_EQ(result.remainder, c.remainder);
      EXPECT_FALSE(result.ownObject);
      if (std::string(c.name) != "MyTO.activeconfigdata") {
        EXPECT_NE(result.operand.getOperand(), nullptr);
      }
    }
    CScScopeAcc::CheckResult result;
    EXPECT_EQ(check("MyTO.cascaderatio", result) == 0, v.cascadeRatio);
    // Each section is released after its check: the own tables alone answer again.
    OperandEntryAuto entry;
    EXPECT_NE(tables.find("setpoint", entry), 0u);
  }
}

// ---- technology-object types of the usable packages ----

const GUID kRecDevType{0xD7, 1, 1, {}};
const GUID kRecPackHeat{0x9A, 1, 1, {}};
const GUID kRecPackMotion{0x9A, 1, 2, {}};
const GUID kRecPackMissing{0x9A, 1, 3, {}};
const GUID kRecHeaterType{0x7E, 1, 1, {}};
const GUID kRecCoolerType{0x7E, 1, 2, {}};
const GUID kRecAxisType{0x7E, 1, 3, {}};
const GUID kRecLibDevType{0xD7, 1, 2, {}};

class TypeNameTest : public RecogniserTest {
 protected:
  void SetUp() override {
    RecogniserTest::SetUp();
    add(kRecDev1, "dev1", kPmObjClDevice, kRecDevType);
    deviceType = testhost::make<testhost::CHostDeviceType>();
    deviceType->setPackages({kRecPackHeat, kRecPackMotion});
    project->setObjectInterface(kRecDevType, static_cast<IMC_Ident*>(deviceType.p));
    heat = package(kRecPackHeat, {{"TO_Heater.3.1", kRecHeaterType}, {"TO_Cooler", kRecCoolerType}});
    motion = package(kRecPackMotion, {{"TO_Axis.1.0", kRecAxisType}, {"to_heater.3.2", kRecHeaterType}});
  }
  CComPtr<testhost::CHostPackageType> package(const GUID& id,
                                              std::vector<std::pair<const char*, GUID>> types) {
    auto made = testhost::make<testhost::CHostPackageType>();
    made->setIdentity(id, "package");
    for (const auto& [name, type] : types) {
      made->addTOType(name, QVX_VersionStamp{type, 1, 0});
      project->setTypeName(type, name);
    }
    project->setObjectInterface(id, static_cast<IMC_Ident*>(made.p));
    return made;
  }
  std::set<std::string> completed(const char* name) {
    const std::vector<std::string> names = complete(name);
    return {names.begin(), names.end()};
  }

  CComPtr<testhost::CHostDeviceType> deviceType;
  CComPtr<testhost::CHostPackageType> heat;
  CComPtr<testhost::CHostPackageType> motion;
};

// The short name (before the first ".", lower case) is compared byte for byte with the name as
// scanned; the type becomes the current object and its entry the operand.
TEST_F(TypeNameTest, TypeNamesOfTheDevicesPackages) {
  struct Case {
    const char* name;
    DWORD result;
    GUID type;
  };
  const Case cases[] = {
      {"to_heater", 0, kRecHeaterType},
      {"to_cooler", 0, kRecCoolerType},  // a name without a version
      {"to_axis", 0, kRecAxisType},      // in the second package
      {"TO_Heater", kScRetSyntax, {}},   // the short name is lower case
      {"to_heat", kScRetSyntax, {}},
      {"to_heater.x", 14, {}},  // only the end may follow a type name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScScopeAcc::CheckResult result;
    ASSERT_EQ(check(c.name, result), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(result.objectID, c.type);
    EXPECT_EQ(result.remainder, c.name);
    ASSERT_NE(result.operand.getOperand(), nullptr);
    const StSyBaseSymbEntry* entry = result.operand.getSymEntry() != nullptr ? result.operand.getSymEntry()
                                                                             : result.operand.getVarEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getKind(), ST_KIND_TOTYPE);
    EXPECT_EQ(*entry->getName(), c.name);
  }
  // The walk stops at the first match: the second package is not asked for its types.
  const size_t before = motion->calls().size();
  CScScopeAcc::CheckResult result;
  EXPECT_EQ(check("to_heater", result), 0u);
  EXPECT_EQ(motion->calls().size(), before);
}

TEST_F(TypeNameTest, CompletionOffersEachShortNameOnce) {
  EXPECT_EQ(completed("to_"), (std::set<std::string>{"to_heater", "to_cooler", "to_axis"}));
  EXPECT_EQ(complete("to_h"), (std::vector<std::string>{"to_heater"}));  // in both packages, offered once
  const std::set<std::string> all = completed("");
  for (const char* name : {"to_heater", "to_cooler", "to_axis"}) EXPECT_EQ(all.count(name), 1u) << name;
}

TEST_F(TypeNameTest, WhatEndsTheSearch) {
  const String heater("to_heater");
  // Both filter bits are needed, before any host call.
  EXPECT_FALSE(parser->isTOTypename(&heater, 0x2));
  EXPECT_FALSE(parser->isTOTypename(&heater, 0x200000));
  EXPECT_TRUE(deviceType->calls().empty());
  EXPECT_TRUE(parser->isTOTypename(&heater, 0x200002));
  // The first package that cannot be asked ends the search, even before a match.
  deviceType->setPackages({kRecPackMissing, kRecPackHeat});
  EXPECT_FALSE(parser->isTOTypename(&heater, 0x200002));
  deviceType->setPackages({kRecPackHeat});
  heat->setTOTypeListResult(0x33);
  EXPECT_FALSE(parser->isTOTypename(&heater, 0x200002));
}

// Below a library the packages are those it may use on its first device type, or on the
// device-independent type when it names none.
TEST_F(TypeNameTest, PackagesOfALibrary) {
  auto library = testhost::make<testhost::CHostLibraryObject>();
  library->setIdentity(kRecLib, "lib1");
  library->setPackagesFor(g_guidDeviceIndependent, {kRecPackMotion});
  library->setPackagesFor(kRecLibDevType, {kRecPackHeat});
  project->setObjectInterface(kRecLib, static_cast<IMC_Ident*>(library.p));
  make(8, kRecLib);
  const String axis("to_axis");
  const String cooler("to_cooler");
  EXPECT_TRUE(parser->isTOTypename(&axis, 0x200002));
  EXPECT_FALSE(parser->isTOTypename(&cooler, 0x200002));
  library->setDeviceTypes({kRecLibDevType, kRecDevType});
  EXPECT_FALSE(parser->isTOTypename(&axis, 0x200002));
  EXPECT_TRUE(parser->isTOTypename(&cooler, 0x200002));
  EXPECT_EQ(library->askedDeviceTypes(),
            (std::vector<GUID>{g_guidDeviceIndependent, g_guidDeviceIndependent, kRecLibDevType, kRecLibDevType}));
}

// ---- program units ----

const GUID kRecPU{0x12, 2, 1, {}};
const GUID kRecProg2{0x50, 2, 2, {}};

// A unit name is a program of the checker's device, found through its processing unit.
TEST_F(RecogniserTest, UnitsOfTheOwnDevice) {
  add(kRecProg2, "Prog2", kPmObjClProgram);
  add(kRecPU, "pu", QVX_OBJCLASS_SUBOBJECT);
  auto unit = testhost::make<testhost::CHostProgramContainer>();
  unit->setIdentity(kRecPU, "pu");
  unit->addProgram("Prog2", kRecProg2);
  project->setObjectInterface(kRecPU, static_cast<IMC_Ident*>(unit.p));
  dev1->setProcessingUnit(kRecPU);
  struct Case {
    const char* name;
    DWORD result;
    GUID object;
  };
  const Case cases[] = {
      {"Prog2", 0, kRecProg2},
      {"PROG2", 0, kRecProg2},           // unit names are matched ignoring case
      {"MyUnit", kScRetSyntax, {}},      // a program of the project, not of the device
      {"Prog2.x", CScScopeAcc::kNotAccepted, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScScopeAcc::CheckResult result;
    ASSERT_EQ(check(c.name, result), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(result.objectID, c.object);
    EXPECT_EQ(result.scopeKind, SC_SCOPE_OWN);
    EXPECT_FALSE(result.ownObject);
  }
  // The unit under check is known by its own name without asking the device.
  parser->setOwnName(String("myunit"));
  const size_t asked = unit->calls().size();
  CScScopeAcc::CheckResult result;
  ASSERT_EQ(check("MyUnit", result), 0u);
  EXPECT_EQ(result.objectID, kRecOven);
  EXPECT_TRUE(result.ownObject);
  EXPECT_EQ(unit->calls().size(), asked);
  // A device without a processing unit has no programs to offer.
  dev1->setProcessingUnit(GUID{}, testhost::CHostDecodeDevice::kNoProcessingUnit);
  EXPECT_EQ(check("Prog2", result), kScRetSyntax);
}

// ---- fragments of a completion ----

TEST_F(RecogniserTest, FragmentsOfVariablesAndTheirMembers) {
  struct Case {
    const char* name;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"cou", {"count"}},
      {"fl", {"flag"}},
      {"origin.", {"x", "y"}},
      {"origin.y", {"y"}},
      {"origin#", {}},  // members stand behind "."
      // The values of an enumeration stand behind its type and "#".
      {"mode_t#", {"cool", "heat", "off"}},
      {"mode_t#h", {"heat"}},
      {"mode_t.", {}},
      {"mode#", {}},
      {"mode.", {}},
      {"_device.dev", {"devvar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(complete(c.name), c.offered);
  }
}

// A start of "tsi#" offers the TSI# direct variables when the filter asks for them.
TEST_F(RecogniserTest, TSISymbolsForAStartOfTheirPrefix) {
  constexpr StRangeID g = sytest::TableBuilder::kGlobal;
  tables.table->addDirectVar(String("TSI#motor"), g, g, StTypeID{ST_INT}, StSymbEntryID::invalid, 300, false);
  for (const char* name : {"t", "ts", "tsi"}) {
    SCOPED_TRACE(name);
    ScOperandList list;
    parser->findScopedSymbol(String(name), OperandEntry(), 0x80000, &list);
    std::vector<std::string> names;
    for (const OperandEntryAuto& entry : list) names.push_back(candidateName(tables, entry));
    EXPECT_EQ(std::count(names.begin(), names.end(), "TSI#motor"), 1) << ::testing::PrintToString(names);
  }
  ScOperandList list;
  parser->findScopedSymbol(String("tsi"), OperandEntry(), 0x1, &list);
  for (const OperandEntryAuto& entry : list) EXPECT_NE(candidateName(tables, entry), "TSI#motor");
}

// The system variables of another controller's type behind its name and ".".
TEST_F(RecogniserTest, SystemVariablesOfAnotherControllerAsFragments) {
  // The description's table is released after the check; the candidates keep their entries.
  ScOperandList list;
  ASSERT_EQ(parser->findScopedSymbol(String("MyTO.setp"), OperandEntry(), CScScopeAcc::kCheckFilter, &list), 0u);
  std::vector<std::string> offered;
  for (const OperandEntryAuto& entry : list) {
    const StSyBaseSymbEntry* symbol = entry.getVarEntry() != nullptr ? entry.getVarEntry() : entry.getSymEntry();
    offered.push_back(symbol != nullptr && symbol->getName() != nullptr ? symbol->getName()->chars() : "");
  }
  EXPECT_NE(std::find(offered.begin(), offered.end(), "setpoint"), offered.end()) << ::testing::PrintToString(offered);
  for (const std::string& name : offered) EXPECT_EQ(name.rfind("setp", 0), 0u) << name;
  OperandEntryAuto entry;
  EXPECT_NE(tables.find("setpoint", entry), 0u);
}

// ---- technology-object names of a device with many objects ----

size_t namesAsked(const testhost::CHostProject& project) {
  const std::vector<testhost::ProjectCall> calls = project.calls();
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [](const testhost::ProjectCall& call) {
    return call.method == "getObjectNameByID";
  }));
}

// dev1 holds fifty controllers more than its own three.
class ManyObjectsTest : public RecogniserTest {
 protected:
  static constexpr int kMore = 50;
  void SetUp() override {
    RecogniserTest::SetUp();
    std::vector<GUID> ids = {kRecOven, kRecMyTO, kRecTwin1};
    for (int i = 0; i < kMore; ++i) {
      ids.push_back(controller(i));
      add(controller(i), ("ctl" + std::to_string(i)).c_str(), kPmObjClTObject);
    }
    dev1->setTObjects(ids);
  }
  static GUID controller(int i) { return GUID{0x21, 2, static_cast<USHORT>(i), {}}; }
  GUID found(const char* name) {
    CScScopeAcc::CheckResult result;
    return check(name, result) == 0 ? result.objectID : GUID{};
  }
};

// A name typed in full is looked up by that name: the project is not asked for the name of
// each of the device's objects, so a check costs the same however many the device holds. Only
// the object found has its name confirmed.
TEST_F(ManyObjectsTest, ANamedObjectIsLookedUpNotWalked) {
  struct Case {
    const char* name;
    GUID object;
    size_t namesAsked;
  };
  const Case cases[] = {
      {"_to.ctl49", controller(kMore - 1), 1},
      {"ctl49", controller(kMore - 1), 1},
      {"dev1.CTL49", controller(kMore - 1), 1},  // "dev1" is tried as an object's name first
      {"_to.nosuch", {}, 0},
      {"heater", {}, 0},  // on the other device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = namesAsked(*project);
    EXPECT_EQ(found(c.name), c.object);
    EXPECT_EQ(namesAsked(*project) - before, c.namesAsked);
  }
}

// Nothing of the device's objects is kept between checks: a rename, an object added to the
// device and one taken off it are seen by the next check.
TEST_F(ManyObjectsTest, ChangesBetweenChecksAreSeen) {
  ASSERT_EQ(found("_to.ctl7"), controller(7));
  ASSERT_EQ(found("_to.ctl8"), controller(8));
  testhost::ProjectObject renamed;
  ASSERT_TRUE(project->object(controller(7), renamed));
  renamed.name = "boiler";
  project->setObject(controller(7), renamed);
  const GUID added{0x22, 2, 1, {}};
  add(added, "fresh", kPmObjClTObject);
  std::vector<GUID> ids = {kRecOven, kRecMyTO, kRecTwin1, added};
  for (int i = 0; i < kMore; ++i)
    if (i != 8) ids.push_back(controller(i));
  dev1->setTObjects(ids);
  EXPECT_EQ(found("_to.boiler"), controller(7));
  EXPECT_EQ(found("_to.ctl7"), GUID{});
  EXPECT_EQ(found("_to.fresh"), added);
  EXPECT_EQ(found("_to.ctl8"), GUID{});  // still in the project, no longer on the device
  // A name the device holds twice in the project, once on each device, is the device's own.
  EXPECT_EQ(found("dev2.twin"), kRecTwin2);
  EXPECT_EQ(found("dev1.twin"), kRecTwin1);
}

// A project that cannot look names up still answers: each object's name is asked, as before.
TEST_F(ManyObjectsTest, WithoutALookupByNameEachNameIsAsked) {
  project->failCall("getObjectIdListByNameAndClass", E_FAIL, 0);
  EXPECT_EQ(found("_to.CTL49"), controller(kMore - 1));
  EXPECT_EQ(found("_to.MyTO"), kRecMyTO);
  EXPECT_EQ(found("_to.nosuch"), GUID{});
}

}  // namespace
