/*
 * Runs a type object against a description file and resource texts written to a temporary
 * directory. The fixture constructor sets the language and writes the texts; makeType then writes
 * the description, with sections dropped or replaced on request, and builds the object from both
 * paths. The tests load and free parts by bit mask and judge the outcome by return value, status,
 * loaded tables and counted trace texts. The trace log accumulates, so it is cleared before the
 * calls whose lines are counted. A status once set stays, so a case that fails needs a new object.
 */
#include "bo/tobase/base_object_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../trace_log.h"
#include "description_fixture.h"
#include "platform/com_ptr.h"
#include "platform/registry.h"

namespace {

using tobase_test::DescriptionContent;
using tobase_test::SectionChange;
using tobase_test::TestType;

// Covers bits 0 to 27. Some of them, such as 0x80 and 0x10000, select no section and do no harm in
// a full load.
constexpr DWORD kEverything = 0x0FFFFFFF;

// Writes the language to the current user's registry key, creating the key if needed. The value
// outlives the test that sets it, which is why the fixture constructor puts "a" back before each
// test.
void setLanguage(const char* language) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QVX\\Tools", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  // The size passed for a REG_SZ value has to include the terminating null, hence the + 1.
  RegSetValueExA(key, "Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(language),
                 static_cast<DWORD>(std::strlen(language) + 1));
  RegCloseKey(key);
}

class BaseObjectTypeTest : public ::testing::Test {
 protected:
  // The members dir and content are already built when this body runs, so the resource file can be
  // written here. The log is cleared last to drop whatever the setup traced.
  BaseObjectTypeTest() {
    setLanguage("a");
    writeResources("a");
    tracelog::clear();
  }

  std::string descriptionPath() const { return dir.file("type.dsc"); }
  // The resource library as the file map names it; its letter before ".dll" is "a".
  std::string resourcePath() const { return dir.file("resa.dll"); }
  // Writes the texts beside the library name: "res" + letter + ".strings" serves "res" + letter +
  // ".dll". Text 1 is read back as a variable comment, 2 as a bit field comment and 900 as an
  // alarm text, so changing a number here breaks the full load test.
  void writeResources(const char* letter) {
    tobase_test::writeText(dir.file(std::string("res") + letter + ".strings"), "1 variable text\n2 bf text\n900 alarm text\n");
  }

  // Overwrites the description at the fixed path, so only the last one written exists. A change
  // that names just a section leaves that section out; one with kBytes replaces its content.
  std::unique_ptr<TestType> makeType(const std::vector<SectionChange>& changes = {}) {
    tobase_test::writeDescription(descriptionPath(), content, changes);
    return makeTypeOnFile();
  }
  // Builds the object on whatever lies at the path, even nothing. The failure cases use it to
  // prepare the file themselves.
  std::unique_ptr<TestType> makeTypeOnFile() {
    return std::make_unique<TestType>(TOFileMap{{kFileKeyDescription, String(descriptionPath().c_str())},
                                                {kFileKeyResources, String(resourcePath().c_str())}});
  }

  scratch::TempDir dir;
  DescriptionContent content;
};

// The expected values come from the fixture's content, so this also checks that the header stamps
// arrive in the right getters: stamp1 as runtime id, stamp2 as second stamp, stamp3 as proxy type
// id.
TEST_F(BaseObjectTypeTest, ConstructionReadsHeaderAndConnectorsAndClosesTheFile) {
  auto type = makeType();
  EXPECT_EQ(type->getStatus(), 0);
  EXPECT_TRUE(type->getRuntimeId() == content.header.stamp1);
  EXPECT_TRUE(type->getSecondStamp() == content.header.stamp2);
  EXPECT_TRUE(type->getProxyTypeId() == content.header.stamp3);
  EXPECT_EQ(type->getBuildNumber(), 4711u);
  ASSERT_EQ(type->connectors().size(), 2u);
  const CBoConProps* in = type->findConnector(0x10);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::string(in->name.chars()), "in");
  EXPECT_TRUE(in->required);
  EXPECT_TRUE(in->remote);
  EXPECT_FALSE(in->outgoing);
  EXPECT_EQ(in->exclusiveGroup, -3);
  EXPECT_EQ(in->minorVersion, 7);
  EXPECT_TRUE(in->interfaceGuid == tobase_test::connector("in", 0x10, true).interfaceGuid);
  // A null storage means the description is closed again; the object keeps what it read without
  // holding the file.
  EXPECT_EQ(type->getDscFile()->storage(), nullptr);
}

// The constructor has no return value, so a failure shows only in getStatus. In these cases 57
// stands for something that cannot be opened, 141 for a header that is not accepted and 27 for
// content that cannot be loaded.
TEST_F(BaseObjectTypeTest, ConstructionFailuresBecomeTheStatus) {
  // Lives outside the lambda that changes it and is captured by reference, so it must outlast the
  // loop that runs the cases.
  FsDscHeader foreign = content.header;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    LONG status;
    const char* trace;
  };
  // Each prepare step leaves the description in one broken state; the trace text tells apart cases
  // that share a status, such as the two that end in 57 for different reasons.
  const std::vector<Case> cases = {
      {"no file", [] {}, 57, "openExistFile("},
      // The storage refuses to open it: no description is there.
      {"not a storage file", [this] { tobase_test::writeText(descriptionPath(), "3\r\nplain text"); }, 57,
       "openExistFile("},
      {"wrong magic number",
       [this] {
         tobase_test::writeDescription(descriptionPath(), content, {{g_sect_header, SectionChange::kBytes, "4\r\n"}});
       },
       141, "openExistFile("},
      {"header without the description stamp",
       [&] {
         FsSecClMem s;
         foreign.fileStamp = g_stampInvalid;
         s << foreign;
         // The stream stands at its end after writing, so it is rewound before its bytes are read
         // back as the raw section content.
         s.seek(0, 0);
         std::string bytes(s.getSize(), '\0');
         s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
         tobase_test::writeDescription(descriptionPath(), content, {{g_sect_header, SectionChange::kBytes, bytes}});
       },
       141, "openExistFile("},
      {"no connectors",
       [this] { tobase_test::writeDescription(descriptionPath(), content, {{g_sect_connectors}}); }, 57,
       "openConnectors failed"},
      {"connector named twice",
       [this] {
         FsSecClMem s;
         const CBoConProps p = tobase_test::connector("x", 5, false);
         // The section starts with the number of connectors, followed by key and properties for
         // each. Here the count 2 is right, but key 5 comes twice, so the second entry has to make
         // the load fail with 27.
         s << ULONG{2} << fsBlank << USHORT{5} << fsBlank << p << USHORT{5} << fsBlank << p;
         s.seek(0, 0);
         std::string bytes(s.getSize(), '\0');
         s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
         tobase_test::writeDescription(descriptionPath(), content, {{g_sect_connectors, SectionChange::kBytes, bytes}});
       },
       27, "loadConnectorProps failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the previous case, so that "no file" holds wherever it stands in the
    // list and no case inherits another's description.
    std::filesystem::remove(descriptionPath());
    c.prepare();
    tracelog::clear();
    auto type = makeTypeOnFile();
    EXPECT_EQ(type->getStatus(), c.status);
    EXPECT_EQ(tracelog::count(c.trace), 1);
    // The status is sticky: nothing is read any more.
    EXPECT_EQ(type->loadData(DWORD{TD_CFG}, 0u), c.status);
    EXPECT_EQ(type->getTypeInfo().first.length(), 0);
    EXPECT_FALSE(type->isCfgTablesLoaded());
  }
}

// Loads everything in one call and then samples each container against the content it was written
// from. The second call with the same mask must find nothing left to do.
TEST_F(BaseObjectTypeTest, LoadDataReadsEverySectionOnce) {
  auto type = makeType();
  ASSERT_EQ(type->getStatus(), 0);
  EXPECT_TRUE(type->needsLoad(kEverything));
  EXPECT_EQ(type->loadData(kEverything, 0u), 0);

  EXPECT_EQ(type->getDefaultConfiguration(), 1u);
  EXPECT_EQ(type->getCfgEntryTable(), content.vars.getCfgEntryTable());
  EXPECT_EQ(type->getDefaultUnit(var_cont_test::kTemperature), var_cont_test::kCelsius);
  EXPECT_EQ(type->typeValues().size(), content.vars.typeValues().size());
  EXPECT_DOUBLE_EQ(var_cont_test::doubleOf(type->getMaxVal(var_cont_test::kTempVar, 1)), 1000.0);
  EXPECT_TRUE(type->hasDynArrays());
  EXPECT_TRUE(type->isBitField(var_cont_test::kCountVar, 1));
  ASSERT_NE(type->getVarExt(var_cont_test::kTempVar, 1), nullptr);
  EXPECT_EQ(type->getVarExt(var_cont_test::kTempVar, 1)->A, 0x5u);
  ASSERT_NE(type->getSysVarTab(), nullptr);
  EXPECT_NE(type->getSysVarTab()->getChangeMark(), 0u);
  ASSERT_NE(type->getBfSymbTable(), nullptr);
  EXPECT_EQ(type->getBfSymbTable()->findEntry("x", content.bf.g, content.bf.mainNR), content.bf.x);
  StSymbEntryID subType;
  EXPECT_NE(type->existFkt("SubType", subType), nullptr);
  EXPECT_EQ(subType, content.bf.subType);
  EXPECT_EQ(type->types().size(), content.boot.types().size());
  // The qualified name picks the lookup of this base class among the containers the type inherits
  // from.
  EXPECT_EQ(type->CErrMsgIDCont::at(tobase_test::kRuntimeMsgId), tobase_test::kRuntimeMsgNumber);
  EXPECT_EQ(type->stringTable(), content.alarms.stringTable());
  EXPECT_NE(type->getAlarmType(tobase_test::kAlarmId), nullptr);
  EXPECT_NE(type->getResourceModule(), nullptr);
  // The alarm types read their texts from the library the type data loaded.
  EXPECT_EQ(std::string(type->getStringTableText(tobase_test::kAlarmString).chars()), "alarm text");
  ASSERT_NE(type->getMsgTable(), nullptr);
  // The handler does not own a table of its own; it must point at the very table the type loaded.
  EXPECT_EQ(type->getMsgHandler()->getMsgTable(), type->getMsgTable());
  ASSERT_NE(type->getVarComment(), nullptr);
  String text;
  EXPECT_TRUE(type->getText(var_cont_test::kTempVar, 1, text));
  EXPECT_EQ(std::string(text.chars()), "variable text");
  ASSERT_NE(type->getBfVarComment(), nullptr);
  EXPECT_TRUE(type->getBfVarComment()->getText(1, 1, text));
  EXPECT_EQ(std::string(text.chars()), "bf text");
  EXPECT_EQ(type->getDscFile()->storage(), nullptr);

  EXPECT_FALSE(type->needsLoad(kEverything));
  tracelog::clear();
  EXPECT_EQ(type->loadData(kEverything, 0u), 0);
  // The repeated load ends early with 0: one "nothing to load" line and no "ref := " line.
  EXPECT_EQ(tracelog::count("nothing to load"), 1);
  EXPECT_EQ(tracelog::count("ref := "), 0);
}

TEST_F(BaseObjectTypeTest, MasksWithoutSectionBitsLoadNothing) {
  auto type = makeType();
  // The last mask shares bits 24 to 27 with kEverything, which shows that those bits select
  // nothing there either.
  for (DWORD mask : {0u, 0x80u, 0x10000u, 0xFF000000u}) {
    SCOPED_TRACE(mask);
    tracelog::clear();
    EXPECT_FALSE(type->needsLoad(mask));
    EXPECT_EQ(type->loadData(mask, 0u), 0);
    EXPECT_EQ(tracelog::count("nothing to load"), 1);
    EXPECT_EQ(tracelog::count("ref := "), 0);
  }
}

// Loads through references to two base classes and looks at the result through the type, so the
// parts must share one object state. The status shows it: 27 set through boot is also what the
// type reports.
TEST_F(BaseObjectTypeTest, TheSubContainersLoadThroughTheWholeObject) {
  auto type = makeType();
  CBfBootFktTypCont& boot = *type;
  CBoErrorMsgCont& messages = *type;
  // The braces fix the argument type: this base takes a LONG mask, while the next one is called
  // with a DWORD.
  EXPECT_EQ(boot.loadData(LONG{TD_BFSYMB | TD_BOOT}, 0), 0);
  EXPECT_FALSE(type->types().empty());
  EXPECT_EQ(messages.loadData(DWORD{TD_ERRMSG}, 0u), 0);
  EXPECT_TRUE(messages.isErrMsgLoaded());
  EXPECT_EQ(boot.setStatus(27), 27);
  EXPECT_EQ(boot.status(), 27);
  EXPECT_EQ(type->getStatus(), 27);
}

// One row of the missing section test: the section to leave out, the mask that asks for it and the
// trace line that names the failed open.
struct SectionCase {
  const char* section;
  DWORD mask;
  const char* trace;
};

// The boot row also asks for TD_BFSYMB. Only the boot section is missing there, so the symbols
// load and the failure is that of openBfType.
const SectionCase kSections[] = {
    {g_sect_cfghead, TD_CFG, "openCfgHeader failed"},
    {g_sect_units, TD_UNITS, "openUnits failed"},
    {g_sect_symb, TD_SYMB, "openSys failed"},
    {g_sect_const, TD_CONST, "openConst failed"},
    {g_sect_varval, TD_VARVAL, "openVarVal failed"},
    {g_sect_varcont, TD_VARCONT, "openVarCont failed"},
    {g_sect_bitfield, TD_BITFIELD, "openBitField failed"},
    {g_sect_varext, TD_VAREXT, "openVarExt failed"},
    {g_sect_bfsymb, TD_BFSYMB, "openBfVar failed"},
    {g_sect_boot, TD_BFSYMB | TD_BOOT, "openBfType failed"},
    {g_sect_errmsg, TD_ERRMSG, "openAlmMsg failed"},
    {g_sect_almstr, TD_ALMSTR, "openAlmStr failed"},
    {g_sect_almcfg, TD_ALMCFG, "openAlmCfg failed"},
    {g_sect_varcomment, TD_VARCOMMENT, "openVarComment failed"},
    {g_sect_bfvarcomment, TD_BFVARCOMMENT, "openBfVarComment failed"},
};

TEST_F(BaseObjectTypeTest, AMissingSectionStopsTheLoadingWith57) {
  for (const SectionCase& c : kSections) {
    SCOPED_TRACE(c.section);
    auto type = makeType({{c.section}});
    // Construction reads only header and connectors, so leaving out one of these sections is not
    // noticed until it is asked for.
    ASSERT_EQ(type->getStatus(), 0);
    tracelog::clear();
    EXPECT_EQ(type->loadData(c.mask, 0u), 57);
    EXPECT_EQ(tracelog::count(c.trace), 1);
    // Asks for other sections that may well be present. The kept status must refuse them with the
    // same 57 and one "bad status" line.
    EXPECT_EQ(type->loadData(DWORD{TD_ALMSTR | TD_CFG}, 0u), 57);
    EXPECT_EQ(tracelog::count("bad status"), 1);
    // The description must be closed on the failure path too.
    EXPECT_EQ(type->getDscFile()->storage(), nullptr);
  }
}

// The configuration is loaded before the units, so it is complete when the units fail and is not
// rolled back. After that the status 57 blocks the value table and the header texts, although both
// are in the file.
TEST_F(BaseObjectTypeTest, WithoutUnitsTheConfigurationStaysAndLaterCallsFail) {
  auto type = makeType({{g_sect_units}});
  EXPECT_EQ(type->loadData(DWORD{TD_CFG | TD_UNITS}, 0u), 57);
  EXPECT_TRUE(type->isCfgTablesLoaded());
  EXPECT_FALSE(type->isUnitTablesLoaded());
  EXPECT_EQ(type->loadData(DWORD{TD_VARVAL}, 0u), 57);
  EXPECT_FALSE(type->isValueTableLoaded());
  EXPECT_EQ(type->getTypeInfo().first.length(), 0);
}

// Here the section exists and opens, but its content cannot be read, so the status is 27 instead
// of the 57 of a missing one.
TEST_F(BaseObjectTypeTest, DamagedSectionsSetTheirStatus) {
  struct Case {
    const char* section;
    DWORD mask;
    std::string bytes;
    LONG status;
    const char* trace;
  };
  // The rows for error messages and for both kinds of comments expect the same "loadErrMsg failed"
  // text; only the mask tells which container failed.
  const std::vector<Case> cases = {
      {g_sect_cfghead, TD_CFG, "1 2 1 100 1 -1 ", 27, "loadConfiguration failed"},
      {g_sect_units, TD_UNITS, "x", 27, "loadUnits failed"},
      {g_sect_symb, TD_SYMB, "x", 27, "bad stab status"},
      {g_sect_varval, TD_VARVAL, "x", 27, "loadSysVar failed"},
      {g_sect_varcont, TD_VARCONT, "x", 27, "loadDynArray failed"},
      {g_sect_bitfield, TD_BITFIELD, "x", 27, "loadBitField failed"},
      {g_sect_varext, TD_VAREXT, "x", 27, "loadAttribs failed"},
      {g_sect_bfsymb, TD_BFSYMB, "x", 27, "bad bf-stab status"},
      {g_sect_boot, TD_BFSYMB | TD_BOOT, "1 5 x", 27, "loadBfTypCont failed"},
      {g_sect_errmsg, TD_ERRMSG, "2 1 5 1 6 ", 27, "loadErrMsg failed"},
      {g_sect_almstr, TD_ALMSTR, "2 1 5 1 6 ", 27, "loadStringTable failed"},
      {g_sect_almcfg, TD_ALMCFG, "x", 27, "loadAlarmList failed"},
      {g_sect_varcomment, TD_VARCOMMENT, "x", 27, "loadErrMsg failed"},
      {g_sect_bfvarcomment, TD_BFVARCOMMENT, "x", 27, "loadErrMsg failed"},
      {g_sect_const, TD_CONST, "x", 27, "loadConstValTable failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    auto type = makeType({{c.section, SectionChange::kBytes, c.bytes}});
    ASSERT_EQ(type->getStatus(), 0);
    tracelog::clear();
    EXPECT_EQ(type->loadData(c.mask, 0u), c.status);
    EXPECT_EQ(type->getStatus(), c.status);
    EXPECT_EQ(tracelog::count(c.trace), c.status == 0 ? 0 : 1);
  }
}

// Freeing must leave the object as if nothing had been loaded: pointers null, containers empty,
// and needsLoad true again. The status stays 0, otherwise the reload at the end would be refused.
TEST_F(BaseObjectTypeTest, FreeDataDropsEveryPartAndTheHandlersTable) {
  auto type = makeType();
  ASSERT_EQ(type->loadData(kEverything, 0u), 0);
  EXPECT_EQ(type->freeData(kEverything, 0), 0);
  EXPECT_FALSE(type->isCfgTablesLoaded());
  EXPECT_FALSE(type->isUnitTablesLoaded());
  EXPECT_EQ(type->getSysVarTab(), nullptr);
  EXPECT_EQ(type->getConstValTable(), nullptr);
  EXPECT_FALSE(type->isValueTableLoaded());
  EXPECT_FALSE(type->isDynArrayTableLoaded());
  EXPECT_FALSE(type->isBitFieldTablesLoaded());
  EXPECT_FALSE(type->isAttribTableLoaded());
  EXPECT_EQ(type->getBfSymbTable(), nullptr);
  EXPECT_EQ(type->symbTable(), nullptr);
  EXPECT_TRUE(type->types().empty());
  EXPECT_FALSE(type->isErrMsgLoaded());
  EXPECT_TRUE(type->stringTable().empty());
  EXPECT_TRUE(type->alarmTypes().empty());
  EXPECT_EQ(type->getResourceModule(), nullptr);
  EXPECT_EQ(type->getMsgTable(), nullptr);
  // The handler only borrows the table, so its pointer must be reset when the table goes;
  // otherwise it would point at freed memory.
  EXPECT_EQ(type->getMsgHandler()->getMsgTable(), nullptr);
  EXPECT_EQ(type->getVarComment(), nullptr);
  EXPECT_EQ(type->getBfVarComment(), nullptr);
  EXPECT_TRUE(type->needsLoad(kEverything));
  // Everything can be read again.
  EXPECT_EQ(type->loadData(kEverything, 0u), 0);
  EXPECT_FALSE(type->needsLoad(kEverything));
}

// Asking for the library alone also brings the message table and both comment containers, which
// take their texts from it.
TEST_F(BaseObjectTypeTest, TheResourceBitAloneBringsTableAndComments) {
  auto type = makeType();
  EXPECT_EQ(type->loadData(DWORD{TD_RESOURCES}, 0u), 0);
  EXPECT_NE(type->getResourceModule(), nullptr);
  EXPECT_NE(type->getMsgTable(), nullptr);
  EXPECT_NE(type->getVarComment(), nullptr);
  EXPECT_NE(type->getBfVarComment(), nullptr);
  // Comments count as asked only with all their bits.
  type->freeData(0x2000, 0);
  // Only the variable comments are gone now. The library is still there, so the resource bit needs
  // no load, while the full comment mask does.
  EXPECT_EQ(type->getVarComment(), nullptr);
  EXPECT_FALSE(type->needsLoad(TD_RESOURCES));
  EXPECT_TRUE(type->needsLoad(TD_VARCOMMENT));
  // Freeing the library drops what lives on it.
  type->freeData(TD_RESOURCES, 0);
  EXPECT_EQ(type->getResourceModule(), nullptr);
  EXPECT_EQ(type->getMsgTable(), nullptr);
  EXPECT_EQ(type->getBfVarComment(), nullptr);
}

// The letter before ".dll" is replaced to find the library. With language "E" and only "a"
// present, resE.dll and resb.dll fail and resa.dll loads, which gives two failure lines and status
// 0. With no file at all the three attempts fail and the status is 5.
TEST_F(BaseObjectTypeTest, TheResourceLibraryIsTriedInTheLanguageThenBThenAsGiven) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    LONG status;
    int failures;
    // The name the file map holds afterwards: that of the library that loaded, or the given name
    // if none did. The letter appears as the registry has it, so "E" gives "resE.dll" although the
    // text file is named with a small e.
    const char* kept;
  };
  const std::vector<Case> cases = {
      {"language", {"e", "b", "a"}, 0, 0, "resE.dll"},
      {"b", {"b", "a"}, 0, 1, "resb.dll"},
      {"as given", {"a"}, 0, 2, "resa.dll"},
      {"none", {}, 5, 3, "resa.dll"},
  };
  setLanguage("E");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the files of the previous case and of the fixture first, so that exactly the listed
    // letters are present.
    for (const char* letter : {"e", "b", "a"}) std::filesystem::remove(dir.file(std::string("res") + letter + ".strings"));
    for (const char* letter : c.present) writeResources(letter);
    auto type = makeType();
    tracelog::clear();
    EXPECT_EQ(type->loadData(DWORD{TD_RESOURCES}, 0u), c.status);
    EXPECT_EQ(tracelog::count("LoadLibrary failed for"), c.failures);
    EXPECT_EQ(std::string(type->fileMap().at(kFileKeyResources).chars()), dir.file(c.kept));
    EXPECT_EQ(type->getResourceModule() != nullptr, c.status == 0);
  }
}

TEST_F(BaseObjectTypeTest, TheResourceLibraryIsItsResourceFileNeverCode) {
  // A shared object of the language's name: it is not the library, the next letter is tried.
  std::filesystem::copy_file(std::string(QVX_STANDIN_LIBRARY_DIR) + "/libj6cputax.so", dir.file("librese.so"));
  writeResources("b");
  setLanguage("E");
  auto type = makeType();
  tracelog::clear();
  EXPECT_EQ(type->loadData(DWORD{TD_RESOURCES}, 0u), 0);
  // The copied shared object counts as one failed attempt, and "b" is loaded next.
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 1);
  EXPECT_EQ(std::string(type->fileMap().at(kFileKeyResources).chars()), dir.file("resb.dll"));

  // A language whose first character is no letter is no language: "A".
  setLanguage("/e");
  // Texts for both "a" and "b" are present here, so ending at resA.dll shows that the replacement
  // letter is tried first and not just reached as a fallback.
  auto other = makeType();
  EXPECT_EQ(other->loadData(DWORD{TD_RESOURCES}, 0u), 0);
  EXPECT_EQ(std::string(other->fileMap().at(kFileKeyResources).chars()), dir.file("resA.dll"));
}

// Without ".dll" at the end there is no letter to replace, so the name is tried as it stands: one
// failure line instead of three, and again status 5.
TEST_F(BaseObjectTypeTest, AResourceNameWithoutDllIsTriedOnce) {
  tobase_test::writeDescription(descriptionPath(), content);
  auto type = std::make_unique<TestType>(TOFileMap{{kFileKeyDescription, String(descriptionPath().c_str())},
                                              {kFileKeyResources, String(dir.file("missing").c_str())}});
  tracelog::clear();
  EXPECT_EQ(type->loadData(DWORD{TD_RESOURCES}, 0u), 5);
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 1);
}

TEST_F(BaseObjectTypeTest, GetTypeInfoGivesTheHeaderTexts) {
  auto type = makeType();
  const auto [text1, text2] = type->getTypeInfo();
  EXPECT_EQ(std::string(text1.chars()), "temperature controller");
  EXPECT_EQ(std::string(text2.chars()), "V9.9");
  EXPECT_EQ(type->getDscFile()->storage(), nullptr);
  // The texts are not kept from the first call: each call opens the description again. With the
  // file gone the result is empty and the status becomes 57.
  std::filesystem::remove(descriptionPath());
  EXPECT_EQ(type->getTypeInfo().first.length(), 0);
  EXPECT_EQ(type->getStatus(), 57);
}

TEST_F(BaseObjectTypeTest, InterfaceSectionsComeAsMemoryStreamCopies) {
  auto type = makeType();
  // Rewinds before reading because the stream may stand anywhere. It reads at most 100 bytes and
  // shrinks the string to the number really read, so a longer expected content would need a larger
  // buffer.
  const auto contentOf = [](IStream* stream) {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string bytes(100, '\0');
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
  };
  CComPtr<IStream> units;
  // The method writes the stream straight into the smart pointer's member, which then releases it
  // at the end of the test.
  ASSERT_TRUE(type->getUnitInterfSect(&units.p));
  EXPECT_EQ(contentOf(units), tobase_test::kUnitInterface);
  CComPtr<IStream> cfg;
  ASSERT_TRUE(type->getCfgInterfSect(&cfg.p));
  EXPECT_EQ(contentOf(cfg), tobase_test::kCfgInterface);
  EXPECT_EQ(type->getDscFile()->storage(), nullptr);
}

TEST_F(BaseObjectTypeTest, AMissingInterfaceSectionGivesNoStream) {
  struct Case {
    const char* section;
    bool unit;
    const char* trace;
  };
  for (const Case& c : {Case{g_sect_bfinterf, false, "openCfgInterf failed"},
                        Case{g_sect_unitinterf, true, "openCfgHeader failed"}}) {
    SCOPED_TRACE(c.section);
    auto type = makeType({{c.section}});
    tracelog::clear();
    // Starts from a value that is not null, so that the null afterwards proves the method reset it
    // on failure. The pointer is never used as a stream.
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_FALSE(c.unit ? type->getUnitInterfSect(&stream) : type->getCfgInterfSect(&stream));
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(tracelog::count(c.trace), 1);
    // Unlike a missing section in loadData, this failure is told by the return value alone and
    // leaves the object usable.
    EXPECT_EQ(type->getStatus(), 0);
  }
}

// While a reference is held, the load's own open and close leave the file open. Releasing the last
// reference closes it and also frees the loaded data, whereas a load without a held reference
// closes the file and keeps the data.
TEST_F(BaseObjectTypeTest, AHeldReferenceKeepsTheDescriptionOpenAcrossLoads) {
  auto type = makeType();
  ASSERT_EQ(type->addReffDescription(), 0);
  EXPECT_NE(type->getDscFile()->storage(), nullptr);
  EXPECT_EQ(type->loadData(DWORD{TD_CFG}, 0u), 0);
  EXPECT_NE(type->getDscFile()->storage(), nullptr);
  EXPECT_TRUE(type->isCfgTablesLoaded());
  EXPECT_EQ(type->releaseDescription(), 0);
  EXPECT_EQ(type->getDscFile()->storage(), nullptr);
  EXPECT_FALSE(type->isCfgTablesLoaded());  // the last reference frees everything
}

// An unbalanced close returns 26 and is traced, but must not set the status, since that would
// block later loads.
TEST_F(BaseObjectTypeTest, ClosingAClosedDescriptionFailsWithoutStatus) {
  auto type = makeType();
  tracelog::clear();
  EXPECT_EQ(type->closeDescription(), 26);
  EXPECT_EQ(tracelog::count("CloseFile("), 1);
  EXPECT_EQ(type->getStatus(), 0);
}

TEST_F(BaseObjectTypeTest, TypesNeverSaveTextsNorKeepEnumerations) {
  auto type = makeType();
  FsSecClMem s;
  tracelog::clear();
  EXPECT_EQ(type->saveText(s), 9);
  EXPECT_EQ(type->saveEnums(s), 9);
  EXPECT_EQ(type->loadEnums(s), 9);
  type->cleanEnums();
  EXPECT_FALSE(type->isEnumsLoaded());
  // One line for each of the five calls before it: saveText, saveEnums, loadEnums, cleanEnums and
  // isEnumsLoaded.
  EXPECT_EQ(tracelog::count("): never should be called"), 5);
  EXPECT_FALSE(type->isTextLoaded());
  EXPECT_EQ(type->loadData(DWORD{TD_VARCOMMENT}, 0u), 0);
  // For a type, loaded text means loaded variable comments, and cleanText drops them again.
  EXPECT_TRUE(type->isTextLoaded());
  type->cleanText();
  EXPECT_FALSE(type->isTextLoaded());
}

}  // namespace
