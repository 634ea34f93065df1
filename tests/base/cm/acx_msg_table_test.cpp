/*
 * Checks how message numbers are bound to texts, from files that the tests build in a scratch
 * directory. A message file yields entries with a number, a kind and a text number; the table then
 * looks the text number up in a separately loaded text file. The tests cover the numbering, odd
 * file structures, text encodings with and without compression, and the choice of the text file by
 * language. The language and the files have to be in place before a CmAcxMsgTable is constructed,
 * because its constructor is given the paths and the flags.
 */
#include "base/cm/acx_msg_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cm_test_env.h"
#include "acx_test_files.h"
#include "base/cm/acx_msg_file.h"

using namespace acxtest;

namespace {

TEST(AcxMsgFile, MessageNumbersFollowTheirOffsets) {
  ScratchDir dir;
  // The two lists have different base numbers, 4256 and 4512, to which the offset is added: offset
  // 5 becomes 4261 in the first and 4517 in the second, so equal offsets do not collide.
  writeFile(dir / "msg.acx", file(messageFileRoot({{5, 12}, {0, 3}}, {{5, 7}})));
  CmAcxMsgCont cont;
  ASSERT_EQ(cont.init((dir / "msg.acx").c_str()), 0u);
  ASSERT_EQ(cont.size(), 3u);
  ASSERT_NE(cont.find(4261), nullptr);
  EXPECT_EQ(cont.find(4261)->kind, 2);
  EXPECT_EQ(cont.find(4261)->textNumber, 12u);
  EXPECT_EQ(cont.find(4256)->textNumber, 3u);
  ASSERT_NE(cont.find(4517), nullptr);
  EXPECT_EQ(cont.find(4517)->textNumber, 7u);
}

TEST(AcxMsgFile, UnusualFilesAddWhatTheyCan) {
  struct Case {
    const char* name;
    Node root;
    std::vector<std::pair<DWORD, std::uint32_t>> expected;  // number, text number
  };
  // In the first row offset 1 comes twice: 4257 and 4258 are kept, the repetition ends the
  // reading, and offset 3 is never entered. In the third row the message has offset 2 but no text
  // number, hence 0xFFFFFFFF. None of these files makes init fail.
  const std::array<Case, 5> cases{{
      {"a repeated number aborts; earlier messages stay", messageFileRoot({{1, 10}, {2, 20}, {1, 30}, {3, 40}}, {}),
       {{4257, 10}, {4258, 20}}},
      {"a message directly inside 2440 is not handled",
       compound(0, {compound(2440, {message(2442, {4, 9}), compound(2441, {message(2442, {5, 12})})})}),
       {{4261, 12}}},
      {"a message without text number gets -1",
       compound(0, {compound(2440, {compound(2441, {compound(2442, {u8(69, 2)})})})}), {{4258, 0xFFFFFFFF}}},
      {"another file type adds nothing",
       compound(0, {compound(2144, {compound(2441, {message(2442, {5, 12})})})}), {}},
      {"skipped section 2444 and texts are ignored",
       compound(0, {compound(2440, {compound(2444, {message(2442, {6, 1})}), text(1, "decl"),
                                    compound(2441, {message(2442, {7, 2})})})}),
       {{4263, 2}}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeFile(dir / "msg.acx", file(c.root));
    CmAcxMsgCont cont;
    EXPECT_EQ(cont.init((dir / "msg.acx").c_str()), 0u);
    std::vector<std::pair<DWORD, std::uint32_t>> got;
    // Entries are compared in the container's order, so a row must list its expected numbers in
    // that order too.
    for (const auto& [number, entry] : cont.entries()) got.emplace_back(number, entry.textNumber);
    EXPECT_EQ(got, c.expected);
  }
}

// The selected language comes from the tool library stand-in, which reads the registry file.
class AcxMsgTableTest : public ::testing::Test {
 protected:
  void setLanguage(const char* language) { cmtest::writeRegistry(cmtest::languageReg(language)); }
  std::string writeTexts(const std::string& name, const std::string& declaration, const std::vector<Bytes>& texts,
                         bool gzip = false) {
    writeFile(dir / name, file(textFileRoot(declaration, texts)), gzip);
    return (dir / name).string();
  }

  // The framework creates a new fixture object for each test, so no test sees the files of
  // another.
  ScratchDir dir;
};

TEST_F(AcxMsgTableTest, TextsDecodeFromEachEncoding) {
  setLanguage("English");
  // Text numbers count from 1 in file order: 4257 and 4258 use the first two texts, and 4513, from
  // the second list, uses the third.
  writeFile(dir / "msg.acx", file(messageFileRoot({{1, 1}, {2, 2}}, {{1, 3}})));
  struct Case {
    const char* name;
    const char* declaration;
    std::vector<Bytes> texts;
    bool gzip;
  };
  // The literals are split after the escape because a hex escape takes in all hex digits that
  // follow, and the e would become part of it.
  const std::array<Case, 4> cases{{
      {"ISO-8859-1", "encoding=\"ISO-8859-1\"", {bytes("Gr\xF6\xDF""e %d"), bytes("zwei"), bytes("drei")}, false},
      {"UTF-8", "encoding=\"UTF-8\"", {bytes("Gr\xC3\xB6\xC3\x9F""e %d"), bytes("zwei"), bytes("drei")}, false},
      {"UTF-16", "encoding=\"UTF-16\"", {utf16(u"Gr\u00F6\u00DFe %d"), utf16(u"zwei"), utf16(u"drei")}, false},
      {"UTF-8, gzip-compressed", "encoding=\"UTF-8\"", {bytes("Gr\xC3\xB6\xC3\x9F""e %d"), bytes("zwei"), bytes("drei")},
       true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeTexts("textsa.acx", c.declaration, c.texts, c.gzip);
    CmAcxMsgTable table((dir / "msg.acx").c_str(), (dir / "textsa.acx").c_str(), 0);
    // Start values that are not expected back, so the checks prove that findMsg has set them.
    int kind = -1, group = -1;
    DWORD helpId = 0;
    WString helpFile;
    EXPECT_TRUE(table.findMsg(4257, kind, group, helpId, helpFile) == u"Gr\u00F6\u00DFe %d");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(helpId, kCmNoHelpId);
    EXPECT_TRUE(table.findMsg(4513, kind, group, helpId, helpFile) == u"drei");
    // A number without an entry still gives a text, along with kind 4, so a caller cannot detect
    // it by an empty string.
    EXPECT_TRUE(table.findMsg(4999, kind, group, helpId, helpFile) == u"Unknown ErrorCode");
    EXPECT_EQ(kind, 4);
  }
}

TEST_F(AcxMsgTableTest, LanguageLetterThenBThenTheFileLetter) {
  writeFile(dir / "msg.acx", file(messageFileRoot({{1, 1}}, {})));
  struct Case {
    const char* name;
    std::vector<std::string> present;
    DWORD flags;
    const char* loaded;  // "" when none
  };
  // With flag 1 the last letter of the given name textsx is replaced: first by D for Deutsch, then
  // by b, and then x itself is tried. With flag 0 the language plays no part, so textsD.acx is
  // passed over although it is present, and textsa.acx is the last choice.
  const std::array<Case, 5> cases{{
      {"language file present", {"textsD.acx", "textsb.acx", "textsx.acx"}, 1, "textsD.acx"},
      {"then b", {"textsb.acx", "textsx.acx"}, 1, "textsb.acx"},
      {"then the letter of the given name", {"textsx.acx"}, 1, "textsx.acx"},
      {"without substitution: the name, b, then a", {"textsa.acx", "textsD.acx"}, 0, "textsa.acx"},
      {"none present", {}, 1, ""},
  }};
  setLanguage("Deutsch");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one directory, so files of the previous row are removed first; removing a
    // file that does not exist is no error.
    for (const char* n : {"textsD.acx", "textsb.acx", "textsx.acx", "textsa.acx"}) std::filesystem::remove(dir / n);
    for (const std::string& n : c.present) writeTexts(n, "encoding=\"UTF-8\"", {bytes(n)});
    CmAcxMsgTable table((dir / "msg.acx").c_str(), (dir / "textsx.acx").c_str(), c.flags);
    const std::string loaded = table.textFileName().empty() ? "" : std::filesystem::path(table.textFileName()).filename().string();
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(table.hasTextRep(), *c.loaded != 0);
  }
}

}  // namespace
