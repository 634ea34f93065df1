// The checker's identifier check in scope, called as a host's editor calls it through
// IMC_SymbolChecker: the checker's controller sits on dev1 beside a second controller of
// another version; dev2 holds a third; the project has a program, a library and a sub-object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "sc/sc_codes.h"
#include "sc/sc_identifier_check.h"
#include "testhost/decode_device.h"
#include "testhost/installed_packages.h"
#include "testhost/type_files.h"
#include "sc_fixture.h"
#include "sc_scope_fixture.h"
#include "base/st/stsymtab/st_operand_user.h"

namespace {

const GUID kIdDev2{0x10, 3, 2, {}};
const GUID kIdOther{0x20, 3, 2, {}};    // "Heater_V31" on dev1, version 3.1
const GUID kIdRemote{0x20, 3, 3, {}};   // "cooler" on dev2, version 2.1
const GUID kIdLong{0x20, 3, 4, {}};     // a name of 250 characters on dev1
const GUID kIdProgram{0x50, 3, 1, {}};
const GUID kIdLibrary{0x80, 3, 1, {}};
const GUID kIdSubObject{0x60, 3, 1, {}};
const GUID kIdType31{1, 0x7C, 31, {}};
const GUID kIdType21{1, 0x7C, 21, {}};

class IdentifierCheckTest : public sctest::CheckerFixture {
 protected:
  void SetUp() override {
    CheckerFixture::SetUp();
    accessor->parent = sctest::kDevice;
    addObject(sctest::kDevice, "dev1", kPmObjClDevice);
    addObject(kIdDev2, "dev2", kPmObjClDevice);
    addObject(kIdOther, "Heater_V31", kPmObjClTObject, {}, kIdType31);
    addObject(kIdRemote, "cooler", kPmObjClTObject, {}, kIdType21);
    addObject(kIdLong, longName.c_str(), kPmObjClTObject, {}, kIdType31);
    addObject(kIdProgram, "Prog1", kPmObjClProgram);
    addObject(kIdLibrary, "Lib1", 8);
    addObject(kIdSubObject, "Sub1", 6);
    addObject(sctest::kPU, "PU", QVX_OBJCLASS_SUBOBJECT, sctest::kDevice, sctest::kTypeClassPU);
    dev1 = device(sctest::kDevice, "dev1", {sctest::kObject, kIdOther, kIdLong});
    dev2 = device(kIdDev2, "dev2", {kIdRemote});
    typeFiles(kIdType31, "V3.1");
    typeFiles(kIdType21, "V2.1");
    makeChecker();
  }
  CComPtr<testhost::CHostDecodeDevice> device(const GUID& id, const char* name, std::vector<GUID> tos) {
    auto made = testhost::make<testhost::CHostDecodeDevice>();
    made->setIdentity(id, name);
    made->setTObjects(std::move(tos));
    project->setObjectInterface(id, static_cast<IMC_Ident*>(made.p));
    return made;
  }
  void typeFiles(const GUID& type, const char* version) {
    CComPtr<testhost::CHostTypeFiles> files = testhost::make<testhost::CHostTypeFiles>();
    files->setDataFile(std::string(QVX_COMPONENT_DIR "/") + version + "/j6bo0btx.qrd");
    project->setObjectInterface(type, files->GetUnknown());
  }

  struct Answer {
    DWORD ret = 0;
    BOOL own = TRUE;
    ESIdentResult result{};
    std::string fullName;
    std::string resolved;
  };
  Answer check(const char* ident, const char* scope = "", BOOL ownOnly = FALSE) {
    Answer answer;
    answer.result.objKind = 0x77;  // the caller's value stays unless a rule writes it
    LPSTR fullName = nullptr;
    LPSTR resolved = nullptr;
    EXPECT_EQ(checker->checkIdentifierInScope(ident, scope, ownOnly, &answer.own, &answer.result, &fullName, &resolved,
                                              &answer.ret),
              S_OK);
    if (fullName != nullptr) answer.fullName = fullName;
    if (resolved != nullptr) answer.resolved = resolved;
    CoTaskMemFree(fullName);
    CoTaskMemFree(resolved);
    return answer;
  }

  const std::string longName = std::string(250, 'h');
  CComPtr<testhost::CHostDecodeDevice> dev1;
  CComPtr<testhost::CHostDecodeDevice> dev2;
};

TEST_F(IdentifierCheckTest, IdentifiersThatCannotBeChecked) {
  struct Case {
    const char* ident;
    const char* scope;
    DWORD ret;
  };
  const Case cases[] = {
      {"", "", kScRetSyntax},
      {" \n\t\r\v\f ", "", kScRetSyntax},
      {"samples[1", "", kScRetBrackets},
      {"f(1]", "", kScRetBrackets},  // each pair is counted apart
      {"x", "nosuchpoe", kScRetScope},
      {"nosuch", "", kScRetNotFound},
      {"dev2.heater_v31", "", kScRetNotFound},  // not on that device
      {"_project.nosuch", "", kScRetNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    EXPECT_EQ(check(c.ident, c.scope).ret, c.ret);
  }
}

// Names of other controllers and of their variables, in any case and with blanks.
TEST_F(IdentifierCheckTest, NamesOfOtherControllersAndTheirVariables) {
  struct Case {
    const char* ident;
    GUID object;
    const char* fullName;
    const char* resolved;
    DWORD descClass;
  };
  const Case cases[] = {
      {"dev1.Heater_V31.setpoint", kIdOther, "_project.dev1._to.heater_v31.setpoint", "setpoint", 1},
      {"  HEATER_V31 . SetPoint ", kIdOther, "_project.dev1._to.heater_v31.setpoint", "setpoint", 1},
      {"dev2.cooler.processvalue", kIdRemote, "_project.dev1._to.cooler.processvalue", "processvalue", 1},
      {"dev2.cooler.setpoint", kIdRemote, "_project.dev1._to.cooler.setpoint", "setpoint", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    const Answer answer = check(c.ident);
    ASSERT_EQ(answer.ret, 0u);
    EXPECT_EQ(answer.result.objID, c.object);
    EXPECT_EQ(answer.fullName, c.fullName);
    EXPECT_EQ(answer.resolved, c.resolved);
    EXPECT_EQ(answer.result.descClass, c.descClass);
    EXPECT_EQ(answer.result.objKind, 0x77u);
    EXPECT_FALSE(answer.own);
  }
  // A variable that only the later versions have.
  EXPECT_EQ(check("dev2.cooler.cascaderatio").ret, kScRetNotFound);
  EXPECT_EQ(check("dev1.heater_v31.cascaderatio").ret, 0u);
  // Only the own object's symbols are asked for.
  const Answer own = check("dev1.heater_v31.setpoint", "", TRUE);
  EXPECT_EQ(own.ret, kScRetNotFound);
  EXPECT_EQ(own.result.objID, GUID{});
}

TEST_F(IdentifierCheckTest, FullNamesAreCutAt253Characters) {
  const Answer answer = check(("dev1." + longName + ".setpoint").c_str());
  ASSERT_EQ(answer.ret, 0u);
  const std::string whole = "_project.dev1._to." + longName + ".setpoint";
  EXPECT_EQ(answer.fullName, whole.substr(0, 253));
}

TEST_F(IdentifierCheckTest, PrefixesByObjectClass) {
  struct Case {
    GUID object;
    const char* project;
    DWORD result;
    const char* prefix;
  };
  const Case cases[] = {
      {kIdOther, "", 0, "_project.dev1._to.heater_v31"},
      {kIdOther, "Plant", 0, "_project.plant._to.heater_v31"},
      {kIdDev2, "", 0, "_project.dev1"},
      {kIdProgram, "Plant", 0, "_project.Plant\\Prog1"},
      {kIdSubObject, "Plant", 0, "_project.Plant#Sub1"},
      {kIdLibrary, "Plant", 0, "_project.Lib1"},
      {{0x99, 1, 1, {}}, "", testhost::kUnknownObject, ""},
  };
  for (const Case& c : cases) {
    String prefix;
    EXPECT_EQ(impl()->getObjectPrefix(c.object, String(c.project), prefix), c.result);
    if (c.result == 0) {
      EXPECT_EQ(prefix, c.prefix);
    }
  }
  addObject({0x99, 1, 1, {}}, "other", 1);
  String prefix;
  EXPECT_EQ(impl()->getObjectPrefix({0x99, 1, 1, {}}, String("p"), prefix), 0xFFFFu);
}

// Nothing found: no count and no array are handed back, whatever the caller passed in.
TEST_F(IdentifierCheckTest, ScopedDescriptionsOfAnotherObjectAreNotHandedOut) {
  for (const char* name : {"dev1.heater_v31.setpoint", "nosuch", ""}) {
    SCOPED_TRACE(name);
    DWORD count = 7;
    ESSymDsc stale{};
    ESSymDsc* dsc = &stale;
    DWORD ret = 0;
    EXPECT_EQ(checker->getDscByScopedName(name, 0xFFFFFFFF, &count, &dsc, &ret), S_OK);
    EXPECT_NE(ret, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dsc, nullptr);
  }
}

// The class table of the own tables' symbols, by entry kind, over a table of the checker's
// container; a task candidate has no entry and is a task by its type.
TEST_F(IdentifierCheckTest, ClassesOfOwnSymbols) {
  constexpr LONG kSlot = 7;
  sytest::TableBuilder builder(sytest::standardTable());
  std::unique_ptr<sytest::TestSymbTable> table(builder.release());
  sytest::addNamespaceWords(*table);
  ASSERT_TRUE(impl()->insertStab(kSlot, table.get(), true));
  struct Case {
    const char* name;
    DWORD descClass;
  };
  const Case cases[] = {
      {"count", 1},                                 // a variable of an elementary type
      {"samples", 4}, {"origin", 4}, {"mode", 4},   // array, structure and enumeration variables expand
      {"point", 4}, {"mode_t", 4},    // the structure and enumeration types themselves
      {"_device", 5},                 // a namespace
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperandEntryAuto entry;
    ASSERT_EQ(impl()->engine()->findMcSymbol(c.name, SymbolAccessImpl::kLookupAll, entry, StRangeID::invalid,
                                             StRangeID::invalid, true, SymbolAccessImpl::kLookupVisible, kSlot, false),
              0u);
    DWORD flags = 0;
    DWORD descClass = 0;
    EXPECT_EQ(impl()->getStabDsc(flags, descClass, entry), 0u);
    EXPECT_EQ(descClass, c.descClass);
    EXPECT_EQ(flags & 2u, 0u);  // no POE
  }
  auto virtualOperand = [&](DWORD typeWord) {
    auto operand = std::make_unique<StASMVirtualOperand>(String("t"));
    operand->setTypeAndMode(StTypeID{static_cast<DWORD>(table->getTypeCode(typeWord))}, 0);
    return OperandEntryAuto(std::move(operand), kSlot);
  };
  DWORD flags = 0;
  DWORD descClass = 0;
  EXPECT_EQ(impl()->getStabDsc(flags, descClass, virtualOperand(0x1017)), 0u);
  EXPECT_EQ(descClass, 7u);
  EXPECT_EQ(impl()->getStabDsc(flags, descClass, virtualOperand(0x1016)), kScRetInternal);
  EXPECT_EQ(impl()->getStabDsc(flags, descClass, OperandEntry()), kScRetInternal);
  impl()->removeStab(kSlot);
}


// ---- owners of imported symbols ----

const GUID kIdDevType{0xD7, 3, 1, {}};
const GUID kIdPackHeat{0x9A, 3, 1, {}};
const GUID kIdPackMotion{0x9A, 3, 2, {}};
const GUID kIdAxisType{0x7E, 3, 3, {}};
constexpr LONG kIdSlot = 7;

// A table of the checker's container whose symbols are imported from packages and units.
class ImportedSymbolTest : public IdentifierCheckTest {
 protected:
  void SetUp() override {
    IdentifierCheckTest::SetUp();
    dev1->setTypeId(kIdDevType);
    dev1->addPackage(kIdPackHeat, "TOTempCtrl");
    dev1->addPackage(kIdPackMotion, "TPMotion");
    motion = testhost::make<testhost::CHostPackageType>();
    motion->addTypeID(kIdAxisType);
    project->setTypeName(kIdAxisType, "TOAxis.1.0");
    project->setObjectInterface(kIdPackMotion, static_cast<IMC_Ident*>(motion.p));
    unit = testhost::make<testhost::CHostProgramContainer>();
    unit->addProgram("prog1", kIdProgram);
    project->setObjectInterface(sctest::kPU, static_cast<IMC_Ident*>(unit.p));
    table = builder.release();
    ASSERT_TRUE(impl()->insertStab(kIdSlot, table.get(), true));
  }
  void TearDown() override {
    impl()->removeStab(kIdSlot);
    IdentifierCheckTest::TearDown();
  }
  // A variable imported from a package type or a unit of that name.
  void imported(const char* name, const char* from, bool package) {
    constexpr StRangeID g = sytest::TableBuilder::kGlobal;
    const StSymbEntryID source = package ? table->addPackageType(String(from), g, g)
                                         : table->addUnit(String(from), g, g, 1, table->addValidityRange(g),
                                                          table->addNameRange(g));
    const StSymbEntryID id = table->addGlobalVar(String(name), g, g, StTypeID{ST_INT}, StSymbEntryID::invalid,
                                                 ST_ACCESS_READWRITE, false, 0);
    StSyBaseSymbEntry* entry = table->findEntry(id);
    ASSERT_NE(entry, nullptr);
    entry->setScope(ST_SCOPE_IMPORT, 0);
    entry->setUnitRef(source);
  }
  OperandEntryAuto symbol(const char* name) {
    OperandEntryAuto entry;
    EXPECT_EQ(impl()->engine()->findMcSymbol(name, SymbolAccessImpl::kLookupAll, entry, StRangeID::invalid,
                                             StRangeID::invalid, true, SymbolAccessImpl::kLookupVisible, kIdSlot,
                                             false),
              0u);
    return entry;
  }

  sytest::TableBuilder builder{sytest::standardTable()};
  std::unique_ptr<sytest::TestSymbTable> table;
  CComPtr<testhost::CHostPackageType> motion;
  CComPtr<testhost::CHostProgramContainer> unit;
};

TEST_F(ImportedSymbolTest, ImportedSymbolsMoveToTheirOwners) {
  struct Case {
    const char* name;
    const char* from;
    bool package;
    GUID object;
    DWORD kind;  // 0x77: left as the caller passed it
  };
  const Case cases[] = {
      {"v_std", "std_fct.pck", true, TTID_MC_CompilerComObject, 1},
      {"v_std_upper", "STD_FCT.PCK", true, TTID_MC_CompilerComObject, 1},
      {"v_dev", "device.pck", true, kIdDevType, 2},
      {"v_heat", "tempctrl.pck", true, kIdPackHeat, 2},   // the package's own name holds it
      {"v_axis", "axis.pck", true, kIdPackMotion, 2},     // a type the package holds does
      {"v_none", "nothing.pck", true, sctest::kObject, 2},  // no such package: another object's all the same
      {"v_lib", "lib1.lib", false, kIdLibrary, 0x77},
      {"v_prog", "prog1", false, kIdProgram, 0x77},
      {"v_noprog", "prog9", false, sctest::kObject, 0x77},
      {"v_own", "mytempctrl_1", false, sctest::kObject, 0x77},  // the own unit
  };
  for (const Case& c : cases) imported(c.name, c.from, c.package);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperandEntryAuto entry = symbol(c.name);
    GUID object = sctest::kObject;
    DWORD kind = 0x77;
    impl()->adjustObjectID(entry, object, kind);
    EXPECT_EQ(object, c.object);
    EXPECT_EQ(kind, c.kind);
  }
  // A symbol of the own tables that is not imported stays the own object's.
  GUID object = sctest::kObject;
  DWORD kind = 0x77;
  impl()->adjustObjectID(symbol("count"), object, kind);
  EXPECT_EQ(object, sctest::kObject);
  EXPECT_EQ(kind, 0x77u);
}

// A rename hands the checker the host's spelling of the own name; the checker keeps it in lower
// case, so the own unit is still told apart from a program of the device of the same name.
TEST_F(ImportedSymbolTest, ARenamedOwnObjectStillOwnsItsSymbols) {
  unit->addProgram("HeaterMain", kIdProgram);
  imported("v_renamed", "heatermain", false);
  impl()->setObjName(String("HeaterMain"));
  EXPECT_EQ(impl()->objName(), "heatermain");
  GUID object = sctest::kObject;
  DWORD kind = 0x77;
  impl()->adjustObjectID(symbol("v_renamed"), object, kind);
  EXPECT_EQ(object, sctest::kObject);
}

// Enumeration values are named after their type, behind the scope when the symbol is the own
// object's and a scope was given.
TEST_F(ImportedSymbolTest, EnumerationValuesAreNamedAfterTheirType) {
  OperandEntryAuto heat;
  bool enumValue = false;
  ASSERT_EQ(impl()->engine()->findSymbolByAbsoluteName("mode#heat", enumValue, heat, SymbolAccessImpl::kLookupVisible,
                                                       kIdSlot),
            0u);
  const OperandEntryAuto type = symbol("mode_t");
  const OperandEntryAuto count = symbol("count");
  struct Case {
    bool own;
    const OperandEntry* scope;
    const char* scopeText;
    const OperandEntry* entry;
    const char* name;
    const char* expected;
  };
  const OperandEntry none;
  const Case cases[] = {
      {false, &none, "", &heat, "heat", "mode_t#heat"},
      {true, &none, "", &heat, "heat", "mode_t#heat"},  // own needs a scope
      {true, &count, "prog", &heat, "heat", "prog.mode_t#heat"},
      {true, &type, "mode_t", &heat, "heat", "mode_t#heat"},
      {true, &count, "prog", &count, "count", "prog.count"},
      {false, &count, "prog", &count, "count", "count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    String name(c.name);
    impl()->formatSymbolName(c.own, *c.scope, *c.entry, String(c.scopeText), name);
    EXPECT_EQ(name, c.expected);
  }
  String longName(std::string(300, 'n').c_str());
  impl()->formatSymbolName(true, count, count, String("prog"), longName);
  EXPECT_EQ(longName.length(), 253);
}

}  // namespace

namespace {

// Completion of another controller's name followed by "." lists the variables of its type's
// description in the order of the table's name index; a fragment after the dot narrows them.
TEST_F(IdentifierCheckTest, CompletionListsAControllersMembers) {
  // Every kind of symbol, listed from the tables, whether the object holds values or not.
  constexpr DWORD kListAll = 0x8DFFFFFF;
  const std::vector<std::string> all = {"activationdelay", "activationmode", "cascaderatio", "controlword",
                                        "gain",            "processvalue",   "resettime",    "sample1",
                                        "sample2",         "sample3",        "sample4",      "samplecount",
                                        "samples",         "setpoint"};
  struct Case {
    const char* fragment;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"heater_v31.", all},
      {"Dev1 . Heater_V31.", all},
      {"heater_v31.set", {"setpoint"}},
      {"heater_v31.sample", {"sample1", "sample2", "sample3", "sample4", "samplecount", "samples"}},
      {"heater_v31.samples[1].", {}},
      {"hea", {"Heater_V31"}},
      {"dev1.", {"MyTempCtrl_1", "Heater_V31", longName}},
  };
  CComQIPtr<IMC_SymbolAutoComplete> completion(checker);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    DWORD count = 0;
    DWORD ret = 7;
    ESCompletionElement* elements = nullptr;
    EXPECT_EQ(completion->findSymbolsInContext("", c.fragment, 0, kListAll, &count, &elements, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    std::vector<std::string> names;
    for (DWORD i = 0; elements != nullptr && i < count; ++i) {
      names.emplace_back(elements[i].name);
      if (names.back() == "samples") {
        EXPECT_EQ(elements[i].descClass, 3u);
      }
      CoTaskMemFree(elements[i].name);
      CoTaskMemFree(elements[i].text2);
      CoTaskMemFree(elements[i].text3);
    }
    CoTaskMemFree(elements);
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
