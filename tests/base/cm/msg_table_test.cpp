/*
 * Checks how message texts are found and taken apart: splitting a resource string into its numbers
 * and text, choosing a library file by language letter, and looking numbers up in the tables. The
 * table tests write .strings files into a scratch directory and then construct a table with the
 * matching .dll name, so the files must be there first. The language and the module information
 * setting come from a registry the tests write.
 */
#include "base/cm/msg_table.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "acx_test_files.h"
#include "cm_test_env.h"
#include "platform/module.h"

namespace {

std::u16string tableText(const WString& w) { return std::u16string(w.chars(), static_cast<std::size_t>(w.length())); }

TEST(CmResourceString, NumbersBlankAndText) {
  struct Case {
    const char* name;
    const char16_t* resource;
    int kind, group;
    DWORD helpId;
    const char16_t* text;
  };
  // Three leading numbers are split off, then one blank after the third, so "1 0 0  word" keeps
  // its second blank. 99999999999 does not fit 32 bits and ends as kind -1; a help id of -1 reads
  // 0xFFFFFFFF.
  const std::array<Case, 5> cases{{
      {"no numbers: the whole string", u"Hello world", 0, 0, 0, u"Hello world"},
      {"one blank skipped, the second kept", u"1 0 0  word", 1, 0, 0, u" word"},
      {"all three numbers", u"2 5 4711 File %s not found", 2, 5, 4711, u"File %s not found"},
      {"white space before numbers, -1", u"  3\t7 -1 x", 3, 7, 0xFFFFFFFF, u"x"},
      {"overflow saturates", u"99999999999 0 0 t", -1, 0, 0, u"t"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int kind = -5, group = -5;
    DWORD help = 5;
    WString text;
    cmParseResourceString(c.resource, kind, group, help, text);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(group, c.group);
    EXPECT_EQ(help, c.helpId);
    EXPECT_EQ(tableText(text), c.text);
  }
}

TEST(CmResourceString, LanguageCandidates) {
  std::string names[3];
  // The x just before the extension is replaced in turn by D for Deutsch, b and a; the x in j6bx
  // stays.
  cmLanguageCandidates(".\\j6bx00tx.dll", true, "Deutsch", names);
  EXPECT_EQ(names[0], ".\\j6bx00tD.dll");
  EXPECT_EQ(names[1], ".\\j6bx00tb.dll");
  EXPECT_EQ(names[2], ".\\j6bx00ta.dll");
  cmLanguageCandidates(".\\j6bx00tx.dll", false, "Deutsch", names);
  EXPECT_EQ(names[2], ".\\j6bx00tx.dll") << "no substitution: the name three times";
  // A name without that x stays whole even with substitution on.
  cmLanguageCandidates("lib.dat", true, "Deutsch", names);
  EXPECT_EQ(names[1], "lib.dat");
}

class CmResourceTableTest : public ::testing::Test {
 protected:
  void SetUp() override { cmtest::writeRegistry(cmtest::languageReg("Deutsch")); }
  void library(const std::string& file, const std::string& lines) {
    scratch(dir / file, lines);
  }
  static void scratch(const std::filesystem::path& path, const std::string& lines) {
    acxtest::writeFile(path, acxtest::bytes(lines));
  }
  // The string is a temporary at the call sites: its c_str() pointer lasts only to the end of the
  // constructor call.
  std::string name(const char* n) const { return (dir / n).string(); }

  acxtest::ScratchDir dir;
};

TEST_F(CmResourceTableTest, LanguageLetterThenBThenA) {
  struct Case {
    const char* name;
    std::vector<std::string> present;
    const char* loaded;
  };
  const std::array<Case, 4> cases{{
      {"language D", {"msgtD.strings", "msgtb.strings", "msgta.strings"}, "msgtD.dll"},
      {"then b", {"msgtb.strings", "msgta.strings"}, "msgtb.dll"},
      {"then a", {"msgta.strings"}, "msgta.dll"},
      {"none", {}, ""},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left from the case before could win over a later letter, so the candidates are
    // removed first.
    for (const char* f : {"msgtd.strings", "msgtb.strings", "msgta.strings"}) std::filesystem::remove(dir / f);
    for (std::string f : c.present) {
      // The files get lower-case names while the table is expected to report msgtD.dll, so finding
      // them must not depend on the letter's case.
      for (char& ch : f) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Entry 65534 holds the help file name that findMsg hands back with entry 7.
      library(f, "65534 help.chm\n7 1 2 3 from " + f + "\n");
    }
    CmResourceTable table(name("msgtx.dll").c_str(), nullptr, 1);
    EXPECT_EQ(table.loadedName().empty() ? std::string() : std::filesystem::path(table.loadedName()).filename().string(),
              c.loaded);
    int kind = 9, group = 9;
    DWORD help = 0;
    WString file;
    const WString text = table.findMsg(7, kind, group, help, file);
    EXPECT_EQ(text.empty(), *c.loaded == 0);
    if (*c.loaded) {
      EXPECT_EQ(kind, 1);
      EXPECT_EQ(group, 2);
      EXPECT_EQ(help, 3u);
      EXPECT_EQ(tableText(file), u"help.chm");
    } else {
      EXPECT_EQ(kind, 9) << "a missing entry leaves kind and group";
      EXPECT_EQ(help, kCmNoHelpId);
    }
  }
}

TEST_F(CmResourceTableTest, SecondLibraryGivesTextsByIdentifier) {
  library("firsta.strings", "1 0 0 0 one\n");
  library("seconda.strings", "77 seventy-seven\n");
  CmResourceTable table(name("firsta.dll").c_str(), name("seconda.dll").c_str(), 0);
  // 77 stands only in the second file, where getText finds it; 78 is in neither.
  EXPECT_EQ(tableText(table.getText(77)), u"seventy-seven");
  EXPECT_TRUE(table.getText(78).empty());
  int kind = 0, group = 0;
  DWORD help = 0;
  WString file;
  EXPECT_TRUE(table.findMsg(2, kind, group, help, file).empty());
}

TEST_F(CmResourceTableTest, LibrariesAreTheirResourceFilesNeverCode) {
  // Shared objects of the libraries' names lie beside them; a table must never load one.
  const std::string code = std::string(QVX_STANDIN_LIBRARY_DIR) + "/libj6cputax.so";
  std::filesystem::copy_file(code, dir / "libcodea.so");
  std::filesystem::copy_file(code, dir / "libtextsa.so");
  std::filesystem::copy_file(code, dir / "libmoretextsa.so");
  library("textsa.strings", "1 0 0 0 one\n");
  library("moretextsa.strings", "77 seventy-seven\n");

  // No codea.strings exists, and the shared object must not take its place: the library handle
  // stays null.
  CmResourceTable onlyCode(name("codea.dll").c_str(), nullptr, 0);
  EXPECT_EQ(onlyCode.library(), nullptr);

  CmResourceTable table(name("textsa.dll").c_str(), name("moretextsa.dll").c_str(), 0);
  ASSERT_NE(table.library(), nullptr);
  ASSERT_NE(table.secondLibrary(), nullptr);
  EXPECT_EQ(GetProcAddress(table.library(), "J6P_GetPlatformContextOfCurrentThread"), nullptr);
  EXPECT_EQ(GetProcAddress(table.secondLibrary(), "J6P_GetPlatformContextOfCurrentThread"), nullptr);
  EXPECT_EQ(tableText(table.getText(77)), u"seventy-seven");
}

TEST_F(CmResourceTableTest, ResultCodeTextsCarryModuleInformationOnlyWhenAsked) {
  // The low 16 bits of the code choose the text: 0xBE13000C gives 0x000C, entry 12, and 0xBE130077
  // gives 119, which has no entry. The module prefix joins entries 10190 and 1019, whose trailing
  // blanks separate the parts.
  library("codesa.strings", "10190 Framework, \n1019 frame: \n12 2 0 0 bad parameter\n");
  struct Case {
    const char* name;
    const char* setting;
    DWORD number;
    const char16_t* text;
  };
  const std::array<Case, 4> cases{{
      {"SkipModuleInfo missing", "", 0xBE13000C, u"bad parameter"},
      {"SkipModuleInfo 1", "\"SkipModuleInfo\"=dword:00000001\n", 0xBE13000C, u"bad parameter"},
      {"SkipModuleInfo 0", "\"SkipModuleInfo\"=dword:00000000\n", 0xBE13000C, u"Framework, frame: bad parameter"},
      {"unknown code", "\"SkipModuleInfo\"=dword:00000000\n", 0xBE130077, u"Framework, frame: Unknown ErrorCode"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmtest::writeRegistry(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia]\n") + c.setting);
    // The setting is kept for the class, not per table, and must be reread after the registry
    // changes and before the lookup.
    CmBErrResTable::rereadModuleInfoSetting();
    CmBErrResTable table(name("codesa.dll").c_str(), nullptr, 0);
    int kind = 4, group = 0;
    DWORD help = 0;
    WString file;
    EXPECT_EQ(tableText(table.findMsg(c.number, kind, group, help, file)), c.text);
  }
  // The last case leaves the setting at 0; writing the registry and rereading keeps that from
  // later tests.
  cmtest::writeRegistry("");
  CmBErrResTable::rereadModuleInfoSetting();
}

}  // namespace
