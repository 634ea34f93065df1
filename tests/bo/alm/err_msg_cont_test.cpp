// The runtime message container: section "errmsg", the texts of ids through the lent table and
// the handler, and tables of other languages with their failure cache.
#include "bo/alm/err_msg_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "../../platform/scratch.h"
#include "../trace_log.h"
#include "alm_test_util.h"
#include "test_support/variants.h"
#include "base/fs/fs_mem.h"
#include "platform/module.h"

namespace {

using alm_test::kLimit;
using alm_test::kStopped;
using alm_test::kUnmapped;
using alm_test::narrow;
using alm_test::TestMsgCont;
using test_support::i4;
using test_support::variantArray;

// Flushes before it asks for the size, so that the count covers everything written. It leaves the
// position behind the last byte, so a test that goes on to load from the section has to seek to 0
// first.
std::string contentOf(FsSecCl& s) {
  s.flush();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

// Cuts the section to zero length before writing, so that nothing of an earlier text remains, and
// rewinds so that a load can start at once. The text goes in as a C string and ends at its first
// null character.
void fill(FsSecCl& s, const std::string& text) {
  s.setSize(0);
  s << text.c_str();
  s.seek(0, 0);
}

TEST(ErrMsgContTest, SectionRoundTripInAscendingIds) {
  CBoErrorMsgCont messages(String("x.dll"), true);
  EXPECT_FALSE(messages.isErrMsgLoaded());
  // The higher id goes in first, so the ascending order in the saved text cannot come from the
  // order of insertion.
  messages[0x8002] = -1;
  messages[0x8001] = 120;
  FsSecClMem s;
  // These 39 characters are longer than the 21 that the save writes. If the save left the old tail
  // in place, the comparison of the whole content would fail.
  fill(s, "old and longer content than the new one");
  ASSERT_TRUE(messages.saveErrMsg(s));
  // The count comes first, then each id with its number in decimal, every value followed by a
  // blank: 0x8001 is 32769 and 0x8002 is 32770.
  EXPECT_EQ(contentOf(s), "2 32769 120 32770 -1 ");

  CBoErrorMsgCont read(String(), true);
  // This entry must be gone after the load, which replaces the map and does not merge into it.
  read[1] = 1;
  s.seek(0, 0);
  ASSERT_TRUE(read.loadErrMsg(s));
  // The casts restrict the comparison to the id map. The two containers were made with different
  // library names, which the section does not carry.
  EXPECT_EQ(static_cast<const CErrMsgIDCont&>(read), static_cast<const CErrMsgIDCont&>(messages));
  EXPECT_TRUE(read.isErrMsgLoaded());
}

TEST(ErrMsgContTest, DamagedSectionsFail) {
  struct Case {
    const char* name;
    const char* text;
    LONG error;
    // Pairs still in the map after the failure. A load keeps what it read before the damage: "3 5
    // 1 6 2 " announces three pairs and delivers two, so two stay, while "1 5 x " breaks before
    // its only pair is complete and leaves none.
    size_t kept;
  };
  const Case cases[] = {
      {"repeated id", "2 5 1 5 2 ", FS_SEC_FORMAT, 1},
      {"short", "3 5 1 6 2 ", FS_SEC_END_OF_DATA, 2},
      {"no number", "1 5 x ", FS_SEC_NOT_SIGNED, 0},
      {"empty", "", FS_SEC_END_OF_DATA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBoErrorMsgCont messages(String(), true);
    // An entry from before the load. It has to vanish even for the empty text, so the map is
    // cleared before the count is read successfully.
    messages[99] = 1;
    FsSecClMem s;
    fill(s, c.text);
    EXPECT_FALSE(messages.loadErrMsg(s));
    EXPECT_EQ(s.getError(), c.error);
    EXPECT_EQ(messages.size(), c.kept);
    EXPECT_EQ(messages.count(99), 0u);
  }
}

TEST(ErrMsgContTest, WithoutIdMapTheMessagesCountAsLoaded) {
  CBoErrorMsgCont messages(String(), false);
  // With the id map switched off there is nothing to load, so a caller that loads on demand must
  // not wait for entries to appear.
  EXPECT_TRUE(messages.isErrMsgLoaded());
  EXPECT_FALSE(messages.usesIdMap());
}

TEST(ErrMsgContTest, TheBaseCannotLoad) {
  CBoErrorMsgCont messages(String(), true);
  // Loading is left to a derived class such as TestMsgCont; the base answers with a code of its
  // own instead of reporting success with an empty map.
  EXPECT_EQ(messages.loadData(0x100000, 0), kErrMsgNoLoader);
}

TEST(ErrMsgContTest, TheHandlerStartsInMode2AndFollowsTheLentTable) {
  CBoErrorMsgCont messages(String("lib.dll"), true);
  ASSERT_NE(messages.getMsgHandler(), nullptr);
  EXPECT_EQ(messages.getMsgHandler()->getMsgMode(), 2);
  EXPECT_FALSE(messages.getMsgHandler()->extDisplay());
  EXPECT_EQ(messages.getMsgHandler()->getMsgTable(), nullptr);
  EXPECT_EQ(std::string(messages.getMsgLibName().chars()), "lib.dll");
  CmResourceTable table("missing.dll", nullptr, 0);
  // The container passes the same pointer on to its handler, so one call switches both. The table
  // is only lent: it is declared after the container and destroyed before it, which is why it is
  // withdrawn again below.
  messages.setMsgTab(&table);
  EXPECT_EQ(messages.getMsgTab(), &table);
  EXPECT_EQ(messages.getMsgHandler()->getMsgTable(), &table);
  messages.setMsgTab(nullptr);
  EXPECT_EQ(messages.getMsgTab(), nullptr);
  EXPECT_EQ(messages.getMsgHandler()->getMsgTable(), nullptr);
}

TEST(ErrMsgContTest, AnEmptyMapIsItsCountAlone) {
  CBoErrorMsgCont messages(String(), true);
  FsSecClMem s;
  ASSERT_TRUE(messages.saveErrMsg(s));
  EXPECT_EQ(contentOf(s), "0 ");
  s.seek(0, 0);
  EXPECT_TRUE(messages.loadErrMsg(s));
  // Loaded means that the map has entries, not that a load succeeded. A section of no entries
  // therefore leaves the container asking for its ids again.
  EXPECT_FALSE(messages.isErrMsgLoaded());
}

// The container with its table lent, as after the type data's loading.
class ErrMsgTextTest : public ::testing::Test {
 protected:
  // Two calls are needed because the test container lends its table only when the flags equal
  // kTableFlags exactly; both sets of flags in one call would fill the ids and leave the table
  // out. The trace is cleared last, so that a test sees only its own entries.
  ErrMsgTextTest() {
    messages.loadData(alm_test::kIdMapFlags, 0);
    messages.loadData(alm_test::kTableFlags, 0);
    tracelog::clear();
  }
  TestMsgCont messages;
};

TEST_F(ErrMsgTextTest, TheHostsKindPicksTheHandlersLayout) {
  // The prefix shows which layouts carry it: host kinds 1 to 4 begin with "TC", while 0 and 5 do
  // not.
  messages.getMsgHandler()->setMsgPrefix(u"TC");
  struct Case {
    DWORD kind;
    int handlerKind;
    const char* text;
  };
  // The host's kinds 3 and 4 change places on the way to the handler, and a kind above 4 falls
  // back to 0. Kinds 0 and 1 leave the message text out, 3 and 4 leave out the class and the
  // number, and only 2 shows everything.
  const std::array<Case, 6> cases{{
      {0, 0, "Warning 601 "},
      {1, 1, "TC: Warning 601 "},
      {2, 2, "TC: Warning 601 : Limit -5 of 80"},
      {3, 4, "TC: Limit -5 of 80"},
      {4, 3, "TC: : Limit -5 of 80"},
      {5, 0, "Warning 601 "},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(CBoErrorMsgCont::handlerKind(c.kind), c.handlerKind);
    // The elements fill the placeholders by position: -5 goes to /1/ and 80 to /2/ of "Limit /1/%d
    // of /2/%d".
    const OwnedVariant params = variantArray({i4(-5), i4(80)});
    WString text;
    EXPECT_EQ(messages.getErrorText(kLimit, c.kind, params.v, text), 0u);
    EXPECT_EQ(narrow(text), c.text);
  }
}

TEST_F(ErrMsgTextTest, MissingIdsAndTextsAreNotFound) {
  VARIANT none;
  VariantInit(&none);
  WString text;
  // An id missing from the map and a number missing from the table give the same code. Only the
  // text tells them apart: empty here, a substitute with the number in the second case.
  EXPECT_EQ(messages.getErrorText(kUnmapped, 3, none, text), kErrMsgNotFound);
  EXPECT_EQ(narrow(text), "");
  // A mapped id whose number the table lacks: the handler's substitute names the number.
  messages[0x8010] = 4711;
  EXPECT_EQ(messages.getErrorText(0x8010, 3, none, text), kErrMsgNotFound);
  EXPECT_NE(narrow(text).find("4711"), std::string::npos);

  // A start value that no lookup here returns, so the 0 below proves that a failed lookup writes
  // the class too.
  int msgClass = 9;
  EXPECT_EQ(messages.getRawText(0x8010, text, msgClass), kErrMsgNotFound);
  EXPECT_EQ(msgClass, 0);
  EXPECT_EQ(messages.getRawText(kStopped, text, msgClass), 0u);
  // The raw text keeps its placeholders, since no parameters are applied.
  EXPECT_EQ(narrow(text), "Controller /1/%d stopped");
  EXPECT_EQ(msgClass, 2);
}

TEST_F(ErrMsgTextTest, TheIdListNeedsTheTableAndTheIdMap) {
  // The list is made of the map's keys, so it comes in ascending order.
  EXPECT_EQ(messages.getMsgIDList(), (std::vector<DWORD>{0x8001, 0x8002, 0x8003, 0x8004}));
  // The map still holds its four ids; the missing table alone empties the list and turns the
  // lookup into "no table" instead of "not found".
  messages.setMsgTab(nullptr);
  EXPECT_TRUE(messages.getMsgIDList().empty());
  WString text;
  int msgClass = 0;
  EXPECT_EQ(messages.getRawText(kStopped, text, msgClass), kErrMsgNoTable);

  // Without the id map the ids are the numbers themselves, and the table lists none.
  CBoErrorMsgCont direct(String("msg.dll"), false);
  alm_test::FakeTable table;
  direct.setMsgTab(&table);
  EXPECT_TRUE(direct.getMsgIDList().empty());
  // 602 goes to the table as it is, without a translation from id to number.
  EXPECT_EQ(direct.getRawText(602, text, msgClass), 0u);
  EXPECT_EQ(narrow(text), "Warning");
  // The table is destroyed before the container that borrows it, so it is withdrawn first.
  direct.setMsgTab(nullptr);
}

// Message libraries of a scratch folder: "msga" holds texts, other letters as a test makes them.
class ErrMsgLanguageTest : public ::testing::Test {
 protected:
  // The letter before ".dll" is the one a language replaces: from "msga.dll", language "d" leads
  // to "msgd.dll". Only the id map is loaded and no table is lent, so the texts of these tests
  // must come from the libraries in the folder.
  ErrMsgLanguageTest() : messages(dir.file("msga.dll").c_str()) {
    scratch::writeFile(dir.file("msga.strings"), "600 2 0 0 Controller %1 stopped\n");
    scratch::writeFile(dir.file("msgd.strings"), "600 2 0 0 Regler %1 angehalten\n");
    messages.loadData(alm_test::kIdMapFlags, 0);
    tracelog::clear();
  }
  // Declared before the container because the container's name is built from this folder's path
  // during construction.
  scratch::TempDir dir;
  TestMsgCont messages;
};

TEST_F(ErrMsgLanguageTest, EachLanguageHasItsOwnLibrary) {
  WString text;
  // Only the first character of the language counts, so "deutsch" picks the same library as "d".
  EXPECT_EQ(messages.getRawTextByLangExt(kStopped, u"deutsch", text), 0u);
  EXPECT_EQ(narrow(text), "Regler %1 angehalten");
  EXPECT_EQ(messages.getRawTextByLangExt(kStopped, u"a", text), 0u);
  EXPECT_EQ(narrow(text), "Controller %1 stopped");

  std::vector<CBoMsgText> texts{{kStopped, {}}, {kUnmapped, {}}, {kLimit, {}}};
  // One missing text decides the result for the whole list, yet the texts that were found are
  // still filled in. The unmapped id has no number to look up at all.
  EXPECT_EQ(messages.getRawTextByLangExt(u"d", texts), kErrMsgTextMissing);
  EXPECT_EQ(narrow(texts[0].text), "Regler %1 angehalten");
  EXPECT_EQ(narrow(texts[1].text), "");
  EXPECT_EQ(narrow(texts[2].text), "");  // mapped, but the library has no text
}

TEST_F(ErrMsgLanguageTest, ALanguageThatFailedIsNotTriedAgain) {
  std::unique_ptr<CmMsgTable> table;
  EXPECT_EQ(messages.createMsgTab(u"e", table), kErrMsgLibraryFailed);
  EXPECT_EQ(table, nullptr);
  // Each failed attempt to load leaves one trace entry, so this count tells whether the library
  // was tried again.
  EXPECT_EQ(tracelog::count("LoadLibrary failed for " + dir.file("msge.dll")), 1);
  // The library that appears later is not looked at: the failure stays for the container's life.
  scratch::writeFile(dir.file("msge.strings"), "600 2 0 0 Controller stopped\n");
  EXPECT_EQ(messages.createMsgTab(u"e", table), kErrMsgLibraryFailed);
  WString text;
  // Failures are remembered per letter as it is written. The entry for "e" does not cover "E",
  // whose lookup succeeds now that the strings file exists.
  EXPECT_EQ(messages.getRawTextByLangExt(kStopped, u"E", text), 0u);  // another letter
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 1);

  // The memory of failures belongs to one container: a new one with the same library name finds
  // the language at once.
  TestMsgCont fresh(dir.file("msga.dll").c_str());
  EXPECT_EQ(fresh.createMsgTab(u"e", table), 0u);
  EXPECT_NE(table, nullptr);
}

TEST_F(ErrMsgLanguageTest, TheLetterMustBeALetterOrDigit) {
  // A separator or a dot would name another file than a language's library.
  std::filesystem::create_directory(dir.file("msg"));
  scratch::writeFile(dir.file("msg/.strings"), "600 2 0 0 elsewhere\n");
  scratch::writeFile(dir.file("msg..strings"), "600 2 0 0 elsewhere\n");
  // The counterpart that must work: it shows that the other cases fail for their character and not
  // for the folder or the base name.
  scratch::writeFile(dir.file("msg7.strings"), "600 2 0 0 seven\n");
  struct Case {
    const char* name;
    const char16_t* language;
    DWORD result;
  };
  // A refused character gives "no table", not "library failed". The blank case shows that the
  // first character is taken as it stands and leading blanks are not skipped.
  const std::array<Case, 8> cases{{
      {"slash", u"/", kErrMsgNoTable},
      {"backslash", u"\\", kErrMsgNoTable},
      {"dot", u".", kErrMsgNoTable},
      {"blank", u" d", kErrMsgNoTable},
      {"no ASCII letter", u"\u00e4", kErrMsgNoTable},
      {"empty", u"", kErrMsgNoTable},
      {"none", nullptr, kErrMsgNoTable},
      {"digit", u"7", 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CmMsgTable> table;
    EXPECT_EQ(messages.createMsgTab(c.language, table), c.result);
    EXPECT_EQ(table != nullptr, c.result == 0);
  }
  // Refused letters never get as far as LoadLibrary, so not even a failed attempt is traced.
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 0);
}

TEST_F(ErrMsgLanguageTest, ALibraryIsItsResourceFileNeverCode) {
  // Shared objects of the languages' names beside the libraries must never be loaded.
  const std::string code = std::string(QVX_STANDIN_LIBRARY_DIR) + "/libj6cputax.so";
  // "q" gets a shared object alone and "r" a shared object with a strings file beside it. The
  // first must fail and the second must take its text from the strings file.
  std::filesystem::copy_file(code, dir.file("libmsgq.so"));
  std::filesystem::copy_file(code, dir.file("libmsgr.so"));
  scratch::writeFile(dir.file("msgr.strings"), "600 2 0 0 from the resource file\n");
  std::unique_ptr<CmMsgTable> table;
  EXPECT_EQ(messages.createMsgTab(u"q", table), kErrMsgLibraryFailed);

  ASSERT_EQ(messages.createMsgTab(u"r", table), 0u);
  // createMsgTab hands out the general table type; the cast reaches the library handle that the
  // next checks need.
  const auto* resources = dynamic_cast<CmResourceTable*>(table.get());
  ASSERT_NE(resources, nullptr);
  ASSERT_NE(resources->library(), nullptr);
  // A function that cannot be found through the handle, and a shared object absent from the loaded
  // modules, together show that the handle stands for the resource file.
  EXPECT_EQ(GetProcAddress(resources->library(), "J6P_GetPlatformContextOfCurrentThread"), nullptr);
  EXPECT_EQ(GetModuleHandleA("libmsgr.so"), nullptr);
  int kind = 0;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  EXPECT_EQ(narrow(table->findMsg(600, kind, group, helpId, helpFile)), "from the resource file");
}

TEST_F(ErrMsgLanguageTest, ALibraryNameWithoutDllHasNoLanguages) {
  // The first name has no ".dll" and the second has no letter in front of it, so in neither is
  // there a place for the language letter.
  for (const char* name : {"msg", ".dll"}) {
    SCOPED_TRACE(name);
    CBoErrorMsgCont plain{String(name), true};
    std::unique_ptr<CmMsgTable> table;
    EXPECT_EQ(plain.createMsgTab(u"d", table), kErrMsgNoTable);
  }
}

}  // namespace
