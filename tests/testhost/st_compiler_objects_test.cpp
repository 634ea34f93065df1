// The host's compiler resolves the technology objects of the device a unit is compiled for:
// the device's objects as the project lists them, each typed by the compiled interface that
// its installed type's data file holds ("symb"), written here as a small description file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../platform/scratch.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_fileman.h"
#include "base/fs/fs_names.h"
#include "base/fs/fs_todsc.h"
#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "base/st/stsymtab/st_typeword.h"
#include "testhost/decode_device.h"
#include "testhost/error_display.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/st_compiler.h"
#include "testhost/type_files.h"

namespace {

using ObjectShown = std::vector<std::pair<DWORD, std::string>>;

const GUID kObjDevice{0x301, 1, 2, {}};
const GUID kObjOven{0x201, 1, 2, {}};
const GUID kObjCooler{0x202, 1, 2, {}};  // in the project, not on the device
// The oven and the cooler both name this type, so when one resolves and the other doesn't, the
// difference comes from the device's list of objects and not from the interface.
const GUID kObjOvenType{0x701, 1, 2, {}};
const GUID kObjProgram{0x501, 1, 2, {}};

// A description file whose "symb" is a technology-object type "TO_Oven" with three variables,
// its members forming the table's global scope as a compiled type interface has them.
void writeOvenDescription(const std::string& path) {
  // The ASSERT macros used below return from the enclosing function, so this helper has to stay
  // void and can't hand its table back as a result.
  StSymbTable table;
  const StRangeID members = table.addNameRange(StRangeID::zero);
  String typeName("TO_Oven");
  const StSymbEntryID type = table.addTOTypeEntry(&typeName, StRangeID::zero, StRangeID::zero, 0, StRangeID::zero,
                                                  members, StSymbEntryID::invalid, StSymbEntryID::invalid);
  ASSERT_TRUE(type.isValid());
  table.setGlobalEntry(StRangeID::zero, members);
  const std::pair<const char*, LONG> variables[] = {
      {"setpoint", ST_LREAL}, {"processvalue", ST_LREAL}, {"enabled", ST_BOOL}};
  // Post-increment gives each variable an address of its own: setpoint gets 0x10, processvalue
  // 0x11 and enabled 0x12.
  LONG address = 0x10;
  for (const auto& [name, code] : variables) {
    String text(name);
    // Brace initialization refuses the narrowing from LONG to DWORD, hence the explicit cast of
    // the type code.
    ASSERT_TRUE(table.addSysVarEntry(&text, type, address++, ST_ACCESS_READWRITE, StTypeID{static_cast<DWORD>(code)},
                                     StSymbEntryID::invalid)
                    .isValid());
  }
  FsTODscFile file;
  ASSERT_EQ(file.createNewFile(path.c_str()), FS_OK);
  FsDscHeader header;
  ASSERT_EQ(file.writeHeader(&header), FS_OK);
  // The section is opened once the header is written, and closed before the file is. Each step is
  // checked, so a description that could not be written fails here and not only later as an
  // unknown name.
  FsSecCl* section = file.getSect(g_sect_symb, FS_OPEN_WRITE);
  ASSERT_NE(section, nullptr);
  *section << table;
  ASSERT_EQ(file.closeSect(g_sect_symb), FS_OK);
  ASSERT_EQ(file.CloseFile(), FS_OK);
}

// SetUp builds one project, device and type file and compiles one program with them. Each check()
// then compiles a small unit against that program's storage, so the tests differ only in the
// unit's source, the device and the navigation they pass.
class StCompilerObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string description = dir.file("oven.qrd");
    writeOvenDescription(description);
    project = testhost::make<testhost::CHostProject>();
    addObject(kObjDevice, "dev1", 3, {});
    addObject(kObjOven, "Oven", 2, kObjOvenType);
    addObject(kObjCooler, "cooler", 2, kObjOvenType);
    device = testhost::make<testhost::CHostDecodeDevice>();
    device->setIdentity(kObjDevice, "dev1");
    // Only the oven is listed, although the project also holds the cooler. This list is what makes
    // "cooler.setpoint" an unknown name in the tests.
    device->setTObjects({kObjOven});
    project->setObjectInterface(kObjDevice, static_cast<IMC_Ident*>(device.p));
    CComPtr<testhost::CHostTypeFiles> files = testhost::make<testhost::CHostTypeFiles>();
    files->setDataFile(description);
    project->setObjectInterface(kObjOvenType, files->GetUnknown());
    compiler = testhost::make<testhost::CHostSTCompiler>();
    // The program declares just counter and flag. An "oven" in a later unit therefore can't come
    // from the program and has to be the unit's own variable or an object of the device.
    compiler->setProgramSource(kObjProgram,
                               "PROGRAM prog VAR counter : INT; flag : BOOL; END_VAR counter := 1; END_PROGRAM");
    CComPtr<testhost::CRecordingErrorDisplay> sink = testhost::make<testhost::CRecordingErrorDisplay>();
    // The start value is neither success nor an expected error, so the zero checked below must
    // have been written by the compiler.
    DWORD ret = 0xFFFF;
    ASSERT_TRUE(FsFileMan::createMemStorage(&program));
    ASSERT_EQ(compiler->CompileProg(navigation(), kObjDevice, kObjProgram, VARIANT{}, program, sink, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  void addObject(const GUID& id, const char* name, LONG objClass, const GUID& type) {
    testhost::ProjectObject object;
    object.name = name;
    object.objClass = objClass;
    object.type = type;
    project->setObject(id, object);
  }
  IMC_ProjectNavigate* navigation() const { return static_cast<IMC_ProjectNavigate*>(project.p); }
  // Inside this method the device parameter hides the fixture's member of the same name: it is the
  // id of the device compiled for. The messages come back in the order shown, with texts narrowed
  // character by character, which is enough for the ASCII names used here.
  ObjectShown check(const std::string& source, DWORD* pRet, const GUID& device = kObjDevice) {
    CComPtr<testhost::CRecordingErrorDisplay> sink = testhost::make<testhost::CRecordingErrorDisplay>();
    *pRet = 0xFFFF;
    EXPECT_EQ(compiler->CompileText(navigation(), device, source.c_str(), program, sink, pRet), S_OK);
    ObjectShown shown;
    for (const testhost::ShownMessage& m : sink->messages())
      shown.emplace_back(m.msgNumber, std::string(m.text.begin(), m.text.end()));
    return shown;
  }
  // Searches the project's whole call record. The fixture doesn't clear it, so a false answer also
  // covers the compile done in SetUp.
  bool askedFor(const char* method) const {
    for (const testhost::ProjectCall& call : project->calls())
      if (call.method == method) return true;
    return false;
  }

  // Members are destroyed in reverse order of declaration, so the COM pointers below are released
  // before the directory holding the description goes. Keep it first.
  scratch::TempDir dir;
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostDecodeDevice> device;
  CComPtr<testhost::CHostSTCompiler> compiler;
  CComPtr<IStorage> program;
};

// A device's object's variables are typed by its type's interface, in any letter case.
TEST_F(StCompilerObjectsTest, MembersOfTheDevicesObjectsAreTypedByTheirTypesInterface) {
  struct Case {
    const char* form;
    const char* source;
    ObjectShown expected;
    DWORD ret;
  };
  // Names are reported in lower case and types in upper case: "Oven.SetPoint" becomes
  // "oven.setpoint", and TO_Oven becomes "TO_OVEN". A type mismatch still yields the 40001 entry
  // with both types, followed by 6005, while a name that can't be resolved yields 6001 alone, with
  // the full dotted name.
  const Case cases[] = {
      {"assignment of a fitting value", "{ Language:=ST; } FUNCTION_BLOCK prog Oven.SetPoint:=85.5; END_FUNCTION_BLOCK",
       {{40001, "oven.setpoint,LREAL,85.5,LREAL"}}, 0},
      {"assignment of another type", "{ Language:=ST; } FUNCTION_BLOCK prog oven.setpoint:=TRUE; END_FUNCTION_BLOCK",
       {{40001, "oven.setpoint,LREAL,TRUE,BOOL"}, {6005, "LREAL,BOOL"}}, testhost::kCompileErrors},
      {"a member as a value", "{ Language:=IL; } FUNCTION_BLOCK prog LD oven.enabled\n ST flag\n END_FUNCTION_BLOCK",
       {{40000, "oven.enabled,BOOL"}, {40001, "flag,BOOL,oven.enabled,BOOL"}}, 0},
      {"built-in call with the object's values", "PROGRAM prog max(oven.setpoint,oven.processvalue); END_PROGRAM",
       {{40001, "in1,ANY,oven.setpoint,LREAL"}, {40001, "in2,ANY,oven.processvalue,LREAL"}, {40003, "max,LREAL"}},
       0},
      {"misspelt member", "{ Language:=ST; } FUNCTION_BLOCK prog oven.setpiont:=1; END_FUNCTION_BLOCK",
       {{6001, "oven.setpiont"}}, testhost::kCompileErrors},
      {"object of another device", "{ Language:=ST; } FUNCTION_BLOCK prog cooler.setpoint:=1; END_FUNCTION_BLOCK",
       {{6001, "cooler.setpoint"}}, testhost::kCompileErrors},
      {"the object as a value of an elementary type",
       "{ Language:=ST; } FUNCTION_BLOCK prog counter:=oven; END_FUNCTION_BLOCK",
       {{40001, "counter,INT,oven,TO_OVEN"}, {6005, "INT,TO_OVEN"}}, testhost::kCompileErrors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    DWORD ret = 0;
    EXPECT_EQ(check(c.source, &ret), c.expected);
    EXPECT_EQ(ret, c.ret);
  }
}

// The unit's own names come first, and the project is asked only for a name nothing else
// declares; without a navigation, or for another device, the objects are unknown.
TEST_F(StCompilerObjectsTest, ObjectsAreAskedForOnlyWhenANameNeedsThem) {
  // The checks on the project's call record come first, because the later compiles of
  // oven.setpoint may add calls to it.
  DWORD ret = 0;
  EXPECT_EQ(check("{ Language:=ST; } FUNCTION_BLOCK prog counter:=1; END_FUNCTION_BLOCK", &ret),
            (ObjectShown{{40001, "counter,INT,1,INT"}}));
  EXPECT_FALSE(askedFor("getObjectByID"));
  EXPECT_FALSE(askedFor("getTypeByID"));
  // The unit's own oven is an INT, and the report says INT. Had the name gone to the device's
  // object, the type would read TO_OVEN.
  EXPECT_EQ(check("PROGRAM prog VAR oven : INT; END_VAR oven := 2; END_PROGRAM", &ret),
            (ObjectShown{{40001, "oven,INT,2,INT"}}));
  EXPECT_FALSE(askedFor("getObjectByID"));

  const char* const assignment = "{ Language:=ST; } FUNCTION_BLOCK prog oven.setpoint:=1.5; END_FUNCTION_BLOCK";
  EXPECT_EQ(check(assignment, &ret, GUID{0x999, 0, 0, {}}), (ObjectShown{{6001, "oven.setpoint"}}));
  CComPtr<testhost::CRecordingErrorDisplay> sink = testhost::make<testhost::CRecordingErrorDisplay>();
  // check() passes the project's navigation in every call, so the case without one has to call the
  // compiler directly.
  ASSERT_EQ(compiler->CompileText(nullptr, kObjDevice, assignment, program, sink, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kCompileErrors);
}

}  // namespace
