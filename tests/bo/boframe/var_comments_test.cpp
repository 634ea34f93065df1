/*
 * Checks the lookup of comment texts by variable address or type name plus configuration mask,
 * where the maps yield a resource id and a string library yields the text. The fixture builds and
 * loads a small library for the lookup tests, which fill the maps by hand. The load test needs no
 * library, because reading the maps from a section touches only ids.
 */
#include "bo/boframe/var_comments.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/fs/fs_mem.h"
#include "platform/module.h"

namespace {

// A resource library of its own in a scratch folder, loaded for the test.
class VarCommentTest : public ::testing::Test {
 protected:
  // Two random numbers in the folder name keep test processes running at the same time apart.
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("qvx-varcmt-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the strings are on disk before
    // the library is loaded. Lengths 255 and 600 are picked for the buffer test.
    std::ofstream((dir_ / "qvxvarcmt.strings").string()) << "1 " << std::string(255, 'x') << "\n"
                                                           << "2 speed\n"
                                                           << "3 upper\n"
                                                           << "4 lower\n"
                                                           << "5 " << std::string(600, 'y') << "\n";
    // Only the .strings file is written; the load by the .dll name has to find it beside that
    // path.
    module_ = LoadLibraryA((dir_ / "qvxvarcmt.dll").string().c_str());
    ASSERT_NE(module_, nullptr) << PlatformLastLoadError();
  }
  // Runs even when the assertion in SetUp failed, hence the null check. The error code overload
  // keeps a failed removal from throwing.
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  HMODULE module_ = nullptr;
};

TEST_F(VarCommentTest, VariableTextAppliesToConfigurationsInItsMask) {
  CBoVarComment comments(module_);
  // Mask 0x6 has bits 2 and 4, so configurations 2, 4 and 6 find the text and 1 does not.
  comments.varTexts().emplace(VarExtKey(10, 0x6), 2);
  comments.varTexts().emplace(VarExtKey(11, 0x1), -1);
  comments.varTexts().emplace(VarExtKey(12, 0x1), 99);  // no such resource
  struct Case {
    LONG adr;
    DWORD cfg;
    const char* text;  // null: no text
  };
  const std::array<Case, 6> cases{{
      {10, 2, "speed"}, {10, 4, "speed"}, {10, 6, "speed"}, {10, 1, nullptr}, {11, 1, nullptr}, {12, 1, nullptr},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.adr << "/" << c.cfg);
    // A failed lookup must leave the caller's string alone, which the preset value makes visible.
    String text("unchanged");
    EXPECT_EQ(comments.getText(c.adr, c.cfg, text), c.text != nullptr);
    EXPECT_STREQ(text.chars(), c.text != nullptr ? c.text : "unchanged");
  }
}

TEST_F(VarCommentTest, TypeNamesCompareWithLetterCase) {
  CBoVarComment comments(module_);
  // Mask 0x3 covers configurations 1 and 2 but not 4.
  comments.typeTexts().emplace(TypeExtKey("Ab", 0x3), 3);
  comments.typeTexts().emplace(TypeExtKey("aB", 0x3), 4);
  String text;
  ASSERT_TRUE(comments.getText(String("Ab"), 1, text));
  EXPECT_STREQ(text.chars(), "upper");
  ASSERT_TRUE(comments.getText(String("aB"), 2, text));
  EXPECT_STREQ(text.chars(), "lower");
  EXPECT_FALSE(comments.getText(String("AB"), 1, text));
  EXPECT_FALSE(comments.getText(String("Ab"), 4, text));
}

TEST_F(VarCommentTest, TextThatFillsTheBufferIsLoadedAgainIntoADoubledOne) {
  CBoVarComment comments(module_);
  comments.varTexts().emplace(VarExtKey(1, 1), 1);
  comments.varTexts().emplace(VarExtKey(2, 1), 2);
  comments.varTexts().emplace(VarExtKey(5, 1), 5);
  String text;
  ASSERT_TRUE(comments.getText(1, 1, text));
  // 255 characters and the terminator fill 256 places exactly, which looks the same as a text cut
  // short, so the buffer doubles to 512.
  EXPECT_EQ(text.length(), 255);
  EXPECT_EQ(comments.bufferSize(), 512);
  ASSERT_TRUE(comments.getText(2, 1, text));
  EXPECT_STREQ(text.chars(), "speed");
  EXPECT_EQ(comments.bufferSize(), 512) << "the buffer never shrinks";
  ASSERT_TRUE(comments.getText(5, 1, text));
  EXPECT_EQ(text.length(), 600);
  // 600 characters do not fit into 512 places, but do after one more doubling.
  EXPECT_EQ(comments.bufferSize(), 1024);
}

TEST_F(VarCommentTest, WithoutLibraryNoTextIsFound) {
  CBoVarComment comments(nullptr);
  comments.varTexts().emplace(VarExtKey(10, 0x6), 2);
  comments.typeTexts().emplace(TypeExtKey("Ab", 0x3), 3);
  String text;
  EXPECT_FALSE(comments.getText(10, 2, text));
  EXPECT_FALSE(comments.getText(String("Ab"), 1, text));
}

TEST(VarCommentLoadTest, LoadEmptiesBothMapsAndKeepsWhatWasReadOnError) {
  CBoVarComment comments(nullptr);
  comments.varTexts().emplace(VarExtKey(99, 1), 1);
  comments.typeTexts().emplace(TypeExtKey("old", 1), 1);
  FsSecClMem s;
  // Two variable texts are announced, both with key 5/3. The first stays with id 40, the second
  // sets the format error, and the type text "Ab" is no longer read.
  s << "2 5 3 40 5 3 41 1 2 Ab 1 42 ";
  // Writing left the position at the end, so the load needs it back at the start.
  s.seek(0, 0);
  EXPECT_FALSE(comments.loadComments(s));
  EXPECT_EQ(s.getError(), FS_SEC_FORMAT);
  ASSERT_EQ(comments.varTexts().size(), 1u);
  EXPECT_EQ(comments.varTexts().at(VarExtKey(5, 3)), 40);
  EXPECT_TRUE(comments.typeTexts().empty());
}

}  // namespace
