// CScScopeAcc: scoped names walked through the check and completion tables over a symbol
// table that knows the namespace words, a device namespace with a variable, and variables of
// the checker's object.
#include "sc/scopeacc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "hostif/type_info.h"
#include "platform/bstr.h"
#include "platform/com_object.h"
#include "platform/taskmem.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"
#include "testhost/project.h"
#include "sc_scope_fixture.h"
#include "../co/trace/fake_trace_library.h"

namespace {

const fake::InstallAsProcessLoader g_installScopeTraces;

const GUID kOwnObject{0x20, 1, 1, {}};
const GUID kParentDevice{0x10, 1, 1, {}};

// The standard table with the namespace words and "_ta", a variable named like a prefix of
// "_task".
struct ScopeTables : sctest::ScopeEngine {
  ScopeTables() {
    table->addVariable(String("_ta"), sytest::TableBuilder::kGlobal, sytest::TableBuilder::kGlobal, StTypeID{ST_INT},
                       StSymbEntryID::invalid, ST_ACCESS_READWRITE, 201);
  }
};

class ScopeAccTest : public ::testing::Test {
 protected:
  void SetUp() override { make(kPmObjClDevice); }
  void make(LONG parentClass) {
    parser = std::make_unique<CScScopeAcc>(nullptr, &tables.engine, &tables.owner.loader, kOwnObject, kPmObjClTObject,
                                           kParentDevice, parentClass);
  }
  DWORD check(const char* name, CScScopeAcc::CheckResult& result) {
    return parser->findScopedSymbol(String(name), OperandEntry(), false, result);
  }
  std::string nameOf(const OperandEntry& entry) { return tables.nameOf(entry); }
  static std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const fake::TraceRecord& r : fake::state().takeRecords())
      if (r.level == TRACE_ERROR && r.message.rfind("error in ", 0) == 0) out.push_back(r.message);
    return out;
  }

  ScopeTables tables;
  std::unique_ptr<CScScopeAcc> parser;
};

// Check table: every name form this build resolves, with what it reaches.
TEST_F(ScopeAccTest, CheckedNamesReachTheirScopes) {
  const GUID none{};
  struct Case {
    const char* name;
    const char* operand;  // the path of the operand handed out, "" for none
    bool ownObject;
    GUID object;
    LONG scopeKind;
    const char* remainder;
  };
  const Case cases[] = {
      {"count", "count", true, kOwnObject, SC_SCOPE_OWN, "count"},
      {"origin.x", "origin.x", true, kOwnObject, SC_SCOPE_OWN, "origin.x"},
      {"samples[count + 1]", "samples[0]", true, kOwnObject, SC_SCOPE_OWN, "samples[count + 1]"},
      // A variable named like a prefix of "_task": the variable, not the namespace offered.
      {"_ta", "_ta", true, kOwnObject, SC_SCOPE_OWN, "_ta"},
      {"_project", "", false, none, SC_SCOPE_NAMESPACE, "_project"},
      {"_device", "", false, none, SC_SCOPE_NAMESPACE, "_device"},
      {"_to", "", false, none, SC_SCOPE_NAMESPACE, "_to"},
      {"_task", "", false, none, SC_SCOPE_NAMESPACE, "_task"},
      {"_alarm", "", false, none, SC_SCOPE_NAMESPACE, "_alarm"},
      {"_direct", "", false, none, SC_SCOPE_NAMESPACE, "_direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScScopeAcc::CheckResult result;
    ASSERT_EQ(check(c.name, result), 0u);
    if (*c.operand == 0) {
      EXPECT_EQ(result.operand.getOperand(), nullptr);
    } else {
      // The operand the engine resolves for the path itself.
      OperandEntryAuto expected;
      ASSERT_EQ(tables.find(c.operand, expected), 0u);
      ASSERT_NE(result.operand.getOperand(), nullptr);
      EXPECT_EQ(nameOf(result.operand), nameOf(expected));
      EXPECT_EQ(result.operand.getOperand()->getFixOff(), expected.getOperand()->getFixOff());
    }
    EXPECT_EQ(result.ownObject, c.ownObject);
    EXPECT_EQ(result.objectID, c.object);
    EXPECT_EQ(result.scopeKind, c.scopeKind);
    EXPECT_EQ(result.remainder, c.remainder);
  }
  // A variable of the device's namespace belongs to the parent device.
  CScScopeAcc::CheckResult result;
  ASSERT_EQ(check("_device.devvar", result), 0u);
  ASSERT_NE(result.operand.getOperand(), nullptr);
  EXPECT_EQ(nameOf(result.operand), "devvar");
  EXPECT_FALSE(result.ownObject);
  EXPECT_EQ(result.objectID, kParentDevice);
  EXPECT_EQ(result.scopeKind, SC_SCOPE_OWN_DEVICE);
  EXPECT_EQ(result.remainder, "devvar");
}

// Syntax errors end with 0xBE04000B and a trace of what was expected; a name that stops where
// more must follow, or a catch-all row into ERROR without a message, gives 14.
TEST_F(ScopeAccTest, NamesOutsideTheFormsFailWithWhatWasExpected) {
  const std::string first = "_project | _device | _to | device identifier | library identifier | to identifier";
  struct Case {
    const char* name;
    DWORD result;
    std::string message;  // the error trace, "" for none
  };
  const Case cases[] = {
      {"", kScRetSyntax, "error in '', '" + first + "' expected"},
      {"nosuch", kScRetSyntax, "error in 'nosuch', '" + first + "' expected"},
      {"_PROJECT", kScRetSyntax, "error in '_PROJECT', '" + first + "' expected"},  // keywords keep their case
      {"count.nosuch", kScRetSyntax, "error in 'count.nosuch', '" + first + "' expected"},
      {"_project.dev", kScRetSyntax, "error in '_project.dev', 'device identifier | to identifier' at 'dev' expected"},
      {"_project[", 14, ""},
      {"_device.nosuch", kScRetSyntax,
       "error in '_device.nosuch', 'variable identifier | to identifier' at 'nosuch' expected"},
      {"_device[", kScRetSyntax, "error in '_device[', '.' at '_device' expected"},
      {"_to.Axis", kScRetSyntax, "error in '_to.Axis', 'to identifier' at 'Axis' expected"},
      {"_task.t", kScRetSyntax, "error in '_task.t', 'variable identifier | to identifier' at 't' expected"},
      {"_alarm.a", kScRetSyntax, "error in '_alarm.a', 'variable identifier | to identifier' at 'a' expected"},
      {"_direct,", kScRetSyntax, "error in '_direct,', '.' at '_direct' expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::state().reset();
    CScScopeAcc::CheckResult result;
    result.remainder = "untouched";
    EXPECT_EQ(check(c.name, result), c.result);
    EXPECT_EQ(result.remainder, "untouched");
    EXPECT_EQ(errors(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

TEST_F(ScopeAccTest, TheOwnDeviceNeedsADeviceParent) {
  make(kPmObjClProgram);
  CScScopeAcc::CheckResult result;
  EXPECT_EQ(check("_device.devvar", result), kScRetSyntax);  // on to the other rows, then error0
  EXPECT_EQ(check("count", result), 0u);
}

// Completion table: namespace words are offered for their prefixes and, beside every symbol of
// the tables, for an empty name.
TEST_F(ScopeAccTest, CompletionsOfferTheNamespaceWords) {
  struct Case {
    const char* name;
    DWORD result;
    std::set<std::string> offered;
  };
  const Case cases[] = {
      {"", 14, {"_project", "_device", "_to", "_task", "_alarm", "_direct", "_ta", "count", "origin", "mode"}},
      {"_d", 0, {"_device", "_direct"}},
      {"_p", 0, {"_project"}},
      {"count", 0, {"count"}},
      {"_x", kScRetSyntax, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScOperandList list;
    EXPECT_EQ(parser->findScopedSymbol(String(c.name), OperandEntry(), CScScopeAcc::kCheckFilter, &list), c.result);
    std::set<std::string> offered;
    for (const OperandEntryAuto& entry : list) offered.insert(nameOf(entry));
    if (*c.name == 0)
      EXPECT_TRUE(std::includes(offered.begin(), offered.end(), c.offered.begin(), c.offered.end()));
    else
      EXPECT_EQ(offered, c.offered);
  }
}

TEST(ScopeAccTables, RowsEndWithTheirSentinel) {
  struct Table {
    const char* name;
    const CScScopeAcc::Row* rows;
    std::size_t size;
    std::size_t expected;
  };
  const Table tables[] = {{"check", CScScopeAcc::checkTable(), CScScopeAcc::checkTableSize(), 70},
                          {"completion", CScScopeAcc::completionTable(), CScScopeAcc::completionTableSize(), 71}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(t.size, t.expected);
    for (std::size_t i = 0; i + 1 < t.size; ++i) EXPECT_NE(t.rows[i].fromState, SC_ERROR) << "row " << i;
    EXPECT_EQ(t.rows[t.size - 1].fromState, SC_ERROR);
    EXPECT_EQ(t.rows[t.size - 1].toState, SC_ERROR);
  }
}

}  // namespace
namespace {

const GUID kControllerType{1, 0x7C, 0, {}};

// A type whose one data file is a generated description (no file for an empty path).
class CTypeFiles : public CComObjectRootEx<CComSingleThreadModel>, public IMC_TypeInfo {
 public:
  BEGIN_COM_MAP(CTypeFiles)
    COM_INTERFACE_ENTRY(IMC_TypeInfo)
  END_COM_MAP()
  STDMETHOD(getDataFileInfo)(DWORD* pdwCount, TypeDataFileInfo** ppInfo, DWORD* pdwRet) override {
    *pdwRet = 0;
    *pdwCount = path.empty() ? 0 : 1;
    *ppInfo = static_cast<TypeDataFileInfo*>(CoTaskMemAlloc(sizeof(TypeDataFileInfo)));
    const std::u16string wide(path.begin(), path.end());
    **ppInfo = TypeDataFileInfo{path.empty() ? nullptr : SysAllocString(wide.c_str()), nullptr, nullptr};
    return S_OK;
  }
  STDMETHOD(getResFileInfo)(BSTR*, DWORD*) override { return E_NOTIMPL; }
  std::string path;
};

// The checker's object is a controller of the project; its type's description is one of the
// four versions' generated files.
class ScopeDescriptionTest : public ScopeAccTest {
 protected:
  void SetUp() override {
    project = testhost::make<testhost::CHostProject>();
    CComObject<CTypeFiles>* raw = nullptr;
    ASSERT_EQ(CComObject<CTypeFiles>::CreateInstance(&raw), S_OK);
    files = raw;
    setType(kControllerType);
    parser = std::make_unique<CScScopeAcc>(static_cast<IMC_ProjectNavigate*>(project.p), &tables.engine,
                                           &tables.owner.loader, kOwnObject, kPmObjClTObject, kParentDevice,
                                           kPmObjClDevice);
    CScScopeAcc::CheckResult result;
    ASSERT_EQ(check("count", result), 0u);  // a walk puts the parser on the own object
  }
  // The own object's type (the loader keeps one record per type).
  void setType(const GUID& type) {
    testhost::ProjectObject own;
    own.name = "oven";
    own.objClass = kPmObjClTObject;
    own.type = type;
    project->setObject(kOwnObject, own);
    project->setObjectInterface(type, files->GetUnknown());
  }
  CComPtr<testhost::CHostProject> project;
  CComPtr<CComObject<CTypeFiles>> files;
};

TEST_F(ScopeDescriptionTest, SystemVariablesComeFromTheVersionsDescription) {
  struct Case {
    const char* version;
    GUID type;
    bool cascadeRatio;
    bool deadBand;
  };
  const Case cases[] = {{"V2.1", {1, 0x7C, 21, {}}, false, false},
                        {"V3.0", {1, 0x7C, 30, {}}, true, false},
                        {"V3.1", {1, 0x7C, 31, {}}, true, false},
                        {"V3.2", {1, 0x7C, 32, {}}, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    files->path = std::string(QVX_COMPONENT_DIR "/") + c.version + "/j6bo0btx.qrd";
    setType(c.type);
    LONG index = 0;
    ASSERT_EQ(parser->openDescription(c.type, index, "symb"), 0u);
    EXPECT_GT(index, 0);
    EXPECT_EQ(tables.owner.loader.unloadStab(c.type, "symb"), 0u);
    EXPECT_TRUE(parser->svsSymbolAccessible(String("setpoint")));
    EXPECT_TRUE(parser->svsSymbolAccessible(String("processvalue")));
    EXPECT_EQ(parser->svsSymbolAccessible(String("cascaderatio")), c.cascadeRatio);
    EXPECT_EQ(parser->svsSymbolAccessible(String("deadband")), c.deadBand);
    EXPECT_FALSE(parser->svsSymbolAccessible(String("nosuch")));
    // The section is released after each check: the standard table alone answers again.
    OperandEntryAuto entry;
    EXPECT_NE(tables.find("setpoint", entry), 0u);
  }
}

TEST_F(ScopeDescriptionTest, DescriptionsThatCannotBeOpened) {
  LONG index = 5;
  files->path.clear();  // the type names no data file: all tables
  EXPECT_EQ(parser->openDescription(kControllerType, index, "symb"), 0u);
  EXPECT_EQ(index, -1);
  files->path = std::string(QVX_COMPONENT_DIR "/V3.2/nosuch.qrd");
  EXPECT_EQ(parser->openDescription(kControllerType, index, "symb"), 0xFFFFu);
  EXPECT_FALSE(parser->svsSymbolAccessible(String("setpoint")));
  project->failCall("getTypeByID", S_OK, 0x42);
  EXPECT_EQ(parser->openDescription(kControllerType, index, "symb"), 0x42u);
  project->failCall("getTypeByID", E_FAIL, 0);
  EXPECT_EQ(parser->openDescription(kControllerType, index, "symb"), 0xFFFFu);
}

TEST_F(ScopeDescriptionTest, ObjectIdentitiesThroughTheAsyncAccessor) {
  auto self = testhost::make<testhost::CHostPeerObject>();
  self->setIdentity(kOwnObject, "oven", "");
  project->setObjectInterface(kOwnObject, static_cast<IMC_Ident*>(self.p));
  CComPtr<IMC_PmObjectAccessor> accessor;
  CComPtr<IMC_Ident> ident;
  IUnknown* host = static_cast<IMC_ProjectNavigate*>(project.p);
  ASSERT_EQ(CSymbolChecker::getAsyncObjectIdent(kOwnObject, host, accessor, ident), 0u);
  EXPECT_TRUE(accessor);
  EXPECT_EQ(ident.p, static_cast<IMC_Ident*>(self.p));
  CComPtr<IMC_Ident> none;
  EXPECT_EQ(CSymbolChecker::getAsyncObjectIdent(kParentDevice, host, accessor, none), testhost::kUnknownObject);
  CComPtr<IMC_PmObjectAccessor> fresh;
  EXPECT_EQ(CSymbolChecker::getAsyncObjectIdent(kOwnObject, nullptr, fresh, none), 0xFFFFu);
}

}  // namespace
